/*
 * Fits a zui screen inside the game's view and feeds it the view's input and drawing. The screen's
 * size, scale and orientation come from the view's shape and the orientations the game declares:
 * place and follow_game both end in size_screen, which makes the screen on first use and resizes
 * it afterwards. offer_touch and offer_text turn window events into the screen's points, touch ids
 * and text calls, and draw renders the screen at its offset in the view. The host constructed last
 * is the one draw_current uses, until it is destroyed.
 */
#include "shell/zor_zui_host.h"

#include <algorithm>
#include <cmath>

#include "services/acctkit/ui/orientation_view_controllers.h"
#include "services/acctkit/ui/zui_draw.h"

namespace {
zor_zui_host* g_current = nullptr;

// The orientations a game declares (every one when it names none).
zor_zui_host::turns game_turns(const acct_properties& info) {
    const InfoOrientationViewController declared(info);
    zor_zui_host::turns t;
    // No declared orientations keeps the default-constructed turns; otherwise only the listed ones
    // stay on, and values that are not one of the four orientations are ignored.
    if (declared.orientations.empty()) return t;
    t.portrait = t.upside_down = t.left = t.right = false;
    for (int n : declared.orientations) {
        switch (static_cast<zui_orientation>(n)) {
        case zui_orientation::portrait: t.portrait = true; break;
        case zui_orientation::portrait_upside_down: t.upside_down = true; break;
        case zui_orientation::landscape_left: t.left = true; break;
        case zui_orientation::landscape_right: t.right = true; break;
        default: break;
        }
    }
    return t;
}

// The orientation a screen of that shape takes, or unknown when the game
// allows none of that shape.
zui_orientation turn_of_shape(const zor_zui_host::turns& t, bool landscape) {
    // Left is preferred over right and portrait over upside-down when both of a shape are allowed.
    if (landscape)
        return t.left    ? zui_orientation::landscape_left
               : t.right ? zui_orientation::landscape_right
                         : zui_orientation::unknown;
    return t.portrait      ? zui_orientation::portrait
           : t.upside_down ? zui_orientation::portrait_upside_down
                           : zui_orientation::unknown;
}
}  // namespace

zor_zui_host::zor_zui_host(int width, int height, vh_runloop* loop, acct_main_queue::clock_fn clock)
    : mqueue(loop, std::move(clock)) {
    mturns = game_turns(acct_properties());
    place(0, 0, width, height, 1);
    g_current = this;
}

zor_zui_host::~zor_zui_host() {
    if (g_current == this) g_current = nullptr;
}

zor_zui_host* zor_zui_host::current() { return g_current; }

void zor_zui_host::place(int x, int y, int width, int height, double touch_scale) {
    if (width <= 0 || height <= 0) return;
    const bool moved = x != mview_x || y != mview_y || touch_scale != mtouch_scale;
    const bool sized = width != mview_w || height != mview_h;
    mview_x = x;
    mview_y = y;
    mtouch_scale = touch_scale > 0 ? touch_scale : 1;
    // A view that only moved, with its screen already made, just records its new offsets and touch
    // scale: the screen's size stays as it is.
    if (!moved && !sized && mscreen) return;
    mview_w = width;
    mview_h = height;
    if (sized || !mscreen) size_screen();
}

void zor_zui_host::follow_game(const acct_properties& info) {
    mturns = game_turns(info);
    size_screen();
}

void zor_zui_host::size_screen() {
    const int w = mview_w, h = mview_h;
    if (w <= 0 || h <= 0) return;
    const bool wide = w > h;
    zui_orientation o = turn_of_shape(mturns, wide);
    int sw = w, sh = h;
    // Example: a 1280x720 view in a game that allows only portrait gives sw = round(720*720/1280)
    // = 405 and sh = 720, centred at mscreen_x = (1280-405)/2 = 437.
    if (o == zui_orientation::unknown) {
        // The game allows no orientation of the view's shape: the screen
        // takes the other one, the view's sides turned, as large as fits.
        o = turn_of_shape(mturns, !wide);
        if (wide) {
            sw = std::max(1, int(std::lround(double(h) * h / w)));
        } else {
            sh = std::max(1, int(std::lround(double(w) * w / h)));
        }
    }
    mscreen_x = (w - sw) / 2;
    mscreen_y = (h - sh) / 2;
    // Screens whose shorter side has at least 640 pixels draw at scale 2; the 405x720 example
    // stays at scale 1 and is 405x720 points.
    mscale = std::min(sw, sh) >= 640 ? 2.0 : 1.0;
    const zui_size points(sw / mscale, sh / mscale);
    if (!mscreen)
        mscreen.reset(new zui_screen(points, &mqueue, mscale));
    else {
        mscreen->set_scale(mscale);
        mscreen->set_size(points);
    }
    mscreen->set_orientation(o);
}

bool zor_zui_host::offer_touch(const vh_event& e) {
    // Window units to pixels, then to the screen's points from its top left.
    const zui_point p((e.x * mtouch_scale - mview_x - mscreen_x) / mscale,
                      (e.y * mtouch_scale - mview_y - mscreen_y) / mscale);
    // A touch the screen refuses gives its id back and is reported unhandled, so the event can go
    // on elsewhere.
    if (e.type == vh_event::touch_down) {
        // A key still held (its end was lost) is cancelled before it starts again.
        cancel_touch(e.key);
        const int id = mtouches.makeid(e.key);
        if (mscreen->touch_began(id, p)) return true;
        mtouches.remove(e.key);
        return false;
    }
    const int id = mtouches.find(e.key);
    // Only keys whose touch began on the screen are tracked; a move or up of any other key is left
    // to the game.
    if (id == 0) return false;  // the engine's touch
    if (e.type == vh_event::touch_move) {
        mscreen->touch_moved(id, p);
    } else if (e.type == vh_event::touch_up) {
        mscreen->touch_ended(id, p);
        mtouches.remove(e.key);
    }
    return true;
}

bool zor_zui_host::offer_text(const vh_event& e) {
    // Text goes to the screen only while one of its views holds focus.
    if (!mscreen->first_responder()) return false;
    switch (e.type) {
    case vh_event::text_input: return mscreen->insert_text(e.text);
    case vh_event::text_editing: return mscreen->set_marked_text(e.text);
    case vh_event::backspace: return mscreen->delete_backward();
    case vh_event::enter: return mscreen->press_return();
    default: return false;
    }
}

void zor_zui_host::cancel_touches() {
    for (uint64_t key : mtouches.live_keys()) cancel_touch(key);
}

bool zor_zui_host::cancel_touch(uint64_t key) {
    const int id = mtouches.find(key);
    if (id == 0) return false;
    mscreen->touch_cancelled(id);
    mtouches.remove(key);
    return true;
}

void zor_zui_host::draw() {
    // The renderer draws into the game's view; the screen lies in it.
    if (mrenderer)
        zui_render(*mscreen, mrenderer, zui_size(mview_w / mscale, mview_h / mscale),
                   zui_point(mscreen_x / mscale, mscreen_y / mscale));
}

void zor_zui_host::draw_current() {
    if (g_current) g_current->draw();
}
