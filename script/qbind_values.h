// Small value types of the script layer: "zor.long" (a signed 64-bit
// integer), "zor.time" (a zor_time) and "zor.md5" (a 16-byte digest), each a
// full userdata whose metatable is recorded in the type table, and the
// `colors` library that packs ARGB integers.
#pragma once

#include <cstdint>

#include "lua.h"

#include "engine/core/zor_md5.h"
#include "engine/core/zor_time.h"

int qbind_push_long(lua_State* L, int64_t v);
bool qbind_is_long(lua_State* L, int index);
// The payload of a "zor.long"; 0 for any other value.
int64_t qbind_get_long(lua_State* L, int index);

int qbind_push_time(lua_State* L, const zor_time& t);
bool qbind_is_time(lua_State* L, int index);
// A copy of a "zor.time" payload; the epoch for any other value.
zor_time qbind_get_time(lua_State* L, int index);

int qbind_push_md5(lua_State* L, const zor_md5& d);
int qbind_push_md5_bytes(lua_State* L, const uint8_t bytes[16]);
bool qbind_is_md5(lua_State* L, int index);

// The serialised form of a time (8 bytes in buffers and biox): milliseconds
// since the engine's reference time. The two are inverse to the millisecond.
int64_t qbind_time_to_wire(const zor_time& t);
zor_time qbind_time_from_wire(int64_t reference_ms);

int qbind_open_md5(lua_State* L);
int qbind_open_long(lua_State* L);
int qbind_open_time(lua_State* L);
int qbind_open_colors(lua_State* L);
