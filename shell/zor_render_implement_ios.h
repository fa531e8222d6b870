// The render platform interface: the game window (or, headless, a view that
// is a framebuffer object), the two GL contexts and the GL render thread.
// The main thread records each frame into a command list (the recorder it
// derives from); commit_frame hands it over and the render thread executes
// and presents it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/zor_math.h"
#include "engine/graphics/zor_glcommand_exchange.h"
#include "engine/graphics/zor_glframe_repeat.h"
#include "engine/graphics/zor_glframe_target.h"
#include "engine/graphics/zor_glrender_recorder.h"
#include "host/vh_gl.h"
#include "host/vh_xshm.h"
#include "shell/zor_launch.h"
#include "host/vh_window.h"

class zor_engine;
struct zor_settings;

// How long the shell waits for the render thread to finish a frame it was
// handed, or to take it (a commit waits for the take of the frame before).
// The thread always finishes it; the limit only guards against a wedged
// driver, so it is generous enough for a heavily loaded machine.
inline constexpr int zor_frame_wait_ms = 60000;

struct zor_render_options {
    bool headless = true;
    int width = zor_design_width;  // the window's (or the headless view's) size in pixels
    int height = zor_design_height;
    std::string title = "vantrel";
    // Merge runs of like draws into one call (zor_glexecute_options).
    bool batch = true;
    // A glFlush every this many merged quads (the launch gives the settings
    // table's VANTREL_FLUSH_QUADS); -1 chooses: 2048 on Mesa's software
    // rasterisers (llvmpipe, softpipe, swrast), whose rasterising then
    // overlaps the submission of the rest of the frame, and 0 (never) on GPUs.
    int flush_quads = -1;
    // The share of the frame's fragments the depth-order pass must be
    // estimated to cull (VANTREL_DEPTH_ORDER_SHARE); negative: the default.
    float depth_order_share = -1;
    // The threads a software rasteriser shades with (LP_NUM_THREADS), at
    // most the processors this process may run on; 0: those processors.
    int raster_threads = 0;
    // Keep a software rasteriser's threads apart on the processors
    // (vh_threads::spread), so that the kernel does not leave two of them on
    // one processor while another idles.
    bool raster_apart = true;
    // How a window's frames reach the X server. Through shared memory
    // (vh_xshm: the frame read back into an image the server copies) when
    // the GL renders in software, where a swap of the EGL window surface
    // sends every pixel through the X connection's socket, and the server
    // offers MIT-SHM; otherwise, and always when this is false, by swapping
    // the EGL window surface.
    bool shared_memory_present = true;
    // Headless: the surface keeps width x height, as a window's does, and a
    // view resized to another size (a letterboxed stage) is centred in it
    // with black bars; otherwise the headless surface is the view's size.
    bool fixed_surface = false;
    // A frame that would draw again exactly what the frame before it drew
    // into an offscreen target (headless, or presented through shared
    // memory) is not drawn: the picture it left is presented again
    // (zor_glframe_repeat; VANTREL_SKIP_UNCHANGED=0 turns this off).
    bool skip_unchanged = true;

    // Takes the settings table's render settings: its flush count where
    // these options leave the choice (-1), its depth-order share and thread
    // count, its VANTREL_PRESENT=surface and VANTREL_SKIP_UNCHANGED=0.
    void apply(const zor_settings& settings);
};

class zor_render_implement_ios : public zor_glrender_recorder {
public:
    explicit zor_render_implement_ios(const zor_render_options& options = zor_render_options());
    // Stops the render thread when it still runs.
    ~zor_render_implement_ios() override;

    // The engine that resize() tells (the process's engine unless set).
    void set_engine(zor_engine* engine) { mengine = engine; }

    int is_valid() override { return mstarted ? 1 : 0; }
    zor_size get_size() override;
    // Opens the window (or the headless view), both contexts (the main one
    // current on the calling thread) and the render thread: 1, or 0 with a
    // log line when any of them cannot be had.
    int create_window() override;
    // Stops and joins the render thread (the frame it draws is finished
    // first), then destroys the EGL surface and contexts, then the window.
    // After it no GL context is current on the calling thread.
    void stop() override;
    // The view's new size (the letterboxed stage, zor_letterbox): the render
    // thread centres it in the window's surface and blacks out the rest.
    void resize(const zor_size& size) override;
    void create_framebuffer() override;
    // Takes the texture captures asked for during the frame along with it.
    // Paced on the render thread: it first waits until the thread has taken
    // the frame committed before (none is dropped), unless the thread is
    // held, ended or wedged (zor_glcommand_exchange::set_taking).
    void commit_frame() override;
    int capture_into_texture(zor_texture2d* texture, int x, int y, int w, int h) override;

    // The window (null headless).
    vh_window* window() { return mwindow; }
    bool headless() const { return moptions.headless; }
    const std::string& error() const { return merror; }

    // Screenshots: the next presented frame is read back; wait_capture waits
    // for it (rows top first, RGBA).
    void request_capture();
    bool wait_capture(std::vector<uint8_t>& rgba, int& width, int& height, int timeout_ms);

    // Frames presented so far, and a wait for a count.
    int64_t presented_count() const;
    // Of those, the frames presented again without drawing them, their list
    // the same as the one drawn before (zor_render_options::skip_unchanged).
    int64_t repeated_count() const;
    bool wait_presented(int64_t count, int timeout_ms);
    // Waits until no committed frame waits or runs.
    bool wait_idle(int timeout_ms);
    // Keeps the render thread from taking frames (it stops before its next
    // wait for a frame); wait_held waits until it stands there. While it
    // stands there commits do not wait for it, and each replaces the last.
    void hold();
    bool wait_held(int timeout_ms);
    void release_hold();
    // The recording list (the engine's frame goes there).
    zor_glcommand_list* recording() { return exchange().recording(); }
    // GL draw calls of the last frame drawn, and the execution settings
    // the render thread chose when it started.
    int last_draw_calls() const { return mdraw_calls.load(); }
    // Whether the window's frames go through X shared memory (see
    // zor_render_options::shared_memory_present).
    bool presents_shared_memory() const { return mshm.is_open(); }
    zor_glexecute_options execute_options() const;

private:
    void render_loop();
    void draw(zor_glcommand_list& list);
    // Opens the shared-memory presenter when the window's frames should go
    // through it (main thread, the main context current); says which way
    // they go.
    void choose_present();
    // Reads the frame into the shared image and puts it on the window.
    void present_shared();
    // Runs the texture captures queued for the list just drawn (render
    // thread); whether there were any.
    bool run_captures(const zor_glcommand_list& list);
    // Drops the references of the captures already made (main thread).
    void release_captures(bool all);

    // A texture capture: asked while its frame is recorded (mcaptures_recording,
    // main thread only), queued with the committed list (mcaptures, under
    // mstate_mutex), copied by the render thread and let go by the main thread.
    // Jobs are only moved under the lock, so the count (main thread only) is
    // never touched there.
    struct capture_job {
        zor_ref<zor_texture2d> texture;
        unsigned name = 0;
        int x = 0, y = 0, w = 0, h = 0;
        const zor_glcommand_list* list = nullptr;
        bool done = false;
    };
    std::vector<capture_job> mcaptures_recording;
    std::vector<capture_job> mcaptures;

    zor_render_options moptions;
    // The threads a software rasteriser shades with (counted at start).
    int mraster_threads = 1;
    zor_engine* mengine = nullptr;
    vh_window* mwindow = nullptr;
    vh_gl mgl;
    // Open when the window presents through shared memory: made on the main
    // thread before the render thread starts, used by it alone, closed after
    // it is joined.
    vh_xshm mshm;
    // Where the shared-memory frame lies in the window, and the window's
    // size (render thread): the frame is smaller than the window only when
    // the window is larger than GL can draw into.
    zor_view_rect mshown;
    int mshown_window_w = 0, mshown_window_h = 0;
    std::string merror;
    bool mstarted = false;

    std::thread mthread;

    // SIZE: the surface size and whether the view must be rebuilt.
    std::mutex msize_mutex;
    zor_size msize;
    bool msurface_changed = false;

    // The render thread's surface (headless a framebuffer object) and the
    // view in it.
    zor_glframe_target mtarget;
    zor_glexecute_options mexecute;
    // What the last frame drawn into mtarget drew (render thread).
    zor_glframe_repeat mrepeat;
    std::atomic<int> mdraw_calls{0};

    // Presented frames, captures and the hold gate.
    mutable std::mutex mstate_mutex;
    std::condition_variable mstate_cond;
    int64_t mpresented = 0;
    int64_t mrepeated = 0;
    bool mcapture_requested = false;
    bool mcapture_ready = false;
    std::vector<uint8_t> mcapture;
    int mcapture_w = 0, mcapture_h = 0;
    bool mheld = false;
    bool mparked = false;
    bool mstopping = false;
};
