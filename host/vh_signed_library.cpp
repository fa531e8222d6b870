/*
 * Wraps a payload and its version under an Ed25519 signature and checks such packages with
 * libsodium before handing the payload to the dynamic loader. vh_signed_verify validates size,
 * magic and the stored length, checks the signature over everything before the last 64 bytes, and
 * only then reads the version and payload; vh_signed_make writes the same layout. vh_signed_load
 * chains verify with vh_load_library_bytes, which writes the bytes into a sealed memfd and opens
 * it with dlopen through /proc/self/fd.
 */
#include "host/vh_signed_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include <sodium.h>

namespace {

// No terminating NUL: the magic is compared and written as exactly 8 bytes.
const char k_magic[8] = {'V', 'T', 'S', 'I', 'G', 'N', 'E', 'D'};

// Little-endian: bytes 01 02 00 00 at `at` give 0x201 (513); callers bound `at` against the
// package size first.
uint32_t get32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(b[at + size_t(i)]);
    return v;
}

uint64_t get64(const std::string& b, size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | uint8_t(b[at + size_t(i)]);
    return v;
}

// Writes low byte first, the inverse of get32 and get64.
void put(std::string* b, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b->push_back(char((v >> (8 * i)) & 0xff));
}

bool sodium_ready() {
    // sodium_init runs once, on first use; a failure is remembered and every later verify or make
    // refuses.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

const char* vh_signed_result_text(int result) {
    switch (result) {
    case VH_SIGNED_OK: return "verified";
    case VH_SIGNED_MALFORMED: return "not a signed package";
    case VH_SIGNED_BAD_SIGNATURE: return "signature does not match";
    case VH_SIGNED_OLDER_VERSION: return "older than the version already taken";
    case VH_SIGNED_BAD_KEY: return "no usable public key";
    case VH_SIGNED_LOAD_FAILED: return "library did not load";
    default: return "unknown";
    }
}

bool vh_signed_key_from_hex(const std::string& hex, size_t bytes, std::string* key) {
    if (hex.size() != bytes * 2) return false;
    std::string out(bytes, '\0');
    size_t used = 0;
    // With no ignored characters, any non-hex character stops parsing early, so used falls below
    // bytes and the key is refused; key is written only on success.
    if (sodium_hex2bin(reinterpret_cast<unsigned char*>(&out[0]), bytes, hex.c_str(), hex.size(), nullptr, &used,
                       nullptr) != 0 ||
        used != bytes)
        return false;
    *key = out;
    return true;
}

int vh_signed_verify(const std::string& package, const std::string& public_key, uint32_t min_version,
                     uint32_t* version, std::string* payload) {
    if (public_key.size() != vh_signed_public_key_bytes) return VH_SIGNED_BAD_KEY;
    if (!sodium_ready()) return VH_SIGNED_BAD_KEY;
    // Size bounds and magic are checked before any header read; the lower bound of 24 + 64 = 88
    // bytes keeps the reads at offsets 8 and 16 inside the package.
    if (package.size() > vh_signed_max_bytes || package.size() < vh_signed_header_bytes + vh_signed_signature_bytes ||
        std::memcmp(package.data(), k_magic, sizeof k_magic) != 0)
        return VH_SIGNED_MALFORMED;
    const uint64_t length = get64(package, 16);
    // The stored length must account for every byte: a 100-byte package must say 12.
    if (length != package.size() - vh_signed_header_bytes - vh_signed_signature_bytes) return VH_SIGNED_MALFORMED;
    const size_t signed_bytes = package.size() - vh_signed_signature_bytes;
    const auto* sig = reinterpret_cast<const unsigned char*>(package.data() + signed_bytes);
    if (crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(package.data()), signed_bytes,
                                    reinterpret_cast<const unsigned char*>(public_key.data())) != 0)
        return VH_SIGNED_BAD_SIGNATURE;
    // Only what was signed is read from here on.
    const uint32_t v = get32(package, 8);
    if (v < min_version) return VH_SIGNED_OLDER_VERSION;
    if (version) *version = v;
    // The payload starts after the 24-byte header; version and payload are written only on
    // VH_SIGNED_OK.
    if (payload) payload->assign(package, vh_signed_header_bytes, size_t(length));
    return VH_SIGNED_OK;
}

bool vh_signed_make(const std::string& payload, uint32_t version, const std::string& secret_key,
                    std::string* package) {
    if (secret_key.size() != vh_signed_secret_key_bytes || !sodium_ready()) return false;
    // The limit keeps the whole package, payload plus 88 bytes, within vh_signed_max_bytes, so
    // verify accepts its size.
    if (payload.size() > vh_signed_max_bytes - vh_signed_header_bytes - vh_signed_signature_bytes) return false;
    std::string out(k_magic, sizeof k_magic);
    put(&out, version, 4);
    // Bytes 12 to 15 are written as zero; verify does not read them, but the signature covers
    // them.
    put(&out, 0, 4);
    put(&out, payload.size(), 8);
    out += payload;
    unsigned char sig[vh_signed_signature_bytes];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(out.data()), out.size(),
                         reinterpret_cast<const unsigned char*>(secret_key.data()));
    out.append(reinterpret_cast<const char*>(sig), sizeof sig);
    *package = std::move(out);
    return true;
}

void* vh_load_library_bytes(const std::string& bytes, const std::string& name, std::string* error) {
    // The name only labels the memfd; sealing must be allowed at creation for F_ADD_SEALS to work
    // below.
    const int fd = memfd_create(name.empty() ? "vantrel-library" : name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        if (error) *error = std::string("memfd_create: ") + std::strerror(errno);
        return nullptr;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        // Short writes continue from where they stopped; a write of zero bytes, or a failure other
        // than EINTR, ends the load and closes the memfd.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (error) *error = std::string("write: ") + std::strerror(errno);
            close(fd);
            return nullptr;
        }
        done += size_t(n);
    }
    // Sealed: nobody (this process included) can change the bytes any more.
    if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        if (error) *error = std::string("sealing: ") + std::strerror(errno);
        close(fd);
        return nullptr;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    // RTLD_NOW resolves every symbol now, so a library with unresolved symbols fails here rather
    // than at a later call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle && error) {
        const char* why = dlerror();
        *error = why ? why : "dlopen failed";
    }
    // The loader knows a loaded object by the name it was opened under. Were
    // the descriptor closed, the next load would get the same number, so the
    // same /proc/self/fd name, and be handed the library loaded before instead
    // of its own bytes: a loaded library keeps its descriptor for good.
    if (!handle) close(fd);
    return handle;
}

void* vh_signed_load(const std::string& package, const std::string& public_key, uint32_t min_version,
                     uint32_t* version, int* result, std::string* error) {
    std::string payload;
    uint32_t v = 0;
    const int r = vh_signed_verify(package, public_key, min_version, &v, &payload);
    if (r != VH_SIGNED_OK) {
        if (result) *result = r;
        if (error) *error = vh_signed_result_text(r);
        return nullptr;
    }
    // On failure here, error already holds the memfd, sealing or dlopen reason, not a result text.
    void* handle = vh_load_library_bytes(payload, "vantrel-signed", error);
    if (result) *result = handle ? VH_SIGNED_OK : VH_SIGNED_LOAD_FAILED;
    // version is set only when the library loaded.
    if (handle && version) *version = v;
    return handle;
}
