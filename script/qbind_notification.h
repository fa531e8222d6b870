// The `notification` library: remote registration, local notifications and
// the badge number, with the three callbacks kept as fields of the table.
#pragma once

#include "lua.h"

class zor_notify_interface;

// Installs the local-notification callback for this state (all callbacks are
// removed again when the state closes) and registers `notification`.
int qbind_open_notification(lua_State* L, zor_notify_interface* notify);
