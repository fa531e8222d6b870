// Font faces over FreeType and fontconfig: faces opened from font files,
// system faces found by their exact name through fontconfig with a fallback
// chain by character set (so one string can mix Latin and Chinese), glyph
// loading and rasterising into 8-bit coverage.
//
// The program's own fontconfig configuration is added to the configuration
// fontconfig loads (FONTCONFIG_FILE is honoured): it maps the engine's
// default face name onto DejaVu Sans Bold. Nothing is written into the
// user's fontconfig. Main thread only.
#pragma once

#include <cstdint>
#include <string>

struct vh_font_face;

// Starts FreeType (and fontconfig) once per process; false when FreeType
// cannot start. vh_font_stop ends both again once every face is closed.
bool vh_font_start();
void vh_font_stop();
bool vh_font_running();

// 1 when an installed face or family carries exactly this name (family,
// full name or PostScript name, byte for byte), or the program's own
// configuration defines it as an alias; else 0.
int vh_font_system_has(const std::string& name);

// A face from a font file (face index 0) with the character size set to
// char_height_26_6 at a horizontal and vertical resolution of dpi; null when
// the file cannot be opened or sized.
vh_font_face* vh_font_open_file(const std::string& path, long char_height_26_6, unsigned dpi);
// A system face looked up by its exact name (vh_font_system_has), drawn at
// pixel_size pixels per em; null when no such face exists.
vh_font_face* vh_font_open_system(const std::string& name, float pixel_size);
void vh_font_close(vh_font_face* face);

// The face's line height (ascender minus descender, whole pixels) and
// ascender (whole pixels) at its size.
int vh_font_line_height(vh_font_face* face);
int vh_font_ascender(vh_font_face* face);
// The size metric's height, shifted right by 6.
int vh_font_metric_height(vh_font_face* face);

// One loaded glyph. The buffer belongs to the face and stays valid until the
// next load on it; rows lie `pitch` bytes apart (a negative pitch means the
// rows run bottom up in memory; `row` handles both).
struct vh_glyph {
    int width = 0;
    int rows = 0;
    int pitch = 0;
    int left = 0;
    int top = 0;
    long advance_26_6 = 0;  // horizontal advance in 1/64 pixel
    const uint8_t* buffer = nullptr;

    const uint8_t* row(int y) const {
        if (!buffer || y < 0 || y >= rows) return nullptr;
        return pitch >= 0 ? buffer + static_cast<long>(y) * pitch
                          : buffer + static_cast<long>(rows - 1 - y) * -pitch;
    }
};

// Loads and renders one code point to 8-bit coverage. With a fallback chain
// (system faces) the first face of the chain that has the code point is
// used. `no_bitmaps` skips embedded bitmap strikes. False when the glyph
// cannot be loaded or rendered.
bool vh_font_load_glyph(vh_font_face* face, uint32_t code_point, bool no_bitmaps, vh_glyph& out);
