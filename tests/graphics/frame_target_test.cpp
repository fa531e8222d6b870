// The render thread's frame target on the harness's render context: a frame
// drawn into a view centred in an offscreen surface, the black bars beside
// it, the surface read back top row first (as RGBA, and as the B, G, R, A
// words a window shows through shared memory), copies of view pixels into
// textures, a GL cache that still agrees with GL afterwards, and a view
// kept in the middle GL draws into on a window surface past its largest.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/zor_ref.h"
#include "engine/graphics/zor_camera.h"
#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_glframe_target.h"
#include "engine/graphics/zor_texture2d.h"
#include "gl_frame_test.h"
#include "gl_harness.h"

namespace {

using vtest::rgba;

const rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, black{0, 0, 0, 255};

bool same(const rgba& a, const rgba& b) {
    auto d = [](int x, int y) { return x > y ? x - y : y - x; };
    return d(a.r, b.r) <= 2 && d(a.g, b.g) <= 2 && d(a.b, b.b) <= 2 && d(a.a, b.a) <= 2;
}

std::string show(const rgba& c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
           std::to_string(c.a) + ")";
}

// Pixel (x, y) of RGBA rows top first, w pixels wide.
rgba at(const std::vector<uint8_t>& px, int w, int x, int y) {
    const size_t i = (static_cast<size_t>(y) * w + x) * 4;
    return rgba{px[i], px[i + 1], px[i + 2], px[i + 3]};
}

// Texel (x, y) of a texture, row 0 first (the image's top row, as the
// engine keeps every texture).
rgba texel(unsigned name, int x, int y) {
    GLint old = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &old);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
    const rgba c = vtest::gl_harness::read_bound(x, y);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(old));
    glDeleteFramebuffers(1, &fbo);
    return c;
}

// What this thread's GL cache knows agrees with GL: the current program,
// the active unit, the texture bound on each cached unit and the buffers
// (a value the cache does not know, -1, agrees with anything).
void expect_cache_agrees_with_gl(const char* when) {
    const zor_gl_context_cache& cache = zor_gl_current_cache();
    GLint program = 0, active = 0, array = 0, element = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &element);
    if (cache.program != -1) {
        EXPECT_EQ(cache.program, program) << when;
    }
    if (cache.active_unit != -1) {
        EXPECT_EQ(cache.active_unit, active - GL_TEXTURE0) << when;
    }
    if (cache.array_buffer != -1) {
        EXPECT_EQ(cache.array_buffer, array) << when;
    }
    if (cache.element_buffer != -1) {
        EXPECT_EQ(cache.element_buffer, element) << when;
    }
    for (int unit = 0; unit < zor_gl_context_cache::cached_units; ++unit) {
        if (cache.textures[unit] == -1) continue;
        glActiveTexture(GL_TEXTURE0 + unit);
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(cache.textures[unit], bound) << when << ", unit " << unit;
    }
    glActiveTexture(static_cast<GLenum>(active));
}

class FrameTarget : public vtest::gl_frame_test {
protected:
    // Records a frame for a view of w x h: red everywhere, its top-left
    // quarter green.
    void record(int w, int h) {
        zor_camera cam;
        cam.set_screen_size(static_cast<float>(w), static_cast<float>(h));
        const zor_matrix4f view(cam.get_projection_matrix(), cam.get_view_matrix());
        zor_glcommand_list* list = exchange.recording();
        list->append_clear(zor_color4f(1, 0, 0, 1));
        const float fw = static_cast<float>(w) / 2, fh = static_cast<float>(h) / 2;
        zor_vertex v[4] = {};
        const float xs[4] = {0, fw, fw, 0}, ys[4] = {0, 0, fh, fh};
        for (int i = 0; i < 4; ++i) {
            v[i].x = xs[i], v[i].y = ys[i];
            v[i].r = 0, v[i].g = 1, v[i].b = 0, v[i].a = 1;
        }
        uint16_t fan[4] = {0, 1, 2, 3};
        list->append_fillrect(view, zor_matrix4f(), zor_blend_func(), zor_vertices(v, 4), zor_vindices(fan, 4),
                              zor_color4f(0, 1, 0, 1));
    }

    // Hands the recorded frame over and runs fn with it on the render thread.
    void on_frame(const std::function<void(zor_glcommand_list&)>& fn) {
        exchange.commit_frame();
        gl->on_render([&] { exchange.run_frame(fn); });
    }
};

TEST_F(FrameTarget, ViewCentredBetweenBlackBarsAndReadTopRowFirst) {
    struct {
        int surface_w, surface_h, view_w, view_h;
    } cases[] = {
        {96, 32, 48, 32},  // pillarbox
        {48, 80, 48, 32},  // letterbox
        {40, 24, 40, 24},  // the view is the whole surface
        {41, 31, 20, 12},  // odd sides: the two bars of a pair differ by a pixel
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.surface_w << "x" << k.surface_h << " view " << k.view_w << "x" << k.view_h);
        record(k.view_w, k.view_h);
        std::vector<uint8_t> px, bgra(static_cast<size_t>(k.surface_w) * k.surface_h * 4);
        zor_view_rect placed;
        on_frame([&](zor_glcommand_list& list) {
            zor_glframe_target target;
            target.set_offscreen(k.surface_w, k.surface_h, k.view_w, k.view_h);
            ASSERT_EQ(target.begin_frame(), 0u);
            target.execute(list, options);
            target.black_bars();
            target.read_pixels(px);
            EXPECT_TRUE(target.read_bgra(bgra.data()));
            placed = zor_view_rect{target.view_x(), target.surface_height() - target.view_y() - k.view_h,
                                   static_cast<int>(target.view_size().w), static_cast<int>(target.view_size().h)};
            target.destroy();
        });
        ASSERT_EQ(px.size(), static_cast<size_t>(k.surface_w) * k.surface_h * 4);
        const zor_view_rect want = zor_center_view(k.surface_w, k.surface_h, k.view_w, k.view_h);
        EXPECT_EQ(placed.x, want.x);
        EXPECT_EQ(placed.y, want.y);
        EXPECT_EQ(placed.w, k.view_w);
        EXPECT_EQ(placed.h, k.view_h);
        int wrong = 0;
        for (int y = 0; y < k.surface_h; ++y)
            for (int x = 0; x < k.surface_w; ++x) {
                const int vx = x - want.x, vy = y - want.y;
                const bool inside = vx >= 0 && vy >= 0 && vx < k.view_w && vy < k.view_h;
                const bool quarter = inside && vx < k.view_w / 2 && vy < k.view_h / 2;
                const rgba expect = !inside ? black : quarter ? green : red;
                if (!same(at(px, k.surface_w, x, y), expect) && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << show(at(px, k.surface_w, x, y))
                                  << ", want " << show(expect);
            }
        EXPECT_EQ(wrong, 0);
        // The window's words: the same pixels, rows top first, blue byte first.
        int wrong_words = 0;
        for (size_t i = 0; i < px.size(); i += 4) {
            const rgba word{bgra[i + 2], bgra[i + 1], bgra[i], bgra[i + 3]};
            const rgba pixel{px[i], px[i + 1], px[i + 2], px[i + 3]};
            const bool equal = word.r == pixel.r && word.g == pixel.g && word.b == pixel.b && word.a == pixel.a;
            if (!equal && wrong_words++ < 3)
                ADD_FAILURE() << "word " << i / 4 << " is " << show(word) << ", want " << show(pixel);
        }
        EXPECT_EQ(wrong_words, 0);
    }
}

TEST_F(FrameTarget, CopiesViewPixelsIntoTexturesAndKeepsTheCacheTrue) {
    // A 64 x 32 view pillarboxed into 96 x 32 (its origin is 16 pixels in);
    // the copied square (24, 8, 16, 16; GL rows from the bottom) straddles
    // the green quarter's corner, so its top-left 8 x 8 is green and the
    // rest red.
    struct {
        const char* name;
        int texture_side;  // the image size: 16 copies as they are, 32 draws them scaled
    } cases[] = {{"at its own size", 16}, {"scaled to the texture", 32}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        record(64, 32);
        rgba corners[4] = {};
        on_frame([&](zor_glcommand_list& list) {
            zor_ref<zor_texture_bitmap> texture(new zor_texture_bitmap(k.texture_side, k.texture_side,
                                                                       zor_pixelformat_rgba8888));
            ASSERT_GE(texture->get_texture_count(), 1);
            zor_glframe_target target;
            target.set_offscreen(96, 32, 64, 32);
            ASSERT_EQ(target.begin_frame(), 0u);
            target.execute(list, options);
            // What a frame's textured draw leaves: unit 0 active, its texture known.
            zor_gl_bind_texture(0, 0);
            target.copy_into_texture(texture.get(), texture->get_texture_name(0), 24, 8, 16, 16);
            expect_cache_agrees_with_gl("after a copy");
            target.end_copies();
            expect_cache_agrees_with_gl("after the copies");
            const int s = k.texture_side, q = s / 4;  // a texel well inside each part
            const unsigned name = texture->get_texture_name(0);
            corners[0] = texel(name, q, q);
            corners[1] = texel(name, s - 1 - q, q);
            corners[2] = texel(name, q, s - 1 - q);
            corners[3] = texel(name, s - 1 - q, s - 1 - q);
            target.destroy();
        });
        EXPECT_TRUE(same(corners[0], green)) << show(corners[0]);
        EXPECT_TRUE(same(corners[1], red)) << show(corners[1]);
        EXPECT_TRUE(same(corners[2], red)) << show(corners[2]);
        EXPECT_TRUE(same(corners[3], red)) << show(corners[3]);
    }
}

TEST_F(FrameTarget, AnOffscreenSurfaceWithoutPixelsRefusesTheFrame) {
    record(8, 8);
    on_frame([&](zor_glcommand_list&) {
        zor_glframe_target target;
        target.set_offscreen(0, 0, 8, 8);
        EXPECT_NE(target.begin_frame(), 0u);
        std::vector<uint8_t> px(4, 7);
        target.read_pixels(px);
        EXPECT_TRUE(px.empty());
        EXPECT_FALSE(target.read_bgra(px.data()));
        target.destroy();
    });
}

TEST_F(FrameTarget, AWindowSurfacePastTheLargestKeepsTheViewInItsMiddle) {
    record(8, 8);
    on_frame([&](zor_glcommand_list&) {
        GLint most_buffer = 0, most_view[2] = {0, 0};
        glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &most_buffer);
        glGetIntegerv(GL_MAX_VIEWPORT_DIMS, most_view);
        const int most = std::min<int>(most_buffer, most_view[0]);
        // A window 1000 pixels wider than GL draws into, its view as large.
        zor_glframe_target target;
        target.set_window_surface(most + 1000, 600, most + 1000, 600);
        EXPECT_EQ(target.surface_width(), most + 1000);
        EXPECT_EQ(target.view_size().w, most);
        EXPECT_EQ(target.view_size().h, 600);
        EXPECT_EQ(target.view_x(), 500);
        EXPECT_EQ(target.view_y(), 0);
        target.destroy();
    });
}

}  // namespace
