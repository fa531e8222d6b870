// The launch's settings table: each variable's reading, bad values as the
// defaults, and the heap bound reaching the game object's script state.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "lauxlib.h"

#include "platform/zor_settings.h"
#include "shell/zor_game_ios.h"

namespace {

// Settings are read through a lookup into the map instead of the environment. A name not in the
// map reads as the empty string, so this helper cannot tell unset from empty.
zor_settings read(const std::map<std::string, std::string>& vars) {
    return zor_settings::read([&vars](const char* name) {
        auto it = vars.find(name);
        return it == vars.end() ? std::string() : it->second;
    });
}

// flush_quads and depth_order_share default to -1. The rows below show a set variable never yields
// that, since negatives read as 0, so -1 stays distinct from any value a variable can give.
TEST(Settings, NoVariablesAreTheDefaults) {
    const zor_settings s = read({});
    EXPECT_EQ(s.home, "");
    EXPECT_TRUE(s.service_overrides.empty());
    EXPECT_EQ(s.lua_heap_limit, 0u);
    EXPECT_TRUE(s.shared_memory_present);
    EXPECT_EQ(s.memory_pressure_source, "");
    EXPECT_EQ(s.dns_servers, "");
    EXPECT_EQ(s.flush_quads, -1);
    EXPECT_EQ(s.depth_order_share, -1.0f);
    EXPECT_EQ(s.raster_threads, 0);
    EXPECT_TRUE(s.raster_apart);
    EXPECT_FALSE(s.bill_clock.has_value());
    EXPECT_EQ(s.locale, "C");
    EXPECT_FALSE(s.session_bus);
}

// Each row sets one variable alone and compares the one field it feeds, rendered as text by field.
TEST(Settings, EachVariableAndItsBadValues) {
    struct row {
        const char* variable;
        const char* value;
        std::string want;  // the field as text
    };
    // Named fields are checked first. Any other name is looked up in service_overrides, so
    // VANTREL_ACCOUNT_URL and VANTREL_STORE land there and VANTREL_NOT_A_SETTING reads "unset".
    auto field = [](const zor_settings& s, const std::string& variable) -> std::string {
        if (variable == "VANTREL_LUA_HEAP_LIMIT") return std::to_string(s.lua_heap_limit);
        if (variable == "VANTREL_PRESENT") return s.shared_memory_present ? "shm" : "surface";
        if (variable == "VANTREL_FLUSH_QUADS") return std::to_string(s.flush_quads);
        if (variable == "VANTREL_DEPTH_ORDER_SHARE") return std::to_string(s.depth_order_share);
        if (variable == "LP_NUM_THREADS") return std::to_string(s.raster_threads);
        if (variable == "VANTREL_RASTER_APART") return s.raster_apart ? "apart" : "kernel";
        if (variable == "VANTREL_BILL_CLOCK") return s.bill_clock ? std::to_string(*s.bill_clock) : "real";
        if (variable == "DBUS_SESSION_BUS_ADDRESS") return s.session_bus ? "bus" : "none";
        if (variable == "VANTREL_DNS_SERVERS") return s.dns_servers;
        if (variable == "VANTREL_MEMORY_PRESSURE_SOURCE") return s.memory_pressure_source;
        if (variable == "XDG_RUNTIME_DIR") return s.runtime_dir;
        auto o = s.service_overrides.find(variable);
        return o == s.service_overrides.end() ? "unset" : o->second;
    };
    // The heap limit takes a k, M or G suffix: "512k" is 512 << 10 = 524288, "64M" is 67108864,
    // "2G" is 2147483648. Trailing junk such as "12x", or a count too large to fit, falls back to
    // 0. LP_NUM_THREADS turns "0" into 1 but a negative or non-number into 0. A bad bill clock
    // leaves it without a value.
    const row rows[] = {
        {"VANTREL_LUA_HEAP_LIMIT", "2048", "2048"},
        {"VANTREL_LUA_HEAP_LIMIT", "512k", std::to_string(512u << 10)},
        {"VANTREL_LUA_HEAP_LIMIT", "64M", std::to_string(64u << 20)},
        {"VANTREL_LUA_HEAP_LIMIT", "2G", std::to_string(size_t(2) << 30)},
        {"VANTREL_LUA_HEAP_LIMIT", "0", "0"},
        {"VANTREL_LUA_HEAP_LIMIT", "12x", "0"},
        {"VANTREL_LUA_HEAP_LIMIT", "99999999999999999999G", "0"},
        {"VANTREL_PRESENT", "surface", "surface"},
        {"VANTREL_PRESENT", "shm", "shm"},
        {"VANTREL_FLUSH_QUADS", "512", "512"},
        {"VANTREL_FLUSH_QUADS", "-3", "0"},
        {"VANTREL_DEPTH_ORDER_SHARE", "0.5", std::to_string(0.5f)},
        {"VANTREL_DEPTH_ORDER_SHARE", "-1", std::to_string(0.0f)},
        {"LP_NUM_THREADS", "3", "3"},
        {"LP_NUM_THREADS", "-2", "0"},
        {"LP_NUM_THREADS", "0", "1"},
        {"LP_NUM_THREADS", "many", "0"},
        {"VANTREL_RASTER_APART", "0", "kernel"},
        {"VANTREL_RASTER_APART", "1", "apart"},
        {"VANTREL_BILL_CLOCK", "1700000000", "1700000000"},
        {"VANTREL_BILL_CLOCK", "17x", "real"},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/bus", "bus"},
        {"VANTREL_DNS_SERVERS", "127.0.0.1:5353", "127.0.0.1:5353"},
        {"VANTREL_MEMORY_PRESSURE_SOURCE", "/tmp/fifo", "/tmp/fifo"},
        {"XDG_RUNTIME_DIR", "/run/user/1", "/run/user/1"},
        {"VANTREL_ACCOUNT_URL", "https://acct.example.test/", "https://acct.example.test/"},
        {"VANTREL_STORE", "sandbox", "sandbox"},
        {"VANTREL_NOT_A_SETTING", "x", "unset"},
    };
    // The map holds only this row's variable, so every other field stays at its default.
    for (const row& r : rows)
        EXPECT_EQ(field(read({{r.variable, r.value}}), r.variable), r.want) << r.variable << "=" << r.value;
}

// LC_ALL wins over LC_MESSAGES, which wins over LANG, whichever others are also set.
TEST(Settings, TheFirstLocaleVariableSetNamesTheLocale) {
    EXPECT_EQ(read({{"LANG", "de_DE.UTF-8"}}).locale, "de_DE.UTF-8");
    EXPECT_EQ(read({{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR"}}).locale, "fr_FR");
    EXPECT_EQ(read({{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR"}, {"LC_ALL", "en_GB"}}).locale, "en_GB");
}

// The table's heap bound is the game object's state's: a script that takes
// more than it is refused with Lua's memory error, and one the default
// bound allows runs.
TEST(Settings, TheHeapBoundReachesTheGamesScriptState) {
    // The script fills a table of a million entries, far more than the 4 MiB bound below allows.
    const char* const grow = "local t = {} for i = 1, 1000000 do t[i] = i end";
    zor_settings small;
    // The bound is 4 << 20 = 4194304 bytes.
    small.lua_heap_limit = size_t(4) << 20;
    zor_game_ios bounded(nullptr, small);
    lua_State* L = bounded.get_state();
    ASSERT_NE(L, nullptr);
    // On failure, luaL_dostring leaves the error message on the stack top, which is read and then
    // popped to keep the stack balanced.
    ASSERT_NE(luaL_dostring(L, grow), 0);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("not enough memory"), std::string::npos);
    lua_pop(L, 1);

    // A default-built game object runs the same script to the end.
    zor_game_ios unbounded;
    ASSERT_EQ(luaL_dostring(unbounded.get_state(), grow), 0);
}

}  // namespace
