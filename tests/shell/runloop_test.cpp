// The main run loop: posts from other threads, delayed posts, watched
// descriptors and the frame tick.
#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/vh_runloop.h"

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

}  // namespace
