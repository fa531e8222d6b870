// The debugger module. Every function works on the overlay of the engine
// singleton and raises no script error.
#include "script/qbind_debugger.h"

#include "engine/app/zor_engine.h"
#include "engine/scene/zor_debugger_scene.h"
#include "script/qbind_string.h"

int zor_debugger_start() { return 0; }

namespace {

zor_debugger_scene* overlay() { return zor_engine::get_instance()->get_debugger_scene(); }

// The first argument by Lua truthiness: nil, false or no argument switch off, and any other value,
// 0 included, switches on.
bool flag(lua_State* L) { return lua_toboolean(L, 1); }

int f_set_label_visible(lua_State* L) {
    overlay()->set_label_visible(flag(L));
    return 0;
}
int f_get_label_visible(lua_State* L) { return qbind_push_bool(L, overlay()->get_label_visible()); }
int f_set_scale_visible(lua_State* L) {
    overlay()->set_scale_visible(flag(L));
    return 0;
}
int f_get_scale_visible(lua_State* L) { return qbind_push_bool(L, overlay()->get_scale_visible()); }
int f_set_frame_pre_sec_visible(lua_State* L) {
    overlay()->set_frame_pre_sec_visible(flag(L));
    return 0;
}
int f_set_texture_count_visible(lua_State* L) {
    overlay()->set_texture_count_visible(flag(L));
    return 0;
}
int f_set_textual_count_visible(lua_State* L) {
    overlay()->set_textual_count_visible(flag(L));
    return 0;
}
int f_get_frame_pre_sec_visible(lua_State* L) { return qbind_push_bool(L, overlay()->get_frame_pre_sec_visible()); }
int f_get_texture_count_visible(lua_State* L) { return qbind_push_bool(L, overlay()->get_texture_count_visible()); }
int f_get_textual_count_visible(lua_State* L) { return qbind_push_bool(L, overlay()->get_textual_count_visible()); }

// A name of length zero sets nothing, so the overlay never gets an entry without a name; the value
// at argument 2 is read only once the name has passed.
int f_set_value(lua_State* L) {
    const zorcstring name = qbind_read_cstring(L, 1);
    if (name.get_length() == 0) return 0;
    overlay()->set_value(name, qbind_read_cstring(L, 2));
    return 0;
}

// Unlike set_value, the name goes to the overlay even when it is empty.
int f_del_value(lua_State* L) {
    overlay()->del_value(qbind_read_cstring(L, 1));
    return 0;
}

// These three back the logger-channel entries, trigger, close and start, so scripts that call them
// get the usual result shapes: isactive is always false, and start runs the hook yet still reports
// false.
int f_false(lua_State* L) { return qbind_push_bool(L, false); }
int f_nothing(lua_State*) { return 0; }
int f_start(lua_State* L) {
    zor_debugger_start();
    return qbind_push_bool(L, false);
}

const luaL_Reg debugger_functions[] = {
    {"set_label_visible", f_set_label_visible},
    {"get_label_visible", f_get_label_visible},
    {"set_scale_visible", f_set_scale_visible},
    {"get_scale_visible", f_get_scale_visible},
    {"set_frame_pre_sec_visible", f_set_frame_pre_sec_visible},
    {"set_texture_count_visible", f_set_texture_count_visible},
    {"set_textual_count_visible", f_set_textual_count_visible},
    {"get_frame_pre_sec_visible", f_get_frame_pre_sec_visible},
    {"get_texture_count_visible", f_get_texture_count_visible},
    {"get_textual_count_visible", f_get_textual_count_visible},
    {"set_value", f_set_value},
    {"del_value", f_del_value},
    {"logger_channel_isactive", f_false},
    {"logger_channel_start", f_nothing},
    {"logger_channel_close", f_nothing},
    {"trigger", f_nothing},
    {"close", f_nothing},
    {"start", f_start},
    {nullptr, nullptr},
};

// The channel constants become integer fields of the library table, numbered 0 to 7 with
// logger_channel_max last.
const struct {
    const char* name;
    int value;
} k_channels[] = {
    {"logger_channel_none", 0},  {"logger_channel_debug", 1},   {"logger_channel_info", 2},
    {"logger_channel_error", 3}, {"logger_channel_assert", 4},  {"logger_channel_warning", 5},
    {"logger_channel_lua", 6},   {"logger_channel_max", 7},
};

}  // namespace

// The constants are written at index -1 while the new library table is on top, and lua_setglobal
// then pops that table into `debugger`, so the stack ends as it began.
int qbind_open_debugger(lua_State* L) {
    qbind_new_library(L, debugger_functions, 0);
    for (const auto& c : k_channels) qbind_set_field_sint(L, -1, c.name, c.value);
    lua_setglobal(L, "debugger");
    return 0;
}
