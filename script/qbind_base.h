// The thin layer over the Lua stack that every script module is written
// against, and the one way engine objects reach scripts: a userdata carrying
// a zor_qbind_userdata record, whose metatable (one per class, kept in the
// registry under the class name) dispatches to the class descriptor's hooks.
#pragma once

#include <cstdint>
#include <string>

#include "lua.h"
#include "lauxlib.h"

#include "engine/core/zor_ref.h"
#include "engine/core/zorcstring.h"
#include "script/qbind_value.h"

struct zor_qbind_userdata;
struct zor_qbind_keytable;

// -- key tables ----------------------------------------------------------------
//
// A class lists its properties as one table of keys (name, getter, setter).
// Registration merges a class's keys over its parent's into one table per
// class; an access finds its entry by the hash Lua keeps for every string,
// so it neither copies the key nor compares it with more than one name.

// Pushes the key's value and answers 1.
typedef int (*zor_qbind_key_get)(lua_State* L, zor_qbind_userdata* self, const zorcstringref& key);
// Takes the value at stack index `value`.
typedef void (*zor_qbind_key_set)(lua_State* L, zor_qbind_userdata* self, const zorcstringref& key, int value);

enum {
    // The getter (setter) also answers the name written with its letters
    // after the first in any case ("currentFrame": "currentframe",
    // "cURRENTFRAME"); the first letter is as written.
    QBIND_KEY_FOLD_GET = 1,
    QBIND_KEY_FOLD_SET = 2,
    // The setter may leave the value in the class's own store (the one its
    // index and newindex hooks keep, e.g. a node's custom properties): reads
    // of the key ask the index hook first.
    QBIND_KEY_STORED = 4,
    // With FOLD_GET or FOLD_SET: the first letter is folded too ("DESTORY").
    QBIND_KEY_FOLD_FIRST = 8,
};

struct zor_qbind_key {
    const char* name;       // null ends a list
    zor_qbind_key_get get;  // null: this class does not read the key (its parent's getter may)
    zor_qbind_key_set set;  // null: this class does not write it; qbind_key_read_only: a write changes nothing
    unsigned flags;
};

// Shortcuts of number keys, taken by the VM without a call to the class's
// getter or setter (a bare field read costs a few times less). Each must do
// exactly what its key's getter answers (setter does with a number); false
// leaves the access to them. They may not touch the Lua state. A class that
// gives a key its own getter (setter) drops the shortcut it inherits.
typedef bool (*zor_qbind_number_get)(zor_qbind_userdata* self, lua_Number* value);
typedef bool (*zor_qbind_number_set)(zor_qbind_userdata* self, lua_Number value);

struct zor_qbind_number_key {
    const char* name;  // null ends a list; the key's name as written
    zor_qbind_number_get get;
    zor_qbind_number_set set;
};

// The setter of a key that scripts may read but not write.
void qbind_key_read_only(lua_State* L, zor_qbind_userdata* self, const zorcstringref& key, int value);

enum {
    // The payload is the class's own record (a value type such as "zor.spot"),
    // not a zor_qbind_userdata: the metatable gets no "__classname" and no
    // hook trampolines, only the methods and metamethods lists (and "__class",
    // the descriptor, for tools that list the script API). A value class
    // without methods may have keys: its "__index"/"__newindex" then read and
    // write them, the getters and setters seeing a record whose `object` is
    // the value's payload; other names read nil and writes to them do nothing.
    QBIND_CLASS_VALUE = 1,
    // The metatable is not recorded in registry["zor.typetable"], so
    // qbind_type_name answers "unknown" for its values.
    QBIND_CLASS_UNTYPED = 2,
};

// A class of script values as scripts see it. A module describes each of its
// classes once, as a const aggregate in static storage that names the fields
// it sets (the rest keep their defaults: absent), and registers it with
// qbind_register_class: the one way a metatable is made. A null hook is
// absent: its metamethod is not installed. The description holds nothing a
// run writes: what registration derives from it (the merged key table) is
// kept by the registration, and the metatable by each state's registry.
//
// Property access: with a key table (keys set here or on an ancestor) a read
// takes the key's getter, a write its setter; the index hook answers the keys
// the table does not read (and first, for QBIND_KEY_STORED keys), answering 0
// when it has no value; the newindex hook takes the writes the table does not.
// Without a key table the hooks answer every key.
//
// A class whose hooks answer a fixed set of names lists them in `hook_keys`: only
// those names reach an object class's hooks, so the list is the whole set, and
// tools that list the script API read it with qbind_class_key_names. Classes
// whose hooks answer any name (a store record's fields) leave it null.
struct zor_qbind_class {
    typedef int (*eq_hook)(zor_qbind_userdata* a, zor_qbind_userdata* b);
    typedef int (*index_hook)(lua_State* L, zor_qbind_userdata* self, const zorcstringref& key);
    typedef void (*newindex_hook)(lua_State* L, zor_qbind_userdata* self, const zorcstringref& key, int value_index);
    typedef void (*mark_hook)(global_State* g, zor_qbind_userdata* self);
    typedef void (*gc_hook)(lua_State* L, zor_qbind_userdata* self);
    typedef int (*tostring_hook)(lua_State* L, zor_qbind_userdata* self);

    const char* name = nullptr;       // registry key of the class metatable, e.g. "zor.timer"
    eq_hook eq = nullptr;             // equality of two objects of classes with the same name
    index_hook index = nullptr;       // property read; answers the number of pushed results
    newindex_hook newindex = nullptr;  // property write; the value is at stack index 3
    mark_hook mark = nullptr;         // marks the object's Lua values (zor_lval::mark)
    gc_hook gc = nullptr;             // the userdata is being collected
    tostring_hook tostring = nullptr;  // text form; answers the number of pushed results
    const zor_qbind_class* parent = nullptr;  // the base class's description, for modules that derive

    const zor_qbind_key* keys = nullptr;       // the class's own keys, ended by a null name
    const luaL_Reg* methods = nullptr;         // value classes: the table set as "__index"
    const luaL_Reg* metamethods = nullptr;     // value classes: metamethods set as they stand
    unsigned flags = 0;                        // QBIND_CLASS_...
    const zor_qbind_number_key* number_keys = nullptr;  // shortcuts of some of the keys, ended by a null name
    const char* const* hook_keys = nullptr;    // the names the hooks answer, ended by a null name (see above)
};

#define QBIND_USERDATA_MAGIC 0x39ab893fu

// The payload of every userdata that carries an engine object.
struct zor_qbind_userdata {
    uint32_t magic;                  // QBIND_USERDATA_MAGIC
    const zor_qbind_class* klass;    // the class the object was pushed as
    void* object;                    // the engine object; a gc hook sets it to null when it releases it
    GCObject* self;                  // the userdata's own collectable object
    const zor_qbind_keytable* keys;  // the class's merged key table (null: none), read on every access
};

// -- classes and objects -----------------------------------------------------

// Creates (or finds) the class metatable registry[name] and records it in
// registry["zor.typetable"] (not for QBIND_CLASS_UNTYPED). An object class
// gets "__class", "__classname" and one trampoline per hook that is set; a
// value class its methods table as "__index" and its metamethods. Makes the
// class's merged key table once per process (its parent's first): it follows
// from the description alone. Leaves the stack as found.
void qbind_register_class(lua_State* L, const zor_qbind_class* c);
// The entry a key takes in a class's key table: its getter and setter for
// that spelling (null when the class chain has none) and whether a read asks
// the index hook first. False when the table has no such key.
struct zor_qbind_key_hit {
    zor_qbind_key_get get;
    zor_qbind_key_set set;
    bool stored;
};
bool qbind_find_key(const zor_qbind_class* c, const zorcstringref& key, zor_qbind_key_hit* hit);
// The names of a class's key table (its own keys and its ancestors') and of
// its `hook_keys`, in no fixed order: stores up to `capacity` of them and
// answers how many there are (0 for a class with neither). For tools that list
// the script API.
int qbind_class_key_names(const zor_qbind_class* c, const char** names, int capacity);
// Whether a name may reach the class's hooks: any name without `hook_keys`,
// else a listed one (its first character as written, the rest in any ASCII
// case, as the timer's keys are read).
bool qbind_hook_takes_key(const zor_qbind_class* c, const char* key, size_t length);
// Pushes the object as a new userdata of the class (nil for a null object).
// The object is neither retained nor copied. Answers 1.
int qbind_push_object(lua_State* L, void* object, const zor_qbind_class* c);
// When the push just made left a userdata on the stack, hands it its own
// reference to the counted object; the class's gc hook takes it back with
// qbind_take_counted. The one place a script object's count is taken.
template <typename T>
void qbind_give_counted(lua_State* L, T* object) {
    if (object && lua_isuserdata(L, -1)) zor_ref<T>(object).detach();
}
// Takes back the reference a script object holds (its object slot, which the
// caller has read and empties): the answer releases it when it goes.
template <typename T>
zor_ref<T> qbind_take_counted(T* object) {
    return zor_ref<T>::adopt(object);
}
// Pushes a counted object as a new userdata of the class that owns one
// reference, which the class's gc hook gives back: the one place a script
// object takes its reference. The reference is taken only once the userdata
// exists (a failed allocation raises, a class this state never registered
// gives nil), and a new object that nobody else holds then goes. Answers 1.
template <typename T>
int qbind_push_counted(lua_State* L, T* object, const zor_qbind_class* c) {
    const zor_ref<T> hold(object);
    qbind_push_object(L, object, c);
    qbind_give_counted(L, object);
    return 1;
}
// The value at the index is an engine userdata of exactly that class.
bool qbind_is_object(lua_State* L, int index, const zor_qbind_class* c);
// The object of an engine userdata of exactly that class (by descriptor or
// by name), or null.
void* qbind_get_object(lua_State* L, int index, const zor_qbind_class* c);
void* qbind_get_object_by_name(lua_State* L, int index, const char* name);
// The record of any engine userdata, or null. Only userdata that the host
// made carry one: a script cannot forge it with a buffer of the same length.
zor_qbind_userdata* qbind_get_userdata(lua_State* L, int index);

// The collector's traversal of engine userdata: calls the class's mark hook.
void qbind_traverse_userdata(global_State* g, void* payload, size_t length);

// -- reads and tests ----------------------------------------------------------
//
// Calls that are one Lua API call are written as that call; these add a test
// or a conversion to the engine's types.

// A string, a number or a "zor.wstr" value.
bool qbind_is_string(lua_State* L, int index);
// A full userdata whose metatable is registry[name]; the stack is left as found.
bool qbind_is_udata(lua_State* L, int index, const char* name);

// A number narrowed to the engine's int (its integer part held inside the int
// range, NaN 0), uint32 (see qbind_double_to_uint32) and float.
int qbind_to_sint(lua_State* L, int index);
unsigned int qbind_to_uint(lua_State* L, int index);
float qbind_to_float(lua_State* L, int index);
// A position counted from `first` (1: a child, a frame; 0 for the movie
// clip's current_frame and bind_func_onframe) narrowed as qbind_to_sint and
// counted from 0. NaN names nothing (-1), and the bottom of the int range
// stays there (it names nothing either way) instead of overflowing.
int qbind_to_index(lua_State* L, int index, int first = 1);
// The text of a string or number value, null for every other value.
const char* qbind_to_cstr(lua_State* L, int index);

// A call a module function refused (a file that is missing or does not
// decode, an argument of a wrong type): one line on standard error,
// "vantrel: warning: FUNCTION: REASON (FILE:LINE)" with the calling script's
// position, once per function and calling line, so that the refusal does not
// pass in silence. What the function answers is not changed.
void qbind_warn_refused(lua_State* L, const char* function, const std::string& reason);
// Forgets the refusals written (a close hook of every state the base opens).
void qbind_forget_refusals(lua_State* L, void* data);
// The reason text for a missing or undecodable file: "cannot read PATH"
// when nothing is there, else "cannot decode PATH".
std::string qbind_file_reason(const zorcstringref& path);
// The reason text for argument `index` of a wrong type: "argument N is a
// TYPE, not WANTED".
std::string qbind_type_reason(lua_State* L, int index, const char* wanted);

// Pushes answer 1, a module function's result count.
int qbind_push_nil(lua_State* L);
int qbind_push_bool(lua_State* L, bool v);
int qbind_push_sint(lua_State* L, int v);
int qbind_push_uint(lua_State* L, unsigned int v);
int qbind_push_float(lua_State* L, float v);
int qbind_push_number(lua_State* L, double v);
// A NUL-terminated string, nil for null.
int qbind_push_cstr(lua_State* L, const char* s);
// (text, n) with the NUL-terminated length when n is negative; nil for null.
int qbind_push_cstr_n(lua_State* L, const char* s, int n);
// The bytes of a view, nil when its data is null.
int qbind_push_cstrref(lua_State* L, const zorcstringref& s);

// Pushes the global of that name (the name's length counts).
void qbind_get_global(lua_State* L, const zorcstringref& name);
void qbind_set_global_sint(lua_State* L, const char* name, int v);
void qbind_set_global_cstr(lua_State* L, const char* name, const char* v);

// Field setters on the table at the index; a negative index keeps naming the
// same table while the value is pushed.
void qbind_set_field_sint(lua_State* L, int index, const char* name, int v);
void qbind_set_field_uint(lua_State* L, int index, const char* name, unsigned int v);
void qbind_set_field_number(lua_State* L, int index, const char* name, double v);
void qbind_set_field_cstr(lua_State* L, int index, const char* name, const char* v);
void qbind_set_field_string(lua_State* L, int index, const zorcstring& name, const zorcstringref& v);
void qbind_set_field_pointer(lua_State* L, int index, const char* name, void* p);
void qbind_set_field_function(lua_State* L, int index, const char* name, lua_CFunction fn);
void qbind_set_field_library(lua_State* L, int index, const char* name, const luaL_Reg* list);

// Pushes a table with one closure per (name, function) pair of the list (ended
// by a null name). With upvalues > 0 the top `upvalues` values are shared by
// every closure and are popped.
int qbind_new_library(lua_State* L, const luaL_Reg* list, int upvalues);
// The same table stored as the global `name`.
void qbind_register_library(lua_State* L, const char* name, const luaL_Reg* list, int upvalues);

// Raises "bad argument #n to 'f' (message)" when the condition is false.
void qbind_arg_check(lua_State* L, bool condition, int arg, const char* message);
// False for an index outside -top..top; otherwise stores the integer, raising
// the standard argument error for a non-number.
bool qbind_read_uint(lua_State* L, int index, unsigned int* out);
// Reads an optional integer argument into `out`: `def` when it is absent or
// nil, else the number's integer part held inside the int range (NaN 0),
// raising an error for a value that is not a number. Answers 1.
int qbind_read_sint_opt(lua_State* L, bool present, int index, int* out, int def);
// Bytes [start, start+count) (count < 0: to the end) of a string or number
// value into out; false for a bad index, another type or start past the end.
bool qbind_read_cstring_range(lua_State* L, int index, zorcstring& out, int start, int count);
// "nil", "bool", "pointer", "number", "cstring", "table", "function",
// "threed", "none", the class name recorded for a userdata's metatable, or
// "unknown". The stack is left as found.
zorcstring qbind_type_name(lua_State* L, int index);
