// The texture object model on Mesa: GL names, counts, empty textures and
// the pixel-format table.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/core/zor_ref.h"
#include "engine/core/zorcstring.h"
#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_glcapability.h"
#include "engine/graphics/zor_texture2d.h"
#include "gl_counter.h"
#include "gl_harness.h"

namespace {

// A bare subclass that lets the test build a zor_texture2d directly, reporting pixel format 17
// (named pixelformat_etca in the table below).
class named_texture : public zor_texture2d {
public:
    const char* get_class_name() const override { return "named_texture"; }
    int get_pixelformat() const override { return 17; }
};

// Each test runs on the shared GL harness, made current on the main context, and stops if that
// context failed to come up.
class Texture2d : public ::testing::Test {
protected:
    void SetUp() override {
        gl = &vtest::shared_gl();
        ASSERT_TRUE(gl->ok()) << gl->error();
        gl->make_main_current();
    }
    // Makes a real texture object, so glIsTexture can later show whether the texture code deleted
    // it.
    static GLuint gen() {
        GLuint n = 0;
        glGenTextures(1, &n);
        glBindTexture(GL_TEXTURE_2D, n);  // a name becomes a texture once bound
        glBindTexture(GL_TEXTURE_2D, 0);
        return n;
    }
    vtest::gl_harness* gl = nullptr;
};

// Ids 0, -1 and 24 fall outside the table and name as unknown. Rows can still be odd: row 7 is
// GL_ALPHA yet has_alpha 0, row 12 has format -1, and row 18 is not usable.
TEST(PixelFormat, NamesAndRows) {
    struct {
        int id;
        const char* name;
    } cases[] = {{0, "texture_pixelformat_unknown"}, {24, "texture_pixelformat_unknown"},
                 {-1, "texture_pixelformat_unknown"}, {2, "pixelformat_rgba8888"},
                 {15, "pixelformat_etc1"},           {17, "pixelformat_etca"},
                 {23, "pixelformat_atci"}};
    for (const auto& c : cases) EXPECT_STREQ(zor_texture_pixelformat_name(c.id).c_str(), c.name) << c.id;
    EXPECT_EQ(zor_pixelformat_lookup(0), nullptr);
    EXPECT_EQ(zor_pixelformat_lookup(24), nullptr);
    const zor_pixelformat_info* a8 = zor_pixelformat_lookup(7);
    ASSERT_NE(a8, nullptr);
    EXPECT_EQ(a8->format, GL_ALPHA);
    EXPECT_EQ(a8->has_alpha, 0);
    EXPECT_EQ(zor_pixelformat_lookup(12)->format, -1);
    EXPECT_EQ(zor_pixelformat_lookup(18)->usable, 0);
    // Each side rounds up on its own: 100 becomes 128 and 64 stays.
    EXPECT_EQ(zor_next_power_of_two_pair(zor_usize{100, 64}), (zor_usize{128, 64}));
}

TEST_F(Texture2d, NameOperationsCountNonZeroNames) {
    // The live count is global, so it is compared against the count before this test.
    const int live = zor_texture2d::get_live_count();
    auto* t = new named_texture();
    auto hold_t = zor_hold(t);
    EXPECT_EQ(zor_texture2d::get_live_count(), live + 1);
    const GLuint a = gen(), b = gen(), c = gen();
    // Slots 8 and -1 are refused with 0 and store nothing, and deleting the empty slot 3 also
    // returns 0.
    EXPECT_EQ(t->set_texture_name(a, 8), 0);
    EXPECT_EQ(t->set_texture_name(a, -1), 0);
    EXPECT_EQ(t->delete_texture_name(3), 0);
    EXPECT_EQ(t->get_texture_count(), 0);
    // The count tracks non-zero names, not the highest slot used.
    EXPECT_EQ(t->set_texture_name(a, 0), 1);
    EXPECT_EQ(t->set_texture_name(a, 0), 1);  // the same name again changes nothing
    EXPECT_EQ(t->get_texture_count(), 1);
    EXPECT_EQ(t->set_texture_name(b, 0), 1);  // replacing deletes the old texture
    EXPECT_EQ(glIsTexture(a), GL_FALSE);
    EXPECT_EQ(t->get_texture_count(), 1);
    EXPECT_EQ(t->get_texture_name(0), b);
    EXPECT_EQ(t->set_texture_name(c, 5), 1);  // a gap at 1..4 still counts right
    EXPECT_EQ(t->get_texture_count(), 2);
    // Reading a slot outside the accepted range gives 0.
    EXPECT_EQ(t->get_texture_name(9), 0u);
    EXPECT_EQ(t->set_texture_name(0, 0), 1);  // storing 0 deletes and uncounts
    EXPECT_EQ(glIsTexture(b), GL_FALSE);
    EXPECT_EQ(t->get_texture_count(), 1);
    hold_t.reset();  // the last release deletes every remaining name, wherever it sits
    EXPECT_EQ(glIsTexture(c), GL_FALSE);
    EXPECT_EQ(zor_texture2d::get_live_count(), live);
}

TEST_F(Texture2d, EmptyTextureStorage) {
    struct {
        float w, h;
        int format;
        int count;
        float expect_w;
    } cases[] = {
        {100, 60, 2, 1, 100}, {100, 60, 3, 0, 100}, {16, 16, 5, 1, 16},  {16, 16, 6, 1, 16},
        {16, 16, 7, 1, 16},   {0, 16, 2, 0, 0},     {-5, 16, 2, 0, 0},
        {std::numeric_limits<float>::quiet_NaN(), 8, 2, 0, 0},
        {1e20f, 8, 2, 0, 4294967295.0f},  // saturates, then is refused as too large
    };
    for (const auto& c : cases) {
        // Whatever format is asked for, the texture reports format 2. Zero, negative and NaN
        // widths store width 0 and make no GL texture, as does format 3. Texture size equals image
        // size, so 100 is not padded.
        zor_texture_bitmap* t = zor_texture_bitmap::create(zor_size{c.w, c.h, 0}, c.format);
        const auto hold_t = zor_hold(t);
        EXPECT_EQ(t->get_texture_count(), c.count) << c.w << "x" << c.h << " f" << c.format;
        EXPECT_EQ(t->get_pixelformat(), 2);
        EXPECT_FLOAT_EQ(t->get_image_size().w, c.expect_w);
        EXPECT_EQ(t->get_texture_size().w, t->get_image_size().w);
        EXPECT_STREQ(t->get_class_name(), "zor_texture_bitmap");
        if (c.count) {
            EXPECT_EQ(glIsTexture(t->get_texture_name(0)), GL_TRUE);
        }
    }
    // One texel past the largest side the capability allows is refused.
    const int max_side = zor_glcapability::instance()->get_max_texture_size();
    zor_texture_bitmap* big = zor_texture_bitmap::create(zor_size{static_cast<float>(max_side) + 1, 4, 0}, 2);
    const auto hold_big = zor_hold(big);
    EXPECT_EQ(big->get_texture_count(), 0);
}

TEST_F(Texture2d, UploadsPackRowsByteTight) {
    // The counter records the GL calls made while it lives. Here it shows the upload setting
    // unpack alignment to 1 once.
    vtest::gl_counter counter;
    // Alignment 4 is set first, so the test only passes if the upload overrides it.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // 3 x 2 RGB: rows of 9 bytes, which a 4-byte alignment would misread.
    const uint8_t px[18] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    zor_gl_tex_image(0, GL_RGB, 3, 2, GL_RGB, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(counter.counts().pixel_store_unpack1, 1);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    // With tight rows the second row starts at byte 9, giving 10, 11 and 12. A 4-byte alignment
    // would start it at byte 12 and read 13, 14 and 15.
    const vtest::rgba p = vtest::gl_harness::read_bound(0, 1);  // first texel of the second row
    EXPECT_EQ(p.r, 10);
    EXPECT_EQ(p.g, 11);
    EXPECT_EQ(p.b, 12);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &name);
}

}  // namespace

#include "engine/graphics/zor_bitmap.h"

namespace {

// The expected results fit rows padded to 4 bytes. For example, type 2 at 3 wide with 2 bytes a
// texel has rows of 6 padded to 8, so two rows need 16, and 12 falls short.
TEST(Bitmap, ValidityFollowsTheRowRulesOfItsType) {
    struct {
        int32_t type;
        uint32_t w, h;
        int32_t bytes;
        bool valid;
    } cases[] = {
        {1, 3, 2, 24, true},  {1, 3, 2, 23, false}, {3, 3, 2, 24, true},  {2, 3, 2, 16, true},
        {2, 3, 2, 12, false}, {4, 4, 2, 16, true},  {5, 5, 2, 16, true},  {5, 5, 2, 10, false},
        {6, 1, 1, 4, false},  {1, 0, 2, 8, false},  {0, 1, 1, 4, false},
        {1, 0x7FFFFFFF, 0x7FFFFFFF, 16, false},  // the byte count overflows: invalid, not a wrap
    };
    for (const auto& c : cases) {
        // The bytes are all 7; only their number matters to validity.
        std::vector<uint8_t> bytes(static_cast<size_t>(c.bytes), 7);
        zor_bitmap b(zor_usize{c.w, c.h}, c.type, bytes.data(), c.bytes, ZOR_BUFFER_COPY);
        EXPECT_EQ(b.is_valid(), c.valid) << "type " << c.type << " " << c.w << "x" << c.h << " " << c.bytes;
    }
    // A default bitmap has type 0 and is not valid.
    zor_bitmap empty;
    EXPECT_FALSE(empty.is_valid());
    EXPECT_EQ(empty.get_type(), 0);
    uint8_t px[8] = {};
    zor_buffer shared(px, 8, ZOR_BUFFER_REFX);
    zor_bitmap b;
    // With a ZOR_BUFFER_REFX buffer the bitmap's pixels stay at px itself rather than in storage
    // of its own.
    b.assign_buffer(zor_usize{2, 1}, 1, shared);
    EXPECT_TRUE(b.is_valid());
    EXPECT_EQ(b.get_pixels().get_data(), px);
}

}  // namespace
