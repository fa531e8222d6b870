#include "zorsystem/src/zor_app_main.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "engine/app/zor_engine.h"
#include "zorsystem/host/vh_display.h"
#include "zorsystem/host/vh_png.h"
#include "zorsystem/host/vh_runloop.h"
#include "zorsystem/host/vh_signals.h"
#include "zorsystem/src/zor_app_delegate.h"
#include "zorsystem/src/zor_audio_implement_ios.h"
#include "zorsystem/src/zor_font_implement_ios.h"
#include "zorsystem/src/zor_bitmap_implement_ios.h"
#include "zorsystem/src/zor_desktop_sources.h"
#include "zorsystem/src/zor_game_folder.h"
#include "zorsystem/src/zor_game_ios.h"
#include "zorsystem/src/zor_kchain_implement_ios.h"
#include "zorsystem/src/zor_mainloop_caller_ios.h"
#include "zorsystem/src/zor_market_implement_ios.h"
#include "zorsystem/src/zor_notify_implement_ios.h"
#include "zorsystem/src/zor_name_implement_ios.h"
#include "zorsystem/src/zor_null_services.h"
#include "zorsystem/src/zor_open_url.h"

int zor_run_window(const zor_run_options& options) {
    std::string error;
    if (!zor_game_folder_check(options.resource, &error)) {
        std::fprintf(stderr, "vantrel: %s\n", error.c_str());
        return 1;
    }
    if (!options.open_url.empty() &&
        !zor_url_accepted(options.open_url, zor_url_schemes(options.resource), &error)) {
        std::fprintf(stderr, "vantrel: --open-url: %s\n", error.c_str());
        return 2;
    }
    // One running instance per game: a later start hands its URL over (or
    // brings the window to the front) and ends.
    zor_game_instance instance;
    const int handed_over = instance.claim_or_hand_over(options.resource, options.open_url);
    if (handed_over >= 0) return handed_over;
    if (!vh_display_available()) {
        std::fprintf(stderr, "vantrel: no display ($DISPLAY and $WAYLAND_DISPLAY are unset)\n");
        return 3;
    }
    // SIGINT and SIGTERM close the game as closing the window does.
    vh_stop_signals_install();
    vh_runloop* loop = vh_runloop::main_loop();
    int exit_code = 0;
    zor_launch_options lo;
    lo.render.headless = false;
    lo.render.title = zor_game_title(options.resource);
    // The game's own save folders, named by its id.
    lo.roots = zor_file_roots::for_game(options.resource);
    // The services this shell does not make itself: the null stand-ins, name
    // lookups on this run loop, the image decoder, and the keychain. A game in a window keeps its keychain
    // items across runs, in the user's key store; headless runs keep theirs
    // in memory only.
    zor_null_services null_services;
    null_services.fill(lo.services);
    // Sound on the system's device (a silent device when there is none).
    zor_audio_implement_ios audio;
    lo.services.audio = &audio;
    zor_font_implement_ios fonts;
    lo.services.font = &fonts;
    zor_name_service_ios names(loop);
    lo.services.name = &names.names;
    zor_bitmap_implement_ios bitmap;
    lo.services.bitmap = &bitmap;
    zor_kchain_implement_ios kchain;
    lo.services.kchain = &kchain;
    // The store and the notification scheduler keep their files in the
    // user's data home; fired notifications also go to the desktop.
    const std::string data_home = lo.roots.data_home;
    zor_notify_implement_ios notify(data_home, true);
    lo.services.notify = &notify;
    zor_market_implement_ios market(lo.roots.resource, data_home);
    lo.services.market = &market;
    lo.make_app = [] { return new zor_game_ios(); };
    lo.on_exit = [&](int code) {
        exit_code = code;
        loop->quit();
    };
    zor_app_delegate delegate(lo);
    if (!delegate.did_finish_launching()) {
        std::fprintf(stderr, "vantrel: the game could not be launched\n");
        return delegate.render() && delegate.render()->window() == nullptr && !delegate.render()->is_valid() ? 3 : 1;
    }
    zor_render_implement_ios* render = delegate.render();
    // Later starts' URLs, the network type and memory pressure, on the loop.
    instance.serve(loop, &delegate, options.resource);
    zor_desktop_sources sources;
    const char* memory_source = std::getenv("VANTREL_MEMORY_PRESSURE_SOURCE");
    sources.start(loop, &delegate, memory_source ? memory_source : "");
    // The launch's URL arrives after the launch, as a desktop delivers it.
    bool launch_url_pending = !options.open_url.empty();
    while (!delegate.exit_requested() && !loop->quitting()) {
        if (const int sig = vh_stop_signal_received()) {
            delegate.request_exit(128 + sig);
            break;
        }
        loop->run_once(100);
        if (launch_url_pending && !delegate.exit_requested()) {
            launch_url_pending = false;
            const std::string& url = options.open_url;
            delegate.open_url(zorcstringref(url.c_str(), int(url.size())), zorcstringref(""));
        }
        notify.poll(zor_time::now().get_total_ms());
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
        if (!render->wait_capture(pixels, w, h, zor_frame_wait_ms) || !vh_png_write(options.screenshot, w, h, pixels)) {
            std::fprintf(stderr, "vantrel: no screenshot written\n");
            exit_code = 1;
        }
    }
    sources.stop();
    // The orderly shutdown, outside any frame: render thread, EGL, window,
    // then the engine.
    delegate.will_terminate();
    return exit_code;
}
