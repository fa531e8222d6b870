// Three small script modules: `host` (host-name lookups through the engine's
// name service), `phone` (auto-lock, vibration and the shake handlers) and
// `compress` (inflating a packed buffer).
#pragma once

#include "lua.h"

class zor_system_interface;

int qbind_open_hostname(lua_State* L);
// The system interface may be null (phone calls then change nothing).
int qbind_open_phone(lua_State* L, zor_system_interface* system);
int qbind_open_compress(lua_State* L);
