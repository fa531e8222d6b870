// Xlib: what the program does when its X server goes away. SDL and Mesa talk
// to the server through Xlib; when the connection breaks, Xlib calls its
// I/O error handler and ends the process from there. Its default handler
// calls exit(), which runs the static destructors while the render thread,
// the task pool's workers and the sound mixer still run, and may hang. The
// program's handler names the cause and ends the process at once.
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstring>

#include "zorsystem/host/vh_display.h"

namespace {

int on_io_error(Display*) {
    static const char k_text[] = "vantrel: the connection to the display was lost; the game ends\n";
    // Only async-signal-safe calls: another thread may hold any lock.
    ssize_t ignored = write(2, k_text, sizeof k_text - 1);
    (void)ignored;
    _exit(vh_display_lost_status);
}

}  // namespace

void vh_display_watch_loss() { XSetIOErrorHandler(on_io_error); }
