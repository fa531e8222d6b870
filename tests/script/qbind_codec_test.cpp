// The codec side of the script layer that needs more than a game can give:
// gzip members made by zlib in the test, the size cap before allocating,
// "zor.data" values, and the one reading of a number as an unsigned integer.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <string>

#include "engine/core/zor_buffer.h"
#include "lauxlib.h"
#include "script_kit.h"
#include "script/qbind_base.h"
#include "script/qbind_bufx.h"
#include "script/qbind_convert.h"
#include "script/qbind_util.h"

namespace {

// One gzip member of the bytes, made by zlib.
std::string gzip_member(const std::string& plain) {
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&s, plain.size()) + 32, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    s.avail_in = static_cast<uInt>(plain.size());
    s.next_out = reinterpret_cast<Bytef*>(&out[0]);
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

class CodecTest : public ::testing::Test {
protected:
    void SetUp() override { qbind_open_util(s.get()); }
    // Stores the bytes as the global "g", a "zor.bufx".
    void set_member(const std::string& bytes) {
        lua_State* L = s.get();
        qbind_push_bytes(L, bytes.data(), static_cast<int>(bytes.size()));
        lua_setglobal(L, "g");
    }
    vtest::script_state s;
};

TEST_F(CodecTest, GzipMembersFromZlib) {
    std::string plain;
    for (int i = 0; i < 100; ++i) plain.push_back(static_cast<char>('a' + i % 7));
    set_member(gzip_member(plain));
    EXPECT_EQ(s.bufx_hex("util.gzip_decompress(g, 100)"), vtest::to_hex(plain));
    struct ask {
        const char* size;
        const char* answer;
    };
    const ask asks[] = {
        {"99", "nil"}, {"101", "nil"}, {"0", "nil"}, {"-100", "nil"}, {"0/0", "nil"}, {"'100'", "nil"},
        {"2^31 - 1", "nil"}, {"1e300", "nil"}, {"1/0", "nil"},
    };
    for (const ask& a : asks) EXPECT_EQ(s.eval(std::string("util.gzip_decompress(g, ") + a.size + ")"), a.answer) << a.size;

    // A highly compressible member inflates to far more than its own size.
    const std::string zeros(1 << 20, '\0');
    set_member(gzip_member(zeros));
    EXPECT_EQ(s.eval("util.gzip_decompress(g, 1048576):get_len()"), "1048576");

    // A damaged member and an empty buffer give nil.
    std::string damaged = gzip_member(plain);
    damaged[damaged.size() - 6] ^= 0x40;  // the CRC
    set_member(damaged);
    EXPECT_EQ(s.eval("util.gzip_decompress(g, 100)"), "nil");
    EXPECT_EQ(s.eval("util.gzip_decompress(bufx.new(8), 100)"), "nil");
}

TEST(GzipCap, HeldToWhatDeflateCanProduce) {
    EXPECT_EQ(qbind_gzip_output_cap(0), 0);
    EXPECT_EQ(qbind_gzip_output_cap(20), 20 * 1032);
    EXPECT_EQ(qbind_gzip_output_cap(int64_t(1) << 20), int64_t(1) << 30);
    EXPECT_EQ(qbind_gzip_output_cap(int64_t(1) << 40), int64_t(1) << 30);
}

TEST_F(CodecTest, DataValues) {
    lua_State* L = s.get();
    const char five[] = "hello";
    zor_buffer block(five, 5);
    qbind_push_data(L, block);
    lua_setglobal(L, "d");
    qbind_push_data(L, zor_buffer());
    lua_setglobal(L, "empty");
    EXPECT_EQ(s.eval("util.type(d)"), "zor.data");
    EXPECT_EQ(s.eval("d:get_length()"), "5");
    EXPECT_EQ(s.eval("d.get_length(nil)"), "0");
    EXPECT_EQ(s.eval("empty:get_length()"), "0");
    EXPECT_EQ(s.eval("empty"), "data:{ ptr: null; }");
    const std::string text = s.eval("d");
    ASSERT_EQ(text.size(), std::string("data:{ ptr:").size() + 16 + std::string(", len:5 }").size()) << text;
    EXPECT_EQ(text.substr(0, 11), "data:{ ptr:");
    EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF", 11), 27u) << text;
    EXPECT_EQ(text.substr(27), ", len:5 }");
    // The value holds the block: it outlives the engine's handle, and the
    // collector gives it back (the leak checker sees the rest).
    block = zor_buffer();
    EXPECT_EQ(s.eval("d:get_length()"), "5");
    ASSERT_EQ(s.run("d = nil empty = nil collectgarbage('collect')"), "");
}

TEST(UnsignedRead, ModuloTwoToTheThirtyTwo) {
    struct read_case {
        double v;
        uint32_t expected;
    };
    const read_case cases[] = {
        {0, 0},
        {-1, 0xFFFFFFFFu},
        {4294967295.0, 0xFFFFFFFFu},
        {-16777216.0, 0xFF000000u},
        {4278190080.0, 0xFF000000u},
        {0xff336699, 0xff336699u},
        {-2147483648.0, 0x80000000u},
        {2147483648.0, 0x80000000u},
        {1.9, 1},
        {-1.5, 0xFFFFFFFFu},
        {4294967296.0, 0xFFFFFFFFu},   // beyond both ranges: saturates
        {1e300, 0xFFFFFFFFu},
        {-2147483649.0, 0x80000000u},
        {-1e300, 0x80000000u},
        {std::nan(""), 0},
        {INFINITY, 0xFFFFFFFFu},
        {-INFINITY, 0x80000000u},
    };
    vtest::script_state s;
    lua_State* L = s.get();
    for (const read_case& c : cases) {
        EXPECT_EQ(qbind_double_to_uint32(c.v), c.expected) << c.v;
        lua_pushnumber(L, c.v);
        EXPECT_EQ(qbind_to_uint(L, -1), c.expected) << c.v;
        unsigned int out = 1;
        EXPECT_TRUE(qbind_read_uint(L, -1, &out));
        EXPECT_EQ(out, c.expected) << c.v;
        lua_pop(L, 1);
    }
}

}  // namespace
