// The engine's codecs against their usual peers, measured in the same run:
// the inflater against zlib's inflate.
#include "benchkit.h"

#include "engine/core/zor_gzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// Mixed data: text-like runs, repeats and some noise; compresses to about a third.
bytes mixed_data(size_t n) {
    std::mt19937 rng(12345);
    static const char* words[] = {"sprite ", "texture ", "frame ", "engine ", "particle ", "layer ",
                                  "=", "{", "}", "\n", "0.25 ", "position ", "color "};
    bytes out;
    out.reserve(n + 512);
    while (out.size() < n) {
        const uint32_t r = rng() % 10;
        if (r < 6) {
            const char* w = words[rng() % 13];
            out.insert(out.end(), w, w + std::strlen(w));
        } else if (r < 8 && out.size() > 1000) {
            const size_t back = 1 + rng() % std::min<size_t>(out.size(), 20000), len = 4 + rng() % 60;
            for (size_t i = 0; i < len; ++i) out.push_back(out[out.size() - back]);
        } else {
            for (int i = 0, k = int(rng() % 24); i < k; ++i) out.push_back(uint8_t(rng()));
        }
    }
    out.resize(n);
    return out;
}

bytes gzip(const bytes& in) {
    z_stream s{};
    deflateInit2(&s, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    bytes out(deflateBound(&s, uLong(in.size())) + 64);
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = uInt(in.size());
    s.next_out = out.data();
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

void bench_inflate(size_t size, const char* name) {
    const bytes data = mixed_data(size);
    const bytes gz = gzip(data);
    bytes out(size);
    const int rounds = size > (8u << 20) ? 3 : 10;
    double ours = vbench::best_seconds([&] {
        if (zor_gzip_decompress(gz.data(), int32_t(gz.size()), out.data(), int32_t(out.size())) != int32_t(size))
            std::abort();
    }, rounds);
    if (out != data) std::abort();
    double peer = vbench::best_seconds([&] {
        z_stream s{};
        inflateInit2(&s, 31);
        s.next_in = const_cast<Bytef*>(gz.data());
        s.avail_in = uInt(gz.size());
        s.next_out = out.data();
        s.avail_out = uInt(out.size());
        if (inflate(&s, Z_FINISH) != Z_STREAM_END) std::abort();
        inflateEnd(&s);
    }, rounds);
    vbench::report(name, ours, peer, "zlib inflate", double(size) / 1e6, "MB/s");
}

}  // namespace

int main() {
    bench_inflate(1u << 20, "gzip inflate 1 MB mixed");
    bench_inflate(32u << 20, "gzip inflate 32 MB mixed");
    return 0;
}
