/*
 * Drives the engine's frame step from a tick on a run loop, held by one shared caller made on
 * first use. The launch stores the engine and a member function with zor_mainloop_set_caller,
 * zor_mainloop_start starts the tick, and each tick runs the before-hook and then that step. Every
 * rate change goes through tick_hz, and destroy stops the tick and clears all stored state.
 */
#include "shell/zor_mainloop_caller_ios.h"

#include <algorithm>
#include <cmath>

#include "engine/app/zor_engine.h"
#include "host/vh_runloop.h"

namespace {
// The shared caller, made on first use and ended by destroy, and the engine
// step it calls, set at launch and cleared at terminate.
struct mainloop_state {
    zor_mainloop_caller_ios* caller = nullptr;
    zor_engine* target = nullptr;
    void (zor_engine::*fn)() = nullptr;
};
mainloop_state g_state;
}  // namespace

zor_mainloop_caller_ios* zor_mainloop_caller_ios::sharedCaller() {
    if (!g_state.caller) g_state.caller = new zor_mainloop_caller_ios();
    return g_state.caller;
}

void zor_mainloop_caller_ios::destroy() {
    if (g_state.caller) g_state.caller->closeMainLoop();
    delete g_state.caller;
    // Resetting the whole state also drops the target and step, so a later sharedCaller starts
    // with nothing to call until one is set again.
    g_state = {};
}

zor_mainloop_caller_ios::zor_mainloop_caller_ios() {}

// A positive pace wins. Pace 0 is unpaced (0) unless held. A negative pace, or a held game,
// follows the display: pace -1 on a 120 Hz display gives 120.
double zor_mainloop_caller_ios::tick_hz() const {
    if (mpace_hz > 0) return mpace_hz;
    if (mpace_hz == 0 && !mheld) return 0;
    return mrefresh_hz;
}

// The setters restart a running tick only when its rate changes, so that a
// repeated report keeps the tick's phase.
void zor_mainloop_caller_ios::set_refresh_hz(double hz) {
    const double before = tick_hz();
    mrefresh_hz = hz > 0 && std::isfinite(hz) ? hz : 60.0;
    if (mrunning && tick_hz() != before) startMainLoop();
}

void zor_mainloop_caller_ios::set_pace_hz(double hz) {
    const double before = tick_hz();
    mpace_hz = std::isfinite(hz) ? hz : -1.0;
    if (mrunning && tick_hz() != before) startMainLoop();
}

void zor_mainloop_caller_ios::set_held(bool held) {
    if (held == mheld) return;
    const double before = tick_hz();
    mheld = held;
    if (mrunning && tick_hz() != before) startMainLoop();
}

void zor_mainloop_caller_ios::startMainLoop() {
    vh_runloop* loop = mloop ? mloop : vh_runloop::main_loop();
    const double hz = tick_hz();
    if (hz == 0) {
        mrunning = loop->set_tick_unpaced([this] { doCaller(); });
        return;
    }
    // The period in microseconds, rounded to nearest and at least 1: 60 Hz gives 1e6 / 60 + 0.5 =
    // 16667.17, so 16667.
    const int64_t us = std::max<int64_t>(1, static_cast<int64_t>(1e6 / hz + 0.5));
    mrunning = loop->set_tick(us, [this] { doCaller(); });
}

void zor_mainloop_caller_ios::closeMainLoop() {
    vh_runloop* loop = mloop ? mloop : vh_runloop::main_loop();
    loop->set_tick(0, nullptr);
    mrunning = false;
}

void zor_mainloop_caller_ios::setInterval(double ms) {
    minterval = static_cast<float>(ms);
    startMainLoop();
}

void zor_mainloop_caller_ios::doCaller() {
    if (mbefore) mbefore();
    // Between zor_mainloop_clear_caller and the next set, a tick runs only the before-hook.
    if (g_state.target && g_state.fn) (g_state.target->*g_state.fn)();
}

void zor_mainloop_set_caller(zor_engine* target, void (zor_engine::*fn)()) {
    g_state.target = target;
    g_state.fn = fn;
}

void zor_mainloop_clear_caller() {
    g_state.target = nullptr;
    g_state.fn = nullptr;
}

void zor_mainloop_start() {
    zor_mainloop_caller_ios::sharedCaller()->startMainLoop();
}
