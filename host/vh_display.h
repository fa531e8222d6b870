// Display facts and switches of the window system (SDL underneath). Every
// call is safe without a display: it then answers false or does nothing.
#pragma once

#include <atomic>
#include <thread>

// The desktop's size in pixels; false when no display is open.
bool vh_display_size(int& width, int& height);
// Lets the screen saver (and so the automatic lock) run, or keeps it off.
void vh_screensaver_set(bool enabled);
// Whether a display server is reachable ($DISPLAY or $WAYLAND_DISPLAY set).
bool vh_display_available();

// The status the program ends with when its display connection breaks.
inline constexpr int vh_display_lost_status = 3;

// While it lives, a broken connection to the X display (the Xlib Display*)
// ends the process with a message on standard error and
// vh_display_lost_status, without running exit handlers: a thread watches
// the connection's socket for the server's hang-up, and Xlib's I/O error
// handler does the same when Xlib meets the break first. Destroy it before
// the display is closed.
// With `window` (an X window of that display), an X error naming the window
// as gone (another client destroyed it) is noted instead of ending the
// process in Xlib's default handler: window_gone() then answers true, and
// the connection's errors are let pass from then on, while the program ends
// in order. One watch at a time.
class vh_display_watch {
public:
    explicit vh_display_watch(void* display, unsigned long window = 0);
    ~vh_display_watch();
    bool window_gone() const;
    vh_display_watch(const vh_display_watch&) = delete;
    vh_display_watch& operator=(const vh_display_watch&) = delete;

private:
    std::atomic<bool> mstop{false};
    std::thread mthread;
    bool mhandler = false;  // the error handler is this watch's
};
