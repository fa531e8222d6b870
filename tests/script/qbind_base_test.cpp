// Class registration, engine userdata and the stack operations, checked from
// scripts through small test bindings.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "lauxlib.h"
#include "lualib.h"
#include "script/qbind_base.h"
#include "script_kit.h"
#include "engine/core/zor_ref.h"

namespace {

// The engine object behind the test classes; the hooks below read and write its two fields through
// the userdata's object pointer.
struct point {
    int x, y;
};

// Counts of hook calls, reset in SetUp, that show when the binding reaches a hook and when it
// answers without one.
int g_eq_calls = 0;
int g_index_calls = 0;
int g_mark_calls = 0;
int g_gc_calls = 0;

// Equal when both coordinates match, so p1 and p2, distinct objects at (1, 2), compare equal.
int point_eq(zor_qbind_userdata* a, zor_qbind_userdata* b) {
    ++g_eq_calls;
    auto* p = static_cast<point*>(a->object);
    auto* q = static_cast<point*>(b->object);
    return p->x == q->x && p->y == q->y;
}
// Keys arrive as text, so a script's [1] is the key "1"; any other key, the empty one included,
// gives nil.
int point_index(lua_State* L, zor_qbind_userdata* self, const zorcstringref& key) {
    ++g_index_calls;
    auto* p = static_cast<point*>(self->object);
    if (key == "x") return qbind_push_sint(L, p->x);
    if (key == "y") return qbind_push_sint(L, p->y);
    if (key == "1") return qbind_push_cstr(L, "key one");
    return qbind_push_nil(L);
}
// value is the stack index of the assigned value; keys other than x and y change nothing.
void point_newindex(lua_State* L, zor_qbind_userdata* self, const zorcstringref& key, int value) {
    auto* p = static_cast<point*>(self->object);
    if (key == "x") p->x = qbind_to_sint(L, value);
    if (key == "y") p->y = qbind_to_sint(L, value);
}
int point_tostring(lua_State* L, zor_qbind_userdata* self) {
    auto* p = static_cast<point*>(self->object);
    lua_pushfstring(L, "point(%d,%d)", p->x, p->y);
    return 1;
}
// Counts collector traversals; ForgedUserdataIsNotAnEngineObject tells real and forged objects
// apart by it.
void point_mark(global_State*, zor_qbind_userdata*) { ++g_mark_calls; }
// Empties the object pointer, the state ObjectsAfterTheirGcHook sets up by hand.
void point_gc(lua_State*, zor_qbind_userdata* self) {
    ++g_gc_calls;
    self->object = nullptr;
}

const zor_qbind_class point_class = {
    .name = "test.point",
    .eq = point_eq,
    .index = point_index,
    .newindex = point_newindex,
    .mark = point_mark,
    .gc = point_gc,
    .tostring = point_tostring,
};
// No hooks but an index hook.
const zor_qbind_class plain_class = {.name = "test.plain", .index = point_index};
// The same name as point_class, no hooks.
const zor_qbind_class shadow_class = {.name = "test.point"};

// p1 and p2 are equal for the eq hook and p3 differs; SetUp restores p1 and p3 since scripts write
// to them.
point p1{1, 2}, p2{1, 2}, p3{5, 6}, plain_obj{0, 0};

int lua_point(lua_State* L) {
    int which = static_cast<int>(luaL_checkinteger(L, 1));
    // 1 gives p1, 2 gives p2 and any other number p3, so point(3).y is 6.
    point* p = which == 1 ? &p1 : which == 2 ? &p2 : &p3;
    return qbind_push_object(L, p, &point_class);
}
int lua_plain(lua_State* L) { return qbind_push_object(L, &plain_obj, &plain_class); }
int lua_shadow(lua_State* L) { return qbind_push_object(L, &p1, &shadow_class); }
int lua_typename(lua_State* L) {
    // The class name for engine objects and a fixed word for other values, "none" when there is no
    // argument.
    zorcstring name = qbind_type_name(L, 1);
    return qbind_push_cstrref(L, name);
}
int lua_need_positive(lua_State* L) {
    // A failed check raises a bad argument error for argument 1 with the given text; called
    // through pcall the function's name shows as '?'.
    qbind_arg_check(L, qbind_to_sint(L, 1) > 0, 1, "positive expected");
    return qbind_push_bool(L, true);
}
int lua_opt_int(lua_State* L) {
    int v = 0;
    // Present only when there is an argument; absent and nil both take the default -7, the string
    // '12' is converted, and a table or userdata raises an error naming the type found.
    qbind_read_sint_opt(L, lua_gettop(L) >= 1, 1, &v, -7);
    return qbind_push_sint(L, v);
}
int lua_read_u(lua_State* L) {
    unsigned int v = 0;
    // False when the argument is absent; a string raises instead, and 4000000000 fits the unsigned
    // read.
    if (!qbind_read_uint(L, 1, &v)) return qbind_push_cstr(L, "absent");
    return qbind_push_uint(L, v);
}
int lua_point_x(lua_State* L) {
    // Null for an object of another class, a table or a forged buffer, which the script sees as
    // nil.
    auto* p = static_cast<point*>(qbind_get_object(L, 1, &point_class));
    return p ? qbind_push_sint(L, p->x) : qbind_push_nil(L);
}
// A script buffer of the record's length whose bytes copy an engine userdata.
int lua_forge(lua_State* L) {
    // The fields are the magic, the class, the object p3 and two nulls, laid into an ordinary
    // userdata of the same size.
    zor_qbind_userdata fake{QBIND_USERDATA_MAGIC, &point_class, &p3, nullptr, nullptr};
    void* p = lua_newuserdata(L, sizeof fake);
    std::memcpy(p, &fake, sizeof fake);
    return 1;
}

class BaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both classes are registered before any function can push their objects; counters and the
        // written points are reset for each test.
        L = qbind_open_state();
        luaL_openlibs(L);
        qbind_register_class(L, &point_class);
        qbind_register_class(L, &plain_class);
        const luaL_Reg fns[] = {
            {"point", lua_point}, {"plain", lua_plain}, {"shadow", lua_shadow},
            {"typename", lua_typename}, {"need_positive", lua_need_positive},
            {"opt_int", lua_opt_int}, {"read_u", lua_read_u}, {"point_x", lua_point_x},
            {"forge", lua_forge}, {nullptr, nullptr}};
        for (const luaL_Reg* r = fns; r->name; ++r) lua_register(L, r->name, r->func);
        g_eq_calls = g_index_calls = g_mark_calls = g_gc_calls = 0;
        p1 = {1, 2};
        p3 = {5, 6};
    }
    void TearDown() override { qbind_close_state(L); }

    // The value of a Lua expression as text ("error: ..." when it raises);
    // the stack top is the same before and after.
    std::string eval(const std::string& expr) { return vtest::eval_text(L, expr); }

    lua_State* L = nullptr;
};

TEST_F(BaseTest, ScriptViewOfRegisteredClasses) {
    struct { const char* expr; const char* expected; } cases[] = {
        {"type(point(1))", "userdata"},
        {"point(1).x", "1"},
        {"point(3).y", "6"},
        {"point(1).missing", "nil"},
        {"point(1)[1]", "key one"},  // number keys arrive as text
        {"point(1)['']", "nil"},
        {"tostring(point(3))", "point(5,6)"},
        {"(function() local p = point(3) p.x = 9 local v = p.x p.x = 5 return v end)()", "9"},
        {"point(1) == point(2)", "true"},     // eq hook: same coordinates
        {"point(1) == point(3)", "false"},
        {"point(1) == plain()", "false"},     // other class: no hook
        {"plain().x", "0"},
        {"pcall(function() plain().x = 1 end)", "false"},  // no __newindex
        {"typename(point(1))", "test.point"},
        {"typename(nil)", "nil"},
        {"typename()", "none"},
        {"typename(true)", "bool"},
        {"typename(1)", "number"},
        {"typename('s')", "cstring"},
        {"typename({})", "table"},
        {"typename(print)", "function"},
        {"typename(coroutine.create(function() end))", "threed"},
        {"typename(newproxy())", "unknown"},
        {"typename(newproxy(true))", "unknown"},
        {"point_x(point(3))", "5"},
        {"point_x(plain())", "nil"},
        {"point_x({})", "nil"},
        {"point_x(forge())", "nil"},
        {"pcall(need_positive, 3)", "true"},
        {"select(2, pcall(need_positive, 0))", "bad argument #1 to '?' (positive expected)"},
        {"need_positive(0)", "error: [string \"return tostring(need_positive(0))\"]:1: bad argument #1 to 'need_positive' (positive expected)"},
        {"opt_int('12')", "12"},
        {"opt_int()", "-7"},
        {"opt_int(nil)", "-7"},
        {"opt_int({})", "error: [qbind_base] read sint index 1 expect sint, got table"},
        {"opt_int(point(1))", "error: [qbind_base] read sint index 1 expect sint, got test.point"},
        {"read_u(4000000000)", "4000000000"},
        {"read_u()", "absent"},
        {"read_u('x')", "error: [string \"return tostring(read_u('x'))\"]:1: bad argument #1 to 'read_u' (number expected, got string)"},
    };
    // Each expression goes through eval, so errors show as text: with the chunk name for argument
    // errors, with the binding's own prefix for failed reads.
    for (const auto& c : cases) EXPECT_EQ(eval(c.expr), c.expected) << c.expr;
}

TEST_F(BaseTest, EqualityShortcutsAndHookCalls) {
    g_eq_calls = 0;
    // point(1) pushes p1 both times.
    EXPECT_EQ(eval("point(1) == point(1)"), "true");  // same object twice: no hook
    // Different classes answer false without the hook as well.
    EXPECT_EQ(eval("point(1) == plain()"), "false");
    EXPECT_EQ(g_eq_calls, 0);
    EXPECT_EQ(eval("point(1) == point(2)"), "true");
    // Only the comparison of two distinct objects of one class reaches the hook.
    EXPECT_EQ(g_eq_calls, 1);
}

// A class that lists its hook keys: only those reach its hooks (so the list
// is the whole set), and the list is what the class's key names give.
TEST_F(BaseTest, HookKeysAreTheOnlyNamesTheHooksSee) {
    // The list ends with a null entry.
    static const char* const keys[] = {"x", "loop_count", nullptr};
    static const zor_qbind_class listed = {
        .name = "test.listed",
        .index = point_index,
        .newindex = point_newindex,
        .hook_keys = keys,
    };
    qbind_register_class(L, &listed);
    point q{3, 4};
    qbind_push_object(L, &q, &listed);
    lua_setglobal(L, "q");

    EXPECT_EQ(eval("q.x"), "3");
    // Reset after q.x, the one listed read, so the count covers only the reads that follow.
    g_index_calls = 0;
    // point_index answers "y" and "1", but they are not listed.
    EXPECT_EQ(eval("q.y"), "nil");
    EXPECT_EQ(eval("q[1]"), "nil");
    EXPECT_EQ(eval("q.X"), "nil");  // the first character as written
    EXPECT_EQ(g_index_calls, 0);
    // The write to the unlisted y is dropped and x, listed, is written.
    EXPECT_EQ(eval("(function() q.y = 9 q.x = 7 return 0 end)()"), "0");
    EXPECT_EQ(q.y, 4);
    EXPECT_EQ(q.x, 7);
    // The rest of a listed name in any ASCII case reaches the hook.
    EXPECT_EQ(eval("q.loop_COUNT"), "nil");
    // The hook is reached, and point_index, knowing no such key, gives nil.
    EXPECT_EQ(g_index_calls, 1);
    EXPECT_TRUE(qbind_hook_takes_key(&listed, "loop_Count", 10));
    // The underscore counts, so "loopCount" matches no listed name; the length is taken as given,
    // so "x\0y" of length 3 is not "x".
    EXPECT_FALSE(qbind_hook_takes_key(&listed, "loopCount", 9));
    EXPECT_FALSE(qbind_hook_takes_key(&listed, "x\0y", 3));
    EXPECT_TRUE(qbind_hook_takes_key(&point_class, "anything", 8));  // no list: every name

    const char* names[4] = {};
    // Two names, in list order; a class with no list gives 0.
    ASSERT_EQ(qbind_class_key_names(&listed, names, 4), 2);
    EXPECT_STREQ(names[0], "x");
    EXPECT_STREQ(names[1], "loop_count");
    EXPECT_EQ(qbind_class_key_names(&point_class, nullptr, 0), 0);
    // Cleared and collected while q, the local the userdata points to, is still alive.
    lua_pushnil(L);
    lua_setglobal(L, "q");
    lua_gc(L, LUA_GCCOLLECT, 0);
}

TEST_F(BaseTest, ClassMetatables) {
    int top = lua_gettop(L);
    luaL_getmetatable(L, "test.point");
    ASSERT_TRUE(lua_istable(L, -1));
    // __class holds the class record as a pointer and __classname its name.
    lua_getfield(L, -1, "__class");
    EXPECT_EQ(lua_touserdata(L, -1), &point_class);
    lua_getfield(L, -2, "__classname");
    EXPECT_STREQ(lua_tostring(L, -1), "test.point");
    lua_settop(L, top);

    luaL_getmetatable(L, "test.plain");
    // plain_class sets only an index hook, so of these only __index is present, as a C function.
    for (const char* absent : {"__eq", "__newindex", "__gc", "__tostring"}) {
        lua_getfield(L, -1, absent);
        EXPECT_TRUE(lua_isnil(L, -1)) << absent;
        lua_pop(L, 1);
    }
    lua_getfield(L, -1, "__index");
    EXPECT_TRUE(lua_iscfunction(L, -1));
    lua_settop(L, top);

    // Registering again under the same name keeps the table and its type
    // name; hooks that are set are replaced, the others stay.
    luaL_getmetatable(L, "test.point");
    const void* before = lua_topointer(L, -1);
    lua_pop(L, 1);
    qbind_register_class(L, &shadow_class);
    // Registering leaves the stack as it found it.
    EXPECT_EQ(lua_gettop(L), top);
    luaL_getmetatable(L, "test.point");
    EXPECT_EQ(lua_topointer(L, -1), before);
    lua_getfield(L, -1, "__class");
    EXPECT_EQ(lua_touserdata(L, -1), &shadow_class);
    lua_settop(L, top);
    EXPECT_EQ(eval("typename(shadow())"), "test.point");
    // The metatable still has the old __tostring: the object's own class
    // has no hook, so the fallback text is used.
    EXPECT_EQ(eval("tostring(shadow())"), "object class test.point, object: null");
}

TEST_F(BaseTest, ForgedUserdataIsNotAnEngineObject) {
    // Right length, right magic, even the class metatable: still refused.
    EXPECT_EQ(eval("(function() local f = forge() debug.setmetatable(f, debug.getregistry()['test.point']) return f.x end)()"), "nil");
    // The index hook never saw the forged value.
    EXPECT_EQ(g_index_calls, 0);
    lua_forge(L);
    // Each lookup refuses the forged value on the stack as well.
    EXPECT_EQ(qbind_get_userdata(L, -1), nullptr);
    EXPECT_FALSE(qbind_is_object(L, -1, &point_class));
    EXPECT_EQ(qbind_get_object_by_name(L, -1, "test.point"), nullptr);
    g_mark_calls = 0;
    lua_setglobal(L, "forged");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(g_mark_calls, 0);  // traversed, but no hook called

    qbind_push_object(L, &p3, &point_class);
    lua_setglobal(L, "real");
    lua_gc(L, LUA_GCCOLLECT, 0);
    // The one real object reached by the collection calls the mark hook once.
    EXPECT_EQ(g_mark_calls, 1);
}

TEST_F(BaseTest, ObjectsAfterTheirGcHook) {
    qbind_push_object(L, &p1, &point_class);
    zor_qbind_userdata* u = qbind_get_userdata(L, -1);
    ASSERT_NE(u, nullptr);
    // self is the collector object of the userdata itself.
    EXPECT_EQ(u->self, qbind_to_gcobject(L, -1));
    u->object = nullptr;  // what a gc hook does
    lua_setglobal(L, "emptied");
    EXPECT_EQ(eval("emptied.x"), "nil");
    EXPECT_EQ(g_index_calls, 0);
    EXPECT_EQ(eval("emptied == emptied"), "true");  // raw identity, no metamethod
    lua_pushnil(L);
    lua_setglobal(L, "emptied");
    lua_gc(L, LUA_GCCOLLECT, 0);
    // The gc hook still runs once at collection, though the object pointer is already null.
    EXPECT_EQ(g_gc_calls, 1);
    // A null object pushes nil and still counts one value.
    EXPECT_EQ(qbind_push_object(L, nullptr, &point_class), 1);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
}

// A counted object that says when it is destroyed; its script object gives
// its reference back from the gc hook.
struct counted : zor_object_ref {
    // mgone is set true by the destructor, so the test sees when the last reference goes.
    explicit counted(bool* gone) : mgone(gone) {}
    ~counted() override { *mgone = true; }
    const char* get_class_name() const override { return "test_counted"; }
    bool* mgone;
};
void counted_gc(lua_State*, zor_qbind_userdata* u) {
    // The reference taken back lands in a local holder, which releases it when the hook returns,
    // destroying the object if nothing else holds it.
    const zor_ref<counted> gone = qbind_take_counted(static_cast<counted*>(u->object));
    u->object = nullptr;
}

TEST_F(BaseTest, ACountedObjectIsOwnedByItsScriptObjectOnly) {
    // Registered in this state.
    static const zor_qbind_class made = {.name = "test.counted", .gc = counted_gc};
    // Never registered here: no object is made.
    static const zor_qbind_class stray = {.name = "test.stray", .gc = counted_gc};
    // stray is left unregistered in this state.
    qbind_register_class(L, &made);

    struct row {
        const char* name;
        const zor_qbind_class* klass;
        bool held_outside;  // another holder keeps a reference across the push
        bool object_made;
    };
    const row rows[] = {
        {"new, registered", &made, false, true},
        {"held, registered", &made, true, true},
        {"new, unregistered", &stray, false, false},
        {"held, unregistered", &stray, true, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        bool gone = false;
        auto* c = new counted(&gone);
        // Takes its reference before the push in the held rows; otherwise it stays empty.
        zor_ref<counted> outside(r.held_outside ? c : nullptr);
        // One value is pushed in every row, a userdata only when the class is registered.
        EXPECT_EQ(qbind_push_counted(L, c, r.klass), 1);
        EXPECT_EQ(lua_isuserdata(L, -1) != 0, r.object_made);
        lua_setglobal(L, "obj");
        // Worked for "held, registered": one script reference plus the outside one makes a count
        // of 2.
        const int script_refs = r.object_made ? 1 : 0;
        if (r.held_outside || r.object_made) {
            ASSERT_FALSE(gone);
            EXPECT_EQ(c->get_ref_count(), script_refs + (r.held_outside ? 1 : 0));
        } else {
            EXPECT_TRUE(gone);  // nobody took it: it went at once
        }
        lua_pushnil(L);
        lua_setglobal(L, "obj");
        // Collection runs counted_gc, which gives the script's reference back.
        lua_gc(L, LUA_GCCOLLECT, 0);
        if (r.held_outside) {
            EXPECT_FALSE(gone);
            EXPECT_EQ(c->get_ref_count(), 1);
            outside.reset();
        }
        // Whichever row, no reference is left at the end.
        EXPECT_TRUE(gone);
    }
}

int lib_one(lua_State* L) { return qbind_push_sint(L, 1); }
int lib_upvalue(lua_State* L) {
    // The first upvalue of the closure, "shared" for uplib.up().
    lua_pushvalue(L, lua_upvalueindex(1));
    return 1;
}

// Each operation leaves the stack top where its contract says.
TEST_F(BaseTest, StackBalance) {
    const luaL_Reg lib[] = {{"one", lib_one}, {"up", lib_upvalue}, {nullptr, nullptr}};
    lua_newtable(L);
    lua_setglobal(L, "t");
    struct op {
        const char* name;
        int delta;
        std::function<void()> run;
    };
    op ops[] = {
        {"register_class", 0, [&] { qbind_register_class(L, &point_class); }},
        {"register_value_class", 0, [&] {
             // A class flagged as a value class keeps the same stack balance.
             static const zor_qbind_class fresh = {.name = "test.fresh", .flags = QBIND_CLASS_VALUE};
             qbind_register_class(L, &fresh);
         }},
        {"push_object", 1, [&] { qbind_push_object(L, &p1, &point_class); }},
        {"is_udata", 0, [&] {
             qbind_push_object(L, &p1, &point_class);
             EXPECT_TRUE(qbind_is_udata(L, -1, "test.point"));
             EXPECT_FALSE(qbind_is_udata(L, -1, "test.plain"));
             lua_pop(L, 1);
         }},
        {"type_name", 0, [&] {
             qbind_push_object(L, &p1, &point_class);
             EXPECT_EQ(std::string(qbind_type_name(L, -1).c_str()), "test.point");
             lua_pop(L, 1);
         }},
        {"set_field_negative", 0, [&] {
             qbind_get_global(L, "t");
             qbind_set_field_sint(L, -1, "a", 5);
             qbind_set_field_uint(L, -1, "b", 4000000000u);
             qbind_set_field_number(L, -1, "c", 1.5);
             qbind_set_field_cstr(L, -1, "d", "text");
             // A null text sets nothing, so t.e reads nil.
             qbind_set_field_cstr(L, -1, "e", nullptr);
             // The length keeps the embedded NUL, so #t.f is 4.
             qbind_set_field_string(L, -1, "f", zorcstringref("ab\0c", 4));
             qbind_set_field_pointer(L, -1, "g", &p1);
             qbind_set_field_function(L, -1, "h", lib_one);
             qbind_set_field_library(L, -1, "lib", lib);
             lua_pop(L, 1);
         }},
        {"new_library", 1, [&] { qbind_new_library(L, lib, 0); }},
        {"register_library_upvalue", 0, [&] {
             // The upvalue pushed here is taken by the registration, so the net change is 0.
             qbind_push_cstr(L, "shared");
             qbind_register_library(L, "uplib", lib, 1);
         }},
        {"globals", 0, [&] {
             qbind_set_global_sint(L, "gi", 12);
             qbind_set_global_cstr(L, "gs", "str");
             // Set through plain Lua calls; the results read them back as gk, gn and the
             // registry's rk.
             qbind_push_cstr(L, "gk");
             qbind_push_sint(L, 3);
             lua_settable(L, LUA_GLOBALSINDEX);
             qbind_push_sint(L, 4);
             lua_setglobal(L, "gn");
             qbind_push_cstr(L, "rk");
             qbind_push_sint(L, 5);
             lua_settable(L, LUA_REGISTRYINDEX);
         }},
        {"get_global", 1, [&] { qbind_get_global(L, zorcstringref("gi", 2)); }},
    };
    // Each op runs from a recorded top and the stack is set back after it, so one op's leftovers
    // never shift the next; the fields and globals they set stay for the results below.
    for (auto& o : ops) {
        int top = lua_gettop(L);
        o.run();
        EXPECT_EQ(lua_gettop(L), top + o.delta) << o.name;
        lua_settop(L, top);
    }
    struct { const char* expr; const char* expected; } results[] = {
        {"t.a + t.b + t.c", "4000000006.5"}, {"t.d", "text"}, {"t.e", "nil"},
        {"#t.f", "4"}, {"type(t.g)", "userdata"}, {"t.h()", "1"}, {"t.lib.one()", "1"},
        {"uplib.up()", "shared"}, {"uplib.one()", "1"}, {"gi .. gs .. gk .. gn", "12str34"},
        {"debug.getregistry().rk", "5"},
    };
    for (const auto& r : results) EXPECT_EQ(eval(r.expr), r.expected) << r.expr;
}

TEST_F(BaseTest, ValueReadsAndTests) {
    lua_pushstring(L, "hello");  // 1
    lua_pushnumber(L, 12345);    // 2
    lua_newtable(L);             // 3
    lua_pushstring(L, "42");     // 4
    // start is an offset from 0 and count -1 runs to the end: "hello" from 2 is "llo", from 1 with
    // count 99 is clipped to "ello", start 5 fails, -3 with count 2 gives "he"; 12345 reads as its
    // text; a table, index 0, index 5 above the top and -5 below the bottom fail, while -4 is
    // index 1.
    struct { int index, start, count; bool ok; const char* text; } ranges[] = {
        {1, 2, -1, true, "llo"}, {1, 2, 2, true, "ll"}, {1, -3, 2, true, "he"},
        {1, 1, 99, true, "ello"}, {1, 5, -1, false, ""}, {2, 1, 2, true, "23"},
        {3, 0, -1, false, ""}, {0, 0, -1, false, ""}, {5, 0, -1, false, ""},
        {-4, 0, 1, true, "h"}, {-5, 0, 1, false, ""},
    };
    for (const auto& r : ranges) {
        zorcstring out;
        EXPECT_EQ(qbind_read_cstring_range(L, r.index, out, r.start, r.count), r.ok) << r.index << "," << r.start;
        if (r.ok) {
            EXPECT_STREQ(out.c_str(), r.text) << r.index << "," << r.start;
        }
    }
    EXPECT_TRUE(lua_isnumber(L, 4));
    EXPECT_TRUE(lua_isstring(L, 2));
    EXPECT_TRUE(qbind_is_string(L, 2));
    EXPECT_FALSE(qbind_is_string(L, 3));
    // The string "42" converts to 42; a table has no text, while the number reads as "12345".
    EXPECT_EQ(qbind_to_sint(L, 4), 42);
    EXPECT_EQ(qbind_to_cstr(L, 3), nullptr);
    EXPECT_STREQ(qbind_to_cstr(L, 2), "12345");
    EXPECT_EQ(lua_type(L, 9), LUA_TNONE);
    EXPECT_FALSE(lua_isnil(L, 9));  // absent is not nil
    lua_pushlightuserdata(L, &p1);
    // Light userdata is named "pointer".
    EXPECT_STREQ(qbind_type_name(L, -1).c_str(), "pointer");
    EXPECT_EQ(lua_gettop(L), 5);
    // A count of 3 cuts "abcdef" to "abc" and -1 takes the whole string; a null text and an empty
    // reference each push nil, at 8 and 9.
    qbind_push_cstr_n(L, "abcdef", 3);
    qbind_push_cstr_n(L, "abc", -1);
    qbind_push_cstr_n(L, nullptr, 3);
    qbind_push_cstrref(L, zorcstringref());
    EXPECT_STREQ(lua_tostring(L, 6), "abc");
    EXPECT_STREQ(lua_tostring(L, 7), "abc");
    EXPECT_TRUE(lua_isnil(L, 8));
    EXPECT_TRUE(lua_isnil(L, 9));
}

}  // namespace
