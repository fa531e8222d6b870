// Value handles, the register list and the collector's traversal of engine
// userdata: values held by engine objects live exactly as long as the
// holder's userdata is reachable.
#include <gtest/gtest.h>

#include <string>

#include "lauxlib.h"
#include "lualib.h"
#include "script/lua/lua_host.h"
#include "script/qbind_base.h"
#include "script/qbind_value.h"
#include "script_kit.h"
#include "engine/core/zor_ref.h"

namespace {

// Holders constructed minus holders destroyed. TearDown expects 0 after the state is closed.
int g_holders_alive = 0;
int g_mark_calls = 0;

// An engine object that keeps one script callback.
struct holder : zor_object_ref {
    holder() { ++g_holders_alive; }
    ~holder() override { --g_holders_alive; }
    const char* get_class_name() const override { return "holder"; }
    // The held script value, which holder_mark marks during collection.
    zor_lval callback;
};

// Declared ahead because new_holder, above the definition, passes its address.
extern const zor_qbind_class holder_class;

// The collector's traversal hook for the userdata. Marking the held value keeps the callback alive
// for as long as the userdata is reached.
void holder_mark(global_State* g, zor_qbind_userdata* self) {
    ++g_mark_calls;
    static_cast<holder*>(self->object)->callback.mark(g);
}

void holder_gc(lua_State*, zor_qbind_userdata* self) {
    // gone takes over the userdata's reference and drops it when the function returns, which
    // destroys the holder. object is then nulled.
    const zor_ref<holder> gone = qbind_take_counted(static_cast<holder*>(self->object));
    self->object = nullptr;
}

int holder_index(lua_State* L, zor_qbind_userdata* self, const zorcstringref& key) {
    // push_on_state answers 0 when it pushes nothing, and nil is pushed in that case.
    if (key == "callback") return static_cast<holder*>(self->object)->callback.push_on_state(L) ? 1 : qbind_push_nil(L);
    return qbind_push_nil(L);
}

// Keys other than "callback" are ignored.
void holder_newindex(lua_State* L, zor_qbind_userdata* self, const zorcstringref& key, int value) {
    if (!(key == "callback")) return;
    holder* h = static_cast<holder*>(self->object);
    h->callback = zor_lval::from_stack(L, value);
    // The userdata may already be black in the current cycle, so the barrier stops the newly
    // stored white value from being freed.
    h->callback.barrier(self->self);
}

int new_holder(lua_State* L) {
    // h holds one reference, and detach hands it to the userdata.
    zor_ref<holder> h(new holder);
    qbind_push_object(L, h.get(), &holder_class);
    h.detach();  // the userdata's reference, taken back by its gc hook
    return 1;
}

// Hooks not named here are left null.
const zor_qbind_class holder_class = {
    .name = "test.holder",
    .index = holder_index,
    .newindex = holder_newindex,
    .mark = holder_mark,
    .gc = holder_gc,
};

class ValueTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The weak-valued probe table lets a test see a value collected: an entry vanishes once
        // only the probe refers to it.
        L = qbind_open_state();
        ASSERT_NE(L, nullptr);
        luaL_openlibs(L);
        qbind_open_register(L);
        qbind_register_class(L, &holder_class);
        lua_register(L, "new_holder", new_holder);
        run("probe = setmetatable({}, {__mode = 'v'})");
    }
    void TearDown() override {
        if (L) qbind_close_state(L);
        EXPECT_EQ(g_holders_alive, 0);
    }

    void run(const std::string& code) { ASSERT_EQ(vtest::run_chunk(L, code), ""); }
    std::string eval(const std::string& expr) { return vtest::eval_text(L, expr); }
    // Runs incremental steps until `cycles` whole cycles have ended.
    void incremental_cycles(int cycles) {
        while (cycles > 0) {
            // With LUA_GCSTEP, lua_gc returns 1 when a step ends a cycle.
            if (lua_gc(L, LUA_GCSTEP, 0)) --cycles;
        }
    }
    void step_until_pause() {
        while (qbind_gc_phase(L) != QBIND_GC_PAUSE) lua_gc(L, LUA_GCSTEP, 0);
    }

    lua_State* L = nullptr;
};

TEST_F(ValueTest, HeldValueLivesWhileTheHolderIsReachable) {
    run("h = new_holder() "
        "local f = function() return 42 end "
        "h.callback = f; probe.f = f");
    // A full collection, three incremental cycles, then another full one: the callback survives
    // both ways of collecting.
    lua_gc(L, LUA_GCCOLLECT, 0);
    incremental_cycles(3);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(eval("probe.f ~= nil"), "true");
    EXPECT_EQ(eval("h.callback()"), "42");
    EXPECT_GT(g_mark_calls, 0);

    // Dropped: the gc hook releases the object in one cycle, the value goes
    // in the next one.
    run("h = nil");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(g_holders_alive, 0);
    // The first collection ran the gc hook. This one frees the value, which nothing marks any
    // more.
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(eval("probe.f"), "nil");
}

// A value stored into a holder whose userdata is already black in this
// cycle: only the write barrier keeps it (without it the value is freed and
// the call below reads freed memory).
TEST_F(ValueTest, ValueStoredIntoBlackHolderSurvivesTheCycle) {
    // The 3000 tables give the propagate phase enough work to last many steps.
    run("h = new_holder() big = {} for i = 1, 3000 do big[i] = {} end");
    lua_gc(L, LUA_GCCOLLECT, 0);
    // A step multiplier of 1 keeps each step small, so the loop can stop at the moment the
    // holder's userdata is black during propagate.
    lua_gc(L, LUA_GCSETSTEPMUL, 1);
    lua_getglobal(L, "h");
    zor_qbind_userdata* u = qbind_get_userdata(L, -1);
    ASSERT_NE(u, nullptr);
    lua_pop(L, 1);
    int guard = 0;
    while (!(qbind_gc_phase(L) == QBIND_GC_PROPAGATE && qbind_gc_color(u->self) == QBIND_GC_BLACK)) {
        lua_gc(L, LUA_GCSTEP, 0);
        ASSERT_LT(++guard, 100000);
    }
    // The freshly loaded function is still white.
    ASSERT_EQ(luaL_loadstring(L, "return 7 * 6"), 0);
    ASSERT_EQ(qbind_gc_color(qbind_to_gcobject(L, -1)), QBIND_GC_WHITE);
    // The function is stored through the newindex hook while the holder is black.
    holder_newindex(L, u, "callback", lua_gettop(L));
    lua_pop(L, 1);
    step_until_pause();
    // Restores a step multiplier of 200 after finishing the cycle.
    lua_gc(L, LUA_GCSETSTEPMUL, 200);

    holder* h = static_cast<holder*>(u->object);
    ASSERT_EQ(h->callback.push_function(), 1);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    // 42 is the result of the chunk's 7 * 6, which shows the function was not freed.
    EXPECT_EQ(lua_tointeger(L, -1), 42);
    lua_pop(L, 1);
}

TEST_F(ValueTest, RegisterListKeepsItsEntries) {
    run("local t = {} probe.t = t; registered = t");
    lua_getglobal(L, "registered");
    zor_lval v = zor_lval::from_stack(L, -1);
    lua_pop(L, 1);
    // The register list keeps the table alive after its only script reference is dropped.
    ASSERT_EQ(qbind_register_value(v), 0);
    run("registered = nil");
    lua_gc(L, LUA_GCCOLLECT, 0);
    incremental_cycles(2);
    EXPECT_EQ(eval("probe.t ~= nil"), "true");

    qbind_unregister_value(v);
    // A count of 0 shows that unregister removed the only entry.
    EXPECT_EQ(qbind_register_list().get_count(), 0);
    // Both unregister and reset happen before the collection that checks the table is gone.
    v.reset();
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(eval("probe.t"), "nil");
}

TEST_F(ValueTest, RegisteringMidCycleUsesTheBarrier) {
    run("big = {} for i = 1, 3000 do big[i] = {} end");
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCSETSTEPMUL, 1);
    // The list's user data is the collector object that holds its entries. It is stepped to black
    // just like the holder above.
    GCObject* reg = static_cast<GCObject*>(qbind_register_list().get_user_data());
    ASSERT_NE(reg, nullptr);
    int guard = 0;
    while (!(qbind_gc_phase(L) == QBIND_GC_PROPAGATE && qbind_gc_color(reg) == QBIND_GC_BLACK)) {
        lua_gc(L, LUA_GCSTEP, 0);
        ASSERT_LT(++guard, 100000);
    }
    ASSERT_EQ(luaL_loadstring(L, "return 'kept'"), 0);
    zor_lval f = zor_lval::from_stack(L, -1);
    lua_pop(L, 1);
    // Registering a white function into the black list must go through the barrier for the
    // function to survive the rest of the cycle.
    ASSERT_EQ(qbind_register_value(f), 0);
    step_until_pause();
    lua_gc(L, LUA_GCSETSTEPMUL, 200);
    ASSERT_EQ(f.push_function(), 1);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "kept");
    lua_pop(L, 1);
    // Unregisters so the list is empty again.
    qbind_unregister_value(f);
}

TEST_F(ValueTest, HandlesCompareByValue) {
    // Evaluates "return expr" and takes a handle to the result.
    auto handle = [&](const char* expr) {
        EXPECT_EQ(luaL_dostring(L, (std::string("return ") + expr).c_str()), 0);
        zor_lval h = zor_lval::from_stack(L, -1);
        lua_pop(L, 1);
        return h;
    };
    run("shared = {}");
    // Strings compare by content, tables by identity, 1 and 1.0 are equal, and a number never
    // equals a string.
    struct { const char* a; const char* b; bool equal; } cases[] = {
        {"'abc'", "'ab' .. 'c'", true},
        {"shared", "shared", true},
        {"{}", "{}", false},
        {"1", "1.0", true},
        {"1", "'1'", false},
        {"true", "1 == 1", true},
        {"true", "false", false},
        {"nil", "nil", true},
        {"print", "print", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(handle(c.a) == handle(c.b), c.equal) << c.a << " vs " << c.b;
    }
    // Default handles hold nothing. They equal each other but not a handle to nil, report type -1
    // and push nothing.
    zor_lval empty, other_empty;
    EXPECT_TRUE(empty == other_empty);
    EXPECT_FALSE(handle("nil") == empty);
    EXPECT_EQ(empty.get_type(), -1);
    EXPECT_EQ(empty.push(), 0);
}

TEST_F(ValueTest, PushOnlyOnTheOwnStateAndFunctionsOnly) {
    int top = lua_gettop(L);
    lua_pushstring(L, "text");
    zor_lval s = zor_lval::from_stack(L, -1);
    lua_pop(L, 1);
    // An index beyond the top gives a handle to nil.
    zor_lval invalid = zor_lval::from_stack(L, 50);
    EXPECT_EQ(invalid.get_type(), LUA_TNIL);
    // A string handle is refused by both function pushes.
    EXPECT_EQ(s.push_function(), 0);
    EXPECT_EQ(s.push_function_on_state(L), 0);

    lua_State* other = qbind_open_state();
    // Another state, or a null one, gets nothing pushed, and its stack stays empty.
    EXPECT_EQ(s.push_on_state(other), 0);
    EXPECT_EQ(s.push_on_state(nullptr), 0);
    EXPECT_EQ(lua_gettop(other), 0);
    qbind_close_state(other);

    // A thread shares the handle's global state, so the push succeeds. lua_newthread also leaves
    // the thread on L, and it is popped below.
    lua_State* co = lua_newthread(L);  // a thread of the same state
    EXPECT_EQ(s.push_on_state(co), 1);
    EXPECT_STREQ(lua_tostring(co, -1), "text");
    lua_pop(L, 1);
    EXPECT_EQ(lua_gettop(L), top);
}

int answer(lua_State* L) {
    lua_pushinteger(L, 99);
    return 1;
}

TEST_F(ValueTest, HandlesOnNativeFunctions) {
    zor_lval a = zor_lval::from_cfunction(L, answer);
    zor_lval b = zor_lval::from_cfunction(L, answer);
    int top = lua_gettop(L);
    for (const zor_lval* h : {&a, &b}) {
        ASSERT_EQ(h->push_function(), 1);
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
        EXPECT_EQ(lua_tointeger(L, -1), 99);
        lua_pop(L, 1);
    }
    // The registry entry keyed by answer's address is raw-equal to b's value.
    lua_pushlightuserdata(L, reinterpret_cast<void*>(answer));
    lua_gettable(L, LUA_REGISTRYINDEX);
    b.push();
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_pop(L, 2);
    EXPECT_EQ(lua_gettop(L), top);
}

int g_close_calls = 0;
// The close hook counts its calls and nulls the lua_State pointer passed as data, so the test can
// see which hooks ran.
void on_close(lua_State*, void* data) {
    ++g_close_calls;
    *static_cast<lua_State**>(data) = nullptr;
}

TEST_F(ValueTest, ClosingDetachesHandlesAndRunsCloseHooks) {
    run("h = new_holder() h.callback = function() end");
    lua_pushstring(L, "kept");
    zor_lval a = zor_lval::from_stack(L, -1);
    zor_lval b = zor_lval::from_stack(L, -1);
    zor_lval c = zor_lval::from_stack(L, -1);
    lua_pop(L, 1);
    b.reset();  // unlinks from the middle of the state's list
    lua_State* held = L;
    lua_State* removed = L;
    qbind_add_close_hook(L, on_close, &held);
    qbind_add_close_hook(L, on_close, &removed);
    // Removal matches the data as well as the function, so only the hook for held remains.
    qbind_remove_close_hook(L, on_close, &removed);
    g_close_calls = 0;

    qbind_close_state(L);
    // L is nulled so TearDown does not close the state a second time.
    L = nullptr;
    EXPECT_EQ(g_close_calls, 1);
    EXPECT_EQ(held, nullptr);
    EXPECT_NE(removed, nullptr);
    // Detached handles read and push as nil. mark_own must still be callable after the close.
    for (const zor_lval* h : {&a, &c}) {
        EXPECT_EQ(h->get_state(), nullptr);
        EXPECT_EQ(h->get_type(), LUA_TNIL);
        EXPECT_EQ(h->push(), 0);
        EXPECT_EQ(h->push_function(), 0);
        h->mark_own();
    }
    EXPECT_TRUE(a == c);  // both detached: nil
    EXPECT_EQ(g_holders_alive, 0);
    // Registering a detached handle answers -1.
    EXPECT_EQ(qbind_register_value(a), -1);
}

// An engine-to-Lua call that fails, made every frame, leaves the stack as
// it found it.
TEST_F(ValueTest, FailingCallbacksDoNotGrowTheStack) {
    run("function tick() error('tick failed') end");
    lua_getglobal(L, "tick");
    zor_lval tick = zor_lval::from_stack(L, -1);
    lua_pop(L, 1);
    int top = lua_gettop(L);
    for (int frame = 0; frame < 1000; ++frame) {
        // The guard restores the top when each iteration ends. With no handler, pcall leaves its
        // error message on the stack, and without the guard 1000 messages would pile up.
        qbind_stack_guard guard(L);
        ASSERT_EQ(tick.push_function_on_state(L), 1);
        lua_pushinteger(L, frame);
        EXPECT_NE(lua_pcall(L, 1, 0, 0), 0);
    }
    EXPECT_EQ(lua_gettop(L), top);
}

// A Lua error raised inside a guarded scope keeps its message: the guard
// leaves the stack to the protected call that catches the error.
int guarded_then_fails(lua_State* L) {
    qbind_stack_guard guard(L);
    lua_pushstring(L, "scratch");
    return luaL_error(L, "failed inside");
}

TEST_F(ValueTest, GuardKeepsTheErrorMessageWhileUnwinding) {
    lua_register(L, "guarded_then_fails", guarded_then_fails);
    // pcall answers false followed by the message, and select(2, …) picks the message.
    EXPECT_EQ(eval("select(2, pcall(guarded_then_fails))"), "failed inside");
}

}  // namespace
