// The script library `keychain`: small secrets kept in the platform's key
// store under string keys. A value is stored as its exact bytes followed by
// one zero byte; reading strips that one terminator only, so values with
// zero bytes inside come back whole. Values are never logged.
#pragma once

#include "lua.h"

class zor_kchain_interface;

// Registers `keychain` over the interface (null: every call fails).
int qbind_open_keychain(lua_State* L, zor_kchain_interface* store);
