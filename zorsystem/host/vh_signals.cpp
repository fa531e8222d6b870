// POSIX sigaction: the stop signals become a flag the run loop polls.
#include "zorsystem/host/vh_signals.h"

#include <csignal>
#include <initializer_list>

namespace {

volatile std::sig_atomic_t g_received = 0;
bool g_installed = false;

extern "C" void on_stop_signal(int sig) {
    if (g_received == 0) g_received = sig;
}

}  // namespace

void vh_stop_signals_install() {
    if (g_installed) return;
    g_installed = true;
    struct sigaction sa = {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    // Interrupted waits (the run loop's epoll) come back early and the loop
    // looks at the flag.
    sa.sa_flags = 0;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    // A write to a closed socket or pipe (a server that went away, the X
    // server among them) answers EPIPE to its caller instead of killing the
    // program without a word.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

int vh_stop_signal_received() { return g_received; }

void vh_stop_signal_reset() { g_received = 0; }
