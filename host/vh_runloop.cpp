/*
 * Runs one thread's event loop on a single epoll set. An eventfd wakes it for tasks posted from
 * other threads, one timerfd drives the periodic tick, another fires at the earliest delayed task,
 * and watched descriptors are keyed by their watcher ids. Each run_once turn waits, drains the
 * loop's own descriptors, then runs posted tasks, due delayed tasks, ready watchers and the tick
 * in that order, and finally re-arms the delay timer for the new earliest task. The posted and
 * delayed queues and the quit flag are shared under mmutex; watchers and the tick belong to the
 * loop thread.
 */
#include "host/vh_runloop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Keys of the loop's own descriptors in the epoll data (watchers use their ids).
const uint64_t k_event_key = 1ull << 40;
// Keys start at 2^40, far above any int watcher id, so run_once can tell the loop's own
// descriptors from watchers by key alone.
const uint64_t k_tick_key = (1ull << 40) + 1;
const uint64_t k_delay_key = (1ull << 40) + 2;

// Monotonic microseconds, the unit of mdelayed's keys: 2 s and 5000 ns give 2000005.
int64_t now_us() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void add_fd(int ep, int fd, uint64_t key) {
    struct epoll_event ev = {};
    ev.events = EPOLLIN;
    ev.data.u64 = key;
    epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
}

// One read resets an eventfd's counter or a timerfd's expiration count, so several wakes or missed
// ticks collapse into one; the descriptors are non-blocking, so a read with nothing pending fails
// with EAGAIN and the loop ends.
void drain(int fd) {
    uint64_t v;
    while (read(fd, &v, sizeof v) < 0 && errno == EINTR) {
    }
}

}  // namespace

vh_runloop::vh_runloop() {
    mepoll = epoll_create1(EPOLL_CLOEXEC);
    mevent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    mtick_fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    mdelay_fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    // If any descriptor failed, all are closed and set to -1, so ok() is false, watch answers -1
    // and run_once returns 0 at once.
    if (mepoll < 0 || mevent < 0 || mtick_fd < 0 || mdelay_fd < 0) {
        for (int fd : {mepoll, mevent, mtick_fd, mdelay_fd})
            if (fd >= 0) close(fd);
        mepoll = mevent = mtick_fd = mdelay_fd = -1;
        return;
    }
    add_fd(mepoll, mevent, k_event_key);
    add_fd(mepoll, mtick_fd, k_tick_key);
    add_fd(mepoll, mdelay_fd, k_delay_key);
}

vh_runloop::~vh_runloop() {
    for (int fd : {mepoll, mevent, mtick_fd, mdelay_fd})
        if (fd >= 0) close(fd);
}

vh_runloop* vh_runloop::main_loop() {
    static vh_runloop* loop = new vh_runloop();  // lives as long as the process
    return loop;
}

void vh_runloop::wake() {
    if (mevent < 0) return;
    uint64_t one = 1;
    while (write(mevent, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void vh_runloop::post(task fn) {
    if (!fn) return;
    {
        std::lock_guard<std::mutex> lock(mmutex);
        mposted.push_back(std::move(fn));
    }
    wake();
}

void vh_runloop::post_after(int64_t delay_ms, task fn) {
    if (!fn) return;
    if (delay_ms < 0) delay_ms = 0;
    {
        std::lock_guard<std::mutex> lock(mmutex);
        // The due time is absolute: 250 ms from now is now_us() + 250000; equal due times keep
        // their posting order in the multimap.
        mdelayed.emplace(now_us() + delay_ms * 1000, std::move(fn));
    }
    // The loop thread re-arms the timer when it wakes.
    wake();
}

void vh_runloop::arm_delay_timer() {
    int64_t due = 0;
    {
        std::lock_guard<std::mutex> lock(mmutex);
        if (!mdelayed.empty()) due = mdelayed.begin()->first;
    }
    struct itimerspec spec = {};
    // An empty queue leaves spec all zero, which disarms the timer; otherwise it fires at the
    // earliest due time, given in absolute CLOCK_MONOTONIC, the clock now_us reads.
    if (due > 0) {
        spec.it_value.tv_sec = due / 1000000;
        spec.it_value.tv_nsec = (due % 1000000) * 1000;
        // A zero it_value would disarm the timer instead of firing it, so the smallest value is
        // raised to 1 ns.
        if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;
    }
    timerfd_settime(mdelay_fd, TFD_TIMER_ABSTIME, &spec, nullptr);
}

int vh_runloop::watch(int fd, task fn, wake_on on) {
    if (mepoll < 0 || fd < 0 || !fn) return -1;
    const int id = mnext_id++;
    struct epoll_event ev = {};
    ev.events = on == urgent ? EPOLLPRI : EPOLLIN;
    // The id is the epoll key run_once uses to find the watcher; ids start at 1 and are never
    // reused.
    ev.data.u64 = static_cast<uint64_t>(id);
    if (epoll_ctl(mepoll, EPOLL_CTL_ADD, fd, &ev) != 0) return -1;
    mwatchers[id] = watcher{fd, std::move(fn)};
    return id;
}

void vh_runloop::unwatch(int id) {
    auto it = mwatchers.find(id);
    if (it == mwatchers.end()) return;
    // Removed from epoll before the map entry, so no later turn reports the id; a turn that
    // already collected it skips it in run_once.
    epoll_ctl(mepoll, EPOLL_CTL_DEL, it->second.fd, nullptr);
    mwatchers.erase(it);
}

bool vh_runloop::set_tick(int64_t interval_us, task fn) {
    if (mtick_fd < 0) return false;
    struct itimerspec spec = {};
    if (interval_us > 0 && fn) {
        spec.it_interval.tv_sec = interval_us / 1000000;
        spec.it_interval.tv_nsec = (interval_us % 1000000) * 1000;
        // The first expiry comes one interval from now, relative (flags 0): 16667 µs gives 0 s and
        // 16667000 ns.
        spec.it_value = spec.it_interval;
        mtick = std::move(fn);
        mtick_us = interval_us;
    } else {
        mtick = nullptr;
        mtick_us = 0;
    }
    munpaced = false;
    return timerfd_settime(mtick_fd, 0, &spec, nullptr) == 0;
}

bool vh_runloop::set_tick_unpaced(task fn) {
    if (!fn) return set_tick(0, nullptr);
    // Disarms the timerfd first so only the unpaced path calls the tick.
    if (!set_tick(0, nullptr)) return false;
    mtick = std::move(fn);
    munpaced = true;
    return true;
}

int vh_runloop::run_posted() {
    std::vector<task> batch;
    {
        std::lock_guard<std::mutex> lock(mmutex);
        // Swapping under the lock lets tasks post again while the batch runs; those land in the
        // next turn, and their wake makes that turn's wait return at once.
        batch.swap(mposted);
    }
    for (task& fn : batch) fn();
    return static_cast<int>(batch.size());
}

int vh_runloop::run_due() {
    int ran = 0;
    for (;;) {
        task fn;
        {
            std::lock_guard<std::mutex> lock(mmutex);
            // The lock is released before fn runs, so a task may call post_after; now_us is read
            // again each round, so a task added with zero delay can still run in this call.
            if (mdelayed.empty() || mdelayed.begin()->first > now_us()) break;
            fn = std::move(mdelayed.begin()->second);
            mdelayed.erase(mdelayed.begin());
        }
        fn();
        ++ran;
    }
    return ran;
}

int vh_runloop::run_once(int timeout_ms) {
    if (mepoll < 0) return 0;
    struct epoll_event events[16];
    // An unpaced tick is always due: the turn only collects what is ready.
    if (munpaced && mtick) timeout_ms = 0;
    // At most 16 events per turn; the registrations are level-triggered, so descriptors left over
    // are reported again on the next turn.
    int n = epoll_wait(mepoll, events, 16, timeout_ms);
    if (n < 0) return 0;
    int ran = 0;
    bool tick = false;
    std::vector<int> ready;
    for (int i = 0; i < n; ++i) {
        const uint64_t key = events[i].data.u64;
        if (key == k_event_key) drain(mevent);
        else if (key == k_delay_key) drain(mdelay_fd);
        else if (key == k_tick_key) {
            drain(mtick_fd);
            tick = true;
        } else ready.push_back(static_cast<int>(key));
    }
    ran += run_posted();
    ran += run_due();
    for (int id : ready) {
        auto it = mwatchers.find(id);  // a callback may have removed another watcher
        if (it == mwatchers.end()) continue;
        // The callback is copied before the call so it stays alive even if it unwatches its own
        // id.
        task fn = it->second.fn;
        fn();
        ++ran;
    }
    if ((tick || munpaced) && mtick) {
        // Copied so the tick may replace itself through set_tick during the call.
        task fn = mtick;
        fn();
        ++ran;
    }
    // Re-armed after every turn, because post_after from any thread and the tasks just run may
    // have changed the earliest due time.
    arm_delay_timer();
    return ran;
}

void vh_runloop::run() {
    {
        std::lock_guard<std::mutex> lock(mmutex);
        // Cleared at the start, so a quit() made before run() does not stop it.
        mquit = false;
    }
    arm_delay_timer();
    while (!quitting()) run_once(-1);
}

void vh_runloop::quit() {
    {
        std::lock_guard<std::mutex> lock(mmutex);
        mquit = true;
    }
    wake();
}

bool vh_runloop::quitting() const {
    std::lock_guard<std::mutex> lock(mmutex);
    return mquit;
}
