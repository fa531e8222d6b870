/*
 * Runs tasks on the thread that drives the run loop. Every method locks the shared state's mutex
 * only to move tasks in or out, and run executes them unlocked, so a task may post, add or cancel
 * timers. Each post asks the loop for a pass that holds only a weak reference, so passes queued
 * after the queue is destroyed run nothing. Without a loop, the owner calls run_pending and can
 * use next_due_in_ms to decide when to call it.
 */
#include "platform/zor_main_queue.h"

#include <time.h>

#include "host/vh_runloop.h"

namespace {

int64_t monotonic_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

// The state is held by a shared_ptr, so that the run loop's queued passes can hold weak references
// to it.
struct acct_main_queue::state {
    vh_runloop* loop = nullptr;
    clock_fn clock;
    mutable std::mutex mutex;
    std::vector<task> posted;
    struct delayed {
        task fn;
        int timer_id;  // 0: one-shot
        int64_t interval_ms;
    };
    // Entries with equal due times run in the order they were added.
    std::multimap<int64_t, delayed> due;  // by due time on the clock
    // Cancelling erases only the id here; the timer's pending entry stays in due and is dropped
    // when it comes up.
    std::map<int, bool> timers;           // live timer ids
    int next_timer = 1;

    // Asks the run loop for a pass after delay_ms. The loop holds only a weak
    // reference: a queue that is gone runs nothing.
    void wake(const std::shared_ptr<state>& self, int64_t delay_ms) {
        if (!loop) return;
        std::weak_ptr<state> weak = self;
        auto pass = [weak] {
            if (std::shared_ptr<state> s = weak.lock()) s->run(s);
        };
        if (delay_ms <= 0) loop->post(pass);
        else loop->post_after(delay_ms, pass);
    }

    // Posted work is swapped out whole, so tasks it posts wait for the next pass, which their post
    // requests.
    int run(const std::shared_ptr<state>& self) {
        std::vector<task> now;
        {
            std::lock_guard<std::mutex> lock(mutex);
            now.swap(posted);
        }
        int ran = 0;
        for (task& fn : now) {
            fn();
            ++ran;
        }
        // Delayed work: take one due entry at a time, so work it adds or
        // cancels is seen at once.
        for (;;) {
            delayed d;
            int64_t at = 0;
            {
                std::lock_guard<std::mutex> lock(mutex);
                auto it = due.begin();
                // Entries are sorted by time, so the first one that is not yet due ends the pass.
                if (it == due.end() || it->first > clock()) break;
                at = it->first;
                d = std::move(it->second);
                due.erase(it);
                // A cancelled timer's entry is discarded; continue leaves the block and releases
                // the lock.
                if (d.timer_id != 0 && !timers.count(d.timer_id)) continue;
            }
            d.fn();
            ++ran;
            if (d.timer_id != 0) {
                std::lock_guard<std::mutex> lock(mutex);
                // This check sees a timer that cancelled itself from inside its own task.
                if (timers.count(d.timer_id)) {
                    // The next tick follows the previous due time; ticks
                    // missed while the thread was busy fold into one.
                    int64_t next = at + d.interval_ms;
                    const int64_t now_at = clock();
                    if (next <= now_at) next = now_at + d.interval_ms;
                    due.emplace(next, std::move(d));
                    wake(self, next - now_at);
                }
            }
        }
        return ran;
    }
};

acct_main_queue::acct_main_queue(vh_runloop* loop, clock_fn clock) : mstate(std::make_shared<state>()) {
    mstate->loop = loop;
    // The clock must increase monotonically; tests supply one that they advance by hand.
    mstate->clock = clock ? std::move(clock) : clock_fn(monotonic_ms);
}

acct_main_queue::~acct_main_queue() {}

void acct_main_queue::post(task fn) {
    {
        std::lock_guard<std::mutex> lock(mstate->mutex);
        mstate->posted.push_back(std::move(fn));
    }
    mstate->wake(mstate, 0);
}

void acct_main_queue::post_after(int64_t delay_ms, task fn) {
    // A negative delay counts as "due now".
    if (delay_ms < 0) delay_ms = 0;
    {
        std::lock_guard<std::mutex> lock(mstate->mutex);
        mstate->due.emplace(mstate->clock() + delay_ms, state::delayed{std::move(fn), 0, 0});
    }
    mstate->wake(mstate, delay_ms);
}

int acct_main_queue::add_timer(int64_t interval_ms, task fn) {
    // This clamp keeps an interval of 0 or less from rescheduling at the same due time.
    if (interval_ms < 1) interval_ms = 1;
    int id;
    {
        std::lock_guard<std::mutex> lock(mstate->mutex);
        id = mstate->next_timer++;
        mstate->timers[id] = true;
        mstate->due.emplace(mstate->clock() + interval_ms, state::delayed{std::move(fn), id, interval_ms});
    }
    mstate->wake(mstate, interval_ms);
    return id;
}

void acct_main_queue::cancel_timer(int id) {
    std::lock_guard<std::mutex> lock(mstate->mutex);
    mstate->timers.erase(id);
}

int acct_main_queue::run_pending() { return mstate->run(mstate); }

int64_t acct_main_queue::next_due_in_ms() const {
    std::lock_guard<std::mutex> lock(mstate->mutex);
    if (mstate->due.empty()) return -1;
    // Overdue work reports 0, not a negative wait.
    const int64_t d = mstate->due.begin()->first - mstate->clock();
    return d < 0 ? 0 : d;
}

int64_t acct_main_queue::now_ms() const { return mstate->clock(); }
