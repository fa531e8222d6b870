// Light timers: one-shot and repeating script timers with a Lua callback and
// an optional parameter, added to the global `timer` table as start_timeout
// (once), start_interval (loop), stop and stop_all_light.
//
// Each script state has its own timer service object, kept in that state's
// registry: it holds the list of running timers that have a script object
// and marks them, so a running timer lives on while no script refers to it.
// Nothing of it is process-wide, so several hosts can run light timers side
// by side and a closed state leaves no timer behind.
#pragma once

#include "lua.h"

#include "engine/core/zor_object.h"
#include "script/qbind_value.h"

class zor_qbind_timer_light_service;

class zor_qbind_timer_light : public zor_object_ref {
public:
    zor_qbind_timer_light(int interval_ms, int loop_total);
    // Stops the timer, leaves the live list and releases the three handles.
    ~zor_qbind_timer_light() override;
    const char* get_class_name() const override { return "zor.timer.light"; }

    // Schedules the timer on the engine's timer service; true when it runs.
    // A running timer is left as it is.
    bool start();
    // Cancels a running timer and takes it out of the live list.
    void stop();
    bool is_started() const { return mbstarted; }

    int get_interval() const { return miinterval; }
    int get_loop_total() const { return miloop_total; }
    int get_fired_count() const { return mifired; }
    // The next timer of the live list.
    zor_qbind_timer_light* next_live() const { return mpnext; }

    // Called by the engine's timer service.
    void on_loop();
    void on_end();

    zor_lval mon_loop;
    zor_lval mon_end;
    zor_lval mparam;

private:
    friend class zor_qbind_timer_light_service;
    void call(const zor_lval& callback, bool with_count);

    bool mbstarted = false;
    int miinterval;
    int mifired = 0;
    int miloop_total;
    zor_qbind_timer_light_service* mpservice = nullptr;  // set while in the live list
    zor_qbind_timer_light* mpprev = nullptr;
    zor_qbind_timer_light* mpnext = nullptr;
};

// The running timers of one script state.
class zor_qbind_timer_light_service : public zor_object {
public:
    zor_qbind_timer_light_service() {}
    // Stops every live timer and empties the list.
    ~zor_qbind_timer_light_service() override;
    const char* get_class_name() const override { return "zor.timer.light.service"; }

    void append(zor_qbind_timer_light* t);
    void remove(zor_qbind_timer_light* t);
    void stop_all();
    int get_count() const { return micount; }
    zor_qbind_timer_light* first() const { return mphead; }

private:
    zor_qbind_timer_light* mphead = nullptr;
    zor_qbind_timer_light* mptail = nullptr;
    int micount = 0;
};

// Pushes the timer's one script object (made on first hand-out; a started
// timer then joins its state's live list); nil for null.
int qbind_push_timer_light(lua_State* L, zor_qbind_timer_light* t);
// The timer of a "zor.timer.light" value, or null.
zor_qbind_timer_light* qbind_get_timer_light(lua_State* L, int index);
// The service of the state, or null before the module was opened on it.
zor_qbind_timer_light_service* qbind_timer_light_service(lua_State* L);
// Adds the light-timer functions to the global `timer` (made when absent),
// registers both classes and gives the state its service.
int qbind_open_timer_light(lua_State* L);
