/*
 * Runs a game for a set count of frame steps on a clock that moves only between steps, feeding it
 * touches and keys scripted for given frames. The parsers turn command-line texts into those touch
 * and key records. zor_run_game loads the game, makes the platform and launches the engine, then
 * steps the frames, reports counts, optionally takes a screenshot and shuts down in a fixed order.
 * The status it returns is 1 on a failed set-up or game errors, 128 plus the signal number after a
 * stop signal, or the code of an exit the game asked for.
 */
#include "shell/zor_runner.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "services/acctkit/ui/zui_draw.h"
#include "engine/app/zor_engine.h"
#include "engine/core/zor_event.h"
#include "engine/core/zor_render_interface.h"
#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_glcommand_list.h"
#include "engine/graphics/zor_render_state.h"
#include "host/vh_signals.h"
#include "host/vh_threads.h"
#include "platform/zor_game_folder.h"
#include "shell/zor_game_ios.h"
#include "shell/zor_launch.h"
#include "shell/zor_zui_host.h"

namespace {

// Offers a touch to the account windows first, as the window's view does;
// true when they took it.
bool offer_to_zui(zor_run_platform* platform, const zor_run_touch& t) {
    vh_event e;
    // Start maps to down and moved to move; ended and cancelled both become up, and a cancel is
    // told apart only through zui_takes' second argument.
    if (t.type == zor_event_type_touch_start) e.type = vh_event::touch_down;
    else if (t.type == zor_event_type_touch_moved) e.type = vh_event::touch_move;
    else e.type = vh_event::touch_up;
    e.key = uint64_t(t.id);
    // Design points to the view's pixels.
    const zor_size design = zor_render_get_logica_size(), window = zor_render_get_window_size();
    // With a 960-point-wide design in a 1920-pixel view, x 100 becomes 200; a zero design size
    // passes the coordinate through unchanged.
    e.x = design.w > 0 ? t.x * window.w / design.w : t.x;
    e.y = design.h > 0 ? t.y * window.h / design.h : t.y;
    return platform->zui_takes(e, t.type == zor_event_type_touch_cancelled);
}

// Posts the touches given for this frame step, in the order given.
void post_touches(zor_engine* engine, zor_run_platform* platform, const std::vector<zor_run_touch>& touches,
                  int frame) {
    for (const zor_run_touch& t : touches) {
        // The whole list is scanned each step, so touches for a frame keep their given order
        // wherever they stand in it.
        if (t.frame != frame) continue;
        // A touch the account windows take never reaches the engine.
        if (offer_to_zui(platform, t)) continue;
        zor_touch_event e(t.type.c_str(), t.id, t.x, t.y, 0.0f);
        engine->send_touch_event(&e);
    }
}

}  // namespace

bool zor_parse_run_touch(const char* text, zor_run_touch* out) {
    static const char* const phases[][2] = {{"start", zor_event_type_touch_start},
                                            {"moved", zor_event_type_touch_moved},
                                            {"ended", zor_event_type_touch_ended},
                                            {"cancelled", zor_event_type_touch_cancelled}};
    if (!text || !out) return false;
    // %15[a-z] stops at 15 lowercase letters, leaving room for the terminator; "Start" matches
    // nothing and fails.
    char phase[16] = {0};
    int frame = 0, id = 0, used = 0;
    float x = 0, y = 0;
    // %n is not counted in sscanf's result; text[used] must be the end, so "3:start:1:10:20x" is
    // rejected. "12:moved:2:40.5:80" gives frame 12, moved, id 2, x 40.5 and y 80. The finiteness
    // checks reject "inf" and "nan", which %f accepts.
    if (std::sscanf(text, "%d:%15[a-z]:%d:%f:%f%n", &frame, phase, &id, &x, &y, &used) != 5 ||
        text[used] != 0 || frame < 0 || id < 1 || !std::isfinite(x) || !std::isfinite(y))
        return false;
    for (const auto& p : phases) {
        if (std::strcmp(phase, p[0]) != 0) continue;
        out->frame = frame;
        out->type = p[1];
        out->id = id;
        out->x = x;
        out->y = y;
        return true;
    }
    // An unknown phase word fails, and out is left unwritten in every failing case.
    return false;
}

namespace {
bool parse_frame(const char* text, int* frame, const char** rest) {
    char* end = nullptr;
    const long f = std::strtol(text, &end, 10);
    // The number must be followed directly by a colon and lie in 0 to 100000000, which keeps the
    // int conversion in range; "5:" succeeds with an empty rest.
    if (end == text || *end != ':' || f < 0 || f > 100000000) return false;
    *frame = int(f);
    *rest = end + 1;
    return true;
}
}  // namespace

bool zor_parse_run_text(const char* text, zor_run_key* out) {
    const char* rest = nullptr;
    if (!text || !out || !parse_frame(text, &out->frame, &rest)) return false;
    out->type = zor_run_key::text;
    out->input = rest;
    // An empty text after the colon fails, though the frame and type are already written into out.
    return !out->input.empty();
}

bool zor_parse_run_key(const char* text, zor_run_key* out) {
    const char* rest = nullptr;
    if (!text || !out || !parse_frame(text, &out->frame, &rest)) return false;
    // Only these two exact lowercase names are keys.
    if (std::strcmp(rest, "backspace") == 0) out->type = zor_run_key::backspace;
    else if (std::strcmp(rest, "enter") == 0) out->type = zor_run_key::enter;
    else return false;
    out->input.clear();
    return true;
}

int zor_run_game(const zor_run_options& options) {
    // SIGINT and SIGTERM end the run between frames, through the same
    // shutdown as the end of the frames: on_close runs. A script stuck in a
    // loop is interrupted first.
    vh_stop_signals_install();
    vh_stop_signals_set_listener([](int) { zor_qbind::interrupt_running(); });
    std::string error;
    // The settings table, read once from the environment, and the game: its
    // folder, settings and folders.
    const zor_settings settings = zor_settings::from_environment();
    zor_game identity;
    if (!zor_game::load(options.resource, options.data_home, &identity, &error, settings)) {
        std::fprintf(stderr, "vantrel: %s\n", error.c_str());
        return 1;
    }
    // The run's clock: it only moves when a frame step is over. It outlives
    // the platform and the engine's use of it (set back below).
    int64_t run_clock_us = 0;
    // The lambda reads run_clock_us by reference in milliseconds; the platform is declared after
    // it, so it is destroyed first.
    std::unique_ptr<zor_run_platform> platform = zor_make_run_platform(
        options, identity, settings, [&run_clock_us] { return run_clock_us / 1000; }, &error);
    if (!platform) {
        std::fprintf(stderr, "vantrel: %s\n", error.c_str());
        return 1;
    }
    // 16.667 ms rounds to 16667 µs; a zero, negative or non-finite frame_ms gives 0, so the clock
    // then never moves.
    const int64_t frame_us =
        std::isfinite(options.frame_ms) && options.frame_ms > 0 ? int64_t(options.frame_ms * 1000.0 + 0.5) : 0;

    zor_engine* engine = zor_engine::get_instance();
    engine->set_gl(platform->has_gl());
    run_clock_us = 1000000;
    // The engine reads microseconds, starting at 1000000, which the platform's lambda sees as 1000
    // ms.
    engine->set_clock([&run_clock_us] { return run_clock_us; });

    zor_game_ios* game = new zor_game_ios(&identity, settings);
    if (!platform->has_gl()) game->set_gl_probe(nullptr);

    int status = 0;
    bool started = false;
    int ticks = 0;
    // A failed set_app is reported like a failed set-up; otherwise the launch result picks the
    // branch.
    const int launched =
        engine->set_app(game) != 1 ? zor_launch_setup_failed : zor_launch_engine(engine, platform->table(), nullptr, &identity);
    if (launched == zor_launch_setup_failed) {
        std::fprintf(stderr, "vantrel: engine set-up failed\n");
        status = 1;
    } else if (launched != zor_launch_started) {
        zor_report_start_failure(game);
        status = 1;
    } else {
        started = true;
        int code = 0;
        // Each step pumps input, posts the step's touches and keys, runs the engine's frame and
        // the platform's loop turn, and only then advances the clock, so all of a step sees one
        // time.
        for (int i = 0; i < options.frames && !platform->exit_requested(&code) && !vh_stop_signal_received(); ++i) {
            platform->pump();
            post_touches(engine, platform.get(), options.touches, i);
            for (const zor_run_key& k : options.keys)
                if (k.frame == i) platform->key_input(k);
            engine->on_frame();
            platform->run_loop_turn();
            run_clock_us += frame_us;
            ++ticks;
        }
    }
    // Runs even when the launch failed and no frame was stepped.
    platform->finish_frames();
    if (options.report_frames) {
        // Before the screenshot, whose read-back presents frames of its own.
        const int64_t drawn = platform->frames_presented();
        if (drawn >= 0) std::fprintf(stderr, "vantrel: frames drawn: %lld of %d ticks\n", (long long)drawn, ticks);
        else std::fprintf(stderr, "vantrel: frames drawn: none (no GL view) of %d ticks\n", ticks);
        if (drawn >= 0)
            std::fprintf(stderr, "vantrel: frames presented again unchanged, not drawn: %lld of %lld\n",
                         (long long)platform->frames_repeated(), (long long)drawn);
        if (drawn > 0) {
            std::fprintf(stderr, "vantrel: sprites drawn in depth order in the last frame: %d\n",
                         zor_glcommand_list::last_frame_occluders());
            std::fprintf(stderr, "vantrel: opaque fills drawn in depth order in the last frame: %d\n",
                         zor_glcommand_list::last_frame_early_fill_quads());
            std::fprintf(stderr, "vantrel: textured quads of the last frame made anew: %d, kept from earlier frames: %d\n",
                         zor_glcommand_list::last_frame_made_quads(), zor_glcommand_list::last_frame_kept_quads());
            std::fprintf(stderr, "vantrel: vertex bytes sent to GL in the last frame: %lld, textured quads among them: %d\n",
                         zor_glcommand_list::last_frame_uploaded_bytes(),
                         zor_glcommand_list::last_frame_uploaded_texture_quads());
            std::fprintf(stderr, "vantrel: parts flushed to GL before the end of the last frame: %d\n",
                         zor_glcommand_list::last_frame_parts());
        }
        std::fprintf(stderr, "vantrel: GL shaders compiled: %llu\n", (unsigned long long)zor_gl_compiled_shader_count());
        vh_threads::report();
    }
    const int stop_signal = vh_stop_signal_received();
    // on_close runs whole even when the signal came between two scripts.
    if (stop_signal != 0) zor_qbind::clear_interrupt();
    // SIGTERM (15) gives status 143, replacing any earlier failure.
    if (stop_signal != 0) status = 128 + stop_signal;
    // The screenshot is only taken when nothing has failed so far; its failure sets status 1.
    if (status == 0 && !options.screenshot.empty() && platform->screenshot(options.screenshot, &error) != 0) {
        std::fprintf(stderr, "vantrel: %s\n", error.c_str());
        status = 1;
    }
    // Rendering stops before the engine is terminated, and the clock is cleared after, since its
    // lambda refers to this function's local.
    platform->stop_render();
    zor_terminate_engine(engine, started);
    engine->set_clock(nullptr);

    int code = 0;
    // An exit the game asked for sets the status unless a signal ended the run; game errors count
    // only when the status is still 0.
    if (stop_signal == 0 && platform->exit_requested(&code)) status = code;
    else if (status == 0 && game->get_error_count() > 0) status = 1;
    delete game;
    return status;
}
