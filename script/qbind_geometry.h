// Script geometry values: points ("zor.spot"), sizes ("zor.size"),
// rectangles ("zor.rect"), 4x4 matrices ("zor.matrix4") and vertex arrays
// ("zor.vertexs"). Each is a full userdata holding a copy of the engine
// record; pushing a record always makes a new script value.
//
// The push/is/check/to/read functions are what the other binding modules use
// to hand geometry to scripts and to read it back from script arguments
// (geometry objects or plain tables).
#pragma once

#include <cstdint>

#include "lua.h"

#include "engine/core/zor_math.h"
#include "engine/graphics/zor_render_types.h"

#define QBIND_SPOT_CLASS "zor.spot"
#define QBIND_SIZE_CLASS "zor.size"
#define QBIND_RECT_CLASS "zor.rect"
#define QBIND_MATRIX4_CLASS "zor.matrix4"
#define QBIND_VERTEXS_CLASS "zor.vertexs"

// The largest vertex array a script may ask for (36 bytes a vertex).
#define QBIND_VERTEXS_MAX (1 << 20)

// A Lua number stored as a float: NaN stays NaN, numbers beyond the float
// range become the largest float of their sign.
float qbind_number_to_float(double v);

// Each push answers 1; nil is pushed when the userdata cannot be made.
int qbind_push_spot(lua_State* L, const zor_spot& s);
int qbind_push_spot(lua_State* L, float x, float y, float z);
int qbind_push_size(lua_State* L, const zor_size& s);
int qbind_push_rect(lua_State* L, const zor_rect& r);
int qbind_push_matrix4(lua_State* L, const zor_matrix4f& m);
// An owned copy of the vertices (an empty array for empty input).
int qbind_push_vertexs(lua_State* L, const zor_vertices& v);

// The value is a userdata of that class.
bool qbind_is_spot(lua_State* L, int index);
bool qbind_is_size(lua_State* L, int index);
bool qbind_is_rect(lua_State* L, int index);
bool qbind_is_matrix4(lua_State* L, int index);
bool qbind_is_vertexs(lua_State* L, int index);

// The record, copied; raise the standard userdata-argument error for a value
// of another kind.
zor_spot qbind_check_spot(lua_State* L, int index);
zor_rect qbind_check_rect(lua_State* L, int index);
zor_matrix4f qbind_check_matrix4(lua_State* L, int index);

// Strict readers: all the components the form names are required.
//  spot: a "zor.spot", a table with numeric x, y, z, or numeric [1], [2], [3].
//  size: a "zor.size" (w, h, t), a table with numeric w, h or [1], [2] (depth 0).
//  rect: a "zor.rect" (all six components), a table with numeric x, y, w, h
//        or [1] to [4] (z and depth 0).
// False (out untouched) for anything else.
bool qbind_to_spot(lua_State* L, int index, zor_spot& out);
bool qbind_to_size(lua_State* L, int index, zor_size& out);
bool qbind_to_rect(lua_State* L, int index, zor_rect& out);

// Constructor readers: the depth component is optional (a number, or 0 when
// nil; any other value makes the named form fail, and the array form is
// tried instead).
//  spot: x, y [, z] or [1], [2] [, [3]].
//  size: w, h [, t] or [1], [2] [, [3]].
//  rect: x, y, w, h [, z] [, t] or [1] to [4] (z and depth 0).
bool qbind_read_spot(lua_State* L, int index, zor_spot& out);
bool qbind_read_size(lua_State* L, int index, zor_size& out);
bool qbind_read_rect(lua_State* L, int index, zor_rect& out);

// Older names of the same readers, kept so both spellings agree.
inline bool qbind_read_size3(lua_State* L, int index, zor_size& out) { return qbind_read_size(L, index, out); }
// The record of a value of that class; a zero point or the identity for
// any other value.
zor_spot qbind_get_spot(lua_State* L, int index);
zor_matrix4f qbind_get_matrix4(lua_State* L, int index);

// The global tables spot, size, rect, matrix4 and vertexs and the five
// classes' metatables. Answers 0.
int qbind_open_geometry(lua_State* L);
