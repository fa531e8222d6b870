/*
 * Tests the engine's narrow-string layer: formatting numbers as text, the zor_str_* C routines for
 * parsing, comparing, hashing, searching, copying, trimming and allocating, the non-owning
 * zorcstringref view, the owning zorcstring, and the growable zorcstringbuffer. Most checks pin
 * exact return codes and edge cases, such as null versus empty, negative counts, embedded NULs,
 * and sources that overlap their destination. Results are turned into std::string through str,
 * which maps a null view to a marker so that null and empty results stay distinct.
 */
#include <gtest/gtest.h>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include "engine/core/zorcstring.h"
#include "engine/core/zorwstring.h"

namespace {

// Builds from the data pointer and the length, so embedded NULs are kept. Null data renders as
// "<null>".
std::string str(const zorcstringref& s) { return s.get_data() ? std::string(s.get_data(), s.get_length()) : "<null>"; }

TEST(ToString, Formats) {
    // Hex output is upper-case and zero-padded to the type's width. That is 16 digits for 64-bit
    // values and pointers and 8 for 32-bit values, so 171 becomes 000000AB.
    EXPECT_EQ(str(zor_to_hex((uint64_t)0x0123456789ABCDEFull)), "0123456789ABCDEF");
    EXPECT_EQ(str(zor_to_hex((uint32_t)171)), "000000AB");
    EXPECT_EQ(str(zor_to_hex((const void*)0x10)), "0000000000000010");
    // INT64_MIN has no positive counterpart in int64_t, so it checks the negative edge of the
    // conversion.
    EXPECT_EQ(str(zor_to_string((int64_t)INT64_MIN)), "-9223372036854775808");
    EXPECT_EQ(str(zor_to_string((int64_t)0)), "0");
    EXPECT_EQ(str(zor_to_string((int64_t)-5)), "-5");
    EXPECT_EQ(str(zor_to_string(true)), "true");
    EXPECT_EQ(str(zor_to_string(false)), "false");
    EXPECT_EQ(str(zor_to_string(-42)), "-42");
    // Unsigned values print as unsigned (never as a negative number).
    EXPECT_EQ(str(zor_to_string(4294967295u)), "4294967295");
    // Floats print with exactly three decimal places, so 1.5f gives 1.500.
    EXPECT_EQ(str(zor_to_string(1.5f)), "1.500");
}

TEST(ToString, ThreadsDoNotShareScratchSpace) {
    std::vector<std::thread> ts;
    // Each thread counts mismatches in its own slot, so no two threads write the same int.
    std::vector<int> bad(4, 0);
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([t, &bad] {
            for (int i = 0; i < 2000; ++i) {
                // t * 1000003 + i gives each of the four threads its own range of 2000 values.
                int64_t v = (int64_t)t * 1000003 + i;
                if (zor_to_string(v) != zorcstring(std::to_string(v).c_str())) ++bad[t];
                // The 32-bit hex of v must equal the last eight of the sixteen digits of its
                // 64-bit hex, because the cast keeps the low 32 bits. The 64-bit temporary lives
                // until the end of the full expression.
                if (!zor_to_hex((uint32_t)v).equals(zorcstringref(zor_to_hex((uint64_t)v).c_str() + 8))) ++bad[t];
            }
        });
    for (auto& t : ts) t.join();
    for (int b : bad) EXPECT_EQ(b, 0);
}

TEST(StringPrimitives, ParseInt) {
    struct {
        const char* in;
        int rc;
        int value;
    } rows[] = {
        {"123456789", 0, 123456789}, {"1234567890", -3, 0}, {"-12", 0, -12},
        {"1a", -2, 0},               {"", 0, 0},            {"-", 0, 0},
    };
    // v starts at 777 and is checked only when rc is 0. The rows show 0 for success, -2 for a
    // non-digit and -3 for the ten-digit input, while "" and "-" both return 0 with value 0.
    for (auto& r : rows) {
        int v = 777;
        EXPECT_EQ(zor_str_parse_int(r.in, &v), r.rc) << r.in;
        if (r.rc == 0) {
            EXPECT_EQ(v, r.value) << r.in;
        }
    }
    int v;
    // A null string returns -1.
    EXPECT_EQ(zor_str_parse_int(nullptr, &v), -1);
}

TEST(StringPrimitives, ParseInt64AndHex) {
    int64_t v = 0;
    EXPECT_EQ(zor_str_parse_int64("9223372036854775807", -1, &v), 0);
    EXPECT_EQ(v, INT64_MAX);
    EXPECT_EQ(zor_str_parse_int64("-9223372036854775808", -1, &v), 0);
    EXPECT_EQ(v, INT64_MIN);
    // The count limits how many characters are read, so "12345" with 3 gives 123. With "-42x", a
    // count of 2 still yields -42, so the sign is not counted.
    EXPECT_EQ(zor_str_parse_int64("12345", 3, &v), 0);
    EXPECT_EQ(v, 123);
    EXPECT_EQ(zor_str_parse_int64("-42x", 2, &v), 0);
    EXPECT_EQ(v, -42);
    // Too large to hold: refused rather than wrapped.
    EXPECT_EQ(zor_str_parse_int64("9223372036854775808", -1, &v), -3);
    EXPECT_EQ(zor_str_parse_int64("99999999999999999999", -1, &v), -3);
    // Twenty-one characters give -3 even though the value is 1, so leading zeros count toward the
    // limit.
    EXPECT_EQ(zor_str_parse_int64("000000000000000000001", -1, &v), -3);
    EXPECT_EQ(zor_str_parse_int64("12z", -1, &v), -2);
    EXPECT_EQ(zor_str_parse_int64(nullptr, -1, &v), -1);

    uint64_t h = 0;
    // Hex accepts either letter case. Sixteen F's give UINT64_MAX, seventeen digits give -3, a
    // count of 2 stops before the 'z', and 'g' gives -2.
    EXPECT_EQ(zor_str_parse_hex("ffFF0001", -1, &h), 0);
    EXPECT_EQ(h, 0xFFFF0001ull);
    EXPECT_EQ(zor_str_parse_hex("FFFFFFFFFFFFFFFF", -1, &h), 0);
    EXPECT_EQ(h, UINT64_MAX);
    EXPECT_EQ(zor_str_parse_hex("10000000000000000", -1, &h), -3);
    EXPECT_EQ(zor_str_parse_hex("abz", 2, &h), 0);
    EXPECT_EQ(h, 0xABull);
    EXPECT_EQ(zor_str_parse_hex("g", -1, &h), -2);
    EXPECT_EQ(zor_str_parse_hex(nullptr, -1, &h), -1);
}

TEST(StringPrimitives, CompareHashFind) {
    EXPECT_LT(zor_str_compare("abc", 3, "abd", 3, true), 0);
    // When one string is a prefix of the other, the result is the next byte of the longer string,
    // negated when the first string is the shorter. So "ab" against "abc" gives -'c'.
    EXPECT_EQ(zor_str_compare("ab", 2, "abc", 3, true), -'c');
    EXPECT_EQ(zor_str_compare("abc", 3, "ab", 2, true), 'c');
    EXPECT_EQ(zor_str_compare("ABC", 3, "abc", 3, false), 0);
    // Two nulls compare equal, and null sorts before any string, including a one-byte one.
    EXPECT_EQ(zor_str_compare(nullptr, 0, nullptr, 0, true), 0);
    EXPECT_EQ(zor_str_compare(nullptr, 0, "a", 1, true), -1);
    EXPECT_EQ(zor_str_compare("a", 1, nullptr, 0, true), 1);
    EXPECT_EQ(zor_str_compare("", 0, "", 0, true), 0);
    // Bytes compare as signed 8-bit values.
    EXPECT_LT(zor_str_compare("\xC3", 1, "a", 1, true), 0);

    // The third argument folds case: -1 hashes as lower case, 1 as upper case and 0 as given. A
    // value of 2 gives 0 for the whole hash.
    EXPECT_EQ(zor_str_hash("ABC", 3, -1), zor_str_hash("abc", 3, 0));
    EXPECT_EQ(zor_str_hash("abc", 3, 1), zor_str_hash("ABC", 3, 0));
    // With flag 0, the hash is h = h * 31 + c over the bytes. For "abc" that is (97 * 31 + 98) *
    // 31 + 99 = 96354.
    EXPECT_EQ(zor_str_hash("abc", 3, 0), (unsigned)(('a' * 31 + 'b') * 31 + 'c'));
    EXPECT_EQ(zor_str_hash("abc", 3, 2), 0u);
    // Hashing stops at the length or at the first NUL, whichever comes first. So "ab" with length
    // 9 hashes like "abc" with length 2.
    EXPECT_EQ(zor_str_hash("abc", 2, 0), zor_str_hash("ab", 9, 0));
    // A 0xFF byte enters the sum as signed -1, so the hash is (unsigned)-1.
    EXPECT_EQ(zor_str_hash("\xFF", 1, 0), (unsigned)-1);
    EXPECT_EQ(zor_str_hash(nullptr, 3, 0), 0u);

    EXPECT_EQ(zor_str_find("hello world", 11, 0, "o", 1, true), 4);
    // The third argument is the start offset, and results are offsets into the whole string: from
    // 5, the next 'o' is at 7.
    EXPECT_EQ(zor_str_find("hello world", 11, 5, "o", 1, true), 7);
    EXPECT_EQ(zor_str_find("hello world", 11, 0, "WORLD", 5, false), 6);
    EXPECT_EQ(zor_str_find("hello world", 11, 0, "WORLD", 5, true), -1);
    // A start equal to the length, or a needle that would run past the end, yields -1.
    EXPECT_EQ(zor_str_find("hello", 5, 5, "o", 1, true), -1);
    EXPECT_EQ(zor_str_find("hello", 5, 3, "llo", 3, true), -1);

    EXPECT_EQ(zor_str_find_char("abc", 'c'), 2);
    // Searching for 0 finds the terminator and returns the length. A null string gives -2, which
    // is distinct from not found (-1).
    EXPECT_EQ(zor_str_find_char("abc", 0), 3);
    EXPECT_EQ(zor_str_find_char("abc", 'z'), -1);
    EXPECT_EQ(zor_str_find_char(nullptr, 'a'), -2);
}

TEST(StringPrimitives, PrefixEqualityCopyTrim) {
    EXPECT_TRUE(zor_str_starts_with("Hello", "He", true));
    EXPECT_TRUE(zor_str_starts_with("Hello", "", true));
    EXPECT_TRUE(zor_str_starts_with("Hello", "hE", false));
    EXPECT_FALSE(zor_str_starts_with("He", "Hello", true));
    // A null string never starts with anything, not even the empty prefix.
    EXPECT_FALSE(zor_str_starts_with(nullptr, "", true));
    EXPECT_TRUE(zor_str_equal("ABC", "abc", false));
    EXPECT_FALSE(zor_str_equal("ABC", "abc", true));
    // Two null pointers are not equal here. The length-based form below treats two nulls as equal
    // and null as different from "".
    EXPECT_FALSE(zor_str_equal(nullptr, nullptr, true));
    // With explicit lengths, an empty prefix returns false, unlike the NUL-terminated form, which
    // accepts "".
    EXPECT_FALSE(zor_str_starts_with_n("abc", 3, "", 0, true));
    EXPECT_FALSE(zor_str_starts_with_n("ab", 2, "abc", 3, true));
    EXPECT_TRUE(zor_str_starts_with_n("abc", 3, "AB", 2, false));
    EXPECT_TRUE(zor_str_equal_n(nullptr, 0, nullptr, 0, true));
    EXPECT_FALSE(zor_str_equal_n(nullptr, 0, "", 0, true));
    EXPECT_FALSE(zor_str_equal_n("ab", 2, "abc", 3, true));
    // The length-based compare looks past embedded NULs.
    EXPECT_TRUE(zor_str_equal_n("a\0b", 3, "a\0b", 3, true));

    char buf[16];
    // copy and append return the number of characters written by that call, not the total length.
    EXPECT_EQ(zor_str_copy(buf, "abc"), 3);
    EXPECT_EQ(zor_str_append(buf, "de"), 2);
    EXPECT_STREQ(buf, "abcde");
    EXPECT_EQ(zor_str_copy_n(buf, "xyz", 2), 2);
    EXPECT_STREQ(buf, "xy");
    // copy_n stops at the source's NUL, so a count of 5 copies only 1 character. A negative count
    // copies nothing and returns 0.
    EXPECT_EQ(zor_str_copy_n(buf, "q", 5), 1);
    EXPECT_STREQ(buf, "q");
    EXPECT_EQ(zor_str_copy_n(buf, "q", -1), 0);

    const char* t = " \t x y\r\n";
    int off = 0, cnt = (int)std::strlen(t);
    // off and cnt are updated in place to the trimmed span. Here " \t " moves off to 3, and the
    // trailing "\r\n" leaves cnt at 3.
    EXPECT_EQ(zor_str_trim(t, &off, &cnt), 0);
    EXPECT_EQ(std::string(t + off, cnt), "x y");
    off = 0;
    cnt = 3;
    // All-blank text trims to an empty span and still returns 0.
    EXPECT_EQ(zor_str_trim("   ", &off, &cnt), 0);
    EXPECT_EQ(cnt, 0);
    EXPECT_EQ(zor_str_trim(nullptr, &off, &cnt), -1);

    // A zero count still returns an allocated empty string, which is released with zor_str_free.
    // Negative sizes and a null source return nullptr.
    char* d = zor_str_ndup("hello", 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d[0], 0);
    zor_str_free(d);
    EXPECT_EQ(zor_str_ndup("x", -1), nullptr);
    EXPECT_EQ(zor_str_alloc(-1), nullptr);
    EXPECT_EQ(zor_str_dup(nullptr), nullptr);
}

TEST(CStringRef, ViewBasics) {
    zorcstringref null_view;
    // A default view is null and also reports itself as empty.
    EXPECT_TRUE(null_view.is_null());
    EXPECT_TRUE(null_view.is_empty());
    zorcstringref from_null((const char*)nullptr);
    EXPECT_TRUE(from_null.is_null());
    EXPECT_EQ(from_null.length(), 0);

    zorcstringref v("hello");
    EXPECT_FALSE(v.is_empty());
    EXPECT_EQ(v.get_length(), 5);
    EXPECT_EQ(v[1], 'e');
    // Index 5, the length, returns the terminator. A negative or out-of-range index returns 0
    // rather than reading outside the text.
    EXPECT_EQ(v[5], 0);
    EXPECT_EQ(v[-1], 0);
    EXPECT_EQ(v.char_at(99), 0);
    EXPECT_TRUE(v == "hello");
    EXPECT_TRUE(v == zorcstringref("hello"));
    EXPECT_TRUE(v != zorcstringref("Hello"));
    EXPECT_TRUE(v.equals("HELLO", false));
    // Ordering follows the byte comparison, so "hello" sorts after its prefix "hell".
    EXPECT_TRUE(v > zorcstringref("hell"));
    EXPECT_TRUE(zorcstringref("abc") < zorcstringref("abd"));
    EXPECT_TRUE(v.starts_with("he"));
    EXPECT_FALSE(v.starts_with("HE"));
    EXPECT_TRUE(v.starts_with("HE", false));
    EXPECT_EQ(v.find("l"), 2);
    // find takes a start offset and a case flag, with case-sensitive as the default.
    EXPECT_EQ(v.find("l", 3), 3);
    EXPECT_EQ(v.find("L", 0, false), 2);

    // A negative length runs to the end, and an oversized length is clipped. A start at the
    // length, or a negative start, gives a null view.
    EXPECT_EQ(str(v.substring(2, -1)), "llo");
    EXPECT_EQ(str(v.substring(2, 99)), "llo");
    EXPECT_EQ(str(v.substring(1, 2)), "el");
    EXPECT_TRUE(v.substring(5, 1).is_null());
    EXPECT_TRUE(v.substring(-1, 1).is_null());
}

TEST(CString, OwnershipAndInnerNuls) {
    zorcstring s;
    EXPECT_TRUE(s.is_null());
    // assign_bytes takes the length as given, keeping the inner NUL.
    EXPECT_EQ(s.assign_bytes("a\0b", 3), 3);
    EXPECT_EQ(s.length(), 3);
    zorcstring copy(s);
    EXPECT_EQ(copy.length(), 1);  // copying measures to the first NUL
    zorcstring exact(static_cast<const zorcstringref&>(s));
    EXPECT_EQ(exact.length(), 3);  // construction from a view keeps every byte
    // A null source clears to null and returns 0, whatever count is passed.
    EXPECT_EQ(s.assign_bytes(nullptr, 3), 0);
    EXPECT_TRUE(s.is_null());

    zorcstring t("abc", 2);
    EXPECT_EQ(str(t), "ab");
    // The pointer-and-count constructor stops at an inner NUL, unlike assign_bytes.
    zorcstring z("ab\0cd", 5);
    EXPECT_EQ(z.length(), 2);

    // Assigning from a view into its own text is safe.
    zorcstring self("hello world");
    // The view points into self's own storage, starting at offset 6 with 5 characters.
    self.assign(zorcstringref(self.c_str() + 6, 5));
    EXPECT_EQ(str(self), "world");
    self = zorcstringref(self.c_str() + 1);
    EXPECT_EQ(str(self), "orld");

    // The variadic constructor concatenates its pieces in order. The null view adds nothing, so
    // the length is 6.
    zorcstring joined(zorcstringref("a"), zorcstring("bc"), zorcstringref(), "def");
    EXPECT_EQ(str(joined), "abcdef");
    EXPECT_EQ(joined.length(), 6);
    zorcstring eight("1", "2", "3", "4", "5", "6", "7", "8");
    EXPECT_EQ(str(eight), "12345678");

    zorcstring moved(std::move(joined));
    EXPECT_EQ(str(moved), "abcdef");
    // Moving leaves the source null.
    EXPECT_TRUE(joined.is_null());

    EXPECT_EQ(s.assign("xyz"), 3);
    // assign returns the new length. A null pointer clears and returns 0.
    EXPECT_EQ(s.assign((const char*)nullptr), 0);
    EXPECT_TRUE(s.is_null());
    s = "q";
    EXPECT_EQ(str(s), "q");
    s.clear();
    EXPECT_TRUE(s.is_null());
    EXPECT_EQ(s.length(), 0);
}

TEST(CString, WideSources) {
    // UTF-16 and UTF-32 sources are converted to UTF-8. A character below U+10000 becomes three
    // bytes and a surrogate pair becomes four, seven bytes in all here.
    zorcstring s(u"\u4F60\U0001F600");
    EXPECT_EQ(str(s), "\xE4\xBD\xA0\xF0\x9F\x98\x80");
    s.assign(U"a\u00E9");
    EXPECT_EQ(str(s), "a\xC3\xA9");
    EXPECT_EQ(s.assign(u"abc", 2), 2);
    EXPECT_EQ(str(s), "ab");
    EXPECT_EQ(s.assign(u"abc", -1), 0);  // a negative count given explicitly clears
    EXPECT_TRUE(s.is_null());
    zorwstring w(u"wide");
    // Assigning zorwstring and zorxstring objects goes through the same conversion.
    s = w;
    EXPECT_EQ(str(s), "wide");
    zorxstring x(U"\U00010000");
    s = x;
    EXPECT_EQ(str(s), "\xF0\x90\x80\x80");
    s.assign((const zor_wchar*)nullptr);
    EXPECT_TRUE(s.is_null());
}

TEST(CStringBuffer, CapacityGrowsInSteps) {
    zorcstringbuffer b;
    // A default buffer already owns a 256-character block, so it is empty but not null.
    EXPECT_EQ(b.get_capacity(), 256);
    EXPECT_EQ(b.length(), 0);
    EXPECT_FALSE(b.is_null());

    std::string t256(256, 'x');
    // Text of exactly 256 characters gets a capacity of exactly 256.
    zorcstringbuffer full(zorcstringref(t256.c_str()));
    EXPECT_EQ(full.get_capacity(), 256);
    const char* before = full.c_str();
    full.append("");  // full buffer: keeps the capacity but moves to a new block
    EXPECT_EQ(full.get_capacity(), 256);
    EXPECT_NE(full.c_str(), before);
    // One character past the capacity doubles it to 512, and the terminator is written after index
    // 256.
    full.append("y");
    EXPECT_EQ(full.get_capacity(), 512);
    EXPECT_EQ(full.length(), 257);
    EXPECT_EQ(full[256], 'y');
    EXPECT_EQ(full.c_str()[257], 0);

    std::string t257(257, 'z');
    // 257 characters round the capacity up to 512, and empty text still gets 256.
    EXPECT_EQ(zorcstringbuffer(zorcstringref(t257.c_str())).get_capacity(), 512);
    EXPECT_EQ(zorcstringbuffer(zorcstringref("")).get_capacity(), 256);

    EXPECT_FALSE(b.reserve(-1));
    // append returns the buffer, so calls chain. append_hex writes lower-case digits without
    // padding, so 0xBEEF adds "beef".
    b.append("abc").append(zorcstring("def")).append_hex(0xBEEF);
    EXPECT_EQ(str(b), "abcdefbeef");
    // reset empties the text but keeps the 256 block.
    b.reset();
    EXPECT_EQ(b.length(), 0);
    EXPECT_EQ(b.get_capacity(), 256);
    // Appending a null pointer adds nothing.
    b.append((const char*)nullptr);
    EXPECT_EQ(b.length(), 0);
}

TEST(CStringBuffer, AssignRules) {
    zorcstringbuffer b;
    const char* storage = b.c_str();
    EXPECT_EQ(b.assign("hello"), 5);
    EXPECT_EQ(b.c_str(), storage);  // fits below the capacity: written in place
    EXPECT_EQ(b.get_capacity(), 256);

    std::string big(300, 'b');
    EXPECT_EQ(b.assign(big.c_str()), 300);
    EXPECT_EQ(b.get_capacity(), 300);  // new block of exactly the needed size
    EXPECT_EQ(b.assign("ab", -1), 300);  // negative count changes nothing
    // UTF-16 input converts to UTF-8, and the returned length counts bytes: two here.
    EXPECT_EQ(b.assign(u"\u00E9"), 2);
    EXPECT_EQ(str(b), "\xC3\xA9");
    EXPECT_EQ(b.assign_bytes("a\0b", 3), 3);
    EXPECT_EQ(b.length(), 3);

    EXPECT_EQ(b.assign((const char*)nullptr), 0);  // null clears, storage freed
    EXPECT_TRUE(b.is_null());
    EXPECT_EQ(b.get_capacity(), 0);
    EXPECT_EQ(b.assign("ab\0cd", 5), 2);  // without storage: measured, capacity = length
    EXPECT_EQ(b.get_capacity(), 2);
    EXPECT_TRUE(b.reserve(1));
    // From a capacity of 2, reserve(1) grows by 256 to 258.
    EXPECT_EQ(b.get_capacity(), 258);
    b.append("c");
    EXPECT_EQ(str(b), "abc");

    // The owning-string form is inherited: exact copy, capacity 0, and the
    // next reserve grows from there.
    zorcstringbuffer c;
    c.assign(zorcstring("xyz"));
    EXPECT_EQ(c.get_capacity(), 0);
    EXPECT_EQ(str(c), "xyz");
    c.append("!");
    EXPECT_EQ(str(c), "xyz!");
    // The first append after a capacity of 0 jumps to 256.
    EXPECT_EQ(c.get_capacity(), 256);
    // Wide sources take the same inherited path and also leave the capacity at 0.
    c.assign(zorwstring(u"wide"));
    EXPECT_EQ(c.get_capacity(), 0);
    EXPECT_EQ(str(c), "wide");
    c = zorxstring(U"x32");
    EXPECT_EQ(c.get_capacity(), 0);
    EXPECT_EQ(str(c), "x32");
    c.append("!");
    EXPECT_EQ(str(c), "x32!");

    // Appending the buffer's own text while it has to grow: the source moves
    // with the text.
    zorcstringbuffer self_append(zorcstringref(std::string(256, 's').c_str()));
    self_append.append(self_append.c_str());
    EXPECT_EQ(self_append.length(), 512);
    EXPECT_EQ(str(self_append), std::string(512, 's'));

    // The copy has its own text, so appending to it leaves c unchanged.
    zorcstringbuffer copy(c);
    EXPECT_EQ(str(copy), "x32!");
    copy.append("?");
    EXPECT_EQ(str(c), "x32!");
    EXPECT_EQ(str(copy), "x32!?");
}

}  // namespace
