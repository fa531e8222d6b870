// Conversions from Lua numbers (doubles) to the integer widths the script
// types store. Every conversion saturates at the ends of its range and turns
// NaN into 0, so no script value reaches an undefined float-to-int cast.
#pragma once

#include <cmath>
#include <cstdint>

// The integer part (toward zero) of v, held inside the signed 64-bit range.
inline int64_t qbind_double_to_int64(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9223372036854775807.0) return INT64_MAX;
    if (v <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(v);
}

// The low 32 bits of the saturated 64-bit integer, read as signed: the
// number "taken as 32-bit and sign-extended" of the script types.
inline int32_t qbind_double_low32(double v) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(qbind_double_to_int64(v))));
}

// The integer part of v held inside [lo, hi].
inline int32_t qbind_double_clamp32(double v, int32_t lo, int32_t hi) {
    int64_t i = qbind_double_to_int64(v);
    if (i < lo) return lo;
    if (i > hi) return hi;
    return static_cast<int32_t>(i);
}

// A number read "as an unsigned integer" (packed ARGB colours and the like):
// its integer part taken modulo 2^32 when it lies in the signed or the
// unsigned 32-bit range, so -1 and 0xFFFFFFFF both give 0xFFFFFFFF and
// -16777216 gives 0xFF000000. Only values beyond both ranges saturate (to
// 0xFFFFFFFF above, to 0x80000000, the lowest signed value, below); NaN is 0.
inline uint32_t qbind_double_to_uint32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 4294967295.0) return 0xFFFFFFFFu;
    if (v <= -2147483648.0) return 0x80000000u;
    return static_cast<uint32_t>(static_cast<int64_t>(v));
}

// Little-endian stores and loads, whatever the host's byte order.
inline void qbind_store_le(uint8_t* p, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint64_t qbind_load_le(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}
