// The program with a window: the application delegate launches the game of a
// resource folder in a window and the main run loop drives it in real time
// until the window is closed (or, with frames > 0, until that many frames
// were shown).
#pragma once

#include "shell/zor_runner.h"

// The exit code: the game's own (engine.exitapp), 0 after the window was
// closed, 128 + the signal after SIGINT or SIGTERM, 3 when no window could be
// opened or the display went away, 1 for a folder that is no game, a start
// that failed and other launch failures.
int zor_run_window(const zor_run_options& options);
