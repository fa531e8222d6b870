#include "settable_clock.h"

#include "engine/core/zor_ticker.h"
#include "engine/core/zor_timer.h"

namespace vtest {

float frame_stepper::step() {
    int64_t now = mclock.now_ms();
    float dt = float(now - mlast) / 1000.0f;
    mlast = now;
    float scaled = dt * mscale;
    zor_ticker_update(scaled);
    zor_timer_update(scaled);
    return scaled;
}

}  // namespace vtest
