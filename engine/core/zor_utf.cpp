// UTF-8 / UTF-16 / UTF-32 converters and the 16-bit and 32-bit primitives.
#include "engine/core/zor_utf.h"
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Stands in for every code point that cannot be decoded or encoded.
const uint32_t kReplacement = 0xFFFD;

// A negative count means no length limit, so only a zero unit ends the source.
inline int source_limit(int n) { return n < 0 ? INT_MAX : n; }
inline bool is_surrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Reads one code point from UTF-16 at s[*i]; a high surrogate followed (inside
// the source) by a low one is a pair, any other surrogate reads as U+FFFD.
inline uint32_t read16(const zor_wchar* s, int* i, int lim) {
    uint32_t c = s[*i];
    ++*i;
    if (c >= 0xD800 && c <= 0xDBFF) {
        // The low half is read only if it lies before the limit, so a high surrogate in the last
        // counted unit becomes U+FFFD.
        if (*i < lim && s[*i] >= 0xDC00 && s[*i] <= 0xDFFF) {
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t)(s[*i] - 0xDC00);
            ++*i;
            return c;
        }
        return kReplacement;
    }
    // A low surrogate with no high one before it.
    if (c >= 0xDC00 && c <= 0xDFFF) return kReplacement;
    return c;
}

// Reads one UTF-8 sequence at s[*i]. Answers false (decoding stops) at an FE or
// FF lead, at a sequence that runs past the end and at a byte without the top
// bit where a continuation byte is needed. Lead bytes C0-DF start 2 bytes,
// F0-F7 4, F8-FB 5, FC-FD 6 and every other lead from 80 to EF 3. A sequence
// whose lead is a continuation byte, or an over-long form of a smaller value,
// reads as U+FFFD.
inline bool read8(const unsigned char* s, int* i, int lim, uint32_t* out) {
    uint32_t b = s[*i];
    if (b < 0x80) {
        *out = b;
        ++*i;
        return true;
    }
    // A false answer makes from_utf8 stop, keeping what it has already written.
    if (b >= 0xFE) return false;
    int len;
    uint32_t v, min;
    if (b >= 0xC0 && b <= 0xDF) { len = 2; v = b & 0x1F; min = 0x80; }
    else if (b >= 0xF0 && b <= 0xF7) { len = 4; v = b & 0x07; min = 0x10000; }
    else if (b >= 0xF8 && b <= 0xFB) { len = 5; v = b & 0x03; min = 0x200000; }
    else if (b >= 0xFC) { len = 6; v = b & 0x01; min = 0x4000000; }
    else { len = 3; v = b & 0x0F; min = 0x800; }
    // Example: a C3 lead at index 5 with lim 6 needs index 6, which lies outside, so decoding
    // stops.
    if (lim - *i < len) return false;
    for (int k = 1; k < len; ++k) {
        uint32_t c = s[*i + k];
        // Only the top bit is tested here.
        if (!(c & 0x80)) return false;
        // Six payload bits per continuation byte; an over-long C0 80 builds 0, which is below min
        // 0x80 and so reads as U+FFFD.
        v = (v << 6) | (c & 0x3F);
    }
    *i += len;
    *out = (b < 0xC0 || v < min) ? kReplacement : v;
    return true;
}

// Writes the UTF-8 form of c (out may be null: count only). Surrogates and
// negative values become EF BF BD.
inline int put8(uint32_t c, char* out) {
    unsigned char buf[6];
    int n;
    // Values from 0x80000000 up are what a negative signed source value becomes after the cast.
    if (c >= 0x80000000u || is_surrogate(c)) c = kReplacement;
    if (c < 0x80) { buf[0] = (unsigned char)c; n = 1; }
    else if (c < 0x800) {
        // Example: U+00E9 gives 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
        buf[0] = (unsigned char)(0xC0 | (c >> 6));
        buf[1] = (unsigned char)(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        buf[0] = (unsigned char)(0xE0 | (c >> 12));
        buf[1] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
        buf[2] = (unsigned char)(0x80 | (c & 0x3F));
        n = 3;
    } else if (c < 0x200000) {
        buf[0] = (unsigned char)(0xF0 | (c >> 18));
        buf[1] = (unsigned char)(0x80 | ((c >> 12) & 0x3F));
        buf[2] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
        buf[3] = (unsigned char)(0x80 | (c & 0x3F));
        n = 4;
    } else if (c < 0x4000000) {
        buf[0] = (unsigned char)(0xF8 | (c >> 24));
        buf[1] = (unsigned char)(0x80 | ((c >> 18) & 0x3F));
        buf[2] = (unsigned char)(0x80 | ((c >> 12) & 0x3F));
        buf[3] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
        buf[4] = (unsigned char)(0x80 | (c & 0x3F));
        n = 5;
    } else {
        buf[0] = (unsigned char)(0xFC | (c >> 30));
        buf[1] = (unsigned char)(0x80 | ((c >> 24) & 0x3F));
        buf[2] = (unsigned char)(0x80 | ((c >> 18) & 0x3F));
        buf[3] = (unsigned char)(0x80 | ((c >> 12) & 0x3F));
        buf[4] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
        buf[5] = (unsigned char)(0x80 | (c & 0x3F));
        n = 6;
    }
    // With a null out only the length is returned; the counting pass uses this to size the buffer.
    if (out) std::memcpy(out, buf, (size_t)n);
    return n;
}

// Writes c as UTF-16; surrogates and values above 0x10FFFF become U+FFFD.
inline int put16(uint32_t c, zor_wchar* out) {
    // Values above 0x10FFFF cannot be written as a surrogate pair.
    if (is_surrogate(c) || c > 0x10FFFF) c = kReplacement;
    if (c < 0x10000) {
        if (out) out[0] = (zor_wchar)c;
        return 1;
    }
    c -= 0x10000;
    if (out) {
        // Example: 0x1F600 minus 0x10000 is 0xF600, giving D800 + 0x3D = D83D and DC00 + 0x200 =
        // DE00.
        out[0] = (zor_wchar)(0xD800 + (c >> 10));
        out[1] = (zor_wchar)(0xDC00 + (c & 0x3FF));
    }
    return 2;
}

// Writes c as UTF-32; surrogates and negative values become U+FFFD, values
// above 0x10FFFF stay.
inline int put32(uint32_t c, zor_xchar* out) {
    // Values above 0x10FFFF are kept as they are, unlike put16.
    if (is_surrogate(c) || c >= 0x80000000u) c = kReplacement;
    if (out) out[0] = (zor_xchar)c;
    return 1;
}

}  // namespace

namespace {

// Each converter runs one loop, instantiated once for counting (no output)
// and once for writing, with a fast path for runs of ASCII.
template <bool WRITE>
int utf16_to_utf8(const zor_wchar* src, int lim, char* out) {
    int i = 0, w = 0;
    // Stops at the limit or at the first zero unit, whichever comes first.
    while (i < lim && src[i]) {
        // ASCII units are copied directly, without going through read16 and put8.
        if (src[i] < 0x80) {
            if (WRITE) out[w] = (char)src[i];
            ++w;
            ++i;
            continue;
        }
        uint32_t c = read16(src, &i, lim);
        w += put8(c, WRITE ? out + w : nullptr);
    }
    // The terminator is written after the w counted units, so out needs room for the counted
    // length plus one.
    if (WRITE) out[w] = 0;
    return w;
}

template <bool WRITE, typename D, int (*PUT)(uint32_t, D*)>
int from_utf8(const char* src, int lim, D* out) {
    const unsigned char* s = (const unsigned char*)src;
    int i = 0, w = 0;
    uint32_t c;
    while (i < lim && s[i]) {
        if (s[i] < 0x80) {
            if (WRITE) out[w] = (D)s[i];
            ++w;
            ++i;
            continue;
        }
        // An undecodable sequence ends the conversion; the output so far is still terminated.
        if (!read8(s, &i, lim, &c)) break;
        w += PUT(c, WRITE ? out + w : nullptr);
    }
    // As in the 16-bit converter, out needs the counted length plus one unit.
    if (WRITE) out[w] = 0;
    return w;
}

}  // namespace

int zor_utf16_to_utf8(const zor_wchar* src, int n, char* out) {
    // With n equal to 0 the answer is 0 and out is left untouched, without even a terminator.
    if (!src || n == 0) return 0;
    return out ? utf16_to_utf8<true>(src, source_limit(n), out) : utf16_to_utf8<false>(src, source_limit(n), out);
}

int zor_utf8_to_utf16(const char* src, int n, zor_wchar* out) {
    if (!src || n == 0) return 0;
    int lim = source_limit(n);
    return out ? from_utf8<true, zor_wchar, put16>(src, lim, out) : from_utf8<false, zor_wchar, put16>(src, lim, out);
}

int zor_utf32_to_utf8(const zor_xchar* src, int n, char* out) {
    if (!src || n == 0) return 0;
    int lim = source_limit(n), w = 0;
    // Each 32-bit unit is encoded on its own; there is no pairing step here.
    for (int i = 0; i < lim && src[i]; ++i) w += put8((uint32_t)src[i], out ? out + w : nullptr);
    if (out) out[w] = 0;
    return w;
}

int zor_utf8_to_utf32(const char* src, int n, zor_xchar* out) {
    if (!src || n == 0) return 0;
    int lim = source_limit(n);
    return out ? from_utf8<true, zor_xchar, put32>(src, lim, out) : from_utf8<false, zor_xchar, put32>(src, lim, out);
}

int zor_utf32_to_utf16(const zor_xchar* src, int n, zor_wchar* out) {
    if (!src || n == 0) return 0;
    int lim = source_limit(n), w = 0;
    // A value of 0x10000 or above takes two output units.
    for (int i = 0; i < lim && src[i]; ++i) w += put16((uint32_t)src[i], out ? out + w : nullptr);
    if (out) out[w] = 0;
    return w;
}

int zor_utf16_to_utf32(const zor_wchar* src, int n, zor_xchar* out) {
    if (!src || n == 0) return 0;
    int lim = source_limit(n), i = 0, w = 0;
    while (i < lim && src[i]) {
        // A surrogate pair becomes one output unit.
        uint32_t c = read16(src, &i, lim);
        w += put32(c, out ? out + w : nullptr);
    }
    if (out) out[w] = 0;
    return w;
}

// ---- 16-bit primitives ----------------------------------------------------------

static inline uint32_t fold16(uint32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

int zor_wstr_length(const zor_wchar* s) {
    if (!s) return 0;
    int n = 0;
    while (s[n]) ++n;
    return n;
}

zor_wchar* zor_wstr_alloc(int n) {
    if (n < 0) return nullptr;
    // calloc zeroes all n + 1 units, so the result is already an empty, terminated string.
    return (zor_wchar*)std::calloc((size_t)n + 1, sizeof(zor_wchar));
}

zor_wchar* zor_wstr_dup(const zor_wchar* s) {
    if (!s) return nullptr;
    return zor_wstr_ndup(s, zor_wstr_length(s));
}

zor_wchar* zor_wstr_ndup(const zor_wchar* s, int n) {
    if (!s || n < 0) return nullptr;
    zor_wchar* d = zor_wstr_alloc(n);
    // Copies exactly n units; the terminator comes from the zeroed allocation.
    if (d && n) std::memcpy(d, s, (size_t)n * sizeof(zor_wchar));
    return d;
}

void zor_wstr_free(zor_wchar* s) {
    if (s) std::free(s);
}

int zor_wstr_to_lower(zor_wchar* s) {
    if (!s) return -1;
    int n = 0;
    for (; s[n]; ++n)
        if (s[n] >= 'A' && s[n] <= 'Z') s[n] = (zor_wchar)(s[n] + 32);
    return n;
}

int zor_wstr_to_upper(zor_wchar* s) {
    if (!s) return -1;
    int n = 0;
    for (; s[n]; ++n)
        if (s[n] >= 'a' && s[n] <= 'z') s[n] = (zor_wchar)(s[n] - 32);
    return n;
}

int zor_wstr_from_int64(zor_wchar* out, int64_t value) {
    if (!out) return -1;
    zor_wchar tmp[24];
    int k = 0;
    // The negation is done in unsigned arithmetic, so INT64_MIN gives 9223372036854775808; out
    // needs 21 units for its 19 digits, sign and terminator.
    uint64_t m = value < 0 ? 0 - (uint64_t)value : (uint64_t)value;
    do {
        // Digits are collected least significant first, then copied out in reverse.
        tmp[k++] = (zor_wchar)('0' + m % 10);
        m /= 10;
    } while (m);
    int w = 0;
    if (value < 0) out[w++] = '-';
    while (k) out[w++] = tmp[--k];
    out[w] = 0;
    return 0;
}

int zor_wstr_from_pointer(zor_wchar* out, const void* p) {
    if (!out) return -1;
    static const char digits[] = "0123456789ABCDEF";
    uint64_t v = (uint64_t)(uintptr_t)p;
    // Always 16 upper-case hex digits, zero-padded, most significant first; out needs 17 units.
    // Example: 0x1A gives 000000000000001A.
    for (int i = 15; i >= 0; --i) {
        out[i] = (zor_wchar)digits[v & 15];
        v >>= 4;
    }
    out[16] = 0;
    return 0;
}

static bool units_equal(const zor_wchar* a, const zor_wchar* b, int n, bool cs) {
    for (int i = 0; i < n; ++i) {
        uint32_t x = a[i], y = b[i];
        // Folding covers ASCII letters only.
        if (!cs) { x = fold16(x); y = fold16(y); }
        if (x != y) return false;
    }
    return true;
}

bool zor_wstr_starts_with(const zor_wchar* s, const zor_wchar* prefix, bool cs) {
    if (!s || !prefix) return false;
    int n = zor_wstr_length(s), m = zor_wstr_length(prefix);
    return m <= n && units_equal(s, prefix, m, cs);
}

bool zor_wstr_ends_with(const zor_wchar* s, const zor_wchar* suffix, bool cs) {
    if (!s || !suffix) return false;
    int n = zor_wstr_length(s), m = zor_wstr_length(suffix);
    return m <= n && units_equal(s + n - m, suffix, m, cs);
}

bool zor_wstr_equal_n(const zor_wchar* a, int n, const zor_wchar* b, int m, bool cs) {
    if (n != m) return false;
    // The same pointer with equal lengths is equal, even when both are null.
    if (a == b) return true;
    if (!a || !b) return false;
    // Two non-null strings of length 0 or less are equal.
    if (n <= 0) return true;
    return units_equal(a, b, n, cs);
}

int zor_wstr_find(const zor_wchar* s, const zor_wchar* p, bool cs) {
    // -2 for a null or empty string or pattern, -1 when there is no match, otherwise the first
    // matching index.
    if (!s || !p || !s[0] || !p[0]) return -2;
    int n = zor_wstr_length(s), m = zor_wstr_length(p);
    for (int i = 0; i + m <= n; ++i)
        if (units_equal(s + i, p, m, cs)) return i;
    return -1;
}

int zor_wstr_index_of(const zor_wchar* s, const zor_wchar* p, bool cs) { return zor_wstr_find(s, p, cs); }

unsigned int zor_wstr_hash(const zor_wchar* s, int n, int mode) {
    if (!s || n < 1 || !*s) return 0;
    // Mode -1 folds to lower case, 1 to upper case, and 0 hashes units as they are; any other mode
    // answers 0.
    if (mode != -1 && mode != 0 && mode != 1) return 0;
    unsigned int h = 0;
    for (int i = 0; i < n && s[i]; ++i) {
        unsigned int c = s[i];
        if (mode == -1 && c >= 'A' && c <= 'Z') c += 32;
        if (mode == 1 && c >= 'a' && c <= 'z') c -= 32;
        // Example: "ab" gives 97 * 31 + 98 = 3105; with mode -1, "AB" gives the same.
        h = h * 31u + c;
    }
    return h;
}

static inline bool wspace(zor_wchar c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int zor_wstr_trim(const zor_wchar* s, int* offset, int* count) {
    if (!s || !offset || !count) return -1;
    // Works on the range offset .. offset + count and reads nothing outside it. Example: " ab "
    // with offset 0 and count 4 leaves offset 1 and count 2.
    while (*count > 0 && wspace(s[*offset])) { ++*offset; --*count; }
    while (*count > 0 && wspace(s[*offset + *count - 1])) --*count;
    return 0;
}

// ---- 32-bit primitives ----------------------------------------------------------

int zor_xstr_length(const zor_xchar* s) {
    if (!s) return 0;
    int n = 0;
    while (s[n]) ++n;
    return n;
}

zor_xchar* zor_xstr_alloc(int n) {
    if (n < 0) return nullptr;
    // As with the 16-bit allocator, the n + 1 units are zeroed, so the string is terminated.
    return (zor_xchar*)std::calloc((size_t)n + 1, sizeof(zor_xchar));
}

zor_xchar* zor_xstr_dup(const zor_xchar* s) {
    if (!s) return nullptr;
    return zor_xstr_ndup(s, zor_xstr_length(s));
}

zor_xchar* zor_xstr_ndup(const zor_xchar* s, int n) {
    if (!s || n < 0) return nullptr;
    zor_xchar* d = zor_xstr_alloc(n);
    // Copies n units; the terminator comes from the zeroed allocation.
    if (d && n) std::memcpy(d, s, (size_t)n * sizeof(zor_xchar));
    return d;
}

void zor_xstr_free(zor_xchar* s) {
    if (s) std::free(s);
}
