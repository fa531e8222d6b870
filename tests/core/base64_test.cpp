// Base64 against the RFC 4648 vectors and OpenSSL, and the byte scramble.
#include "engine/core/zor_base64.h"

#include "engine/core/zor_buffer.h"
#include "engine/core/zorcstring.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::string encode(const std::string& s) { return zor_base64_encode(s.data(), int32_t(s.size())).c_str() ?: ""; }

// Decoded bytes, or "<null>" for the null handle.
std::string decode(const std::string& s) {
    const zor_buffer b = zor_base64_decode(s.c_str(), int32_t(s.size()));
    if (b.is_null()) return "<null>";
    return std::string(reinterpret_cast<const char*>(b.get_data()), size_t(b.get_size()));
}

TEST(Base64, Rfc4648Vectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& v : vectors) {
        EXPECT_EQ(encode(v.first), v.second);
        EXPECT_EQ(decode(v.second), v.first);
    }
    EXPECT_EQ(encode(""), "");
    EXPECT_EQ(encode("Man"), "TWFu");
    EXPECT_EQ(encode("Ma"), "TWE=");
    EXPECT_EQ(encode("\xFF"), "/w==");
    EXPECT_EQ(zor_base64_encode(nullptr, 4).get_length(), 0);
}

TEST(Base64, DecodingRules) {
    const std::pair<std::string, std::string> cases[] = {
        {"TWE=", "Ma"},
        {"TW=ATWFu", std::string("M") + "Man"},  // '=' third: one byte, then the next group
        {"TWFu\rAAA", "Man"},                    // CR after a group ends decoding
        {std::string("TWFu\0AAA", 8), "Man"},    // NUL after a group ends decoding
        {"TWE=TWFu", "Ma"},                      // a group ending in '=' ends decoding
        {"TWFuT", "<null>"},                     // not a multiple of four
        {"TW u", "<null>"},                      // a space
        {"T=Fu", "<null>"},                      // '=' in the second place
        {"TWF\xC3", "<null>"},                   // a byte above 127
        {"TW=\x01", "<null>"},                   // fourth character neither alphabet nor '='
        {std::string("\0AAA", 4), "<null>"},     // leading NUL
        {"", "<null>"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.first), c.second) << c.first;
    EXPECT_TRUE(zor_base64_decode(nullptr, 4).is_null());
    const zor_buffer b = zor_base64_decode("TWFu", 4);
    ASSERT_NE(b.get_internal(), nullptr);
    EXPECT_STREQ(b.get_internal()->get_class_name(), "zor_buffer_hold");
}

TEST(Base64, MatchesOpenSslOnRandomBuffers) {
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
        const size_t n = 1 + rng() % 700;
        std::vector<uint8_t> data(n);
        for (auto& b : data) b = uint8_t(rng());
        std::vector<unsigned char> peer(4 * ((n + 2) / 3) + 1);
        const int len = EVP_EncodeBlock(peer.data(), data.data(), int(n));
        const zorcstring ours = zor_base64_encode(data.data(), int32_t(n));
        ASSERT_EQ(ours.get_length(), len);
        ASSERT_EQ(std::memcmp(ours.c_str(), peer.data(), size_t(len)), 0);
        const zor_buffer back = zor_base64_decode(ours.c_str(), ours.get_length());
        ASSERT_EQ(back.get_size(), int32_t(n));
        ASSERT_EQ(std::memcmp(back.get_data(), data.data(), n), 0);
    }
}

TEST(Scramble, RoundTripsAndWrapsTheTable) {
    std::vector<uint8_t> zeros(300, 0), data(300);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    const std::vector<uint8_t> original = data;
    zor_simple_encode(data.data(), int32_t(data.size()));
    EXPECT_NE(data, original);
    zor_simple_decode(data.data(), int32_t(data.size()));
    EXPECT_EQ(data, original);

    // Scrambling zeros shows the table: byte i uses entry i mod 256.
    zor_simple_encode(zeros.data(), 300);
    for (size_t i = 256; i < 300; ++i) EXPECT_EQ(zeros[i], zeros[i - 256]);
    std::vector<uint8_t> table(256, 0);
    zor_simple_decode(table.data(), 256);
    EXPECT_TRUE(std::equal(table.begin(), table.end(), zeros.begin()));

    zor_simple_encode(nullptr, 5);
    std::vector<uint8_t> untouched(4, 1);
    zor_simple_encode(untouched.data(), 0);
    zor_simple_encode(untouched.data(), -3);
    EXPECT_EQ(untouched, std::vector<uint8_t>(4, 1));
}

}  // namespace
