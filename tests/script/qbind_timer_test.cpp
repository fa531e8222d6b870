// The script timer class over the engine's timer service, driven by the
// settable clock: loop counts, the end callback, loop-total changes while
// running, property names, and a collected timer that never fires again.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/zor_timer.h"
#include "script_kit.h"
#include "settable_clock.h"
#include "script/qbind_loader.h"
#include "script/qbind_timer.h"

namespace {

// Time advances only through frames(), which steps the settable clock. TearDown runs before the
// members are destroyed, so the timer service is shut down while s is still open.
class TimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        zor_timer_init();
        qbind_open_timer(s.get());
        // The callbacks log the loop number, the params, and whether the timer passed in is the
        // same object as the global tm.
        ASSERT_EQ(s.run("log = {}\n"
                        "function on_loop(t, p, n) log[#log + 1] = 'L' .. n .. ':' .. tostring(p) .. ':' .. tostring(t == tm) end\n"
                        "function on_end(t, p) log[#log + 1] = 'E:' .. tostring(p) .. ':' .. tostring(t == tm) end\n"
                        "function text() return table.concat(log, ' ') end"),
                  "");
    }
    void TearDown() override { zor_timer_shutdown(); }
    // Runs n frames, each advancing the clock by ms milliseconds.
    void frames(int n, int ms) {
        for (int i = 0; i < n; ++i) stepper.step_ms(ms);
    }
    vtest::script_state s;
    vtest::settable_clock clock;
    vtest::frame_stepper stepper{clock};
};

TEST_F(TimerTest, CountedLoopsThenTheEnd) {
    ASSERT_EQ(s.run("tm = timer.create()\n tm.interval = 100\n tm.loop_total = 3\n tm.on_loop = on_loop\n"
                    "tm.on_end = on_end\n tm.params = 'P'\n started = tm:start()"),
              "");
    EXPECT_EQ(s.eval("started"), "true");
    // After 60 ms the 100 ms interval has not passed yet, but the timer already counts as running.
    frames(1, 60);
    EXPECT_EQ(s.eval("tm.running"), "true");
    frames(10, 60);
    // After 660 ms in all, the three loops have fired, followed by the end callback, which also
    // receives the params.
    EXPECT_EQ(s.eval("text()"), "L1:P:true L2:P:true L3:P:true E:P:true");
    EXPECT_EQ(s.eval("tm.running"), "false");
    // loop_count keeps its final value after the timer ends.
    EXPECT_EQ(s.eval("tm.loop_count"), "3");
}

TEST_F(TimerTest, RefusedStartsAndLoopTotalChanges) {
    ASSERT_EQ(s.run("tm = timer.create()\n tm.interval = 100"), "");
    // Without a loop total, start refuses. Calling start with nil in place of the timer refuses as
    // well.
    EXPECT_EQ(s.eval("tm:start()"), "false");  // no loop total yet
    EXPECT_EQ(s.eval("tm.start(nil)"), "false");
    ASSERT_EQ(s.run("tm.loop_total = 10\n tm.on_loop = on_loop\n tm.on_end = on_end\n tm:start()"), "");
    // 360 ms at a 100 ms interval: at least three loops have fired by now.
    frames(6, 60);
    ASSERT_EQ(s.run("fired = tm.loop_count"), "");
    ASSERT_GE(s.number("fired"), 3);
    // A total below the count stops the timer without its end.
    ASSERT_EQ(s.run("tm.loop_total = 2"), "");
    EXPECT_EQ(s.eval("tm.running"), "false");
    frames(5, 60);
    // After lowering the total, no more loops fire and the end callback is never called.
    EXPECT_EQ(s.eval("#log == fired and not text():find('E')"), "true");

    // Raising the total of a running timer lets it go on to the new end.
    ASSERT_EQ(s.run("log = {}\n tm.loop_total = 1\n tm:start()"), "");
    // The total is raised 10 ms into a one-loop run, before the first interval ends. 720 ms later
    // all four loops and the end have run. The params read nil because they were never set.
    frames(1, 10);
    ASSERT_EQ(s.run("tm.loop_total = 4"), "");
    frames(12, 60);
    EXPECT_EQ(s.eval("text()"), "L1:nil:true L2:nil:true L3:nil:true L4:nil:true E:nil:true");

    // Stop keeps the count, reset clears it.
    ASSERT_EQ(s.run("log = {}\n tm.loop_total = -1\n tm:start()"), "");
    frames(6, 60);
    ASSERT_EQ(s.run("tm:stop()"), "");
    EXPECT_EQ(s.eval("tm.loop_count > 0 and tm.loop_count == #log and not tm.running"), "true");
    ASSERT_EQ(s.run("tm:reset()"), "");
    EXPECT_EQ(s.eval("tm.loop_count"), "0");
}

TEST_F(TimerTest, Properties) {
    // The invalid writes (on_loop = 'text', interval -4 and 'x', loop_count = 7) leave the old
    // values in place, as the cases show. Writing on_end = nil clears the callback.
    ASSERT_EQ(s.run("tm = timer.create()\n tm.interval = 250\n tm.on_loop = on_loop\n tm.on_loop = 'text'\n"
                    "tm.on_end = on_end\n tm.on_end = nil\n tm.interval = -4\n tm.interval = 'x'\n"
                    "tm.loop_count = 7\n tm.params = {1}\n"),
              "");
    const struct {
        const char* expression;
        const char* expect;
    } cases[] = {
        {"tm.INTERVAL", "nil"},
        {"tm.iNTERVAL", "250"},
        {"tm.interval", "250"},
        {"tm.on_loop == on_loop", "true"},
        {"tm.on_Loop", "nil"},
        {"tm.on_end", "nil"},
        {"tm.loop_count", "0"},
        {"tm.params[1]", "1"},
        {"tm.nothing", "nil"},
        {"type(tm.sTART)", "function"},
        {"tm.start == tm.start", "true"},
        {"tostring(tm)", "timer{  }"},
        {"get_typename(tm)", "zor.timer"},
        {"tm == tm", "true"},
        {"timer.create() == tm", "false"},
    };
    // The cases pin down which spellings of a property name resolve: 'iNTERVAL' and 'sTART' do,
    // while 'INTERVAL' and 'on_Loop' answer nil.
    for (const auto& c : cases) EXPECT_EQ(s.eval(c.expression), c.expect) << c.expression;
    ASSERT_EQ(s.run("tm.params = nil"), "");
    EXPECT_EQ(s.eval("tm.params"), "nil");
}

TEST_F(TimerTest, ErrorsInCallbacksDoNotStopTheTimer) {
    ASSERT_EQ(s.run("tm = timer.create()\n tm.interval = 100\n tm.loop_total = 3\n"
                    "tm.on_loop = function(t, p, n) log[#log + 1] = n; error('bad') end\n tm:start()"),
              "");
    // static so that the capture-less lambda, which converts to the hook's function-pointer type,
    // can reach the counter. It is reset on each run.
    static int reports;
    reports = 0;
    qbind_set_error_hook([](lua_State*, const zorcstringref&, int status, const zorcstring& message) {
        if (status == LUA_ERRRUN && std::string(message.c_str()).find(":4: bad") != std::string::npos) ++reports;
    });
    frames(10, 60);
    // The hook is cleared before the evals below so they are not counted.
    qbind_set_error_hook(nullptr);
    EXPECT_EQ(s.eval("table.concat(log, ',')"), "1,2,3");
    EXPECT_EQ(reports, 3) << "each failing call goes to the error hook with its line";
    // The three failed calls leave nothing behind on the state's stack.
    EXPECT_EQ(lua_gettop(s.get()), 0);
}

TEST_F(TimerTest, ACollectedTimerNeverFiresAgain) {
    // t is local, so once the chunk ends the running timer has no script reference.
    ASSERT_EQ(s.run("local t = timer.create()\n t.interval = 100\n t.loop_total = -1\n"
                    "t.on_loop = function() fired = (fired or 0) + 1 end\n t:start()"),
              "");
    frames(2, 60);
    EXPECT_EQ(s.eval("fired"), "1");
    ASSERT_EQ(s.run("collectgarbage('collect')"), "");
    // A count of 0 shows that collecting the timer also removed its engine timer.
    EXPECT_EQ(zor_timer_count(), 0);
    frames(5, 60);
    EXPECT_EQ(s.eval("fired"), "1");
}

// The callback drops the last reference and stops its own timer during the call. After collection,
// no second call arrives.
TEST_F(TimerTest, CallbackThatDropsItsTimer) {
    ASSERT_EQ(s.run("tm = timer.create()\n tm.interval = 100\n tm.loop_total = -1\n"
                    "tm.on_loop = function(t) tm = nil; t:stop(); count = (count or 0) + 1 end\n tm:start()"),
              "");
    frames(3, 60);
    ASSERT_EQ(s.run("collectgarbage('collect')"), "");
    frames(3, 60);
    EXPECT_EQ(s.eval("count"), "1");
}

}  // namespace

// Each state that opens the timer class keeps working methods, also after a
// second state opened it and closed again.
TEST_F(TimerTest, TwoStatesKeepTheirOwnMethods) {
    {
        // The second state lives only in this inner block and is closed before s creates its own
        // timer.
        vtest::script_state other;
        qbind_open_timer(other.get());
        ASSERT_EQ(other.run("t2 = timer.create()\n t2.interval = 10\n t2.loop_total = 1\n ok2 = t2:start()"), "");
        EXPECT_EQ(other.eval("ok2"), "true");
    }
    ASSERT_EQ(s.run("tm = timer.create()\n tm.interval = 100\n tm.loop_total = 1\n tm.on_end = on_end\n started = tm:start()"), "");
    EXPECT_EQ(s.eval("type(tm.start) .. type(tm.stop) .. type(tm.reset)"), "functionfunctionfunction");
    EXPECT_EQ(s.eval("started"), "true");
    frames(2, 60);
    EXPECT_EQ(s.eval("text()"), "E:nil:true");
}
