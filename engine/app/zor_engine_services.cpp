/*
 * Builds, once, the default table of plain function pointers that links the engine to the GL
 * program selector, the renderer's sizes, the root and overlay scenes and each service's start,
 * update and stop calls. Free functions go into their slots directly. Member calls on the root
 * scene and the engine overlay are wrapped in lambdas with no captures, which convert to plain
 * function pointers and fetch the scene object again on every call. zor_engine_services_default
 * builds the table on its first call and hands every caller the same read-only instance.
 */
#include "engine/app/zor_engine_services.h"

#include "engine/core/zor_audio.h"
#include "engine/core/zor_http.h"
#include "engine/core/zor_name_service.h"
#include "engine/core/zor_socket.h"
#include "engine/core/zor_task_pool.h"
#include "engine/core/zor_ticker.h"
#include "engine/core/zor_timer.h"
#include "engine/graphics/zor_font.h"
#include "engine/graphics/zor_glcapability.h"
#include "engine/graphics/zor_glcommand.h"
#include "engine/graphics/zor_glprogram.h"
#include "engine/graphics/zor_render_state.h"
#include "engine/scene/zor_debugger_scene.h"
#include "engine/scene/zor_drawable_scene.h"

namespace {

// The overlay's labels: the current face at size 24, opaque white, no
// shadow, one line, no alignment.
void set_overlay_label_style() {
    // The face is read from the font service each time this runs, so a later change of the current
    // font shows up the next time the style is set.
    zor_font face = zor_font::get_current_font();
    zor_font sized;
    // Only an answer of 0 from lookup replaces the face; on any other answer the current face is
    // used at whatever size it already has.
    if (zor_font::lookup(face.get_name(), sized, 24.0f) == 0) face = sized;
    const zor_textual_style style(face, 0xFFFFFFFFu, false, 0, zor_spot{0, 0, 0}, 0, false, 0, 0,
                                  zor_size{0, 0, 0}, 0);
    // The overlay receives the style by const reference, and the local style ends with this
    // function.
    zor_debugger_scene::get_engine_overlay()->set_textual_style(style);
}

zor_engine_services make_default() {
    zor_engine_services s;
    // A lambda with no captures converts to the slot's plain pointer type; the selector's int
    // answer is passed through unchanged.
    s.program_selector_create = [] { return zor_glprogram_selector::create(); };
    s.program_selector_destroy = [] { zor_glprogram_selector::destroy(); };
    // Calling instance() is the whole effect, and its result is dropped, so the probe only makes
    // sure the capability object has been created.
    s.glcapability_probe = [] { zor_glcapability::instance(); };
    s.drain_deferred_releases = zor_drain_deferred_releases;
    s.render_get_logica_size = zor_render_get_logica_size;
    s.render_set_logica_size = zor_render_set_logica_size;
    s.render_get_window_size = zor_render_get_window_size;
    s.render_set_window_size = zor_render_set_window_size;
    // The root scene is looked up on each call rather than stored, so the table itself holds no
    // scene pointer.
    s.scene_set_size = [](const zor_size& size) { zor_drawable_scene::get_root_scene()->set_size(size); };
    s.scene_get_size = [] { return zor_drawable_scene::get_root_scene()->get_logica_size(); };
    s.scene_flush_event_records = [] { zor_drawable_scene::get_root_scene()->flush_event_records(); };
    s.scene_on_event = [](zor_event* e) { zor_drawable_scene::get_root_scene()->on_event(e); };
    s.scene_render = [](zor_render_interface* r) { zor_drawable_scene::get_root_scene()->render(r); };
    s.scene_clear_children = [] { zor_drawable_scene::get_root_scene()->clear_children(); };
    // The overlay accessor is likewise called per use, just as the root scene is in the slots
    // above.
    s.overlay_set_size = [](const zor_size& size) { zor_debugger_scene::get_engine_overlay()->set_size(size); };
    s.overlay_set_label_style = set_overlay_label_style;
    s.overlay_render = [](zor_render_interface* r, float fps) {
        zor_debugger_scene::get_engine_overlay()->render(r, fps);
    };
    s.overlay_reset = [] { zor_debugger_scene::get_engine_overlay()->reset(); };
    s.font_init = zor_font::setup;
    s.font_expire = zor_font::update_cache;
    s.font_shutdown = zor_font::shutdown;
    s.task_pool_start = zor_task_pool_start;
    s.task_pool_update = zor_task_pool_update;
    s.task_pool_stop = zor_task_pool_stop;
    // The lambda and the direct assignments give the same plain pointer type; the engine sees no
    // difference between them.
    s.http_init = [](zor_system_interface* system) { return zor_http_init(system); };
    s.http_update = zor_http_update;
    s.http_shutdown = zor_http_shutdown;
    s.http_running_count = zor_http_running_count;
    s.http_waiting_count = zor_http_waiting_count;
    s.http_cancel_all = zor_http_cancel_all;
    s.socket_init = zor_socket_init;
    s.socket_update = zor_socket_update;
    s.socket_shutdown = zor_socket_shutdown;
    s.name_service_init = [](zor_name_interface* names) { return zor_name_service_init(names); };
    s.name_service_update = zor_name_service_update;
    s.name_service_shutdown = zor_name_service_shutdown;
    s.audio_init = zor_audio_init;
    s.audio_update = zor_audio_update;
    s.audio_shutdown = zor_audio_shutdown;
    s.audio_pause = zor_audio_pause;
    s.audio_resume = zor_audio_resume;
    s.ticker_init = zor_ticker_init;
    s.ticker_update = zor_ticker_update;
    s.ticker_shutdown = zor_ticker_shutdown;
    s.timer_init = zor_timer_init;
    s.timer_update = zor_timer_update;
    s.timer_shutdown = zor_timer_shutdown;
    return s;
}

}  // namespace

const zor_engine_services& zor_engine_services_default() {
    // A function-local static is built once on first use, thread-safely under C++11 rules, so the
    // returned reference stays valid for the rest of the program.
    static const zor_engine_services table = make_default();
    return table;
}
