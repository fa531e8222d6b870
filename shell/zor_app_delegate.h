// The application delegate: has the platform built at launch
// (zor_platform_parts), sets the engine up and starts it, points the frame driver at the engine,
// and afterwards turns the window's lifecycle events, touches and text into
// the engine's calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/zor_platform_table.h"
#include "engine/core/zor_table.h"
#include "engine/core/zorcstring.h"
#include "host/vh_window.h"
#include "shell/zor_file_implement_ios.h"
#include "shell/zor_platform_build.h"
#include "shell/zor_render_implement_ios.h"

class zor_app_interface;
class zor_engine;
class zor_glviewer_ios;
class zor_input_implement_ios;
class zor_system_implement_ios;
class zor_zui_host;

struct zor_launch_options {
    zor_render_options render;  // window or headless view, and its size
    zor_file_roots roots;       // an empty field: that root leads nowhere
    // The game read at launch (kept by the caller for the run); null: none.
    const zor_game* game = nullptr;
    // The launch's settings table (the render thread's settings, the name
    // servers, the locale, the key store's session bus).
    zor_settings settings;
    // Interfaces the caller gives (the tests' fakes); the launch makes every
    // other one (zor_platform_parts), and always render, system, input and file.
    zor_platform_table services;
    // The window's frame pace: < 0 follows the refresh rate of the window's
    // display, > 0 ticks at that many frames a second, 0 unpaced (--refresh).
    double refresh_hz = -1.0;
    // A desktop run: fired notifications also show on the desktop, and URLs
    // open with the desktop's opener.
    bool desktop = true;
    // Makes the game's application object (owned by the delegate from then on).
    std::function<zor_app_interface*()> make_app;
    // The engine (the process's engine when null).
    zor_engine* engine = nullptr;
    // Called by exit_app and by a quit event with the exit code, before the
    // terminate sequence: the run loop ends its turn and then calls
    // will_terminate.
    std::function<void(int)> on_exit;
};

class zor_app_delegate {
public:
    explicit zor_app_delegate(const zor_launch_options& options);
    ~zor_app_delegate();
    zor_app_delegate(const zor_app_delegate&) = delete;
    zor_app_delegate& operator=(const zor_app_delegate&) = delete;

    // The launch sequence; false (with a log line) when it fails. user_info:
    // the launch notification's values, or null.
    bool did_finish_launching(const zor_table<zorcstring, zorcstring>* user_info = nullptr);

    // Lifecycle messages.
    void will_resign_active();
    void did_become_active();
    void did_enter_background();
    void will_enter_foreground();
    // The orderly shutdown: the frame driver stops, the render thread is
    // joined, its EGL objects and the window are destroyed, then the game is
    // closed and the engine shut down.
    void will_terminate();
    // Notes an exit (a script's exitapp, the window closed) and tells
    // on_exit; the shutdown itself is the run loop's, after the frame.
    void request_exit(int code);
    bool exit_requested() const { return mexit_requested; }
    int exit_code() const { return mexit_code; }
    void did_receive_memory_warning();
    int open_url(const zorcstringref& url, const zorcstringref& source);

    // Notification messages, forwarded to the notification implementation
    // (entry 6). The token is passed on as hex text and never logged.
    void did_register_for_remote_notifications(const uint8_t* token, size_t length);
    void did_fail_to_register_for_remote_notifications(int code, const zorcstringref& description);
    // The payload's user info (null: none); each lowers a badge above 0 by one.
    void did_receive_remote_notification(const zor_table<zorcstring, zorcstring>* user_info);
    void did_receive_local_notification(const zor_table<zorcstring, zorcstring>* user_info);

    // Takes the window's waiting events and handles each.
    void pump_events();
    void handle(const vh_event& e);
    // Places the account windows over the game's view as the viewer last laid it out.
    void place_account_windows();
    // The frame tick follows the refresh rate of the window's display.
    void follow_display();

    zor_engine* engine() const { return mengine; }
    // The game's application object (null before the launch and after the end).
    zor_app_interface* app() const { return mapp; }
    zor_render_implement_ios* render() const { return mparts.render(); }
    zor_file_implement_ios* file() const { return mparts.file(); }
    zor_system_implement_ios* system() const { return mparts.system(); }
    zor_input_implement_ios* input() const { return mparts.input(); }
    zor_glviewer_ios* viewer() const { return mparts.viewer(); }
    // The account windows' screen, offered every touch and text first.
    zor_zui_host* zui() const { return mparts.zui(); }
    vh_window* events() const { return mparts.events(); }
    const zor_platform_table& table() const { return mparts.table(); }
    zor_platform_parts& parts() { return mparts; }
    bool terminated() const { return mterminated; }

private:
    zor_launch_options moptions;
    zor_engine* mengine = nullptr;
    zor_app_interface* mapp = nullptr;
    zor_platform_parts mparts;
    bool mterminated = false;
    bool mstarted = false;
    bool mexit_requested = false;
    int mexit_code = 0;
};
