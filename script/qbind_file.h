// The script modules "file" (virtual paths) and "pack" (files of a named
// pack, looked up among the documents first, then the resources). Both are
// thin tables over the engine's file layer: every name a script passes goes
// through the layer's path rules, and nothing here builds a path itself
// except the layer's own pack operations. Bad arguments and failures answer
// nil, false, 0 or -1; no function raises a script error.
#pragma once

#include "lua.h"

int qbind_open_file(lua_State* L);
int qbind_open_pack(lua_State* L);
