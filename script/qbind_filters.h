// The filters module: the global `filters` (create and the target and
// filter-kind constants) and the class "zor.filters", whose objects run a
// filter group on textures with the methods process, append and remove.
#pragma once

#include "engine/scene/zor_drawable_filters.h"
#include "script/qbind_base.h"

extern const zor_qbind_class zor_qbind_filters_class;  // "zor.filters"

// Registers the class and sets the global `filters`. Answers 0.
int qbind_open_filters(lua_State* L);

bool qbind_is_filters(lua_State* L, int index);
// The group of a "zor.filters" object at the index, or null.
zor_drawable_filters* qbind_get_filters(lua_State* L, int index);
// A new "zor.filters" object holding a reference on the group; nil for null.
int qbind_push_filters(lua_State* L, zor_drawable_filters* group);
