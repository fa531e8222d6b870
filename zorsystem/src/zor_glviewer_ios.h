// The game's view: turns the window's touches into the engine's touch events
// (ids from zor_touches_manager, points in design coordinates), passes typed
// text, input-method text, backspace and return to the input dispatcher,
// shows and hides text input for the keyboard, and reports size changes.
#pragma once

#include <string>

#include "zorsystem/host/vh_window.h"

class zor_engine;
class zor_render_interface;

class zor_glviewer_ios {
public:
    // window may be null (headless): text input is then only a flag.
    zor_glviewer_ios(zor_engine* engine, vh_window* window);

    // Touch records: touch_down, touch_move, touch_up.
    void on_touch(const vh_event& e);
    // Every live touch ends as cancelled (focus went away).
    void cancel_all_touches();
    // text_input, text_editing, backspace, enter.
    void on_text(const vh_event& e);
    // The drawable's new size in pixels: the engine and the render surface learn it.
    void layout(int width, int height, zor_render_interface* render);

    // The keyboard's stand-in: text input on, and the shown notice at once
    // (height 0: nothing is covered, the view does not move).
    bool show_keyboard();
    // Text input off; a pending input-method text is committed first. True
    // when text input was on.
    bool hide_keyboard();
    bool keyboard_visible() const { return mkeyboard_visible; }
    const std::string& marked_text() const { return mmarked; }

    // The network type code the engine hears: 5 (Wi-Fi) with a network link, else 0.
    int networktype();

    // Window pixels per view unit.
    float mscale = 1.0f;

private:
    void post(const char* type, int id, float x, float y);
    zor_engine* mengine;
    vh_window* mwindow;
    std::string mmarked;
    bool mkeyboard_visible = false;
};
