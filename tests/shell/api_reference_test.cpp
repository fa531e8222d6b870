// docs/script-api.md against the script API a running game sees: a host with
// every module of its order open and the adapter modules the game object
// publishes. Each global the host adds (and each key it adds to Lua's own
// tables), each registered class's keys and methods and each engine callback
// must have its line in the reference, and each line must name something that
// exists. Lua's standard library is what a fresh Lua state holds; it is not
// part of the reference.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lauxlib.h"
#include "lualib.h"

#include "engine/app/zor_engine.h"
#include "engine/graphics/zor_bitmap.h"
#include "fake_platform.h"
#include "testkit.h"
#include "script/qbind_base.h"
#include "script/qbind_engine.h"
#include "shell/zor_game_ios.h"

namespace {

using vtest::no_bitmap;

// The game object with its adapter publishing reachable from the test.
struct game_host : zor_game_ios {
    void publish() { publish_adapters(get_state()); }
};

// A section of the reference: "module NAME", "class NAME", "callbacks engine"
// or "globals", with the names its list items give.
typedef std::map<std::string, std::set<std::string>> section_names;

// What the host publishes, in the reference's own sections; `kinds` keeps the
// Lua type of each name for the failure messages.
struct api_walk {
    section_names sections;
    std::map<std::string, std::string> kinds;
    void add(const std::string& section, const std::string& name, const std::string& kind) {
        sections[section].insert(name);
        kinds[section + " / " + name] = kind;
    }
};

std::string key_text(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TSTRING) return lua_tostring(L, index);
    if (lua_type(L, index) == LUA_TNUMBER) {
        std::ostringstream s;
        s << "[" << lua_tonumber(L, index) << "]";
        return s.str();
    }
    return std::string("<") + luaL_typename(L, index) + ">";
}

// The string keys of the table at the top, with their value types.
std::map<std::string, std::string> table_keys(lua_State* L) {
    std::map<std::string, std::string> keys;
    const int t = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, t)) {
        keys[key_text(L, -2)] = luaL_typename(L, -1);
        lua_pop(L, 1);
    }
    return keys;
}

// Walks the table at the top into the section, nested tables as "a.b" (each
// table once: a table met again is listed, not entered).
void walk_table(lua_State* L, const std::string& section, const std::string& prefix, api_walk& out,
                std::set<const void*>& seen, const std::map<std::string, std::string>* standard) {
    seen.insert(lua_topointer(L, -1));
    const int t = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, t)) {
        const std::string name = prefix + key_text(L, -2);
        if (!(standard && standard->count(key_text(L, -2)))) {
            out.add(section, name, luaL_typename(L, -1));
            if (lua_istable(L, -1) && !seen.count(lua_topointer(L, -1)))
                walk_table(L, section, name + ".", out, seen, nullptr);
        }
        lua_pop(L, 1);
    }
}

// Every name the host's state publishes.
api_walk walk_host(lua_State* L) {
    api_walk out;
    // Lua's own library, as a fresh state has it.
    lua_State* plain = luaL_newstate();
    luaL_openlibs(plain);
    lua_pushvalue(plain, LUA_GLOBALSINDEX);
    const std::map<std::string, std::string> standard_globals = table_keys(plain);
    std::map<std::string, std::map<std::string, std::string>> standard_tables;
    for (const auto& g : standard_globals) {
        if (g.second != "table") continue;
        lua_getglobal(plain, g.first.c_str());
        standard_tables[g.first] = table_keys(plain);
        lua_pop(plain, 1);
    }
    lua_close(plain);

    std::set<const void*> seen;
    seen.insert(lua_topointer(L, LUA_GLOBALSINDEX));
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX)) {
        const std::string name = key_text(L, -2);
        const std::string kind = luaL_typename(L, -1);
        const bool standard = standard_globals.count(name) != 0;
        if (lua_istable(L, -1) && !seen.count(lua_topointer(L, -1))) {
            // A standard table is walked for the keys the host added to it.
            auto st = standard_tables.find(name);
            api_walk part;
            walk_table(L, "module " + name, "", part, seen, st == standard_tables.end() ? nullptr : &st->second);
            if (!standard || !part.sections.empty()) out.add("globals", name, kind);
            for (const auto& s : part.sections)
                for (const std::string& n : s.second) out.add(s.first, n, part.kinds[s.first + " / " + n]);
        } else if (!standard) {
            out.add("globals", name, kind);
        }
        lua_pop(L, 1);
    }

    // Every typed class: the names of its key table and the names its own
    // lookup answers (`hook_keys`), and a value class's methods table.
    lua_getfield(L, LUA_REGISTRYINDEX, "zor.typetable");
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            const std::string cls = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
            const std::string section = "class " + cls;
            out.sections[section];
            lua_getfield(L, -2, "__class");
            auto* c = static_cast<const zor_qbind_class*>(lua_touserdata(L, -1));
            lua_pop(L, 1);
            if (c) {
                const int n = qbind_class_key_names(c, nullptr, 0);
                std::vector<const char*> names(static_cast<size_t>(n));
                qbind_class_key_names(c, names.data(), n);
                for (const char* k : names) out.add(section, k, "key");
            }
            lua_getfield(L, -2, "__index");
            if (lua_istable(L, -1))
                for (const auto& m : table_keys(L)) out.add(section, m.first, m.second);
            lua_pop(L, 1);
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);

    // The value classes kept out of the type table: their methods all the same.
    for (const char* cls : {"zor.bufx", "zor.wstr"}) {
        lua_getfield(L, LUA_REGISTRYINDEX, cls);
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "__index");
            if (lua_istable(L, -1))
                for (const auto& m : table_keys(L)) out.add(std::string("class ") + cls, m.first, m.second);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }

    for (const char* n : zor_qbind_engine::callback_names) out.add("callbacks engine", n, "callback");
    return out;
}

// The reference's sections: a "### " heading names one, each following line
// "- `name` ..." names one of its names, until the next heading; a line
// "Inherits: SECTION" adds every name of that earlier section.
section_names read_reference(const std::string& text) {
    section_names sections;
    std::istringstream in(text);
    std::string line, current;
    while (std::getline(in, line)) {
        if (line.rfind("### ", 0) == 0) {
            current = line.substr(4);
            while (!current.empty() && (current.back() == ' ' || current.back() == '\r')) current.pop_back();
            sections[current];
        } else if (line.rfind("## ", 0) == 0 || line.rfind("# ", 0) == 0) {
            current.clear();
        } else if (!current.empty() && line.rfind("Inherits: ", 0) == 0) {
            std::string from = line.substr(10);
            while (!from.empty() && (from.back() == ' ' || from.back() == '.' || from.back() == '\r')) from.pop_back();
            auto f = sections.find(from);
            if (f != sections.end()) {
                const std::set<std::string> names = f->second;
                sections[current].insert(names.begin(), names.end());
            } else {
                sections[current].insert("Inherits: " + from);
            }
        } else if (!current.empty() && line.rfind("- `", 0) == 0) {
            const size_t end = line.find('`', 3);
            if (end != std::string::npos) sections[current].insert(line.substr(3, end - 3));
        }
    }
    return sections;
}

// Names in `have` that `want` lacks, one "section / name" each.
std::vector<std::string> missing(const section_names& have, const section_names& want) {
    std::vector<std::string> out;
    for (const auto& s : have) {
        auto w = want.find(s.first);
        if (w == want.end()) {
            out.push_back(s.first + " (the whole section)");
            continue;
        }
        for (const std::string& n : s.second)
            if (!w->second.count(n)) out.push_back(s.first + " / " + n);
    }
    return out;
}

// The fakes stay until the process ends: the engine keeps the table it was
// set up with, and the adapter modules their shared stand-ins.
vtest::fake_platform g_platform;
no_bitmap g_bitmap;

class ApiReferenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = zor_engine::get_instance();
        engine->set_gl(false);  // the fakes have no GL context
        table = g_platform.table();
        table.bitmap = &g_bitmap;
        host = new game_host();
        ASSERT_EQ(engine->set_app(host), 1);
        ASSERT_EQ(engine->init(table, zor_size{960, 640, 0}, 4, 15), 0);
        host->publish();
    }
    void TearDown() override {
        engine->clear_app();
        engine->shutdown();
        delete host;
    }

    zor_engine* engine = nullptr;
    zor_platform_table table;
    game_host* host = nullptr;
};

TEST_F(ApiReferenceTest, EveryPublishedNameHasItsLineAndEveryLineExists) {
    lua_State* L = host->get_state();
    const int top = lua_gettop(L);
    api_walk api = walk_host(L);
    EXPECT_EQ(lua_gettop(L), top);
    // The walk sees what a game sees: the modules of the order, the classes,
    // the adapters and the callbacks.
    for (const char* s : {"module drawable", "module timer", "module wstr", "module inmobi", "module tellum_sdk",
                          "module user_center", "module debugger", "class zor.timer",
                          "class zor.drawable.textual", "globals", "callbacks engine"})
        EXPECT_TRUE(api.sections.count(s)) << s;

    if (const char* dump = std::getenv("VANTREL_API_DUMP")) {
        std::ofstream out(dump);
        for (const auto& s : api.sections) {
            out << "### " << s.first << "\n";
            for (const std::string& n : s.second) out << "- `" << n << "` " << api.kinds.at(s.first + " / " + n) << "\n";
        }
    }

    const std::string path = vtest::source_dir() + "/docs/script-api.md";
    const std::string text = vtest::read_file(path);
    ASSERT_FALSE(text.empty()) << "cannot read " << path;
    const section_names doc = read_reference(text);

    for (const std::string& m : missing(api.sections, doc)) {
        auto k = api.kinds.find(m);
        ADD_FAILURE() << "missing from docs/script-api.md: " << m
                      << (k == api.kinds.end() ? "" : " (" + k->second + ")");
    }
    for (const std::string& m : missing(doc, api.sections))
        ADD_FAILURE() << "docs/script-api.md names what does not exist: " << m;
}

// The reference reader on a small document of every form it knows.
TEST(ApiReferenceReader, ReadsHeadingsAndListItemsOnly) {
    const section_names got = read_reference(
        "# title\n- `ignored` before any section\n### module timer\ntext `not_a_name`\n- `create` makes one\n"
        "  - `nested` is not a name\n- `stop_all_light`\n## prose\n- `ignored_too`\n### class zor.timer\n"
        "- `on_end` (function)\n### class zor.timer.light\nInherits: class zor.timer\n- `own`\n");
    const section_names want = {{"module timer", {"create", "stop_all_light"}},
                                {"class zor.timer", {"on_end"}},
                                {"class zor.timer.light", {"on_end", "own"}}};
    EXPECT_EQ(got, want);
}

}  // namespace
