// The script library `inst`: read-only facts about the device, the
// application, storage, memory, network and the GL texture formats, read
// from the system interface the host hands it and from the GL capability
// record. It keeps no state of its own: the interface rides along as the
// library functions' shared upvalue, so each host reads its own platform.
#pragma once

#include "lua.h"

class zor_system_interface;

// Registers `inst` over the interface (null: every reading fails as the
// interface would, with nil, false or "").
int qbind_open_inst(lua_State* L, zor_system_interface* system);
