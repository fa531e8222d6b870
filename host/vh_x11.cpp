// Xlib: what the program does when its X server goes away. SDL and Mesa talk
// to the server through Xlib and XCB. When the connection breaks, Xlib calls
// its I/O error handler and ends the process from there; its default handler
// calls exit(), which runs the static destructors while the render thread,
// the task pool's workers and the sound mixer still run. And the break may
// never reach Xlib at all: the render thread can sit in Mesa's XCB image
// upload while the main thread waits for that frame. So a watcher thread
// polls the connection's socket for the hang-up, and both paths end the
// process at once with a message.
//
// Another client may destroy the window while the server stays: the next
// request naming it fails with BadWindow, and Xlib's default error handler
// ends the process with status 1 from inside the window system's event loop.
// An error handler of ours notes the window gone instead and lets the
// connection's errors pass from then on, so that the game ends in order.
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "host/vh_display.h"

namespace {

[[noreturn]] void display_lost() {
    static const char k_text[] = "vantrel: the connection to the display was lost; the game ends\n";
    // Only async-signal-safe calls: another thread may hold any lock.
    ssize_t ignored = write(2, k_text, sizeof k_text - 1);
    (void)ignored;
    _exit(vh_display_lost_status);
}

int on_io_error(Display*) { display_lost(); }

// The watched connection and window; errors of other connections go on to
// the handler before.
std::atomic<Display*> g_watched{nullptr};
std::atomic<unsigned long> g_window{0};
std::atomic<bool> g_window_gone{false};
XErrorHandler g_before = nullptr;

// Called by Xlib with its connection locked: no request may be made here.
int on_error(Display* display, XErrorEvent* e) {
    if (display == g_watched.load()) {
        if (g_window_gone.load()) return 0;
        const bool gone = e->error_code == BadWindow || e->error_code == BadDrawable;
        if (gone && g_window.load() != 0 && e->resourceid == g_window.load()) {
            g_window_gone.store(true);
            return 0;
        }
    }
    return g_before ? g_before(display, e) : 0;
}

}  // namespace

vh_display_watch::vh_display_watch(void* display, unsigned long window) {
    XSetIOErrorHandler(on_io_error);
    if (!display) return;
    g_window_gone.store(false);
    g_window.store(window);
    g_watched.store(static_cast<Display*>(display));
    XErrorHandler before = XSetErrorHandler(on_error);
    if (before != on_error) g_before = before;
    mhandler = true;
    const int fd = ConnectionNumber(static_cast<Display*>(display));
    if (fd < 0) return;
    mthread = std::thread([this, fd] {
        while (!mstop.load()) {
            // No events asked: only a hang-up or an error wakes the poll, and
            // nothing is read from Xlib's socket.
            struct pollfd p = {fd, 0, 0};
            const int n = poll(&p, 1, 200);
            if (n > 0 && (p.revents & (POLLHUP | POLLERR)) && !mstop.load()) display_lost();
        }
    });
}

vh_display_watch::~vh_display_watch() {
    mstop.store(true);
    if (mthread.joinable()) mthread.join();
    if (!mhandler) return;
    // Errors the server has still to send for a window destroyed under the
    // game (the window system's own destroy of it among them) meet this
    // handler, not the one before.
    if (g_window_gone.load()) XSync(g_watched.load(), False);
    // The handler before comes back unless another was installed since.
    XErrorHandler now = XSetErrorHandler(g_before);
    if (now != on_error) XSetErrorHandler(now);
    g_before = nullptr;
    g_watched.store(nullptr);
    g_window.store(0);
}

bool vh_display_watch::window_gone() const { return mhandler && g_window_gone.load(); }
