// The frame driver: calls its target (the engine's frame function) on the
// main run loop at every display refresh, from the loop's frame timer.
#pragma once

#include <functional>

class vh_runloop;
class zor_engine;

class zor_mainloop_caller_ios {
public:
    static zor_mainloop_caller_ios* sharedCaller();
    static void destroy();

    zor_mainloop_caller_ios();

    // The loop the driver ticks on (the main loop unless set) and the
    // display's refresh rate (60 unless set).
    void set_loop(vh_runloop* loop) { mloop = loop; }
    void set_refresh_hz(double hz) { mrefresh_hz = hz > 0 ? hz : 60.0; }
    // Called before the target at every tick (the window's event pump).
    void set_before(std::function<void()> fn) { mbefore = std::move(fn); }

    // (Re)starts the tick at the refresh rate; one tick source at a time.
    void startMainLoop();
    // Stops the tick.
    void closeMainLoop();
    // Stores the interval in milliseconds; the tick stays at every refresh.
    void setInterval(double ms);
    int getInterval() const { return static_cast<int>(minterval); }
    // One tick: the event pump, then the target when one is set.
    void doCaller();
    bool running() const { return mrunning; }

    float minterval = 16.66666f;

private:
    vh_runloop* mloop = nullptr;
    double mrefresh_hz = 60.0;
    std::function<void()> mbefore;
    bool mrunning = false;
};

// The target: a member function called on an object (the delegate passes the
// engine and zor_engine::on_frame).
void zor_mainloop_set_caller(zor_engine* target, void (zor_engine::*fn)());
void zor_mainloop_clear_caller();
void zor_mainloop_start();
