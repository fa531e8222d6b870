// Images from several files and movie clips of two animations share the
// image atlas's page, so a scene of them taking turns is one merged draw;
// its pixels are those of every node drawn on its own, and those of the
// same pictures loaded into textures of their own (the atlas turned off):
// magnified, turned, cut by a source rectangle or tinted, no picture shows
// a texel of its neighbour in the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "anim_writer.h"
#include "engine/core/zor_ref.h"
#include "engine/core/zor_ticker.h"
#include "engine/graphics/zor_texture.h"
#include "engine/graphics/zor_texture_atlas.h"
#include "engine/scene/zor_animation.h"
#include "engine/scene/zor_drawable_container.h"
#include "engine/scene/zor_drawable_movieclip.h"
#include "engine/scene/zor_drawable_texture.h"
#include "gl_counter.h"
#include "gl_frame_test.h"

namespace {

using bytes = std::vector<uint8_t>;

// An iw x ih picture in a tw x th texture (transparent padding), its own
// colours, a half-transparent left column and a bright frame so that its
// edges show what is sampled next to them.
bytes picture(uint32_t iw, uint32_t ih, uint32_t tw, uint32_t th, int k) {
    bytes px(size_t(tw) * th * 4, 0);
    for (uint32_t y = 0; y < ih; ++y)
        for (uint32_t x = 0; x < iw; ++x) {
            uint8_t* p = &px[(size_t(y) * tw + x) * 4];
            const bool frame = x == iw - 1 || y == 0 || y == ih - 1;
            const uint8_t a = x == 0 ? 128 : 255;
            // Premultiplied, as the engine keeps its textures.
            p[0] = uint8_t((frame ? 255 : (x * 11 + k * 70) % 256) * a / 255);
            p[1] = uint8_t((frame ? 40 * k : (y * 13 + k * 40) % 256) * a / 255);
            p[2] = uint8_t((((x ^ y) * 7 + k * 90) % 256) * a / 255);
            p[3] = a;
        }
    return vtest::rgba_tex_file(iw, ih, tw, th, px);
}

// An animation of four 8 x 8 frames cut from one picture of its own.
bytes animation(int k) {
    vtest::sad_desc s = vtest::sad_fixture_desc();
    s.textures = {picture(16, 16, 16, 16, 10 + k)};
    return vtest::write_sad(s);
}

struct loaded {
    std::vector<bytes> files;  // the animations' bytes, kept while they live
    std::vector<zor_texture> textures;
    std::vector<zor_ref<zor_sad>> animations;
};

void load(loaded& into, const char* tag) {
    const uint32_t sizes[][4] = {{20, 16, 32, 16}, {26, 37, 32, 64}, {16, 16, 16, 16},
                                 {9, 30, 16, 32},  {64, 12, 64, 16}, {40, 40, 64, 64}};
    for (int k = 0; k < 6; ++k) {
        const bytes file = picture(sizes[k][0], sizes[k][1], sizes[k][2], sizes[k][3], k);
        into.textures.push_back(zor_texture::create_from_buffer(zor_buffer(file.data(), int32_t(file.size()))));
    }
    into.files.reserve(2);
    for (int k = 0; k < 2; ++k) {
        into.files.push_back(animation(k));
        const bytes& file = into.files.back();
        const std::string name = std::string("atlas") + tag + std::to_string(k) + ".sad";
        into.animations.emplace_back(zor_sad::parse(name.c_str(), zor_buffer(file.data(), int32_t(file.size()))));
    }
}

class AtlasScene : public vtest::gl_frame_test {
protected:
    void TearDown() override { zor_texture_atlas::set_enabled(true); }
};

TEST_F(AtlasScene, ImagesOfSeveralFilesAndClipsAreOneDrawWithTheSamePixels) {
    zor_ticker_init();
    loaded placed, alone;
    zor_texture_atlas::set_enabled(true);
    load(placed, "p");
    zor_texture_atlas::set_enabled(false);
    load(alone, "a");
    zor_texture_atlas::set_enabled(true);
    for (size_t k = 0; k < placed.textures.size(); ++k) {
        ASSERT_TRUE(placed.textures[k].is_valid());
        ASSERT_TRUE(alone.textures[k].is_valid());
        EXPECT_TRUE(placed.textures[k].get_texture2d()->in_atlas()) << k;
        EXPECT_FALSE(alone.textures[k].get_texture2d()->in_atlas()) << k;
        // One page for all of them.
        EXPECT_EQ(placed.textures[k].get_texture2d()->get_texture_name(0),
                  placed.textures[0].get_texture2d()->get_texture_name(0));
    }
    for (size_t k = 0; k < 2; ++k) {
        ASSERT_NE(placed.animations[k], nullptr);
        ASSERT_NE(alone.animations[k], nullptr);
        zor_texture2d* frames = placed.animations[k]->get_texture(0)->get_texture2d();
        ASSERT_NE(frames, nullptr);
        EXPECT_TRUE(frames->in_atlas());
        EXPECT_EQ(frames->get_texture_name(0), placed.textures[0].get_texture2d()->get_texture_name(0));
    }

    // The same scene over either set of pictures; `turned`: magnified,
    // shrunk, turned and tinted nodes among them.
    auto build = [](loaded& from, bool turned) {
        zor_ref<zor_drawable_container> root(new zor_drawable_container());
        for (int i = 0; i < 180; ++i) {
            zor_drawable_node* n = nullptr;
            if (i % 9 == 4) {
                auto* clip = new zor_drawable_movieclip(from.animations[size_t(i / 9 % 2)].get(), 0, -1, nullptr, 0);
                clip->goto_and_stop((i / 18) % 4);
                n = clip;
            } else {
                const zor_texture& t = from.textures[size_t(i % 6)];
                // Now and then a part of the picture, or a tint.
                const zor_rect source = i % 7 == 3 ? zor_rect{3, 2, 0, 11, 9, 0} : zor_rect{};
                const uint32_t mix = turned && i % 11 == 5 ? 0x80306090u : 0;
                n = new zor_drawable_texture(t.get_texture2d(), source, 0, mix, zor_spot{1, 1, 1}, 1);
            }
            // Magnified (edges sampled between texels) and turned, a quarter
            // pixel off the grid (see the mixed scene test).
            const float scale = !turned ? 1.0f : i % 5 == 0 ? 3.3f : i % 5 == 1 ? 0.6f : 1.0f;
            n->set_scale(zor_spot{scale, scale, 1});
            if (turned && i % 8 == 2) n->set_rotation(float(i % 40) + 7.0f);
            n->set_position(zor_spot{float((i * 37) % 880) + 0.25f, float((i * 53) % 560) + 0.25f, 0});
            root->append_child(n);
        }
        return root;
    };
    const zor_rect view{0, 0, 0, 960, 640, 0};
    auto draw = [&](zor_drawable_container* root, bool merged, int& calls) {
        exchange.recording()->append_clear(zor_color4f(0, 0, 0, 0));
        options.batch = merged;
        exchange.set_streaming(merged);
        root->draw(&recorder, screen, zor_matrix4f_identity, view, zor_premultiply_color4f(0, 0, 0, 1), true, 1);
        vtest::gl_counter counter;
        frame();
        calls = counter.counts().draw_elements;
        std::vector<vtest::rgba> px;
        px.reserve(960 * 640);
        for (int y = 0; y < 640; ++y)
            for (int x = 0; x < 960; ++x) px.push_back(gl->pixel(x, y));
        return px;
    };
    auto differing = [](const std::vector<vtest::rgba>& a, const std::vector<vtest::rgba>& b, int& worst) {
        int n = 0;
        worst = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            const int d = std::max({std::abs(a[i].r - b[i].r), std::abs(a[i].g - b[i].g), std::abs(a[i].b - b[i].b),
                                    std::abs(a[i].a - b[i].a)});
            n += d != 0;
            worst = std::max(worst, d);
        }
        return n;
    };

    for (bool turned : {false, true}) {
        const zor_ref<zor_drawable_container> on_page = build(placed, turned);
        const zor_ref<zor_drawable_container> own = build(alone, turned);
        int merged_calls = 0, single_calls = 0, alone_calls = 0, worst = 0;
        const std::vector<vtest::rgba> merged = draw(on_page.get(), true, merged_calls);
        const std::vector<vtest::rgba> single = draw(on_page.get(), false, single_calls);
        const std::vector<vtest::rgba> separate = draw(own.get(), true, alone_calls);
        // Every node of the page is one draw; drawn one by one, one each.
        EXPECT_EQ(merged_calls, 1) << turned;
        EXPECT_EQ(single_calls, 180) << turned;
        // Textures of their own cannot merge across files.
        EXPECT_GT(alone_calls, 100) << turned;
        int drawn = 0;
        for (const vtest::rgba& p : merged) drawn += p.a != 0;
        EXPECT_GT(drawn, 960 * 640 / 8) << turned;
        if (!turned) {
            // Pictures drawn 1:1 are the same pixel for pixel, wherever their texels are.
            EXPECT_EQ(differing(merged, single, worst), 0);
            EXPECT_EQ(worst, 0);
            EXPECT_EQ(differing(merged, separate, worst), 0);
            EXPECT_EQ(worst, 0);
        } else {
            // Sampled between texels, a texture coordinate interpolated over
            // corners moved on the CPU (merged) or by the GPU (single), or
            // mapped into the page, may round to the neighbouring 1/256 step
            // of the linear filter's weight, and the single draws' tint
            // programs round on their own: one level on a few pixels at most.
            EXPECT_LE(differing(merged, single, worst), 960 * 640 / 1000);
            EXPECT_LE(worst, 1);
            EXPECT_LE(differing(merged, separate, worst), 960 * 640 / 1000);
            EXPECT_LE(worst, 1);
        }
    }
    zor_ticker_shutdown();
}

}  // namespace
