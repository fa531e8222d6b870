// The script host's Lua state and the engine's handles on Lua values.
//
// An engine object keeps the Lua values it needs (callbacks, parameter
// tables) as zor_lval fields. A handle does not keep its value alive by
// itself: the value lives while the userdata of the holding object is
// reachable, because the object's class marks its handles in its mark hook
// when the collector traverses that userdata. A value stored into an object
// whose userdata may already have been traversed needs zor_lval::barrier.
// Values that no userdata owns go to the register list.
#pragma once

#include <cstddef>
#include <exception>

#include "lua.h"

#include "engine/core/zor_list.h"
#include "engine/core/zor_object.h"
#include "engine/core/zor_ref.h"
#include "script/lua/lua_host.h"

// A reference-counted copy of one Lua value and the state it belongs to.
// Closing the state detaches it: the state becomes null and the value nil.
class zor_qbind_value_ref : public zor_object_ref {
public:
    zor_qbind_value_ref(lua_State* L, const lua_TValue& value);
    ~zor_qbind_value_ref() override;
    zor_qbind_value_ref(const zor_qbind_value_ref&) = delete;
    zor_qbind_value_ref& operator=(const zor_qbind_value_ref&) = delete;

    const char* get_class_name() const override { return "zor_qbind_value_ref"; }

    // Same type and the same value (strings by identity, which is content
    // equality for interned strings).
    bool operator==(const zor_qbind_value_ref& o) const;

    // The main thread of the state, or null once detached.
    lua_State* get_state() const { return mpstate; }
    const lua_TValue* get_value() const { return reinterpret_cast<const lua_TValue*>(mvalue); }
    int get_type() const;
    // The value's collectable object, or null for other values.
    GCObject* get_gcobject() const;
    void detach();

private:
    alignas(8) unsigned char mvalue[16];  // a lua_TValue
    lua_State* mpstate;
    zor_list<zor_qbind_value_ref*>::node* mpentry;  // our entry in the state's list
};

// A one-pointer handle on a value reference; empty by default.
class zor_lval {
public:
    zor_lval() {}
    zor_lval(const zor_lval& o) = default;
    ~zor_lval() = default;
    zor_lval& operator=(const zor_lval& o) = default;
    // Same reference, or (both non-empty) equal references.
    bool operator==(const zor_lval& o) const;
    bool operator!=(const zor_lval& o) const { return !(*this == o); }

    void reset();
    bool is_empty() const { return !mpref; }

    lua_State* get_state() const;
    // The value's Lua type (LUA_TNIL, LUA_TFUNCTION, ...); -1 when empty.
    int get_type() const;

    // Each push answers 1 when it pushed, 0 (and pushes nothing) otherwise.
    // Nothing is pushed for an empty handle or one whose state was closed;
    // the _on forms push only on a thread of the handle's own state.
    int push() const;
    int push_on_state(lua_State* L) const;
    int push_on(lua_State* L) const { return push_on_state(L); }
    int push_function() const;
    int push_function_on_state(lua_State* L) const;

    // Marks the value for the collector of `g` (mark hooks call this for each
    // handle they hold); nothing for other states or non-collectable values.
    void mark(global_State* g) const;
    void mark_own() const;
    // Write barrier from `parent` (the holder's userdata) to the value.
    void barrier(GCObject* parent) const;

    // A handle on a copy of the value at the index (nil for an invalid index).
    static zor_lval from_stack(lua_State* L, int index);
    // A handle on a new closure of fn, also kept in the registry under the
    // function's address (a later call replaces that entry).
    static zor_lval from_cfunction(lua_State* L, lua_CFunction fn);

    zor_qbind_value_ref* get_ref() const { return mpref.get(); }

private:
    explicit zor_lval(zor_qbind_value_ref* ref) : mpref(ref) {}
    zor_ref<zor_qbind_value_ref> mpref;
};

// The default bound of a state's Lua heap: far above what a game uses.
#define QBIND_DEFAULT_HEAP_LIMIT (size_t(1) << 30)

// A state with a bounded allocator (heap_limit bytes; 0 for
// QBIND_DEFAULT_HEAP_LIMIT) and a panic function that reports the error
// text. Close it with qbind_close_plain_state (or qbind_close_state for a
// host state) so the allocator's record goes too.
lua_State* qbind_state_factory(size_t heap_limit = 0);
void qbind_close_plain_state(lua_State* L);
// Sets the heap bound of a state made here (never below what it holds now);
// past it allocations fail and Lua raises its memory error.
bool qbind_set_heap_limit(lua_State* L, size_t bytes);
// Bytes the state's heap holds now.
size_t qbind_heap_used(lua_State* L);
// Makes the host's state: its value-reference list and the collector's
// traversal of engine userdata are set up; heap_limit as for
// qbind_state_factory. Null when out of memory.
lua_State* qbind_open_state(size_t heap_limit = 0);
inline lua_State* qbind_new_state(size_t heap_limit = 0) { return qbind_open_state(heap_limit); }
// Runs the state's close hooks, detaches every value reference of the state,
// frees the list and closes the state.
void qbind_close_state(lua_State* L);

// Hooks that hold the state (installed on engine objects that outlive it)
// register here and are called, once, when the state closes.
typedef void (*qbind_close_hook)(lua_State* L, void* data);
void qbind_add_close_hook(lua_State* L, qbind_close_hook hook, void* data);
void qbind_remove_close_hook(lua_State* L, qbind_close_hook hook, void* data);

// The register list: values that no userdata owns. qbind_open_register
// publishes it to a state (the base module set calls it); registering needs
// that first. register answers 0, or -1 when the value cannot be kept (empty
// handle, closed state, or no register object in the value's state).
int qbind_open_register(lua_State* L);
int qbind_register_value(const zor_lval& value);
void qbind_unregister_value(const zor_lval& value);
// The process-wide list behind the register object.
zor_list<zor_lval>& qbind_register_list();

// Saves the stack top and restores it when the scope ends. Every
// engine-to-Lua call runs under one around its protected call, so a failing
// per-frame callback cannot grow the stack. While a Lua error unwinds through
// the scope nothing is touched: the protected call that catches the error
// owns the stack then (it reads the message from the top) and resets it.
class qbind_stack_guard {
public:
    explicit qbind_stack_guard(lua_State* L)
        : mpstate(L), mitop(lua_gettop(L)), miunwinding(std::uncaught_exceptions()) {}
    ~qbind_stack_guard() {
        if (std::uncaught_exceptions() == miunwinding) lua_settop(mpstate, mitop);
    }
    qbind_stack_guard(const qbind_stack_guard&) = delete;
    qbind_stack_guard& operator=(const qbind_stack_guard&) = delete;
    int get_top() const { return mitop; }

private:
    lua_State* mpstate;
    int mitop;
    int miunwinding;
};
