// The main thread's run loop: one epoll set over an eventfd (work posted from
// any thread), a timerfd for the frame tick, a timerfd for delayed work and
// any other descriptors a service watches (the resolver's, for instance).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

class vh_runloop {
public:
    typedef std::function<void()> task;

    vh_runloop();
    ~vh_runloop();
    vh_runloop(const vh_runloop&) = delete;
    vh_runloop& operator=(const vh_runloop&) = delete;

    // The loop of the main thread (made on first use; run it from the main thread).
    static vh_runloop* main_loop();

    bool ok() const { return mepoll >= 0; }

    // Queues fn to run on the loop's thread, in posting order. Any thread.
    void post(task fn);
    // Queues fn to run once at least delay_ms have passed. Any thread.
    void post_after(int64_t delay_ms, task fn);

    // What a watched descriptor waits for: data to read, or the urgent
    // condition the kernel's pressure and cgroup files report.
    enum wake_on { readable, urgent };
    // Calls fn on the loop's thread whenever fd is readable (or, with
    // urgent, has its urgent condition); answers an id for unwatch (-1 on
    // failure). Loop thread only.
    int watch(int fd, task fn, wake_on on = readable);
    void unwatch(int id);

    // A periodic tick every interval_us microseconds; ticks that were missed
    // while the loop was busy are folded into one call. 0 stops it.
    bool set_tick(int64_t interval_us, task fn);
    // A tick at every turn of the loop, with no timer: while it is set the
    // loop does not wait (run_once's timeout is 0) and runs the tick after
    // the turn's posted work, due delayed work and ready descriptors, so
    // those still run every turn. The tick paces itself (a frame's hand-over
    // waits for the render thread). set_tick replaces it.
    bool set_tick_unpaced(task fn);
    int64_t tick_interval_us() const { return mtick_us; }
    bool tick_unpaced() const { return munpaced; }

    // Runs until quit() is called.
    void run();
    // Waits at most timeout_ms (-1: without limit) for work and runs what is
    // ready; answers how many callbacks ran.
    int run_once(int timeout_ms);
    // Ends run() after the current round. Any thread.
    void quit();
    bool quitting() const;
    // Ends the current or next wait of run_once without work. Any thread.
    void wake();

private:
    void arm_delay_timer();
    int run_posted();
    int run_due();

    int mepoll = -1;
    int mevent = -1;
    int mtick_fd = -1;
    int mdelay_fd = -1;
    int64_t mtick_us = 0;
    bool munpaced = false;
    task mtick;

    mutable std::mutex mmutex;
    std::vector<task> mposted;
    std::multimap<int64_t, task> mdelayed;  // by due time (monotonic microseconds)
    bool mquit = false;

    struct watcher {
        int fd;
        task fn;
    };
    std::map<int, watcher> mwatchers;
    int mnext_id = 1;
};
