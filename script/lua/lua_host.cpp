/*
 * Adds host services on top of Lua 5.1's internal records. These copy tagged values to and from
 * the stack, mark objects and apply write barriers for values held by engine objects, and count
 * memory held outside the heap so that extra collector steps are taken. It also makes and
 * recognises host-tagged userdata and reads strings with the hash Lua stores. Several functions
 * store hooks and counters in host fields of global_State (hostpending, hosttraverse, hostindexfn,
 * hostget, hostrefs), which the collector and VM read later.
 */
#include "script/lua/lua_host.h"

#include "script/lua/lua_internal.h"

void lua_pushtvalue(lua_State* L, const lua_TValue* value) {
    luaA_pushobject(L, value);
}

// The value at a positive index of the running function's frame without
// copying it (null past the top); other indices take the copying road.
static const TValue* frame_value(lua_State* L, int index, TValue* scratch) {
    if (index > 0) {
        // Index 1 is the frame's first slot, so index - 1 from base. A slot at or past top gives
        // null rather than the nil that lua_gettvalue would copy.
        const TValue* o = L->base + (index - 1);
        return o < L->top ? o : nullptr;
    }
    lua_gettvalue(L, index, scratch);
    return scratch;
}

void lua_gettvalue(lua_State* L, int index, lua_TValue* out) {
    // Pushing, copying and then popping leaves the stack height as it was.
    lua_pushvalue(L, index);  // an invalid index pushes nil
    setobj(L, out, L->top - 1);
    L->top--;
}

void zor_qbind_markobject(global_State* g, GCObject* object) {
    if (object == nullptr) luaC_checkfailed("null object marked");
    // Outside the propagate phase nothing is marked.
    if (g->gcstate != GCSpropagate) return;
    luaC_markobject(g, object);
}

void zor_qbind_objbarrier(global_State* g, GCObject* parent, GCObject* child) {
    if (parent == nullptr || child == nullptr) luaC_checkfailed("write barrier on a null object");
    // Only a black parent holding a white child breaks the marking invariant, so every other pair
    // needs nothing.
    if (!isblack(parent) || !iswhite(child)) return;
    if (isdead(g, child)) luaC_checkfailed("write barrier stores a dead object");
    if (g->gcstate == GCSpause || g->gcstate == GCSfinalize)
        luaC_checkfailed("black parent outside the mark and sweep phases");
    // Tables take Lua's backward barrier instead, which re-grays the table.
    if (parent->gch.tt == LUA_TTABLE) luaC_checkfailed("forward write barrier on a table");
    if (g->gcstate == GCSpropagate)
        luaC_markobject(g, child);
    else  // sweeping: the child joins the survivors of this cycle
        child->gch.marked = cast_byte((child->gch.marked & ~WHITEBITS) | luaC_white(g));
}

void zor_qbind_objbarrier_state(lua_State* L, GCObject* parent, GCObject* child) {
    zor_qbind_objbarrier(G(L), parent, child);
}

int qbind_push_gcobject(lua_State* L, GCObject* object) {
    TValue v;
    v.value.gc = object;
    // The type tag comes from the object's own header, so object must not be null.
    v.tt = object->gch.tt;
    luaA_pushobject(L, &v);
    return 1;
}

GCObject* qbind_to_gcobject(lua_State* L, int index) {
    TValue v;
    lua_gettvalue(L, index, &v);
    // Nil, booleans, numbers and light userdata are not collectable and give null.
    switch (ttype(&v)) {
        case LUA_TSTRING: case LUA_TTABLE: case LUA_TFUNCTION:
        case LUA_TUSERDATA: case LUA_TTHREAD:
            return gcvalue(&v);
        default:
            return nullptr;
    }
}

global_State* qbind_global_state(lua_State* L) { return G(L); }

namespace {
const lu_mem external_step_bytes = 64 * 1024;
}

void qbind_gc_external_bytes(global_State* g, int64_t delta) {
    if (!g || delta == 0) return;
    if (delta > 0) {
        // totalbytes is what the collector compares with its threshold, while hostpending collects
        // the debt that qbind_gc_external_step pays.
        g->totalbytes += lu_mem(delta);
        g->hostpending += lu_mem(delta);
    } else {
        const lu_mem less = lu_mem(-delta);
        // Clamped at 0 so that freeing more than was counted cannot wrap. Frees never reduce
        // hostpending.
        g->totalbytes = g->totalbytes > less ? g->totalbytes - less : 0;
    }
}

// collectgarbage("stop") parks the threshold out of reach, so no allocation
// steps then; the storage's steps wait likewise, and the debt counted
// meanwhile is paid once "restart" brings the threshold back.
bool qbind_gc_external_due(lua_State* L) {
    // A GCthreshold of MAX_LUMEM is how a stopped collector shows here.
    return L && G(L)->hostpending >= external_step_bytes && G(L)->GCthreshold != MAX_LUMEM;
}

void qbind_gc_external_step(lua_State* L) {
    if (!qbind_gc_external_due(L)) return;
    global_State* g = G(L);
    const lu_mem kilobytes = g->hostpending >> 10;
    // The counter is reset before lua_gc runs, so storage counted by finalizers during the step is
    // kept for the next step. For example, 200 KiB pending gives a step of 200.
    g->hostpending = 0;
    // The count is clamped to INT32_MAX because lua_gc takes an int.
    lua_gc(L, LUA_GCSTEP, static_cast<int>(kilobytes < lu_mem(INT32_MAX) ? kilobytes : lu_mem(INT32_MAX)));
}

lua_State* qbind_main_state(global_State* g) { return g->mainthread; }

void qbind_set_udata_traverse(lua_State* L, qbind_udata_traverse hook) { G(L)->hosttraverse = hook; }

void qbind_set_field_shortcuts(lua_State* L, lua_CFunction index, qbind_field_get get, lua_CFunction newindex,
                               qbind_field_set set) {
    global_State* g = G(L);
    // A shortcut function is recorded only together with its callback, so a null get or set turns
    // that shortcut off.
    g->hostindexfn = get ? index : nullptr;
    g->hostget = get;
    g->hostnewindexfn = set ? newindex : nullptr;
    g->hostset = set;
}

void* qbind_new_host_udata(lua_State* L, size_t length, GCObject** self) {
    void* payload = lua_newuserdata(L, length);
    // lua_newuserdata leaves the new userdata at the top, and its header sits just before the
    // payload.
    Udata* u = rawuvalue(L->top - 1);
    u->uv.hosttag = 1;
    if (self) *self = obj2gco(u);
    return payload;
}

void* qbind_host_udata(lua_State* L, int index, size_t* length) {
    TValue scratch;
    const TValue* v = frame_value(L, index, &scratch);
    if (!v || !ttisuserdata(v)) return nullptr;
    Udata* u = rawuvalue(v);
    // Userdata made by scripts carry no host tag and give null.
    if (!u->uv.hosttag) return nullptr;
    if (length) *length = u->uv.len;
    return u + 1;
}

const char* qbind_string_at(lua_State* L, int index, size_t* length, unsigned int* hash) {
    TValue scratch;
    const TValue* v = frame_value(L, index, &scratch);
    if (!v || !ttisstring(v)) return nullptr;
    const TString* ts = rawtsvalue(v);
    *length = ts->tsv.len;
    *hash = ts->tsv.hash;
    return getstr(ts);
}

unsigned int qbind_string_hash(const char* s, size_t length) {
    // The same steps as luaS_newlstr.
    unsigned int h = static_cast<unsigned int>(length);
    // For long strings only every step-th byte is taken, counting from the end. For example,
    // length 100 gives step 4 and reads bytes 99, 95, and so on, so the loop must match
    // luaS_newlstr exactly.
    size_t step = (length >> 5) + 1;
    for (size_t l1 = length; l1 >= step; l1 -= step)
        h = h ^ ((h << 5) + (h >> 2) + static_cast<unsigned char>(s[l1 - 1]));
    return h;
}

void** qbind_host_refs_slot(lua_State* L) { return &G(L)->hostrefs; }

int qbind_gc_phase(lua_State* L) {
    switch (G(L)->gcstate) {
        case GCSpropagate: return QBIND_GC_PROPAGATE;
        case GCSsweepstring: return QBIND_GC_SWEEPSTRING;
        case GCSsweep: return QBIND_GC_SWEEP;
        case GCSfinalize: return QBIND_GC_FINALIZE;
        // The pause state and any state not listed map to QBIND_GC_PAUSE.
        default: return QBIND_GC_PAUSE;
    }
}

int qbind_gc_color(const GCObject* object) {
    if (isblack(object)) return QBIND_GC_BLACK;
    if (iswhite(object)) return QBIND_GC_WHITE;
    // An object that is neither black nor white is gray.
    return QBIND_GC_GRAY;
}
