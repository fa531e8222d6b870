/*
 * Connects the engine's notify interface to the script's `notification` table. The open function
 * records the state and interface in one file-level record, installs the local-notification
 * callback, stores a guard object in the registry and registers the library with the record as its
 * only upvalue. Library functions reach the interface through that upvalue and use it only while
 * their record is still the current one. Engine reports look up a handler by field name in the
 * global `notification` table and call it with a code, a text and a second value. When the guard
 * is collected, its gc clears all three engine callbacks and the record.
 */
#include "script/qbind_notification.h"

#include "engine/core/zor_array.h"
#include "engine/core/zor_notify_interface.h"
#include "engine/core/zor_notify_message.h"
#include "engine/core/zor_table.h"
#include "script/qbind_base.h"
#include "script/qbind_loader.h"
#include "script/qbind_values.h"

namespace {

// The notify interface's callbacks are plain functions: the one open state
// and its interface are kept here, and go when that state closes (a guard
// object in the registry is collected then), so a late callback touches nothing.
struct notify_state {
    lua_State* L = nullptr;
    zor_notify_interface* notify = nullptr;
};
// Only one record is current at a time. Opening the library on a second state replaces it without
// touching the first, and from then on the first state's functions get null from iface.
notify_state* g_notify = nullptr;

const char k_guard_key[] = "zor.notification.guard";

// Calls notification[field](args...) when it is a function.
template <typename F>
void call_field(const char* field, F push_args) {
    if (!g_notify) return;
    qbind_protected(g_notify->L, [&](lua_State* S) {
        // The global is looked up on every report, so a script that replaces or removes
        // `notification` changes or silences delivery. A field that is not a function is skipped.
        lua_getglobal(S, "notification");
        if (!lua_istable(S, -1)) return;
        lua_getfield(S, -1, field);
        // push_args returns how many values it pushed, and that count becomes lua_call's argument
        // count. Any results are dropped.
        if (lua_isfunction(S, -1)) lua_call(S, push_args(S), 0);
    });
}

// Copies the pairs by walking the table's node list from its header. The count only presizes the
// hash part of the new Lua table.
void push_info(lua_State* L, const zor_table<zorcstring, zorcstring>& info) {
    lua_createtable(L, 0, info.get_count());
    for (auto* n = info.get_header(); n; n = n->next) {
        qbind_push_cstrref(L, n->key);
        qbind_push_cstrref(L, n->value);
        lua_settable(L, -3);
    }
}

int on_token(int code, const zorcstringref& error_text, const zorcstringref& token) {
    // The script reads this field under the name "on_remote_registed", the same key that
    // l_remote_start stores its first argument under.
    call_field("on_remote_registed", [&](lua_State* L) {
        qbind_push_sint(L, code);
        qbind_push_cstrref(L, error_text);
        qbind_push_cstrref(L, token);
        return 3;
    });
    return 0;
}
// A form that returns void, handed to set_token_callback. The int result of on_token is discarded.
void on_token_cb(int code, const zorcstringref& e, const zorcstringref& t) { on_token(code, e, t); }

// Remote and local messages reach the script the same way, as (code, text, info table). Only the
// field name differs.
void on_message(const char* field, int code, const zorcstringref& text,
                const zor_table<zorcstring, zorcstring>& info) {
    call_field(field, [&](lua_State* L) {
        qbind_push_sint(L, code);
        qbind_push_cstrref(L, text);
        push_info(L, info);
        return 3;
    });
}
void on_remote(int code, const zorcstringref& text, const zor_table<zorcstring, zorcstring>& info) {
    on_message("on_remote_received", code, text, info);
}
void on_native(int code, const zorcstringref& text, const zor_table<zorcstring, zorcstring>& info) {
    on_message("on_native_received", code, text, info);
}

zor_notify_interface* iface(lua_State* L) {
    // The upvalue is the record pushed when the library opened. The pointer is compared with
    // g_notify before it is read, so a record that is no longer current, even one already deleted,
    // is never dereferenced.
    auto* s = static_cast<notify_state*>(lua_touserdata(L, lua_upvalueindex(1)));
    return s && g_notify == s ? s->notify : nullptr;
}

// Accepts strings and numbers only. lua_tolstring turns a number in that stack slot into a string,
// and the returned ref points into Lua's string, which stays valid while the value is on the
// stack.
bool text_arg(lua_State* L, int index, zorcstringref& out) {
    int t = lua_type(L, index);
    if (t != LUA_TSTRING && t != LUA_TNUMBER) return false;
    size_t n = 0;
    const char* s = lua_tolstring(L, index, &n);
    out = zorcstringref(s, int(n));
    return true;
}

// The handlers are written into `notification` before the interface is checked, so they are
// recorded even when there is none. The second is stored only when exactly two arguments are
// given. Any value is stored, and nil clears the field.
int l_remote_start(lua_State* L) {
    zor_notify_interface* n = iface(L);
    const int nargs = lua_gettop(L);
    lua_getglobal(L, "notification");
    if (lua_istable(L, -1)) {
        if (nargs >= 1) {
            lua_pushvalue(L, 1);
            lua_setfield(L, -2, "on_remote_registed");
        }
        if (nargs == 2) {
            lua_pushvalue(L, 2);
            lua_setfield(L, -2, "on_remote_received");
        }
    }
    lua_pop(L, 1);
    if (!n) return qbind_push_bool(L, false);
    // The callbacks first: the answer may come at once.
    n->set_token_callback(on_token_cb);
    n->set_remote_callback(on_remote);
    return qbind_push_bool(L, n->remote_start() != 0);
}

int l_remote_close(lua_State* L) {
    zor_notify_interface* n = iface(L);
    if (!n) return 0;
    n->remote_close();
    // Both remote callbacks are cleared after closing, so later remote reports reach nothing. The
    // local-notification callback stays installed.
    n->set_token_callback(nullptr);
    n->set_remote_callback(nullptr);
    return 0;
}

int l_native_append(lua_State* L) {
    zor_notify_interface* n = iface(L);
    zorcstringref content, key, value;
    // The arguments are a time value, then content, key and value as text. Any wrong type returns
    // false without calling the interface.
    if (!n || !qbind_is_time(L, 1) || !text_arg(L, 2, content) || !text_arg(L, 3, key) || !text_arg(L, 4, value))
        return qbind_push_bool(L, false);
    return qbind_push_bool(L, n->native_append(qbind_get_time(L, 1), content, key, value) != 0);
}

int l_native_cancel(lua_State* L) {
    zor_notify_interface* n = iface(L);
    zorcstringref key;
    if (!n || !text_arg(L, 1, key)) return qbind_push_bool(L, false);
    return qbind_push_bool(L, n->native_cancel(key) != 0);
}

int l_native_list(lua_State* L) {
    zor_notify_interface* n = iface(L);
    if (!n) return qbind_push_nil(L);
    zor_array<zor_notify_native_message> list;
    // A nonzero result from native_list counts as failure and gives nil.
    if (n->native_list(list) != 0) return qbind_push_nil(L);
    // Each message becomes a table with fields content, key, val and firetime, placed at 1-based
    // positions in the result array.
    lua_createtable(L, list.get_count(), 0);
    for (int i = 0; i < list.get_count(); ++i) {
        const zor_notify_native_message& m = list[i];
        lua_createtable(L, 0, 4);
        qbind_push_cstrref(L, m.body);
        lua_setfield(L, -2, "content");
        qbind_push_cstrref(L, m.key);
        lua_setfield(L, -2, "key");
        qbind_push_cstrref(L, m.value);
        lua_setfield(L, -2, "val");
        qbind_push_time(L, m.fire_time);
        lua_setfield(L, -2, "firetime");
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

int l_get_badge(lua_State* L) {
    zor_notify_interface* n = iface(L);
    // Reports 0 when there is no interface.
    return qbind_push_sint(L, n ? n->get_badge_number() : 0);
}

int l_set_badge(lua_State* L) {
    zor_notify_interface* n = iface(L);
    if (!n || lua_type(L, 1) != LUA_TNUMBER) return qbind_push_bool(L, false);
    return qbind_push_bool(L, n->set_badge_number(qbind_to_sint(L, 1)) != 0);
}

// The names scripts call. The badge getter is registered as "get_bage_number".
const luaL_Reg k_notification[] = {
    {"remote_start", l_remote_start},
    {"remote_close", l_remote_close},
    {"native_append", l_native_append},
    {"native_cancel", l_native_cancel},
    {"native_list", l_native_list},
    {"get_bage_number", l_get_badge},
    {"set_badge_number", l_set_badge},
    {nullptr, nullptr},
};

// The state is closing: every callback installed for it goes.
void guard_gc(lua_State*, zor_qbind_userdata* self) {
    auto* s = static_cast<notify_state*>(self->object);
    // The pointer is cleared before anything else, so a repeated gc call on the same userdata
    // finds null and returns.
    self->object = nullptr;
    if (!s) return;
    // Only the current record has its callbacks installed. An older record is just freed.
    if (g_notify == s) {
        if (s->notify) {
            s->notify->set_token_callback(nullptr);
            s->notify->set_remote_callback(nullptr);
            s->notify->set_native_callback(nullptr);
        }
        g_notify = nullptr;
    }
    delete s;
}

const zor_qbind_class g_guard_class = {.name = k_guard_key, .gc = guard_gc, .flags = QBIND_CLASS_UNTYPED};

}  // namespace

int qbind_open_notification(lua_State* L, zor_notify_interface* notify) {
    auto* s = new notify_state();
    s->L = L;
    s->notify = notify;
    g_notify = s;
    // The record becomes current and the local-notification callback is installed before the guard
    // exists.
    if (notify) notify->set_native_callback(on_native);

    qbind_register_class(L, &g_guard_class);
    qbind_push_object(L, s, &g_guard_class);
    // Stored in the registry under its own key, the guard stays reachable until the state closes.
    // It is collected then, and guard_gc removes the callbacks.
    lua_setfield(L, LUA_REGISTRYINDEX, k_guard_key);

    // The record becomes the single upvalue of every library function, where iface reads it back.
    lua_pushlightuserdata(L, s);
    qbind_register_library(L, "notification", k_notification, 1);
    return 0;
}
