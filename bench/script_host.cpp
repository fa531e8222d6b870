// Calls from Lua into the engine (a property of the engine object, keys of
// the geometry values, a geometry transform, a method of a vertex array)
// against the same work on plain Lua tables in the same state, and one
// engine-to-Lua callback against a bare lua_pcall of the same function.
#include <cstdio>
#include <cstdlib>

#include "benchkit.h"
#include "lauxlib.h"
#include "script/qbind_engine.h"
#include "script/qbind_host.h"

namespace {

const int k_calls = 1000000;

// Compiles a chunk that runs the loop once per call; answers its registry ref.
int compile(lua_State* L, const char* code) {
    if (luaL_loadstring(L, code) != 0) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        std::exit(1);
    }
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

void run(lua_State* L, int ref) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushinteger(L, k_calls);
    if (lua_pcall(L, 1, 0, 0) != 0) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        std::exit(1);
    }
}

void compare(lua_State* L, const char* name, const char* ours, const char* peer, const char* peer_name) {
    int a = compile(L, ours);
    int b = compile(L, peer);
    double t_ours = vbench::best_seconds([&] { run(L, a); });
    double t_peer = vbench::best_seconds([&] { run(L, b); });
    vbench::report(name, t_ours, t_peer, peer_name, k_calls, "calls");
}

}  // namespace

int main() {
    zor_qbind host;
    host.on_init(zor_platform_table());
    lua_State* L = host.get_state();

    compare(L, "property read (engine.time_scale)",
            "local n = ... local e, s = engine, 0 for i = 1, n do s = s + e.time_scale end",
            "local n = ... local e, s = {time_scale = 1}, 0 for i = 1, n do s = s + e.time_scale end",
            "plain table field");

    compare(L, "value key read+write (spot.x)",
            "local n = ... local p = spot.create(1, 2) for i = 1, n do p.x = p.x + 1 end",
            "local n = ... local p = {x = 1, y = 2} for i = 1, n do p.x = p.x + 1 end",
            "plain table field");

    compare(L, "value key read (rect.right)",
            "local n = ... local r, s = rect.create(1, 2, 3, 4), 0 for i = 1, n do s = s + r.right end",
            "local n = ... local r, s = {x = 1, w = 3}, 0 for i = 1, n do s = s + r.x + r.w end",
            "plain table fields");

    compare(L, "geometry (spot:transform(matrix4))",
            "local n = ... local m = matrix4.create_translate_matrix(1, 2, 3) local p = spot.create(1, 2, 3)\n"
            "for i = 1, n do p = p:transform(m) end",
            "local n = ... local m = {1,0,0,0, 0,1,0,0, 0,0,1,0, 1,2,3,1}\n"
            "local function transform(p, m) return {x = m[13] + p.x * m[1] + p.y * m[5] + p.z * m[9],\n"
            " y = m[14] + p.x * m[2] + p.y * m[6] + p.z * m[10], z = m[15] + p.x * m[3] + p.y * m[7] + p.z * m[11]} end\n"
            "local p = {x = 1, y = 2, z = 3} for i = 1, n do p = transform(p, m) end",
            "plain table transform");

    compare(L, "method call (vertexs:set)",
            "local n = ... local v = vertexs.create(4) for i = 1, n do v:set(1, 1, 2, 3, 4, 5) end",
            "local n = ... local v = {{}, {}, {}, {}}\n"
            "function v:set(i, x, y, z, u, w) local t = self[i + 1] t.x, t.y, t.z, t.u, t.v = x, y, z, u, w return 0 end\n"
            "for i = 1, n do v:set(1, 1, 2, 3, 4, 5) end",
            "plain table method");

    // Engine-to-Lua: the host's tick callback against a bare protected call.
    luaL_dostring(L, "ticks = 0 engine.on_tick = function(dt) ticks = ticks + dt end");
    lua_getglobal(L, "engine");
    lua_getfield(L, -1, "on_tick");
    int fn = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    zor_qbind_engine* eo = host.get_engine_object();
    double ours = vbench::best_seconds([&] {
        for (int i = 0; i < k_calls; ++i) eo->call_on_tick(L, 1.0f);
    });
    double peer = vbench::best_seconds([&] {
        for (int i = 0; i < k_calls; ++i) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
            lua_pushnumber(L, 1.0);
            lua_pcall(L, 1, 0, 0);
        }
    });
    vbench::report("engine-to-Lua callback (on_tick)", ours, peer, "bare lua_pcall", k_calls, "calls");
    return 0;
}
