// The channel library arrives over the network as a signed package: any
// bytes are refused with a result code (never loaded, never a crash or an
// over-read), and a package the key signed verifies to exactly its payload
// and version, while any one changed byte of it is refused.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <sodium.h>

#include "host/vh_signed_library.h"

namespace {

struct keys {
    std::string pub, secret;
    keys() {
        if (sodium_init() < 0) std::abort();
        unsigned char seed[crypto_sign_SEEDBYTES] = {7};
        unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
        crypto_sign_seed_keypair(pk, sk, seed);
        pub.assign(reinterpret_cast<char*>(pk), sizeof pk);
        secret.assign(reinterpret_cast<char*>(sk), sizeof sk);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const keys k;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    uint32_t version = 0;
    std::string payload;
    const int r = vh_signed_verify(bytes, k.pub, 0, &version, &payload);
    if (r != VH_SIGNED_OK && r != VH_SIGNED_MALFORMED && r != VH_SIGNED_BAD_SIGNATURE) std::abort();
    if (vh_signed_result_text(r) == nullptr) std::abort();

    // The input as a payload, signed and checked back.
    const uint32_t v = size >= 4 ? uint32_t(data[0]) | uint32_t(data[1]) << 8 : 1;
    std::string package;
    if (!vh_signed_make(bytes, v, k.secret, &package)) std::abort();
    payload.clear();
    if (vh_signed_verify(package, k.pub, v, &version, &payload) != VH_SIGNED_OK) std::abort();
    if (version != v || payload != bytes) std::abort();
    if (v < UINT32_MAX && vh_signed_verify(package, k.pub, v + 1, &version, &payload) != VH_SIGNED_OLDER_VERSION)
        std::abort();
    std::string changed = package;
    changed[size % changed.size()] ^= 0x01;
    const int c = vh_signed_verify(changed, k.pub, 0, &version, &payload);
    if (c != VH_SIGNED_BAD_SIGNATURE && c != VH_SIGNED_MALFORMED) std::abort();
    return 0;
}
