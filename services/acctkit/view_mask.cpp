#include "services/acctkit/view_mask.h"

#include "platform/zor_service_log.h"

void view_mask::set_mask(bool shown) {
    if (mmask == shown) return;
    mmask = shown;
    if (mout) mout->set_mask_shown(shown);
}

void view_mask::set_box(bool shown) {
    if (mbox == shown) return;
    mbox = shown;
    if (mout) mout->set_loading_shown(shown);
}

void view_mask::release_when_free() {
    if (mevent != 0 || mloading != 0) return;
    set_mask(false);
    set_box(false);
}

view_mask::ticket view_mask::push_event_mask() {
    ++mevent;
    set_mask(true);
    return mgeneration;
}

void view_mask::pop_event_mask(ticket t) {
    // A hold taken before the last reset was already dropped by it.
    if (t != mgeneration || mevent <= 0) return;
    --mevent;
    release_when_free();
}

void view_mask::push_loading_mask() {
    ++mloading;
    set_mask(true);
    set_box(true);
}

void view_mask::pop_loading_mask() {
    if (mloading <= 0) {
        acct_log("view_controller: loading mask released with no hold");
        return;
    }
    --mloading;
    // While an animation still holds the mask, the box stays inside it and
    // goes with the mask.
    release_when_free();
}

void view_mask::reset() {
    ++mgeneration;
    mevent = 0;
    mloading = 0;
    release_when_free();
}
