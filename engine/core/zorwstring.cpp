/*
 * Implements owning UTF-16 and UTF-32 strings on top of their non-owning views, plus a growable
 * UTF-16 buffer. The owning strings' assigns first build a new block, by conversion through conv
 * or by copying, and then hand it to adopt, which frees the old block and takes the new one, so a
 * null source or failed allocation leaves the string null. Each overload chooses whether the
 * result keeps the source's count or is measured to the first zero unit, and that decides whether
 * inner zero units survive. The buffer instead writes into its own storage through zor_strstore's
 * fields helper, which is given its data pointer, length and capacity.
 */
#include "engine/core/zorwstring.h"
#include <cstring>
#include "engine/core/zor_strstore.h"

namespace {

// The overloads pick a conversion from the source and destination unit types, so the templates
// below only need to call conv. converted uses the result of a call with a null output as the
// block size, and the result of the real call as the length.
inline int conv(const char* s, int n, zor_wchar* out) { return zor_utf8_to_utf16(s, n, out); }
inline int conv(const zor_xchar* s, int n, zor_wchar* out) { return zor_utf32_to_utf16(s, n, out); }
inline int conv(const char* s, int n, zor_xchar* out) { return zor_utf8_to_utf32(s, n, out); }
inline int conv(const zor_wchar* s, int n, zor_xchar* out) { return zor_utf16_to_utf32(s, n, out); }

template <typename D>
struct units {
    // Handed to adopt, which takes ownership; null when the source was null or allocation failed.
    D* block;
    int len;  // -1: measure to the first zero unit
};

// Counts, allocates exactly that many units (+1) and converts. A null source,
// or a negative count when `negative_clears`, gives no block.
template <typename D, typename S>
units<D> converted(const S* s, int n, bool negative_clears = false) {
    // A null source gives no block, and adopt then clears the string, so assigning null empties
    // it. With negative_clears false, a negative n is passed on to conv unchanged.
    if (!s || (negative_clears && n < 0)) return {nullptr, 0};
    D* d = zor_strstore::alloc<D>(conv(s, n, (D*)nullptr));
    // A failed allocation also gives no block, so the caller ends up cleared rather than keeping
    // its old text.
    if (!d) return {nullptr, 0};
    // The second pass writes into the block, and its result becomes the length, so adopt does not
    // measure.
    return {d, conv(s, n, d)};
}

// A copy of n units (measured unless `keep_count`); null for null or n < 0.
template <typename D>
units<D> copied(const D* s, int n, bool keep_count) {
    // Both a null source and a negative n give no block, which the adopting string turns into a
    // clear.
    if (!s || n < 0) return {nullptr, 0};
    D* d = zor_strstore::alloc<D>(n);
    // memcpy is skipped when n is 0, so an empty source still yields a zero-length block whenever
    // alloc returns one.
    if (d && n) std::memcpy(d, s, (size_t)n * sizeof(D));
    // With keep_count false, adopt measures the length, so a copy of 'a\0b' with n 3 ends at
    // length 1.
    return {d, keep_count ? n : -1};
}

template <typename D>
int measured_length(const D* s) {
    // Counts the units before the first zero. s must be non-null, and every caller checks that
    // first.
    int n = 0;
    while (s[n]) ++n;
    return n;
}

// The number of units the buffer's default constructor allocates up front, also passed as the step
// to reserve and append.
const int kWideStep = 128;

}  // namespace

// The owning UTF-16 and UTF-32 strings share their assignment rules; this
// macro writes those members for one of them (S the class, D its unit, O the
// other wide unit).
#define ZOR_WIDE_STRING_COMMON(S, D, O)                                                        \
    S::~S() { S::clear(); }                                                                   \
    void S::clear() {                                                                         \
        std::free(wdata());                                                                   \
        mpdata = nullptr;                                                                     \
        milen = 0;                                                                            \
    }                                                                                         \
    int S::adopt(D* block, int len) {                                                         \
        clear();                                                                              \
        if (!block) return 0;                                                                 \
        mpdata = block;                                                                       \
        milen = len < 0 ? measured_length(block) : len;                                       \
        return milen;                                                                         \
    }                                                                                         \
    int S::assign(const char* s) {                                                           \
        units<D> u = converted<D>(s, -1);                                                     \
        return adopt(u.block, u.len);                                                         \
    }                                                                                         \
    int S::assign(const O* s) {                                                               \
        units<D> u = converted<D>(s, -1);                                                     \
        return adopt(u.block, u.len);                                                         \
    }                                                                                         \
    int S::assign(const D* s) {                                                               \
        units<D> u = copied(s, s ? measured_length(s) : 0, false);                            \
        return adopt(u.block, u.len);                                                         \
    }                                                                                         \
    int S::assign(const char* s, int n) {                                                     \
        units<D> u = converted<D>(s, n, true);                                                \
        return adopt(u.block, u.len);                                                         \
    }                                                                                         \
    int S::assign(const O* s, int n) {                                                        \
        units<D> u = converted<D>(s, n, true);                                                \
        return adopt(u.block, u.len);                                                         \
    }                                                                                         \
    int S::assign(const D* s, int n) {                                                        \
        units<D> u = copied(s, n, false);                                                     \
        return adopt(u.block, u.len);                                                         \
    }                                                                                         \
    int S::assign(const zorcstringref& s) { return S::assign(s.get_data(), s.get_length()); } \
    S::S(const S& o) : S##ref() {                                                            \
        units<D> u = copied(o.mpdata, o.milen, true);                                         \
        adopt(u.block, u.len);                                                                \
    }                                                                                         \
    S::S(S&& o) noexcept : S##ref() {                                                        \
        mpdata = o.mpdata;                                                                    \
        milen = o.milen;                                                                      \
        o.mpdata = nullptr;                                                                   \
        o.milen = 0;                                                                          \
    }                                                                                         \
    S& S::operator=(const D* s) {                                                             \
        assign(s);                                                                            \
        return *this;                                                                         \
    }                                                                                         \
    S& S::operator=(const zorcstringref& s) {                                                 \
        assign(s);                                                                            \
        return *this;                                                                         \
    }                                                                                         \
    S& S::operator=(const zorwstringref& s) {                                                 \
        assign(s);                                                                            \
        return *this;                                                                         \
    }                                                                                         \
    S& S::operator=(const zorxstringref& s) {                                                 \
        assign(s);                                                                            \
        return *this;                                                                         \
    }                                                                                         \
    S& S::operator=(const zorcstring& s) {                                                    \
        assign(static_cast<const zorcstringref&>(s));                                         \
        return *this;                                                                         \
    }                                                                                         \
    S& S::operator=(const zorwstring& s) {                                                    \
        if ((const void*)this != (const void*)&s) assign(static_cast<const zorwstringref&>(s)); \
        return *this;                                                                         \
    }                                                                                         \
    S& S::operator=(const zorxstring& s) {                                                    \
        if ((const void*)this != (const void*)&s) assign(static_cast<const zorxstringref&>(s)); \
        return *this;                                                                         \
    }

// Expands the shared members for UTF-16 (other unit UTF-32) and for UTF-32 (other unit UTF-16). In
// each assign the new block is built before adopt frees the old one, so a source inside the
// string's own storage is still readable. Counted pointer assigns clear on a negative n, while
// uncounted ones hand -1 to conv. The copy constructor keeps the count, and the move constructor
// leaves the source null so its destructor frees nothing. Because assign is virtual, the operator=
// forms reach a subclass override.
ZOR_WIDE_STRING_COMMON(zorwstring, zor_wchar, zor_xchar)
ZOR_WIDE_STRING_COMMON(zorxstring, zor_xchar, zor_wchar)
#undef ZOR_WIDE_STRING_COMMON

// ---- zorwstring -------------------------------------------------------------------

zorwstring::zorwstring(const zorcstringref& s) { zorwstring::assign(s); }
// Each constructor starts from the base's null view and assigns through this class's own version,
// so a null source or failed allocation leaves the string null.
zorwstring::zorwstring(const zorxstringref& s) { zorwstring::assign(s); }
zorwstring::zorwstring(const char* s) { zorwstring::assign(s); }
zorwstring::zorwstring(const zor_wchar* s) { zorwstring::assign(s); }

// From a view the count is kept, so inner zero units survive.
int zorwstring::assign(const zorwstringref& s) {
    // A null view or a negative length gives no block and clears. Otherwise all get_length units
    // are copied with their count kept, so a view of 'a\0b' with length 3 stays at length 3.
    units<zor_wchar> u = copied(s.get_data(), s.get_length(), true);
    return adopt(u.block, u.len);
}
// Goes through the counted UTF-32 conversion, so a negative view length clears the string.
int zorwstring::assign(const zorxstringref& s) { return zorwstring::assign(s.get_data(), s.get_length()); }

// n/2 units; an odd n leaves the string as it is.
int zorwstring::assign_bytes(const void* p, int n) {
    if (!p || n < 0) { clear(); return 0; }
    if (n & 1) return milen;
    // The bytes are copied as raw units with the count kept, in their given byte order, so 6 bytes
    // give length 3 even when one unit is zero.
    units<zor_wchar> u = copied((const zor_wchar*)p, n / 2, true);
    return adopt(u.block, u.len);
}

// ---- zorxstring -------------------------------------------------------------------

zorxstring::zorxstring(const zorcstringref& s) { zorxstring::assign(s); }
zorxstring::zorxstring(const zor_xchar* s) { zorxstring::assign(s); }

// Converted as a counted source, so a negative view length clears.
int zorxstring::assign(const zorwstringref& s) { return zorxstring::assign(s.get_data(), s.get_length()); }
// From a view: copied, then measured to the first zero point.
int zorxstring::assign(const zorxstringref& s) {
    // Unlike zorwstring's view assign, the length is measured again after the copy, so a view of
    // 'a\0b' with length 3 ends at length 1.
    units<zor_xchar> u = copied(s.get_data(), s.get_length(), false);
    return adopt(u.block, u.len);
}

// Clears, then n/4 points unless p is null, n < 0 or n is not a multiple of 4.
int zorxstring::assign_bytes(const void* p, int n) {
    // Because it clears first, a rejected size leaves the string null, whereas zorwstring's
    // version keeps its text on an odd count. For example, 10 bytes give 0 and 12 bytes give 3
    // points.
    clear();
    if (!p || n < 0 || (n % 4) != 0) return 0;
    units<zor_xchar> u = copied((const zor_xchar*)p, n / 4, true);
    return adopt(u.block, u.len);
}

// ---- zorwstringbuffer ---------------------------------------------------------------

#define ZOR_BUFFER_FIELDS zor_strstore::fields<zor_wchar> f{mpdata, milen, micapacity}

// Starts with kWideStep units of room and length 0. If the allocation fails, mpdata is still null
// and capacity is put back to 0, so no capacity is reported without storage.
zorwstringbuffer::zorwstringbuffer() : micapacity(0) {
    ZOR_BUFFER_FIELDS;
    f.take(zor_strstore::alloc<zor_wchar>(kWideStep), 0, kWideStep);
    if (!mpdata) micapacity = 0;
}

// The base starts null, then copy_from is given the other buffer's data, length and capacity.
zorwstringbuffer::zorwstringbuffer(const zorwstringbuffer& o) : zorwstring(), micapacity(0) {
    ZOR_BUFFER_FIELDS;
    f.copy_from(o.mpdata, o.milen, o.micapacity);
}

// Self-assignment is skipped; otherwise the view assign stores the other buffer's units into this
// storage without measuring.
zorwstringbuffer& zorwstringbuffer::operator=(const zorwstringbuffer& o) {
    if (this != &o) assign(static_cast<const zorwstringref&>(o));
    return *this;
}

// Only the capacity is reset here; the storage itself is freed by ~zorwstring, which calls
// zorwstring::clear.
zorwstringbuffer::~zorwstringbuffer() { micapacity = 0; }

// The base frees the storage, so the capacity must also drop to 0 to match it.
void zorwstringbuffer::clear() {
    zorwstring::clear();
    micapacity = 0;
}

// Grows the room through the helper with kWideStep as the step and returns the helper's result.
bool zorwstringbuffer::reserve(int n) {
    ZOR_BUFFER_FIELDS;
    return f.reserve(n, kWideStep);
}

zorwstringbuffer& zorwstringbuffer::append(const zorwstringref& s) {
    // A null view, or one with a length of 0 or less, leaves the buffer untouched, whereas assign
    // clears on a null source.
    if (s.is_null() || s.get_length() <= 0) return *this;
    ZOR_BUFFER_FIELDS;
    f.append(s.get_data(), s.get_length(), kWideStep);
    return *this;
}

zorwstringbuffer& zorwstringbuffer::append(const zorwstring& s) {
    return append(static_cast<const zorwstringref&>(s));
}

// A null source clears (the storage goes); a negative count changes nothing.
int zorwstringbuffer::store(const zor_wchar* s, int n, bool measure) {
    // Only a null source clears here; every other input, including a negative n, goes to the
    // helper along with the measure flag.
    if (!s) { clear(); return 0; }
    ZOR_BUFFER_FIELDS;
    return f.store(s, n, measure, false);
}

template <typename C>
int zorwstringbuffer::store_converted(const C* s, int n) {
    if (!s) { clear(); return 0; }
    // Every negative count becomes -1, so the helper sees one marker. The lambda's conv resolves
    // on C, so char text is converted from UTF-8 and zor_xchar text from UTF-32.
    if (n < 0) n = -1;
    ZOR_BUFFER_FIELDS;
    return f.store_converted(s, n, [](const C* src, int count, zor_wchar* out) { return conv(src, count, out); });
}

// Pointer-only sources pass -1 to the converter, while pointer-only UTF-16 is first measured with
// zor_wstr_length and then stored.
int zorwstringbuffer::assign(const char* s) { return store_converted(s, -1); }
int zorwstringbuffer::assign(const zor_wchar* s) { return store(s, zor_wstr_length(s), true); }
int zorwstringbuffer::assign(const zor_xchar* s) { return store_converted(s, -1); }
// A non-null source with a negative n keeps the current text and returns its length, where
// zorwstring clears; a null source still clears inside store_converted.
int zorwstringbuffer::assign(const char* s, int n) { return (s && n < 0) ? milen : store_converted(s, n); }
int zorwstringbuffer::assign(const zor_wchar* s, int n) { return store(s, n, true); }
int zorwstringbuffer::assign(const zor_xchar* s, int n) { return (s && n < 0) ? milen : store_converted(s, n); }
// UTF-8 and UTF-32 views take the counted overloads, so a negative view length keeps the current
// text.
int zorwstringbuffer::assign(const zorcstringref& s) { return assign(s.get_data(), s.get_length()); }
// A UTF-16 view is stored without measuring, so zero units within its count are kept.
int zorwstringbuffer::assign(const zorwstringref& s) { return store(s.get_data(), s.get_length(), false); }
int zorwstringbuffer::assign(const zorxstringref& s) { return assign(s.get_data(), s.get_length()); }

// n/2 units; an odd last byte is ignored.
int zorwstringbuffer::assign_bytes(const void* p, int n) {
    if (!p) { clear(); return 0; }
    // A negative count keeps the current text, unlike zorwstring::assign_bytes, which clears.
    if (n < 0) return milen;
    // The count is halved and rounded down, so 7 bytes store 3 units, and they are stored without
    // measuring.
    return store((const zor_wchar*)p, n / 2, false);
}

#undef ZOR_BUFFER_FIELDS
