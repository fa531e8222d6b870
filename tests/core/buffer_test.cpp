// Byte buffers (block kinds, sharing) and the memory stream over them.
#include "engine/core/zor_buffer.h"
#include "engine/core/zor_memorystream.h"
#include "engine/core/zorcstring.h"
#include "engine/core/zorwstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A block that counts its destructions.
class counted_block : public zor_buffer::internal {
public:
    // Holds a reference to the caller's counter, so the counter must outlive every handle that
    // shares this block.
    explicit counted_block(int& deaths) : mdeaths(deaths) {}
    // Counting destructions lets the sharing test see that the block is deleted exactly once, and
    // only when its last handle goes.
    ~counted_block() override { ++mdeaths; }
    const char* get_class_name() const override { return "counted_block"; }
    // Serves its own four inline bytes, so no separate memory is allocated for this block.
    uint8_t* get_data() override { return mbytes; }
    int32_t get_size() override { return 4; }

private:
    int& mdeaths;
    uint8_t mbytes[4] = {1, 2, 3, 4};
};

// Names the block's class, or "null" when the handle has no block, so the tables can compare kinds
// as text.
std::string class_of(const zor_buffer& b) { return b.get_internal() ? b.get_internal()->get_class_name() : "null"; }

// Each row pairs an input with the block kind it yields. A null pointer or a negative length gives
// no block at all. Length 0 gives zor_buffer_none whatever the kind. The unlisted kind 7 is taken
// as a copy.
TEST(Buffer, KindsAndEdgeLengths) {
    uint8_t bytes[3] = {7, 8, 9};
    struct row {
        const void* data;
        int32_t length;
        int kind;
        const char* cls;
        bool is_null, is_empty;
        int32_t size;
    } rows[] = {
        {nullptr, 5, ZOR_BUFFER_COPY, "null", true, true, 0},
        {bytes, -1, ZOR_BUFFER_COPY, "null", true, true, 0},
        {bytes, 0, ZOR_BUFFER_COPY, "zor_buffer_none", false, true, 0},
        {bytes, 0, ZOR_BUFFER_REFX, "zor_buffer_none", false, true, 0},
        {bytes, 3, ZOR_BUFFER_COPY, "zor_buffer_copy", false, false, 3},
        {bytes, 3, 7, "zor_buffer_copy", false, false, 3},
        {bytes, 3, ZOR_BUFFER_REFX, "zor_buffer_refx", false, false, 3},
    };
    for (const row& r : rows) {
        zor_buffer b(r.data, r.length, r.kind);
        SCOPED_TRACE(std::string(r.cls) + " length " + std::to_string(r.length));
        EXPECT_EQ(class_of(b), r.cls);
        EXPECT_EQ(b.is_null(), r.is_null);
        EXPECT_EQ(b.is_empty(), r.is_empty);
        EXPECT_EQ(b.get_size(), r.size);
    }
    // The test expects even a none block to hand out a non-null pointer to at least four zero
    // bytes, unlike the default handle checked after it.
    zor_buffer empty(bytes, 0, ZOR_BUFFER_COPY);
    ASSERT_NE(empty.get_data(), nullptr);
    uint32_t word;
    std::memcpy(&word, empty.get_data(), 4);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(zor_buffer().get_data(), nullptr);
    EXPECT_EQ(zor_buffer().get_size(), 0);
}

TEST(Buffer, OwnershipOfEachKind) {
    uint8_t bytes[3] = {7, 8, 9};
    zor_buffer copy(bytes, 3, ZOR_BUFFER_COPY);
    zor_buffer ref(bytes, 3, ZOR_BUFFER_REFX);
    // Changing the caller's array after construction tells the kinds apart: the copy keeps 7,
    // while the refx block points at the array itself, which must therefore outlive it.
    bytes[0] = 70;
    EXPECT_EQ(copy.get_data()[0], 7);
    EXPECT_EQ(ref.get_data(), bytes);

    // A hold block adopts memory from zor_mem_alloc (the leak checker sees it freed).
    uint8_t* block = static_cast<uint8_t*>(zor_mem_alloc(16));
    // A hold block keeps the very pointer it adopted rather than copying its bytes.
    zor_buffer hold(block, 16, ZOR_BUFFER_HOLD);
    EXPECT_EQ(class_of(hold), "zor_buffer_hold");
    EXPECT_EQ(hold.get_data(), block);
    // A hold of length 0 is an empty block that has freed the adopted bytes.
    zor_buffer hold0(zor_mem_alloc(8), 0, ZOR_BUFFER_HOLD);
    EXPECT_EQ(class_of(hold0), "zor_buffer_none");
}

// Copy construction and assignment each add one to the shared count, and self-assignment adds
// none. Leaving the inner scope brings the count back from 3 to 1.
TEST(Buffer, SharingCountsReferences) {
    int deaths = 0;
    {
        zor_buffer a;
        // set adopts the raw block and starts its count at 1. The block is deleted when a leaves
        // its scope, which raises deaths to 1.
        a.set(new counted_block(deaths));
        EXPECT_EQ(a.get_internal()->get_ref_count(), 1);
        {
            zor_buffer b(a);
            EXPECT_EQ(a.get_internal()->get_ref_count(), 2);
            zor_buffer c;
            c = b;
            EXPECT_EQ(a.get_internal()->get_ref_count(), 3);
            c = c;
            EXPECT_EQ(a.get_internal()->get_ref_count(), 3);
        }
        EXPECT_EQ(a.get_internal()->get_ref_count(), 1);
        EXPECT_EQ(deaths, 0);
    }
    EXPECT_EQ(deaths, 1);
}

TEST(Buffer, SetFromAnotherHandle) {
    uint8_t bytes[3] = {1, 2, 3};
    zor_buffer src(bytes, 3, ZOR_BUFFER_COPY);
    zor_buffer out;
    // Both refx and hold share the source's block. After the second call the count is 2, not 3,
    // because out released its earlier share.
    out.set(src, ZOR_BUFFER_REFX);
    EXPECT_EQ(out.get_internal(), src.get_internal());
    out.set(src, ZOR_BUFFER_HOLD);
    EXPECT_EQ(out.get_internal(), src.get_internal());
    EXPECT_EQ(src.get_internal()->get_ref_count(), 2);
    // Only copy gives out a new zor_buffer_copy block, with equal bytes.
    out.set(src, ZOR_BUFFER_COPY);
    EXPECT_NE(out.get_internal(), src.get_internal());
    EXPECT_EQ(class_of(out), "zor_buffer_copy");
    EXPECT_EQ(std::memcmp(out.get_data(), bytes, 3), 0);
    // An empty source yields a none block, and a null source leaves out with no block at all.
    out.set(zor_buffer(bytes, 0, 0), 0);
    EXPECT_EQ(class_of(out), "zor_buffer_none");
    out.set(zor_buffer(), 1);
    EXPECT_TRUE(out.is_null());
    EXPECT_EQ(out.get_internal(), nullptr);
    // Setting a handle from itself keeps the bytes alive.
    out = src;
    out.set(out, ZOR_BUFFER_COPY);
    EXPECT_EQ(std::memcmp(out.get_data(), bytes, 3), 0);
}

// ---- memory stream

zor_buffer bytes_of(std::vector<uint8_t> v) { return zor_buffer(v.data(), int32_t(v.size()), ZOR_BUFFER_COPY); }

// Over the bytes 1,2,3, the first int16 reads little-endian as 0x0201. The second needs two bytes
// with one left, so it returns -1 and the position stays at 2.
TEST(MemoryStream, ShortReadsLeaveThePosition) {
    zor_buffer b = bytes_of({1, 2, 3});
    zor_memorystream s(b);
    int16_t v = 0;
    EXPECT_EQ(s.read_int16(v), 0);
    EXPECT_EQ(v, 0x0201);
    EXPECT_EQ(s.read_int16(v), -1);
    EXPECT_EQ(s.get_position(), 2);
    uint8_t dst[10];
    // read returns how many bytes it got, here 1 of the 10 asked, and -1 once the stream is at its
    // end.
    EXPECT_EQ(s.read(dst, 10), 1);
    EXPECT_EQ(s.get_position(), 3);
    EXPECT_EQ(s.read(dst, 10), -1);
    // The end check comes before the length check: a zero-length read at the end gives -1, while
    // at position 1 it gives 0. A null target or a negative length gives -7.
    EXPECT_EQ(s.read(dst, 0), -1);
    EXPECT_EQ(s.read(nullptr, 1), -7);
    EXPECT_EQ(s.read(dst, -1), -7);
    s.set_position(1);
    EXPECT_EQ(s.read(dst, 0), 0);
    uint8_t one;
    // Unlike read, read_bytes wants every byte. Asking for 3 with 2 left fails with -1 and moves
    // nothing, and asking for 0 gives -7.
    EXPECT_EQ(s.read_bytes(dst, 3), -1);
    EXPECT_EQ(s.read_bytes(dst, 0), -7);
    EXPECT_EQ(s.get_position(), 1);
    // read_byte answers 1 on success.
    EXPECT_EQ(s.read_byte(one), 1);
    EXPECT_EQ(one, 2);
}

TEST(MemoryStream, ScalarsRoundTripLittleEndian) {
    // The ten writes need 1+1+2+2+4+4+8+8+4+8 = 42 bytes, so the buffer ends exactly after the
    // double.
    std::vector<uint8_t> raw(42, 0xAA);
    zor_buffer b(raw.data(), int32_t(raw.size()), ZOR_BUFFER_REFX);
    zor_memorystream w(b);
    ASSERT_EQ(w.write_int8(-2), 0);
    ASSERT_EQ(w.write_uint8(200), 0);
    ASSERT_EQ(w.write_int16(-300), 0);
    ASSERT_EQ(w.write_uint16(0xBEEF), 0);
    ASSERT_EQ(w.write_int32(0x12345678), 0);
    ASSERT_EQ(w.write_uint32(0xFEDCBA98u), 0);
    ASSERT_EQ(w.write_int64(-5), 0);
    ASSERT_EQ(w.write_uint64(0x0102030405060708ull), 0);
    ASSERT_EQ(w.write_float(1.5f), 0);
    ASSERT_EQ(w.write_double(-0.25), 0);
    EXPECT_EQ(w.get_position(), 42);
    // A write with no room answers -6, where a read past the end answers -1.
    EXPECT_EQ(w.write_uint8(1), -6);
    // The int32 sits at offset 6, after 1+1+2+2 bytes. Its low byte 0x78 comes first and its high
    // byte 0x12 is at offset 9.
    EXPECT_EQ(raw[6], 0x78);  // int32 low byte first
    EXPECT_EQ(raw[9], 0x12);

    // The reader shares raw through the refx block, so it sees the writer's bytes.
    zor_memorystream r(b);
    int8_t i8;
    uint8_t u8;
    int16_t i16;
    uint16_t u16;
    int32_t i32;
    uint32_t u32;
    int64_t i64;
    uint64_t u64;
    float f;
    double d;
    // Every failure code here is negative, so the OR is zero only when all ten reads returned 0.
    ASSERT_EQ(r.read_int8(i8) | r.read_uint8(u8) | r.read_int16(i16) | r.read_uint16(u16) | r.read_int32(i32) |
                  r.read_uint32(u32) | r.read_int64(i64) | r.read_uint64(u64) | r.read_float(f) | r.read_double(d),
              0);
    EXPECT_EQ(i8, -2);
    EXPECT_EQ(u8, 200);
    EXPECT_EQ(i16, -300);
    EXPECT_EQ(u16, 0xBEEF);
    EXPECT_EQ(i32, 0x12345678);
    EXPECT_EQ(u32, 0xFEDCBA98u);
    EXPECT_EQ(i64, -5);
    EXPECT_EQ(u64, 0x0102030405060708ull);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(d, -0.25);
    EXPECT_EQ(r.read_double(d), -1);
}

TEST(MemoryStream, WritesNeverPassTheEnd) {
    std::vector<uint8_t> raw = {0, 0, 0, 0};
    zor_buffer b(raw.data(), 4, ZOR_BUFFER_REFX);
    zor_memorystream s(b);
    s.set_position(2);
    // From position 2, four bytes would pass the end of a four-byte buffer. The write fails whole:
    // no byte changes and the position stays.
    EXPECT_EQ(s.write_int32(0x01020304), -6);
    EXPECT_EQ(s.get_position(), 2);
    EXPECT_EQ(raw, (std::vector<uint8_t>{0, 0, 0, 0}));
    s.set_position(0);
    EXPECT_EQ(s.write_int32(0x01020304), 0);
    EXPECT_EQ(raw, (std::vector<uint8_t>{4, 3, 2, 1}));
    EXPECT_EQ(s.write_byte(9), -6);

    s.set_position(1);
    const uint8_t src[3] = {7, 7, 7};
    // With three bytes left, write_bytes answers -2 for four bytes, and -6 for a null source or
    // zero length. write answers -6 for too many, -7 for null, and otherwise the count written.
    EXPECT_EQ(s.write_bytes(src, 4), -2);
    EXPECT_EQ(s.write_bytes(nullptr, 1), -6);
    EXPECT_EQ(s.write_bytes(src, 0), -6);
    EXPECT_EQ(s.write(src, 4), -6);
    EXPECT_EQ(s.write(nullptr, 1), -7);
    EXPECT_EQ(s.write(src, 0), 0);
    EXPECT_EQ(s.write(src, 2), 2);
    EXPECT_EQ(s.write_byte(5), 1);
    EXPECT_EQ(raw, (std::vector<uint8_t>{4, 7, 7, 5}));

    s.set_position(0);
    // write_buffer refuses an empty handle or a null pointer with -2, and a buffer larger than the
    // room with -6. The two-byte buffer lands at 0 and moves the position to 2.
    EXPECT_EQ(s.write_buffer(zor_buffer()), -2);
    EXPECT_EQ(s.write_buffer(static_cast<const zor_buffer*>(nullptr)), -2);
    EXPECT_EQ(s.write_buffer(bytes_of({1, 2, 3, 4, 5})), -6);
    zor_buffer two = bytes_of({8, 9});
    EXPECT_EQ(s.write_buffer(&two), 0);
    EXPECT_EQ(s.get_position(), 2);
    EXPECT_EQ(raw[1], 9);
}

TEST(MemoryStream, NoStorage) {
    // A stream over a handle with no block answers every call with a negative code and reports its
    // length as -1.
    zor_memorystream s{zor_buffer()};
    uint8_t dst[4];
    int32_t v;
    zorcstring str;
    zor_buffer out;
    EXPECT_EQ(s.get_length(), -1);
    EXPECT_EQ(s.read(dst, 1), -3);
    EXPECT_EQ(s.read_int32(v), -3);
    EXPECT_EQ(s.read_buffer(out, 1), -3);
    EXPECT_EQ(s.read_cstring(str, 1), -4);
    EXPECT_EQ(s.write_int32(1), -1);
    EXPECT_EQ(s.write(dst, 1), -3);
    EXPECT_EQ(s.write_byte(1), -3);
    EXPECT_EQ(s.write_cstring(zorcstringref("a"), 0), -4);
    EXPECT_EQ(s.seek(0, 0), -1);
}

TEST(MemoryStream, SeekMarkReset) {
    zor_buffer b = bytes_of({1, 2, 3, 4, 5});
    zor_memorystream s(b);
    // Traced through these calls, the first argument picks the base: 0 the start, 1 the current
    // position, 2 the end counted back. The target must lie before the end, so 0+5 and 4+3 are
    // refused with -2, as are a negative offset and base 7. The end minus 1 lands on 4.
    EXPECT_EQ(s.seek(0, 5), -2);
    EXPECT_EQ(s.seek(0, -1), -2);
    EXPECT_EQ(s.seek(7, 1), -2);
    EXPECT_EQ(s.seek(0, 2), 0);
    EXPECT_EQ(s.seek(1, 0), 0);
    EXPECT_EQ(s.get_position(), 2);
    EXPECT_EQ(s.seek(1, 2), 0);
    EXPECT_EQ(s.get_position(), 4);
    EXPECT_EQ(s.seek(1, 3), -2);  // would pass the end
    EXPECT_EQ(s.get_position(), 4);
    EXPECT_EQ(s.seek(2, 1), 0);
    EXPECT_EQ(s.get_position(), 4);
    // set_position returns the position it leaves. 6 passes the length and keeps 4, while 5, the
    // very end, is accepted, unlike seek.
    EXPECT_EQ(s.set_position(6), 4);
    EXPECT_EQ(s.set_position(5), 5);

    zor_memorystream m(b);
    // reset before any mark, and a mark with limit 0, both answer -10.
    EXPECT_EQ(m.reset(), -10);
    EXPECT_EQ(m.mark(0), -10);
    m.set_position(1);
    EXPECT_EQ(m.mark(1), 0);
    uint8_t dst[3];
    EXPECT_EQ(m.read(dst, 3), 3);  // more than the limit: reset still works
    EXPECT_EQ(m.reset(), 0);
    EXPECT_EQ(m.get_position(), 1);
    EXPECT_EQ(m.mark_supported(), 1);
}

TEST(MemoryStream, BufferReads) {
    zor_buffer b = bytes_of({1, 2, 3});
    zor_memorystream s(b);
    zor_buffer out;
    // A zero length gives -7. More than the three bytes gives -1 and leaves out null. Two bytes
    // come back as a new copy block and advance the position.
    EXPECT_EQ(s.read_buffer(out, 0), -7);
    EXPECT_EQ(s.read_buffer(out, 4), -1);
    EXPECT_TRUE(out.is_null());
    EXPECT_EQ(s.read_buffer(&out, 2), 0);
    EXPECT_EQ(class_of(out), "zor_buffer_copy");
    EXPECT_EQ(out.get_size(), 2);
    EXPECT_EQ(out.get_data()[1], 2);
    EXPECT_EQ(s.get_position(), 2);
}

TEST(MemoryStream, CStrings) {
    zor_buffer b = bytes_of({'a', 'b', 0, 'c'});
    zor_memorystream s(b);
    zorcstring str("old");
    // A length of -1 reads up to the NUL and consumes it, so "ab" leaves the position at 3, on
    // 'c'.
    EXPECT_EQ(s.read_cstring(str, -1), 0);
    EXPECT_STREQ(str.c_str(), "ab");
    EXPECT_EQ(s.get_position(), 3);
    EXPECT_EQ(s.read_cstring(str, -1), -5);  // no NUL before the end
    // Asking for 2 with one byte left gives -6 and leaves the position at 3. A length of 0 reads
    // nothing and gives an empty string.
    EXPECT_EQ(s.read_cstring(str, 2), -6);
    EXPECT_EQ(s.get_position(), 3);
    EXPECT_EQ(s.read_cstring(str, 0), 0);
    EXPECT_EQ(str.get_length(), 0);
    EXPECT_EQ(s.read_cstring(str, 1), 0);
    EXPECT_STREQ(str.c_str(), "c");
    EXPECT_EQ(s.read_cstring(str, -1), -5);  // at the end
    s.set_position(0);
    EXPECT_EQ(s.read_cstring(str, 3), 0);  // exact bytes, inner NUL kept
    EXPECT_EQ(str.get_length(), 3);
}

TEST(MemoryStream, WideStringsRoundTrip) {
    std::vector<uint8_t> raw(40, 0xFF);
    zor_buffer b(raw.data(), int32_t(raw.size()), ZOR_BUFFER_REFX);
    zor_memorystream w(b);
    const zor_wchar wtext[] = {u'h', u'\u00e9', 0};
    const zor_xchar xtext[] = {U'x', U'\U0001F600', 0};
    EXPECT_EQ(w.write_cstring(zorcstringref("hi"), 2), 0);               // 4 bytes
    EXPECT_EQ(w.write_wstring(zorwstringref(wtext), 1), 0);              // 6 bytes
    EXPECT_EQ(w.write_xstring(zorxstringref(xtext), 3), 0);              // 8 + one zero unit
    EXPECT_EQ(w.get_position(), 4 + 6 + 12);
    // An empty reference gives -7. Nineteen characters with 18 bytes left gives -6 and writes
    // nothing, so raw[22] keeps its 0xFF.
    EXPECT_EQ(w.write_cstring(zorcstringref(), 0), -7);
    EXPECT_EQ(w.write_cstring(zorcstringref("0123456789012345678"), 0), -6);
    EXPECT_EQ(w.get_position(), 22);
    EXPECT_EQ(raw[22], 0xFF);

    zor_memorystream r(b);
    zorcstring c;
    zorwstring ws;
    zorxstring xs;
    ASSERT_EQ(r.read_cstring(c, -1), 0);
    EXPECT_STREQ(c.c_str(), "hi");
    r.set_position(4);
    // With -1 the wide read stops at the zero unit and consumes it: two 2-byte units plus the zero
    // unit end at 4+6 = 10.
    ASSERT_EQ(r.read_wstring(ws, -1), 0);
    ASSERT_EQ(ws.get_length(), 2);
    EXPECT_EQ(ws.get_data()[1], u'\u00e9');
    EXPECT_EQ(r.get_position(), 10);
    // A count of 2 reads just two 4-byte units, ending at 18 and leaving the zero unit unread. Six
    // more units need 24 bytes with 22 left, so that read fails with -6 and the position stays.
    ASSERT_EQ(r.read_xstring(xs, 2), 0);
    EXPECT_EQ(xs.get_data()[1], U'\U0001F600');
    EXPECT_EQ(r.get_position(), 18);
    EXPECT_EQ(r.read_xstring(xs, 6), -6);
    EXPECT_EQ(r.get_position(), 18);
}

}  // namespace
