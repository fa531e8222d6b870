// "zor.timer": a repeating or counted timer that scripts drive through the
// engine's timer service. The script sets an interval, a loop total, the
// on_loop and on_end callbacks and a params value, then starts, stops or
// resets it.
#pragma once

#include "lua.h"

#include "engine/core/zor_object.h"
#include "script/qbind_value.h"

class zor_qbind_timer : public zor_object_ref {
public:
    zor_qbind_timer();
    ~zor_qbind_timer() override;
    const char* get_class_name() const override { return "zor_qbind_timer"; }

    // Schedules the timer (the loop count starts again at 0): true when the
    // service accepted it.
    bool start();
    void stop();
    void reset();
    bool is_running();

    int get_interval() const { return miinterval; }
    void set_interval(int ms);
    int get_loop_count() const { return miloop_count; }
    int get_loop_total() const { return miloop_total; }
    void set_loop_total(int total);

    // Called by the timer service.
    void on_loop();
    void on_end();

    zor_lval mon_loop;
    zor_lval mon_end;
    zor_lval mparams;

private:
    void call(const zor_lval& callback, bool with_count);
    int miinterval;
    int miloop_count;
    int miloop_total;
};

// Pushes the timer's one userdata (made on first hand-out); nil for null.
int qbind_push_timer(lua_State* L, zor_qbind_timer* t);
// The timer of a "zor.timer" value, or null.
zor_qbind_timer* qbind_get_timer(lua_State* L, int index);
// Adds `create` to the global `timer` table (made when absent) and registers
// the class.
int qbind_open_timer(lua_State* L);
