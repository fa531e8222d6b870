/*
 * Runs the zui screen step by step, with its own clock. A work queue reads mnow as its time, so
 * delayed work advances only through advance. Every touch or key call passes the event in
 * user-view points to the screen, then settles, alternating layout and queued work until nothing
 * more runs. find and center_of locate a control by id in the frontmost window that shows it. dump
 * lists each visible view that has an id, with its frame in user points.
 */
#include "services/acctkit/ui/zui_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

// The queue's clock reads mnow, so timers fire only as advance moves it.
zui_driver::zui_driver(const zui_size& screen, double scale)
    : mqueue(nullptr, [this] { return mnow; }), mscreen(new zui_screen(screen, &mqueue, scale)) {}

zui_driver::~zui_driver() {
    // Work still queued may refer to views: run nothing more, drop the screen first.
    mscreen.reset();
}

// run_pending returns how many items ran; the loop stops at zero, and the cap of 100 rounds bounds
// work that keeps queuing more. The last layout picks up what the final round changed.
void zui_driver::settle() {
    for (int round = 0; round < 100; ++round) {
        mscreen->layout();
        if (mqueue.run_pending() == 0) break;
    }
    mscreen->layout();
}

// A negative ms counts as 0. The loop steps to each due time in turn, so timed work runs at its
// own time and work it schedules inside the window runs too: from 0 with ms 500, an item due at
// 200 that queues one 400 later runs at 200, and the second stays pending while mnow ends at 500.
void zui_driver::advance(int64_t ms) {
    const int64_t end = mnow + (ms > 0 ? ms : 0);
    settle();
    for (;;) {
        const int64_t due = mqueue.next_due_in_ms();
        if (due < 0 || mnow + due > end) break;
        mnow += due;
        settle();
    }
    mnow = end;
    settle();
}

zui_view* zui_driver::find(const std::string& id) const {
    std::vector<zui_window*> ws = mscreen->visible_windows();
    // Searches from the last visible window back, so a later window wins, and a view that is not
    // visible in its window lets the search go on.
    for (auto it = ws.rbegin(); it != ws.rend(); ++it) {
        zui_view* v = (*it)->find_control(id);
        if (v && v->visible_in_window()) return v;
    }
    return nullptr;
}

bool zui_driver::center_of(const std::string& id, zui_point& out) const {
    zui_view* v = find(id);
    if (!v) return false;
    const zui_rect b = v->bounds();
    // Bounds centre to window, window to screen, then the inverse of user_to_screen, giving the
    // user-view points that down and up take.
    const zui_point wp = v->convert_to_window(b.center());
    zui_window* w = v->window();
    const zui_point sp = w->to_superview_transform().apply(wp);
    out = mscreen->user_to_screen().inverted().apply(sp);
    return true;
}

bool zui_driver::down(const zui_point& user, int touch_id) {
    const bool taken = mscreen->touch_began(touch_id, user);
    settle();
    return taken;
}

bool zui_driver::move(const zui_point& user, int touch_id) {
    const bool taken = mscreen->touch_moved(touch_id, user);
    settle();
    return taken;
}

bool zui_driver::up(const zui_point& user, int touch_id) {
    const bool taken = mscreen->touch_ended(touch_id, user);
    settle();
    return taken;
}

bool zui_driver::cancel(int touch_id) {
    const bool taken = mscreen->touch_cancelled(touch_id);
    settle();
    return taken;
}

// The result is whether the down was taken; the result of up is not used.
bool zui_driver::tap(const zui_point& user, int touch_id) {
    const bool taken = down(user, touch_id);
    up(user, touch_id);
    return taken;
}

bool zui_driver::tap(const std::string& control_id, int touch_id) {
    zui_point p;
    if (!center_of(control_id, p)) return false;
    return tap(p, touch_id);
}

bool zui_driver::drag(const zui_point& from, const zui_point& to, int steps, int touch_id) {
    const bool taken = down(from, touch_id);
    if (steps < 1) steps = 1;
    // Evenly spaced moves ending exactly at to: from (0,0) to (30,0) in 3 steps moves at 10, 20
    // and 30.
    for (int i = 1; i <= steps; ++i)
        move({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps}, touch_id);
    up(to, touch_id);
    return taken;
}

bool zui_driver::type(const std::string& text) {
    const bool ok = mscreen->insert_text(text);
    settle();
    return ok;
}

bool zui_driver::press_return() {
    const bool ok = mscreen->press_return();
    settle();
    return ok;
}

bool zui_driver::backspace() {
    const bool ok = mscreen->delete_backward();
    settle();
    return ok;
}

std::string zui_driver::dump() const {
    std::string out;
    const zui_transform to_user = mscreen->user_to_screen().inverted();
    // Hidden views skip their whole subtree. min and fabs keep width and height positive even
    // under a flipping transform, and snprintf cuts a line at 255 characters.
    std::function<void(zui_view*)> walk = [&](zui_view* v) {
        if (v->hidden()) return;
        if (!v->control_id().empty()) {
            zui_window* w = v->window();
            const zui_rect r = v->convert_rect(v->bounds(), nullptr);
            const zui_transform t = to_user.concat(w->to_superview_transform());
            const zui_point a = t.apply(r.origin()), b = t.apply({r.max_x(), r.max_y()});
            char line[256];
            std::snprintf(line, sizeof line, "%s %s %.1f,%.1f,%.1f,%.1f\n", v->control_id().c_str(), v->kind(),
                          std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y));
            out += line;
        }
        for (auto& c : v->subviews()) walk(c.get());
    };
    for (zui_window* w : mscreen->visible_windows()) walk(w);
    return out;
}
