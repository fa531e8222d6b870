#include "engine/core/zor_task_pool.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "engine/core/zor_list.h"
#include "engine/core/zor_queue.h"
#include "engine/core/zor_state.h"

namespace {

struct zor_task_thread {
    std::thread thread;
    bool started = false;
    bool stop = false;  // guarded by the pool mutex
    ~zor_task_thread() {
        if (started && thread.joinable()) thread.join();
    }
};

// Lock order: the pool mutex before the done mutex; the main thread's drain
// takes only the done mutex. Nothing the pool owns has a static destructor:
// a process that exits without stopping the pool (an exit from a library's
// error handler) must not destroy a condition variable its workers wait on.
// The workers are joined by zor_task_pool_stop, in the engine's shutdown.
struct pool_sync {
    std::mutex pool_mutex;
    std::condition_variable pool_cond;
    std::mutex done_mutex;
};
pool_sync& pool() {
    static pool_sync* s = new pool_sync();
    return *s;
}

// What a start sets and a stop puts back as new. The queues are guarded by
// the pool mutex (pending, accepting) and the done mutex (done); the workers
// are touched by the main thread only. The mutexes stay outside: a worker may
// hold them until it is joined.
struct task_pool_state {
    zor_queue<zor_task*> pending;
    zor_queue<zor_task*> done;
    zor_list<zor_task_thread*> workers;
    // Between start and stop the pool takes tasks.
    bool accepting = false;
};
task_pool_state& state() {
    static task_pool_state* s = new task_pool_state();
    return *s;
}
zor_queue<zor_task*>& pending_queue() { return state().pending; }
zor_queue<zor_task*>& done_queue() { return state().done; }
zor_list<zor_task_thread*>& workers() { return state().workers; }

void worker_loop(zor_task_thread* self) {
    std::unique_lock<std::mutex> lock(pool().pool_mutex);
    for (;;) {
        while (pending_queue().is_empty() && !self->stop) pool().pool_cond.wait(lock);
        if (self->stop) return;
        zor_task* task = nullptr;
        pending_queue().dequeue(task);
        // Run while holding the pool mutex, so tasks never overlap.
        task->run();
        std::lock_guard<std::mutex> done(pool().done_mutex);
        done_queue().enqueue(task);
    }
}

}  // namespace

int zor_task_pool_start(int count) {
    {
        std::lock_guard<std::mutex> lock(pool().pool_mutex);
        state().accepting = true;
    }
    int started = 0;
    for (int i = 0; i < count; ++i) {
        zor_task_thread* w = new (std::nothrow) zor_task_thread();
        if (!w) continue;
        try {
            w->thread = std::thread(worker_loop, w);
            w->started = true;
            ++started;
        } catch (const std::system_error&) {
        }
        workers().append(w);
    }
    return started;
}

int zor_task_pool_enqueue(zor_task* task) {
    if (!task) return -1;
    {
        std::lock_guard<std::mutex> lock(pool().pool_mutex);
        if (!state().accepting || !pending_queue().enqueue(task)) return -1;
    }
    pool().pool_cond.notify_one();
    return 0;
}

void zor_task_pool_update() {
    for (;;) {
        zor_task* task = nullptr;
        {
            std::lock_guard<std::mutex> lock(pool().done_mutex);
            if (!done_queue().dequeue(task)) return;
        }
        task->complete(zor_task_done);
    }
}

void zor_task_pool_stop() {
    zor_queue<zor_task*> cancelled;
    {
        std::lock_guard<std::mutex> lock(pool().pool_mutex);
        zor_task* task = nullptr;
        while (pending_queue().dequeue(task)) cancelled.enqueue(task);
        for (auto* n = workers().get_head(); n; n = n->next)
            if (n->value->started) n->value->stop = true;
        state().accepting = false;
        pool().pool_cond.notify_all();
    }
    for (auto* n = workers().get_head(); n; n = n->next) delete n->value;  // joins
    workers().clear();
    // Completions may queue new work or free the task; the pool is stopped, so
    // a new enqueue is refused. Work that ran and was not yet handed back is
    // handed back first, so that nothing of this run waits for the next one.
    zor_task_pool_update();
    zor_task* task = nullptr;
    while (cancelled.dequeue(task)) task->complete(zor_task_cancelled);
    zor_state_renew(state());
}

int zor_task_pool_worker_count() { return workers().get_count(); }
