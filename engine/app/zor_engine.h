// The process-wide engine object: lifecycle, frame sequence and event routing.
//
// The shell obtains the singleton, hands it the application object and the
// platform table, starts it, forwards lifecycle and window events and calls
// on_frame once per display refresh. Everything here runs on the main thread.
#pragma once

#include <cmath>

#include <cstdint>
#include <functional>

#include "engine/core/zor_event.h"
#include "engine/core/zor_math.h"
#include "engine/core/zor_platform_table.h"
#include "engine/core/zorcstring.h"

class zor_app_interface;
class zor_debugger_scene;

// Where the engine reads the time from, in microseconds. Frame times come
// from a monotonic clock, so a wall clock that is set back cannot produce a
// huge frame delta, and whole frames of 1/60 s add up to exactly 1/30 s.
typedef std::function<int64_t()> zor_engine_clock;
int64_t zor_monotonic_now_us();

class zor_engine : public zor_global_dispatcher, public zor_event_handler_interface {
public:
    enum { STATE_CREATED = 0, STATE_SETUP = 1, STATE_RUNNING = 2, STATE_PAUSED = 3 };

    static zor_engine* get_instance();

    zor_engine();
    ~zor_engine() override;
    zor_engine(const zor_engine&) = delete;
    zor_engine& operator=(const zor_engine&) = delete;

    const char* get_class_name() const override { return "zor_engine"; }

    // Lifecycle.
    int set_app(zor_app_interface* app);
    void clear_app() { mpapp = nullptr; }
    zor_app_interface* get_app() const { return mpapp; }
    int init(const zor_platform_table& table, const zor_size& design_size, int orientation,
             int orientation_mask);
    int start(zor_table<zorcstring, zorcstring>* launch_args);
    void pause();
    void resume();
    void close();
    // Stops the services, lets go of the application and the platform table
    // and puts every setting (frame interval, time scale, back colour,
    // orientation, clock, GL choice, listeners) back as a new engine has it.
    void shutdown();
    void on_frame();
    // A paused engine draws its scene once more as it stands, without a
    // tick: its window lost the picture (uncovered, or resized, when the
    // view is laid out anew first). Nothing while running or before start.
    void draw_paused();
    int get_state() const { return mistate; }

    // Forwarders called by the shell.
    void on_orientation_changed(int orientation);
    void on_networktype_changed(int type);
    void set_window_size(const zor_size& size);
    void set_logica_size(const zor_size& size);
    void on_memory_warning() {}
    void on_enter_background();
    void on_enter_foreground();
    int open_url(const zorcstringref& url, const zorcstringref& source);

    // Events.
    int send_event(zor_event* e) { return post_event(e); }
    int send_touch_event(zor_event* e) { return post_event(e); }
    void dispatch(zor_event* e) override;

    // Properties.
    void set_time_scale(float scale);
    float get_time_scale() const { return mftime_scale; }
    void set_backcolor(uint32_t argb) { mubackcolor = argb; }
    uint32_t get_backcolor() const { return mubackcolor; }
    float get_fps() const { return mffps; }
    // A non-finite interval is refused.
    void set_frame_interval(float seconds) {
        if (std::isfinite(seconds)) mfframe_interval = seconds;
    }
    float get_frame_interval() const { return mfframe_interval; }
    int64_t get_millisec() const;
    int get_orientation() const { return miorientation; }
    int get_orientation_mask() const { return miorientation_mask; }
    int is_orientation_supported(int orientation) const { return (miorientation_mask & orientation) != 0; }
    int get_device_orientation();
    zor_size get_screen_size();
    zor_size get_window_size() const;
    zor_size get_logica_size() const;

    // The debug overlay drawn above the scene on every rendered frame.
    zor_debugger_scene* get_debugger_scene() const;

    // The platform interface at a table index (null before set-up and for entry 8).
    zor_sys_interface* get_platform(int index) const;
    const zor_platform_table& get_platform_table() const { return mplatform; }

    // The clock frame times are read from; tests install their own.
    void set_clock(zor_engine_clock clock);
    // Whether set-up runs with a GL context current on this thread (a new
    // engine assumes so). Without one (a run on a software surface, or on
    // the test fakes) the GL programs, the capability probe and the
    // deferred GL releases are left out. Set before each set-up.
    void set_gl(bool has_gl) { mbgl = has_gl; }
    // How long close keeps pumping unfinished HTTP transfers before it
    // cancels them, in milliseconds.
    void set_close_http_limit(int64_t ms) { miclose_http_limit_ms = ms; }
    // The clock that limit is measured on: monotonic wall time, not the
    // engine clock (a headless run stops that one after its last frame, and
    // the exit would then wait for every transfer). Null restores it.
    void set_close_clock(zor_engine_clock clock);

private:
    void reset_to_new();
    void count_fps(int64_t now_us);
    // The frame interval in whole microseconds (0 when rendering every step).
    int64_t interval_us() const;
    void render_frame();
    int64_t now() const { return mclock(); }
    // Microseconds from one reading to a later one; a clock that went back
    // counts as no time.
    static int64_t elapsed_us(int64_t from, int64_t to);

    zor_app_interface* mpapp = nullptr;
    int mistate = STATE_CREATED;
    zor_engine_clock mclock;
    int64_t mcreated_us = 0;
    bool mbframe_started = false;  // false until the first frame step
    int64_t mlast_frame_us = 0;     // time of the previous frame step
    int64_t mlast_render_us = 0;    // phase reference of rendered frames
    float mftime_scale = 1.0f;
    float mffps = 0.0f;
    uint16_t mufps_count = 0;
    int64_t mfps_window_start = 0;
    float mfframe_interval = 0.0f;
    uint32_t mubackcolor = 0;
    int miorientation = 1;
    int miorientation_mask = 0;
    zor_platform_table mplatform;
    bool mbgl = true;
    bool mbgl_started = false;  // set-up made the GL programs, so shutdown deletes them
    int64_t miclose_http_limit_ms = 5000;
    zor_engine_clock mclose_clock;
};
