// The text-input target: what the input dispatcher forwards the keyboard's
// notices, typed text and touches to. The text box implements it.
#pragma once

#include "engine/core/zor_math.h"
#include "engine/core/zorcstring.h"

class zor_touch_event;

class zor_input_delegate {
public:
    virtual ~zor_input_delegate() {}

    // The keyboard came up for this target (view shift and two keyboard geometry values).
    virtual void on_input_begin(float shift, float keyboard_a, float keyboard_b) = 0;
    // The keyboard went away; input ends.
    virtual void on_input_end(float keyboard_a, float keyboard_b) = 0;
    virtual void insert(const zorcstringref& text) = 0;
    // The keyboard's committed text.
    virtual void insert_text(const zorcstringref& text) = 0;
    virtual void delete_range(int index, int count) = 0;
    virtual void delete_backward() = 0;
    virtual void delete_line() = 0;
    virtual void move_caret_to_end() = 0;
    virtual int get_selection_start() = 0;
    virtual int get_selection_length() = 0;
    virtual zorcstring get_text() = 0;
    virtual void set_text(const zorcstringref& text) = 0;
    // The input area the platform view keeps above the keyboard.
    virtual zor_rect get_input_rect() = 0;
    // Where the caret stands (design coordinates); the platform puts an input
    // method's candidate window there. The input area by default.
    virtual zor_rect get_caret_rect() { return get_input_rect(); }
    virtual int get_input_type() = 0;
    // Touches while this target holds the keyboard (points in design coordinates).
    virtual void on_input_touch_start(zor_touch_event* event) = 0;
    virtual void on_input_touch_moved(zor_touch_event* event) = 0;
    virtual void on_input_touch_ended(zor_touch_event* event) = 0;
    virtual void on_input_touch_cancelled(zor_touch_event* event) = 0;
};
