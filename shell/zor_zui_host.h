// The account windows' place in the shell: one zui screen over the game's
// view (the stage's rectangle in the window, where the scene is drawn),
// sized from the view's pixels (two pixels a point on a screen whose short
// side has 640 pixels or more, else one). The screen turns only to
// orientations the game declares (app.properties'
// UISupportedInterfaceOrientations, all four when it names none), so every
// account window stands upright: a view wider than tall holds it in
// landscape when the game allows a landscape orientation, and a view of a
// shape the game allows no orientation of holds it in the largest
// rectangle of the other shape, centred. The shell offers every touch and
// typed text to it first; a touch that begins on a visible account window,
// and everything that follows it, never reaches the engine, and text goes to
// the account text field that has the focus. The game object draws the
// screen after the scene (on_draw), through the engine's renderer. zui's
// animations and timers run on a main queue of their own on the main run
// loop.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/zor_main_queue.h"
#include "platform/zor_service_settings.h"
#include "services/acctkit/ui/zui_screen.h"
#include "host/vh_window.h"
#include "shell/zor_touches_manager.h"

class vh_runloop;
class zor_render_interface;

class zor_zui_host {
public:
    // width, height: the view in pixels (at the window's top left); loop:
    // the run loop that runs zui's queue (null: the owner runs
    // queue().run_pending()). The newest host is current.
    zor_zui_host(int width, int height, vh_runloop* loop, acct_main_queue::clock_fn clock = {});
    ~zor_zui_host();
    zor_zui_host(const zor_zui_host&) = delete;
    zor_zui_host& operator=(const zor_zui_host&) = delete;
    static zor_zui_host* current();

    zui_screen& screen() { return *mscreen; }
    acct_main_queue& queue() { return mqueue; }
    // Pixels per point.
    double scale() const { return mscale; }

    // A new view size in pixels, at the window's top left.
    void resize(int width, int height) { place(0, 0, width, height, 1); }
    // Where the game's view lies in the window (x, y, width, height in
    // pixels) and the window's pixels per touch unit. Cheap when nothing
    // changed.
    void place(int x, int y, int width, int height, double touch_scale);
    // Takes the orientations the game declares in info, its app.properties
    // (the launch calls it with the game it starts; until then every
    // orientation is allowed), and places the screen by them.
    void follow_game(const acct_properties& info);
    // Touch records (touch_down, touch_move, touch_up); true when zui took it.
    bool offer_touch(const vh_event& e);
    // Text records (text_input, text_editing, backspace, enter); true when a
    // zui view has the focus and took it.
    bool offer_text(const vh_event& e);
    // Every touch zui holds ends as cancelled (the window lost the focus).
    void cancel_touches();
    // One touch zui holds ends as cancelled; false when zui does not hold it.
    bool cancel_touch(uint64_t key);

    // Where the screen is drawn, and the draw itself (the game object calls it after the scene).
    void set_renderer(zor_render_interface* r) { mrenderer = r; }
    void draw();
    static void draw_current();

    // The orientations the screen may take.
    struct turns {
        bool portrait = true, upside_down = true, left = true, right = true;
    };

private:
    void size_screen();
    acct_main_queue mqueue;
    std::unique_ptr<zui_screen> mscreen;
    double mscale = 1;
    turns mturns;
    // The view in the window, the touches' scale, and the screen's place in the view.
    int mview_x = 0, mview_y = 0, mview_w = 0, mview_h = 0;
    double mtouch_scale = 1;
    int mscreen_x = 0, mscreen_y = 0;
    zor_touches_manager mtouches;  // the touches the account windows took, by key
    zor_render_interface* mrenderer = nullptr;
};
