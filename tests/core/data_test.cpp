// Data values, their tables and arrays, and the "kvo" reader: the format's
// byte examples, round trips through a small writer, and the reader's caps.
#include "engine/core/zor_data.h"

#include "engine/core/zor_buffer.h"
#include "engine/core/zor_memorystream.h"
#include "engine/core/zorcstring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// ---- a small "kvo" writer: each multi-byte field carries only its non-zero bytes

void put_masked(bytes& out, uint64_t v, int n, uint8_t header_high, bool mask_byte) {
    // Bit i of the mask is set when byte i of v, least significant first, is non-zero, and only
    // those bytes follow, in that order. For example, v = 0x1200 with n = 2 gives mask 0b10 and
    // the single byte 0x12.
    uint8_t mask = 0;
    for (int i = 0; i < n; ++i)
        if ((v >> (8 * i)) & 0xFF) mask |= uint8_t(1u << i);
    // Eight-byte fields cannot fit their mask in a nibble. Instead the header's low bit flags any
    // non-zero byte, and a separate mask byte follows. A zero value is the header alone.
    if (mask_byte) {
        out.push_back(uint8_t(header_high | (mask ? 1 : 0)));
        if (!mask) return;
        out.push_back(mask);
    } else {
        // Fields of up to four bytes put the mask straight into the header's low nibble: kind 6
        // with mask 0b11 makes 0x63.
        out.push_back(uint8_t(header_high | mask));
    }
    for (int i = 0; i < n; ++i)
        if (mask & (1u << i)) out.push_back(uint8_t(v >> (8 * i)));
}

void encode(bytes& out, const zor_data& v) {
    // The kind fills the header's high nibble, and each case below decides the low nibble and what
    // follows.
    const uint8_t high = uint8_t(v.get_kind() << 4);
    switch (v.get_kind()) {
    case ZOR_DATA_NIL:
        out.push_back(0x00);
        break;
    case ZOR_DATA_RAW:
        put_masked(out, v.get_raw(), 8, 0x00, true);
        // A raw zero would come out as the single byte 0x00, which reads back as nil. It is
        // therefore rewritten as flag 1 followed by an empty mask byte.
        if (out.back() == 0x00) out.back() = 0x01, out.push_back(0);  // raw zero: flag 1, empty mask
        break;
    case ZOR_DATA_BOOL:
        out.push_back(uint8_t(high | (v.get_bool() ? 1 : 0)));
        break;
    case ZOR_DATA_INT8:
    case ZOR_DATA_UINT8:
        // Signed and unsigned kinds of one width share the writer through the unsigned bit
        // pattern.
        put_masked(out, v.get_uint8(), 1, high, false);
        break;
    case ZOR_DATA_INT16:
    case ZOR_DATA_UINT16:
        put_masked(out, v.get_uint16(), 2, high, false);
        break;
    case ZOR_DATA_INT32:
    case ZOR_DATA_UINT32:
    // Floats and doubles are stored as their bit patterns, so the values come back exactly.
    case ZOR_DATA_FLOAT:
        put_masked(out, v.get_uint32(), 4, high, false);
        break;
    case ZOR_DATA_INT64:
    case ZOR_DATA_UINT64:
    case ZOR_DATA_DOUBLE:
        put_masked(out, v.get_uint64(), 8, high, true);
        break;
    case ZOR_DATA_STRING: {
        const zor_data_string* s = v.get_string();
        // Strings and byte blocks write their length as a four-byte masked field, then the raw
        // bytes. An empty string is the header 0xC0 alone.
        put_masked(out, uint32_t(s->get_length()), 4, high, false);
        out.insert(out.end(), s->c_str(), s->c_str() + s->get_length());
        break;
    }
    case ZOR_DATA_BYTES: {
        const zor_data_bytes* b = v.get_bytes();
        put_masked(out, uint32_t(b->get_length()), 4, high, false);
        if (b->get_length()) out.insert(out.end(), b->get_data(), b->get_data() + b->get_length());
        break;
    }
    case ZOR_DATA_TABLE: {
        const zor_data_table* t = v.get_table();
        // Tables write their entry count, then each key and value recursively, in get_first/next
        // order.
        put_masked(out, uint32_t(t->get_count()), 4, high, false);
        for (const zor_data_table_node* n = t->get_first(); n; n = n->next) {
            encode(out, n->key);
            encode(out, n->value);
        }
        break;
    }
    case ZOR_DATA_ARRAY: {
        const zor_data_array* a = v.get_array();
        put_masked(out, uint32_t(a->get_count()), 4, high, false);
        for (int i = 0; i < a->get_count(); ++i) encode(out, a->get(i));
        break;
    }
    }
}

bytes kvo_file(const zor_data& v) {
    // A file is the magic 'k', 'v', 'o', 0 followed by exactly one encoded value.
    bytes out = {'k', 'v', 'o', 0};
    encode(out, v);
    return out;
}

// Deep equality: tables and arrays by content.
bool same(const zor_data& a, const zor_data& b) {
    if (a.get_kind() != b.get_kind()) return false;
    // Tables match by count and by looking up each key of a in b, so entry order does not matter.
    if (const zor_data_table* ta = a.get_table()) {
        const zor_data_table* tb = b.get_table();
        if (ta->get_count() != tb->get_count()) return false;
        for (const zor_data_table_node* n = ta->get_first(); n; n = n->next)
            if (!tb->contains(n->key) || !same(n->value, tb->get(n->key))) return false;
        return true;
    }
    if (const zor_data_array* aa = a.get_array()) {
        const zor_data_array* ab = b.get_array();
        if (aa->get_count() != ab->get_count()) return false;
        for (int i = 0; i < aa->get_count(); ++i)
            if (!same(aa->get(i), ab->get(i))) return false;
        return true;
    }
    // Floats and doubles compare by bit pattern through get_uint64, which keeps the round-trip
    // check exact.
    if (a.get_kind() == ZOR_DATA_FLOAT || a.get_kind() == ZOR_DATA_DOUBLE) return a.get_uint64() == b.get_uint64();
    return a.equals(b);
}

int read_bytes(const bytes& b, zor_data& out) {
    // Wraps the bytes in a zor_buffer with ZOR_BUFFER_COPY and a memory stream, then runs the full
    // reader, magic included.
    const zor_buffer buf(b.data(), int32_t(b.size()), ZOR_BUFFER_COPY);
    zor_memorystream s(buf);
    return zor_data::read_kvo(out, &s);
}

// A stream that hands out one byte per call and cannot say how much is left.
class trickle_stream : public zor_istream {
public:
    explicit trickle_stream(bytes b) : mbytes(std::move(b)) {}
    // Returns at most one byte per call whatever n asks for, and -1 at the end, so the reader must
    // keep calling until a field is complete.
    int read(void* dst, int n) override {
        if (n <= 0 || mpos >= mbytes.size()) return -1;
        static_cast<uint8_t*>(dst)[0] = mbytes[mpos++];
        return 1;
    }
    // mark and reset always fail and mark_supported reports 0, so the reader cannot rewind this
    // stream.
    int mark(int) override { return -10; }
    int reset() override { return -10; }
    int mark_supported() override { return 0; }

private:
    bytes mbytes;
    size_t mpos = 0;
};

// ---- the byte examples

TEST(Kvo, ByteExamples) {
    // Each header's high nibble is the kind, and the low nibble is the mask or flag. 0x42 0x12 is
    // kind 4 with mask 0b10, so 0x12 is byte 1 and the value is 0x1200. 0x81 0x80 0x01 is kind 8
    // with flag 1 and mask byte 0x80, so 0x01 lands in byte 7, giving 1 << 56.
    struct row {
        bytes body;  // after the magic
        // rc is 0 on success, -1 for a mask naming bytes beyond the field's width, and -3 when the
        // bytes run out. On failure the value stays nil, so kind and bits are still checked.
        int rc;
        zor_data_kind kind;
        uint64_t bits;  // payload for scalars
    } rows[] = {
        {{0x00}, 0, ZOR_DATA_NIL, 0},
        {{0x11}, 0, ZOR_DATA_BOOL, 1},
        {{0x10}, 0, ZOR_DATA_BOOL, 0},
        {{0x1F}, 0, ZOR_DATA_BOOL, 1},
        {{0x21, 0xFF}, 0, ZOR_DATA_INT8, 0xFF},
        {{0x20}, 0, ZOR_DATA_INT8, 0},
        {{0x22}, -1, ZOR_DATA_NIL, 0},
        {{0x31, 0x80}, 0, ZOR_DATA_UINT8, 0x80},
        {{0x42, 0x12}, 0, ZOR_DATA_INT16, 0x1200},
        {{0x44}, -1, ZOR_DATA_NIL, 0},
        {{0x53, 0x34}, -3, ZOR_DATA_NIL, 0},
        {{0x63, 0x34, 0x12}, 0, ZOR_DATA_INT32, 0x1234},
        {{0x61, 0x05}, 0, ZOR_DATA_INT32, 5},
        {{0x78, 0xAB}, 0, ZOR_DATA_UINT32, 0xAB000000},
        {{0x81, 0x80, 0x01}, 0, ZOR_DATA_INT64, uint64_t(1) << 56},
        {{0x80}, 0, ZOR_DATA_INT64, 0},
        {{0x82, 0x55}, 0, ZOR_DATA_INT64, 0},  // other flags: zero, nothing follows
        {{0x91, 0x03, 0x01, 0x02}, 0, ZOR_DATA_UINT64, 0x0201},
        {{0x81, 0x03, 0x01}, -3, ZOR_DATA_NIL, 0},
        {{0x81}, -3, ZOR_DATA_NIL, 0},
        {{0xAC, 0xC0, 0x3F}, 0, ZOR_DATA_FLOAT, 0x3FC00000},
        {{0xB1, 0xC0, 0xF0, 0x3F}, 0, ZOR_DATA_DOUBLE, 0x3FF0000000000000ull},
        {{0x01, 0x05, 0x11, 0x22}, 0, ZOR_DATA_RAW, 0x220011},
        {{0x02}, -1, ZOR_DATA_NIL, 0},
        {{}, -3, ZOR_DATA_NIL, 0},
    };
    for (const row& r : rows) {
        bytes file = {'k', 'v', 'o', 0};
        file.insert(file.end(), r.body.begin(), r.body.end());
        zor_data v;
        SCOPED_TRACE(::testing::PrintToString(r.body));
        // 0x22 and 0x44 name bytes past an 8-bit and a 16-bit field and give -1. 0x53 0x34
        // promises two bytes but has one, and gives -3, as does an empty body.
        ASSERT_EQ(read_bytes(file, v), r.rc);
        // 0xAC 0xC0 0x3F is a float with mask 0b1100, putting 0xC0 in byte 2 and 0x3F in byte 3
        // for 0x3FC00000. Any non-zero low nibble on a bool header, as in 0x1F, reads as true.
        EXPECT_EQ(v.get_kind(), r.kind);
        EXPECT_EQ(v.get_uint64(), r.bits);
    }
}

TEST(Kvo, StringExamples) {
    zor_data v;
    // 0xC0 is a string header with an empty length mask, so the length is 0 and nothing follows.
    ASSERT_EQ(read_bytes({'k', 'v', 'o', 0, 0xC0}, v), 0);
    ASSERT_EQ(v.get_kind(), ZOR_DATA_STRING);
    EXPECT_EQ(v.get_string()->get_length(), 0);
    ASSERT_EQ(read_bytes({'k', 'v', 'o', 0, 0xC1, 0x03, 'a', 'b', 'c'}, v), 0);
    EXPECT_STREQ(v.get_string()->c_str(), "abc");
    // Too short: the earlier value stays.
    EXPECT_EQ(read_bytes({'k', 'v', 'o', 0, 0xC1, 0x03, 'a', 'b'}, v), -1);
    EXPECT_STREQ(v.get_string()->c_str(), "abc");
    // Negative length.
    EXPECT_EQ(read_bytes({'k', 'v', 'o', 0, 0xC8, 0x80}, v), -1);
    // 0xD1 is kind D, a byte block, whose length 2 covers the payload 0, 9.
    ASSERT_EQ(read_bytes({'k', 'v', 'o', 0, 0xD1, 0x02, 0, 9}, v), 0);
    ASSERT_EQ(v.get_kind(), ZOR_DATA_BYTES);
    EXPECT_EQ(v.get_bytes()->get_data()[1], 9);
}

TEST(Kvo, MagicAndShortFiles) {
    zor_data v;
    // The magic alone has no value and gives -3, a three-byte file gives -1, a wrong magic or
    // version byte gives -2, and a null stream gives -1 for both entry points.
    EXPECT_EQ(read_bytes({'k', 'v', 'o', 0}, v), -3);
    EXPECT_EQ(read_bytes({'k', 'v', 'o'}, v), -1);
    EXPECT_EQ(read_bytes({'k', 'v', 'x', 0, 0x00}, v), -2);
    EXPECT_EQ(read_bytes({'k', 'v', 'o', 1, 0x00}, v), -2);
    EXPECT_EQ(zor_data::read_kvo(v, nullptr), -1);
    EXPECT_EQ(zor_data::read_kvo_value(v, nullptr), -1);
}

TEST(Kvo, TableWithARepeatedKeyKeepsTheLastValue) {
    zor_data v;
    // 0xE1 0x02 opens a table of two entries. Each has the key 0xC1 0x01 'a' and an int32 value,
    // 0x61 0x01 and then 0x61 0x02, so the second replaces the first.
    ASSERT_EQ(read_bytes({'k', 'v', 'o', 0, 0xE1, 0x02, 0xC1, 0x01, 'a', 0x61, 0x01, 0xC1, 0x01, 'a', 0x61, 0x02}, v), 0);
    ASSERT_EQ(v.get_kind(), ZOR_DATA_TABLE);
    EXPECT_EQ(v.get_table()->get_count(), 1);
    EXPECT_EQ(v.get_table()->get(zor_data("a")).to_int(), 2);
    // A nil value removes the key; a nil key is dropped.
    ASSERT_EQ(read_bytes({'k', 'v', 'o', 0, 0xE1, 0x03, 0xC1, 0x01, 'a', 0x61, 0x01, 0xC1, 0x01, 'a', 0x00, 0x00,
                          0x61, 0x07},
                         v),
              0);
    // Three entries: "a" gets 1, then "a" with nil removes it, then a nil key (0x00) with int32 7
    // is dropped, leaving 0.
    EXPECT_EQ(v.get_table()->get_count(), 0);
    // An error inside an entry fails the whole table and keeps the old value.
    zor_data keep("old");
    // The second entry's key 0x22 is an int8 header whose mask names byte 1, which fails as in the
    // byte examples.
    EXPECT_EQ(read_bytes({'k', 'v', 'o', 0, 0xE1, 0x02, 0xC1, 0x01, 'a', 0x61, 0x01, 0x22, 0x00}, keep), -1);
    EXPECT_STREQ(keep.get_string()->c_str(), "old");
}

TEST(Kvo, RoundTripsEveryKind) {
    zor_data root(ZOR_DATA_TABLE);
    zor_data_table* t = root.get_table();
    zor_data v;
    auto add = [&](const char* key, const zor_data& value) { t->set(zor_data(key), value); };
    v.set_bool(true), add("bool", v);
    v.set_int8(-100), add("int8", v);
    v.set_uint8(0), add("uint8", v);
    v.set_int16(-2), add("int16", v);
    v.set_uint16(0x1200), add("uint16", v);
    v.set_int32(-123456), add("int32", v);
    v.set_uint32(0x80000001u), add("uint32", v);
    v.set_int64(-1), add("int64", v);
    v.set_uint64(0x0100000000000200ull), add("uint64", v);
    v.set_float(3.25f), add("float", v);
    v.set_double(-1e300), add("double", v);
    v.set_raw(0xDEAD00000000BEEFull), add("raw", v);
    // A raw zero takes the special encoding that keeps it apart from nil.
    v.set_raw(0), add("raw0", v);
    add("string", zor_data("particle \xE2\x9C\xA8"));
    add("empty", zor_data(""));
    const uint8_t blob[5] = {0, 1, 0, 255, 7};
    v.set(blob, 5), add("bytes", v);
    zor_data arr(ZOR_DATA_ARRAY);
    for (int i = 0; i < 100; ++i) {  // past the first growth of the array
        zor_data item;
        item.set_int32(i * i);
        arr.get_array()->append(item);
    }
    // A nil element inside an array must survive the round trip.
    arr.get_array()->append(zor_data());
    add("array", arr);
    zor_data inner(ZOR_DATA_TABLE);
    zor_data ikey;
    // An int32 key checks that non-string keys round-trip.
    ikey.set_int32(7);
    inner.get_table()->set(ikey, zor_data("seven"));
    add("table", inner);

    const bytes file = kvo_file(root);
    zor_data back;
    ASSERT_EQ(read_bytes(file, back), 0);
    EXPECT_TRUE(same(root, back));
    EXPECT_EQ(back.get_table()->get_count(), t->get_count());
    // Element 99 holds 99 * 99 = 9801.
    EXPECT_EQ(back.get_table()->get(zor_data("array")).get_array()->get(99).to_int(), 99 * 99);

    // The same bytes through a stream that delivers one byte per call.
    trickle_stream slow(file);
    zor_data back2;
    ASSERT_EQ(zor_data::read_kvo(back2, &slow), 0);
    EXPECT_TRUE(same(root, back2));
}

TEST(Kvo, NestingIsCapped) {
    for (int depth : {ZOR_KVO_MAX_DEPTH, ZOR_KVO_MAX_DEPTH + 1}) {
        bytes file = {'k', 'v', 'o', 0};
        // Each 0xF1 0x01 opens an array holding one element, and the final 0xF0 is an empty array,
        // so the file nests depth arrays. Exactly ZOR_KVO_MAX_DEPTH levels are accepted and one
        // more gives -1.
        for (int i = 0; i < depth - 1; ++i) file.insert(file.end(), {0xF1, 0x01});
        file.push_back(0xF0);
        zor_data v;
        EXPECT_EQ(read_bytes(file, v), depth <= ZOR_KVO_MAX_DEPTH ? 0 : -1) << depth;
    }
    // Far deeper than the cap: refused without exhausting the stack.
    bytes deep = {'k', 'v', 'o', 0};
    // 200,000 nested array headers, 400,000 bytes, far past the cap.
    for (int i = 0; i < 200000; ++i) deep.insert(deep.end(), {0xF1, 0x01});
    zor_data v;
    EXPECT_EQ(read_bytes(deep, v), -1);
}

TEST(Kvo, LengthsBeyondTheStreamAreRefusedBeforeAllocating) {
    // 0xCF has mask 0b1111, giving a string length of 0x7FFFFFFF with only one byte behind it.
    // huge_bytes carries zero bytes under its mask, which the reader still accepts, for a length
    // of 0x40000000.
    const bytes huge_string = {'k', 'v', 'o', 0, 0xCF, 0xFF, 0xFF, 0xFF, 0x7F, 'a'};
    const bytes huge_bytes = {'k', 'v', 'o', 0, 0xDF, 0x00, 0x00, 0x00, 0x40, 'a'};
    const bytes huge_table = {'k', 'v', 'o', 0, 0xEF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00};
    const bytes huge_array = {'k', 'v', 'o', 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00};
    zor_data v;
    EXPECT_EQ(read_bytes(huge_string, v), -1);
    EXPECT_EQ(read_bytes(huge_bytes, v), -1);
    // Tables and arrays claiming 0x7FFFFFFF items read what is there and then run out, so they
    // give -3 rather than -1.
    EXPECT_EQ(read_bytes(huge_table, v), -3);
    EXPECT_EQ(read_bytes(huge_array, v), -3);
    // A stream that cannot tell its size: the bytes are read as they arrive.
    trickle_stream s1(huge_string), s2(huge_array);
    EXPECT_EQ(zor_data::read_kvo(v, &s1), -1);
    EXPECT_EQ(zor_data::read_kvo(v, &s2), -3);
    // Every failed read above leaves v as it started, nil.
    EXPECT_TRUE(v.is_nil());
}

// ---- values, tables and arrays

TEST(Data, SharedPayloadsAreCounted) {
    zor_data a("text");
    {
        zor_data b(a);
        zor_data c;
        c = b;
        EXPECT_EQ(a.get_string(), c.get_string());
        // a, b and c share one string payload, so its count is 3, and self-assignment leaves it at
        // 3. clear on c and the end of b's scope bring it back to 1.
        EXPECT_EQ(a.get_string()->get_ref_count(), 3);
        c = c;
        EXPECT_EQ(a.get_string()->get_ref_count(), 3);
        c.clear();
        EXPECT_TRUE(c.is_nil());
    }
    EXPECT_EQ(a.get_string()->get_ref_count(), 1);
    zor_data t(ZOR_DATA_TABLE);
    zor_data copy = t;
    copy.get_table()->set(zor_data("k"), zor_data("v"));
    EXPECT_TRUE(t.get_table()->contains(zor_data("k")));  // the table is shared, not copied
}

TEST(Data, EqualityAndHash) {
    zor_data a("abc"), b("abc"), c("abd");
    EXPECT_TRUE(a.equals(b));
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_EQ(a.hash(), 96354u);  // 97*31*31 + 98*31 + 99
    EXPECT_FALSE(a.equals(c));
    zor_data t1(ZOR_DATA_TABLE), t2(ZOR_DATA_TABLE);
    // Tables are equal only as the same object: two empty tables differ, while a copy of t1 equals
    // t1.
    EXPECT_FALSE(t1.equals(t2));
    EXPECT_TRUE(t1.equals(zor_data(t1)));
    zor_data i8, u8, i16;
    i8.set_int8(-1);
    u8.set_uint8(255);
    i16.set_int16(-1);
    EXPECT_FALSE(i8.equals(u8));  // kinds differ
    // int8 -1 hashes to 0xFFFFFFFF, uint8 255 to 255, and int16 -1 byte by byte to 255 * 31 + 255
    // = 8160.
    EXPECT_EQ(i8.hash(), 0xFFFFFFFFu);
    EXPECT_EQ(u8.hash(), 255u);
    EXPECT_EQ(i16.hash(), 255u * 31 + 255);
    zor_data n1, n2;
    EXPECT_TRUE(n1.equals(n2));
    EXPECT_EQ(n1.hash(), 0u);
    zor_data bytes1, bytes2;
    bytes1.set("xy", 2);
    bytes2.set("xy", 2);
    EXPECT_TRUE(bytes1.equals(bytes2));
    // A byte block and a string with the same content are not equal, because their kinds differ.
    EXPECT_FALSE(bytes1.equals(zor_data("xy")));
}

TEST(Data, Conversions) {
    struct row {
        zor_data v;
        int i;
        float f;
    };
    zor_data b, i8, u16, u32, f, d, big, nan;
    b.set_bool(true);
    i8.set_int8(-7);
    u16.set_uint16(65535);
    u32.set_uint32(0xFFFFFFFFu);
    f.set_float(-2.75f);
    d.set_double(9.99);
    big.set_double(1e30);
    nan.set_double(std::nan(""));
    const row rows[] = {
        {zor_data("12.9"), 12, 12.9f}, {b, 0, 1.0f},      {i8, -7, -7.0f},     {u16, 65535, 65535.0f},
        {u32, -1, 4294967296.0f},      {f, -2, -2.75f},   {d, 9, 9.99f},       {zor_data(), 0, 0.0f},
        {big, 2147483647, 1e30f},      {zor_data("x"), 0, 0.0f},
    };
    // Worked rows: "12.9" gives 12 and 12.9f. uint32 0xFFFFFFFF gives -1 as an int and the nearest
    // float, 4294967296. -2.75 and 9.99 truncate to -2 and 9, 1e30 clamps to 2147483647, and "x"
    // or nil give 0.
    for (const row& r : rows) {
        EXPECT_EQ(r.v.to_int(), r.i) << r.v.get_kind();
        EXPECT_FLOAT_EQ(r.v.to_float(), r.f) << r.v.get_kind();
    }
    // NaN converts to 0 rather than an arbitrary int.
    EXPECT_EQ(nan.to_int(), 0);
}

TEST(DataTable, SetGetRemove) {
    zor_data_table t(4);  // few buckets, so keys share them
    zor_data v;
    // Nil, table, array and raw keys are refused with -1, and nothing is stored.
    EXPECT_EQ(t.set(zor_data(), zor_data("x")), -1);
    EXPECT_EQ(t.set(zor_data(ZOR_DATA_TABLE), zor_data("x")), -1);
    EXPECT_EQ(t.set(zor_data(ZOR_DATA_ARRAY), zor_data("x")), -1);
    v.set_raw(1);
    EXPECT_EQ(t.set(v, zor_data("x")), -1);
    EXPECT_EQ(t.get_count(), 0);

    for (int i = 0; i < 50; ++i) {
        zor_data k, val;
        k.set_int32(i);
        val.set_int32(i * 10);
        ASSERT_EQ(t.set(k, val), 0);
    }
    EXPECT_EQ(t.get_count(), 50);
    for (int i = 0; i < 50; i += 2) {
        zor_data k;
        k.set_int32(i);
        ASSERT_EQ(t.set(k, zor_data()), 0);  // removes
    }
    EXPECT_EQ(t.get_count(), 25);
    int seen = 0;
    // The 25 odd keys remain, each with ten times its key as value, and the next/prev links agree
    // in both directions.
    for (const zor_data_table_node* n = t.get_first(); n; n = n->next) {
        ++seen;
        EXPECT_EQ(n->key.to_int() % 2, 1);
        EXPECT_EQ(n->value.to_int(), n->key.to_int() * 10);
        if (n->next) {
            EXPECT_EQ(n->next->prev, n);
        }
    }
    EXPECT_EQ(seen, 25);
    for (int i = 0; i < 50; ++i) {
        zor_data k;
        k.set_int32(i);
        EXPECT_EQ(t.contains(k), i % 2 == 1) << i;
    }
    zor_data absent;
    absent.set_int32(1000);
    // Looking up an absent key returns nil rather than failing.
    EXPECT_TRUE(t.get(absent).is_nil());
    // A new key with a nil value is stored.
    absent.set_int32(2000);
    EXPECT_EQ(t.set(absent, zor_data()), 0);
    EXPECT_TRUE(t.contains(absent));
    // clear empties both the count and the linked list.
    t.clear();
    EXPECT_EQ(t.get_count(), 0);
    EXPECT_EQ(t.get_first(), nullptr);
}

}  // namespace
