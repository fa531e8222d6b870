// POSIX signals that ask the program to stop (SIGINT, SIGTERM, SIGHUP). The
// handler only notes the signal; the run loop sees it between frames and runs
// the same orderly shutdown as a closed window, then the program ends with
// status 128 + the signal's number, as a shell expects of a killed program.
#pragma once

// Installs the handlers (once per process; SDL's own are switched off, see
// vh_window) and ignores SIGPIPE (writes to a closed peer fail with EPIPE).
// Later calls do nothing.
void vh_stop_signals_install();
// A function the handler calls on the main thread with each stop signal (a
// signal another thread takes is passed to the main thread first); it must
// do only what a signal handler may. Null: none.
void vh_stop_signals_set_listener(void (*listener)(int));
// The first stop signal received since the install, or 0.
int vh_stop_signal_received();
// Forgets a received signal (tests).
void vh_stop_signal_reset();
