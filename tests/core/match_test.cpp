/*
 * Checks the wildcard matcher on single patterns and on comma-separated pattern lists, through
 * stringmatch<char> directly and through the zorcstringref wrapper. Two helpers pass strlen
 * lengths so each table row reads as plain text and pattern. The rows fix rules such as '?' being
 * literal in a pattern without '*', a final literal being found anywhere after the earlier parts,
 * and explicit lengths cutting text or pattern short. The list tests cover empty pieces and the
 * any/all switch, and the support functions come last.
 */
#include <gtest/gtest.h>
#include <cstring>
#include "engine/core/stringmatch.h"
#include "engine/core/zorcstring.h"

namespace {

// Case sensitivity defaults to on, so the SinglePatterns rows compare exactly; the int casts fit
// the matcher's length parameters.
bool m(const char* text, const char* pattern, bool cs = true) {
    return stringmatch<char>::match(text, (int)strlen(text), pattern, (int)strlen(pattern), cs);
}

// all selects whether every piece of the list must match (true) or any one piece is enough
// (false), as the PatternLists rows show.
bool ml(const char* text, const char* list, bool all, bool cs = true) {
    return zor_str_match_list(text, (int)strlen(text), list, (int)strlen(list), all, cs);
}

TEST(Wildcard, SinglePatterns) {
    struct {
        const char* text;
        const char* pattern;
        bool want;
    } rows[] = {
        {"a.png", "*.png", true},
        {"a.png.bak", "*.png", true},  // the last literal may occur anywhere after
        {"a.jpg", "*.png", false},
        {"abcdef", "abc*", true},
        {"abcdef", "ab?d*", true},  // '?' works in a leading literal before a '*'
        {"abcdef", "ab?x*", false},
        {"abc", "a?c", false},  // no '*': exact, '?' is literal
        {"a?c", "a?c", true},
        {"xaxb", "*a*b", true},
        {"xbxaxb", "*a*b", true},
        {"xab", "a*b", false},  // the leading literal must start the text
        {"ab", "a*b", true},
        {"anything", "**", true},
        {"", "**", true},
        {"anything", "", true},
        {"", "", true},
        {"abc", "abc", true},
        {"abcd", "abc", false},
        {"a-b-c", "*b*?", true},
        {"aXbXc", "a*?X*c", true},
        {"ab", "a*b*c", false},
        {"abab", "*ab*b", true},
        {"ba", "*a*b", false},
    };
    // Streaming text and pattern into the failure message names the failing row, which the loop
    // alone would not show.
    for (auto& r : rows) EXPECT_EQ(m(r.text, r.pattern), r.want) << r.text << " vs " << r.pattern;
}

TEST(Wildcard, CaseFolding) {
    EXPECT_TRUE(m("README.TXT", "*.txt", false));
    EXPECT_FALSE(m("README.TXT", "*.txt", true));
    EXPECT_TRUE(m("readme.txt", "READ*.TXT", false));
    EXPECT_TRUE(m("ABC", "abc", false));
}

TEST(Wildcard, NullsAndLengths) {
    // A null text or a null pattern gives false even when the other side is a bare '*'.
    EXPECT_FALSE(stringmatch<char>::match(nullptr, 0, "*", 1, true));
    EXPECT_FALSE(stringmatch<char>::match("a", 1, nullptr, 0, true));
    // The text length limits the text.
    EXPECT_FALSE(stringmatch<char>::match("abc.png", 3, "*.png", 5, true));
    // The pattern length limits the pattern.
    EXPECT_TRUE(stringmatch<char>::match("abc", 3, "abcX", 3, true));
    // The list form refuses null text or a null list in the same way.
    EXPECT_FALSE(zor_str_match_list(nullptr, 0, "*", 1, false, true));
    EXPECT_FALSE(zor_str_match_list("a", 1, nullptr, 0, false, true));
}

TEST(Wildcard, PatternLists) {
    // Leading, doubled and trailing commas leave two real pieces, *.lua and *.txt, among empty
    // ones.
    const char* list = ",*.lua,,*.txt,";
    EXPECT_TRUE(ml("readme.txt", list, false));
    EXPECT_TRUE(ml("main.lua", list, false));
    EXPECT_FALSE(ml("image.png", list, false));
    // With all set, readme.txt fails because it has no .lua part, while a.lua.txt satisfies both
    // pieces.
    EXPECT_FALSE(ml("readme.txt", list, true));
    EXPECT_TRUE(ml("a.lua.txt", list, true));
    EXPECT_TRUE(ml("a.txt.lua", list, true));  // each final literal may occur anywhere
    EXPECT_TRUE(ml("whatever", "", false));  // an empty list matches
    EXPECT_TRUE(ml("whatever", ",,", true));  // only empty pieces: every piece matched
    // Unlike a fully empty list, a list of only commas gives no match in any-mode.
    EXPECT_FALSE(ml("whatever", ",,", false));
    EXPECT_TRUE(ml("README.TXT", "*.lua,*.txt", false, false));

    // prepare drops the empty pieces, so ",,a,b,," comes back as "a,b"; the result is released
    // here with zor_str_free.
    char* p = stringmatch<char>::prepare(",,a,b,,", -1);
    EXPECT_STREQ(p, "a,b");
    zor_str_free(p);
}

TEST(Wildcard, ViewMatch) {
    zorcstringref name("Sprite.PNG");
    // With case folding (third argument false) Sprite.PNG matches *.png; case-sensitive it matches
    // neither piece.
    EXPECT_TRUE(name.match("*.png,*.jpg", false, false));
    EXPECT_FALSE(name.match("*.png,*.jpg", false, true));
    EXPECT_TRUE(zorcstringref("x").match("", false, true));
    // A default-constructed view has no text and fails even against '*', like the null inputs
    // above.
    EXPECT_FALSE(zorcstringref().match("*", false, true));
}

TEST(Wildcard, SupportFunctions) {
    // str_match_find returns the index of the first fit, with '?' matching any character: "l?o"
    // first fits "llo" at index 2; a pattern longer than the text gives -1.
    EXPECT_EQ(stringmatch<char>::str_match_find("hello", "l?o"), 2);
    EXPECT_EQ(stringmatch<char>::str_match_find("hello", "xyz"), -1);
    EXPECT_EQ(stringmatch<char>::str_match_find("hi", "hello"), -1);
    EXPECT_TRUE(stringmatch<char>::str_equal("Ab", "aB", false));
    // str_new copies only the first 3 characters and terminates the copy, so it compares equal to
    // "abc".
    char* s = stringmatch<char>::str_new("abcdef", 3);
    EXPECT_STREQ(s, "abc");
    EXPECT_TRUE(stringmatch<char>::str_match_return(true, s));
}

}  // namespace
