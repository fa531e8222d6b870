// Light timers over the engine's timer service, driven by the settable clock:
// exact firing times, loop counts, stop and stop_all_light, the live list
// that keeps unreferenced running timers alive (and only those), timers that
// are refused or abandoned, and two script states side by side.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/zor_timer.h"
#include "script_kit.h"
#include "settable_clock.h"
#include "script/qbind_timer.h"
#include "script/qbind_timer_light.h"

namespace {

const char* const k_helpers =
    "log = {}\n"
    "function note(s) log[#log + 1] = s end\n"
    "function text() return table.concat(log, ' ') end\n"
    "function on_loop(t, p, n) note('L' .. n .. ':' .. tostring(p)) end\n"
    "function on_end(t, p) note('E:' .. tostring(p)) end\n";

void open_timers(vtest::script_state& s) {
    qbind_open_timer(s.get());
    qbind_open_timer_light(s.get());
    ASSERT_EQ(s.run(k_helpers), "");
}

class LightTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        zor_timer_init();
        open_timers(s);
    }
    void TearDown() override { zor_timer_shutdown(); }
    void frames(int n, int ms) {
        for (int i = 0; i < n; ++i) stepper.step_ms(ms);
    }
    int live() {
        zor_qbind_timer_light_service* service = qbind_timer_light_service(s.get());
        return service ? service->get_count() : -1;
    }
    vtest::script_state s;
    vtest::settable_clock clock;
    vtest::frame_stepper stepper{clock};
};

TEST_F(LightTimerTest, OnceFiresOnceAfterItsInterval) {
    ASSERT_EQ(s.run("tm = timer.once(500, function(t, p) note('E:' .. tostring(p) .. ':' .. tostring(t == tm)) end)"),
              "");
    EXPECT_EQ(live(), 1);
    frames(10, 50);  // exactly 500 ms: a timer fires only past its interval
    EXPECT_EQ(s.eval("text()"), "");
    frames(1, 1);
    EXPECT_EQ(s.eval("text()"), "E:nil:true");
    frames(40, 50);
    EXPECT_EQ(s.eval("text()"), "E:nil:true");
    EXPECT_EQ(live(), 0);
    EXPECT_EQ(s.eval("tostring(tm)"), "timer.once { interval:500  } ");
}

TEST_F(LightTimerTest, CountedLoopThenTheEnd) {
    ASSERT_EQ(s.run("tm = timer.loop(100, 3, on_loop, on_end, 'P')"), "");
    frames(3, 60);
    EXPECT_EQ(s.eval("text()"), "L1:P");
    frames(20, 60);
    EXPECT_EQ(s.eval("text()"), "L1:P L2:P L3:P E:P");
    EXPECT_EQ(s.eval("tostring(tm)"), "timer.loop { interval:100, loop:3 )");
    EXPECT_EQ(live(), 0);
}

TEST_F(LightTimerTest, EndlessUntilStopped) {
    ASSERT_EQ(s.run("tm = timer.loop(100, nil, on_loop, on_end)"), "");
    frames(50, 101);
    EXPECT_EQ(s.number("#log"), 50);
    ASSERT_EQ(s.run("timer.stop(tm)"), "");
    EXPECT_EQ(live(), 0);
    frames(20, 101);
    EXPECT_EQ(s.number("#log"), 50);
    EXPECT_EQ(s.eval("log[#log]"), "L50:nil");
    EXPECT_EQ(s.eval("tostring(tm)"), "timer.light { error } ");
    // stop of a stopped timer or of anything else does nothing
    EXPECT_EQ(s.run("timer.stop(tm) timer.stop({}) timer.stop()"), "");
}

TEST_F(LightTimerTest, StopAllLight) {
    ASSERT_EQ(s.run("for i = 1, 3 do timer.loop(100, nil, function() note('x' .. i) end) end"), "");
    EXPECT_EQ(live(), 3);
    frames(1, 101);
    EXPECT_EQ(s.eval("text()"), "x1 x2 x3");
    ASSERT_EQ(s.run("timer.stop_all_light()"), "");
    EXPECT_EQ(live(), 0);
    frames(10, 101);
    EXPECT_EQ(s.eval("text()"), "x1 x2 x3");
}

TEST_F(LightTimerTest, RunningTimersLiveWithoutReferencesAndEndedOnesGo) {
    ASSERT_EQ(s.run("probe = setmetatable({}, {__mode = 'v'})\n"
                    "probe[1] = timer.loop(100, 4, on_loop, on_end, {tag = 'kept'})\n"
                    "probe[2] = timer.once(100, function() end)\n"
                    "timer.stop(probe[2])"),
              "");
    for (int i = 0; i < 3; ++i) {
        frames(1, 101);
        ASSERT_EQ(s.run("collectgarbage('collect')"), "");
    }
    EXPECT_EQ(s.eval("probe[1] ~= nil"), "true");
    EXPECT_EQ(s.eval("probe[2]"), "nil");  // stopped and unreferenced
    EXPECT_EQ(s.number("#log"), 3);
    frames(3, 101);
    ASSERT_EQ(s.run("collectgarbage('collect')"), "");
    EXPECT_EQ(s.eval("probe[1]"), "nil");
    EXPECT_EQ(s.number("#log"), 5);
    EXPECT_EQ(zor_timer_count(), 0);
}

TEST_F(LightTimerTest, OnceAndLoopAreTheSameFunctions) {
    EXPECT_EQ(s.eval("timer.once == timer.start_timeout and timer.loop == timer.start_interval"), "true");
    EXPECT_EQ(s.eval("type(timer.create)"), "function");
}

TEST_F(LightTimerTest, RefusedAndAbandonedTimers) {
    struct refusal {
        const char* call;
        const char* text;  // the answer's text form
    };
    const refusal cases[] = {
        {"timer.loop(100, 'x', on_loop)", "nil"},
        {"timer.loop(100, 2, 5)", "nil"},
        {"timer.loop(100, 2, on_loop, {})", "nil"},
        {"timer.loop(100, 2, on_loop, on_end, 1, 2)", "nil"},
        {"timer.loop(100)", "nil"},
        {"timer.loop('100', 2)", "nil"},
        {"timer.once(100)", "nil"},
        {"timer.once(100, 'f')", "nil"},
        {"timer.once(100, on_end, 1, 2)", "nil"},
        {"timer.once(nil, on_end)", "nil"},
        // refused by the timer service: answered, never run, not in the live list
        {"timer.loop(100, 0, on_loop)", "timer.light { error } "},
        {"timer.loop(-1, 3, on_loop)", "timer.loop { interval:-1, loop:3 )"},
        {"timer.once(-5, on_end)", "timer.once { interval:-5  } "},
        {"timer.loop(0, nil, on_loop)", "timer.light { error } "},
    };
    for (const refusal& c : cases) {
        EXPECT_EQ(s.eval(c.call), c.text) << c.call;
        EXPECT_EQ(live(), 0) << c.call;
    }
    frames(20, 101);
    EXPECT_EQ(s.eval("text()"), "");
    // Nothing of them is left once the script lets go (the leak checker of
    // the sanitizer build sees any engine object left behind).
    ASSERT_EQ(s.run("collectgarbage('collect')"), "");
    EXPECT_EQ(zor_timer_count(), 0);
}

TEST_F(LightTimerTest, CallbackErrorsEndOnlyThatCall) {
    ASSERT_EQ(s.run("tm = timer.loop(100, 3, function(t, p, n) note(n) error('boom') end, on_end)"), "");
    frames(10, 101);
    EXPECT_EQ(s.eval("text()"), "1 2 3 E:nil");
}

TEST_F(LightTimerTest, TwoStatesSideBySide) {
    auto other = std::make_unique<vtest::script_state>();
    open_timers(*other);
    ASSERT_EQ(s.run("timer.loop(100, nil, function() note('a') end)"), "");
    ASSERT_EQ(other->run("timer.loop(100, nil, function() note('b') end)\n"
                         "timer.loop(100, nil, function() note('c') end)"),
              "");
    EXPECT_EQ(live(), 1);
    EXPECT_EQ(qbind_timer_light_service(other->get())->get_count(), 2);
    frames(2, 101);
    EXPECT_EQ(s.eval("text()"), "a a");
    EXPECT_EQ(other->eval("text()"), "b c b c");
    // stop_all_light of one state leaves the other's timers running
    ASSERT_EQ(other->run("timer.stop_all_light()"), "");
    frames(1, 101);
    EXPECT_EQ(s.eval("text()"), "a a a");
    // a state closed while its timers run takes them with it
    ASSERT_EQ(other->run("log = {} timer.loop(100, nil, function() note('late') end)"), "");
    other.reset();
    frames(3, 101);
    EXPECT_EQ(s.eval("text()"), "a a a a a a");
    EXPECT_EQ(zor_timer_count(), 1);
}

}  // namespace
