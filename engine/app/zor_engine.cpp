#include "engine/app/zor_engine.h"

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "engine/core/zor_app_interface.h"
#include "engine/core/zor_audio.h"
#include "engine/core/zor_configure.h"
#include "engine/core/zor_download.h"
#include "engine/core/zor_file.h"
#include "engine/core/zor_http.h"
#include "engine/core/zor_input_dispatcher.h"
#include "engine/core/zor_name_service.h"
#include "engine/core/zor_socket.h"
#include "engine/core/zor_task_pool.h"
#include "engine/core/zor_ticker.h"
#include "engine/core/zor_timer.h"
#include "engine/graphics/zor_font.h"
#include "engine/graphics/zor_glcapability.h"
#include "engine/graphics/zor_glcommand_exchange.h"
#include "engine/graphics/zor_glcommand_list.h"
#include "engine/graphics/zor_glprogram.h"
#include "engine/graphics/zor_render_state.h"
#include "engine/graphics/zor_render_types.h"
#include "engine/graphics/zor_texture_atlas.h"
#include "engine/graphics/zor_texture_readers.h"
#include "engine/scene/zor_debugger_scene.h"
#include "engine/scene/zor_drawable_scene.h"

int64_t zor_monotonic_now_us() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

namespace {

const char* const k_touch_types[4] = {zor_event_type_touch_start, zor_event_type_touch_moved,
                                      zor_event_type_touch_ended, zor_event_type_touch_cancelled};

zor_drawable_scene* root_scene() { return zor_drawable_scene::get_root_scene(); }
zor_debugger_scene* overlay() { return zor_debugger_scene::get_engine_overlay(); }

// The overlay's labels: the current face at size 24, opaque white, no
// shadow, one line, no alignment.
void set_overlay_label_style() {
    zor_font face = zor_font::get_current_font();
    zor_font sized;
    if (zor_font::lookup(face.get_name(), sized, 24.0f) == 0) face = sized;
    const zor_textual_style style(face, 0xFFFFFFFFu, false, 0, zor_spot{0, 0, 0}, 0, false, 0, 0,
                                  zor_size{0, 0, 0}, 0);
    overlay()->set_textual_style(style);
}

// The design size everywhere it is kept: the renderer, the root scene and
// the overlay rebuild their cameras from it.
void set_design_size(const zor_size& size) {
    zor_render_set_logica_size(size);
    root_scene()->set_size(size);
    overlay()->set_size(size);
}

}  // namespace

zor_engine* zor_engine::get_instance() {
    // Made on first use and never destroyed: platform objects and static
    // destructors elsewhere may still reach it at exit.
    static zor_engine* instance = new zor_engine();
    return instance;
}

zor_engine::zor_engine()
    : mclock(zor_monotonic_now_us), mclose_clock(zor_monotonic_now_us) {
    mcreated_us = now();
    mfps_window_start = mcreated_us;
}

zor_engine::~zor_engine() {
    shutdown();
}

void zor_engine::set_clock(zor_engine_clock clock) {
    mclock = clock ? clock : zor_engine_clock(zor_monotonic_now_us);
    mcreated_us = now();
    mbframe_started = false;
}

void zor_engine::set_close_clock(zor_engine_clock clock) {
    mclose_clock = clock ? clock : zor_engine_clock(zor_monotonic_now_us);
}

int64_t zor_engine::elapsed_us(int64_t from, int64_t to) {
    return to > from ? to - from : 0;
}

// ---------------------------------------------------------------- lifecycle

int zor_engine::set_app(zor_app_interface* app) {
    if (app == nullptr) return 0;
    mpapp = app;
    return mpapp->on_create() == 0 ? 1 : 0;
}

int zor_engine::init(const zor_platform_table& table, const zor_size& design_size, int orientation,
                     int orientation_mask) {
    if (!table.complete()) return -1;
    mplatform = table;
    mplatform.unused = nullptr;
    zor_input_dispatcher::get_instance()->set_input_interface(mplatform.input);
    zor_texture_set_image_decoder(mplatform.bitmap);
    miorientation = orientation;
    miorientation_mask = orientation_mask;

    if (mbgl) {
        int rc = zor_glprogram_selector::create();
        if (rc != 0) return rc;
        mbgl_started = true;
        zor_glcapability::instance();
    }

    zor_size window = mplatform.render->get_size();
    zor_size design = design_size;
    if (design.w == 0.0f) design.w = window.w;
    if (design.h == 0.0f) design.h = window.h;
    design.d = 0.0f;
    set_design_size(design);
    zor_render_set_window_size(window);

    // Service start results are not examined: a service that did not start
    // fails its own requests later. The font service comes before the
    // overlay's style (which takes its current face), the file layer before
    // the configure file.
    zor_file_init(mplatform.file);
    zor_font::setup(mplatform.font);
    zor_task_pool_start(1);
    zor_configure_init();
    zor_http_init(mplatform.system);
    zor_socket_init();
    zor_ticker_init();
    zor_name_service_init(mplatform.name);
    zor_audio_init(mplatform.audio);
    zor_timer_init();

    set_overlay_label_style();
    // The C library's random numbers (particles without a source of their
    // own, the script's math.random) start from the same seed in every game,
    // whatever ran in this process before it.
    std::srand(1);

    mistate = STATE_SETUP;
    return mpapp ? mpapp->on_init(mplatform) : 0;
}

int zor_engine::start(zor_table<zorcstring, zorcstring>* launch_args) {
    if (mistate != STATE_SETUP || mpapp == nullptr) return 0;
    if (mpapp->on_start(launch_args) != 0) return 0;
    mistate = STATE_RUNNING;
    return 1;
}

void zor_engine::pause() {
    if (mistate != STATE_RUNNING) return;
    if (mpapp) mpapp->on_pause();
    zor_audio_pause();
    mistate = STATE_PAUSED;
}

void zor_engine::resume() {
    if (mistate != STATE_PAUSED) return;
    // The paused period stays out of the next frame's delta.
    mlast_frame_us = now();
    zor_audio_resume();
    if (mpapp) mpapp->on_resume();
    mistate = STATE_RUNNING;
}

void zor_engine::close() {
    root_scene()->clear_children();
    if (mpapp) mpapp->on_close();
    // Downloads end unreported: no game callback runs once the game closed.
    zor_down_stop_all();
    // Let unfinished transfers end, but never hang the exit on a stuck one:
    // after the limit whatever is left is cancelled.
    const int64_t begin = mclose_clock();
    while (zor_http_running_count() + zor_http_waiting_count() >= 1) {
        if (elapsed_us(begin, mclose_clock()) >= miclose_http_limit_ms * 1000) break;
        zor_http_update();
        if (zor_http_running_count() + zor_http_waiting_count() < 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    zor_http_cancel_all();
    if (mbgl_started) zor_drain_deferred_releases();
    mistate = STATE_SETUP;
}

void zor_engine::shutdown() {
    if (mpapp) mpapp->on_destroy();
    zor_timer_shutdown();
    zor_audio_shutdown();
    zor_name_service_shutdown();
    zor_ticker_shutdown();
    zor_socket_shutdown();
    zor_http_shutdown();
    // Only an engine that was set up has a store worth writing back.
    if (mistate != STATE_CREATED) zor_configure_shutdown();
    zor_task_pool_stop();
    // The root scene (with whatever the game left on it), the overlay's texts
    // and font go before the font service and the programs stop.
    zor_drawable_scene::reset_shared_state();
    overlay()->reset();
    zor_font::shutdown();
    if (mbgl_started) zor_glprogram_selector::destroy();
    mbgl_started = false;
    zor_texture_set_image_decoder(nullptr);
    zor_texture_atlas::retire_pages();
    // The file service and the surface go with the platform: the next game
    // resolves its own files and starts from no sizes.
    zor_file_init(nullptr);
    zor_render_reset_sizes();
    zor_glcommand_list::reset_frame_report();
    // The platform keyboard goes with the platform: a text box still holding
    // it ends its input, and the dispatcher forgets it.
    zor_input_dispatcher* input = zor_input_dispatcher::get_instance();
    if (mplatform.input && input->get_input_interface() == mplatform.input) {
        if (input->has_target()) input->close_keyboard();
        input->set_input_interface(nullptr);
    }
    reset_to_new();
}

void zor_engine::reset_to_new() {
    // The platform goes with the run that made it; so do the game's settings,
    // its listeners and undelivered events. The next game starts as if this
    // process had run nothing before it.
    drop_posted_events();
    remove_all_listeners();
    mpapp = nullptr;
    mistate = STATE_CREATED;
    mplatform = zor_platform_table();
    mclock = zor_monotonic_now_us;
    mcreated_us = now();
    mbframe_started = false;
    mlast_frame_us = mlast_render_us = 0;
    mftime_scale = 1.0f;
    mffps = 0.0f;
    mufps_count = 0;
    mfps_window_start = mcreated_us;
    mfframe_interval = 0.0f;
    mubackcolor = 0;
    miorientation = 1;
    miorientation_mask = 0;
    miclose_http_limit_ms = 5000;
    mbgl = true;
}

// ---------------------------------------------------------------- frame step

int64_t zor_engine::interval_us() const {
    if (!(mfframe_interval > 0.0f)) return 0;
    const int64_t us = static_cast<int64_t>(static_cast<double>(mfframe_interval) * 1e6 + 0.5);
    return us > 0 ? us : 1;
}

void zor_engine::on_frame() {
    if (mistate != STATE_RUNNING) return;
    const int64_t t = now();
    const int64_t interval = interval_us();
    int64_t dt_us;
    int64_t render_elapsed;
    if (!mbframe_started) {
        // The first frame: no time has passed and it always renders.
        mbframe_started = true;
        mlast_frame_us = mlast_render_us = mfps_window_start = t;
        dt_us = 0;
        render_elapsed = interval;
    } else {
        dt_us = elapsed_us(mlast_frame_us, t);
        render_elapsed = elapsed_us(mlast_render_us, t);
    }
    const float dt = static_cast<float>(dt_us / 1e6);

    // What the game's tick sees is already this frame's: its text-box
    // events, posted events, finished tasks and transfers, expired fonts,
    // tickers and timers. The frame is drawn after the tick.
    if (mbgl_started) zor_drain_deferred_releases();
    root_scene()->flush_event_records();
    dispatch_posted_events();
    zor_task_pool_update();
    zor_socket_update();
    zor_http_update();
    zor_down_update();
    zor_name_service_update();
    zor_audio_update();
    zor_font::update_cache(dt);
    const float scaled = dt * mftime_scale;
    zor_ticker_update(scaled);
    zor_timer_update(scaled);
    if (mpapp) mpapp->on_tick(scaled, dt);

    if (interval == 0 || render_elapsed >= interval) {
        count_fps(t);
        if (interval > 0) {
            // Rendered frames stay on a fixed phase: the reference moves to
            // the latest multiple of the interval, so a late step does not
            // shift the ones after it.
            mlast_render_us = t - render_elapsed % interval;
        }
        render_frame();
    }
    mlast_frame_us = t;
}

void zor_engine::draw_paused() {
    if (mistate != STATE_PAUSED || !mplatform.render || !mbframe_started) return;
    render_frame();
}

void zor_engine::count_fps(int64_t t) {
    ++mufps_count;
    if (elapsed_us(mfps_window_start, t) / 1000 > 1000) {
        mffps = mufps_count;
        mfps_window_start = t;
        mufps_count = 0;
    }
}

void zor_engine::render_frame() {
    zor_frame_clock::advance();
    zor_render_interface* r = mplatform.render;
    r->logica_resize(root_scene()->get_logica_size());
    r->clear(zor_color4f::from_argb(mubackcolor));
    root_scene()->render(r);
    if (mpapp) mpapp->on_draw();
    overlay()->render(r, mffps);
    r->commit_frame();
}

// ---------------------------------------------------------------- events

void zor_engine::dispatch(zor_event* e) {
    if (e == nullptr) return;
    zor_input_dispatcher* input = zor_input_dispatcher::get_instance();
    if (input->has_target()) {
        const zorcstring& type = e->get_type();
        if (type == k_touch_types[0]) input->touch_start(e);
        else if (type == k_touch_types[1]) input->touch_moved(e);
        else if (type == k_touch_types[2]) input->touch_ended(e);
        else if (type == k_touch_types[3]) input->touch_cancelled(e);
    }
    zor_event_dispatcher::dispatch(e);
    if (!e->is_consumed()) root_scene()->on_event(e);
}

// ---------------------------------------------------------------- forwarders

void zor_engine::on_orientation_changed(int orientation) {
    if (mpapp) mpapp->on_orientation_changed(orientation);
}

void zor_engine::on_networktype_changed(int type) {
    if (mpapp) mpapp->on_networktype_changed(type);
}

// Sizes must be positive and finite (NaN fails every comparison, so the
// test is written to let only real positive values through).
static bool usable_size(const zor_size& size) {
    return size.w > 0.0f && size.h > 0.0f && std::isfinite(size.w) && std::isfinite(size.h);
}

void zor_engine::set_window_size(const zor_size& size) {
    if (!usable_size(size)) return;
    if (size.equals(get_window_size())) return;
    zor_render_set_window_size(size);
    if (mpapp) mpapp->on_window_size_changed(size);
}

void zor_engine::set_logica_size(const zor_size& size) {
    if (!usable_size(size)) return;
    if (size.equals(get_logica_size())) return;
    set_design_size(size);
    if (mpapp) mpapp->on_logica_size_changed(size);
}

void zor_engine::on_enter_background() {
    if (mpapp) mpapp->on_enter_background();
}

void zor_engine::on_enter_foreground() {
    if (mpapp) mpapp->on_enter_foreground();
}

int zor_engine::open_url(const zorcstringref& url, const zorcstringref& source) {
    return mpapp ? mpapp->on_open_url(url, source) : 0;
}

// ---------------------------------------------------------------- properties

void zor_engine::set_time_scale(float scale) {
    if (scale >= 0.0f && std::isfinite(scale)) mftime_scale = scale;
}

int64_t zor_engine::get_millisec() const {
    return elapsed_us(mcreated_us, now()) / 1000;
}

int zor_engine::get_device_orientation() {
    return mplatform.system ? mplatform.system->get_device_orientation() : 0;
}

zor_size zor_engine::get_screen_size() {
    return mplatform.system ? mplatform.system->get_screen_size() : zor_size();
}

zor_size zor_engine::get_window_size() const {
    return zor_render_get_window_size();
}

zor_size zor_engine::get_logica_size() const {
    return zor_render_get_logica_size();
}

zor_debugger_scene* zor_engine::get_debugger_scene() const {
    return overlay();
}

zor_sys_interface* zor_engine::get_platform(int index) const {
    return mplatform.entry(index);
}
