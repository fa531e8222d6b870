// The two animation readers over fixtures made by the test writers (rects,
// quads, origins, trailing sections), refusals of damaged files, every
// truncation and single-byte change of both fixtures, the loader's name
// tables (sharing, release, "anx" textures dropped and mapped again), and
// both formats drawn on Mesa.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "anim_writer.h"
#include "engine/core/zor_file.h"
#include "engine/core/zor_ref.h"
#include "engine/scene/zor_animation.h"
#include "fake_platform.h"
#include "gl_frame_test.h"
#include "testkit.h"
#include "folder_files.h"

namespace {

using vtest::anim_bytes;

// Keeps the quads and alphas of texture draws.
class quad_renderer : public vtest::fake_render_interface {
public:
    struct draw_call {
        std::vector<zor_vertex> quad;
        zor_texture2d* texture;
        float alpha;
    };
    void draw_alone_texture(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                            const zor_vertices& vertices, const zor_vindices& indices, zor_texture2d* texture,
                            const zor_premultiply_color4f& mix, float alpha) override {
        // Passes the draw on to the fake renderer before keeping a copy of it here.
        vtest::fake_render_interface::draw_alone_texture(view, world, blend, vertices, indices, texture, mix, alpha);
        // Copies exactly vertices.count vertices out of the call, so the tests can read each
        // corner after draw has returned.
        draws.push_back({std::vector<zor_vertex>(vertices.pvertices, vertices.pvertices + vertices.count), texture, alpha});
        // Only set by the Mesa test: the same draw is also appended to the GL command list, so it
        // reaches a real frame.
        if (list) list->append_draw_alone_texture(view, world, blend, vertices, indices, texture, mix, alpha);
    }
    std::vector<draw_call> draws;
    // Null by default, so every other test only collects draws and produces no GL commands.
    zor_glcommand_list* list = nullptr;
};

zor_buffer buffer_of(const anim_bytes& b) { return zor_buffer(b.data(), int32_t(b.size())); }

void expect_rect(const zor_rect& r, float x, float y, float w, float h, const std::string& what) {
    // The expected rect has z and depth zero; on failure the message prints the actual x, y, width
    // and height.
    EXPECT_TRUE(r.equals(zor_rect{x, y, 0, w, h, 0}))
        << what << ": " << r.x << "," << r.y << "," << r.width << "," << r.height;
}

// Checks position and texture coordinates of one corner only; other vertex fields are not
// compared.
void expect_corner(const zor_vertex& v, float x, float y, float u, float vv, const std::string& what) {
    EXPECT_FLOAT_EQ(v.x, x) << what;
    EXPECT_FLOAT_EQ(v.y, y) << what;
    EXPECT_FLOAT_EQ(v.u, u) << what;
    EXPECT_FLOAT_EQ(v.v, vv) << what;
}

// Draws every frame of every action in every flip kind (a damaged file that
// loads must still draw safely).
int draw_all(zor_animation* a) {
    // One renderer for the whole walk, so the returned count covers every action, frame and flip
    // together.
    quad_renderer r;
    for (int i = 0; i < a->get_action_count(); ++i) {
        zor_animation_action* act = a->get_action(i);
        for (int f = 0; f < act->get_frame_count(); ++f) {
            zor_animation_frame* fr = act->get_frame(f);
            // Called only for the reads it makes, so a damaged rect table is touched even when
            // nothing is drawn.
            fr->get_rect();
            // Flip runs to 4, one past the four kinds the other tests use, so an out-of-range flip
            // is drawn as well.
            for (int flip = 0; flip < 5; ++flip)
                fr->draw(&r, zor_matrix4f_identity, zor_matrix4f_identity, zor_blend_func::for_mode(0),
                         zor_premultiply_color4f(0, 0, 0, 1), flip, 1);
        }
    }
    // A frame whose texture cannot be used adds no draws, so this count drops to 0 for the
    // shrunken "anx" file below.
    return int(r.draws.size());
}

// The GL frame fixture supplies exchange, screen, frame() and gl, which only FramesDrawOnMesa
// uses.
class Animation : public vtest::gl_frame_test {};

TEST_F(Animation, SadFixtureGivesRectsQuadsAndSections) {
    // Parsing registers the animation under its name, which find answers until the last holder
    // lets go.
    zor_sad* a = zor_sad::parse("sad-fixture", buffer_of(vtest::sad_fixture()));
    ASSERT_NE(a, nullptr);
    // The hold is the only reference; resetting it at the end releases the animation and removes
    // its name from the table.
    auto hold_a = zor_hold(a);
    EXPECT_EQ(zor_sad::find("sad-fixture"), a);
    EXPECT_STREQ(a->get_class_name(), "zor_animation_impl");
    ASSERT_EQ(a->get_action_count(), 2);
    // Indices just past the count and below zero both give null rather than failing.
    EXPECT_EQ(a->get_action(2), nullptr);
    EXPECT_EQ(a->get_action(-1), nullptr);
    ASSERT_TRUE(a->get_texture(0)->is_valid());

    zor_animation_action* walk = a->get_action(0);
    EXPECT_EQ(walk->get_id(), 1);
    EXPECT_EQ(walk->get_frame_interval(), 25);
    ASSERT_EQ(walk->get_frame_count(), 4);
    EXPECT_EQ(walk->get_frame(4), nullptr);
    // File position (5, 7) less the origin (5, 7): every part at (0, 0).
    expect_rect(walk->get_frame(1)->get_rect(), 0, 0, 8, 8, "frame rect");
    // The "sad" action rect is one less than the image in each dimension: 8 by 8 gives 7 by 7, and
    // the 10 by 20 image below gives 9 by 19.
    expect_rect(walk->get_action_rect(), 0, 0, 7, 7, "action rect");
    // Comes from the trailing section; without it the extra rect is empty, as the no-tail case
    // shows.
    expect_rect(walk->get_extra_rect(), 1, 2, 3, 4, "extra rect");
    // With two parts the frame rect is 16 wide, twice a single 8 by 8 part.
    expect_rect(a->get_action(1)->get_frame(0)->get_rect(), 0, 0, 16, 8, "two parts");

    // Attributes of frames 0 and 2, fire points of frame 1.
    zor_animation_frame* f0 = walk->get_frame(0);
    zor_animation_frame* f2 = walk->get_frame(2);
    EXPECT_EQ(f0->get_attribute_count(), 1);
    EXPECT_EQ(f0->get_attribute(0), 5);
    EXPECT_EQ(f2->get_attribute_count(), 2);
    EXPECT_EQ(f2->get_attribute(1), 11);
    // Asking for attribute 2 of a frame that has 2 gives 0, not an error.
    EXPECT_EQ(f2->get_attribute(2), 0);
    zor_animation_frame* f1 = walk->get_frame(1);
    ASSERT_EQ(f1->get_firepoint_count(), 2);
    EXPECT_FLOAT_EQ(f1->get_firepoint(1).x, -6);
    EXPECT_FLOAT_EQ(f1->get_firepoint(1).y, 2);
    // "sad" frames carry no rects; the same frame in the "anx" fixture has one.
    EXPECT_EQ(f1->get_rect_count(), 0);

    // Frame 1 shows the green quadrant: texels 8..16 of 16, far edges + 0.5.
    quad_renderer r;
    // Flips 0 to 3 are normal, horizontal, vertical and both, as the corner labels below name
    // them.
    for (int flip = 0; flip < 4; ++flip)
        f1->draw(&r, zor_matrix4f_identity, zor_matrix4f_identity, zor_blend_func::for_mode(0),
                 zor_premultiply_color4f(0, 0, 0, 1), flip, 0.5f);
    ASSERT_EQ(r.draws.size(), 4u);
    EXPECT_EQ(r.draws[0].texture, a->get_texture(0)->get_texture2d());
    EXPECT_FLOAT_EQ(r.draws[0].alpha, 0.5f);
    // Texels 8..16 of a 16-wide texture give u from 0.5 to 1; the far corner lands at 8 + 0.5 =
    // 8.5.
    expect_corner(r.draws[0].quad[0], 0, 0, 0.5f, 0, "normal 0");
    expect_corner(r.draws[0].quad[2], 8.5f, 8.5f, 1, 0.5f, "normal 2");
    // A horizontal flip mirrors x to -8..0.5 and swaps u, so corner 0 now samples u = 1.
    expect_corner(r.draws[1].quad[0], -8, 0, 1, 0, "horizontal 0");
    expect_corner(r.draws[1].quad[1], 0.5f, 0, 0.5f, 0, "horizontal 1");
    // A vertical flip does the same for y and v: y starts at -8 and v runs from 0.5 back to 0.
    expect_corner(r.draws[2].quad[0], 0, -8, 0.5f, 0.5f, "vertical 0");
    expect_corner(r.draws[2].quad[2], 8.5f, 0.5f, 1, 0, "vertical 2");
    expect_corner(r.draws[3].quad[2], 0.5f, 0.5f, 0.5f, 0, "both 2");
    // The half-transparent part of action 2 draws at 128/255 of the alpha.
    quad_renderer r2;
    a->get_action(1)->get_frame(0)->draw(&r2, zor_matrix4f_identity, zor_matrix4f_identity,
                                         zor_blend_func::for_mode(0), zor_premultiply_color4f(0, 0, 0, 1), 0, 1);
    ASSERT_EQ(r2.draws.size(), 2u);
    // The part's stored alpha of 128 scales the passed alpha of 1, giving 128/255.
    EXPECT_FLOAT_EQ(r2.draws[1].alpha, 128.0f / 255.0f);
    hold_a.reset();
    // Releasing the hold was enough to take the name out of the table.
    EXPECT_EQ(zor_sad::find("sad-fixture"), nullptr);
}

TEST_F(Animation, SadEdgeCases) {
    // One 10 x 20 image at (0, 0); origin (5, 7) and file position (15, 17).
    vtest::sad_desc s;
    s.textures = {vtest::quadrant_tex_file()};
    // Texture 0, position (0, 0), size 10 by 20, as the comment above lays out.
    s.images = {{0, 0, 0, 10, 20}};
    // Action 4's second frame has no parts, which is the frame-without-parts case checked below.
    s.actions = {{3, 50, {{{0, 0, 0, 255}}}}, {4, 50, {{{0, 15, 17, 255}}, {}}}};
    // Origin zero first, so the part at (0, 0) stays at (0, 0).
    s.origin_x = 0, s.origin_y = 0;
    s.attributes = {{4, {{3, 1}, {0, 2}}}};  // frame 3 of a two-frame action: skipped, the rest read
    zor_sad* a = zor_sad::parse("edge", buffer_of(vtest::write_sad(s)));
    ASSERT_NE(a, nullptr);
    expect_rect(a->get_action(0)->get_frame(0)->get_rect(), 0, 0, 10, 20, "frame rect");
    expect_rect(a->get_action(0)->get_action_rect(), 0, 0, 9, 19, "action rect");
    quad_renderer r;
    a->get_action(0)->get_frame(0)->draw(&r, zor_matrix4f_identity, zor_matrix4f_identity,
                                         zor_blend_func::for_mode(0), zor_premultiply_color4f(0, 0, 0, 1), 0, 1);
    ASSERT_EQ(r.draws.size(), 1u);
    // Coordinates divide by the 16-texel texture, so the 10 by 20 image gives u = 10/16 and v =
    // 20/16, past 1; the far corner is 10.5, 20.5.
    expect_corner(r.draws[0].quad[2], 10.5f, 20.5f, 10.0f / 16, 20.0f / 16, "normal quad");
    EXPECT_EQ(a->get_action(1)->get_frame(0)->get_attribute_count(), 1);
    // Frame 0 still gets attribute 2 even though the entry for frame 3 was skipped.
    EXPECT_EQ(a->get_action(1)->get_frame(0)->get_attribute(0), 2);
    // A frame with no parts still reports a 1 by 1 rect at the origin.
    expect_rect(a->get_action(1)->get_frame(1)->get_rect(), 0, 0, 1, 1, "frame without parts");
    delete a;

    s.origin_x = 5, s.origin_y = 7;
    a = zor_sad::parse("edge", buffer_of(vtest::write_sad(s)));
    ASSERT_NE(a, nullptr);
    // Part at (15, 17) less origin (5, 7) gives (10, 10).
    expect_rect(a->get_action(1)->get_frame(0)->get_rect(), 10, 10, 10, 20, "origin subtracted");
    delete a;

    // A file that ends right after the action table loads without sections.
    s.tail = false;
    a = zor_sad::parse("edge", buffer_of(vtest::write_sad(s)));
    ASSERT_NE(a, nullptr);
    // Without the tail there are no attributes, and the extra rect below is empty.
    EXPECT_EQ(a->get_action(1)->get_frame(0)->get_attribute_count(), 0);
    EXPECT_TRUE(a->get_action(0)->get_extra_rect().equals(zor_rect{}));
    delete a;
}

struct refusal {
    const char* name;
    // Each case damages its own copy of the good fixture, so one case never leaks into the next.
    std::function<void(anim_bytes&)> damage;
};

TEST_F(Animation, DamagedSadFilesAreRefused) {
    const zor_sad_textur probe;
    // Offsets in the fixture: header 14, texture data L, then the tables.
    const anim_bytes good = vtest::sad_fixture();
    const size_t L = vtest::quadrant_tex_file().size();
    // The texture table starts right after the 14-byte header and L bytes of texture data.
    const size_t table = 14 + L;
    // Past the texture table: a two-byte count and 9 bytes; the action table then follows a
    // two-byte count and 4 × 10 image bytes.
    const size_t images = table + 2 + 9;
    const size_t actions = images + 2 + 4 * 10;
    const refusal cases[] = {
        {"signature", [](anim_bytes& b) { b[2] = 3; }},
        {"flag", [](anim_bytes& b) { b[9] = 1; }},
        {"texture data longer than the file", [](anim_bytes& b) { b[13] = 0x7f; }},
        {"first after last", [&](anim_bytes& b) { b[table + 3] = 0xff, b[table + 4] = 0x0f; }},
        {"last past the texture data", [&](anim_bytes& b) { b[table + 7] = 0xff, b[table + 8] = 0x0f; }},
        {"texture count past the bytes", [&](anim_bytes& b) { b[table] = 0xff, b[table + 1] = 0xff; }},
        {"image's texture index", [&](anim_bytes& b) { b[images + 2] = 1; }},
        {"part's image index", [&](anim_bytes& b) { b[actions + 2 + 5 + 1] = 4; }},
        {"action count past the bytes", [&](anim_bytes& b) { b[actions] = 0xff, b[actions + 1] = 0xff; }},
    };
    for (const refusal& c : cases) {
        anim_bytes b = good;
        c.damage(b);
        // A refused parse must also leave no name behind, checked next.
        EXPECT_EQ(zor_sad::parse("bad", buffer_of(b)), nullptr) << c.name;
        EXPECT_EQ(zor_sad::find("bad"), nullptr) << c.name;
    }
    // An empty buffer and a two-byte file are refused too.
    EXPECT_EQ(zor_sad::parse("bad", zor_buffer()), nullptr);
    EXPECT_EQ(zor_sad::parse("bad", buffer_of(anim_bytes{0, 0})), nullptr);
}

TEST_F(Animation, AnxFixtureGivesFileRectsQuadsAndRanges) {
    // Kept so the test can read D out of the same bytes the parser saw.
    const anim_bytes file = vtest::anx_fixture();
    zor_anx* a = zor_anx::parse("anx-fixture", buffer_of(file));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(zor_anx::find("anx-fixture"), a);
    ASSERT_EQ(a->get_action_count(), 2);
    ASSERT_EQ(a->get_texture_count(), 1);
    zor_anx_textur* t = a->get_texture(0);
    // State 1 here; the files test shows 0 after the last release and -1 after a failed remap.
    EXPECT_EQ(t->state, 1);
    EXPECT_TRUE(t->is_valid());
    // D counts from 64; the writer puts 20 bytes of padding before the texture.
    uint32_t d = 0;
    // memcpy reads the four bytes at 60 without an alignment requirement, in the host's byte
    // order.
    std::memcpy(&d, &file[60], 4);
    EXPECT_EQ(t->offset, int32_t(64 + d));
    // The texture runs exactly to the end of the file.
    EXPECT_EQ(size_t(t->offset) + size_t(t->size), file.size());

    zor_animation_action* walk = a->get_action(0);
    EXPECT_EQ(walk->get_frame_interval(), 25);
    // Unlike "sad", the "anx" action rect is read from the file, so it stays 8 by 8.
    expect_rect(walk->get_action_rect(), 0, 0, 8, 8, "action rect from the file");
    expect_rect(walk->get_extra_rect(), 1, 2, 3, 4, "extra rect");
    expect_rect(walk->get_frame(3)->get_rect(), 0, 0, 8, 8, "frame rect");
    EXPECT_EQ(walk->get_frame(2)->get_attribute(1), 11);
    EXPECT_EQ(walk->get_frame(1)->get_firepoint_count(), 2);
    EXPECT_EQ(walk->get_frame(1)->get_rect_count(), 1);
    expect_rect(walk->get_frame(1)->get_rect_at(0), 1, 1, 2, 2, "frame's rect");

    quad_renderer r;
    a->get_action(1)->get_frame(2)->draw(&r, zor_matrix4f_identity, zor_matrix4f_identity,
                                         zor_blend_func::for_mode(0), zor_premultiply_color4f(0, 0, 0, 1), 1, 1);
    ASSERT_EQ(r.draws.size(), 2u);
    // Flip 1 is horizontal, so corner 0 sits at x = -8.
    expect_corner(r.draws[0].quad[0], -8, 0, 0.5f, 0.5f, "horizontal quad from the file");
    EXPECT_FLOAT_EQ(r.draws[1].alpha, 128.0f / 255.0f);
    delete a;
    // Deleting the animation also takes its name out of the table.
    EXPECT_EQ(zor_anx::find("anx-fixture"), nullptr);
}

TEST_F(Animation, DamagedAnxFilesAreRefused) {
    const anim_bytes good = vtest::anx_fixture();
    // The action table follows the 64-byte header, a 4-byte texture count and one 12-byte texture
    // entry.
    const size_t actions = 64 + 4 + 12;
    const size_t first_part = actions + 4 + 24 + 16;
    const refusal cases[] = {
        {"signature", [](anim_bytes& b) { b[3] = 1; }},
        {"texture count past the bytes", [](anim_bytes& b) { b[64 + 3] = 0x40; }},
        {"texture range past the end", [](anim_bytes& b) { b[64 + 4 + 4] = 0xff; }},
        {"D past every 32-bit offset", [](anim_bytes& b) { b[63] = 0xff; }},
        {"action count past the bytes", [&](anim_bytes& b) { b[actions + 3] = 0x10; }},
        {"frame count past the bytes", [&](anim_bytes& b) { b[actions + 4 + 5] = 0x7f; }},
        {"part count past the bytes", [&](anim_bytes& b) { b[actions + 4 + 24 + 1] = 0x40; }},
        {"part's texture index", [&](anim_bytes& b) { b[first_part] = 1; }},
    };
    for (const refusal& c : cases) {
        anim_bytes b = good;
        c.damage(b);
        zor_anx* a = zor_anx::parse("bad-anx", buffer_of(b));
        EXPECT_EQ(a, nullptr) << c.name;
        // delete of a null pointer does nothing, so this is harmless when the parse was refused as
        // expected.
        delete a;
        EXPECT_EQ(zor_anx::find("bad-anx"), nullptr) << c.name;
    }
}

// Every prefix and every single-byte change of both fixtures loads or is
// refused; what loads draws (ASan watches every read).
TEST_F(Animation, EveryTruncationAndByteChangeLoadsOrRefusesCleanly) {
    struct format {
        const char* name;
        anim_bytes file;
        std::function<zor_animation*(const zor_buffer&)> parse;
    };
    const format formats[] = {
        {"sad", vtest::sad_fixture(), [](const zor_buffer& b) -> zor_animation* { return zor_sad::parse("sweep", b); }},
        {"anx", vtest::anx_fixture(), [](const zor_buffer& b) -> zor_animation* { return zor_anx::parse("sweep", b); }},
    };
    for (const format& f : formats) {
        int loaded = 0;
        // n stops one short of the full size, so every case here is a strict prefix.
        for (size_t n = 0; n < f.file.size(); ++n) {
            // A copy of exactly n bytes, so that ASan sees any read past them.
            zor_buffer prefix(f.file.data(), int32_t(n));
            zor_animation* a = f.parse(prefix);
            if (a) {
                ++loaded;
                // The draw count is ignored; only the reads matter here.
                draw_all(a);
                delete a;
            }
        }
        // "sad" files whose trailing sections are cut still load.
        if (std::string(f.name) == "sad") {
            EXPECT_GT(loaded, 0);
        }
        int changed_loaded = 0;
        for (size_t i = 0; i < f.file.size(); ++i)
            for (uint8_t x : {uint8_t(0xff), uint8_t(0x01), uint8_t(0x80)}) {
                anim_bytes b = f.file;
                b[i] ^= x;
                zor_animation* a = f.parse(buffer_of(b));
                if (a) {
                    ++changed_loaded;
                    draw_all(a);
                    delete a;
                }
            }
        // At least one changed file must load, or the draw half of the sweep would test nothing.
        EXPECT_GT(changed_loaded, 0) << f.name;
        // Both tables are checked after each format, so no "sweep" name survives a delete.
        EXPECT_EQ(zor_sad::find("sweep"), nullptr);
        EXPECT_EQ(zor_anx::find("sweep"), nullptr);
    }
}

// The loader over real files: both name tables, sharing, the release of the
// last holder, "anx" textures mapped again on draw.
class AnimationFiles : public Animation {
protected:
    void SetUp() override {
        Animation::SetUp();
        files = new vtest::folder_files;
        // The animation loader reads through this folder for the rest of the test.
        zor_file_init(files);
    }
    void TearDown() override {
        // Clears the file backend before deleting it, the reverse order of SetUp.
        zor_file_init(nullptr);
        delete files;
    }
    // Maps a game path such as "/resource/walk.sad" to the file on disk that write_bytes fills.
    std::string real(const char* path) { return files->real(path); }

    vtest::folder_files* files = nullptr;
};

TEST_F(AnimationFiles, LoadsShareOneAnimationPerPath) {
    vtest::write_bytes(real("/resource/walk.sad"), vtest::sad_fixture());
    vtest::write_bytes(real("/resource/walk.anx"), vtest::anx_fixture());
    // The third byte is 3, the same change the "signature" refusal makes, so this file is refused.
    vtest::write_bytes(real("/resource/other.sad"), anim_bytes{0, 0, 3, 0, 0, 0});
    vtest::write_bytes(real("/resource/text.txt"), anim_bytes{'h', 'e', 'y'});

    EXPECT_EQ(zor_animation::load("/resource/none.sad"), nullptr);
    EXPECT_EQ(zor_animation::load("/resource/other.sad"), nullptr) << "0, 0, 3 is not a sad file";
    EXPECT_EQ(zor_animation::load("/resource/text.txt"), nullptr);

    // "sad": shared while held, read again after the last release.
    zor_animation* s = zor_animation::load("/resource/walk.sad");
    ASSERT_NE(s, nullptr);
    // The explicit retain keeps the animation registered while the second load runs.
    s->retain();
    EXPECT_EQ(zor_animation::load("/resource/walk.sad"), s);
    EXPECT_EQ(s->get_name(), zorcstring("/resource/walk.sad"));
    s->retain();
    // Two retains, then the first release: the name must still be found.
    s->release();
    EXPECT_EQ(zor_sad::find("/resource/walk.sad"), s);
    // The last release removes the name, so the next load reads the file again.
    s->release();
    EXPECT_EQ(zor_sad::find("/resource/walk.sad"), nullptr);
    zor_animation* again = zor_animation::load("/resource/walk.sad");
    ASSERT_NE(again, nullptr);
    again->retain();
    EXPECT_EQ(again->get_action_count(), 2);
    again->release();

    // "anx": the same object for the rest of the process; textures go with
    // the last holder and come back on the next draw.
    auto* a = static_cast<zor_anx*>(zor_animation::load("/resource/walk.anx"));
    ASSERT_NE(a, nullptr);
    a->retain();
    EXPECT_EQ(zor_animation::load("/resource/walk.anx"), a);
    EXPECT_EQ(a->get_texture(0)->state, 1);
    a->release();
    EXPECT_EQ(a->get_holder_count(), 0);
    // Releasing the last holder drops the texture (state 0) but keeps the object, which the next
    // load returns.
    EXPECT_EQ(a->get_texture(0)->state, 0);
    EXPECT_FALSE(a->get_texture(0)->is_valid());
    EXPECT_EQ(zor_animation::load("/resource/walk.anx"), a);
    EXPECT_EQ(a->get_action_count(), 2);
    expect_rect(a->get_action(0)->get_frame(1)->get_rect(), 0, 0, 8, 8, "rect after the release");
    // Drawing maps the texture back from the file before the quads are sent.
    EXPECT_EQ(draw_all(a), 7 * 4 + 3 * 4);
    EXPECT_EQ(a->get_texture(0)->state, 1) << "mapped again from the file";
    EXPECT_TRUE(a->get_texture(0)->is_valid());

    // The file shrinks after the release: the range is checked again, the
    // texture fails once and is never tried again.
    a->retain();
    // A retain and release drop the texture again before the file is replaced.
    a->release();
    vtest::write_bytes(real("/resource/walk.anx"), anim_bytes(200, 0));
    EXPECT_EQ(draw_all(a), 0);
    // The stored range no longer fits the 200-byte file, so the remap fails and state becomes -1.
    EXPECT_EQ(a->get_texture(0)->state, -1);
    // State -1 is never retried: the second walk draws nothing as well.
    EXPECT_EQ(draw_all(a), 0);
}

// Both formats' frames drawn through the command list on Mesa: the quadrant
// colours land where the quads say.
TEST_F(Animation, FramesDrawOnMesa) {
    zor_sad* s = zor_sad::parse("mesa.sad", buffer_of(vtest::sad_fixture()));
    zor_anx* x = zor_anx::parse("mesa.anx", buffer_of(vtest::anx_fixture()));
    ASSERT_TRUE(s && x);
    auto hold_s = zor_hold(s);
    quad_renderer r;
    // Draws go into the recording list, which frame() renders on Mesa.
    r.list = exchange.recording();
    const zor_blend_func blend = zor_blend_func::for_mode(2);
    const zor_premultiply_color4f plain(0, 0, 0, 1);
    zor_matrix4f at = zor_matrix4f::make_translate(100, 100, 0);
    // The 8 by 8 green part covers 100..108, so pixel (104, 104) is inside it.
    s->get_action(0)->get_frame(1)->draw(&r, screen, at, blend, plain, 0, 1);  // green at (100, 100)
    at = zor_matrix4f::make_translate(200, 100, 0);
    // Flip 1 mirrors the part to 192..200, so pixel (196, 104) is yellow.
    x->get_action(0)->get_frame(3)->draw(&r, screen, at, blend, plain, 1, 1);  // yellow, mirrored left of 200
    frame();
    const vtest::rgba g = gl->pixel(104, 104);
    EXPECT_TRUE(g.r == 0 && g.g == 255 && g.b == 0) << int(g.r) << "," << int(g.g) << "," << int(g.b);
    const vtest::rgba y = gl->pixel(196, 104);
    EXPECT_TRUE(y.r == 255 && y.g == 255 && y.b == 0) << int(y.r) << "," << int(y.g) << "," << int(y.b);
    EXPECT_EQ(gl->pixel(204, 104).a, 0) << "nothing right of a mirrored part";
    // 112 lies past the green part's 8.5-wide quad, so nothing is drawn there.
    EXPECT_EQ(gl->pixel(112, 104).a, 0);
    hold_s.reset();
    // The "anx" animation has no hold and is deleted directly.
    delete x;
}

}  // namespace
