/*
 * Runs offscreen GLES 2 for tests on a surfaceless EGL display, with a main context for the test
 * thread and a sharing render context owned by a worker thread. The worker draws into a width by
 * height RGBA renderbuffer and runs jobs queued by post_render one at a time. running_ counts jobs
 * queued but not finished, and wait_render blocks until it reaches zero. read_view copies the
 * renderbuffer into view_, which pixel reads with a top-left origin.
 */
#include "gl_harness.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>

#include "engine/graphics/zor_gl.h"

namespace vtest {

namespace {

// Call straight after the failing EGL call, since eglGetError reports and clears the thread's
// latest error.
std::string egl_error(const char* what) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s failed (EGL error 0x%04x)", what, eglGetError());
    return buf;
}

}  // namespace

gl_harness::gl_harness(int width, int height) : width_(width), height_(height) {
    auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    // Each setup failure stores a message in error_ and returns before the thread starts, before
    // ok_ is assigned.
    if (!get_platform_display) {
        error_ = "eglGetPlatformDisplayEXT is missing";
        return;
    }
    EGLDisplay dpy = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (dpy == EGL_NO_DISPLAY) {
        error_ = egl_error("eglGetPlatformDisplayEXT");
        return;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(dpy, &major, &minor)) {
        error_ = egl_error("eglInitialize");
        return;
    }
    // Stored as soon as it is initialised, so the destructor releases contexts even when a later
    // step fails.
    display_ = dpy;
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        error_ = egl_error("eglBindAPI");
        return;
    }
    const EGLint config_attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_RED_SIZE, 8,
                                     EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                     EGL_SURFACE_TYPE, 0, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(dpy, config_attribs, &config, 1, &count) || count < 1) {
        error_ = egl_error("eglChooseConfig");
        return;
    }
    config_ = config;
    const EGLint ctx_attribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext main_ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, ctx_attribs);
    if (main_ctx == EGL_NO_CONTEXT) {
        error_ = egl_error("eglCreateContext (main)");
        return;
    }
    main_ctx_ = main_ctx;
    // Shares objects with the main context, so textures and programs made on the test thread are
    // usable by render jobs.
    EGLContext render_ctx = eglCreateContext(dpy, config, main_ctx, ctx_attribs);
    if (render_ctx == EGL_NO_CONTEXT) {
        error_ = egl_error("eglCreateContext (render)");
        return;
    }
    render_ctx_ = render_ctx;
    if (!eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, main_ctx)) {
        error_ = egl_error("eglMakeCurrent (main)");
        return;
    }
    zor_gl_reset_context_cache();

    // Four bytes per pixel: a 960 x 640 view needs 2,457,600 bytes.
    view_.assign(static_cast<size_t>(width_) * height_ * 4, 0);
    thread_ = std::thread([this] { render_loop(); });
    std::unique_lock<std::mutex> lock(mutex_);
    // Blocks until the render thread has finished its own setup and written error_, which ok_ then
    // reflects.
    done_.wait(lock, [this] { return render_ready_; });
    ok_ = error_.empty();
}

gl_harness::~gl_harness() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    auto dpy = static_cast<EGLDisplay>(display_);
    if (!dpy) return;
    eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (render_ctx_) eglDestroyContext(dpy, static_cast<EGLContext>(render_ctx_));
    if (main_ctx_) eglDestroyContext(dpy, static_cast<EGLContext>(main_ctx_));
    eglReleaseThread();
    // The display stays initialised: other harnesses of the same program use
    // the same EGLDisplay and terminating it would pull their contexts away.
}

void gl_harness::render_loop() {
    auto dpy = static_cast<EGLDisplay>(display_);
    std::string err;
    if (!eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, static_cast<EGLContext>(render_ctx_))) {
        err = egl_error("eglMakeCurrent (render)");
    } else {
        zor_gl_reset_context_cache();
        glGenFramebuffers(1, &fbo_);
        glGenRenderbuffers(1, &rbo_);
        glBindRenderbuffer(GL_RENDERBUFFER, rbo_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, width_, height_);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rbo_);
        GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            char buf[80];
            std::snprintf(buf, sizeof buf, "view framebuffer incomplete (0x%04x)", status);
            err = buf;
        }
        glViewport(0, 0, width_, height_);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        error_ = err;
        render_ready_ = true;
    }
    done_.notify_all();
    if (!err.empty()) return;

    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
            // Only reached with stop_ set and the queue empty, so jobs queued before destruction
            // still run.
            if (jobs_.empty()) break;  // stopping with nothing left to run
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Rebinds the view and viewport before each job, since an earlier job may have left others
        // bound.
        zor_gl.BindFramebuffer(GL_FRAMEBUFFER, fbo_);
        zor_gl.Viewport(0, 0, width_, height_);
        job();
        // Finishing before running_ drops means a waiter sees the job's GL work complete, as
        // read_view needs for view_.
        glFinish();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --running_;
        }
        done_.notify_all();
    }
    glDeleteFramebuffers(1, &fbo_);
    glDeleteRenderbuffers(1, &rbo_);
    eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglReleaseThread();
}

void gl_harness::post_render(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(fn));
        ++running_;
    }
    wake_.notify_all();
}

// Waits for every queued job, not only the latest, and returns at once when none are pending.
void gl_harness::wait_render() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return running_ == 0; });
}

void gl_harness::on_render(const std::function<void()>& fn) {
    if (!ok_) return;
    post_render(fn);
    wait_render();
}

void gl_harness::read_view() {
    on_render([this] {
        zor_gl.BindFramebuffer(GL_FRAMEBUFFER, fbo_);
        zor_gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        zor_gl.ReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, view_.data());
    });
}

// GL rows run bottom up, so y is flipped: with height 640, y = 0 reads row 639. Coordinates
// outside the view give transparent black.
rgba gl_harness::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return rgba{0, 0, 0, 0};
    size_t row = static_cast<size_t>(height_ - 1 - y);
    const uint8_t* p = view_.data() + (row * width_ + x) * 4;
    return rgba{p[0], p[1], p[2], p[3]};
}

// Reads one pixel in GL's bottom-left coordinates from whatever framebuffer is bound on the
// calling thread's current context.
rgba gl_harness::read_bound(int x, int y) {
    uint8_t p[4] = {0, 0, 0, 0};
    zor_gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    zor_gl.ReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return rgba{p[0], p[1], p[2], p[3]};
}

void gl_harness::make_main_current() {
    // Does nothing when setup failed before the main context existed.
    if (!display_ || !main_ctx_) return;
    eglMakeCurrent(static_cast<EGLDisplay>(display_), EGL_NO_SURFACE, EGL_NO_SURFACE,
                   static_cast<EGLContext>(main_ctx_));
    zor_gl_reset_context_cache();
}

gl_harness& shared_gl() {
    static gl_harness* h = new gl_harness();  // kept until exit; contexts go with the process
    return *h;
}

}  // namespace vtest
