// The script host: the application object the engine talks to and the owner
// of the one Lua state the game's scripts run in. It opens the script modules
// in a fixed order at engine set-up, turns each engine hook into the matching
// callback of the `engine` script object, feeds touches to the scripts
// through four engine listeners between start and close, and runs script
// files through the file layer.
#pragma once

#include <map>
#include <string>

#include "lua.h"

#include "engine/core/zor_app_interface.h"
#include "engine/core/zor_buffer.h"
#include "engine/core/zor_event.h"
#include "engine/core/zor_object.h"
#include "engine/core/zor_platform_table.h"
#include "engine/core/zorcstring.h"

class zor_qbind_engine;
class zor_qbind;

// One step of the host's module order. A step whose module is not part of
// this build has no opener and is skipped.
struct zor_qbind_module_step {
    const char* name;
    int (*open)(lua_State* L, zor_qbind* host);
};

class zor_qbind : public zor_object, public zor_app_interface, public zor_event_handler_interface {
public:
    // heap_limit: the bound of the state's Lua heap in bytes (0: the default,
    // QBIND_DEFAULT_HEAP_LIMIT); the launch hands the settings table's.
    explicit zor_qbind(size_t heap_limit = 0);
    // Removes the touch listeners, closes the state (every value reference is
    // detached), then deletes the engine object.
    ~zor_qbind() override;
    zor_qbind(const zor_qbind&) = delete;
    zor_qbind& operator=(const zor_qbind&) = delete;

    const char* get_class_name() const override { return "zor_qbind"; }

    lua_State* get_state() const { return mpstate; }
    // The host of a state (null for a state no host owns).
    static zor_qbind* of_state(lua_State* L);
    // The platform the host was set up on (empty before on_init). Modules
    // take the services they use from here when they open, never from the
    // engine, so a host never sees another run's platform.
    const zor_platform_table& get_platform() const { return mplatform; }
    zor_qbind_engine* get_engine_object() const { return mpengine_object; }

    // Reads the file through the file layer and runs it as a chunk named after
    // the path: 1 when it loaded and ran without error; 0 for a missing or
    // empty file (nothing runs) or a failed run (reported on standard error).
    int load_file(const zorcstringref& path);
    // Runs a file's bytes as load_file does, on L (this host's state or one
    // of its threads; `qbind.load_file` runs its files here): 1 when it
    // loaded and ran without error, else 0 with the error reported.
    int run_file(lua_State* L, const zorcstringref& path, const zor_buffer& buffer);

    // The module order and the names of the steps that opened, in order.
    static const zor_qbind_module_step* get_module_steps(int* count);
    const zor_array<zorcstring>& get_opened_modules() const { return mopened; }

    // Failed script runs and callbacks so far (every error the error hook
    // reports for this host's state, and run-time failures of run_file).
    int get_error_count() const;
    void count_error() { ++mierrors; }
    // Writes a script error's text to standard error and counts it. A text
    // already written is only counted: an error raised every frame shows
    // once, and report_repeats (at close) says how often it came back.
    void report_error(const std::string& text);
    void report_repeats();
    // Why the last start was refused by the script (empty when it was not).
    zorcstring get_start_failure() const;

    // Stops the script running now (a loop that never ends) with the error
    // "interrupted!", as the stand-alone Lua interpreter does on Ctrl-C, once
    // it has run on for a quarter of a second (a call that ends sooner is
    // left alone); the newest host's state is the one stopped. Only sets a
    // hook, so a signal handler may call it.
    static void interrupt_running();
    // Drops an interrupt that found no script running, so that the calls of
    // the shutdown (on_close) run.
    static void clear_interrupt();
    // A question asked from inside long-running script code (every million
    // instructions): when it answers true the script is interrupted as by
    // interrupt_running. The window asks whether it was closed meanwhile.
    // Null removes it; it applies to the newest host and the ones made after.
    static void set_stuck_check(bool (*check)(void*), void* data);

    // zor_app_interface
    int on_init(const zor_platform_table& platform) override;
    void on_destroy() override {}
    int on_start(zor_table<zorcstring, zorcstring>* args) override;
    void on_close() override;
    void on_pause() override;
    void on_resume() override;
    void on_home_pressed() override;
    void on_back_pressed() override;
    void on_enter_background() override;
    void on_enter_foreground() override;
    void on_tick(float scaled_dt, float dt) override;
    void on_draw() override;
    void on_logica_size_changed(const zor_size& size) override;
    void on_window_size_changed(const zor_size& size) override;
    void on_orientation_changed(int orientation) override;
    void on_networktype_changed(int type) override;

    // The four touch listeners' members.
    void on_touch_start(zor_event* e, void* user_data);
    void on_touch_moved(zor_event* e, void* user_data);
    void on_touch_ended(zor_event* e, void* user_data);
    void on_touch_cancelled(zor_event* e, void* user_data);

private:
    void remove_touch_listeners();

    lua_State* mpstate;
    zor_platform_table mplatform;
    zor_qbind_engine* mpengine_object;
    zor_array<zorcstring> mopened;
    int mierrors = 0;
    // The error texts written so far and how often each came again.
    std::map<std::string, int> mrepeats;
    std::string mlast_error;  // the position line of the last error reported
};
