// The script byte buffer and the biox serialisation: golden encodings per
// tag, reads of damaged data, round trips of random values, nesting limits,
// and the buffer methods' codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "lauxlib.h"
#include "script_kit.h"
#include "script/qbind_bufx.h"

namespace {

// hexbuf("01 02") -> a fixed "zor.bufx" holding those bytes.
int hexbuf(lua_State* L) {
    // vtest::from_hex turns the spaced hex text into raw bytes, and the size is narrowed to int
    // for qbind_push_bytes; whatever count that call returns becomes the number of Lua results.
    std::string bytes = vtest::from_hex(luaL_checkstring(L, 1));
    return qbind_push_bytes(L, bytes.data(), static_cast<int>(bytes.size()));
}

class BufxTest : public ::testing::Test {
protected:
    void SetUp() override {
        // TZ is forced to UTC and tzset re-reads it, so time.new builds its times against UTC; the
        // expected bytes and the text in the time test depend on this.
        setenv("TZ", "UTC", 1);
        tzset();
        // hexbuf has to be a global before the helper script below runs, because dec calls it.
        lua_register(s.get(), "hexbuf", hexbuf);
        // enc raises a script error whenever write_biox answers non-zero, so a failing encode
        // cannot pass as a buffer. dec returns the value, the code and the read position, so the
        // tests can also check where a read stopped.
        ASSERT_EQ(s.run("function enc(v) local b = bufx.new(); local rc = b:write_biox(v); "
                        "assert(rc == 0, 'write_biox ' .. rc); return b end\n"
                        "function dec(hex) local b = hex == '' and bufx.new() or hexbuf(hex); local v, rc = b:read_biox(); "
                        "return v, rc, b:get_pos() end"),
                  "");
    }
    // gtest builds a new fixture for each test, so every test starts from a fresh script state
    // with only enc, dec and hexbuf added.
    vtest::script_state s;
};

TEST_F(BufxTest, GoldenEncodingPerTag) {
    // Each case pairs a Lua expression with the exact bytes its biox encoding must produce,
    // written as spaced hex.
    struct {
        const char* value;
        const char* hex;
    } cases[] = {
        {"false", "00"},
        {"true", "01"},
        {"nil", "FF"},
        {"3.7", "04 03 00 00 00"},
        {"-1", "04 FF FF FF FF"},
        {"1e30", "04 FF FF FF FF"},   // saturates before the low 32 bits are taken
        {"-1e30", "04 00 00 00 00"},
        {"0/0", "04 00 00 00 00"},    // NaN
        {"4294967297", "04 01 00 00 00"},
        {"'AB'", "06 41 42 00"},
        {"'A\\0B'", "06 41 00"},
        {"wstr.utf8('A\\195\\169')", "07 41 00 E9 00 00 00"},
        {"wstr.utf8('\\240\\159\\152\\128')", "07 3D D8 00 DE 00 00"},  // a surrogate pair
        {"{}", "08 00 00 00 00"},
        {"{5}", "08 01 00 00 00 04 01 00 00 00 04 05 00 00 00"},
        {"hexbuf('01 02')", "09 02 00 00 00 01 02"},
        {"long.parse_hex('0102030405060708')", "0A 08 07 06 05 04 03 02 01"},
        {"long.new(-2)", "0A FE FF FF FF FF FF FF FF"},
    };
    for (const auto& c : cases) {
        // The byte count is derived from the hex text: each byte takes two digits plus a
        // separator, so (size + 1) / 3. For example, "04 03 00 00 00" is 14 characters, giving 5
        // bytes, and biox.len must agree.
        EXPECT_EQ(s.bufx_hex(std::string("enc(") + c.value + ")"), c.hex) << c.value;
        EXPECT_EQ(s.number(std::string("biox.len(") + c.value + ")"),
                  static_cast<double>((std::string(c.hex).size() + 1) / 3))
            << c.value;
    }
}

TEST_F(BufxTest, TimeIsWrittenAsMillisecondsSinceTheReferenceAndReadBack) {
    // 2001-01-01 00:00:00 UTC is the reference under TZ=UTC; one day and 5 ms later.
    ASSERT_EQ(s.run("t = time.new(2001, 1, 2)\n b = enc(t)\n b:set_pos(0)\n v = b:read_biox()"), "");
    // The time is written as tag 0B followed by eight bytes; the round trip through read_biox must
    // give back an equal time.
    EXPECT_EQ(s.bufx_hex("b"), "0B 00 5C 26 05 00 00 00 00");
    EXPECT_EQ(s.eval("v == t"), "true");
    // The dedicated write_time and read_time pair is checked separately from the biox path, and it
    // must also give back an equal time.
    ASSERT_EQ(s.run("b = bufx.new(); assert(b:write_time(t) == 0); b:set_pos(0); u = b:read_time()"), "");
    EXPECT_EQ(s.eval("u == t"), "true");
    // The text form has no zero padding on month, day or time fields.
    EXPECT_EQ(s.eval("tostring(u)"), "2001-1-2 0:0:0");
}

TEST_F(BufxTest, DamagedDataAnswersCodes) {
    // Each case gives damaged or edge bytes, the value dec should return and the code. Here -11
    // goes with data that ends early, -12 goes with a length or count of FF FF FF FF, and -10 goes
    // with a tag byte outside the golden list or a nil key.
    struct {
        const char* hex;
        const char* value;
        int code;
    } cases[] = {
        {"09 00 00 00 00", "nil", 0},
        {"09 FF FF FF FF", "nil", -12},
        {"09 05 00 00 00 01", "nil", -11},
        {"06 41", "nil", -11},
        {"07 41 00 42", "nil", -11},
        {"04 01 02", "nil", -11},
        {"0A 01 02 03", "nil", -11},
        {"0C", "nil", -10},
        {"02", "nil", -10},
        {"", "nil", -11},
        {"08 FF FF FF 7F 01 01", "nil", -11},  // a huge count with two bytes behind it
        {"08 FF FF FF FF", "nil", -12},
        {"08 01 00 00 00 FF 01", "nil", -10},  // a nil key
        {"08 01 00 00 00 01", "nil", -11},
        {"08 01 00 00 00 04 07 00 00 00 01", "true", 0},
    };
    for (const auto& c : cases) {
        std::string call = std::string("dec('") + c.hex + "')";
        // select(2, ...) picks the code out of dec's three results.
        EXPECT_EQ(s.eval("select(2, " + call + ")"), std::to_string(c.code)) << c.hex;
        // On any failure the value must be nil and the position must still be 0, so a failed read
        // consumes none of the buffer.
        if (c.code != 0) {
            EXPECT_EQ(s.eval("select(1, " + call + ")"), "nil") << c.hex;
            EXPECT_EQ(s.eval("select(3, " + call + ")"), "0") << c.hex << ": the position stays";
        }
    }
    // The last case is a one-entry table with key 7 (04 07 00 00 00) and value true (01); indexing
    // it confirms the key came back as a number.
    EXPECT_EQ(s.eval("select(1, dec('08 01 00 00 00 04 07 00 00 00 01'))[7]"), "true");
}

TEST_F(BufxTest, RandomValuesRoundTrip) {
    // The fixed seed 7 makes the same 300 values every run. gen only picks kind 8, a table, while
    // depth > 0, so tables nest at most three deep, and keys come from gen(0), so they are never
    // tables. same matches table entries pair by pair instead of by lookup, because decoded keys
    // such as longs and buffers are new objects that a Lua index would not find.
    ASSERT_EQ(s.run(R"(
        math.randomseed(7)
        local function gen(depth)
          local k = math.random(depth > 0 and 8 or 7)
          if k == 1 then return math.random(-2147483648, 2147483647)
          elseif k == 2 then return math.random(2) == 1
          elseif k == 3 then local t = {} for i = 1, math.random(0, 12) do t[i] = string.char(math.random(1, 255)) end return table.concat(t)
          elseif k == 4 then return long.new(math.random(-100000, 100000)) * long.new(math.random(1, 100000)) * 97
          elseif k == 5 then return wstr.utf8('x\226\130\172\240\159\152\128' .. math.random(100))
          elseif k == 6 then local b = bufx.new(); b:write_sint(math.random(1, 1000)); return b
          elseif k == 7 then return time.new(2000 + math.random(30), math.random(12), math.random(28), math.random(0, 23))
          else
            local t = {}
            for i = 1, math.random(0, 6) do t[gen(0)] = gen(depth - 1) end
            return t
          end
        end
        local function same(a, b)
          local ta, tb = get_typename(a), get_typename(b)
          if ta ~= tb then return false end
          if ta == 'table' then
            local n = 0
            for k, v in pairs(a) do
              n = n + 1
              local found = false
              for k2, v2 in pairs(b) do if same(k, k2) and same(v, v2) then found = true break end end
              if not found then return false end
            end
            for _ in pairs(b) do n = n - 1 end
            return n == 0
          elseif ta == 'unknown' then
            -- "zor.wstr" and "zor.bufx" share the unknown type name
            return bufx.equaldata(a, b) or (not tostring(a):find('^zor.bufx{') and tostring(a) == tostring(b))
          end
          return a == b
        end
        for i = 1, 300 do
          local v = gen(3)
          local b = bufx.new(16)
          assert(b:write_biox(v) == 0)
          assert(b:get_len() == biox.len(v), 'size of value ' .. i)
          b:set_pos(0)
          local back, rc = b:read_biox()
          assert(rc == 0 and b:get_pos() == b:get_len(), 'read of value ' .. i)
          assert(same(v, back), 'value ' .. i .. ' came back different')
        end
    )"),
              "");
}

TEST_F(BufxTest, NestingIsLimitedAndSelfReferenceRefused) {
    // nest(n) wraps an empty table n times. loop reaches itself through loop[2], while twice holds
    // the same table twice without any cycle.
    ASSERT_EQ(s.run("function nest(n) local t = {} for i = 1, n do t = {t} end return t end\n"
                    "ok = nest(100)\n deep = nest(1000)\n loop = {1}\n loop[2] = {loop}\n"
                    "shared = {1}\n twice = {shared, shared}"),
              "");
    EXPECT_EQ(s.eval("biox.len(deep)"), "-10");
    EXPECT_EQ(s.eval("biox.len(loop)"), "-10");
    // The 45 bytes add up like this: the outer header is 5 bytes. Each entry is a 5-byte integer
    // key plus the 15-byte {1} (a 5-byte header, a 5-byte key and a 5-byte value), so 20 bytes per
    // entry, and 5 + 2 * 20 = 45.
    EXPECT_EQ(s.eval("biox.len(twice)"), "45");  // a shared table is not a cycle: encoded twice
    // write_sint(9) first puts 4 bytes in the buffer, so the following failed writes can be
    // checked against a known length.
    ASSERT_EQ(s.run("b = bufx.new(); b:write_sint(9)\n"
                    "r1 = b:write_biox(deep); r2 = b:write_biox(loop); r3 = b:write_biox({print})"),
              "");
    EXPECT_EQ(s.eval("r1 .. ' ' .. r2 .. ' ' .. r3"), "-10 -10 -10");
    // Position and length both stay at 4 after the three refused writes, so a failed write_biox
    // leaves no partial bytes behind.
    EXPECT_EQ(s.eval("b:get_pos() .. ' ' .. b:get_len()"), "4 4");
    // The innermost {} is 5 bytes, and each of the 100 wrappers adds a 5-byte header and a 5-byte
    // key, so 5 + 100 * 10 = 1005.
    EXPECT_EQ(s.eval("enc(ok):get_len()"), "1005");

    std::string deep_data;
    // Each repeat is a one-entry table header followed by key true (01), whose value is the next
    // table. The final 01 ends the chain, giving 1000 levels, which the reader must refuse with
    // -10.
    for (int i = 0; i < 1000; ++i) deep_data += "08 01 00 00 00 01 ";
    deep_data += "01";
    EXPECT_EQ(s.eval("select(2, dec('" + deep_data + "'))"), "-10");
    // The Lua stack must be empty after all the evals, including the refused deep read, so no
    // failure path leaves values behind.
    EXPECT_EQ(lua_gettop(s.get()), 0);
}

TEST_F(BufxTest, WriteAndReadMethods) {
    // Each case is a Lua function body and the exact string its result must become. For example,
    // bufx.new(4, true) refuses the second write_sint with -2, while bufx.new(4) accepts it and
    // reports a size of 4100.
    struct {
        const char* code;
        const char* expect;
    } cases[] = {
        {"b = bufx.new(); b:write_sint(1); b:write_biox('abc'); return b:get_pos() .. ' ' .. b:get_len()", "9 9"},
        {"b = bufx.new(4, true); return b:write_sint(1) .. ' ' .. b:write_sint(2)", "0 -2"},
        {"b = bufx.new(4); b:write_sint(1); return b:write_sint(2) .. ' ' .. b:getsize()", "0 4100"},
        {"b = bufx.new(); return b:write_cstr('')", "-5"},
        {"b = bufx.new(); return b:write_cstr(nil) .. ' ' .. b:write_cstr({}) .. ' ' .. b:write_cstr('ab', -1)", "-6 -4 -5"},
        {"b = bufx.new(); return tostring(b:set_len(4097)) .. tostring(b:set_len(-1)) .. tostring(b:set_pos(1))",
         "falsefalsefalse"},
        {"b = bufx.new(); b:write_cstr('0123456789', 0, -1, false); return tostring(b:setsize(64)) .. b:getsize() .. ' ' .. b:get_len()",
         "true64 10"},
        {"b = bufx.new(); b:write_sint(-2); b:write_ushort(70000); b:write_sbyte(300); b:set_pos(0); "
         "return b:read_sint() .. ' ' .. b:read_ushort() .. ' ' .. b:read_sbyte() .. ' ' .. tostring(b:read_sbyte())",
         "-2 4464 44 nil"},
        {"b = bufx.new(); b:write_uint(1e20); b:write_uint(0/0); b:set_pos(0); return b:read_uint() .. ' ' .. b:read_uint()",
         "4294967295 0"},
        {"b = bufx.new(); b:write_cstr('hi'); b:write_cstr('there', 1, 2, false); b:set_pos(0); "
         "local a = b:read_cstr(); return a .. ' ' .. b:read_cstr(2) .. ' ' .. select(2, b:read_cstr())",
         "hi he -9"},
        {"b = hexbuf('41 42'); return tostring(b:read_cstr()) .. ' ' .. select(2, b:read_cstr()) .. ' ' .. select(2, b:read_cstr(3))",
         "nil -8 -9"},
        {"b = bufx.new(); b:write_wstr(wstr.utf8('h\\195\\169')); b:set_pos(0); return tostring(b:read_wstr()) .. b:get_pos()",
         "h\xC3\xA9" "6"},
        {"b = hexbuf('01 02 03 04 05'); b:set_pos(3); local c = b:read_bufx(10); "
         "return c:get_len() .. ' ' .. b:get_pos() .. ' ' .. tostring(b:read_bufx())",
         "2 5 nil"},
        {"b = hexbuf('01 02 03 04 05'); return tostring(b:delete(1, 2)) .. b:get_len() .. tostring(b:delete(5, 1))",
         "true3false"},
        {"a = bufx.new(); a:write_cstr('xyz', 0, -1, false); b = bufx.new(); return b:write_bufx(a, 1) .. b:get_len() .. b:write_bufx(a, 3)",
         "02-5"},
        {"b = bufx.new(); b:write_bool(true); return b:get_len() .. tostring(bufx.equaldata(b, hexbuf('01 00 00 00')))", "4true"},
        {"return bufx.base64_encode(hexbuf('66 6F 6F')) .. bufx.base64_decode('Zm9v'):get_len() .. tostring(bufx.base64_decode('!!'))",
         "Zm9v3nil"},
        {"b = bufx.new(); bufx.free(b); return b:write_sint(1) .. ' ' .. select(2, b:read_sint()) .. ' ' .. "
         "b:getsize() .. tostring(b:setsize(8)) .. tostring(b:delete(0, 1)) .. select(2, b:read_biox()) .. b:write_biox(1)",
         "-2 -9 0falsefalse-11-2"},
        {"b = bufx.static(); c = bufx.static(); b:write_sint(77); c:set_len(4); return c:read_sint() .. tostring(c:get_fix())", "77true"},
        {"return (tostring(bufx.new()):gsub('ptr:%x+', 'ptr:P'))", "zor.bufx{ptr:P,len:0}"},
        {"return tostring(pcall(function() bufx.new():write_long(long.new(1), 2) end))", "false"},
        {"return tostring(pcall(bufx.new().read_sint, {}))", "false"},
        {"return tostring(pcall(biox.len, 1, 2))", "false"},
        {"return tostring(bufx.new(0)) .. tostring(bufx.new(-5))", "nilnil"},
    };
    for (const auto& c : cases) {
        // The body is wrapped in a function so that its return statement works, and the result
        // goes into the global result for comparison.
        ASSERT_EQ(s.run(std::string("result = (function() ") + c.code + " end)()"), "") << c.code;
        EXPECT_EQ(s.eval("result"), c.expect) << c.code;
    }
    // The whole error text is matched, including the "test" chunk name that script_state gives.
    EXPECT_EQ(s.eval("select(2, pcall(function() bufx.new():write_long(1, 2) end))"),
              "[string \"test\"]:1: bufx:write_long accept 1 parameter!");
}

// A buffer's storage lives outside the Lua heap; the collector must still
// see it, or a game that drops a large buffer every frame grows without
// bound while the collector waits for Lua's own small allocations to add up.
TEST_F(BufxTest, DroppedBuffersAreCollectedWithoutAnExplicitCollection) {
    // A full collection first gives a clean starting heap. alive has weak keys, so it counts
    // buffers without keeping them alive, and the loop never calls the collector itself.
    ASSERT_EQ(s.run("collectgarbage('collect')\n"
                    "alive = setmetatable({}, {__mode = 'k'})\n"
                    "for i = 1, 300 do\n"
                    "  local b = bufx.new(4 * 1024 * 1024)\n"
                    "  alive[b] = true\n"
                    "  b = bufx.new(8)\n"
                    "  b:setsize(1024 * 1024)\n"
                    "end\n"
                    "count = 0 for _ in pairs(alive) do count = count + 1 end"),
              "");
    // 300 buffers of 4 MiB: 1.2 GB if none were collected.
    EXPECT_LT(s.number("count"), 20) << "buffers still alive";
}

}  // namespace
