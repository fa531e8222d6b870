#include "shell/zor_mainloop_caller_ios.h"

#include "engine/app/zor_engine.h"
#include "host/vh_runloop.h"

namespace {
zor_mainloop_caller_ios* g_caller = nullptr;
zor_engine* g_target = nullptr;
void (zor_engine::*g_fn)() = nullptr;
}  // namespace

zor_mainloop_caller_ios* zor_mainloop_caller_ios::sharedCaller() {
    if (!g_caller) g_caller = new zor_mainloop_caller_ios();
    return g_caller;
}

void zor_mainloop_caller_ios::destroy() {
    if (g_caller) g_caller->closeMainLoop();
    delete g_caller;
    g_caller = nullptr;
}

zor_mainloop_caller_ios::zor_mainloop_caller_ios() {}

void zor_mainloop_caller_ios::startMainLoop() {
    vh_runloop* loop = mloop ? mloop : vh_runloop::main_loop();
    const int64_t us = static_cast<int64_t>(1e6 / mrefresh_hz + 0.5);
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
    if (g_target && g_fn) (g_target->*g_fn)();
}

void zor_mainloop_set_caller(zor_engine* target, void (zor_engine::*fn)()) {
    g_target = target;
    g_fn = fn;
}

void zor_mainloop_clear_caller() {
    g_target = nullptr;
    g_fn = nullptr;
}

void zor_mainloop_start() {
    zor_mainloop_caller_ios::sharedCaller()->startMainLoop();
}
