/*
 * Computes the byte hash; begin and the one-shot form start from 0 and call append, which folds
 * each byte into the running value.
 */
#include "engine/core/zor_hash.h"

void zor_hash31_append(uint32_t& h, const void* bytes, int n) {
    if (!bytes || n <= 0) return;
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    uint32_t v = h;
    // Wraps modulo 2^32; for example, bytes 'a','b' give 97*31 + 98 = 3105.
    for (int i = 0; i < n; ++i) v = v * 31u + p[i];
    h = v;
}

void zor_hash31_begin(uint32_t& h, const void* bytes, int n) {
    h = 0;
    zor_hash31_append(h, bytes, n);
}

uint32_t zor_hash31(const void* bytes, int n) {
    uint32_t h = 0;
    zor_hash31_append(h, bytes, n);
    return h;
}
