/*
 * Keeps one offscreen RGBA canvas per nesting level in a mutex-guarded table; at_level makes each
 * one on first use and release_all tears them all down together. A request size is truncated to
 * whole pixels and fitted by the GL capability in fit. select and resize keep the current texture
 * when the fitted size fits inside it; otherwise clear and init rebuild a texture of at least
 * 64x64 sides, attached as the colour target of a new framebuffer. select and bind leave that
 * framebuffer bound, with a viewport of the request or of the image size.
 */
#include "engine/graphics/zor_global_canvas.h"

#include <mutex>

#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_glcapability.h"

namespace {
// The canvases of each level, made on first use and all let go by
// release_all at the end of the render thread, which leaves this as new.
// Plain pointers: nothing runs at exit, when no GL context is current.
struct canvas_state {
    zor_global_canvas* canvases[zor_global_canvas::max_levels] = {};
    std::mutex mutex;
};
canvas_state g_state;
}  // namespace

zor_global_canvas* zor_global_canvas::at_level(int level) {
    // The range check comes before the lock, so a level outside 0..15 never takes the mutex or
    // allocates.
    if (level < 0 || level >= max_levels) return nullptr;
    std::lock_guard<std::mutex> lock(g_state.mutex);
    if (!g_state.canvases[level]) g_state.canvases[level] = new zor_global_canvas();
    return g_state.canvases[level];
}

void zor_global_canvas::release_all() {
    std::lock_guard<std::mutex> lock(g_state.mutex);
    // The pointer is taken by reference so that each slot goes back to null, and a later at_level
    // makes a fresh canvas.
    for (auto*& c : g_state.canvases) {
        if (!c) continue;
        // The GL objects go here, while the context is current, because the destructor makes no GL
        // call.
        c->clear();
        delete c;
        c = nullptr;
    }
}

zor_global_canvas::~zor_global_canvas() {
    // clear() ran on the render thread; the names are 0 and the base
    // destructor deletes nothing.
}

zor_usize zor_global_canvas::fit(const zor_size& size, zor_usize* truncated) {
    zor_usize t;
    t.w = zor_float_to_uint(size.w);
    t.h = zor_float_to_uint(size.h);
    if (truncated) *truncated = t;
    zor_usize f = zor_glcapability::instance()->fit_texture_size(t);
    // Without this, a 0 would fit inside every texture in fits(); the largest uint32 instead makes
    // fits() false and makes init refuse the request.
    if (t.w > 0 && f.w == 0) f.w = 0xFFFFFFFFu;  // beyond 2^31: larger than any texture
    if (t.h > 0 && f.h == 0) f.h = 0xFFFFFFFFu;
    return f;
}

bool zor_global_canvas::fits(const zor_usize& f) const {
    // A canvas that is not ready never fits, so its first select goes to init. A fitted 128x64
    // fits a 256x256 texture; a width of 300 does not.
    return mready && static_cast<float>(f.w) <= mtexture_size.w && static_cast<float>(f.h) <= mtexture_size.h;
}

bool zor_global_canvas::select(const zor_size& size) {
    zor_usize t;
    const zor_usize f = fit(size, &t);
    if (fits(f)) {
        zor_gl.BindFramebuffer(GL_FRAMEBUFFER, mframebuffer);
    } else {
        // If init then fails, the canvas stays not ready and the next select tries again.
        clear();
        if (!init(t, f)) return false;
    }
    // The viewport is the truncated request, not the texture: a request of 100.7x50.2 draws into
    // 100x50 of a larger texture.
    zor_gl.Viewport(0, 0, static_cast<GLsizei>(t.w), static_cast<GLsizei>(t.h));
    return true;
}

void zor_global_canvas::clear() {
    if (!mready) return;
    zor_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    zor_gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    zor_gl.DeleteFramebuffers(1, &mframebuffer);
    mframebuffer = 0;
    delete_texture_name(0);
    for (int i = 0; i < max_names; ++i) mnames[i] = 0;
    micount = 0;
    mready = 0;
    mimage_size = zor_size{};
    mtexture_size = zor_size{};
}

bool zor_global_canvas::init(const zor_usize& image, const zor_usize& texture) {
    // A side below 64 is raised to 64: a fitted 10x10 gets a 64x64 texture, while the image size
    // stays 10x10.
    const uint32_t tw = texture.w < 64 ? 64 : texture.w;
    const uint32_t th = texture.h < 64 ? 64 : texture.h;
    const int max_side = zor_glcapability::instance()->get_max_texture_size();
    if (max_side <= 0 || tw > static_cast<uint32_t>(max_side) || th > static_cast<uint32_t>(max_side) ||
        image.w > tw || image.h > th)
        return false;  // beyond what GL can hold: refused before any GL call
    const unsigned name = zor_gl_new_texture2d();
    if (!name) return false;
    zor_gl_tex_image(0, GL_RGBA, static_cast<int>(tw), static_cast<int>(th), GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    zor_gl_bind_texture2d(0);
    unsigned fb = 0;
    zor_gl.GenFramebuffers(1, &fb);
    zor_gl.BindFramebuffer(GL_FRAMEBUFFER, fb);
    zor_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
    // On an incomplete framebuffer both new objects are deleted and the canvas stays not ready;
    // callers have already run clear.
    if (zor_gl_check_framebuffer() != 0) {
        zor_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        zor_gl.DeleteFramebuffers(1, &fb);
        zor_gl_delete_texture(name);
        return false;
    }
    mframebuffer = fb;
    mnames[0] = name;
    micount = 1;
    // fits() compares requests against the texture size, while bind() sets its viewport from the
    // image size.
    mimage_size = zor_size{static_cast<float>(image.w), static_cast<float>(image.h), 0};
    mtexture_size = zor_size{static_cast<float>(tw), static_cast<float>(th), 0};
    mready = 1;
    return true;
}

bool zor_global_canvas::resize(const zor_size& size, bool& recreated) {
    zor_usize t;
    const zor_usize f = fit(size, &t);
    recreated = false;
    if (fits(f)) return true;
    // recreated tells the caller that the old contents are gone.
    recreated = true;
    clear();
    return init(t, f);
}

void zor_global_canvas::bind() {
    // The viewport comes from the image size of the last init, not from the latest request as in
    // select.
    zor_gl.BindFramebuffer(GL_FRAMEBUFFER, mframebuffer);
    zor_gl.Viewport(0, 0, static_cast<GLsizei>(mimage_size.w), static_cast<GLsizei>(mimage_size.h));
}
