// The game's view: turns the window's touches into the engine's touch events
// (ids from zor_touches_manager, points in design coordinates), passes typed
// text, input-method text, backspace and return to the input dispatcher,
// shows and hides text input for the keyboard, and reports size changes.
#pragma once

#include <string>

#include "host/vh_window.h"
#include "shell/zor_render_implement_ios.h"
#include "shell/zor_touches_manager.h"

class zor_engine;
class zor_render_interface;

// How far the view moves up so that a keyboard of keyboard_h pixels at the
// bottom of a view of view_h pixels leaves the focused input rectangle (rect_y,
// rect_h in design units of a design height design_h) visible: the overlap,
// 0 when the keyboard leaves room below the box. notice is the first value of
// the keyboard-shown notice (the overlap when positive, else the room left).
struct zor_keyboard_shift {
    float shift = 0;
    float notice = 0;
    float room = 0;
};
zor_keyboard_shift zor_compute_keyboard_shift(float view_h, float rect_y, float rect_h, float design_h,
                                              float keyboard_h);

class zor_glviewer_ios {
public:
    // window may be null (headless): text input is then only a flag. stage:
    // the logical size the window (or view) was made for; orientation: the
    // one the game starts in.
    zor_glviewer_ios(zor_engine* engine, vh_window* window,
                     const zor_size& stage = zor_size{float(zor_design_width), float(zor_design_height), 0},
                     int orientation = zor_design_orientation);

    // Touch records: touch_down, touch_move, touch_up.
    void on_touch(const vh_event& e);
    // Every live touch ends as cancelled (focus went away).
    void cancel_all_touches();
    // text_input, text_editing, backspace, enter.
    void on_text(const vh_event& e);
    // The drawable's new size in pixels: the stage is letterboxed into it
    // (zor_letterbox), and the engine and the render surface learn the
    // view's size; touches map through the same rectangle.
    void layout(int width, int height, zor_render_interface* render);
    // Lays the view out again when the game changed its logical size since
    // the last layout (a script's engine.logica_size): the new stage is
    // letterboxed at its own aspect. Cheap when nothing changed. Without a
    // window (headless) the view is laid out in a surface of surface_w x
    // surface_h pixels.
    void follow_stage(zor_render_interface* render, int surface_w = 0, int surface_h = 0);
    // The orientation the game was last told (1 or 2 portrait, 4 or 8
    // landscape; its stage's at the start), which engine.orientation
    // answers: a layout whose shape crosses to the other one
    // ends a rotation, which the engine hears, and which is kept, only when
    // the game's orientation mask allows the new one.
    int orientation() const { return morientation; }
    // Where the stage shows in the window (pixels from its top left); empty
    // until the first layout (touches then map from the window's corner).
    const zor_view_rect& view() const { return mview; }

    // The keyboard's stand-in: text input on, and the shown notice at once
    // (height 0: nothing is covered, the view does not move).
    bool show_keyboard();
    // Text input off; a pending input-method text is committed first. True
    // when text input was on.
    bool hide_keyboard();
    bool keyboard_visible() const { return mkeyboard_visible; }
    // A desktop has no on-screen keyboard: its height is 0 unless set (the
    // shift is then computed as a phone's keyboard would need it).
    void set_keyboard_height(float pixels) { mkeyboard_height = pixels; }
    // The view's upward shift while the keyboard is up (window pixels).
    float view_shift() const { return mview_shift; }
    // Puts the input method's candidate window at the target's caret.
    void update_text_input_rect();
    const std::string& marked_text() const { return mmarked; }
    // The window is gone (the render stops before the engine closes, and a
    // text box leaving the stage then hides the keyboard): text input is
    // only a flag from here on.
    void forget_window() { mwindow = nullptr; }

    // The network type code the engine hears (the system interface's: 0 none, 5 Wi-Fi, 8 other).
    int networktype();

    // Window pixels per view unit.
    float mscale = 1.0f;

private:
    void post(const char* type, int id, float x, float y);
    zor_engine* mengine;
    vh_window* mwindow;
    // The view's live touches and their ids: the next view's start afresh.
    zor_touches_manager mtouches;
    std::string mmarked;
    bool mkeyboard_visible = false;
    float mkeyboard_height = 0;
    float mview_shift = 0;
    zor_view_rect mview;
    int mwidth = 0, mheight = 0;  // the window's size at the last layout
    zor_size mlaid_stage{};        // the logical size of the last layout
    zor_size mstart_stage{};       // the logical size the window was made for
    int morientation;
};
