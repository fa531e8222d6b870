// Key tables: how registration merges a class's keys over its parent's and
// how an access finds its entry (spellings, bytes after a NUL, the class
// store asked first for stored keys), on a small class family of the test's
// own; and every documented key of the drawable classes read and written
// from a script, one table of cases.
#include <gtest/gtest.h>

#include <string>

#include "lauxlib.h"
#include "lualib.h"
#include "script/lua/lua_host.h"
#include "script/qbind_drawable.h"
#include "script/qbind_geometry.h"

namespace {

// ---- the mechanics --------------------------------------------------------------

struct thing {
    // The getters read this back with an offset: 1000 + a from the parent's getter and 2000 + a
    // from the child's. set_over makes it -1, which is the sign store_index checks.
    int a = 0;
    // Counts the calls of store_index, so a test can tell whether a read asked the class store.
    int stored_reads = 0;
};

// Every userdata made in this file carries a thing as its object.
thing* thing_of(zor_qbind_userdata* u) { return static_cast<thing*>(u->object); }

// The parent and child getters differ only by their offset, so a read of 2005 shows that the
// child's getter ran.
int get_a_parent(lua_State* L, zor_qbind_userdata* u, const zorcstringref&) {
    return qbind_push_sint(L, 1000 + thing_of(u)->a);
}
int get_a_child(lua_State* L, zor_qbind_userdata* u, const zorcstringref&) {
    return qbind_push_sint(L, 2000 + thing_of(u)->a);
}
// qbind_to_sint converts the script value at stack index v, so a numeric string written to a is
// made a number here; the '8' write below relies on this.
void set_a(lua_State* L, zor_qbind_userdata* u, const zorcstringref&, int v) { thing_of(u)->a = qbind_to_sint(L, v); }
int get_key_text(lua_State* L, zor_qbind_userdata*, const zorcstringref& key) {
    return qbind_push_cstr_n(L, key.get_data(), key.get_length());
}

// The class store: reads of "over" answer "stored" once it was written.
int store_index(lua_State* L, zor_qbind_userdata* u, const zorcstringref& key) {
    // Returning 0 pushes nothing and lets the lookup go on to the key's getter. "over" is answered
    // from here only after set_over has made a negative.
    ++thing_of(u)->stored_reads;
    if (key == "over" && thing_of(u)->a < 0) return qbind_push_cstr(L, "stored");
    return 0;
}
// Every write that reaches the store leaves its key in the global stored_key; key data that is
// null is pushed as an empty string.
void store_newindex(lua_State* L, zor_qbind_userdata*, const zorcstringref& key, int) {
    lua_pushlstring(L, key.get_data() ? key.get_data() : "", key.get_length());
    lua_setglobal(L, "stored_key");
}
void set_over(lua_State*, zor_qbind_userdata* u, const zorcstringref&, int) { thing_of(u)->a = -1; }

// Each entry holds a name, getter, setter and flags, and a null name ends the table. In the cases,
// QBIND_KEY_FOLD_GET lets other spellings of "fold" find the getter but not the setter. A write to
// "ro" leaves a unchanged. QBIND_KEY_STORED makes reads of "over" ask the class store before the
// getter.
const zor_qbind_key parent_keys[] = {
    {"a", get_a_parent, set_a, 0},
    {"fold", get_key_text, set_a, QBIND_KEY_FOLD_GET},
    {"ro", get_key_text, qbind_key_read_only, 0},
    {"over", get_key_text, set_over, QBIND_KEY_STORED},
    {nullptr, nullptr, nullptr, 0},
};
// The child's "a" has no setter, so the merge keeps the parent's set_a under the child's getter.
// "b" has no setter anywhere, so writes to b and to its folded spellings go to the class store.
const zor_qbind_key child_keys[] = {
    {"a", get_a_child, nullptr, 0},
    {"b", get_key_text, nullptr, QBIND_KEY_FOLD_SET},
    {nullptr, nullptr, nullptr, 0},
};

// Designated initializers leave every other member of zor_qbind_class zero.
const zor_qbind_class parent_class = {.name = "test.parent", .keys = parent_keys};
// Only the child has store hooks, and it names the parent whose keys it merges over.
const zor_qbind_class child_class = {
    .name = "test.child",
    .index = store_index,
    .newindex = store_newindex,
    .parent = &parent_class,
    .keys = child_keys,
};

// Registers the parent and then the child, pushes object as a child and publishes it as the global
// o; TearDown closes the state.
class KeyTables : public ::testing::Test {
protected:
    void SetUp() override {
        L = qbind_open_state();
        luaL_openlibs(L);
        qbind_register_class(L, &parent_class);
        qbind_register_class(L, &child_class);
        qbind_push_object(L, &object, &child_class);
        lua_setglobal(L, "o");
    }
    void TearDown() override { qbind_close_state(L); }
    // Wraps the expression in return tostring(...) so every result compares as text, with nil as
    // "nil". A load or run error comes back as "error: " plus its message, and the stack is
    // emptied either way.
    std::string eval(const std::string& expression) {
        std::string code = "return tostring(" + expression + ")";
        if (luaL_dostring(L, code.c_str()) != 0) {
            std::string e = lua_tostring(L, -1);
            lua_settop(L, 0);
            return "error: " + e;
        }
        std::string out = lua_tostring(L, -1);
        lua_settop(L, 0);
        return out;
    }
    lua_State* L = nullptr;
    thing object;
};

// Builds a fixed text for each length from 'a' + (i * 7) % 26, so n = 5 gives "ahovc".
// qbind_string_at must return the bytes and length together with a hash equal to qbind_string_hash
// over the same bytes.
TEST_F(KeyTables, LuaHashIsTheTableHash) {
    for (size_t n : {0, 1, 5, 31, 32, 33, 64, 200}) {
        std::string text;
        for (size_t i = 0; i < n; ++i) text.push_back(static_cast<char>('a' + (i * 7) % 26));
        lua_pushlstring(L, text.data(), text.size());
        size_t length = 0;
        unsigned int hash = 0;
        const char* data = qbind_string_at(L, -1, &length, &hash);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(length, n);
        EXPECT_EQ(qbind_string_hash(text.data(), text.size()), hash) << n;
        lua_pop(L, 1);
    }
    // A number on the stack is not converted, so qbind_string_at answers null.
    lua_pushnumber(L, 12);
    size_t length = 0;
    unsigned int hash = 0;
    EXPECT_EQ(qbind_string_at(L, -1, &length, &hash), nullptr) << "numbers are no strings";
    lua_pop(L, 1);
}

// Each case looks a spelling up in the child's merged table and checks the getter, the setter and
// the stored flag found. "fOLD" finds the getter by folding but no setter, and is marked stored so
// its writes go to the class store. "b" is stored because neither class gives it a setter, and an
// empty key finds nothing.
TEST_F(KeyTables, MergedOverTheParentPerSpelling) {
    struct find_case {
        const char* key;
        bool found;
        zor_qbind_key_get get;
        zor_qbind_key_set set;
        bool stored;
    };
    const find_case cases[] = {
        {"a", true, get_a_child, set_a, false},          // own getter, parent's setter
        {"A", false, nullptr, nullptr, false},           // the first letter is exact
        {"fold", true, get_key_text, set_a, false},
        {"fOLD", true, get_key_text, nullptr, true},     // folded read only: a write goes to the store
        {"ro", true, get_key_text, qbind_key_read_only, false},
        {"rO", false, nullptr, nullptr, false},          // no folded getter or setter
        {"over", true, get_key_text, set_over, true},
        {"b", true, get_key_text, nullptr, true},
        {"bx", false, nullptr, nullptr, false},
        {"", false, nullptr, nullptr, false},
    };
    for (const find_case& c : cases) {
        // hit is zeroed on every pass so members that a lookup leaves unset stay null.
        zor_qbind_key_hit hit{};
        ASSERT_EQ(qbind_find_key(&child_class, zorcstringref(c.key), &hit), c.found) << c.key;
        if (!c.found) continue;
        EXPECT_EQ(hit.get, c.get) << c.key;
        EXPECT_EQ(hit.set, c.set) << c.key;
        EXPECT_EQ(hit.stored, c.stored) << c.key;
    }
    // Registering the child must leave the parent's own lookups unchanged.
    zor_qbind_key_hit hit{};
    ASSERT_TRUE(qbind_find_key(&parent_class, zorcstringref("a"), &hit));
    EXPECT_EQ(hit.get, get_a_parent) << "the parent's own table is untouched";
}

// The cases run in order and share the object. a becomes 5 in the second case and stays 5 through
// the write to "ro". Writing "over" runs set_over and makes a -1, after which the store answers
// "stored".
TEST_F(KeyTables, AccessFromScripts) {
    struct access_case {
        const char* expression;
        const char* expected;
    };
    const access_case cases[] = {
        {"o.a", "2000"},
        {"(function() o.a = 5 return o.a end)()", "2005"},
        {"o['a\\0ignored']", "2005"},           // bytes after a NUL take no part
        {"o.fOlD", "fOlD"},                      // the getter sees the key as written
        {"(function() o.fOLD = 9 return stored_key end)()", "fOLD"},
        {"(function() o.ro = 9 return o.a end)()", "2005"},
        {"(function() o.b = 1 return stored_key end)()", "b"},
        {"(function() o.B = 1 return stored_key end)()", "B"},
        {"(function() o.bX = 1 return stored_key end)()", "bX"},
        {"o.unknown", "nil"},
        {"o[12]", "nil"},
        {"o.over", "over"},
        {"(function() o.over = 1 return o.over end)()", "stored"},
    };
    for (const access_case& c : cases) EXPECT_EQ(eval(c.expression), c.expected) << c.expression;
    // After the cases a is -1, so the child's getter gives 2000 - 1 = 1999.
    int before = object.stored_reads;
    EXPECT_EQ(eval("o.a"), "1999");
    EXPECT_EQ(object.stored_reads, before) << "a key with a setter of its own never asks the store";
    // "over" is a stored key, so one more read of it means exactly one more store call.
    EXPECT_EQ(eval("o.over"), "stored");
    EXPECT_EQ(object.stored_reads, before + 1);
}

// ---- number shortcuts taken by the VM ----------------------------------------------

int g_shortcut_gets = 0;
// Both counters are reset before each case and count the calls of fast_get_a and fast_set_a.
int g_shortcut_sets = 0;

// Answers the same 1000 + a as get_a_parent, so taking the shortcut cannot change a result; only
// the counter shows it was taken.
bool fast_get_a(zor_qbind_userdata* u, lua_Number* out) {
    ++g_shortcut_gets;
    *out = 1000 + thing_of(u)->a;
    return true;
}
// The number is truncated to int, the type of a.
bool fast_set_a(zor_qbind_userdata* u, lua_Number v) {
    ++g_shortcut_sets;
    thing_of(u)->a = static_cast<int>(v);
    return true;
}

// The number key "a" sits beside the ordinary key "a" of the same class, whose getter and setter
// give the same results.
const zor_qbind_key fast_keys[] = {{"a", get_a_parent, set_a, 0}, {nullptr, nullptr, nullptr, 0}};
const zor_qbind_number_key fast_number_keys[] = {{"a", fast_get_a, fast_set_a}, {nullptr, nullptr, nullptr}};
const zor_qbind_key slow_keys[] = {{"a", get_a_child, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};

const zor_qbind_class fast_class = {.name = "test.fast", .keys = fast_keys, .number_keys = fast_number_keys};
// Has no keys of its own, so it inherits the key and both of its shortcuts.
const zor_qbind_class fast_child_class = {.name = "test.fast_child", .parent = &fast_class};
// Replaces the getter with get_a_child (2000 + a) and leaves the setter inherited, so only the
// write shortcut still matches what its key does.
const zor_qbind_class slow_child_class = {.name = "test.slow_child", .parent = &fast_class, .keys = slow_keys};

// A read or write through a shortcut answers what the getter or setter would,
// a class overriding the getter loses the inherited shortcut for reads, a
// write of a non-number and a replaced metatable go the long way.
TEST(NumberShortcuts, TakenOnlyWhereTheyStandForTheKey) {
    // This test has its own state with the three classes, one object of each, and a fourth object
    // whose pointer is cleared.
    lua_State* L = qbind_open_state();
    luaL_openlibs(L);
    qbind_register_class(L, &fast_class);
    qbind_register_class(L, &fast_child_class);
    qbind_register_class(L, &slow_child_class);
    thing a, b, c, gone;
    qbind_push_object(L, &a, &fast_class);
    lua_setglobal(L, "fast");
    qbind_push_object(L, &b, &fast_child_class);
    lua_setglobal(L, "child");
    qbind_push_object(L, &c, &slow_child_class);
    lua_setglobal(L, "slow");
    qbind_push_object(L, &gone, &fast_class);
    qbind_get_userdata(L, -1)->object = nullptr;  // as after its gc hook
    lua_setglobal(L, "gone");

    struct access_case {
        const char* code;  // answers one value
        const char* expected;
        int gets;  // shortcut calls it makes
        int sets;
    };
    // The rawequal case reads the value twice, once by calling __index and once as fast.a, but
    // counts one shortcut get; the two reads must give the same value.
    const access_case cases[] = {
        {"fast.a = 5 return fast.a", "1005", 1, 1},
        {"child.a = 6 return child.a", "1006", 1, 1},
        {"slow.a = 7 return slow.a", "2007", 0, 1},          // own getter: the call; inherited setter: the shortcut
        {"fast.a = '8' return fast.a", "1008", 1, 0},         // a string is the setter's to convert
        {"return gone.a", "nil", 0, 0},                        // no object: the long way answers
        {"return rawequal(getmetatable(fast).__index(fast, 'a'), fast.a)", "true", 1, 0},
        {"debug.setmetatable(child, {__index = function() return 'replaced' end}) return child.a", "replaced", 0, 0},
    };
    for (const access_case& t : cases) {
        g_shortcut_gets = g_shortcut_sets = 0;
        // Wrapping the code in a function lets each case hold statements and end with return;
        // tostring turns its one result into text.
        const std::string code = std::string("return tostring((function() ") + t.code + " end)())";
        ASSERT_EQ(luaL_loadstring(L, code.c_str()), 0) << t.code;
        // On failure the error message is the value at the top of the stack.
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << t.code << ": " << lua_tostring(L, -1);
        EXPECT_EQ(std::string(lua_tostring(L, -1)), t.expected) << t.code;
        // The stack is emptied before the next case.
        lua_settop(L, 0);
        EXPECT_EQ(g_shortcut_gets, t.gets) << t.code;
        EXPECT_EQ(g_shortcut_sets, t.sets) << t.code;
    }
    qbind_close_state(L);
}

// ---- every documented drawable key ------------------------------------------------

const char* const drawable_cases = R"lua(
local function show(v)
  local t = type(v)
  if t == "number" then return string.format("%.17g", v) end
  if t == "userdata" or t == "table" then return tostring(v) end
  return tostring(v)
end
local root = drawable.root()
local make = {
  container = drawable.create_container,
  layout = drawable.create_layout_container,
  texture = drawable.create_texture,
  rectangle = function() return drawable.create_rectangle(1, 2, 30, 40, 0xff000000, 0xff00ff00) end,
  line = function() return drawable.create_line(1, 2, 3, 4, 0xff0000ff, 2) end,
  root = function() return root end,
}
local method = {}
local fn = function() end
-- class, key, value written (a function gives the value), what the key reads back
local cases = {
  {"container", "alpha", 0.5, "0.5"}, {"container", "alpha", "x", "1"},
  {"container", "at_scene", false, "false"}, {"container", "at_stage", true, "false"},
  {"container", "append_listener", 1, method},
  {"container", "attach_matrix", function() return matrix4.create_translate_matrix(5, 0, 0) end, "zor.matrix4{ right }"},
  {"container", "blend_mode", 3, "3"}, {"container", "blend_mode", nil, "0"},
  {"container", "bounds", 1, "rect{ x:0.000, y:0.000, w:0.000, h:0.000 }"},
  {"container", "border_visible", true, "true"}, {"container", "border_visible", 1, "false"},
  {"container", "border_color", 0x80112233, "2148606515"},
  {"container", "convert_matrix", 7, "7"},
  {"container", "destory", 1, method},
  {"container", "global_position", 1, "nil"}, {"container", "global_x", 1, "nil"}, {"container", "global_y", 1, "nil"},
  {"container", "globalx", 1, "nil"}, {"container", "globalY", 1, "nil"},
  {"container", "height", 5, "0"}, {"container", "h", 5, "0"},
  {"container", "hide", 1, method},
  {"container", "mixcolor", 0xff00ff00, "4278255360"},
  {"container", "name", "node", "node"}, {"container", "name", 12, "12"}, {"container", "name", {}, ""},
  {"container", "position", {x = 1, y = 2, z = 3}, "spot { x:1.000, y:2.000}"},
  {"container", "parent", 1, "nil"},
  {"container", "rotate_angle", 30, "30"},
  {"container", "rotate", 30, "30"}, {"container", "rotATE", 5, "5"},
  {"container", "rotate_matrix", 4, "4"},
  {"container", "root", 1, "nil"},
  {"container", "remove_listener", 1, method}, {"container", "remove_listener_all", 1, method},
  {"container", "refresh_matrix", 1, method},
  {"container", "scale", function() return spot.create(2, 3, 4) end, "spot { x:2.000, y:3.000}"},
  {"container", "scale", {2, 3, 4}, "spot { x:1.000, y:1.000}"},
  {"container", "scale_x", 2, "2"}, {"container", "scalex", 3, "3"}, {"container", "scaleX", 4, "4"},
  {"container", "scale_y", 2, "2"}, {"container", "scaley", 3, "3"}, {"container", "scaleY", 4, "4"},
  {"container", "scale_z", 2, "2"}, {"container", "scalez", 3, "3"}, {"container", "scaleZ", 4, "4"},
  {"container", "scale_matrix", 1, "1"},
  {"container", "size", 1, "size { w:0.000, h:0.000 }"},
  {"container", "show", 1, method},
  {"container", "super", 1, method},
  {"container", "translate_matrix", 1, "1"},
  {"container", "touch_enable", false, "false"}, {"container", "touch_modals", true, "true"},
  {"container", "visible", false, "false"}, {"container", "visible", 0, "true"},
  {"container", "width", 5, "0"}, {"container", "w", 5, "0"},
  {"container", "x", 5, "5"}, {"container", "y", -3, "-3"}, {"container", "z", 2, "2"}, {"container", "z", "s", "0"},
  {"container", "X", 5, "5"}, {"container", "custom", true, "true"}, {"container", "Alpha", "a", "a"},
  {"container", "append_child", 1, method}, {"container", "aPPend_child", 1, method},
  {"container", "children_clear", 1, method}, {"container", "clear_children", 1, method},
  {"container", "contain_child", 1, method}, {"container", "children_iterator", 1, method},
  {"container", "get_child", 1, method}, {"container", "insert_child", 1, method},
  {"container", "indexof_child", 1, method}, {"container", "moveto_child", 1, method},
  {"container", "remove_child", 1, method}, {"container", "set_child", 1, method},
  {"container", "swap_child", 1, method}, {"container", "sWAP_child", 3, "nil"},
  {"container", "children_length", 4, "0"}, {"container", "children_LENGTH", 4, "0"},
  {"container", "children_count", 4, "0"}, {"container", "children_COUNT", 4, "4"},
  {"container", "filters", 1, "nil"}, {"container", "filters", nil, "nil"},
  {"container", "scissor_mode", 2, "2"}, {"container", "scissor_enabled", true, "false"},
  {"container", "scissor_rect", {1, 2, 3, 4}, "rect{ x:1.000, y:2.000, w:3.000, h:4.000 }"},
  {"container", "visible_rect", {1, 2, 3, 4}, "rect{ x:1.000, y:2.000, w:3.000, h:4.000 }"},
  {"layout", "interval", 8, "8"}, {"layout", "layout_size", {100, 20}, "size { w:100.000, h:20.000 }"},
  {"layout", "mode", "blance", "blance"}, {"layout", "mode", "other", "tightness"},
  {"layout", "orientation", "up", "up"}, {"layout", "orientation", "no", "left"},
  {"layout", "padding", {1, 2, 3, 4}, "table"}, {"layout", "super", 1, method}, {"layout", "x", 3, "3"},
  {"layout", "append_child", 1, method},
  {"root", "logica_screen_size", {w = 480, h = 320}, "size { w:480.000, h:320.000"},
  {"root", "global_border_visible", "x", "false"}, {"root", "super", 1, method},
  {"root", "children_count", 1, "0"},
  {"texture", "srcrect", {0, 0, 8, 8}, "rect{ x:0.000, y:0.000, w:8.000, h:8.000 }"},
  {"texture", "super", 1, method}, {"texture", "append_child", 1, "1"}, {"texture", "x", 4, "4"},
  {"rectangle", "rect", {5, 6, 7, 8}, "rect{ x:5.000, y:6.000, w:7.000, h:8.000 }"},
  {"rectangle", "rect_x", 9, "9"}, {"rectangle", "rect_y", 9, "9"}, {"rectangle", "rect_w", 9, "9"},
  {"rectangle", "rect_h", 9, "9"}, {"rectangle", "rect_h", "s", "40"},
  {"rectangle", "fill_color", 0xff112233, "4279312947"}, {"rectangle", "border_color", 0xff445566, "4282668390"},
  {"rectangle", "super", 1, method}, {"rectangle", "scale_x", 2, "2"},
  {"line", "color", 0xff010203, "4278256131"},
  {"line", "point1", {7, 8, 0}, "spot { x:7.000, y:8.000}"},
  {"line", "piont1", {7, 8, 0}, "nil"},
  {"line", "point2", {5, 6, 0}, "spot { x:5.000, y:6.000}"},
  {"line", "x1", 9, "9"}, {"line", "y1", 9, "9"}, {"line", "x2", 9, "9"}, {"line", "y2", 9, "9"},
  {"line", "super", 1, method}, {"line", "w", 1, "2"},
}
local failures = {}
for i, c in ipairs(cases) do
  local o, other = make[c[1]](), make[c[1]]()
  local value = c[3]
  if type(value) == "function" then value = value() end
  o[c[2]] = value
  local got = o[c[2]]
  local ok
  if c[4] == method then
    ok = type(got) == "function" and got == other[c[2]]
    got = tostring(got)
  elseif c[4] == "table" then
    ok = type(got) == "table"
  else
    got = show(got)
    ok = got:sub(1, #c[4]) == c[4]
  end
  if not ok then failures[#failures + 1] = i .. " " .. c[1] .. "." .. c[2] .. ": " .. got end
  if c[1] ~= "root" then o:destory() end
end
-- overridable method names take a function, other method names ignore it
local c = drawable.create_container()
for _, name in ipairs({"show", "hide", "destory", "append_child", "sWAP_child", "set_child"}) do
  c[name] = fn
  if c[name] ~= fn then failures[#failures + 1] = "override " .. name end
end
for _, name in ipairs({"append_listener", "remove_listener", "refresh_matrix", "super", "swap_child"}) do
  local before = c[name]
  c[name] = fn
  if name ~= "swap_child" and c[name] ~= before then failures[#failures + 1] = "read-only method " .. name end
end
-- swap_child is overridden through its folded spelling only when written as such
if c.swap_child ~= fn then failures[#failures + 1] = "swap_child write" end
return table.concat(failures, "\n")
)lua";

// Runs drawable_cases, which returns its failures joined by newlines, so "" means every case
// passed. Each case makes two objects of the class, writes the value (calling it first when it is
// a function) and reads the key back. A method case passes when the read is a function equal to
// the same key on the second object, and a "table" case checks only the type. Any other
// expectation must be a prefix of the text read, with numbers shown by %.17g. Every object except
// the root is destroyed after its case.
TEST(DrawableKeys, EveryDocumentedKeyReadsAndWritesAsDocumented) {
    lua_State* L = qbind_open_state();
    luaL_openlibs(L);
    // The chunk uses drawable functions along with matrix4, spot and rect values, so every library
    // it draws on is opened first.
    qbind_open_register(L);
    qbind_open_geometry(L);
    qbind_open_drawable(L);
    // status carries the load result into the run, so a load error and a run error both leave
    // their message at the top for the assertion.
    int status = luaL_loadstring(L, drawable_cases);
    if (status == 0) status = lua_pcall(L, 0, 1, 0);
    ASSERT_EQ(status, 0) << lua_tostring(L, -1);
    // After its case loop the chunk checks overrides. Writing fn to show, hide, destory,
    // append_child, sWAP_child and set_child must read back fn, while append_listener,
    // remove_listener, refresh_matrix and super keep their method. After the write under the
    // spelling swap_child, that key must read fn.
    EXPECT_STREQ(lua_tostring(L, -1), "");
    lua_settop(L, 0);
    qbind_close_state(L);
}

}  // namespace
