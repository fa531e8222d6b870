/*
 * Checks the UTF-16 and UTF-32 string classes and the UTF-8 view's character iterator. Strings are
 * built from any of the three widths and from byte buffers. A growable buffer class is checked for
 * its capacity steps and in-place reuse, and the iterator for keeping combining marks with the
 * character before them.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/core/zorcstring.h"
#include "engine/core/zorwstring.h"

namespace {

typedef std::u16string u16;
typedef std::u32string u32;

// A null view turns into the text <null>, so a null result cannot compare equal to an empty one.
u16 w(const zorwstringref& s) { return s.get_data() ? u16(s.get_data(), s.get_length()) : u"<null>"; }
u32 x(const zorxstringref& s) { return s.get_data() ? u32(s.get_data(), s.get_length()) : U"<null>"; }
std::string c(const zorcstringref& s) { return s.get_data() ? std::string(s.get_data(), s.get_length()) : "<null>"; }

TEST(WString, ConstructAndAssign) {
    zorwstring a(zorcstringref("\xE4\xBD\xA0" "a"));
    EXPECT_EQ(w(a), u"\x4F60" "a");
    EXPECT_EQ(a.length(), 2);
    zorwstring b("\xF0\x9F\x98\x80");
    EXPECT_EQ(w(b), u16(u"\xD83D\xDE00"));
    zorwstring from32(zorxstringref(U"\x1F600!"));
    EXPECT_EQ(w(from32), u16(u"\xD83D\xDE00!"));
    zorwstring copy(b);
    EXPECT_EQ(w(copy), w(b));
    EXPECT_NE(copy.get_data(), b.get_data());

    zorwstring s;
    EXPECT_TRUE(s.is_null());
    // A bare pointer is measured to its first zero unit.
    EXPECT_EQ(s.assign(u"ab\0cd"), 2);
    // From pointer and count: copied, then measured to the first zero unit.
    EXPECT_EQ(s.assign(u"ab\0cd", 5), 2);
    // From a view: the view's count is kept, inner zeros survive.
    EXPECT_EQ(s.assign(zorwstringref(u"ab\0cd", 5)), 5);
    EXPECT_EQ(s.char_at(3), u'c');
    // One point above U+FFFF is stored as a surrogate pair, so the length is 2.
    EXPECT_EQ(s.assign(U"\x10000"), 2);
    EXPECT_EQ(s.assign("abc", 2), 2);
    EXPECT_EQ(w(s), u"ab");
    EXPECT_EQ(s.assign((const char*)nullptr), 0);
    EXPECT_TRUE(s.is_null());

    s = zorcstring("xy");
    EXPECT_EQ(w(s), u"xy");
    s = zorxstring(U"q");
    EXPECT_EQ(w(s), u"q");
    s = u"self";
    // The view points into the string being replaced, yet the result is the two units it named.
    s.assign(zorwstringref(s.c_str() + 1, 2));  // a source inside its own text
    EXPECT_EQ(w(s), u"el");
    EXPECT_TRUE(s.equals(zorwstringref(u"EL"), false));
    EXPECT_FALSE(s.equals(zorwstringref(u"EL"), true));
}

TEST(WString, AssignBytes) {
    zorwstring s(u"old");
    // The return is the length afterwards, here still that of old.
    EXPECT_EQ(s.assign_bytes("a\0b\0c", 3), 3);  // odd count: unchanged
    EXPECT_EQ(w(s), u"old");
    const char16_t units[] = {u'h', u'i'};
    EXPECT_EQ(s.assign_bytes(units, 4), 2);
    EXPECT_EQ(w(s), u"hi");
    EXPECT_EQ(s.assign_bytes(nullptr, 4), 0);
    EXPECT_TRUE(s.is_null());

    zorwstringbuffer b;
    EXPECT_EQ(b.assign_bytes(units, 3), 1);  // odd last byte ignored
    EXPECT_EQ(w(b), u"h");

    zorxstring xs(U"keep");
    const char32_t pts[] = {U'\x1F600', U'z'};
    EXPECT_EQ(xs.assign_bytes(pts, 8), 2);
    EXPECT_EQ(x(xs), u32(U"\x1F600z"));
    EXPECT_EQ(xs.assign_bytes(pts, 6), 0);  // not a multiple of 4: cleared
    EXPECT_TRUE(xs.is_null());
}

TEST(WStringBuffer, CapacityAndAppend) {
    zorwstringbuffer b;
    // A new buffer starts with 128 units; reserving 200 lifts it to 256, and appending up to 304
    // units lifts it to 384.
    EXPECT_EQ(b.get_capacity(), 128);
    EXPECT_EQ(b.length(), 0);
    EXPECT_TRUE(b.reserve(200));
    EXPECT_EQ(b.get_capacity(), 256);
    EXPECT_FALSE(b.reserve(-1));

    b.append(zorwstring(u"ab")).append(zorwstring(u"")).append(zorwstring(u"cd"));
    EXPECT_EQ(w(b), u"abcd");
    EXPECT_EQ(b.c_str()[4], 0);
    u16 long_text(300, u'z');
    b.append(zorwstring(long_text.c_str()));
    EXPECT_EQ(b.length(), 304);
    EXPECT_EQ(b.get_capacity(), 384);

    const zor_wchar* storage = b.c_str();
    EXPECT_EQ(b.assign(u"short"), 5);
    EXPECT_EQ(b.c_str(), storage);  // below the capacity: in place
    EXPECT_EQ(b.assign("\xC3\xA9t\xC3\xA9"), 3);
    EXPECT_EQ(w(b), u"\xE9t\xE9");
    EXPECT_EQ(b.assign(u"abc", -1), 3);  // negative count: unchanged
    EXPECT_EQ(w(b), u"\xE9t\xE9");

    u16 big(500, u'q');
    EXPECT_EQ(b.assign(big.c_str()), 500);
    // Past the capacity, an assign takes exactly the length needed; a null source then frees the
    // storage, leaving capacity 0.
    EXPECT_EQ(b.get_capacity(), 500);
    EXPECT_EQ(b.assign((const zor_wchar*)nullptr), 0);
    EXPECT_EQ(b.get_capacity(), 0);
    EXPECT_TRUE(b.is_null());
    EXPECT_TRUE(b.reserve(3));
    EXPECT_EQ(b.get_capacity(), 3);
    b.append(zorwstring(u"xyz"));
    EXPECT_EQ(w(b), u"xyz");
    // Appending its own text while it has to grow.
    b.append(zorwstringref(b.c_str(), b.length()));
    // The source points into storage that the append must replace, yet both copies come out whole.
    EXPECT_EQ(w(b), u"xyzxyz");
}

TEST(XString, ConstructAndAssign) {
    zorxstring a(zorcstringref("a\xF0\x9F\x98\x80"));
    EXPECT_EQ(x(a), u32(U"a\x1F600"));
    zorxstring s;
    // A surrogate pair becomes one point.
    EXPECT_EQ(s.assign(u"\xD83D\xDE00"), 1);
    EXPECT_EQ(x(s), u32(U"\x1F600"));
    EXPECT_EQ(s.assign(zorxstringref(U"ab\0c", 4)), 2);  // measured to the first zero point
    EXPECT_EQ(s.assign("xyz", 2), 2);
    s = zorwstring(u"w");
    EXPECT_EQ(x(s), U"w");
    s = zorcstring("c");
    EXPECT_EQ(x(s), U"c");
    zorxstring copy(s);
    EXPECT_EQ(x(copy), U"c");
    s.clear();
    EXPECT_TRUE(s.is_null());
    EXPECT_EQ(s.length(), 0);

    // Round trip through the three widths.
    zorcstring text("mixed \xE4\xBD\xA0 \xF0\x9F\x98\x80 \xC3\xA9");
    zorwstring w16(text);
    zorxstring w32(text);
    // Converting back to UTF-8 from either width must give the starting bytes.
    EXPECT_EQ(c(zorcstring(w16.c_str(), w16.length())), c(text));
    zorcstring back;
    back = w32;
    EXPECT_EQ(c(back), c(text));
}

// ---- the character iterator ------------------------------------------------------

std::vector<std::string> chars(const std::string& s) {
    zorcstringref v(s.c_str(), (int)s.size());
    zorcstringref::iterator it(v);
    std::vector<std::string> out;
    // The guard caps the loop at 100 pieces, so an iterator that never reports null cannot hang
    // the test.
    for (int guard = 0; guard < 100; ++guard) {
        zorcstringref ch = it.next();
        if (ch.is_null()) break;
        out.emplace_back(ch.get_data(), ch.get_length());
    }
    return out;
}

TEST(CStringIterator, CharactersKeepCombiningMarks) {
    typedef std::vector<std::string> v;
    struct {
        const char* name;
        std::string in;
        v want;
    } rows[] = {
        {"acute on e", "e\xCC\x81" "a", v{"e\xCC\x81", "a"}},
        {"truncated tail is one piece", "A\xE4\xBD", v{"A", "\xE4\xBD"}},
        {"several marks", "o\xCC\x88\xCC\x81!", v{"o\xCC\x88\xCC\x81", "!"}},
        {"3-byte marks", "x\xE2\x83\x90\xEF\xB8\x8Fy", v{"x\xE2\x83\x90\xEF\xB8\x8F", "y"}},
        {"variation selector supplement", "\xE4\xBD\xA0\xF3\xA0\x84\x80", v{"\xE4\xBD\xA0\xF3\xA0\x84\x80"}},
        {"4-byte character", "\xF0\x9F\x98\x80" "b", v{"\xF0\x9F\x98\x80", "b"}},
        {"continuation in lead position", "\x80\xCC\x81z", v{"\x80\xCC\x81", "z"}},
        {"lead followed by ascii", "\xE4" "ab", v{"\xE4", "a", "b"}},
        {"mark after a non-mark stops", "a\xC3\xA9", v{"a", "\xC3\xA9"}},
        {"empty", "", v{}},
    };
    // Marks join the piece before them, even a stray continuation byte; a lead byte followed by
    // ASCII is a piece alone, and a truncated tail is one piece.
    for (auto& r : rows) EXPECT_EQ(chars(r.in), r.want) << r.name;

    std::string text = "e\xCC\x81" "a";
    zorcstringref::iterator it(zorcstringref(text.c_str(), (int)text.size()));
    it.next();
    // position counts bytes: the e and its two-byte mark take 3.
    EXPECT_EQ(it.position(), 3);
    EXPECT_FALSE(it.at_end());
    it.next();
    EXPECT_TRUE(it.at_end());
    it.reset();
    EXPECT_EQ(it.position(), 0);
    EXPECT_EQ(it.next().get_length(), 3);

    // An iterator over a default view yields null at once.
    zorcstringref::iterator none{zorcstringref()};
    EXPECT_TRUE(none.next().is_null());
}

TEST(CStringIterator, CombiningLength) {
    std::string s = "\xCC\x81\xCD\xAF\xCD\xB0";  // U+0301, U+036F, then U+0370 (not a mark)
    zorcstringref v(s.c_str(), (int)s.size());
    zorcstringref::iterator it(v);
    // The result is the byte length of the mark run: two two-byte marks give 4.
    EXPECT_EQ(it.combining_length(s.c_str()), 4);
    EXPECT_EQ(it.combining_length(s.c_str() + 4), 0);
    std::string cut = "\xCC";  // a mark that does not fit
    zorcstringref cv(cut.c_str(), 1);
    // A mark's lead byte with no room for its second byte counts as no mark.
    EXPECT_EQ(zorcstringref::iterator(cv).combining_length(cut.c_str()), 0);
}

}  // namespace
