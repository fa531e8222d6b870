// Texture containers on Mesa: fixtures written here (zlib, libETC1 blocks),
// each loaded by its reader, drawn into a framebuffer and read back; the
// refusal table; paths forced by capability overrides.
#include <gtest/gtest.h>

#include <android/ETC1/etc1.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/zor_bitmap_interface.h"
#include "engine/graphics/zor_bitmap.h"
#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_glcapability.h"
#include "engine/graphics/zor_texture_convert.h"
#include "engine/core/zor_file.h"
#include "engine/graphics/zor_texture.h"
#include "engine/graphics/zor_texture_readers.h"
#include "folder_files.h"
#include "gl_harness.h"

namespace {

using bytes = std::vector<uint8_t>;

// ---- fixture writers -------------------------------------------------------------

void put16le(bytes& b, size_t at, uint32_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); }
// Writes the four bytes of v lowest first, so 0x11223344 lands as 44 33 22 11; b must already
// reach at + 4, because nothing here grows it.
void put32le(bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
// Big-endian counterpart of put16le, used by the PKM and CCZ headers: 0x1234 lands as 12 34, and
// any bits above 16 are dropped.
void put16be(bytes& b, size_t at, uint32_t v) { b[at] = uint8_t(v >> 8), b[at + 1] = uint8_t(v); }
// Highest byte first, so 0x11223344 lands as 11 22 33 44.
void put32be(bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

// compressBound gives the worst-case output size, compress overwrites n with the real stream
// length, and the resize trims the spare tail, so the result is exactly one zlib stream.
bytes deflate_bytes(const bytes& in) {
    uLongf n = compressBound(uLong(in.size()));
    bytes out(n);
    compress(out.data(), &n, in.data(), uLong(in.size()));
    out.resize(n);
    return out;
}

// A picture with gradients and hard edges so that misplaced rows show.
bytes picture_rgba(uint32_t w, uint32_t h, uint32_t seed) {
    // Red ramps across the width and green down the height (x = w - 1 gives 255), blue flips
    // between 200 and 30 on every 4 x 4 cell, and alpha is 128 plus 0..127 from the seeded
    // generator, so every seed gives the same picture and a shifted row or column changes bytes.
    bytes px(size_t(w) * h * 4);
    std::mt19937 rng(seed);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            // The w > 1 guard keeps a one-texel-wide picture from dividing by zero.
            p[0] = uint8_t(x * 255 / (w > 1 ? w - 1 : 1));
            p[1] = uint8_t(y * 255 / (h > 1 ? h - 1 : 1));
            p[2] = uint8_t(((x / 4 + y / 4) & 1) ? 200 : 30);
            p[3] = uint8_t(128 + (rng() & 127));
        }
    return px;
}

// Drops the fourth byte of each texel: 16 RGBA bytes become 12 RGB bytes, the layout libETC1 is
// given below.
bytes rgb_of(const bytes& rgba) {
    bytes out(rgba.size() / 4 * 3);
    for (size_t i = 0; i < rgba.size() / 4; ++i) std::memcpy(&out[i * 3], &rgba[i * 4], 3);
    return out;
}

// Pixel size 3 and stride w * 3 match rgb_of's output; ETC1 stores each 4 x 4 block in 8 bytes, so
// 64 x 64 gives 256 blocks and 2048 bytes.
bytes etc1_encode(const bytes& rgb, uint32_t w, uint32_t h) {
    bytes out(etc1_get_encoded_data_size(w, h));
    etc1_encode_image(rgb.data(), w, h, 3, w * 3, out.data());
    return out;
}

// ETC1 is lossy, so the expected pixels come from decoding the very blocks the file carries, not
// from the source picture.
bytes etc1_decode(const bytes& blocks, uint32_t w, uint32_t h) {
    bytes out(size_t(w) * h * 3);
    etc1_decode_image(blocks.data(), out.data(), w, h, 3, w * 3);
    return out;
}

// Builds a 64-byte "tex" header (pixel id at 36, flags at 39, image sides at 40 and 42, texture
// sides at 44 and 46, key at 48..55, unpacked length at 56, stored length at 60), then the body; a
// high flag nibble of 1 scrambles with the key and a low nibble of 1 deflates.
bytes tex_file(int id, uint32_t iw, uint32_t ih, uint32_t tw, uint32_t th, const bytes& payload, uint8_t flags,
               uint64_t key = 0) {
    bytes body = payload;
    // Byte i is XORed with key byte i & 7, so the key repeats every 8 bytes; scrambling happens
    // before deflating, so a reader has to inflate first and unscramble second to get the payload
    // back.
    if (flags >> 4 == 1)
        for (size_t i = 0; i < body.size(); ++i) body[i] ^= uint8_t(key >> (8 * (i & 7)));
    if ((flags & 15) == 1) body = deflate_bytes(body);
    bytes f(64, 0);
    std::memcpy(f.data(), "tex\0", 4);
    f[36] = uint8_t(id);
    f[39] = flags;
    put16le(f, 40, iw), put16le(f, 42, ih), put16le(f, 44, tw), put16le(f, 46, th);
    for (int i = 0; i < 8; ++i) f[48 + i] = uint8_t(key >> (8 * i));
    // Offset 56 holds the length before scrambling and deflating, while offset 60 holds what
    // actually follows the header; the refusal cases damage these two separately.
    put32le(f, 56, uint32_t(payload.size()));
    put32le(f, 60, uint32_t(body.size()));
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

// Colour and alpha planes are joined first and deflated as one stream; byte 6 marks deflation, and
// the sides go twice, little-endian, from byte 12.
bytes tex1_file(uint32_t w, uint32_t h, const bytes& colour, const bytes& alpha, bool deflated) {
    bytes payload = colour;
    payload.insert(payload.end(), alpha.begin(), alpha.end());
    if (deflated) payload = deflate_bytes(payload);
    bytes f(20, 0);
    std::memcpy(f.data(), "tex1", 4);
    f[6] = deflated ? 1 : 0;
    f[8] = 16;
    f[10] = 16;
    put16le(f, 12, w), put16le(f, 14, h), put16le(f, 16, w), put16le(f, 18, h);
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

// All PKM fields are big-endian: the sides rounded up to a multiple of 4 at 4 and 6 (18 becomes
// (18 + 3) & ~3 = 20), then the real sides at 8 and 10, then the raw ETC1 blocks.
bytes pkm_file(uint32_t w, uint32_t h, const bytes& blocks) {
    bytes f(12, 0);
    std::memcpy(f.data(), "PKM ", 4);
    put16be(f, 4, (w + 3) & ~3u), put16be(f, 6, (h + 3) & ~3u), put16be(f, 8, w), put16be(f, 10, h);
    f.insert(f.end(), blocks.begin(), blocks.end());
    return f;
}

// Header is 52 bytes long and stores its own size first; height comes before width, then type at
// 16, data length at 20, alpha mask at 40 and the "PVR!" tag at 44, with the data right after.
bytes pvr_file(uint32_t w, uint32_t h, uint32_t type, uint32_t alpha_mask, const bytes& data) {
    bytes f(52, 0);
    put32le(f, 0, 52);
    put32le(f, 4, h), put32le(f, 8, w), put32le(f, 16, type), put32le(f, 20, uint32_t(data.size()));
    put32le(f, 40, alpha_mask);
    std::memcpy(&f[44], "PVR!", 4);
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// Header is 128 bytes: the magic, 124 at offset 4, height at 12, width at 16, level count at 28
// and the four-character code at 84; the block data follows.
bytes dds_file(uint32_t w, uint32_t h, uint32_t mips, const char* fourcc, const bytes& data) {
    bytes f(128, 0);
    std::memcpy(f.data(), "DDS ", 4);
    put32le(f, 4, 124), put32le(f, 12, h), put32le(f, 16, w), put32le(f, 28, mips);
    std::memcpy(&f[84], fourcc, 4);
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// Header is 16 bytes, with bytes 4..5 left as 0 and the inflated length big-endian at 12; the
// whole inner file follows as one zlib stream.
bytes ccz_file(const bytes& inner) {
    bytes z = deflate_bytes(inner);
    bytes f(16, 0);
    std::memcpy(f.data(), "CCZ!", 4);
    put16be(f, 6, 2);  // version 2 in the low byte, byte 6 is 0
    put32be(f, 12, uint32_t(inner.size()));
    f.insert(f.end(), z.begin(), z.end());
    return f;
}

// Every fixture goes to the readers through this wrapper; the size is narrowed to int32_t, which
// the fixtures here stay far below.
zor_buffer buf(const bytes& b) { return zor_buffer(b.data(), int32_t(b.size()), ZOR_BUFFER_COPY); }

// ---- drawing a texture back into bytes -----------------------------------------------

// Draws the texture's GL names 1:1 into a w x h framebuffer of the main
// context (through its texture coordinate map, as every drawer does) and
// reads it back as RGBA, top row first. With two names the
// second plane's red becomes alpha.
bytes draw_back(const zor_texture2d& t, uint32_t w, uint32_t h) {
    // The place uniform holds the origin in xy and the extent in zw; p in -1..1 is mapped to 0..1
    // and then into that rectangle.
    static const char* vs =
        "attribute vec2 p; varying vec2 uv; uniform vec4 place;"
        "void main(){ uv = place.xy + (p * 0.5 + 0.5) * place.zw; gl_Position = vec4(p, 0.0, 1.0); }";
    // When two is set, the second plane is sampled on the same coordinates and its red channel
    // replaces alpha, which is how split colour and alpha planes are merged for comparison.
    static const char* fs =
        "precision mediump float; varying vec2 uv; uniform sampler2D c; uniform sampler2D a; uniform float two;"
        "void main(){ vec4 k = texture2D(c, uv); if (two > 0.5) k.a = texture2D(a, uv).r; gl_FragColor = k; }";
    // Compile and link status go unchecked; a broken program would show up as wrong pixels in
    // same_pixels.
    auto shader = [](GLenum type, const char* src) {
        GLuint s = glCreateShader(type);
        glShaderSource(s, 1, &src, nullptr);
        glCompileShader(s);
        return s;
    };
    GLuint prog = glCreateProgram();
    GLuint v = shader(GL_VERTEX_SHADER, vs), f = shader(GL_FRAGMENT_SHADER, fs);
    glAttachShader(prog, v);
    glAttachShader(prog, f);
    // Fixing p to attribute 0 must come before linking, to take effect; glVertexAttribPointer(0,
    // ...) below relies on it.
    glBindAttribLocation(prog, 0, "p");
    glLinkProgram(prog);
    GLuint target = 0, fbo = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    // The target gets RGBA storage with no data; it exists only to be drawn into and read back.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(w), GLsizei(h), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    // Viewport equal to the target size gives one fragment per texel, so a texture drawn at its
    // own size lands 1:1.
    glViewport(0, 0, GLsizei(w), GLsizei(h));
    // With blending off, the sampled alpha is written as is instead of mixing with whatever the
    // target held.
    glDisable(GL_BLEND);
    glUseProgram(prog);
    // Unit 1 is bound first so that unit 0 is left active; a single-plane texture passes name 0
    // here, and two stays 0 so that unit is not read.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, t.get_texture_name(1));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, t.get_texture_name(0));
    glUniform1i(glGetUniformLocation(prog, "c"), 0);
    glUniform1i(glGetUniformLocation(prog, "a"), 1);
    glUniform1f(glGetUniformLocation(prog, "two"), t.get_texture_name(1) ? 1.0f : 0.0f);
    // Texture coordinates 0..1 of the texture, where its texels are (its
    // rectangle of a page when it is in the image atlas).
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    // map_uv rewrites both values in place; mapping the corners (0,0) and (1,1) gives the texel
    // rectangle, so an atlas entry mapped to u 0.5..0.75 gets extent 0.25.
    t.map_uv(u0, v0);
    t.map_uv(u1, v1);
    glUniform4f(glGetUniformLocation(prog, "place"), u0, v0, u1 - u0, v1 - v0);
    // Flipped vertically so that row 0 of the result is row 0 of the texture.
    const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    // With no array buffer bound, glVertexAttribPointer reads the quad straight from client
    // memory.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    bytes out(size_t(w) * h * 4);
    // Alignment 1 keeps each row exactly w * 4 bytes with no padding, matching the flat vector
    // out.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    // Everything made for the draw is deleted here, so repeated calls in one test leave no GL
    // objects behind.
    glDisableVertexAttribArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &target);
    glDeleteProgram(prog);
    glDeleteShader(v);
    glDeleteShader(f);
    // Resets the engine's cached GL state after the raw calls above changed the program, texture
    // units, buffers and framebuffer behind it.
    zor_gl_reset_context_cache();
    return out;
}

::testing::AssertionResult same_pixels(const bytes& got, const bytes& want, int tolerance = 0) {
    // Stops at the first byte off by more than tolerance and reports both the byte index and its
    // texel (byte 10 is texel 2), so one message pins down where a picture goes wrong.
    if (got.size() != want.size()) return ::testing::AssertionFailure() << "sizes " << got.size() << " vs " << want.size();
    for (size_t i = 0; i < got.size(); ++i)
        if (std::abs(int(got[i]) - int(want[i])) > tolerance)
            return ::testing::AssertionFailure() << "byte " << i << " (texel " << i / 4 << "): " << int(got[i])
                                                 << " vs " << int(want[i]);
    return ::testing::AssertionSuccess();
}

// RGB + alpha 255 as RGBA.
bytes opaque(const bytes& rgb) {
    // ETC1 decodes to RGB, while draw_back reads back RGBA and a texture with no alpha samples as
    // 255, so expectations get alpha 255 added.
    bytes out(rgb.size() / 3 * 4);
    for (size_t i = 0; i < rgb.size() / 3; ++i) {
        std::memcpy(&out[i * 4], &rgb[i * 3], 3);
        out[i * 4 + 3] = 255;
    }
    return out;
}

// Every test here shares one GL harness; the main context is made current, and capability
// overrides are cleared both before and after each test, so a forced path cannot leak into the
// next test.
class TextureReaders : public ::testing::Test {
protected:
    void SetUp() override {
        gl = &vtest::shared_gl();
        // A fatal failure in SetUp stops the test body from running, so no test draws without a
        // working context.
        ASSERT_TRUE(gl->ok()) << gl->error();
        gl->make_main_current();
        zor_glcapability::clear_overrides();
    }
    void TearDown() override { zor_glcapability::clear_overrides(); }
    vtest::gl_harness* gl = nullptr;
};

// Owning pointer kept small: the reader's result is deleted at scope end, so each loop pass frees
// its texture before the next one is made, and operator bool lets ASSERT_TRUE check for a null
// result.
template <typename T>
struct owned {
    explicit owned(T* p) : p(p) {}
    ~owned() { delete p; }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
    T* p;
};

// Four flag values cover stored, deflated, scrambled, and scrambled plus deflated; a 60 x 50 image
// is declared inside a 64 x 64 texture, and the whole 64 x 64 is compared, so texels outside the
// image must also come through exactly.
TEST_F(TextureReaders, TexStoredAndDeflatedScrambledGiveTheSamePixels) {
    const bytes px = picture_rgba(64, 64, 1);
    for (uint8_t flags : {0x00, 0x01, 0x10, 0x11}) {
        SCOPED_TRACE(int(flags));
        const bytes file = tex_file(2, 60, 50, 64, 64, px, flags, 0x0123456789abcdefull);
        owned<zor_texturetex> t(zor_texturetex::create(buf(file)));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->get_pixelformat(), 2);
        EXPECT_EQ(t->get_texture_count(), 1);
        EXPECT_EQ(t->get_image_size().w, 60);
        EXPECT_EQ(t->get_texture_size().h, 64);
        EXPECT_TRUE(same_pixels(draw_back(*t.p, 64, 64), px));
    }
}

// ETC1 stores colour only, so alpha is put in all three channels of a second image and encoded as
// its own plane, then appended after the colour blocks.
TEST_F(TextureReaders, TexEtcaHoldsTwoPlanes) {
    const bytes px = picture_rgba(64, 64, 2);
    const bytes colour = etc1_encode(rgb_of(px), 64, 64);
    bytes alpha_rgb(64 * 64 * 3);
    for (size_t i = 0; i < 64 * 64; ++i) alpha_rgb[i * 3] = alpha_rgb[i * 3 + 1] = alpha_rgb[i * 3 + 2] = px[i * 4 + 3];
    const bytes alpha = etc1_encode(alpha_rgb, 64, 64);
    bytes payload = colour;
    payload.insert(payload.end(), alpha.begin(), alpha.end());
    // 2048 bytes is where the colour plane ends and the alpha plane starts, as worked out for
    // etc1_encode above.
    ASSERT_EQ(colour.size(), 2048u);
    owned<zor_texturetex> t(zor_texturetex::create(buf(tex_file(17, 64, 64, 64, 64, payload, 0))));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->get_pixelformat(), 17);
    EXPECT_EQ(t->get_texture_count(), 2);
    // Pixels are compared only when the GL can sample ETC1; the header checks above hold either
    // way.
    if (zor_glcapability::instance()->support_etc1()) {
        bytes want = opaque(etc1_decode(colour, 64, 64));
        const bytes a = etc1_decode(alpha, 64, 64);
        for (size_t i = 0; i < 64 * 64; ++i) want[i * 4 + 3] = a[i * 3];
        EXPECT_TRUE(same_pixels(draw_back(*t.p, 64, 64), want));
    }
}

// Compressed "tex" payloads the GL cannot sample go through the same CPU
// decoders as PVR and PKM files: the pixels drawn are the decoded ones, never
// black; the file keeps reporting its own pixel id.
TEST_F(TextureReaders, TexCompressedWithoutGpuSupportIsDecoded) {
    // Random bytes are valid PVRTC input, and zor_pvrtc_decode of the same bytes gives the
    // expected pixels; the 32 x 16 buffer is made and decoded with the flag true, and the 16 x 16
    // one with false.
    std::mt19937 rng(21);
    bytes pvrtc4(zor_pvrtc_data_size(16, 16, false)), pvrtc2(zor_pvrtc_data_size(32, 16, true));
    for (auto& b : pvrtc4) b = uint8_t(rng());
    for (auto& b : pvrtc2) b = uint8_t(rng());
    bytes want4(16 * 16 * 4), want2(32 * 16 * 4);
    zor_pvrtc_decode(pvrtc4.data(), 16, 16, false, want4.data());
    zor_pvrtc_decode(pvrtc2.data(), 32, 16, true, want2.data());
    const bytes px = picture_rgba(16, 16, 22);
    const bytes etc = etc1_encode(rgb_of(px), 16, 16);
    const bytes etc_want = opaque(etc1_decode(etc, 16, 16));
    bytes alpha_rgb(16 * 16 * 3);
    for (size_t i = 0; i < 16 * 16; ++i) alpha_rgb[i * 3] = alpha_rgb[i * 3 + 1] = alpha_rgb[i * 3 + 2] = px[i * 4 + 3];
    const bytes alpha = etc1_encode(alpha_rgb, 16, 16);
    bytes etca = etc;
    etca.insert(etca.end(), alpha.begin(), alpha.end());
    bytes etca_want = etc_want;
    const bytes a = etc1_decode(alpha, 16, 16);
    for (size_t i = 0; i < 16 * 16; ++i) etca_want[i * 4 + 3] = a[i * 3];
    // References are enough here: every payload and expectation is a local that outlives the loop.
    struct row {
        int id;
        uint32_t w, h;
        const bytes& payload;
        const bytes& want;
    };
    // Ids 10 and 11 share the pvrtc2 data, 12 and 13 share pvrtc4, 14 to 16 share the ETC1 blocks,
    // and 17 carries the two ETC1 planes.
    const row rows[] = {
        {10, 32, 16, pvrtc2, want2}, {11, 32, 16, pvrtc2, want2}, {12, 16, 16, pvrtc4, want4},
        {13, 16, 16, pvrtc4, want4}, {14, 16, 16, etc, etc_want},  {15, 16, 16, etc, etc_want},
        {16, 16, 16, etc, etc_want}, {17, 16, 16, etca, etca_want},
    };
    // Both capabilities are forced off, so each row has to take the CPU decode path whatever the
    // Mesa build offers.
    zor_glcapability::set_override(zor_glcapability::pvrtc_flag, 0);
    zor_glcapability::set_override(zor_glcapability::etc1_flag, 0);
    for (const row& r : rows) {
        SCOPED_TRACE(r.id);
        // Each row is read both stored and scrambled plus deflated, so decoding is checked after
        // unpacking too.
        for (uint8_t flags : {0x00, 0x11}) {
            owned<zor_texturetex> t(
                zor_texturetex::create(buf(tex_file(r.id, r.w, r.h, r.w, r.h, r.payload, flags, 0x1122334455667788ull))));
            ASSERT_TRUE(t);
            EXPECT_EQ(t->get_pixelformat(), r.id);
            // One texture even for id 17: on the decode path the alpha plane is merged into the
            // RGBA texels instead of being kept as a second name.
            EXPECT_EQ(t->get_texture_count(), 1);
            EXPECT_TRUE(same_pixels(draw_back(*t.p, r.w, r.h), r.want));
        }
    }
    // PVRTC needs sides that are powers of two to be decoded: refused, not black.
    bytes odd = pvrtc4;
    // The payload is sized for id 13 at 16 x 12, so its length is right and only the 12-texel side
    // can cause the refusal.
    odd.resize(zor_texture_level_bytes(13, 16, 12));
    EXPECT_EQ(zor_texturetex::create(buf(tex_file(13, 16, 12, 16, 12, odd, 0))), nullptr);
    zor_glcapability::clear_overrides();
}

// Each case is a valid 16 x 16 RGBA "tex" file damaged one way.
TEST_F(TextureReaders, TexRefusals) {
    // Each damage starts from one of two good files, 16 x 16 RGBA stored or deflated, so a single
    // change is the only difference from a file the reader accepts.
    const bytes px = picture_rgba(16, 16, 3);
    const bytes good = tex_file(2, 16, 16, 16, 16, px, 0);
    const bytes deflated = tex_file(2, 16, 16, 16, 16, px, 1);
    struct damage {
        const char* name;
        bytes file;
    };
    std::vector<damage> cases;
    // The base is copied before f runs, so the cases never damage each other.
    auto with = [&](const char* name, const bytes& base, const std::function<void(bytes&)>& f) {
        bytes b = base;
        f(b);
        cases.push_back({name, b});
    };
    // Forty bytes is less than the 64-byte header.
    with("header cut", good, [](bytes& b) { b.resize(40); });
    with("byte 37 set", good, [](bytes& b) { b[37] = 1; });
    with("pixel id 18 unusable", good, [](bytes& b) { b[36] = 18; });
    with("pixel id 0", good, [](bytes& b) { b[36] = 0; });
    with("pixel id 40", good, [](bytes& b) { b[36] = 40; });
    with("packing 2", good, [](bytes& b) { b[39] = 2; });
    // Using b.size() as the stored length counts the header as well, so it claims 64 bytes more
    // than follow.
    with("stored length beyond the file", good, [](bytes& b) { put32le(b, 60, uint32_t(b.size())); });
    // After dropping the last byte, the stored length is made to match, so the lengths agree and
    // only the payload falls one byte short of 16 * 16 * 4.
    with("payload one byte short", good, [](bytes& b) { b.pop_back(); put32le(b, 60, uint32_t(b.size() - 64)); });
    with("texture width 0", good, [](bytes& b) { put16le(b, 44, 0); });
    // A width of 32 needs 32 * 16 * 4 bytes, twice the 1024 the payload holds.
    with("sides larger than the payload", good, [](bytes& b) { put16le(b, 44, 32); });
    // The stream still inflates to 1024 bytes, while the header promises 1028.
    with("inflated capacity lies", deflated, [](bytes& b) { put32le(b, 56, 16 * 16 * 4 + 4); });
    // The stored length is updated after the cut, so only the deflate stream itself is incomplete.
    with("inflated stream cut", deflated, [](bytes& b) { b.resize(b.size() - 6); put32le(b, 60, uint32_t(b.size() - 64)); });
    with("huge sides", good, [](bytes& b) { put16le(b, 44, 65535), put16le(b, 46, 65535); });
    // Byte 3 becomes '1', turning the magic into the tex1 magic, which this reader has to refuse.
    with("bad magic", good, [](bytes& b) { b[3] = '1'; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zor_texturetex* t = zor_texturetex::create(buf(c.file));
        EXPECT_EQ(t, nullptr);
        // Deleting keeps a reader that wrongly accepts a case from leaking; deleting null does
        // nothing.
        delete t;
    }
    // The undamaged file has to load, which shows that each refusal above comes from its damage.
    owned<zor_texturetex> ok(zor_texturetex::create(buf(good)));
    EXPECT_TRUE(ok);
}

// The same tex1 file is read stored and deflated, with the GPU ETC1 path and with the CPU decode
// path; all four results have to draw as the decoded colour with the decoded alpha.
TEST_F(TextureReaders, Tex1OnBothEtc1Paths) {
    const bytes px = picture_rgba(32, 16, 4);
    const bytes colour = etc1_encode(rgb_of(px), 32, 16);
    bytes alpha_rgb(32 * 16 * 3, 0);
    for (size_t i = 0; i < 32 * 16; ++i) alpha_rgb[i * 3] = alpha_rgb[i * 3 + 1] = alpha_rgb[i * 3 + 2] = px[i * 4 + 3];
    const bytes alpha = etc1_encode(alpha_rgb, 32, 16);
    bytes want = opaque(etc1_decode(colour, 32, 16));
    const bytes a = etc1_decode(alpha, 32, 16);
    for (size_t i = 0; i < 32 * 16; ++i) want[i * 4 + 3] = a[i * 3];
    for (bool deflated : {false, true})
        for (int etc1 : {1, 0}) {
            SCOPED_TRACE(std::string(deflated ? "deflated" : "stored") + (etc1 ? " with etc1" : " without etc1"));
            // Forcing ETC1 on cannot help when the build itself lacks it, so that pass is skipped.
            if (etc1 && !zor_glcapability::instance()->etc1) continue;  // Mesa build without ETC1
            zor_glcapability::set_override(zor_glcapability::etc1_flag, etc1);
            owned<zor_texture2d> t(zor_textureeta::create(buf(tex1_file(32, 16, colour, alpha, deflated))));
            ASSERT_TRUE(t);
            // With GPU ETC1 the two planes stay as id 17 with two names; without it they are
            // merged into one RGBA texture with id 2.
            EXPECT_EQ(t->get_pixelformat(), etc1 ? 17 : 2);
            EXPECT_EQ(t->get_texture_count(), etc1 ? 2 : 1);
            EXPECT_TRUE(same_pixels(draw_back(*t.p, 32, 16), want));
        }
    // The refusals are checked with ETC1 forced off.
    zor_glcapability::set_override(zor_glcapability::etc1_flag, 0);
    bytes cut = tex1_file(32, 16, colour, alpha, false);
    cut.resize(cut.size() - 1);
    EXPECT_EQ(zor_textureeta::create(buf(cut)), nullptr);
    bytes bad = tex1_file(32, 16, colour, alpha, false);
    // Byte 9 is set next to the 16 written at byte 8, and the reader refuses the result.
    bad[9] = 1;
    EXPECT_EQ(zor_textureeta::create(buf(bad)), nullptr);
}

TEST_F(TextureReaders, PkmWithAndWithoutEtc1) {
    const bytes px = picture_rgba(16, 8, 5);
    const bytes blocks = etc1_encode(rgb_of(px), 16, 8);
    const bytes want = opaque(etc1_decode(blocks, 16, 8));
    for (int etc1 : {1, 0}) {
        if (etc1 && !zor_glcapability::instance()->etc1) continue;
        zor_glcapability::set_override(zor_glcapability::etc1_flag, etc1);
        owned<zor_textureetc> t(zor_textureetc::create(buf(pkm_file(16, 8, blocks))));
        ASSERT_TRUE(t);
        // PKM blocks carry no alpha, so the id stays 5 whether the GPU samples the blocks or the
        // CPU decodes them.
        EXPECT_EQ(t->get_pixelformat(), 5);  // RGB888 on both paths
        EXPECT_TRUE(same_pixels(draw_back(*t.p, 16, 8), want));
    }
    bytes cut = pkm_file(16, 8, blocks);
    // Eight bytes is one ETC1 block, so the file is one block short of the 16 x 8 image.
    cut.resize(cut.size() - 8);
    EXPECT_EQ(zor_textureetc::create(buf(cut)), nullptr);
    // Eleven bytes is one short of the 12-byte PKM header.
    EXPECT_EQ(zor_textureetc::create(buf(bytes(11, 'P'))), nullptr);
}

TEST_F(TextureReaders, PvrPlainPvrtcAndRefusals) {
    // RGBA8888 with its whole chain of levels (16, 8, 4, 2, 1); the file
    // stores levels below 2 x 2 at 2 x 2.
    const bytes px = picture_rgba(16, 16, 6);
    // The 88 extra texels are the 8 x 8, 4 x 4 and 2 x 2 levels plus the 1 x 1 level stored at 2 x
    // 2 (64 + 16 + 4 + 4); they are filled with 7, since only level 0 is drawn.
    bytes data = px;
    data.resize(data.size() + (64 + 16 + 4 + 4) * 4, 7);
    {
        owned<zor_texturepvr> t(zor_texturepvr::create(buf(pvr_file(16, 16, 18, 0, data))));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->get_pixelformat(), 2);
        EXPECT_EQ(t->get_level_count(), 5);
        EXPECT_TRUE(same_pixels(draw_back(*t.p, 16, 16), px));
    }
    // PVRTC 4 bpp: decoded on the CPU (Mesa has no PVRTC).
    std::mt19937 rng(8);
    bytes pvrtc(zor_pvrtc_data_size(16, 16, false));
    for (auto& b : pvrtc) b = uint8_t(rng());
    bytes want(16 * 16 * 4);
    zor_pvrtc_decode(pvrtc.data(), 16, 16, false, want.data());
    // Types the same blocks with and without an alpha mask; the mask alone moves the id from 12 to
    // 13.
    for (uint32_t mask : {0u, 0xff000000u}) {
        owned<zor_texturepvr> t(zor_texturepvr::create(buf(pvr_file(16, 16, 25, mask, pvrtc))));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->get_pixelformat(), mask ? 13 : 12);
        if (!zor_glcapability::instance()->support_pvrtc()) {
            EXPECT_TRUE(same_pixels(draw_back(*t.p, 16, 16), want));
        }
    }
    // 100 x 100 RGBA: refused without npot, accepted with it.
    const bytes big = picture_rgba(100, 100, 9);
    // At 100 x 100 the sides are not powers of two, so the npot capability alone decides between
    // refusal and acceptance.
    zor_glcapability::set_override(zor_glcapability::npot_flag, 0);
    EXPECT_EQ(zor_texturepvr::create(buf(pvr_file(100, 100, 18, 0, big))), nullptr);
    zor_glcapability::set_override(zor_glcapability::npot_flag, 1);
    owned<zor_texturepvr> npot(zor_texturepvr::create(buf(pvr_file(100, 100, 18, 0, big))));
    EXPECT_TRUE(npot);
    // Damaged: level cut short, data length beyond the file, unknown type, no tag.
    bytes cut_level = data;
    // Level 0 is whole but only 10 bytes of the 8 x 8 level follow, so the file fails on a partial
    // level, not on an empty one.
    cut_level.resize(px.size() + 10);
    EXPECT_EQ(zor_texturepvr::create(buf(pvr_file(16, 16, 18, 0, cut_level))), nullptr);
    bytes lying = pvr_file(16, 16, 18, 0, px);
    // One byte more is declared than follows the header.
    put32le(lying, 20, uint32_t(px.size() + 1));
    EXPECT_EQ(zor_texturepvr::create(buf(lying)), nullptr);
    EXPECT_EQ(zor_texturepvr::create(buf(pvr_file(16, 16, 99, 0, px))), nullptr);
    bytes untagged = pvr_file(16, 16, 18, 0, px);
    untagged[44] = 'X';
    EXPECT_EQ(zor_texturepvr::create(buf(untagged)), nullptr);
    // A header with no data at all is accepted and yields zero GL textures, unlike the partial
    // level above.
    owned<zor_texturepvr> empty(zor_texturepvr::create(buf(pvr_file(16, 16, 18, 0, {}))));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->get_texture_count(), 0);
}

TEST_F(TextureReaders, DdsLevelsAndCapability) {
    // DXT5 blocks: one opaque colour (alpha endpoints 255, colour 0xf800 red).
    bytes block = {255, 255, 0, 0, 0, 0, 0, 0, 0x00, 0xf8, 0x00, 0xf8, 0, 0, 0, 0};
    // Sixteen blocks of 4 x 4 texels cover exactly one 16 x 16 level.
    bytes data;
    for (int i = 0; i < 4 * 4; ++i) data.insert(data.end(), block.begin(), block.end());
    // DXT5 is refused when S3TC is forced off; clearing the override restores the real capability
    // for the checks after it.
    zor_glcapability::set_override(zor_glcapability::s3tc_flag, 0);
    // A level count of 0 still needs one full level, as the single-level load below shows.
    EXPECT_EQ(zor_texturedds::create(buf(dds_file(16, 16, 0, "DXT5", data))), nullptr);
    zor_glcapability::clear_overrides();
    EXPECT_EQ(zor_texturedds::create(buf(dds_file(16, 16, 0, "ATC ", data))), nullptr);  // no ATC on Mesa
    EXPECT_EQ(zor_texturedds::create(buf(dds_file(16, 16, 0, "XYZ1", data))), nullptr);
    bytes cut = data;
    cut.pop_back();
    EXPECT_EQ(zor_texturedds::create(buf(dds_file(16, 16, 0, "DXT5", cut))), nullptr);
    // Two levels need 16 + 4 blocks; only 16 present.
    EXPECT_EQ(zor_texturedds::create(buf(dds_file(16, 16, 2, "DXT5", data))), nullptr);
    // The remaining checks sample S3TC on the GPU, so a build without it ends the test here.
    if (!zor_glcapability::instance()->support_s3tc()) return;
    owned<zor_texturedds> t(zor_texturedds::create(buf(dds_file(16, 16, 0, "DXT5", data))));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->get_level_count(), 1);
    EXPECT_EQ(t->get_pixelformat(), 2);
    const bytes got = draw_back(*t.p, 16, 16);
    // Every texel is compared on its own, so a failure names the first texel that is not opaque
    // red.
    for (size_t i = 0; i < got.size(); i += 4) ASSERT_TRUE(same_pixels(bytes(&got[i], &got[i] + 4), {255, 0, 0, 255}));
}

TEST_F(TextureReaders, CczWrapsAnotherContainer) {
    const bytes px = picture_rgba(8, 8, 10);
    const bytes inner = tex_file(2, 8, 8, 8, 8, px, 0);
    bytes file = ccz_file(inner);
    zor_buffer out;
    // zor_ccz_inflate returns the inflated length and fills out with the inner bytes, which the
    // tex reader then reads as a file of its own.
    ASSERT_EQ(zor_ccz_inflate(buf(file), out), int32_t(inner.size()));
    EXPECT_EQ(0, std::memcmp(out.get_data(), inner.data(), inner.size()));
    owned<zor_texturetex> t(zor_texturetex::create(out));
    ASSERT_TRUE(t);
    EXPECT_TRUE(same_pixels(draw_back(*t.p, 8, 8), px));

    bytes byte7 = file;
    byte7[7] = 5;
    // Byte 7 may differ from 2 and the file still inflates, while byte 6 set to 1 is refused in
    // the table below.
    EXPECT_GT(zor_ccz_inflate(buf(byte7), out), 0);
    const struct {
        const char* name;
        std::function<void(bytes&)> f;
    } cases[] = {
        {"byte 6 is 1", [](bytes& b) { b[6] = 1; }},
        {"type 1", [](bytes& b) { put16be(b, 4, 1); }},
        {"length too long", [](bytes& b) { put32be(b, 12, uint32_t(b.size() * 100)); }},
        {"length too short", [](bytes& b) { put32be(b, 12, 10); }},
        {"length huge", [](bytes& b) { put32be(b, 12, 0xffffffffu); }},
        {"stream cut", [](bytes& b) { b.resize(b.size() - 5); }},
        {"header cut", [](bytes& b) { b.resize(15); }},
    };
    // Each case has to return -1 and leave its output buffer null, so a failed inflation leaves no
    // partial data behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bytes b = file;
        c.f(b);
        zor_buffer o;
        EXPECT_EQ(zor_ccz_inflate(buf(b), o), -1);
        EXPECT_TRUE(o.is_null());
    }
}

// A zlib stream gives at most about 1,032 bytes for each of its own: a
// declared size past that is refused before its buffer is made (a 138-byte
// CCZ file declaring 252 MB made the reader allocate and clear all of it).
TEST(ZlibInflate, ADeclaredSizeTheStreamCannotReachIsRefused) {
    // At level 9, 100000 zero bytes pack into a stream tiny enough that 64 MiB declared is far
    // past what it can give, yet the true size declared works.
    const bytes zeros(100000, 0);
    uLongf n = compressBound(uLong(zeros.size()));
    bytes packed(n);
    ASSERT_EQ(compress2(packed.data(), &n, zeros.data(), uLong(zeros.size()), 9), Z_OK);
    packed.resize(n);
    zor_buffer out;
    EXPECT_EQ(zor_zlib_inflate(buf(packed), out, int32_t(zeros.size())), int32_t(zeros.size()));
    zor_buffer big;
    // 64 << 20 is 67,108,864 bytes; the -1 plus a null buffer shows nothing was kept.
    EXPECT_EQ(zor_zlib_inflate(buf(packed), big, 64 << 20), -1);
    EXPECT_TRUE(big.is_null());
}

// ---- the handle, sniffing and the cache ---------------------------------------------

bytes with_magic(size_t n, size_t at, const char* magic, size_t len) {
    // Spaces fill the rest, so only the copied magic can make a sniffer answer.
    bytes b(n, 0x20);
    std::memcpy(&b[at], magic, len);
    return b;
}

// zor_texture_sniff goes by the leading magic, while zor_texture_sniff_addr lets a "PVR!" tag at
// offset 44 win over it; cut tags and signatures, an unknown lead-in and empty input give none
// from both.
TEST(TextureSniff, OrderTable) {
    const char png[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    // Overwrites the first four bytes of a copy, so the PVR tag at 44 stays in place.
    auto both = [](bytes b, const char* magic) {
        std::memcpy(b.data(), magic, 4);
        return b;
    };
    const bytes pvr = with_magic(64, 44, "PVR!", 4);
    const struct {
        const char* name;
        bytes b;
        zor_texture_kind plain, addr;
    } cases[] = {
        {"png", with_magic(64, 0, png, 8), zor_texture_kind_png, zor_texture_kind_png},
        {"pkm", with_magic(64, 0, "PKM ", 4), zor_texture_kind_pkm, zor_texture_kind_pkm},
        {"dds", with_magic(64, 0, "DDS ", 4), zor_texture_kind_dds, zor_texture_kind_dds},
        {"tex1", with_magic(64, 0, "tex1", 4), zor_texture_kind_tex1, zor_texture_kind_tex1},
        {"tex", with_magic(64, 0, "tex\0", 4), zor_texture_kind_tex, zor_texture_kind_tex},
        {"pvr", pvr, zor_texture_kind_pvr, zor_texture_kind_pvr},
        {"pkm with a pvr tag", both(pvr, "PKM "), zor_texture_kind_pkm, zor_texture_kind_pvr},
        {"dds with a pvr tag", both(pvr, "DDS "), zor_texture_kind_dds, zor_texture_kind_pvr},
        {"tex with a pvr tag", both(pvr, std::string("tex\0", 4).c_str()), zor_texture_kind_tex,
         zor_texture_kind_pvr},
        {"DDX and a pvr tag", both(pvr, "DDX "), zor_texture_kind_pvr, zor_texture_kind_pvr},
        {"pvr tag cut", with_magic(47, 43, "PVR!", 4), zor_texture_kind_none, zor_texture_kind_none},
        {"png signature cut", bytes(png, png + 7), zor_texture_kind_none, zor_texture_kind_none},
        {"tex without its zero", with_magic(64, 0, "texx", 4), zor_texture_kind_none, zor_texture_kind_none},
        {"nothing known", bytes(64, 1), zor_texture_kind_none, zor_texture_kind_none},
        {"empty", bytes(), zor_texture_kind_none, zor_texture_kind_none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empty input is passed as a default zor_buffer instead of wrapping an empty vector.
        const zor_buffer b = c.b.empty() ? zor_buffer() : buf(c.b);
        EXPECT_EQ(zor_texture_sniff(b), c.plain);
        EXPECT_EQ(zor_texture_sniff_addr(b), c.addr);
    }
}

TEST(TextureAddr, HashAndEquality) {
    const zor_texture_addr a(zorcstring("/resource/a.pak"), 16, 300);
    uint32_t h = 0;
    // Expected hash: h = h * 31 + byte over the path, then over offset and length as four
    // little-endian bytes each, wrapping in uint32_t.
    for (char ch : std::string("/resource/a.pak")) h = h * 31 + uint8_t(ch);
    for (uint32_t v : {16u, 300u})
        for (int i = 0; i < 4; ++i) h = h * 31 + uint8_t(v >> (8 * i));
    EXPECT_EQ(a.hash, h);
    EXPECT_TRUE(a == zor_texture_addr(zorcstring("/resource/a.pak"), 16, 300));
    // A different offset or a different path alone is enough to make two addresses unequal.
    EXPECT_FALSE(a == zor_texture_addr(zorcstring("/resource/a.pak"), 17, 300));
    EXPECT_FALSE(a == zor_texture_addr(zorcstring("/resource/b.pak"), 16, 300));
}

// Adds a folder-backed file system to the GL fixture; it is installed after the base SetUp and
// removed before the base TearDown, so file calls work only while the test body runs.
class TextureHandle : public TextureReaders {
protected:
    void SetUp() override {
        TextureReaders::SetUp();
        zor_file_init(&files);
    }
    void TearDown() override {
        zor_file_init(nullptr);
        TextureReaders::TearDown();
    }
    vtest::folder_files files;
};

TEST_F(TextureHandle, BuffersAndCczAndUnknownBytes) {
    const bytes px = picture_rgba(8, 8, 12);
    const bytes tex = tex_file(2, 8, 8, 8, 8, px, 0);
    // The handle goes from CCZ through inflation to the inner tex reader in one call.
    zor_texture h = zor_texture::create_from_buffer(buf(ccz_file(tex)));
    ASSERT_TRUE(h.is_valid());
    EXPECT_EQ(h.get_texture2d()->get_ref_count(), 1);
    EXPECT_TRUE(same_pixels(draw_back(*h.get_texture2d(), 8, 8), px));

    // Copying the handle shares the same texture object instead of loading another, so the count
    // rises to 2.
    zor_texture copy = h;
    EXPECT_EQ(h.get_texture2d()->get_ref_count(), 2);
    // A failed CCZ inflation keeps the texture; unknown bytes empty the handle.
    bytes bad_ccz = ccz_file(tex);
    bad_ccz[6] = 1;
    // Returns 0 and keeps the old texture when CCZ inflation fails.
    EXPECT_EQ(copy.load_from_buffer(buf(bad_ccz)), 0);
    EXPECT_TRUE(copy.is_valid());
    // Bytes no sniffer knows return 0 and drop copy's reference, so h is the only owner again.
    EXPECT_EQ(copy.load_from_buffer(buf(bytes(80, 7))), 0);
    EXPECT_FALSE(copy.is_valid());
    EXPECT_EQ(h.get_texture2d()->get_ref_count(), 1);
    EXPECT_EQ(copy.load_from_buffer(buf(tex)), 1);
    EXPECT_FALSE(zor_texture::create_from_buffer(zor_buffer()).is_valid());
    EXPECT_FALSE(zor_texture::create_from_file(zorcstring("")).is_valid());
    EXPECT_FALSE(zor_texture::create_from_file(zorcstring("/document/missing.tex")).is_valid());

    // Fractional sides are truncated: 10.7 gives a texture width of 10.
    zor_texture bitmap = zor_texture::create_bitmap(zor_size{10.7f, 4.2f, 0}, 7);
    ASSERT_TRUE(bitmap.is_valid());
    EXPECT_EQ(bitmap.get_texture2d()->get_texture_size().w, 10);
    EXPECT_TRUE(zor_texture::create_bitmap(zor_size{4, 4, 0}, 13).is_valid());
}

TEST_F(TextureHandle, FilesAndAddressesAndTheCache) {
    const bytes px = picture_rgba(8, 8, 13);
    const bytes tex = tex_file(2, 8, 8, 8, 8, px, 0);
    // A texture at offset 100 with 50 bytes after it shows that loading by address reads only the
    // given range.
    bytes pack(100, 0);  // a texture at offset 100 inside a larger file
    pack.insert(pack.end(), tex.begin(), tex.end());
    pack.resize(pack.size() + 50, 0);
    ASSERT_GT(zor_file_save(zorcstring("/document/pack.bin"), buf(pack)), 0);
    ASSERT_GT(zor_file_save(zorcstring("/document/one.tex"), buf(tex)), 0);

    zor_texture whole = zor_texture::create_from_file(zorcstring("/document/one.tex"));
    ASSERT_TRUE(whole.is_valid());
    // Loading the whole file picks the reader by sniffing, here the tex reader.
    EXPECT_STREQ(whole.get_texture2d()->get_class_name(), "zor_texturetex");

    auto& cache = zor_texture_cache();
    const int before = cache.get_count();
    const zor_texture_addr addr(zorcstring("/document/pack.bin"), 100, int32_t(tex.size()));
    auto* first = new zor_texture();
    ASSERT_TRUE(first->load_from_addr(addr));
    EXPECT_EQ(cache.get_count(), before + 1);
    zor_texture2d_cache_item* item = nullptr;
    ASSERT_TRUE(cache.get(addr, item));
    // The cache entry keeps the address it was loaded from, offset 100 included.
    EXPECT_EQ(item->get_address().offset, 100);
    EXPECT_TRUE(same_pixels(draw_back(*first->get_texture2d(), 8, 8), px));

    auto* second = new zor_texture();
    ASSERT_TRUE(second->load_from_addr(addr));
    // A second load of an equal address makes its own texture object instead of sharing the cached
    // one.
    EXPECT_NE(second->get_texture2d(), first->get_texture2d());
    EXPECT_EQ(cache.get_count(), before + 1);  // the equal address stays out
    delete second;  // removes the entry of the equal address
    EXPECT_EQ(cache.get_count(), before);
    delete first;
    EXPECT_EQ(cache.get_count(), before);

    // Unknown bytes at an address: false, the old texture stays.
    zor_texture keep = zor_texture::create_from_buffer(buf(tex));
    zor_texture2d* old = keep.get_texture2d();
    // Offset 0, length 50 of pack.bin is 50 zero bytes, which no sniffer knows; the missing file
    // fails the same way, and both leave keep's texture in place.
    EXPECT_FALSE(keep.load_from_addr(zor_texture_addr(zorcstring("/document/pack.bin"), 0, 50)));
    EXPECT_FALSE(keep.load_from_addr(zor_texture_addr(zorcstring("/document/none.bin"), 0, 50)));
    EXPECT_EQ(keep.get_texture2d(), old);
    // A "tex" that fails to read leaves nothing in the cache.
    bytes broken = tex;
    // Byte 37 is the same damage as "byte 37 set" in the refusal table.
    broken[37] = 1;
    ASSERT_GT(zor_file_save(zorcstring("/document/broken.bin"), buf(broken)), 0);
    EXPECT_FALSE(keep.load_from_addr(zor_texture_addr(zorcstring("/document/broken.bin"), 0, int32_t(broken.size()))));
    EXPECT_EQ(cache.get_count(), before);
}

// Stands in for the platform's image decoder (built elsewhere): answers a
// fixed bitmap for any input.
class fixed_decoder : public zor_bitmap_interface {
public:
    // Returns the same bitmap for any input, so the PNG reader can be driven without a real image
    // decoder.
    explicit fixed_decoder(zor_bitmap b) : mbitmap(std::move(b)) {}
    int is_valid() override { return 1; }
    zor_bitmap decode_file(const zorcstringref&) override { return mbitmap; }
    zor_bitmap decode_buffer(const zor_buffer&) override { return mbitmap; }
    zor_bitmap mbitmap;
};

// 100 x 60 is padded to 128 x 64, the next powers of two, with the image in the top-left corner.
TEST_F(TextureReaders, PngPaddedToPowersOfTwo) {
    const bytes px = picture_rgba(100, 60, 11);
    fixed_decoder decoder(zor_bitmap(zor_usize{100, 60}, 1, px.data(), int32_t(px.size()), ZOR_BUFFER_COPY));
    owned<zor_texturepng> t(zor_texturepng::create(buf(bytes(8, 1)), &decoder));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->get_image_size().w, 100);
    EXPECT_EQ(t->get_texture_size().w, 128);
    EXPECT_EQ(t->get_texture_size().h, 64);
    const bytes got = draw_back(*t.p, 128, 64);
    // Texels outside the image are expected to be all zero; each 60-row copy moves 400 bytes, one
    // 100-texel row.
    bytes want(128 * 64 * 4, 0);
    for (int r = 0; r < 60; ++r) std::memcpy(&want[size_t(r) * 128 * 4], &px[size_t(r) * 100 * 4], 400);
    EXPECT_TRUE(same_pixels(got, want));
    fixed_decoder empty{zor_bitmap()};
    // An empty bitmap from the decoder, or no decoder at all, makes create return null.
    EXPECT_EQ(zor_texturepng::create(buf(bytes(8, 1)), &empty), nullptr);
    EXPECT_EQ(zor_texturepng::create(buf(bytes(8, 1)), nullptr), nullptr);
}

}  // namespace
