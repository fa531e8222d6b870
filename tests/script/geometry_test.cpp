// The script geometry values: their text forms, keys, constructors,
// transforms, vertex arrays and the engine-side readers.
#include <gtest/gtest.h>

#include <string>

#include "lauxlib.h"
#include "lualib.h"

#include "script/qbind_geometry.h"
#include "script_kit.h"

namespace {

// Fixture giving each test a fresh Lua state with the standard libraries and the geometry
// bindings, closed in TearDown, so no test sees another's globals.
class GeometryTest : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        luaL_openlibs(L);
        // The cases reach spot, size, rect, matrix4 and vertexs as globals, which the standard
        // libraries opened above do not provide.
        qbind_open_geometry(L);
    }
    void TearDown() override { lua_close(L); }

    // Delegates to the kit's eval_text, whose text the cases compare against, such as "nil" for a
    // refused constructor and "true" for a boolean.
    std::string eval(const std::string& expr) { return vtest::eval_text(L, expr); }
    // Pushes the value of a Lua expression.
    void push(const std::string& expr) { ASSERT_EQ(luaL_dostring(L, ("return " + expr).c_str()), 0); }

    lua_State* L = nullptr;
};

// All cases share one state; each builds its own values, and the ones that write do so inside an
// immediately called function, so no case depends on another's result.
TEST_F(GeometryTest, ScriptCases) {
    struct script_case {
        const char* expr;
        const char* expected;
    };
    // Keys are derived from the rect's fields: for rect.create(10, 20, 30, 40), right is x + w =
    // 40 and bottom is y + h = 60. Writing right = 100 sets w to 100 - 10 = 90, and writing bottom
    // = 25 sets h to 25 - 20 = 5.
    const script_case cases[] = {
        // text forms
        {"spot.create(1, 2)", "spot { x:1.000, y:2.000}"},
        {"size.create(3, 4)", "size { w:3.000, h:4.000 }"},
        {"rect.create(1, 2, 3, 4)", "rect{ x:1.000, y:2.000, w:3.000, h:4.000 }"},
        {"matrix4.create_identity_matrix()", "zor.matrix4{ right }"},
        {"matrix4.create_identity_matrix().typename", "zor.matrix4"},
        // constructors
        {"spot.create({x = 1, y = 2}).z", "0"},
        {"spot.create({x = 1, y = 2, z = 'a'})", "nil"},
        {"spot.create({x = 1, y = 2, z = 'a', 5, 6}).x", "5"},
        {"spot.create({7, 8, 9}).z", "9"},
        {"spot.create(1, 'a')", "nil"},
        {"spot.create(1, 2, 3, 4)", "nil"},
        {"spot.create(spot.create(4, 5, 6)).z", "6"},
        {"size.create(1, 2, 3).t", "3"},
        {"size.create({w = 5, h = 6}).height", "6"},
        {"size.create({5, 6, 7}).t", "7"},
        {"size.create()", "nil"},
        {"rect.create(1, 2, 3, 4, 5, 6).t", "6"},
        {"rect.create(spot.create(1, 2, 3), size.create(4, 5, 6)).t", "6"},
        {"rect.create({x = 1, y = 2, w = 3, h = 4, t = 9}).t", "9"},
        {"rect.create({x = 1, y = 2, w = 3, h = 4, t = 'q'})", "nil"},
        {"rect.create({1, 2, 3, 4}).h", "4"},
        {"rect.create(1, 2, 3)", "nil"},
        // keys
        {"rect.create(10, 20, 30, 40).right", "40"},
        {"rect.create(10, 20, 30, 40).bottom", "60"},
        {"(function() local r = rect.create(10, 20, 30, 40) r.right = 100 return r.w end)()", "90"},
        {"(function() local r = rect.create(10, 20, 30, 40) r.bottom = 25 return r.h end)()", "5"},
        {"(function() local r = rect.create(10, 20, 30, 40) r.left = 1 r.top = 2 return r.x + r.y end)()", "3"},
        {"(function() local s = spot.create(1, 2) s.x = 'no' s.q = 3 return s.x end)()", "1"},
        {"(function() local s = size.create(1, 2) s.width = 8 return s.w end)()", "8"},
        {"(function() local s = spot.create(1, 2) s.x = 1e300 return s.x > 1e38 end)()", "true"},
        {"spot.create(1, 2).other", "nil"},
        // names are read as written: no capitals, no number keys, bytes after a NUL ignored
        {"spot.create(1, 2).X", "nil"},
        {"size.create(1, 2).Width", "nil"},
        {"spot.create(1, 2)[1]", "nil"},
        {"spot.create(1, 2)['y\\0z']", "2"},
        {"rect.create(1, 2, 3, 4).top + rect.create(1, 2, 3, 4).left", "3"},
        {"(function() local s = spot.create(1, 2) s.x = '5' s.y = nil return s.x + s.y end)()", "3"},
        {"(function() local s = spot.create(1, 2) s.transform = 1 return type(s.transform) end)()", "function"},
        {"(function() local m = matrix4.create_identity_matrix() m.typename = 3 m.q = 1 return m.typename end)()",
         "zor.matrix4"},
        {"type(matrix4.create_identity_matrix().q)", "nil"},
        // a key function handed a value of another class raises the standard argument error
        {"select(2, pcall(getmetatable(spot.create(1, 2)).__index, size.create(1, 2), 'x')):find('zor.spot "
         "expected') ~= nil",
         "true"},
        {"select(2, pcall(getmetatable(rect.create(1, 2, 3, 4)).__newindex, {}, 'x', 1)):find('zor.rect "
         "expected') ~= nil",
         "true"},
        // transforms
        {"matrix4.create_translate_matrix(5, 0, 0):scale(2, 2, 2).typename", "zor.matrix4"},
        {"spot.create(1, 0, 0):transform(matrix4.create_translate_matrix(5, 0, 0):scale(2, 2, 2)).x", "7"},
        {"spot.create(1, 0, 0):transform(matrix4.create_scale_matrix(2, 2, 2):translate(5, 0, 0)).x", "12"},
        {"spot.create(1, 0, 0):transform(matrix4.create_translate_matrix(5, 0, 0) * "
         "matrix4.create_scale_matrix(3, 3, 3)).x",
         "8"},
        {"math.floor(spot.create(1, 0, 0):transform(matrix4.create_rotate_matrix(90, 0, 0, 1)).y + 0.5)", "1"},
        {"math.floor(spot.create(1, 0, 0):transform(matrix4.create_identity_matrix():rotate(90, 0, 0, 1)).y + "
         "0.5)",
         "1"},
        {"spot.create(1, 2, 3):transform(matrix4.create_zero_matrix()).z", "0"},
        {"spot.create(1, 2, 3):transform({})", "nil"},
        {"select(2, pcall(function() return matrix4.create_identity_matrix():multiply({}) end)):find('zor.matrix4 "
         "expected') ~= nil",
         "true"},
        // vertex arrays
        {"vertexs.create(0)", "nil"},
        {"vertexs.create(-3)", "nil"},
        {"vertexs.create(1e12)", "nil"},
        {"vertexs.create(0/0)", "nil"},
        {"vertexs.create('x')", "nil"},
        {"vertexs.create(4):get(4)", "nil"},
        {"vertexs.create(4):get(-1)", "nil"},
        {"vertexs.create(4):set(-1, {})", "-1"},
        {"vertexs.create(4):set(4, 1, 2)", "-1"},
        {"vertexs.create(4):get(3).u", "0"},
        {"(function() local v = vertexs.create(2) v:set(1, {x = 1, y = 2, u = 'q', v = 5}) local t = v:get(1) "
         "return t.x + t.y + t.u + t.v end)()",
         "8"},
        {"(function() local v = vertexs.create(2) v:set(0, 1, 2, 3, 4) return v:get(0).v + v:get(0).u end)()",
         "4"},
    };
    // Each case compares the printed value with the expected text and names the expression when
    // they differ; EXPECT lets the remaining cases run after a mismatch.
    for (const script_case& c : cases) EXPECT_EQ(eval(c.expr), c.expected) << c.expr;
    // After every case, including refused constructors and raised argument errors, nothing is left
    // on the Lua stack.
    EXPECT_EQ(lua_gettop(L), 0);
}

// Contrasts the strict to_ readers with the lenient read_ readers on plain tables and geometry
// objects, and checks what a wrong type gives back.
TEST_F(GeometryTest, EngineSideReaders) {
    zor_spot s;
    push("{1, 2}");
    EXPECT_FALSE(qbind_to_spot(L, -1, s));  // three components are required
    // The same two-element table that to_spot refused is accepted here, and the missing z is
    // filled with 0.
    ASSERT_TRUE(qbind_read_spot(L, -1, s));
    EXPECT_EQ(s.x, 1.0f);
    EXPECT_EQ(s.y, 2.0f);
    EXPECT_EQ(s.z, 0.0f);
    lua_pop(L, 1);

    push("{x = 1, y = 2, z = 3}");
    ASSERT_TRUE(qbind_to_spot(L, -1, s));
    EXPECT_EQ(s.z, 3.0f);
    lua_pop(L, 1);

    // A rect object gives all six components, depth and z included.
    zor_rect r;
    push("rect.create(1, 2, 3, 4, 5, 6)");
    ASSERT_TRUE(qbind_is_rect(L, -1));
    // With six arguments the order is x, y, z, width, height, depth: 3 lands in z, 4 in width and
    // 6 in depth.
    ASSERT_TRUE(qbind_to_rect(L, -1, r));
    EXPECT_EQ(r.z, 3.0f);
    EXPECT_EQ(r.width, 4.0f);
    EXPECT_EQ(r.depth, 6.0f);
    lua_pop(L, 1);
    // z is set to 9 first, so the check on the next table shows that to_rect writes 0 for a
    // missing z instead of keeping the old value.
    r.z = 9;
    push("{x = 1, y = 2, w = 3, h = 4}");
    ASSERT_TRUE(qbind_to_rect(L, -1, r));
    EXPECT_EQ(r.z, 0.0f);
    EXPECT_EQ(r.height, 4.0f);
    lua_pop(L, 1);

    zor_size z;
    push("{w = 5, h = 6, t = 7}");
    // to_size ignores the t key, so d comes out 0 even though the table holds t = 7; read_size3
    // below reads t into d.
    ASSERT_TRUE(qbind_to_size(L, -1, z));
    EXPECT_EQ(z.d, 0.0f);
    ASSERT_TRUE(qbind_read_size3(L, -1, z));
    EXPECT_EQ(z.d, 7.0f);
    lua_pop(L, 1);
    push("'text'");
    // A string fails both the size and the rect readers, which report this with false.
    EXPECT_FALSE(qbind_to_size(L, -1, z));
    EXPECT_FALSE(qbind_read_rect(L, -1, r));
    lua_pop(L, 1);

    zor_matrix4f m = zor_matrix4f::make_translate(1, 2, 3);
    qbind_push_matrix4(L, m);
    EXPECT_TRUE(qbind_is_matrix4(L, -1));
    // The matrix read back compares equal to the one pushed.
    EXPECT_EQ(qbind_get_matrix4(L, -1), m);
    // get_spot returns a value rather than a success flag, so the only check on a wrong type is
    // its zeroed x.
    EXPECT_EQ(qbind_get_spot(L, -1).x, 0.0f);  // not a spot
    lua_pop(L, 1);

    zor_vertex data[3] = {};
    data[2].x = 42;
    // Wraps the three-element array with its count; index 2 holds the only nonzero x.
    zor_vertices v(data, 3);
    qbind_push_vertexs(L, v);
    // setglobal pops the pushed value, which leaves the stack empty for the final check.
    lua_setglobal(L, "vv");
    data[2].x = 0;  // the script value holds its own copy
    EXPECT_EQ(eval("vv:get(2).x"), "42");
    EXPECT_EQ(lua_gettop(L), 0);
}

}  // namespace
