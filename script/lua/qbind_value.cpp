// Value references, handles, the register list and the host's state.
#include "script/qbind_value.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "script/lua/lua_host.h"
#include "script/lua/lua_internal.h"
#include "script/qbind_base.h"

// The constructor copies into this byte storage through tvalue(), so a TValue must fit its 16
// bytes and its alignment.
static_assert(sizeof(TValue) <= 16 && alignof(TValue) <= 8, "zor_qbind_value_ref keeps a TValue in 16 bytes");

typedef zor_list<zor_qbind_value_ref*> value_ref_list;

static value_ref_list* refs_of(lua_State* L) {
    return L ? static_cast<value_ref_list*>(*qbind_host_refs_slot(L)) : nullptr;
}

static TValue* tvalue(unsigned char* storage) { return reinterpret_cast<TValue*>(storage); }

// -- zor_qbind_value_ref --------------------------------------------------------

zor_qbind_value_ref::zor_qbind_value_ref(lua_State* L, const lua_TValue& value)
    : mpstate(L ? qbind_main_state(G(L)) : nullptr), mpentry(nullptr) {
    // The state kept is always the main state of L's global state, so references made on
    // coroutines join the main state's list.
    TValue* v = tvalue(mvalue);
    v->value = value.value;
    v->tt = value.tt;
    if (mpstate && G(mpstate)->closing) {
        // Made by a collection hook while the state closes: it would outlive it.
        detach();
        return;
    }
    // When the state has no list, mpentry stays null and qbind_close_state will not detach this
    // reference.
    if (value_ref_list* list = refs_of(mpstate)) mpentry = list->append(this);
}

// mpentry is null after detach; otherwise the list still exists, because qbind_close_state
// detaches every listed reference before deleting the list.
zor_qbind_value_ref::~zor_qbind_value_ref() {
    // Unlinks its own entry: constant time, whatever the number of references.
    if (mpentry) refs_of(mpstate)->remove_node(mpentry);
}

// Clears the node without unlinking it, because the caller deletes the whole list next; the nil
// value leaves mark and barrier no object to keep alive.
void zor_qbind_value_ref::detach() {
    mpstate = nullptr;
    mpentry = nullptr;
    setnilvalue(tvalue(mvalue));
}

int zor_qbind_value_ref::get_type() const { return ttype(get_value()); }

GCObject* zor_qbind_value_ref::get_gcobject() const {
    const TValue* v = get_value();
    return iscollectable(v) ? gcvalue(v) : nullptr;
}

// Raw equality: type tags must match, booleans compare by truth, numbers by value (so a NaN never
// equals itself), and collectable values by object identity.
bool zor_qbind_value_ref::operator==(const zor_qbind_value_ref& o) const {
    const TValue* a = get_value();
    const TValue* b = o.get_value();
    if (ttype(a) != ttype(b)) return false;
    switch (ttype(a)) {
        case LUA_TNIL: return true;
        case LUA_TBOOLEAN: return (bvalue(a) != 0) == (bvalue(b) != 0);
        case LUA_TNUMBER: return nvalue(a) == nvalue(b);
        case LUA_TLIGHTUSERDATA: return pvalue(a) == pvalue(b);
        case LUA_TSTRING: case LUA_TTABLE: case LUA_TFUNCTION:
        case LUA_TUSERDATA: case LUA_TTHREAD:
            return gcvalue(a) == gcvalue(b);
        default: return false;
    }
}

// -- zor_lval ---------------------------------------------------------------------

void zor_lval::reset() { mpref.reset(); }

// Two empty handles are equal, and an empty and a filled one are not; filled ones compare values,
// so separate references to one table are equal.
bool zor_lval::operator==(const zor_lval& o) const {
    if (mpref.get() == o.mpref.get()) return true;
    if (!mpref || !o.mpref) return false;
    return *mpref == *o.mpref;
}

lua_State* zor_lval::get_state() const { return mpref ? mpref->get_state() : nullptr; }

int zor_lval::get_type() const { return mpref ? mpref->get_type() : -1; }

int zor_lval::push() const {
    lua_State* L = get_state();
    if (!L) return 0;
    lua_pushtvalue(L, mpref->get_value());
    return 1;
}

// Only a thread of the same global state may receive the value; for any other state this answers 0
// and pushes nothing.
int zor_lval::push_on_state(lua_State* L) const {
    lua_State* own = get_state();
    if (!L || !own || G(L) != G(own)) return 0;
    lua_pushtvalue(L, mpref->get_value());
    return 1;
}

int zor_lval::push_function() const {
    return get_type() == LUA_TFUNCTION ? push() : 0;
}

int zor_lval::push_function_on_state(lua_State* L) const {
    return get_type() == LUA_TFUNCTION ? push_on_state(L) : 0;
}

void zor_lval::mark(global_State* g) const {
    lua_State* own = get_state();
    if (!own || G(own) != g) return;
    if (GCObject* o = mpref->get_gcobject()) zor_qbind_markobject(g, o);
}

void zor_lval::mark_own() const {
    if (lua_State* own = get_state()) mark(G(own));
}

// Used when the parent comes to hold this value, so that an incremental collection that has
// already marked the parent does not leave the value unmarked.
void zor_lval::barrier(GCObject* parent) const {
    lua_State* own = get_state();
    if (!own || !parent) return;
    if (GCObject* o = mpref->get_gcobject()) zor_qbind_objbarrier(G(own), parent, o);
}

zor_lval zor_lval::from_stack(lua_State* L, int index) {
    TValue v;
    lua_gettvalue(L, index, &v);
    return zor_lval(new zor_qbind_value_ref(L, v));
}

// Stack trace: [fn]; the key and a copy are pushed, lua_settable pops both into
// registry[lightuserdata fn], and the last pop leaves the stack as it was found. That registry
// entry keeps the function alive.
zor_lval zor_lval::from_cfunction(lua_State* L, lua_CFunction fn) {
    lua_pushcfunction(L, fn);
    zor_lval h = from_stack(L, -1);
    lua_pushlightuserdata(L, reinterpret_cast<void*>(fn));
    lua_pushvalue(L, -2);
    lua_settable(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    return h;
}

// -- the register list ------------------------------------------------------------

namespace {

// Handles listed here stay alive as long as the register userdata does, because its mark hook
// marks each one for the collecting state.
struct register_object {
    zor_list<zor_lval> list;   // its user data holds the register userdata's GCObject
    lua_State* state = nullptr;  // the state the register userdata lives in
};

register_object& the_register() {
    static register_object* r = new register_object;  // lives for the process
    return *r;
}

void mark_register(global_State* g, zor_qbind_userdata* self) {
    auto* list = static_cast<zor_list<zor_lval>*>(self->object);
    for (auto* n = list->get_head(); n; n = n->next) n->value.mark(g);
}

const zor_qbind_class register_class = {.name = "zor.qbind.register", .mark = mark_register};

}  // namespace

zor_list<zor_lval>& qbind_register_list() { return the_register().list; }

// Stack: [u] after the push; the key goes beneath it and lua_settable pops both into the registry,
// keeping u reachable. Opening again in the same state keeps the handles and replaces the
// userdata.
int qbind_open_register(lua_State* L) {
    register_object& r = the_register();
    lua_State* main = qbind_main_state(G(L));
    if (r.state && r.state != main) {
        // Another state held the register: its values cannot be kept here.
        r.list.clear();
    }
    qbind_register_class(L, &register_class);
    qbind_push_object(L, &r.list, &register_class);
    r.list.set_user_data(qbind_to_gcobject(L, -1));
    r.state = main;
    lua_pushlightuserdata(L, &r.list);
    lua_insert(L, -2);
    lua_settable(L, LUA_REGISTRYINDEX);
    return 0;
}

// The barrier comes before the append because the list is reached only through the register
// userdata, which an incremental collection may already have marked.
int qbind_register_value(const zor_lval& value) {
    register_object& r = the_register();
    lua_State* own = value.get_state();
    if (!own || !r.state || G(own) != G(r.state) || !r.list.get_user_data()) return -1;
    value.barrier(static_cast<GCObject*>(r.list.get_user_data()));
    return r.list.append(value) ? 0 : -1;
}

void qbind_unregister_value(const zor_lval& value) { the_register().list.remove(value); }

// Dropping the handles may end their references, which then unlink from the state's list;
// qbind_close_state runs this while that list still exists.
static void forget_register(lua_State* main) {
    register_object& r = the_register();
    if (r.state != main) return;
    r.list.clear();
    r.list.set_user_data(nullptr);
    r.state = nullptr;
}

// -- close hooks ------------------------------------------------------------------

namespace {

struct close_entry {
    lua_State* state;
    qbind_close_hook hook;
    void* data;
    bool operator==(const close_entry& o) const {
        return state == o.state && hook == o.hook && data == o.data;
    }
};

zor_list<close_entry>& close_hooks() {
    static zor_list<close_entry>* hooks = new zor_list<close_entry>;
    return *hooks;
}

}  // namespace

void qbind_add_close_hook(lua_State* L, qbind_close_hook hook, void* data) {
    if (!L || !hook) return;
    close_hooks().append(close_entry{qbind_main_state(G(L)), hook, data});
}

void qbind_remove_close_hook(lua_State* L, qbind_close_hook hook, void* data) {
    if (!L) return;
    close_hooks().remove(close_entry{qbind_main_state(G(L)), hook, data});
}

// Each entry is unlinked before its hook runs, and the search restarts at the head, so a hook that
// removes itself finds nothing and hooks added for this state during the run also run.
static void run_close_hooks(lua_State* main) {
    // A hook may add or remove hooks: take them one at a time.
    for (;;) {
        auto* n = close_hooks().get_head();
        while (n && n->value.state != main) n = n->next;
        if (!n) return;
        close_entry e = n->value;
        close_hooks().remove_node(n);
        e.hook(main, e.data);
    }
}

// -- the state --------------------------------------------------------------------

// The state's heap is bounded: a script (or a damaged compiled chunk that
// announces millions of constants) that asks for more than the limit gets
// Lua's memory error instead of taking the machine's memory.
struct heap_account {
    size_t used = 0;
    size_t limit = QBIND_DEFAULT_HEAP_LIMIT;
};

// Size 0 frees and answers null. Only growth is checked, so shrinking always succeeds: with limit
// 1000 and used 900, a block growing from 50 to 200 needs 150 more than the 100 left and gets
// null, which gives Lua its memory error.
static void* qbind_alloc(void* ud, void* p, size_t old_size, size_t size) {
    heap_account* heap = static_cast<heap_account*>(ud);
    if (size == 0) {
        free(p);
        heap->used -= (p ? old_size : 0);
        return nullptr;
    }
    const size_t held = p ? old_size : 0;
    if (size > held && size - held > heap->limit - heap->used) return nullptr;
    void* q = realloc(p, size);
    if (q) heap->used = heap->used - held + size;
    return q;
}

static int qbind_panic(lua_State* L) {
    const char* msg = lua_tostring(L, -1);
    fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", msg ? msg : "?");
    return 0;
}

// Null for a state with another allocator, so the limit functions answer false or 0 and closing
// deletes no account.
static heap_account* heap_of(lua_State* L) {
    void* ud = nullptr;
    lua_Alloc f = lua_getallocf(L, &ud);
    return f == qbind_alloc ? static_cast<heap_account*>(ud) : nullptr;
}

lua_State* qbind_state_factory(size_t heap_limit) {
    heap_account* heap = new heap_account;
    heap->limit = heap_limit > 0 ? heap_limit : QBIND_DEFAULT_HEAP_LIMIT;
    lua_State* L = lua_newstate(qbind_alloc, heap);
    if (!L) {
        delete heap;
        return nullptr;
    }
    lua_atpanic(L, qbind_panic);
    // Compiled chunks are not verified when loaded: scripts' own loaders
    // (loadstring, load, loadfile, dofile, require) take source only; the
    // engine's loader takes compiled chunks from the game's shipped files.
    lua_refusebinary(L, 1);
    return L;
}

void qbind_close_plain_state(lua_State* L) {
    if (!L) return;
    heap_account* heap = heap_of(L);
    // lua_close frees every block through qbind_alloc, which writes to the account, so the account
    // is deleted only afterwards.
    lua_close(L);
    delete heap;
}

bool qbind_set_heap_limit(lua_State* L, size_t bytes) {
    heap_account* heap = L ? heap_of(L) : nullptr;
    if (!heap || bytes == 0) return false;
    // Raising a low limit to current use keeps limit - used from underflowing in qbind_alloc: used
    // 5000 and a request of 4000 give limit 5000, which refuses growth until memory is freed.
    heap->limit = bytes < heap->used ? heap->used : bytes;
    return true;
}

size_t qbind_heap_used(lua_State* L) {
    heap_account* heap = L ? heap_of(L) : nullptr;
    return heap ? heap->used : 0;
}

lua_State* qbind_open_state(size_t heap_limit) {
    lua_State* L = qbind_state_factory(heap_limit);
    if (!L) return nullptr;
    *qbind_host_refs_slot(L) = new value_ref_list;
    qbind_set_udata_traverse(L, qbind_traverse_userdata);
    return L;
}

// Any thread works, and its main state is what gets closed. Hooks run first while everything is
// intact, the register drops its handles while the reference list still exists, and then the
// remaining references are detached before the list and the state go.
void qbind_close_state(lua_State* L) {
    if (!L) return;
    lua_State* main = qbind_main_state(G(L));
    run_close_hooks(main);
    forget_register(main);
    if (value_ref_list* list = refs_of(main)) {
        for (auto* n = list->get_head(); n; n = n->next) n->value->detach();
        delete list;
        *qbind_host_refs_slot(main) = nullptr;
    }
    qbind_close_plain_state(main);
}
