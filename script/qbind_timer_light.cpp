/*
 * Runs script timers on the engine's timer service and ties their lifetime to Lua's collector. A
 * script function builds a zor_qbind_timer_light and starts it, then qbind_push_timer_light gives
 * it a userdata that owns one count. A started timer also joins its state's service list, and the
 * service's userdata, kept in the registry, marks every listed timer, so a running timer outlives
 * its script references. The engine calls on_loop for each firing and on_end at the close, and
 * both invoke the stored Lua callbacks. on_end, stop and stop_all take the timer off the list,
 * after which the collector may reclaim it.
 */
#include "script/qbind_timer_light.h"

#include <cstdio>

#include "engine/core/zor_ref.h"
#include "engine/core/zor_timer.h"
#include "script/lua/lua_host.h"
#include "script/qbind_base.h"
#include "script/qbind_convert.h"
#include "script/qbind_loader.h"

namespace {
extern const zor_qbind_class g_light_class;
extern const zor_qbind_class g_service_class;
}  // namespace
// The registry key of a state's service userdata (its address only).
static const char k_service_key = 0;

// ---------------------------------------------------------------- the timer

zor_qbind_timer_light::zor_qbind_timer_light(int interval_ms, int loop_total)
    : miinterval(interval_ms), miloop_total(loop_total) {}

// Cancels with the engine and leaves the list unconditionally, so a timer destroyed while running
// leaves no dangling entry in either.
zor_qbind_timer_light::~zor_qbind_timer_light() {
    zor_timer_remove(this);
    if (mpservice) mpservice->remove(this);
}

bool zor_qbind_timer_light::start() {
    // A running timer keeps its schedule and fired count; the call still reports success.
    if (mbstarted) return true;
    // Only start zeroes the fired count, so stop followed by start counts from 1 again.
    mifired = 0;
    // The engine answers 0 on success; a refused timer stays unstarted and never joins the live
    // list.
    mbstarted = zor_timer_add(this, zor_timer_member(&zor_qbind_timer_light::on_loop),
                              zor_timer_member(&zor_qbind_timer_light::on_end), miinterval, miloop_total) == 0;
    return mbstarted;
}

void zor_qbind_timer_light::stop() {
    // Without this check, stop on an idle timer would still touch the engine and the list; the
    // early return makes repeated stops harmless.
    if (!mbstarted) return;
    zor_timer_remove(this);
    if (mpservice) mpservice->remove(this);
    mbstarted = false;
}

void zor_qbind_timer_light::on_loop() {
    // The count is bumped before the call, so the third firing passes (timer, parameter, 3).
    ++mifired;
    call(mon_loop, true);
}

void zor_qbind_timer_light::on_end() {
    // The timer leaves the list and is marked stopped before the callback runs, so the callback
    // may call start again; the self reference in call keeps it alive meanwhile.
    if (mpservice) mpservice->remove(this);
    mbstarted = false;
    call(mon_end, false);
}

// (timer, parameter or nil[, fired count]) in a protected call whose status
// is not looked at; the stack is left as found.
void zor_qbind_timer_light::call(const zor_lval& callback, bool with_count) {
    lua_State* L = callback.get_state();
    // A handle whose state was closed, or that holds no function, makes the call a no-op.
    if (!L || callback.get_type() != LUA_TFUNCTION) return;
    // The callback may drop the last script reference and collect us.
    zor_ref<zor_qbind_timer_light> self(this);
    qbind_protected(L, [&](lua_State* S) {
        callback.push_function_on_state(S);
        qbind_push_timer_light(S, this);
        // A missing parameter still takes its slot as nil, so the callback always receives its
        // arguments in the same positions.
        if (!mparam.push_on_state(S)) lua_pushnil(S);
        if (with_count) lua_pushinteger(S, mifired);
        // lua_call raises inside the protected wrapper, so a failing callback does not unwind into
        // the engine.
        lua_call(S, with_count ? 3 : 2, 0);
    });
}

// ---------------------------------------------------------------- the service

zor_qbind_timer_light_service::~zor_qbind_timer_light_service() { stop_all(); }

void zor_qbind_timer_light_service::append(zor_qbind_timer_light* t) {
    // A timer already on a list is left where it is, so it is never inserted twice.
    if (t->mpservice) return;
    t->mpservice = this;
    t->mpprev = mptail;
    t->mpnext = nullptr;
    if (mptail) mptail->mpnext = t;
    else mphead = t;
    mptail = t;
    ++micount;
}

void zor_qbind_timer_light_service::remove(zor_qbind_timer_light* t) {
    // A timer that belongs to another service, or to none, is ignored, so a second removal (from
    // stop and then the destructor) is harmless.
    if (t->mpservice != this) return;
    if (t->mpprev) t->mpprev->mpnext = t->mpnext;
    else mphead = t->mpnext;
    if (t->mpnext) t->mpnext->mpprev = t->mpprev;
    else mptail = t->mpprev;
    t->mpprev = t->mpnext = nullptr;
    t->mpservice = nullptr;
    --micount;
}

void zor_qbind_timer_light_service::stop_all() {
    // Each pass takes the current head because remove advances it; the loop ends when the list is
    // empty. No on_end callback is made.
    while (zor_qbind_timer_light* t = mphead) {
        zor_timer_remove(t);
        t->mbstarted = false;
        remove(t);
    }
}

zor_qbind_timer_light_service* qbind_timer_light_service(lua_State* L) {
    // The guard pops the looked-up value; the pointer stays usable because the registry still
    // holds the service userdata.
    qbind_stack_guard guard(L);
    lua_pushlightuserdata(L, const_cast<char*>(&k_service_key));
    lua_rawget(L, LUA_REGISTRYINDEX);
    return static_cast<zor_qbind_timer_light_service*>(qbind_get_object(L, -1, &g_service_class));
}

// ---------------------------------------------------------------- script objects

int qbind_push_timer_light(lua_State* L, zor_qbind_timer_light* t) {
    if (!t) return qbind_push_nil(L);
    // A timer that already has a userdata reuses it, so the script sees one identity per timer.
    if (t->get_user_data()) return qbind_push_gcobject(L, static_cast<GCObject*>(t->get_user_data()));
    qbind_push_object(L, t, &g_light_class);
    // The userdata now owns one count on the timer, which light_gc takes back.
    qbind_give_counted(L, t);
    zor_qbind_userdata* u = qbind_get_userdata(L, -1);
    t->set_user_data(u->self);
    // Only a running timer joins the live list: a refused one is the
    // script's alone and goes when the script lets it go.
    zor_qbind_timer_light_service* service = qbind_timer_light_service(L);
    // start_and_push starts the timer before calling this function, so is_started already reflects
    // whether the engine accepted it.
    if (service && t->is_started()) {
        service->append(t);
        // The service userdata may already have been traversed, so linking a new timer to it needs
        // a barrier.
        if (service->get_user_data())
            qbind_objbarrier(L, static_cast<GCObject*>(service->get_user_data()), u->self);
    }
    // The handles were filled before the userdata existed, so each gets a barrier from it.
    t->mon_loop.barrier(u->self);
    t->mon_end.barrier(u->self);
    t->mparam.barrier(u->self);
    return 1;
}

zor_qbind_timer_light* qbind_get_timer_light(lua_State* L, int index) {
    return static_cast<zor_qbind_timer_light*>(qbind_get_object(L, index, &g_light_class));
}

// This is how the callbacks and parameter stay alive: only while the timer's userdata is
// reachable.
static void light_mark(global_State* g, zor_qbind_userdata* self) {
    auto* t = static_cast<zor_qbind_timer_light*>(self->object);
    t->mon_loop.mark(g);
    t->mon_end.mark(g);
    t->mparam.mark(g);
}

static void light_gc(lua_State*, zor_qbind_userdata* self) {
    // The zor_ref releases the userdata's count when this scope ends; if the timer was running,
    // that release may be what destroys it.
    const zor_ref<zor_qbind_timer_light> t = qbind_take_counted(static_cast<zor_qbind_timer_light*>(self->object));
    if (!t) return;
    t->set_user_data(nullptr);
    self->object = nullptr;
}

// Two script objects are equal when they are the same timer.
static int light_eq(zor_qbind_userdata* a, zor_qbind_userdata* b) { return a->object == b->object; }

static int light_tostring(lua_State* L, zor_qbind_userdata* self) {
    auto* t = static_cast<zor_qbind_timer_light*>(self->object);
    if (!t) return qbind_push_cstr(L, "timer.light { error } ");
    char text[96];
    // A total below 1 (such as the -1 start_interval uses when no loop count is given) prints the
    // error form.
    if (t->get_loop_total() == 1)
        std::snprintf(text, sizeof text, "timer.once { interval:%d  } ", t->get_interval());
    else if (t->get_loop_total() >= 2)
        std::snprintf(text, sizeof text, "timer.loop { interval:%d, loop:%d )", t->get_interval(), t->get_loop_total());
    else
        std::snprintf(text, sizeof text, "timer.light { error } ");
    return qbind_push_cstr(L, text);
}

static void service_mark(global_State* g, zor_qbind_userdata* self) {
    auto* s = static_cast<zor_qbind_timer_light_service*>(self->object);
    // Reaching each listed timer's userdata through the service is what keeps a running timer
    // alive with no script references.
    for (zor_qbind_timer_light* t = s->first(); t; t = t->next_live()) {
        if (t->get_user_data()) zor_qbind_markobject(g, static_cast<GCObject*>(t->get_user_data()));
    }
}

static void service_gc(lua_State*, zor_qbind_userdata* self) {
    auto* s = static_cast<zor_qbind_timer_light_service*>(self->object);
    self->object = nullptr;
    // The service destructor stops every timer still listed.
    delete s;
}

namespace {

const zor_qbind_class g_light_class = {
    .name = "zor.timer.light",
    .eq = light_eq,
    .mark = light_mark,
    .gc = light_gc,
    .tostring = light_tostring,
};

const zor_qbind_class g_service_class = {.name = "zor.timer.light.service", .mark = service_mark, .gc = service_gc};

}  // namespace

// ---------------------------------------------------------------- functions

static int to_int(lua_State* L, int index) { return qbind_double_clamp32(lua_tonumber(L, index), INT32_MIN, INT32_MAX); }

// Starts a built timer and answers its script object.
static int start_and_push(lua_State* L, zor_qbind_timer_light* t) {
    // The result of start is not checked: a refused timer is still pushed but stays off the live
    // list.
    t->start();
    return qbind_push_timer_light(L, t);
}

// start_timeout / once (interval, callback [, parameter])
static int l_start_timeout(lua_State* L) {
    int n = lua_gettop(L);
    // The interval must be a number and the callback a function. The callback goes into mon_end
    // with a loop total of 1, so it is called once, from on_end, with (timer, parameter).
    if ((n != 2 && n != 3) || lua_type(L, 1) != LUA_TNUMBER || !lua_isfunction(L, 2)) return qbind_push_nil(L);
    auto* t = new zor_qbind_timer_light(to_int(L, 1), 1);
    t->mon_end = zor_lval::from_stack(L, 2);
    if (n == 3) t->mparam = zor_lval::from_stack(L, 3);
    return start_and_push(L, t);
}

// start_interval / loop (interval [, loops [, on_loop [, on_end [, parameter]]]])
static int l_start_interval(lua_State* L) {
    int n = lua_gettop(L);
    if (n < 2 || n > 5 || lua_type(L, 1) != LUA_TNUMBER) return qbind_push_nil(L);
    // A nil loop count gives -1; for example start_interval(100, nil, f) repeats f with no count
    // given.
    int loops = -1;
    if (lua_type(L, 2) == LUA_TNUMBER) loops = to_int(L, 2);
    else if (!lua_isnil(L, 2)) return qbind_push_nil(L);
    for (int i = 3; i <= 4 && i <= n; ++i)
        if (!lua_isnil(L, i) && !lua_isfunction(L, i)) return qbind_push_nil(L);
    // Every argument is checked before the timer is built, so a refusal
    // leaves nothing behind.
    auto* t = new zor_qbind_timer_light(to_int(L, 1), loops);
    if (n >= 3 && lua_isfunction(L, 3)) t->mon_loop = zor_lval::from_stack(L, 3);
    if (n >= 4 && lua_isfunction(L, 4)) t->mon_end = zor_lval::from_stack(L, 4);
    if (n >= 5) t->mparam = zor_lval::from_stack(L, 5);
    return start_and_push(L, t);
}

static int l_stop(lua_State* L) {
    if (zor_qbind_timer_light* t = qbind_get_timer_light(L, 1)) t->stop();
    return 0;
}

static int l_stop_all_light(lua_State* L) {
    if (zor_qbind_timer_light_service* s = qbind_timer_light_service(L)) s->stop_all();
    return 0;
}

int qbind_open_timer_light(lua_State* L) {
    qbind_stack_guard guard(L);
    lua_getglobal(L, "timer");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_createtable(L, 0, 6);
        lua_pushvalue(L, -1);
        lua_setglobal(L, "timer");
    }
    // Stack trace: [timer, f1, f1] stores start_timeout and leaves [timer, f1]; [timer, f1, f2,
    // f2] stores start_interval; setting "loop" from f2 and then "once" from f1 leaves [timer].
    lua_pushcfunction(L, l_start_timeout);
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, "start_timeout");
    lua_pushcfunction(L, l_start_interval);
    lua_pushvalue(L, -1);
    lua_setfield(L, -4, "start_interval");
    // once and loop are the very same function values.
    lua_setfield(L, -3, "loop");
    lua_setfield(L, -2, "once");
    lua_pushcfunction(L, l_stop);
    lua_setfield(L, -2, "stop");
    lua_pushcfunction(L, l_stop_all_light);
    lua_setfield(L, -2, "stop_all_light");
    lua_pop(L, 1);


    qbind_register_class(L, &g_light_class);
    qbind_register_class(L, &g_service_class);

    // A second opening on the same state keeps its service but stops what ran.
    if (zor_qbind_timer_light_service* s = qbind_timer_light_service(L)) {
        s->stop_all();
        return 0;
    }
    auto* service = new zor_qbind_timer_light_service();
    lua_pushlightuserdata(L, const_cast<char*>(&k_service_key));
    // The service userdata is stored in the registry, which keeps it, and through it every live
    // timer, for the life of the state.
    qbind_push_object(L, service, &g_service_class);
    service->set_user_data(qbind_get_userdata(L, -1)->self);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return 0;
}
