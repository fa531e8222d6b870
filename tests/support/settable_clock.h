// A clock that moves only when the test moves it. While one lives it is the
// engine's wall clock (zor_time::now reads it), so the engine's own frame step
// sees exactly the time the test sets. The frame stepper turns its movement
// into frame times the way the engine's frame step does (millisecond
// differences, times the time scale) and drives the ticker and the timers with
// them, for tests below the engine object.
#pragma once

#include <cstdint>

namespace vtest {

class settable_clock {
public:
    // Milliseconds since the epoch; the default is 2023-11-14 22:13:20 UTC.
    explicit settable_clock(int64_t start_ms = 1700000000000LL);
    // Gives the wall clock back to the system (or to the clock made before this one).
    ~settable_clock();
    settable_clock(const settable_clock&) = delete;
    settable_clock& operator=(const settable_clock&) = delete;

    int64_t now_ms() const { return mnow_us / 1000; }
    void set_ms(int64_t ms) { mnow_us = ms * 1000; }
    void advance_ms(int64_t ms) { mnow_us += ms * 1000; }
    // Microsecond steps, for frame times that are not whole milliseconds
    // (a 1/60 s display refresh).
    int64_t now_us() const { return mnow_us; }
    void set_us(int64_t us) { mnow_us = us; }
    void advance_us(int64_t us) { mnow_us += us; }

private:
    int64_t mnow_us;
    settable_clock* mprevious;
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
