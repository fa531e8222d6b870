// The inflater against gzip streams that zlib makes in the test, and against
// hand-built streams that carry one fault each.
#include "engine/core/zor_gzip.h"

#include "engine/core/zor_buffer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// Mixed data: runs of text, repeats and noise, so every code path is used.
bytes mixed_data(size_t n, uint32_t seed) {
    // Deterministic for a given seed, so a failing size reproduces.
    std::mt19937 rng(seed);
    bytes out;
    out.reserve(n);
    static const char* words[] = {"sprite ", "texture ", "frame ", "engine ", "particle ", "\n"};
    while (out.size() < n) {
        switch (rng() % 4) {
        case 0:
            // A run of up to 39 random bytes.
            for (int i = 0, k = int(rng() % 40); i < k; ++i) out.push_back(uint8_t(rng()));
            break;
        case 1: {
            const char* w = words[rng() % 6];
            out.insert(out.end(), w, w + std::strlen(w));
            break;
        }
        case 2:
            if (out.size() > 10) {
                // Looks up to 32768 bytes back, the deflate window size. The copy goes byte by
                // byte, so a distance shorter than the length yields overlapping repeats.
                size_t back = 1 + rng() % std::min<size_t>(out.size(), 32768);
                size_t len = 3 + rng() % 300;
                for (size_t i = 0; i < len; ++i) out.push_back(out[out.size() - back]);
            }
            break;
        default:
            out.insert(out.end(), rng() % 64, uint8_t('a' + rng() % 3));
        }
    }
    // The last piece may overshoot, so the result is cut to exactly n.
    out.resize(n);
    return out;
}

struct gz_options {
    int level = Z_DEFAULT_COMPRESSION;
    int strategy = Z_DEFAULT_STRATEGY;
    bool header_fields = false;  // file name, extra field, comment, header CRC
};

// One-shot gzip compression through zlib with the given level, strategy and optional header
// fields.
bytes zlib_gzip(const bytes& in, const gz_options& o) {
    z_stream s{};
    // Window bits 15 + 16 make zlib write a gzip wrapper instead of a zlib one.
    EXPECT_EQ(deflateInit2(&s, o.level, Z_DEFLATED, 15 + 16, 8, o.strategy), Z_OK);
    gz_header h{};
    char name[] = "level1.kvo";
    char comment[] = "made by the test";
    unsigned char extra[] = {'V', 'T', 2, 0, 7, 9};
    if (o.header_fields) {
        h.name = reinterpret_cast<Bytef*>(name);
        h.comment = reinterpret_cast<Bytef*>(comment);
        h.extra = extra;
        h.extra_len = sizeof extra;
        // Adds the two-byte header CRC that HeaderFaults corrupts.
        h.hcrc = 1;
        h.os = 3;
        EXPECT_EQ(deflateSetHeader(&s, &h), Z_OK);
    }
    // deflateBound plus 64 bytes of slack lets the single Z_FINISH call complete; a short buffer
    // would fail the Z_STREAM_END check.
    bytes out(deflateBound(&s, uLong(in.size())) + 64);
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = uInt(in.size());
    s.next_out = out.data();
    s.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// Passes the vectors' data and sizes; produced may be null when the count is not needed.
int inflate_into(const bytes& gz, bytes& out, int32_t* produced) {
    return zor_gzip_inflate(gz.data(), int32_t(gz.size()), out.data(), int32_t(out.size()), produced);
}

struct round_trip_case {
    const char* name;
    size_t size;
    gz_options opt;
};

void PrintTo(const round_trip_case& c, std::ostream* os) { *os << c.name; }

class GzipRoundTrip : public ::testing::TestWithParam<round_trip_case> {};

TEST_P(GzipRoundTrip, InflatesToZlibInput) {
    const round_trip_case& c = GetParam();
    // The seed follows from the size, so every case has its own data yet stays reproducible.
    const bytes data = mixed_data(c.size, uint32_t(c.size) * 7 + 1);
    const bytes gz = zlib_gzip(data, c.opt);
    // Exactly sized destination: ASan catches any write past it.
    bytes out(data.size());
    int32_t produced = -1;
    ASSERT_EQ(inflate_into(gz, out, &produced), ZOR_GZIP_OK);
    EXPECT_EQ(produced, int32_t(data.size()));
    EXPECT_EQ(out, data);
    // decompress returns the byte count and 0 on failure (see GzipFaults), so an empty result
    // could not be told apart.
    if (!data.empty()) {
        EXPECT_EQ(zor_gzip_decompress(gz.data(), int32_t(gz.size()), out.data(), int32_t(out.size())),
                  int32_t(data.size()));
    }
}

// The presets make zlib emit stored, fixed-code or dynamic-code blocks, so each decoding path of
// the inflater gets input.
gz_options stored() { return {0, Z_DEFAULT_STRATEGY, false}; }
gz_options fixed() { return {9, Z_FIXED, false}; }
gz_options dynamic() { return {6, Z_DEFAULT_STRATEGY, false}; }
gz_options huffman_only() { return {6, Z_HUFFMAN_ONLY, false}; }
gz_options rle() { return {6, Z_RLE, false}; }
gz_options named() { return {6, Z_DEFAULT_STRATEGY, true}; }

// stored_many_blocks exceeds the 65535-byte limit of one stored block and so spans several;
// dynamic_large is 1 MiB.
INSTANTIATE_TEST_SUITE_P(
    Zlib, GzipRoundTrip,
    ::testing::Values(round_trip_case{"empty_dynamic", 0, dynamic()},
                      round_trip_case{"one_byte_stored", 1, stored()},
                      round_trip_case{"stored_many_blocks", 200000, stored()},
                      round_trip_case{"fixed_small", 700, fixed()},
                      round_trip_case{"fixed_large", 150000, fixed()},
                      round_trip_case{"dynamic_small", 3000, dynamic()},
                      round_trip_case{"dynamic_large", 1 << 20, dynamic()},
                      round_trip_case{"huffman_only", 100000, huffman_only()},
                      round_trip_case{"rle", 100000, rle()},
                      round_trip_case{"header_fields", 5000, named()},
                      round_trip_case{"header_fields_stored", 40, {0, Z_DEFAULT_STRATEGY, true}}),
    [](const ::testing::TestParamInfo<round_trip_case>& i) { return std::string(i.param.name); });

// Runs of 'x' produce distance-1 matches and the "ab" stretch distance-2 matches; every 1000th
// byte breaks the run.
TEST(Gzip, LongRunsAndSmallDistances) {
    bytes data(100000, 'x');
    for (size_t i = 0; i < data.size(); i += 1000) data[i] = uint8_t(i);
    for (size_t i = 50000; i < 60000; ++i) data[i] = uint8_t("ab"[i & 1]);
    const bytes gz = zlib_gzip(data, dynamic());
    bytes out(data.size());
    int32_t produced = 0;
    ASSERT_EQ(inflate_into(gz, out, &produced), ZOR_GZIP_OK);
    EXPECT_EQ(out, data);
}

// 4000 bytes of seed-99 data, their dynamic-block gzip stream, and an exactly sized destination.
class GzipFaults : public ::testing::Test {
protected:
    bytes data = mixed_data(4000, 99);
    bytes gz = zlib_gzip(data, dynamic());
    bytes out = bytes(data.size());
};

TEST_F(GzipFaults, FlippedCrcByteIsRefused) {
    // The stream ends with the CRC-32 and then the size, each four bytes little-endian. k from 8
    // down to 5 picks the four CRC bytes, reported as index 0 to 3.
    for (size_t k = 8; k > 4; --k) {
        bytes bad = gz;
        bad[bad.size() - k] ^= 0x01;
        EXPECT_EQ(inflate_into(bad, out, nullptr), ZOR_GZIP_BAD_CRC) << "crc byte " << 8 - k;
        EXPECT_EQ(zor_gzip_decompress(bad.data(), int32_t(bad.size()), out.data(), int32_t(out.size())), 0);
    }
}

TEST_F(GzipFaults, WrongTrailerSizeIsRefused) {
    bytes bad = gz;
    // bad.size() - 4 is the low byte of the stored size; flipping 0x10 makes it 16 off.
    bad[bad.size() - 4] ^= 0x10;
    EXPECT_EQ(inflate_into(bad, out, nullptr), ZOR_GZIP_BAD_SIZE);
    EXPECT_EQ(zor_gzip_decompress(bad.data(), int32_t(bad.size()), out.data(), int32_t(out.size())), 0);
}

TEST_F(GzipFaults, EveryTruncationIsRefused) {
    // Every prefix from empty up to one byte short; an empty prefix is passed as nullptr with
    // length 0.
    for (size_t n = 0; n < gz.size(); ++n) {
        // A heap copy of exactly n bytes, so an over-read is caught.
        bytes cut(gz.begin(), gz.begin() + long(n));
        int32_t produced = -1;
        const int rc = zor_gzip_inflate(cut.empty() ? nullptr : cut.data(), int32_t(n), out.data(),
                                        int32_t(out.size()), &produced);
        ASSERT_NE(rc, ZOR_GZIP_OK) << "length " << n;
        // A failed inflate reports 0 bytes produced.
        EXPECT_EQ(produced, 0);
    }
}

TEST_F(GzipFaults, OutputPastTheLimitIsRefused) {
    for (size_t limit : {size_t(0), size_t(1), size_t(100), data.size() - 1}) {
        bytes small(limit);
        EXPECT_EQ(inflate_into(gz, small, nullptr), ZOR_GZIP_OVERFLOW) << limit;
    }
    // A stored stream is checked as well because its bytes are copied without Huffman decoding.
    const bytes st = zlib_gzip(data, stored());
    bytes small(data.size() - 1);
    EXPECT_EQ(inflate_into(st, small, nullptr), ZOR_GZIP_OVERFLOW);
}

TEST_F(GzipFaults, LargerDestinationReturnsBytesProduced) {
    // 0xEE marks the spare bytes; the one right after the data must stay unwritten.
    bytes big(data.size() + 1000, 0xEE);
    int32_t produced = 0;
    ASSERT_EQ(inflate_into(gz, big, &produced), ZOR_GZIP_OK);
    EXPECT_EQ(produced, int32_t(data.size()));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), big.begin()));
    EXPECT_EQ(big[data.size()], 0xEE);
}

TEST_F(GzipFaults, HeaderFaults) {
    bytes bad = gz;
    // Byte 2 of a gzip header is the compression method; byte 3 holds the flags.
    bad[2] = 7;  // method other than deflate
    EXPECT_EQ(inflate_into(bad, out, nullptr), ZOR_GZIP_BAD_HEADER);
    bad = gz;
    bad[3] |= 0x20;  // reserved flag
    EXPECT_EQ(inflate_into(bad, out, nullptr), ZOR_GZIP_BAD_HEADER);

    const bytes named_gz = zlib_gzip(data, named());
    ASSERT_EQ(inflate_into(named_gz, out, nullptr), ZOR_GZIP_OK);
    // The header CRC sits just before the deflate data; find it by length.
    const size_t hlen = 10 + 2 + 6 + sizeof("level1.kvo") + sizeof("made by the test") + 2;
    bad = named_gz;
    bad[hlen - 1] ^= 0x40;
    EXPECT_EQ(inflate_into(bad, out, nullptr), ZOR_GZIP_BAD_HEADER);
    // An extra field longer than the stream.
    bad = named_gz;
    // Bytes 10 and 11 are the extra-field length, little-endian; 0xFFFF claims 65535 bytes.
    bad[10] = 0xFF;
    bad[11] = 0xFF;
    EXPECT_EQ(inflate_into(bad, out, nullptr), ZOR_GZIP_TRUNCATED);
}

TEST_F(GzipFaults, DecompressToBufferWantsTheExactSize) {
    const zor_buffer src(gz.data(), int32_t(gz.size()), ZOR_BUFFER_REFX);
    zor_buffer out;
    // Any size other than the exact one, including 0 and negatives, returns -1 and leaves out
    // null.
    for (int32_t wrong : {int32_t(data.size()) - 1, int32_t(data.size()) + 1, 0, -5}) {
        EXPECT_EQ(zor_gzip_decompress_to_buffer(out, src, wrong), -1) << wrong;
        EXPECT_TRUE(out.is_null());
    }
    EXPECT_EQ(zor_gzip_decompress_to_buffer(out, zor_buffer(), int32_t(data.size())), -1);
    ASSERT_EQ(zor_gzip_decompress_to_buffer(out, src, int32_t(data.size())), 0);
    ASSERT_EQ(out.get_size(), int32_t(data.size()));
    // On success out holds its own copy of the data.
    EXPECT_STREQ(out.get_internal()->get_class_name(), "zor_buffer_hold");
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.get_data()));
}

TEST(Gzip, BadArguments) {
    uint8_t b[4];
    // A null source with nonzero length, a negative length and a null destination are refused
    // before any decoding.
    EXPECT_EQ(zor_gzip_inflate(nullptr, 10, b, 4, nullptr), ZOR_GZIP_BAD_ARGUMENT);
    EXPECT_EQ(zor_gzip_inflate(b, -1, b, 4, nullptr), ZOR_GZIP_BAD_ARGUMENT);
    EXPECT_EQ(zor_gzip_inflate(b, 4, nullptr, 4, nullptr), ZOR_GZIP_BAD_ARGUMENT);
    // An empty source makes decompress report 0.
    EXPECT_EQ(zor_gzip_decompress(b, 0, b, 4), 0);
}

// ---- hand-built streams

// Writes a DEFLATE bit stream: values LSB first, Huffman codes MSB first.
class bit_writer {
public:
    // Starts with a 10-byte gzip header (magic, deflate method, no flags), so a test writes only
    // blocks and a trailer.
    bytes out{0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 3};
    // LSB first: put(1, 2) writes a 1 bit and then a 0 bit.
    void put(uint32_t v, int n) {
        for (int i = 0; i < n; ++i) bit((v >> i) & 1);
    }
    // MSB first, as deflate sends Huffman codes.
    void code(uint32_t c, int n) {
        for (int i = n - 1; i >= 0; --i) bit((c >> i) & 1);
    }
    // Deflate's fixed literal/length table. For example, 'a' (97) becomes the 8-bit code 0x91 and
    // 258 the 7-bit code 2.
    void fixed_symbol(int sym) {
        if (sym < 144) {
            code(0x30 + sym, 8);
        } else if (sym < 256) {
            code(0x190 + sym - 144, 9);
        } else if (sym < 280) {
            code(sym - 256, 7);
        } else {
            code(0xC0 + sym - 280, 8);
        }
    }
    // Later bits start a new byte; unused bits of the partial byte stay 0.
    void align() { nbits_ = 0; }
    void bytes_out(const bytes& b) {
        align();
        out.insert(out.end(), b.begin(), b.end());
    }
    // Appends the CRC-32 and size of the expected content, little-endian.
    void trailer(const bytes& content) {
        align();
        const uint32_t crc = zor_crc32(0, content.data(), int32_t(content.size()));
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(crc >> (8 * i)));
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(content.size() >> (8 * i)));
    }

private:
    // Opens a zero byte when nbits_ is 0, ORs the bit at position nbits_, and wraps after eight
    // bits.
    void bit(uint32_t b) {
        if (nbits_ == 0) out.push_back(0);
        out.back() |= uint8_t(b << nbits_);
        nbits_ = (nbits_ + 1) & 7;
    }
    int nbits_ = 0;
};

// A writer positioned inside a final block of fixed codes.
bit_writer fixed_final_block() {
    // BFINAL = 1, then BTYPE = 1 for fixed codes.
    bit_writer w;
    w.put(1, 1);
    w.put(1, 2);
    return w;
}

// Trace: a and b are literals; then length 4 at distance 2 copies a, b, a, b from the overlapping
// source, giving ababab.
TEST(GzipHandBuilt, FixedBlockWithMatchDecodes) {
    bit_writer w = fixed_final_block();
    w.fixed_symbol('a');
    w.fixed_symbol('b');
    w.fixed_symbol(258);  // length 4
    w.code(1, 5);         // distance 2
    w.fixed_symbol(256);
    w.trailer({'a', 'b', 'a', 'b', 'a', 'b'});
    bytes out(6);
    int32_t produced = 0;
    ASSERT_EQ(inflate_into(w.out, out, &produced), ZOR_GZIP_OK);
    EXPECT_EQ(out, (bytes{'a', 'b', 'a', 'b', 'a', 'b'}));
}

TEST(GzipHandBuilt, DistanceBeforeTheStartIsRefused) {
    bit_writer w = fixed_final_block();
    w.fixed_symbol('a');
    w.fixed_symbol(257);  // length 3
    w.code(1, 5);         // distance 2, but one byte exists
    w.fixed_symbol(256);
    w.trailer({'a', 'a', 'a', 'a'});
    bytes out(64);
    EXPECT_EQ(inflate_into(w.out, out, nullptr), ZOR_GZIP_BAD_DISTANCE);
}

TEST(GzipHandBuilt, BlockTypeThreeIsRefused) {
    bit_writer w;
    w.put(1, 1);
    // BTYPE 3 is reserved in deflate; the 13 zero bits are filler.
    w.put(3, 2);
    w.put(0, 13);
    w.trailer({});
    bytes out(64);
    EXPECT_EQ(inflate_into(w.out, out, nullptr), ZOR_GZIP_BAD_BLOCK);
}

TEST(GzipHandBuilt, StoredLengthMustMatchItsComplement) {
    for (bool good : {true, false}) {
        bit_writer w;
        w.put(1, 1);
        w.put(0, 2);
        // LEN = 3 little-endian; NLEN must be its ones' complement 0xFFFC, and 0xFFFD breaks that.
        w.bytes_out({3, 0, uint8_t(good ? 0xFC : 0xFD), 0xFF, 'x', 'y', 'z'});
        w.trailer({'x', 'y', 'z'});
        bytes out(3);
        EXPECT_EQ(inflate_into(w.out, out, nullptr), good ? ZOR_GZIP_OK : ZOR_GZIP_BAD_BLOCK);
    }
}

TEST(GzipHandBuilt, UnusedFixedCodesAreRefused) {
    // The fixed table has codes for 286 and 287 but no symbols for them, and likewise distance
    // codes 30 and 31.
    for (int sym : {286, 287}) {
        bit_writer w = fixed_final_block();
        w.fixed_symbol('a');
        w.fixed_symbol(sym);
        w.code(0, 5);
        w.fixed_symbol(256);
        w.trailer({});
        bytes out(64);
        EXPECT_EQ(inflate_into(w.out, out, nullptr), ZOR_GZIP_BAD_SYMBOL) << sym;
    }
    bit_writer w = fixed_final_block();
    w.fixed_symbol('a');
    w.fixed_symbol(257);
    w.code(30, 5);  // distance code 30
    w.fixed_symbol(256);
    w.trailer({});
    bytes out(64);
    EXPECT_EQ(inflate_into(w.out, out, nullptr), ZOR_GZIP_BAD_SYMBOL);
}

TEST(GzipHandBuilt, DynamicRepeatPastTheCountIsRefused) {
    bit_writer w;
    w.put(1, 1);
    w.put(2, 2);
    w.put(0, 5);   // 257 literal/length codes
    w.put(0, 5);   // 1 distance code
    w.put(15, 4);  // all 19 code-length code lengths
    // Code-length code: symbols 18 and 1 of length 1, the rest 0.
    for (int i = 0; i < 19; ++i) {
        // The order in which deflate sends the code-length code lengths.
        const int sym = std::vector<int>{16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15}[i];
        w.put(sym == 18 || sym == 1 ? 1 : 0, 3);
    }
    // Symbol 1 has code 0, symbol 18 code 1. Three runs of 138 zeros pass 258.
    for (int i = 0; i < 3; ++i) {
        // Symbol 18 repeats zeros 11 + extra times, so 127 gives 138. Three runs make 414, more
        // than the 258 lengths declared.
        w.code(1, 1);
        w.put(127, 7);
    }
    w.trailer({});
    bytes out(64);
    EXPECT_EQ(inflate_into(w.out, out, nullptr), ZOR_GZIP_BAD_TREE);
}

TEST(Gzip, Crc32KnownValue) {
    const char* s = "123456789";
    // 0xCBF43926 is the standard CRC-32 check value for "123456789"; passing a previous result
    // continues the checksum.
    EXPECT_EQ(zor_crc32(0, s, 9), 0xCBF43926u);
    EXPECT_EQ(zor_crc32(zor_crc32(0, s, 4), s + 4, 5), 0xCBF43926u);
    // A null pointer yields 0 here even with a nonzero length.
    EXPECT_EQ(zor_crc32(0, nullptr, 5), 0u);
}

}  // namespace
