// Script text in its three forms: Lua strings (UTF-8), "zor.wstr" values
// (UTF-16 in a full userdata: a 32-bit unit count, the units, a zero unit)
// and "zor.xstr" values (the same layout with UTF-32 units, read only). Every
// module reads its text arguments through qbind_read_cstring or
// qbind_read_wstring, so any of the three forms is accepted.
#pragma once

#include "lua.h"

#include "engine/core/zorcstring.h"
#include "engine/core/zorwstring.h"

bool qbind_is_wstr(lua_State* L, int index);
bool qbind_is_xstr(lua_State* L, int index);
// The units of a "zor.wstr" (null otherwise) and their count (-1 otherwise).
const zor_wchar* qbind_to_wstr(lua_State* L, int index);
int qbind_wstr_len(lua_State* L, int index);
// Length up to the first zero byte of a string or number value; -1 otherwise.
int qbind_cstr_len(lua_State* L, int index);

// The value as UTF-8 / UTF-16 text; empty for values without a text form.
zorcstring qbind_read_cstring(lua_State* L, int index);
zorwstring qbind_read_wstring(lua_State* L, int index);

// Push a new "zor.wstr" holding a copy of the units (nil for null data). The
// _n form takes the units up to the zero unit when count is negative or larger.
int qbind_push_wstring(lua_State* L, const zorwstringref& s);
int qbind_push_wstr_n(lua_State* L, const zor_wchar* s, int count);
// Exactly count units (inner zero units kept); nil when count < 0 or no memory.
int qbind_push_wstr_units(lua_State* L, const zor_wchar* s, int count);

// The `cstr` library; the `wstr` library, the "zor.wstr" metatable and the
// global `L`.
int qbind_open_cstr(lua_State* L);
int qbind_open_wstr(lua_State* L);
