#include "engine/graphics/zor_glcommand_exchange.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <utility>

#include "engine/core/zor_object.h"
#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_global_canvas.h"
#include "engine/graphics/zor_stream_vertex.h"

namespace {
uint64_t g_recording_frame = 1;
std::atomic<uint64_t> g_drawn_frame{0};
}  // namespace

uint64_t zor_frame_clock::recording() { return g_recording_frame; }
void zor_frame_clock::advance() { ++g_recording_frame; }
uint64_t zor_frame_clock::drawn() { return g_drawn_frame.load(std::memory_order_acquire); }
void zor_frame_clock::set_drawn(uint64_t frame) {
    uint64_t old = g_drawn_frame.load(std::memory_order_relaxed);
    while (frame > old && !g_drawn_frame.compare_exchange_weak(old, frame, std::memory_order_release)) {
    }
}

zor_glcommand_exchange::zor_glcommand_exchange()
    : mstop(false), mrecording(nullptr), mpending(nullptr), mexecuting(nullptr) {}

zor_glcommand_exchange::~zor_glcommand_exchange() {
    delete mrecording;
    delete mpending;
    delete mexecuting;
}

zor_glcommand_list* zor_glcommand_exchange::recording() {
    if (!mrecording) {
        mrecording = new zor_glcommand_list();
        mrecording->set_streaming(mstreaming);
    }
    return mrecording;
}

void zor_glcommand_exchange::set_streaming(bool on) {
    mstreaming = on;
    if (mrecording) mrecording->set_streaming(on);
}

void zor_glcommand_exchange::commit_frame() {
    // Texture uploads, text and filter passes of this frame ran in the main
    // thread's context; push them to GL before the render context uses them.
    // The frame carries the count of those writes as of this flush: the
    // render thread's own reading of it could count writes the main thread
    // is still making, and take a frame drawn from half-written texels for
    // the picture after them.
    zor_gl.Flush();
    const uint64_t writes = zor_gl_object_writes();
#if defined(__SSE2__)
    _mm_sfence();  // the vertex stream's stores (zor_stream_store) are done
#endif
    {
        std::unique_lock<std::mutex> lock(mframe_mutex);
        if (mfresh && mtaking && !mlapsed && !mstop) {
            // The render thread has not taken the frame before: replacing it
            // would waste its recording. Its take comes as soon as the frame
            // it draws is done.
            if (!wait_taken(lock)) mlapsed = true;
        }
        if (mrecording) {
            mrecording->set_frame(zor_frame_clock::recording());
            mrecording->set_object_writes(writes);
        }
        std::swap(mrecording, mpending);
        mfresh = mpending != nullptr;
        mframe_cond.notify_one();
    }
    if (mrecording) {
        mrecording->clear();
        mrecording->set_streaming(mstreaming);
    }
}

bool zor_glcommand_exchange::wait_taken(std::unique_lock<std::mutex>& lock) {
    const auto taken = [this] { return !mfresh || !mtaking || mstop; };
    const std::chrono::milliseconds limit(mtake_limit_ms);
    if (!mwaiter) return mtaken_cond.wait_for(lock, limit, taken);
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!taken()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        waiter* w = mwaiter;
        lock.unlock();
        w->wait(static_cast<int>(left.count()));
        lock.lock();
    }
    return true;
}

void zor_glcommand_exchange::notify_taken() {
    mtaken_cond.notify_all();
    if (mwaiter) mwaiter->wake();
}

void zor_glcommand_exchange::set_waiter(waiter* w) {
    std::lock_guard<std::mutex> lock(mframe_mutex);
    mwaiter = w;
}

void zor_glcommand_exchange::set_taking(bool on, int limit_ms) {
    std::lock_guard<std::mutex> lock(mframe_mutex);
    mtaking = on;
    mtake_limit_ms = limit_ms > 0 ? limit_ms : 0;
    mlapsed = false;
    if (on) mended = false;
    notify_taken();
}

bool zor_glcommand_exchange::pacing_lapsed() const {
    std::lock_guard<std::mutex> lock(mframe_mutex);
    return mlapsed;
}

bool zor_glcommand_exchange::run_frame(const std::function<void(zor_glcommand_list&)>& fn) {
    std::unique_lock<std::mutex> lock(mframe_mutex);
    mframe_cond.wait(lock, [this] { return mstop || mfresh; });
    if (mstop) return false;
    std::swap(mpending, mexecuting);
    mfresh = false;
    mrunning = true;
    mlapsed = false;
    notify_taken();
    // The main thread records and commits the next frames meanwhile; it only
    // swaps the recording and pending slots, never this one.
    lock.unlock();
    struct done_guard {
        zor_glcommand_exchange* x;
        std::unique_lock<std::mutex>* lock;
        ~done_guard() {
            lock->lock();
            x->mrunning = false;
            x->mtaken_cond.notify_all();
        }
    } done{this, &lock};
    fn(*mexecuting);
    zor_frame_clock::set_drawn(mexecuting->get_frame());
    return true;
}

void zor_glcommand_exchange::wake() {
    std::lock_guard<std::mutex> lock(mframe_mutex);
    mframe_cond.notify_all();
}

void zor_glcommand_exchange::stop() {
    std::lock_guard<std::mutex> lock(mframe_mutex);
    mstop = true;
    mframe_cond.notify_all();
    notify_taken();
}

void zor_glcommand_exchange::finish_render_thread() {
    zor_global_canvas::release_all();
    zor_gl.Finish();
    zor_gl_reset_context_cache();
}

void zor_glcommand_exchange::render_thread_ended() {
    std::lock_guard<std::mutex> lock(mframe_mutex);
    mended = true;
    mtaking = false;
    notify_taken();
}

bool zor_glcommand_exchange::is_stopped() const {
    std::lock_guard<std::mutex> lock(mframe_mutex);
    return mstop;
}

bool zor_glcommand_exchange::pending_done() const {
    std::lock_guard<std::mutex> lock(mframe_mutex);
    return !mfresh && !mrunning;
}

bool zor_glcommand_exchange::wait_done(int timeout_ms) const {
    std::unique_lock<std::mutex> lock(mframe_mutex);
    return mtaken_cond.wait_for(lock, std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0),
                                [this] { return mstop || mended || (!mfresh && !mrunning); });
}

zor_glcommand_list* zor_glcommand_exchange::pending_slot() {
    std::lock_guard<std::mutex> lock(mframe_mutex);
    return mpending;
}

zor_glcommand_list* zor_glcommand_exchange::executing_slot() {
    std::lock_guard<std::mutex> lock(mframe_mutex);
    return mexecuting;
}

// ---- deferred releases -----------------------------------------------------

namespace {
struct deferred_node {
    zor_object* object;
    deferred_node* next;
};
// Objects whose release waits for the main thread's next drain; a drain
// (every frame and at the engine's close) leaves this as new.
deferred_node* g_deferred = nullptr;
}  // namespace

void zor_defer_release(zor_object* object) {
    if (!object) return;
    g_deferred = new deferred_node{object, g_deferred};
}

int zor_drain_deferred_releases() {
    int drained = 0;
    while (g_deferred) {
        deferred_node* n = g_deferred;
        g_deferred = n->next;
        delete n->object;
        delete n;
        ++drained;
    }
    return drained;
}
