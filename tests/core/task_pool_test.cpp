// The task pool: work runs on a worker thread and completes on the main thread
// in order; stopping cancels what is still queued. Run under ThreadSanitizer by
// the core.task_pool_tsan entry.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/core/zor_task_pool.h"

namespace {

// One completion as the task saw it: its id, the status handed to complete, and the thread
// complete ran on.
struct record {
    int id;
    int status;
    std::thread::id completed_on;
};

// run writes the thread it ran on and the square of its id into the task itself, and appends the
// id to a shared run order; complete appends a record to the shared done list, so the tests can
// check both where and in what order each step happened.
class logged_task : public zor_task {
public:
    logged_task(int id, std::vector<record>* done, std::vector<int>* run_order)
        : mid(id), mdone(done), mrun_order(run_order) {}
    void run() override {
        // Left at a default-constructed thread id when run is never called, which
        // StopWhileBusyLosesNoTask uses to tell run tasks from cancelled ones.
        ran_on = std::this_thread::get_id();
        mrun_order->push_back(mid);  // only ever one task runs at a time
        result = mid * mid;
    }
    void complete(int status) override { mdone->push_back(record{mid, status, std::this_thread::get_id()}); }
    std::thread::id ran_on;
    int result = 0;

private:
    int mid;
    std::vector<record>* mdone;
    std::vector<int>* mrun_order;
};

// Twenty tasks on one worker, polled with update every millisecond until twenty completions arrive
// or sixty seconds pass. If the deadline is hit, the size check after the stop fails instead of
// the test hanging.
TEST(TaskPool, TasksRunOnTheWorkerAndCompleteOnTheMainThreadInOrder) {
    std::vector<record> done;
    std::vector<int> run_order;
    std::vector<logged_task*> tasks;
    for (int i = 0; i < 20; ++i) tasks.push_back(new logged_task(i, &done, &run_order));

    // The start returns how many workers it started.
    ASSERT_EQ(1, zor_task_pool_start(1));
    for (logged_task* t : tasks) ASSERT_EQ(0, zor_task_pool_enqueue(t));

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (done.size() < tasks.size() && std::chrono::steady_clock::now() < deadline) {
        zor_task_pool_update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    zor_task_pool_stop();

    ASSERT_EQ(tasks.size(), done.size());
    for (size_t i = 0; i < done.size(); ++i) {
        EXPECT_EQ(int(i), done[i].id);
        EXPECT_EQ(zor_task_done, done[i].status);
        EXPECT_EQ(std::this_thread::get_id(), done[i].completed_on);
        // tasks[i] has id i because tasks were enqueued in index order, so each record lines up
        // with its task.
        EXPECT_NE(std::this_thread::get_id(), tasks[i]->ran_on);
        // For example, task 7 must hold 49.
        EXPECT_EQ(int(i * i), tasks[i]->result);  // the worker's writes are seen here
    }
    std::vector<int> expected_order;
    for (int i = 0; i < 20; ++i) expected_order.push_back(i);
    EXPECT_EQ(expected_order, run_order);
    // Deleted only after the stop, which is the last call that can reach the tasks through
    // complete.
    for (logged_task* t : tasks) delete t;
}

// With zero workers the three tasks never run; update delivers nothing, and the stop completes
// each as cancelled in enqueue order 1, 2, 3. The final update adds nothing, so the stop leaves no
// completion pending.
TEST(TaskPool, StopCancelsQueuedTasksWithoutRunningThem) {
    std::vector<record> done;
    std::vector<int> run_order;
    logged_task a(1, &done, &run_order), b(2, &done, &run_order), c(3, &done, &run_order);
    // No worker: the queued tasks wait until the stop.
    EXPECT_EQ(0, zor_task_pool_start(0));
    ASSERT_EQ(0, zor_task_pool_enqueue(&a));
    ASSERT_EQ(0, zor_task_pool_enqueue(&b));
    ASSERT_EQ(0, zor_task_pool_enqueue(&c));
    zor_task_pool_update();
    EXPECT_TRUE(done.empty());
    zor_task_pool_stop();
    ASSERT_EQ(3u, done.size());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(i + 1, done[size_t(i)].id);
        EXPECT_EQ(zor_task_cancelled, done[size_t(i)].status);
    }
    EXPECT_TRUE(run_order.empty());
    zor_task_pool_update();
    EXPECT_EQ(3u, done.size());
}

TEST(TaskPool, EnqueueNeedsAStartedPool) {
    std::vector<record> done;
    std::vector<int> run_order;
    logged_task a(1, &done, &run_order);
    // Enqueue returns -1 both for a real task and for null when this test has started no pool.
    EXPECT_EQ(-1, zor_task_pool_enqueue(&a));
    EXPECT_EQ(-1, zor_task_pool_enqueue(nullptr));
    zor_task_pool_stop();
    EXPECT_TRUE(done.empty());
}

TEST(TaskPool, StopWithNothingQueuedJoinsTheWorkers) {
    // Start returns the number of workers, and worker_count drops to 0 once stop has joined them.
    ASSERT_EQ(2, zor_task_pool_start(2));
    EXPECT_EQ(2, zor_task_pool_worker_count());
    zor_task_pool_stop();
    EXPECT_EQ(0, zor_task_pool_worker_count());
}

// Every task gets exactly one completion from the stop itself, whatever the
// worker managed before it: nothing is left for the next start's updates.
TEST(TaskPool, StopWhileBusyLosesNoTask) {
    std::vector<record> done;
    std::vector<int> run_order;
    std::vector<logged_task*> tasks;
    for (int i = 0; i < 50; ++i) tasks.push_back(new logged_task(i, &done, &run_order));
    ASSERT_EQ(1, zor_task_pool_start(1));
    // Return values are not checked here; the count check after the stop covers any task that was
    // lost.
    for (logged_task* t : tasks) zor_task_pool_enqueue(t);
    zor_task_pool_stop();
    ASSERT_EQ(tasks.size(), done.size());
    std::vector<int> seen(tasks.size(), 0);
    for (const record& r : done) {
        // Counts completions per id so a task completed twice or not at all shows up as a count
        // other than 1.
        ++seen[size_t(r.id)];
        // A default-constructed std::thread::id matches no thread, so ran is true only if run
        // executed; a task must then be done, otherwise cancelled.
        bool ran = tasks[size_t(r.id)]->ran_on != std::thread::id();
        EXPECT_EQ(ran, r.status == zor_task_done) << r.id;
    }
    for (int s : seen) EXPECT_EQ(1, s);
    for (logged_task* t : tasks) delete t;
}

}  // namespace
