// The verified loader of the store channel's library: packages made by the
// signing tool from the fake channel module, checked with libsodium's own
// key pairs, loaded from a sealed memfd; tampered, wrongly keyed, older and
// damaged packages are refused and nothing of them is loaded.
#include <dlfcn.h>

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "channel_paths.h"
#include "testkit.h"
#include "host/vh_signed_library.h"
#include "shell/zor_channel_abi.h"

namespace {

// Renders n bytes as lowercase hex through libsodium: the string holds two characters a byte plus
// the terminator sodium_bin2hex writes, which pop_back then drops.
std::string hex(const unsigned char* p, size_t n) {
    std::string out(2 * n + 1, '\0');
    sodium_bin2hex(&out[0], out.size(), p, n);
    out.pop_back();
    return out;
}

// Quotes a path in single quotes so that it reaches the tool's shell command as one argument.
std::string shell_quote(const std::string& s) { return "'" + s + "'"; }

struct key_pair {
    std::string seed_hex;
    std::string public_key;
};

// Makes a fresh random key pair for each fixture. The seed goes to the signing tool as hex and the
// raw public key goes to the loader, so a package signed with the seed must verify under
// public_key. sodium_init returns 1 when already initialised, hence the check is only for a
// negative result.
key_pair make_key_pair() {
    EXPECT_GE(sodium_init(), 0);
    unsigned char seed[crypto_sign_SEEDBYTES], pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    randombytes_buf(seed, sizeof seed);
    crypto_sign_seed_keypair(pk, sk, seed);
    return {hex(seed, sizeof seed), std::string(reinterpret_cast<char*>(pk), sizeof pk)};
}

// Returns what the tool printed when it exits with status 0. Otherwise it returns "exit " and the
// pclose status, so a caller can compare a successful sign's empty output with "" or spot a
// failure by the prefix.
std::string run_tool(const std::string& args) {
    const std::string cmd = vtest::channel_sign_tool() + " " + args;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "";
    std::string out;
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    const int status = pclose(p);
    return status == 0 ? out : "exit " + std::to_string(status);
}

class ChannelLoader : public ::testing::Test {
protected:
    // Signs the fake library twice with the signer's seed, as versions 2 and 3, and keeps both
    // packages' bytes. The other key pair signs nothing and serves only as a wrong key.
    void SetUp() override {
        signer = make_key_pair();
        other = make_key_pair();
        vtest::write_file(tmp.file("seed.hex"), signer.seed_hex + "\n");
        for (int version : {2, 3}) {
            const std::string out = tmp.file("channel-" + std::to_string(version) + ".pkg");
            ASSERT_EQ("", run_tool("sign " + shell_quote(tmp.file("seed.hex")) + " " + std::to_string(version) + " " +
                                   shell_quote(vtest::fake_channel_library()) + " " + shell_quote(out)));
        }
        v3 = vtest::read_file(tmp.file("channel-3.pkg"));
        v2 = vtest::read_file(tmp.file("channel-2.pkg"));
    }
    vtest::temp_dir tmp;
    key_pair signer, other;
    std::string v2, v3;
};

TEST_F(ChannelLoader, ToolPrintsThePublicKeyOfItsSeed) {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    std::memcpy(pk, signer.public_key.data(), sizeof pk);
    EXPECT_EQ(hex(pk, sizeof pk) + "\n", run_tool("public " + shell_quote(tmp.file("seed.hex"))));
    vtest::write_file(tmp.file("bad-seed.hex"), "not hex");
    // A seed that is not hex must make the tool fail, so its result begins with "exit ".
    EXPECT_EQ(0u, run_tool("public " + shell_quote(tmp.file("bad-seed.hex"))).find("exit "));
}

TEST_F(ChannelLoader, AcceptsTheSignedLibraryAndLoadsItFromSealedMemory) {
    uint32_t version = 0;
    int result = -1;
    std::string error;
    // Asks for version 3 or newer; on success the package's version and the result code are
    // written back.
    void* handle = vh_signed_load(v3, signer.public_key, 3, &version, &result, &error);
    ASSERT_NE(nullptr, handle) << error;
    EXPECT_EQ(VH_SIGNED_OK, result);
    EXPECT_EQ(3u, version);
    auto entry = reinterpret_cast<zor_channel_entry_fn>(dlsym(handle, ZOR_CHANNEL_ENTRY));
    ASSERT_NE(nullptr, entry);
    const zor_channel_api* api = entry();
    ASSERT_NE(nullptr, api);
    EXPECT_EQ(ZOR_CHANNEL_ABI_VERSION, api->abi_version);
    // fake_channel_tag is looked up beside the ABI entry to show that the loaded code is the fake
    // library itself.
    auto tag = reinterpret_cast<const char* (*)()>(dlsym(handle, "fake_channel_tag"));
    ASSERT_NE(nullptr, tag);
    EXPECT_STREQ("fake-channel-1", tag());
    // The code runs from the memfd, not from any file on disk.
    Dl_info info;
    // dladdr names the object the entry's code belongs to, which must be a /proc/self/fd/ path,
    // that is, one opened through a descriptor.
    ASSERT_NE(0, dladdr(reinterpret_cast<void*>(entry), &info));
    EXPECT_EQ(0, std::string(info.dli_fname).find("/proc/self/fd/")) << info.dli_fname;
    std::ifstream maps("/proc/self/maps");
    std::string line, mapped;
    const uintptr_t at = reinterpret_cast<uintptr_t>(entry);
    // Scans every mapping for the range holding the entry's address; its path column must name the
    // memfd.
    while (std::getline(maps, line)) {
        unsigned long lo = 0, hi = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &lo, &hi) == 2 && at >= lo && at < hi) mapped = line;
    }
    EXPECT_NE(std::string::npos, mapped.find("/memfd:vantrel-signed")) << mapped;
    dlclose(handle);
}

TEST_F(ChannelLoader, RefusesTamperedWronglyKeyedOlderAndDamagedPackages) {
    std::string payload_flip = v3;
    // Flips the lowest bit of one byte lying past the header, a third of the way into the package.
    payload_flip[vh_signed_header_bytes + payload_flip.size() / 3] ^= 0x01;
    std::string version_bump = v3;
    version_bump[8] = 4;  // a newer version number on the old bytes
    std::string signature_flip = v3;
    signature_flip[signature_flip.size() - 5] ^= 0x80;
    struct refusal {
        const char* what;
        std::string package;
        std::string key;
        uint32_t min_version;
        int expected;
    };
    const refusal cases[] = {
        {"a payload byte changed", payload_flip, signer.public_key, 1, VH_SIGNED_BAD_SIGNATURE},
        {"the version relabelled", version_bump, signer.public_key, 1, VH_SIGNED_BAD_SIGNATURE},
        {"the signature changed", signature_flip, signer.public_key, 1, VH_SIGNED_BAD_SIGNATURE},
        {"another maker's key", v3, other.public_key, 1, VH_SIGNED_BAD_SIGNATURE},
        {"an older version", v2, signer.public_key, 3, VH_SIGNED_OLDER_VERSION},
        {"cut short", v3.substr(0, v3.size() - 1), signer.public_key, 1, VH_SIGNED_MALFORMED},
        {"the library unsigned", vtest::read_file(vtest::fake_channel_library()), signer.public_key, 1, VH_SIGNED_MALFORMED},
        {"empty", "", signer.public_key, 1, VH_SIGNED_MALFORMED},
        {"a short key", v3, signer.public_key.substr(0, 31), 1, VH_SIGNED_BAD_KEY},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        // version starts at 77 so that any refusal writing to it shows. The error text must be
        // exactly the text of the expected result.
        uint32_t version = 77;
        int result = -1;
        std::string error;
        EXPECT_EQ(nullptr, vh_signed_load(c.package, c.key, c.min_version, &version, &result, &error));
        EXPECT_EQ(c.expected, result);
        EXPECT_EQ(77u, version);
        EXPECT_EQ(vh_signed_result_text(c.expected), error);
    }
    // The same older package is taken when nothing newer was accepted before.
    uint32_t version = 0;
    std::string payload;
    // Verifying without loading, with a minimum of 2, accepts the version 2 package and hands back
    // the unsigned library bytes as the payload.
    EXPECT_EQ(VH_SIGNED_OK, vh_signed_verify(v2, signer.public_key, 2, &version, &payload));
    EXPECT_EQ(2u, version);
    EXPECT_EQ(vtest::read_file(vtest::fake_channel_library()), payload);
}

TEST_F(ChannelLoader, BytesThatAreNoLibraryDoNotLoad) {
    std::string error;
    EXPECT_EQ(nullptr, vh_load_library_bytes("\x7f" "ELF but not really", "junk", &error));
    EXPECT_FALSE(error.empty());
    // Nor after a library was loaded from bytes: each load is its own bytes',
    // never the one loaded before.
    ASSERT_NE(nullptr, vh_load_library_bytes(vtest::read_file(vtest::fake_channel_library()), "channel", &error)) << error;
    error.clear();
    EXPECT_EQ(nullptr, vh_load_library_bytes("\x7f" "ELF but not really", "junk", &error));
    EXPECT_FALSE(error.empty());
    std::string key;
    // A 32-byte key needs exactly 64 hex digits: "abcd" is too short and 'g' is no digit.
    // Upper-case digits are accepted, each "AA" pair giving 0xaa.
    EXPECT_FALSE(vh_signed_key_from_hex("abcd", 32, &key));
    EXPECT_FALSE(vh_signed_key_from_hex(std::string(64, 'g'), 32, &key));
    EXPECT_TRUE(vh_signed_key_from_hex(std::string(64, 'A'), 32, &key));
    EXPECT_EQ(std::string(32, '\xaa'), key);
}

}  // namespace
