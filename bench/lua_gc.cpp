// Collector cost of the engine's Lua core: a collector-heavy workload
// (binary trees and string building) on our core against stock Lua 5.1.5
// from the same tarball; a full collection over 100,000 script userdata
// holding values through their environment tables on both cores (userdata
// now go through the gray list); and the same over 100,000 engine userdata
// whose values are held by zor_lval handles and marked by their class hook.
#include <cstdio>
#include <string>

#include "benchkit.h"
#include "lauxlib.h"
#include "lualib.h"
#include "lua_gc_peer.h"
#include "script/qbind_base.h"
#include "engine/core/zor_ref.h"

namespace {

const char* kWorkload = R"(
local function bottom_up(d)
  if d == 0 then return {} end
  d = d - 1
  return { bottom_up(d), bottom_up(d) }
end
local function check(t)
  if t[1] then return 1 + check(t[1]) + check(t[2]) end
  return 1
end
local n = 0
for i = 1, 6 do n = n + check(bottom_up(14)) end
local parts = {}
for i = 1, 100000 do parts[#parts + 1] = "item" .. i end
local joined = table.concat(parts, ",")
local acc = ""
for i = 1, 3000 do acc = acc .. string.char(65 + i % 26) end
assert(n > 0 and #joined > 0 and #acc == 3000)
)";

struct holder : zor_object_ref {
    const char* get_class_name() const override { return "bench_holder"; }
    zor_lval callback;
};

void holder_mark(global_State* g, zor_qbind_userdata* self) {
    static_cast<holder*>(self->object)->callback.mark(g);
}
void holder_gc(lua_State*, zor_qbind_userdata* self) {
    const zor_ref<holder> gone = qbind_take_counted(static_cast<holder*>(self->object));
    self->object = nullptr;
}
const zor_qbind_class holder_class = {.name = "bench.holder", .mark = holder_mark, .gc = holder_gc};
int new_holder(lua_State* L) {
    zor_ref<holder> h(new holder);
    h->callback = zor_lval::from_stack(L, 1);
    qbind_push_object(L, h.get(), &holder_class);
    h.detach();  // the userdata's reference, taken back by its gc hook
    return 1;
}

lua_State* engine_udata_open(int n) {
    lua_State* L = qbind_open_state();
    luaL_openlibs(L);
    qbind_register_class(L, &holder_class);
    lua_register(L, "new_holder", new_holder);
    lua_pushinteger(L, n);
    lua_setglobal(L, "N");
    luaL_dostring(L, "keep = {} for i = 1, N do keep[i] = new_holder(function() return i end) end");
    lua_gc(L, LUA_GCCOLLECT, 0);
    return L;
}

// Best times of two runs measured in alternation, so load from elsewhere on
// the machine falls on both alike.
template <typename A, typename B>
void best_alternating(A a, B b, int rounds, double* best_a, double* best_b) {
    *best_a = *best_b = 1e300;
    for (int i = 0; i < rounds; ++i) {
        double ta = vbench::best_seconds(a, 1);
        double tb = vbench::best_seconds(b, 1);
        if (ta < *best_a) *best_a = ta;
        if (tb < *best_b) *best_b = tb;
    }
}

}  // namespace

int main() {
    double ours = 0, stock = 0;
    best_alternating([] { ours_lua::run_script(kWorkload); }, [] { stock_lua::run_script(kWorkload); }, 9,
                     &ours, &stock);
    vbench::report("lua trees+strings (our core)", ours, stock, "stock 5.1.5");

    const int n = 100000;
    void* S = stock_lua::udata_open(n);
    void* O = ours_lua::udata_open(n);
    double ours_plain = 0, stock_plain = 0;
    best_alternating([&] { ours_lua::udata_collect(O); }, [&] { stock_lua::udata_collect(S); }, 9,
                     &ours_plain, &stock_plain);
    vbench::report("full gc, 100k script userdata+env", ours_plain, stock_plain, "stock 5.1.5");
    ours_lua::udata_close(O);

    lua_State* L = engine_udata_open(n);
    double ours_gc = 0, stock_gc = 0;
    best_alternating([&] { lua_gc(L, LUA_GCCOLLECT, 0); }, [&] { stock_lua::udata_collect(S); }, 9,
                     &ours_gc, &stock_gc);
    vbench::report("full gc, 100k engine userdata+values", ours_gc, stock_gc, "stock udata+env");
    qbind_close_state(L);
    stock_lua::udata_close(S);
    return 0;
}
