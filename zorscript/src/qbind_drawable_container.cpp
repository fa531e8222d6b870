// Script containers, the root object, modal drawables and the layout
// container. Child positions seen by scripts count from 1 (swap_child with
// numbers excepted, which passes them through unchanged).
#include <cstring>

#include "engine/scene/zor_drawable_container.h"
#include "engine/scene/zor_drawable_layout_container.h"
#include "engine/scene/zor_drawable_scene.h"
#include "zorscript/src/lua/lua_host.h"
#include "zorscript/src/qbind_drawable.h"

#include "zorscript/src/qbind_geometry.h"

// Exposes drawable containers to Lua as three classes: a plain container, a layout container
// derived from it, and the engine's root scene, also derived from it. Each class's index hook asks
// qbind_get_custom_property first, then its own keys, then falls back to the container keys and
// finally to qbind_drawable_index. The newindex hooks fall back in the same order, ending at
// qbind_drawable_newindex. Child edits run a GC barrier from the container's script object to the
// child's, and the root scene also gets a barrier object and a mark hook.
// qbind_open_drawable_containers creates and registers the root's script object, so it must run
// before any script reads the root.
zor_qbind_class zor_qbind_drawable_container_class;
zor_qbind_class zor_qbind_drawable_layout_class;
zor_qbind_class zor_qbind_drawable_root_class;

// Null when the value is not a drawable or is a drawable of another kind, since dynamic_cast
// yields null on a wrong type. Every method below answers that with no action, false, 0 or nil.
static zor_drawable_container* to_container(lua_State* L, int index) {
    return dynamic_cast<zor_drawable_container*>(qbind_to_drawable(L, index));
}

// The node's user data holds the GCObject of its script object. The result is null when the node
// is null or has no script object, so callers can skip the barrier or the mark.
static GCObject* script_object(zor_drawable_node* node) {
    return node ? static_cast<GCObject*>(node->get_user_data()) : nullptr;
}

// A child just adopted by the container may be the first reference from an
// already-marked container in this collection cycle.
static void child_barrier(lua_State* L, zor_drawable_container* c, zor_drawable_node* child) {
    GCObject* parent = script_object(c);
    GCObject* o = script_object(child);
    // Runs only when both ends have script objects; a node with no Lua side needs no barrier.
    if (parent && o) zor_qbind_objbarrier_state(L, parent, o);
}

// ---- container methods --------------------------------------------------------------

static int c_append_child(lua_State* L) {
    // Script form container:append_child(child). A non-container self or a non-drawable child does
    // nothing, and no values are returned.
    zor_drawable_container* c = to_container(L, 1);
    zor_drawable_node* child = qbind_to_drawable(L, 2);
    if (!c || !child) return 0;
    c->append_child(child);
    // The barrier runs after the adoption, once the container already holds the child.
    child_barrier(L, c, child);
    return 0;
}

static int c_insert_child(lua_State* L) {
    zor_drawable_container* c = to_container(L, 1);
    zor_drawable_node* child = qbind_to_drawable(L, 2);
    if (!c || !child || !qbind_is_number(L, 3)) return 0;
    // The script's slot is shifted to a 0-based index, so insert_child(x, 3) inserts at index 2;
    // no range check is made here.
    c->insert_child(child, qbind_to_sint(L, 3) - 1);
    child_barrier(L, c, child);
    return 0;
}

static int c_set_child(lua_State* L) {
    zor_drawable_container* c = to_container(L, 1);
    zor_drawable_node* child = qbind_to_drawable(L, 3);
    if (!c || !child || !qbind_is_number(L, 2)) return 0;
    // The argument order is (position, child), the reverse of insert_child, so set_child(2, x)
    // writes index 1.
    c->set_child(qbind_to_sint(L, 2) - 1, child);
    child_barrier(L, c, child);
    return 0;
}

static int c_remove_child(lua_State* L) {
    zor_drawable_container* c = to_container(L, 1);
    if (!c) return 0;
    // A number removes by 1-based position and anything else removes by identity. The positional
    // form acts only when get_child finds a child at that index, so remove_child(1) removes index
    // 0 and an empty slot does nothing.
    if (qbind_is_number(L, 2)) {
        int i = qbind_to_sint(L, 2) - 1;
        if (c->get_child(i)) c->remove_child_at(i);
    } else if (zor_drawable_node* child = qbind_to_drawable(L, 2)) {
        c->remove_child(child);
    }
    return 0;
}

static int c_moveto_child(lua_State* L) {
    zor_drawable_container* c = to_container(L, 1);
    zor_drawable_node* child = qbind_to_drawable(L, 2);
    if (!c || !child || !qbind_is_number(L, 3)) return 0;
    // Answers the boolean from moveto_child; moveto_child(x, 1) moves x to index 0.
    return qbind_push_bool(L, c->moveto_child(child, qbind_to_sint(L, 3) - 1));
}

static int c_swap_child(lua_State* L) {
    zor_drawable_container* c = to_container(L, 1);
    if (!c) return qbind_push_bool(L, false);
    // Both values must be Lua numbers by lua_type; numeric strings take the drawable path instead.
    // For example, swap_child(1, 2) swaps the children at indices 1 and 2 as swap_children_at
    // counts them.
    if (lua_type(L, 2) == LUA_TNUMBER && lua_type(L, 3) == LUA_TNUMBER)
        return qbind_push_bool(L, c->swap_children_at(qbind_to_sint(L, 2), qbind_to_sint(L, 3)));
    zor_drawable_node* a = qbind_to_drawable(L, 2);
    zor_drawable_node* b = qbind_to_drawable(L, 3);
    if (a && b) return qbind_push_bool(L, c->swap_child(a, b));
    return qbind_push_bool(L, false);
}

static int c_indexof_child(lua_State* L) {
    zor_drawable_container* c = to_container(L, 1);
    zor_drawable_node* child = qbind_to_drawable(L, 2);
    // There are three answers. It gives 0 when self or the argument is not usable and -1 when the
    // child is not in this container. Otherwise it gives the 1-based position, so a child at index
    // 0 reads 1.
    if (!c || !child) return qbind_push_sint(L, 0);
    int i = c->indexof_child(child);
    return qbind_push_sint(L, i >= 0 ? i + 1 : -1);
}

static int c_contain_child(lua_State* L) {
    zor_drawable_container* c = to_container(L, 1);
    zor_drawable_node* child = qbind_to_drawable(L, 2);
    // The short-circuit keeps contain_child from ever seeing a null child or a null container.
    return qbind_push_bool(L, c && child && c->contain_child(child));
}

static int c_get_child(lua_State* L) {
    zor_drawable_container* c = to_container(L, 1);
    // A non-number position answers nil; get_child(1) reads index 0.
    if (!c || !qbind_is_number(L, 2)) return qbind_push_nil(L);
    return qbind_push_drawable_object(L, c->get_child(qbind_to_sint(L, 2) - 1));
}

static int c_clear_children(lua_State* L) {
    if (zor_drawable_container* c = to_container(L, 1)) c->clear_children();
    return 0;
}

static int c_children_iterator(lua_State* L) {
    zor_drawable_container* c = to_container(L, 1);
    if (!c || !lua_isfunction(L, 2)) return 0;
    // The function may drop the container; it stays ours for the walk.
    c->retain();
    // The count is read again on each pass, so children the function appends or removes change how
    // far the walk goes. The function is called as fn(container, position, child), with a 1-based
    // position.
    for (int i = 0; i < c->get_children_count(); ++i) {
        qbind_stack_guard guard(L);
        lua_pushvalue(L, 2);
        qbind_push_drawable_object(L, c);
        lua_pushinteger(L, i + 1);
        qbind_push_drawable_object(L, c->get_child(i));
        // The lua_pcall status is not checked. An error in the function ends only that call, and
        // the loop moves on to the next child.
        lua_pcall(L, 3, 0, 0);
    }
    c->release();
    return 0;
}

// Declared ahead so that c_super can hand it to qbind_drawable_call_super; root_get and layout_get
// fall back to it as well.
int qbind_drawable_container_get(lua_State* L, zor_drawable_node* node, const zorcstring& key);
static int c_super(lua_State* L) { return qbind_drawable_call_super(L, qbind_drawable_container_get); }

// ---- container getter and setter ------------------------------------------------------

// The method a key names (read side), or null.
static lua_CFunction container_method(const zorcstring& key) {
    // Dispatching on the first character limits the compares per lookup. An empty key has '\0'
    // there, falls to default and gives null. swap_child is not in this table; container_get_own
    // matches it with key_is.
    switch (key.c_str()[0]) {
    case 'a':
        if (qbind_drawable_key_like(key, "append_child")) return c_append_child;
        break;
    case 'c':
        if (qbind_drawable_key_like(key, "children_clear") || qbind_drawable_key_like(key, "clear_children"))
            return c_clear_children;
        if (qbind_drawable_key_like(key, "contain_child")) return c_contain_child;
        if (qbind_drawable_key_like(key, "children_iterator")) return c_children_iterator;
        break;
    case 'g':
        if (qbind_drawable_key_like(key, "get_child")) return c_get_child;
        break;
    case 'i':
        if (qbind_drawable_key_like(key, "insert_child")) return c_insert_child;
        if (qbind_drawable_key_like(key, "indexof_child")) return c_indexof_child;
        break;
    case 'm':
        if (qbind_drawable_key_like(key, "moveto_child")) return c_moveto_child;
        break;
    case 'r':
        if (qbind_drawable_key_like(key, "remove_child")) return c_remove_child;
        break;
    case 's':
        if (qbind_drawable_key_like(key, "set_child")) return c_set_child;
        break;
    default: break;
    }
    return nullptr;
}

static bool container_get_own(lua_State* L, zor_drawable_container* c, const zorcstring& key) {
    // Each branch pushes one value and yields true, which the caller turns into one result.
    // Methods are tried before properties. filters always reads nil. scissor_rect and visible_rect
    // read nil whenever scissoring is off, whatever rect was last stored.
    if (lua_CFunction m = container_method(key)) return qbind_drawable_push_method(L, m);
    if (qbind_drawable_key_is(key, "swap_child")) return qbind_drawable_push_method(L, c_swap_child);
    if (qbind_drawable_key_is(key, "super")) return qbind_drawable_push_method(L, c_super);
    if (qbind_drawable_key_like(key, "children_length") || qbind_drawable_key_like(key, "children_count"))
        return qbind_push_sint(L, c->get_children_count());
    if (qbind_drawable_key_is(key, "filters")) return qbind_push_nil(L);
    if (qbind_drawable_key_is(key, "scissor_mode")) return qbind_push_sint(L, c->get_scissor_mode());
    if (qbind_drawable_key_is(key, "scissor_enabled")) return qbind_push_bool(L, c->is_scissor_enabled());
    if (qbind_drawable_key_is(key, "scissor_rect") || qbind_drawable_key_is(key, "visible_rect")) {
        if (c->is_scissor_enabled()) return qbind_push_rect(L, c->get_scissor_rect());
        return qbind_push_nil(L);
    }
    return false;
}

// This is the shared fallback for containers and for the root and layout getters: own keys first,
// then every node key through qbind_drawable_index.
int qbind_drawable_container_get(lua_State* L, zor_drawable_node* node, const zorcstring& key) {
    auto* c = static_cast<zor_drawable_container*>(node);
    if (container_get_own(L, c, key)) return 1;
    return qbind_drawable_index(L, node, key);
}

// A rect of the clip: four numbers by key or by position, z and depth 0.
static bool read_clip_rect(lua_State* L, int v, zor_rect& out) {
    if (!qbind_read_rect(L, v, out)) return false;
    out.z = 0;
    out.depth = 0;
    return true;
}

static bool container_set_own(lua_State* L, zor_drawable_container* c, const zorcstring& key, int v) {
    // Writing a method's name stores a per-object override through qbind_set_method_override
    // instead of changing the container; swap_child is checked alongside the table's names.
    if (container_method(key) || qbind_drawable_key_like(key, "swap_child")) {
        qbind_set_method_override(L, c, key, v);
        return true;
    }
    // Writes to these read-only keys are dropped here, so they never reach the generic node
    // setter.
    if (qbind_drawable_key_like(key, "children_length") || qbind_drawable_key_is(key, "children_count") ||
        qbind_drawable_key_is(key, "super") || qbind_drawable_key_is(key, "scissor_enabled"))
        return true;
    if (qbind_drawable_key_is(key, "filters")) {
        // Only nil is acted on, and it clears the filters; any other value is ignored.
        if (lua_isnil(L, v)) c->set_filters(nullptr);
        return true;
    }
    if (qbind_drawable_key_is(key, "scissor_mode")) {
        // Only values whose lua_type is number are taken, so a numeric string leaves the mode
        // unchanged.
        if (lua_type(L, v) == LUA_TNUMBER) c->set_scissor_mode(qbind_to_sint(L, v));
        return true;
    }
    if (qbind_drawable_key_is(key, "scissor_rect") || qbind_drawable_key_is(key, "visible_rect")) {
        zor_rect r;
        // nil writes a rect with x, y, z and depth 0 and with width and height -1. A value that
        // read_clip_rect rejects leaves the scissor rect as it was.
        if (lua_isnil(L, v)) {
            r.x = r.y = r.z = 0;
            r.width = r.height = -1;
            r.depth = 0;
            c->set_scissor_rect(r);
        } else if (read_clip_rect(L, v, r)) {
            c->set_scissor_rect(r);
        }
        return true;
    }
    return false;
}

// This is the write fallback shared with root_newindex and layout_newindex.
static void container_set(lua_State* L, zor_drawable_node* node, const zorcstring& key, int v) {
    if (!container_set_own(L, static_cast<zor_drawable_container*>(node), key, v))
        qbind_drawable_newindex(L, node, key, v);
}

static int container_index(lua_State* L, zor_qbind_userdata* self, const zorcstring& key) {
    auto* node = static_cast<zor_drawable_node*>(self->object);
    // A value found by qbind_get_custom_property wins over every built-in key, including method
    // names.
    if (qbind_get_custom_property(L, node, key)) return 1;
    return qbind_drawable_container_get(L, node, key);
}

static void container_newindex(lua_State* L, zor_qbind_userdata* self, const zorcstring& key, int v) {
    container_set(L, static_cast<zor_drawable_node*>(self->object), key, v);
}

static int container_tostring(lua_State* L, zor_qbind_userdata*) {
    return qbind_push_cstr(L, "zor.drawable.container {}");
}

// ---- root ---------------------------------------------------------------------------

static int root_get(lua_State* L, zor_drawable_node* node, const zorcstring& key);
static int r_super(lua_State* L) { return qbind_drawable_call_super(L, root_get); }

// Adds the scene's logica size and the global border flag to the container keys. super here pushes
// r_super, so a root's super call goes through root_get rather than the container getter.
static int root_get(lua_State* L, zor_drawable_node* node, const zorcstring& key) {
    if (qbind_drawable_key_is(key, "super")) return qbind_drawable_push_method(L, r_super);
    if (qbind_drawable_key_is(key, "logica_screen_size")) {
        return qbind_push_size(L, static_cast<zor_drawable_scene*>(node)->get_logica_size());
    }
    if (qbind_drawable_key_is(key, "global_border_visible"))
        return qbind_push_bool(L, zor_drawable_scene::get_global_border_visible());
    return qbind_drawable_container_get(L, node, key);
}

static int root_index(lua_State* L, zor_qbind_userdata* self, const zorcstring& key) {
    auto* node = static_cast<zor_drawable_node*>(self->object);
    if (qbind_get_custom_property(L, node, key)) return 1;
    return root_get(L, node, key);
}

static void root_newindex(lua_State* L, zor_qbind_userdata* self, const zorcstring& key, int v) {
    auto* scene = static_cast<zor_drawable_scene*>(self->object);
    // The size is written through set_size from any value qbind_read_size3 accepts; other values
    // are ignored.
    if (qbind_drawable_key_is(key, "logica_screen_size")) {
        zor_size s;
        if (qbind_read_size3(L, v, s)) scene->set_size(s);
        return;
    }
    if (qbind_drawable_key_is(key, "global_border_visible")) {
        // The flag is static and shared by every scene; only booleans are taken, and nil or
        // numbers leave it unchanged.
        if (lua_isboolean(L, v)) zor_drawable_scene::set_global_border_visible(lua_toboolean(L, v) != 0);
        return;
    }
    container_set(L, scene, key, v);
}

// Marks the nodes the scene holds for touches and queued events.
namespace {
// Holds the global_State for the length of one root_mark call. mark_objects calls mark once per
// node, and nodes with no script object are skipped.
class mark_visitor : public zor_drawable_mark_object {
public:
    explicit mark_visitor(global_State* g) : mg(g) {}
    void mark(zor_drawable_node* node) override {
        if (GCObject* o = script_object(node)) zor_qbind_markobject(mg, o);
    }

private:
    global_State* mg;
};

// A node the scene starts holding may first be referenced from an
// already-marked root.
class scene_barrier : public zor_drawable_obj_barrier {
public:
    // Keeps the lua_State it was built with. The single instance lives in g_barrier and serves
    // until close_root detaches it.
    explicit scene_barrier(lua_State* L) : mstate(L) {}
    void barrier(zor_drawable_scene* scene, zor_drawable_node* node) override {
        GCObject* parent = script_object(scene);
        GCObject* o = script_object(node);
        if (mstate && parent && o) zor_qbind_objbarrier_state(mstate, parent, o);
    }

private:
    lua_State* mstate;
};
}  // namespace

// Marks the scene's extra nodes first, then runs the ordinary container mark. Once root_release
// has cleared the object, this marks nothing.
static void root_mark(global_State* g, zor_qbind_userdata* self) {
    auto* scene = static_cast<zor_drawable_scene*>(self->object);
    if (!scene) return;
    mark_visitor visitor(g);
    scene->mark_objects(&visitor);
    qbind_drawable_container_mark(g, self);
}

// Never deletes the scene, which the engine owns; it only unlinks. The scene's user data is
// cleared only while it still names this script object, so a newer script object set for the scene
// keeps its link.
static void root_release(lua_State*, zor_qbind_userdata* self) {
    auto* scene = static_cast<zor_drawable_scene*>(self->object);
    if (!scene) return;
    self->object = nullptr;
    if (scene->get_user_data() == self->self) scene->set_user_data(nullptr);
}

static int root_tostring(lua_State* L, zor_qbind_userdata*) { return qbind_push_cstr(L, "drawable_root"); }

// Created on the first qbind_open_drawable_containers, together with the close hook that frees it.
static scene_barrier* g_barrier = nullptr;
// The root's script value, as registered with qbind_register_value.
static zor_lval g_root;

// The barrier is detached from the scene before it is deleted, so the scene never calls a freed
// object. The scene itself is left in place.
static void close_root(lua_State*, void*) {
    zor_drawable_scene* scene = zor_drawable_scene::get_root_scene();
    scene->set_obj_barrier(nullptr);
    delete g_barrier;
    g_barrier = nullptr;
    // Only a non-empty value is unregistered, and the value is then reset in either case.
    if (!g_root.is_empty()) qbind_unregister_value(g_root);
    g_root.reset();
}

// ---- layout -------------------------------------------------------------------------

static const char* const orientation_names[] = {"left", "up", "right", "down"};

// The index in orientation_names is the orientation number, so "right" gives 2. Null text or an
// unknown name gives -1.
static int orientation_of(const char* text) {
    for (int i = 0; i < 4; ++i)
        if (text && zor_str_equals(text, orientation_names[i], false)) return i;
    return -1;
}

// [1]..[count] of the table at v into out; nil elements give 0. False when an
// element is neither a number nor nil.
static bool read_numbers(lua_State* L, int v, float* out, int count) {
    // The value is popped before the type test, so the stack stays level on both paths. On false,
    // the entries before the bad element have already been written to out.
    for (int i = 0; i < count; ++i) {
        lua_rawgeti(L, v, i + 1);
        int t = lua_type(L, -1);
        if (t == LUA_TNUMBER) out[i] = qbind_to_float(L, -1);
        else if (t == LUA_TNIL) out[i] = 0;
        lua_pop(L, 1);
        if (t != LUA_TNUMBER && t != LUA_TNIL) return false;
    }
    return true;
}

// Turns {w, h} into a size with depth 0; {100} gives width 100 and height 0, because a nil element
// reads 0.
static bool read_layout_size(lua_State* L, int v, zor_size& out) {
    float wh[2];
    if (!lua_istable(L, v) || !read_numbers(L, v, wh, 2)) return false;
    out = zor_size{wh[0], wh[1], 0};
    return true;
}

// Positions 1 to 4 are left, top, right and bottom; {4, 8} gives left 4, top 8, and right and
// bottom 0.
static bool read_padding(lua_State* L, int v, zor_drawable_side& out) {
    float p[4];
    if (!lua_istable(L, v) || !read_numbers(L, v, p, 4)) return false;
    out.left = p[0];
    out.top = p[1];
    out.right = p[2];
    out.bottom = p[3];
    return true;
}

static int f_create_layout_container(lua_State* L) {
    int nargs = lua_gettop(L);
    if (nargs == 0)
        return qbind_push_drawable(L, new zor_drawable_layout_container(), &zor_qbind_drawable_layout_class);
    // Without arguments the layout's own defaults apply. Otherwise a missing or unknown
    // orientation name falls back to 0, which is "left", and mode is 1 only for "blance", else 0.
    int orientation = qbind_is_cstr(L, 1) ? orientation_of(lua_tostring(L, 1)) : -1;
    if (orientation < 0) orientation = 0;
    int mode = (qbind_is_cstr(L, 2) && zor_str_equals(lua_tostring(L, 2), "blance", false)) ? 1 : 0;
    zor_size size{0, 0, 0};
    // The third argument must be present, as a table or nil. One or two arguments, or a size of
    // any other type, answer nil.
    if (nargs < 3) return qbind_push_nil(L);
    if (lua_istable(L, 3)) {
        if (!read_layout_size(L, 3, size)) return qbind_push_nil(L);
    } else if (!lua_isnil(L, 3)) {
        return qbind_push_nil(L);
    }
    zor_drawable_side padding;
    // A non-table padding keeps the default-constructed side; a table with a non-number element
    // answers nil.
    if (lua_istable(L, 4) && !read_padding(L, 4, padding)) return qbind_push_nil(L);
    float interval = 0;
    // The interval is read only when exactly five arguments are passed; a non-number, non-nil
    // fifth argument answers nil.
    if (nargs == 5) {
        if (lua_type(L, 5) == LUA_TNUMBER) interval = qbind_to_float(L, 5);
        else if (!lua_isnil(L, 5)) return qbind_push_nil(L);
    }
    return qbind_push_drawable(L, new zor_drawable_layout_container(orientation, mode, size, padding, interval),
                               &zor_qbind_drawable_layout_class);
}

static int layout_get(lua_State* L, zor_drawable_node* node, const zorcstring& key) {
    auto* lc = static_cast<zor_drawable_layout_container*>(node);
    if (qbind_drawable_key_is(key, "interval")) return qbind_push_float(L, lc->get_interval());
    if (qbind_drawable_key_is(key, "layout_size")) {
        return qbind_push_size(L, lc->get_layout_size());
    }
    if (qbind_drawable_key_is(key, "mode")) {
        // mode and orientation read back as names. A mode other than 0 or 1, or an orientation
        // outside 0 to 3, reads "unknown".
        int m = lc->get_mode();
        return qbind_push_cstr(L, m == 0 ? "tightness" : m == 1 ? "blance" : "unknown");
    }
    if (qbind_drawable_key_is(key, "orientation")) {
        int o = lc->get_orientation();
        return qbind_push_cstr(L, o >= 0 && o < 4 ? orientation_names[o] : "unknown");
    }
    if (qbind_drawable_key_is(key, "padding")) {
        zor_drawable_side p = lc->get_padding();
        // Padding comes back as fields l, t, r and b, whereas read_padding takes positions 1 to 4.
        lua_createtable(L, 0, 4);
        qbind_set_field_number(L, -1, "l", p.left);
        qbind_set_field_number(L, -1, "t", p.top);
        qbind_set_field_number(L, -1, "r", p.right);
        qbind_set_field_number(L, -1, "b", p.bottom);
        return 1;
    }
    return qbind_drawable_container_get(L, node, key);
}

static int layout_index(lua_State* L, zor_qbind_userdata* self, const zorcstring& key) {
    auto* node = static_cast<zor_drawable_node*>(self->object);
    if (qbind_get_custom_property(L, node, key)) return 1;
    return layout_get(L, node, key);
}

static void layout_newindex(lua_State* L, zor_qbind_userdata* self, const zorcstring& key, int v) {
    // For each own key, a value of the wrong type or an unknown name leaves the layout unchanged;
    // every other key goes to container_set.
    auto* lc = static_cast<zor_drawable_layout_container*>(self->object);
    if (qbind_drawable_key_is(key, "interval")) {
        if (lua_type(L, v) == LUA_TNUMBER) lc->set_interval(qbind_to_float(L, v));
        return;
    }
    if (qbind_drawable_key_is(key, "layout_size")) {
        zor_size s;
        if (read_layout_size(L, v, s)) lc->set_layout_size(s);
        return;
    }
    if (qbind_drawable_key_is(key, "mode")) {
        if (lua_type(L, v) == LUA_TSTRING) {
            const char* t = lua_tostring(L, v);
            // The names are compared exactly with std::strcmp; any other string leaves the mode
            // alone.
            if (std::strcmp(t, "blance") == 0) lc->set_mode(1);
            else if (std::strcmp(t, "tightness") == 0) lc->set_mode(0);
        }
        return;
    }
    if (qbind_drawable_key_is(key, "orientation")) {
        if (lua_type(L, v) == LUA_TSTRING) {
            int o = orientation_of(lua_tostring(L, v));
            if (o >= 0) lc->set_orientation(o);
        }
        return;
    }
    if (qbind_drawable_key_is(key, "padding")) {
        zor_drawable_side p;
        if (read_padding(L, v, p)) lc->set_padding(p);
        return;
    }
    container_set(L, lc, key, v);
}

static int layout_tostring(lua_State* L, zor_qbind_userdata*) {
    return qbind_push_cstr(L, "zor.drawable.layout_container {}");
}

// ---- module functions -----------------------------------------------------------------

static int f_create_container(lua_State* L) {
    // Creates an empty container; the class gives it the container keys and methods.
    return qbind_push_drawable(L, new zor_drawable_container(), &zor_qbind_drawable_container_class);
}

// Pushes the script object for the engine's root scene.
static int f_root(lua_State* L) { return qbind_push_drawable_object(L, zor_drawable_scene::get_root_scene()); }

static int f_append_modal_drawable(lua_State* L) {
    // A non-drawable argument does nothing; the modal list belongs to the root scene.
    if (zor_drawable_node* n = qbind_to_drawable(L, 1)) zor_drawable_scene::get_root_scene()->append_modal_drawable(n);
    return 0;
}

static int f_remove_modal_drawable(lua_State* L) {
    if (zor_drawable_node* n = qbind_to_drawable(L, 1)) zor_drawable_scene::get_root_scene()->remove_modal_drawable(n);
    return 0;
}

// The drawable module's container functions; the final null pair ends the list, as luaL_Reg arrays
// require.
extern const luaL_Reg qbind_drawable_container_functions[] = {
    {"create_container", f_create_container},
    {"create_layout_container", f_create_layout_container},
    {"root", f_root},
    {"append_modal_drawable", f_append_modal_drawable},
    {"remove_modal_drawable", f_remove_modal_drawable},
    {nullptr, nullptr},
};

// Clears the class first so that no hook from an earlier fill stays behind, then sets the name,
// parent and hooks.
static void fill_class(zor_qbind_class* c, const char* name, zor_qbind_class* parent, zor_qbind_class::index_hook index,
                       zor_qbind_class::newindex_hook newindex, zor_qbind_class::mark_hook mark,
                       zor_qbind_class::gc_hook gc, zor_qbind_class::tostring_hook tostring) {
    qbind_clear_class(c);
    c->name = name;
    c->parent = parent;
    c->index = index;
    c->newindex = newindex;
    c->mark = mark;
    c->gc = gc;
    c->tostring = tostring;
}

void qbind_open_drawable_containers(lua_State* L) {
    // Containers get qbind_drawable_container_mark and qbind_drawable_node_release, while the root
    // replaces both with root_mark and root_release.
    fill_class(&zor_qbind_drawable_container_class, "zor.drawable.container", &zor_qbind_drawable_class,
               container_index, container_newindex, qbind_drawable_container_mark, qbind_drawable_node_release,
               container_tostring);
    qbind_register_class(L, &zor_qbind_drawable_container_class);
    const lua_CFunction methods[] = {c_append_child,  c_insert_child,      c_set_child,   c_remove_child,
                                     c_moveto_child,  c_swap_child,        c_indexof_child, c_contain_child,
                                     c_get_child,     c_clear_children,    c_children_iterator, c_super};
    // Each method is pushed once and popped, so the stack ends as it began.
    for (lua_CFunction fn : methods) {
        qbind_drawable_push_method(L, fn);
        lua_pop(L, 1);
    }
    // The layout class is parented to the container class, and its hooks fall back to the
    // container getter and setter.
    fill_class(&zor_qbind_drawable_layout_class, "zor.drawable.container.layout",
               &zor_qbind_drawable_container_class, layout_index, layout_newindex, qbind_drawable_container_mark,
               qbind_drawable_node_release, layout_tostring);
    qbind_register_class(L, &zor_qbind_drawable_layout_class);
    fill_class(&zor_qbind_drawable_root_class, "zor.drawable.root", &zor_qbind_drawable_container_class,
               root_index, root_newindex, root_mark, root_release, root_tostring);
    qbind_register_class(L, &zor_qbind_drawable_root_class);
    qbind_drawable_push_method(L, r_super);
    lua_pop(L, 1);

    // The engine owns the root scene: its script object takes no reference.
    zor_drawable_scene* scene = zor_drawable_scene::get_root_scene();
    // The root's userdata self goes into the scene's user data. script_object reads it back for
    // barriers and marks.
    qbind_push_object(L, scene, &zor_qbind_drawable_root_class);
    zor_qbind_userdata* u = qbind_get_userdata(L, -1);
    scene->set_user_data(u ? u->self : nullptr);
    // Only the first open builds the barrier and adds the close hook. Later opens reuse the same
    // barrier and its original lua_State.
    if (!g_barrier) {
        g_barrier = new scene_barrier(L);
        qbind_add_close_hook(L, close_root, nullptr);
    }
    scene->set_obj_barrier(g_barrier);
    // The value stays on the stack, and both branches leave the stack balanced: lua_setfield pops
    // it in one, lua_pop in the other.
    g_root = zor_lval::from_stack(L, -1);
    if (qbind_register_value(g_root) != 0) {
        // Without the register object the registry keeps the root alive.
        lua_setfield(L, LUA_REGISTRYINDEX, "zor.drawable.root.object");
        return;
    }
    lua_pop(L, 1);
}
