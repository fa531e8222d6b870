// Signs store-channel libraries for release (see host/vh_signed_library.h).
//
//   vantrel_channel_sign public SEED_FILE
//       prints the public key (hex) of the secret seed in SEED_FILE
//   vantrel_channel_sign sign SEED_FILE VERSION LIBRARY PACKAGE
//       writes PACKAGE: LIBRARY with VERSION, signed with the seed's key
//
// SEED_FILE holds the 32-byte Ed25519 seed as 64 hexadecimal digits. The
// seed never leaves the file: it is not printed or logged.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <sodium.h>

#include "host/vh_signed_library.h"

namespace {

bool read_all(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    return true;
}

bool secret_from_seed_file(const std::string& path, std::string* secret, std::string* public_key) {
    std::string text;
    if (!read_all(path, &text)) return false;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    std::string seed;
    if (!vh_signed_key_from_hex(text, crypto_sign_SEEDBYTES, &seed)) return false;
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    if (sodium_init() < 0 || crypto_sign_seed_keypair(pk, sk, reinterpret_cast<const unsigned char*>(seed.data())) != 0)
        return false;
    secret->assign(reinterpret_cast<char*>(sk), sizeof sk);
    public_key->assign(reinterpret_cast<char*>(pk), sizeof pk);
    sodium_memzero(sk, sizeof sk);
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: vantrel_channel_sign public SEED_FILE\n"
                         "       vantrel_channel_sign sign SEED_FILE VERSION LIBRARY PACKAGE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string command = argv[1];
    std::string secret, public_key;
    if (!secret_from_seed_file(argv[2], &secret, &public_key)) {
        std::fprintf(stderr, "vantrel_channel_sign: cannot read a 32-byte hexadecimal seed from %s\n", argv[2]);
        return 1;
    }
    if (command == "public" && argc == 3) {
        char hex[2 * crypto_sign_PUBLICKEYBYTES + 1];
        sodium_bin2hex(hex, sizeof hex, reinterpret_cast<const unsigned char*>(public_key.data()), public_key.size());
        std::printf("%s\n", hex);
        return 0;
    }
    if (command != "sign" || argc != 6) return usage();
    char* end = nullptr;
    const unsigned long version = std::strtoul(argv[3], &end, 10);
    if (!end || *end || version > 0xffffffffUL) return usage();
    std::string library, package;
    if (!read_all(argv[4], &library)) {
        std::fprintf(stderr, "vantrel_channel_sign: cannot read %s\n", argv[4]);
        return 1;
    }
    if (!vh_signed_make(library, uint32_t(version), secret, &package)) return 1;
    sodium_memzero(&secret[0], secret.size());
    std::ofstream out(argv[5], std::ios::binary | std::ios::trunc);
    out.write(package.data(), std::streamsize(package.size()));
    return out ? 0 : 1;
}
