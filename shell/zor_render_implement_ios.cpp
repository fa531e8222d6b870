#include "shell/zor_render_implement_ios.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "engine/app/zor_engine.h"
#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_texture2d.h"
#include "host/vh_threads.h"
#include "platform/zor_settings.h"

zor_render_implement_ios::zor_render_implement_ios(const zor_render_options& options) : moptions(options) {
    msize = zor_size{static_cast<float>(options.width), static_cast<float>(options.height), 0.0f};
    // Quads go into the frame's vertex stream only when batches draw them.
    exchange().set_streaming(options.batch);
}

zor_render_implement_ios::~zor_render_implement_ios() {
    stop();
}

zor_size zor_render_implement_ios::get_size() {
    std::lock_guard<std::mutex> lock(msize_mutex);
    return msize;
}

// ---------------------------------------------------------------- captures

void zor_render_implement_ios::commit_frame() {
    release_captures(false);
    const bool with_captures = !mcaptures_recording.empty();
    if (with_captures) {
        const zor_glcommand_list* list = exchange().recording();
        std::lock_guard<std::mutex> lock(mstate_mutex);
        for (capture_job& job : mcaptures_recording) {
            job.list = list;
            mcaptures.push_back(std::move(job));
        }
        mcaptures_recording.clear();
    }
    exchange().commit_frame();
    // The next frame would replace this one if the render thread had not
    // taken it yet, and its captures must read this frame's pixels: a frame
    // with captures is drawn before the main thread goes on.
    if (with_captures) wait_idle(zor_frame_wait_ms);
}

int zor_render_implement_ios::capture_into_texture(zor_texture2d* texture, int x, int y, int w, int h) {
    if (!mstarted || !texture || texture->get_texture_count() < 1 || w < 1 || h < 1) return -1;
    capture_job job;
    job.texture.reset(texture);
    job.name = texture->get_texture_name(0);
    job.x = x, job.y = y, job.w = w, job.h = h;
    mcaptures_recording.push_back(std::move(job));
    return 0;
}

void zor_render_implement_ios::release_captures(bool all) {
    // Let go of after the lock is left (a texture's last release deletes it).
    std::vector<zor_ref<zor_texture2d>> released;
    {
        std::lock_guard<std::mutex> lock(mstate_mutex);
        size_t kept = 0;
        for (capture_job& job : mcaptures) {
            if (all || job.done) {
                released.push_back(std::move(job.texture));
            } else {
                if (&mcaptures[kept] != &job) mcaptures[kept] = std::move(job);
                ++kept;
            }
        }
        mcaptures.resize(kept);
    }
    if (all) {
        for (capture_job& job : mcaptures_recording) released.push_back(std::move(job.texture));
        mcaptures_recording.clear();
    }
}

bool zor_render_implement_ios::run_captures(const zor_glcommand_list& list) {
    std::lock_guard<std::mutex> lock(mstate_mutex);
    bool any = false;
    for (capture_job& job : mcaptures) {
        if (job.done || job.list != &list) continue;
        job.done = true;
        any = true;
        mtarget.copy_into_texture(job.texture.get(), job.name, job.x, job.y, job.w, job.h);
    }
    if (any) mtarget.end_copies();
    return any;
}

void zor_render_options::apply(const zor_settings& settings) {
    if (flush_quads < 0) flush_quads = settings.flush_quads;
    depth_order_share = settings.depth_order_share;
    raster_threads = settings.raster_threads;
    if (!settings.raster_apart) raster_apart = false;
    if (!settings.shared_memory_present) shared_memory_present = false;
    if (!settings.skip_unchanged) skip_unchanged = false;
}

// ---------------------------------------------------------------- window and thread

void zor_render_implement_ios::choose_present() {
    const char* how = "the EGL window surface";
    void* display = nullptr;
    unsigned long window = 0;
    if (moptions.shared_memory_present && mgl.make_main_current() && zor_glframe_target::software_rasteriser() &&
        mwindow->x11_handles(display, window)) {
        std::string why;
        if (mshm.open(display, window, why)) how = "X shared memory";
        else std::fprintf(stderr, "vantrel: no shared-memory present (%s)\n", why.c_str());
    }
    std::fprintf(stderr, "vantrel: the window shows its frames through %s\n", how);
}

void zor_render_implement_ios::present_shared() {
    int stride = 0;
    uint8_t* image = mshm.frame(mtarget.surface_width(), mtarget.surface_height(), stride, zor_frame_wait_ms);
    if (image && stride == mtarget.surface_width() * 4 && mtarget.read_bgra(image))
        mshm.put(mshown.x, mshown.y, mshown_window_w, mshown_window_h);
    // A swap or a finish flushes the render context, the read-back does not
    // (zor_glframe_target::flush): without it a texture drawn and dropped
    // every frame was never freed.
    mtarget.flush();
}

int zor_render_implement_ios::create_window() {
    if (mstarted) return 1;
    std::string err;
    if (!moptions.headless) {
        mwindow = new vh_window();
        bool opened = mwindow->open(moptions.title.c_str(), moptions.width, moptions.height, err) &&
                      mgl.open_window_display(*mwindow, err);
        if (opened) {
            choose_present();
            opened = mshm.is_open() || mgl.create_window_surface(*mwindow, err);
        }
        if (!opened) {
            merror = err;
            std::fprintf(stderr, "vantrel: cannot open the window: %s\n", err.c_str());
            return 0;
        }
        int w = 0, h = 0;
        mwindow->size(w, h);
        if (w > 0 && h > 0) {
            // The stage at its design size (the size asked for the window),
            // letterboxed into the window the window manager and the
            // screen gave.
            const zor_view_rect r =
                zor_letterbox(w, h, zor_size{float(moptions.width), float(moptions.height), 0});
            std::lock_guard<std::mutex> lock(msize_mutex);
            msize = zor_size{static_cast<float>(r.w), static_cast<float>(r.h), 0.0f};
        }
    } else if (!mgl.open_headless(err)) {
        merror = err;
        std::fprintf(stderr, "vantrel: cannot set up GL: %s\n", err.c_str());
        return 0;
    }
    if (!mgl.make_main_current()) {
        merror = "the main GL context cannot be made current";
        std::fprintf(stderr, "vantrel: %s\n", merror.c_str());
        return 0;
    }
    zor_gl_reset_context_cache();
    create_framebuffer();
    {
        std::lock_guard<std::mutex> lock(mstate_mutex);
        mstopping = false;
    }
    vh_threads::reset();
    {
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        const int usable = sched_getaffinity(0, sizeof(cpus), &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
        const int asked = moptions.raster_threads;
        mraster_threads = std::max(1, asked > 0 ? std::min(asked, usable) : usable);
        // On two processors the kernel now and then leaves both of the
        // rasteriser's threads on one for up to a frame while the other
        // idles; kept one to each, 20 emitters' frames took 3 to 8% less
        // time (paired rounds). On four it made no difference and on eight the
        // frames took 4 to 10% longer (a thread tied to a processor waits
        // there behind the render thread), so more processors are left to
        // the kernel. The threads start with the GL display: placed once,
        // for the whole run.
        if (moptions.raster_apart && usable == 2 && zor_glframe_target::software_rasteriser())
            vh_threads::spread("llvmpipe-");
    }
    // The main thread's commits wait for the render thread's takes from the
    // first frame on (the thread takes none before its context is current);
    // a thread that never runs its loop turns this off again.
    exchange().set_taking(true, zor_frame_wait_ms);
    try {
        mthread = std::thread([this] { render_loop(); });
    } catch (...) {
        exchange().set_taking(false);
        merror = "the render thread cannot be started";
        std::fprintf(stderr, "vantrel: %s\n", merror.c_str());
        return 0;
    }
    mstarted = true;
    return 1;
}

void zor_render_implement_ios::stop() {
    if (mthread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mstate_mutex);
            mstopping = true;
        }
        mstate_cond.notify_all();
        exchange().stop();
        mthread.join();
    }
    exchange().set_taking(false);
    release_captures(true);
    mstarted = false;
    // The order matters: the thread is joined, then the presenter, the EGL
    // surface and contexts go, and only then the window they draw on and
    // whose X connection EGL uses. The window goes even when GL or the
    // thread never started on it.
    mshm.close();
    mgl.close();
    vh_threads::reset();
    delete mwindow;
    mwindow = nullptr;
}

void zor_render_implement_ios::create_framebuffer() {
    // Set under the size lock: the render thread reads it under the same lock.
    std::lock_guard<std::mutex> lock(msize_mutex);
    msurface_changed = true;
}

void zor_render_implement_ios::resize(const zor_size& size) {
    if (!(size.w > 0.0f) || !(size.h > 0.0f)) return;
    {
        std::lock_guard<std::mutex> lock(msize_mutex);
        msize = zor_size{size.w, size.h, 0.0f};
        msurface_changed = true;
    }
    zor_engine* engine = mengine ? mengine : zor_engine::get_instance();
    engine->set_window_size(zor_size{size.w, size.h, 0.0f});
}

void zor_render_implement_ios::render_loop() {
    if (!mgl.make_render_current()) {
        std::fprintf(stderr, "vantrel: the render GL context cannot be made current\n");
        // No frame is ever taken: neither the commits nor the end of the run
        // may wait for one.
        exchange().render_thread_ended();
        return;
    }
    zor_gl_reset_context_cache();
    // What this thread draws follows from the frames' lists; only the other
    // threads' GL calls may change what a list reads behind its back.
    zor_gl_set_frame_thread(true);
    {
        zor_glexecute_options chosen;
        chosen.batch = moptions.batch;
        chosen.flush_quads = moptions.flush_quads;
        if (chosen.flush_quads < 0) {
            chosen.flush_quads = zor_glframe_target::software_rasteriser() ? 2048 : 0;
        }
        if (moptions.depth_order_share >= 0) chosen.depth_order_share = moptions.depth_order_share;
        chosen.raster_threads = zor_glframe_target::software_rasteriser() ? mraster_threads : 1;
        if (chosen.flush_quads > 0) {
            chosen.insert_fence = &vh_gl::insert_fence;
            chosen.release_fence = [](void* fence, bool wait) { vh_gl::release_fence(fence, wait, zor_frame_wait_ms); };
        }
        std::lock_guard<std::mutex> lock(mstate_mutex);
        mexecute = chosen;
    }
    for (;;) {
        bool park = false;
        {
            std::lock_guard<std::mutex> lock(mstate_mutex);
            if (mstopping) break;
            park = mheld;
        }
        if (park) {
            // Parked, the thread takes nothing: the commits go on meanwhile
            // (each replacing the last) instead of waiting for it.
            exchange().set_taking(false);
            std::unique_lock<std::mutex> lock(mstate_mutex);
            mparked = true;
            mstate_cond.notify_all();
            mstate_cond.wait(lock, [this] { return !mheld || mstopping; });
            mparked = false;
            if (mstopping) break;
            lock.unlock();
            exchange().set_taking(true, zor_frame_wait_ms);
        }
        if (!exchange().run_frame([this](zor_glcommand_list& list) { draw(list); })) break;
    }
    exchange().render_thread_ended();
    mtarget.destroy();
    zor_glcommand_exchange::finish_render_thread();
    zor_gl_set_frame_thread(false);
    mgl.release_current();
}

void zor_render_implement_ios::draw(zor_glcommand_list& list) {
    {
        std::lock_guard<std::mutex> lock(msize_mutex);
        if (msurface_changed) {
            // The view (msize) centred in the window's surface; headless the
            // view is a framebuffer object of its size.
            const int view_w = static_cast<int>(msize.w), view_h = static_cast<int>(msize.h);
            if (mshm.is_open()) {
                // A framebuffer object of the window's size, read out at
                // present: kept in the window's byte order, so that reading
                // it out is a copy.
                int w = 0, h = 0;
                if (!mshm.window_size(w, h) || w <= 0 || h <= 0) w = view_w, h = view_h;
                mtarget.set_offscreen(w, h, view_w, view_h, true);
                // A window larger than GL draws shows the frame in its middle.
                mshown = zor_center_view(w, h, mtarget.surface_width(), mtarget.surface_height());
                mshown_window_w = w, mshown_window_h = h;
            } else if (mgl.has_surface()) {
                int w = 0, h = 0;
                if (!mgl.surface_size(w, h) || w <= 0 || h <= 0) w = view_w, h = view_h;
                mtarget.set_window_surface(w, h, view_w, view_h);
            } else if (moptions.fixed_surface) {
                mtarget.set_offscreen(moptions.width, moptions.height, view_w, view_h);
            } else {
                mtarget.set_offscreen(view_w, view_h, view_w, view_h);
            }
            msurface_changed = false;
            mrepeat.forget();
        }
    }
    // The writes flushed before the list was handed over: those the main
    // thread makes meanwhile show in the next frame's comparison.
    const uint64_t writes = list.get_object_writes();
    const bool repeat = moptions.skip_unchanged && mtarget.offscreen() && mrepeat.repeats(list, writes);
    if (const unsigned status = mtarget.begin_frame()) {
        // Nothing is drawn into an incomplete view and the frame is not shown.
        std::fprintf(stderr, "vantrel: view framebuffer incomplete (0x%04x); frame skipped\n", status);
        mrepeat.forget();
        return;
    }
    if (!repeat) {
        mtarget.execute(list, mexecute);
        mdraw_calls.store(list.get_draw_calls());
    }
    // A capture writes a texture the next frames may draw.
    if (run_captures(list)) mrepeat.forget();
    if (!repeat) mtarget.black_bars();

    bool capture = false;
    {
        std::lock_guard<std::mutex> lock(mstate_mutex);
        capture = mcapture_requested;
    }
    // Screenshots read the whole surface, bars included.
    std::vector<uint8_t> pixels;
    if (capture) mtarget.read_pixels(pixels);
    if (mshm.is_open()) present_shared();
    else if (mgl.has_surface()) mgl.present();
    else mtarget.finish();
    {
        std::lock_guard<std::mutex> lock(mstate_mutex);
        ++mpresented;
        if (repeat) ++mrepeated;
        if (capture) {
            mcapture.swap(pixels);
            mcapture_w = mtarget.surface_width();
            mcapture_h = mtarget.surface_height();
            mcapture_requested = false;
            mcapture_ready = true;
        }
    }
    mstate_cond.notify_all();
}

// ---------------------------------------------------------------- observers

void zor_render_implement_ios::request_capture() {
    std::lock_guard<std::mutex> lock(mstate_mutex);
    mcapture_requested = true;
    mcapture_ready = false;
}

bool zor_render_implement_ios::wait_capture(std::vector<uint8_t>& rgba, int& width, int& height, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mstate_mutex);
    if (!mstate_cond.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return mcapture_ready; }))
        return false;
    rgba = mcapture;
    width = mcapture_w;
    height = mcapture_h;
    return true;
}

int64_t zor_render_implement_ios::presented_count() const {
    std::lock_guard<std::mutex> lock(mstate_mutex);
    return mpresented;
}

int64_t zor_render_implement_ios::repeated_count() const {
    std::lock_guard<std::mutex> lock(mstate_mutex);
    return mrepeated;
}

bool zor_render_implement_ios::wait_presented(int64_t count, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mstate_mutex);
    return mstate_cond.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return mpresented >= count; });
}

bool zor_render_implement_ios::wait_idle(int timeout_ms) {
    if (!mthread.joinable()) return true;
    return exchange().wait_done(timeout_ms);
}

void zor_render_implement_ios::hold() {
    std::lock_guard<std::mutex> lock(mstate_mutex);
    mheld = true;
}

bool zor_render_implement_ios::wait_held(int timeout_ms) {
    std::unique_lock<std::mutex> lock(mstate_mutex);
    return mstate_cond.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return mparked; });
}

void zor_render_implement_ios::release_hold() {
    {
        std::lock_guard<std::mutex> lock(mstate_mutex);
        mheld = false;
    }
    mstate_cond.notify_all();
}

zor_glexecute_options zor_render_implement_ios::execute_options() const {
    std::lock_guard<std::mutex> lock(mstate_mutex);
    return mexecute;
}
