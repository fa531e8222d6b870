// zui's test driver: a screen on a dispatcher whose clock only moves when
// told (advance), and the player's gestures in user-view points or by
// control id: tap, drag, type, return, backspace. Every gesture ends with
// the work it caused that is due now and a layout pass, as a run-loop turn
// would. No display and no GL are needed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/zor_main_queue.h"
#include "services/acctkit/ui/zui_screen.h"

class zui_driver {
public:
    explicit zui_driver(const zui_size& screen = zui_size(320, 480), double scale = 2.0);
    ~zui_driver();

    zui_screen& screen() { return *mscreen; }
    acct_main_queue& queue() { return mqueue; }
    int64_t now_ms() const { return mnow; }

    // Moves the clock by ms, running every piece of delayed work at its own
    // due time, in order.
    void advance(int64_t ms);
    // Runs the work due now and lays the windows out.
    void settle();

    // The visible view with a control id, top-most window first (null: none).
    zui_view* find(const std::string& id) const;
    // The centre of that view in user-view points (false: not found).
    bool center_of(const std::string& id, zui_point& out) const;

    // Gestures; each answers whether zui took the touch.
    bool tap(const zui_point& user, int touch_id = 1);
    bool tap(const std::string& control_id, int touch_id = 1);
    bool down(const zui_point& user, int touch_id = 1);
    bool move(const zui_point& user, int touch_id = 1);
    bool up(const zui_point& user, int touch_id = 1);
    bool cancel(int touch_id = 1);
    bool drag(const zui_point& from, const zui_point& to, int steps = 4, int touch_id = 1);
    // Keyboard; false when no view is first responder.
    bool type(const std::string& text);
    bool press_return();
    bool backspace();

    // One line per visible control: "id kind x,y,w,h" in user points.
    std::string dump() const;

private:
    int64_t mnow = 0;
    acct_main_queue mqueue;
    std::unique_ptr<zui_screen> mscreen;
};
