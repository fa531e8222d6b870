/*
 * Binds the analytics client to Lua through a table with a single function, on_event, which parses
 * a JSON parameter text and passes the event on. The start-up function registers that table, sets
 * the client's debug log and starts the client with the game's id and secret. The pause and resume
 * hooks pass straight through to the shared client instance.
 */
#include "shell/qbind_tellum_sdk.h"

#include <cstdlib>
#include <cstring>

#include "platform/zor_game_folder.h"
#include "services/tellum/tellum.h"
#include "script/qbind_base.h"
#include "shell/zor_game_ios.h"

namespace {

// A string or number argument as text; false for anything else.
bool text_arg(lua_State* L, int index, const char*& text, size_t& n) {
    // Numbers are accepted too, and lua_tolstring turns them into text in place on the stack, so
    // 42 arrives as "42".
    const int t = lua_type(L, index);
    if (t != LUA_TSTRING && t != LUA_TNUMBER) return false;
    text = lua_tolstring(L, index, &n);
    return text != nullptr;
}

// on_event(name, parameters): parameters is a JSON text holding one object.
int l_on_event(lua_State* L) {
    const char* name = nullptr;
    const char* params = nullptr;
    size_t name_n = 0, params_n = 0;
    // A missing or non-text argument, or parameters that fail to parse, returns false to the
    // script and nothing is reported.
    if (!text_arg(L, 1, name, name_n) || !text_arg(L, 2, params, params_n)) return qbind_push_bool(L, false);
    // The text counts up to its first zero byte.
    tellum::dict parsed;
    if (!tellum::parse_parameters(params, strnlen(params, params_n), parsed)) return qbind_push_bool(L, false);
    tellum::instance()->on_event(std::string(name, name_n), parsed);
    return qbind_push_bool(L, true);
}

const luaL_Reg k_tellum_sdk[] = {
    {"on_event", l_on_event},
    {nullptr, nullptr},
};

}  // namespace

qbind_tellum_sdk_config qbind_tellum_sdk_config::load(const zor_game& game) {
    qbind_tellum_sdk_config c;
    c.app_id = game.setting("AnalyticsAppId");
    c.secret = game.setting("AnalyticsAppSecret");
    return c;
}

void qbind_open_tellum_sdk(lua_State* L) {
    qbind_register_library(L, "tellum_sdk", k_tellum_sdk, 0);
    tellum* client = tellum::instance();
    client->set_debug_log(qbind_tellum_sdk_debug_log);
    const zor_game_ios* host = zor_game_ios::of_state(L);
    const qbind_tellum_sdk_config config = qbind_tellum_sdk_config::load(host ? host->game() : zor_game::none());
    client->initialize(config.app_id, config.secret);
}

void qbind_tellum_sdk_pause() { tellum::instance()->pause(); }

void qbind_tellum_sdk_resume() { tellum::instance()->resume(); }
