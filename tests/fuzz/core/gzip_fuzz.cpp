// Inflater fuzz target: any input must be refused or inflated without an
// over-read or over-write, and whatever zlib inflates must inflate to the
// same bytes here.
#include "engine/core/zor_gzip.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr int32_t cap = 1 << 18;
    static std::vector<uint8_t> ours(cap), peer(cap);

    // A destination of a size picked by the input, so the limit is exercised.
    const int32_t limit = size > 0 ? int32_t((uint32_t(data[size - 1]) * 1031u) % cap) : 0;
    std::vector<uint8_t> small(static_cast<size_t>(limit));
    int32_t produced = -1;
    int rc = zor_gzip_inflate(data, int32_t(size), small.data(), limit, &produced);
    if (rc == ZOR_GZIP_OK && (produced < 0 || produced > limit)) std::abort();
    if (rc != ZOR_GZIP_OK && produced != 0) std::abort();

    rc = zor_gzip_inflate(data, int32_t(size), ours.data(), cap, &produced);

    z_stream s{};
    if (inflateInit2(&s, 15 + 16) != Z_OK) return 0;
    s.next_in = const_cast<Bytef*>(data);
    s.avail_in = uInt(size);
    s.next_out = peer.data();
    s.avail_out = uInt(cap);
    const int zr = inflate(&s, Z_FINISH);
    const size_t zn = s.total_out;
    inflateEnd(&s);
    if (zr == Z_STREAM_END) {
        if (rc != ZOR_GZIP_OK || size_t(produced) != zn) std::abort();
        if (std::memcmp(ours.data(), peer.data(), zn) != 0) std::abort();
    }
    if (rc == ZOR_GZIP_OK && zor_gzip_decompress(data, int32_t(size), ours.data(), cap) != produced) std::abort();
    return 0;
}
