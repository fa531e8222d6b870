// Lua's internal headers, for the host's additions that work on the core's
// records (value copies, collector marks and barriers, userdata headers).
// Only sources of script/lua/ include this: the internal headers
// define short macros (cast, G, ...) that must not leak into engine code.
#pragma once

#include "lua.h"
#include "lauxlib.h"
#include "lobject.h"
#include "lstate.h"
#include "lgc.h"
#include "lapi.h"
#include "lstring.h"
