#include "shell/zor_app_main.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/app/zor_engine.h"
#include "engine/graphics/zor_gl.h"
#include "host/vh_display.h"
#include "platform/zor_png_file.h"
#include "host/vh_runloop.h"
#include "host/vh_signals.h"
#include "host/vh_threads.h"
#include "shell/zor_app_delegate.h"
#include "platform/zor_game_folder.h"
#include "shell/zor_desktop_sources.h"
#include "shell/zor_game_ios.h"
#include "shell/zor_mainloop_caller_ios.h"
#include "shell/zor_notify_implement_ios.h"
#include "shell/zor_open_url.h"

int zor_run_window(const zor_run_options& options) {
    std::string error;
    // The settings table, read once from the environment, and the game: its
    // folder, settings and folders.
    const zor_settings settings = zor_settings::from_environment();
    zor_game game;
    if (!zor_game::load(options.resource, options.data_home, &game, &error, settings)) {
        std::fprintf(stderr, "vantrel: %s\n", error.c_str());
        return 1;
    }
    if (!options.open_url.empty() &&
        !zor_url_accepted(options.open_url, zor_url_schemes(game), &error)) {
        std::fprintf(stderr, "vantrel: --open-url: %s\n", error.c_str());
        return 2;
    }
    // One running instance per game: a later start hands its URL over (or
    // brings the window to the front) and ends.
    zor_game_instance instance;
    const int handed_over = instance.claim_or_hand_over(game, options.open_url, settings);
    if (handed_over >= 0) return handed_over;
    // The game keeps its saves, preferences and key store there: a folder
    // that cannot be made stops the run here, as a headless one.
    if (!zor_game_make_data_folder(game, &error)) {
        std::fprintf(stderr, "vantrel: %s\n", error.c_str());
        return 1;
    }
    if (!vh_display_available()) {
        std::fprintf(stderr, "vantrel: no display ($DISPLAY and $WAYLAND_DISPLAY are unset)\n");
        return 3;
    }
    // SIGINT and SIGTERM close the game as closing the window does; a script
    // stuck in a loop is interrupted first.
    vh_stop_signals_install();
    vh_stop_signals_set_listener([](int) { zor_qbind::interrupt_running(); });
    vh_runloop* loop = vh_runloop::main_loop();
    int exit_code = 0;
    zor_launch_options lo;
    lo.render.headless = false;
    lo.render.title = game.name;
    // A portrait-only game's window opens upright.
    const zor_stage stage = zor_stage_of(&game);
    lo.render.width = stage.width;
    lo.render.height = stage.height;
    lo.refresh_hz = options.refresh_hz;
    // The render thread's settings (VANTREL_PRESENT=surface: frames always
    // swap the EGL window surface), the name servers, the locale, the key
    // store's session bus.
    lo.settings = settings;
    // The game's own save folders, named by its id.
    lo.roots = zor_file_roots::for_game(game);
    lo.game = &game;
    // Every service is the shell's own (zor_platform_parts): sound on the
    // system's device, the game's key store, store and notifications (also
    // shown on the desktop).
    lo.make_app = [&game, &settings] { return new zor_game_ios(&game, settings); };
    lo.on_exit = [&](int code) {
        exit_code = code;
        loop->quit();
    };
    zor_app_delegate delegate(lo);
    // A script in an endless loop keeps the run loop from seeing the window
    // close: from inside the script, the window's queue is looked at every
    // tenth of a second and a close interrupts it.
    struct stuck_watch {
        zor_app_delegate* delegate;
        int64_t next_ms = 0;
    } watch{&delegate};
    zor_qbind::set_stuck_check(
        [](void* data) {
            auto* w = static_cast<stuck_watch*>(data);
            const int64_t now = zor_time::now().get_total_ms();
            if (now < w->next_ms) return false;
            w->next_ms = now + 100;
            vh_window* events = w->delegate->events();
            return events != nullptr && events->quit_waiting();
        },
        &watch);
    if (!delegate.did_finish_launching()) {
        std::fprintf(stderr, "vantrel: the game could not be launched\n");
        zor_qbind::set_stuck_check(nullptr, nullptr);
        return delegate.render() && delegate.render()->window() == nullptr && !delegate.render()->is_valid() ? 3 : 1;
    }
    // A start script that did not load or raised leaves a half-built game:
    // the run ends as a headless one would, with its message and status 1
    // (the error itself, with its line and traceback, is written already).
    if (auto* game = dynamic_cast<zor_game_ios*>(delegate.app())) {
        if (!game->start_script_ran() || game->get_error_count() > 0) {
            std::fprintf(stderr, "vantrel: the game did not start: %s failed\n", zor_game_ios::start_script);
            delegate.will_terminate();
            zor_qbind::set_stuck_check(nullptr, nullptr);
            return 1;
        }
    }
    zor_render_implement_ios* render = delegate.render();
    // Later starts' URLs, the network type and memory pressure, on the loop.
    instance.serve(loop, &delegate, game);
    zor_desktop_sources sources;
    sources.start(loop, &delegate, settings.memory_pressure_source);
    // The launch's URL arrives after the launch, as a desktop delivers it.
    bool launch_url_pending = !options.open_url.empty();
    while (!delegate.exit_requested() && !loop->quitting()) {
        if (const int sig = vh_stop_signal_received()) {
            zor_qbind::clear_interrupt();
            delegate.request_exit(128 + sig);
            break;
        }
        loop->run_once(100);
        if (launch_url_pending && !delegate.exit_requested()) {
            launch_url_pending = false;
            const std::string& url = options.open_url;
            delegate.open_url(zorcstringref(url.c_str(), int(url.size())), zorcstringref(""));
        }
        if (zor_notify_implement_ios* notify = delegate.parts().notify()) notify->poll(zor_time::now().get_total_ms());
        if (options.frames > 0 && render->presented_count() >= options.frames) break;
    }
    if (!options.screenshot.empty() && !delegate.exit_requested()) {
        // Generous waits: a loaded machine may take long for a frame, and
        // the render thread always finishes it.
        render->wait_idle(zor_frame_wait_ms);
        render->request_capture();
        render->commit_frame();
        std::vector<uint8_t> pixels;
        int w = 0, h = 0;
        if (!render->wait_capture(pixels, w, h, zor_frame_wait_ms) || !zor_png_write(options.screenshot, w, h, pixels)) {
            std::fprintf(stderr, "vantrel: no screenshot written\n");
            exit_code = 1;
        }
    }
    sources.stop();
    if (options.report_frames) {
        std::fprintf(stderr, "vantrel: frames presented: %lld\n", (long long)render->presented_count());
        std::fprintf(stderr, "vantrel: frames presented again unchanged, not drawn: %lld of %lld\n",
                     (long long)render->repeated_count(), (long long)render->presented_count());
        std::fprintf(stderr, "vantrel: GL shaders compiled: %llu\n", (unsigned long long)zor_gl_compiled_shader_count());
        vh_threads::report();
    }
    // The orderly shutdown, outside any frame: render thread, EGL, window,
    // then the engine.
    delegate.will_terminate();
    zor_qbind::set_stuck_check(nullptr, nullptr);
    return exit_code;
}
