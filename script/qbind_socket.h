// The script face of the engine's TCP sockets: the global `socket` table and
// the class "zor.socket", whose object owns one socket and turns its reports
// into calls of script functions. Data travels as "zor.bufx" buffers.
#pragma once

#include "lua.h"

int qbind_open_socket(lua_State* L);
