// zui's controls: the control with its tracking rules and target actions, the
// button (titles, images and colours per state), the text field (secure
// display, placeholder, first responder, return key), the scroll view
// (content size, offset, clipping, dragging) and the activity indicator.
//
// Tracking, as the account views rely on it: a touch that begins on an
// enabled control starts tracking (touch down, highlighted); each move tests
// the point against the bounds grown by the drag margin and sends drag
// enter/exit on a change and drag inside/outside every time; the end stops
// tracking first, then sends up inside or up outside; a cancel stops
// tracking and sends cancel. While handlers run, is_tracking() and
// is_touch_inside() tell where the touch is.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "services/acctkit/ui/zui_view.h"

enum zui_control_event : unsigned {
    zui_touch_down = 1u << 0,
    zui_touch_down_repeat = 1u << 1,
    zui_touch_drag_inside = 1u << 2,
    zui_touch_drag_outside = 1u << 3,
    zui_touch_drag_enter = 1u << 4,
    zui_touch_drag_exit = 1u << 5,
    zui_touch_up_inside = 1u << 6,
    zui_touch_up_outside = 1u << 7,
    zui_touch_cancel = 1u << 8,
    zui_value_changed = 1u << 12,
    zui_editing_did_begin = 1u << 16,
    zui_editing_changed = 1u << 17,
    zui_editing_did_end = 1u << 18,
    zui_editing_did_end_on_exit = 1u << 19,
    zui_all_touch_events = 0x00000FFFu,
    zui_all_editing_events = 0x000F0000u,
};

// The name of one event ("touch_up_inside"; the driver's logs use it).
const char* zui_control_event_name(unsigned event);

class zui_control : public zui_view {
public:
    typedef std::function<void(zui_control* sender, unsigned event)> action;

    using zui_view::zui_view;
    const char* kind() const override { return "control"; }

    // Adds an action for the events of the mask; actions run in the order added.
    void add_target(unsigned events, action fn);
    void remove_all_targets() { mtargets.clear(); }
    void send_actions(unsigned event);

    bool enabled() const { return menabled; }
    void set_enabled(bool e);
    bool selected() const { return mselected; }
    virtual void set_selected(bool s) { mselected = s; }
    bool highlighted() const { return mhighlighted; }
    virtual void set_highlighted(bool h) { mhighlighted = h; }
    bool is_tracking() const { return mtracking; }
    bool is_touch_inside() const { return mtouch_inside; }
    // How far outside its bounds a dragged touch still counts as inside.
    static constexpr double drag_margin = 70.0;

    // A disabled control still takes its touches, and does nothing with them.
    void touches_began(const zui_touch& t) override;
    void touches_moved(const zui_touch& t) override;
    void touches_ended(const zui_touch& t) override;
    void touches_cancelled(const zui_touch& t) override;

protected:
    bool inside_with_margin(const zui_point& local) const;

private:
    std::vector<std::pair<unsigned, action>> mtargets;
    bool menabled = true;
    bool mselected = false;
    bool mhighlighted = false;
    bool mtracking = false;
    bool mtouch_inside = false;
};

// Button states: normal is 0; the others may be combined (the title of the
// most specific state that has one is shown, as on the platform).
enum zui_control_state : unsigned {
    zui_state_normal = 0,
    zui_state_highlighted = 1,
    zui_state_disabled = 2,
    zui_state_selected = 4,
};

class zui_button : public zui_control {
public:
    using zui_control::zui_control;
    const char* kind() const override { return "button"; }

    void set_title(const std::string& title, unsigned state = zui_state_normal);
    void set_title_color(const zui_color& color, unsigned state = zui_state_normal);
    void set_image(const zui_image_ref& image, unsigned state = zui_state_normal);
    void set_background_image(const zui_image_ref& image, unsigned state = zui_state_normal);
    // Highlighted colours: the background drawn while the button is highlighted
    // (clear: the normal background stays).
    void set_highlighted_background_color(const zui_color& c) { mhighlight_bg = c; }
    void set_title_font(const zui_font& f) { mfont = f; }
    const zui_font& title_font() const { return mfont; }

    unsigned state() const;
    // What the button shows in its current state.
    std::string current_title() const;
    zui_color current_title_color() const;
    zui_image_ref current_image() const;
    zui_image_ref current_background_image() const;
    std::string title_for_state(unsigned state) const;

    void draw_content(zui_canvas& canvas) const override;

private:
    template <typename T>
    static const T* pick(const std::map<unsigned, T>& table, unsigned state);
    std::map<unsigned, std::string> mtitles;
    std::map<unsigned, zui_color> mtitle_colors;
    std::map<unsigned, zui_image_ref> mimages;
    std::map<unsigned, zui_image_ref> mbackground_images;
    zui_color mhighlight_bg;
    zui_font mfont;
};

enum class zui_keyboard { standard, number_pad, email };

class zui_text_field : public zui_control {
public:
    using zui_control::zui_control;
    const char* kind() const override { return "text_field"; }

    const std::string& text() const { return mtext; }
    void set_text(const std::string& t);
    const std::string& placeholder() const { return mplaceholder; }
    void set_placeholder(const std::string& p) { mplaceholder = p; }
    bool secure() const { return msecure; }
    void set_secure(bool s) { msecure = s; }
    const zui_font& font() const { return mfont; }
    void set_font(const zui_font& f) { mfont = f; }
    const zui_color& text_color() const { return mcolor; }
    void set_text_color(const zui_color& c) { mcolor = c; }
    zui_keyboard keyboard() const { return mkeyboard; }
    void set_keyboard(zui_keyboard k) { mkeyboard = k; }
    // The input method's text not yet committed (shown after the text).
    const std::string& marked_text() const { return mmarked; }
    // What the field shows: one bullet per character when secure, the
    // placeholder when empty and not editing.
    std::string display_text() const;

    // The return key: true lets the field go on (the delegate of the
    // platform); unset answers true.
    std::function<bool(zui_text_field*)> should_return;

    bool can_become_first_responder() const override { return enabled(); }
    void touches_ended(const zui_touch& t) override;
    void insert_text(const std::string& text) override;
    void delete_backward() override;
    void set_marked_text(const std::string& text) override { mmarked = text; }
    void press_return() override;
    void did_become_first_responder() override;
    void did_resign_first_responder() override;
    void draw_content(zui_canvas& canvas) const override;

private:
    std::string mtext;
    std::string mplaceholder;
    std::string mmarked;
    bool msecure = false;
    zui_font mfont;
    zui_color mcolor{0, 0, 0, 1};
    zui_keyboard mkeyboard = zui_keyboard::standard;
};

class zui_scroll_view : public zui_view {
public:
    zui_scroll_view() { set_clips_to_bounds(true); }
    explicit zui_scroll_view(const zui_rect& frame) : zui_view(frame) { set_clips_to_bounds(true); }
    const char* kind() const override { return "scroll_view"; }

    const zui_size& content_size() const { return mcontent; }
    void set_content_size(const zui_size& s);
    zui_point content_offset() const { return bounds().origin(); }
    // Moves the content; a drag keeps it inside [0, content - size].
    void set_content_offset(const zui_point& p);
    zui_point max_offset() const;
    bool can_scroll() const;
    // How far a touch must move before the scroll view takes it from a control.
    static constexpr double pan_threshold = 10.0;

    void touches_began(const zui_touch& t) override;
    void touches_moved(const zui_touch& t) override;
    void touches_ended(const zui_touch& t) override;
    void touches_cancelled(const zui_touch& t) override;
    // The screen hands a touch over from a descendant once it has moved far
    // enough: the scroll view drags from then on.
    void take_over(const zui_touch& t);

private:
    zui_size mcontent;
    bool mdragging = false;
    zui_point mgrab;         // the window point of the drag's start
    zui_point mgrab_offset;  // the offset then
};

enum class zui_indicator_style { white, gray, white_large };

class zui_activity_indicator : public zui_view {
public:
    explicit zui_activity_indicator(zui_indicator_style style = zui_indicator_style::white);
    const char* kind() const override { return "activity_indicator"; }
    void start_animating();
    void stop_animating();
    bool is_animating() const { return manimating; }
    bool hides_when_stopped() const { return mhides; }
    void set_hides_when_stopped(bool h);
    zui_indicator_style style() const { return mstyle; }
    void draw_content(zui_canvas& canvas) const override;

private:
    zui_indicator_style mstyle;
    bool manimating = false;
    bool mhides = true;
    int64_t mstarted_ms = 0;
};
