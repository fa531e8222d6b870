// The input-events module: the script classes of touch and keypad events
// ("zor.event.touch", "zor.event.keypd"), their "consume" operation, and the
// global `event` table of event-type names.
#pragma once

#include "lua.h"

class zor_event;

// A touch event is retained and pushed as a "zor.event.touch" object, a
// keypad event as a "zor.event.keypd" object; any other event (or null)
// pushes nil. Answers 1.
int qbind_push_event(lua_State* L, zor_event* event);
// The event of a touch or keypad object (null for any other value, or for an
// object whose event was already released).
zor_event* qbind_get_event(lua_State* L, int index);
// Registers both classes, makes this state's `consume` closure and sets the
// global `event` table.
int qbind_open_input_events(lua_State* L);
