// Errors raised by script functions the engine calls back (node listeners,
// children_iterator callbacks; timers and engine callbacks in their own
// tests) reach the
// one error hook with the chunk and line where they were raised, and the
// engine goes on: the dispatch or walk continues, the stack is left as found.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/zor_event.h"
#include "engine/scene/zor_drawable_scene.h"
#include "lauxlib.h"
#include "script_kit.h"
#include "script/qbind_drawable.h"
#include "script/qbind_loader.h"
#include "script/qbind_value.h"

namespace {

struct report {
    std::string chunk;
    int status;
    std::string message;
};
std::vector<report> g_reports;

void record(lua_State*, const zorcstringref& chunk, int status, const zorcstring& message) {
    g_reports.push_back({std::string(chunk.get_data() ? chunk.get_data() : "", chunk.get_length()), status,
                         std::string(message.get_data() ? message.get_data() : "", message.get_length())});
}

// post(node): queues a touch-ended event for the node's listeners; flush()
// delivers the queue, as the scene does at the start of a frame.
int l_post(lua_State* L) {
    if (zor_drawable_node* node = qbind_to_drawable(L, 1))
        zor_drawable_scene::get_root_scene()->push_event_record(
            node, node, new zor_touch_event((std::string(zor_event_type_touch) + ".ended").c_str(), 1, 0, 0));
    return 0;
}

int l_flush(lua_State*) {
    zor_drawable_scene::get_root_scene()->flush_event_records();
    return 0;
}

class ScriptErrors : public ::testing::Test {
protected:
    void SetUp() override {
        g_reports.clear();
        qbind_set_error_hook(record);
        L = s.get();
        qbind_open_register(L);
        qbind_open_drawable(L);
        lua_register(L, "post", l_post);
        lua_register(L, "flush", l_flush);
    }
    void TearDown() override { qbind_set_error_hook(nullptr); }

    // Runs a chunk under a name, as the loader names files.
    void run_named(const char* name, const std::string& code) {
        int top = lua_gettop(L);
        ASSERT_EQ(luaL_loadbuffer(L, code.data(), code.size(), name), 0) << lua_tostring(L, -1);
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
        EXPECT_EQ(lua_gettop(L), top);
    }

    vtest::script_state s;
    lua_State* L = nullptr;
};

TEST_F(ScriptErrors, EveryCallbackKindReportsChunkAndLine) {
    // Line numbers below are the lines of this chunk.
    run_named("/resource/game/errors.lua",
              "calls = {}\n"                                                              // 1
              "local c = drawable.create_container()\n"                                   // 2
              "c:append_listener('zor.event.type.touch.ended', function() error('listener boom') end)\n"  // 3
              "c:append_listener('zor.event.type.touch.ended', function() calls[#calls + 1] = 'second' end)\n"
              "c:append_child(drawable.create_container())\n"                             // 5
              "c:append_child(drawable.create_container())\n"                             // 6
              "function walk()\n"                                                         // 7
              "  c:children_iterator(function(self, i) calls[#calls + 1] = 'child' .. i\n"  // 8
              "    if i == 1 then local t = nil; return t.field end end)\n"               // 9
              "end\n"                                                                     // 10
              "function fire() post(c) flush() end\n"                                     // 11
              "function with_table() c:children_iterator(function() error({}) end) end\n"  // 12
              "node = c\n");                                                              // 13

    struct step {
        const char* call;
        int line;             // where the error was raised
        const char* contains;  // in the message after the position
    };
    const step steps[] = {
        {"fire()", 3, "listener boom"},
        {"walk()", 9, "attempt to index local 't'"},
        {"with_table()", 12, "(error object is a table value)"},
    };
    for (const step& st : steps) {
        g_reports.clear();
        run_named("=driver", st.call);
        ASSERT_EQ(g_reports.size(), st.call == std::string("with_table()") ? 2u : 1u) << st.call;
        const report& r = g_reports[0];
        EXPECT_EQ(r.chunk, "/resource/game/errors.lua") << st.call;
        EXPECT_EQ(r.status, LUA_ERRRUN) << st.call;
        const std::string head = "[qbind]lua script [/resource/game/errors.lua] running error!\r\n";
        EXPECT_EQ(r.message.rfind(head, 0), 0u) << r.message;
        const std::string where = "[string \"/resource/game/errors.lua\"]:" + std::to_string(st.line) + ":";
        EXPECT_NE(r.message.find(where), std::string::npos) << st.call << ": " << r.message;
        EXPECT_NE(r.message.find(st.contains), std::string::npos) << st.call << ": " << r.message;
    }
    // The failing listener did not stop the dispatch, nor the failing
    // iteration the walk.
    EXPECT_EQ(s.eval("table.concat(calls, ',')"), "second,child1,child2");
}

// A collector step that runs while the engine builds a listener's arguments
// (here a finalizer that raises, run by the allocation of the event's
// userdata) fails that listener alone: it is reported, the next listener runs,
// and every reference the dispatch took is given back. The dispatch is made
// from C++ with no protected call below, as the scene makes it each frame.
TEST_F(ScriptErrors, FinalizerRaisingWhileListenerArgumentsAreBuilt) {
    run_named("/resource/game/gc.lua",
              "calls = {}\n"
              "node = drawable.create_container()\n"
              "node:append_listener('zor.event.type.touch.ended', function() calls[#calls + 1] = 'first' end)\n"
              "node:append_listener('zor.event.type.touch.ended', function() calls[#calls + 1] = 'second' end)\n");
    lua_getglobal(L, "node");
    zor_drawable_node* node = qbind_to_drawable(L, -1);
    lua_pop(L, 1);
    ASSERT_NE(node, nullptr);
    const int refs = node->get_ref_count();

    g_reports.clear();
    ASSERT_EQ(vtest::arm_raising_finalizer(L), "");
    zor_drawable_scene::get_root_scene()->push_event_record(
        node, node, new zor_touch_event((std::string(zor_event_type_touch) + ".ended").c_str(), 1, 0, 0));
    zor_drawable_scene::get_root_scene()->flush_event_records();

    EXPECT_EQ(s.eval("gc_raised"), "1");
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_NE(g_reports[0].message.find("gc boom"), std::string::npos) << g_reports[0].message;
    EXPECT_EQ(s.eval("table.concat(calls, ',')"), "second");
    EXPECT_EQ(node->get_ref_count(), refs);
    EXPECT_EQ(lua_gettop(L), 0);
}

}  // namespace
