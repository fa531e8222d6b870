// The engine object's calls into the renderer, the scenes and the engine
// services, gathered in one table of plain functions.
//
// Each slot stands for exactly one operation of its owner (named beside it);
// the engine calls the slots in its fixed start, frame and stop order and
// skips a slot that is empty. zor_engine_services_default() answers the table
// the engine uses unless another one is installed (zor_engine::set_services);
// wiring a subsystem in is one line there.
#pragma once

#include "engine/core/zor_platform_types.h"

class zor_event;
class zor_render_interface;
class zor_file_interface;
class zor_font_interface;
class zor_audio_interface;
class zor_name_interface;
class zor_system_interface;

struct zor_engine_services {
    // GL programs, capabilities and the deferred-release list.
    int (*program_selector_create)() = nullptr;   // zor_glprogram_selector::create
    void (*program_selector_destroy)() = nullptr; // zor_glprogram_selector::destroy
    void (*glcapability_probe)() = nullptr;       // zor_glcapability::instance
    int (*drain_deferred_releases)() = nullptr;   // zor_drain_deferred_releases

    // The renderer's global design (logical) and window sizes.
    zor_size (*render_get_logica_size)() = nullptr;  // zor_render_get_logica_size
    void (*render_set_logica_size)(const zor_size&) = nullptr;
    zor_size (*render_get_window_size)() = nullptr;  // zor_render_get_window_size
    void (*render_set_window_size)(const zor_size&) = nullptr;

    // The root scene the engine owns.
    void (*scene_set_size)(const zor_size&) = nullptr;        // zor_drawable_scene size
    zor_size (*scene_get_size)() = nullptr;                  // zor_drawable_scene::get_logica_size
    void (*scene_flush_event_records)() = nullptr;            // zor_drawable_scene::flush_event_records
    void (*scene_on_event)(zor_event*) = nullptr;             // zor_drawable_scene::on_event
    void (*scene_render)(zor_render_interface*) = nullptr;    // zor_drawable_scene::render
    void (*scene_clear_children)() = nullptr;                 // the container's clear_children

    // The debug overlay scene.
    void (*overlay_set_size)(const zor_size&) = nullptr;
    // Gives the overlay its label style: the font service's current face at
    // size 24, opaque white, no shadow, single line, alignment 0.
    void (*overlay_set_label_style)() = nullptr;
    // zor_debugger_scene::render with the engine's frames per second.
    void (*overlay_render)(zor_render_interface*, float fps) = nullptr;
    // Lets go of the overlay's texts and font before the font service stops.
    void (*overlay_reset)() = nullptr;

    // Engine services, in the order the engine starts them.
    int (*font_init)(zor_font_interface*) = nullptr;
    void (*font_expire)(float dt) = nullptr;
    void (*font_shutdown)() = nullptr;
    int (*task_pool_start)(int workers) = nullptr;  // zor_task_pool_start
    void (*task_pool_update)() = nullptr;
    void (*task_pool_stop)() = nullptr;
    int (*http_init)(zor_system_interface*) = nullptr;  // zor_http_init
    void (*http_update)() = nullptr;
    void (*http_shutdown)() = nullptr;
    int (*http_running_count)() = nullptr;
    int (*http_waiting_count)() = nullptr;
    void (*http_cancel_all)() = nullptr;
    int (*socket_init)() = nullptr;  // zor_socket_init
    int (*socket_update)() = nullptr;
    void (*socket_shutdown)() = nullptr;
    int (*ticker_init)() = nullptr;  // zor_ticker_init
    void (*ticker_update)(float dt) = nullptr;
    void (*ticker_shutdown)() = nullptr;
    int (*name_service_init)(zor_name_interface*) = nullptr;  // zor_name_service_init
    void (*name_service_update)() = nullptr;
    void (*name_service_shutdown)() = nullptr;
    int (*audio_init)(zor_audio_interface*) = nullptr;  // zor_audio_init
    void (*audio_update)() = nullptr;
    void (*audio_shutdown)() = nullptr;
    // The engine's pause and resume: sound that plays is held, then played on.
    void (*audio_pause)() = nullptr;   // zor_audio_pause
    void (*audio_resume)() = nullptr;  // zor_audio_resume
    int (*timer_init)() = nullptr;  // zor_timer_init
    void (*timer_update)(float dt) = nullptr;
    void (*timer_shutdown)() = nullptr;
};

// The table wired to the subsystems this build has.
const zor_engine_services& zor_engine_services_default();
