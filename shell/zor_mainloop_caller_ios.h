// The frame driver: calls its target (the engine's frame function) on the
// main run loop at every refresh of the window's display, from the loop's
// frame timer; or at a fixed rate, or unpaced, when the run asks for it.
#pragma once

#include <functional>

class vh_runloop;
class zor_engine;

class zor_mainloop_caller_ios {
public:
    static zor_mainloop_caller_ios* sharedCaller();
    static void destroy();

    zor_mainloop_caller_ios();

    // The loop the driver ticks on (the main loop unless set).
    void set_loop(vh_runloop* loop) { mloop = loop; }
    // The refresh rate of the window's display (60 when it reports none);
    // a running tick follows a change.
    void set_refresh_hz(double hz);
    // The run's own pace, over the display's: hz > 0 ticks at that rate,
    // 0 unpaced (the next tick as soon as the frame before was handed
    // over), < 0 (the default) at the display's rate.
    void set_pace_hz(double hz);
    // While held (the game paused), an unpaced tick goes at the display's
    // rate instead: a paused game has no frame to hand over.
    void set_held(bool held);
    // What the tick runs at: frames a second, 0 when unpaced.
    double tick_hz() const;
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
    double mpace_hz = -1.0;
    bool mheld = false;
    std::function<void()> mbefore;
    bool mrunning = false;
};

// The target: a member function called on an object (the delegate passes the
// engine and zor_engine::on_frame).
void zor_mainloop_set_caller(zor_engine* target, void (zor_engine::*fn)());
void zor_mainloop_clear_caller();
void zor_mainloop_start();
