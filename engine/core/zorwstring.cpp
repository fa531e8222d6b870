#include "engine/core/zorwstring.h"
#include <cstring>

namespace {

inline int conv(const char* s, int n, zor_wchar* out) { return zor_utf8_to_utf16(s, n, out); }
inline int conv(const zor_xchar* s, int n, zor_wchar* out) { return zor_utf32_to_utf16(s, n, out); }
inline int conv(const char* s, int n, zor_xchar* out) { return zor_utf8_to_utf32(s, n, out); }
inline int conv(const zor_wchar* s, int n, zor_xchar* out) { return zor_utf16_to_utf32(s, n, out); }

inline zor_wchar* alloc_units(int n, zor_wchar*) { return zor_wstr_alloc(n); }
inline zor_xchar* alloc_units(int n, zor_xchar*) { return zor_xstr_alloc(n); }

// Counts, allocates exactly that many units (+1) and converts; null for a null
// source. An empty view (count 0) gives an empty block.
template <typename D, typename S>
D* converted_block(const S* s, int n, int* len) {
    *len = 0;
    if (!s) return nullptr;
    int count = conv(s, n, (D*)nullptr);
    D* d = alloc_units(count, (D*)nullptr);
    if (!d) return nullptr;
    *len = conv(s, n, d);
    return d;
}

const int kWideStep = 128;

int round_up_step(int64_t n, int step) { return (int)(((n + step - 1) / step) * step); }

}  // namespace

// ---- zorwstring -------------------------------------------------------------------

zorwstring::zorwstring(const zorcstringref& s) { zorwstring::assign(s); }
zorwstring::zorwstring(const zorxstringref& s) { zorwstring::assign(s); }
zorwstring::zorwstring(const char* s) { zorwstring::assign(s); }
zorwstring::zorwstring(const zor_wchar* s) { zorwstring::assign(s); }
zorwstring::zorwstring(const zorwstring& o) : zorwstringref() {
    if (o.mpdata) adopt(zor_wstr_ndup(o.mpdata, o.milen), o.milen);
}
zorwstring::zorwstring(zorwstring&& o) noexcept : zorwstringref(o.mpdata, o.milen) {
    o.mpdata = nullptr;
    o.milen = 0;
}

zorwstring::~zorwstring() {
    zor_wstr_free(wdata());
    mpdata = nullptr;
    milen = 0;
}

void zorwstring::clear() {
    zor_wstr_free(wdata());
    mpdata = nullptr;
    milen = 0;
}

void zorwstring::adopt(zor_wchar* block, int len) {
    clear();
    if (!block) return;
    mpdata = block;
    milen = len < 0 ? zor_wstr_length(block) : len;
}

int zorwstring::assign(const char* s) {
    int len;
    zor_wchar* d = converted_block<zor_wchar>(s, -1, &len);
    adopt(d, len);
    return milen;
}

int zorwstring::assign(const zor_wchar* s) {
    adopt(zor_wstr_dup(s), -1);
    return milen;
}

int zorwstring::assign(const zor_xchar* s) {
    int len;
    zor_wchar* d = converted_block<zor_wchar>(s, -1, &len);
    adopt(d, len);
    return milen;
}

int zorwstring::assign(const char* s, int n) {
    if (n < 0) { clear(); return 0; }
    int len;
    zor_wchar* d = converted_block<zor_wchar>(s, n, &len);
    adopt(d, len);
    return milen;
}

int zorwstring::assign(const zor_wchar* s, int n) {
    adopt(zor_wstr_ndup(s, n), -1);
    return milen;
}

int zorwstring::assign(const zor_xchar* s, int n) {
    if (n < 0) { clear(); return 0; }
    int len;
    zor_wchar* d = converted_block<zor_wchar>(s, n, &len);
    adopt(d, len);
    return milen;
}

int zorwstring::assign(const zorcstringref& s) {
    if (s.get_data() && s.get_length() == 0) { adopt(zor_wstr_alloc(0), 0); return 0; }
    return zorwstring::assign(s.get_data(), s.get_length());
}

int zorwstring::assign(const zorwstringref& s) {
    if (!s.get_data() || s.get_length() < 0) { clear(); return 0; }
    adopt(zor_wstr_ndup(s.get_data(), s.get_length()), s.get_length());
    return milen;
}

int zorwstring::assign(const zorxstringref& s) {
    if (s.get_data() && s.get_length() == 0) { adopt(zor_wstr_alloc(0), 0); return 0; }
    return zorwstring::assign(s.get_data(), s.get_length());
}

int zorwstring::assign_bytes(const void* p, int n) {
    if (!p || n < 0) { clear(); return 0; }
    if (n & 1) return milen;
    zor_wchar* d = zor_wstr_alloc(n / 2);
    if (!d) { clear(); return 0; }
    std::memcpy(d, p, (size_t)n);
    adopt(d, n / 2);
    return milen;
}

zorwstring& zorwstring::operator=(const zor_wchar* s) { assign(s); return *this; }
zorwstring& zorwstring::operator=(const zorcstringref& s) { assign(s); return *this; }
zorwstring& zorwstring::operator=(const zorwstringref& s) { assign(s); return *this; }
zorwstring& zorwstring::operator=(const zorxstringref& s) { assign(s); return *this; }
zorwstring& zorwstring::operator=(const zorcstring& s) { assign(static_cast<const zorcstringref&>(s)); return *this; }
zorwstring& zorwstring::operator=(const zorwstring& s) {
    if (this != &s) assign(static_cast<const zorwstringref&>(s));
    return *this;
}
zorwstring& zorwstring::operator=(const zorxstring& s) { assign(static_cast<const zorxstringref&>(s)); return *this; }

// ---- zorwstringbuffer ---------------------------------------------------------------

zorwstringbuffer::zorwstringbuffer() : micapacity(0) {
    zor_wchar* d = zor_wstr_alloc(kWideStep);
    if (d) { mpdata = d; micapacity = kWideStep; }
}

zorwstringbuffer::zorwstringbuffer(const zorwstringbuffer& o) : zorwstring(), micapacity(0) {
    int cap = o.micapacity > o.milen ? o.micapacity : o.milen;
    zor_wchar* d = zor_wstr_alloc(cap);
    if (!d) return;
    if (o.mpdata && o.milen > 0) std::memcpy(d, o.mpdata, (size_t)o.milen * sizeof(zor_wchar));
    mpdata = d;
    milen = o.mpdata ? o.milen : 0;
    micapacity = cap;
}

zorwstringbuffer& zorwstringbuffer::operator=(const zorwstringbuffer& o) {
    if (this != &o) assign(static_cast<const zorwstringref&>(o));
    return *this;
}

zorwstringbuffer::~zorwstringbuffer() { micapacity = 0; }

void zorwstringbuffer::clear() {
    zorwstring::clear();
    micapacity = 0;
}

bool zorwstringbuffer::reserve(int n) {
    if (n < 0) return false;
    if (!mpdata) {
        zor_wchar* d = zor_wstr_alloc(n);
        if (!d) return false;
        mpdata = d;
        milen = 0;
        micapacity = n;
        return true;
    }
    int64_t need = (int64_t)milen + n;
    if (need < micapacity) return true;
    int64_t cap = micapacity + (int64_t)round_up_step(need - micapacity, kWideStep);
    if (cap > 0x3FFFFFFE) return false;
    zor_wchar* d = zor_wstr_alloc((int)cap);
    if (!d) return false;
    std::memcpy(d, mpdata, (size_t)milen * sizeof(zor_wchar));
    zor_wstr_free(wdata());
    mpdata = d;
    micapacity = (int)cap;
    return true;
}

zorwstringbuffer& zorwstringbuffer::append(const zorwstringref& s) {
    if (s.is_null() || s.get_length() <= 0) return *this;
    int n = s.get_length();
    if (!reserve(n)) return *this;
    std::memmove(wdata() + milen, s.get_data(), (size_t)n * sizeof(zor_wchar));
    milen += n;
    wdata()[milen] = 0;
    return *this;
}

zorwstringbuffer& zorwstringbuffer::append(const zorwstring& s) {
    return append(static_cast<const zorwstringref&>(s));
}

// n units into the storage when they fit below the capacity, else a new block
// of exactly n units whose size becomes the capacity.
int zorwstringbuffer::store(const zor_wchar* s, int n, bool measure) {
    if (!s) { clear(); return 0; }
    if (n < 0) return milen;
    if (mpdata && n < micapacity) {
        std::memmove(wdata(), s, (size_t)n * sizeof(zor_wchar));
        wdata()[n] = 0;
        milen = measure ? zor_wstr_length(mpdata) : n;
        return milen;
    }
    zor_wchar* d = zor_wstr_ndup(s, n);
    if (!d) return milen;
    zorwstring::clear();
    mpdata = d;
    milen = measure ? zor_wstr_length(d) : n;
    micapacity = n;
    return milen;
}

template <typename C>
int zorwstringbuffer::store_converted(const C* s, int n) {
    if (!s) { clear(); return 0; }
    if (n < -1) return milen;
    int need = n == 0 ? 0 : conv(s, n, (zor_wchar*)nullptr);
    if (mpdata && need < micapacity) {
        milen = n == 0 ? 0 : conv(s, n, wdata());
        wdata()[milen] = 0;
        return milen;
    }
    zor_wchar* d = zor_wstr_alloc(need);
    if (!d) return milen;
    int len = n == 0 ? 0 : conv(s, n, d);
    zorwstring::clear();
    mpdata = d;
    milen = len;
    micapacity = need;
    return milen;
}

int zorwstringbuffer::assign(const char* s) { return store_converted(s, -1); }
int zorwstringbuffer::assign(const zor_wchar* s) { return store(s, zor_wstr_length(s), true); }
int zorwstringbuffer::assign(const zor_xchar* s) { return store_converted(s, -1); }
int zorwstringbuffer::assign(const char* s, int n) { return (s && n < 0) ? milen : store_converted(s, n); }
int zorwstringbuffer::assign(const zor_wchar* s, int n) { return store(s, n, true); }
int zorwstringbuffer::assign(const zor_xchar* s, int n) { return (s && n < 0) ? milen : store_converted(s, n); }
int zorwstringbuffer::assign(const zorcstringref& s) { return assign(s.get_data(), s.get_length()); }
int zorwstringbuffer::assign(const zorwstringref& s) { return store(s.get_data(), s.get_length(), false); }
int zorwstringbuffer::assign(const zorxstringref& s) { return assign(s.get_data(), s.get_length()); }

int zorwstringbuffer::assign_bytes(const void* p, int n) {
    if (!p) { clear(); return 0; }
    if (n < 0) return milen;
    return store((const zor_wchar*)p, n / 2, false);
}

// ---- zorxstring -------------------------------------------------------------------

zorxstring::zorxstring(const zorcstringref& s) { zorxstring::assign(s); }
zorxstring::zorxstring(const zor_xchar* s) { zorxstring::assign(s); }
zorxstring::zorxstring(const zorxstring& o) : zorxstringref() {
    if (o.mpdata) adopt(zor_xstr_ndup(o.mpdata, o.milen), o.milen);
}
zorxstring::zorxstring(zorxstring&& o) noexcept : zorxstringref(o.mpdata, o.milen) {
    o.mpdata = nullptr;
    o.milen = 0;
}

zorxstring::~zorxstring() {
    zor_xstr_free(wdata());
    mpdata = nullptr;
    milen = 0;
}

void zorxstring::clear() {
    zor_xstr_free(wdata());
    mpdata = nullptr;
    milen = 0;
}

void zorxstring::adopt(zor_xchar* block, int len) {
    clear();
    if (!block) return;
    mpdata = block;
    milen = len < 0 ? zor_xstr_length(block) : len;
}

int zorxstring::assign(const char* s) {
    int len;
    zor_xchar* d = converted_block<zor_xchar>(s, -1, &len);
    adopt(d, len);
    return milen;
}

int zorxstring::assign(const zor_wchar* s) {
    int len;
    zor_xchar* d = converted_block<zor_xchar>(s, -1, &len);
    adopt(d, len);
    return milen;
}

int zorxstring::assign(const zor_xchar* s) {
    adopt(zor_xstr_dup(s), -1);
    return milen;
}

int zorxstring::assign(const char* s, int n) {
    if (n < 0) { clear(); return 0; }
    int len;
    zor_xchar* d = converted_block<zor_xchar>(s, n, &len);
    adopt(d, len);
    return milen;
}

int zorxstring::assign(const zor_wchar* s, int n) {
    if (n < 0) { clear(); return 0; }
    int len;
    zor_xchar* d = converted_block<zor_xchar>(s, n, &len);
    adopt(d, len);
    return milen;
}

int zorxstring::assign(const zor_xchar* s, int n) {
    adopt(zor_xstr_ndup(s, n), -1);
    return milen;
}

int zorxstring::assign(const zorcstringref& s) {
    if (s.get_data() && s.get_length() == 0) { adopt(zor_xstr_alloc(0), 0); return 0; }
    return zorxstring::assign(s.get_data(), s.get_length());
}

int zorxstring::assign(const zorwstringref& s) {
    if (s.get_data() && s.get_length() == 0) { adopt(zor_xstr_alloc(0), 0); return 0; }
    return zorxstring::assign(s.get_data(), s.get_length());
}

int zorxstring::assign(const zorxstringref& s) {
    if (!s.get_data() || s.get_length() < 0) { clear(); return 0; }
    adopt(zor_xstr_ndup(s.get_data(), s.get_length()), -1);
    return milen;
}

int zorxstring::assign_bytes(const void* p, int n) {
    clear();
    if (!p || n < 0 || (n % 4) != 0) return 0;
    zor_xchar* d = zor_xstr_alloc(n / 4);
    if (!d) return 0;
    std::memcpy(d, p, (size_t)n);
    adopt(d, n / 4);
    return milen;
}

zorxstring& zorxstring::operator=(const zor_xchar* s) { assign(s); return *this; }
zorxstring& zorxstring::operator=(const zorcstringref& s) { assign(s); return *this; }
zorxstring& zorxstring::operator=(const zorwstringref& s) { assign(s); return *this; }
zorxstring& zorxstring::operator=(const zorxstringref& s) { assign(s); return *this; }
zorxstring& zorxstring::operator=(const zorcstring& s) { assign(static_cast<const zorcstringref&>(s)); return *this; }
zorxstring& zorxstring::operator=(const zorwstring& s) { assign(static_cast<const zorwstringref&>(s)); return *this; }
zorxstring& zorxstring::operator=(const zorxstring& s) {
    if (this != &s) assign(static_cast<const zorxstringref&>(s));
    return *this;
}
