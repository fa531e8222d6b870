// The main run loop: posts from other threads, delayed posts, watched
// descriptors and the frame tick (timed or unpaced), and the frame driver's
// pace on it.
#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/vh_runloop.h"
#include "shell/zor_mainloop_caller_ios.h"

namespace {

int64_t ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
}

TEST(RunLoop, PostsFromOtherThreadsRunInOrderOnTheLoopThread) {
    vh_runloop loop;
    ASSERT_TRUE(loop.ok());
    const std::thread::id loop_thread = std::this_thread::get_id();
    std::vector<int> seen;
    bool all_on_loop = true;
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i)
            loop.post([&, i] {
                seen.push_back(i);
                all_on_loop = all_on_loop && std::this_thread::get_id() == loop_thread;
            });
        loop.post([&] { loop.quit(); });
    });
    loop.run();
    poster.join();
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_TRUE(all_on_loop);
}

TEST(RunLoop, DelayedPostsRunByDueTimeNotBefore) {
    vh_runloop loop;
    std::vector<std::string> order;
    const auto t0 = std::chrono::steady_clock::now();
    int64_t late_at = -1;
    // The last post is far enough behind the others that a slow thread start
    // on a loaded machine cannot reorder them.
    loop.post_after(400, [&] {
        order.push_back("400");
        late_at = ms_since(t0);
        loop.quit();
    });
    loop.post_after(20, [&] { order.push_back("20"); });
    loop.post([&] { order.push_back("now"); });
    // A delayed post from another thread re-arms the loop's timer.
    std::thread([&] { loop.post_after(40, [&] { order.push_back("40"); }); }).join();
    loop.run();
    EXPECT_EQ(order, (std::vector<std::string>{"now", "20", "40", "400"}));
    EXPECT_GE(late_at, 400);
    EXPECT_LT(late_at, 3000);
}

TEST(RunLoop, WatchedDescriptorsAndTheTick) {
    vh_runloop loop;
    int efd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_GE(efd, 0);
    int readable = 0;
    const int id = loop.watch(efd, [&] {
        uint64_t v;
        if (read(efd, &v, sizeof v) == sizeof v) ++readable;
    });
    ASSERT_GT(id, 0);
    std::thread([efd] {
        uint64_t one = 1;
        EXPECT_EQ(write(efd, &one, sizeof one), ssize_t(sizeof one));
    }).join();
    EXPECT_GE(loop.run_once(1000), 1);
    EXPECT_EQ(readable, 1);
    loop.unwatch(id);

    int ticks = 0;
    ASSERT_TRUE(loop.set_tick(5000, [&] {
        if (++ticks == 5) loop.quit();
    }));
    EXPECT_EQ(loop.tick_interval_us(), 5000);
    const auto t0 = std::chrono::steady_clock::now();
    loop.run();
    EXPECT_EQ(ticks, 5);
    EXPECT_GE(ms_since(t0), 20);
    loop.set_tick(0, nullptr);
    EXPECT_EQ(loop.run_once(30), 0);  // no tick any more
    close(efd);
}

// An unpaced tick runs at every turn, after the turn's other work, and the
// loop never waits for it; delayed work, watched descriptors and posts from
// other threads still run while it ticks.
TEST(RunLoop, AnUnpacedTickRunsEveryTurnAfterTheOtherSources) {
    vh_runloop loop;
    std::vector<std::string> order;
    int ticks = 0;
    ASSERT_TRUE(loop.set_tick_unpaced([&] {
        ++ticks;
        order.push_back("tick");
    }));
    EXPECT_TRUE(loop.tick_unpaced());
    EXPECT_EQ(loop.tick_interval_us(), 0);
    loop.post([&] { order.push_back("posted"); });
    // Would wait a minute for anything else: the tick is always due.
    EXPECT_EQ(loop.run_once(60000), 2);
    EXPECT_EQ(order, (std::vector<std::string>{"posted", "tick"}));

    int efd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_GE(efd, 0);
    bool timer = false, readable = false, posted = false, late = false;
    const int id = loop.watch(efd, [&] {
        uint64_t v;
        if (read(efd, &v, sizeof v) == sizeof v) readable = true;
    });
    ASSERT_GT(id, 0);
    loop.post_after(50, [&] { timer = true; });
    // The deadline: the run ends after a minute even when no tick comes.
    loop.post_after(60000, [&] {
        late = true;
        loop.quit();
    });
    ASSERT_TRUE(loop.set_tick_unpaced([&] {
        ++ticks;
        if (timer && readable && posted) loop.quit();
    }));
    std::thread other([&] {
        uint64_t one = 1;
        EXPECT_EQ(write(efd, &one, sizeof one), ssize_t(sizeof one));
        loop.post([&] { posted = true; });
    });
    loop.run();
    other.join();
    EXPECT_FALSE(late);
    EXPECT_TRUE(timer);
    EXPECT_TRUE(readable);
    EXPECT_TRUE(posted);

    // A timed tick replaces it, and 0 stops the tick.
    ASSERT_TRUE(loop.set_tick(5000, [&] { ++ticks; }));
    EXPECT_FALSE(loop.tick_unpaced());
    ASSERT_TRUE(loop.set_tick_unpaced([&] { ++ticks; }));
    loop.set_tick(0, nullptr);
    EXPECT_FALSE(loop.tick_unpaced());
    EXPECT_EQ(loop.run_once(30), 0);
    loop.unwatch(id);
    close(efd);
}

// The frame driver ticks at the display's rate (60 when it reports none),
// follows a change, and a run's own pace goes over it: a fixed rate, or
// unpaced, which falls back to the display's rate while the game is held.
TEST(FrameDriver, TicksAtTheDisplaysRateOrTheRunsOwnPace) {
    vh_runloop loop;
    zor_mainloop_caller_ios driver;
    driver.set_loop(&loop);
    struct step {
        const char* what;
        double display_hz, pace_hz;
        bool held;
        int64_t interval_us;  // 0 with unpaced
        bool unpaced;
    };
    const step steps[] = {
        {"no rate reported", 0, -1, false, 16667, false},
        {"a 144 Hz display", 144, -1, false, 6944, false},
        {"a 120 Hz display", 120, -1, false, 8333, false},
        {"30 frames a second", 120, 30, false, 33333, false},
        {"unpaced", 120, 0, false, 0, true},
        {"unpaced, held", 75, 0, true, 13333, false},
        {"unpaced again", 75, 0, false, 0, true},
        {"the display's again", 75, -1, false, 13333, false},
    };
    driver.startMainLoop();
    for (const step& s : steps) {
        driver.set_refresh_hz(s.display_hz);
        driver.set_pace_hz(s.pace_hz);
        driver.set_held(s.held);
        EXPECT_EQ(loop.tick_interval_us(), s.interval_us) << s.what;
        EXPECT_EQ(loop.tick_unpaced(), s.unpaced) << s.what;
        EXPECT_TRUE(driver.running()) << s.what;
    }
    driver.closeMainLoop();
    EXPECT_EQ(loop.tick_interval_us(), 0);
    EXPECT_FALSE(loop.tick_unpaced());
}

}  // namespace
