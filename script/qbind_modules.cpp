/*
 * Sets up the base of a new script state. It opens Lua's standard libraries and the engine's
 * helper modules in a fixed order, then sets one global per value kind, naming that kind as a
 * string. It registers get_typename and two print functions that discard their output, and adds
 * qbind_forget_refusals as a close hook for the state.
 */
#include "script/qbind_modules.h"

#include "lauxlib.h"
#include "lualib.h"

#include "script/qbind_base.h"
#include "script/qbind_bufx.h"
#include "script/qbind_string.h"
#include "script/qbind_util.h"
#include "script/qbind_value.h"
#include "script/qbind_values.h"

static int l_get_typename(lua_State* L) {
    zorcstring name = qbind_type_name(L, 1);
    return qbind_push_cstrref(L, name);
}

// Takes any arguments and returns no values. Registered below as both print and sys_print, so
// script output through either goes nowhere.
static int l_silent(lua_State*) { return 0; }

int qbind_open_base(lua_State* L) {
    // Each row is a global's name and the string it is set to. Both qbind_sint and qbind_number
    // map to "number".
    static const char* const kinds[][2] = {
        {"qbind_none", "unknown"},    {"qbind_null", "nil"},          {"qbind_sint", "number"},
        {"qbind_bool", "boolean"},    {"qbind_cstr", "string"},       {"qbind_table", "table"},
        {"qbind_number", "number"},   {"qbind_thread", "thread"},     {"qbind_pointer", "lightuserdata"},
        {"qbind_function", "function"}, {"qbind_userdata", "userdata"}, {"qbind_layouttext", "zor.layouttext"},
    };
    luaL_openlibs(L);
    qbind_open_md5(L);
    qbind_open_bufx(L);
    qbind_open_wstr(L);
    qbind_open_biox(L);
    qbind_open_time(L);
    qbind_open_long(L);
    qbind_open_data(L);
    qbind_open_cstr(L);
    qbind_open_register(L);
    for (const auto& k : kinds) qbind_set_global_cstr(L, k[0], k[1]);
    lua_register(L, "get_typename", l_get_typename);
    lua_register(L, "sys_print", l_silent);
    lua_register(L, "print", l_silent);
    qbind_add_close_hook(L, qbind_forget_refusals, nullptr);
    return 0;
}
