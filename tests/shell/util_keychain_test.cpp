// The account client's input checks, display name and password digest, and
// its keychain items on the real key store (private files in a temporary
// folder).
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstring>
#include <filesystem>

#include "platform/zor_keychain_handler.h"
#include "services/acctkit/acctkit_util.h"
#include "services/acctkit/data_controller.h"
#include "testkit.h"
#include "shell/zor_kchain_implement_ios.h"

namespace {

TEST(AccountUtil, EmailCheck) {
    const struct {
        const char* text;
        bool email;
    } cases[] = {
        {"carol@example.com", true},
        {"c.a_r+o%l-1@mail.example.org", true},
        {"a@b.io", true},
        {"a@b.info", true},
        {"a@b.c", false},          // one letter at the end
        {" a@b.com", false},       // the match does not start at the first character
        {"a@b.com ", false},       // nor end at the last
        {"a@b.comxyz", false},     // five letters: the match stops short
        {"ab.com", false},
        {"@b.com", false},
        {"a@.", false},
        {"", false},
        {"用户@example.com", false},
    };
    for (const auto& c : cases) EXPECT_EQ(acctkit_util::isEmail(c.text), c.email) << c.text;
    EXPECT_FALSE(acctkit_util::isEmail(std::string(300, 'a') + "@b.com"));
}

TEST(AccountUtil, PhoneCheck) {
    const struct {
        const char* text;
        bool phone;
    } cases[] = {
        {"13800000000", true},  {"19999999999", true},  {"1380000000", false}, {"138000000000", false},
        {"23800000000", false}, {"1380000000a", false}, {"", false},           {" 13800000000", false},
    };
    for (const auto& c : cases) EXPECT_EQ(acctkit_util::isTelphone(c.text), c.phone) << c.text;
}

TEST(AccountUtil, AccountName) {
    EXPECT_EQ(acctkit_util::accountName("carol@example.com"), "carol");
    EXPECT_EQ(acctkit_util::accountName("a@b@c"), "a");
    EXPECT_EQ(acctkit_util::accountName("bob"), "bob");
    EXPECT_EQ(acctkit_util::accountName(""), "");
    EXPECT_EQ(acctkit_util::accountName("@x"), "");
}

TEST(AccountUtil, PasswordDigestIsUpperCaseMd5UpToTheFirstZero) {
    EXPECT_EQ(acctkit_util::md5HexDigest("123456"), "E10ADC3949BA59ABBE56E057F20F883E");
    EXPECT_EQ(acctkit_util::md5HexDigest(""), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(acctkit_util::md5HexDigest(std::string("123456\0tail", 11)), "E10ADC3949BA59ABBE56E057F20F883E");
    // OpenSSL as the oracle on a UTF-8 text.
    const std::string text = "pässwörd-密码";
    unsigned char d[16];
    unsigned int size = 0;
    ASSERT_EQ(EVP_Digest(text.data(), text.size(), d, &size, EVP_md5(), nullptr), 1);
    ASSERT_EQ(size, 16u);
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02X", d[i]);
    EXPECT_EQ(acctkit_util::md5HexDigest(text), hex);
}

TEST(AccountUtil, KeyboardFlag) {
    acctkit_util u;
    EXPECT_FALSE(u.keyboardDisplayed());
    u.keyboardDidShow();
    EXPECT_TRUE(u.keyboardDisplayed());
    u.keyboardDidHide();
    EXPECT_FALSE(u.keyboardDisplayed());
    EXPECT_GE(u.systemVersion(), 0.0f);
}

class AccountKeychain : public ::testing::Test {
protected:
    vtest::temp_dir dir;
    zor_kchain_implement_ios store{"acct-test", dir.file("keys"), false};
    zor_keychain_handler keychain{&store};
};

TEST_F(AccountKeychain, KeyAndValueLimits) {
    const std::string key32(32, 'k'), key33(33, 'k');
    const std::string v256(256, 'v'), v257(257, 'v');
    EXPECT_TRUE(keychain.save_keychain_value(key32, "x"));
    EXPECT_FALSE(keychain.save_keychain_value(key33, "x"));
    EXPECT_TRUE(keychain.save_keychain_value("small", v256));
    EXPECT_FALSE(keychain.save_keychain_value("other", v257));
    std::string out;
    EXPECT_TRUE(keychain.load_keychain_value(key32, out));
    EXPECT_FALSE(keychain.load_keychain_value(key33, out));
    EXPECT_FALSE(keychain.load_keychain_value("other", out));
    EXPECT_TRUE(keychain.load_keychain_value("small", out));
    EXPECT_EQ(out, v256);
    EXPECT_FALSE(keychain.delete_keychain(key33));
    // 32 characters of several bytes each still pass.
    std::string wide;
    for (int i = 0; i < 32; ++i) wide += "é";
    EXPECT_TRUE(keychain.save_keychain_value(wide, "w"));
    EXPECT_FALSE(keychain.save_keychain_value(wide + "é", "w"));
    EXPECT_FALSE(keychain.save_keychain_value("", "x"));
    EXPECT_FALSE(keychain.save_keychain_value("k", ""));
}

TEST_F(AccountKeychain, SavingTwiceKeepsOneItemWithTheSecondValue) {
    EXPECT_TRUE(keychain.save_keychain_value(acctkit_device_id_key, std::string("first\0", 6)));
    EXPECT_TRUE(keychain.save_keychain_value(acctkit_device_id_key, std::string("second\0", 7)));
    std::string out;
    ASSERT_TRUE(keychain.load_keychain_value(acctkit_device_id_key, out));
    EXPECT_EQ(out, std::string("second\0", 7));
    // One item file holds it.
    int items = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("keys"))) items += e.path().extension() == ".item";
    EXPECT_EQ(items, 1);
    EXPECT_TRUE(keychain.delete_keychain(acctkit_device_id_key));
    EXPECT_FALSE(keychain.load_keychain_value(acctkit_device_id_key, out));
    // Deleting what is not there answers false.
    EXPECT_FALSE(keychain.delete_keychain(acctkit_device_id_key));
}

}  // namespace
