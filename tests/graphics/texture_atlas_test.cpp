// The image atlas on Mesa: which pictures go into its pages and which stay
// alone, the texels and border stored there, rooms given back and pages
// deleted, and a picture that becomes a render target leaving its page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_gltarget.h"
#include "engine/graphics/zor_texture.h"
#include "engine/graphics/zor_texture_atlas.h"
#include "gl_counter.h"
#include "gl_harness.h"

namespace {

using bytes = std::vector<uint8_t>;

// A "tex" file of format `id` whose texels are bytes of a pattern.
bytes tex_file(int id, uint32_t iw, uint32_t ih, uint32_t tw, uint32_t th, int bytes_per_texel, bytes* texels) {
    bytes f(64, 0);
    std::memcpy(f.data(), "tex\0", 4);
    f[36] = uint8_t(id);
    const uint32_t sizes[4] = {iw, ih, tw, th};
    for (int i = 0; i < 4; ++i) f[40 + 2 * i] = uint8_t(sizes[i]), f[41 + 2 * i] = uint8_t(sizes[i] >> 8);
    const uint32_t n = tw * th * uint32_t(bytes_per_texel);
    for (int i = 0; i < 4; ++i) f[60 + i] = uint8_t(n >> (8 * i));
    bytes px(n);
    for (uint32_t i = 0; i < n; ++i) px[i] = uint8_t(i * 7 + i / 5 + uint32_t(id) * 31);
    if (texels) *texels = px;
    f.insert(f.end(), px.begin(), px.end());
    return f;
}

zor_texture load(const bytes& file) { return zor_texture::create_from_buffer(zor_buffer(file.data(), int32_t(file.size()))); }

// The texels of a rectangle of a GL texture, rows in upload order.
bytes read_texture(unsigned name, int x, int y, int w, int h) {
    unsigned fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
    bytes out(size_t(w) * size_t(h) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    return out;
}

bytes rgb_to_rgba(const bytes& rgb) {
    bytes out(rgb.size() / 3 * 4);
    for (size_t i = 0; i < rgb.size() / 3; ++i) {
        std::memcpy(&out[i * 4], &rgb[i * 3], 3);
        out[i * 4 + 3] = 255;
    }
    return out;
}

class TextureAtlas : public ::testing::Test {
protected:
    void SetUp() override {
        gl = &vtest::shared_gl();
        ASSERT_TRUE(gl->ok()) << gl->error();
        gl->make_main_current();
        zor_texture_atlas::set_enabled(true);
        // Pictures other tests of the program keep stay where they are; this
        // test's go into pages of their own.
        zor_texture_atlas::retire_pages();
        pages = zor_texture_atlas::page_count();
        placed = zor_texture_atlas::placed_count();
    }
    void TearDown() override {
        zor_texture_atlas::set_enabled(true);
        // The empty page kept for the next picture goes with the retirement.
        zor_texture_atlas::retire_pages();
        // Every test gives back what it placed.
        EXPECT_EQ(zor_texture_atlas::placed_count(), placed);
        EXPECT_EQ(zor_texture_atlas::page_count(), pages);
    }
    vtest::gl_harness* gl = nullptr;
    int pages = 0, placed = 0;
};

TEST_F(TextureAtlas, SmallPlainPicturesShareAPageTheOthersStayAlone) {
    struct picture_case {
        const char* what;
        int id, bpt;
        uint32_t iw, ih, tw, th;
        bool in_atlas;
    } cases[] = {
        {"rgba", 2, 4, 20, 16, 32, 16, true},
        {"rgba at the largest side", 2, 4, 256, 3, 256, 4, true},
        {"rgb", 5, 3, 8, 8, 8, 8, true},
        {"rgba above the largest side", 2, 4, 300, 20, 300, 20, false},
        {"rgba4444", 3, 2, 8, 8, 8, 8, false},
        {"rgb565", 6, 2, 8, 8, 8, 8, false},
        {"a8", 7, 1, 8, 8, 8, 8, false},
    };
    unsigned page = 0;
    std::vector<zor_texture> held;  // a page goes with its last picture
    for (const auto& c : cases) {
        bytes texels;
        held.push_back(load(tex_file(c.id, c.iw, c.ih, c.tw, c.th, c.bpt, &texels)));
        const zor_texture& t = held.back();
        ASSERT_TRUE(t.is_valid()) << c.what;
        zor_texture2d* p = t.get_texture2d();
        EXPECT_EQ(p->in_atlas(), c.in_atlas) << c.what;
        // What the texture reports is its own, wherever its texels are.
        EXPECT_EQ(p->get_pixelformat(), c.id) << c.what;
        EXPECT_EQ(p->get_image_size().w, float(c.iw)) << c.what;
        EXPECT_EQ(p->get_texture_size().h, float(c.th)) << c.what;
        EXPECT_EQ(p->get_texture_count(), 1) << c.what;
        EXPECT_NE(p->get_texture_name(0), 0u) << c.what;
        EXPECT_EQ(p->get_texture_name(1), 0u) << c.what;
        if (!c.in_atlas) continue;
        if (!page) page = p->get_texture_name(0);
        EXPECT_EQ(p->get_texture_name(0), page) << c.what;
        // The texels as they were, read from the page.
        const zor_atlas_place* place = p->get_atlas_place();
        const bytes want = c.bpt == 3 ? rgb_to_rgba(texels) : texels;
        bytes got(want.size());
        ASSERT_TRUE(zor_texture_atlas::read(*place, got.data())) << c.what;
        EXPECT_EQ(got, want) << c.what;
        // Texture coordinates 0 and 1 land on the picture's first and last texel edges.
        float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
        p->map_uv(u0, v0);
        p->map_uv(u1, v1);
        const float side = float(zor_texture_atlas::page_side);
        EXPECT_FLOAT_EQ(u0 * side, float(place->rect.x)) << c.what;
        EXPECT_FLOAT_EQ(v1 * side, float(place->rect.y + int(c.th))) << c.what;
        EXPECT_FLOAT_EQ(u1 * side, float(place->rect.x + int(c.tw))) << c.what;
    }
    // Blank textures (drawn into) never go into a page.
    zor_texture blank = zor_texture::create_bitmap(zor_size{16, 16, 0}, 2);
    EXPECT_FALSE(blank.get_texture2d()->in_atlas());
    // Turned off, small pictures stay alone too.
    zor_texture_atlas::set_enabled(false);
    zor_texture off = load(tex_file(2, 8, 8, 8, 8, 4, nullptr));
    EXPECT_FALSE(off.get_texture2d()->in_atlas());
}

// Around the texels a border repeats the edge ones: what a texture of its
// own, clamped to its edge, samples beyond its edge.
TEST_F(TextureAtlas, TheBorderRepeatsTheEdgeTexels) {
    bytes texels;
    zor_texture t = load(tex_file(2, 5, 3, 5, 3, 4, &texels));
    ASSERT_TRUE(t.get_texture2d()->in_atlas());
    const zor_atlas_place* place = t.get_texture2d()->get_atlas_place();
    const bytes got = read_texture(place->page, place->rect.x - 1, place->rect.y - 1, 7, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            const int sx = std::min(std::max(x - 1, 0), 4), sy = std::min(std::max(y - 1, 0), 2);
            EXPECT_EQ(std::memcmp(&got[size_t(y * 7 + x) * 4], &texels[size_t(sy * 5 + sx) * 4], 4), 0)
                << x << "," << y;
        }
}

TEST_F(TextureAtlas, GivenBackRoomIsReusedAndEmptyPagesAreDeleted) {
    // Pictures of 256 x 256 fill a page with nine: ten need a second page.
    std::vector<zor_texture> held;
    for (int i = 0; i < 10; ++i) {
        held.push_back(load(tex_file(2, 256, 256, 256, 256, 4, nullptr)));
        ASSERT_TRUE(held.back().get_texture2d()->in_atlas()) << i;
    }
    EXPECT_EQ(zor_texture_atlas::page_count(), pages + 2);
    EXPECT_EQ(zor_texture_atlas::placed_count(), placed + 10);
    const unsigned first = held[0].get_texture2d()->get_texture_name(0);
    const unsigned second = held[9].get_texture2d()->get_texture_name(0);
    EXPECT_NE(first, second);
    // A picture gone leaves room that the next one of its size takes.
    const zor_atlas_rect room = held[4].get_texture2d()->get_atlas_place()->rect;
    held[4].clear();
    zor_texture again = load(tex_file(2, 256, 256, 256, 256, 4, nullptr));
    ASSERT_TRUE(again.get_texture2d()->in_atlas());
    EXPECT_EQ(again.get_texture2d()->get_texture_name(0), first);
    EXPECT_EQ(again.get_texture2d()->get_atlas_place()->rect.x, room.x);
    EXPECT_EQ(again.get_texture2d()->get_atlas_place()->rect.y, room.y);
    EXPECT_EQ(zor_texture_atlas::page_count(), pages + 2);
    // The second page, emptied, is kept for the next picture (a game that
    // loads and drops one every frame does not make a page every frame)...
    {
        vtest::gl_counter counter;
        held[9].clear();
        EXPECT_EQ(counter.counts().delete_textures, 0);
    }
    EXPECT_EQ(zor_texture_atlas::page_count(), pages + 2);
    // ... but only one empty page is kept: the first goes with its last
    // picture, the GL texture with it.
    {
        vtest::gl_counter counter;
        held.clear();
        again.clear();
        EXPECT_EQ(counter.counts().delete_textures, 1);
    }
    EXPECT_EQ(zor_texture_atlas::page_count(), pages + 1);
    zor_texture_atlas::retire_pages();
    EXPECT_EQ(zor_texture_atlas::page_count(), pages);
}

// A render target is drawn into: the picture moves to a texture of its own
// with the same texels, and its room in the page is given back.
TEST_F(TextureAtlas, ARenderTargetLeavesItsPage) {
    bytes texels;
    zor_texture keep = load(tex_file(2, 4, 4, 4, 4, 4, nullptr));
    zor_texture t = load(tex_file(2, 12, 10, 16, 16, 4, &texels));
    ASSERT_TRUE(t.get_texture2d()->in_atlas());
    const int before = zor_texture_atlas::placed_count();
    zor_gltarget_texture2d target;
    ASSERT_EQ(target.create(t), 0);
    zor_texture2d* p = t.get_texture2d();
    EXPECT_FALSE(p->in_atlas());
    EXPECT_EQ(zor_texture_atlas::placed_count(), before - 1);
    EXPECT_NE(p->get_texture_name(0), keep.get_texture2d()->get_texture_name(0));
    EXPECT_EQ(p->get_texture_count(), 1);
    EXPECT_EQ(p->get_texture_size().w, 16);
    EXPECT_EQ(read_texture(p->get_texture_name(0), 0, 0, 16, 16), texels);
    float u = 0.5f, v = 0.25f;
    p->map_uv(u, v);
    EXPECT_EQ(u, 0.5f);
    EXPECT_EQ(v, 0.25f);
    zor_gl_reset_context_cache();
}

// Engine shutdown: pages still holding pictures take no new ones, so the
// next run's pictures land in pages of their own.
TEST_F(TextureAtlas, RetiredPagesTakeNoNewPictures) {
    zor_texture old = load(tex_file(2, 8, 8, 8, 8, 4, nullptr));
    ASSERT_TRUE(old.get_texture2d()->in_atlas());
    const unsigned old_page = old.get_texture2d()->get_texture_name(0);
    zor_texture_atlas::retire_pages();
    zor_texture next = load(tex_file(2, 8, 8, 8, 8, 4, nullptr));
    ASSERT_TRUE(next.get_texture2d()->in_atlas());
    EXPECT_NE(next.get_texture2d()->get_texture_name(0), old_page);
    old.clear();
    next.clear();
    zor_texture_atlas::retire_pages();
    EXPECT_EQ(zor_texture_atlas::page_count(), pages);
}

}  // namespace
