// The account windows' place in the shell: one zui screen over the game's
// view, sized from the view's pixels (two pixels a point on a view whose
// short side has 640 pixels or more, else one) and held in landscape when the
// view is wider than tall. The shell offers every touch and typed text to it
// first; a touch that begins on a visible account window, and everything
// that follows it, never reaches the engine, and text goes to the account
// text field that has the focus. The game object draws the screen after the
// scene (on_draw), through the engine's renderer. zui's animations and
// timers run on a main queue of their own on the main run loop.
#pragma once

#include <cstdint>
#include <memory>

#include "zorsystem/platform/acct_main_queue.h"
#include "acctkit/ui/zui_screen.h"
#include "zorsystem/host/vh_window.h"
#include "zorsystem/src/zor_touches_manager.h"

class vh_runloop;
class zor_render_interface;

class zor_zui_host {
public:
    // width, height: the view in pixels; loop: the run loop that runs zui's
    // queue (null: the owner runs queue().run_pending()). The newest host is current.
    zor_zui_host(int width, int height, vh_runloop* loop, acct_main_queue::clock_fn clock = {});
    ~zor_zui_host();
    zor_zui_host(const zor_zui_host&) = delete;
    zor_zui_host& operator=(const zor_zui_host&) = delete;
    static zor_zui_host* current();

    zui_screen& screen() { return *mscreen; }
    acct_main_queue& queue() { return mqueue; }
    // Pixels per point.
    double scale() const { return mscale; }

    // A new view size in pixels.
    void resize(int width, int height);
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

private:
    void size_screen(int width, int height);
    acct_main_queue mqueue;
    std::unique_ptr<zui_screen> mscreen;
    double mscale = 1;
    zor_touches_manager mtouches;  // the touches the account windows took, by key
    zor_render_interface* mrenderer = nullptr;
};
