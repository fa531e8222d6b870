/*
 * Checks the zor_utf converters between UTF-8, UTF-16 and UTF-32, and the zor_wstr and zor_xstr
 * text primitives. The helpers call each converter twice: first with a null destination to learn
 * the output count, then into a buffer one unit longer, and they require both counts to agree.
 * Tables pin how malformed input is handled, and seeded random rounds compare every direction with
 * glibc's iconv on valid text.
 */
#include <gtest/gtest.h>
#include <iconv.h>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include "engine/core/zor_utf.h"

namespace {

typedef std::u16string u16;
typedef std::u32string u32;

// A count of -2 means the string's whole size; any other value, -1 included, reaches the converter
// unchanged, so tests can use the converter's own count rules.
std::string to8(const u16& s, int n = -2) {
    int count = zor_utf16_to_utf8(s.c_str(), n == -2 ? (int)s.size() : n, nullptr);
    // Filling with 0x7F instead of zero means the check on out[w] proves the converter wrote the
    // terminator itself, into the one extra unit.
    std::string out(count + 1, '\x7F');
    int w = zor_utf16_to_utf8(s.c_str(), n == -2 ? (int)s.size() : n, &out[0]);
    EXPECT_EQ(w, count);
    EXPECT_EQ(out[w], 0);  // terminated
    out.resize(w);
    return out;
}

u16 to16(const std::string& s, int n = -2) {
    int count = zor_utf8_to_utf16(s.c_str(), n == -2 ? (int)s.size() : n, nullptr);
    u16 out(count + 1, u'\x7F');
    int w = zor_utf8_to_utf16(s.c_str(), n == -2 ? (int)s.size() : n, &out[0]);
    EXPECT_EQ(w, count);
    EXPECT_EQ(out[w], 0);
    out.resize(w);
    return out;
}

u32 to32(const std::string& s) {
    int count = zor_utf8_to_utf32(s.c_str(), (int)s.size(), nullptr);
    u32 out(count + 1, U'\x7F');
    int w = zor_utf8_to_utf32(s.c_str(), (int)s.size(), &out[0]);
    EXPECT_EQ(w, count);
    EXPECT_EQ(out[w], 0u);
    out.resize(w);
    return out;
}

// This helper and the next two check only that both passes agree on the count, not the terminator.
std::string from32(const u32& s) {
    int count = zor_utf32_to_utf8(s.c_str(), (int)s.size(), nullptr);
    std::string out(count + 1, '\x7F');
    int w = zor_utf32_to_utf8(s.c_str(), (int)s.size(), &out[0]);
    EXPECT_EQ(w, count);
    out.resize(w);
    return out;
}

u16 w32to16(const u32& s) {
    int count = zor_utf32_to_utf16(s.c_str(), (int)s.size(), nullptr);
    u16 out(count + 1, u'\x7F');
    int w = zor_utf32_to_utf16(s.c_str(), (int)s.size(), &out[0]);
    EXPECT_EQ(w, count);
    out.resize(w);
    return out;
}

u32 w16to32(const u16& s) {
    int count = zor_utf16_to_utf32(s.c_str(), (int)s.size(), nullptr);
    u32 out(count + 1, U'\x7F');
    int w = zor_utf16_to_utf32(s.c_str(), (int)s.size(), &out[0]);
    EXPECT_EQ(w, count);
    out.resize(w);
    return out;
}

// Shows each byte as two uppercase hex digits and a space, so failures print bytes; the four-byte
// buffer holds those three characters and the terminator.
std::string hex(const std::string& s) {
    std::string r;
    char b[4];
    for (unsigned char c : s) {
        snprintf(b, sizeof b, "%02X ", c);
        r += b;
    }
    return r;
}

TEST(Utf, DocumentedCases) {
    EXPECT_EQ(zor_utf16_to_utf8(u"\xD83D\xDE00", -1, nullptr), 4);
    EXPECT_EQ(to8(u"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(to8(u"\xDC00"), "\xEF\xBF\xBD");
    EXPECT_EQ(to16("\xE4\xBD\xA0"), u"\x4F60");
    EXPECT_EQ(to16("\xF0\x9F\x98\x80"), u16(u"\xD83D\xDE00"));
    // The literal is split so the A is not swallowed by the hex escape.
    EXPECT_EQ(to16("\xC3" "A"), u"");  // stops before the C3: 0 units
    // A count past the terminator is limited by it.
    EXPECT_EQ(zor_utf16_to_utf8(u"ab", 3, nullptr), 2);
    EXPECT_EQ(zor_utf8_to_utf16("ab", 3, nullptr), 2);
    // A positive count limits the source.
    EXPECT_EQ(to16("abcdef", 3), u"abc");
    // Null source or count 0: nothing, and nothing written.
    zor_wchar out[2] = {'x', 'x'};
    EXPECT_EQ(zor_utf8_to_utf16(nullptr, -1, out), 0);
    EXPECT_EQ(zor_utf8_to_utf16("abc", 0, out), 0);
    EXPECT_EQ(out[0], 'x');
}

// Malformed input, decoded from UTF-8.
TEST(Utf, MalformedUtf8Table) {
    struct row {
        const char* name;
        std::string in;
        u16 want16;
        u32 want32;
    };
    // A sequence cut short by the end, or by a byte that cannot continue it, stops conversion
    // after the text before it. A complete sequence that is a surrogate, an over-long form or a
    // continuation run becomes U+FFFD, and decoding goes on. Past U+10FFFF, UTF-16 gets U+FFFD
    // while UTF-32 keeps the value.
    const std::vector<row> rows = {
        {"truncated 2-byte at end", "a\xC3", u"a", U"a"},
        {"truncated 3-byte at end", "a\xE4\xBD", u"a", U"a"},
        {"truncated 4-byte at end", "\xF0\x9F\x98", u"", U""},
        {"ascii where a continuation is needed", "x\xE4" "AB", u"x", U"x"},
        {"FE lead stops", "a\xFE" "b", u"a", U"a"},
        {"FF lead stops", "\xFF", u"", U""},
        {"encoded high surrogate", "\xED\xA0\xBD" "z", u"\xFFFD" "z", U"\xFFFD" "z"},
        {"encoded low surrogate", "\xED\xB8\x80", u"\xFFFD", U"\xFFFD"},
        {"over-long slash", "\xC0\xAF" "x", u"\xFFFD" "x", U"\xFFFD" "x"},
        {"over-long NUL", "\xC0\x80" "x", u"\xFFFD" "x", U"\xFFFD" "x"},
        {"over-long 3-byte", "\xE0\x80\xAF", u"\xFFFD", U"\xFFFD"},
        {"over-long 4-byte", "\xF0\x80\x80\xAF", u"\xFFFD", U"\xFFFD"},
        {"continuation byte as lead", "\x80\x80\x80" "q", u"\xFFFD" "q", U"\xFFFD" "q"},
        {"lone continuation byte then ascii", "a\x80" "bc", u"a", U"a"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\xFFFD", U"\x110000"},
        {"5-byte form", "\xF8\x88\x80\x80\x80", u"\xFFFD", U"\x200000"},
        {"6-byte form", "\xFD\xBF\xBF\xBF\xBF\xBF", u"\xFFFD", U"\x7FFFFFFF"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(to16(r.in), r.want16) << r.name;
        EXPECT_EQ(to32(r.in), r.want32) << r.name;
    }
}

// Malformed input, decoded from UTF-16 and UTF-32.
TEST(Utf, LoneSurrogatesAndOutOfRangePoints) {
    struct row {
        const char* name;
        u16 in;
        std::string want8;
        u32 want32;
    };
    // Each unpaired surrogate, in either order, becomes one U+FFFD of three UTF-8 bytes, and the
    // text after it is kept.
    const std::vector<row> rows = {
        {"lone high at end", u16(u"a\xD800"), "a\xEF\xBF\xBD", U"a\xFFFD"},
        {"lone low", u16(u"\xDC00" "b"), "\xEF\xBF\xBD" "b", U"\xFFFD" "b"},
        {"reversed pair", u16(u"\xDE00\xD83D"), "\xEF\xBF\xBD\xEF\xBF\xBD", U"\xFFFD\xFFFD"},
        {"high then ascii", u16(u"\xD83D" "x"), "\xEF\xBF\xBD" "x", U"\xFFFD" "x"},
        {"valid pair", u16(u"\xDBFF\xDFFF"), "\xF4\x8F\xBF\xBF", U"\x10FFFF"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(hex(to8(r.in)), hex(r.want8)) << r.name;
        EXPECT_EQ(w16to32(r.in), r.want32) << r.name;
    }
    // A pair split by the count is two lone surrogates' worth: the high one
    // alone becomes U+FFFD.
    EXPECT_EQ(to8(u16(u"\xD83D\xDE00"), 1), "\xEF\xBF\xBD");

    // From UTF-32: surrogates and negative values become U+FFFD; larger values
    // stay in UTF-32 terms and use the long UTF-8 forms.
    const u32 pts = {0xD800, 0x80000000u, 0x110000, 0x3FFFFFF, 0x7FFFFFFF, 0x41};
    // 0xD800 and 0x80000000 give the two leading U+FFFD; 0x110000 still takes four bytes,
    // 0x3FFFFFF five and 0x7FFFFFFF six.
    EXPECT_EQ(hex(from32(pts)), hex("\xEF\xBF\xBD\xEF\xBF\xBD"
                                    "\xF4\x90\x80\x80"
                                    "\xFB\xBF\xBF\xBF\xBF"
                                    "\xFD\xBF\xBF\xBF\xBF\xBF"
                                    "A"));
    // UTF-16 can hold none of the first five values, so each becomes U+FFFD and only the A passes
    // through.
    EXPECT_EQ(w32to16(pts), u16(u"\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD" "A"));
    EXPECT_EQ(w32to16(U"\x1F600"), u16(u"\xD83D\xDE00"));
    // The long forms read back to the same points.
    EXPECT_EQ(to32(from32(U"\x110000\x3FFFFFF\x7FFFFFFF")), u32(U"\x110000\x3FFFFFF\x7FFFFFFF"));
}

// ---- agreement with glibc's iconv on random valid text --------------------------

std::string run_iconv(const char* to, const char* from, const std::string& in) {
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, (iconv_t)-1);
    // Four output bytes per input byte plus slack covers both uses here: UTF-32 to UTF-8 never
    // grows, and UTF-8 to UTF-16 at most doubles.
    std::string out(in.size() * 4 + 16, '\0');
    char* ip = const_cast<char*>(in.data());
    size_t il = in.size();
    char* op = &out[0];
    size_t ol = out.size();
    size_t rc = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    EXPECT_NE(rc, (size_t)-1);
    // iconv leaves ol at the unused space, so this keeps only the bytes written.
    out.resize(out.size() - ol);
    return out;
}

// Random code points from every UTF-8 length class, never zero or a surrogate.
u32 random_points(std::mt19937& rng, int n) {
    u32 s;
    // Classes 0 to 3 draw from the ranges that take one to four UTF-8 bytes; zero is left out
    // because the converters stop at a zero unit.
    std::uniform_int_distribution<int> cls(0, 3);
    for (int i = 0; i < n; ++i) {
        uint32_t c;
        switch (cls(rng)) {
        case 0: c = std::uniform_int_distribution<uint32_t>(1, 0x7F)(rng); break;
        case 1: c = std::uniform_int_distribution<uint32_t>(0x80, 0x7FF)(rng); break;
        case 2:
            do c = std::uniform_int_distribution<uint32_t>(0x800, 0xFFFF)(rng);
            while (c >= 0xD800 && c <= 0xDFFF);
            break;
        default: c = std::uniform_int_distribution<uint32_t>(0x10000, 0x10FFFF)(rng); break;
        }
        s.push_back(c);
    }
    return s;
}

TEST(Utf, AgreesWithIconvOnRandomValidText) {
    std::mt19937 rng(20240601);
    for (int round = 0; round < 200; ++round) {
        // The fixed seed makes the rounds reproducible, and the lengths run from 1 to 97.
        u32 pts = random_points(rng, 1 + round % 97);
        // iconv builds the reference text: these bytes, read as UTF-32LE, give the UTF-8, which
        // then gives the UTF-16.
        std::string pts_bytes((const char*)pts.data(), pts.size() * 4);
        std::string utf8 = run_iconv("UTF-8", "UTF-32LE", pts_bytes);
        std::string utf16_bytes = run_iconv("UTF-16LE", "UTF-8", utf8);
        u16 utf16((const char16_t*)utf16_bytes.data(), (const char16_t*)(utf16_bytes.data() + utf16_bytes.size()));

        ASSERT_EQ(to16(utf8), utf16) << "round " << round;
        ASSERT_EQ(to8(utf16), utf8) << "round " << round;
        ASSERT_EQ(to32(utf8), pts) << "round " << round;
        ASSERT_EQ(from32(pts), utf8) << "round " << round;
        ASSERT_EQ(w32to16(pts), utf16) << "round " << round;
        ASSERT_EQ(w16to32(utf16), pts) << "round " << round;
    }
}

// ---- 16-bit and 32-bit primitives --------------------------------------------

TEST(WidePrimitives, Numbers) {
    // 24 units hold the longest value, the 20 characters of INT64_MIN, plus the terminator.
    zor_wchar buf[24];
    struct {
        int64_t v;
        const char16_t* want;
    } rows[] = {{0, u"0"}, {-5, u"-5"}, {INT64_MIN, u"-9223372036854775808"}, {INT64_MAX, u"9223372036854775807"}};
    for (auto& r : rows) {
        EXPECT_EQ(zor_wstr_from_int64(buf, r.v), 0);
        EXPECT_EQ(u16(buf), u16(r.want));
    }
    // A pointer is written as 16 uppercase hex digits, zero-padded on the left.
    EXPECT_EQ(zor_wstr_from_pointer(buf, (const void*)0xABCDEF), 0);
    EXPECT_EQ(u16(buf), u16(u"0000000000ABCDEF"));
}

TEST(WidePrimitives, TextOperations) {
    EXPECT_EQ(zor_wstr_length(nullptr), 0);
    EXPECT_EQ(zor_wstr_length(u"abc"), 3);
    EXPECT_EQ(zor_wstr_alloc(-1), nullptr);
    zor_wchar* e = zor_wstr_dup(u"");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e[0], 0);
    zor_wstr_free(e);
    zor_wchar* d = zor_wstr_ndup(u"hello", 3);
    EXPECT_EQ(u16(d), u"hel");
    EXPECT_EQ(zor_wstr_to_upper(d), 3);
    EXPECT_EQ(u16(d), u"HEL");
    EXPECT_EQ(zor_wstr_to_lower(d), 3);
    EXPECT_EQ(u16(d), u"hel");
    EXPECT_EQ(zor_wstr_to_lower(nullptr), -1);
    zor_wstr_free(d);
    EXPECT_EQ(zor_wstr_ndup(u"x", -1), nullptr);
    EXPECT_EQ(zor_xstr_ndup(U"x", -1), nullptr);
    zor_xchar* x = zor_xstr_ndup(U"\x1F600zz", 1);
    EXPECT_EQ(zor_xstr_length(x), 1);
    zor_xstr_free(x);

    // A true last flag makes matching case-sensitive; with false, he matches the start of Hello.
    EXPECT_TRUE(zor_wstr_starts_with(u"Hello", u"he", false));
    EXPECT_FALSE(zor_wstr_starts_with(u"Hello", u"he", true));
    EXPECT_TRUE(zor_wstr_ends_with(u"Hello", u"LLO", false));
    EXPECT_FALSE(zor_wstr_ends_with(u"lo", u"Hello", false));
    EXPECT_FALSE(zor_wstr_ends_with(nullptr, u"", true));
    EXPECT_TRUE(zor_wstr_equal_n(u"AbC", 3, u"aBc", 3, false));
    EXPECT_FALSE(zor_wstr_equal_n(u"AbC", 3, u"aBc", 3, true));
    EXPECT_EQ(zor_wstr_find(u"hello", u"LL", false), 2);
    EXPECT_EQ(zor_wstr_find(u"hello", u"LL", true), -1);
    // find answers -1 when there is no match, and -2 for an empty pattern or, with index_of, a
    // null source.
    EXPECT_EQ(zor_wstr_find(u"hello", u"", true), -2);
    EXPECT_EQ(zor_wstr_index_of(nullptr, u"a", true), -2);
    // Units hash as unsigned values.
    EXPECT_EQ(zor_wstr_hash(u"\xFFFF", 1, 0), 0xFFFFu);
    // A third argument of -1 makes the uppercase text hash as the lowercase one does with 0, while
    // 5 with a three-unit text gives 0.
    EXPECT_EQ(zor_wstr_hash(u"ABC", 3, -1), zor_wstr_hash(u"abc", 3, 0));
    EXPECT_EQ(zor_wstr_hash(u"abc", 3, 5), 0u);
    // Trimming the tab and space in front of ab and the space and newline after it moves off from
    // 0 to 2 and cuts cnt from 6 to 2.
    int off = 0, cnt = 6;
    EXPECT_EQ(zor_wstr_trim(u"\t ab \n", &off, &cnt), 0);
    EXPECT_EQ(off, 2);
    EXPECT_EQ(cnt, 2);
}

}  // namespace
