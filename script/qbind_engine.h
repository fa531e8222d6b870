// The global `engine`: a "zor.engine" script object wrapping the script host.
// Scripts read and set engine properties through it and install the engine
// callbacks by assigning functions to its fields; zor_qbind_engine keeps those
// callbacks and calls them for the host.
#pragma once

#include "lua.h"

#include "engine/core/zor_math.h"
#include "engine/core/zor_object.h"
#include "engine/core/zor_table.h"
#include "engine/core/zorcstring.h"
#include "script/qbind_value.h"

class zor_qbind;
class zor_touch_event;
class zor_event;

class zor_qbind_engine : public zor_object {
public:
    enum callback_id {
        ON_TICK,
        ON_DRAW,
        ON_START,
        ON_CLOSE,
        ON_PAUSE,
        ON_RESUME,
        ON_HOME_PRESSED,
        ON_BACK_PRESSED,
        ON_ENTER_FOREGROUND,
        ON_ENTER_BACKGROUND,
        ON_MEMORY_WARNING,
        ON_LOGICA_SIZE_CHANGED,
        ON_WINDOW_SIZE_CHANGED,
        ON_ORIENTATION_CHANGED,
        ON_NETWORKTYPE_CHANGED,
        ON_TOUCH_START,
        ON_TOUCH_MOVED,
        ON_TOUCH_ENDED,
        ON_TOUCH_CANCELLED,
        CALLBACK_COUNT
    };
    // The script field names, in callback_id order.
    static const char* const callback_names[CALLBACK_COUNT];
    // The id of a field name, or -1.
    static int find_callback(const char* name);

    zor_qbind_engine();
    // Releases the callbacks from the last to the first.
    ~zor_qbind_engine() override;
    zor_qbind_engine(const zor_qbind_engine&) = delete;
    zor_qbind_engine& operator=(const zor_qbind_engine&) = delete;

    const char* get_class_name() const override { return "zor_qbind_engine"; }

    zor_lval& callback(int id) { return mcallbacks[id]; }
    const zor_lval& callback(int id) const { return mcallbacks[id]; }
    // The closures behind engine.exitapp and engine.openurl, made per state
    // when the module opens.
    zor_lval& exitapp_function() { return mexitapp; }
    zor_lval& openurl_function() { return mopenurl; }
    // Marks every callback and the two functions (the engine userdata's mark hook).
    void mark(global_State* g) const;

    // Dispatch: each calls the callback when it holds a function of L, in a
    // protected call; answers the call's status (0 also when nothing was
    // called). A failed call is reported on standard error and counted.
    int call_on_tick(lua_State* L, float scaled_dt);
    int call_on_draw(lua_State* L) { return call_plain(L, ON_DRAW); }
    int call_on_close(lua_State* L) { return call_plain(L, ON_CLOSE); }
    int call_on_pause(lua_State* L) { return call_plain(L, ON_PAUSE); }
    int call_on_resume(lua_State* L) { return call_plain(L, ON_RESUME); }
    int call_on_home_pressed(lua_State* L) { return call_plain(L, ON_HOME_PRESSED); }
    int call_on_back_pressed(lua_State* L) { return call_plain(L, ON_BACK_PRESSED); }
    int call_on_enter_foreground(lua_State* L) { return call_plain(L, ON_ENTER_FOREGROUND); }
    int call_on_enter_background(lua_State* L) { return call_plain(L, ON_ENTER_BACKGROUND); }
    int call_on_logica_size_changed(lua_State* L, const zor_size& size) {
        return call_size(L, ON_LOGICA_SIZE_CHANGED, size);
    }
    int call_on_window_size_changed(lua_State* L, const zor_size& size) {
        return call_size(L, ON_WINDOW_SIZE_CHANGED, size);
    }
    int call_on_orientation_changed(lua_State* L, int orientation) {
        return call_int(L, ON_ORIENTATION_CHANGED, orientation);
    }
    int call_on_networktype_changed(lua_State* L, int type) { return call_int(L, ON_NETWORKTYPE_CHANGED, type); }
    int call_on_touch_start(lua_State* L, zor_event* e) { return call_touch(L, ON_TOUCH_START, e); }
    int call_on_touch_moved(lua_State* L, zor_event* e) { return call_touch(L, ON_TOUCH_MOVED, e); }
    int call_on_touch_ended(lua_State* L, zor_event* e) { return call_touch(L, ON_TOUCH_ENDED, e); }
    int call_on_touch_cancelled(lua_State* L, zor_event* e) { return call_touch(L, ON_TOUCH_CANCELLED, e); }

    // Calls on_start with a table of the launch arguments. Answers the first
    // result read as an integer when the call succeeded and it is a number
    // (numeric strings count), 0 when it is not a number or there is no
    // callback, and -1 when the callback raised an error: a start whose
    // script failed does not count as a success.
    int call_on_start(lua_State* L, zor_table<zorcstring, zorcstring>* args);
    // Why the last call_on_start refused the start ("on_start returned 7",
    // "on_start raised: <message>"); empty after a start that succeeded.
    const zorcstring& start_failure() const { return mstart_failure; }

private:
    bool push_callback(lua_State* L, int id) const;
    template <typename F>
    int invoke(lua_State* L, int id, F push_args);
    int call_plain(lua_State* L, int id);
    int call_size(lua_State* L, int id, const zor_size& size);
    int call_int(lua_State* L, int id, int value);
    int call_touch(lua_State* L, int id, zor_event* e);

    zor_lval mcallbacks[CALLBACK_COUNT];
    zor_lval mexitapp;
    zor_lval mopenurl;
    zorcstring mstart_failure;
};

// Registers "zor.engine", makes the two functions and sets the global
// `engine` to the host's script object. Answers 0.
int qbind_open_engine(lua_State* L, zor_qbind* host);

// Whether engine.openurl may hand the URL to the platform: only http, https
// and mailto (the scheme in any letter case), without control characters.
bool qbind_url_allowed(const zorcstringref& url);
