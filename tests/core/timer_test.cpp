// Timers and the ticker driven frame by frame from a settable clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/zor_ticker.h"
#include "engine/core/zor_time.h"
#include "engine/core/zor_timer.h"
#include "settable_clock.h"

namespace {

class timed : public zor_object {
public:
    const char* get_class_name() const override { return "timed"; }
    void on_loop() {
        log += "L" + std::to_string(pass) + " ";
        ++loops;
        if (remove_on_loop) zor_timer_remove(this);
    }
    void on_end() { log += "E" + std::to_string(pass) + " "; }
    int pass = 0;
    int loops = 0;
    bool remove_on_loop = false;
    std::string log;
};

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        zor_timer_init();
        zor_ticker_init();
    }
    void TearDown() override {
        zor_timer_shutdown();
        zor_ticker_shutdown();
    }
    // n frames of ms each, numbering the passes in the owner.
    void frames(timed& t, int n, int64_t ms) {
        for (int i = 0; i < n; ++i) {
            ++t.pass;
            stepper.step_ms(ms);
        }
    }
    vtest::settable_clock clock;
    vtest::frame_stepper stepper{clock};
};

TEST_F(TimerTest, HundredMillisecondsThreeLoopsAtFiftyMillisecondFrames) {
    timed t;
    ASSERT_EQ(0, zor_timer_add(&t, zor_timer_member(&timed::on_loop), zor_timer_member(&timed::on_end), 100, 3));
    frames(t, 8, 50);
    // Elapsed reaches 150 (> 100) before each firing: passes 3, 5 and 7; the end
    // follows the third loop in the same pass.
    EXPECT_EQ("L3 L5 L7 E7 ", t.log);
    EXPECT_EQ(0, zor_timer_count());
}

TEST_F(TimerTest, RefusedArguments) {
    timed t;
    zor_timer_method loop = zor_timer_member(&timed::on_loop);
    struct {
        const char* name;
        zor_object* owner;
        zor_timer_method on_loop;
        int interval;
        int loops;
    } cases[] = {
        {"loop total 0", &t, loop, 100, 0},
        {"null owner", nullptr, loop, 100, 1},
        {"negative interval", &t, loop, -1, 1},
        {"no member function", &t, nullptr, 100, 1},
        {"interval 0 without end", &t, loop, 0, -1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(-1, zor_timer_add(c.owner, c.on_loop, nullptr, c.interval, c.loops));
    }
    EXPECT_EQ(0, zor_timer_count());
}

TEST_F(TimerTest, EndlessTimerRunsUntilRemoved) {
    timed t;
    ASSERT_EQ(0, zor_timer_add(&t, zor_timer_member(&timed::on_loop), nullptr, 100, -1));
    frames(t, 10, 50);
    EXPECT_EQ("L3 L5 L7 L9 ", t.log);
    zor_timer_remove(&t);
    EXPECT_FALSE(zor_timer_exists(&t));
    frames(t, 10, 50);
    EXPECT_EQ(4, t.loops);
    EXPECT_EQ(0, zor_timer_count());
}

TEST_F(TimerTest, TimerRemovedFromItsOwnLoopStopsAtOnce) {
    timed t;
    t.remove_on_loop = true;
    zor_timer_add(&t, zor_timer_member(&timed::on_loop), zor_timer_member(&timed::on_end), 10, 5);
    frames(t, 1, 0);
    frames(t, 1, 100);  // ten intervals passed, but the first loop removes the timer
    EXPECT_EQ(1, t.loops);
    EXPECT_EQ("L2 ", t.log);
}

TEST_F(TimerTest, ExistsOnlyAfterTheNextPass) {
    timed t;
    zor_timer_add(&t, zor_timer_member(&timed::on_loop), nullptr, 100, -1);
    EXPECT_FALSE(zor_timer_exists(&t));
    frames(t, 1, 0);
    EXPECT_TRUE(zor_timer_exists(&t));
}

TEST_F(TimerTest, TimeScaleZeroFreezesTimersAndTickers) {
    struct ticked : zor_tick_object {
        void tick(float dt) override {
            total += dt;
            ++calls;
        }
        float total = 0;
        int calls = 0;
    } ticker;
    zor_ticker_add(&ticker);
    timed t;
    zor_timer_add(&t, zor_timer_member(&timed::on_loop), nullptr, 100, -1);
    stepper.set_time_scale(0.0f);
    frames(t, 20, 50);
    EXPECT_EQ(0, t.loops);
    EXPECT_EQ(20, ticker.calls);
    EXPECT_EQ(0.0f, ticker.total);
    stepper.set_time_scale(2.0f);  // 50 ms frames count 100 ms
    frames(t, 2, 50);
    EXPECT_EQ("L22 ", t.log);
    EXPECT_FLOAT_EQ(0.2f, ticker.total);
    zor_ticker_remove(&ticker);
}

TEST_F(TimerTest, ZeroIntervalFiresItsLoopsInTheFirstPassWithTime) {
    timed t;
    zor_timer_add(&t, zor_timer_member(&timed::on_loop), zor_timer_member(&timed::on_end), 0, 3);
    frames(t, 1, 0);
    EXPECT_EQ("", t.log);
    frames(t, 1, 1);
    EXPECT_EQ("L2 L2 L2 E2 ", t.log);
}

TEST_F(TimerTest, SettersRefuseAnEndlessZeroInterval) {
    timed t;
    zor_timer_add(&t, zor_timer_member(&timed::on_loop), nullptr, 100, -1);
    frames(t, 1, 0);
    zor_timer_set_interval(&t, 0);  // would spin: refused
    zor_timer_set_interval(&t, -5);
    frames(t, 3, 50);
    EXPECT_EQ("L4 ", t.log);
    // A limited timer may take interval 0, and then may not lose its limit.
    timed u;
    zor_timer_add(&u, zor_timer_member(&timed::on_loop), nullptr, 100, 2);
    frames(u, 1, 0);
    zor_timer_set_interval(&u, 0);
    zor_timer_set_loop_total(&u, -1);
    frames(u, 1, 10);
    EXPECT_EQ(2, u.loops);
}

TEST_F(TimerTest, HugeFrameTimeIsBounded) {
    timed t;
    zor_timer_add(&t, zor_timer_member(&timed::on_loop), nullptr, 1000, -1);
    frames(t, 1, 0);
    frames(t, 1, 10LL * 365 * 24 * 3600 * 1000);  // ten years in one frame
    // At most one day is counted: one firing per full second of it.
    EXPECT_EQ(86399, t.loops);
    frames(t, 1, 1000);
    EXPECT_EQ(86400, t.loops);
}

struct self_removing : zor_tick_object {
    void tick(float) override {
        ++calls;
        if (remove) zor_ticker_remove(this);
    }
    int calls = 0;
    bool remove = false;
};

TEST_F(TimerTest, TickerAddTwiceTicksOnceAndSelfRemovalFreesTheEntry) {
    self_removing a, b;
    b.remove = true;
    zor_ticker_add(&a);
    zor_ticker_add(&a);
    zor_ticker_add(&b);
    EXPECT_EQ(2, zor_ticker_count());
    stepper.step_ms(16);
    stepper.step_ms(16);
    EXPECT_EQ(2, a.calls);
    EXPECT_EQ(1, b.calls);
    EXPECT_EQ(1, zor_ticker_count());
    zor_ticker_remove(&a);
}

// Ticks log their id; one may add another object while it is ticked.
struct logging_tick : zor_tick_object {
    void tick(float) override {
        log->push_back(id);
        if (adds) zor_ticker_add(adds);
    }
    int id = 0;
    std::vector<int>* log = nullptr;
    zor_tick_object* adds = nullptr;
};

TEST_F(TimerTest, TickerKeepsOrderAcrossRemovalsAndAddsDuringAPass) {
    std::vector<int> log;
    logging_tick t[10];
    for (int i = 0; i < 10; ++i) {
        t[i].id = i;
        t[i].log = &log;
        zor_ticker_add(&t[i]);
    }
    // Most leave (the emptied entries are dropped after a pass), one comes
    // back at the end.
    for (int i : {0, 2, 3, 5, 6, 8, 9}) zor_ticker_remove(&t[i]);
    zor_ticker_add(&t[0]);
    stepper.step_ms(16);
    EXPECT_EQ((std::vector<int>{1, 4, 7, 0}), log);
    // A pass after the entries were closed up: same order, and an object
    // added while another is ticked is ticked in the same pass, at the end.
    log.clear();
    t[4].adds = &t[9];
    stepper.step_ms(16);
    EXPECT_EQ((std::vector<int>{1, 4, 7, 0, 9}), log);
    t[4].adds = nullptr;
    // Removed during the pass before its turn: skipped.
    log.clear();
    struct remover : zor_tick_object {
        void tick(float) override { zor_ticker_remove(victim); }
        zor_tick_object* victim = nullptr;
    } r;
    r.victim = &t[1];
    zor_ticker_remove(&t[1]);
    zor_ticker_add(&r);
    zor_ticker_add(&t[1]);
    stepper.step_ms(16);
    EXPECT_EQ((std::vector<int>{4, 7, 0, 9}), log);
    EXPECT_EQ(5, zor_ticker_count());
    for (zor_tick_object* o : {static_cast<zor_tick_object*>(&t[4]), static_cast<zor_tick_object*>(&t[7]),
                               static_cast<zor_tick_object*>(&t[0]), static_cast<zor_tick_object*>(&t[9]),
                               static_cast<zor_tick_object*>(&r)})
        zor_ticker_remove(o);
    EXPECT_EQ(0, zor_ticker_count());
}

}  // namespace

namespace {

TEST(SettableClock, IsTheWallClockWhileItLives) {
    {
        vtest::settable_clock clock(5000);
        EXPECT_EQ(5000u, zor_time::now().get_total_ms());
        clock.advance_ms(250);
        EXPECT_EQ(5250u, zor_time().get_total_ms());
        {
            vtest::settable_clock inner(9000);
            EXPECT_EQ(9000u, zor_time::now().get_total_ms());
        }
        EXPECT_EQ(5250u, zor_time::now().get_total_ms());
    }
    // Back to the system clock: well after the clock's made-up times.
    EXPECT_GT(zor_time::now().get_total_ms(), 1600000000000u);
}

}  // namespace
