// Headless OpenGL ES 2.0 for tests: an EGL display on Mesa's surfaceless
// platform with two contexts that share objects, like the application's:
// the main context is current on the thread that builds the harness, the
// render context on a thread of the harness's own. The view is a
// width x height RGBA framebuffer object that lives in the render context
// and whose pixels tests read back.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vtest {

struct rgba {
    uint8_t r, g, b, a;
};

class gl_harness {
public:
    explicit gl_harness(int width = 960, int height = 640);
    ~gl_harness();
    gl_harness(const gl_harness&) = delete;
    gl_harness& operator=(const gl_harness&) = delete;

    // False when EGL or GL could not be brought up; error() says why.
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }

    int width() const { return width_; }
    int height() const { return height_; }

    // Names of the view framebuffer and its colour renderbuffer (render context).
    unsigned framebuffer() const { return fbo_; }
    unsigned renderbuffer() const { return rbo_; }

    // Runs fn on the render thread with the render context current and waits
    // for it. The view framebuffer is bound and the viewport covers it before
    // fn runs.
    void on_render(const std::function<void()>& fn);

    // Starts fn on the render thread (render context current) and returns at
    // once; wait_render() waits until every posted job is done.
    void post_render(std::function<void()> fn);
    void wait_render();

    // Reads the whole view (rows bottom first, as GL gives them) on the render
    // thread; pixel(x, y) addresses it with y counted from the top.
    void read_view();
    rgba pixel(int x, int y) const;
    // The whole view as read_view read it (RGBA, rows bottom first).
    const std::vector<uint8_t>& view() const { return view_; }
    // Reads the framebuffer currently bound in the calling thread's context
    // at GL coordinates (x, y) (y from the bottom).
    static rgba read_bound(int x, int y);

    // Makes the main context current again on the calling thread (after a
    // test made another current there) and resets the engine's GL caches.
    void make_main_current();

    // Opaque EGL handles for tests that need more contexts.
    void* display() const { return display_; }
    void* main_context() const { return main_ctx_; }

private:
    void render_loop();

    int width_, height_;
    bool ok_ = false;
    std::string error_;
    void* display_ = nullptr;
    void* config_ = nullptr;
    void* main_ctx_ = nullptr;
    void* render_ctx_ = nullptr;
    unsigned fbo_ = 0, rbo_ = 0;
    std::vector<uint8_t> view_;

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<std::function<void()>> jobs_;
    int running_ = 0;
    bool stop_ = false;
    bool render_ready_ = false;
};

// A shared harness for a whole test program (built on first use by the test
// program's main thread).
gl_harness& shared_gl();

}  // namespace vtest
