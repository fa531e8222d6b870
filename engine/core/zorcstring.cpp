/*
 * Implements the UTF-8 view, the owning string and the growable buffer declared in zorcstring.h,
 * plus the to-string helpers and a character iterator. View methods pass their pointer and byte
 * length to the zor_str_* primitives. Every owning assignment builds a complete new block first,
 * then hands it to adopt, which frees the old text through clear and takes the block. UTF-16 and
 * UTF-32 sources go through utf8_block, which runs a converter once to count and once to write.
 * The buffer keeps an extra capacity and routes its assignments and appends through zor_strstore
 * helpers that grow storage in 256-byte steps.
 */
#include "engine/core/zorcstring.h"
#include <cstdio>
#include <cstring>
#include "engine/core/zor_strstore.h"
#include "engine/core/zorwstring.h"

// ---- zorcstringref ------------------------------------------------------------

zorcstringref& zorcstringref::operator=(const char* s) {
    // Only rebinds the view: nothing is copied or freed, so the text must outlive this view.
    mpstr = s;
    milen = zor_str_length(s);
    return *this;
}

zorcstringref& zorcstringref::operator=(const zorcstringref& o) {
    mpstr = o.mpstr;
    milen = o.milen;
    return *this;
}

// Unlike the view-to-view form below, this ignores milen and hands both pointers to zor_str_equal
// as NUL-terminated strings.
bool zorcstringref::operator==(const char* s) const { return zor_str_equal(mpstr, s, true); }

bool zorcstringref::operator==(const zorcstringref& o) const {
    return zor_str_equal_n(mpstr, milen, o.mpstr, o.milen, true);
}

int zorcstringref::compare(const zorcstringref& o) const {
    return zor_str_compare(mpstr, milen, o.mpstr, o.milen, true);
}

zorcstring zorcstringref::substring(int pos, int count) const {
    // A start at or past the end gives an empty string; a negative or too large count takes the
    // rest, so "hello" with pos 1 and count 10 gives rest 4 and "ello".
    if (!mpstr || pos < 0 || pos >= milen) return zorcstring();
    int rest = milen - pos;
    if (count < 0 || count > rest) count = rest;
    return zorcstring(mpstr + pos, count);
}

bool zorcstringref::starts_with(const zorcstringref& o, bool cs) const {
    return zor_str_starts_with_n(mpstr, milen, o.mpstr, o.milen, cs);
}

bool zorcstringref::equals(const zorcstringref& o, bool cs) const {
    return zor_str_equal_n(mpstr, milen, o.mpstr, o.milen, cs);
}

int zorcstringref::find(const zorcstringref& o, int start, bool cs) const {
    return zor_str_find(mpstr, milen, start, o.mpstr, o.milen, cs);
}

bool zorcstringref::match(const zorcstringref& patterns, bool all, bool cs) const {
    return zor_str_match_list(mpstr, milen, patterns.mpstr, patterns.milen, all, cs);
}

// ---- zorcstring ----------------------------------------------------------------

zorcstring::zorcstring(const zorcstringref& o) {
    // A null view or a negative length leaves this string empty; otherwise exactly get_length
    // bytes are duplicated, inner NULs included.
    if (o.get_data() && o.get_length() >= 0) {
        char* d = zor_str_ndup(o.get_data(), o.get_length());
        if (d) { mpstr = d; milen = o.get_length(); }
    }
}

zorcstring::zorcstring(const zorcstring& o) : zorcstringref() {
    if (o.mpstr) adopt(zor_str_ndup(o.mpstr, o.milen), -1);
}

// Steals the block; the source is set to null and 0 so it no longer refers to the block it gave
// away.
zorcstring::zorcstring(zorcstring&& o) noexcept : zorcstringref(o.mpstr, o.milen) {
    o.mpstr = nullptr;
    o.milen = 0;
}

zorcstring::zorcstring(const char* s) { adopt(zor_str_dup(s), -1); }
zorcstring::zorcstring(const char* s, int n) { adopt(zor_str_ndup(s, n), -1); }
zorcstring::zorcstring(const zor_wchar* s) { zorcstring::assign(s); }
zorcstring::zorcstring(const zor_wchar* s, int n) {
    // A negative count takes the whole NUL-terminated text here, whereas assign(s, n) with a
    // negative count clears.
    if (n < 0) zorcstring::assign(s);
    else zorcstring::assign(s, n);
}
zorcstring::zorcstring(const zor_xchar* s) { zorcstring::assign(s); }

zorcstring::zorcstring(const zorcstringref& a, const zorcstringref& b) {
    // The fixed-arity constructors only gather their parts into an array for concat.
    const zorcstringref* p[] = {&a, &b};
    concat(p, 2);
}
zorcstring::zorcstring(const zorcstringref& a, const zorcstringref& b, const zorcstringref& c) {
    const zorcstringref* p[] = {&a, &b, &c};
    concat(p, 3);
}
zorcstring::zorcstring(const zorcstringref& a, const zorcstringref& b, const zorcstringref& c,
                       const zorcstringref& d) {
    const zorcstringref* p[] = {&a, &b, &c, &d};
    concat(p, 4);
}
zorcstring::zorcstring(const zorcstringref& a, const zorcstringref& b, const zorcstringref& c,
                       const zorcstringref& d, const zorcstringref& e) {
    const zorcstringref* p[] = {&a, &b, &c, &d, &e};
    concat(p, 5);
}
zorcstring::zorcstring(const zorcstringref& a, const zorcstringref& b, const zorcstringref& c,
                       const zorcstringref& d, const zorcstringref& e, const zorcstringref& f) {
    const zorcstringref* p[] = {&a, &b, &c, &d, &e, &f};
    concat(p, 6);
}
zorcstring::zorcstring(const zorcstringref& a, const zorcstringref& b, const zorcstringref& c,
                       const zorcstringref& d, const zorcstringref& e, const zorcstringref& f,
                       const zorcstringref& g) {
    const zorcstringref* p[] = {&a, &b, &c, &d, &e, &f, &g};
    concat(p, 7);
}
zorcstring::zorcstring(const zorcstringref& a, const zorcstringref& b, const zorcstringref& c,
                       const zorcstringref& d, const zorcstringref& e, const zorcstringref& f,
                       const zorcstringref& g, const zorcstringref& h) {
    const zorcstringref* p[] = {&a, &b, &c, &d, &e, &f, &g, &h};
    concat(p, 8);
}

void zorcstring::concat(const zorcstringref* const* parts, int n) {
    // The total is summed in 64 bits so many int lengths cannot overflow before the limit check;
    // above 0x7FFFFFFE this string stays empty.
    int64_t total = 0;
    for (int i = 0; i < n; ++i)
        if (parts[i]->get_data() && parts[i]->get_length() > 0) total += parts[i]->get_length();
    if (total > 0x7FFFFFFE) return;
    char* d = zor_str_alloc((int)total);
    if (!d) return;
    int at = 0;
    for (int i = 0; i < n; ++i) {
        // Null parts and parts of length 0 or less are skipped here exactly as in the sizing pass,
        // so the copied bytes match the allocated total.
        if (!parts[i]->get_data() || parts[i]->get_length() <= 0) continue;
        std::memcpy(d + at, parts[i]->get_data(), (size_t)parts[i]->get_length());
        at += parts[i]->get_length();
    }
    mpstr = d;
    milen = at;
}

zorcstring::~zorcstring() {
    zor_str_free(wdata());
    mpstr = nullptr;
    milen = 0;
}

int zorcstring::adopt(char* block, int len) {
    // The new text is complete before the old one goes, so a source inside the
    // old text stays valid until here.
    clear();
    // A null block, such as a failed duplicate or conversion, still leaves the string cleared and
    // returns 0.
    if (!block) return 0;
    mpstr = block;
    // A negative len measures the block to its first NUL; a given len keeps inner NULs.
    milen = len < 0 ? zor_str_length(block) : len;
    return milen;
}

void zorcstring::clear() {
    zor_str_free(wdata());
    mpstr = nullptr;
    milen = 0;
}

zorcstring& zorcstring::operator=(const char* s) {
    assign(s);
    return *this;
}
zorcstring& zorcstring::operator=(const zorcstringref& o) {
    assign(o);
    return *this;
}

// zor_str_ndup copies n bytes, and adopt then measures to the first NUL, so the length can come
// out shorter than n.
int zorcstring::assign(const char* s) { return adopt(zor_str_dup(s), -1); }
int zorcstring::assign(const char* s, int n) { return adopt(zor_str_ndup(s, n), -1); }

namespace {
template <typename C>
int convert_to_utf8(const C* s, int n, char* out);
template <>
int convert_to_utf8<zor_wchar>(const zor_wchar* s, int n, char* out) {
    return zor_utf16_to_utf8(s, n, out);
}
template <>
int convert_to_utf8<zor_xchar>(const zor_xchar* s, int n, char* out) {
    return zor_utf32_to_utf8(s, n, out);
}

struct utf8_text {
    char* block;
    int len;
};

// Counts, allocates exactly, converts. A null source, or a negative count
// when `negative_clears`, gives no block.
template <typename C>
utf8_text utf8_block(const C* s, int n, bool negative_clears = false) {
    if (!s || (negative_clears && n < 0)) return {nullptr, 0};
    // First pass, with a null output, returns only the byte count; the second pass writes the
    // bytes and its count becomes the length.
    char* d = zor_str_alloc(convert_to_utf8(s, n, nullptr));
    if (!d) return {nullptr, 0};
    return {d, convert_to_utf8(s, n, d)};
}
}  // namespace

int zorcstring::assign(const zor_wchar* s) {
    // A count of -1 converts the whole NUL-terminated source.
    utf8_text t = utf8_block(s, -1);
    return adopt(t.block, t.len);
}

int zorcstring::assign(const zor_xchar* s) {
    utf8_text t = utf8_block(s, -1);
    return adopt(t.block, t.len);
}

// A negative count clears (the NUL-terminated forms above take the whole text).
int zorcstring::assign(const zor_wchar* s, int n) {
    // With negative_clears set, a negative n yields no block, so adopt clears this string.
    utf8_text t = utf8_block(s, n, true);
    return adopt(t.block, t.len);
}

int zorcstring::assign(const zor_xchar* s, int n) {
    utf8_text t = utf8_block(s, n, true);
    return adopt(t.block, t.len);
}

// The copy is measured to its first NUL, so the result ends at the first inner NUL.
int zorcstring::assign(const zorcstring& s) { return adopt(s.mpstr ? zor_str_ndup(s.mpstr, s.milen) : nullptr, -1); }
// The owning forms stay this class's own in a buffer too: the buffer is
// cleared (capacity 0) and holds an exact copy.
int zorcstring::assign(const zorwstring& s) { return zorcstring::assign(s.get_data(), s.get_length()); }
int zorcstring::assign(const zorxstring& s) { return zorcstring::assign(s.get_data(), s.get_length()); }

int zorcstring::assign(const zorcstringref& s) {
    return adopt(s.get_data() ? zor_str_ndup(s.get_data(), s.get_length()) : nullptr, -1);
}

int zorcstring::assign(const zorwstringref& s) { return zorcstring::assign(s.get_data(), s.get_length()); }

int zorcstring::assign(const zorxstringref& s) { return zorcstring::assign(s.get_data(), s.get_length()); }

int zorcstring::assign_bytes(const void* p, int n) {
    // Passing n as the length keeps inner NULs: 5 bytes "ab\0cd" give length 5.
    if (!p || n < 0) { clear(); return 0; }
    return adopt(zor_str_ndup((const char*)p, n), n);
}

zorcstring& zorcstring::operator=(const zorcstring& s) {
    // Self-assignment is skipped and leaves the text unchanged.
    if (this != &s) assign(s);
    return *this;
}
zorcstring& zorcstring::operator=(const zorwstring& s) {
    assign(s);
    return *this;
}
zorcstring& zorcstring::operator=(const zorxstring& s) {
    assign(s);
    return *this;
}
zorcstring& zorcstring::operator=(const zorwstringref& s) {
    assign(s);
    return *this;
}
zorcstring& zorcstring::operator=(const zorxstringref& s) {
    assign(s);
    return *this;
}

zorcstring& zorcstring::operator=(zorcstring&& o) noexcept {
    if (this != &o) {
        // The block is detached from o before adopt runs, so adopt's clear frees only this
        // string's old text.
        char* d = o.wdata();
        int len = o.milen;
        o.mpstr = nullptr;
        o.milen = 0;
        adopt(d, len);
    }
    return *this;
}

// ---- zorcstringbuffer ------------------------------------------------------------

static const int kBufferStep = 256;

// Bundles mpstr, milen and micapacity so the zor_strstore helpers can work on all three together.
#define ZOR_BUFFER_FIELDS zor_strstore::fields<char> f{mpstr, milen, micapacity}

zorcstringbuffer::zorcstringbuffer() : micapacity(0) {
    ZOR_BUFFER_FIELDS;
    // Starts with length 0 and one 256-byte step; if the allocation fails, capacity is reset to 0
    // to match the null data.
    f.take(zor_strstore::alloc<char>(kBufferStep), 0, kBufferStep);
    if (!mpstr) micapacity = 0;
}

// The capacity is the text's length rounded up to a whole number of steps
// (256 bytes give 256, 257 give 512); an empty text gets one step.
zorcstringbuffer::zorcstringbuffer(const zorcstringref& s) : micapacity(0) {
    // A null view, one whose first byte is NUL, or a non-positive length all count as empty and
    // get one step.
    int len = s.is_empty() || s.get_length() <= 0 ? 0 : s.get_length();
    int cap = len ? (int)(((int64_t)len + kBufferStep - 1) / kBufferStep * kBufferStep) : kBufferStep;
    ZOR_BUFFER_FIELDS;
    char* d = zor_strstore::alloc<char>(cap);
    // On allocation failure the buffer stays null with capacity 0.
    if (!d) return;
    if (len) std::memcpy(d, s.get_data(), (size_t)len);
    f.take(d, len, cap);
}

zorcstringbuffer::zorcstringbuffer(const zorcstringbuffer& o) : zorcstring(), micapacity(0) {
    ZOR_BUFFER_FIELDS;
    f.copy_from(o.mpstr, o.milen, o.micapacity);
}

zorcstringbuffer& zorcstringbuffer::operator=(const zorcstringbuffer& o) {
    // Goes through this class's assign(zorcstringref) override, so the copy lands in buffer
    // storage.
    if (this != &o) assign(static_cast<const zorcstringref&>(o));
    return *this;
}

// The block itself is freed by the zorcstring destructor that runs next.
zorcstringbuffer::~zorcstringbuffer() { micapacity = 0; }

void zorcstringbuffer::clear() {
    zorcstring::clear();
    // Capacity goes to 0 together with the storage, unlike reset.
    micapacity = 0;
}

bool zorcstringbuffer::reserve(int n) {
    ZOR_BUFFER_FIELDS;
    return f.reserve(n, kBufferStep);
}

// Only the length drops; the block and its capacity stay for reuse.
void zorcstringbuffer::reset() { milen = 0; }

zorcstringbuffer& zorcstringbuffer::append(const char* s, int n) {
    // A null source or a negative count leaves the buffer as it is.
    if (!s || n < 0) return *this;
    ZOR_BUFFER_FIELDS;
    f.append(s, n, kBufferStep);
    return *this;
}

zorcstringbuffer& zorcstringbuffer::append(const char* s) {
    if (!s) return *this;
    return append(s, zor_str_length(s));
}

zorcstringbuffer& zorcstringbuffer::append(const zorcstring& s) {
    // is_empty tests the first byte, so a string that starts with NUL is skipped entirely.
    if (s.is_empty()) return *this;
    return append(s.get_data(), s.get_length());
}

zorcstringbuffer& zorcstringbuffer::append(const zorcstringref& s) {
    if (s.is_empty()) return *this;
    return append(s.get_data(), s.get_length());
}

zorcstringbuffer& zorcstringbuffer::append_hex(uint32_t value) {
    char tmp[16];
    // snprintf returns the digit count, e.g. 255 gives "ff" and n = 2, which becomes the append
    // length.
    int n = std::snprintf(tmp, sizeof tmp, "%x", (unsigned)value);
    return append(tmp, n);
}

// A null source clears (the storage goes); a negative count changes nothing.
int zorcstringbuffer::store(const char* s, int n, bool measure) {
    if (!s) { clear(); return 0; }
    ZOR_BUFFER_FIELDS;
    // measure is true for text assignments and false for assign_bytes.
    return f.store(s, n, measure, true);
}

template <typename C>
int zorcstringbuffer::store_wide(const C* s, int n) {
    if (!s) { clear(); return 0; }
    // Every negative count is normalized to -1, the converters' whole-text value.
    if (n < 0) n = -1;
    ZOR_BUFFER_FIELDS;
    return f.store_converted(s, n, [](const C* src, int count, char* out) { return convert_to_utf8(src, count, out); });
}

int zorcstringbuffer::assign(const char* s) { return store(s, zor_str_length(s), true); }
int zorcstringbuffer::assign(const char* s, int n) { return store(s, n, true); }
int zorcstringbuffer::assign(const zor_wchar* s) { return store_wide(s, -1); }
int zorcstringbuffer::assign(const zor_xchar* s) { return store_wide(s, -1); }
// A negative count with a non-null source returns the current length and changes nothing; a null
// source still reaches store_wide and clears.
int zorcstringbuffer::assign(const zor_wchar* s, int n) { return (s && n < 0) ? milen : store_wide(s, n); }
int zorcstringbuffer::assign(const zor_xchar* s, int n) { return (s && n < 0) ? milen : store_wide(s, n); }
int zorcstringbuffer::assign(const zorcstringref& s) { return store(s.get_data(), s.get_length(), true); }
int zorcstringbuffer::assign(const zorwstringref& s) { return assign(s.get_data(), s.get_length()); }
int zorcstringbuffer::assign(const zorxstringref& s) { return assign(s.get_data(), s.get_length()); }
int zorcstringbuffer::assign_bytes(const void* p, int n) { return store((const char*)p, n, false); }

#undef ZOR_BUFFER_FIELDS

// ---- to-string helpers --------------------------------------------------------------

static const char kHexDigits[] = "0123456789ABCDEF";

zorcstring zor_to_string(bool v) { return zorcstring(v ? "true" : "false"); }

zorcstring zor_to_string(int v) {
    char tmp[16];
    std::snprintf(tmp, sizeof tmp, "%d", v);
    return zorcstring(tmp);
}

zorcstring zor_to_string(unsigned int v) {
    char tmp[16];
    std::snprintf(tmp, sizeof tmp, "%u", v);
    return zorcstring(tmp);
}

zorcstring zor_to_string(int64_t v) {
    char tmp[24];
    char* p = tmp + sizeof tmp;
    *--p = 0;
    // The magnitude is taken in unsigned 64-bit arithmetic, so INT64_MIN gives 9223372036854775808
    // without overflow.
    uint64_t m = v < 0 ? 0 - (uint64_t)v : (uint64_t)v;
    do {
        *--p = kHexDigits[m % 10];
        m /= 10;
    } while (m);
    if (v < 0) *--p = '-';
    return zorcstring(p);
}

zorcstring zor_to_string(float v) {
    char tmp[64];
    // Always three decimals: 1.5 gives "1.500".
    std::snprintf(tmp, sizeof tmp, "%.3f", (double)v);
    return zorcstring(tmp);
}

static zorcstring hex_digits(uint64_t v, int digits) {
    char tmp[17];
    // Fills from the last digit backwards with zero padding; bits beyond the digit count are
    // dropped, so 0x1F with 8 digits gives "0000001F".
    for (int i = digits - 1; i >= 0; --i) {
        tmp[i] = kHexDigits[v & 15];
        v >>= 4;
    }
    tmp[digits] = 0;
    return zorcstring(tmp);
}

zorcstring zor_to_hex(uint32_t v) { return hex_digits(v, 8); }
zorcstring zor_to_hex(uint64_t v) { return hex_digits(v, 16); }
zorcstring zor_to_hex(const void* p) { return hex_digits((uint64_t)(uintptr_t)p, 16); }

// ---- character iterator ----------------------------------------------------------------

int zor_utf8_lead_length(unsigned char b) {
    // Example: 0x41 gives 1, 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives 4.
    if (b < 0xC0) return 1;
    if (b < 0xE0) return 2;
    if (b < 0xF0) return 3;
    if (b < 0xF8) return 4;
    if (b < 0xFC) return 5;
    return 6;
}

int zorcstringref::iterator::combining_length(const char* pos) const {
    const unsigned char* p = (const unsigned char*)pos;
    const unsigned char* end = (const unsigned char*)mpend;
    int total = 0;
    // The run only continues over multi-byte characters; an ASCII byte, a continuation byte or the
    // end stops it.
    while (p && p < end && *p >= 0xC0) {
        int len = zor_utf8_lead_length(*p);
        // Five- and six-byte leads, and sequences cut off by the end, stop the run.
        if (len > 4 || end - p < len) break;
        bool ok = true;
        for (int k = 1; k < len; ++k)
            if (!(p[k] & 0x80)) { ok = false; break; }
        if (!ok) break;
        uint32_t c;
        bool mark = false;
        if (len == 2) {
            c = ((uint32_t)(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
            // Example: bytes 0xCC 0x81 decode as (0x0C << 6) | 0x01 = 0x301, inside the range, so
            // the run grows by 2.
            mark = c >= 0x300 && c <= 0x36F;
        } else if (len == 3) {
            c = ((uint32_t)(p[0] & 0x0F) << 12) | ((uint32_t)(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
            mark = (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
                   (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F);
        } else {
            c = ((uint32_t)(p[0] & 0x07) << 18) | ((uint32_t)(p[1] & 0x3F) << 12) |
                ((uint32_t)(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
            // Only four-byte sequences led by 0xF3 can count as marks here.
            mark = p[0] == 0xF3 && c >= 0xE0100 && c <= 0xE01EF;
        }
        if (!mark) break;
        p += len;
        total += len;
    }
    return total;
}

zorcstringref zorcstringref::iterator::next() {
    // At the end, or over a null view, a null view is returned and the position stays.
    if (!mpcurrent || mpcurrent >= mpend) return zorcstringref();
    const char* start = mpcurrent;
    unsigned char b = (unsigned char)*start;
    int len = 1;
    if (b >= 0xC0) {
        len = zor_utf8_lead_length(b);
        if (mpend - start < len) {
            // The text ends inside this character: the rest is one piece.
            mpcurrent = mpend;
            return zorcstringref(start, (int)(mpend - start));
        }
        // A byte without its high bit set where a continuation byte belongs turns the lead into a
        // one-byte piece.
        for (int k = 1; k < len; ++k)
            if (!((unsigned char)start[k] & 0x80)) { len = 1; break; }
    }
    // Marks after the character join its piece: "e" followed by 0xCC 0x81 comes back as one 3-byte
    // view.
    int run = combining_length(start + len);
    mpcurrent = start + len + run;
    return zorcstringref(start, len + run);
}
