// The command list's recording rules and the hand-over between the main
// thread and the render thread. No GL runs here: lists are handed over and
// taken, and "executing" a list means marking it from the render side.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/zor_ref.h"
#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_glcommand_exchange.h"
#include "gl_counter.h"

namespace {

// A texture without GL names, to watch retain and release.
class plain_texture : public zor_texture2d {
public:
    explicit plain_texture(int* deleted) : mdeleted(deleted) {}
    ~plain_texture() override { ++*mdeleted; }
    const char* get_class_name() const override { return "plain_texture"; }
    int get_pixelformat() const override { return 2; }

private:
    int* mdeleted;
};

zor_vertex g_vertex_data[4] = {};
uint16_t g_index_data[6] = {0, 1, 2, 2, 3, 0};

struct record_case {
    const char* what;
    std::function<void(zor_glcommand_list&, zor_texture2d*)> record;
    const char* command;  // null: nothing is recorded
};

TEST(GlCommandList, RecordingRules) {
    const zor_matrix4f m;
    const zor_blend_func blend = zor_blend_func::for_mode(0);
    const zor_color4f color(1, 0, 0, 1);
    const zor_vertices verts(g_vertex_data, 4), no_verts;
    const zor_vindices idx(g_index_data, 6), no_idx;
    const zor_vertices negative(g_vertex_data, -3);
    const zor_rect rect{0, 0, 0, 10, 10, 0}, flat{0, 0, 0, 10, 0, 0}, thin{0, 0, 0, -1, 10, 0};
    const zor_premultiply_color4f mix;
    const record_case cases[] = {
        {"push shader clip", [&](auto& l, auto*) { l.append_push_shader_clip(m, rect); }, "push_shader_clip"},
        {"push global clip", [&](auto& l, auto*) { l.append_push_global_clip(zor_size{0, 0, 0}); }, "push_global_clip"},
        {"pop clip", [&](auto& l, auto*) { l.append_pop_clip(); }, "pop_clip"},
        {"clear", [&](auto& l, auto*) { l.append_clear(color); }, "clear"},
        {"logica resize", [&](auto& l, auto*) { l.append_logica_resize(zor_size{1, 1, 0}); }, "logica_resize"},
        {"drawrect2", [&](auto& l, auto*) { l.append_drawrect2(m, m, blend, rect, color); }, "drawrect2"},
        {"drawrect2 height 0", [&](auto& l, auto*) { l.append_drawrect2(m, m, blend, flat, color); }, nullptr},
        {"drawrect2 width < 0", [&](auto& l, auto*) { l.append_drawrect2(m, m, blend, thin, color); }, nullptr},
        {"drawspot", [&](auto& l, auto*) { l.append_drawspot(m, m, blend, verts, idx, color); }, "drawspot"},
        {"drawspot no indices", [&](auto& l, auto*) { l.append_drawspot(m, m, blend, verts, no_idx, color); }, nullptr},
        {"drawline", [&](auto& l, auto*) { l.append_drawline(m, m, blend, verts, idx, color); }, "drawline"},
        {"drawline no vertices", [&](auto& l, auto*) { l.append_drawline(m, m, blend, no_verts, idx, color); }, nullptr},
        {"drawrect", [&](auto& l, auto*) { l.append_drawrect(m, m, blend, verts, idx, color); }, "drawrect"},
        {"drawrect negative count", [&](auto& l, auto*) { l.append_drawrect(m, m, blend, negative, idx, color); }, nullptr},
        {"fillrect", [&](auto& l, auto*) { l.append_fillrect(m, m, blend, verts, idx, color); }, "fillrect"},
        {"fillrect empty", [&](auto& l, auto*) { l.append_fillrect(m, m, blend, no_verts, no_idx, color); }, nullptr},
        {"drawparticle empty", [&](auto& l, auto* t) { l.append_drawparticle(m, m, blend, no_verts, no_idx, t, 0); }, "drawparticle"},
        {"draw_alone_texture empty", [&](auto& l, auto* t) { l.append_draw_alone_texture(m, m, blend, no_verts, no_idx, t, mix, 0); }, "draw_alone_texture"},
        {"draw_alone_texture null", [&](auto& l, auto*) { l.append_draw_alone_texture(m, m, blend, verts, idx, nullptr, mix, 1); }, "draw_alone_texture"},
        {"draw_cache_texture", [&](auto& l, auto*) { l.append_draw_cache_texture(m, m, blend, flat, zor_size{}, mix, 0); }, "draw_cache_texture"},
    };
    int deleted = 0;
    auto* texture = new plain_texture(&deleted);
    auto hold_texture = zor_hold(texture);
    zor_glcommand_list list;
    int expected = 0;
    for (const auto& c : cases) {
        c.record(list, texture);
        if (c.command) ++expected;
        ASSERT_EQ(list.get_count(), expected) << c.what;
    }
    // The commands sit in recording order, and the list's copies are its own.
    int i = 0;
    for (zor_glcommand* cmd = list.get_head(); cmd; cmd = cmd->next) {
        while (!cases[i].command) ++i;
        EXPECT_STREQ(cmd->name(), cases[i].command) << cases[i].what;
        ++i;
    }
    auto* spot = static_cast<zor_glcommand_drawspot*>(list.get_head()->next->next->next->next->next->next);
    ASSERT_STREQ(spot->name(), "drawspot");
    EXPECT_NE(spot->vertices.pvertices, g_vertex_data);
    EXPECT_NE(spot->indices.pindices, g_index_data);
    EXPECT_EQ(spot->vertices.count, 4);
    EXPECT_EQ(spot->indices.count, 6);
    EXPECT_EQ(spot->indices.pindices[2], 2);

    // Two texture commands retain the texture; clearing releases them.
    EXPECT_EQ(texture->get_ref_count(), 3);
    EXPECT_FALSE(list.is_executed());
    list.clear();
    EXPECT_EQ(list.get_count(), 0);
    EXPECT_EQ(list.get_head(), nullptr);
    EXPECT_EQ(texture->get_ref_count(), 1);
    EXPECT_EQ(deleted, 0);
    hold_texture.reset();
    EXPECT_EQ(deleted, 1);
}

// Fills of a four-index fan and textured quads of two triangles go into the
// frame's vertex stream as they are recorded, keeping their command names;
// nothing goes there inside a shader clip (the clip programs draw those),
// for other index lists, for alpha 0, or when streaming is off.
TEST(GlCommandList, QuadsGoIntoTheVertexStreamWhereBatchesTakeThem) {
    const zor_matrix4f m;
    const zor_blend_func blend = zor_blend_func::for_mode(0);
    const zor_color4f color(1, 0, 0, 1);
    const zor_premultiply_color4f mix;
    uint16_t fan[4] = {0, 1, 2, 3}, image[6] = {0, 3, 2, 2, 1, 0}, other[6] = {0, 1, 2, 0, 2, 3};
    const zor_vertices verts(g_vertex_data, 4);
    const zor_rect rect{0, 0, 0, 10, 10, 0};
    int deleted = 0;
    auto* texture = new plain_texture(&deleted);
    auto hold_texture = zor_hold(texture);
    const struct {
        const char* what;
        std::function<void(zor_glcommand_list&)> record;
        int quads;
        const char* last;  // the name of the last command recorded
    } cases[] = {
        {"fan fill", [&](auto& l) { l.append_fillrect(m, m, blend, verts, zor_vindices(fan, 4), color); }, 1,
         "fillrect"},
        {"six-index fill", [&](auto& l) { l.append_fillrect(m, m, blend, verts, zor_vindices(image, 6), color); }, 0,
         "fillrect"},
        {"image quad",
         [&](auto& l) { l.append_draw_alone_texture(m, m, blend, verts, zor_vindices(image, 6), texture, mix, 1); },
         1, "draw_alone_texture"},
        {"quad of the test kit",
         [&](auto& l) { l.append_draw_alone_texture(m, m, blend, verts, zor_vindices(g_index_data, 6), texture, mix, 1); },
         1, "draw_alone_texture"},
        {"other triangle order",
         [&](auto& l) { l.append_draw_alone_texture(m, m, blend, verts, zor_vindices(other, 6), texture, mix, 1); },
         0, "draw_alone_texture"},
        {"alpha 0",
         [&](auto& l) { l.append_draw_alone_texture(m, m, blend, verts, zor_vindices(image, 6), texture, mix, 0); },
         0, "draw_alone_texture"},
        {"inside a shader clip",
         [&](auto& l) {
             l.append_push_shader_clip(m, rect);
             l.append_fillrect(m, m, blend, verts, zor_vindices(fan, 4), color);
         },
         0, "fillrect"},
        {"a global clip inside a shader clip",
         [&](auto& l) {
             l.append_push_shader_clip(m, rect);
             l.append_push_global_clip(zor_size{10, 10, 0});
             l.append_fillrect(m, m, blend, verts, zor_vindices(fan, 4), color);
         },
         1, "fillrect"},
        {"after the shader clip",
         [&](auto& l) {
             l.append_push_shader_clip(m, rect);
             l.append_pop_clip();
             l.append_fillrect(m, m, blend, verts, zor_vindices(fan, 4), color);
         },
         1, "fillrect"},
        {"streaming off",
         [&](auto& l) {
             l.set_streaming(false);
             l.append_fillrect(m, m, blend, verts, zor_vindices(fan, 4), color);
         },
         0, "fillrect"},
    };
    for (const auto& k : cases) {
        zor_glcommand_list list;
        k.record(list);
        EXPECT_EQ(list.get_stream_quads(), k.quads) << k.what;
        const char* last = nullptr;
        for (zor_glcommand* c = list.get_head(); c; c = c->next) last = c->name();
        ASSERT_NE(last, nullptr) << k.what;
        EXPECT_STREQ(last, k.last) << k.what;
        list.clear();
        EXPECT_EQ(list.get_stream_quads(), 0) << k.what;
    }
    // Every command let its texture go.
    EXPECT_EQ(texture->get_ref_count(), 1);
    hold_texture.reset();
    EXPECT_EQ(deleted, 1);
}

// What the stream holds: each corner moved through view x world as it is
// recorded, a fill's corners in its fan order with its colour (the bytes an
// 8-bit framebuffer stores for it, to the nearest, ties to even), a textured
// quad's triangles (a, b, c) and (c, d, a) as the slots a, d, c, b with their
// texture coordinates, the batch's mix and its alpha.
TEST(GlCommandList, StreamedQuadsHoldTheMovedCornersAndColours) {
    const zor_matrix4f view = zor_matrix4f::make_translate(100, 10, 0);
    const zor_matrix4f world = zor_matrix4f::make_scale(2, 3, 1);
    const zor_blend_func blend = zor_blend_func::for_mode(0);
    zor_vertex corners[4] = {};
    const float xs[4] = {0, 4, 4, 0}, ys[4] = {0, 0, 5, 5}, us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
    for (int k = 0; k < 4; ++k) corners[k].x = xs[k], corners[k].y = ys[k], corners[k].u = us[k], corners[k].v = vs[k];
    const zor_vertices verts(corners, 4);
    uint16_t fan[4] = {0, 1, 2, 3}, turned[4] = {1, 2, 3, 0}, image[6] = {0, 3, 2, 2, 1, 0};
    int deleted = 0;
    auto* texture = new plain_texture(&deleted);
    auto hold_texture = zor_hold(texture);
    zor_glcommand_list list;
    list.append_fillrect(view, world, blend, verts, zor_vindices(fan, 4), zor_color4f(0.25f, 0.5f, 0.75f, 1));
    list.append_fillrect(view, world, blend, verts, zor_vindices(turned, 4), zor_color4f(1, 0, 0, 0.5f));
    list.append_draw_alone_texture(view, world, blend, verts, zor_vindices(image, 6), texture,
                                   zor_premultiply_color4f(), 0.5f);
    int fills = 0, textured = 0;
    const zor_stream_fill_vertex* f = list.get_fill_stream(fills);
    const zor_stream_texture_vertex* t = list.get_texture_stream(textured);
    ASSERT_EQ(fills, 2);
    ASSERT_EQ(textured, 1);
    // What a screen of rectangles keeps per corner in each list holding a frame.
    EXPECT_EQ(sizeof(zor_stream_fill_vertex), 16u);
    // Corner k of the first fill is (100 + 2 x, 10 + 3 y).
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(f[k].x, 100 + 2 * xs[k]) << k;
        EXPECT_FLOAT_EQ(f[k].y, 10 + 3 * ys[k]) << k;
        EXPECT_FLOAT_EQ(f[k].z, 0) << k;
        EXPECT_EQ(f[k].r, 64);   // 63.75
        EXPECT_EQ(f[k].g, 128);  // 127.5
        EXPECT_EQ(f[k].b, 191);  // 191.25
        EXPECT_EQ(f[k].a, 255);
    }
    // The second follows its own index order and colour.
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(f[4 + k].x, 100 + 2 * xs[turned[k]]) << k;
        EXPECT_FLOAT_EQ(f[4 + k].y, 10 + 3 * ys[turned[k]]) << k;
        EXPECT_EQ(f[4 + k].r, 255);
        EXPECT_EQ(f[4 + k].a, 128);
    }
    const uint16_t slots[4] = {image[0], image[4], image[2], image[1]};
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(t[k].x, 100 + 2 * xs[slots[k]]) << k;
        EXPECT_FLOAT_EQ(t[k].y, 10 + 3 * ys[slots[k]]) << k;
        EXPECT_FLOAT_EQ(t[k].u, us[slots[k]]) << k;
        EXPECT_FLOAT_EQ(t[k].v, vs[slots[k]]) << k;
        EXPECT_FLOAT_EQ(t[k].alpha, 0.5f) << k;
    }
    // The commands name their quads in recording order.
    const zor_glcommand* c = list.get_head();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(static_cast<const zor_glcommand_fill_quad*>(c)->quad, 0);
    EXPECT_TRUE(static_cast<const zor_glcommand_fill_quad*>(c)->opaque);
    EXPECT_EQ(static_cast<const zor_glcommand_fill_quad*>(c->next)->quad, 1);
    EXPECT_FALSE(static_cast<const zor_glcommand_fill_quad*>(c->next)->opaque);
    EXPECT_EQ(static_cast<const zor_glcommand_texture_quad*>(c->next->next)->quad, 0);
    EXPECT_EQ(static_cast<const zor_glcommand_texture_quad*>(c->next->next)->texture.get(), texture);
    list.clear();
    hold_texture.reset();
    EXPECT_EQ(deleted, 1);
}

// Consecutive stream fills of one blend, all opaque or all not, are one
// command of up to max_run quads; any other command, another blend or the
// other opacity begins a new run.
TEST(GlCommandList, ConsecutiveStreamFillsShareOneCommand) {
    zor_vertex corners[4] = {};
    const float xs[4] = {0, 4, 4, 0}, ys[4] = {0, 0, 5, 5};
    for (int k = 0; k < 4; ++k) corners[k].x = xs[k], corners[k].y = ys[k];
    const zor_vertices verts(corners, 4);
    uint16_t fan[4] = {0, 1, 2, 3};
    const zor_vindices idx(fan, 4);
    const zor_matrix4f m;
    const zor_blend_func normal = zor_blend_func::for_mode(0), additive = zor_blend_func::for_mode(1);
    const zor_color4f solid(1, 0, 0, 1), half(1, 0, 0, 0.5f);
    const int run = zor_glcommand_fill_quad::max_run;
    zor_glcommand_list list;
    for (int i = 0; i < run + 3; ++i) list.append_fillrect(m, m, normal, verts, idx, solid);
    list.append_fillrect(m, m, normal, verts, idx, half);
    list.append_fillrect(m, m, additive, verts, idx, half);
    list.append_clear(zor_color4f(0, 0, 0, 1));
    list.append_fillrect(m, m, additive, verts, idx, half);
    list.append_fillrect(m, m, additive, verts, idx, half);
    EXPECT_EQ(list.get_stream_quads(), run + 7);
    const struct {
        const char* name;
        int32_t quad, quads;
        bool opaque;
    } want[] = {{"fillrect", 0, run, true},           {"fillrect", run, 3, true},
                {"fillrect", run + 3, 1, false},      {"fillrect", run + 4, 1, false},
                {"clear", 0, 0, false},               {"fillrect", run + 5, 2, false}};
    const zor_glcommand* c = list.get_head();
    for (const auto& w : want) {
        ASSERT_NE(c, nullptr) << w.quad;
        EXPECT_STREQ(c->name(), w.name);
        if (std::string(w.name) == "fillrect") {
            const auto* f = static_cast<const zor_glcommand_fill_quad*>(c);
            EXPECT_EQ(f->quad, w.quad);
            EXPECT_EQ(f->quads, w.quads) << w.quad;
            EXPECT_EQ(f->opaque, w.opaque) << w.quad;
        }
        c = c->next;
    }
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(list.get_count(), 6);
}

// Consecutive single-quad textured draws of one texture, blend, alpha and
// formula are one command of up to max_run quads (their mix colours are in
// the stream's vertices); a draw of several quads, any other command, or
// another texture, blend, alpha, formula (particles) or a change between the
// plain and the tinted program begins a new one. Each command holds its
// texture once, whatever its run.
// With more than two rasteriser threads a frame goes to the rasteriser in
// two parts at least: the flush count is at most half its quads, but not
// lowered below the smallest part (a smaller count asked for stays); with
// two threads or none set it is as given.
TEST(GlCommandList, AFrameIsFlushedInPartsForManyRasteriserThreads) {
    zor_vertex corners[4] = {};
    const float xs[4] = {0, 4, 4, 0}, ys[4] = {0, 0, 5, 5};
    for (int k = 0; k < 4; ++k) corners[k].x = xs[k], corners[k].y = ys[k];
    uint16_t fan[4] = {0, 1, 2, 3};
    const zor_matrix4f m;
    const struct {
        int quads, flush_quads, threads, want;
    } cases[] = {
        {2000, 2048, 8, 1000}, {2001, 2048, 8, 1001}, {10000, 2048, 8, 2048}, {2000, 2048, 2, 2048},
        {2000, 0, 8, 0},       {100, 2048, 8, zor_glcommand_list::min_part_quads}, {2000, 512, 8, 512},
        {10, 7, 8, 7},
    };
    for (const auto& k : cases) {
        zor_glcommand_list list;
        for (int i = 0; i < k.quads; ++i)
            list.append_fillrect(m, m, zor_blend_func::for_mode(0), zor_vertices(corners, 4), zor_vindices(fan, 4),
                                 zor_color4f(1, 0, 0, 1));
        ASSERT_EQ(list.get_stream_quads(), k.quads);
        zor_glexecute_options o;
        o.flush_quads = k.flush_quads;
        o.raster_threads = k.threads;
        EXPECT_EQ(list.parted(o).flush_quads, k.want) << k.quads << " " << k.flush_quads << " " << k.threads;
    }
}

TEST(GlCommandList, ConsecutiveSingleQuadDrawsShareOneCommand) {
    zor_vertex corners[4] = {};
    const float xs[4] = {0, 4, 4, 0}, ys[4] = {0, 0, 5, 5};
    for (int k = 0; k < 4; ++k) corners[k].x = xs[k], corners[k].y = ys[k];
    const zor_vertices verts(corners, 4);
    std::vector<zor_vertex> pair(corners, corners + 4);
    pair.insert(pair.end(), corners, corners + 4);
    uint16_t image[6] = {0, 3, 2, 2, 1, 0}, two[12] = {0, 3, 2, 2, 1, 0, 4, 7, 6, 6, 5, 4};
    const zor_vindices idx(image, 6);
    const zor_matrix4f m;
    const zor_blend_func normal = zor_blend_func::for_mode(0), additive = zor_blend_func::for_mode(1);
    const zor_premultiply_color4f plain(0, 0, 0, 1), tinted(0.2f, 0, 0, 0.5f);
    int deleted = 0;
    auto* a = new plain_texture(&deleted);
    auto* b = new plain_texture(&deleted);
    auto hold_a = zor_hold(a);
    auto hold_b = zor_hold(b);
    const int run = zor_glcommand_texture_quad::max_run;
    zor_glcommand_list list;
    for (int i = 0; i < run + 2; ++i) list.append_draw_alone_texture(m, m, normal, verts, idx, a, plain, 1);
    list.append_draw_alone_texture(m, m, normal, verts, idx, b, plain, 1);
    list.append_draw_alone_texture(m, m, additive, verts, idx, b, plain, 1);
    list.append_draw_alone_texture(m, m, additive, verts, idx, b, tinted, 1);
    list.append_draw_alone_texture(m, m, additive, verts, idx, b, tinted, 0.5f);
    list.append_draw_alone_texture(m, m, additive, verts, idx, b, plain, 0.5f);
    list.append_drawparticle(m, m, additive, verts, idx, b, 0.5f);
    list.append_draw_alone_texture(m, m, additive, zor_vertices(pair.data(), 8), zor_vindices(two, 12), b, tinted,
                                   0.5f);
    list.append_draw_alone_texture(m, m, additive, verts, idx, b, tinted, 0.5f);
    list.append_clear(zor_color4f(0, 0, 0, 1));
    list.append_draw_alone_texture(m, m, additive, verts, idx, b, tinted, 0.5f);
    list.append_draw_alone_texture(m, m, additive, verts, idx, b, tinted, 0.5f);
    EXPECT_EQ(list.get_stream_quads(), run + 13);
    const struct {
        const char* name;
        int32_t quad, quads, draws;
        const zor_texture2d* texture;
    } want[] = {{"draw_alone_texture", 0, run, run, a},
                {"draw_alone_texture", run, 2, 2, a},
                {"draw_alone_texture", run + 2, 1, 1, b},
                {"draw_alone_texture", run + 3, 1, 1, b},
                {"draw_alone_texture", run + 4, 1, 1, b},
                // Both tinted by the formula (the mix colour is the stream's).
                {"draw_alone_texture", run + 5, 2, 2, b},
                {"drawparticle", run + 7, 1, 1, b},
                {"draw_alone_texture", run + 8, 2, 1, b},
                {"draw_alone_texture", run + 10, 1, 1, b},
                {"clear", 0, 0, 0, nullptr},
                {"draw_alone_texture", run + 11, 2, 2, b}};
    const zor_glcommand* c = list.get_head();
    for (const auto& w : want) {
        ASSERT_NE(c, nullptr) << w.quad;
        EXPECT_STREQ(c->name(), w.name) << w.quad;
        if (w.texture) {
            const auto* t = static_cast<const zor_glcommand_texture_quad*>(c);
            EXPECT_EQ(t->quad, w.quad);
            EXPECT_EQ(t->quads, w.quads) << w.quad;
            EXPECT_EQ(t->draws, w.draws) << w.quad;
            EXPECT_EQ(t->texture.get(), w.texture) << w.quad;
        }
        c = c->next;
    }
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(list.get_count(), 11);
    // Two commands hold a, eight hold b, besides the test's own holds.
    EXPECT_EQ(a->get_ref_count(), 1 + 2);
    EXPECT_EQ(b->get_ref_count(), 1 + 8);
    list.clear();
    EXPECT_EQ(a->get_ref_count(), 1);
    EXPECT_EQ(b->get_ref_count(), 1);
    hold_a.reset();
    hold_b.reset();
    EXPECT_EQ(deleted, 2);
}

TEST(GlCommandList, RecordingReusesItsMemoryFrameAfterFrame) {
    zor_vertex big[300] = {};
    uint16_t big_idx[900] = {};
    const zor_vertices verts(big, 300);
    const zor_vindices idx(big_idx, 900);
    const zor_matrix4f m;
    zor_glcommand_list list;
    const void* first = nullptr;
    for (int frame = 0; frame < 3; ++frame) {
        for (int i = 0; i < 500; ++i)  // about 6 MB of copies: several blocks
            list.append_fillrect(m, m, zor_blend_func(), verts, idx, zor_color4f());
        ASSERT_EQ(list.get_count(), 500);
        if (frame == 0) first = list.get_head();
        EXPECT_EQ(list.get_head(), first) << "frame " << frame;
        list.clear();
    }
}

// Executing runs the commands for their GL effects: the clear outside the
// clip clears, the one inside a shader clip does not, an extra pop does
// nothing, and with no program selector nothing is drawn. The list keeps its
// commands until cleared; a cleared list executes to nothing.
TEST(GlCommandList, ExecutingWithoutSelectorMarksExecutedAndClearResets) {
    vtest::gl_counter counter;
    int deleted = 0;
    auto* texture = new plain_texture(&deleted);
    auto hold_texture = zor_hold(texture);
    uint16_t image[6] = {0, 3, 2, 2, 1, 0};
    zor_glcommand_list list;
    list.append_clear(zor_color4f(0, 0, 0, 1));
    list.append_push_shader_clip(zor_matrix4f(), zor_rect{});
    list.append_clear(zor_color4f(0, 0, 0, 1));  // inside a shader clip: no GL call
    list.append_pop_clip();
    list.append_pop_clip();  // popping an empty stack does nothing
    list.append_draw_alone_texture(zor_matrix4f(), zor_matrix4f(), zor_blend_func::for_mode(0),
                                   zor_vertices(g_vertex_data, 4), zor_vindices(image, 6), texture,
                                   zor_premultiply_color4f(), 1);
    ASSERT_EQ(list.get_count(), 6);
    list.execute(zor_size{960, 640, 0}, 0, 0, 0);
    EXPECT_TRUE(list.is_executed());
    EXPECT_EQ(counter.counts().clear, 1);
    EXPECT_EQ(counter.counts().draw_elements, 0);
    EXPECT_EQ(counter.counts().use_program, 0);
    EXPECT_EQ(list.get_draw_calls(), 0);
    // Execution leaves the commands (and what they hold) in place.
    EXPECT_EQ(list.get_count(), 6);
    EXPECT_EQ(list.get_stream_quads(), 1);
    EXPECT_EQ(texture->get_ref_count(), 2);
    list.clear();
    EXPECT_FALSE(list.is_executed());
    EXPECT_EQ(list.get_count(), 0);
    EXPECT_EQ(list.get_stream_quads(), 0);
    EXPECT_EQ(texture->get_ref_count(), 1);
    counter.counts().reset();
    list.execute(zor_size{960, 640, 0}, 0, 0, 0);
    EXPECT_TRUE(list.is_executed());
    EXPECT_EQ(counter.counts().clear, 0);
    hold_texture.reset();
    EXPECT_EQ(deleted, 1);
}

// Records one clear so the list is told apart.
void record_marker(zor_glcommand_exchange& x, float tag) { x.recording()->append_clear(zor_color4f(tag, 0, 0, 1)); }

float marker_of(const zor_glcommand_list& l) {
    return l.get_head() ? static_cast<zor_glcommand_clear*>(l.get_head())->color.r : -1;
}

TEST(GlCommandExchange, SecondCommitDropsTheFirstUnexecuted) {
    vtest::gl_counter counter;
    zor_glcommand_exchange x;
    record_marker(x, 1);
    zor_glcommand_list* first = x.recording();
    x.commit_frame();
    EXPECT_EQ(x.pending_slot(), first);
    record_marker(x, 2);
    x.commit_frame();  // the render thread never took the first
    EXPECT_EQ(counter.counts().flush, 2);
    // The first came back to the recording slot, cleared and unexecuted.
    EXPECT_EQ(x.recording(), first);
    EXPECT_EQ(first->get_count(), 0);
    EXPECT_FALSE(first->is_executed());

    std::vector<float> drawn;
    ASSERT_TRUE(x.run_frame([&](zor_glcommand_list& l) {
        drawn.push_back(marker_of(l));
        l.execute(zor_size{1, 1, 0}, 0, 0, 0);
    }));
    EXPECT_EQ(drawn, std::vector<float>{2});
}

// A frame carries the count of GL object writes as of its hand-over, after
// the flush that pushed them to GL: a write the main thread makes while the
// render thread draws the frame (a texture blurred in place next tick) is
// one the frame did not see, so the next frame is not taken for its repeat.
TEST(GlCommandExchange, AFrameCarriesTheObjectWritesOfItsHandOver) {
    zor_glcommand_exchange x;
    record_marker(x, 1);
    zor_gl.ClearColor(0, 0, 0, 0);  // counts as a write of this frame's tick
    const uint64_t handed_over = zor_gl_object_writes();
    x.commit_frame();
    zor_gl.ClearColor(0, 0, 0, 0);  // the next tick's, before the take
    ASSERT_GT(zor_gl_object_writes(), handed_over);
    bool ran = false;
    ASSERT_TRUE(x.run_frame([&](zor_glcommand_list& l) {
        ran = true;
        EXPECT_EQ(l.get_object_writes(), handed_over);
        l.execute(zor_size{1, 1, 0}, 0, 0, 0);
    }));
    EXPECT_TRUE(ran);
}

TEST(GlCommandExchange, RenderThreadWaitsForNewFramesAndStopsCleanly) {
    zor_glcommand_exchange x;
    std::atomic<int> presented{0};
    std::atomic<float> last{0};
    std::thread render([&] {
        while (x.run_frame([&](zor_glcommand_list& l) {
            last = marker_of(l);
            l.execute(zor_size{1, 1, 0}, 0, 0, 0);
            ++presented;
        })) {
        }
    });
    auto wait_for = [&](int n) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (presented < n && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    record_marker(x, 7);
    x.commit_frame();
    wait_for(1);
    ASSERT_EQ(presented, 1);
    EXPECT_EQ(last, 7);

    // Wakes without a new frame send the render thread back to waiting.
    for (int i = 0; i < 5; ++i) x.wake();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(presented, 1);

    record_marker(x, 8);
    x.commit_frame();
    wait_for(2);
    EXPECT_EQ(presented, 2);
    EXPECT_EQ(last, 8);

    x.stop();
    render.join();  // returns: the stop flag ends the wait
    EXPECT_TRUE(x.is_stopped());
    EXPECT_FALSE(x.run_frame([](zor_glcommand_list&) {}));
}

// Paced on a render thread that takes the frames, back-to-back commits wait
// for its takes: every frame is drawn, in order, none replaced.
TEST(GlCommandExchange, PacedCommitsAreAllDrawn) {
    zor_glcommand_exchange x;
    x.set_taking(true, 600000);
    std::vector<float> drawn;
    std::thread render([&] {
        while (x.run_frame([&](zor_glcommand_list& l) { drawn.push_back(marker_of(l)); })) {
        }
    });
    constexpr int frames = 300;
    for (int i = 1; i <= frames; ++i) {
        record_marker(x, float(i));
        x.commit_frame();
    }
    EXPECT_TRUE(x.wait_done(60000));
    EXPECT_FALSE(x.pacing_lapsed());
    x.stop();
    render.join();
    std::vector<float> want;
    for (int i = 1; i <= frames; ++i) want.push_back(float(i));
    EXPECT_EQ(drawn, want);
}

// The hand-over is free while a frame executes: the main thread commits the
// next frame while the render thread is still inside the one before.
TEST(GlCommandExchange, CommitsWhileAFrameExecutes) {
    zor_glcommand_exchange x;
    x.set_taking(true, 600000);
    std::mutex m;
    std::condition_variable cv;
    bool second_committed = false, seen_inside = false;
    std::vector<float> drawn;
    std::thread render([&] {
        while (x.run_frame([&](zor_glcommand_list& l) {
            drawn.push_back(marker_of(l));
            if (drawn.size() != 1) return;
            // The first frame lasts until the second one is handed over.
            std::unique_lock<std::mutex> lock(m);
            seen_inside = cv.wait_for(lock, std::chrono::seconds(60), [&] { return second_committed; });
        })) {
        }
    });
    record_marker(x, 1);
    x.commit_frame();
    record_marker(x, 2);
    x.commit_frame();  // waits for the take of the first, not for its end
    {
        std::lock_guard<std::mutex> lock(m);
        second_committed = true;
    }
    cv.notify_all();
    EXPECT_TRUE(x.wait_done(60000));
    x.stop();
    render.join();
    EXPECT_TRUE(seen_inside);
    EXPECT_EQ(drawn, (std::vector<float>{1, 2}));
}

// Without a take the pacing wait ends at its limit: the untaken frame is
// replaced, and the commits after it do not wait until a frame is taken
// again. Turning the taking off or stopping the exchange releases a
// waiting commit.
TEST(GlCommandExchange, PacingWaitIsBoundedAndReleased) {
    {
        zor_glcommand_exchange x;
        x.set_taking(true, 50);
        record_marker(x, 1);
        x.commit_frame();  // nothing waits to be taken: no wait
        EXPECT_FALSE(x.pacing_lapsed());
        record_marker(x, 2);
        x.commit_frame();  // 1 is never taken: waits 50 ms, then replaces it
        EXPECT_TRUE(x.pacing_lapsed());
        record_marker(x, 3);
        x.commit_frame();  // lapsed: replaces 2 at once
        std::vector<float> drawn;
        ASSERT_TRUE(x.run_frame([&](zor_glcommand_list& l) { drawn.push_back(marker_of(l)); }));
        EXPECT_EQ(drawn, std::vector<float>{3});
        EXPECT_FALSE(x.pacing_lapsed());  // a take ends the lapse
    }
    // A render thread that parks or ends, or a stop, lets a waiting commit go
    // (the limit, ten minutes, would outlast the test's time-out).
    const std::function<void(zor_glcommand_exchange&)> releases[] = {
        [](zor_glcommand_exchange& x) { x.set_taking(false); },
        [](zor_glcommand_exchange& x) { x.stop(); },
        [](zor_glcommand_exchange& x) { x.render_thread_ended(); },
    };
    for (const auto& release : releases) {
        zor_glcommand_exchange x;
        x.set_taking(true, 600000);
        std::atomic<int> committed{0};
        std::thread main_thread([&] {
            for (int i = 1; i <= 2; ++i) {
                record_marker(x, float(i));
                x.commit_frame();
                ++committed;
            }
        });
        // The first commit goes through; the second waits for the take of
        // the first, which never comes, until the release.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (committed.load() < 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        EXPECT_EQ(committed.load(), 1);
        release(x);
        main_thread.join();
        EXPECT_EQ(committed.load(), 2);
        EXPECT_FALSE(x.pacing_lapsed());
    }
}

// A render thread that ended (its context could not be made current) takes
// nothing more: the end of the run does not wait the full limit for the frame
// left pending, and a render thread taking frames again is waited for anew.
TEST(GlCommandExchange, AnEndedRenderThreadIsNotWaitedFor) {
    zor_glcommand_exchange x;
    x.set_taking(true, 600000);
    record_marker(x, 1);
    x.commit_frame();
    EXPECT_FALSE(x.pending_done());
    std::thread render_thread([&] { x.render_thread_ended(); });
    EXPECT_TRUE(x.wait_done(600000));  // at once, not at the limit
    render_thread.join();
    record_marker(x, 2);
    x.commit_frame();  // not taken, not waited for
    EXPECT_FALSE(x.pacing_lapsed());
    x.set_taking(true, 50);
    EXPECT_FALSE(x.wait_done(50));  // frame 2 waits for a take again
    std::vector<float> drawn;
    ASSERT_TRUE(x.run_frame([&](zor_glcommand_list& l) { drawn.push_back(marker_of(l)); }));
    EXPECT_EQ(drawn, std::vector<float>{2});
    EXPECT_TRUE(x.wait_done(600000));
}

TEST(DeferredReleases, DrainDeletesEveryQueuedObject) {
    int deleted = 0;
    zor_defer_release(new plain_texture(&deleted));
    zor_defer_release(new plain_texture(&deleted));
    zor_defer_release(nullptr);
    EXPECT_EQ(zor_drain_deferred_releases(), 2);
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(zor_drain_deferred_releases(), 0);
}

}  // namespace
