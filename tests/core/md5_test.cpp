// MD5 against the RFC 1321 vectors and OpenSSL, and the digest value's operations.
#include "engine/core/zor_md5.h"

#include "engine/core/zor_buffer.h"
#include "engine/core/zorcstring.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Hashes the string's bytes with case kept (second argument true, as CaseFoldedText shows) and
// returns the digest as lower-case hex.
std::string md5_hex(const std::string& s) {
    zor_md5 m;
    m.compute(zorcstringref(s.data(), int(s.size())), true);
    return m.to_string().c_str();
}

TEST(Md5, Rfc1321Vectors) {
    const struct {
        const char* text;
        const char* digest;
    } vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // Each vector is checked on its own so a failure quotes the input text.
    for (const auto& v : vectors) EXPECT_EQ(md5_hex(v.text), v.digest) << '"' << v.text << '"';
}

TEST(Md5, MatchesOpenSslOnRandomBuffers) {
    // A fixed seed keeps every length and byte the same from run to run.
    std::mt19937 rng(7);
    // Lengths around the 55/56/64-byte padding boundaries, then larger ones.
    std::vector<size_t> lengths = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 4096, 100003};
    // Twenty extra lengths in [0, 5000) widen coverage beyond the boundary list.
    for (int i = 0; i < 20; ++i) lengths.push_back(rng() % 5000);
    for (size_t n : lengths) {
        std::vector<uint8_t> data(n);
        for (auto& b : data) b = uint8_t(rng());
        uint8_t want[16];
        unsigned int want_len = 0;
        // EVP_Digest returns 1 on success and writes the 16-byte reference digest into want.
        ASSERT_EQ(EVP_Digest(data.data(), n, want, &want_len, EVP_md5(), nullptr), 1);
        zor_md5 m;
        // Non-empty data goes through a buffer that refers to the bytes; the empty case uses the
        // pointer form with length 0.
        if (n > 0) m.compute(zor_buffer(data.data(), int32_t(n), ZOR_BUFFER_REFX));
        else m.compute(data.data(), 0);
        EXPECT_EQ(m, zor_md5(want)) << "length " << n;

        // Fed in uneven pieces, the context gives the same digest.
        zor_md5_context c;
        // The context is initialised before any update and finished by zor_md5_final, which writes
        // the 16-byte digest.
        zor_md5_init(c);
        for (size_t off = 0; off < n;) {
            // Pieces of 1 to 150 bytes, clamped to what remains, so piece edges fall at uneven
            // places inside the 64-byte blocks.
            const size_t take = std::min<size_t>(n - off, 1 + rng() % 150);
            zor_md5_update(c, data.data() + off, take);
            off += take;
        }
        uint8_t got[16];
        zor_md5_final(c, got);
        EXPECT_EQ(zor_md5(got), zor_md5(want)) << "length " << n;
    }
}

TEST(Md5, NullAndEmptyBuffers) {
    zor_md5 m;
    // A default buffer yields the all-zero digest, which differs from the digest of an empty block
    // below.
    m.compute(zor_buffer());
    EXPECT_EQ(m.to_string(), zorcstringref("00000000000000000000000000000000"));
    uint8_t b = 0;
    m.compute(zor_buffer(&b, 0, ZOR_BUFFER_COPY));  // an empty block is no bytes
    EXPECT_EQ(m.to_string(), zorcstringref("d41d8cd98f00b204e9800998ecf8427e"));
}

TEST(Md5, CaseFoldedText) {
    zor_md5 upper, lower;
    // false folds the text before hashing, so "ABC" with folding equals "abc" hashed as it is.
    upper.compute(zorcstringref("ABC"), false);
    lower.compute(zorcstringref("abc"), true);
    EXPECT_EQ(upper, lower);
    // Longer than one 512-byte folding chunk.
    std::string big, small;
    // 1500 characters span several 512-byte folding chunks, so folding must hold across chunk
    // edges.
    for (int i = 0; i < 1500; ++i) {
        big += char('A' + i % 26);
        small += char('a' + i % 26);
    }
    upper.compute(zorcstringref(big.c_str()), false);
    lower.compute(zorcstringref(small.c_str()), true);
    EXPECT_EQ(upper, lower);
    // Hashed without folding the upper-case text differs, which shows the fold really took place.
    lower.compute(zorcstringref(big.c_str()), true);
    EXPECT_NE(upper, lower);
}

TEST(Md5, HexBytesAndBuffer) {
    zor_md5 m;
    m.compute(zorcstringref("abc"), true);
    zor_md5 back;
    back.from_hex(m.to_string());
    EXPECT_EQ(back, m);
    back.from_hex(zorcstringref("900150983CD24FB0D6963F7D28E17F72"));
    EXPECT_EQ(back, m);
    // After this 31-character input, back equals a default digest rather than keeping its previous
    // value.
    back.from_hex(zorcstringref("900150983cd24fb0d6963f7d28e17f7"));  // 31 characters
    EXPECT_EQ(back, zor_md5());
    // Non-hex letters count as the low 4 bits of (code - 7); others as 0.
    back.from_hex(zorcstringref("gz#0000000000000000000000000000f"));
    // 'g' is 0x67, minus 7 gives 0x60 with low bits 0; 'z' is 0x7A, minus 7 gives 0x73 with low
    // bits 3; so byte 0 is 0x03, "#0" gives 0 and the final "0f" gives 0x0F.
    EXPECT_EQ(back.get_byte(0), int8_t(0x03));
    EXPECT_EQ(back.get_byte(1), 0);
    EXPECT_EQ(back.get_byte(15), 0x0F);

    // get_byte returns a signed byte, so 0x90 reads as -112; indices outside 0..15 give 0.
    EXPECT_EQ(m.get_byte(0), 0x90 - 256);
    EXPECT_EQ(m.get_byte(15), 0x72);
    EXPECT_EQ(m.get_byte(16), 0);
    EXPECT_EQ(m.get_byte(-1), 0);
    // to_buffer holds the raw 16 bytes, read back here as unsigned.
    const zor_buffer b = m.to_buffer();
    ASSERT_EQ(b.get_size(), 16);
    EXPECT_EQ(b.get_data()[0], 0x90);
    EXPECT_STREQ(m.get_class_name(), "zor_md5");
}

}  // namespace
