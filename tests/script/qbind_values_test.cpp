// "zor.long", "zor.time", "zor.md5" and `colors`, with the time zone pinned
// to a fixed offset (UTC+8, no daylight saving) and the clock set by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "script_kit.h"
#include "settable_clock.h"
#include "script/qbind_values.h"

namespace {

// Each test gets a fresh script state made after the time zone is pinned, so local-time
// conversions inside the state see UTC+8 and not the machine's zone.
class ValuesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // In a POSIX TZ string the sign is inverted, so CST-8 is eight hours east of UTC, and with
        // no rule part there is no daylight saving; tzset makes the C library read it again.
        setenv("TZ", "CST-8", 1);
        tzset();
        s = std::make_unique<vtest::script_state>();
    }
    std::unique_ptr<vtest::script_state> s;
};

struct example {
    const char* expression;
    const char* expect;
};

// Streams the expression after a failed comparison so the report names the case that differed.
void check(vtest::script_state& s, const example* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(s.eval(cases[i].expression), cases[i].expect) << cases[i].expression;
}

TEST_F(ValuesTest, LongArithmetic) {
    // Globals for the cases below: big is 2^32, and min and max are the ends of the signed 64-bit
    // range.
    ASSERT_EQ(s->run("big = long.parse_dec('4294967296')\n min = long.parse_dec('-9223372036854775808')\n"
                     "max = long.parse_hex('7fffffffffffffff')"),
              "");
    // The expectations pin these rules: 4294967296 added as a plain number leaves 5, but added as
    // the long big it counts. Division by zero gives 0, and remainder by zero gives the dividend.
    // Overflow wraps, so max + 1 is min and max * 2 is -2. Division truncates toward zero, so -7 /
    // 2 is -3 and -7 % 2 is -1. Local 1970-1-1 08:00 at UTC+8 is epoch 0.
    const example cases[] = {
        {"long.new(5) + 4294967296", "5"},
        {"long.new(5) + big", "4294967301"},
        {"long.new(5) + {}", "4"},
        {"long.new(7) / 0", "0"},
        {"long.new(7) % 0", "7"},
        {"min / -1", "-9223372036854775808"},
        {"min % -1", "0"},
        {"long.new(-7) / 2", "-3"},
        {"long.new(-7) % 2", "-1"},
        {"max + 1", "-9223372036854775808"},
        {"max * 2", "-2"},
        {"long.new(3) - long.new(10)", "-7"},
        {"long.new(1e300)", "-1"},
        {"long.new(0/0)", "0"},
        {"long.new('12')", "12"},
        {"long.new({})", "nil"},
        {"long.new(time.new(1970, 1, 1, 8))", "0"},
        {"long.new(3) == long.new(3)", "true"},
        {"long.new(3) < long.new(4)", "true"},
        {"long.new(4) <= long.new(3)", "false"},
        {"big:tohex()", "0000000100000000"},
        {"min:todec()", "-9223372036854775808"},
        {"get_typename(big:todec())", "unknown"},
        {"long.parse_hex('123456789ABCDEF01')", "nil"},
        {"long.parse_hex('xyz')", "nil"},
        {"long.parse_dec('12a')", "nil"},
        {"long.parse_dec(wstr.utf8('-42'))", "-42"},
        {"(big + 7):toint()", "7"},
        {"long.parse_hex('80000000'):toint()", "-2147483648"},
        {"get_typename(big)", "zor.long"},
    };
    check(*s, cases, sizeof cases / sizeof cases[0]);
    // The assignment d = c shares one object: 9 plus two inc calls is 11, and the dec through d
    // makes it 10, which c then shows.
    ASSERT_EQ(s->run("c = long.new(9); d = c; c:inc(); c:inc(); d:dec()"), "");
    EXPECT_EQ(s->eval("c"), "10");
}

TEST_F(ValuesTest, TimeInTheLocalZone) {
    vtest::settable_clock clock(1425416767123LL);  // 2015-03-04 05:06:07.123 at UTC+8 is 21:06:07 UTC the day before
    // time.new() with no arguments is 2000-1-1, and subtracting two times gives a zor.long of
    // milliseconds: now carries 123 ms that the whole-second time lacks.
    const example cases[] = {
        {"time.new(2015, 3, 4, 5, 6, 7)", "2015-3-4 5:6:7"},
        {"time.new()", "2000-1-1 0:0:0"},
        {"time.now()", "2015-3-4 5:6:7"},
        {"time.now():ms()", "123"},
        {"time.now():millisec()", "123"},
        {"time.new(2015, 3, 4, 5, 6, 7):ms()", "0"},
        {"time.now() - time.new(2015, 3, 4, 5, 6, 7)", "123"},
        {"get_typename(time.now() - time.new())", "zor.long"},
        {"time.new(2015, 3, 4) < time.new(2015, 3, 5)", "true"},
        {"time.new(2015, 3, 4) == time.new(2015, 3, 4)", "true"},
        {"time.new(2015, 3, 4) <= time.new(2015, 3, 3)", "false"},
        {"QBIND_TIME .. QBIND_TTIME", "zor.timezor.time"},
        {"get_typename(time.now())", "zor.time"},
        {"pcall(time.new, 2015, 1, 1, 0, 0, 0, 'x')", "false"},
    };
    check(*s, cases, sizeof cases / sizeof cases[0]);
    // Trace: 2015-1-31 23:59:59 plus one second rolls to 2015-2-1 0:0:0, and one month more gives
    // 2015-3-1. Then minus a year is 2014-3-1, plus two days is 2014-3-3 0:0:0, minus an hour is
    // 2014-3-2 23:0:0, and plus thirty minutes is 23:30:0.
    ASSERT_EQ(s->run("t = time.new(2015, 1, 31, 23, 59, 59)\n t:add_second(1)\n a = tostring(t)\n"
                     "t:add_month(1)\n b = tostring(t)\n t:add_year(-1)\n t:add_day(2)\n t:add_hour(-1)\n"
                     "t:add_minute(30)\n c = tostring(t)\n"
                     "f = t:year() .. '/' .. t:month() .. '/' .. t:day() .. ' ' .. t:hour() .. ':' .. t:minute() .. ':' .. t:second()"),
              "");
    EXPECT_EQ(s->eval("a"), "2015-2-1 0:0:0");
    EXPECT_EQ(s->eval("b"), "2015-3-1 0:0:0");
    EXPECT_EQ(s->eval("c"), "2014-3-2 23:30:0");
    EXPECT_EQ(s->eval("f"), "2014/3/2 23:30:0");
}

TEST_F(ValuesTest, TimeSurvivesBufferWriteAndRead) {
    vtest::settable_clock clock(1425416767123LL);
    // The buffer is rewound to position 0 before reading, so read_time starts at the written
    // bytes; the checks below expect the millisecond part to survive.
    ASSERT_EQ(s->run("t = time.now()\n b = bufx.new()\n b:write_time(t)\n b:set_pos(0)\n u = b:read_time()"), "");
    EXPECT_EQ(s->eval("u == t"), "true");
    EXPECT_EQ(s->eval("u:ms()"), "123");
}

TEST_F(ValuesTest, Digests) {
    const example cases[] = {
        {"md5.tostring(md5.make('abc'))", "900150983cd24fb0d6963f7d28e17f72"},
        {"md5.make('abc'):tostring()", "900150983cd24fb0d6963f7d28e17f72"},
        {"md5.make(wstr.utf8('abc')) == md5.make('abc')", "true"},
        {"md5.make('abc') == md5.make('abd')", "false"},
        {"md5.make(md5.make('abc')) == md5.make('abc')", "true"},
        {"md5.make(12) == md5.make('12')", "true"},
        {"md5.make('ab\\0cd') == md5.make('ab')", "true"},
        {"md5.make(bufx.base64_decode('YWJj')) == md5.make('abc')", "true"},
        {"md5.make(bufx.new()):tostring()", "d41d8cd98f00b204e9800998ecf8427e"},
        {"md5.make({})", "nil"},
        {"md5.parse('900150983CD24FB0D6963F7D28E17F72') == md5.make('abc')", "true"},
        {"md5.parse('abc'):tostring()", "00000000000000000000000000000000"},
        {"md5.parse({})", "nil"},
        {"get_typename(md5.make('x'))", "zor.md5"},
    };
    // Per the expectations, a string is hashed only up to an embedded zero byte, a number hashes
    // as its decimal text, and a digest passed to make gives itself back.
    check(*s, cases, sizeof cases / sizeof cases[0]);
}

TEST_F(ValuesTest, Colours) {
    qbind_open_colors(s->get());
    // Colours pack as AARRGGBB, each part clamped to 0..255 and cut to an integer. So from(300,
    // -5, 12.9, 128) is alpha 0x80, red 0xFF, green 0x00 and blue 0x0C. An alpha fraction scales
    // by 255 (0.5 gives 0x7F), the top byte of an rgb value is dropped, and NaN becomes 0.
    const example cases[] = {
        {"string.format('%08X', colors.from(300, -5, 12.9, 128))", "80FF000C"},
        {"string.format('%08X', colors.from_rgb_a(0x123456, 0.5))", "7F123456"},
        {"string.format('%08X', colors.from_rgb_a(0xAB123456, 7))", "FF123456"},
        {"string.format('%08X', colors.from(0/0, 1e300, -1e300, 255))", "FF00FF00"},
        {"string.format('%08X', colors.from_rgb_a(1e300, 0/0))", "00FFFFFF"},
    };
    check(*s, cases, sizeof cases / sizeof cases[0]);
}

}  // namespace
