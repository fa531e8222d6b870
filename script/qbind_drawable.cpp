// The drawable module's frame: classes, node lifetime, custom properties, the
// node keys and the script listeners.
#include "script/qbind_drawable.h"
#include "script/qbind_events.h"

#include <cstring>
#include <vector>

#include "engine/core/zor_ref.h"
#include "engine/scene/zor_drawable_container.h"
#include "engine/scene/zor_drawable_scene.h"
#include "script/lua/lua_host.h"

#include "script/qbind_geometry.h"
#include "script/qbind_string.h"

static qbind_drawable_event_pusher g_event_pusher = nullptr;
static const char* const methods_key = "zor.drawable.methods";

void qbind_drawable_set_event_pusher(qbind_drawable_event_pusher pusher) { g_event_pusher = pusher; }

// ---- objects ------------------------------------------------------------------

static GCObject* script_object(zor_drawable_node* node) {
    // The node's user data holds the GC object of the script userdata that owns it;
    // qbind_push_drawable sets it and end_ownership clears it, so a null node or a node no script
    // object owns gives null.
    return node ? static_cast<GCObject*>(node->get_user_data()) : nullptr;
}

// Never makes a new script object: a node that was never pushed through qbind_push_drawable, or
// whose ownership has ended, reads as nil (for example through the "parent" key).
int qbind_push_drawable_object(lua_State* L, zor_drawable_node* node) {
    GCObject* o = script_object(node);
    if (!o) return qbind_push_nil(L);
    return qbind_push_gcobject(L, o);
}

// Returns 1 with nil pushed, so a maker can end with `return qbind_drawable_refuse(...)`.
int qbind_drawable_refuse(lua_State* L, const char* maker, const std::string& reason) {
    qbind_warn_refused(L, maker, reason);
    return qbind_push_nil(L);
}

// ---- held storage ---------------------------------------------------------------
//
// What a node holds outside the Lua heap (a drawn text's quads, an emitter's
// particles, a text box's units) is counted to the collector while a script
// object owns the node, as a texture's pixels are: a script that drops such
// nodes every frame starts collections. The classes report it when they make
// it, often while the scene is drawn, where no collector step may run: the
// steps it makes due are taken at the next frame's tick (qbind_host).

static global_State* g_held_state = nullptr;

// Forwards each byte delta to the collector of the one state that opened the module;
// qbind_open_drawable installs it as the node watcher.
static void count_held(int64_t delta) { qbind_gc_external_bytes(g_held_state, delta); }

// Runs as a close hook. Only the state that does the counting clears the watcher, so closing any
// other state leaves the counting in place.
static void stop_counting_held(lua_State* L, void*) {
    if (g_held_state != qbind_global_state(L)) return;
    zor_drawable_node::set_held_watcher(nullptr);
    g_held_state = nullptr;
}

// Pushes a counted userdata. When it is made, the node's user data is pointed at its GC object,
// and held bytes are watched only if this state is the one that counts them.
int qbind_push_drawable(lua_State* L, zor_drawable_node* node, const zor_qbind_class* klass) {
    if (!node) return qbind_push_nil(L);
    // Held across the allocation of the userdata, which raises when memory
    // runs out: the node (new, owned by nobody else) is then freed.
    zor_ref<zor_drawable_node> hold(node);
    qbind_push_counted(L, node, klass);
    zor_qbind_userdata* u = qbind_get_userdata(L, -1);
    node->set_user_data(u ? u->self : nullptr);
    if (u && g_held_state == qbind_global_state(L)) node->set_held_watched(true);
    return 1;
}

// Walks the parent chain, so a class derived at any depth from the base drawable class qualifies.
static bool descends_from_drawable(const zor_qbind_class* c) {
    for (; c; c = c->parent)
        if (c == &zor_qbind_drawable_class) return true;
    return false;
}

// Gives null for a value that is not userdata, for an object whose ownership has ended
// (end_ownership clears object), or for a non-drawable class; the methods below then do nothing.
zor_drawable_node* qbind_to_drawable(lua_State* L, int index) {
    zor_qbind_userdata* u = qbind_get_userdata(L, index);
    if (!u || !u->object || !descends_from_drawable(u->klass)) return nullptr;
    return static_cast<zor_drawable_node*>(u->object);
}

// Calls fn(proxy) for each script proxy of the node.
static void detach_proxy(void* arg, void*) {
    // Listeners of other proxy kinds are filtered out by the cast. A detached script proxy has no
    // node and no function, so invoke returns early even if something still holds it.
    auto* p = dynamic_cast<zor_qbind_drawable_event_proxy*>(static_cast<zor_drawable_event_proxy*>(arg));
    if (p) p->detach();
}

// The end of the script ownership of a node: out of its parent and the modal
// list, script listeners detached, script-held values dropped, the script's
// reference given back. The node may live on with other holders.
static void end_ownership(zor_qbind_userdata* u) {
    // Running it a second time is harmless: object is cleared at once, so a later call (a
    // "destory" followed by the collection) returns here.
    auto* node = static_cast<zor_drawable_node*>(u->object);
    if (!node) return;
    u->object = nullptr;
    const zor_ref<zor_drawable_node> hold(node);  // ours until every step is done
    // Takes the script's own reference out of the counted slot; it is kept until the last step so
    // the node's count does not drop mid-way.
    zor_ref<zor_drawable_node> script = qbind_take_counted(node);
    if (zor_drawable_node* parent = node->get_parent()) {
        // Only a container parent can give the child up; with any other parent kind the node stays
        // attached.
        if (auto* c = dynamic_cast<zor_drawable_container*>(parent)) c->remove_child(node);
    }
    zor_drawable_scene* scene = zor_drawable_scene::get_root_scene();
    // Removes one entry per pass until the count stops falling. A node listed twice goes 2 to 1 to
    // 0; a node not listed leaves the count unchanged and breaks on the first pass.
    for (int before = scene->get_modal_count(); before > 0; before = scene->get_modal_count()) {
        scene->remove_modal_drawable(node);
        if (scene->get_modal_count() == before) break;
    }
    // Proxies are detached before the listeners are removed, so one that a running dispatch still
    // holds goes inert instead of calling into the script.
    node->mark_listeners(zor_object_handler(detach_proxy, nullptr));
    node->remove_all_listeners();
    std::vector<zorcstring> held;
    // Keys are gathered first and cleared afterwards so set_property never changes the map under
    // the iterator. Only object properties are dropped: they point at GC objects that nothing
    // marks once the script object is gone.
    for (auto it = node->get_property_iterator(); it.is_valid(); it.next())
        if (it.value().get_kind() == zor_drawable_property::kind_object) held.push_back(it.key());
    for (const zorcstring& k : held) node->set_property(k, zor_drawable_property());
    node->set_held_watched(false);
    node->set_user_data(nullptr);
    script.reset();  // the script's reference
}

// "destory" ends the ownership the way a collection does: through the
// class's own hook, which may first drop what only the script object keeps.
int qbind_destroy_drawable(lua_State* L, int index) {
    // A wrong type or an already-released object makes this a no-op returning 0.
    zor_qbind_userdata* u = qbind_get_userdata(L, index);
    if (!u || !u->object || !descends_from_drawable(u->klass)) return 0;
    // For the base class the hook is qbind_drawable_node_release, which lands in end_ownership as
    // well.
    if (u->klass->gc) u->klass->gc(L, u);
    else end_ownership(u);
    return 0;
}

// The base class's gc hook; derived classes may run their own cleanup before this.
void qbind_drawable_node_release(lua_State*, zor_qbind_userdata* self) { end_ownership(self); }

// ---- marking --------------------------------------------------------------------

static void mark_proxy(void* arg, void*) {
    // Keeps the script function behind each listener proxy alive for as long as the node's script
    // object is.
    if (arg) static_cast<zor_drawable_event_proxy*>(arg)->mark_callee();
}

// Marks every GC object stored as an object property and every listener's function, so these live
// exactly as long as the node's script object.
void qbind_drawable_node_mark(global_State* g, zor_qbind_userdata* self) {
    auto* node = static_cast<zor_drawable_node*>(self->object);
    if (!node) return;
    for (auto it = node->get_property_iterator(); it.is_valid(); it.next()) {
        const zor_drawable_property& p = it.value();
        if (p.get_kind() == zor_drawable_property::kind_object && p.get_object())
            zor_qbind_markobject(g, static_cast<GCObject*>(p.get_object()));
    }
    node->mark_listeners(zor_object_handler(mark_proxy, nullptr));
}

// Children that a script owns are kept alive through a reachable parent object; children without a
// script object are skipped. The node's own properties and listeners are then marked.
void qbind_drawable_container_mark(global_State* g, zor_qbind_userdata* self) {
    auto* c = static_cast<zor_drawable_container*>(self->object);
    if (!c) return;
    int n = c->get_children_count();
    for (int i = 0; i < n; ++i)
        if (GCObject* o = script_object(c->get_child(i))) zor_qbind_markobject(g, o);
    qbind_drawable_node_mark(g, self);
}

// ---- methods ----------------------------------------------------------------------

int qbind_drawable_push_method(lua_State* L, lua_CFunction fn) {
    // The cache table is made lazily on first use and kept in the registry.
    lua_getfield(L, LUA_REGISTRYINDEX, methods_key);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, methods_key);
    }
    // The function pointer, as light userdata, is the cache key, so each C function maps to one
    // closure and reading a method key twice gives the same value.
    lua_pushlightuserdata(L, reinterpret_cast<void*>(fn));
    lua_rawget(L, -2);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        lua_pushcfunction(L, fn);
        lua_pushlightuserdata(L, reinterpret_cast<void*>(fn));
        lua_pushvalue(L, -2);
        // Stack here: cache, new closure, key, closure copy; index -4 is the cache, and the copy
        // is stored under the key.
        lua_rawset(L, -4);
    }
    // Drops the cache, leaving only the function on top.
    lua_remove(L, -2);
    return 1;
}

// Looks the name up in the given class's keys (not the object's own class), fetches the function
// through that key's getter and calls it with self plus the extra arguments. With self, name, a, b
// on the stack (top 4), it calls with 3 arguments: self, a, b. Any miss or failed call yields 0
// results.
int qbind_drawable_call_super(lua_State* L, const zor_qbind_class* klass) {
    zor_qbind_userdata* u = qbind_get_userdata(L, 1);
    zor_drawable_node* node = qbind_to_drawable(L, 1);
    // The method name in any text form: a Lua string, "zor.wstr" or "zor.xstr".
    if (!node || !(qbind_is_string(L, 2) || qbind_is_xstr(L, 2))) return 0;
    const zorcstring text = qbind_read_cstring(L, 2);
    // A text with no characters behaves like an empty name.
    const char* chars = text.c_str() ? text.c_str() : "";
    zorcstringref name(chars, static_cast<int>(std::strlen(chars)));
    zor_qbind_key_hit hit;
    // A key with no getter, such as the node-level "super", counts as not found.
    if (!qbind_find_key(klass, name, &hit) || !hit.get) return 0;
    int top = lua_gettop(L);
    hit.get(L, u, name);
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        return 0;
    }
    int status;
    {
        // Held so the node outlives the call even if the script destroys or drops it meanwhile.
        const zor_ref<zor_drawable_node> hold(node);
        lua_pushvalue(L, 1);
        for (int i = 3; i <= top; ++i) lua_pushvalue(L, i);
        status = qbind_call_script(L, top - 1, LUA_MULTRET);
    }
    if (status != 0) {
        lua_settop(L, top);
        return 0;
    }
    // The number of results the called function left above the original top.
    return lua_gettop(L) - top;
}

static int m_show(lua_State* L) {
    if (zor_drawable_node* n = qbind_to_drawable(L, 1)) n->show();
    return 0;
}

static int m_hide(lua_State* L) {
    if (zor_drawable_node* n = qbind_to_drawable(L, 1)) n->hide();
    return 0;
}

static int m_destory(lua_State* L) { return qbind_destroy_drawable(L, 1); }

// Rebuilds the hit matrix and then the world matrix.
static int m_refresh_matrix(lua_State* L) {
    if (zor_drawable_node* n = qbind_to_drawable(L, 1)) {
        n->update_hit_matrix();
        n->update_world_matrix();
    }
    return 0;
}

// Adds a plain proxy: the textbox proxy kind is not chosen from the node keys.
static int m_append_listener(lua_State* L) { return qbind_drawable_append_listener(L, false); }

static int m_remove_listener(lua_State* L) {
    zor_drawable_node* n = qbind_to_drawable(L, 1);
    // lua_isstring also accepts numbers, which are converted to their text.
    if (n && lua_isstring(L, 2)) n->remove_listeners(zorcstring(lua_tostring(L, 2)));
    return 0;
}

static int m_remove_listener_all(lua_State* L) {
    if (zor_drawable_node* n = qbind_to_drawable(L, 1)) n->remove_all_listeners();
    return 0;
}

// ---- custom properties ----------------------------------------------------------

int qbind_get_custom_property(lua_State* L, zor_drawable_node* node, const zorcstringref& key) {
    // Returns 0 (nothing pushed) for a missing key, a null object or an unknown kind, so callers
    // must handle getting no result.
    const zor_drawable_property* p = node->get_property(key);
    if (!p) return 0;
    switch (p->get_kind()) {
    case zor_drawable_property::kind_boolean: return qbind_push_bool(L, p->get_boolean());
    case zor_drawable_property::kind_number: return qbind_push_number(L, p->get_number());
    case zor_drawable_property::kind_object:
        if (!p->get_object()) return 0;
        return qbind_push_gcobject(L, static_cast<GCObject*>(p->get_object()));
    case zor_drawable_property::kind_string: return qbind_push_cstr(L, p->get_string());
    default: return 0;
    }
}

// Nil or an absent value erases the key; a boolean is stored as the integer 1 or 0; light userdata
// is ignored. Other values are stored as their GC object, with a barrier on the node's script
// object so an incremental collection sees the new reference.
void qbind_set_custom_property(lua_State* L, zor_drawable_node* node, const zorcstringref& key, int index) {
    switch (lua_type(L, index)) {
    case LUA_TNIL:
    case LUA_TNONE: node->set_property(key, zor_drawable_property()); return;
    case LUA_TBOOLEAN: node->set_property(key, zor_drawable_property(lua_toboolean(L, index) ? 1 : 0)); return;
    case LUA_TNUMBER: node->set_property(key, zor_drawable_property(static_cast<double>(lua_tonumber(L, index)))); return;
    case LUA_TSTRING:
        // The stored copy ends at the first zero byte.
        node->set_property(key, zor_drawable_property(zorcstringref(lua_tostring(L, index))));
        return;
    case LUA_TLIGHTUSERDATA: return;
    default: {
        GCObject* o = qbind_to_gcobject(L, index);
        if (!o) return;
        node->set_property(key, zor_drawable_property(static_cast<void*>(o)));
        if (GCObject* self = script_object(node)) zor_qbind_objbarrier_state(L, self, o);
        return;
    }
    }
}

// Only functions are stored; any other value, nil included, is ignored, so an override cannot be
// cleared through this.
void qbind_set_method_override(lua_State* L, zor_drawable_node* node, const zorcstringref& key, int index) {
    if (lua_isfunction(L, index)) qbind_set_custom_property(L, node, key, index);
}

// ---- node keys -------------------------------------------------------------------

// The getters and setters of the node keys. Every drawable class lists its
// own keys the same way; registration puts them over these.
#define KEY_GET(expr)                                                                              \
    [](lua_State* L, zor_qbind_userdata* u, const zorcstringref&) -> int {                          \
        [[maybe_unused]] zor_drawable_node* n = qbind_drawable_of(u);                                \
        return expr;                                                                               \
    }
#define KEY_SET(body)                                                                              \
    [](lua_State* L, zor_qbind_userdata* u, const zorcstringref&, int v) {                          \
        [[maybe_unused]] zor_drawable_node* n = qbind_drawable_of(u);                                \
        body;                                                                                      \
    }
// A method key's getter pushes the cached closure, so reading "show" yields a function to call
// with the node.
#define KEY_METHOD(fn) KEY_GET(qbind_drawable_push_method(L, fn))
#define RO qbind_key_read_only

// Exact type checks: a numeric string such as "3" is refused by the setters, where lua_isnumber
// would take it.
static bool is_number(lua_State* L, int v) { return lua_type(L, v) == LUA_TNUMBER; }
static bool is_boolean(lua_State* L, int v) { return lua_type(L, v) == LUA_TBOOLEAN; }

// part -1 pushes the whole spot, 0 its x and 1 its y; nil when the node reports no global origin.
static int push_global_origin(lua_State* L, zor_drawable_node* n, int part) {
    zor_spot s;
    if (!n->get_global_origin(s)) return qbind_push_nil(L);
    if (part < 0) return qbind_push_spot(L, s);
    return qbind_push_float(L, part == 0 ? s.x : s.y);
}

static int push_bounds(lua_State* L, zor_drawable_node* n) {
    zor_rect r;
    if (n->get_global_bounds(r)) return qbind_push_rect(L, r);
    return qbind_push_nil(L);
}

// A null name reads as an empty string.
static int push_name(lua_State* L, zor_drawable_node* n) {
    zorcstring name = n->get_name();
    return qbind_push_cstr_n(L, name.is_null() ? "" : name.c_str(), name.get_length());
}

// Given to the unspaced aliases such as "globalx" and "scalex".
static const unsigned fold = QBIND_KEY_FOLD_GET | QBIND_KEY_FOLD_SET;

// A null setter leaves the write to the custom properties ("rotate" and the
// matrices read here but are stored as custom properties when written).
static const zor_qbind_key node_keys[] = {
    {"alpha", KEY_GET(qbind_push_float(L, n->get_alpha())),
     KEY_SET(if (is_number(L, v)) n->set_alpha(qbind_to_float(L, v))), 0},
    {"at_scene", KEY_GET(qbind_push_bool(L, n->is_on_stage())), RO, 0},
    {"at_stage", KEY_GET(qbind_push_bool(L, n->is_on_stage())), RO, 0},
    {"append_listener", KEY_METHOD(m_append_listener), RO, 0},
    {"attach_matrix", KEY_GET(qbind_push_matrix4(L, n->get_custom_matrix())),
     KEY_SET(if (qbind_is_matrix4(L, v)) n->set_custom_matrix(qbind_get_matrix4(L, v))), 0},
    {"blend_mode", KEY_GET(qbind_push_sint(L, n->get_blend_mode())),
     KEY_SET(if (is_number(L, v)) n->set_blend_mode(qbind_to_sint(L, v)); else if (lua_isnil(L, v))
                 n->set_blend_mode(0)),
     0},
    {"bounds", KEY_GET(push_bounds(L, n)), RO, 0},
    {"border_visible", KEY_GET(qbind_push_bool(L, n->is_border_visible())),
     KEY_SET(if (is_boolean(L, v)) n->set_border_visible(lua_toboolean(L, v) != 0)), 0},
    {"border_color", KEY_GET(qbind_push_uint(L, n->get_border_color())),
     KEY_SET(if (is_number(L, v)) n->set_border_color(qbind_to_uint(L, v))), 0},
    {"convert_matrix", KEY_GET(qbind_push_matrix4(L, n->get_hit_matrix())), nullptr, 0},
    {"destory", KEY_METHOD(m_destory), qbind_drawable_set_override, QBIND_KEY_STORED},
    {"global_position", KEY_GET(push_global_origin(L, n, -1)), RO, 0},
    {"global_x", KEY_GET(push_global_origin(L, n, 0)), RO, 0},
    {"global_y", KEY_GET(push_global_origin(L, n, 1)), RO, 0},
    {"globalx", KEY_GET(push_global_origin(L, n, 0)), RO, fold},
    {"globaly", KEY_GET(push_global_origin(L, n, 1)), RO, fold},
    {"height", KEY_GET(qbind_push_float(L, n->get_size().h)), RO, 0},
    {"h", KEY_GET(qbind_push_float(L, n->get_size().h)), RO, 0},
    {"hide", KEY_METHOD(m_hide), qbind_drawable_set_override, QBIND_KEY_STORED},
    {"mixcolor", KEY_GET(qbind_push_uint(L, n->get_mix_color())),
     KEY_SET(if (is_number(L, v)) n->set_mix_color(qbind_to_uint(L, v))), 0},
    {"name", KEY_GET(push_name(L, n)),
     KEY_SET(if (qbind_is_string(L, v)) n->set_name(qbind_read_cstring(L, v))), 0},
    {"position", KEY_GET(qbind_push_spot(L, n->get_position())), KEY_SET(zor_spot s;
                                                                       if (qbind_read_spot(L, v, s))
                                                                           n->set_position_if_changed(s)),
     0},
    {"parent", KEY_GET(qbind_push_drawable_object(L, n->get_parent())), RO, 0},
    {"rotate_angle", KEY_GET(qbind_push_float(L, n->get_rotation())),
     KEY_SET(if (is_number(L, v)) n->set_rotation_if_changed(qbind_to_float(L, v))), 0},
    {"rotate", KEY_GET(qbind_push_float(L, n->get_rotation())), nullptr, QBIND_KEY_FOLD_GET},
    {"rotate_matrix", KEY_GET(qbind_push_matrix4(L, n->get_rotate_matrix())), nullptr, 0},
    {"root", KEY_GET(n->get_parent() ? qbind_push_drawable_object(L, n->get_root()) : qbind_push_nil(L)), RO, 0},
    {"remove_listener", KEY_METHOD(m_remove_listener), RO, 0},
    {"remove_listener_all", KEY_METHOD(m_remove_listener_all), RO, 0},
    {"refresh_matrix", KEY_METHOD(m_refresh_matrix), RO, 0},
    {"scale", KEY_GET(qbind_push_spot(L, n->get_scale())),
     KEY_SET(if (qbind_is_spot(L, v)) n->set_scale_if_changed(qbind_get_spot(L, v))), 0},
    {"scale_x", KEY_GET(qbind_push_float(L, n->get_scale_x())),
     KEY_SET(if (is_number(L, v)) n->set_scale_x(qbind_to_float(L, v))), 0},
    {"scalex", KEY_GET(qbind_push_float(L, n->get_scale_x())),
     KEY_SET(if (is_number(L, v)) n->set_scale_x(qbind_to_float(L, v))), fold},
    {"scale_y", KEY_GET(qbind_push_float(L, n->get_scale_y())),
     KEY_SET(if (is_number(L, v)) n->set_scale_y(qbind_to_float(L, v))), 0},
    {"scaley", KEY_GET(qbind_push_float(L, n->get_scale_y())),
     KEY_SET(if (is_number(L, v)) n->set_scale_y(qbind_to_float(L, v))), fold},
    {"scale_z", KEY_GET(qbind_push_float(L, n->get_scale_z())),
     KEY_SET(if (is_number(L, v)) n->set_scale_z(qbind_to_float(L, v))), 0},
    {"scalez", KEY_GET(qbind_push_float(L, n->get_scale_z())),
     KEY_SET(if (is_number(L, v)) n->set_scale_z(qbind_to_float(L, v))), 0},
    {"scale_matrix", KEY_GET(qbind_push_matrix4(L, n->get_scale_matrix())), nullptr, 0},
    {"size", KEY_GET(qbind_push_size(L, n->get_size())), RO, 0},
    {"show", KEY_METHOD(m_show), qbind_drawable_set_override, QBIND_KEY_STORED},
    {"super", nullptr, RO, 0},  // no node-level "super": reads nil
    {"translate_matrix", KEY_GET(qbind_push_matrix4(L, n->get_translate_matrix())), nullptr, 0},
    {"touch_enable", KEY_GET(qbind_push_bool(L, n->is_touch_enable())),
     KEY_SET(if (is_boolean(L, v)) n->set_touch_enable(lua_toboolean(L, v) != 0)), 0},
    {"touch_modals", KEY_GET(qbind_push_bool(L, n->is_exclusive_touch())),
     KEY_SET(if (is_boolean(L, v)) n->set_exclusive_touch(lua_toboolean(L, v) != 0)), 0},
    {"visible", KEY_GET(qbind_push_bool(L, n->is_visible())),
     KEY_SET(if (is_boolean(L, v)) n->set_visible(lua_toboolean(L, v) != 0)), 0},
    {"width", KEY_GET(qbind_push_float(L, n->get_size().w)), RO, 0},
    {"w", KEY_GET(qbind_push_float(L, n->get_size().w)), RO, 0},
    // A position write stores the component; the node rebuilds what depends
    // on it when that is next read.
    {"x", KEY_GET(qbind_push_float(L, n->get_x())), KEY_SET(if (is_number(L, v)) n->set_x(qbind_to_float(L, v))), 0},
    {"y", KEY_GET(qbind_push_float(L, n->get_y())), KEY_SET(if (is_number(L, v)) n->set_y(qbind_to_float(L, v))), 0},
    {"z", KEY_GET(qbind_push_float(L, n->get_z())), KEY_SET(if (is_number(L, v)) n->set_z(qbind_to_float(L, v))), 0},
    {nullptr, nullptr, nullptr, 0},
};

#undef KEY_GET
#undef KEY_SET
#undef KEY_METHOD
#undef RO

// The number keys a game touches on every node every tick, read and written
// by the VM without a call; each does what the key's entry above does.
#define NUMBER_GET(expr)                                                        \
    [](zor_qbind_userdata* u, lua_Number* out) {                                \
        const zor_drawable_node* n = qbind_drawable_of(u);                      \
        *out = (expr);                                                          \
        return true;                                                            \
    }
// The number is narrowed to float before the setter gets it.
#define NUMBER_SET(call)                                                        \
    [](zor_qbind_userdata* u, lua_Number v) {                                   \
        zor_drawable_node* n = qbind_drawable_of(u);                            \
        n->call(static_cast<float>(v));                                         \
        return true;                                                            \
    }

// A null setter makes the key read-only on this path. Keys not listed here, such as "scale_z" and
// "rotate", go through the full key table.
static const zor_qbind_number_key node_number_keys[] = {
    {"x", NUMBER_GET(n->get_x()), NUMBER_SET(set_x)},
    {"y", NUMBER_GET(n->get_y()), NUMBER_SET(set_y)},
    {"z", NUMBER_GET(n->get_z()), NUMBER_SET(set_z)},
    {"alpha", NUMBER_GET(n->get_alpha()), NUMBER_SET(set_alpha)},
    {"rotate_angle", NUMBER_GET(n->get_rotation()), NUMBER_SET(set_rotation_if_changed)},
    {"scale_x", NUMBER_GET(n->get_scale_x()), NUMBER_SET(set_scale_x)},
    {"scale_y", NUMBER_GET(n->get_scale_y()), NUMBER_SET(set_scale_y)},
    {"width", NUMBER_GET(n->get_size().w), nullptr},
    {"height", NUMBER_GET(n->get_size().h), nullptr},
    {"w", NUMBER_GET(n->get_size().w), nullptr},
    {"h", NUMBER_GET(n->get_size().h), nullptr},
    {nullptr, nullptr, nullptr},
};

#undef NUMBER_GET
#undef NUMBER_SET

// Index hook that reads a node's custom properties; the base class below does not install it.
int qbind_drawable_custom_index(lua_State* L, zor_qbind_userdata* self, const zorcstringref& key) {
    return qbind_get_custom_property(L, qbind_drawable_of(self), key);
}

// Newindex hook used by the base class for keys with no setter of their own.
void qbind_drawable_custom_newindex(lua_State* L, zor_qbind_userdata* self, const zorcstringref& key, int v) {
    qbind_set_custom_property(L, qbind_drawable_of(self), key, v);
}

// ---- listeners ------------------------------------------------------------------------

zor_qbind_drawable_event_proxy::zor_qbind_drawable_event_proxy(const zorcstringref& type, zor_drawable_node* node,
                                                               bool capture, const zor_lval& function)
    : mcapture(capture ? 1 : 0), mfunction(function), mtype(type), mnode(node) {}

// Clears the node and function, so later invokes return early and the script function is no longer
// held.
void zor_qbind_drawable_event_proxy::detach() {
    mnode = nullptr;
    mfunction.reset();
}

// A pusher installed through qbind_drawable_set_event_pusher takes precedence over the default
// event push.
int zor_qbind_drawable_event_proxy::push_event(lua_State* L, zor_event* event) {
    if (g_event_pusher) return g_event_pusher(L, event);
    return qbind_push_event(L, event);
}

// Textbox listeners get nil where other listeners get the event.
int zor_qbind_drawable_textbox_event_proxy::push_event(lua_State* L, zor_event*) { return qbind_push_nil(L); }

// For touch events the local point, relative to the listening node, is written into the event
// itself, so each listener overwrites the one set before; an unconvertible point becomes 0,0,0.
void zor_qbind_drawable_event_proxy::invoke(zor_drawable_node* target, zor_event* event) {
    if (!mnode || !event) return;
    if (zor_touch_event* touch = event->as_touch()) {
        zor_spot local;
        if (!mnode->point_to_local(touch->get_point(), local)) local = zor_spot{0, 0, 0};
        touch->set_local_point(local.x, local.y, local.z);
    }
    lua_State* L = mfunction.get_state();
    // A released proxy, a value that is not a function, or a stack that cannot grow ends the call
    // silently.
    if (!L || mfunction.get_type() != LUA_TFUNCTION || !lua_checkstack(L, 6)) return;
    // The script may drop, destroy or release any of these while it runs;
    // the handles give them back however the call ends.
    zor_ref<zor_qbind_drawable_event_proxy> self(this);
    zor_ref<zor_drawable_node> node(mnode);
    zor_ref<zor_drawable_node> hold_target(target);
    zor_ref<zor_event> hold_event(event);
    // Reported; a failing listener does not stop the dispatch.
    qbind_protected(L, [&](lua_State* S) {
        if (!mfunction.push_function()) return;
        qbind_push_drawable_object(S, node.get());
        // The target is nil if no script object owns it.
        qbind_push_drawable_object(S, target);
        push_event(S, event);
        lua_call(S, 3, 0);
    });
}

// Returns false when the first argument is no drawable or a fourth argument is neither boolean nor
// nil. The function argument is not checked here; invoke later skips a value that is not a
// function.
int qbind_drawable_append_listener(lua_State* L, bool textbox) {
    int nargs = lua_gettop(L);
    zor_drawable_node* node = qbind_to_drawable(L, 1);
    if (!node) return qbind_push_bool(L, false);
    // Any text form names the type; a value that is no text gives an empty type.
    zorcstring type = qbind_read_cstring(L, 2);
    bool capture = false;
    if (nargs >= 4) {
        if (lua_isboolean(L, 4)) capture = lua_toboolean(L, 4) != 0;
        else if (!lua_isnil(L, 4)) return qbind_push_bool(L, false);
    }
    zor_lval function = zor_lval::from_stack(L, 3);
    // Ties the stored function to the node's script object for the collector's barrier.
    function.barrier(script_object(node));
    zor_qbind_drawable_event_proxy* proxy;
    // The textbox proxy is chosen only when the caller asks for it and the type starts with the
    // textbox event prefix.
    if (textbox && type.starts_with("zor.event.type.textbox"))
        proxy = new zor_qbind_drawable_textbox_event_proxy(type, node, capture, function);
    else
        proxy = new zor_qbind_drawable_event_proxy(type, node, capture, function);
    node->add_listener(zor_drawable_event_listener(proxy));
    return qbind_push_bool(L, true);
}

// ---- the node class -----------------------------------------------------------------

static int drawable_tostring(lua_State* L, zor_qbind_userdata*) { return qbind_push_cstr(L, "zor.drawable {} "); }

// The base class has no custom-property step on reads.
const zor_qbind_class zor_qbind_drawable_class = {
    .name = "zor.drawable",
    .newindex = qbind_drawable_custom_newindex,
    .mark = qbind_drawable_node_mark,
    .gc = qbind_drawable_node_release,
    .tostring = drawable_tostring,
    .keys = node_keys,
    .number_keys = node_number_keys,
};

// The containers, root and layout classes and their module functions.
void qbind_open_drawable_containers(lua_State* L);
extern const luaL_Reg qbind_drawable_container_functions[];
// The image, rectangle and line classes and their create functions.
void qbind_open_drawable_nodes(lua_State* L);
extern const luaL_Reg qbind_drawable_node_functions[];
// The movie-clip class and create_movieclip.
void qbind_open_drawable_movieclip(lua_State* L);
extern const luaL_Reg qbind_drawable_movieclip_functions[];
// The text-box class and create_textbox.
void qbind_open_drawable_textbox(lua_State* L);
extern const luaL_Reg qbind_drawable_textbox_functions[];

// alpha is clamped to 0..1 and scaled by 255 with truncation; rgb keeps its low 24 bits. Example:
// rgb 0x112233 and alpha 0.5 give a = 127 (from 127.5) and 0x7F112233. A missing alpha gives 0;
// anything above 1 gives 0xFF.
static int f_color_rgb_a(lua_State* L) {
    unsigned int rgb = lua_isnumber(L, 1) ? qbind_to_uint(L, 1) : 0;
    double alpha = lua_isnumber(L, 2) ? lua_tonumber(L, 2) : 0;
    if (alpha < 0) alpha = 0;
    unsigned int a = alpha > 1 ? 0xFFu : static_cast<unsigned int>(alpha * 255.0);
    return qbind_push_uint(L, (a << 24) | (rgb & 0xFFFFFFu));
}

static const luaL_Reg frame_functions[] = {
    {"color_rgb_a", f_color_rgb_a},
    {nullptr, nullptr},
};

struct drawable_constant {
    const char* name;
    int value;
};

// The combined align entries are the bitwise OR of the single ones: align_left_top 5 is align_left
// 1 | align_top 4, and align_center 3 is 1 | 2.
static const drawable_constant int_constants[] = {
    {"align_none", 0},          {"align_left", 1},           {"align_left_top", 5},
    {"align_left_middle", 13},  {"align_left_bottom", 9},    {"align_right", 2},
    {"align_right_top", 6},     {"align_right_middle", 14},  {"align_right_bottom", 10},
    {"align_center", 3},        {"align_center_top", 7},     {"align_center_middle", 15},
    {"align_center_bottom", 11}, {"align_top", 4},           {"align_bottom", 8},
    {"align_middle", 12},       {"flip_none", 0},            {"flip_horz", 1},
    {"flip_vert", 2},           {"flip_both", 3},            {"blend_mode_normal_alpha", 0},
    {"blend_mode_linear_dodge", 1}, {"blend_mode_normal_cover", 2}, {"blend_mode_colors_dodge", 3},
};

int qbind_open_drawable(lua_State* L) {
    int top = lua_gettop(L);
    // The counting state is one global: the last state that opens this module takes it over.
    g_held_state = qbind_global_state(L);
    zor_drawable_node::set_held_watcher(count_held);
    // Undoes the watcher when this state closes.
    qbind_add_close_hook(L, stop_counting_held, nullptr);
    lua_newtable(L);
    luaL_register(L, nullptr, frame_functions);
    luaL_register(L, nullptr, qbind_drawable_container_functions);
    luaL_register(L, nullptr, qbind_drawable_node_functions);
    luaL_register(L, nullptr, qbind_drawable_movieclip_functions);
    luaL_register(L, nullptr, qbind_drawable_textbox_functions);
    for (const drawable_constant& c : int_constants) qbind_set_field_sint(L, -1, c.name, c.value);
    qbind_set_field_cstr(L, -1, "event_type_textbox_active", "zor.event.type.textbox.active");
    qbind_set_field_cstr(L, -1, "event_type_textbox_closed", "zor.event.type.textbox.closed");
    qbind_set_field_cstr(L, -1, "event_type_textbox_affirm", "zor.event.type.textbox.affirm");
    // Pops the module table into the global "drawable".
    lua_setglobal(L, "drawable");

    qbind_register_class(L, &zor_qbind_drawable_class);
    const lua_CFunction node_methods[] = {m_show,           m_hide,          m_destory,         m_refresh_matrix,
                                          m_append_listener, m_remove_listener, m_remove_listener_all};
    for (lua_CFunction fn : node_methods) {
        // Fills the method cache up front for the seven node methods; the pushed function is
        // popped.
        qbind_drawable_push_method(L, fn);
        lua_pop(L, 1);
    }
    qbind_open_drawable_containers(L);
    qbind_open_drawable_nodes(L);
    qbind_open_drawable_movieclip(L);
    qbind_open_drawable_textbox(L);
    // Drops whatever the class and sub-module openers left on the stack.
    lua_settop(L, top);
    return 0;
}
