// The script `download` library: list, sort and notify place download
// requests, with script functions for progress and data, in the engine's
// download queues.
#pragma once

#include "lua.h"

int qbind_open_download(lua_State* L);
