// A clock that moves only when the test moves it, and a frame stepper that
// turns its movement into frame times the way the engine's frame step does
// (millisecond differences, times the time scale) and drives the ticker and
// the timers with them.
#pragma once

#include <cstdint>

namespace vtest {

class settable_clock {
public:
    explicit settable_clock(int64_t start_ms = 1000000) : mnow(start_ms) {}
    int64_t now_ms() const { return mnow; }
    void set_ms(int64_t ms) { mnow = ms; }
    void advance_ms(int64_t ms) { mnow += ms; }

private:
    int64_t mnow;
};

class frame_stepper {
public:
    explicit frame_stepper(settable_clock& clock, float time_scale = 1.0f)
        : mclock(clock), mlast(clock.now_ms()), mscale(time_scale) {}
    void set_time_scale(float scale) { mscale = scale; }
    // One frame: dt := (now - previous step) / 1000 seconds; the ticker and the
    // timers advance by dt x time scale. Answers the scaled frame time.
    float step();
    // Advances the clock by ms, then steps.
    float step_ms(int64_t ms) {
        mclock.advance_ms(ms);
        return step();
    }

private:
    settable_clock& mclock;
    int64_t mlast;
    float mscale;
};

}  // namespace vtest
