// A scene as games draw it: images from several files taking turns (in
// short runs of one file), text
// nodes and movie clips in one container, recorded by the nodes themselves
// and executed on Mesa both ways: every command drawn on its own, and merged
// through the frame's vertex stream (read from its vertex buffer). The
// pictures are the same pixel for pixel; the merged frame makes fewer calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "anim_writer.h"
#include "engine/core/zor_ref.h"
#include "engine/core/zor_ticker.h"
#include "engine/graphics/zor_texture.h"
#include "engine/scene/zor_animation.h"
#include "engine/scene/zor_drawable_container.h"
#include "engine/scene/zor_drawable_movieclip.h"
#include "engine/scene/zor_drawable_shape.h"
#include "engine/scene/zor_drawable_texture.h"
#include "engine/scene/zor_drawable_textual.h"
#include "gl_font_frame_test.h"

namespace {

using bytes = std::vector<uint8_t>;

// A stored RGBA "tex" file of w x h texels, each image its own pattern, with
// a transparent border column so blending shows.
bytes picture_tex(uint32_t w, uint32_t h, int k) {
    bytes f(64, 0);
    std::memcpy(f.data(), "tex\0", 4);
    f[36] = 2;
    const uint32_t sizes[4] = {w, h, w, h};
    for (int i = 0; i < 4; ++i) f[40 + 2 * i] = uint8_t(sizes[i]), f[41 + 2 * i] = uint8_t(sizes[i] >> 8);
    const uint32_t n = w * h * 4;
    for (int i = 0; i < 4; ++i) f[60 + i] = uint8_t(n >> (8 * i));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t a = x == 0 ? 0 : x == 1 ? 128 : 255;
            // Premultiplied, as the engine keeps its textures.
            f.push_back(uint8_t((x * 9 + k * 60) * a / 255));
            f.push_back(uint8_t((y * 7 + k * 30) * a / 255));
            f.push_back(uint8_t(((x ^ y) * 5 + k * 90) * a / 255));
            f.push_back(a);
        }
    return f;
}

class MixedScene : public vtest::gl_font_frame_test {};

TEST_F(MixedScene, MergedDrawsOfImagesTextAndClipsGiveTheSinglePixels) {
    zor_ticker_init();
    std::vector<zor_texture> textures;
    for (int k = 0; k < 4; ++k) {
        const bytes file = picture_tex(20 + 4 * k, 16 + 3 * k, k);
        textures.push_back(zor_texture::create_from_buffer(zor_buffer(file.data(), int32_t(file.size()))));
        ASSERT_TRUE(textures.back().is_valid());
    }
    const vtest::anim_bytes sad = vtest::sad_fixture();
    zor_sad* anim = zor_sad::parse("mixed.sad", zor_buffer(sad.data(), int32_t(sad.size())));
    ASSERT_NE(anim, nullptr);
    auto hold_anim = zor_hold(anim);

    auto* root = new zor_drawable_container();
    auto hold_root = zor_hold(root);
    for (int i = 0; i < 240; ++i) {
        zor_drawable_node* n = nullptr;
        if (i % 12 == 5) {
            n = new zor_drawable_textual(zorcstringref(i % 24 == 5 ? "Score 1234" : "lives: 3 / wave 7"),
                                         zorcstringref("DejaVu Sans"), 14 + float(i % 3) * 4, 0xffffffffu - uint32_t(i),
                                         false, 0, zor_spot{0, 0, 0}, 0, false, 0, 0, zor_size{0, 0, 0}, 0);
        } else if (i % 12 == 9) {
            // A clip shows its first frame on its first tick; these show one now.
            auto* clip = new zor_drawable_movieclip(anim, 0, -1, nullptr, 0);
            clip->goto_and_stop((i / 12) % 4);
            n = clip;
        } else if (i % 12 == 11) {
            n = new zor_drawable_rectangle(zor_spot{0, 0, 0}, zor_rect{0, 0, 0, 30, 20, 0}, 0,
                                           0x80000000u | uint32_t(i * 0x010307));
        } else {
            n = new zor_drawable_texture(textures[size_t((i / 3) % 4)].get_texture2d(), zor_rect{}, 0, 0,
                                         zor_spot{1, 1, 1}, 1);
        }
        // A quarter pixel off the grid: no edge lands on a pixel centre (a
        // clip part's far edge reaches half a unit past its image), where the
        // matrix product done on the CPU for the stream and the one done on
        // the GPU for a single draw may round to either side.
        n->set_position(zor_spot{float((i * 37) % 900) + 0.25f, float((i * 53) % 600) + 0.25f, 0});
        root->append_child(n);
    }

    const zor_rect view{0, 0, 0, 960, 640, 0};
    auto draw = [&](bool merged) {
        exchange.recording()->append_clear(zor_color4f(0, 0, 0, 0));
        options.batch = merged;
        exchange.set_streaming(merged);
        root->draw(&recorder, screen, zor_matrix4f_identity, view, zor_premultiply_color4f(0, 0, 0, 1), true, 1);
        frame();
        std::vector<vtest::rgba> px;
        px.reserve(960 * 640);
        for (int y = 0; y < 640; ++y)
            for (int x = 0; x < 960; ++x) px.push_back(gl->pixel(x, y));
        return px;
    };
    const std::vector<vtest::rgba> single = draw(false);
    const int single_calls = draw_calls;
    const std::vector<vtest::rgba> merged = draw(true);
    const int merged_calls = draw_calls;
    int differing = 0, drawn = 0;
    for (size_t i = 0; i < single.size(); ++i) {
        const vtest::rgba &a = single[i], &b = merged[i];
        if (a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a) ++differing;
        if (a.a) ++drawn;
    }
    EXPECT_EQ(differing, 0);
    // A good part of the view is covered, so the comparison saw every kind of node.
    EXPECT_GT(drawn, 960 * 640 / 8);
    EXPECT_LT(merged_calls, single_calls);
    EXPECT_GE(single_calls, 240);

    hold_root.reset();
    hold_anim.reset();
    textures.clear();
    zor_ticker_shutdown();
}

}  // namespace
