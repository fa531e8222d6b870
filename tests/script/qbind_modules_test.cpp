// The base module set: the order in which its globals appear, the value-kind
// names, get_typename and the silent print.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lauxlib.h"
#include "script_kit.h"
#include "script/qbind_loader.h"
#include "script/qbind_modules.h"
#include "script/qbind_timer.h"
#include "script/qbind_value.h"

namespace {

// Global names in the order the globals table received them. record_global fills it, and the order
// test clears it before opening the modules.
std::vector<std::string> g_order;

// __newindex handler on the globals table, called with (table, key, value). String keys are
// recorded, then lua_rawset stores the value without calling the metamethod again, so the global
// still exists afterwards. __newindex fires only for keys not yet present, so a name assigned
// twice is recorded once.
int record_global(lua_State* L) {
    if (lua_type(L, 2) == LUA_TSTRING) g_order.push_back(lua_tostring(L, 2));
    lua_rawset(L, 1);
    return 0;
}

TEST(BaseModules, GlobalsAppearInTheirFixedOrder) {
    lua_State* L = qbind_open_state();
    ASSERT_NE(L, nullptr);
    g_order.clear();
    // A metatable whose single field is __newindex. It is set on the globals table before
    // qbind_open_base runs, so every new global the base modules create passes through
    // record_global.
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, record_global);
    lua_setfield(L, -2, "__newindex");
    lua_setmetatable(L, LUA_GLOBALSINDEX);
    qbind_open_base(L);
    // The state can be closed before the check because g_order lives outside it.
    qbind_close_state(L);

    const char* expected[] = {"_G", "string", "math", "debug", "md5", "bufx", "QBIND_ERR_NONE",
                              "QBIND_ERR_BIO_IMPERFACT", "wstr", "L", "biox", "time", "QBIND_TIME",
                              "QBIND_TTIME", "long", "cstr", "qbind_none", "qbind_null", "qbind_sint",
                              "qbind_bool", "qbind_cstr", "qbind_table", "qbind_number", "qbind_thread",
                              "qbind_pointer", "qbind_function", "qbind_userdata", "qbind_layouttext",
                              "get_typename", "sys_print"};
    // The check is a subsequence match. Each expected name must come after the previous match, and
    // other names may sit in between. For example, with g_order {_G, x, string}, "_G" is found at
    // 0 so at becomes 1, and "string" is found at 2 so at becomes 3.
    size_t at = 0;
    for (const char* name : expected) {
        size_t found = at;
        while (found < g_order.size() && g_order[found] != name) ++found;
        // A name that is absent, or that appears only before the previous match, runs found to the
        // end of g_order and fails here.
        ASSERT_LT(found, g_order.size()) << name << " missing or out of order";
        at = found + 1;
    }
}

TEST(BaseModules, KindsTypeNamesAndSilentPrint) {
    vtest::script_state s;
    // The timer module is opened so that timer.create() exists for the get_typename case.
    qbind_open_timer(s.get());
    const struct {
        const char* expression;
        const char* expect;
    } cases[] = {
        {"qbind_sint == qbind_number", "true"},
        {"type(1) == qbind_sint and type('') == qbind_cstr and type({}) == qbind_table", "true"},
        {"type(nil) == qbind_null and type(true) == qbind_bool and type(print) == qbind_function", "true"},
        {"type(coroutine.create(function() end)) == qbind_thread and type(bufx.new()) == qbind_userdata", "true"},
        {"qbind_none .. ' ' .. qbind_layouttext .. ' ' .. qbind_pointer", "unknown zor.layouttext lightuserdata"},
        {"get_typename(long.new(1))", "zor.long"},
        {"get_typename(wstr.utf8('x'))", "unknown"},
        {"get_typename(timer.create())", "zor.timer"},
        {"get_typename(nil) .. get_typename(true) .. get_typename(1) .. get_typename('')", "nilboolnumbercstring"},
        {"get_typename({}) .. get_typename(print) .. get_typename(coroutine.create(function() end))", "tablefunctionthreed"},
        {"get_typename()", "none"},
        {"select('#', print('x')) .. select('#', sys_print('x'))", "00"},
    };
    // Besides the type names, the cases show that qbind_sint and qbind_number hold the same value,
    // and that print and sys_print both return no values (select('#') gives 0 for each).
    for (const auto& c : cases) EXPECT_EQ(s.eval(c.expression), c.expect) << c.expression;
    // Both streams are captured around one run of print and sys_print. Empty captures show that
    // neither call writes to stdout or stderr.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(s.run("print('visible?') sys_print('visible?')"), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A refusal is written once per function and line while a state lives; the
// next state (the next game) gets its own line for the same place.
TEST(BaseModules, EachStateWritesItsOwnRefusals) {
    // Each pass builds and drops its own state. The second pass expects the same warning again,
    // which shows that the record of written refusals is not shared between states.
    for (const char* which : {"first", "second"}) {
        SCOPED_TRACE(which);
        vtest::script_state s;
        qbind_open_loader(s.get());
        testing::internal::CaptureStderr();
        // load_file(nil) runs twice from the same line, yet stderr must hold one line: the repeat
        // is not written. A chunk name starting with '=' is used as it stands, so the place reads
        // "refusing:1".
        EXPECT_EQ(vtest::run_chunk(s.get(), "for _ = 1, 2 do qbind.load_file(nil) end", "=refusing"), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "vantrel: warning: qbind.load_file: argument 1 is a nil, not a path (refusing:1)\n");
    }
}

}  // namespace
