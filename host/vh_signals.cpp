// POSIX sigaction: the stop signals become a flag the run loop polls.
#include "host/vh_signals.h"

#include <pthread.h>

#include <csignal>
#include <initializer_list>

namespace {

volatile std::sig_atomic_t g_received = 0;
bool g_installed = false;
pthread_t g_main_thread;
void (*volatile g_listener)(int) = nullptr;

extern "C" void on_stop_signal(int sig) {
    // The listener stops what runs on the main thread (a script in a loop);
    // a signal taken by another thread is handed to the main one.
    if (!pthread_equal(pthread_self(), g_main_thread)) {
        pthread_kill(g_main_thread, sig);
        return;
    }
    if (g_received == 0) g_received = sig;
    if (void (*listener)(int) = g_listener) listener(sig);
}

}  // namespace

void vh_stop_signals_install() {
    if (g_installed) return;
    g_installed = true;
    g_main_thread = pthread_self();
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

void vh_stop_signals_set_listener(void (*listener)(int)) { g_listener = listener; }

int vh_stop_signal_received() { return g_received; }

void vh_stop_signal_reset() { g_received = 0; }
