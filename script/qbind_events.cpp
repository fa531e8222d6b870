/*
 * Exposes touch and keypad events to scripts as userdata of two classes that share the type and
 * consume keys and the eq, gc and tostring hooks. Touch objects add id, stage and local, and
 * keypad objects add keycode. qbind_push_event chooses the class and takes a counted reference on
 * the event; gc_event gives that reference back and nulls the object; qbind_get_event recovers the
 * event from either class. qbind_open_input_events must run first, because it stores consume in
 * the registry, registers both classes and sets the global `event`.
 */
#include "script/qbind_events.h"

#include <cstring>

#include "lauxlib.h"

#include "engine/core/zor_event.h"
#include "script/qbind_base.h"
#include "script/qbind_geometry.h"

namespace {

extern const zor_qbind_class g_touch_class;
extern const zor_qbind_class g_keypd_class;

// The `consume` closure lives in the state's registry, so every host (and
// every state of one process) keeps its own and closing a state drops it.
const char* const k_consume_key = "zor.event.consume";

zor_event* event_of(zor_qbind_userdata* self) { return static_cast<zor_event*>(self->object); }
zor_touch_event* touch_of(zor_qbind_userdata* self) { return static_cast<zor_touch_event*>(self->object); }
zor_keypd_event* keypd_of(zor_qbind_userdata* self) { return static_cast<zor_keypd_event*>(self->object); }

// consume(e): the event is marked consumed and its type blanked, so no
// further listener of its type and not the scene take it. Any other
// argument does nothing.
int l_consume(lua_State* L) {
    // qbind_get_event answers null for other values and for collected objects, so calls with those
    // arguments do nothing.
    if (zor_event* e = qbind_get_event(L, 1)) {
        e->set_consumed(true);
        e->set_type("");
    }
    return 0;
}

int get_type(lua_State* L, zor_qbind_userdata* self, const zorcstringref&) {
    return qbind_push_cstrref(L, event_of(self)->get_type());
}

int get_consume(lua_State* L, zor_qbind_userdata*, const zorcstringref&) {
    // Every event's consume key reads the same registry function, so both e.consume(e) and
    // e:consume() work.
    lua_getfield(L, LUA_REGISTRYINDEX, k_consume_key);
    return 1;
}

int get_id(lua_State* L, zor_qbind_userdata* self, const zorcstringref&) {
    return qbind_push_sint(L, touch_of(self)->get_id());
}

int get_stage(lua_State* L, zor_qbind_userdata* self, const zorcstringref&) {
    const zor_touch_event* t = touch_of(self);
    // Stage and local positions are pushed as spots with z fixed at 0.
    return qbind_push_spot(L, t->get_x(), t->get_y(), 0.0f);
}

int get_local(lua_State* L, zor_qbind_userdata* self, const zorcstringref&) {
    const zor_touch_event* t = touch_of(self);
    return qbind_push_spot(L, t->get_local_x(), t->get_local_y(), 0.0f);
}

int get_keycode(lua_State* L, zor_qbind_userdata* self, const zorcstringref&) {
    return qbind_push_sint(L, keypd_of(self)->get_keycode());
}

// Read-only key tables, each ended by a null row; both tables begin with type and consume.
const zor_qbind_key k_touch_keys[] = {
    {"type", get_type, qbind_key_read_only, 0},   {"consume", get_consume, qbind_key_read_only, 0},
    {"id", get_id, qbind_key_read_only, 0},       {"stage", get_stage, qbind_key_read_only, 0},
    {"local", get_local, qbind_key_read_only, 0}, {nullptr, nullptr, nullptr, 0},
};

const zor_qbind_key k_keypd_keys[] = {
    {"type", get_type, qbind_key_read_only, 0},
    {"consume", get_consume, qbind_key_read_only, 0},
    {"keycode", get_keycode, qbind_key_read_only, 0},
    {nullptr, nullptr, nullptr, 0},
};

// Unknown keys read nil and writes change nothing.
int index_none(lua_State*, zor_qbind_userdata*, const zorcstringref&) { return 0; }
void newindex_none(lua_State*, zor_qbind_userdata*, const zorcstringref&, int) {}

// Compares the wrapped events, so two userdata pushed for the same event are equal.
int eq_events(zor_qbind_userdata* a, zor_qbind_userdata* b) { return a->object == b->object ? 1 : 0; }

void gc_event(lua_State*, zor_qbind_userdata* self) {
    // Takes back the reference that qbind_push_event gave, into a local holder that lasts only
    // until the function returns. The nulled object then makes tostring print the null form and
    // makes qbind_get_event answer null.
    const zor_ref<zor_event> e = qbind_take_counted(event_of(self));
    self->object = nullptr;
}

int tostring_event(lua_State* L, zor_qbind_userdata* self) {
    zor_event* e = event_of(self);
    // The class pointer is still set after collection and chooses which null text to print.
    if (!e) return qbind_push_cstr(L, self->klass == &g_touch_class ? "touch_event{ null }" : "keypd_event{ null }");
    return qbind_push_cstrref(L, e->to_string());
}

const zor_qbind_class g_touch_class = {
    .name = "zor.event.touch",
    .eq = eq_events,
    .index = index_none,
    .newindex = newindex_none,
    .gc = gc_event,
    .tostring = tostring_event,
    .keys = k_touch_keys,
};

const zor_qbind_class g_keypd_class = {
    .name = "zor.event.keypd",
    .eq = eq_events,
    .index = index_none,
    .newindex = newindex_none,
    .gc = gc_event,
    .tostring = tostring_event,
    .keys = k_keypd_keys,
};

}  // namespace

int qbind_push_event(lua_State* L, zor_event* event) {
    if (!event) return qbind_push_nil(L);
    const zor_qbind_class* c = nullptr;
    // Touch is tested first, so an event that answers both casts becomes a touch object.
    if (event->as_touch()) c = &g_touch_class;
    else if (event->as_keypd()) c = &g_keypd_class;
    if (!c) return qbind_push_nil(L);
    // Retained only once the userdata exists: a failed allocation raises
    // before any reference is taken.
    qbind_push_object(L, event, c);
    qbind_give_counted(L, event);
    return 1;
}

zor_event* qbind_get_event(lua_State* L, int index) {
    zor_qbind_userdata* u = qbind_get_userdata(L, index);
    // Both class pointers are checked, so any other qbind userdata gives null instead of a wrong
    // cast.
    if (!u || (u->klass != &g_touch_class && u->klass != &g_keypd_class)) return nullptr;
    return static_cast<zor_event*>(u->object);
}

int qbind_open_input_events(lua_State* L) {
    static const char* const k_fields[][2] = {
        {"type_touch_start", zor_event_type_touch_start},
        {"type_touch_moved", zor_event_type_touch_moved},
        {"type_touch_ended", zor_event_type_touch_ended},
        {"type_touch_leave", zor_event_type_touch_leave},
        {"type_touch_cancelled", zor_event_type_touch_cancelled},
        {"type_keybd_down", zor_event_type_keypd_down},
        {"type_keybd_rise", zor_event_type_keypd_rise},
        {"type_keybd_repeat", zor_event_type_keypd_loop},
    };
    // The guard restores the stack top when the function returns.
    qbind_stack_guard guard(L);
    lua_pushcfunction(L, l_consume);
    lua_setfield(L, LUA_REGISTRYINDEX, k_consume_key);
    qbind_register_class(L, &g_touch_class);
    qbind_register_class(L, &g_keypd_class);
    lua_createtable(L, 0, 8);
    // The script names differ from the engine constants in places; for example, type_keybd_repeat
    // holds zor_event_type_keypd_loop.
    for (const auto& f : k_fields) qbind_set_field_cstr(L, -1, f[0], f[1]);
    lua_setglobal(L, "event");
    return 0;
}
