/*
 * Routes the platform keyboard's notices, typed text and touches to the one target that holds the
 * keyboard, and asks the platform keyboard to show or hide. The target pointer is the only state
 * the methods share. open_keyboard, close_keyboard, detach and the hidden notice are the only
 * places that set or clear it. Every forward is skipped while no target is held.
 */
#include "engine/core/zor_input_dispatcher.h"

#include "engine/core/zor_event.h"
#include "engine/core/zor_input_interface.h"

zor_input_dispatcher* zor_input_dispatcher::get_instance() {
    // A function-local static is built once, on first call, and never deleted.
    static zor_input_dispatcher* instance = new zor_input_dispatcher();
    return instance;
}

void zor_input_dispatcher::end_input(float a, float b) {
    // Dropped before the call, so a target that reopens or closes the keyboard
    // from inside its input end sees a consistent state.
    zor_input_delegate* t = mptarget;
    mptarget = nullptr;
    if (t) t->on_input_end(a, b);
}

int zor_input_dispatcher::open_keyboard(zor_input_delegate* target) {
    if (mptarget && mptarget != target) end_input(0, 0);
    mptarget = target;
    // With no platform keyboard the answer is -1, which the check below treats as a failed show.
    int r = mpinput ? mpinput->show_keyboard() : -1;
    // A refused show leaves no target, so later notices and touches are not forwarded to it.
    if (r != 0) mptarget = nullptr;
    return r;
}

int zor_input_dispatcher::close_keyboard() {
    // The hide is asked first; end_input then calls the target only if a hidden notice during the
    // hide has not already cleared it.
    int r = mpinput ? mpinput->hide_keyboard() : -1;
    // When the platform's hidden notice came while hiding, the target already
    // had its input end; otherwise it gets it now, before it is dropped.
    end_input(0, 0);
    return r;
}

void zor_input_dispatcher::detach(zor_input_delegate* target) {
    // A null target, or one that does not hold the keyboard, changes nothing.
    if (!target || mptarget != target) return;
    // Cleared before hiding, so a hidden notice raised by the hide finds no target and the
    // departing one is never called.
    mptarget = nullptr;
    if (mpinput) mpinput->hide_keyboard();
}

int zor_input_dispatcher::set_max_length(int length) { return mpinput ? mpinput->set_max_length(length) : -1; }

int zor_input_dispatcher::set_caret_index(int index) { return mpinput ? mpinput->set_caret_index(index) : -1; }

void zor_input_dispatcher::on_keyboard_shown(float shift, float keyboard_a, float keyboard_b) {
    if (mptarget) mptarget->on_input_begin(shift, keyboard_a, keyboard_b);
}

void zor_input_dispatcher::on_keyboard_hidden(float keyboard_a, float keyboard_b) { end_input(keyboard_a, keyboard_b); }

void zor_input_dispatcher::insert_text(const zorcstringref& text) {
    if (mptarget) mptarget->insert_text(text);
}

void zor_input_dispatcher::delete_backward() {
    if (mptarget) mptarget->delete_backward();
}

zor_rect zor_input_dispatcher::get_target_rect() const { return mptarget ? mptarget->get_input_rect() : zor_rect(); }

zor_rect zor_input_dispatcher::get_caret_rect() const { return mptarget ? mptarget->get_caret_rect() : zor_rect(); }

namespace {
// A null event gives null. Touch handlers forward only when both the target and the touch are
// non-null.
zor_touch_event* as_touch(zor_event* e) { return e ? e->as_touch() : nullptr; }
}  // namespace

void zor_input_dispatcher::touch_start(zor_event* event) {
    zor_touch_event* t = as_touch(event);
    if (mptarget && t) mptarget->on_input_touch_start(t);
}

void zor_input_dispatcher::touch_moved(zor_event* event) {
    zor_touch_event* t = as_touch(event);
    if (mptarget && t) mptarget->on_input_touch_moved(t);
}

void zor_input_dispatcher::touch_ended(zor_event* event) {
    zor_touch_event* t = as_touch(event);
    if (mptarget && t) mptarget->on_input_touch_ended(t);
}

void zor_input_dispatcher::touch_cancelled(zor_event* event) {
    zor_touch_event* t = as_touch(event);
    if (mptarget && t) mptarget->on_input_touch_cancelled(t);
}
