/*
 * Runs script callbacks on a timer. zor_qbind_timer registers its on_loop and on_end members with
 * the timer service; they call the Lua functions held in mon_loop and mon_end with the timer and
 * mparams. qbind_push_timer creates the "zor.timer" userdata only on the first push and hands it a
 * counted reference. It records the userdata so later pushes return that same object, and timer_gc
 * takes the reference back and clears the record. The index hook serves properties and methods,
 * newindex checks and stores values, and mark keeps the stored Lua values alive.
 */
#include "script/qbind_timer.h"

#include "lauxlib.h"

#include "engine/core/zor_ref.h"
#include "engine/core/zor_timer.h"
#include "script/lua/lua_host.h"
#include "script/qbind_base.h"
#include "script/qbind_loader.h"

namespace {
extern const zor_qbind_class g_timer_class;
}  // namespace

zor_qbind_timer::zor_qbind_timer() : miinterval(0), miloop_count(0), miloop_total(0) {}

// Removing the registration means no timer callback can reach a deleted object.
zor_qbind_timer::~zor_qbind_timer() { zor_timer_remove(this); }

// The loop count restarts at 0 on each start. zor_timer_add answers 0 on success.
bool zor_qbind_timer::start() {
    miloop_count = 0;
    return zor_timer_add(this, zor_timer_member(&zor_qbind_timer::on_loop), zor_timer_member(&zor_qbind_timer::on_end),
                         miinterval, miloop_total) == 0;
}

void zor_qbind_timer::stop() { zor_timer_remove(this); }

// Unlike stop, it also zeroes the loop count.
void zor_qbind_timer::reset() {
    miloop_count = 0;
    zor_timer_remove(this);
}

bool zor_qbind_timer::is_running() { return zor_timer_exists(this); }

void zor_qbind_timer::set_interval(int ms) {
    // A non-positive interval is ignored, and the earlier one stays.
    if (ms <= 0) return;
    miinterval = ms;
    zor_timer_set_interval(this, ms);
}

// Only a running timer is touched. With 5 loops done, a new total of 3 removes the registration,
// and a total of 8 updates the service's total. A stopped timer only stores the value for the next
// start.
void zor_qbind_timer::set_loop_total(int total) {
    if (total == miloop_total) return;
    miloop_total = total;
    if (!zor_timer_exists(this)) return;
    if (total < miloop_count) zor_timer_remove(this);
    if (miloop_count < total) zor_timer_set_loop_total(this, total);
}

void zor_qbind_timer::on_loop() {
    // The count rises before the call, so the first callback sees 1.
    ++miloop_count;
    call(mon_loop, true);
}

void zor_qbind_timer::on_end() { call(mon_end, false); }

// Calls the callback with (timer, params[, loop count]); its status is not
// looked at and the stack is left as found.
void zor_qbind_timer::call(const zor_lval& callback, bool with_count) {
    // A slot that was cleared or never set holds no function, and the call is skipped.
    lua_State* L = callback.get_state();
    if (!L || callback.get_type() != LUA_TFUNCTION) return;
    // The callback may drop the last script reference and collect us.
    zor_ref<zor_qbind_timer> self(this);
    qbind_protected(L, [&](lua_State* S) {
        callback.push_function_on_state(S);
        qbind_push_timer(S, this);
        if (!mparams.push_on_state(S)) lua_pushnil(S);
        if (with_count) lua_pushinteger(S, miloop_count);
        lua_call(S, with_count ? 3 : 2, 0);
    });
}

// The stored GCObject is the timer's existing userdata. Reusing it gives one script object per
// timer, and the counted reference is given only once.
int qbind_push_timer(lua_State* L, zor_qbind_timer* t) {
    if (!t) return qbind_push_nil(L);
    if (t->get_user_data()) return qbind_push_gcobject(L, static_cast<GCObject*>(t->get_user_data()));
    qbind_push_object(L, t, &g_timer_class);
    qbind_give_counted(L, t);
    if (zor_qbind_userdata* u = qbind_get_userdata(L, -1)) t->set_user_data(u->self);
    return 1;
}

zor_qbind_timer* qbind_get_timer(lua_State* L, int index) {
    return static_cast<zor_qbind_timer*>(qbind_get_object(L, index, &g_timer_class));
}

// -- class hooks -----------------------------------------------------------------

static bool tail_equal(const zorcstringref& key, const char* name, bool fold) {
    // An empty key never matches. The first character must match exactly; the rest is compared by
    // equals with its flag set to !fold.
    if (key.get_length() <= 0 || key[0] != name[0]) return false;
    return zorcstringref(key.get_data() + 1, key.get_length() - 1).equals(zorcstringref(name + 1), !fold);
}

// Each state keeps one function value per method in its own registry (keyed
// by the C function), so `tm.start == tm.start` holds and the class keeps no
// per-state values of its own: any number of states can open it.
static void push_method(lua_State* L, lua_CFunction fn) {
    // The function is left on the stack. It is made and stored on the first lookup in a state, and
    // the registry copy is returned after that.
    lua_pushlightuserdata(L, reinterpret_cast<void*>(fn));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_pushcfunction(L, fn);
        lua_pushlightuserdata(L, reinterpret_cast<void*>(fn));
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
}

static int m_start(lua_State* L) {
    zor_qbind_timer* t = qbind_get_timer(L, 1);
    // Answers false for a non-timer argument or a refused registration.
    return qbind_push_bool(L, t && t->start());
}
static int m_stop(lua_State* L) {
    if (zor_qbind_timer* t = qbind_get_timer(L, 1)) t->stop();
    return 0;
}
static int m_reset(lua_State* L) {
    if (zor_qbind_timer* t = qbind_get_timer(L, 1)) t->reset();
    return 0;
}

static int push_handle(lua_State* L, const zor_lval& v) { return v.push_on_state(L) ? 1 : qbind_push_nil(L); }

// The property and method names are compared with fold true, and the callback and params names
// with fold false.
static int timer_index(lua_State* L, zor_qbind_userdata* self, const zorcstringref& key) {
    auto* t = static_cast<zor_qbind_timer*>(self->object);
    if (!t) return qbind_push_nil(L);
    if (tail_equal(key, "interval", true)) return qbind_push_sint(L, t->get_interval());
    if (tail_equal(key, "loop_count", true)) return qbind_push_sint(L, t->get_loop_count());
    if (tail_equal(key, "loop_total", true)) return qbind_push_sint(L, t->get_loop_total());
    if (tail_equal(key, "running", true)) return qbind_push_bool(L, t->is_running());
    if (tail_equal(key, "start", true)) return push_method(L, m_start), 1;
    if (tail_equal(key, "stop", true)) return push_method(L, m_stop), 1;
    if (tail_equal(key, "reset", true)) return push_method(L, m_reset), 1;
    if (tail_equal(key, "on_loop", false)) return t->mon_loop.get_type() == LUA_TFUNCTION ? push_handle(L, t->mon_loop) : qbind_push_nil(L);
    if (tail_equal(key, "on_end", false)) return t->mon_end.get_type() == LUA_TFUNCTION ? push_handle(L, t->mon_end) : qbind_push_nil(L);
    if (tail_equal(key, "params", false)) return push_handle(L, t->mparams);
    return qbind_push_nil(L);
}

// nil clears the slot. A function is stored, and the barrier tells the collector that this
// userdata now refers to it. Other types are ignored, and the earlier value stays.
static void store_callback(lua_State* L, zor_qbind_userdata* self, zor_lval& slot, int value) {
    if (lua_isnil(L, value)) {
        slot.reset();
    } else if (lua_isfunction(L, value)) {
        slot = zor_lval::from_stack(L, value);
        slot.barrier(self->self);
    }
}

// Keys here must match exactly, unlike the tail_equal matching in timer_index.
static void timer_newindex(lua_State* L, zor_qbind_userdata* self, const zorcstringref& key, int value) {
    auto* t = static_cast<zor_qbind_timer*>(self->object);
    if (!t) return;
    if (key == "interval") {
        if (lua_type(L, value) == LUA_TNUMBER && lua_tonumber(L, value) > 0) {
            double v = lua_tonumber(L, value);
            // Worked: 0.5 becomes 1, 2.9 becomes 2 and 1e12 becomes 2147483647. Zero, negatives
            // and NaN fail the > 0 test and are ignored.
            t->set_interval(v >= 2147483647.0 ? 2147483647 : (v < 1 ? 1 : static_cast<int>(v)));
        }
    } else if (key == "loop_total") {
        if (lua_type(L, value) == LUA_TNUMBER) {
            double v = lua_tonumber(L, value);
            // NaN becomes 0. Values are clamped to the int32 range and truncated, so -3.7 becomes
            // -3.
            int total = v != v ? 0 : v >= 2147483647.0 ? 2147483647 : v <= -2147483648.0 ? INT32_MIN : static_cast<int>(v);
            t->set_loop_total(total);
        }
    } else if (key == "on_loop") {
        store_callback(L, self, t->mon_loop, value);
    } else if (key == "on_end") {
        store_callback(L, self, t->mon_end, value);
    } else if (key == "params") {
        // Any value is stored here, nil included.
        t->mparams = zor_lval::from_stack(L, value);
        t->mparams.barrier(self->self);
    }
}

static int timer_eq(zor_qbind_userdata* a, zor_qbind_userdata* b) { return a->object == b->object; }

// The three stored values are reached only through this hook, so marking them keeps callbacks and
// params alive as long as the userdata is.
static void timer_mark(global_State* g, zor_qbind_userdata* self) {
    auto* t = static_cast<zor_qbind_timer*>(self->object);
    t->mon_end.mark(g);
    t->mon_loop.mark(g);
    t->mparams.mark(g);
}

static void timer_gc(lua_State*, zor_qbind_userdata* self) {
    // Taking the counted reference back into a local releases it when the function returns. The
    // cleared user data makes the next push create a new userdata.
    const zor_ref<zor_qbind_timer> t = qbind_take_counted(static_cast<zor_qbind_timer*>(self->object));
    if (!t) return;
    t->set_user_data(nullptr);
    self->object = nullptr;
}

static int timer_tostring(lua_State* L, zor_qbind_userdata*) { return qbind_push_cstr(L, "timer{  }"); }

namespace {

// The null entry ends the list.
const char* const timer_keys[] = {"interval", "loop_count", "loop_total", "running", "start", "stop",
                                  "reset",    "on_loop",    "on_end",     "params",  nullptr};
const zor_qbind_class g_timer_class = {
    .name = "zor.timer",
    .eq = timer_eq,
    .index = timer_index,
    .newindex = timer_newindex,
    .mark = timer_mark,
    .gc = timer_gc,
    .tostring = timer_tostring,
    .hook_keys = timer_keys,
};

}  // namespace

// Any arguments are ignored. The new timer has no interval, callbacks or params until a script
// sets them.
static int l_create(lua_State* L) { return qbind_push_timer(L, new zor_qbind_timer()); }

int qbind_open_timer(lua_State* L) {
    // An existing global `timer` table is reused, so its other fields are kept. The final pop
    // leaves the stack as found.
    lua_getglobal(L, "timer");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_createtable(L, 0, 0);
        lua_pushvalue(L, -1);
        lua_setglobal(L, "timer");
    }
    lua_pushcfunction(L, l_create);
    lua_setfield(L, -2, "create");
    lua_pop(L, 1);
    qbind_register_class(L, &g_timer_class);
    return 0;
}
