// The texture, rectangle and line nodes. The texture node: its quad and bounds from the source rect, hits, and a
// real frame on Mesa (the node's draw recorded into a command list, executed
// by the render thread and read back).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/zor_list.h"
#include "engine/core/zor_ref.h"
#include "engine/graphics/zor_camera.h"
#include "engine/graphics/zor_glcommand_list.h"
#include "engine/graphics/zor_glprogram.h"
#include "engine/graphics/zor_texture.h"
#include "engine/scene/zor_drawable_shape.h"
#include "engine/scene/zor_drawable_texture.h"
#include "fake_platform.h"
#include "gl_frame_test.h"
#include "gl_harness.h"

namespace {

using bytes = std::vector<uint8_t>;

// A stored RGBA "tex" file of an image inside a larger texture.
bytes rgba_tex(uint32_t iw, uint32_t ih, uint32_t tw, uint32_t th, const bytes& px) {
    // The file is a 64-byte header followed by the raw pixels. Four 16-bit sizes are written low
    // byte first from offset 40, and the pixel byte count is written as 32 bits, low byte first,
    // from offset 60.
    bytes f(64, 0);
    std::memcpy(f.data(), "tex\0", 4);
    f[36] = 2;
    const uint32_t sizes[4] = {iw, ih, tw, th};
    for (int i = 0; i < 4; ++i) f[40 + 2 * i] = uint8_t(sizes[i]), f[41 + 2 * i] = uint8_t(sizes[i] >> 8);
    for (int i = 0; i < 4; ++i) f[60 + i] = uint8_t(px.size() >> (8 * i));
    f.insert(f.end(), px.begin(), px.end());
    return f;
}

bytes opaque_picture(uint32_t w, uint32_t h) {
    // Each channel is derived from x and y and truncated to a byte, so every pixel can be
    // predicted after readback. Alpha is 255, so blending cannot alter the colour.
    bytes px(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(x * 7), p[1] = uint8_t(y * 9), p[2] = uint8_t((x ^ y) * 5), p[3] = 255;
        }
    return px;
}

class TextureNode : public vtest::gl_frame_test {};

TEST_F(TextureNode, QuadAndBoundsFromTheSourceRect) {
    // A 100 x 60 image inside a 128 x 64 texture, so texture coordinates run only part of the way
    // across.
    const bytes file = rgba_tex(100, 60, 128, 64, bytes(128 * 64 * 4, 9));
    zor_texture t = zor_texture::create_from_buffer(zor_buffer(file.data(), int32_t(file.size())));
    ASSERT_TRUE(t.is_valid());
    zor_texture2d* tex = t.get_texture2d();

    // An empty source rect selects the whole image. The node holds the texture, so the count rises
    // to 2.
    auto* whole = new zor_drawable_texture(tex, zor_rect{}, 0, 0, zor_spot{1, 1, 1}, 1);
    auto hold_whole = zor_hold(whole);
    EXPECT_EQ(tex->get_ref_count(), 2);
    EXPECT_TRUE(whole->get_srcrect().equals(zor_rect{0, 0, 0, 100, 60, 0}));
    const zor_vertex* q = whole->get_quad();
    EXPECT_FLOAT_EQ(q[2].x, 100);
    EXPECT_FLOAT_EQ(q[2].y, 60);
    // The far corner's u is 100 / 128 = 0.78125 and its v is 60 / 64 = 0.9375.
    EXPECT_FLOAT_EQ(q[2].u, 100.0f / 128);
    EXPECT_FLOAT_EQ(q[2].v, 60.0f / 64);
    EXPECT_FLOAT_EQ(q[0].u, 0);
    EXPECT_FLOAT_EQ(whole->get_bounds().width, 100);

    // Left of the image: the quad is clipped, the stored rect and bounds are not.
    whole->set_srcrect(zor_rect{-10, 0, 0, 50, 20, 0});
    EXPECT_FLOAT_EQ(q[1].x, 40);
    EXPECT_FLOAT_EQ(q[2].y, 20);
    EXPECT_FLOAT_EQ(q[0].u, 0);
    EXPECT_FLOAT_EQ(q[1].u, 40.0f / 128);
    EXPECT_FLOAT_EQ(whole->get_srcrect().width, 50);
    EXPECT_FLOAT_EQ(whole->get_bounds().width, 50);

    // Only z and depth differ: nothing stored changes.
    whole->set_srcrect(zor_rect{-10, 0, 5, 50, 20, 3});
    EXPECT_FLOAT_EQ(whole->get_srcrect().z, 0);
    EXPECT_FLOAT_EQ(whole->get_srcrect().depth, 0);

    // Hits inside the bounds while the quad is valid; none right of the image.
    zor_list<zor_drawable_node*> hits;
    whole->collect_hits(zor_spot{10, 10, 0}, zor_matrix4f_identity, true, hits);
    EXPECT_EQ(hits.get_count(), 1);
    // A rect starting at x 101 lies past the 100-wide image. The quad becomes invalid and gives no
    // hit, even at a point inside the 10 x 10 bounds.
    whole->set_srcrect(zor_rect{101, 0, 0, 10, 10, 0});
    EXPECT_FALSE(whole->is_quad_valid());
    zor_list<zor_drawable_node*> none;
    whole->collect_hits(zor_spot{5, 5, 0}, zor_matrix4f_identity, true, none);
    EXPECT_EQ(none.get_count(), 0);

    EXPECT_STREQ(whole->to_string().c_str(), "zor_drawable_texture{}");
    EXPECT_EQ(whole->get_type_id(), 6);
    hold_whole.reset();
    // Releasing the node gives back its texture reference.
    EXPECT_EQ(tex->get_ref_count(), 1);

    zor_drawable_texture empty;
    EXPECT_FALSE(empty.is_quad_valid());
    EXPECT_EQ(empty.get_mix_color(), 0u);
}

TEST_F(TextureNode, DrawsItsSourceRectOnMesa) {
    const bytes px = opaque_picture(32, 32);
    const bytes file = rgba_tex(32, 32, 32, 32, px);
    zor_texture t = zor_texture::create_from_buffer(zor_buffer(file.data(), int32_t(file.size())));
    ASSERT_TRUE(t.is_valid());
    // Shows the 16 x 12 region at (8, 4) of the 32 x 32 picture, placed at (100, 200).
    zor_drawable_texture node(t.get_texture2d(), zor_rect{8, 4, 0, 16, 12, 0}, 0, 0, zor_spot{1, 1, 1}, 1);
    node.set_blend_mode(2);
    node.set_position(zor_spot{100, 200, 0});
    node.draw(&recorder, screen, zor_matrix4f_identity, zor_rect{0, 0, 0, 960, 640, 0},
              zor_premultiply_color4f(0, 0, 0, 1), true, 1);
    // The draw only records a command, and frame() executes it and reads it back.
    EXPECT_EQ(recorded(), (std::vector<std::string>{"draw_alone_texture"}));
    frame();
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            // Screen pixel (100 + x, 200 + y) must equal picture pixel (x + 8, y + 4). For x = y =
            // 0, that is byte offset (4 * 32 + 8) * 4 = 544.
            const uint8_t* want = &px[(size_t(y + 4) * 32 + size_t(x + 8)) * 4];
            const vtest::rgba got = gl->pixel(100 + x, 200 + y);
            ASSERT_TRUE(got.r == want[0] && got.g == want[1] && got.b == want[2] && got.a == 255)
                << x << "," << y << ": " << int(got.r) << "," << int(got.g) << "," << int(got.b);
        }
    const vtest::rgba outside = gl->pixel(100 + 16, 200);
    // The first column past the 16-wide region stays transparent.
    EXPECT_EQ(outside.a, 0);
}

TEST_F(TextureNode, RectanglesAndLinesOnMesa) {
    const zor_rect view{0, 0, 0, 960, 640, 0};
    const zor_premultiply_color4f plain(0, 0, 0, 1);
    // Filled green with a red outline; a transparent fill draws only its outline.
    zor_drawable_rectangle both(zor_spot{100, 100, 0}, zor_rect{0, 0, 0, 40, 30, 0}, 0xffff0000u, 0xff00ff00u);
    zor_drawable_rectangle outline(zor_spot{200, 100, 0}, zor_rect{0, 0, 0, 40, 30, 0}, 0xff0000ffu, 0x00ff0000u);
    zor_drawable_rectangle hidden(zor_spot{300, 100, 0}, zor_rect{0, 0, 0, 40, 30, 0}, 0x000000ffu, 0x00ff0000u);
    zor_drawable_line line(zor_spot{100, 300, 0}, zor_spot{0, 0, 0}, zor_spot{100, 0, 0}, 0xffffffffu, 1);
    for (zor_drawable_node* n : std::vector<zor_drawable_node*>{&both, &outline, &hidden, &line}) {
        n->set_blend_mode(2);
        n->draw(&recorder, screen, zor_matrix4f_identity, view, plain, true, 1);
    }
    // A zero-alpha fill records no fillrect. The fully transparent outline is still recorded but
    // leaves no pixel.
    EXPECT_EQ(recorded(), (std::vector<std::string>{"fillrect", "drawrect", "drawrect", "drawline"}));
    frame();
    auto is = [](const vtest::rgba& p, uint8_t r, uint8_t g, uint8_t b) {
        return p.r == r && p.g == g && p.b == b && p.a == 255;
    };
    // (120, 115) lies inside the 40 x 30 rect at (100, 100).
    EXPECT_TRUE(is(gl->pixel(120, 115), 0, 255, 0)) << "fill inside";
    // A line on a pixel boundary lands on either neighbouring column.
    EXPECT_TRUE(is(gl->pixel(199, 115), 0, 0, 255) || is(gl->pixel(200, 115), 0, 0, 255)) << "outline at the left edge";
    // (220, 115) is inside the outlined rect, which has no visible fill.
    EXPECT_EQ(gl->pixel(220, 115).a, 0) << "no fill";
    EXPECT_EQ(gl->pixel(320, 115).a, 0) << "nothing for zero alphas";
    EXPECT_TRUE(is(gl->pixel(150, 300), 255, 255, 255)) << "line";
    // The 1-wide line at y 300 leaves row 305 empty.
    EXPECT_EQ(gl->pixel(150, 305).a, 0);

    // A parent alpha of 0 draws nothing.
    exchange.recording()->append_clear(zor_color4f(0, 0, 0, 0));
    both.draw(&recorder, screen, zor_matrix4f_identity, view, plain, true, 0);
    EXPECT_TRUE(recorded().empty());
    exchange.recording();
    frame();
}

TEST(ShapeNodes, BoundsFramesAndHits) {
    // The bounds span the two points (0..10 by 10..30). The frame adds the position, giving x 100
    // and y 60.
    zor_drawable_line line(zor_spot{100, 50, 3}, zor_spot{10, 10, 0}, zor_spot{0, 30, 0}, 0xff000000u, 2);
    EXPECT_TRUE(line.get_bounds().equals(zor_rect{0, 10, 0, 10, 20, 0}));
    const zor_rect f = line.get_frame();
    EXPECT_FLOAT_EQ(f.x, 100);
    EXPECT_FLOAT_EQ(f.y, 60);
    EXPECT_FLOAT_EQ(f.width, 10);
    EXPECT_FLOAT_EQ(f.height, 20);
    zor_list<zor_drawable_node*> hits;
    // (105, 70) lies inside the line's frame, yet the line gives no hit.
    line.collect_hits(zor_spot{105, 70, 0}, zor_matrix4f_identity, true, hits);
    EXPECT_EQ(hits.get_count(), 0);
    // 10.0000001f rounds to exactly 10.0f, so the stored point reads back as 10.
    line.set_point1(zor_spot{10.0000001f, 10, 0});
    EXPECT_FLOAT_EQ(line.get_segment()[0].x, 10);

    zor_drawable_rectangle rect(zor_spot{0, 0, 0}, zor_rect{5, 5, 0, 20, 10, 0}, 0, 0xff000000u);
    // The quad's far corner is the rect origin plus its size: 5 + 20 = 25 and 5 + 10 = 15.
    EXPECT_FLOAT_EQ(rect.get_quad()[2].x, 25);
    EXPECT_FLOAT_EQ(rect.get_quad()[2].y, 15);
    rect.collect_hits(zor_spot{10, 10, 0}, zor_matrix4f_identity, true, hits);
    EXPECT_EQ(hits.get_count(), 1);
    // A zero-width rect gives no hit, even at a point on its edge.
    rect.set_rect(zor_rect{5, 5, 0, 0, 10, 0});
    zor_list<zor_drawable_node*> none;
    rect.collect_hits(zor_spot{5, 10, 0}, zor_matrix4f_identity, true, none);
    EXPECT_EQ(none.get_count(), 0) << "width 0 is never hit";
    rect.set_border_color(0x80123456u);
    EXPECT_EQ(rect.get_border_color(), 0x80123456u);
    EXPECT_STREQ(rect.get_class_name(), "zor_drawable_rectangle");
    EXPECT_EQ(line.get_type_id(), 7);
}

}  // namespace
