// XXTEA (Corrected Block TEA) and the account request's encrypted block.
//
// The cipher is keyed by the application key that the game passes at run
// time and that ships inside every copy of the game, so the encrypted block
// is obfuscation of the request body only, never protection: the transport's
// TLS is what keeps requests private.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The published routine, in place: n > 1 encrypts n words, n < -1 decrypts
// -n words, other n do nothing.
void acct_btea(uint32_t* v, int n, const uint32_t key[4]);

// The 16-byte cipher key of an application key: its first bytes (at most 16,
// as many as the key has characters), zero-filled, read as four
// little-endian words. The key must be ASCII (the caller checks).
void acct_cipher_key(const std::string& app_key, uint32_t key[4]);

// The encrypted block of data: padded with zeros to a multiple of 4 bytes
// and, when that makes more than one word, encrypted as little-endian words.
// Empty data gives an empty block.
std::string acct_encode(const std::string& data, const uint32_t key[4]);
