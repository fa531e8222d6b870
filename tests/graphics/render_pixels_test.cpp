// Frames recorded on the test thread, handed over and executed on the
// harness's render thread, and read back by pixels: each program family, the
// shader clip, and global clips drawn back through their canvases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>
#include <string>

#include "engine/core/zor_ref.h"
#include "engine/graphics/zor_camera.h"
#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_glcapability.h"
#include "engine/graphics/zor_glcommand_list.h"
#include "engine/graphics/zor_global_canvas.h"
#include "engine/graphics/zor_glprogram.h"
#include "engine/graphics/zor_glprogram_batch.h"
#include "engine/graphics/zor_glprogram_shadow.h"
#include "gl_counter.h"
#include "gl_frame_test.h"
#include "gl_harness.h"

namespace {

using vtest::rgba;

uint16_t g_quad[6] = {0, 1, 2, 2, 3, 0};
// The index lists nodes draw with: a fill's fan, an image's two triangles,
// and a pair of triangles in an order the frame's vertex stream does not take.
uint16_t g_fan[4] = {0, 1, 2, 3};
uint16_t g_image[6] = {0, 3, 2, 2, 1, 0};
uint16_t g_other[6] = {0, 1, 2, 0, 2, 3};

// A quad (x, y, w, h) in logical units, texture corners (0,0)..(1,1), one colour.
struct quad {
    zor_vertex v[4] = {};
    quad(float x, float y, float w, float h, const zor_color4f& c = zor_color4f(1, 1, 1, 1)) {
        const float xs[4] = {x, x + w, x + w, x}, ys[4] = {y, y, y + h, y + h};
        const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
        for (int i = 0; i < 4; ++i) {
            v[i].x = xs[i], v[i].y = ys[i], v[i].u = us[i], v[i].v = vs[i];
            v[i].r = c.r, v[i].g = c.g, v[i].b = c.b, v[i].a = c.a;
        }
    }
    zor_vertices vertices() { return zor_vertices(v, 4); }
    static zor_vindices indices() { return zor_vindices(g_quad, 6); }
};

// A new RGBA texture of the given texels (4 x 4 unless told), sampled
// nearest unless told, clamped.
unsigned upload_texels(const uint8_t* px, int w = 4, int h = 4, int filter = GL_NEAREST) {
    unsigned name = 0;
    zor_gl.GenTextures(1, &name);
    zor_gl.BindTexture(GL_TEXTURE_2D, name);
    zor_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    zor_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    zor_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    zor_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    zor_gl_tex_image(0, GL_RGBA, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return name;
}

// A texture of one colour per GL plane: plane 1 holds a separate alpha in red.
class solid_texture : public zor_texture2d {
public:
    solid_texture(const rgba& colour, int planes, int format, const rgba& second = rgba{0, 0, 0, 0})
        : mformat(format) {
        mimage_size = mtexture_size = zor_size{4, 4, 0};
        for (int p = 0; p < planes; ++p) {
            const rgba c = p == 0 ? colour : second;
            uint8_t px[4 * 4 * 4];
            for (int i = 0; i < 16; ++i) px[i * 4] = c.r, px[i * 4 + 1] = c.g, px[i * 4 + 2] = c.b, px[i * 4 + 3] = c.a;
            set_texture_name(upload_texels(px), p);
        }
    }
    const char* get_class_name() const override { return "solid_texture"; }
    int get_pixelformat() const override { return mformat; }

private:
    int mformat;
};

// A 4 x 4 texture of sixteen different texels (nearest sampling), on which a
// corner taking another corner's texture coordinates shows.
class pattern_texture : public zor_texture2d {
public:
    pattern_texture() {
        mimage_size = mtexture_size = zor_size{4, 4, 0};
        uint8_t px[4 * 4 * 4];
        for (int i = 0; i < 16; ++i) {
            px[i * 4] = uint8_t(i * 16), px[i * 4 + 1] = uint8_t(255 - i * 8), px[i * 4 + 2] = uint8_t((i % 4) * 60);
            px[i * 4 + 3] = 255;
        }
        set_texture_name(upload_texels(px), 0);
    }
    const char* get_class_name() const override { return "pattern_texture"; }
    int get_pixelformat() const override { return 2; }
};

// A 26 x 37 card sampled linearly: transparent corners, a frame, and a
// half-transparent hole; its opaque inside is found from its texels.
class card_texture : public zor_texture2d {
public:
    card_texture() {
        const int w = 26, h = 37;
        mimage_size = mtexture_size = zor_size{float(w), float(h), 0};
        std::vector<uint8_t> px(size_t(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* o = &px[(size_t(y) * w + x) * 4];
                const bool edge = x < 2 || y < 2 || x >= w - 2 || y >= h - 2;
                const bool corner = (x < 2 || x >= w - 2) && (y < 2 || y >= h - 2);
                const bool hole = x >= 9 && x < 13 && y >= 20 && y < 24;
                o[0] = uint8_t(edge ? 90 : 200 - 4 * y), o[1] = uint8_t(edge ? 60 : 120 + 3 * x);
                o[2] = uint8_t(edge ? 30 : 60 + 2 * (x + y)), o[3] = corner ? 0 : hole ? 128 : 255;
            }
        set_texture_name(upload_texels(px.data(), w, h, GL_LINEAR), 0);
        find_opaque_interior(px.data(), w, w, h, w, h);
    }
    const char* get_class_name() const override { return "card_texture"; }
    int get_pixelformat() const override { return 2; }
};

struct expect_px {
    float r, g, b, a;  // 0..255
};

::testing::AssertionResult near(const rgba& got, const expect_px& want) {
    const float d[4] = {got.r - want.r, got.g - want.g, got.b - want.b, got.a - want.a};
    for (float x : d) {
        if (std::fabs(x) > 1.01f) {
            return ::testing::AssertionFailure()
                   << "got (" << int(got.r) << "," << int(got.g) << "," << int(got.b) << "," << int(got.a)
                   << ") want (" << want.r << "," << want.g << "," << want.b << "," << want.a << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

class RenderPixels : public vtest::gl_frame_test {
protected:
    void TearDown() override { zor_glcapability::clear_overrides(); }

    zor_glcommand_list* list() { return exchange.recording(); }

    // A yellow line across the view at row y, drawn with its own vertices.
    void yellow_line(zor_glcommand_list* l, float y) {
        zor_vertex line[2] = {};
        line[0].x = 10.5f, line[0].y = y, line[1].x = 900.5f, line[1].y = y;
        uint16_t line_index[2] = {0, 1};
        l->append_drawline(screen, identity, zor_blend_func::for_mode(0), zor_vertices(line, 2),
                           zor_vindices(line_index, 2), zor_color4f(1, 1, 0, 1));
    }
    // Every pixel of the view as the last frame left it.
    std::vector<rgba> view_pixels() const {
        std::vector<rgba> px;
        px.reserve(960 * 640);
        for (int y = 0; y < 640; ++y)
            for (int x = 0; x < 960; ++x) px.push_back(gl->pixel(x, y));
        return px;
    }

    // A 16-bit depth buffer on the view (frames are then drawn in depth
    // order where that pays), and taken off again.
    void attach_depth() {
        gl->on_render([&] {
            zor_gl.GenRenderbuffers(1, &mdepth);
            zor_gl.BindRenderbuffer(GL_RENDERBUFFER, mdepth);
            zor_gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, 960, 640);
            zor_gl.BindFramebuffer(GL_FRAMEBUFFER, gl->framebuffer());
            zor_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, mdepth);
        });
    }
    void detach_depth() {
        gl->on_render([&] {
            zor_gl.BindFramebuffer(GL_FRAMEBUFFER, gl->framebuffer());
            zor_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
            zor_gl.DeleteRenderbuffers(1, &mdepth);
        });
        mdepth = 0;
    }
    // Draws what `record` records as the next frame; the view's pixels, and
    // the sprites drawn in depth order into `occluders`.
    template <typename Record>
    std::vector<rgba> draw_frame(bool depth_order, int& occluders, Record record) {
        run_frame(depth_order, occluders, record);
        gl->read_view();
        return view_pixels();
    }
    // The same, without reading the pixels back.
    template <typename Record>
    void run_frame(bool depth_order, int& occluders, Record record) {
        list()->append_clear(zor_color4f(0.1f, 0.2f, 0.3f, 1));
        record(list());
        options.depth_order = depth_order;
        exchange.commit_frame();
        gl->on_render([&] {
            exchange.run_frame([&](zor_glcommand_list& l) {
                l.execute(zor_size{960, 640, 0}, gl->framebuffer(), gl->renderbuffer(), 0, options);
                occluders = l.get_occluders();
                early_fills = l.get_early_fills();
            });
        });
    }
    static int differing(const std::vector<rgba>& a, const std::vector<rgba>& b) {
        int n = 0;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b || a[i].a != b[i].a) ++n;
        return n;
    }

    const zor_matrix4f identity;
    const zor_blend_func opaque;  // blending off: the fragment is the pixel
    unsigned mdepth = 0;
    // The runs of opaque fills the last frame drew nearest first.
    int early_fills = 0;
};

TEST_F(RenderPixels, TextureFamiliesDrawTheirFormulas) {
    const rgba t{200, 100, 50, 160};
    const float second_alpha = 90;
    auto* one = new solid_texture(t, 1, 2);
    auto* two = new solid_texture(t, 2, 17, rgba{90, 0, 0, 255});
    const auto hold_one = zor_hold(one);
    const auto hold_two = zor_hold(two);
    struct texture_case {
        const char* variant;
        bool two_planes;
        zor_premultiply_color4f mix;
        float alpha;
        expect_px want;
    } cases[] = {
        {"simple0", false, {0, 0, 0, 1}, 1, {200, 100, 50, 160}},
        {"alpha0", false, {0, 0, 0, 1}, 0.5f, {200, 100, 50, 80}},
        {"setcolor0", false, {0.2f, 0.4f, 0.6f, 0}, 1, {51, 102, 153, 160}},
        {"mixcolor0", false, {0.1f, 0.2f, 0.3f, 0.5f}, 1, {100 + 25.5f, 50 + 51, 25 + 76.5f, 160}},
        {"setcolor_alpha0", false, {0.2f, 0.4f, 0.6f, 0}, 0.5f, {51, 102, 153, 80}},
        {"mixcolor_alpha0", false, {0.1f, 0.2f, 0.3f, 0.5f}, 0.25f, {125.5f, 101, 101.5f, 40}},
        {"simple1", true, {0, 0, 0, 1}, 1, {200, 100, 50, second_alpha}},
        {"alpha1", true, {0, 0, 0, 1}, 0.5f, {200, 100, 50, 45}},
        {"setcolor1", true, {0.2f, 0.4f, 0.6f, 0}, 1, {51, 102, 153, second_alpha}},
        {"mixcolor1", true, {0.1f, 0.2f, 0.3f, 0.5f}, 1, {125.5f, 101, 101.5f, second_alpha}},
        {"setcolor_alpha1", true, {0.2f, 0.4f, 0.6f, 0}, 0.5f, {51, 102, 153, 45}},
        {"mixcolor_alpha1", true, {0.1f, 0.2f, 0.3f, 0.5f}, 0.5f, {125.5f, 101, 101.5f, 45}},
    };
    const int n = sizeof cases / sizeof cases[0];
    for (int i = 0; i < n; ++i) {
        quad q(20.0f + 60 * i, 20, 40, 40);
        list()->append_draw_alone_texture(screen, identity, opaque, q.vertices(), quad::indices(),
                                          cases[i].two_planes ? two : one, cases[i].mix, cases[i].alpha);
    }
    // Alpha 0 draws nothing through the plain path.
    quad hidden(20, 100, 40, 40);
    list()->append_draw_alone_texture(screen, identity, opaque, hidden.vertices(), quad::indices(), one,
                                      zor_premultiply_color4f(0, 0, 0, 1), 0);
    // One reference per recorded command on top of ours: seven draws of
    // `one`, of which setcolor0 and mixcolor0 (one after the other, the same
    // texture, blend and alpha, both tinted) are one command.
    EXPECT_EQ(one->get_ref_count(), 7);
    frame();
    for (int i = 0; i < n; ++i) EXPECT_TRUE(near(gl->pixel(40 + 60 * i, 40), cases[i].want)) << cases[i].variant;
    EXPECT_TRUE(near(gl->pixel(40, 120), {0, 0, 0, 0}));
    // The executed list comes back to the recording side, which clears it
    // (releasing its textures) at the commit after the render thread took the
    // next frame.
    frame();
    EXPECT_EQ(one->get_ref_count(), 7);
    frame();
    EXPECT_EQ(one->get_ref_count(), 1);
}

TEST_F(RenderPixels, RedundantStateIsSkippedAndBindingsRenewedPerFrame) {
    auto* first = new solid_texture(rgba{255, 0, 0, 255}, 1, 2);
    const auto hold_first = zor_hold(first);
    const zor_blend_func alpha = zor_blend_func::for_mode(0);
    const zor_premultiply_color4f plain(0, 0, 0, 1);
    // Drawn one by one, then merged into one call.
    for (bool batch : {false, true}) {
        options.batch = batch;
        exchange.set_streaming(batch);
        vtest::gl_counter counter;
        for (int i = 0; i < 50; ++i) {
            quad q(10.0f + 12 * i, 300, 10, 10);
            list()->append_draw_alone_texture(screen, identity, alpha, q.vertices(), quad::indices(), first, plain,
                                              1);
        }
        frame();
        EXPECT_EQ(counter.counts().draw_elements, batch ? 1 : 50);
        EXPECT_EQ(draw_calls, batch ? 1 : 50);
        EXPECT_EQ(counter.counts().use_program, 1);
        // The blend state is kept from frame to frame.
        EXPECT_EQ(counter.counts().enable_blend, batch ? 0 : 1);
        EXPECT_EQ(counter.counts().blend_func, batch ? 0 : 1);
        EXPECT_EQ(counter.counts().bind_texture, 1);
        EXPECT_TRUE(near(gl->pixel(15, 305), {255, 0, 0, 255}));
        EXPECT_TRUE(near(gl->pixel(10 + 12 * 49 + 5, 305), {255, 0, 0, 255}));
        list()->append_clear(zor_color4f(0, 0, 0, 0));
    }

    // Between frames the render context's binding changes behind the cache
    // (as when the main context deletes a texture and GL hands its name to a
    // new one): each list execution binds afresh instead of trusting it.
    auto* other = new solid_texture(rgba{0, 0, 255, 255}, 1, 2);
    const auto hold_other = zor_hold(other);
    glFlush();
    gl->on_render([&] {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, other->get_texture_name(0));
    });
    quad q(10, 300, 10, 10);
    list()->append_draw_alone_texture(screen, identity, alpha, q.vertices(), quad::indices(), first, plain, 1);
    frame();
    EXPECT_TRUE(near(gl->pixel(15, 305), {255, 0, 0, 255}));
}

// The frame's vertex stream reaches GL in one copy a frame, into buffers
// that are written in place once they are large enough: draws that cannot
// merge (textures taking turns) read their quads from the buffer and their
// indices from an element buffer, and a frame that needs more room grows it
// (up to a bound).
TEST_F(RenderPixels, TheVertexStreamGoesToGlOnceAFrame) {
    const rgba colours[3] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    solid_texture* textures[3];
    std::vector<zor_ref<solid_texture>> held;
    for (int k = 0; k < 3; ++k) held.emplace_back(textures[k] = new solid_texture(colours[k], 1, 2));
    const zor_blend_func alpha = zor_blend_func::for_mode(0);
    const zor_premultiply_color4f plain(0, 0, 0, 1);
    auto record = [&](int quads) {
        for (int i = 0; i < quads; ++i) {
            quad q(float(i % 60) * 16, float(i / 60) * 12, 10, 10);
            list()->append_draw_alone_texture(screen, identity, alpha, q.vertices(), quad::indices(), textures[i % 3],
                                              plain, 1);
        }
    };
    for (int f = 0; f < 8; ++f) {
        // The first frames may grow each of the buffers taken in turn.
        vtest::gl_counter counter;
        record(300);
        frame();
        EXPECT_EQ(counter.counts().draw_elements, 300);
        EXPECT_EQ(counter.counts().draw_client_indices, 0);
        EXPECT_EQ(counter.counts().buffer_sub_data, 1) << f;
        if (f >= 3) {
            EXPECT_EQ(counter.counts().buffer_data, 0) << f;
        }
        for (int i : {0, 1, 2, 149, 299}) {
            const int x = (i % 60) * 16 + 5, y = (i / 60) * 12 + 5;
            const rgba c = colours[i % 3];
            EXPECT_TRUE(near(gl->pixel(x, y), {float(c.r), float(c.g), float(c.b), 255})) << f << " quad " << i;
        }
        list()->append_clear(zor_color4f(0, 0, 0, 0));
    }
    {
        vtest::gl_counter counter;
        record(3000);
        frame();
        EXPECT_EQ(counter.counts().buffer_data, 1);
        EXPECT_EQ(counter.counts().draw_client_indices, 0);
        const int i = 2999, x = (i % 60) * 16 + 5, y = (i / 60) * 12 + 5;
        if (y < 640) {
            EXPECT_TRUE(near(gl->pixel(x, y), {0, 0, 255, 255}));
        }
        const int j = 2002, xj = (j % 60) * 16 + 5, yj = (j / 60) * 12 + 5;
        EXPECT_TRUE(near(gl->pixel(xj, yj), {0, 255, 0, 255}));
    }
    list()->append_clear(zor_color4f(0, 0, 0, 0));
    {
        // A stream beyond the buffers' bound stays in client memory: the
        // buffers do not grow with the scene.
        const int quads = int(zor_glprogram_batch::max_buffered_bytes / (4 * sizeof(zor_stream_texture_vertex))) + 60;
        vtest::gl_counter counter;
        record(quads);
        frame();
        EXPECT_EQ(counter.counts().buffer_sub_data, 0);
        EXPECT_EQ(counter.counts().buffer_data, 0);
        EXPECT_EQ(counter.counts().draw_client_indices, counter.counts().draw_elements);
        EXPECT_EQ(counter.counts().draw_elements, quads);
        EXPECT_TRUE(near(gl->pixel(5, 5), {255, 0, 0, 255}));
        EXPECT_TRUE(near(gl->pixel(16 + 5, 5), {0, 255, 0, 255}));
    }
}

// Textured draws merged by the executor (no vertex stream) that show their
// texture as it is are drawn by the program that only samples it; a tinted
// one is not, and both give their pixels.
TEST_F(RenderPixels, MergedUntintedDrawsOnlySampleTheirTexture) {
    auto* red = new solid_texture({255, 0, 0, 255}, 1, 2);
    const auto hold_red = zor_hold(red);
    const zor_blend_func alpha = zor_blend_func::for_mode(0);
    exchange.set_streaming(false);
    const struct {
        zor_premultiply_color4f mix;
        bool plain;
        expect_px want;
    } cases[] = {{zor_premultiply_color4f(0, 0, 0, 1), true, {255, 0, 0, 255}},
                 {zor_premultiply_color4f(0, 0.4f, 0, 0.5f), false, {127.5f, 102, 0, 255}}};
    for (const auto& k : cases) {
        for (int i = 0; i < 20; ++i) {
            quad q(float(i) * 16, 0, 10, 10);
            list()->append_draw_alone_texture(screen, identity, alpha, q.vertices(), quad::indices(), red, k.mix, 1);
        }
        frame();
        EXPECT_EQ(draw_calls, 1) << k.plain;
        GLint current = 0;
        unsigned plain = 0;
        gl->on_render([&] {
            zor_gl.GetIntegerv(GL_CURRENT_PROGRAM, &current);
            plain = zor_glprogram_selector::instance()->batch()->plain_program();
        });
        ASSERT_NE(plain, 0u);
        EXPECT_EQ(unsigned(current) == plain, k.plain);
        EXPECT_TRUE(near(gl->pixel(5 + 16 * 7, 5), k.want)) << k.plain;
        list()->append_clear(zor_color4f(0, 0, 0, 0));
    }
    exchange.set_streaming(true);
}

TEST_F(RenderPixels, GeometryParticlesAndShadow) {
    quad fill(100, 200, 50, 50);
    list()->append_fillrect(screen, identity, opaque, fill.vertices(), quad::indices(), zor_color4f(0.2f, 0.6f, 1, 1));
    zor_vertex spot[1] = {};
    spot[0].x = 300.5f, spot[0].y = 220.5f;
    uint16_t spot_index[1] = {0};
    list()->append_drawspot(screen, identity, opaque, zor_vertices(spot, 1), zor_vindices(spot_index, 1),
                            zor_color4f(1, 0, 0, 1));
    zor_vertex line[2] = {};
    line[0].x = 500.5f, line[0].y = 200.5f, line[1].x = 540.5f, line[1].y = 200.5f;
    uint16_t line_index[2] = {0, 1};
    list()->append_drawline(screen, identity, opaque, zor_vertices(line, 2), zor_vindices(line_index, 2),
                            zor_color4f(1, 1, 0, 1));
    list()->append_drawrect2(screen, identity, opaque, zor_rect{400.5f, 200.5f, 0, 40, 30, 0}, zor_color4f(0, 1, 0, 1));
    auto* tex = new solid_texture(rgba{200, 100, 50, 160}, 1, 2);
    const auto hold_tex = zor_hold(tex);
    quad particles(600, 200, 40, 40, zor_color4f(0.5f, 1, 0.25f, 1));
    list()->append_drawparticle(screen, identity, opaque, particles.vertices(), quad::indices(), tex, 1);
    // The draw's alpha fades the particles' (premultiplied) colours.
    quad faded(700, 200, 40, 40, zor_color4f(0.5f, 1, 0.25f, 1));
    list()->append_drawparticle(screen, identity, opaque, faded.vertices(), quad::indices(), tex, 0.5f);
    frame();
    EXPECT_TRUE(near(gl->pixel(125, 225), {51, 153, 255, 255})) << "fillrect";
    EXPECT_TRUE(near(gl->pixel(300, 220), {255, 0, 0, 255})) << "drawspot";
    EXPECT_TRUE(near(gl->pixel(302, 220), {0, 0, 0, 0})) << "drawspot is one pixel";
    EXPECT_TRUE(near(gl->pixel(520, 200), {255, 255, 0, 255})) << "drawline";
    EXPECT_TRUE(near(gl->pixel(420, 200), {0, 255, 0, 255})) << "drawrect2 outline";
    EXPECT_TRUE(near(gl->pixel(420, 215), {0, 0, 0, 0})) << "drawrect2 is not filled";
    // The texel's straight colour weighted by its alpha (160), times the
    // (premultiplied) vertex colour: the fragment is premultiplied.
    EXPECT_TRUE(near(gl->pixel(620, 220), {62.75f, 62.75f, 7.84f, 160})) << "particle";
    EXPECT_TRUE(near(gl->pixel(720, 220), {31.37f, 31.37f, 3.92f, 80})) << "faded particle";

    // Text shadows: the shadow colour with the alpha summed over the rings.
    auto* glyphs = new solid_texture(rgba{255, 255, 255, 20}, 1, 2);
    const auto hold_glyphs = zor_hold(glyphs);
    gl->on_render([&] {
        zor_glprogram_selector* s = zor_glprogram_selector::instance();
        quad r1(700, 200, 40, 40), r2(760, 200, 40, 40), r0(820, 200, 40, 40);
        const zor_color4f colour(0.2f, 0.4f, 0.6f, 1);
        s->draw_shadow(screen, opaque, r1.vertices(), quad::indices(), glyphs, colour, 1);
        s->draw_shadow(screen, opaque, r2.vertices(), quad::indices(), glyphs, colour, 2);
        s->draw_shadow(screen, opaque, r0.vertices(), quad::indices(), glyphs, colour, 0);
    });
    gl->read_view();
    float w1[2], w2[3];
    zor_glprogram_texture_shadow::weights(1, w1);
    zor_glprogram_texture_shadow::weights(2, w2);
    EXPECT_TRUE(near(gl->pixel(720, 220), {51, 102, 153, 20 * (1 + 8 * w1[0])})) << "shadow radius 1";
    EXPECT_TRUE(near(gl->pixel(780, 220), {51, 102, 153, 20 * (1 + 4 * w2[0] + 8 * w2[1])})) << "shadow radius 2";
    EXPECT_TRUE(near(gl->pixel(840, 220), {0, 0, 0, 0})) << "radius 0 draws nothing";
}

TEST_F(RenderPixels, ShaderClipDiscardsOutsideItsRect) {
    auto* one = new solid_texture(rgba{200, 100, 50, 160}, 1, 2);
    auto* two = new solid_texture(rgba{200, 100, 50, 160}, 2, 17, rgba{90, 0, 0, 255});
    const auto hold_one = zor_hold(one);
    const auto hold_two = zor_hold(two);
    const zor_premultiply_color4f plain(0, 0, 0, 1);
    // The clip matrix maps the world into clip space: here a shift by (-300, -300).
    list()->append_push_shader_clip(zor_matrix4f::make_translate(-300, -300, 0), zor_rect{0, 0, 0, 50, 40, 0});
    list()->append_clear(zor_color4f(1, 1, 1, 1));  // no effect inside a shader clip
    quad big(280, 280, 100, 100);
    list()->append_fillrect(screen, identity, opaque, big.vertices(), quad::indices(), zor_color4f(0, 0, 1, 1));
    list()->append_pop_clip();
    list()->append_push_shader_clip(identity, zor_rect{500, 300, 0, 50, 40, 0});
    quad tq(480, 280, 100, 100);
    list()->append_draw_alone_texture(screen, identity, opaque, tq.vertices(), quad::indices(), one, plain, 1);
    list()->append_pop_clip();
    list()->append_push_shader_clip(identity, zor_rect{700, 300, 0, 50, 40, 0});
    quad tq2(680, 280, 100, 100);
    list()->append_draw_alone_texture(screen, identity, opaque, tq2.vertices(), quad::indices(), two, plain, 0.5f);
    list()->append_pop_clip();
    // Particles ignore the shader clip.
    list()->append_push_shader_clip(identity, zor_rect{100, 500, 0, 10, 10, 0});
    quad particles(100, 500, 40, 40);
    list()->append_drawparticle(screen, identity, opaque, particles.vertices(), quad::indices(), one, 1);
    list()->append_pop_clip();
    frame();
    EXPECT_TRUE(near(gl->pixel(320, 320), {0, 0, 255, 255}));
    EXPECT_TRUE(near(gl->pixel(290, 290), {0, 0, 0, 0})) << "left of and above the clip";
    EXPECT_TRUE(near(gl->pixel(355, 320), {0, 0, 0, 0})) << "right of the clip";
    EXPECT_TRUE(near(gl->pixel(320, 345), {0, 0, 0, 0})) << "below the clip";
    EXPECT_TRUE(near(gl->pixel(520, 320), {200, 100, 50, 160})) << "texture inside";
    EXPECT_TRUE(near(gl->pixel(490, 320), {0, 0, 0, 0})) << "texture outside";
    EXPECT_TRUE(near(gl->pixel(720, 320), {200, 100, 50, 45})) << "separate alpha plane inside";
    EXPECT_TRUE(near(gl->pixel(760, 320), {0, 0, 0, 0})) << "separate alpha plane outside";
    // (the particles' fragment: the texel weighted by its alpha)
    EXPECT_TRUE(near(gl->pixel(130, 530), {125.5f, 62.75f, 31.37f, 160})) << "particles are not clipped";
}

TEST_F(RenderPixels, GlobalClipDrawsBackThroughTheCanvas) {
    zor_glcapability::set_override(zor_glcapability::npot_flag, 0);
    zor_camera target;
    target.set_target_size(100, 30);
    const zor_matrix4f canvas_view(target.get_projection_matrix(), target.get_view_matrix());
    list()->append_push_global_clip(zor_size{100, 30, 0});
    list()->append_clear(zor_color4f(0, 0, 0, 0));
    quad top(0, 0, 100, 10), rest(0, 10, 100, 20);
    list()->append_fillrect(canvas_view, identity, opaque, top.vertices(), quad::indices(), zor_color4f(1, 0, 0, 1));
    list()->append_fillrect(canvas_view, identity, opaque, rest.vertices(), quad::indices(), zor_color4f(0, 1, 0, 1));
    list()->append_pop_clip();
    const zor_premultiply_color4f plain(0, 0, 0, 1);
    list()->append_draw_cache_texture(screen, identity, opaque, zor_rect{200, 200, 0, 100, 30, 0}, zor_size{100, 30, 0},
                                      plain, 1);
    // Drawing after the pop lands in the view with the whole viewport.
    quad after(700, 500, 20, 20);
    list()->append_fillrect(screen, identity, opaque, after.vertices(), quad::indices(), zor_color4f(1, 1, 1, 1));
    frame();
    zor_global_canvas* canvas = zor_global_canvas::at_level(0);
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->get_texture_size().w, 128);
    EXPECT_EQ(canvas->get_texture_size().h, 64);
    EXPECT_EQ(canvas->get_image_size().w, 100);
    EXPECT_EQ(canvas->get_image_size().h, 30);
    EXPECT_TRUE(near(gl->pixel(250, 204), {255, 0, 0, 255})) << "canvas rows 0..9 at the rect's top";
    EXPECT_TRUE(near(gl->pixel(250, 222), {0, 255, 0, 255}));
    EXPECT_TRUE(near(gl->pixel(298, 228), {0, 255, 0, 255})) << "u = 100/128, v = 30/64 reach the corner";
    EXPECT_TRUE(near(gl->pixel(250, 233), {0, 0, 0, 0})) << "below the rect";
    EXPECT_TRUE(near(gl->pixel(303, 215), {0, 0, 0, 0})) << "right of the rect";
    EXPECT_TRUE(near(gl->pixel(710, 510), {255, 255, 255, 255}));

    // A smaller request reuses the canvas without clearing it; a wider one re-creates it.
    list()->append_push_global_clip(zor_size{80, 20, 0});
    list()->append_pop_clip();
    list()->append_draw_cache_texture(screen, identity, opaque, zor_rect{400, 200, 0, 100, 30, 0}, zor_size{100, 30, 0},
                                      plain, 1);
    frame();
    EXPECT_EQ(canvas->get_texture_size().w, 128);
    EXPECT_TRUE(near(gl->pixel(450, 204), {255, 0, 0, 255})) << "old content kept";
    list()->append_push_global_clip(zor_size{200, 30, 0});
    list()->append_pop_clip();
    frame();
    EXPECT_EQ(canvas->get_texture_size().w, 256);
    EXPECT_EQ(canvas->get_texture_size().h, 64);
}

TEST_F(RenderPixels, NestedGlobalClipsUseTheirOwnCanvases) {
    zor_camera outer_cam;
    outer_cam.set_target_size(200, 100);
    const zor_matrix4f outer_view(outer_cam.get_projection_matrix(), outer_cam.get_view_matrix());
    const zor_premultiply_color4f plain(0, 0, 0, 1);
    list()->append_push_global_clip(zor_size{200, 100, 0});
    list()->append_clear(zor_color4f(0, 1, 0, 1));
    list()->append_push_global_clip(zor_size{50, 50, 0});
    list()->append_clear(zor_color4f(1, 0, 0, 1));
    list()->append_pop_clip();  // back into the outer canvas
    list()->append_draw_cache_texture(outer_view, identity, opaque, zor_rect{10, 10, 0, 50, 50, 0}, zor_size{50, 50, 0},
                                      plain, 1);
    list()->append_pop_clip();  // back to the view
    list()->append_draw_cache_texture(screen, identity, opaque, zor_rect{300, 400, 0, 200, 100, 0},
                                      zor_size{200, 100, 0}, plain, 1);
    frame();
    EXPECT_TRUE(near(gl->pixel(330, 430), {255, 0, 0, 255})) << "inner content inside the outer";
    EXPECT_TRUE(near(gl->pixel(450, 480), {0, 255, 0, 255})) << "outer content kept";
    EXPECT_TRUE(near(gl->pixel(305, 405), {0, 255, 0, 255}));
    EXPECT_TRUE(near(gl->pixel(520, 450), {0, 0, 0, 0}));
}

TEST_F(RenderPixels, LogicaResizeGrowsTheCanvasAndKeepsTheTarget) {
    const zor_premultiply_color4f plain(0, 0, 0, 1);
    list()->append_push_global_clip(zor_size{50, 50, 0});
    list()->append_pop_clip();
    list()->append_logica_resize(zor_size{300, 300, 0});  // re-creates canvas 0, then back to the view
    quad a(600, 100, 20, 20);
    list()->append_fillrect(screen, identity, opaque, a.vertices(), quad::indices(), zor_color4f(1, 0, 1, 1));
    // Inside a global clip the resize concerns the next level's canvas; the
    // clip's own canvas stays the target.
    zor_camera cam;
    cam.set_target_size(20, 20);
    const zor_matrix4f canvas_view(cam.get_projection_matrix(), cam.get_view_matrix());
    list()->append_push_global_clip(zor_size{20, 20, 0});
    list()->append_logica_resize(zor_size{500, 500, 0});
    quad inside(0, 0, 20, 20);
    list()->append_fillrect(canvas_view, identity, opaque, inside.vertices(), quad::indices(), zor_color4f(0, 1, 1, 1));
    list()->append_pop_clip();
    list()->append_draw_cache_texture(screen, identity, opaque, zor_rect{700, 100, 0, 20, 20, 0}, zor_size{20, 20, 0},
                                      plain, 1);
    frame();
    EXPECT_EQ(zor_global_canvas::at_level(0)->get_texture_size().w, 300);
    EXPECT_EQ(zor_global_canvas::at_level(1)->get_texture_size().w, 500);
    EXPECT_TRUE(near(gl->pixel(610, 110), {255, 0, 255, 255}));
    EXPECT_TRUE(near(gl->pixel(710, 110), {0, 255, 255, 255}));
}

TEST_F(RenderPixels, CanvasBeyondTheLargestTextureIsRefused) {
    const zor_premultiply_color4f plain(0, 0, 0, 1);
    const float huge = static_cast<float>(zor_glcapability::instance()->get_max_texture_size()) * 2;
    list()->append_push_global_clip(zor_size{huge, 10, 0});
    list()->append_pop_clip();
    list()->append_draw_cache_texture(screen, identity, opaque, zor_rect{100, 100, 0, 50, 50, 0}, zor_size{50, 50, 0},
                                      plain, 1);
    quad after(200, 100, 20, 20);
    list()->append_fillrect(screen, identity, opaque, after.vertices(), quad::indices(), zor_color4f(1, 1, 1, 1));
    frame();
    EXPECT_FALSE(zor_global_canvas::at_level(0)->is_ready());
    EXPECT_TRUE(near(gl->pixel(120, 120), {0, 0, 0, 0})) << "nothing drawn from a refused canvas";
    EXPECT_TRUE(near(gl->pixel(210, 110), {255, 255, 255, 255})) << "the view is back after the pop";
}

// Merging changes the calls, never the picture: a frame of fills (opaque,
// translucent, additive), textured draws of every variant and of two-plane
// textures, lines, particles and a shader clip, in one order, gives the same
// pixels drawn one by one and merged, with far fewer draw calls, also with a
// flush every few quads.
// A run of single-quad draws (one command) makes the GL draw calls its draws
// make as commands of their own: the same draws recorded with alternating
// alphas (which merge in a batch but not into one command) are the measure,
// merged or not, with flushes due every few quads or never, and with the
// texture changing now and then.
TEST_F(RenderPixels, RunsOfSingleDrawsMakeTheDrawCallsOfTheirDraws) {
    auto* one = new solid_texture(rgba{200, 120, 40, 255}, 1, 2);
    auto* two = new solid_texture(rgba{30, 160, 220, 255}, 1, 2);
    const auto hold_one = zor_hold(one);
    const auto hold_two = zor_hold(two);
    const zor_blend_func normal = zor_blend_func::for_mode(0);
    // The fixture's opening frame goes first: each frame below is recorded alone.
    frame();
    auto calls = [&](bool runs, bool batch, int flush_quads, int* commands) {
        list()->append_clear(zor_color4f(0, 0, 0, 0));
        options.batch = batch;
        options.flush_quads = flush_quads;
        options.insert_fence = nullptr;
        options.release_fence = nullptr;
        exchange.set_streaming(true);
        for (int i = 0; i < 300; ++i) {
            quad q(float((i * 37) % 900), float((i * 53) % 600), 26, 37);
            const float alpha = runs || i % 2 == 0 ? 1.0f : 0.75f;
            list()->append_draw_alone_texture(screen, identity, normal, q.vertices(), quad::indices(),
                                              (i / 37) % 2 ? two : one, zor_premultiply_color4f(0, 0, 0, 1), alpha);
        }
        *commands = list()->get_count();
        frame();
        return draw_calls;
    };
    const struct {
        bool batch;
        int flush_quads;
    } cases[] = {{true, 0}, {true, 7}, {true, 16}, {true, 2048}, {false, 0}};
    for (const auto& k : cases) {
        int run_commands = 0, single_commands = 0;
        const int with_runs = calls(true, k.batch, k.flush_quads, &run_commands);
        const int one_by_one = calls(false, k.batch, k.flush_quads, &single_commands);
        // The clear, and a run per stretch of one texture against a command per draw.
        EXPECT_EQ(run_commands, 1 + 9) << k.flush_quads;
        EXPECT_EQ(single_commands, 1 + 300) << k.flush_quads;
        EXPECT_EQ(with_runs, one_by_one) << k.batch << " " << k.flush_quads;
        EXPECT_GT(with_runs, 0);
    }
}

// Particles go into the frame's vertex stream: emitters of one texture and
// blend merge into one draw, with the pixels of their single draws (the
// particle program: the texture, weighted by its alpha unless its texels are
// premultiplied already, times each particle's colour).
TEST_F(RenderPixels, ParticleEmittersMergeInTheStream) {
    for (const bool premultiplied : {false, true}) {
        SCOPED_TRACE(premultiplied ? "premultiplied texels" : "straight texels");
        // The same texel either way: 250, 200, 100 at alpha 200, or weighted.
        const rgba texel_bytes = premultiplied ? rgba{196, 157, 78, 200} : rgba{250, 200, 100, 200};
        auto* tex = new solid_texture(texel_bytes, 1, 2);
        tex->set_premultiplied(premultiplied);
        const auto hold_tex = zor_hold(tex);
        const zor_blend_func additive = zor_blend_func::for_mode(1);
        std::vector<zor_vertex> v;
        std::vector<uint16_t> idx;
        for (int k = 0; k < 40; ++k) {
            const quad q(float(30 + (k * 67) % 800), float(40 + (k * 41) % 500), 30, 30,
                         zor_color4f(float(k % 5) / 4.0f, 0.5f, 1.0f - float(k % 3) / 2.0f, float(1 + k % 4) / 4.0f));
            v.insert(v.end(), q.v, q.v + 4);
            for (int m = 0; m < 6; ++m) idx.push_back(uint16_t(4 * k + g_quad[m]));
        }
        std::vector<rgba> pictures[2];
        int calls[2] = {0, 0};
        for (int merged = 0; merged < 2; ++merged) {
            options.batch = merged != 0;
            exchange.set_streaming(merged != 0);
            list()->append_clear(zor_color4f(0, 0, 0, 0));
            // Three emitters of twenty, ten and ten particles.
            const int firsts[3] = {0, 20, 30}, counts[3] = {20, 10, 10};
            for (int e = 0; e < 3; ++e)
                list()->append_drawparticle(screen, identity, additive,
                                            zor_vertices(&v[size_t(firsts[e]) * 4], counts[e] * 4),
                                            zor_vindices(idx.data(), counts[e] * 6), tex, 1);
            if (merged) {
                EXPECT_EQ(list()->get_stream_quads(), 40);
            }
            frame();
            calls[merged] = draw_calls;
            for (int y = 0; y < 640; ++y)
                for (int x = 0; x < 960; ++x) pictures[merged].push_back(gl->pixel(x, y));
        }
        EXPECT_EQ(calls[0], 3);
        EXPECT_EQ(calls[1], 1);
        int differing = 0, lit = 0;
        for (size_t i = 0; i < pictures[0].size(); ++i) {
            const rgba a = pictures[0][i], b = pictures[1][i];
            differing += a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a;
            lit += a.r + a.g + a.b > 0;
        }
        EXPECT_GT(lit, 20000);
        EXPECT_EQ(differing, 0);
        // Where one particle alone covers a pixel (its edges aside), each
        // channel is within a step of the blend computed exactly: the texel
        // times the colour, counted once (the particles' fragment is premultiplied).
        std::vector<int> alone(960 * 640, -1);
        for (int k = 0; k < 40; ++k) {
            const int x0 = 30 + (k * 67) % 800, y0 = 40 + (k * 41) % 500;
            for (int y = y0 - 1; y < y0 + 31; ++y)
                for (int x = x0 - 1; x < x0 + 31; ++x) {
                    const bool inner = x > x0 && x < x0 + 29 && y > y0 && y < y0 + 29;
                    int& c = alone[size_t(y) * 960 + x];
                    c = c == -1 && inner ? k : -2;
                }
        }
        const double texel[4] = {double(texel_bytes.r), double(texel_bytes.g), double(texel_bytes.b),
                                double(texel_bytes.a)};
        int checked = 0, off = 0;
        for (size_t i = 0; i < alone.size(); ++i) {
            const int k = alone[i];
            if (k < 0) continue;
            const double colour[4] = {double(k % 5) / 4.0, 0.5, 1.0 - double(k % 3) / 2.0, double(1 + k % 4) / 4.0};
            const double src_alpha = texel[3] / 255 * colour[3];
            const rgba p = pictures[1][i];
            const int got[4] = {p.r, p.g, p.b, p.a};
            for (int ch = 0; ch < 4; ++ch) {
                // The fragment is premultiplied (the texel weighted by its
                // alpha, times the colour) and added once; its alpha at its alpha.
                const double weight = premultiplied ? 1.0 : texel[3] / 255;
                const double exact = ch == 3 ? texel[3] / 255 * colour[3] * src_alpha * 255
                                             : texel[ch] / 255 * weight * colour[ch] * 255;
                off += std::abs(got[ch] - exact) > 1.0;
                ++checked;
            }
        }
        EXPECT_GT(checked, 20000);
        EXPECT_EQ(off, 0);
    }
    options.batch = true;
    exchange.set_streaming(true);
}

// Fences that count what the executor does with them.
struct counted_fences {
    static int inserted, waited, live;
    static void reset() { inserted = waited = live = 0; }
    static void* insert() {
        ++inserted;
        ++live;
        return new int(inserted);
    }
    static void release(void* fence, bool wait) {
        if (wait) ++waited;
        --live;
        delete static_cast<int*>(fence);
    }
};
int counted_fences::inserted = 0, counted_fences::waited = 0, counted_fences::live = 0;

// The inside of the card: the largest opaque rectangle of texels, less
// half a texel on each side (the texel centres of its edge texels read
// their neighbours), in texture coordinates.
TEST_F(RenderPixels, TheOpaqueInsideAvoidsTransparentTexels) {
    auto* card = new card_texture();
    const auto hold = zor_hold(card);
    const zor_texture2d::opaque_interior& in = card->get_opaque_interior();
    ASSERT_TRUE(in.valid());
    // Columns 0..25 of rows 2..19 (above the hole) is the largest: 468 texels.
    EXPECT_FLOAT_EQ(in.u0 * 26, 1.0f);
    EXPECT_FLOAT_EQ(in.u1 * 26, 25.0f);
    EXPECT_FLOAT_EQ(in.v0 * 37, 3.0f);
    EXPECT_FLOAT_EQ(in.v1 * 37, 19.0f);
    // Drawn into: no inside any more.
    ASSERT_TRUE(card->leave_atlas());
    EXPECT_FALSE(card->get_opaque_interior().valid());
}

// A frame drawn in depth order into a view with a depth buffer gives the
// pixels of the same frame drawn draw by draw: cards turned, scaled,
// mirrored and cut, among tinted, faded and added ones, fills, lines, a
// shader clip and a global clip, all overlapping.
TEST_F(RenderPixels, DepthOrderGivesThePixelsOfTheDrawsOneByOne) {
    auto* card = new card_texture();
    const auto hold = zor_hold(card);
    const zor_blend_func normal = zor_blend_func::for_mode(0), additive = zor_blend_func::for_mode(1);
    attach_depth();
    auto record = [&](zor_glcommand_list* l) {
        for (int i = 0; i < 900; ++i) {
            const float x = float((i * 37) % 920) + 0.37f * float(i % 7), y = float((i * 53) % 600) + 0.21f * float(i % 5);
            const float scale = (i % 9 == 0 ? -1.0f : 1.0f) * (0.25f + float(i % 8) * 0.4f);
            const zor_matrix4f world(zor_matrix4f(zor_matrix4f::make_translate(x, y, 0),
                                                  zor_matrix4f::make_rotate(float(i * 13 % 360), 0, 0, 1)),
                                     zor_matrix4f::make_scale(scale, std::fabs(scale), 1));
            quad q(-13, -18.5f, 26, 37);
            if (i % 6 == 5)  // a cut of the card
                for (zor_vertex& v : q.v) v.u = 0.2f + 0.5f * v.u, v.v = 0.1f + 0.6f * v.v;
            if (i % 10 == 3) {
                l->append_fillrect(screen, world, normal, q.vertices(), zor_vindices(g_fan, 4),
                                   zor_color4f(0.2f, 0.9f, 0.4f, i % 20 == 3 ? 1.0f : 0.6f));
            } else {
                const bool tinted = i % 11 == 0, faded = i % 13 == 0;
                l->append_draw_alone_texture(screen, world, i % 17 == 0 ? additive : normal, q.vertices(),
                                             i % 2 ? quad::indices() : zor_vindices(g_image, 6), card,
                                             tinted ? zor_premultiply_color4f(0.1f, 0.2f, 0, 0.5f)
                                                    : zor_premultiply_color4f(0, 0, 0, 1),
                                             faded ? 0.5f : 1.0f);
            }
            if (i % 97 == 0) yellow_line(l, float(i % 600) + 0.5f);
            if (i == 300) {
                l->append_push_shader_clip(identity, zor_rect{100, 100, 0, 200, 150, 0});
                for (int k = 0; k < 5; ++k) {
                    quad inner(80.0f + 30 * k, 90, 40, 60);
                    l->append_draw_alone_texture(screen, identity, normal, inner.vertices(), quad::indices(), card,
                                                 zor_premultiply_color4f(0, 0, 0, 1), 1.0f);
                }
                l->append_pop_clip();
            }
            if (i == 600) {
                zor_camera target;
                target.set_target_size(100, 60);
                const zor_matrix4f canvas_view(target.get_projection_matrix(), target.get_view_matrix());
                l->append_push_global_clip(zor_size{100, 60, 0});
                l->append_clear(zor_color4f(0, 0, 0, 0));
                for (int k = 0; k < 4; ++k) {
                    quad inner(10.0f + 20 * k, 5, 26, 37);
                    l->append_draw_alone_texture(canvas_view, identity, normal, inner.vertices(), quad::indices(),
                                                 card, zor_premultiply_color4f(0, 0, 0, 1), 1.0f);
                }
                l->append_pop_clip();
                l->append_draw_cache_texture(screen, identity, normal, zor_rect{400, 300, 0, 100, 60, 0},
                                             zor_size{100, 60, 0}, zor_premultiply_color4f(0, 0, 0, 1), 1);
            }
        }
    };
    int occluders = -1;
    const std::vector<rgba> one_by_one = draw_frame(false, occluders, record);
    EXPECT_EQ(occluders, 0);
    const std::vector<rgba> ordered = draw_frame(true, occluders, record);
    // The plain cards (not tinted, faded, added, clipped or too small).
    EXPECT_GT(occluders, 400);
    EXPECT_EQ(differing(one_by_one, ordered), 0);
    // With flushes for a software rasteriser (none due by the quad count
    // here), the occluders go to the rasteriser in two parts of their own,
    // each behind a fence, before the draws: the same pixels.
    const zor_glexecute_options plain = options;
    options.flush_quads = 1 << 20;
    options.insert_fence = &counted_fences::insert;
    options.release_fence = &counted_fences::release;
    counted_fences::reset();
    const std::vector<rgba> in_parts = draw_frame(true, occluders, record);
    EXPECT_GT(occluders, 400);
    EXPECT_EQ(counted_fences::inserted, 2);
    EXPECT_EQ(counted_fences::live, 0);
    EXPECT_EQ(differing(one_by_one, in_parts), 0);
    counted_fences::reset();
    draw_frame(false, occluders, record);
    EXPECT_EQ(counted_fences::inserted, 0);
    options = plain;
    // Without a depth buffer the frame is drawn as it is.
    detach_depth();
    const std::vector<rgba> without = draw_frame(true, occluders, record);
    EXPECT_EQ(occluders, 0);
    EXPECT_EQ(differing(one_by_one, without), 0);
}

// Opaque fills (over alpha blending, or with blending off) are drawn
// nearest first in a frame drawn in depth order, and the pixels stay those
// of the draws one by one: fills stacked deep, turned, over and under
// cards, among translucent, faded and added ones, fills in a shader clip
// (drawn in their order), and a clear of the view in the middle of the
// list (the fills before it are wiped with the rest, those after it are
// drawn after it).
TEST_F(RenderPixels, OpaqueFillsDrawnNearestFirstGiveThePixelsOfTheDrawsOneByOne) {
    auto* card = new card_texture();
    const auto hold = zor_hold(card);
    const zor_blend_func normal = zor_blend_func::for_mode(0), additive = zor_blend_func::for_mode(1);
    attach_depth();
    for (const bool clear_between : {false, true}) {
        auto record = [&](zor_glcommand_list* l) {
            for (int i = 0; i < 1200; ++i) {
                const float x = float((i * 37) % 900) + 0.37f * float(i % 7);
                const float y = float((i * 53) % 600) + 0.21f * float(i % 5);
                const zor_matrix4f world(zor_matrix4f::make_translate(x, y, 0),
                                         zor_matrix4f::make_rotate(i % 3 ? 0.0f : float(i * 13 % 360), 0, 0, 1));
                quad q(-15, -10, 30 + float(i % 4) * 6, 20 + float(i % 5) * 5);
                if (i % 8 == 7) {
                    l->append_draw_alone_texture(screen, world, normal, q.vertices(), quad::indices(), card,
                                                 zor_premultiply_color4f(0, 0, 0, 1), 1.0f);
                } else {
                    const float alpha = i % 5 == 0 ? 0.6f : i % 11 == 0 ? 0.5f : 1.0f;
                    const zor_blend_func& blend = i % 13 == 0 ? additive : i % 11 == 0 ? opaque : normal;
                    l->append_fillrect(screen, world, blend, q.vertices(), zor_vindices(g_fan, 4),
                                       zor_color4f(float(i % 7) / 6.0f, float(i % 3) / 2.0f, float(i % 5) / 4.0f,
                                                   alpha));
                }
                if (i == 300) {
                    l->append_push_shader_clip(identity, zor_rect{100, 100, 0, 200, 150, 0});
                    for (int k = 0; k < 5; ++k) {
                        quad inner(80.0f + 30 * k, 90, 40, 200);
                        l->append_fillrect(screen, identity, normal, inner.vertices(), zor_vindices(g_fan, 4),
                                           zor_color4f(0, 1, float(k) / 4.0f, 1));
                    }
                    l->append_pop_clip();
                }
                if (i == 700 && clear_between) l->append_clear(zor_color4f(0.3f, 0.1f, 0.1f, 1));
            }
        };
        int occluders = -1;
        const std::vector<rgba> one_by_one = draw_frame(false, occluders, record);
        EXPECT_EQ(early_fills, 0);
        const std::vector<rgba> ordered = draw_frame(true, occluders, record);
        // Runs of consecutive opaque fills of one blend: dozens of them,
        // fewer after a clear between.
        EXPECT_GT(early_fills, clear_between ? 40 : 100) << clear_between;
        EXPECT_EQ(differing(one_by_one, ordered), 0) << clear_between;
    }
    detach_depth();
}

// The depth-order pass is taken where it culls enough of what the frame
// draws, and left out where it would cull little: cards spread over the
// view side by side, turned (small sprites that barely overlap), or
// stacked deep; stacked deep but for a rasteriser of eight threads, which
// shades what the pass would cull in an eighth of the time while the
// occluders cost the submitting thread as much. Opaque rectangles stacked
// as deep are taken even then (each is drawn once either way, only nearest
// first), and side by side not. The pixels are those of the cards one by
// one either way. The decision is kept for the view from
// frame to frame: made again at once when the frame changes (how the cards
// lie, the rasteriser's threads), else only every recheck_frames frames.
TEST_F(RenderPixels, DepthOrderIsTakenOnlyWhereItCulls) {
    auto* card = new card_texture();
    const auto hold = zor_hold(card);
    attach_depth();
    struct culling_case {
        const char* what;
        float step;   // between cards, along the row
        int threads;  // the rasteriser's
        bool taken;
        bool fills;   // opaque rectangles of the cards' shape instead
        float scale;  // of the cards on the screen
    };
    // The insides pay where each hides enough of the draws below it (800
    // pixels or more), on any number of the rasteriser's threads: cards of
    // twice the size, each hiding most of the one before, but not the
    // cards' own size (their insides are smaller than that).
    const culling_case cases[] = {
        {"side by side", 30.0f, 1, false, false, 1},
        {"each hiding most of the one before", 4.0f, 1, false, false, 1},
        {"twice the size, each hiding most of the one before", 8.0f, 1, true, false, 2},
        {"twice the size, each hiding most of the one before, eight threads", 8.0f, 8, true, false, 2},
        {"fills side by side", 30.0f, 1, false, true, 1},
        {"fills each hiding most of the one before, eight threads", 4.0f, 8, true, true, 1},
    };
    zor_depth_order_decision decision;
    options.depth_decision = &decision;
    uint64_t estimates = 0;
    for (const culling_case& c : cases) {
        options.raster_threads = c.threads;
        auto record = [&](zor_glcommand_list* l) {
            // 14 rows of 30 side by side, or 2 rows stacked.
            for (int i = 0; i < 420; ++i) {
                const int per_row = int(900 / c.step);
                const float x = 30 + float(i % per_row) * c.step, y = 30 + float((i / per_row) % 14) * 42;
                const zor_matrix4f world(zor_matrix4f::make_translate(x, y, 0),
                                         zor_matrix4f(zor_matrix4f::make_rotate(float(i % 5) * 2.0f, 0, 0, 1),
                                                      zor_matrix4f::make_scale(c.scale, c.scale, 1)));
                quad q(-13, -18.5f, 26, 37);
                if (c.fills)
                    l->append_fillrect(screen, world, zor_blend_func::for_mode(0), q.vertices(),
                                       zor_vindices(g_fan, 4), zor_color4f(0.1f * float(i % 9), 0.5f, 0.2f, 1));
                else
                    l->append_draw_alone_texture(screen, world, zor_blend_func::for_mode(0), q.vertices(),
                                                 quad::indices(), card, zor_premultiply_color4f(0, 0, 0, 1), 1.0f);
            }
        };
        int occluders = -1;
        // The sprites' insides, or the opaque fills' runs (of up to 256).
        const auto ordered_count = [&] { return c.fills ? early_fills : occluders; };
        const int want = c.taken ? (c.fills ? 2 : 420) : 0;
        const std::vector<rgba> one_by_one = draw_frame(false, occluders, record);
        const std::vector<rgba> ordered = draw_frame(true, occluders, record);
        EXPECT_EQ(ordered_count(), want) << c.what;
        EXPECT_EQ(differing(one_by_one, ordered), 0) << c.what;
        EXPECT_EQ(decision.estimates(), ++estimates) << c.what;
        // The same frame again: the decision holds without an estimate,
        // until it is checked again.
        for (int f = 1; f < zor_depth_order_decision::recheck_frames; ++f) {
            run_frame(true, occluders, record);
            EXPECT_EQ(ordered_count(), want) << c.what << ", frame " << f;
        }
        EXPECT_EQ(decision.estimates(), estimates) << c.what;
        run_frame(true, occluders, record);
        EXPECT_EQ(ordered_count(), want) << c.what;
        EXPECT_EQ(decision.estimates(), ++estimates) << c.what;
    }
    options.depth_decision = nullptr;
    options.raster_threads = 1;
    detach_depth();
}

TEST_F(RenderPixels, MergedDrawsGiveTheSamePixels) {
    auto* one = new solid_texture(rgba{200, 120, 40, 180}, 1, 2);
    auto* two = new solid_texture(rgba{30, 160, 220, 255}, 2, 17, rgba{128, 0, 0, 0});
    auto* pattern = new pattern_texture();
    const auto hold_one = zor_hold(one);
    const auto hold_two = zor_hold(two);
    const auto hold_pattern = zor_hold(pattern);
    const zor_blend_func normal = zor_blend_func::for_mode(0), additive = zor_blend_func::for_mode(1);
    const zor_matrix4f turned = zor_matrix4f(zor_matrix4f::make_translate(480, 320, 0),
                                             zor_matrix4f::make_rotate(17, 0, 0, 1));
    // with_pattern: some textured draws sample the sixteen-texel texture.
    auto record = [&](bool with_pattern) {
        zor_glcommand_list* l = list();
        for (int i = 0; i < 400; ++i) {
            const float x = float((i * 37) % 900) + 0.37f * float(i % 7), y = float((i * 53) % 600) + 0.21f * float(i % 5);
            const zor_matrix4f world = zor_matrix4f::make_translate(x, y, 0);
            quad q(0, 0, 26, 37);
            const zor_color4f c(float(i % 5) / 4.0f, float(i % 3) / 2.0f, float(i % 7) / 6.0f,
                                i % 4 == 0 ? 0.5f : 1.0f);
            // Fills as fans of four (through the vertex stream, also turned)
            // and now and then as six-index fans (merged by the executor).
            const zor_vindices fill_indices = i % 25 ? zor_vindices(g_fan, 4) : quad::indices();
            const zor_vindices image_indices =
                i % 20 == 1 ? zor_vindices(g_other, 6) : i % 2 ? quad::indices() : zor_vindices(g_image, 6);
            if (i % 50 < 30) {
                l->append_fillrect(screen, i % 50 == 17 ? turned : world, i % 50 > 26 ? additive : normal,
                                   q.vertices(), fill_indices, c);
            } else {
                const zor_premultiply_color4f mixes[4] = {
                    {0, 0, 0, 1}, {0.2f, 0.1f, 0, 0}, {0.1f, 0.2f, 0.3f, 0.5f}, {0, 0, 0, 1}};
                const float alphas[3] = {1, 0.5f, 0};
                l->append_draw_alone_texture(screen, i % 50 == 49 ? turned : world, normal, q.vertices(),
                                             image_indices,
                                             with_pattern && (i / 5) % 3 == 2 ? static_cast<zor_texture2d*>(pattern)
                                                              : (i / 5) % 2 ? one : two,
                                             mixes[(i / 5) % 4], alphas[(i / 3) % 3]);
            }
            if (i % 97 == 0) yellow_line(l, float(i) + 0.5f);
            if (i == 200) {
                l->append_push_shader_clip(identity, zor_rect{100, 100, 0, 200, 150, 0});
                for (int k = 0; k < 5; ++k) {
                    quad inner(80.0f + 30 * k, 90, 40, 200);
                    l->append_fillrect(screen, identity, normal, inner.vertices(),
                                       k % 2 ? zor_vindices(g_fan, 4) : quad::indices(), zor_color4f(0, 1, 0, 0.75f));
                }
                l->append_pop_clip();
            }
        }
        // A long stretch of single-quad draws of one texture, mix and alpha
        // (sprites of a scene, some turned): the list keeps them as runs of
        // up to 256, which reach across flushes and the run's own limit.
        for (int i = 0; i < 300; ++i) {
            const float x = float((i * 71) % 880) + 0.43f * float(i % 9), y = float((i * 29) % 560) + 0.17f * float(i % 4);
            const zor_matrix4f at = zor_matrix4f::make_translate(x, y, 0);
            const zor_matrix4f world =
                i % 3 ? at : zor_matrix4f(at, zor_matrix4f::make_rotate(float(i % 40) * 9.0f, 0, 0, 1));
            quad q(0, 0, 26, 37);
            l->append_draw_alone_texture(screen, world, normal, q.vertices(), quad::indices(),
                                         with_pattern ? static_cast<zor_texture2d*>(pattern) : one,
                                         zor_premultiply_color4f(0, 0, 0, 1), 1.0f);
        }
        // Draws of several quads (a text's glyphs, an emitter's particles:
        // quad k indexing its own four vertices), particles in their own
        // colours; two emitters of one texture follow each other.
        auto quads_of = [](float x, float y, int n, std::vector<zor_vertex>& v, std::vector<uint16_t>& i) {
            for (int k = 0; k < n; ++k) {
                const quad q(x + 23.5f * float(k), y + 7.0f * float(k % 3), 20, 26,
                             zor_color4f(float(k % 3) / 2.0f, 1.0f - float(k % 4) / 4.0f, 0.25f, k % 2 ? 1.0f : 0.5f));
                v.insert(v.end(), q.v, q.v + 4);
                for (int m = 0; m < 6; ++m) i.push_back(uint16_t(4 * k + g_quad[m]));
            }
        };
        std::vector<zor_vertex> glyphs, sparks, embers;
        std::vector<uint16_t> glyph_indices, spark_indices, ember_indices;
        quads_of(40, 580, 9, glyphs, glyph_indices);
        quads_of(600, 480, 7, sparks, spark_indices);
        quads_of(610, 540, 5, embers, ember_indices);
        l->append_draw_alone_texture(screen, identity, normal, zor_vertices(glyphs.data(), int32_t(glyphs.size())),
                                     zor_vindices(glyph_indices.data(), int32_t(glyph_indices.size())), one,
                                     zor_premultiply_color4f(0.1f, 0.2f, 0.3f, 0.5f), 0.75f);
        quad particles(700, 500, 40, 40, zor_color4f(0.5f, 1, 0.25f, 1));
        l->append_drawparticle(screen, identity, normal, particles.vertices(), quad::indices(), one, 1);
        l->append_drawparticle(screen, identity, additive, zor_vertices(sparks.data(), int32_t(sparks.size())),
                               zor_vindices(spark_indices.data(), int32_t(spark_indices.size())), two, 1);
        l->append_drawparticle(screen, identity, additive, zor_vertices(embers.data(), int32_t(embers.size())),
                               zor_vindices(ember_indices.data(), int32_t(ember_indices.size())), two, 1);
    };
    auto snapshot = [&] { return view_pixels(); };
    auto differences = [](const std::vector<rgba>& a, const std::vector<rgba>& b, int& worst) {
        int differing = 0;
        worst = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            const int d = std::max({std::abs(a[i].r - b[i].r), std::abs(a[i].g - b[i].g), std::abs(a[i].b - b[i].b),
                                    std::abs(a[i].a - b[i].a)});
            if (d) ++differing;
            worst = std::max(worst, d);
        }
        return differing;
    };
    // A frame drawn with these settings, and its draw calls.
    auto draw = [&](bool with_pattern, bool streaming, bool batch, int flush_quads, int* calls, bool fences = false) {
        list()->append_clear(zor_color4f(0, 0, 0, 0));
        options.batch = batch;
        options.flush_quads = flush_quads;
        options.insert_fence = fences ? &counted_fences::insert : nullptr;
        options.release_fence = fences ? &counted_fences::release : nullptr;
        options.fence_depth = 3;
        exchange.set_streaming(streaming);
        record(with_pattern);
        // Most quads went into the frame's vertex stream as they were recorded.
        if (streaming) {
            EXPECT_GT(list()->get_stream_quads(), 150);
        }
        frame();
        *calls = draw_calls;
        return snapshot();
    };
    // The cases merge with or without the vertex stream; the last turns
    // merging off after the quads went into the stream: they are drawn one
    // by one from it.
    // With fences (the fourth field) every flush after the third waits for
    // the fence of three flushes before, and the frame lets every fence go.
    const struct {
        bool streaming;
        int flush_quads;
        bool batch;
        bool fences;
    } cases[] = {{false, 0, true, false}, {true, 0, true, false}, {true, 16, true, false},
                 {true, 16, true, true}, {true, 0, false, false}};
    int single_calls = 0, calls = 0, worst = 0;
    const std::vector<rgba> single = draw(false, false, false, 0, &single_calls);
    for (const auto& k : cases) {
        counted_fences::reset();
        const std::vector<rgba> merged = draw(false, k.streaming, k.batch, k.flush_quads, &calls, k.fences);
        if (k.batch) {
            EXPECT_LT(calls * 3, single_calls) << k.flush_quads;
        }
        EXPECT_EQ(differences(single, merged, worst), 0) << k.streaming << k.flush_quads << k.batch;
        EXPECT_EQ(worst, 0) << k.streaming << k.flush_quads << k.batch;
        if (k.fences) {
            EXPECT_GT(counted_fences::inserted, 3);
            EXPECT_EQ(counted_fences::waited, counted_fences::inserted - 3);
            EXPECT_EQ(counted_fences::live, 0);
        } else {
            EXPECT_EQ(counted_fences::inserted, 0);
        }
    }
    // With the sixteen-texel texture the vertex stream draws exactly what the
    // executor's own merging draws (nearest sampling of a quad whose corners
    // went through the world matrix on the CPU may pick a neighbouring texel
    // on a texel's edge, against the single draw's GPU product).
    const std::vector<rgba> executor = draw(true, false, true, 0, &calls);
    for (const auto& k : cases) {
        const std::vector<rgba> merged = draw(true, k.streaming, k.batch, k.flush_quads, &calls);
        EXPECT_EQ(differences(executor, merged, worst), 0) << k.streaming << k.flush_quads << k.batch;
        EXPECT_EQ(worst, 0) << k.streaming << k.flush_quads << k.batch;
    }
}

}  // namespace
