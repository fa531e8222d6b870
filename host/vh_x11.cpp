// Xlib: what the program does when its X server goes away. SDL and Mesa talk
// to the server through Xlib and XCB. When the connection breaks, Xlib calls
// its I/O error handler and ends the process from there; its default handler
// calls exit(), which runs the static destructors while the render thread,
// the task pool's workers and the sound mixer still run. And the break may
// never reach Xlib at all: the render thread can sit in Mesa's XCB image
// upload while the main thread waits for that frame. So a watcher thread
// polls the connection's socket for the hang-up, and both paths end the
// process at once with a message.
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

}  // namespace

vh_display_watch::vh_display_watch(void* display) {
    XSetIOErrorHandler(on_io_error);
    if (!display) return;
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
}
