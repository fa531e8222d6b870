#include "shell/zor_app_delegate.h"

#include <cstdio>
#include <string>
#include <vector>

#include "services/acctkit/ui/zui_draw.h"
#include "engine/core/zor_app_interface.h"
#include "engine/app/zor_engine.h"
#include "engine/core/zor_input_dispatcher.h"
#include "shell/zor_audio_implement_ios.h"
#include "shell/zor_glviewer_ios.h"
#include "shell/zor_input_implement_ios.h"
#include "shell/zor_launch.h"
#include "shell/zor_mainloop_caller_ios.h"
#include "shell/zor_notify_implement_ios.h"
#include "shell/zor_system_implement_ios.h"
#include "shell/zor_zui_host.h"
#include "host/vh_runloop.h"

zor_app_delegate::zor_app_delegate(const zor_launch_options& options) : moptions(options) {
    mengine = options.engine ? options.engine : zor_engine::get_instance();
}

zor_app_delegate::~zor_app_delegate() {
    if (!mterminated && mapp) will_terminate();
    mparts.stop_render();
    if (mengine && mparts.input() && mengine->get_platform_table().input == mparts.input())
        zor_input_dispatcher::get_instance()->set_input_interface(nullptr);
}

bool zor_app_delegate::did_finish_launching(const zor_table<zorcstring, zorcstring>* user_info) {
    if (!mengine) return false;
    zor_app_interface* app = moptions.make_app ? moptions.make_app() : nullptr;
    if (!app) {
        std::fprintf(stderr, "vantrel: no application object\n");
        return false;
    }
    mapp = app;
    if (mengine->set_app(app) == 0) {
        std::fprintf(stderr, "vantrel: the application object refused to be created\n");
        return false;
    }

    zor_table<zorcstring, zorcstring> launch(1024);
    if (user_info) {
        for (auto* n = user_info->get_header(); n; n = n->next) launch.set(n->key, n->value);
    }

    // The platform, the window (or the headless view) and its GL contexts
    // first: without them there is no game to run.
    zor_platform_request request;
    request.engine = mengine;
    request.game = moptions.game;
    request.settings = moptions.settings;
    request.roots = moptions.roots;
    request.render = moptions.render;
    request.desktop = moptions.desktop;
    request.event_queue = true;
    request.loop = vh_runloop::main_loop();
    request.view_controller = this;
    request.given = moptions.services;
    std::string error;
    mparts.build(request, &error);
    if (!mparts.has_gl()) {
        std::fprintf(stderr, "vantrel: launch failed: %s\n", error.c_str());
        return false;
    }
    // A script's exitapp runs inside a Lua call of the frame: the engine and
    // the Lua state must outlive it, so the exit is only noted here and the
    // run loop does the shutdown once the frame is over.
    mparts.system()->set_exit_handler([this](int code) { request_exit(code); });

    // A launch starts with no badge.
    const zor_platform_table& table = mparts.table();
    if (table.notify) table.notify->set_badge_number(0);
    const int launched = zor_launch_engine(mengine, table, &launch, moptions.game);
    if (launched == zor_launch_setup_failed) {
        std::fprintf(stderr, "vantrel: launch failed: engine set-up refused\n");
        return false;
    }
    if (launched != zor_launch_started) {
        zor_report_start_failure(mapp);
        return false;
    }
    mstarted = true;

    zor_mainloop_set_caller(mengine, &zor_engine::on_frame);
    zor_mainloop_caller_ios* driver = zor_mainloop_caller_ios::sharedCaller();
    driver->set_before([this] { pump_events(); });
    driver->set_pace_hz(moptions.refresh_hz);
    driver->set_held(false);
    follow_display();
    zor_mainloop_start();
    return true;
}

void zor_app_delegate::will_resign_active() {
    // Touches in flight end as cancelled: their ends will not come.
    mparts.cancel_touches();
    mengine->pause();
    // The application's interruption: the sound device stops mixing.
    if (mparts.audio()) mparts.audio()->interruption(1);
}

void zor_app_delegate::did_become_active() {
    zor_audio_implement_ios* audio = mparts.audio();
    if (audio && audio->is_suspended()) audio->interruption(0);
    if (mengine && mengine->get_state() == zor_engine::STATE_PAUSED) mengine->resume();
}

void zor_app_delegate::did_enter_background() { mengine->on_enter_background(); }
void zor_app_delegate::will_enter_foreground() { mengine->on_enter_foreground(); }

void zor_app_delegate::request_exit(int code) {
    if (mexit_requested) return;
    mexit_requested = true;
    mexit_code = code;
    // No frame after this one.
    zor_mainloop_caller_ios::sharedCaller()->closeMainLoop();
    if (moptions.on_exit) moptions.on_exit(code);
}

void zor_app_delegate::will_terminate() {
    if (mterminated) return;
    mterminated = true;
    zor_mainloop_caller_ios::sharedCaller()->closeMainLoop();
    zor_mainloop_caller_ios::sharedCaller()->set_before(nullptr);
    zor_mainloop_clear_caller();
    // The render thread goes first (joined after its last frame), then its
    // EGL objects and the window: only then may the engine let go of the
    // programs and textures that frames draw with, and the account windows
    // of theirs.
    mparts.stop_render();
    zor_terminate_engine(mengine, mstarted);
    delete mapp;
    mapp = nullptr;
}

void zor_app_delegate::did_receive_memory_warning() {
    std::fprintf(stderr, "Memory Warning =============================================\n");
    if (mengine) mengine->on_memory_warning();
}

int zor_app_delegate::open_url(const zorcstringref& url, const zorcstringref& source) {
    const std::string u(url.get_data() ? url.get_data() : "", url.get_data() ? url.get_length() : 0);
    std::fprintf(stderr, "Received Event OpenUrl:%s\n", zor_system_implement_ios::loggable_url(u).c_str());
    return mengine->open_url(url, source);
}

void zor_app_delegate::pump_events() {
    vh_window* source = mparts.events();
    if (!source) return;
    // A logical size changed by the game's last frame is letterboxed now.
    zor_render_implement_ios* render = mparts.render();
    if (mparts.viewer() && render && render->window()) {
        mparts.viewer()->follow_stage(render);
        place_account_windows();
    }
    std::vector<vh_event> events;
    source->poll(events);
    bool lost_picture = false;
    for (const vh_event& e : events) {
        if (mterminated || mexit_requested) break;
        handle(e);
        lost_picture = lost_picture || e.type == vh_event::exposed || e.type == vh_event::resized;
    }
    // A paused game hands no frames over, but its window must keep its
    // picture as a device's screen keeps the last one: what another window
    // left over it, or a resize, is drawn again, letterboxed in the new size.
    if (lost_picture && mengine && !mterminated && !mexit_requested) mengine->draw_paused();
    // A paused game hands no frames over: an unpaced tick waits for the
    // display's refresh meanwhile instead of spinning.
    if (mengine) zor_mainloop_caller_ios::sharedCaller()->set_held(mengine->get_state() != zor_engine::STATE_RUNNING);
}

void zor_app_delegate::follow_display() {
    zor_render_implement_ios* render = mparts.render();
    if (render && render->window()) zor_mainloop_caller_ios::sharedCaller()->set_refresh_hz(render->window()->refresh_hz());
}

void zor_app_delegate::place_account_windows() {
    // The account windows lie over the game's view, where the scene is drawn.
    zor_glviewer_ios* viewer = mparts.viewer();
    if (!mparts.zui() || !viewer || viewer->view().w <= 0) return;
    const zor_view_rect& v = viewer->view();
    mparts.zui()->place(v.x, v.y, v.w, v.h, viewer->mscale);
}

void zor_app_delegate::handle(const vh_event& e) {
    switch (e.type) {
    case vh_event::quit: request_exit(0); break;
    case vh_event::focus_lost: will_resign_active(); break;
    case vh_event::focus_gained: did_become_active(); break;
    case vh_event::minimized: did_enter_background(); break;
    case vh_event::restored: will_enter_foreground(); break;
    case vh_event::resized:
        if (mparts.viewer()) mparts.viewer()->layout(e.w, e.h, mparts.render());
        place_account_windows();
        break;
    case vh_event::touch_down:
    case vh_event::touch_move:
    case vh_event::touch_up: mparts.touch(e); break;
    case vh_event::display_changed: follow_display(); break;
    case vh_event::exposed: break;  // drawn after the events (pump_events)
    case vh_event::window_lost:
        // As a display gone away, but the game still ends in order.
        std::fprintf(stderr, "vantrel: the game's window was destroyed; the game ends\n");
        request_exit(vh_display_lost_status);
        break;
    default: mparts.text(e); break;
    }
}

namespace {
zor_notify_implement_ios* notifier(const zor_platform_table& t) {
    return dynamic_cast<zor_notify_implement_ios*>(t.notify);
}
void copy_info(const zor_table<zorcstring, zorcstring>* from, zor_table<zorcstring, zorcstring>& to) {
    if (!from) return;
    for (auto* n = from->get_header(); n; n = n->next) to.set(n->key, n->value);
}
void lower_badge(zor_notify_interface* n) {
    if (!n) return;
    const int badge = n->get_badge_number();
    if (badge > 0) n->set_badge_number(badge - 1);
}
}  // namespace

void zor_app_delegate::did_register_for_remote_notifications(const uint8_t* token, size_t length) {
    static const char k_hex[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; token && i < length; ++i) {
        text += k_hex[token[i] >> 4];
        text += k_hex[token[i] & 15];
    }
    if (zor_notify_implement_ios* n = notifier(mparts.table()))
        n->did_register_remote(zorcstringref(text.c_str(), int(text.size())));
}

void zor_app_delegate::did_fail_to_register_for_remote_notifications(int code, const zorcstringref& description) {
    if (zor_notify_implement_ios* n = notifier(mparts.table())) n->did_fail_register_remote(code, description);
}

void zor_app_delegate::did_receive_remote_notification(const zor_table<zorcstring, zorcstring>* user_info) {
    zor_table<zorcstring, zorcstring> info(1024);
    copy_info(user_info, info);
    lower_badge(mparts.table().notify);
    if (zor_notify_implement_ios* n = notifier(mparts.table())) n->did_receive_remote(info);
}

void zor_app_delegate::did_receive_local_notification(const zor_table<zorcstring, zorcstring>* user_info) {
    zor_table<zorcstring, zorcstring> info(1024);
    copy_info(user_info, info);
    lower_badge(mparts.table().notify);
    if (zor_notify_implement_ios* n = notifier(mparts.table())) n->did_receive_native(info);
}
