#include "engine/graphics/zor_glyph_atlas.h"

#include <algorithm>

#include "engine/graphics/zor_bitmap.h"
#include "engine/graphics/zor_blend.h"
#include "engine/graphics/zor_camera.h"
#include "engine/graphics/zor_font.h"
#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_glcommand_exchange.h"
#include "engine/graphics/zor_glprogram.h"
#include "engine/graphics/zor_render_types.h"

namespace {

int pow2_at_least(int v) {
    int p = 1;
    while (p < v && p < (1 << 14)) p <<= 1;
    return p;
}

// A page fresh and clear (new texture storage is undefined until written).
zor_texture new_page(int side) {
    zor_texture t = zor_texture::create_bitmap(zor_size{float(side), float(side), 0}, zor_pixelformat_rgba8888);
    zor_texture2d* t2 = t.get_texture2d();
    if (!t2 || t2->get_texture_name(0) == 0) return zor_texture();
    const std::vector<uint8_t> zeros(size_t(side) * size_t(side) * 4, 0);
    zor_gl_bind_texture2d(t2->get_texture_name(0));
    zor_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    zor_gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
    zor_gl_bind_texture2d(0);
    return t;
}

// Coverage as white RGBA into the page at (x, y).
void upload_coverage(zor_texture2d* page, const std::vector<uint8_t>& coverage, int w, int h, int x, int y) {
    if (!page || w <= 0 || h <= 0) return;
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4, 255);
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) rgba[i * 4 + 3] = coverage[i];
    zor_gl_bind_texture2d(page->get_texture_name(0));
    zor_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    zor_gl.TexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    zor_gl_bind_texture2d(0);
}

void set_vertex(zor_vertex& v, float x, float y, float u, float t) { v = zor_vertex{x, y, 0, u, t, 0, 0, 0, 0}; }

// Clears a page's texels (through a framebuffer: no page-sized upload).
void clear_page(zor_texture2d* page) {
    if (!page) return;
    GLint old_fbo = 0;
    zor_gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &old_fbo);
    GLuint fbo = 0;
    zor_gl.GenFramebuffers(1, &fbo);
    if (fbo == 0) return;
    zor_gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    zor_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, page->get_texture_name(0), 0);
    if (zor_gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        // Every clear of this engine sets its own colour; the main thread's
        // context never keeps a scissor.
        zor_gl.ClearColor(0, 0, 0, 0);
        zor_gl.Clear(GL_COLOR_BUFFER_BIT);
    }
    zor_gl.BindFramebuffer(GL_FRAMEBUFFER, GLuint(old_fbo));
    zor_gl.DeleteFramebuffers(1, &fbo);
}

}  // namespace

void zor_glyph_atlas::mark_used(int page) {
    if (page >= 0 && page < int(mpage_used.size())) mpage_used[size_t(page)] = zor_frame_clock::recording();
}

void zor_glyph_atlas::recycle(int page) {
    for (zor_glyph& g : mglyphs)
        if (g.page == page) g.page = -1;
    for (auto& entry : mshadows)
        for (int& p : entry.second->page_of)
            if (p == page) p = -1;
    shelf_page& p = mpages[size_t(page)];
    clear_page(p.texture.get_texture2d());
    p.x = p.y = p.row = 0;
    mpage_used[size_t(page)] = zor_frame_clock::recording();
    mcurrent = page;
    mpage_recycled[size_t(page)] = ++mrecycles;
}

bool zor_glyph_atlas::shelf_page::take(int cw, int ch, int& cx, int& cy) {
    const int side = int(texture.get_texture2d()->get_texture_size().w);
    if (x + cw > side) {
        y += row;
        x = 0;
        row = 0;
    }
    if (x + cw > side || y + ch > side) return false;
    cx = x + gutter;
    cy = y + gutter;
    x += cw;
    row = std::max(row, ch);
    return true;
}

void zor_glyph_atlas::shelf_page::start(int cw, int ch, int& cx, int& cy) {
    cx = gutter;
    cy = gutter;
    x = cw;
    y = 0;
    row = ch;
}

bool zor_glyph_atlas::place_glyph(int w, int h, int& page, int& x, int& y) {
    const int cw = w + 2 * gutter, ch = h + 2 * gutter;
    // The current page first, as a shelf.
    if (mcurrent >= 0) {
        if (mpages[size_t(mcurrent)].take(cw, ch, x, y)) {
            page = mcurrent;
            mpage_used[size_t(page)] = zor_frame_clock::recording();
            return true;
        }
    }
    const int side = std::max(mside, pow2_at_least(std::max(cw, ch)));
    // A page least recently used and in no frame in flight, when the atlas
    // is at its size (and the page is large enough for the glyph).
    int oldest = -1;
    const uint64_t drawn = zor_frame_clock::drawn();
    if (int(mpages.size()) >= max_pages)
        for (int k = 0; k < int(mpages.size()); ++k) {
            if (mpage_used[size_t(k)] > drawn) continue;
            if (int(mpages[size_t(k)].texture.get_texture2d()->get_texture_size().w) < std::max(cw, ch)) continue;
            if (oldest < 0 || mpage_used[size_t(k)] < mpage_used[size_t(oldest)]) oldest = k;
        }
    if (oldest >= 0) {
        recycle(oldest);
    } else {
        if (int(mpages.size()) >= max_grown_pages) return false;
        shelf_page fresh;
        fresh.texture = new_page(side);
        if (!fresh.texture.get_texture2d()) return false;
        mpages.push_back(fresh);
        mpage_used.push_back(zor_frame_clock::recording());
        mpage_recycled.push_back(0);
        mcurrent = int(mpages.size()) - 1;
    }
    page = mcurrent;
    mpages[size_t(mcurrent)].start(cw, ch, x, y);
    return true;
}

void zor_glyph_atlas::replace(zor_glyph& g) {
    if (g.page >= 0 || g.ink_w <= 0 || g.coverage.empty()) return;
    int page = -1, tx = 0, ty = 0;
    if (!place_glyph(g.ink_w, g.ink_h, page, tx, ty)) return;
    g.page = page, g.tx = tx, g.ty = ty;
    upload_coverage(mpages[size_t(page)].texture.get_texture2d(), g.coverage, g.ink_w, g.ink_h, tx, ty);
}

bool zor_glyph_atlas::place(std::vector<shelf_page>& pages, int w, int h, int& page, int& x, int& y) {
    const int cw = w + 2 * gutter, ch = h + 2 * gutter;
    if (!pages.empty()) {
        if (pages.back().take(cw, ch, x, y)) {
            page = int(pages.size()) - 1;
            return true;
        }
    }
    if (int(pages.size()) >= max_pages) return false;
    const int side = std::max(mside, pow2_at_least(std::max(cw, ch)));
    shelf_page fresh;
    fresh.texture = new_page(side);
    if (!fresh.texture.get_texture2d()) return false;
    pages.push_back(fresh);
    page = int(pages.size()) - 1;
    pages.back().start(cw, ch, x, y);
    return true;
}

zor_glyph zor_glyph_atlas::rasterise(const zorcstringref& unit) {
    zor_glyph g;
    if (!mpin) return g;
    mpin->measure_text(unit, g.cell);
    if (mside == 0) {
        // About a dozen lines of glyphs a page.
        const int line = std::max(1, int(g.cell.h));
        mside = std::min(2048, std::max(256, pow2_at_least(line * 12)));
    }
    zor_bitmap bitmap;
    ++mrasterised;
    if (mpin->render_text_color(unit, 0xFFFFFFFFu, bitmap) != 0 || bitmap.type != 1 || !bitmap.is_valid()) return g;
    // What the cell shows of the bitmap: no more than the measured size.
    const int w = std::min(int(g.cell.w), bitmap.width), h = std::min(int(g.cell.h), bitmap.height);
    const uint8_t* px = bitmap.pixels.get_data();
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = px + (size_t(y) * size_t(bitmap.width) + size_t(x)) * 4;
            if (p[3] == 0) continue;
            x0 = std::min(x0, x), x1 = std::max(x1, x);
            y0 = std::min(y0, y), y1 = std::max(y1, y);
            // Drawn in white unless the face gave the pixel a colour of its own.
            if (g.own_color == 0 && (p[0] != 255 || p[1] != 255 || p[2] != 255))
                g.own_color = 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        }
    if (x1 < 0) return g;
    g.ink_x = x0, g.ink_y = y0, g.ink_w = x1 - x0 + 1, g.ink_h = y1 - y0 + 1;
    g.coverage.resize(size_t(g.ink_w) * size_t(g.ink_h));
    for (int y = 0; y < g.ink_h; ++y)
        for (int x = 0; x < g.ink_w; ++x)
            g.coverage[size_t(y) * size_t(g.ink_w) + size_t(x)] =
                px[(size_t(y0 + y) * size_t(bitmap.width) + size_t(x0 + x)) * 4 + 3];
    replace(g);
    return g;
}

int zor_glyph_atlas::glyph_index(const zorcstringref& unit) {
    if (!mascii_ready) {
        std::fill(std::begin(mascii), std::end(mascii), -1);
        mascii_ready = true;
    }
    const int n = unit.get_length();
    const char* data = unit.get_data();
    const bool ascii = n == 1 && data && static_cast<unsigned char>(data[0]) < 128;
    // A glyph asked for again: back onto a page if its page was emptied,
    // and its page marked as used in this frame.
    auto known = [&](int index) {
        zor_glyph& g = mglyphs[size_t(index)];
        if (g.page < 0) replace(g);
        mark_used(g.page);
        return index;
    };
    if (ascii && mascii[static_cast<unsigned char>(data[0])] >= 0) return known(mascii[static_cast<unsigned char>(data[0])]);
    std::string key(data ? data : "", size_t(n > 0 ? n : 0));
    if (!ascii) {
        auto found = mindex.find(key);
        if (found != mindex.end()) return known(found->second);
    }
    const int index = int(mglyphs.size());
    mglyphs.push_back(rasterise(unit));
    if (ascii) mascii[static_cast<unsigned char>(data[0])] = index;
    else mindex.emplace(std::move(key), index);
    return index;
}

const zor_glyph& zor_glyph_atlas::glyph(const zorcstringref& unit) { return mglyphs[size_t(glyph_index(unit))]; }

zor_texture2d* zor_glyph_atlas::page(int index) const {
    return index >= 0 && index < int(mpages.size()) ? mpages[size_t(index)].texture.get_texture2d() : nullptr;
}

bool zor_glyph_atlas::shadow_place(int index, int radius, uint32_t text_alpha, uint32_t shadow_alpha, int& page,
                                   int& x, int& y) {
    if (index < 0 || index >= int(mglyphs.size()) || radius < 1 || radius > 0xFFFF) return false;
    const zor_glyph& g = mglyphs[size_t(index)];
    if (g.page < 0) return false;
    text_alpha &= 0xFFu, shadow_alpha &= 0xFFu;
    std::unique_ptr<shadow_set>& set = mshadows[uint32_t(radius) | text_alpha << 16 | shadow_alpha << 24];
    if (!set) set.reset(new shadow_set());
    if (set->page_of.size() < mglyphs.size()) {
        set->page_of.resize(mglyphs.size(), -1);
        set->x_of.resize(mglyphs.size(), 0);
        set->y_of.resize(mglyphs.size(), 0);
    }
    if (set->page_of[size_t(index)] >= 0) {
        page = set->page_of[size_t(index)], x = set->x_of[size_t(index)], y = set->y_of[size_t(index)];
        mark_used(page);
        return true;
    }
    // The glyph goes unblurred into the padded cell of a source page, then
    // the shadow program blurs that cell into its place on the glyph pages
    // (both are clear around every cell).
    const int cw = g.ink_w + 2 * radius, ch = g.ink_h + 2 * radius;
    zor_glprogram_selector* selector = zor_glprogram_selector::instance();
    int source_page = -1, sx = 0, sy = 0;
    if (!selector || !place(set->sources, cw, ch, source_page, sx, sy)) return false;
    // The glyph's own place stays: a page emptied for the shadow is not its.
    mark_used(g.page);
    if (!place_glyph(cw, ch, page, x, y)) return false;
    // Marking the page used keeps it only from a frame recorded after the
    // last one drawn: between frames (recording() no later than drawn())
    // place_glyph may still have emptied the glyph's own page.
    if (mglyphs[size_t(index)].page < 0) return false;
    zor_texture2d* source = set->sources[size_t(source_page)].texture.get_texture2d();
    // The text's alpha is in what the blur sums, as in the text's own pixels.
    std::vector<uint8_t> coverage(g.coverage);
    for (uint8_t& c : coverage) c = static_cast<uint8_t>(unsigned(c) * text_alpha / 255);
    upload_coverage(source, coverage, g.ink_w, g.ink_h, sx + radius, sy + radius);
    zor_texture2d* target = mpages[size_t(page)].texture.get_texture2d();
    const int side = int(target->get_texture_size().w);
    const float s = float(side), ss = source->get_texture_size().w;
    const float x0 = float(x), y0 = float(y), x1 = float(x + cw), y1 = float(y + ch);
    const float u0 = float(sx) / ss, v0 = float(sy) / ss, u1 = float(sx + cw) / ss, v1 = float(sy + ch) / ss;
    zor_vertex quad[4];
    set_vertex(quad[0], x0, y0, u0, v0);
    set_vertex(quad[1], x1, y0, u1, v0);
    set_vertex(quad[2], x1, y1, u1, v1);
    set_vertex(quad[3], x0, y1, u0, v1);
    uint16_t quad_indices[6] = {0, 3, 2, 2, 1, 0};
    zor_camera camera;
    camera.set_target_size(s, s);
    const zor_matrix4f m(camera.get_projection_matrix(), camera.get_view_matrix());
    GLint old_fbo = 0, old_viewport[4] = {0, 0, 0, 0};
    zor_gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &old_fbo);
    zor_gl.GetIntegerv(GL_VIEWPORT, old_viewport);
    GLuint fbo = 0;
    zor_gl.GenFramebuffers(1, &fbo);
    if (fbo != 0) {
        zor_gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
        zor_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target->get_texture_name(0),
                                    0);
        if (zor_gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
            zor_gl.Viewport(0, 0, side, side);
            // White: the shadow's colour is given when it draws; its alpha
            // goes in here, before the sum is clamped.
            selector->draw_shadow(m, zor_blend_func(GL_ONE, GL_ZERO, GL_ONE, GL_ONE), zor_vertices(quad, 4),
                                  zor_vindices(quad_indices, 6), source,
                                  zor_color4f(1, 1, 1, float(shadow_alpha) / 255.0f), radius);
        }
        zor_gl.BindFramebuffer(GL_FRAMEBUFFER, GLuint(old_fbo));
        zor_gl.DeleteFramebuffers(1, &fbo);
        zor_gl.Viewport(old_viewport[0], old_viewport[1], old_viewport[2], old_viewport[3]);
    }
    set->page_of[size_t(index)] = page, set->x_of[size_t(index)] = x, set->y_of[size_t(index)] = y;
    return true;
}
