// Script access to nodes: 1,000,000 reads and writes of node.x (a container
// and a rectangle) against the same on a plain Lua table, and creating and dropping 100,000 containers
// with a full collection against creating and dropping 100,000 tables that
// carry a collection hook (a userdata with __gc inside each table), each in
// the same run on the same state.
#include <cstdio>

#include "benchkit.h"
#include "lauxlib.h"
#include "lualib.h"
#include "script/qbind_drawable.h"

namespace {

void run(lua_State* L, const char* chunk) {
    if (luaL_dostring(L, chunk) != 0) {
        std::fprintf(stderr, "bench: %s\n", lua_tostring(L, -1));
        lua_pop(L, 1);
    }
}

}  // namespace

int main() {
    lua_State* L = qbind_open_state();
    luaL_openlibs(L);
    qbind_open_register(L);
    qbind_open_drawable(L);
    run(L, R"lua(
node = drawable.create_container()
leaf = drawable.create_rectangle(0, 0, 26, 37, 0, 0xffffffff)
plain = {x = 0}
function access(o)
  for i = 1, 1000000 do o.x = o.x + 1 end
end
function create_nodes()
  for i = 1, 100000 do local n = drawable.create_container() n.x = i end
  collectgarbage("collect")
end
local hook = {__gc = function() end}
function create_tables()
  for i = 1, 100000 do
    local u = newproxy(true)
    getmetatable(u).__gc = hook.__gc
    local t = {x = i, u = u}
  end
  collectgarbage("collect")
end
)lua");

    auto call = [L](const char* fn, const char* arg) {
        lua_getglobal(L, fn);
        int n = 0;
        if (arg) {
            lua_getglobal(L, arg);
            n = 1;
        }
        if (lua_pcall(L, n, 0, 0) != 0) {
            std::fprintf(stderr, "bench: %s\n", lua_tostring(L, -1));
            lua_pop(L, 1);
        }
    };
    double ours = vbench::best_seconds([&] { call("access", "node"); }, 3);
    double peer = vbench::best_seconds([&] { call("access", "plain"); }, 3);
    vbench::report("node.x read+write x1e6", ours, peer, "plain table", 1e6, "accesses");
    ours = vbench::best_seconds([&] { call("access", "leaf"); }, 3);
    peer = vbench::best_seconds([&] { call("access", "plain"); }, 3);
    vbench::report("rectangle.x read+write x1e6", ours, peer, "plain table", 1e6, "accesses");
    ours = vbench::best_seconds([&] { call("create_nodes", nullptr); }, 3);
    peer = vbench::best_seconds([&] { call("create_tables", nullptr); }, 3);
    vbench::report("create+drop 1e5 nodes, full collection", ours, peer, "tables with __gc", 1e5, "objects");
    qbind_close_state(L);
    return 0;
}
