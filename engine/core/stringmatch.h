// Matching of 8-bit text against '*'/'?' patterns and comma-separated pattern
// lists. The rules are the engine's own:
//  - a pattern without '*' must equal the text exactly, and '?' is literal in it;
//  - the characters before the first '*' must start the text ('?' matches any
//    one character there);
//  - each '*'+literal segment takes the first occurrence of its literal after
//    the previous one (no backtracking); the last literal may occur anywhere in
//    the rest, so "*.png" also matches "a.png.bak";
//  - an empty pattern, or an empty list, matches everything.
#pragma once

template <typename C>
class stringmatch;

template <>
class stringmatch<char> {
public:
    // Without `all`: true when any piece of the list matches; with it: true
    // when every piece does. Empty pieces between commas are skipped.
    static bool match_multi(const char* text, int text_len, const char* list, int list_len, bool all,
                            bool case_sensitive);
    static bool match(const char* text, int text_len, const char* pattern, int pattern_len,
                      bool case_sensitive);

    // A heap copy of the list without its leading and trailing commas.
    static char* prepare(const char* list, int len);
    // A NUL-terminated heap copy of n bytes.
    static char* str_new(const char* s, int n);
    static bool str_equal(const char* a, const char* b, bool case_sensitive);
    // Index of the first place where seg occurs in text, '?' in seg matching
    // any one character; -1 when absent.
    static int str_match_find(const char* text, const char* seg);
    // Frees the (possibly null) blocks and passes the result through.
    static bool str_match_return(bool result, char* a = nullptr, char* b = nullptr, char* c = nullptr,
                                 char* d = nullptr);
};
