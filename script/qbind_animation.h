// The animation module: the global `animation` (load, release) and the class
// "zor.animation" through which scripts query the actions and frames of a
// frame animation and hand it to movie clips.
#pragma once

#include "script/qbind_base.h"

class zor_animation;

extern const zor_qbind_class zor_qbind_animation_class;  // "zor.animation"

// Registers the class and publishes the global `animation`.
int qbind_open_animation(lua_State* L);
// Nil for a null animation; otherwise a new "zor.animation" value that holds
// one reference on it. Answers 1.
int qbind_push_animation(lua_State* L, zor_animation* animation);
// The animation of a "zor.animation" value at the index (null when the value
// is something else or was released).
zor_animation* qbind_to_animation(lua_State* L, int index);
