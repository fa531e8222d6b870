/*
 * Implements the char matcher. match bounds the lengths, copies text and pattern, lowers both when
 * matching is not case-sensitive, then walks the pattern one segment at a time. Each segment is an
 * optional '*' run followed by a literal, and the cursor only moves forward through the text.
 * match_multi cuts a heap copy of the list into NUL-terminated pieces in place and runs match on
 * each piece. Every return after an allocation goes through str_match_return, which frees the
 * blocks.
 */
#include "engine/core/stringmatch.h"
#include <cstring>
#include "engine/core/zorcstring.h"

namespace {
// Folds only ASCII A–Z; every other byte, including bytes above 127, is left unchanged.
inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c; }
// A negative n means the string ends at its NUL. Otherwise the length is the first NUL within n
// bytes, or n if there is none; for example "abc" with n=5 gives 3.
inline int bounded_length(const char* s, int n) {
    if (n < 0) return zor_str_length(s);
    const void* z = std::memchr(s, 0, (size_t)n);
    return z ? (int)((const char*)z - s) : n;
}
}  // namespace

// A negative n gives an empty copy.
char* stringmatch<char>::str_new(const char* s, int n) { return zor_str_ndup(s, n < 0 ? 0 : n); }

// For example ",,a,,b," becomes "a,,b", and an input made only of commas becomes an empty string.
char* stringmatch<char>::prepare(const char* list, int len) {
    if (!list) return nullptr;
    len = bounded_length(list, len);
    int b = 0, e = len;
    while (b < e && list[b] == ',') ++b;
    while (e > b && list[e - 1] == ',') --e;
    return str_new(list + b, e - b);
}

bool stringmatch<char>::str_equal(const char* a, const char* b, bool cs) { return zor_str_equal(a, b, cs); }

// A plain left-to-right scan costing O(n·m). An empty seg is found at 0, and '?' acts as a
// wildcard only on the seg side.
int stringmatch<char>::str_match_find(const char* text, const char* seg) {
    if (!text || !seg) return -1;
    int n = zor_str_length(text), m = zor_str_length(seg);
    for (int i = 0; i + m <= n; ++i) {
        int k = 0;
        while (k < m && (seg[k] == '?' || seg[k] == text[i + k])) ++k;
        if (k == m) return i;
    }
    return -1;
}

bool stringmatch<char>::str_match_return(bool result, char* a, char* b, char* c, char* d) {
    zor_str_free(a);
    zor_str_free(b);
    zor_str_free(c);
    zor_str_free(d);
    return result;
}

bool stringmatch<char>::match(const char* text, int text_len, const char* pattern, int pattern_len,
                              bool cs) {
    if (!text || !pattern) return false;
    // A zero pattern_len or an empty pattern returns before any copy is made.
    if (pattern_len == 0 || !pattern[0]) return true;
    int tn = bounded_length(text, text_len);
    int pn = bounded_length(pattern, pattern_len);
    char* t = str_new(text, tn);
    char* p = str_new(pattern, pn);  // segments are cut out of this copy
    char* seg = zor_str_alloc(pn + 1);
    // If any of the three allocations fails, the match is false, and whatever was allocated is
    // freed.
    if (!t || !p || !seg) return str_match_return(false, t, p, seg);
    // Once both copies are folded, the later comparisons run case-sensitively; lowering stops at
    // each copy's NUL, which lies at its bounded length.
    if (!cs) {
        for (char* q = t; *q; ++q) *q = lower(*q);
        for (char* q = p; *q; ++q) *q = lower(*q);
    }

    int cursor = 0, at = 0;
    while (at < pn) {
        // One segment: an optional run of '*' (kept as one '*') and the literal after it.
        bool star = false;
        // A run of stars such as "**" counts as one '*'.
        while (at < pn && p[at] == '*') { star = true; ++at; }
        int lit = at;
        while (at < pn && p[at] != '*') ++at;
        int lit_len = at - lit;
        std::memcpy(seg, p + lit, (size_t)lit_len);
        seg[lit_len] = 0;
        // Only the first segment can lack a '*', so a last segment without one means the whole
        // pattern has no '*' and must equal the text exactly.
        bool last = at >= pn;
        const char* rest = t + cursor;
        if (last) {
            bool ok;
            if (!star) ok = str_equal(rest, seg, true);
            else if (lit_len == 0) ok = true;
            else ok = str_match_find(rest, seg) >= 0;
            return str_match_return(ok, t, p, seg);
        }
        // Every segment before the last has a literal that is not empty, because a literal ends
        // only at the next '*'.
        int found = str_match_find(rest, seg);
        if (!star) {
            // The leading literal must sit at the cursor; for example, pattern "ab*c" on "xabc"
            // finds "ab" at 1 and fails.
            if (found != 0) return str_match_return(false, t, p, seg);
        } else if (found < 0) {
            return str_match_return(false, t, p, seg);
        }
        // For example, "ab*c" on "abxc" moves the cursor to 2, and the last segment "c" is then
        // found in "xc".
        cursor += found + lit_len;
    }
    return str_match_return(true, t, p, seg);
}

bool stringmatch<char>::match_multi(const char* text, int text_len, const char* list, int list_len,
                                    bool all, bool cs) {
    if (!text || !list) return false;
    // An empty list matches everything, as an empty pattern does.
    if (list_len == 0 || !list[0]) return true;
    char* l = prepare(list, list_len);
    if (!l) return false;
    int n = zor_str_length(l);
    // Each comma becomes a NUL, so every piece is its own C string inside l.
    for (int i = 0; i < n; ++i)
        if (l[i] == ',') l[i] = 0;
    // i += len + 1 steps over the piece and its terminator; an empty piece from ",," has length 0
    // and is skipped.
    for (int i = 0; i < n;) {
        int len = zor_str_length(l + i);
        if (len > 0) {
            bool ok = match(text, text_len, l + i, len, cs);
            // In any-mode the first match decides; in all-mode the first failure decides.
            if (!all && ok) return str_match_return(true, l);
            if (all && !ok) return str_match_return(false, l);
        }
        i += len + 1;
    }
    // Reached with no early answer: all-mode gives true, any-mode gives false, and a list of only
    // commas gives `all`.
    return str_match_return(all, l);
}

bool zor_str_match_list(const char* text, int n, const char* patterns, int m, bool all, bool cs) {
    return stringmatch<char>::match_multi(text, n, patterns, m, all, cs);
}
