/*
 * Converts bytes to and from standard base64 text with '=' padding, and scrambles bytes in place
 * with a fixed 256-byte XOR table. The codecs use tables built at compile time: one maps each
 * character to its 6-bit value (255 outside the alphabet), and one maps each 12-bit value to two
 * characters. Both conversions build their output in a block from zor_mem_alloc.
 */
#include "engine/core/zor_base64.h"

#include <cstring>

#include "engine/core/zor_buffer.h"
#include "engine/core/zorcstring.h"

namespace {

constexpr char k_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct reverse_table {
    uint8_t v[256];
};

// Every byte starts at 255 and only the 64 alphabet characters get their index, so '=', NUL and
// carriage return also read as 255.
constexpr reverse_table make_reverse() {
    reverse_table r{};
    for (int i = 0; i < 256; ++i) r.v[i] = 255;
    for (int i = 0; i < 64; ++i) r.v[uint8_t(k_alphabet[i])] = uint8_t(i);
    return r;
}

constexpr reverse_table k_reverse = make_reverse();

// Pairs of characters for each 12-bit value, so a group is two look-ups.
struct pair_table {
    char v[4096][2];
};

// Entry i holds the characters for its top and bottom six bits; the 12-bit value 1238 gives
// indexes 19 and 22, that is 'T' and 'W'.
constexpr pair_table make_pairs() {
    pair_table t{};
    for (int i = 0; i < 4096; ++i) {
        t.v[i][0] = k_alphabet[i >> 6];
        t.v[i][1] = k_alphabet[i & 63];
    }
    return t;
}

constexpr pair_table k_pairs = make_pairs();

const uint8_t k_scramble[256] = {
    0x53, 0xCF, 0xF5, 0xC3, 0xB0, 0x8E, 0x60, 0x69, 0x43, 0x13, 0xBB, 0xF6, 0x8F, 0x6E, 0x9E, 0xDF,
    0xBB, 0x24, 0x5B, 0x43, 0xA2, 0x97, 0xC0, 0x98, 0xB8, 0x5B, 0x42, 0xB8, 0xCB, 0xBB, 0x64, 0xD5,
    0x89, 0xA6, 0x90, 0x4A, 0x3C, 0xDD, 0x63, 0x2C, 0x10, 0x7E, 0x55, 0x9E, 0x63, 0xB9, 0xE7, 0x08,
    0x33, 0x48, 0x41, 0x10, 0xE1, 0x91, 0x13, 0x69, 0x12, 0xCB, 0xEA, 0x30, 0xB1, 0x32, 0xB7, 0xD6,
    0x21, 0x13, 0xA8, 0x07, 0x2B, 0x1B, 0x66, 0xA5, 0x1A, 0x52, 0xEC, 0xF9, 0xBF, 0x72, 0x5B, 0xCF,
    0xFC, 0xF4, 0x22, 0x04, 0x01, 0xDA, 0x86, 0xE9, 0x9D, 0xA8, 0x2C, 0x97, 0x3C, 0xA5, 0x0D, 0x76,
    0x57, 0x73, 0x0F, 0x95, 0xC8, 0x7F, 0x96, 0x73, 0x0B, 0x32, 0x94, 0xA8, 0x64, 0xBA, 0x2E, 0x51,
    0x77, 0x8F, 0x2E, 0xDC, 0xCB, 0x8D, 0x32, 0x48, 0xA2, 0xCB, 0xAA, 0x1D, 0xFC, 0x7D, 0x7B, 0x47,
    0x52, 0x2E, 0x94, 0x91, 0x08, 0x6C, 0x3B, 0xC7, 0x07, 0x89, 0x23, 0xB4, 0x81, 0xEE, 0x25, 0xA2,
    0x2E, 0xD0, 0x75, 0x89, 0x1B, 0x90, 0x17, 0x3E, 0xB9, 0xC6, 0xFB, 0x97, 0x8E, 0x4D, 0xF8, 0xF6,
    0x65, 0x3C, 0xA8, 0x1D, 0xB7, 0x60, 0xC6, 0x83, 0xB7, 0xC5, 0xA0, 0x0C, 0xBA, 0xC9, 0x78, 0x03,
    0x79, 0x92, 0xBB, 0x64, 0xC9, 0x18, 0x8D, 0xB4, 0x6B, 0x2F, 0xF5, 0x87, 0x55, 0xE6, 0x36, 0x5D,
    0xAD, 0x22, 0xCB, 0xDA, 0x12, 0x0B, 0xF2, 0xFA, 0x4D, 0x3A, 0x2B, 0x20, 0x1F, 0xAD, 0xFD, 0x1F,
    0x42, 0x18, 0x14, 0xE4, 0xA2, 0x45, 0x2C, 0x7F, 0x85, 0x87, 0x21, 0xBE, 0xCC, 0x8E, 0x3D, 0xA5,
    0xCC, 0x79, 0x34, 0x46, 0x58, 0x65, 0xD7, 0x11, 0xA0, 0xC7, 0x38, 0xC6, 0xEB, 0x44, 0x4B, 0x20,
    0xCA, 0xBA, 0x1C, 0x9B, 0xD1, 0x67, 0x62, 0x93, 0xE5, 0x41, 0x7E, 0x64, 0xA6, 0xD6, 0x60, 0xA3,
};

// XOR with the table entry at the byte's index modulo 256. Doing it twice restores the bytes, so
// encode and decode below are the same call; null or a count of 0 or less leaves everything
// untouched.
void scramble(void* bytes, int32_t n) {
    if (!bytes || n <= 0) return;
    uint8_t* p = static_cast<uint8_t*>(bytes);
    for (int32_t i = 0; i < n; ++i) p[i] ^= k_scramble[i & 0xFF];
}

}  // namespace

zorcstring zor_base64_encode(const void* bytes, int32_t n) {
    if (!bytes || n <= 0) return zorcstring();
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // Four characters for each started group of three bytes: n = 4 gives (4 + 2) / 3 * 4 = 8. A
    // length past the int range answers an empty string.
    const int64_t out_len = (int64_t(n) + 2) / 3 * 4;
    if (out_len > 0x7FFFFFFF) return zorcstring();
    char* out = static_cast<char*>(zor_mem_alloc(uint32_t(out_len)));
    if (!out) return zorcstring();
    char* o = out;
    int32_t i = 0;
    // Whole groups: 'Man' is 0x4D616E, which splits into 0x4D6 and 0x16E and gives "TWFu".
    for (; i + 3 <= n; i += 3, o += 4) {
        const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
        std::memcpy(o, k_pairs.v[v >> 12], 2);
        std::memcpy(o + 2, k_pairs.v[v & 0xFFF], 2);
    }
    // One byte left gives its six high bits, then its two low bits shifted up, then two pads; 'M'
    // gives "TQ==".
    if (n - i == 1) {
        const uint32_t v = uint32_t(p[i]) << 16;
        o[0] = k_alphabet[v >> 18];
        o[1] = k_alphabet[(v >> 12) & 63];
        o[2] = o[3] = '=';
    } else if (n - i == 2) {
        const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8;
        o[0] = k_alphabet[v >> 18];
        o[1] = k_alphabet[(v >> 12) & 63];
        o[2] = k_alphabet[(v >> 6) & 63];
        o[3] = '=';
    }
    zorcstring result(zorcstringref(out, int(out_len)));
    zor_mem_free(out);
    return result;
}

zor_buffer zor_base64_decode(const char* text, int32_t n) {
    // The text must be a non-empty multiple of four characters that does not start with NUL; the
    // block holds three bytes per group, the most any group yields.
    if (!text || n < 1 || n % 4 != 0 || text[0] == 0) return zor_buffer();
    const uint8_t* t = reinterpret_cast<const uint8_t*>(text);
    uint8_t* out = static_cast<uint8_t*>(zor_mem_alloc(uint32_t(n / 4 * 3)));
    if (!out) return zor_buffer();
    uint8_t* o = out;
    const uint8_t* r = k_reverse.v;
    for (int32_t i = 0; i < n; i += 4) {
        const uint8_t a = r[t[i]], b = r[t[i + 1]], c = r[t[i + 2]], d = r[t[i + 3]];
        // All four values under 64, which only alphabet characters give, decode to three bytes.
        if ((a | b | c | d) != 255 && ((a | b | c | d) & 0x80) == 0) {
            const uint32_t v = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | d;
            o[0] = uint8_t(v >> 16);
            o[1] = uint8_t(v >> 8);
            o[2] = uint8_t(v);
            o += 3;
        } else {
            // Padding, or a character outside the alphabet.
            const bool c_pad = t[i + 2] == '=', d_pad = t[i + 3] == '=';
            // The first two characters must be in the alphabet; the last two may also be '='.
            // "TQ==" gives one byte, (19 << 2) | (16 >> 4) = 77, which is 'M'.
            if (a == 255 || b == 255 || (c == 255 && !c_pad) || (d == 255 && !d_pad)) {
                zor_mem_free(out);
                return zor_buffer();
            }
            *o++ = uint8_t(a << 2 | b >> 4);
            if (!c_pad) {
                *o++ = uint8_t(b << 4 | c >> 2);
                if (!d_pad) *o++ = uint8_t(c << 6 | d);
            }
            // A pad in the fourth place ends decoding; nothing after it is read.
            if (d_pad) break;
        }
        // A NUL or carriage return right after a group also ends the text, so a string terminated
        // within n decodes up to that point.
        if (i + 4 < n && (t[i + 4] == 0 || t[i + 4] == 13)) break;
    }
    // The length is the bytes actually written, which is less than the block when padding or an
    // early stop cut the output short.
    zor_buffer result(out, int32_t(o - out), ZOR_BUFFER_HOLD);
    return result;
}

void zor_simple_encode(void* bytes, int32_t n) { scramble(bytes, n); }

void zor_simple_decode(void* bytes, int32_t n) { scramble(bytes, n); }
