// The clients' main queue: work posted from any thread (a transfer's worker
// among them) runs on the main thread, in posting order, from the shell's run
// loop (vh_runloop). Delayed work and repeating timers are due by the
// queue's clock, which tests replace to move time by hand; without a run
// loop the owner runs the due work itself (run_pending).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class vh_runloop;

class acct_main_queue {
public:
    typedef std::function<void()> task;
    // Milliseconds on a monotonic scale.
    typedef std::function<int64_t()> clock_fn;

    // loop: the run loop that drives the queue (nullptr: run_pending by hand).
    // clock: the time delays are measured on (the monotonic clock when empty).
    explicit acct_main_queue(vh_runloop* loop = nullptr, clock_fn clock = clock_fn());
    ~acct_main_queue();
    acct_main_queue(const acct_main_queue&) = delete;
    acct_main_queue& operator=(const acct_main_queue&) = delete;

    // Any thread.
    void post(task fn);
    void post_after(int64_t delay_ms, task fn);
    // A repeating timer: fn every interval_ms (at least 1) until cancelled;
    // answers its id. Any thread.
    int add_timer(int64_t interval_ms, task fn);
    void cancel_timer(int id);

    // Runs the posted work and the delayed work that is due; answers how
    // many tasks ran. Main thread.
    int run_pending();
    // Milliseconds until the next delayed task is due (-1: none waits).
    int64_t next_due_in_ms() const;
    int64_t now_ms() const;

private:
    struct state;
    std::shared_ptr<state> mstate;
};
