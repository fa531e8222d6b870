// The host's additions to the Lua 5.1 core: copies of tagged values,
// collector marks and write barriers for values held by engine objects,
// userdata made by the host (recognised by a tag in the userdata header that
// scripts cannot set) and the hook through which the collector traverses them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lua.h"

struct lua_TValue;
struct global_State;
union GCObject;

// Pushes a copy of a tagged value.
void lua_pushtvalue(lua_State* L, const lua_TValue* value);
// Copies the value at a stack index (nil for an invalid index) into `out`.
void lua_gettvalue(lua_State* L, int index, lua_TValue* out);

// Marks a collectable object that is still white. Only acts while the
// collector is marking (mark hooks run then); a null object is a fault.
void zor_qbind_markobject(global_State* g, GCObject* object);
// Forward write barrier from a non-table parent to a child it now holds:
// needed when the parent may already have been traversed in this cycle.
void zor_qbind_objbarrier(global_State* g, GCObject* parent, GCObject* child);
void zor_qbind_objbarrier_state(lua_State* L, GCObject* parent, GCObject* child);
inline void qbind_objbarrier(lua_State* L, GCObject* parent, GCObject* child) {
    zor_qbind_objbarrier_state(L, parent, child);
}

// Pushes a collectable object as a value of its own type; answers 1.
int qbind_push_gcobject(lua_State* L, GCObject* object);
// The collectable object at an index (string, table, function, userdata,
// thread), or null.
GCObject* qbind_to_gcobject(lua_State* L, int index);

global_State* qbind_global_state(lua_State* L);
// Memory that script values own outside the Lua heap (a buffer's storage, a
// texture's pixels, the quads a drawn text node keeps): counted as the
// collector's own bytes while it lives, so dropping such values starts
// collections as dropping Lua strings would. `delta` is added when storage
// is made and taken back when it is freed. Storage made is also due for
// collector steps (qbind_gc_external_step): Lua 5.1's steps do a fixed amount
// of work per heap allocation, so values that are small on the heap but hold
// much outside it would otherwise pile up, large ones and many small ones
// alike, and the collector's pause would grow with them. Only counts: safe
// where no collector step may run (while the scene is drawn).
void qbind_gc_external_bytes(global_State* g, int64_t delta);
// Takes the steps storage counted since the last step made due: each time
// that storage reaches 64 KiB, a collector step of its size. Called where a
// step may run (it may run finalizers): right after a script's call made the
// storage, and at each frame's tick for storage counted while the scene was
// drawn. While a script has stopped the collector it takes none: the
// storage counted meanwhile is stepped for once the collector runs again.
void qbind_gc_external_step(lua_State* L);
// Whether storage counted since the last step is due for one (never while
// the collector is stopped).
bool qbind_gc_external_due(lua_State* L);
// The main thread of a global state.
lua_State* qbind_main_state(global_State* g);

// Called by the collector for every traversed host userdata, with the payload.
typedef void (*qbind_udata_traverse)(global_State* g, void* payload, size_t length);
void qbind_set_udata_traverse(lua_State* L, qbind_udata_traverse hook);

// Number fields of host userdata read and written by the VM without a call:
// while a host userdata's __index is `index` (its __newindex `newindex`), a
// read of a string key asks `get` first and a write of a number `set`; each
// answers 0 to leave the access to the metamethod. Neither may touch the
// Lua state: they run in the middle of an instruction.
typedef int (*qbind_field_get)(void* payload, size_t length, const char* key, size_t key_length,
                               unsigned int hash, lua_Number* value);
typedef int (*qbind_field_set)(void* payload, size_t length, const char* key, size_t key_length,
                               unsigned int hash, lua_Number value);
void qbind_set_field_shortcuts(lua_State* L, lua_CFunction index, qbind_field_get get, lua_CFunction newindex,
                               qbind_field_set set);

// Pushes a new full userdata of `length` bytes carrying the host tag; answers
// the payload and stores the userdata's collectable object in `self`.
void* qbind_new_host_udata(lua_State* L, size_t length, GCObject** self);
// The payload of the host userdata at an index (its length in `length`), or
// null for any other value, including script userdata of the same length.
void* qbind_host_udata(lua_State* L, int index, size_t* length);

// The text of the string at a stack index, with its length and the hash Lua
// keeps for it; null for any other value (numbers included). For the key
// tables of script classes: a key is found without copying or hashing it.
const char* qbind_string_at(lua_State* L, int index, size_t* length, unsigned int* hash);
// Lua's hash of a byte string: what qbind_string_at answers for the same bytes.
unsigned int qbind_string_hash(const char* s, size_t length);

// The host's slot in the global state for its value-reference list.
void** qbind_host_refs_slot(lua_State* L);

// The collector's phase and an object's colour, for tests and diagnostics.
enum qbind_gc_phase { QBIND_GC_PAUSE, QBIND_GC_PROPAGATE, QBIND_GC_SWEEPSTRING, QBIND_GC_SWEEP, QBIND_GC_FINALIZE };
int qbind_gc_phase(lua_State* L);
enum qbind_gc_color { QBIND_GC_WHITE, QBIND_GC_GRAY, QBIND_GC_BLACK };
int qbind_gc_color(const GCObject* object);
