/*
 * Turns a request body into the account service's encrypted block. The application key becomes
 * four little-endian words, and the body is zero-padded to whole words and run through the
 * in-place block routine. That routine's encrypt and decrypt branches walk the words in opposite
 * directions with one shared mixing step, so decryption undoes encryption round by round.
 */
#include "services/acctkit/xxtea.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

const uint32_t k_delta = 0x9E3779B9u;

// The mixing step both branches share; both p & 3 and e lie in 0..3, so the key word picked by (p
// & 3) ^ e is always one of the four.
inline uint32_t mx(uint32_t y, uint32_t z, uint32_t sum, const uint32_t* key, unsigned p, unsigned e) {
    return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
}

// Byte order is fixed here rather than taken from the host, so the block comes out the same on any
// machine.
inline uint32_t load_le(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void store_le(unsigned char* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace

void acct_btea(uint32_t* v, int n, const uint32_t key[4]) {
    if (n > 1) {
        const unsigned count = unsigned(n);
        // Fewer words get more rounds: 2 words take 6 + 26 = 32 rounds, 52 words take 7, and 100
        // words take 6.
        unsigned rounds = 6 + 52 / count;
        uint32_t sum = 0, z = v[count - 1], y;
        do {
            sum += k_delta;
            const unsigned e = (sum >> 2) & 3;
            unsigned p;
            for (p = 0; p < count - 1; ++p) {
                y = v[p + 1];
                z = v[p] += mx(y, z, sum, key, p, e);
            }
            // The last word wraps around, taking the first word as its right neighbour; p now
            // equals count - 1.
            y = v[0];
            z = v[count - 1] += mx(y, z, sum, key, p, e);
        } while (--rounds);
    } else if (n < -1) {
        const unsigned count = unsigned(-(int64_t)n);
        unsigned rounds = 6 + 52 / count;
        // Decryption starts from the sum that encryption ended with, rounds times the delta
        // (modulo 2^32), and walks the words backwards, undoing each addition.
        uint32_t sum = rounds * k_delta, y = v[0], z;
        do {
            const unsigned e = (sum >> 2) & 3;
            unsigned p;
            for (p = count - 1; p > 0; --p) {
                z = v[p - 1];
                y = v[p] -= mx(y, z, sum, key, p, e);
            }
            z = v[count - 1];
            y = v[0] -= mx(y, z, sum, key, p, e);
            sum -= k_delta;
        } while (--rounds);
    }
}

void acct_cipher_key(const std::string& app_key, uint32_t key[4]) {
    unsigned char bytes[16] = {0};
    // A key shorter than 16 bytes leaves the rest of the key zero; a longer one is cut at 16.
    std::memcpy(bytes, app_key.data(), app_key.size() < 16 ? app_key.size() : 16);
    for (int i = 0; i < 4; ++i) key[i] = load_le(bytes + 4 * i);
}

std::string acct_encode(const std::string& data, const uint32_t key[4]) {
    // Request bodies are small; a block the routine's int count cannot hold is refused.
    if (data.empty() || data.size() > size_t(INT32_MAX)) return std::string();
    // For example, 5 bytes pad to 8, which is two words and gets encrypted, while 1 to 4 bytes
    // make one word, which the n > 1 test leaves as plain padded bytes.
    const size_t padded = (data.size() + 3) / 4 * 4;
    std::string out(padded, '\0');
    std::memcpy(&out[0], data.data(), data.size());
    const size_t n = padded / 4;
    if (n > 1) {
        unsigned char* bytes = reinterpret_cast<unsigned char*>(&out[0]);
        std::vector<uint32_t> words(n);
        for (size_t i = 0; i < n; ++i) words[i] = load_le(bytes + 4 * i);
        acct_btea(words.data(), int(n), key);
        for (size_t i = 0; i < n; ++i) store_le(bytes + 4 * i, words[i]);
    }
    return out;
}
