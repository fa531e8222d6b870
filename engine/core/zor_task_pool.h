// A small background-work pool. Worker threads take queued tasks one at a time,
// run each on the worker, and hand it back to the main thread, whose frame step
// (zor_task_pool_update) calls its completion. The pool never deletes a task:
// whoever made it owns it and may free it from its completion.
#pragma once

// Completion status of a task.
enum {
    zor_task_done = 0,        // run ran on a worker
    zor_task_cancelled = -1,  // the pool stopped before the task ran; run was not called
};

class zor_task {
public:
    virtual ~zor_task() {}
    // On a worker thread. Tasks never run at the same time as each other.
    virtual void run() = 0;
    // On the main thread, after run (status zor_task_done), or from
    // zor_task_pool_stop for a task that never ran (zor_task_cancelled).
    virtual void complete(int status) = 0;
};

// Starts count workers (the engine asks for 1) and opens the pool for tasks.
// Answers the number of workers whose threads started. With no worker running,
// queued tasks wait until the pool stops, which cancels them.
int zor_task_pool_start(int count);
// Queues a task for the workers: 0, or -1 for a null task or when the pool is
// not started (the task is then not queued and nothing of it is called).
int zor_task_pool_enqueue(zor_task* task);
// Main-thread frame step: completes every finished task, in the order they finished.
void zor_task_pool_update();
// Stops the workers: every task still queued is taken out and, after the
// workers have been joined, completed with zor_task_cancelled; a task running
// when stop is called finishes and waits for the next update. Main thread.
void zor_task_pool_stop();
// Workers listed (started or not).
int zor_task_pool_worker_count();
