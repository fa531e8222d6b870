/*
 * Implements the script global `engine`: a "zor.engine" userdata whose object is the script host,
 * together with zor_qbind_engine, which stores the script callbacks and the exitapp/openurl
 * closures as zor_lval values and calls them. A script installs a callback by assigning a function
 * to a field named in callback_names. engine_newindex stores that function in the host's engine
 * object, and engine_index reads it back; other keys map to engine or platform settings. The host
 * then calls the call_on_* methods, and each one runs the stored function inside qbind_protected.
 * qbind_open_engine must run first, because it creates the two closures, registers the class and
 * sets the global.
 */
#include "script/qbind_engine.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/app/zor_engine.h"
#include "engine/core/zor_event.h"
#include "engine/core/zor_ref.h"
#include "engine/core/zor_system_interface.h"
#include "script/qbind_base.h"
#include "script/qbind_convert.h"
#include "script/qbind_geometry.h"
#include "script/qbind_loader.h"
#include "script/qbind_string.h"
#include "script/qbind_host.h"

namespace {

// A number held inside the int range (NaN gives 0).
int saturate_int(double v) {
    // Out-of-range doubles clamp instead of going through an int cast, which C++ leaves undefined
    // for them: 3e9 gives 2147483647, -3e9 gives the int minimum, and 2.7 and -2.7 truncate toward
    // zero to 2 and -2.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    // Written as -2147483647 - 1 because 2147483648 does not fit in an int literal.
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

}  // namespace

// find_callback answers a position in this array as the callback_id, so the entries must stay in
// the enum's order.
const char* const zor_qbind_engine::callback_names[CALLBACK_COUNT] = {
    "on_tick",
    "on_draw",
    "on_start",
    "on_close",
    "on_pause",
    "on_resume",
    "on_home_pressed",
    "on_back_pressed",
    "on_enter_foreground",
    "on_enter_background",
    "on_memory_warning",
    "on_logica_size_changed",
    "on_window_size_changed",
    "on_orientation_changed",
    "on_networktype_changed",
    "on_touch_start",
    "on_touch_moved",
    "on_touch_ended",
    "on_touch_cancelled",
};

int zor_qbind_engine::find_callback(const char* name) {
    // Keys without the "on_" prefix, such as "fps" or "backcolor", are rejected before the linear
    // scan; "on_draw" answers 1, which is ON_DRAW.
    if (name == nullptr || std::strncmp(name, "on_", 3) != 0) return -1;
    for (int i = 0; i < CALLBACK_COUNT; ++i)
        if (std::strcmp(name, callback_names[i]) == 0) return i;
    return -1;
}

zor_qbind_engine::zor_qbind_engine() {}

zor_qbind_engine::~zor_qbind_engine() {
    mopenurl.reset();
    mexitapp.reset();
    for (int i = CALLBACK_COUNT - 1; i >= 0; --i) mcallbacks[i].reset();
}

// Reached from engine_mark, so every stored function stays alive as long as the collector reaches
// the engine userdata.
void zor_qbind_engine::mark(global_State* g) const {
    for (const zor_lval& v : mcallbacks) v.mark(g);
    mexitapp.mark(g);
    mopenurl.mark(g);
}

bool zor_qbind_engine::push_callback(lua_State* L, int id) const {
    // True only when the slot held a function of L's state and it was pushed; false leaves invoke
    // with nothing to call.
    return mcallbacks[id].push_function_on_state(L) == 1;
}

// Calls callback `id` with the arguments `push_args` pushes (answering their
// count), all inside one protected call; a failure goes to the error hook.
template <typename F>
int zor_qbind_engine::invoke(lua_State* L, int id, F push_args) {
    // A null state answers 0, the same as a successful call or an empty slot.
    if (L == nullptr) return 0;
    return qbind_protected(L, [&](lua_State* S) {
        // The function is pushed before push_args runs, so the arguments land above it, and
        // push_args runs only when there is a callback. lua_call takes the count that push_args
        // answers and keeps no results.
        if (push_callback(S, id)) lua_call(S, push_args(S), 0);
    });
}

int zor_qbind_engine::call_plain(lua_State* L, int id) {
    return invoke(L, id, [](lua_State*) { return 0; });
}

int zor_qbind_engine::call_on_tick(lua_State* L, float scaled_dt) {
    return invoke(L, ON_TICK, [&](lua_State* S) { return qbind_push_float(S, scaled_dt); });
}

int zor_qbind_engine::call_size(lua_State* L, int id, const zor_size& size) {
    return invoke(L, id, [&](lua_State* S) { return qbind_push_size(S, size); });
}

int zor_qbind_engine::call_int(lua_State* L, int id, int value) {
    return invoke(L, id, [&](lua_State* S) { return qbind_push_sint(S, value); });
}

int zor_qbind_engine::call_touch(lua_State* L, int id, zor_event* e) {
    // Null and events that are not touch events answer 0 without calling anything.
    zor_touch_event* touch = e ? e->as_touch() : nullptr;
    if (touch == nullptr) return 0;
    // Holds a reference on the touch event for the whole protected call, so the event stays valid
    // while the lambda reads it.
    zor_ref<zor_touch_event> hold(touch);
    return invoke(L, id, [&](lua_State* S) {
        // The callback receives one table with id, x and y, and the lambda answers 1 as the
        // argument count.
        lua_createtable(S, 0, 3);
        qbind_set_field_sint(S, -1, "id", touch->get_id());
        qbind_set_field_number(S, -1, "x", touch->get_x());
        qbind_set_field_number(S, -1, "y", touch->get_y());
        return 1;
    });
}

int zor_qbind_engine::call_on_start(lua_State* L, zor_table<zorcstring, zorcstring>* args) {
    // Cleared first so that a message from an earlier start never survives a later call, including
    // a call with a null state.
    mstart_failure = zorcstring();
    if (L == nullptr) return 0;
    int result = 0;
    int status = qbind_protected(L, [&](lua_State* S) {
        if (!push_callback(S, ON_START)) return;
        lua_newtable(S);
        if (args != nullptr) {
            for (auto* n = args->get_header(); n != nullptr; n = n->next) {
                // Each launch argument becomes a string key/value pair in the table; a null data
                // pointer is replaced by an empty string.
                lua_pushlstring(S, n->key.get_data() ? n->key.get_data() : "", size_t(n->key.get_length()));
                lua_pushlstring(S, n->value.get_data() ? n->value.get_data() : "", size_t(n->value.get_length()));
                lua_settable(S, -3);
            }
        }
        // One argument and one result. With no callback the lambda has already returned, so result
        // stays 0.
        lua_call(S, 1, 1);
        // A result beyond the int range still means "do not run".
        if (lua_isnumber(S, -1)) result = saturate_int(lua_tonumber(S, -1));
    });
    // Any nonzero status means the callback raised, and that answers -1 whatever it would have
    // returned.
    if (status != 0) {
        // The message went to the error hook; the host names it.
        mstart_failure = zorcstring("on_start raised");
        return -1;
    }
    // Example: if on_start returns "7", the numeric string passes lua_isnumber, result is 7 and
    // the text becomes "on_start returned 7". Returning nil or 0 leaves mstart_failure empty and
    // answers 0.
    if (result != 0) {
        // 48 bytes hold the 18-character prefix plus any int, which is at most 11 characters with
        // its sign.
        char text[48];
        std::snprintf(text, sizeof text, "on_start returned %d", result);
        mstart_failure = zorcstring(text);
    }
    return result;
}

// ---------------------------------------------------------------- the class

namespace {

extern const zor_qbind_class g_engine_class;

// The engine userdata's object is the zor_qbind host that qbind_open_engine pushed.
zor_qbind* host_of(zor_qbind_userdata* u) { return u ? static_cast<zor_qbind*>(u->object) : nullptr; }

// The system interface of the platform the state's host was set up on.
zor_system_interface* system_interface(lua_State* L) {
    // Null when the state has no host; every caller here then falls back to false or does nothing.
    zor_qbind* host = zor_qbind::of_state(L);
    return host ? host->get_platform().system : nullptr;
}

// Two engine objects compare equal when they wrap the same host.
int engine_eq(zor_qbind_userdata* a, zor_qbind_userdata* b) { return host_of(a) == host_of(b) ? 1 : 0; }

int engine_tostring(lua_State* L, zor_qbind_userdata*) { return qbind_push_cstr(L, "engine function library"); }

// Forwards the collector's mark to the host's engine object, so the callbacks and closures are
// reached through this userdata.
void engine_mark(global_State* g, zor_qbind_userdata* u) {
    zor_qbind* host = host_of(u);
    if (host && host->get_engine_object()) host->get_engine_object()->mark(g);
}

// Callback names are checked first, so every "on_" key reads the stored function or nil. The fixed
// property names come next, and any other key reads nil.
int engine_index(lua_State* L, zor_qbind_userdata* u, const zorcstringref& key) {
    zor_qbind* host = host_of(u);
    if (host == nullptr) return qbind_push_nil(L);
    zor_qbind_engine* eo = host->get_engine_object();
    zor_engine* engine = zor_engine::get_instance();
    const char* k = key.c_str();
    int id = zor_qbind_engine::find_callback(k);
    if (id >= 0) {
        if (eo->callback(id).push_function_on_state(L) == 1) return 1;
        return qbind_push_nil(L);
    }
    if (key == "autolock" || key == "auto_lock") {
        bool value = false;
        zor_system_interface* sys = system_interface(L);
        // A nonzero answer from get_auto_lock reads as false, and so does a missing platform
        // interface.
        if (sys == nullptr || sys->get_auto_lock(value) != 0) value = false;
        return qbind_push_bool(L, value);
    }
    if (key == "backcolor") return qbind_push_uint(L, engine->get_backcolor());
    // exitapp and openurl read as the closures made for this state; if a closure cannot be pushed,
    // the key reads nil.
    if (key == "exitapp") return eo->exitapp_function().push_on(L) ? 1 : qbind_push_nil(L);
    if (key == "openurl") return eo->openurl_function().push_on(L) ? 1 : qbind_push_nil(L);
    // Scripts see the engine's frame interval times 1000, so an engine value of 0.016 reads as 16;
    // engine_newindex divides by 1000 on the way back.
    if (key == "frame_interval") return qbind_push_number(L, double(engine->get_frame_interval()) * 1000.0);
    if (key == "fps") return qbind_push_float(L, engine->get_fps());
    if (key == "logica_size") return qbind_push_size(L, engine->get_logica_size());
    if (key == "millisec") return qbind_push_number(L, double(engine->get_millisec()));
    if (key == "orientation") return qbind_push_sint(L, engine->get_device_orientation());
    if (key == "screen_size") return qbind_push_size(L, engine->get_screen_size());
    if (key == "time_scale") return qbind_push_float(L, engine->get_time_scale());
    if (key == "window_size") return qbind_push_size(L, engine->get_window_size());
    return qbind_push_nil(L);
}

void engine_newindex(lua_State* L, zor_qbind_userdata* u, const zorcstringref& key, int value) {
    zor_qbind* host = host_of(u);
    if (host == nullptr) return;
    zor_engine* engine = zor_engine::get_instance();
    // A write to a callback name accepts only nil, which clears the slot, or a function; any other
    // type leaves the slot unchanged.
    int id = zor_qbind_engine::find_callback(key.c_str());
    if (id >= 0) {
        int t = lua_type(L, value);
        if (t != LUA_TNIL && t != LUA_TFUNCTION) return;
        zor_lval& cb = host->get_engine_object()->callback(id);
        if (t == LUA_TNIL) {
            cb.reset();
        } else {
            cb = zor_lval::from_stack(L, value);
            // The engine userdata now refers to the new function through the host, and the barrier
            // on the userdata records that new reference for the collector.
            cb.barrier(u->self);
        }
        return;
    }
    // Property writes of the wrong type are ignored, as are writes to read-only keys such as fps,
    // millisec or screen_size and to unknown keys.
    const bool number = lua_type(L, value) == LUA_TNUMBER;
    if (key == "autolock" || key == "auto_lock") {
        zor_system_interface* sys = system_interface(L);
        if (lua_isboolean(L, value) && sys != nullptr) sys->set_auto_lock(lua_toboolean(L, value) != 0);
    } else if (key == "backcolor") {
        if (number) engine->set_backcolor(qbind_double_to_uint32(lua_tonumber(L, value)));
    } else if (key == "frame_interval") {
        // Stored in engine units: engine.frame_interval = 16 sets 0.016.
        if (number) engine->set_frame_interval(qbind_number_to_float(lua_tonumber(L, value) / 1000.0));
    } else if (key == "logica_size") {
        zor_size size;
        // logica_size changes only when qbind_to_size can read the value as a size.
        if (qbind_to_size(L, value, size)) engine->set_logica_size(size);
    } else if (key == "time_scale") {
        if (number) engine->set_time_scale(qbind_number_to_float(lua_tonumber(L, value)));
    }
}

bool is_engine_object(lua_State* L, int index) { return qbind_is_object(L, index, &g_engine_class); }

// engine.exitapp() and engine:exitapp() exit with code 0. engine:exitapp(n) and engine.exitapp(n)
// exit with n clamped by saturate_int, so 2.9 gives 2. Any other shape, such as a string argument,
// does nothing, and the function pushes no results.
int exitapp_fn(lua_State* L) {
    zor_system_interface* sys = system_interface(L);
    const int n = lua_gettop(L);
    int code = 0;
    bool call = false;
    if (n == 0) {
        call = true;
    } else if (is_engine_object(L, 1)) {
        if (n == 1) {
            call = true;
        } else if (lua_type(L, 2) == LUA_TNUMBER) {
            code = saturate_int(lua_tonumber(L, 2));
            call = true;
        }
    } else if (n == 1 && qbind_get_userdata(L, 1) == nullptr && lua_type(L, 1) == LUA_TNUMBER) {
        code = saturate_int(lua_tonumber(L, 1));
        call = true;
    }
    if (call && sys != nullptr) sys->exit_app(code);
    return 0;
}

int openurl_fn(lua_State* L) {
    const int n = lua_gettop(L);
    int index;
    // Accepts engine.openurl(url) or engine:openurl(url); any other argument count answers no
    // values, which the script sees as nil.
    if (n == 1) index = 1;
    else if (n == 2 && is_engine_object(L, 1)) index = 2;
    else return 0;
    // A Lua string or number, or the UTF-16 and UTF-32 string values.
    if (!qbind_is_string(L, index) && !qbind_is_xstr(L, index)) return qbind_push_bool(L, false);
    const zorcstring text = qbind_read_cstring(L, index);
    // A null text becomes an empty reference, which qbind_url_allowed refuses.
    zorcstringref url(text.c_str() ? text.c_str() : "", text.get_length());
    zor_system_interface* sys = system_interface(L);
    if (sys == nullptr || !qbind_url_allowed(url)) return qbind_push_bool(L, false);
    // Answers true when the platform's open_url reports a nonzero result.
    return qbind_push_bool(L, sys->open_url(url) != 0);
}

bool starts_with_nocase(const char* s, int n, const char* prefix) {
    int k = static_cast<int>(std::strlen(prefix));
    if (n < k) return false;
    for (int i = 0; i < k; ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

}  // namespace

bool qbind_url_allowed(const zorcstringref& url) {
    const char* s = url.get_data();
    int n = url.get_length();
    // Null or empty input is refused before any scanning.
    if (s == nullptr || n <= 0) return false;
    for (int i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Any C0 control byte, including NUL, tab and newline, or DEL anywhere in the text refuses
        // it before the scheme is checked.
        if (c < 0x20 || c == 0x7f) return false;
    }
    // Text starting "Mailto:" passes; text starting "ftp:" or "javascript:" fails.
    return starts_with_nocase(s, n, "http://") || starts_with_nocase(s, n, "https://") ||
           starts_with_nocase(s, n, "mailto:");
}

namespace {

// The names engine_index and engine_newindex answer: the keys above and every
// callback's name, ended by a null.
const char* const k_engine_own_keys[] = {"autolock",    "auto_lock",   "backcolor",   "exitapp",    "openurl",
                                         "frame_interval", "fps",      "logica_size", "millisec",   "orientation",
                                         "screen_size", "time_scale", "window_size"};
// Fills the null-terminated hook_keys list during static initialisation. It copies the 13 own
// keys, then the 19 callback names, and leaves the extra zero-initialised slot as the terminator,
// for 33 slots in all.
struct engine_hook_names {
    const char* list[sizeof k_engine_own_keys / sizeof k_engine_own_keys[0] + zor_qbind_engine::CALLBACK_COUNT + 1] = {};
    engine_hook_names() {
        size_t n = 0;
        for (const char* k : k_engine_own_keys) list[n++] = k;
        for (const char* k : zor_qbind_engine::callback_names) list[n++] = k;
    }
};
// Defined before g_engine_class so that the list's address can be used for hook_keys.
const engine_hook_names k_engine_hook_names;

const zor_qbind_class g_engine_class = {
    .name = "zor.engine",
    .eq = engine_eq,
    .index = engine_index,
    .newindex = engine_newindex,
    .mark = engine_mark,
    .tostring = engine_tostring,
    .hook_keys = k_engine_hook_names.list,
};

}  // namespace

int qbind_open_engine(lua_State* L, zor_qbind* host) {
    // Answers -1 for a null state or host, before anything is created.
    if (L == nullptr || host == nullptr) return -1;
    zor_qbind_engine* eo = host->get_engine_object();
    // The closures are made before the class is registered and the object is pushed, so
    // engine_index can hand them out from the first access.
    eo->exitapp_function() = zor_lval::from_cfunction(L, exitapp_fn);
    eo->openurl_function() = zor_lval::from_cfunction(L, openurl_fn);

    qbind_register_class(L, &g_engine_class);

    qbind_push_object(L, host, &g_engine_class);
    // The host keeps the userdata's collectable object, taken while the userdata is still on top
    // of the stack; lua_setglobal then pops it into `engine`.
    host->set_user_data(qbind_to_gcobject(L, -1));
    lua_setglobal(L, "engine");
    return 0;
}
