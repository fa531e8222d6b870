/*
 * Implements the zui controls. A control stores (event mask, action) pairs and fires the ones
 * whose mask shares a bit with an event, while its touch handlers track one touch and set the
 * highlight. Buttons look up titles, colours and images per state, falling back through single
 * flags to normal. The text field edits UTF-8 text with pending input-method text. The scroll view
 * keeps its offset as its bounds origin. The activity indicator takes its spinner phase from the
 * screen clock.
 */
#include "services/acctkit/ui/zui_control.h"

#include <algorithm>
#include <cmath>

#include "platform/zor_main_queue.h"
#include "services/acctkit/ui/zui_canvas.h"
#include "services/acctkit/ui/zui_screen.h"

// Only single event bits have names; a combined mask returns "unknown".
const char* zui_control_event_name(unsigned event) {
    switch (event) {
    case zui_touch_down: return "touch_down";
    case zui_touch_down_repeat: return "touch_down_repeat";
    case zui_touch_drag_inside: return "touch_drag_inside";
    case zui_touch_drag_outside: return "touch_drag_outside";
    case zui_touch_drag_enter: return "touch_drag_enter";
    case zui_touch_drag_exit: return "touch_drag_exit";
    case zui_touch_up_inside: return "touch_up_inside";
    case zui_touch_up_outside: return "touch_up_outside";
    case zui_touch_cancel: return "touch_cancel";
    case zui_value_changed: return "value_changed";
    case zui_editing_did_begin: return "editing_did_begin";
    case zui_editing_changed: return "editing_changed";
    case zui_editing_did_end: return "editing_did_end";
    case zui_editing_did_end_on_exit: return "editing_did_end_on_exit";
    default: return "unknown";
    }
}

// ---------------------------------------------------------------- control

void zui_control::add_target(unsigned events, action fn) {
    // Empty actions are dropped, so send_actions never calls an empty function.
    if (fn) mtargets.emplace_back(events, std::move(fn));
}

// An action registered for several events fires for each one, because the event is tested with a
// bitwise AND.
void zui_control::send_actions(unsigned event) {
    // An action may add targets or drop this control: run a copy, keep self.
    auto keep = weak_from_this().lock();
    auto targets = mtargets;
    for (auto& t : targets)
        if (t.first & event) t.second(this, event);
}

void zui_control::set_enabled(bool e) {
    // Clearing tracking makes the rest of a touch in progress send nothing, since the moved and
    // ended handlers return early.
    menabled = e;
    if (!e) {
        mhighlighted = false;
        mtracking = false;
    }
}

bool zui_control::inside_with_margin(const zui_point& local) const {
    const zui_rect b = bounds();
    // The drag margin widens the box on every side: a point drag_margin/2 left of the control
    // still counts as inside.
    return zui_rect(b.x - drag_margin, b.y - drag_margin, b.w + 2 * drag_margin, b.h + 2 * drag_margin).contains(local);
}

void zui_control::touches_began(const zui_touch& t) {
    // A touch that starts while disabled is never tracked, so its moves and end are ignored too.
    if (!menabled) return;
    mtracking = true;
    mtouch_inside = true;
    set_highlighted(true);
    (void)t;
    send_actions(zui_touch_down);
}

void zui_control::touches_moved(const zui_touch& t) {
    if (!mtracking) return;
    const bool was = mtouch_inside;
    mtouch_inside = inside_with_margin(t.location_in(this));
    set_highlighted(mtouch_inside);
    // Enter and exit fire only when insideness changes; drag_inside or drag_outside fires on every
    // move.
    if (was != mtouch_inside) send_actions(mtouch_inside ? zui_touch_drag_enter : zui_touch_drag_exit);
    if (!mtracking) return;  // an action may have cancelled
    send_actions(mtouch_inside ? zui_touch_drag_inside : zui_touch_drag_outside);
}

void zui_control::touches_ended(const zui_touch& t) {
    if (!mtracking) return;
    // Where the finger lifts, with the margin, decides between up_inside and up_outside.
    mtouch_inside = inside_with_margin(t.location_in(this));
    // Tracking stops before the up actions run: they see a touch that has ended.
    mtracking = false;
    set_highlighted(false);
    send_actions(mtouch_inside ? zui_touch_up_inside : zui_touch_up_outside);
}

void zui_control::touches_cancelled(const zui_touch& t) {
    (void)t;
    if (!mtracking) return;
    mtracking = false;
    mtouch_inside = false;
    set_highlighted(false);
    send_actions(zui_touch_cancel);
}

// ---------------------------------------------------------------- button

template <typename T>
const T* zui_button::pick(const std::map<unsigned, T>& table, unsigned state) {
    // Example: state highlighted|selected with entries only for normal and selected. The exact
    // lookup misses, highlighted has no entry, and selected wins. The result points into the
    // table, or is null when even normal is missing.
    auto it = table.find(state);
    if (it != table.end()) return &it->second;
    // The single flags in order of precedence, then normal.
    for (unsigned flag : {unsigned(zui_state_disabled), unsigned(zui_state_highlighted), unsigned(zui_state_selected)}) {
        if (!(state & flag)) continue;
        it = table.find(flag);
        if (it != table.end()) return &it->second;
    }
    it = table.find(zui_state_normal);
    return it == table.end() ? nullptr : &it->second;
}

void zui_button::set_title(const std::string& title, unsigned state) { mtitles[state] = title; }
void zui_button::set_title_color(const zui_color& color, unsigned state) { mtitle_colors[state] = color; }
void zui_button::set_image(const zui_image_ref& image, unsigned state) { mimages[state] = image; }
void zui_button::set_background_image(const zui_image_ref& image, unsigned state) { mbackground_images[state] = image; }

unsigned zui_button::state() const {
    unsigned s = zui_state_normal;
    if (highlighted()) s |= zui_state_highlighted;
    if (!enabled()) s |= zui_state_disabled;
    if (selected()) s |= zui_state_selected;
    return s;
}

std::string zui_button::current_title() const { return title_for_state(state()); }

std::string zui_button::title_for_state(unsigned s) const {
    const std::string* t = pick(mtitles, s);
    return t ? *t : std::string();
}

zui_color zui_button::current_title_color() const {
    const zui_color* c = pick(mtitle_colors, state());
    // White is the default when no colour matches the state or normal.
    return c ? *c : zui_color::white();
}

zui_image_ref zui_button::current_image() const {
    const zui_image_ref* i = pick(mimages, state());
    return i ? *i : nullptr;
}

zui_image_ref zui_button::current_background_image() const {
    const zui_image_ref* i = pick(mbackground_images, state());
    return i ? *i : nullptr;
}

void zui_button::draw_content(zui_canvas& canvas) const {
    const zui_rect b{0, 0, bounds().w, bounds().h};
    // The highlight fill is drawn only when set, under the background image.
    if (highlighted() && !mhighlight_bg.is_clear()) canvas.fill_round_rect(b, corner_radius(), mhighlight_bg, 0, {});
    if (zui_image_ref bg = current_background_image()) canvas.draw_image(*bg, b);
    const std::string title = current_title();
    zui_image_ref image = current_image();
    // With a title, the image sits 4 points from the left and the title is still centred over the
    // full width.
    if (image && title.empty()) {
        // The image keeps its size, centred.
        const zui_size s = image->size();
        // Example: a 24x24 image in a 44x44 button is drawn at (10, 10).
        canvas.draw_image(*image, {(b.w - s.w) / 2, (b.h - s.h) / 2, s.w, s.h});
    } else if (image) {
        const zui_size s = image->size();
        canvas.draw_image(*image, {4, (b.h - s.h) / 2, s.w, s.h});
    }
    if (!title.empty()) canvas.draw_text(title, mfont, current_title_color(), b, zui_text_align::center, 1);
}

// ---------------------------------------------------------------- text field

void zui_text_field::set_text(const std::string& t) {
    mtext = t;
    // Setting the text drops any pending input-method text.
    mmarked.clear();
}

std::string zui_text_field::display_text() const {
    // While editing, an empty field shows nothing rather than the placeholder.
    if (mtext.empty() && mmarked.empty()) return is_first_responder() ? std::string() : mplaceholder;
    std::string shown;
    // Each byte whose top bits are not 10 starts a character and adds one mask glyph; pending text
    // is added unmasked.
    if (msecure) {
        // One bullet per character (UTF-8 lead bytes).
        for (unsigned char ch : mtext)
            if ((ch & 0xC0) != 0x80) shown += "\xE2\x80\xA2";
    } else {
        shown = mtext;
    }
    return shown + mmarked;
}

void zui_text_field::touches_ended(const zui_touch& t) {
    const bool was_tracking = is_tracking();
    zui_control::touches_ended(t);
    // Focus needs a tracked touch that lifts inside the strict bounds; the drag margin alone is
    // not enough.
    if (was_tracking && is_touch_inside() && bounds().contains(t.location_in(this))) become_first_responder();
}

void zui_text_field::insert_text(const std::string& text) {
    mmarked.clear();
    // A newline is not added to the text; pending text is discarded first.
    if (text == "\n" || text == "\r") {
        press_return();
        return;
    }
    mtext += text;
    send_actions(zui_editing_changed);
}

void zui_text_field::delete_backward() {
    // The first backspace only drops pending text and sends no editing_changed.
    if (!mmarked.empty()) {
        mmarked.clear();
        return;
    }
    if (mtext.empty()) return;
    // Remove one whole UTF-8 character.
    size_t i = mtext.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(mtext[i]) & 0xC0) == 0x80) --i;
    // Example: for "a" followed by the bytes C3 A9, i starts at 2, A9 is a continuation byte so i
    // moves to 1, and erase leaves "a".
    mtext.erase(i);
    send_actions(zui_editing_changed);
}

void zui_text_field::press_return() {
    // The should_return hook can veto; without it, every return sends did_end_on_exit.
    if (should_return && !should_return(this)) return;
    send_actions(zui_editing_did_end_on_exit);
}

void zui_text_field::did_become_first_responder() { send_actions(zui_editing_did_begin); }

void zui_text_field::did_resign_first_responder() {
    // A pending input-method text is committed when editing ends.
    if (!mmarked.empty()) {
        mtext += mmarked;
        mmarked.clear();
    }
    send_actions(zui_editing_did_end);
}

void zui_text_field::draw_content(zui_canvas& canvas) const {
    const zui_rect b{0, 0, bounds().w, bounds().h};
    const std::string shown = display_text();
    if (shown.empty()) return;
    const bool placeholder = mtext.empty() && mmarked.empty();
    const zui_color color = placeholder ? zui_color(0.7f, 0.7f, 0.7f, 1) : mcolor;
    canvas.draw_text(shown, mfont, color, b, zui_text_align::left, 1);
}

// ---------------------------------------------------------------- scroll view

void zui_scroll_view::set_content_size(const zui_size& s) { mcontent = s; }

zui_point zui_scroll_view::max_offset() const {
    // Example: 300x1000 content in a 320x480 view gives a maximum offset of (0, 520).
    return {std::max(0.0, mcontent.w - bounds().w), std::max(0.0, mcontent.h - bounds().h)};
}

bool zui_scroll_view::can_scroll() const {
    const zui_point m = max_offset();
    return m.x > 0 || m.y > 0;
}

// The offset is the bounds origin, so changing it shifts where subviews appear.
void zui_scroll_view::set_content_offset(const zui_point& p) {
    zui_rect b = bounds();
    b.x = p.x;
    b.y = p.y;
    set_bounds(b);
}

void zui_scroll_view::touches_began(const zui_touch& t) {
    mdragging = true;
    mgrab = t.window_point;
    mgrab_offset = content_offset();
}

// Unlike touches_began, the drag counts from where the finger first landed, so a touch taken from
// a child does not jump.
void zui_scroll_view::take_over(const zui_touch& t) {
    mdragging = true;
    mgrab = t.window_begin;
    mgrab_offset = content_offset();
}

void zui_scroll_view::touches_moved(const zui_touch& t) {
    if (!mdragging) return;
    // The finger's travel, measured in the superview (which the offset does
    // not move) and turned into the scroll view's own axes.
    const zui_view* parent = superview();
    const zui_point a = parent ? parent->convert_from_window(mgrab) : mgrab;
    const zui_point b = parent ? parent->convert_from_window(t.window_point) : t.window_point;
    // Dropping the translation leaves a pure turn or scale, so a rotated scroll view drags along
    // its own axes.
    zui_transform axes = transform().inverted();
    axes.tx = axes.ty = 0;
    const zui_point d = axes.apply({b.x - a.x, b.y - a.y});
    const zui_point limit = max_offset();
    const double dx = d.x, dy = d.y;
    // Content follows the finger: from offset 100, a move of d.y = -50 gives 150, then clamped to
    // 0 through 520.
    zui_point o{mgrab_offset.x - dx, mgrab_offset.y - dy};
    o.x = std::min(std::max(o.x, 0.0), limit.x);
    o.y = std::min(std::max(o.y, 0.0), limit.y);
    set_content_offset(o);
}

void zui_scroll_view::touches_ended(const zui_touch& t) {
    (void)t;
    mdragging = false;
}

void zui_scroll_view::touches_cancelled(const zui_touch& t) {
    (void)t;
    mdragging = false;
}

// ---------------------------------------------------------------- activity indicator

zui_activity_indicator::zui_activity_indicator(zui_indicator_style style) : mstyle(style) {
    // Large white is 37 points square, any other style 20; it starts hidden and takes no touches.
    const double side = style == zui_indicator_style::white_large ? 37 : 20;
    set_frame({0, 0, side, side});
    set_hidden(true);
    set_user_interaction_enabled(false);
}

void zui_activity_indicator::start_animating() {
    // A repeated start keeps the first start time, so the spin does not restart.
    if (manimating) return;
    manimating = true;
    zui_screen* s = zui_screen::current();
    mstarted_ms = s ? s->now_ms() : 0;
    set_hidden(false);
}

void zui_activity_indicator::stop_animating() {
    manimating = false;
    // Stopping hides the spinner only when it hides when stopped.
    if (mhides) set_hidden(true);
}

void zui_activity_indicator::set_hides_when_stopped(bool h) {
    mhides = h;
    if (h && !manimating) set_hidden(true);
}

void zui_activity_indicator::draw_content(zui_canvas& canvas) const {
    // A stopped spinner that stays visible is drawn still at phase 0, since t is 0.
    if (!manimating && mhides) return;
    zui_screen* s = zui_screen::current();
    // One step of twelve every 1/12 s while it turns.
    const int64_t t = s && manimating ? s->now_ms() - mstarted_ms : 0;
    // Example: 500 ms after start, 500 / 83 = 6, so phase 6.
    const int phase = static_cast<int>((t / 83) % 12);
    const zui_color color = mstyle == zui_indicator_style::gray ? zui_color(0.5f, 0.5f, 0.5f, 1) : zui_color::white();
    // The radius is half the smaller side: 10 for the 20-point style.
    canvas.draw_spinner({bounds().w / 2, bounds().h / 2}, std::min(bounds().w, bounds().h) / 2, color, phase);
}
