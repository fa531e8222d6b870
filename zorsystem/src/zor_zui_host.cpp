/*
 * Keeps one zui screen for the account windows, sized in points from the view's pixels, and routes
 * touches and text into it. The most recently constructed host becomes the process-wide current
 * one that draw_current uses. mtouches maps event keys to zui touch ids only while zui holds that
 * touch, so any key it lacks belongs to the engine.
 */
#include "zorsystem/src/zor_zui_host.h"

#include <algorithm>

#include "acctkit/ui/zui_draw.h"

namespace {
zor_zui_host* g_current = nullptr;
}

zor_zui_host::zor_zui_host(int width, int height, vh_runloop* loop, acct_main_queue::clock_fn clock)
    : mqueue(loop, std::move(clock)) {
    size_screen(width, height);
    g_current = this;
}

// The pointer is cleared only when it is still this host, so destroying an older host leaves a
// newer one current.
zor_zui_host::~zor_zui_host() {
    if (g_current == this) g_current = nullptr;
}

zor_zui_host* zor_zui_host::current() { return g_current; }

void zor_zui_host::size_screen(int width, int height) {
    // Sizes without area are ignored; a host built with one has no screen until a valid size
    // arrives.
    if (width <= 0 || height <= 0) return;
    // Example: 1280x720 has a short side of 720, so the scale is 2 and the screen is 640x360
    // points; 600x400 keeps a scale of 1.
    mscale = std::min(width, height) >= 640 ? 2.0 : 1.0;
    const zui_size points(width / mscale, height / mscale);
    if (!mscreen)
        mscreen.reset(new zui_screen(points, &mqueue, mscale));
    else
        mscreen->set_size(points);
    // A landscape view gives the account views' landscape values.
    mscreen->set_orientation(width > height ? zui_orientation::landscape_left : zui_orientation::portrait);
}

void zor_zui_host::resize(int width, int height) { size_screen(width, height); }

bool zor_zui_host::offer_touch(const vh_event& e) {
    const zui_point p(e.x / mscale, e.y / mscale);
    if (e.type == vh_event::touch_down) {
        // A key still held (its end was lost) is cancelled before it starts again.
        cancel_touch(e.key);
        // If zui rejects the touch, the key is forgotten so its moves and end go to the engine.
        const int id = mtouches.makeid(e.key);
        if (mscreen->touch_began(id, p)) return true;
        mtouches.remove(e.key);
        return false;
    }
    const int id = mtouches.find(e.key);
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
    // With no focused zui view, text goes to the engine.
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
    // Nothing is drawn until set_renderer has been called.
    if (mrenderer) zui_render(*mscreen, mrenderer);
}

void zor_zui_host::draw_current() {
    if (g_current) g_current->draw();
}
