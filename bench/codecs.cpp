// The engine's codecs against their usual peers, measured in the same run:
// the inflater against zlib's inflate, MD5 against OpenSSL's, Base64 against
// OpenSSL's block codec, and the "kvo" reader against msgpack unpacking the
// same records.
#include "benchkit.h"

#include "engine/core/zor_base64.h"
#include "engine/core/zor_buffer.h"
#include "engine/core/zor_data.h"
#include "engine/core/zor_gzip.h"
#include "engine/core/zor_md5.h"
#include "engine/core/zor_memorystream.h"
#include "engine/core/zorcstring.h"

#include <msgpack.h>
#include <openssl/evp.h>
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
    // The fixed seed makes every call with the same n return the same bytes, so the inflate test
    // data does not change between runs.
    std::mt19937 rng(12345);
    static const char* words[] = {"sprite ", "texture ", "frame ", "engine ", "particle ", "layer ",
                                  "=", "{", "}", "\n", "0.25 ", "position ", "color "};
    bytes out;
    out.reserve(n + 512);
    while (out.size() < n) {
        // r falls in 0..9. Values 0-5 (60%) add a word. Values 6-7 copy earlier output, but only
        // once more than 1000 bytes exist; before that they fall through to noise. The rest add
        // 0-23 random bytes.
        const uint32_t r = rng() % 10;
        if (r < 6) {
            const char* w = words[rng() % 13];
            out.insert(out.end(), w, w + std::strlen(w));
        } else if (r < 8 && out.size() > 1000) {
            // back is 1..min(size, 20000) and len is 4..63. The source index is re-read after each
            // push_back, so the copy may overlap itself: back = 1, len = 10 repeats the last byte
            // ten times.
            const size_t back = 1 + rng() % std::min<size_t>(out.size(), 20000), len = 4 + rng() % 60;
            for (size_t i = 0; i < len; ++i) out.push_back(out[out.size() - back]);
        } else {
            for (int i = 0, k = int(rng() % 24); i < k; ++i) out.push_back(uint8_t(rng()));
        }
    }
    // The loop can overshoot n by up to one word, one copy or 23 noise bytes; resize trims the
    // result to exactly n.
    out.resize(n);
    return out;
}

// The buffer is sized from deflateBound plus 64, so one Z_FINISH call finishes the stream and
// total_out is the whole compressed length.
bytes gzip(const bytes& in) {
    z_stream s{};
    // windowBits 31 is 15 plus 16, which makes zlib write a gzip header and trailer rather than a
    // zlib wrapper.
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
    // Inputs over 8 MiB (the 32 MiB run) get 3 rounds; smaller ones get 10.
    const int rounds = size > (8u << 20) ? 3 : 10;
    // The call must return exactly size decompressed bytes; any other count aborts the benchmark.
    double ours = vbench::best_seconds([&] {
        if (zor_gzip_decompress(gz.data(), int32_t(gz.size()), out.data(), int32_t(out.size())) != int32_t(size))
            std::abort();
    }, rounds);
    // Our output is checked before the peer's rounds write the same buffer again.
    if (out != data) std::abort();
    double peer = vbench::best_seconds([&] {
        z_stream s{};
        // windowBits 31 expects the gzip wrapper that gzip() wrote. The stream is set up and torn
        // down inside each round, so zlib's setup cost is timed too.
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

bytes random_bytes(size_t n) {
    // This seed differs from mixed_data's, and these bytes are incompressible.
    std::mt19937 rng(99);
    bytes out(n);
    for (auto& b : out) b = uint8_t(rng());
    return out;
}

void bench_md5(size_t size, const char* name) {
    const bytes data = random_bytes(size);
    uint8_t peer_digest[16];
    zor_md5 ours_digest;
    // Small inputs are hashed reps = 1 MiB / size times per round to keep timer overhead small.
    // For size 64, that is 16384 digests per round across 2000 rounds.
    const int rounds = size < 4096 ? 2000 : 5;
    const int reps = size < 4096 ? int((1u << 20) / size) : 1;
    double ours = vbench::best_seconds([&] {
        for (int i = 0; i < reps; ++i) ours_digest.compute(data.data(), int32_t(size));
    }, rounds);
    double peer = vbench::best_seconds([&] {
        for (int i = 0; i < reps; ++i) {
            unsigned int len = 0;
            EVP_Digest(data.data(), size, peer_digest, &len, EVP_md5(), nullptr);
        }
    }, rounds);
    // Only the last digest from each side is compared, after all timing is done.
    if (ours_digest != zor_md5(peer_digest)) std::abort();
    // The work per round is size * reps bytes; for 64-byte blocks that is 64 * 16384 = 1,048,576.
    vbench::report(name, ours, peer, "OpenSSL MD5", double(size) * reps / 1e6, "MB/s");
}

void bench_base64(size_t size) {
    const bytes data = random_bytes(size);
    // EVP_EncodeBlock writes 4 characters per 3 input bytes (rounded up) plus a NUL. For 16 MiB
    // that is 4 * 5592406 + 1 = 22,369,625 bytes.
    bytes peer_text(4 * ((size + 2) / 3) + 1);
    zorcstring text;
    double ours = vbench::best_seconds([&] { text = zor_base64_encode(data.data(), int32_t(size)); });
    double peer = vbench::best_seconds([&] {
        vbench::keep(EVP_EncodeBlock(peer_text.data(), data.data(), int(size)));
    });
    // Only our text's length is compared, so the peer's trailing NUL is ignored.
    if (std::memcmp(text.c_str(), peer_text.data(), size_t(text.get_length())) != 0) std::abort();
    vbench::report("base64 encode 16 MB", ours, peer, "EVP_EncodeBlock", double(size) / 1e6, "MB/s");

    // EVP_DecodeBlock writes 3 bytes for every 4-character group, padding included. 16 MiB is 1
    // mod 3, so its last group yields 2 extra bytes; size + 3 holds them.
    bytes back(size + 3);
    zor_buffer decoded;
    ours = vbench::best_seconds([&] { decoded = zor_base64_decode(text.c_str(), text.get_length()); });
    peer = vbench::best_seconds([&] {
        vbench::keep(EVP_DecodeBlock(back.data(), peer_text.data(), text.get_length()));
    });
    if (decoded.get_size() != int32_t(size) || std::memcmp(decoded.get_data(), data.data(), size) != 0) std::abort();
    // The decode rate is measured over the encoded text's length, which is the input of this step.
    vbench::report("base64 decode 16 MB", ours, peer, "EVP_DecodeBlock", double(text.get_length()) / 1e6, "MB/s");
}

// The same records as a "kvo" image and as msgpack: an array of emitter-like
// tables, each with named floats, integers, a string and a short array.
struct record_images {
    // The "kvo" image as the engine's reader consumes it.
    bytes kvo;
    // Initialised in make_records and destroyed at the end of bench_kvo; record_images has no
    // destructor of its own.
    msgpack_sbuffer mp;
};

// Writes tag 0xC1, then a single length byte, so only lengths up to 255 fit; the keys here are at
// most 18 characters.
void kvo_string(bytes& out, const char* s) {
    const size_t n = std::strlen(s);
    out.push_back(0xC1);
    out.push_back(uint8_t(n));
    out.insert(out.end(), s, s + n);
}

// The tag's low 4 bits mark which of v's 4 little-endian bytes are nonzero, and only those bytes
// follow. For v = 13, 0xE0 | 1 is followed by 0x0D; for v = 0 only the tag is written. Callers
// pass 0xF0 before array counts, 0xE0 before table entry counts, 0xA0 for float bits and 0x60 for
// integers.
void kvo_u32(bytes& out, uint8_t high, uint32_t v) {
    uint8_t mask = 0;
    for (int i = 0; i < 4; ++i)
        if ((v >> (8 * i)) & 0xFF) mask |= uint8_t(1u << i);
    out.push_back(uint8_t(high | mask));
    for (int i = 0; i < 4; ++i)
        if (mask & (1u << i)) out.push_back(uint8_t(v >> (8 * i)));
}

void make_records(record_images& img, int count) {
    static const char* float_keys[] = {"particleLifespan", "speed", "speedVariance", "angle", "angleVariance",
                                       "gravityx", "gravityy", "startParticleSize", "finishParticleSize",
                                       "rotationStart"};
    std::mt19937 rng(5);
    // Both images start with a top-level array of count records.
    img.kvo = {'k', 'v', 'o', 0};
    kvo_u32(img.kvo, 0xF0, uint32_t(count));
    msgpack_sbuffer_init(&img.mp);
    msgpack_packer pk;
    msgpack_packer_init(&pk, &img.mp, msgpack_sbuffer_write);
    msgpack_pack_array(&pk, size_t(count));
    for (int r = 0; r < count; ++r) {
        // 13 entries: 10 floats plus maxParticles, textureFileName and colors, matching the
        // msgpack map size.
        kvo_u32(img.kvo, 0xE0, 13);
        msgpack_pack_map(&pk, 13);
        for (const char* k : float_keys) {
            // Each value is drawn once and written to both images, so the two carry identical
            // data; the kvo side stores the float's raw bits.
            const float f = float(rng() % 100000) / 37.0f;
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            kvo_string(img.kvo, k);
            kvo_u32(img.kvo, 0xA0, bits);
            msgpack_pack_str_with_body(&pk, k, std::strlen(k));
            msgpack_pack_float(&pk, f);
        }
        const uint32_t particles = rng() % 2000;
        kvo_string(img.kvo, "maxParticles");
        kvo_u32(img.kvo, 0x60, particles);
        // The literal lengths 12, 15, 17 and 6 equal the lengths of their strings.
        msgpack_pack_str_with_body(&pk, "maxParticles", 12);
        msgpack_pack_int32(&pk, int32_t(particles));
        kvo_string(img.kvo, "textureFileName");
        kvo_string(img.kvo, "fire_particle.png");
        msgpack_pack_str_with_body(&pk, "textureFileName", 15);
        msgpack_pack_str_with_body(&pk, "fire_particle.png", 17);
        kvo_string(img.kvo, "colors");
        kvo_u32(img.kvo, 0xF0, 4);
        msgpack_pack_str_with_body(&pk, "colors", 6);
        msgpack_pack_array(&pk, 4);
        for (int c = 0; c < 4; ++c) {
            const uint32_t v = rng() % 256;
            kvo_u32(img.kvo, 0x60, v);
            msgpack_pack_int32(&pk, int32_t(v));
        }
    }
}

void bench_kvo() {
    record_images img;
    make_records(img, 40000);
    // The buffer is built once, outside the timing, over img.kvo's bytes.
    const zor_buffer buffer(img.kvo.data(), int32_t(img.kvo.size()), ZOR_BUFFER_REFX);
    double ours = vbench::best_seconds([&] {
        // A fresh stream and value each round, so both parsing and freeing the result are timed.
        zor_memorystream s(buffer);
        zor_data v;
        if (zor_data::read_kvo(v, &s) != 0 || v.get_array()->get_count() != 40000) std::abort();
    });
    double peer = vbench::best_seconds([&] {
        msgpack_unpacked u;
        msgpack_unpacked_init(&u);
        size_t off = 0;
        // The whole image is one msgpack array, unpacked in a single call starting at offset 0; u
        // is destroyed within the round, matching our side's freeing.
        if (msgpack_unpack_next(&u, img.mp.data, img.mp.size, &off) != MSGPACK_UNPACK_SUCCESS) std::abort();
        if (u.data.via.array.size != 40000) std::abort();
        msgpack_unpacked_destroy(&u);
    });
    char name[64];
    std::snprintf(name, sizeof name, "kvo read %.1f MB (40000 tables)", double(img.kvo.size()) / 1e6);
    // Both rates are over the kvo image's size, so the ratio is the time ratio.
    vbench::report(name, ours, peer, "msgpack unpack", double(img.kvo.size()) / 1e6, "MB/s");
    // Printed so the two image sizes can be compared, since both rates use the kvo size.
    std::printf("%-40s msgpack image %.1f MB\n", "", double(img.mp.size) / 1e6);
    msgpack_sbuffer_destroy(&img.mp);
}

}  // namespace

int main() {
    // The two gzip sizes take different round counts, set in bench_inflate; md5 runs once on a
    // large buffer and once on 64-byte blocks.
    bench_inflate(1u << 20, "gzip inflate 1 MB mixed");
    bench_inflate(32u << 20, "gzip inflate 32 MB mixed");
    bench_md5(16u << 20, "md5 16 MB");
    bench_md5(64, "md5 64-byte blocks");
    bench_base64(16u << 20);
    bench_kvo();
    return 0;
}
