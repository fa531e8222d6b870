// The hand-over of recorded frames from the main thread to the render thread,
// the count of frames recorded and drawn, and the releases deferred to the
// main thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "engine/graphics/zor_glcommand_list.h"

// The frames the main thread records, counted, and the last of them the
// render thread has finished drawing: what a frame in flight may still read
// (a glyph page) is what frames after drawn() used.
class zor_frame_clock {
public:
    // The frame being recorded (main thread).
    static uint64_t recording();
    // A new frame begins recording (main thread, once a frame).
    static void advance();
    // The last recorded frame the render thread has finished (0: none yet).
    static uint64_t drawn();
    // Called by the render thread when it has finished a frame's list.
    static void set_drawn(uint64_t frame);
};

// The three list slots, the frame mutex and its conditions. The main thread
// records into recording() and calls commit_frame(); the render thread loops
// on run_frame() until stop() is called. The mutex guards the slots only: it
// is never held while a frame executes.
class zor_glcommand_exchange {
public:
    zor_glcommand_exchange();
    ~zor_glcommand_exchange();
    zor_glcommand_exchange(const zor_glcommand_exchange&) = delete;
    zor_glcommand_exchange& operator=(const zor_glcommand_exchange&) = delete;

    // The list being recorded, created on first use (main thread).
    zor_glcommand_list* recording();
    // Whether the lists recorded from now on write the frame's vertex stream
    // (zor_glcommand_list::set_streaming; main thread).
    void set_streaming(bool on);
    // Flushes the main thread's GL work so the render context sees it, hands
    // the recorded list over and clears the list that comes back for the next
    // frame. While a render thread takes the frames (set_taking), it first
    // waits until the frame committed before was taken, so every committed
    // frame is drawn; otherwise a pending list not yet taken is dropped.
    void commit_frame();

    // Pacing: whether a render thread takes the frames handed over from now
    // on (it runs, or is about to, and is not parked). While one does,
    // commit_frame waits for its take of the frame before, at most limit_ms:
    // past that (a wedged driver) the waits lapse, and commits replace an
    // untaken frame again until the render thread takes one. Turning it off
    // (the render thread parks or ends) releases a waiting commit at once.
    void set_taking(bool on, int limit_ms = 0);
    // Whether the last pacing wait ran out and no frame was taken since.
    bool pacing_lapsed() const;

    // What a commit's wait for the take can be handed to, so that the main
    // thread keeps doing its own waiting work meanwhile (the shell reads the
    // window's connection). wait(ms) returns when wake() was called, from
    // any thread, since it last returned, or after ms; the render thread
    // wakes it whenever the commit may go on (a take, stop, the end of the
    // pacing). Spurious returns are fine: the commit looks again.
    class waiter {
    public:
        virtual ~waiter() {}
        virtual void wait(int ms) = 0;
        virtual void wake() = 0;
    };
    // Null (the default): commits wait on the exchange's own condition. Set
    // and cleared while no commit waits; it must outlive the render thread.
    void set_waiter(waiter* w);

    // Render thread: waits until a frame was handed over and not yet taken
    // (or stop), takes it and calls fn with it, the frame mutex left (fn
    // binds the view, executes and presents). False once stopped.
    bool run_frame(const std::function<void(zor_glcommand_list&)>& fn);
    // Wakes the render thread without a new frame (it goes back to waiting).
    void wake();
    // Makes run_frame answer false from now on and wakes the render thread.
    void stop();
    // Called by the render thread as it ends, with its context still current:
    // releases the GL objects the render thread made (the canvases).
    static void finish_render_thread();
    bool is_stopped() const;
    // The render thread says it has ended (its context failed, or it was
    // stopped): nothing handed over will be taken any more, so commits stop
    // waiting and wait_done answers at once. A render thread that takes the
    // frames again (set_taking(true)) ends this.
    void render_thread_ended();

    // True when no handed-over frame waits to be taken or executes.
    bool pending_done() const;
    // Waits until pending_done(), stop() or render_thread_ended() (true), at
    // most timeout_ms (false).
    bool wait_done(int timeout_ms) const;

    // Observers for tests and diagnostics.
    zor_glcommand_list* pending_slot();
    zor_glcommand_list* executing_slot();

private:
    // With the mutex held: wakes the commit waiting for the take, on the
    // condition and through the waiter.
    void notify_taken();
    // A commit's wait for the take, at most the pacing limit; false when it
    // ran out.
    bool wait_taken(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mframe_mutex;
    // The render thread waits on mframe_cond for frames; the main thread on
    // mtaken_cond for takes and finished frames.
    std::condition_variable mframe_cond;
    mutable std::condition_variable mtaken_cond;
    bool mstop;
    bool mstreaming = true;
    bool mfresh = false;      // mpending holds a frame handed over and not taken
    bool mrunning = false;    // a taken frame executes (outside the mutex)
    bool mtaking = false;     // set_taking
    int mtake_limit_ms = 0;
    bool mlapsed = false;     // the last pacing wait ran out
    bool mended = false;      // render_thread_ended, no set_taking(true) since
    waiter* mwaiter = nullptr;
    zor_glcommand_list* mrecording;
    zor_glcommand_list* mpending;
    zor_glcommand_list* mexecuting;
};

// ---- deferred releases -----------------------------------------------------

class zor_object;
// Queues an object to be deleted by the next drain (main thread).
void zor_defer_release(zor_object* object);
// Deletes every queued object; answers how many.
int zor_drain_deferred_releases();
