// CPU decoding of compressed texture data: the conversion entry's refusals,
// ETC1 against the libETC1 decoder, PVRTC blocks of known colours.
#include <gtest/gtest.h>

#include <android/ETC1/etc1.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_texture_convert.h"

namespace {

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

TEST(TexturePixels, AttachKindsAndValidity) {
    uint8_t bytes[4] = {1, 2, 3, 4};
    zor_texture_pixels none(nullptr, 4, 0, 1, 1, 1, 1, 2, GL_RGBA, GL_RGBA);
    EXPECT_FALSE(none.is_valid());
    EXPECT_EQ(none.get_gl_internal_format(), unsigned(GL_RGBA));  // GL fields always stored
    EXPECT_EQ(none.get_length(), 0);

    zor_texture_pixels copy(bytes, 4, 0, 1, 1, 1, 1, 2, GL_RGBA, GL_RGBA);
    ASSERT_TRUE(copy.is_valid());
    EXPECT_NE(copy.get_data(), bytes);
    EXPECT_EQ(0, std::memcmp(copy.get_data(), bytes, 4));

    zor_texture_pixels ref(bytes, 4, 1, 1, 1, 1, 1, 2, GL_RGBA, GL_RGBA);
    EXPECT_EQ(ref.get_data(), bytes);

    EXPECT_EQ(ref.assign(bytes, 4, 3, 1, 1, 1, 1, 2, 0, 0), 0);
    EXPECT_EQ(ref.assign(bytes, 0, 1, 1, 1, 1, 1, 2, 0, 0), 0);
    EXPECT_EQ(ref.get_data(), bytes);  // unchanged by refused assigns

    zor_texture_pixels no_format(bytes, 4, 1, 1, 1, 1, 1, 0, 0, 0);
    EXPECT_FALSE(no_format.is_valid());
}

struct refusal {
    const char* name;
    int32_t source_format;
    uint32_t side;
    int32_t length;
    uint32_t internal_format;
    int32_t target;
    std::string message;
};

TEST(TextureConvert, RefusalTable) {
    const refusal cases[] = {
        {"pvrtc4 to rgb888", 13, 8, 32, GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, 5,
         "pvrtc4 texture not support convert target format pixelformat_rgb888"},
        {"pvrtc2 to a8", 11, 16, 64, GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, 7,
         "pvrtc2 texture not support convert target format pixelformat_a8"},
        {"opaque pvrtc4 source", 12, 8, 32, GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, 2,
         "pvr texture not support convert source format pixelformat_pvrtc1_4bpp_rgb"},
        {"opaque pvrtc2 source", 10, 8, 32, GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, 2,
         "pvr texture not support convert source format pixelformat_pvrtc1_2bpp_rgb"},
        {"alpha source", 7, 8, 64, GL_ALPHA, 2, "source texture format not support"},
        {"etc1 short by one", 16, 8, 31, GL_ETC1_RGB8_OES, 5,
         "texture etc uncompress, source pixels data length not enough"},
        {"etc1 wrong internal format", 16, 8, 32, GL_RGB, 5,
         "texture etc uncompress, texture internalformat is not GL_ETC1_RGB8_OES"},
        {"pvrtc4 grid short", 13, 8, 31, GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, 2,
         "texture pvrtc uncompress, source pixels data length not enough"},
        {"pvrtc4 not power of two", 13, 12, 256, GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, 2,
         "texture pvrtc uncompress, sides must be powers of two"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = random_bytes(size_t(c.length), 7);
        zor_texture_pixels src(bytes.data(), c.length, 1, c.side, c.side, c.side, c.side, c.source_format,
                               c.internal_format, 0);
        uint8_t keep[1] = {9};
        zor_texture_pixels dst(keep, 1, 1, 1, 1, 1, 1, 7, GL_ALPHA, GL_ALPHA);
        auto r = zor_texture_pixels::convert(src, dst, c.target);
        EXPECT_EQ(r.code, -1);
        EXPECT_EQ(std::string(r.message.c_str()), c.message);
        EXPECT_EQ(dst.get_data(), keep);  // destination untouched
        EXPECT_EQ(dst.get_pixelformat(), 7);
    }
    zor_texture_pixels invalid;
    zor_texture_pixels dst;
    auto r = zor_texture_pixels::convert(invalid, dst, 5);
    EXPECT_EQ(std::string(r.message.c_str()), "source texture format not support");
}

TEST(TextureConvert, Etc1InvalidSourceRefused) {
    uint8_t bytes[32] = {};
    zor_texture_pixels src(bytes, 32, 1, 0, 8, 8, 8, 16, GL_ETC1_RGB8_OES, 0);  // image width 0
    zor_texture_pixels dst;
    auto r = zor_texture_pixels::convert(src, dst, 5);
    EXPECT_EQ(std::string(r.message.c_str()), "texture etc uncompress, source is invalidate");
    EXPECT_EQ(dst.get_data(), nullptr);
}

// Random blocks exercise both modes, the flip bit, every table row and
// differential overflow; every texel must equal libETC1's.
TEST(TextureConvert, Etc1MatchesLibEtc1) {
    const struct { uint32_t w, h; } sizes[] = {{8, 8}, {64, 32}, {4, 128}, {10, 6}};
    uint32_t seed = 1;
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        const uint32_t bw = s.w / 4, bh = s.h / 4;
        const int32_t length = int32_t(std::max<uint32_t>(bw * bh * 8, s.w * s.h / 2));
        auto blocks = random_bytes(size_t(length), seed++);
        zor_texture_pixels src(blocks.data(), length, 1, s.w, s.h, s.w, s.h, 16, GL_ETC1_RGB8_OES, 0);
        zor_texture_pixels dst;
        auto r = zor_texture_pixels::convert(src, dst, 5);
        ASSERT_EQ(r.code, 0) << r.message.c_str();
        ASSERT_EQ(uint32_t(dst.get_length()), s.w * s.h * 3);
        EXPECT_EQ(dst.get_pixelformat(), 5);
        EXPECT_EQ(dst.get_gl_internal_format(), unsigned(GL_RGB));
        EXPECT_EQ(dst.get_texture_size(), std::make_pair(s.w, s.h));

        // The peer decodes the whole-block area; texels beyond it stay zero here.
        std::vector<uint8_t> peer(size_t(s.w) * s.h * 3, 0);
        if (bw && bh) etc1_decode_image(blocks.data(), peer.data(), bw * 4, bh * 4, 3, s.w * 3);
        ASSERT_EQ(0, std::memcmp(peer.data(), dst.get_data(), peer.size()));
    }
}

TEST(TextureConvert, Etc1ExactLengthGivesRgb) {
    std::vector<uint8_t> blocks(32, 0);
    zor_texture_pixels src(blocks.data(), 32, 1, 8, 8, 8, 8, 16, GL_ETC1_RGB8_OES, 0);
    zor_texture_pixels dst;
    ASSERT_EQ(zor_texture_pixels::convert(src, dst, 5).code, 0);
    EXPECT_EQ(dst.get_length(), 192);
}

// One PVRTC block (8 bytes): modulation word, colour word (little-endian).
void put_block(std::vector<uint8_t>& data, size_t k, uint32_t mod, uint32_t colour) {
    for (int i = 0; i < 4; ++i) {
        data[k * 8 + i] = uint8_t(mod >> (8 * i));
        data[k * 8 + 4 + i] = uint8_t(colour >> (8 * i));
    }
}

std::vector<uint8_t> decode_pvrtc(const std::vector<uint8_t>& data, uint32_t w, uint32_t h, int32_t fmt) {
    zor_texture_pixels src(data.data(), int32_t(data.size()), 1, w, h, w, h, fmt, 0, 0);
    zor_texture_pixels dst;
    auto r = zor_texture_pixels::convert(src, dst, 2);
    EXPECT_EQ(r.code, 0) << r.message.c_str();
    if (r.code != 0) return {};
    EXPECT_EQ(dst.get_pixelformat(), 2);
    EXPECT_EQ(dst.get_gl_format(), unsigned(GL_RGBA));
    return std::vector<uint8_t>(dst.get_data(), dst.get_data() + dst.get_length());
}

struct pvrtc_case {
    const char* name;
    int32_t format;
    uint32_t w, h;
    uint32_t mod, colour;
    uint8_t rgba[4];
};

// Every block the same: the bilinear upscale is flat, so every texel shows
// the block's colour A (modulation 0) or B (modulation 3 = weight 8).
TEST(TextureConvert, PvrtcUniformBlocks) {
    // Colour B opaque white (0xffff), colour A opaque red 0x7c00|0x8000.
    const uint32_t red_white = 0xffffu << 16 | 0xfc00u;
    // A translucent: alpha 7, red 0xf, green 0, blue 0x8; B translucent zero.
    // B's translucent form widens A's blue once more: 16 | 2 | 1 = 19 -> 156.
    const uint32_t translucent = 0x0000u << 16 | 0x7f08u;
    const pvrtc_case cases[] = {
        {"4bpp colour A", 13, 4, 4, 0x00000000, red_white, {255, 0, 0, 255}},
        {"4bpp colour B", 13, 16, 8, 0xffffffff, red_white, {255, 255, 255, 255}},
        {"4bpp punch-through", 13, 8, 8, 0xaaaaaaaa, red_white | 1, {255, 127, 127, 0}},
        {"2bpp colour A", 11, 16, 8, 0x00000000, red_white, {255, 0, 0, 255}},
        {"2bpp colour B", 11, 32, 16, 0xffffffff, red_white, {255, 255, 255, 255}},
        {"4bpp translucent blue", 13, 8, 8, 0x00000000, translucent, {255, 0, 156, 238}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t n = size_t(zor_pvrtc_data_size(c.w, c.h, c.format == 11) / 8);
        std::vector<uint8_t> data(n * 8);
        for (size_t k = 0; k < n; ++k) put_block(data, k, c.mod, c.colour);
        auto out = decode_pvrtc(data, c.w, c.h, c.format);
        ASSERT_EQ(out.size(), size_t(c.w) * c.h * 4);
        for (size_t i = 0; i < out.size(); i += 4)
            ASSERT_EQ(0, std::memcmp(&out[i], c.rgba, 4))
                << "texel " << i / 4 << ": " << int(out[i]) << "," << int(out[i + 1]) << "," << int(out[i + 2])
                << "," << int(out[i + 3]);
    }
}

// A 4x4 image reads a 2x2 grid; the blocks are found by Morton index: one
// distinct block shows where it lands and that the picture tiles.
TEST(TextureConvert, PvrtcGridAndMortonOrder) {
    EXPECT_EQ(zor_pvrtc_data_size(4, 4, false), 32u);
    EXPECT_EQ(zor_pvrtc_data_size(8, 4, true), 32u);
    EXPECT_EQ(zor_pvrtc_data_size(32, 8, false), 128u);
    // 16 x 8 in 4bpp: a 4 x 2 grid. Block (x=2, y=1) has Morton index 5
    // (y bit 0 -> bit 0, x bit 0 -> bit 1 = 0, x >> 1 = 1 above the pair -> 4).
    std::vector<uint8_t> data(zor_pvrtc_data_size(16, 8, false));
    const uint32_t black = 0x8000u << 16 | 0x8000u, white = 0xffffu << 16 | 0xfffeu;
    for (size_t k = 0; k < 8; ++k) put_block(data, k, 0, k == 5 ? white : black);
    auto out = decode_pvrtc(data, 16, 8, 13);
    ASSERT_EQ(out.size(), 16u * 8 * 4);
    // The block's centre texel (x=10, y=6) is pure colour A of that block.
    auto at = [&](int x, int y) { return out[(size_t(y) * 16 + x) * 4]; };
    EXPECT_EQ(at(10, 6), 255);
    EXPECT_EQ(at(2, 2), 0);  // centre of block (0, 0)
    // Halfway between that centre and the next centres on the left and up.
    EXPECT_GT(at(8, 6), 0);
    EXPECT_LT(at(8, 6), 255);
    // Rows 0 and 1 lie between block rows 1 and 0 (wrapping): lit near x=10.
    EXPECT_GT(at(10, 0), 0);
}

}  // namespace
