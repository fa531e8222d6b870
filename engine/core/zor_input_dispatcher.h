// The keyboard focus: the one text-input target (a text box) that receives the
// keyboard's notices, typed text and touches while it holds the keyboard.
// Main thread only.
#pragma once

#include "engine/core/zor_input_delegate.h"
#include "engine/core/zor_math.h"
#include "engine/core/zorcstring.h"

class zor_event;
class zor_input_interface;

class zor_input_dispatcher {
public:
    // The singleton, made on first use with no target.
    static zor_input_dispatcher* get_instance();

    // The platform keyboard; the engine sets it at set-up (null until then).
    void set_input_interface(zor_input_interface* input) { mpinput = input; }
    zor_input_interface* get_input_interface() const { return mpinput; }

    bool has_target() const { return mptarget != nullptr; }
    zor_input_delegate* get_target() const { return mptarget; }

    // Makes the target the keyboard's and asks the platform to show the keyboard;
    // when that answers non-zero (or there is no platform keyboard) the target is
    // dropped again. A different target that held the keyboard gets its input end
    // first. Answers the platform's result.
    virtual int open_keyboard(zor_input_delegate* target);
    // Asks the platform to hide the keyboard, then ends input: a target still
    // held gets its input end before it is dropped. Answers the platform's result.
    virtual int close_keyboard();
    // For a target that is going away: hides the keyboard and drops the target
    // when it is this one, without calling it.
    void detach(zor_input_delegate* target);

    int set_max_length(int length);
    int set_caret_index(int index);

    // Notices from the platform view.
    void on_keyboard_shown(float shift, float keyboard_a, float keyboard_b);
    // The target's input end, then the target is dropped.
    void on_keyboard_hidden(float keyboard_a, float keyboard_b);
    void insert_text(const zorcstringref& text);
    void delete_backward();
    // The target's input rectangle; zeros with no target.
    zor_rect get_target_rect() const;
    // The target's caret rectangle; zeros with no target.
    zor_rect get_caret_rect() const;

    // Touches routed by the engine while a target holds the keyboard.
    virtual void touch_start(zor_event* event);
    virtual void touch_moved(zor_event* event);
    virtual void touch_ended(zor_event* event);
    virtual void touch_cancelled(zor_event* event);

    virtual ~zor_input_dispatcher() {}

private:
    zor_input_dispatcher() {}
    void end_input(float a, float b);

    zor_input_delegate* mptarget = nullptr;
    zor_input_interface* mpinput = nullptr;
};
