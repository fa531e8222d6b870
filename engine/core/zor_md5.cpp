/*
 * Computes MD5 digests: a streaming context, used as init, then update, then final, buffers
 * partial 64-byte blocks and feeds whole blocks to the block transform, and zor_md5 wraps one-shot
 * hashing of raw bytes, buffers and text into a 16-byte digest value. The context's length counts
 * every byte passed to update, so the bytes waiting in block are always length mod 64. Input words
 * are read and the digest written byte by byte, least significant first, so results do not depend
 * on host byte order. The digest value can also be shown as lowercase hex, read back from hex, and
 * handed out as a buffer or as signed bytes.
 */
#include "engine/core/zor_md5.h"

#include <cstring>

#include "engine/core/zor_buffer.h"
#include "engine/core/zorcstring.h"

namespace {

// Valid for s in 1..31; the steps below use shifts from 4 to 23.
inline uint32_t rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// Little-endian load, independent of host byte order and of alignment.
inline uint32_t load32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Expands to two statements without braces, so it must stand as a whole statement and never as the
// lone body of an if.
#define MD5_STEP(f, a, b, c, d, x, t, s) \
    a += f(b, c, d) + (x) + (t);         \
    a = rotl(a, s) + b

// Reduced forms of the round functions: MD5_F equals (x & y) | (~x & z), and MD5_G equals (x & z)
// | (y & ~z), each with fewer operations.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

// The 64-byte block transform, over n consecutive blocks.
void transform(uint32_t state[4], const uint8_t* p, size_t blocks) {
    // Working copies of the state. The saved sa..sd are added back after each block's 64 steps so
    // that blocks chain, and state is written once at the end.
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    while (blocks--) {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i) x[i] = load32(p + 4 * i);
        const uint32_t sa = a, sb = b, sc = c, sd = d;

        MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478, 7);
        MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12);
        MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070db, 17);
        MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22);
        MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7);
        MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62a, 12);
        MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613, 17);
        MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501, 22);
        MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8, 7);
        MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12);
        MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17);
        MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7be, 22);
        MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122, 7);
        MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193, 12);
        MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438e, 17);
        MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821, 22);

        MD5_STEP(MD5_G, a, b, c, d, x[1], 0xf61e2562, 5);
        MD5_STEP(MD5_G, d, a, b, c, x[6], 0xc040b340, 9);
        MD5_STEP(MD5_G, c, d, a, b, x[11], 0x265e5a51, 14);
        MD5_STEP(MD5_G, b, c, d, a, x[0], 0xe9b6c7aa, 20);
        MD5_STEP(MD5_G, a, b, c, d, x[5], 0xd62f105d, 5);
        MD5_STEP(MD5_G, d, a, b, c, x[10], 0x02441453, 9);
        MD5_STEP(MD5_G, c, d, a, b, x[15], 0xd8a1e681, 14);
        MD5_STEP(MD5_G, b, c, d, a, x[4], 0xe7d3fbc8, 20);
        MD5_STEP(MD5_G, a, b, c, d, x[9], 0x21e1cde6, 5);
        MD5_STEP(MD5_G, d, a, b, c, x[14], 0xc33707d6, 9);
        MD5_STEP(MD5_G, c, d, a, b, x[3], 0xf4d50d87, 14);
        MD5_STEP(MD5_G, b, c, d, a, x[8], 0x455a14ed, 20);
        MD5_STEP(MD5_G, a, b, c, d, x[13], 0xa9e3e905, 5);
        MD5_STEP(MD5_G, d, a, b, c, x[2], 0xfcefa3f8, 9);
        MD5_STEP(MD5_G, c, d, a, b, x[7], 0x676f02d9, 14);
        MD5_STEP(MD5_G, b, c, d, a, x[12], 0x8d2a4c8a, 20);

        MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942, 4);
        MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681, 11);
        MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16);
        MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380c, 23);
        MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44, 4);
        MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11);
        MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16);
        MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23);
        MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4);
        MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11);
        MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16);
        MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05, 23);
        MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4);
        MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11);
        MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16);
        MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23);

        MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244, 6);
        MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97, 10);
        MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7, 15);
        MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039, 21);
        MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3, 6);
        MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10);
        MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47d, 15);
        MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1, 21);
        MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6);
        MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
        MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314, 15);
        MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21);
        MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82, 6);
        MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235, 10);
        MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
        MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391, 21);

        a += sa;
        b += sb;
        c += sc;
        d += sd;
        p += 64;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

// Characters that are neither digits nor letters give 0, so from_hex always produces some digest
// from any 32 characters. Example: 'c' becomes 'C' (67), 67 - 7 = 60, and 60 & 15 = 12.
int hex_value(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) {
        // a-f and A-F give 10-15; other letters keep the low 4 bits of (code - 7).
        const int lower = ch >= 'a' ? ch - 32 : ch;
        return (lower - 7) & 0xF;
    }
    return 0;
}

}  // namespace

// Must run before the first update, and again before a context is reused after final.
void zor_md5_init(zor_md5_context& c) {
    c.state[0] = 0x67452301;
    c.state[1] = 0xefcdab89;
    c.state[2] = 0x98badcfe;
    c.state[3] = 0x10325476;
    c.length = 0;
}

void zor_md5_update(zor_md5_context& c, const void* data, size_t n) {
    // Null or empty input changes nothing, not even the length.
    if (!data || n == 0) return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t used = size_t(c.length & 63);
    c.length += n;
    // Tops up the partial block first; if the input cannot fill it, the call ends with the bytes
    // buffered. Example: with 10 waiting and 100 new, 54 fill the block, it is hashed, and the
    // other 46 are buffered, matching length 110 mod 64 = 46.
    if (used) {
        const size_t take = 64 - used < n ? 64 - used : n;
        std::memcpy(c.block + used, p, take);
        p += take;
        n -= take;
        if (used + take < 64) return;
        transform(c.state, c.block, 1);
    }
    // Whole blocks are hashed straight from the caller's memory, without copying.
    if (n >= 64) {
        transform(c.state, p, n / 64);
        p += n & ~size_t(63);
        n &= 63;
    }
    // block is empty at this point, so the tail goes in at offset 0.
    if (n) std::memcpy(c.block, p, n);
}

void zor_md5_final(zor_md5_context& c, uint8_t digest[16]) {
    const uint64_t bits = c.length * 8;
    size_t used = size_t(c.length & 63);
    // There is always room for the 0x80 marker, because at most 63 bytes are waiting.
    c.block[used++] = 0x80;
    // Past 56 bytes there is no room for the 8-byte length, so the block is zero-filled and
    // hashed, and the length goes into a fresh block. Example: 60 waiting bytes make used 61 and
    // two final blocks; 55 make used 56 and only one.
    if (used > 56) {
        std::memset(c.block + used, 0, 64 - used);
        transform(c.state, c.block, 1);
        used = 0;
    }
    std::memset(c.block + used, 0, 56 - used);
    // The bit count, and below it the digest words, are written least significant byte first.
    for (int i = 0; i < 8; ++i) c.block[56 + i] = uint8_t(bits >> (8 * i));
    transform(c.state, c.block, 1);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) digest[4 * i + k] = uint8_t(c.state[i] >> (8 * k));
}

// All-zero digest until compute or from_hex sets it.
zor_md5::zor_md5() { std::memset(mdigest, 0, sizeof mdigest); }

zor_md5::zor_md5(const uint8_t digest[16]) { std::memcpy(mdigest, digest, sizeof mdigest); }

// Null data or n <= 0 hashes empty input, so the digest is that of zero bytes, not all zeros.
void zor_md5::compute(const void* data, int32_t n) {
    zor_md5_context c;
    zor_md5_init(c);
    if (data && n > 0) zor_md5_update(c, data, size_t(n));
    zor_md5_final(c, mdigest);
}

void zor_md5::compute(const zor_buffer& b) {
    // A null buffer gives an all-zero digest instead, which differs from the digest of an empty
    // buffer.
    if (b.is_null()) {
        std::memset(mdigest, 0, sizeof mdigest);
        return;
    }
    compute(b.get_data(), b.get_size());
}

void zor_md5::compute(const zorcstringref& text, bool case_sensitive) {
    const char* s = text.get_data();
    // Null data or a length below 1 counts as empty text.
    const int n = s && text.get_length() > 0 ? text.get_length() : 0;
    if (case_sensitive) {
        compute(s, n);
        return;
    }
    // Case-insensitive path: ASCII A-Z are lowered in 512-byte chunks before hashing. Because
    // update streams, the chunking does not change the result, which equals the digest of the
    // lowercased text; bytes outside A-Z, non-ASCII ones included, pass unchanged.
    zor_md5_context c;
    zor_md5_init(c);
    char chunk[512];
    for (int off = 0; off < n; off += int(sizeof chunk)) {
        const int m = n - off < int(sizeof chunk) ? n - off : int(sizeof chunk);
        for (int i = 0; i < m; ++i) {
            const char ch = s[off + i];
            chunk[i] = (ch >= 'A' && ch <= 'Z') ? char(ch + 32) : ch;
        }
        zor_md5_update(c, chunk, size_t(m));
    }
    zor_md5_final(c, mdigest);
}

// Two lowercase hex digits per byte, high nibble first, 32 characters in all.
zorcstring zor_md5::to_string() const {
    static const char digits[] = "0123456789abcdef";
    char hex[33];
    for (int i = 0; i < 16; ++i) {
        hex[2 * i] = digits[mdigest[i] >> 4];
        hex[2 * i + 1] = digits[mdigest[i] & 0xF];
    }
    hex[32] = 0;
    return zorcstring(hex);
}

void zor_md5::from_hex(const zorcstringref& hex) {
    // Cleared first, so text of any length other than 32 leaves the digest all zeros; both letter
    // cases are read.
    std::memset(mdigest, 0, sizeof mdigest);
    const char* s = hex.get_data();
    if (!s || hex.get_length() != 32) return;
    for (int i = 0; i < 16; ++i) mdigest[i] = uint8_t(hex_value(s[2 * i]) << 4 | hex_value(s[2 * i + 1]));
}

// A 16-byte buffer made from the digest with ZOR_BUFFER_COPY.
zor_buffer zor_md5::to_buffer() const { return zor_buffer(mdigest, 16, ZOR_BUFFER_COPY); }

// Bytes are answered signed, so 0xC8 gives -56. Indexes outside 0..15 give 0, which is also a
// possible byte value.
int zor_md5::get_byte(int i) const { return (i >= 0 && i <= 15) ? int(int8_t(mdigest[i])) : 0; }

// Compares all 16 digest bytes.
bool zor_md5::operator==(const zor_md5& o) const { return std::memcmp(mdigest, o.mdigest, sizeof mdigest) == 0; }
