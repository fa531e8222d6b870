// Interval timers owned by engine objects. Each timer calls an on-loop member
// function of its owner once per elapsed interval and, after its loop total, an
// on-end member function. The frame step drives them with the scaled frame
// time. Main thread only.
#pragma once

#include "engine/core/zor_object.h"

typedef void (zor_object::*zor_timer_method)();

// Binds a member function of a class derived from zor_object:
// zor_timer_add(this, zor_timer_member(&my_class::on_loop), nullptr, 100, 3).
template <typename T>
inline zor_timer_method zor_timer_member(void (T::*m)()) {
    return static_cast<zor_timer_method>(m);
}

// 0.
int zor_timer_init();
// Frees every timer (active and pending).
void zor_timer_shutdown();
// -1 (nothing added) for a null owner, a negative interval, no member function,
// a loop total of 0, or an interval of 0 without a loop limit (it would fire
// without end in one pass). Otherwise the timer joins the pending list (it runs
// from the next pass on) and the answer is 0. A loop total below 0 is endless.
int zor_timer_add(zor_object* owner, zor_timer_method on_loop, zor_timer_method on_end,
                  int interval_ms, int loop_total);
// Marks every timer of the owner (active and pending) done and forgets the owner;
// the next pass frees them. Owners call this in their destructors.
void zor_timer_remove(zor_object* owner);
// Whether the active list holds a live timer of the owner (pending timers not counted).
bool zor_timer_exists(zor_object* owner);
// The first active timer of the owner. Negative values are ignored, and so is a
// change that would leave an interval of 0 with no loop limit.
void zor_timer_set_interval(zor_object* owner, int interval_ms);
void zor_timer_set_loop_total(zor_object* owner, int loop_total);
// The frame pass with dt in seconds: pending timers join the active list, every
// live timer advances by dt (whole milliseconds) and fires once for every full
// interval it has passed (strictly more than the interval), finished timers are
// freed. Timers added during the pass wait for the next one.
void zor_timer_update(float dt);
// Live timers (active and pending), for diagnostics and tests.
int zor_timer_count();
