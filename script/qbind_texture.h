// The texture module: the global `texture` (load, create, screen_capture and
// the pixel-format constants) and the class "zor.texture", the one form in
// which a texture reaches scripts. A "zor.texture" object owns one
// zor_texture handle, which holds one reference on its zor_texture2d.
#pragma once

#include <cstdint>

#include "engine/graphics/zor_texture.h"
#include "script/qbind_base.h"

extern const zor_qbind_class zor_qbind_texture_class;  // "zor.texture"

// Registers the class and sets the global `texture`. Answers 0.
int qbind_open_texture(lua_State* L);

// Pushes a new "zor.texture" object holding the handle's texture (retained);
// nil for a handle without a texture. Answers 1.
int qbind_push_texture(lua_State* L, const zor_texture& texture);
// The handle of a "zor.texture" object at the index, or null.
zor_texture* qbind_to_texture(lua_State* L, int index);
// The bytes the handle's texture takes on the GPU (its texture size in its
// pixel format), which script objects holding it count to the collector.
int64_t qbind_texture_bytes(const zor_texture& texture);

// Whether a width x height RGBA8888 texture asked for by a script may be
// made: both sides whole numbers from 1 to GL's largest texture side, and
// the byte count within range.
bool qbind_texture_size_ok(double width, double height);
