// The debugger module: the global `debugger`, which switches the engine's
// debug overlay and puts named values on it, plus the logger-channel
// functions (they do nothing on this system) and the channel constants.
#pragma once

#include "script/qbind_base.h"

// Sets the global `debugger` to a new table. Answers 0.
int qbind_open_debugger(lua_State* L);

// The module's start hook: nothing to start here. Answers 0.
int zor_debugger_start();
