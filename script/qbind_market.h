// The `market` global: the store's requests and the script's four callbacks,
// and the read-only product and payment classes.
#pragma once

#include "lua.h"

class zor_market_interface;

// Installs the store callbacks for this state (removed again when the state
// closes) and sets the global `market`.
int qbind_open_market(lua_State* L, zor_market_interface* market);
