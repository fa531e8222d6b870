// EGL on Mesa: the two OpenGL ES 2.0 contexts of the program, sharing their
// objects. The render context draws on the window's surface (or, headless
// and in a window presented through shared memory, on no surface at all:
// the view is then a framebuffer object the render thread makes); the main
// context is always surfaceless.
#pragma once

#include <string>

class vh_window;

class vh_gl {
public:
    vh_gl() {}
    ~vh_gl();
    vh_gl(const vh_gl&) = delete;
    vh_gl& operator=(const vh_gl&) = delete;

    // Mesa's surfaceless platform: no window, no display server.
    bool open_headless(std::string& error);
    // The window's display (X11), on a connection of GL's own, and both
    // contexts on it, no surface yet.
    bool open_window_display(vh_window& window, std::string& error);
    // The window surface the render context then draws on and present swaps.
    bool create_window_surface(vh_window& window, std::string& error);
    // Destroys the surface and both contexts (no thread may use them any
    // more). A window's must go before its window does: the surface draws
    // on the window.
    void close();

    bool has_surface() const { return msurface != nullptr; }
    // Makes the main context current on the calling thread (no surface).
    bool make_main_current();
    // Makes the render context current on the calling thread, on the window
    // surface when there is one.
    bool make_render_current();
    // Leaves the calling thread without a current context.
    void release_current();
    // Shows the back buffer of the window surface; nothing headless.
    bool present();
    // The window surface's size in pixels (false headless).
    bool surface_size(int& width, int& height) const;

    // A fence after the GL work submitted so far on the calling thread's
    // current context (EGL_KHR_fence_sync); null when none can be made.
    static void* insert_fence();
    // Waits for the fence when `wait` is set (up to wait_ms), then deletes it
    // whatever the wait's result.
    static void release_fence(void* fence, bool wait, int wait_ms);

private:
    bool open(void* display, bool window, std::string& error);
    void* mdisplay = nullptr;
    void* mconfig = nullptr;
    void* mmain = nullptr;
    void* mrender = nullptr;
    void* msurface = nullptr;
};
