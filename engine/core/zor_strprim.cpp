// Byte-level memory and text primitives.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "engine/core/zorcstring.h"

// ASCII-only lowering used by every case-insensitive comparison below; other bytes, including
// those at or above 0x80, pass unchanged.
static inline int fold_lower(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

void* zor_mem_alloc(uint32_t size) { return std::malloc(size ? size : 1); }
void zor_mem_free(void* p) {
    if (p) std::free(p);
}
void zor_mem_set(void* p, int value, uint32_t count) {
    if (p && count) std::memset(p, value & 0xFF, count);
}
void zor_mem_copy(void* dst, const void* src, uint32_t count) {
    if (dst && src && count) std::memcpy(dst, src, count);
}
int zor_mem_compare(const void* a, const void* b, uint32_t count) {
    if (!count) return 0;
    return std::memcmp(a, b, count);
}
void zor_mem_move(void* dst, const void* src, uint32_t count) {
    if (dst && src && count) std::memmove(dst, src, count);
}

int zor_str_length(const char* s) { return s ? (int)std::strlen(s) : 0; }

// Zeroed n+1 bytes, an empty terminated string with room for n characters; a negative n gives
// null.
char* zor_str_alloc(int n) {
    if (n < 0) return nullptr;
    return (char*)std::calloc((size_t)n + 1, 1);
}

char* zor_str_dup(const char* s) {
    if (!s) return nullptr;
    return zor_str_ndup(s, zor_str_length(s));
}

// Copies exactly n bytes without looking for a terminator, and the zeroed block supplies one, so
// zor_str_ndup("hello", 3) gives "hel".
char* zor_str_ndup(const char* s, int n) {
    if (!s || n < 0) return nullptr;
    char* d = zor_str_alloc(n);
    if (d && n) std::memcpy(d, s, (size_t)n);
    return d;
}

void zor_str_free(char* s) {
    if (s) std::free(s);
}

// An empty prefix matches any non-null s; the walk fails when s ends before the prefix does.
bool zor_str_starts_with(const char* s, const char* prefix, bool cs) {
    if (!s || !prefix) return false;
    for (; *prefix; ++s, ++prefix) {
        if (!*s) return false;
        int a = (unsigned char)*s, b = (unsigned char)*prefix;
        if (!cs) { a = fold_lower(a); b = fold_lower(b); }
        if (a != b) return false;
    }
    return true;
}

// Two nulls are unequal here; the loop ends on a difference or when both terminators meet.
bool zor_str_equal(const char* a, const char* b, bool cs) {
    if (!a || !b) return false;
    for (;; ++a, ++b) {
        int x = (unsigned char)*a, y = (unsigned char)*b;
        if (!cs) { x = fold_lower(x); y = fold_lower(y); }
        if (x != y) return false;
        if (!x) return true;
    }
}

static bool bytes_equal(const char* a, const char* b, int n, bool cs) {
    if (cs) return std::memcmp(a, b, (size_t)n) == 0;
    for (int i = 0; i < n; ++i)
        if (fold_lower((unsigned char)a[i]) != fold_lower((unsigned char)b[i])) return false;
    return true;
}

// Unlike zor_str_starts_with, an empty prefix (m < 1) gives false; identical pointers match
// without comparing.
bool zor_str_starts_with_n(const char* s, int n, const char* prefix, int m, bool cs) {
    if (!s || !prefix || n < 1 || m < 1 || m > n) return false;
    if (s == prefix) return true;
    return bytes_equal(s, prefix, m, cs);
}

// Identical pointers, including two nulls, or two lengths of zero or less count as equal.
bool zor_str_equal_n(const char* a, int n, const char* b, int m, bool cs) {
    if (n != m) return false;
    if (a == b) return true;
    if (!a || !b) return false;
    if (n <= 0) return true;
    return bytes_equal(a, b, n, cs);
}

int zor_str_copy(char* dst, const char* src) {
    if (!dst || !src) return 0;
    int n = zor_str_length(src);
    std::memcpy(dst, src, (size_t)n + 1);
    return n;
}

// Stops at n bytes or at src's terminator and always writes a terminator after them, so dst needs
// n + 1 bytes.
int zor_str_copy_n(char* dst, const char* src, int n) {
    if (!dst || !src || n < 0) return 0;
    int i = 0;
    for (; i < n && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
    return i;
}

int zor_str_append(char* dst, const char* src) {
    if (!dst || !src) return 0;
    return zor_str_copy(dst + zor_str_length(dst), src);
}

// -2 for null, -1 when absent; a match is tested before the end, so searching for 0 finds the
// terminator: zor_str_find_char("abc", 0) is 3.
int zor_str_find_char(const char* s, int c) {
    if (!s) return -2;
    char ch = (char)c;
    for (int i = 0;; ++i) {
        if (s[i] == ch) return i;
        if (!s[i]) return -1;
    }
}

// n and m are the lengths of s and p; the first match at or after start wins: s "abcabc", start 2,
// p "bc" tries 2 and 3, then returns 4.
int zor_str_find(const char* s, int n, int start, const char* p, int m, bool cs) {
    if (!s || !p || n < 1 || m < 1 || start < 0 || start >= n || start + m > n) return -1;
    for (int i = start; i + m <= n; ++i)
        if (bytes_equal(s + i, p, m, cs)) return i;
    return -1;
}

// h = h * 31 + byte over at most n bytes, stopping at a zero; mode -1 lowers, 1 uppers, 0 keeps
// case, any other mode gives 0. "ab" in mode 0 gives 97 * 31 + 98 = 3105; in mode 1 it hashes
// "AB": 65 * 31 + 66 = 2081. Bytes are signed, so one at or above 0x80 adds a negative value,
// wrapping modulo 2^32.
unsigned int zor_str_hash(const char* s, int n, int mode) {
    if (!s || n < 1 || !*s) return 0;
    if (mode != -1 && mode != 0 && mode != 1) return 0;
    unsigned int h = 0;
    for (int i = 0; i < n && s[i]; ++i) {
        signed char b = (signed char)s[i];
        if (mode == -1 && b >= 'A' && b <= 'Z') b = (signed char)(b + 32);
        if (mode == 1 && b >= 'a' && b <= 'z') b = (signed char)(b - 32);
        h = h * 31u + (unsigned int)(int)b;
    }
    return h;
}

static inline bool is_space(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Narrows the window in place: "  hi\n" with offset 0 and count 5 becomes offset 2, count 2.
int zor_str_trim(const char* s, int* offset, int* count) {
    if (!s || !offset || !count) return -1;
    while (*count > 0 && is_space((unsigned char)s[*offset])) { ++*offset; --*count; }
    while (*count > 0 && is_space((unsigned char)s[*offset + *count - 1])) --*count;
    return 0;
}

// An optional '-' then decimal digits only; a tenth digit is refused with -3, so at most nine are
// read and v cannot overflow. An empty string or a lone '-' gives 0.
int zor_str_parse_int(const char* s, int* out) {
    if (!s) return -1;
    bool neg = false;
    if (*s == '-') { neg = true; ++s; }
    int v = 0, digits = 0;
    for (; *s; ++s) {
        if (*s < '0' || *s > '9') return -2;
        if (++digits >= 10) return -3;
        v = v * 10 + (*s - '0');
    }
    if (out) *out = neg ? -v : v;
    return 0;
}

// Up to 20 digits are read; a value that does not fit a signed 64-bit count is
// refused with -3 as well, so an over-long number never wraps.
int zor_str_parse_int64(const char* s, int count, int64_t* out) {
    if (!s) return -1;
    bool neg = false;
    if (*s == '-') { neg = true; ++s; }
    uint64_t v = 0;
    int digits = 0;
    // count limits the digits read after any '-' (negative means no limit); reading stops there
    // without checking later bytes.
    for (; *s && (count < 0 || digits < count); ++s) {
        if (*s < '0' || *s > '9') return -2;
        if (++digits > 20) return -3;
        uint64_t d = (uint64_t)(*s - '0');
        if (v > (UINT64_MAX - d) / 10) return -3;
        v = v * 10 + d;
    }
    // A negative value may reach 2^63, which 0 - v turns into INT64_MIN, as for
    // "-9223372036854775808".
    uint64_t limit = neg ? (uint64_t)INT64_MAX + 1 : (uint64_t)INT64_MAX;
    if (v > limit) return -3;
    if (out) *out = neg ? (int64_t)(0 - v) : (int64_t)v;
    return 0;
}

// No sign or "0x" prefix: any non-hex byte gives -2, and a seventeenth digit gives -3, since
// sixteen fill 64 bits. "1aF" gives 0x1AF = 431.
int zor_str_parse_hex(const char* s, int count, uint64_t* out) {
    if (!s) return -1;
    uint64_t v = 0;
    int digits = 0;
    for (; *s && (count < 0 || digits < count); ++s) {
        int c = (unsigned char)*s, d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return -2;
        if (++digits > 16) return -3;
        v = (v << 4) | (uint64_t)d;
    }
    if (out) *out = v;
    return 0;
}

// Null sorts before non-null and negative lengths count as 0. Bytes compare as signed, so those at
// or above 0x80 sort below ASCII. When one text is a prefix of the other, the result is the longer
// text's next byte, negated when it is b's: ("ab", 2, "abc", 3) gives -99.
int zor_str_compare(const char* a, int n, const char* b, int m, bool cs) {
    if (!a && !b) return 0;
    if (!a) return -1;
    if (!b) return 1;
    if (n < 0) n = 0;
    if (m < 0) m = 0;
    int k = n < m ? n : m;
    for (int i = 0; i < k; ++i) {
        int x = (signed char)a[i], y = (signed char)b[i];
        if (!cs) { x = fold_lower(x); y = fold_lower(y); }
        if (x != y) return x - y;
    }
    if (n == m) return 0;
    if (n > m) {
        int x = (signed char)a[k];
        return cs ? x : fold_lower(x);
    }
    int y = (signed char)b[k];
    return -(cs ? y : fold_lower(y));
}
