// Script containers, the root object, modal drawables and the layout
// container. Child positions seen by scripts count from 1 (swap_child with
// numbers excepted, which passes them through unchanged).
#include <cstring>
#include <string>

#include "engine/core/zor_state.h"
#include "engine/scene/zor_drawable_container.h"
#include "engine/scene/zor_drawable_layout_container.h"
#include "engine/scene/zor_drawable_scene.h"
#include "script/lua/lua_host.h"
#include "script/qbind_drawable.h"
#include "script/qbind_filters.h"

#include "script/qbind_geometry.h"


// Yields null when the value is not a drawable or its node is not a container, because the
// dynamic_cast fails. Every container method therefore treats a wrong self as a no-op or a default
// answer.
static zor_drawable_container* to_container(lua_State* L, int index) {
    return dynamic_cast<zor_drawable_container*>(qbind_to_drawable(L, index));
}

// Reads the collectable object that the node's user data points at. It is null for a null node and
// for a node that has no script object, and both cases leave the callers below with nothing to
// mark or guard.
static GCObject* script_object(zor_drawable_node* node) {
    return node ? static_cast<GCObject*>(node->get_user_data()) : nullptr;
}

// A child just adopted by the container may be the first reference from an
// already-marked container in this collection cycle.
static void child_barrier(lua_State* L, zor_drawable_container* c, zor_drawable_node* child) {
    // The barrier is skipped when either side has no script object, since then no Lua reference
    // links them.
    GCObject* parent = script_object(c);
    GCObject* o = script_object(child);
    if (parent && o) zor_qbind_objbarrier_state(L, parent, o);
}

// ---- container methods --------------------------------------------------------------

static int c_append_child(lua_State* L) {
    // A missing container or child gives a silent no-op with no results. The barrier runs after
    // the adoption, once the child hangs in the container.
    zor_drawable_container* c = to_container(L, 1);
    zor_drawable_node* child = qbind_to_drawable(L, 2);
    if (!c || !child) return 0;
    c->append_child(child);
    child_barrier(L, c, child);
    return 0;
}

// A non-number position does nothing. A number goes through qbind_to_index, the 1-based script
// position conversion, before it reaches the engine.
static int c_insert_child(lua_State* L) {
    zor_drawable_container* c = to_container(L, 1);
    zor_drawable_node* child = qbind_to_drawable(L, 2);
    if (!c || !child || !lua_isnumber(L, 3)) return 0;
    c->insert_child(child, qbind_to_index(L, 3));
    child_barrier(L, c, child);
    return 0;
}

// The arguments come in a different order from insert_child: set_child(self, position, child).
static int c_set_child(lua_State* L) {
    zor_drawable_container* c = to_container(L, 1);
    zor_drawable_node* child = qbind_to_drawable(L, 3);
    if (!c || !child || !lua_isnumber(L, 2)) return 0;
    c->set_child(qbind_to_index(L, 2), child);
    child_barrier(L, c, child);
    return 0;
}

// A number removes by position, but only when get_child finds a node there. Any other argument is
// tried as a node, and a non-drawable does nothing.
static int c_remove_child(lua_State* L) {
    zor_drawable_container* c = to_container(L, 1);
    if (!c) return 0;
    if (lua_isnumber(L, 2)) {
        int i = qbind_to_index(L, 2);
        if (c->get_child(i)) c->remove_child_at(i);
    } else if (zor_drawable_node* child = qbind_to_drawable(L, 2)) {
        c->remove_child(child);
    }
    return 0;
}

// Answers the engine's boolean. Bad arguments return no results, so the script sees nil rather
// than false.
static int c_moveto_child(lua_State* L) {
    zor_drawable_container* c = to_container(L, 1);
    zor_drawable_node* child = qbind_to_drawable(L, 2);
    if (!c || !child || !lua_isnumber(L, 3)) return 0;
    return qbind_push_bool(L, c->moveto_child(child, qbind_to_index(L, 3)));
}

// lua_type is stricter than lua_isnumber used elsewhere, so numeric strings fall through to the
// node path. Numbers skip qbind_to_index, so swap_child(0, 1) reaches swap_children_at(0, 1),
// while get_child(1) reads engine position 0.
static int c_swap_child(lua_State* L) {
    zor_drawable_container* c = to_container(L, 1);
    if (!c) return qbind_push_bool(L, false);
    if (lua_type(L, 2) == LUA_TNUMBER && lua_type(L, 3) == LUA_TNUMBER)
        return qbind_push_bool(L, c->swap_children_at(qbind_to_sint(L, 2), qbind_to_sint(L, 3)));
    zor_drawable_node* a = qbind_to_drawable(L, 2);
    zor_drawable_node* b = qbind_to_drawable(L, 3);
    if (a && b) return qbind_push_bool(L, c->swap_child(a, b));
    return qbind_push_bool(L, false);
}

// The answer is 0 for bad arguments and -1 when the node is not a child. Otherwise it is the
// engine index plus 1, so engine index 0 answers 1.
static int c_indexof_child(lua_State* L) {
    zor_drawable_container* c = to_container(L, 1);
    zor_drawable_node* child = qbind_to_drawable(L, 2);
    if (!c || !child) return qbind_push_sint(L, 0);
    int i = c->indexof_child(child);
    return qbind_push_sint(L, i >= 0 ? i + 1 : -1);
}

// Answers false for a missing container or child instead of raising an error.
static int c_contain_child(lua_State* L) {
    zor_drawable_container* c = to_container(L, 1);
    zor_drawable_node* child = qbind_to_drawable(L, 2);
    return qbind_push_bool(L, c && child && c->contain_child(child));
}

// A non-number position answers nil. A null child, or a child without a script object, also pushes
// nil.
static int c_get_child(lua_State* L) {
    zor_drawable_container* c = to_container(L, 1);
    if (!c || !lua_isnumber(L, 2)) return qbind_push_nil(L);
    return qbind_push_drawable_object(L, c->get_child(qbind_to_index(L, 2)));
}

static int c_clear_children(lua_State* L) {
    if (zor_drawable_container* c = to_container(L, 1)) c->clear_children();
    return 0;
}

// Calls fn(container, position, child) once per child, with positions counting from 1. If fn
// removes the current child at engine index i, the next child slides to i and the loop then visits
// i + 1, so that child is skipped.
static int c_children_iterator(lua_State* L) {
    zor_drawable_container* c = to_container(L, 1);
    if (!c || !lua_isfunction(L, 2)) return 0;
    // The function may drop the container; it stays ours for the walk.
    const zor_ref<zor_drawable_container> hold(c);
    // The count is reread on every step, so children that fn adds or removes change how long the
    // walk runs.
    for (int i = 0; i < c->get_children_count(); ++i) {
        // The guard restores the stack after each call, so pushed arguments and any leftovers from
        // a failed call do not pile up.
        qbind_stack_guard guard(L);
        lua_pushvalue(L, 2);
        qbind_push_drawable_object(L, c);
        lua_pushinteger(L, i + 1);
        qbind_push_drawable_object(L, c->get_child(i));
        qbind_call_script(L, 3, 0);  // reported; the walk goes on
    }
    return 0;
}

// Looks the name up in the container class keys only, so a script override of the same name on
// self is bypassed.
static int c_super(lua_State* L) { return qbind_drawable_call_super(L, &zor_qbind_drawable_container_class); }

// ---- container keys ---------------------------------------------------------------------

static zor_drawable_container* container_of(zor_qbind_userdata* u) {
    // The unchecked cast holds because these keys are reached only through the container class or
    // its descendants, layout and root.
    return static_cast<zor_drawable_container*>(qbind_drawable_of(u));
}

// Builds a captureless lambda of the key getter shape. The container pointer is marked
// maybe_unused because some getters never touch it.
#define KEY_GET(expr)                                                                              \
    [](lua_State* L, zor_qbind_userdata* u, const zorcstringref&) -> int {                          \
        [[maybe_unused]] zor_drawable_container* c = container_of(u);                                \
        return expr;                                                                               \
    }
#define KEY_SET(body)                                                                              \
    [](lua_State* L, zor_qbind_userdata* u, const zorcstringref&, int v) {                          \
        [[maybe_unused]] zor_drawable_container* c = container_of(u);                                \
        body;                                                                                      \
    }
// The getter pushes the closure that every object shares for fn. A write stores a per-object
// override through qbind_drawable_set_override, and `fold` is resolved where the macro expands.
#define METHOD(name, fn) \
    {name, KEY_GET(qbind_drawable_push_method(L, fn)), qbind_drawable_set_override, fold | QBIND_KEY_STORED}

// Keys carrying both flags match reads and writes in any case after the first letter. swap_child
// folds only writes, and children_count folds only reads.
static const unsigned fold = QBIND_KEY_FOLD_GET | QBIND_KEY_FOLD_SET;

// A rect of the clip: four numbers by key or by position, z and depth 0.
static bool read_clip_rect(lua_State* L, int v, zor_rect& out) {
    // Whatever qbind_read_rect leaves in z and depth is overwritten with 0.
    if (!qbind_read_rect(L, v, out)) return false;
    out.z = 0;
    out.depth = 0;
    return true;
}

// nil sends a rect at the origin with width and height -1. Any other value that is not a rect
// leaves the current clip untouched.
static void set_clip(lua_State* L, zor_drawable_container* c, int v) {
    zor_rect r;
    if (lua_isnil(L, v)) {
        r.x = r.y = r.z = 0;
        r.width = r.height = -1;
        r.depth = 0;
        c->set_scissor_rect(r);
    } else if (read_clip_rect(L, v, r)) {
        c->set_scissor_rect(r);
    }
}

// Answers nil while scissoring is off, whatever rect was last stored.
static int push_clip(lua_State* L, zor_drawable_container* c) {
    if (c->is_scissor_enabled()) return qbind_push_rect(L, c->get_scissor_rect());
    return qbind_push_nil(L);
}

// Method names are taken in any case after their first letter, and a script
// may override each on one object.
static const zor_qbind_key container_keys[] = {
    METHOD("append_child", c_append_child),
    METHOD("children_clear", c_clear_children),
    METHOD("clear_children", c_clear_children),
    METHOD("contain_child", c_contain_child),
    METHOD("children_iterator", c_children_iterator),
    METHOD("get_child", c_get_child),
    METHOD("insert_child", c_insert_child),
    METHOD("indexof_child", c_indexof_child),
    METHOD("moveto_child", c_moveto_child),
    METHOD("remove_child", c_remove_child),
    METHOD("set_child", c_set_child),
    {"swap_child", KEY_GET(qbind_drawable_push_method(L, c_swap_child)), qbind_drawable_set_override,
     QBIND_KEY_FOLD_SET | QBIND_KEY_STORED},
    {"super", KEY_GET(qbind_drawable_push_method(L, c_super)), qbind_key_read_only, 0},
    {"children_length", KEY_GET(qbind_push_sint(L, c->get_children_count())), qbind_key_read_only, fold},
    {"children_count", KEY_GET(qbind_push_sint(L, c->get_children_count())), qbind_key_read_only,
     QBIND_KEY_FOLD_GET},
    {"filters", KEY_GET(qbind_push_filters(L, dynamic_cast<zor_drawable_filters*>(c->get_filters()))),
     KEY_SET(if (lua_isnil(L, v)) c->set_filters(nullptr);
             else if (zor_drawable_filters* g = qbind_get_filters(L, v)) c->set_filters(g)), 0},
    {"scissor_mode", KEY_GET(qbind_push_sint(L, c->get_scissor_mode())),
     KEY_SET(if (lua_type(L, v) == LUA_TNUMBER) c->set_scissor_mode(qbind_to_sint(L, v))), 0},
    {"scissor_enabled", KEY_GET(qbind_push_bool(L, c->is_scissor_enabled())), qbind_key_read_only, 0},
    {"scissor_rect", KEY_GET(push_clip(L, c)), KEY_SET(set_clip(L, c, v)), 0},
    {"visible_rect", KEY_GET(push_clip(L, c)), KEY_SET(set_clip(L, c, v)), 0},
    {nullptr, nullptr, nullptr, 0},
};

#undef METHOD

// A fixed text that shows nothing of the node.
static int container_tostring(lua_State* L, zor_qbind_userdata*) {
    return qbind_push_cstr(L, "zor.drawable.container {}");
}

// ---- root ---------------------------------------------------------------------------

static int r_super(lua_State* L) { return qbind_drawable_call_super(L, &zor_qbind_drawable_root_class); }

// For the root, the userdata's object is the scene itself rather than a separately created node.
static zor_drawable_scene* scene_of(zor_qbind_userdata* u) { return static_cast<zor_drawable_scene*>(u->object); }

// global_border_visible goes through static scene functions, so it is one setting for every scene,
// and non-boolean writes are ignored. logica_screen_size writes only when qbind_read_size3 accepts
// the value.
static const zor_qbind_key root_keys[] = {
    {"super", KEY_GET(qbind_drawable_push_method(L, r_super)), nullptr, 0},
    {"logica_screen_size", KEY_GET(qbind_push_size(L, scene_of(u)->get_logica_size())), KEY_SET(zor_size s;
                                                                                              if (qbind_read_size3(L, v, s))
                                                                                                  scene_of(u)->set_size(s)),
     0},
    {"global_border_visible", KEY_GET(qbind_push_bool(L, zor_drawable_scene::get_global_border_visible())),
     KEY_SET(if (lua_isboolean(L, v)) zor_drawable_scene::set_global_border_visible(lua_toboolean(L, v) != 0)), 0},
    {nullptr, nullptr, nullptr, 0},
};

// Marks the nodes the scene holds for touches and queued events.
namespace {
// The scene calls mark once for each node it holds for touches and queued events. Nodes without a
// script object are skipped.
class mark_visitor : public zor_drawable_mark_object {
public:
    explicit mark_visitor(global_State* g) : mg(g) {}
    void mark(zor_drawable_node* node) override {
        if (GCObject* o = script_object(node)) zor_qbind_markobject(mg, o);
    }

private:
    // This is the state being collected, and it is used only inside the mark hook that built the
    // visitor.
    global_State* mg;
};

// A node the scene starts holding may first be referenced from an
// already-marked root.
class scene_barrier : public zor_drawable_obj_barrier {
public:
    // Stores the lua_State of the state that first opened the containers. close_root detaches this
    // barrier from the scene before deleting it.
    explicit scene_barrier(lua_State* L) : mstate(L) {}
    // Runs when the scene starts holding a node. All three pointers must be present before the
    // state barrier is applied.
    void barrier(zor_drawable_scene* scene, zor_drawable_node* node) override {
        GCObject* parent = script_object(scene);
        GCObject* o = script_object(node);
        if (mstate && parent && o) zor_qbind_objbarrier_state(mstate, parent, o);
    }

private:
    lua_State* mstate;
};
}  // namespace

// Nothing is marked once root_release has cleared the object. Otherwise the scene-held nodes are
// marked first, then the tree through the container mark hook.
static void root_mark(global_State* g, zor_qbind_userdata* self) {
    auto* scene = static_cast<zor_drawable_scene*>(self->object);
    if (!scene) return;
    mark_visitor visitor(g);
    scene->mark_objects(&visitor);
    qbind_drawable_container_mark(g, self);
}

// No reference is dropped, because the engine owns the scene. The scene's user data is cleared
// only while it still points at this object, so a link set by a later open survives.
static void root_release(lua_State*, zor_qbind_userdata* self) {
    auto* scene = static_cast<zor_drawable_scene*>(self->object);
    if (!scene) return;
    self->object = nullptr;
    if (scene->get_user_data() == self->self) scene->set_user_data(nullptr);
}

// Fixed text; unlike the container classes, it has no braces.
static int root_tostring(lua_State* L, zor_qbind_userdata*) { return qbind_push_cstr(L, "drawable_root"); }

// The root's script object and the barrier the scene marks through, made by
// the first state that opens the containers; its close puts them back.
struct root_state {
    // Null until the first open; that open creates it together with the close hook.
    scene_barrier* barrier = nullptr;
    // The root's script object, handed to qbind_register_value and unregistered by close_root.
    zor_lval root;
};

// The state is allocated on first use and never deleted, so every call returns the same one.
static root_state& roots() {
    static root_state* s = new root_state();
    return *s;
}

// The barrier is unhooked from the scene before it is deleted, so the scene never reaches a freed
// barrier. The root is unregistered only if one was stored, and then the state is put back.
static void close_root(lua_State*, void*) {
    zor_drawable_scene* scene = zor_drawable_scene::get_root_scene();
    scene->set_obj_barrier(nullptr);
    root_state& s = roots();
    delete s.barrier;
    if (!s.root.is_empty()) qbind_unregister_value(s.root);
    zor_state_renew(s);
}

// ---- layout -------------------------------------------------------------------------

static const char* const orientation_names[] = {"left", "up", "right", "down"};

// Answers the index into orientation_names, for example 1 for "up". Null text or an unknown name
// answers -1.
static int orientation_of(const char* text) {
    for (int i = 0; i < 4; ++i)
        if (text && zor_str_equals(text, orientation_names[i], false)) return i;
    return -1;
}

// [1]..[count] of the table at v into out; nil elements give 0. False when an
// element is neither a number nor nil.
static bool read_numbers(lua_State* L, int v, float* out, int count) {
    // Each element is popped before a failure returns, so the stack stays balanced. For example,
    // {3, nil, "x"} with count 3 fills 3 and 0, then fails on "x".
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

// Reads only [1] and [2], and the third size component is always 0. For example, {100} gives 100
// by 0, and extra elements are ignored.
static bool read_layout_size(lua_State* L, int v, zor_size& out) {
    float wh[2];
    if (!lua_istable(L, v) || !read_numbers(L, v, wh, 2)) return false;
    out = zor_size{wh[0], wh[1], 0};
    return true;
}

// The four entries are read in the order left, top, right, bottom, and missing ones become 0.
static bool read_padding(lua_State* L, int v, zor_drawable_side& out) {
    float p[4];
    if (!lua_istable(L, v) || !read_numbers(L, v, p, 4)) return false;
    out.left = p[0];
    out.top = p[1];
    out.right = p[2];
    out.bottom = p[3];
    return true;
}

// With no arguments it makes a default layout container. Otherwise ("up", nil, {200, 50}) gives
// orientation 1, mode 0, size 200 by 50, default padding and interval 0.
static int f_create_layout_container(lua_State* L) {
    int nargs = lua_gettop(L);
    if (nargs == 0)
        return qbind_push_drawable(L, new zor_drawable_layout_container(), &zor_qbind_drawable_layout_class);
    int orientation = lua_isstring(L, 1) ? orientation_of(lua_tostring(L, 1)) : -1;
    // An unknown or missing orientation falls back to 0, which is "left". A mode other than
    // "blance" gives 0.
    if (orientation < 0) orientation = 0;
    int mode = (lua_isstring(L, 2) && zor_str_equals(lua_tostring(L, 2), "blance", false)) ? 1 : 0;
    const char* const maker = "drawable.create_layout_container";
    zor_size size{0, 0, 0};
    if (nargs < 3)
        return qbind_drawable_refuse(L, maker, "needs 3 or more arguments, got " + std::to_string(nargs));
    if ((lua_istable(L, 3) && !read_layout_size(L, 3, size)) || (!lua_istable(L, 3) && !lua_isnil(L, 3)))
        return qbind_drawable_refuse(L, maker, qbind_type_reason(L, 3, "a size {w, h}"));
    // A non-table fourth argument is not refused; the padding stays as default-constructed.
    zor_drawable_side padding;
    if (lua_istable(L, 4) && !read_padding(L, 4, padding))
        return qbind_drawable_refuse(L, maker, "argument 4 is not a padding {left, top, right, bottom}");
    float interval = 0;
    if (nargs == 5) {
        if (lua_type(L, 5) == LUA_TNUMBER) interval = qbind_to_float(L, 5);
        else if (!lua_isnil(L, 5)) return qbind_drawable_refuse(L, maker, qbind_type_reason(L, 5, "a number"));
    }
    return qbind_push_drawable(L, new zor_drawable_layout_container(orientation, mode, size, padding, interval),
                               &zor_qbind_drawable_layout_class);
}

static zor_drawable_layout_container* layout_of(zor_qbind_userdata* u) {
    return static_cast<zor_drawable_layout_container*>(qbind_drawable_of(u));
}

// Reads back as a keyed table {l, t, r, b}. Writes, by contrast, take the positional form {left,
// top, right, bottom}.
static int push_padding(lua_State* L, zor_drawable_layout_container* lc) {
    zor_drawable_side p = lc->get_padding();
    lua_createtable(L, 0, 4);
    qbind_set_field_number(L, -1, "l", p.left);
    qbind_set_field_number(L, -1, "t", p.top);
    qbind_set_field_number(L, -1, "r", p.right);
    qbind_set_field_number(L, -1, "b", p.bottom);
    return 1;
}

// Mode 0 reads "tightness", 1 reads "blance", and any other value reads "unknown".
static int push_mode(lua_State* L, int m) {
    return qbind_push_cstr(L, m == 0 ? "tightness" : m == 1 ? "blance" : "unknown");
}

static int push_orientation(lua_State* L, int o) {
    return qbind_push_cstr(L, o >= 0 && o < 4 ? orientation_names[o] : "unknown");
}

// Matches with exact strcmp; other strings and non-strings leave the mode unchanged.
static void set_mode(lua_State* L, zor_drawable_layout_container* lc, int v) {
    if (lua_type(L, v) != LUA_TSTRING) return;
    const char* t = lua_tostring(L, v);
    if (std::strcmp(t, "blance") == 0) lc->set_mode(1);
    else if (std::strcmp(t, "tightness") == 0) lc->set_mode(0);
}

// An unknown name leaves the orientation unchanged, because orientation_of answers -1 for it.
static void set_orientation(lua_State* L, zor_drawable_layout_container* lc, int v) {
    if (lua_type(L, v) != LUA_TSTRING) return;
    int o = orientation_of(lua_tostring(L, v));
    if (o >= 0) lc->set_orientation(o);
}

// Only the layout keys are listed here; registration layers them over the container keys inherited
// from the parent.
static const zor_qbind_key layout_keys[] = {
    {"interval", KEY_GET(qbind_push_float(L, layout_of(u)->get_interval())),
     KEY_SET(if (lua_type(L, v) == LUA_TNUMBER) layout_of(u)->set_interval(qbind_to_float(L, v))), 0},
    {"layout_size", KEY_GET(qbind_push_size(L, layout_of(u)->get_layout_size())), KEY_SET(zor_size s;
                                                                                        if (read_layout_size(L, v, s))
                                                                                            layout_of(u)->set_layout_size(s)),
     0},
    {"mode", KEY_GET(push_mode(L, layout_of(u)->get_mode())), KEY_SET(set_mode(L, layout_of(u), v)), 0},
    {"orientation", KEY_GET(push_orientation(L, layout_of(u)->get_orientation())),
     KEY_SET(set_orientation(L, layout_of(u), v)), 0},
    {"padding", KEY_GET(push_padding(L, layout_of(u))), KEY_SET(zor_drawable_side p;
                                                                  if (read_padding(L, v, p)) layout_of(u)->set_padding(p)),
     0},
    {nullptr, nullptr, nullptr, 0},
};

#undef KEY_GET
#undef KEY_SET

// Fixed text that shows none of the layout state.
static int layout_tostring(lua_State* L, zor_qbind_userdata*) {
    return qbind_push_cstr(L, "zor.drawable.layout_container {}");
}

// ---- module functions -----------------------------------------------------------------

static int f_create_container(lua_State* L) {
    // qbind_push_drawable retains the new node, so the script object holds its one reference.
    return qbind_push_drawable(L, new zor_drawable_container(), &zor_qbind_drawable_container_class);
}

// Finds the root object through the scene's user data, which qbind_open_drawable_containers sets.
// It answers nil when there is none.
static int f_root(lua_State* L) { return qbind_push_drawable_object(L, zor_drawable_scene::get_root_scene()); }

// A non-drawable argument is ignored without an error.
static int f_append_modal_drawable(lua_State* L) {
    if (zor_drawable_node* n = qbind_to_drawable(L, 1)) zor_drawable_scene::get_root_scene()->append_modal_drawable(n);
    return 0;
}

static int f_remove_modal_drawable(lua_State* L) {
    if (zor_drawable_node* n = qbind_to_drawable(L, 1)) zor_drawable_scene::get_root_scene()->remove_modal_drawable(n);
    return 0;
}

// The container makers and the root functions, ending with the null entry that luaL_Reg lists use.
extern const luaL_Reg qbind_drawable_container_functions[] = {
    {"create_container", f_create_container},
    {"create_layout_container", f_create_layout_container},
    {"root", f_root},
    {"append_modal_drawable", f_append_modal_drawable},
    {"remove_modal_drawable", f_remove_modal_drawable},
    {nullptr, nullptr},
};

// The parent is the base drawable class, and the mark hook walks the children.
const zor_qbind_class zor_qbind_drawable_container_class = qbind_drawable_describe_class(
    "zor.drawable.container", &zor_qbind_drawable_class, container_keys, qbind_drawable_container_mark,
    qbind_drawable_node_release, container_tostring);
// The layout class reuses the container hooks; its parent is the container class, so it inherits
// the container keys.
const zor_qbind_class zor_qbind_drawable_layout_class = qbind_drawable_describe_class(
    "zor.drawable.container.layout", &zor_qbind_drawable_container_class, layout_keys, qbind_drawable_container_mark,
    qbind_drawable_node_release, layout_tostring);
// The root class has its own mark hook, which adds the scene-held nodes, and its own release,
// which only unlinks the scene.
const zor_qbind_class zor_qbind_drawable_root_class = qbind_drawable_describe_class(
    "zor.drawable.root", &zor_qbind_drawable_container_class, root_keys, root_mark,
    root_release, root_tostring);

// Parents are registered before their children: container first, then layout and root. Each shared
// method closure is pushed and popped once, so it is made at open rather than on first read.
void qbind_open_drawable_containers(lua_State* L) {
    qbind_register_class(L, &zor_qbind_drawable_container_class);
    const lua_CFunction methods[] = {c_append_child,  c_insert_child,      c_set_child,   c_remove_child,
                                     c_moveto_child,  c_swap_child,        c_indexof_child, c_contain_child,
                                     c_get_child,     c_clear_children,    c_children_iterator, c_super};
    for (lua_CFunction fn : methods) {
        qbind_drawable_push_method(L, fn);
        lua_pop(L, 1);
    }
    qbind_register_class(L, &zor_qbind_drawable_layout_class);
    qbind_register_class(L, &zor_qbind_drawable_root_class);
    qbind_drawable_push_method(L, r_super);
    lua_pop(L, 1);

    // The engine owns the root scene: its script object takes no reference.
    zor_drawable_scene* scene = zor_drawable_scene::get_root_scene();
    // The scene is pushed through qbind_push_object rather than qbind_push_drawable, so no retain
    // is taken.
    qbind_push_object(L, scene, &zor_qbind_drawable_root_class);
    zor_qbind_userdata* u = qbind_get_userdata(L, -1);
    // This link lets qbind_push_drawable_object and script_object find the root's object.
    scene->set_user_data(u ? u->self : nullptr);
    root_state& s = roots();
    // Only the first open creates the barrier and the close hook; later opens reuse the barrier
    // bound to the first state.
    if (!s.barrier) {
        s.barrier = new scene_barrier(L);
        qbind_add_close_hook(L, close_root, nullptr);
    }
    scene->set_obj_barrier(s.barrier);
    s.root = zor_lval::from_stack(L, -1);
    // On the failure path, lua_setfield pops the object into the registry. On success it is popped
    // below, so both paths leave the stack as they found it.
    if (qbind_register_value(s.root) != 0) {
        // Without the register object the registry keeps the root alive.
        lua_setfield(L, LUA_REGISTRYINDEX, "zor.drawable.root.object");
        return;
    }
    lua_pop(L, 1);
}
