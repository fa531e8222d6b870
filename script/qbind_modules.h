// The base module set: everything a fresh script state needs before the
// other modules open.
#pragma once

#include "lua.h"

// Opens, in order: Lua's standard libraries, md5, bufx (and the QBIND_ERR_
// globals), wstr (and the global L), biox, time, long, data, cstr, the register
// object, the value-kind globals and get_typename / sys_print / print (the
// last two do nothing). The data-value and geometry types belong to their
// own modules, which the host opens after this set.
int qbind_open_base(lua_State* L);
