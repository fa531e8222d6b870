#include "shell/zor_platform_build.h"

#include "services/acctkit/ui/zui_draw.h"
#include "engine/core/zor_render_sink.h"
#include "host/vh_runloop.h"
#include "platform/zor_game_folder.h"
#include "shell/zor_audio_implement_ios.h"
#include "shell/zor_bitmap_implement_ios.h"
#include "shell/zor_font_implement_ios.h"
#include "shell/zor_glviewer_ios.h"
#include "shell/zor_input_implement_ios.h"
#include "shell/zor_kchain_implement_ios.h"
#include "shell/zor_market_implement_ios.h"
#include "shell/zor_name_implement_ios.h"
#include "shell/zor_notify_implement_ios.h"
#include "shell/zor_null_services.h"
#include "shell/zor_system_implement_ios.h"
#include "shell/zor_web_surface.h"
#include "shell/zor_zui_host.h"

namespace {

// Keeps no pixels: frames are recorded by the scene and dropped (the view
// when GL cannot be brought up).
struct recording_only_render : zor_render_sink {
    explicit recording_only_render(const zor_size& size) : zor_render_sink(size) {}
    void commit_frame() override {}
};

}  // namespace

// The services made here when the caller gives none.
struct zor_platform_parts::owned {
    zor_null_services null_services;
    std::unique_ptr<recording_only_render> no_gl;
    std::unique_ptr<zor_market_implement_ios> market;
    std::unique_ptr<zor_bitmap_implement_ios> bitmap;
    std::unique_ptr<zor_notify_implement_ios> notify;
    std::unique_ptr<zor_kchain_implement_ios> kchain;
    std::unique_ptr<zor_audio_implement_ios> audio;
    std::unique_ptr<zor_name_service_ios> names;
    std::unique_ptr<zor_font_implement_ios> font;
};

// Key presses become text when the window's connection is read
// (vh_window::read_display), which must come within milliseconds of their
// arrival: as soon as the connection is readable, on the run loop between
// frames, and while a frame's commit waits for the render thread to take the
// frame before (a slow frame drawn keeps the main thread there for most of
// its time). Those waits are turns of a loop of the reader's own, woken by
// the render thread.
struct zor_platform_parts::display_reader : zor_glcommand_exchange::waiter {
    display_reader(vh_window* window, vh_runloop* loop) : loop(loop) {
        const int fd = window->connection_fd();
        if (fd < 0) return;
        between_frames = loop->watch(fd, [window] { window->read_display(); });
        waiting.watch(fd, [window] { window->read_display(); });
    }
    ~display_reader() { stop(); }
    bool reading() const { return between_frames >= 0; }
    // Before the window goes: the run loop no longer reads its connection.
    void stop() {
        if (between_frames >= 0) loop->unwatch(between_frames);
        between_frames = -1;
    }
    void wait(int ms) override { waiting.run_once(ms); }
    void wake() override { waiting.wake(); }

    vh_runloop* loop;
    int between_frames = -1;
    vh_runloop waiting;
};

zor_platform_parts::zor_platform_parts() : mown(new owned) {}

zor_platform_parts::~zor_platform_parts() {
    stop_render();
    if (mweb) zor_web_uninstall();
    // The view and the services it reaches go before the table's own parts.
    mzui.reset();
    minput.reset();
    mviewer.reset();
}

void zor_platform_parts::build(const zor_platform_request& r, std::string* error) {
    const zor_platform_table& given = r.given;
    mwidth = r.render.width;
    mheight = r.render.height;

    // Render first: it opens the window (or the headless view), both GL
    // contexts and the render thread.
    zor_render_options render = r.render;
    render.apply(r.settings);
    mrender.reset(new zor_render_implement_ios(render));
    mrender->set_engine(r.engine);
    mgl = mrender->create_window() == 1;
    if (!mgl && error) *error = mrender->error();
    vh_window* window = mgl ? mrender->window() : nullptr;
    if (window) {
        mevents = window;
        window->size(mwidth, mheight);
        mdisplay_reader.reset(new display_reader(window, r.loop ? r.loop : vh_runloop::main_loop()));
        if (mdisplay_reader->reading()) mrender->exchange().set_waiter(mdisplay_reader.get());
    } else if (r.event_queue) {
        mevent_queue.reset(new vh_window());
        std::string ignored;
        if (mevent_queue->open_events(r.render.width, r.render.height, ignored)) mevents = mevent_queue.get();
    }
    // Without a window the view's text input is the event queue's flag (or
    // only a flag), so keys reach a focused box as a window's would.
    // The view starts as the window was made: for the stage of the render's
    // size, in the orientation the game starts in.
    mviewer.reset(new zor_glviewer_ios(r.engine, window ? window : mevents,
                                       zor_size{float(r.render.width), float(r.render.height), 0},
                                       zor_stage_of(r.game).orientation));
    // The account windows lie over the game's view: same pixels, drawn after
    // the scene, and offered input before the engine.
    if (mgl) {
        mzui.reset(new zor_zui_host(mwidth, mheight, r.loop, r.zui_clock));
        mzui->set_renderer(mrender.get());
        // A window run shows real web pages in the account windows (when
        // the web engine can open the display); other runs record them.
        if (window && r.desktop) {
            zor_web_install(r.game, r.loop);
            mweb = true;
        }
        // An account field with the focus turns text input on (the
        // keyboard's stand-in), unless the game's view already has it on.
        mzui->screen().set_keyboard_hook([this](bool shown) {
            if (!mevents) return;
            if (shown)
                mevents->start_text_input();
            else if (!(mviewer && mviewer->keyboard_visible()))
                mevents->stop_text_input();
        });
    }

    zor_system_config sc;
    sc.game = r.game;
    sc.data_dir = r.roots.data_home;
    sc.window = window ? window->native() : nullptr;
    sc.viewer = mviewer.get();
    sc.orientation = [viewer = mviewer.get()] { return viewer->orientation(); };
    sc.view_controller = r.view_controller;
    sc.open_urls = r.desktop;
    sc.locale = r.settings.locale;
    msystem.reset(new zor_system_implement_ios(sc));
    msystem->set_fallback_screen(r.render.width, r.render.height);

    // The game's store and notification files live in its data folder; its
    // key store is the desktop's under the game's id, or its private files
    // (with --data, only those).
    const std::string store = r.game ? r.game->setting("store") : std::string();
    if (!given.market)
        mown->market.reset(new zor_market_implement_ios(r.roots.resource, r.roots.data_home, store));
    if (!given.bitmap) mown->bitmap.reset(new zor_bitmap_implement_ios());
    if (!given.notify) mown->notify.reset(new zor_notify_implement_ios(r.roots.data_home, r.desktop));
    if (!given.kchain) {
        if (r.game)
            mown->kchain.reset(new zor_kchain_implement_ios("vantrel", r.game->folders.keychain,
                                                            !r.game->folders.private_store && r.settings.session_bus,
                                                            r.game->folders.keychain_namespace));
        else
            mown->kchain.reset(new zor_kchain_implement_ios("vantrel", r.roots.data_home + "/keychain", false));
    }
    minput.reset(new zor_input_implement_ios(mviewer.get()));
    if (!given.audio) {
        zor_audio_options o;
        o.output = r.system_sound ? vh_al_output::system : vh_al_output::silent;
        mown->audio.reset(new zor_audio_implement_ios(o));
    }
    mfile.reset(new zor_file_implement_ios(r.roots));
    if (!given.name) mown->names.reset(new zor_name_service_ios(r.loop ? r.loop : vh_runloop::main_loop(), r.settings.dns_servers));
    if (!given.font) mown->font.reset(new zor_font_implement_ios());

    mtable = given;
    mown->null_services.fill(mtable);
    if (given.locate) mtable.locate = given.locate;
    if (mgl) {
        mtable.render = mrender.get();
    } else {
        mown->no_gl.reset(new recording_only_render(zor_size{float(mwidth), float(mheight), 0}));
        mtable.render = mown->no_gl.get();
    }
    mtable.system = msystem.get();
    mtable.input = minput.get();
    mtable.file = mfile.get();
    mtable.unused = nullptr;
    if (mown->market) mtable.market = mown->market.get();
    if (mown->bitmap) mtable.bitmap = mown->bitmap.get();
    if (mown->notify) mtable.notify = mown->notify.get();
    if (mown->kchain) mtable.kchain = mown->kchain.get();
    if (mown->audio) mtable.audio = mown->audio.get();
    if (mown->names) mtable.name = &mown->names->names;
    if (mown->font) mtable.font = mown->font.get();
    maudio_own = dynamic_cast<zor_audio_implement_ios*>(mtable.audio);
    mnotify_own = dynamic_cast<zor_notify_implement_ios*>(mtable.notify);
}

bool zor_platform_parts::zui_takes(const vh_event& e, bool cancelled) {
    if (!mzui) return false;
    return cancelled ? mzui->cancel_touch(e.key) : mzui->offer_touch(e);
}

void zor_platform_parts::touch(const vh_event& e) {
    if (zui_takes(e)) return;  // an account window took it
    if (mviewer) mviewer->on_touch(e);
}

void zor_platform_parts::text(const vh_event& e) {
    if (mzui && mzui->offer_text(e)) return;  // an account field has the focus
    if (mviewer) mviewer->on_text(e);
}

void zor_platform_parts::cancel_touches() {
    if (mviewer) mviewer->cancel_all_touches();
    if (mzui) mzui->cancel_touches();
}

void zor_platform_parts::stop_render() {
    // The render thread goes first (joined after its last frame), then its
    // EGL objects and the window: only then may the account windows let go
    // of theirs.
    if (mdisplay_reader) mdisplay_reader->stop();
    if (mrender) mrender->stop();
    if (mviewer) mviewer->forget_window();
    // The render thread, which wakes the reader's waits, is joined.
    if (mrender) mrender->exchange().set_waiter(nullptr);
    mdisplay_reader.reset();
    mevents = nullptr;
    if (mzui) zui_release_render_cache();
}
