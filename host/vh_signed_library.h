// Loading code that came over the network, only when its maker signed it:
// Ed25519 signatures checked with libsodium, and the library loaded from the
// very bytes that were checked (a sealed memfd opened with dlopen through
// /proc/self/fd/N), so no file on disk can be swapped between the check and
// the load.
//
// A signed package is
//   "VTSIGNED" (8 bytes) | version (uint32, little-endian) | 4 zero bytes |
//   payload length (uint64, little-endian) | payload |
//   Ed25519 signature (64 bytes) over everything before it.
// The version is part of what is signed, so an older package cannot be
// relabelled as a newer one; callers refuse versions below the highest they
// accepted before.
#pragma once

#include <cstdint>
#include <string>

constexpr size_t vh_signed_public_key_bytes = 32;
constexpr size_t vh_signed_secret_key_bytes = 64;  // seed followed by the public key
constexpr size_t vh_signed_signature_bytes = 64;
constexpr size_t vh_signed_header_bytes = 24;
// Larger packages are refused before any check.
constexpr size_t vh_signed_max_bytes = 64u << 20;

enum vh_signed_result {
    VH_SIGNED_OK = 0,
    VH_SIGNED_MALFORMED = 1,      // not a package, cut, or too large
    VH_SIGNED_BAD_SIGNATURE = 2,  // not signed by the key (or changed since)
    VH_SIGNED_OLDER_VERSION = 3,  // signed, but below the lowest version taken
    VH_SIGNED_BAD_KEY = 4,        // the public key is not 32 bytes
    VH_SIGNED_LOAD_FAILED = 5,    // verified, but the library did not load
};

const char* vh_signed_result_text(int result);

// Parses the hexadecimal form of a key (any case); false unless it holds
// exactly `bytes` bytes.
bool vh_signed_key_from_hex(const std::string& hex, size_t bytes, std::string* key);

// Checks the package against the public key and the lowest acceptable
// version; on success gives the version and the payload.
int vh_signed_verify(const std::string& package, const std::string& public_key, uint32_t min_version,
                     uint32_t* version, std::string* payload);

// Makes a package (the signing tool; the secret key is libsodium's 64 bytes).
bool vh_signed_make(const std::string& payload, uint32_t version, const std::string& secret_key,
                    std::string* package);

// Loads a shared library from bytes in memory: a memfd holding them, sealed
// against every change, then dlopen of /proc/self/fd/N (RTLD_NOW | RTLD_LOCAL).
// Answers the dlopen handle, or null with a reason.
void* vh_load_library_bytes(const std::string& bytes, const std::string& name, std::string* error);

// Verify, then load: the handle of the verified payload, or null with the
// result code (and dlerror's text for VH_SIGNED_LOAD_FAILED) in error.
void* vh_signed_load(const std::string& package, const std::string& public_key, uint32_t min_version,
                     uint32_t* version, int* result, std::string* error);
