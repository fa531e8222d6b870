#include "engine/graphics/zor_glframe_target.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "engine/core/zor_ref.h"
#include "engine/graphics/zor_blend.h"
#include "engine/graphics/zor_camera.h"
#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_glcapability.h"
#include "engine/graphics/zor_glcommand_list.h"
#include "engine/graphics/zor_glprogram.h"
#include "engine/graphics/zor_render_types.h"
#include "engine/graphics/zor_texture2d.h"

zor_view_rect zor_letterbox(int width, int height, const zor_size& stage) {
    if (width <= 0 || height <= 0) return zor_view_rect{};
    if (!(stage.w > 0.0f) || !(stage.h > 0.0f)) return zor_view_rect{0, 0, width, height};
    const double scale = std::min(double(width) / stage.w, double(height) / stage.h);
    const int w = std::max(1, std::min(width, int(std::lround(stage.w * scale))));
    const int h = std::max(1, std::min(height, int(std::lround(stage.h * scale))));
    return zor_center_view(width, height, w, h);
}

zor_view_rect zor_center_view(int width, int height, int view_w, int view_h) {
    zor_view_rect r;
    r.w = std::max(0, std::min(width, view_w));
    r.h = std::max(0, std::min(height, view_h));
    r.x = (width - r.w) / 2;
    r.y = (height - r.h) / 2;
    return r;
}

// ---------------------------------------------------------------- the surface

void zor_glframe_target::place_view(int surface_w, int surface_h, int view_w, int view_h) {
    msurface_w = std::max(0, surface_w);
    msurface_h = std::max(0, surface_h);
    // GL counts rows from the bottom.
    const zor_view_rect r = zor_center_view(msurface_w, msurface_h, view_w, view_h);
    mview_x = r.x;
    mview_y = msurface_h - r.y - r.h;
    mview_size = zor_size{static_cast<float>(r.w), static_cast<float>(r.h), 0.0f};
}

void zor_glframe_target::cut_to_limits(int& w, int& h, bool texture) {
    // GL promises to draw into nothing larger: a framebuffer object past it
    // is incomplete and no frame is drawn, and a window's surface past it
    // is drawn as the driver pleases, on some not at all.
    GLint most_buffer = 0, most_texture = 0, most_view[2] = {0, 0};
    zor_gl.GetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &most_buffer);
    if (texture) zor_gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &most_texture);
    zor_gl.GetIntegerv(GL_MAX_VIEWPORT_DIMS, most_view);
    auto cut = [](int side, std::initializer_list<GLint> limits) {
        for (GLint most : limits)
            if (most > 0 && side > most) side = most;
        return side;
    };
    const int cut_w = cut(w, {most_buffer, most_texture, most_view[0]});
    const int cut_h = cut(h, {most_buffer, most_texture, most_view[1]});
    if ((cut_w != w || cut_h != h) && !mtold_cut) {
        mtold_cut = true;
        std::fprintf(stderr,
                     "vantrel: a frame of %d x %d pixels is larger than GL can draw into; its middle %d x %d is drawn\n",
                     w, h, cut_w, cut_h);
    }
    w = cut_w, h = cut_h;
}

void zor_glframe_target::set_window_surface(int surface_w, int surface_h, int view_w, int view_h) {
    destroy();
    // The view lies in the middle GL draws into, where a framebuffer object
    // cut to it shows it; the bars clear the rest.
    int w = surface_w, h = surface_h;
    cut_to_limits(w, h, false);
    place_view(surface_w, surface_h, std::min(view_w, w), std::min(view_h, h));
}

void zor_glframe_target::set_offscreen(int surface_w, int surface_h, int view_w, int view_h, bool bgra) {
    destroy();
    // The view centred in the cut surface (a window shows it in its middle).
    int w = surface_w, h = surface_h;
    cut_to_limits(w, h, true);
    place_view(w, h, view_w, view_h);
    zor_gl.GenFramebuffers(1, &mframebuffer);
    zor_gl.BindFramebuffer(GL_FRAMEBUFFER, mframebuffer);
    if (bgra && zor_glcapability::instance()->support_bgra8888()) {
        // GLES offers B, G, R, A as a texture's format, not a renderbuffer's;
        // a GL that cannot draw into it gets the renderbuffer below.
        mcolor_texture = zor_gl_new_texture2d();
        zor_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_BGRA_EXT, msurface_w, msurface_h, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE,
                          nullptr);
        zor_gl_bind_texture2d(0);
        zor_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mcolor_texture, 0);
        if (msurface_w > 0 && msurface_h > 0 &&
            zor_gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            zor_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
            zor_gl.DeleteTextures(1, &mcolor_texture);
            mcolor_texture = 0;
        }
    }
    if (!mcolor_texture) {
        zor_gl.GenRenderbuffers(1, &mrenderbuffer);
        zor_gl.BindRenderbuffer(GL_RENDERBUFFER, mrenderbuffer);
        // A side of 0 leaves the framebuffer incomplete: begin_frame says so.
        zor_gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, msurface_w, msurface_h);
        zor_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, mrenderbuffer);
    }
    // A depth buffer, for frames drawn in depth order.
    zor_gl.GenRenderbuffers(1, &mdepthbuffer);
    zor_gl.BindRenderbuffer(GL_RENDERBUFFER, mdepthbuffer);
    zor_gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, msurface_w, msurface_h);
    zor_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, mdepthbuffer);
    zor_gl.BindRenderbuffer(GL_RENDERBUFFER, mrenderbuffer);
}

void zor_glframe_target::destroy() {
    if (mframebuffer) {
        zor_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        zor_gl.DeleteFramebuffers(1, &mframebuffer);
    }
    if (mrenderbuffer) zor_gl.DeleteRenderbuffers(1, &mrenderbuffer);
    if (mdepthbuffer) zor_gl.DeleteRenderbuffers(1, &mdepthbuffer);
    if (mcolor_texture) zor_gl.DeleteTextures(1, &mcolor_texture);
    mframebuffer = mrenderbuffer = mdepthbuffer = mcolor_texture = 0;
}

unsigned zor_glframe_target::begin_frame() {
    zor_gl.BindFramebuffer(GL_FRAMEBUFFER, mframebuffer);
    const GLenum status = zor_gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) return status ? status : GL_FRAMEBUFFER_UNSUPPORTED;
    zor_gl.Viewport(mview_x, mview_y, static_cast<GLsizei>(mview_size.w), static_cast<GLsizei>(mview_size.h));
    return 0;
}

void zor_glframe_target::execute(zor_glcommand_list& list, const zor_glexecute_options& options) {
    zor_glexecute_options o = options;
    o.view_x = mview_x;
    o.view_y = mview_y;
    o.depth_decision = &mdepth_decision;
    list.execute(mview_size, mframebuffer, mrenderbuffer, 0, o);
}

void zor_glframe_target::black_bars() {
    const int vw = static_cast<int>(mview_size.w), vh = static_cast<int>(mview_size.h);
    if (vw >= msurface_w && vh >= msurface_h) return;
    // Each bar is cleared through a scissor of its own.
    const int bars[4][4] = {{0, 0, mview_x, msurface_h},
                            {mview_x + vw, 0, msurface_w - mview_x - vw, msurface_h},
                            {mview_x, 0, vw, mview_y},
                            {mview_x, mview_y + vh, vw, msurface_h - mview_y - vh}};
    zor_gl.BindFramebuffer(GL_FRAMEBUFFER, mframebuffer);
    zor_gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    zor_gl.Enable(GL_SCISSOR_TEST);
    for (const auto& b : bars) {
        if (b[2] <= 0 || b[3] <= 0) continue;
        zor_gl.Scissor(b[0], b[1], b[2], b[3]);
        zor_gl.Clear(GL_COLOR_BUFFER_BIT);
    }
    zor_gl.Disable(GL_SCISSOR_TEST);
}

void zor_glframe_target::read_pixels(std::vector<uint8_t>& rgba) {
    rgba.clear();
    const int w = msurface_w, h = msurface_h;
    if (w <= 0 || h <= 0) return;
    zor_gl.BindFramebuffer(GL_FRAMEBUFFER, mframebuffer);
    zor_gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<uint8_t> rows(static_cast<size_t>(w) * h * 4);
    zor_gl.ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    // GL gives the bottom row first.
    rgba.resize(rows.size());
    const size_t stride = static_cast<size_t>(w) * 4;
    for (int y = 0; y < h; ++y)
        std::memcpy(rgba.data() + y * stride, rows.data() + (h - 1 - y) * stride, stride);
}

namespace {

// R, G, B, A bytes to B, G, R, A, a word at a time.
inline uint32_t swap_red_blue(uint32_t p) { return (p & 0xff00ff00u) | ((p >> 16) & 0xffu) | ((p & 0xffu) << 16); }

// The rows a and b (n bytes each) trade places, a block of bytes at a time:
// a window's frame is turned over at every present, so no pixel is touched
// alone.
void trade_rows(uint8_t* a, uint8_t* b, size_t n) {
    uint8_t spare[4096];
    for (size_t i = 0; i < n; i += sizeof spare) {
        const size_t k = std::min(sizeof spare, n - i);
        std::memcpy(spare, a + i, k);
        std::memcpy(a + i, b + i, k);
        std::memcpy(b + i, spare, k);
    }
}

}  // namespace

bool zor_glframe_target::read_bgra(uint8_t* out) {
    const int w = msurface_w, h = msurface_h;
    if (!out || w <= 0 || h <= 0) return false;
    // GL_EXT_read_format_bgra reads the words as the window wants them;
    // without it the reds and blues trade places below.
    static const bool bgra = [] {
        const char* ext = reinterpret_cast<const char*>(zor_gl.GetString(GL_EXTENSIONS));
        return ext && std::strstr(ext, "GL_EXT_read_format_bgra") != nullptr;
    }();
    zor_gl.BindFramebuffer(GL_FRAMEBUFFER, mframebuffer);
    zor_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    zor_gl.ReadPixels(0, 0, w, h, bgra ? GL_BGRA_EXT : GL_RGBA, GL_UNSIGNED_BYTE, out);
    // GL gives the bottom row first: the rows are turned over.
    const size_t row = static_cast<size_t>(w) * 4;
    for (int y = 0; y < h / 2; ++y)
        trade_rows(out + static_cast<size_t>(y) * row, out + static_cast<size_t>(h - 1 - y) * row, row);
    if (!bgra) {
        uint8_t* const end = out + row * static_cast<size_t>(h);
        for (uint8_t* p = out; p < end; p += 4) {
            uint32_t word;
            std::memcpy(&word, p, 4);
            word = swap_red_blue(word);
            std::memcpy(p, &word, 4);
        }
    }
    return true;
}

void zor_glframe_target::finish() { zor_gl.Finish(); }

void zor_glframe_target::flush() { zor_gl.Flush(); }

// ---------------------------------------------------------------- copies into textures

namespace {

// Draws the whole of `pixels` over the texture `name` (w x h); the
// render-target camera keeps the top row first.
void draw_scaled(zor_texture2d* pixels, unsigned name, int w, int h) {
    zor_glprogram_selector* selector = zor_glprogram_selector::instance();
    if (!selector) return;
    GLuint fbo = 0;
    zor_gl.GenFramebuffers(1, &fbo);
    zor_gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    zor_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
    if (zor_gl_check_framebuffer() == 0) {
        zor_gl.Viewport(0, 0, w, h);
        zor_camera camera;
        camera.set_target_size(static_cast<float>(w), static_cast<float>(h));
        const zor_matrix4f m = camera.get_projection_matrix() * camera.get_view_matrix();
        const float fw = static_cast<float>(w), fh = static_cast<float>(h);
        zor_vertex quad[4] = {{0, 0, 0, 0, 0, 1, 1, 1, 1}, {fw, 0, 0, 1, 0, 1, 1, 1, 1},
                              {fw, fh, 0, 1, 1, 1, 1, 1, 1}, {0, fh, 0, 0, 1, 1, 1, 1, 1}};
        uint16_t indices[6] = {0, 3, 2, 2, 1, 0};
        selector->draw_texture(m, zor_blend_func(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO), zor_vertices(quad, 4),
                               zor_vindices(indices, 6), pixels, zor_premultiply_color4f(0, 0, 0, 1), 1.0f);
    }
    zor_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    zor_gl.DeleteFramebuffers(1, &fbo);
}

}  // namespace

void zor_glframe_target::copy_into_texture(zor_texture2d* texture, unsigned name, int x, int y, int w, int h) {
    if (!texture || !name || w < 1 || h < 1) return;
    // A texture of another size than the copy (a design size other than the
    // window's): the pixels are copied at their own size first and then
    // drawn scaled over it.
    const zor_size image = texture->get_image_size();
    const int iw = static_cast<int>(image.w), ih = static_cast<int>(image.h);
    const bool scaled = iw != w || ih != h;
    zor_ref<zor_texture_bitmap> pixels;
    if (scaled) {
        pixels.reset(new zor_texture_bitmap(static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                                            zor_pixelformat_rgba8888));
        if (pixels->get_texture_count() < 1) return;
    }
    const int fw = static_cast<int>(mview_size.w), fh = static_cast<int>(mview_size.h);
    zor_gl.BindFramebuffer(GL_FRAMEBUFFER, mframebuffer);
    zor_gl_bind_texture2d(scaled ? pixels->get_texture_name(0) : name);
    // GL reads the view bottom row first and the texture keeps the top row
    // first, so rows are copied one by one.
    for (int r = 0; r < h; ++r) {
        const int src_y = y + h - 1 - r;
        if (src_y < 0 || src_y >= fh) continue;
        int sx = x, dx = 0, cw = w;
        if (sx < 0) dx = -sx, cw += sx, sx = 0;
        if (sx + cw > fw) cw = fw - sx;
        if (cw <= 0) continue;
        zor_gl.CopyTexSubImage2D(GL_TEXTURE_2D, 0, dx, r, sx + mview_x, src_y + mview_y, cw, 1);
    }
    if (scaled) draw_scaled(pixels.get(), name, iw, ih);
}

void zor_glframe_target::end_copies() {
    zor_gl_bind_texture2d(0);
    zor_gl.Flush();
}

bool zor_glframe_target::software_rasteriser() {
    const char* renderer = reinterpret_cast<const char*>(zor_gl.GetString(GL_RENDERER));
    return renderer &&
           (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe") || std::strstr(renderer, "swrast"));
}
