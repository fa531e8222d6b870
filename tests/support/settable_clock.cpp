/*
 * Makes the newest settable_clock the engine's clock source through a file-wide pointer. Each
 * clock remembers the one it displaced, and destroying it restores that one.
 */
#include "settable_clock.h"

#include "engine/core/zor_ticker.h"
#include "engine/core/zor_time.h"
#include "engine/core/zor_timer.h"

namespace vtest {

namespace {
settable_clock* gcurrent = nullptr;
uint64_t read_current() { return gcurrent ? uint64_t(gcurrent->now_ms()) : 0; }
}  // namespace

settable_clock::settable_clock(int64_t start_ms) : mnow_us(start_ms * 1000), mprevious(gcurrent) {
    gcurrent = this;
    zor_time::set_clock_source(&read_current);
}

settable_clock::~settable_clock() {
    gcurrent = mprevious;
    // read_current follows gcurrent, so the source is reset only when no clock remains.
    if (!gcurrent) zor_time::set_clock_source(nullptr);
}

float frame_stepper::step() {
    int64_t now = mclock.now_ms();
    // Only whole milliseconds count: advancing 16667 us from 0 gives a dt of 0.016.
    float dt = float(now - mlast) / 1000.0f;
    mlast = now;
    float scaled = dt * mscale;
    zor_ticker_update(scaled);
    zor_timer_update(scaled);
    return scaled;
}

}  // namespace vtest
