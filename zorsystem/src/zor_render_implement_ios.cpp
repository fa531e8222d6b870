/*
 * Runs the engine's GL command lists on a render thread of its own. The main thread records a
 * frame and commits it through exchange(). render_loop hands each frame to draw. draw sets up the
 * view, which is letterboxed in a window surface or is a framebuffer object when headless. It then
 * executes the list, serves texture captures, blacks the bars, reads a screenshot when one was
 * requested, and presents. mstate_mutex with mstate_cond guards the captures, the hold handshake,
 * the presented count and the screenshot, and msize_mutex guards the size and the surface-changed
 * flag. create_window must succeed before frames run, and stop joins the thread before GL and the
 * window close.
 */
#include "zorsystem/src/zor_render_implement_ios.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/app/zor_engine.h"
#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_blend.h"
#include "engine/graphics/zor_camera.h"
#include "engine/graphics/zor_glprogram.h"
#include "engine/graphics/zor_render_types.h"
#include "engine/graphics/zor_texture2d.h"

// A window with no area gives an empty rect, and a stage without a positive size (NaN included)
// gives the whole window. Example: a 1920x1080 window with a 1280x960 stage gives scale min(1.5,
// 1.125) = 1.125, a 1440x1080 view, and x = 240, y = 0.
zor_view_rect zor_letterbox(int width, int height, const zor_size& stage) {
    if (width <= 0 || height <= 0) return zor_view_rect{};
    if (!(stage.w > 0.0f) || !(stage.h > 0.0f)) return zor_view_rect{0, 0, width, height};
    const double scale = std::min(double(width) / stage.w, double(height) / stage.h);
    const int w = std::max(1, std::min(width, int(std::lround(stage.w * scale))));
    const int h = std::max(1, std::min(height, int(std::lround(stage.h * scale))));
    return zor_center_view(width, height, w, h);
}

// The view is clamped to the window and centred by integer division. Example: width 101 with view
// 50 gives x = 25, which leaves 26 columns on the right.
zor_view_rect zor_center_view(int width, int height, int view_w, int view_h) {
    zor_view_rect r;
    r.w = std::max(0, std::min(width, view_w));
    r.h = std::max(0, std::min(height, view_h));
    r.x = (width - r.w) / 2;
    r.y = (height - r.h) / 2;
    return r;
}

// msize starts at the requested size; create_window replaces it with the letterboxed size once the
// window exists.
zor_render_implement_ios::zor_render_implement_ios(const zor_render_options& options) : moptions(options) {
    msize = zor_size{static_cast<float>(options.width), static_cast<float>(options.height), 0.0f};
    // Quads go into the frame's vertex stream only when batches draw them.
    exchange().set_streaming(options.batch);
}

zor_render_implement_ios::~zor_render_implement_ios() {
    stop();
}

// Locked because resize and create_window write msize on the main thread while draw reads it on
// the render thread.
zor_size zor_render_implement_ios::get_size() {
    std::lock_guard<std::mutex> lock(msize_mutex);
    return msize;
}

// ---------------------------------------------------------------- captures

void zor_render_implement_ios::commit_frame() {
    // Jobs served by earlier frames are freed before this frame's jobs join mcaptures.
    release_captures(false);
    const bool with_captures = !mcaptures_recording.empty();
    if (with_captures) {
        // Each job is tagged with this recording list, so run_captures serves it only when exactly
        // this list executes.
        const zor_glcommand_list* list = exchange().recording();
        std::lock_guard<std::mutex> lock(mstate_mutex);
        for (capture_job& job : mcaptures_recording) {
            job.list = list;
            mcaptures.push_back(job);
        }
        mcaptures_recording.clear();
    }
    exchange().commit_frame();
    // The next frame would replace this one if the render thread had not
    // taken it yet, and its captures must read this frame's pixels: a frame
    // with captures is drawn before the main thread goes on.
    if (with_captures) wait_idle(zor_frame_wait_ms);
}

// Returns -1 when not started, with no texture, a texture without a GL name, or an empty rect.
// Otherwise the texture stays retained until release_captures drops the finished job.
int zor_render_implement_ios::capture_into_texture(zor_texture2d* texture, int x, int y, int w, int h) {
    if (!mstarted || !texture || texture->get_texture_count() < 1 || w < 1 || h < 1) return -1;
    capture_job job;
    job.texture = zor_retain(texture);
    job.name = texture->get_texture_name(0);
    job.x = x, job.y = y, job.w = w, job.h = h;
    mcaptures_recording.push_back(job);
    return 0;
}

// mcaptures is compacted in place, keeping unfinished jobs, and textures are released only after
// mstate_mutex is dropped. Example: [done, pending, done] keeps one job and releases two. all
// (from stop) also drops jobs not yet committed.
void zor_render_implement_ios::release_captures(bool all) {
    std::vector<zor_texture2d*> released;
    {
        std::lock_guard<std::mutex> lock(mstate_mutex);
        size_t kept = 0;
        for (capture_job& job : mcaptures) {
            if (all || job.done) released.push_back(job.texture);
            else mcaptures[kept++] = job;
        }
        mcaptures.resize(kept);
    }
    if (all) {
        for (capture_job& job : mcaptures_recording) released.push_back(job.texture);
        mcaptures_recording.clear();
    }
    for (zor_texture2d* t : released) zor_release(t);
}

// Draws the whole of `pixels` over the texture `name` (w x h) in the render
// context; the render-target camera keeps the top row first.
static void draw_scaled(zor_texture2d* pixels, unsigned name, int w, int h) {
    // Without a program selector nothing is drawn.
    zor_glprogram_selector* selector = zor_glprogram_selector::instance();
    if (!selector) return;
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    // A temporary framebuffer wraps the target texture; the ONE/ZERO blend below replaces its
    // pixels rather than mixing with them.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        glViewport(0, 0, w, h);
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
    // The temporary framebuffer is unbound and deleted whether or not it was complete.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
}

// Called on the render thread right after the list executes, so the frame still holds that list's
// pixels.
void zor_render_implement_ios::run_captures(const zor_glcommand_list& list) {
    std::lock_guard<std::mutex> lock(mstate_mutex);
    const int fw = static_cast<int>(mframe_size.w), fh = static_cast<int>(mframe_size.h);
    bool any = false;
    for (capture_job& job : mcaptures) {
        // Jobs already served, or recorded for another frame, are skipped.
        if (job.done || job.list != &list) continue;
        job.done = true;
        any = true;
        // A design size other than the window's: the pixels are copied at
        // their own size first and then drawn scaled over the texture.
        const zor_size image = job.texture->get_image_size();
        const int iw = static_cast<int>(image.w), ih = static_cast<int>(image.h);
        // Scaling is needed when the texture's image size differs from the captured rect.
        const bool scaled = iw != job.w || ih != job.h;
        zor_texture_bitmap* pixels = nullptr;
        if (scaled) {
            pixels = new zor_texture_bitmap(static_cast<uint32_t>(job.w), static_cast<uint32_t>(job.h),
                                            zor_pixelformat_rgba8888);
            pixels->retain();
            // A bitmap with no GL texture ends the job; it is already marked done, so the target
            // texture receives nothing.
            if (pixels->get_texture_count() < 1) {
                pixels->release();
                continue;
            }
        }
        glBindFramebuffer(GL_FRAMEBUFFER, mfbo);
        glBindTexture(GL_TEXTURE_2D, scaled ? pixels->get_texture_name(0) : job.name);
        // GL reads the frame bottom row first; the texture keeps the top row
        // first as every loaded image does, so rows are copied one by one.
        // Rows outside the frame are left as they are.
        for (int r = 0; r < job.h; ++r) {
            // Texture row r takes frame row y + h - 1 - r. Example: y = 10 and h = 4 copy frame
            // row 13 into row 0 and frame row 10 into row 3.
            const int src_y = job.y + job.h - 1 - r;
            if (src_y < 0 || src_y >= fh) continue;
            int sx = job.x, dx = 0, cw = job.w;
            // Left clipping: x = -5 and w = 20 give dx = 5, cw = 15, sx = 0. The next line clips
            // the right edge to the frame width.
            if (sx < 0) dx = -sx, cw += sx, sx = 0;
            if (sx + cw > fw) cw = fw - sx;
            if (cw <= 0) continue;
            // The view offsets move frame coordinates to surface coordinates, because the frame
            // sits centred inside the surface.
            glCopyTexSubImage2D(GL_TEXTURE_2D, 0, dx, r, sx + mview_x, src_y + mview_y, cw, 1);
        }
        if (scaled) {
            draw_scaled(pixels, job.name, iw, ih);
            pixels->release();
        }
    }
    if (any) {
        glBindTexture(GL_TEXTURE_2D, 0);
        // The main thread's context may read the texture next.
        glFlush();
        zor_gl_forget_bindings();
    }
}

// ---------------------------------------------------------------- window and thread

int zor_render_implement_ios::create_window() {
    // A second call while started returns 1 and opens nothing.
    if (mstarted) return 1;
    std::string err;
    if (!moptions.headless) {
        mwindow = new vh_window();
        if (!mwindow->open(moptions.title.c_str(), moptions.width, moptions.height, err) ||
            !mgl.open_window(*mwindow, err)) {
            merror = err;
            std::fprintf(stderr, "vantrel: cannot open the window: %s\n", err.c_str());
            return 0;
        }
        int w = 0, h = 0;
        mwindow->size(w, h);
        if (w > 0 && h > 0) {
            // The stage at its design size, letterboxed into the window the
            // window manager gave.
            const zor_view_rect r = zor_letterbox(w, h, zor_size{float(zor_design_width), float(zor_design_height), 0});
            std::lock_guard<std::mutex> lock(msize_mutex);
            msize = zor_size{static_cast<float>(r.w), static_cast<float>(r.h), 0.0f};
        }
    } else if (!mgl.open_headless(err)) {
        merror = err;
        std::fprintf(stderr, "vantrel: cannot set up GL: %s\n", err.c_str());
        return 0;
    }
    // The main context must be current on this thread before the GL cache reset and framebuffer
    // setup that follow.
    if (!mgl.make_main_current()) {
        merror = "the main GL context cannot be made current";
        std::fprintf(stderr, "vantrel: %s\n", merror.c_str());
        return 0;
    }
    zor_gl_reset_context_cache();
    // This only flags the surface as changed; the render thread's first draw builds the view.
    create_framebuffer();
    {
        std::lock_guard<std::mutex> lock(mstate_mutex);
        // Cleared so that a start after an earlier stop does not exit at once.
        mstopping = false;
    }
    try {
        // If the thread cannot start, 0 is returned and mstarted stays false.
        mthread = std::thread([this] { render_loop(); });
    } catch (...) {
        merror = "the render thread cannot be started";
        std::fprintf(stderr, "vantrel: %s\n", merror.c_str());
        return 0;
    }
    mstarted = true;
    return 1;
}

void zor_render_implement_ios::stop() {
    if (mthread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mstate_mutex);
            // Setting mstopping under the lock and notifying wakes a render loop parked by hold.
            // exchange().stop() lets a waiting run_frame return, so join can finish.
            mstopping = true;
        }
        mstate_cond.notify_all();
        exchange().stop();
        mthread.join();
    }
    release_captures(true);
    mstarted = false;
    // The order matters: the thread is joined, then the EGL surface and
    // contexts go, and only then the window, whose X connection they use.
    // The window goes even when GL or the thread never started on it.
    mgl.close();
    delete mwindow;
    mwindow = nullptr;
}

void zor_render_implement_ios::create_framebuffer() {
    // Set under the size lock: the render thread reads it under the same lock.
    std::lock_guard<std::mutex> lock(msize_mutex);
    msurface_changed = true;
}

void zor_render_implement_ios::resize(const zor_size& size) {
    // Sizes that are not positive, NaN included, are ignored.
    if (!(size.w > 0.0f) || !(size.h > 0.0f)) return;
    {
        std::lock_guard<std::mutex> lock(msize_mutex);
        msize = zor_size{size.w, size.h, 0.0f};
        msurface_changed = true;
    }
    // Without an engine of its own the singleton engine is told the new size.
    zor_engine* engine = mengine ? mengine : zor_engine::get_instance();
    engine->set_window_size(zor_size{size.w, size.h, 0.0f});
}

void zor_render_implement_ios::render_loop() {
    if (!mgl.make_render_current()) {
        std::fprintf(stderr, "vantrel: the render GL context cannot be made current\n");
        return;
    }
    zor_gl_reset_context_cache();
    {
        zor_glexecute_options chosen;
        chosen.batch = moptions.batch;
        chosen.flush_quads = moptions.flush_quads;
        // A negative flush_quads means choose one. A non-empty VANTREL_FLUSH_QUADS is read with
        // atoi; otherwise renderers named llvmpipe, softpipe or swrast get 2048 and others 0. A
        // negative result, such as from "-3", becomes 0.
        if (chosen.flush_quads < 0) {
            const char* env = std::getenv("VANTREL_FLUSH_QUADS");
            const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
            const bool software = renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe") ||
                                               std::strstr(renderer, "swrast"));
            chosen.flush_quads = env && *env ? std::atoi(env) : software ? 2048 : 0;
            if (chosen.flush_quads < 0) chosen.flush_quads = 0;
        }
        std::lock_guard<std::mutex> lock(mstate_mutex);
        // Stored under the lock because execute_options reads it from other threads.
        mexecute = chosen;
    }
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mstate_mutex);
            // Parking sets mparked and notifies wait_held, then waits until release_hold or stop.
            if (mheld && !mstopping) {
                mparked = true;
                mstate_cond.notify_all();
                mstate_cond.wait(lock, [this] { return !mheld || mstopping; });
                mparked = false;
            }
            if (mstopping) break;
        }
        // A false return from run_frame (after exchange().stop()) ends the loop.
        if (!exchange().run_frame([this](zor_glcommand_list& list) { draw(list); })) break;
    }
    // GL objects are deleted while the render context is still current, before it is released.
    if (mfbo) glDeleteFramebuffers(1, &mfbo);
    if (mrbo) glDeleteRenderbuffers(1, &mrbo);
    mfbo = mrbo = 0;
    zor_glcommand_exchange::finish_render_thread();
    mgl.release_current();
}

void zor_render_implement_ios::draw(zor_glcommand_list& list) {
    {
        std::lock_guard<std::mutex> lock(msize_mutex);
        if (msurface_changed) {
            // Defaults: the view is msize at offset 0,0, and the surface is the same size.
            mframe_size = msize;
            msurface_w = static_cast<int>(msize.w);
            msurface_h = static_cast<int>(msize.h);
            mview_x = mview_y = 0;
            if (mgl.has_surface()) {
                int w = 0, h = 0;
                if (mgl.surface_size(w, h) && w > 0 && h > 0) {
                    // The view (msize) centred in the surface; GL counts rows
                    // from the bottom.
                    const zor_view_rect r = zor_center_view(w, h, static_cast<int>(msize.w), static_cast<int>(msize.h));
                    msurface_w = w;
                    msurface_h = h;
                    mview_x = r.x;
                    // GL counts rows from the bottom. Example: surface h = 1200 with a 1080-row
                    // view gives r.y = 60, so mview_y = 1200 - 60 - 1080 = 60.
                    mview_y = h - r.y - r.h;
                    mframe_size = zor_size{static_cast<float>(r.w), static_cast<float>(r.h), 0.0f};
                }
            } else {
                // Headless the view is a framebuffer object of the surface size.
                if (mfbo) glDeleteFramebuffers(1, &mfbo);
                if (mrbo) glDeleteRenderbuffers(1, &mrbo);
                glGenFramebuffers(1, &mfbo);
                glGenRenderbuffers(1, &mrbo);
                glBindRenderbuffer(GL_RENDERBUFFER, mrbo);
                // Storage uses mframe_size, which here equals msize.
                glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, static_cast<GLsizei>(mframe_size.w),
                                      static_cast<GLsizei>(mframe_size.h));
                glBindFramebuffer(GL_FRAMEBUFFER, mfbo);
                glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, mrbo);
                zor_gl_forget_bindings();
            }
            msurface_changed = false;
        }
    }
    // mfbo is the headless object, or 0 (the default framebuffer) when none was created.
    glBindFramebuffer(GL_FRAMEBUFFER, mfbo);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        // Nothing is drawn into an incomplete view and the frame is not shown.
        std::fprintf(stderr, "vantrel: view framebuffer incomplete (0x%04x); frame skipped\n", status);
        // Returning here leaves mpresented unchanged, so wait_presented callers wait on until a
        // frame completes or they time out.
        return;
    }
    glViewport(mview_x, mview_y, static_cast<GLsizei>(mframe_size.w), static_cast<GLsizei>(mframe_size.h));
    zor_gl_forget_bindings();
    zor_glexecute_options execute = mexecute;
    execute.view_x = mview_x;
    execute.view_y = mview_y;
    list.execute(mframe_size, mfbo, mrbo, 0, execute);
    // Stored atomically so other threads can read the count without a lock.
    mdraw_calls.store(list.get_draw_calls());
    // Captures run before black_bars, so they read the executed frame only.
    run_captures(list);
    black_bars();
    // Screenshots read the whole surface, bars included.
    const GLsizei w = static_cast<GLsizei>(msurface_w), h = static_cast<GLsizei>(msurface_h);

    bool capture = false;
    {
        std::lock_guard<std::mutex> lock(mstate_mutex);
        // Only the flag is read here; it is cleared after the frame is presented.
        capture = mcapture_requested;
    }
    std::vector<uint8_t> pixels;
    if (capture && w > 0 && h > 0) {
        glBindFramebuffer(GL_FRAMEBUFFER, mfbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        std::vector<uint8_t> rows(static_cast<size_t>(w) * h * 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
        zor_gl_forget_bindings();
        // GL gives the bottom row first.
        pixels.resize(rows.size());
        const size_t stride = static_cast<size_t>(w) * 4;
        // Rows are flipped. Example: h = 3 puts GL row 2 at y = 0 and GL row 0 at y = 2.
        for (GLsizei y = 0; y < h; ++y)
            std::copy(rows.begin() + (h - 1 - y) * stride, rows.begin() + (h - y) * stride,
                      pixels.begin() + y * stride);
    }
    if (mgl.has_surface()) mgl.present();
    else glFinish();
    {
        std::lock_guard<std::mutex> lock(mstate_mutex);
        ++mpresented;
        if (capture) {
            // swap hands the pixels over without copying; mcapture_ready then lets wait_capture
            // return.
            mcapture.swap(pixels);
            mcapture_w = w;
            mcapture_h = h;
            mcapture_requested = false;
            mcapture_ready = true;
        }
    }
    // Wakes wait_capture, wait_presented and wait_held waiters.
    mstate_cond.notify_all();
}

void zor_render_implement_ios::black_bars() {
    const int vw = static_cast<int>(mframe_size.w), vh = static_cast<int>(mframe_size.h);
    // When the view fills the surface there are no bars.
    if (vw >= msurface_w && vh >= msurface_h) return;
    // The frame's clear covered the whole surface: the parts beside the view
    // go black again, each cleared through a scissor of its own.
    const int bars[4][4] = {{0, 0, mview_x, msurface_h},
                            {mview_x + vw, 0, msurface_w - mview_x - vw, msurface_h},
                            {mview_x, 0, vw, mview_y},
                            {mview_x, mview_y + vh, vw, msurface_h - mview_y - vh}};
    glBindFramebuffer(GL_FRAMEBUFFER, mfbo);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glEnable(GL_SCISSOR_TEST);
    for (const auto& b : bars) {
        if (b[2] <= 0 || b[3] <= 0) continue;
        glScissor(b[0], b[1], b[2], b[3]);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    zor_gl_forget_bindings();
}

// ---------------------------------------------------------------- observers

void zor_render_implement_ios::request_capture() {
    std::lock_guard<std::mutex> lock(mstate_mutex);
    mcapture_requested = true;
    // Clearing ready makes wait_capture wait for a new frame rather than return an earlier
    // screenshot.
    mcapture_ready = false;
}

// mcapture_ready stays true after return, so a repeated wait without a new request copies the same
// pixels again.
bool zor_render_implement_ios::wait_capture(std::vector<uint8_t>& rgba, int& width, int& height, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mstate_mutex);
    if (!mstate_cond.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return mcapture_ready; }))
        return false;
    rgba = mcapture;
    width = mcapture_w;
    height = mcapture_h;
    return true;
}

int64_t zor_render_implement_ios::presented_count() const {
    std::lock_guard<std::mutex> lock(mstate_mutex);
    return mpresented;
}

bool zor_render_implement_ios::wait_presented(int64_t count, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mstate_mutex);
    return mstate_cond.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return mpresented >= count; });
}

bool zor_render_implement_ios::wait_idle(int timeout_ms) {
    // Without a render thread there is nothing to wait for.
    if (!mthread.joinable()) return true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // The frame lock is free only while no frame executes.
        if (exchange().pending_done()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        // The exchange is polled every millisecond until the deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The render thread parks only at the top of its next loop iteration; wait_held tells when it has.
void zor_render_implement_ios::hold() {
    std::lock_guard<std::mutex> lock(mstate_mutex);
    mheld = true;
}

bool zor_render_implement_ios::wait_held(int timeout_ms) {
    std::unique_lock<std::mutex> lock(mstate_mutex);
    return mstate_cond.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return mparked; });
}

void zor_render_implement_ios::release_hold() {
    {
        std::lock_guard<std::mutex> lock(mstate_mutex);
        mheld = false;
    }
    mstate_cond.notify_all();
}

zor_glexecute_options zor_render_implement_ios::execute_options() const {
    std::lock_guard<std::mutex> lock(mstate_mutex);
    return mexecute;
}
