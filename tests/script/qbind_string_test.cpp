// The script string types: the `cstr` and `wstr` libraries, "zor.wstr"
// values with surrogate pairs and damaged sequences, and the engine-side
// readers that accept every text form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lauxlib.h"
#include "script_kit.h"
#include "script/qbind_base.h"
#include "script/qbind_string.h"

namespace {

// Each test gets a fresh state s, so globals set by one test are not seen by another.
class StringTest : public ::testing::Test {
protected:
    vtest::script_state s;
};

TEST_F(StringTest, LibraryFunctions) {
    // Worked numbers from the cases below. cstr.hash('ab') is 3105, and hash_str gives the same
    // value in hex (0xc21 = 3105). hash('abX', 2) also gives 3105, so the second argument limits
    // how many characters are hashed. split drops empty pieces: 'a,,b' gives two parts with 'b'
    // second. wstr.sub(…, 2, 2) gives "cd", and a second number of -1 runs to the end. getchar
    // past the end answers -1.
    struct {
        const char* expression;
        const char* expect;
    } cases[] = {
        {"wstr.find(wstr.utf8('ABC'), 'abc', 0, false)", "0"},
        {"wstr.find(wstr.utf8('ABC'), 'abc')", "-1"},
        {"wstr.find(wstr.utf8('abcabc'), 'c', 3)", "2"},
        {"wstr.find(wstr.utf8('abcabc'), 'c', 3, true, true)", "5"},
        {"wstr.find(wstr.utf8('abcabc'), 'c', 6)", "-2"},
        {"wstr.find(wstr.utf8('abcabc'), 'c', 7)", "-1"},
        {"wstr.find(wstr.utf8('abc'), 'abcd')", "-1"},
        {"wstr.find(wstr.utf8('abc'), '')", "-1"},
        {"cstr.hash('ABC') == cstr.hash('abc')", "true"},
        {"cstr.hash('ABC', nil, true) == cstr.hash('abc', nil, true)", "false"},
        {"cstr.hash('ab')", "3105"},
        {"cstr.hash_str('ab')", "c21"},
        {"cstr.hash('abX', 2)", "3105"},
        {"cstr.hash({})", "nil"},
        {"cstr.hash('a', 'x')", "nil"},
        {"wstr.hash(wstr.utf8('ABC')) == wstr.hash(wstr.utf8('abc'))", "false"},
        {"wstr.hash(wstr.utf8('ABC'), nil, false) == wstr.hash(wstr.utf8('abc'))", "true"},
        {"#wstr.split(wstr.utf8('a,,b'), ',')", "2"},
        {"#wstr.split(wstr.utf8(',a,'), ',')", "1"},
        {"tostring(wstr.split(wstr.utf8('a,,b'), ',')[2])", "b"},
        {"tostring(wstr.split(wstr.utf8('abc'))[1])", "abc"},
        {"wstr.sub(wstr.utf8('abc'), -1)", "nil"},
        {"wstr.sub(wstr.utf8('abc'), 3)", "nil"},
        {"wstr.sub(wstr.utf8('abcdef'), 2, 2)", "cd"},
        {"wstr.sub(wstr.utf8('abcdef'), 2, -1)", "cdef"},
        {"cstr.wstr(123) == 123", "true"},
        {"type(cstr.wstr(123))", "number"},
        {"cstr.wstr(wstr.utf8('x'))", "x"},
        {"cstr.wstr({})", "nil"},
        {"wstr.cstr('hello', 1, 3)", "ell"},
        {"wstr.cstr('hello', 9)", ""},
        {"wstr.cstr(nil)", "nil"},
        {"pcall(wstr.cstr, {})", "false"},
        {"wstr.cat('a', nil, wstr.utf8('b'), {}, 7)", "ab7"},
        {"wstr.cmp(nil, nil)", "true"},
        {"wstr.cmp('a', nil)", "false"},
        {"wstr.cmp(wstr.utf8('Abc'), 'aBC', false)", "true"},
        {"wstr.cmp('abcd', 'abXY', true, 2)", "true"},
        {"wstr.cmp('ab', 'abc', true, 5)", "false"},
        {"wstr.trim(wstr.utf8(' \\t x y \\r\\n'))", "x y"},
        {"wstr.left(wstr.utf8('Hello'), 'he', false)", "true"},
        {"wstr.left(wstr.utf8('Hello'), 'he')", "false"},
        {"wstr.right(wstr.utf8('Hello'), 'LLO', false)", "true"},
        {"wstr.tostr(12)", "12"},
        {"wstr.tonum(wstr.utf8('2.5'))", "2.5"},
        {"wstr.tonum('x')", "0"},
        {"wstr.toint(wstr.utf8('42'))", "42"},
        {"wstr.utf8(12):len()", "2"},
        {"wstr.utf8('abc'):getchar(1)", "98"},
        {"wstr.utf8('abc'):getchar(3)", "-1"},
        {"L('x') == nil", "false"},
        {"get_typename(L('x'))", "unknown"},
    };
    // Each case compares the text form of one expression's value. A failure prints the expression
    // itself.
    for (const auto& c : cases) EXPECT_EQ(s.eval(c.expression), c.expect) << c.expression;
}

// lower returns nothing (r is 0) and changes the shared value, so b, which holds the same object
// as a, reads "mixed". wstr.upper(b) then shows up through a in the same way.
TEST_F(StringTest, LowerChangesTheValueInPlaceForEveryHolder) {
    ASSERT_EQ(s.run("a = wstr.utf8('MiXeD')\n b = a\n r = select('#', a:lower())"), "");
    EXPECT_EQ(s.eval("r"), "0");
    EXPECT_EQ(s.eval("b"), "mixed");
    ASSERT_EQ(s.run("wstr.upper(b)"), "");
    EXPECT_EQ(s.eval("a"), "MIXED");
}

TEST_F(StringTest, SurrogatePairsAndDamagedSequences) {
    // U+1F600 is two units; it goes back to the same four bytes.
    ASSERT_EQ(s.run("e = wstr.utf8('a\\240\\159\\152\\128b')"), "");
    EXPECT_EQ(s.eval("e:len()"), "4");
    // The two units of the pair come back as separate values: the high unit, then the low unit.
    EXPECT_EQ(s.eval("e:getchar(1) .. ' ' .. e:getchar(2)"), "55357 56832");
    EXPECT_EQ(s.eval("tostring(e) == 'a\\240\\159\\152\\128b'"), "true");
    // Taking units 1 and 2 keeps the whole pair, which converts back to the four UTF-8 bytes.
    EXPECT_EQ(s.eval("#tostring(wstr.sub(e, 1, 2))"), "4");
    // A sequence cut short never reads past the text, and converts to
    // fewer units than bytes.
    for (const char* cut : {"'\\240\\159'", "'a\\226\\130'", "'\\195'", "'\\255\\254'"}) {
        std::string w = std::string("wstr.utf8(") + cut + ")";
        // The unit count is at most the byte count of the raw Lua string. A two-byte cut may give
        // at most two units.
        EXPECT_LE(s.number(w + ":len()"), s.number(std::string("#") + cut)) << cut;
        EXPECT_EQ(s.eval("type(tostring(" + w + "))"), "string") << cut;
    }
}

TEST_F(StringTest, EngineSideReadersAndPushes) {
    lua_State* L = s.get();
    // A count of 3 takes the first three bytes. A count of -1 takes the text up to its terminator.
    qbind_push_cstr_n(L, "0123456789", 3);
    qbind_push_cstr_n(L, "0123456789", -1);
    EXPECT_STREQ(lua_tostring(L, -2), "012");
    EXPECT_STREQ(lua_tostring(L, -1), "0123456789");
    // Clearing the stack puts the userdata built below at index 1, which the reads address
    // directly.
    lua_settop(L, 0);

    // A UTF-32 value, made the way a module that creates them would.
    luaL_newmetatable(L, "zor.xstr");
    // luaL_newmetatable leaves the new table on the stack, so it is popped here.
    lua_pop(L, 1);
    // The trailing 0 is a terminator and is not part of the stored count.
    const char32_t units[] = {U'a', 0x1F600, 0};
    // The layout is a 4-byte unit count followed by the UTF-32 units, so the block is 4 + 12
    // bytes.
    auto* p = static_cast<unsigned char*>(lua_newuserdata(L, 4 + sizeof units));
    int32_t count = 2;
    std::memcpy(p, &count, 4);
    std::memcpy(p + 4, units, sizeof units);
    luaL_getmetatable(L, "zor.xstr");
    lua_setmetatable(L, -2);
    // Read as a C string, the UTF-32 value becomes UTF-8. Read as a wide string it has length 3:
    // one unit for 'a' plus two for the code point above U+FFFF.
    EXPECT_EQ(std::string(qbind_read_cstring(L, 1).c_str()), "a\xF0\x9F\x98\x80");
    EXPECT_EQ(qbind_read_wstring(L, 1).get_length(), 3);

    zorwstring w("abc");
    qbind_push_wstring(L, w);
    EXPECT_TRUE(qbind_is_wstr(L, -1));
    EXPECT_EQ(qbind_wstr_len(L, -1), 3);
    // A wstr value is not a cstr, so qbind_cstr_len answers -1, while qbind_read_cstring still
    // converts it.
    EXPECT_EQ(qbind_cstr_len(L, -1), -1);
    EXPECT_EQ(std::string(qbind_read_cstring(L, -1).c_str()), "abc");
    // Pushes only the first two units of w.
    qbind_push_wstr_n(L, w.get_data(), 2);
    EXPECT_EQ(qbind_wstr_len(L, -1), 2);
    // Null data pushes nil instead of a string. The stack is then xstr userdata, "abc", "ab", nil,
    // which makes four entries, with "ab" at -2.
    qbind_push_wstr_n(L, nullptr, 2);
    EXPECT_TRUE(lua_isnil(L, -1));
    EXPECT_TRUE(qbind_is_string(L, -2));
    EXPECT_EQ(lua_gettop(L), 4);

    // A userdata of another kind that a script re-tags as "zor.wstr" is not
    // taken for one when its count does not fit.
    ASSERT_EQ(s.run("local u = bufx.static(); u:write_cstr(string.rep('x', 100))\n debug.setmetatable(u, debug.getregistry()['zor.wstr'])\n"
                    "n = wstr.len(u)"),
              "");
    // The re-tagged buffer answers a length of 0.
    EXPECT_EQ(s.eval("n"), "0");
}

}  // namespace
