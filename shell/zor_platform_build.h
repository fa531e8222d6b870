// The platform of a run, window or headless alike: the one place that makes
// the platform implementations in the launch's order (render with the view,
// system, locate, market, bitmap, notify, keychain, input, audio, file,
// name, font), lays the account windows' zui host over the view, and fills
// the table the engine is set up with. The application delegate (a window,
// or a headless view in the shell tests) and the headless runner both stand
// on it, and hand touches and typed text to it: the account windows are
// offered them first, the game's view gets the rest.
#pragma once

#include <memory>
#include <string>

#include "engine/core/zor_platform_table.h"
#include "host/vh_window.h"
#include "platform/zor_main_queue.h"
#include "platform/zor_settings.h"
#include "shell/zor_file_implement_ios.h"
#include "shell/zor_render_implement_ios.h"

class vh_runloop;
class zor_audio_implement_ios;
class zor_engine;
class zor_glviewer_ios;
class zor_input_implement_ios;
class zor_notify_implement_ios;
class zor_system_implement_ios;
class zor_zui_host;
struct zor_game;

struct zor_platform_request {
    zor_engine* engine = nullptr;
    // The game read at launch: its folders hold the key store, the store's
    // and the notifications' files (null: none; the key store then keeps
    // private files in the data root).
    const zor_game* game = nullptr;
    zor_file_roots roots;
    zor_render_options render;
    // The launch's settings table: the render thread's, the name servers,
    // the locale and whether a session bus may hold the key store.
    zor_settings settings;
    // A desktop run (a window): fired notifications also show on the
    // desktop and URLs open with the desktop's opener.
    bool desktop = false;
    // Sound through the system's device; else openal-soft's silent one.
    bool system_sound = true;
    // Without a window, SDL's event queue is opened all the same (quit and
    // pushed events), and the view's text input is its flag.
    bool event_queue = false;
    // The run loop of name lookups and of zui's queue; a null loop leaves
    // zui's queue to its owner (queue().run_pending()) on zui_clock.
    vh_runloop* loop = nullptr;
    acct_main_queue::clock_fn zui_clock;
    // The native view controller the system interface hands out.
    void* view_controller = nullptr;
    // Entries the caller gives (the tests' fakes); every other one except
    // render, system, input and file is made here. Render, system, input and
    // file are always the shell's own.
    zor_platform_table given;
};

class zor_platform_parts {
public:
    zor_platform_parts();
    ~zor_platform_parts();
    zor_platform_parts(const zor_platform_parts&) = delete;
    zor_platform_parts& operator=(const zor_platform_parts&) = delete;

    // Makes every part and fills the table. The view comes first: without
    // GL (*error says why) the table's render entry records frames that are
    // never drawn and no zui host is made; has_gl() then answers false.
    void build(const zor_platform_request& request, std::string* error);

    const zor_platform_table& table() const { return mtable; }
    bool has_gl() const { return mgl; }

    zor_render_implement_ios* render() const { return mrender.get(); }
    zor_system_implement_ios* system() const { return msystem.get(); }
    zor_input_implement_ios* input() const { return minput.get(); }
    zor_file_implement_ios* file() const { return mfile.get(); }
    zor_glviewer_ios* viewer() const { return mviewer.get(); }
    // The table's audio and notify entries when they are the shell's own.
    zor_audio_implement_ios* audio() const { return maudio_own; }
    zor_notify_implement_ios* notify() const { return mnotify_own; }
    // The account windows' screen (null without GL).
    zor_zui_host* zui() const { return mzui.get(); }
    // Where the window's (or the event queue's) events come from; null
    // when there is neither.
    vh_window* events() const { return mevents; }
    // The view's size in pixels.
    int width() const { return mwidth; }
    int height() const { return mheight; }

    // A touch record of the view (touch_down, touch_move, touch_up) in the
    // view's pixels: the account windows take it first, else the game's view.
    void touch(const vh_event& e);
    // The account windows' turn alone: true when they take the touch (or,
    // cancelled, when they held it and it ended). A headless run, whose
    // touches come in design points with their ids, posts the rest itself.
    bool zui_takes(const vh_event& e, bool cancelled = false);
    // A text record (text_input, text_editing, backspace, enter): the
    // focused account field takes it first, else the game's view.
    void text(const vh_event& e);
    // Every touch held ends as cancelled (the window lost the focus).
    void cancel_touches();

    // Stops the render thread (joined after its last frame) and lets go of
    // the account windows' GL objects; the events source is gone after it.
    void stop_render();

private:
    struct owned;
    std::unique_ptr<owned> mown;
    std::unique_ptr<zor_render_implement_ios> mrender;
    std::unique_ptr<vh_window> mevent_queue;  // SDL's queue when there is no window
    vh_window* mevents = nullptr;
    std::unique_ptr<zor_glviewer_ios> mviewer;
    std::unique_ptr<zor_zui_host> mzui;
    std::unique_ptr<zor_system_implement_ios> msystem;
    std::unique_ptr<zor_input_implement_ios> minput;
    std::unique_ptr<zor_file_implement_ios> mfile;
    zor_audio_implement_ios* maudio_own = nullptr;
    zor_notify_implement_ios* mnotify_own = nullptr;
    zor_platform_table mtable;
    bool mgl = false;
    bool mweb = false;  // the web page factory is installed
    // Reads the window's connection as soon as it is readable.
    struct display_reader;
    std::unique_ptr<display_reader> mdisplay_reader;
    int mwidth = 0, mheight = 0;
};
