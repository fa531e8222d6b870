// The drawable module: the scene graph as scripts see it.
//
// Every node a script creates is one userdata of a "zor.drawable..." class;
// the userdata holds the script's one reference on the node and the node's
// user data points back at the userdata's collectable object, so the node has
// one script identity. A node in a tree stays alive for the collector through
// its parent's mark hook; the root object is registered and marks the whole
// tree plus every node the scene holds for touches and queued events. Lua
// values a node keeps (custom properties, listener functions) are marked by
// the node's mark hook.
//
// When the script ownership of a node ends (the "destory" method, or the
// collection of its userdata) the node is taken out of its parent and the
// modal list, its script listeners are detached and its script-held values
// dropped, so an engine holder that keeps the node alive (a touch path) can
// never call back into a collected Lua value.
#pragma once

#include "engine/core/zor_event.h"
#include "engine/scene/zor_drawable_node.h"
#include "script/qbind_base.h"
#include "script/qbind_loader.h"
#include "script/qbind_value.h"

class zor_drawable_container;

// -- classes -------------------------------------------------------------------

extern const zor_qbind_class zor_qbind_drawable_class;            // "zor.drawable"
extern const zor_qbind_class zor_qbind_drawable_container_class;  // "zor.drawable.container"
extern const zor_qbind_class zor_qbind_drawable_layout_class;     // "zor.drawable.container.layout"
extern const zor_qbind_class zor_qbind_drawable_root_class;       // "zor.drawable.root"
extern const zor_qbind_class zor_qbind_drawable_texture;          // "zor.drawable.texture"
extern const zor_qbind_class zor_qbind_drawable_particle;         // "zor.drawable.particle"
extern const zor_qbind_class zor_qbind_drawable_rectangle;        // "zor.drawable.rectangle"
extern const zor_qbind_class zor_qbind_drawable_line;             // "zor.drawable.line"
extern const zor_qbind_class zor_qbind_drawable_movieclip_class;  // "zor.drawable.movieclip"
extern const zor_qbind_class zor_qbind_drawable_textual;          // "zor.drawable.textual"
extern const zor_qbind_class zor_qbind_drawable_textbox;          // "zor.drawable.textbox"

// -- module ----------------------------------------------------------------------

// Registers the classes, the global `drawable` and the root object.
int qbind_open_drawable(lua_State* L);

// Pushes a new script object for a node just created (retaining it); nil for
// a null node. Answers 1.
int qbind_push_drawable(lua_State* L, zor_drawable_node* node, const zor_qbind_class* klass);
// Pushes the node's script object, nil when it has none. Answers 1.
int qbind_push_drawable_object(lua_State* L, zor_drawable_node* node);
// The node of a drawable object at the index, or null.
zor_drawable_node* qbind_to_drawable(lua_State* L, int index);
// Ends the script ownership of the object at the index. Answers 0.
int qbind_destroy_drawable(lua_State* L, int index);
// A node maker's refusal: the warning line of `maker` ("drawable.create_...")
// with the reason, then nil. Answers 1.
int qbind_drawable_refuse(lua_State* L, const char* maker, const std::string& reason);

// -- properties (class modules build on these) --------------------------------
//
// Every drawable class is described the one way: a const description made
// with qbind_drawable_describe_class (its own key table, parent, mark, gc and
// tostring hooks), passed to qbind_register_class after its parent's.
// A class lists only its own keys (zor_qbind_key: name, getter, setter, flags);
// registration puts them over the parent's, so a key the class does not read
// (write) is read (written) by the nearest ancestor that does. Method names a
// script may override take qbind_drawable_set_override as setter with
// QBIND_KEY_STORED. Reads of keys no class knows find the node's custom
// properties, writes of them store one.

// The node of a drawable userdata (null once its script ownership ended).
inline zor_drawable_node* qbind_drawable_of(zor_qbind_userdata* u) {
    return static_cast<zor_drawable_node*>(u->object);
}

// The class store of every drawable class: reads find custom properties
// (0 when there is none), writes no key takes become custom properties.
int qbind_drawable_custom_index(lua_State* L, zor_qbind_userdata* self, const zorcstringref& key);
void qbind_drawable_custom_newindex(lua_State* L, zor_qbind_userdata* self, const zorcstringref& key, int v);

constexpr zor_qbind_class qbind_drawable_describe_class(const char* name, const zor_qbind_class* parent,
                                                        const zor_qbind_key* keys, zor_qbind_class::mark_hook mark,
                                                        zor_qbind_class::gc_hook gc,
                                                        zor_qbind_class::tostring_hook tostring) {
    return zor_qbind_class{
        .name = name,
        .index = qbind_drawable_custom_index,
        .newindex = qbind_drawable_custom_newindex,
        .mark = mark,
        .gc = gc,
        .tostring = tostring,
        .parent = parent,
        .keys = keys,
    };
}

int qbind_get_custom_property(lua_State* L, zor_drawable_node* node, const zorcstringref& key);
void qbind_set_custom_property(lua_State* L, zor_drawable_node* node, const zorcstringref& key, int index);
void qbind_set_method_override(lua_State* L, zor_drawable_node* node, const zorcstringref& key, int index);
// The setter of an overridable method name: a function value is stored as
// the object's own method.
inline void qbind_drawable_set_override(lua_State* L, zor_qbind_userdata* u, const zorcstringref& key, int v) {
    qbind_set_method_override(L, qbind_drawable_of(u), key, v);
}

// Pushes the one closure of fn that every object shares. Answers 1.
int qbind_drawable_push_method(lua_State* L, lua_CFunction fn);
// The "super" method: (self, name, ...) with the name looked up in the key
// table of `klass` (no custom properties, no overrides), called with self and
// the rest. Answers the number of results.
int qbind_drawable_call_super(lua_State* L, const zor_qbind_class* klass);

// Hooks shared with the node classes.
void qbind_drawable_node_mark(global_State* g, zor_qbind_userdata* self);
void qbind_drawable_container_mark(global_State* g, zor_qbind_userdata* self);
void qbind_drawable_node_release(lua_State* L, zor_qbind_userdata* self);

// "append_listener" with the text-box proxy for "zor.event.type.textbox" types.
int qbind_drawable_append_listener(lua_State* L, bool textbox);

// How an event reaches a listener's third argument: qbind_push_event (the
// input-events module's objects) unless a test installs its own pusher.
typedef int (*qbind_drawable_event_pusher)(lua_State* L, zor_event* event);
void qbind_drawable_set_event_pusher(qbind_drawable_event_pusher pusher);

// -- listener proxies ------------------------------------------------------------

// Carries a Lua value into a node's listener list and calls it as
// f(node, target, event).
class zor_qbind_drawable_event_proxy : public zor_drawable_event_proxy {
public:
    zor_qbind_drawable_event_proxy(const zorcstringref& type, zor_drawable_node* node, bool capture,
                                   const zor_lval& function);
    const char* get_class_name() const override { return "zor_qbind_drawable_event_proxy"; }
    bool is_capture() const override { return mcapture != 0; }
    zorcstring get_type() const override { return mtype; }
    zor_drawable_node* get_target() const override { return mnode; }
    // Marks the held value; never allocates.
    void mark_callee() override { mfunction.mark_own(); }
    void invoke_on_owner(zor_event* event) override { invoke(mnode, event); }
    void invoke(zor_drawable_node* target, zor_event* event) override;

    // The node's script ownership ended: forget the node and the value.
    void detach();
    bool is_detached() const { return mnode == nullptr; }
    const zor_lval& get_function() const { return mfunction; }

protected:
    virtual int push_event(lua_State* L, zor_event* event);

private:
    uint8_t mcapture;
    zor_lval mfunction;
    zorcstring mtype;
    zor_drawable_node* mnode;
};

// The text-box variant: the third argument is always nil.
class zor_qbind_drawable_textbox_event_proxy : public zor_qbind_drawable_event_proxy {
public:
    using zor_qbind_drawable_event_proxy::zor_qbind_drawable_event_proxy;
    zor_drawable_node* get_node() const { return get_target(); }

protected:
    int push_event(lua_State* L, zor_event* event) override;
};
