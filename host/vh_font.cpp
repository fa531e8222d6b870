// FreeType and fontconfig behind vh_font.h.
#include "host/vh_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

// What the first start sets up and the last stop lets go of; faces still
// open keep the library and the configuration.
struct font_state {
    FT_Library library = nullptr;
    FcConfig* config = nullptr;
    int open_faces = 0;
    int users = 0;
};
font_state g_state;

// The program's own aliases: the engine's default face name does not exist
// on Linux, so it is mapped onto a face that does.
struct alias {
    const char* name;
    const char* family;
    const char* style;
};
const alias k_aliases[] = {
    {"Thonburi-Bold", "DejaVu Sans", "Bold"},
};

const char k_alias_config[] =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
    "<fontconfig>\n"
    "  <match target=\"pattern\">\n"
    "    <test name=\"family\"><string>Thonburi-Bold</string></test>\n"
    "    <edit name=\"family\" mode=\"assign\" binding=\"strong\"><string>DejaVu Sans</string></edit>\n"
    "    <edit name=\"style\" mode=\"assign\" binding=\"strong\"><string>Bold</string></edit>\n"
    "    <edit name=\"weight\" mode=\"assign\" binding=\"strong\"><const>bold</const></edit>\n"
    "  </match>\n"
    "</fontconfig>\n";

struct chain_entry {
    std::string file;
    int index = 0;
    FcCharSet* charset = nullptr;  // owned copy
    FT_Face face = nullptr;        // opened on first use
    bool failed = false;
};

// Gray coverage bytes for a 1-bit glyph, kept per face.
void mono_to_gray(const FT_Bitmap& b, std::vector<uint8_t>& out) {
    out.assign(static_cast<size_t>(b.width) * b.rows, 0);
    for (unsigned y = 0; y < b.rows; ++y) {
        const long pitch = b.pitch;
        const uint8_t* src = pitch >= 0 ? b.buffer + y * pitch : b.buffer + (b.rows - 1 - y) * -pitch;
        for (unsigned x = 0; x < b.width; ++x)
            out[y * b.width + x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    }
}

// The largest glyph box a face of some pixel size draws: a few em squares.
// A face whose outlines are far larger than its em (a damaged or hostile
// unitsPerEm) would otherwise rasterise bitmaps up to 32767 pixels a side.
long glyph_limit_26_6(FT_Face face) {
    const long ppem = std::max<long>(face->size ? std::max(face->size->metrics.x_ppem, face->size->metrics.y_ppem) : 0, 1);
    return (4 * ppem + 64) * 64;
}

bool set_pixel_size(FT_Face face, float pixel_size) {
    const FT_F26Dot6 h = static_cast<FT_F26Dot6>(std::lround(pixel_size * 64.0f));
    if (FT_Set_Char_Size(face, 0, h, 72, 72) == 0) return true;
    // A bitmap-only face offers fixed strikes: take the first.
    if (face->num_fixed_sizes > 0) return FT_Select_Size(face, 0) == 0;
    return false;
}

bool name_matches(FcPattern* p, const char* object, const std::string& name) {
    FcChar8* value = nullptr;
    for (int i = 0; FcPatternGetString(p, object, i, &value) == FcResultMatch; ++i)
        if (name == reinterpret_cast<const char*>(value)) return true;
    return false;
}

const alias* find_alias(const std::string& name) {
    for (const alias& a : k_aliases)
        if (name == a.name) return &a;
    return nullptr;
}

// The installed font whose full or PostScript name is exactly `name`, or
// null; `family` is set when a family carries the name.
FcPattern* find_named_font(const std::string& name, bool& family) {
    family = false;
    FcPattern* all = FcPatternCreate();
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_FULLNAME, FC_POSTSCRIPT_NAME, FC_FILE, FC_INDEX, nullptr);
    FcFontSet* set = FcFontList(g_state.config, all, os);
    FcObjectSetDestroy(os);
    FcPatternDestroy(all);
    FcPattern* found = nullptr;
    if (set) {
        for (int i = 0; i < set->nfont && !found; ++i) {
            FcPattern* p = set->fonts[i];
            if (name_matches(p, FC_FULLNAME, name) || name_matches(p, FC_POSTSCRIPT_NAME, name)) {
                FcPatternReference(p);
                found = p;
            } else if (name_matches(p, FC_FAMILY, name)) {
                family = true;
            }
        }
        FcFontSetDestroy(set);
    }
    return found;
}

}  // namespace

// A loaded glyph kept with its coverage, so each code point of a face is
// loaded and rasterised once however often it is measured or drawn.
struct cached_glyph {
    bool ok = false;
    vh_glyph glyph;
    std::vector<uint8_t> coverage;  // rows of glyph.width bytes
};

struct vh_font_face {
    FT_Face face = nullptr;
    float pixel_size = 0;
    std::vector<chain_entry> chain;  // system faces: the fallback chain after `face`
    std::vector<uint8_t> gray;       // converted 1-bit glyph
    std::unordered_map<uint64_t, cached_glyph> glyphs;
    size_t cached_bytes = 0;
    // Bounds of the glyph cache: entries and coverage bytes (large faces of
    // many characters would otherwise keep every bitmap they ever drew).
    static constexpr size_t max_cached = 8192;
    static constexpr size_t max_cached_bytes = 8u << 20;

    ~vh_font_face() {
        for (chain_entry& e : chain) {
            if (e.face) FT_Done_Face(e.face);
            if (e.charset) FcCharSetDestroy(e.charset);
        }
        if (face) FT_Done_Face(face);
    }
};

bool vh_font_start() {
    if (g_state.library) {
        ++g_state.users;
        return true;
    }
    if (FT_Init_FreeType(&g_state.library) != 0) {
        g_state.library = nullptr;
        return false;
    }
    if (!g_state.config) {
        g_state.config = FcInitLoadConfigAndFonts();
        if (g_state.config)
            FcConfigParseAndLoadFromMemory(g_state.config, reinterpret_cast<const FcChar8*>(k_alias_config), FcFalse);
    }
    ++g_state.users;
    return true;
}

void vh_font_stop() {
    if (g_state.users > 0) --g_state.users;
    if (g_state.users > 0) return;
    // Faces still open keep the library: closing it under them would free
    // their memory.
    if (g_state.open_faces > 0) return;
    if (g_state.library) FT_Done_FreeType(g_state.library);
    if (g_state.config) FcConfigDestroy(g_state.config);
    g_state = {};
}

bool vh_font_running() { return g_state.library != nullptr; }

int vh_font_system_has(const std::string& name) {
    if (name.empty() || !g_state.config) return 0;
    if (find_alias(name)) return 1;
    bool family = false;
    FcPattern* p = find_named_font(name, family);
    if (p) FcPatternDestroy(p);
    return (p || family) ? 1 : 0;
}

vh_font_face* vh_font_open_file(const std::string& path, long char_height_26_6, unsigned dpi) {
    if (!g_state.library || path.empty() || char_height_26_6 <= 0) return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(g_state.library, path.c_str(), 0, &face) != 0) return nullptr;
    if (FT_Set_Char_Size(face, 0, char_height_26_6, dpi, 0) != 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    auto* f = new vh_font_face;
    f->face = face;
    ++g_state.open_faces;
    return f;
}

vh_font_face* vh_font_open_system(const std::string& name, float pixel_size) {
    if (!g_state.library || !g_state.config || name.empty() || !(pixel_size > 0)) return nullptr;
    // The exact name decides whether a face exists; fontconfig's matching then
    // picks the file (for a family or an alias, its best style).
    bool family = false;
    FcPattern* named = find_named_font(name, family);
    if (!named && !family && !find_alias(name)) return nullptr;

    FcPattern* pattern = FcPatternCreate();
    if (named) {
        FcChar8* fam = nullptr;
        if (FcPatternGetString(named, FC_FAMILY, 0, &fam) == FcResultMatch) FcPatternAddString(pattern, FC_FAMILY, fam);
    } else {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    }
    FcConfigSubstitute(g_state.config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);

    std::string file;
    int index = 0;
    FcChar8* s = nullptr;
    if (named) {
        if (FcPatternGetString(named, FC_FILE, 0, &s) == FcResultMatch) file = reinterpret_cast<const char*>(s);
        FcPatternGetInteger(named, FC_INDEX, 0, &index);
    } else {
        FcResult r;
        FcPattern* match = FcFontMatch(g_state.config, pattern, &r);
        if (match) {
            if (FcPatternGetString(match, FC_FILE, 0, &s) == FcResultMatch) file = reinterpret_cast<const char*>(s);
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            FcPatternDestroy(match);
        }
    }
    if (named) FcPatternDestroy(named);

    FT_Face face = nullptr;
    if (file.empty() || FT_New_Face(g_state.library, file.c_str(), index, &face) != 0 || !set_pixel_size(face, pixel_size)) {
        if (face) FT_Done_Face(face);
        FcPatternDestroy(pattern);
        return nullptr;
    }
    auto* f = new vh_font_face;
    f->face = face;
    f->pixel_size = pixel_size;

    // The fallback chain: every font fontconfig ranks for the pattern, with
    // its character set, opened only when a code point needs it.
    FcResult r;
    FcCharSet* covered = nullptr;
    FcFontSet* sorted = FcFontSort(g_state.config, pattern, FcTrue, &covered, &r);
    if (covered) FcCharSetDestroy(covered);
    if (sorted) {
        for (int i = 0; i < sorted->nfont; ++i) {
            FcPattern* p = sorted->fonts[i];
            FcChar8* fs = nullptr;
            FcCharSet* cs = nullptr;
            if (FcPatternGetString(p, FC_FILE, 0, &fs) != FcResultMatch) continue;
            if (FcPatternGetCharSet(p, FC_CHARSET, 0, &cs) != FcResultMatch) continue;
            chain_entry e;
            e.file = reinterpret_cast<const char*>(fs);
            FcPatternGetInteger(p, FC_INDEX, 0, &e.index);
            if (e.file == file && e.index == index) continue;
            e.charset = FcCharSetCopy(cs);
            f->chain.push_back(std::move(e));
        }
        FcFontSetDestroy(sorted);
    }
    FcPatternDestroy(pattern);
    ++g_state.open_faces;
    return f;
}

void vh_font_close(vh_font_face* face) {
    if (!face) return;
    delete face;
    --g_state.open_faces;
}

// Line metrics are held to the glyph limit too: a hostile face's line
// height must not make each line of text thousands of pixels tall.
static int held_to_limit(FT_Face face, long v_26_6) {
    const long limit = glyph_limit_26_6(face);
    if (v_26_6 > limit) v_26_6 = limit;
    if (v_26_6 < -limit) v_26_6 = -limit;
    return static_cast<int>(v_26_6 >> 6);
}

int vh_font_line_height(vh_font_face* face) {
    if (!face || !face->face || !face->face->size) return 0;
    const FT_Size_Metrics& m = face->face->size->metrics;
    return held_to_limit(face->face, m.ascender - m.descender + 63);
}

int vh_font_ascender(vh_font_face* face) {
    if (!face || !face->face || !face->face->size) return 0;
    return held_to_limit(face->face, face->face->size->metrics.ascender + 63);
}

int vh_font_metric_height(vh_font_face* face) {
    if (!face || !face->face || !face->face->size) return 0;
    return held_to_limit(face->face, face->face->size->metrics.height);
}

static bool load_uncached(vh_font_face* f, uint32_t code_point, bool no_bitmaps, vh_glyph& out);

bool vh_font_load_glyph(vh_font_face* f, uint32_t code_point, bool no_bitmaps, vh_glyph& out) {
    out = vh_glyph();
    if (!f || !f->face) return false;
    const uint64_t key = (uint64_t(code_point) << 1) | (no_bitmaps ? 1u : 0u);
    auto it = f->glyphs.find(key);
    if (it == f->glyphs.end()) {
        cached_glyph c;
        vh_glyph g;
        c.ok = load_uncached(f, code_point, no_bitmaps, g);
        if (c.ok) {
            c.glyph = g;
            c.coverage.resize(size_t(g.width) * size_t(g.rows));
            for (int y = 0; y < g.rows; ++y) {
                const uint8_t* row = g.row(y);
                if (row) std::memcpy(c.coverage.data() + size_t(y) * g.width, row, size_t(g.width));
            }
            c.glyph.pitch = g.width;
            c.glyph.buffer = nullptr;
        }
        // The bounds hold with the new glyph counted, not only before it.
        if (f->glyphs.size() + 1 > vh_font_face::max_cached ||
            f->cached_bytes + c.coverage.size() > vh_font_face::max_cached_bytes) {
            f->glyphs.clear();
            f->cached_bytes = 0;
        }
        f->cached_bytes += c.coverage.size();
        it = f->glyphs.emplace(key, std::move(c)).first;
    }
    if (!it->second.ok) return false;
    out = it->second.glyph;
    out.buffer = out.width > 0 && out.rows > 0 ? it->second.coverage.data() : nullptr;
    return true;
}

static bool load_uncached(vh_font_face* f, uint32_t code_point, bool no_bitmaps, vh_glyph& out) {
    FT_Face face = f->face;
    if (!f->chain.empty() && FT_Get_Char_Index(face, code_point) == 0) {
        // The first face of the chain whose character set has the code point.
        for (chain_entry& e : f->chain) {
            if (e.failed || !FcCharSetHasChar(e.charset, code_point)) continue;
            if (!e.face) {
                if (FT_New_Face(g_state.library, e.file.c_str(), e.index, &e.face) != 0 ||
                    !set_pixel_size(e.face, f->pixel_size)) {
                    if (e.face) FT_Done_Face(e.face);
                    e.face = nullptr;
                    e.failed = true;
                    continue;
                }
            }
            if (FT_Get_Char_Index(e.face, code_point) == 0) continue;
            face = e.face;
            break;
        }
    }
    // Loaded first and rasterised only when its box fits the face's pixel
    // size (rendering at load would allocate the bitmap before any check).
    FT_Int32 flags = FT_LOAD_DEFAULT;
    if (no_bitmaps) flags |= FT_LOAD_NO_BITMAP;
    if (FT_Load_Char(face, code_point, flags) != 0) return false;
    FT_GlyphSlot g = face->glyph;
    const long limit = glyph_limit_26_6(face);
    if (g->metrics.width > limit || g->metrics.height > limit || g->metrics.width < 0 || g->metrics.height < 0 ||
        std::labs(g->advance.x) > limit)
        return false;
    if (g->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(g, FT_RENDER_MODE_NORMAL) != 0) return false;
    const FT_Bitmap& b = g->bitmap;
    out.left = g->bitmap_left;
    out.top = g->bitmap_top;
    out.advance_26_6 = g->advance.x;
    out.width = static_cast<int>(b.width);
    out.rows = static_cast<int>(b.rows);
    if (b.width == 0 || b.rows == 0 || !b.buffer) {
        out.width = out.rows = 0;
        return true;
    }
    if (b.pixel_mode == FT_PIXEL_MODE_GRAY) {
        out.pitch = b.pitch;
        out.buffer = b.buffer;
    } else if (b.pixel_mode == FT_PIXEL_MODE_MONO) {
        mono_to_gray(b, f->gray);
        out.pitch = static_cast<int>(b.width);
        out.buffer = f->gray.data();
    } else {
        // Colour or other bitmap kinds are not coverage: treat as no glyph.
        return false;
    }
    return true;
}
