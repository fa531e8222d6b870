// The pieces under the analytics client: the device table read from this
// machine, the Base64 encoder (OpenSSL as the oracle), the word-character
// check of the machine key and the keychain items' limits.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <sys/utsname.h>

#include <set>
#include <string>
#include <vector>

#include "services/tellum/tellum.h"
#include "services/tellum/tl_device_info.h"
#include "platform/zor_device_probe.h"
#include "platform/zor_keychain_handler.h"
#include "testkit.h"
#include "shell/zor_kchain_implement_ios.h"

namespace {

// Checks the analytics client's building blocks on this machine: the device table from
// tl_device_table against uname and the probes, memory read from a meminfo file, boot time against
// the real-time clock, Base64 against OpenSSL, the word-character test for machine-key text, and
// the keychain's limits through the shared handler. openssl_base64 sizes its buffer at 4
// characters per started group of 3 bytes, plus one for the terminator EVP_EncodeBlock writes,
// then cuts it to the returned length.
std::string openssl_base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    out.resize(size_t(n));
    return out;
}

// Empty text is not counted as digits, so an empty memory field fails the check.
bool all_digits(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

TEST(DeviceTable, KeysInOrderWithDecimalNumbersAndNoMac) {
    const acct_properties props = {{"CFBundleVersion", "42"},
                                   {"CFBundleIdentifier", "org.vantrel.t"},
                                   {"CFBundleShortVersionString", "3.1"}};
    const nlohmann::ordered_json t = tl_device_table(props, std::string());
    const std::vector<std::string> order = {
        "app_build", "app_bundle_id", "app_version", "country",    "currency_code",  "currency_symbol",
        "device_name", "idfa",        "idfv",        "ip",         "lanuage",        "model",
        "network",   "ram_rem",       "ram_total",   "resolution", "rom_rem",        "rom_total",
        "system_name", "system_version", "wifi_bssid", "wifi_ssid", "open_udid",     "platform"};
    size_t at = 0;
    for (auto it = t.begin(); it != t.end(); ++it) {
        while (at < order.size() && order[at] != it.key()) ++at;
        ASSERT_LT(at, order.size()) << "unknown or out-of-order key " << it.key();
        ASSERT_TRUE(it->is_string()) << it.key();
        EXPECT_FALSE(it->get<std::string>().empty()) << it.key();
    }
    EXPECT_FALSE(t.contains("mac"));
    EXPECT_EQ(t["app_build"], "42");
    EXPECT_EQ(t["app_bundle_id"], "org.vantrel.t");
    EXPECT_EQ(t["app_version"], "3.1");
    struct utsname u;
    ASSERT_EQ(uname(&u), 0);
    EXPECT_EQ(t["model"], u.machine);
    EXPECT_EQ(t["platform"], u.machine);
    EXPECT_EQ(t["system_name"], u.sysname);
    EXPECT_EQ(t["system_version"], u.release);
    const std::string network = t["network"];
    EXPECT_TRUE(network == "none" || network == "wifi") << network;
    for (const char* k : {"ram_rem", "ram_total", "rom_rem", "rom_total"}) {
        ASSERT_TRUE(t.contains(k)) << k;
        EXPECT_TRUE(all_digits(t[k])) << k;
    }
    // Remaining memory and storage never exceed their totals.
    EXPECT_LE(std::stoull(t["ram_rem"].get<std::string>()), std::stoull(t["ram_total"].get<std::string>()));
    EXPECT_LE(std::stoull(t["rom_rem"].get<std::string>()), std::stoull(t["rom_total"].get<std::string>()));
    // The device-wide id is stable and is not the raw machine id.
    const std::string udid = t.value("open_udid", "");
    // open_udid may be absent; when present it equals the probe's id and does not contain the
    // first 8 characters of /etc/machine-id.
    if (!udid.empty()) {
        EXPECT_EQ(udid, acct_probe::device_id());
        const std::string machine_id = vtest::read_file("/etc/machine-id").substr(0, 8);
        // A missing or short file gives fewer than 8 characters, and the check is skipped.
        if (machine_id.size() == 8) {
            EXPECT_EQ(udid.find(machine_id), std::string::npos);
        }
    }
}

TEST(DeviceTable, MemoryLeftOutWhenItCannotBeRead) {
    int64_t total = 1, free_bytes = 1;
    EXPECT_FALSE(acct_probe::memory(total, free_bytes, "/nonexistent/meminfo"));
    // A failed read sets both outputs to -1.
    EXPECT_EQ(total, -1);
    EXPECT_EQ(free_bytes, -1);
    vtest::temp_dir dir;
    vtest::write_file(dir.file("meminfo"), "MemTotal:  2048 kB\nMemFree: 10 kB\nMemAvailable: 1024 kB\n");
    ASSERT_TRUE(acct_probe::memory(total, free_bytes, dir.file("meminfo")));
    EXPECT_EQ(total, 2048 * 1024);
    // free_bytes comes from MemAvailable, not MemFree, and kB values are multiplied by 1024: 1024
    // kB gives 1,048,576 bytes.
    EXPECT_EQ(free_bytes, 1024 * 1024);
}

TEST(DeviceTable, BootTimeLiesInThePast) {
    uint64_t boot = 0;
    ASSERT_TRUE(acct_probe::boot_time_ms(boot));
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    const uint64_t now = uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec / 1000000);
    EXPECT_GT(boot, 946684800000u);  // after 2000
    EXPECT_LE(boot, now);
}

TEST(Base64, MatchesOpenSslWithPadding) {
    std::string bytes;
    // Forty growing inputs cover every length remainder mod 3; byte n is n*37 mod 256.
    for (int n = 1; n <= 40; ++n) {
        bytes.push_back(char((n * 37) & 0xFF));
        const std::string got = tl_base64_encode(bytes.data(), bytes.size());
        EXPECT_EQ(got, openssl_base64(bytes)) << n;
        // Padding follows the remainder: n=1 gives two '=', n=2 one, n=3 none.
        const size_t pad = got.size() - got.find_last_not_of('=') - 1;
        EXPECT_EQ(pad, n % 3 == 1 ? 2u : n % 3 == 2 ? 1u : 0u) << n;
    }
    EXPECT_EQ(tl_base64_encode("", 0), "");
}

TEST(MachineKeyText, WordCharactersOnly) {
    struct word_case {
        const char* text;
        bool word;
    };
    const word_case cases[] = {
        {"abc", true},
        {"A_9", true},
        {"_", true},
        {"\xd0\x9a\xd0\xbb\xd1\x8e\xd1\x87", true},    // Cyrillic letters
        {"\xe9\x8d\xb5", true},                          // a CJK ideograph
        {"e\xcc\x81", true},                             // e and a combining acute
        {"\xd9\xa3", true},                              // Arabic-Indic digit three
        {"a\xe2\x80\xbf" "b", true},                     // undertie, connector punctuation
        {"", false},
        {"a-b", false},
        {"a b", false},
        {"ab\n", false},
        {"a.b", false},
        {"\xe2\x82\xac", false},                         // euro sign
        {"a\xc3", false},                                // cut UTF-8
        {"\xc0\xaf", false},                             // overlong form
    };
    // Letters, digits, combining marks and connector punctuation count as word characters in any
    // script; symbols, spaces, controls and malformed UTF-8 do not.
    for (const word_case& c : cases) EXPECT_EQ(tl_is_word_text(c.text), c.word) << c.text;
    // An embedded NUL makes the text non-word even though the letters around it pass.
    EXPECT_FALSE(tl_is_word_text(std::string("a\0b", 3)));
}

TEST(Keychain, LimitsOnKeysAndValues) {
    vtest::temp_dir dir;
    zor_kchain_implement_ios store("vantrel-test", dir.path(), false);
    // share_handler uses the store set here until it is set back to nullptr at the end, after
    // which saves fail.
    zor_keychain_handler::set_shared_store(&store);
    // Keys may be at most 32 characters and values at most 256; one more is refused.
    const std::string key32(32, 'k'), key33(33, 'k');
    const std::string value256(256, 'v'), value257(257, 'v');
    std::string out;
    EXPECT_TRUE(zor_keychain_handler::share_handler()->save_keychain_value(key32, value256));
    EXPECT_TRUE(zor_keychain_handler::share_handler()->load_keychain_value(key32, out));
    EXPECT_EQ(out, value256);
    EXPECT_FALSE(zor_keychain_handler::share_handler()->save_keychain_value(key32, value257));
    EXPECT_TRUE(zor_keychain_handler::share_handler()->load_keychain_value(key32, out));
    EXPECT_EQ(out, value256);  // a refused save keeps the old value
    // A 33-character key is refused by every operation.
    EXPECT_FALSE(zor_keychain_handler::share_handler()->save_keychain_value(key33, "v"));
    EXPECT_FALSE(zor_keychain_handler::share_handler()->load_keychain_value(key33, out));
    EXPECT_FALSE(zor_keychain_handler::share_handler()->delete_keychain(key33));
    // Characters, not bytes: 32 two-byte characters pass.
    std::string wide;
    // 32 two-byte characters make 64 bytes, and they pass because the key limit counts characters.
    for (int i = 0; i < 32; ++i) wide += "\xc3\xa9";
    EXPECT_TRUE(zor_keychain_handler::share_handler()->save_keychain_value(wide, "x"));
    EXPECT_TRUE(zor_keychain_handler::share_handler()->delete_keychain(wide));
    EXPECT_FALSE(zor_keychain_handler::share_handler()->load_keychain_value(wide, out));
    EXPECT_TRUE(zor_keychain_handler::share_handler()->delete_keychain(key32));
    // A second delete of the same key finds nothing and returns false.
    EXPECT_FALSE(zor_keychain_handler::share_handler()->delete_keychain(key32));
    zor_keychain_handler::set_shared_store(nullptr);
    EXPECT_FALSE(zor_keychain_handler::share_handler()->save_keychain_value("k", "v"));
}

TEST(Sdk, VersionText) { EXPECT_STREQ(tellum::sdk_version(), "1.1"); }

}  // namespace
