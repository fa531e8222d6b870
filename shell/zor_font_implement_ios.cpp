/*
 * Implements the engine's font interface with two kinds of face behind opaque pin handles.
 * create_font first tries a game-registered font file from mregistry, opened through vh_font, and
 * otherwise opens an installed face by name. Each pin keeps its vh_font_face until release_font
 * deletes it. All measuring and rendering calls turn the handle back into a zor_font_pin_base and
 * dispatch to the pin's own layout rules. UTF-8 text is decoded once per call and capped at
 * max_text_points code points.
 */
#include "shell/zor_font_implement_ios.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/zor_buffer.h"
#include "engine/graphics/zor_bitmap.h"
#include "host/vh_font.h"
#include "shell/zor_file_implement_ios.h"

namespace {

// The code points of a UTF-8 text, at most `cap` of them. A malformed byte
// is skipped (never read past the end).
std::vector<uint32_t> decode(const zorcstringref& text, int cap) {
    std::vector<uint32_t> out;
    const auto* p = reinterpret_cast<const uint8_t*>(text.get_data());
    // A null data pointer is treated as empty text, so the loop never runs and an empty vector
    // comes back.
    const int n = p ? text.get_length() : 0;
    for (int i = 0; i < n && static_cast<int>(out.size()) < cap;) {
        const uint8_t b = p[i];
        // The lead byte alone fixes the sequence length: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3,
        // 11110xxx 4. Any other lead byte, including a stray continuation byte, gives 0 and is
        // skipped one byte at a time.
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        // A sequence cut off by the end of the text is dropped byte by byte rather than read past
        // n.
        if (len == 0 || i + len > n) {
            ++i;
            continue;
        }
        uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            // Every following byte must have the form 10xxxxxx; on a mismatch only the lead byte
            // is skipped, so decoding resumes at the next byte.
            if ((p[i + k] & 0xc0) != 0x80) ok = false;
            cp = (cp << 6) | (p[i + k] & 0x3f);
        }
        if (!ok) {
            ++i;
            continue;
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

// Smallest power of two not below v, with a floor of 1. For example, 300 gives 512 and 0 gives 1;
// the doubling stops at 0x80000000 so it cannot wrap to 0.
uint32_t next_pow2(uint32_t v) {
    uint32_t p = 1;
    while (p < v && p < 0x80000000u) p <<= 1;
    return p;
}

// A rendered text is bounded on both sides and in area: a face with a
// hostile line height must not make one line a gigabyte of pixels.
bool text_area_ok(long width, long height) {
    // Each side may be at most 16384, and the area at most 16M pixels, which is 64 MiB of RGBA.
    // For example, 4096 x 4096 = 16777216 passes, while 4097 x 4096 fails.
    if (width <= 0 || height <= 0 || width > 0x4000 || height > 0x4000) return false;
    return width * height <= (16L << 20);
}

float capped(float size) { return std::min(size, zor_font_implement_ios::max_font_size); }

zor_font_pin_base* base(zor_font_pin* pin) { return reinterpret_cast<zor_font_pin_base*>(pin); }

// A zeroed block from zor_mem_alloc, null when it cannot be had.
uint8_t* zeroed(uint64_t bytes) {
    // Zero-byte or over-2 GiB requests are refused before the 32-bit cast so the size cannot be
    // truncated.
    if (bytes == 0 || bytes > 0x7fffffffu) return nullptr;
    auto* p = static_cast<uint8_t*>(zor_mem_alloc(static_cast<uint32_t>(bytes)));
    if (p) zor_mem_set(p, 0, static_cast<uint32_t>(bytes));
    return p;
}

// Copies a glyph's coverage into an RGBA cell at (x0, y0), clipped to the
// cell; the stronger coverage wins where glyphs overlap.
void blit(const vh_glyph& g, uint8_t* rgba, int w, int h, int x0, int y0, uint8_t r, uint8_t gr, uint8_t b,
          unsigned alpha) {
    for (int y = 0; y < g.rows; ++y) {
        const int ty = y0 + y;
        if (ty < 0 || ty >= h) continue;
        const uint8_t* src = g.row(y);
        if (!src) continue;
        for (int x = 0; x < g.width; ++x) {
            const int tx = x0 + x;
            if (tx < 0 || tx >= w) continue;
            // Coverage is scaled by the colour's alpha. For example, coverage 200 at alpha 128
            // gives 200*128/255 = 100.
            const uint8_t a = static_cast<uint8_t>(src[x] * alpha / 255);
            uint8_t* d = rgba + (static_cast<size_t>(ty) * w + tx) * 4;
            d[0] = r;
            d[1] = gr;
            d[2] = b;
            // Only alpha uses max(), so overlapping glyphs never erase each other. The RGB
            // channels are simply overwritten with the same colour.
            if (a > d[3]) d[3] = a;
        }
    }
}

}  // namespace

// ---- system faces ---------------------------------------------------------------------

zor_font_sys_pin::zor_font_sys_pin(const zorcstringref& name, float size, vh_font_face* face)
    : mname(name), msize(size), mface(face) {}

zor_font_sys_pin::~zor_font_sys_pin() { vh_font_close(mface); }

int zor_font_sys_pin::measure(const zorcstringref& text, float& width, float& height) {
    // Only a null data pointer fails. Empty text succeeds with width 0 and the face's line height.
    if (text.get_data() == nullptr) return -1;
    long pen = 0;
    vh_glyph g;
    for (uint32_t cp : decode(text, zor_font_implement_ios::max_text_points))
        if (vh_font_load_glyph(mface, cp, true, g)) pen += g.advance_26_6;
    // Advances are in 26.6 fixed point. Summed advances of 1280 give a width of 20 pixels.
    width = static_cast<float>(pen) / 64.0f;
    height = static_cast<float>(vh_font_line_height(mface));
    return 0;
}

void zor_font_sys_pin::draw(const zorcstringref& text, uint32_t argb, uint8_t* rgba, int w, int h) {
    const uint8_t r = (argb >> 16) & 255, gr = (argb >> 8) & 255, b = argb & 255;
    const unsigned alpha = argb >> 24;
    // Straight alpha: the colour everywhere, coverage in alpha, so that
    // linear filtering at glyph edges never darkens the colour.
    for (int i = 0; i < w * h; ++i) {
        // Alpha is left as the caller's zeroed buffer had it; blit raises it per glyph.
        rgba[i * 4 + 0] = r;
        rgba[i * 4 + 1] = gr;
        rgba[i * 4 + 2] = b;
    }
    const int ascender = vh_font_ascender(mface);
    long pen = 0;
    vh_glyph g;
    for (uint32_t cp : decode(text, zor_font_implement_ios::max_text_points)) {
        if (!vh_font_load_glyph(mface, cp, true, g)) continue;
        // pen>>6 converts the 26.6 pen to whole pixels. The glyph's top edge is placed ascender -
        // g.top rows down, so every baseline sits at the ascender.
        blit(g, rgba, w, h, static_cast<int>(pen >> 6) + g.left, ascender - g.top, r, gr, b, alpha);
        pen += g.advance_26_6;
    }
}

int zor_font_sys_pin::render(const zorcstringref& text, zor_size& text_size, zor_size& texture_size,
                             zor_buffer& pixels) {
    float fw = 0, fh = 0;
    if (measure(text, fw, fh) != 0) return -1;
    const uint32_t tw = static_cast<uint32_t>(fw), th = static_cast<uint32_t>(fh);
    // Empty text measures 0 wide, so it fails here rather than producing an empty texture.
    if (tw == 0 || th == 0) return -1;
    const uint32_t pw = next_pow2(tw), ph = next_pow2(th);
    // Textures are capped at 1024 per side after rounding up. For example, text measured at 300 x
    // 40 gets a 512 x 64 texture, and text_size still reports 300 x 40.
    if (pw > 1024 || ph > 1024) return -1;
    uint8_t* buffer = zeroed(uint64_t(pw) * ph * 4);
    if (!buffer) return -1;
    // Drawn in opaque white so the caller can tint it; the padding beyond the text stays fully
    // transparent.
    draw(text, 0xFFFFFFFFu, buffer, static_cast<int>(pw), static_cast<int>(ph));
    text_size = zor_size{float(tw), float(th), 0};
    texture_size = zor_size{float(pw), float(ph), 0};
    // The buffer is handed to pixels with ZOR_BUFFER_HOLD and is not freed here.
    pixels.set(buffer, static_cast<int32_t>(pw * ph * 4), ZOR_BUFFER_HOLD);
    return 0;
}

int zor_font_sys_pin::render_colored(const zorcstringref& text, uint32_t argb, zor_bitmap& bitmap) {
    float fw = 0, fh = 0;
    if (measure(text, fw, fh) != 0) return -1;
    const uint32_t tw = static_cast<uint32_t>(fw), th = static_cast<uint32_t>(fh);
    // The bitmap is exactly the measured size, with no power-of-two padding, and is drawn in the
    // caller's colour.
    if (tw == 0 || th == 0 || tw > 1024 || th > 1024) return -1;
    uint8_t* buffer = zeroed(uint64_t(tw) * th * 4);
    if (!buffer) return -1;
    draw(text, argb, buffer, static_cast<int>(tw), static_cast<int>(th));
    bitmap.assign_pixels(zor_usize{tw, th}, 1, buffer, static_cast<int32_t>(tw * th * 4), ZOR_BUFFER_HOLD);
    return 0;
}

// ---- file faces -------------------------------------------------------------------------

zor_font_ft2_pin::zor_font_ft2_pin(const zorcstringref& name, const zorcstringref& path, float size,
                                   vh_font_face* face)
    : mface(face), mpath(path), mname(name), msize(size) {}

zor_font_ft2_pin::~zor_font_ft2_pin() { vh_font_close(mface); }

int zor_font_ft2_pin::measure(const zorcstringref& text, float& width, float& height) {
    // Empty text returns 0 without writing width or height. measure_text therefore leaves the
    // caller's values as they were.
    if (text.get_length() <= 0) return 0;
    long sum = 0;
    vh_glyph g;
    for (uint32_t cp : decode(text, zor_font_implement_ios::max_text_points)) {
        if (!vh_font_load_glyph(mface, cp, true, g)) continue;
        // A glyph with no pixels, such as a space, counts as fallback_width. For example, a
        // size-32 face has a fallback width of 32/3 = 10.
        sum += (g.rows * g.width > 0) ? g.width : fallback_width();
    }
    width = static_cast<float>(sum);
    height = static_cast<float>(vh_font_metric_height(mface));
    return 0;
}

int zor_font_ft2_pin::render(const zorcstringref& text, zor_size& text_size, zor_size& texture_size,
                             zor_buffer& pixels) {
    if (text.get_length() <= 0) return -1;
    const std::vector<uint32_t> points = decode(text, zor_font_implement_ios::max_text_points);
    long total = 0;
    int top = 0, descent = 0;
    vh_glyph g;
    for (uint32_t cp : points) {
        if (!vh_font_load_glyph(mface, cp, false, g)) continue;
        const int advance = (g.rows * g.width > 0) ? g.width : fallback_width();
        // Each glyph takes its bitmap width plus a one-pixel gap. Three glyphs 12 wide give a
        // total of 39.
        total += advance + 1;
        top = std::max(top, g.rows);
        // top is the tallest bitmap seen so far, and descent is how far a glyph's bitmap top lies
        // below it. For example, rows 20 with top 15 gives top 20 and descent 5, so the line is 25
        // high.
        descent = std::max(descent, top - g.top);
    }
    const long height = long(top) + descent;
    // The size check comes before allocation, so a face with huge metrics fails instead of
    // allocating.
    if (!text_area_ok(total, height)) return -1;
    const uint32_t pw = next_pow2(static_cast<uint32_t>(total)), ph = next_pow2(static_cast<uint32_t>(height));
    uint8_t* buffer = zeroed(uint64_t(pw) * ph * 4);
    if (!buffer) return -1;
    int x = 0;
    for (uint32_t cp : points) {
        if (!vh_font_load_glyph(mface, cp, false, g)) continue;
        const int advance = (g.rows * g.width > 0) ? g.width : fallback_width();
        // Glyphs are top-aligned against the tallest bitmap, clamped to row 0. The second pass
        // must skip exactly the glyphs the first pass skipped, so that x stays within total.
        blit(g, buffer, static_cast<int>(pw), static_cast<int>(ph), x, std::max(0, top - g.top), 255, 255, 255, 255);
        x += advance + 1;
    }
    pixels.set(buffer, static_cast<int32_t>(pw * ph * 4), ZOR_BUFFER_HOLD);
    text_size = zor_size{float(total), float(height), 0};
    texture_size = zor_size{float(pw), float(ph), 0};
    return 0;
}

int zor_font_ft2_pin::render_colored(const zorcstringref& text, uint32_t argb, zor_bitmap& bitmap) {
    if (text.get_length() <= 0) return -1;
    // Each character takes a cell of its bitmap width (the fallback width for
    // a space, a missing glyph or an empty bitmap), side by side, so a text of
    // several characters draws exactly as wide as it measures.
    const std::vector<uint32_t> points = decode(text, zor_font_implement_ios::max_text_points);
    std::vector<int> widths;
    long total = 0;
    vh_glyph g;
    for (uint32_t cp : points) {
        int w = fallback_width();
        // Space (32) always takes fallback_width and is never loaded or drawn, whatever the face's
        // own space glyph looks like.
        if (cp != 32 && vh_font_load_glyph(mface, cp, true, g) && g.rows * g.width > 0) w = g.width;
        widths.push_back(w);
        total += w;
    }
    const int line = vh_font_metric_height(mface);
    if (!text_area_ok(total, line)) return -1;
    const int w = static_cast<int>(total), h = line;
    uint8_t* buffer = zeroed(uint64_t(w) * h * 4);
    if (!buffer) return -1;
    const uint8_t r = (argb >> 16) & 255, gr = (argb >> 8) & 255, b = argb & 255;
    int x = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const uint32_t cp = points[i];
        if (cp != 32) {
            if (!vh_font_load_glyph(mface, cp, false, g) || g.rows * g.width <= 0) {
                // A character the face cannot draw shows as an opaque blue box.
                for (int yy = 0; yy < h; ++yy)
                    for (int xx = x; xx < x + widths[i] && xx < w; ++xx) {
                        uint8_t* d = buffer + (static_cast<size_t>(yy) * w + xx) * 4;
                        d[0] = 0, d[1] = 0, d[2] = 255, d[3] = 255;
                    }
            } else {
                const int row = static_cast<int>(static_cast<float>(line) * 0.8f - static_cast<float>(g.top));
                // Clipped to this character's cell.
                vh_glyph clipped = g;
                clipped.width = std::min(g.width, widths[i]);
                blit(clipped, buffer, w, h, x, row, r, gr, b, 255);
            }
        }
        x += widths[i];
    }
    // The buffer is handed to the bitmap with ZOR_BUFFER_HOLD; w * h * 4 fits in int32 because
    // text_area_ok bounded it.
    bitmap.assign_pixels(zor_usize{uint32_t(w), uint32_t(h)}, 1, buffer, w * h * 4, ZOR_BUFFER_HOLD);
    return 0;
}

// ---- the interface ------------------------------------------------------------------------

zor_font_implement_ios::zor_font_implement_ios() : mvalid(vh_font_start()) {}

zor_font_implement_ios::~zor_font_implement_ios() {
    // vh_font_stop is only called when vh_font_start succeeded, keeping the start and stop calls
    // paired.
    if (mvalid) vh_font_stop();
}

int zor_font_implement_ios::has_font(const zorcstringref& name) {
    // A registered name answers 1 without asking the system. A null name is passed on as an empty
    // string.
    if (name.get_length() > 0 && mregistry.find(zorcstring(name))) return 1;
    return vh_font_system_has(std::string(name.get_data() ? name.get_data() : "", name.get_length()));
}

int zor_font_implement_ios::append_font(const zorcstringref& name, const zorcstringref& path) {
    if (!zor_file_is_regular_ios(path)) return -1;
    // Registering an existing name replaces its path. Only the file's existence is checked now;
    // the face is not opened until create_font.
    mregistry.set(zorcstring(name), zorcstring(path));
    return 0;
}

int zor_font_implement_ios::remove_font(const zorcstringref& name) {
    // Returns -2 for a name that was never registered, which is distinct from the -1 of other
    // failures.
    if (!mregistry.find(zorcstring(name))) return -2;
    mregistry.remove_key(zorcstring(name));
    return 0;
}

zor_font_pin* zor_font_implement_ios::create_font(const zorcstringref& name, float size) {
    // !(size > 0) also rejects NaN. Sizes above max_font_size are then clamped to 512.
    if (name.get_length() <= 0 || !(size > 0)) return nullptr;
    size = capped(size);
    if (mvalid) {
        zorcstring path;
        if (mregistry.get(zorcstring(name), path) && !path.is_empty()) {
            const std::string native = zor_file_native_cpath_ios(path);
            if (zor_file_is_regular_ios(path)) {
                // The file face is opened at 70% of the size in 26.6 units at 96 dpi. For example,
                // size 32 gives 32*64*0.7 = 1433.
                const long height = static_cast<long>(size * 64.0f * 0.7f);
                if (vh_font_face* face = vh_font_open_file(native, height, 96))
                    return reinterpret_cast<zor_font_pin*>(new zor_font_ft2_pin(name, path, size, face));
            }
        }
    }
    // Reached when FreeType is not running, the name is not registered, the file is gone or the
    // open fails. A registered name can therefore still resolve to an installed face of that name.
    const std::string n(name.get_data(), name.get_length());
    if (vh_font_face* face = vh_font_open_system(n, size))
        return reinterpret_cast<zor_font_pin*>(new zor_font_sys_pin(name, size, face));
    return nullptr;
}

// A handle is the address of a pin created in create_font; base() reads it back, so only handles
// from create_font may be released, and each only once.
void zor_font_implement_ios::release_font(zor_font_pin* pin) { delete base(pin); }

int zor_font_implement_ios::get_font_name(zor_font_pin* pin, zorcstring& out) {
    if (!pin) return -1;
    out = base(pin)->name();
    return 0;
}

int zor_font_implement_ios::get_font_size(zor_font_pin* pin, float& out) {
    if (!pin) return -1;
    out = base(pin)->size();
    return 0;
}

int zor_font_implement_ios::measure_text(zor_font_pin* pin, const zorcstringref& text, zor_size& out) {
    if (!pin) return -1;
    // out is seeded with its current values, so a measure that succeeds without writing, such as
    // ft2 empty text, reports them unchanged.
    float w = out.w, h = out.h;
    const int r = base(pin)->measure(text, w, h);
    if (r == 0) {
        out.w = w;
        out.h = h;
    }
    return r;
}

int zor_font_implement_ios::measure_char(zor_font_pin* pin, zor_size& out) {
    // A character size is the measured size of the single letter "I".
    return measure_text(pin, zorcstringref("I"), out);
}

int zor_font_implement_ios::render_text(zor_font_pin* pin, const zorcstringref& text, zor_size& content_size,
                                        zor_size& buffer_size, zor_buffer& out) {
    if (!pin) return -1;
    return base(pin)->render(text, content_size, buffer_size, out);
}

int zor_font_implement_ios::render_text_colored(zor_font_pin* pin, const zorcstringref& text, uint32_t argb,
                                                zor_bitmap& out) {
    if (!pin) return -1;
    return base(pin)->render_colored(text, argb, out);
}
