// The engine's one byte hash: h = h * 31 + byte (taken unsigned), from 0, in
// 32-bit arithmetic. Every zor_table key and every composite cache key
// (textures, text styles, GL programs) goes through it.
#pragma once
#include <cstdint>

// Hash of n bytes; 0 when n is 0 or less (or bytes is null).
uint32_t zor_hash31(const void* bytes, int n);

// Incremental form: begin stores the hash of a first range, append continues
// it over a further range (nothing for n of 0 or less). Hashing two ranges one
// after the other equals hashing their concatenation.
void zor_hash31_begin(uint32_t& h, const void* bytes, int n);
void zor_hash31_append(uint32_t& h, const void* bytes, int n);
