// XXTEA against known answers and the published reference loop, the cipher
// key of an application key, and the result-code mapping as one table.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "services/acctkit/error_code_process.h"
#include "services/acctkit/xxtea.h"

namespace {

// The published reference routine (encrypting direction), written as it
// stands in the paper's corrected form.
#define REF_MX (((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4)) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z)))
// Encrypts n words in place, in the encrypting direction only, and is called here only with n of 2
// or more. Each word is mixed with its freshly updated predecessor (z) and its next word (y), so a
// change to one word spreads through the whole block over the rounds.
void reference_btea(uint32_t* v, int n, const uint32_t key[4]) {
    uint32_t y, z, sum;
    unsigned p, rounds, e;
    // Fewer words get more rounds: n=2 gives 6+26=32 rounds, n=52 gives 7, n=53 gives 6, and
    // n=1000 gives the floor of 6.
    rounds = 6 + 52 / n;
    sum = 0;
    z = v[n - 1];
    do {
        sum += 0x9e3779b9;
        e = (sum >> 2) & 3;
        // Words 0 to n-2 each take y from the word after them. The last word is then done
        // separately because its y wraps round to v[0].
        for (p = 0; p < unsigned(n - 1); p++) {
            y = v[p + 1];
            z = v[p] += REF_MX;
        }
        y = v[0];
        z = v[n - 1] += REF_MX;
    } while (--rounds);
}
#undef REF_MX

TEST(Xxtea, KnownAnswer) {
    // The widely published vector: two zero words under the zero key.
    uint32_t v[2] = {0, 0};
    const uint32_t zero[4] = {0, 0, 0, 0};
    // A positive count encrypts in place and a negative count decrypts in place. The second call
    // must therefore bring both words back to zero.
    acct_btea(v, 2, zero);
    EXPECT_EQ(v[0], 0x053704abu);
    EXPECT_EQ(v[1], 0x575d8c80u);
    acct_btea(v, -2, zero);
    EXPECT_EQ(v[0], 0u);
    EXPECT_EQ(v[1], 0u);
}

// The word counts straddle the points where 52/n changes the round count. Seed 7 makes every key
// and plaintext repeat from run to run.
TEST(Xxtea, MatchesTheReferenceAndDecryptsBack) {
    std::mt19937 rng(7);
    for (int n : {2, 3, 4, 5, 7, 13, 52, 53, 100, 1000}) {
        SCOPED_TRACE(n);
        uint32_t key[4] = {uint32_t(rng()), uint32_t(rng()), uint32_t(rng()), uint32_t(rng())};
        std::vector<uint32_t> plain(n);
        for (uint32_t& w : plain) w = rng();
        std::vector<uint32_t> ours = plain, ref = plain;
        acct_btea(ours.data(), n, key);
        reference_btea(ref.data(), n, key);
        EXPECT_EQ(ours, ref);
        // Checks that the words really changed, so matching the reference is not also true of a
        // routine that leaves them alone.
        EXPECT_NE(ours, plain);
        acct_btea(ours.data(), -n, key);
        EXPECT_EQ(ours, plain);
    }
    // One word and zero words are left alone.
    uint32_t one[1] = {42};
    const uint32_t key[4] = {1, 2, 3, 4};
    // With fewer than two words there is nothing to mix against, so neither direction may touch
    // the word, and neither may a count of zero.
    acct_btea(one, 1, key);
    acct_btea(one, -1, key);
    acct_btea(one, 0, key);
    EXPECT_EQ(one[0], 42u);
}

TEST(Xxtea, CipherKeyTakesTheFirstSixteenBytesZeroFilled) {
    struct key_case {
        std::string app_key;
        uint32_t words[4];
    };
    // The cases cover an empty key (all zero), a short key (zero-filled), exactly 16 bytes, and a
    // longer key whose tail is ignored. Worked: "ABCDEFGHIJ" packs "ABCD" as 0x44434241 with 'A'
    // in the low byte, and "IJ" as 0x00004A49 with two zero bytes filled in.
    const key_case cases[] = {
        {"", {0, 0, 0, 0}},
        {"ABCDEFGHIJ", {0x44434241u, 0x48474645u, 0x00004A49u, 0}},
        {"0123456789abcdef", {0x33323130u, 0x37363534u, 0x62613938u, 0x66656463u}},
        {"0123456789abcdefTAIL", {0x33323130u, 0x37363534u, 0x62613938u, 0x66656463u}},
    };
    for (const key_case& c : cases) {
        SCOPED_TRACE(c.app_key);
        uint32_t k[4];
        acct_cipher_key(c.app_key, k);
        // Streaming i names the word that differs.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(k[i], c.words[i]) << i;
    }
}

// Rebuilds the padded plaintext, packs it little-endian, encrypts it with the reference routine
// and compares byte by byte. Padding, byte order and cipher are all checked at once.
TEST(Xxtea, EncodeWritesLittleEndianWords) {
    const uint32_t key[4] = {0x01020304u, 0x05060708u, 0x090a0b0cu, 0x0d0e0f10u};
    const std::string text = "{\"a\":1}";  // 7 bytes: two words with one zero byte of padding
    const std::string block = acct_encode(text, key);
    // Seven bytes round up to two whole words, so the block is 8 bytes.
    ASSERT_EQ(block.size(), 8u);
    uint32_t w[2] = {0, 0};
    const std::string padded = text + std::string(1, '\0');
    for (int i = 0; i < 2; ++i)
        for (int b = 0; b < 4; ++b) w[i] |= uint32_t(uint8_t(padded[4 * i + b])) << (8 * b);
    reference_btea(w, 2, key);
    for (int i = 0; i < 2; ++i)
        for (int b = 0; b < 4; ++b) EXPECT_EQ(uint8_t(block[4 * i + b]), uint8_t(w[i] >> (8 * b)));
}

// These are the two shapes of the error_code_process operations: one takes only the service
// result, the other also takes a text argument, which the test fills with "someone".
typedef void (*plain_op)(int32_t, int*);
typedef void (*text_op)(int32_t, const std::string&, int*);

// One row per action. Exactly one of plain and text is set, and the run lambda picks whichever is
// non-null.
struct mapping {
    const char* action;
    plain_op plain;
    text_op text;
    std::vector<std::pair<int32_t, int>> listed;  // result -> code
    std::vector<int32_t> unchanged;               // unlisted neighbours and other actions' results
};

// The code starts at -1, so a result that leaves it untouched reads back as -1. Listed results
// must yield their code, while neighbours and results of other actions must yield -1.
TEST(ResultCodes, EveryListedResultNeighbourAndForeignResult) {
    const std::vector<mapping> table = {
        {"devid_login", error_code_process::process_device_login, nullptr, {}, {0, 60001, 60102, 60205}},
        {"normal_login", nullptr, error_code_process::process_normal_login,
         {{60102, 4}, {60109, 4}, {60111, 4}, {60113, 4}, {60114, 4}, {60115, 4}, {60117, 4}, {60118, 4}, {60120, 4}},
         {60101, 60103, 60104, 60105, 60106, 60107, 60108, 60110, 60112, 60116, 60119, 60121, 60122, 60303, 0}},
        {"third_login_2", error_code_process::process_third_login, nullptr, {{60205, 14}}, {60204, 60206, 60102}},
        {"username_register", nullptr, error_code_process::process_username_register, {{60302, 6}, {60303, 5}},
         {60301, 60304, 60403, 60402}},
        {"email_register", nullptr, error_code_process::process_email_register, {{60402, 6}, {60403, 5}},
         {60401, 60404, 60303}},
        {"telphone_register", nullptr, error_code_process::process_telphone_register,
         {{60502, 6}, {60503, 5}, {60504, 9}, {60505, 8}}, {60501, 60506, 61704}},
        {"req_telphone_vcode", nullptr, error_code_process::process_vcode_request, {{60902, 6}, {60903, 13}},
         {60901, 60904, 60502}},
        {"telphone_pwd_reset", nullptr, error_code_process::process_telphone_reset_password,
         {{61702, 6}, {61703, 9}, {61704, 8}, {61705, 7}}, {61701, 61706, 61803}},
        {"req_send_pwd_reset_email", nullptr, error_code_process::process_email_reset_password,
         {{61802, 6}, {61803, 7}}, {61801, 61804, 61705}},
        {"telphone_bind", nullptr, error_code_process::process_telphone_bind,
         {{60802, 8}, {60803, 8}, {60804, 8}, {60807, 10}, {60808, 11}, {60811, 12}},
         {60801, 60805, 60806, 60809, 60810, 60812, 60707}},
        {"email_bind", nullptr, error_code_process::process_email_bind, {{60707, 10}, {60708, 12}},
         {60706, 60709, 60807}},
    };
    for (const mapping& m : table) {
        auto run = [&m](int32_t result) {
            int code = -1;
            if (m.plain) m.plain(result, &code);
            else m.text(result, "someone", &code);
            return code;
        };
        for (const auto& entry : m.listed)
            EXPECT_EQ(run(entry.first), entry.second) << m.action << " " << entry.first;
        for (int32_t result : m.unchanged) EXPECT_EQ(run(result), -1) << m.action << " " << result;
    }
    // The operations write only a code they know, and accept no code at all.
    int code = 3;
    error_code_process::process_email_bind(1, "x", &code);
    EXPECT_EQ(code, 3);
    // Passes only if the operation returns without writing through the null code pointer, even for
    // a result it knows.
    error_code_process::process_normal_login(60102, "x", nullptr);
}

}  // namespace
