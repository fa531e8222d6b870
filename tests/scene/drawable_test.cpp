// Transform state, paint state, node geometry, the property bag and per-node
// listeners.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/zor_ref.h"
#include "engine/scene/zor_drawable_container.h"
#include "engine/scene/zor_drawable_scene.h"
#include "scene_kit.h"

namespace {

using vtest::box_node;
using vtest::event_log;

// Maps a point of the z = 0 plane through m.
zor_spot apply(const zor_matrix4f& m, float x, float y) { return m.transform_point(zor_spot{x, y, 0}); }

// Compares x and y within 1e-3. z is not checked.
void expect_spot(const zor_spot& s, float x, float y, const char* what = "") {
    EXPECT_NEAR(s.x, x, 1e-3) << what;
    EXPECT_NEAR(s.y, y, 1e-3) << what;
}

// Compares x, y, width and height within 1e-3. z and depth are not checked.
void expect_rect(const zor_rect& r, float x, float y, float w, float h, const char* what = "") {
    EXPECT_NEAR(r.x, x, 1e-3) << what;
    EXPECT_NEAR(r.y, y, 1e-3) << what;
    EXPECT_NEAR(r.width, w, 1e-3) << what;
    EXPECT_NEAR(r.height, h, 1e-3) << what;
}

TEST(DrawableTransform, NewDrawableState) {
    box_node n("n", 0, 0);
    // A new node's world and hit matrices count as stale until they are computed.
    EXPECT_TRUE(n.is_world_dirty());
    EXPECT_TRUE(n.is_hit_dirty());
    EXPECT_EQ(n.get_translate_matrix(), zor_matrix4f_identity);
    EXPECT_EQ(n.get_rotate_matrix(), zor_matrix4f_identity);
    EXPECT_EQ(n.get_scale_matrix(), zor_matrix4f_identity);
    EXPECT_EQ(n.get_custom_matrix(), zor_matrix4f_identity);
    EXPECT_FLOAT_EQ(n.get_scale_x(), 1);
    EXPECT_FLOAT_EQ(n.get_scale_z(), 1);
    EXPECT_FLOAT_EQ(n.get_alpha(), 1);
    EXPECT_TRUE(n.is_visible());
    EXPECT_EQ(n.get_mix_color(), 0u);
    EXPECT_EQ(n.get_blend_mode(), 0);
    // The border colour defaults to 0xffff0000, which is opaque red when read as ARGB, as the mix
    // colour is.
    EXPECT_EQ(n.get_border_color(), 0xffff0000u);
    EXPECT_EQ(n.get_ref_count(), 0);
    // A node with nothing set prints an empty body.
    EXPECT_STREQ(n.to_string().c_str(), "zor_drawable_node { }");
}

// parent x translate x rotate x scale x custom: the custom matrix acts first.
TEST(DrawableTransform, CompositionOrder) {
    box_node n("n", 0, 0);
    n.set_position(zor_spot{10, 20, 0});
    n.set_rotation(90);
    n.set_scale(zor_spot{2, 3, 1});
    n.set_custom_matrix(zor_matrix4f::make_translate(1, 0, 0));
    const zor_matrix4f parent = zor_matrix4f::make_translate(100, 0, 0);
    n.compute_world_matrix(parent);
    // The hit matrix is built from the same parts as the world matrix, so both map points alike.
    n.compute_hit_matrix(parent);
    // (1, 1) -> custom (2, 1) -> scale (4, 3) -> rotate 90 (-3, 4) -> translate (7, 24) -> parent (107, 24).
    expect_spot(apply(n.get_world_matrix(), 1, 1), 107, 24, "world");
    expect_spot(apply(n.get_hit_matrix(), 1, 1), 107, 24, "hit");
    expect_spot(apply(n.get_world_matrix(), 0, 0), 110, 22, "origin");
    // The columns by hand: x axis -> (0, 2), y axis -> (-3, 0), translation
    // (custom (1, 0) scaled to (2, 0), turned to (0, 2), moved) (110, 22).
    const zor_matrix4f& w = n.get_world_matrix();
    const float expected[16] = {0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 1, 0, 110, 22, 0, 1};
    // Elements are column-major: 0 to 3 hold the image of the x axis, 4 to 7 the image of the y
    // axis, and 12 to 14 the translation.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(w[i], expected[i], 1e-5) << "element " << i;
    // The flags are the caller's business.
    EXPECT_TRUE(n.is_world_dirty());
    EXPECT_TRUE(n.is_hit_dirty());
}

// One row of the dirty-flag table: a label, a change to apply, and whether that change must set
// both the world flag and the hit flag.
struct flag_case {
    const char* what;
    std::function<void(zor_drawable_draw&)> change;
    bool dirties;
};

TEST(DrawableTransform, DirtyFlags) {
    // 5 + 2^-24 rounds to exactly 5.0f, because floats near 5 step by 2^-21, so set_x sees no
    // change. The plain position and rotation setters mark the node dirty even on the same value.
    // set_scale_y and the _if_changed setters compare first. Paint changes never touch the
    // transform flags.
    const flag_case cases[] = {
        {"set_x within 2^-23", [](auto& d) { d.set_x(5 + 1.0f / 16777216.0f); }, false},
        {"set_x new value", [](auto& d) { d.set_x(6); }, true},
        {"set_position same value", [](auto& d) { d.set_position(d.get_position()); }, true},
        {"set_position_if_changed same", [](auto& d) { d.set_position_if_changed(d.get_position()); }, false},
        {"set_rotation_if_changed same", [](auto& d) { d.set_rotation_if_changed(d.get_rotation()); }, false},
        {"set_rotation same", [](auto& d) { d.set_rotation(d.get_rotation()); }, true},
        {"set_scale_if_changed new", [](auto& d) { d.set_scale_if_changed(zor_spot{2, 1, 1}); }, true},
        {"set_scale_y same", [](auto& d) { d.set_scale_y(1); }, false},
        {"set_custom_matrix", [](auto& d) { d.set_custom_matrix(zor_matrix4f()); }, true},
        {"set_alpha", [](auto& d) { d.set_alpha(0.5f); }, false},
        {"set_mix_color", [](auto& d) { d.set_mix_color(0xff00ff00u); }, false},
        {"set_blend_mode", [](auto& d) { d.set_blend_mode(1); }, false},
        {"set_visible", [](auto& d) { d.set_visible(false); }, false},
    };
    // Each case gets a fresh node at x = 5 with both flags cleared, so only its own change can set
    // them.
    for (const auto& c : cases) {
        box_node n("n", 0, 0);
        n.set_position(zor_spot{5, 0, 0});
        n.set_world_dirty(false);
        n.set_hit_dirty(false);
        c.change(n);
        EXPECT_EQ(n.is_world_dirty(), c.dirties) << c.what;
        EXPECT_EQ(n.is_hit_dirty(), c.dirties) << c.what;
    }
}

TEST(DrawableTransform, AlphaClamp) {
    const struct {
        float in, out;
    } cases[] = {{1.5f, 1}, {-0.5f, 0}, {0.25f, 0.25f}, {1, 1}, {0, 0}, {NAN, 0}};
    // Alpha is clamped to [0, 1], and NaN comes out as 0.
    for (const auto& c : cases) {
        box_node n("n", 0, 0);
        n.set_alpha(c.in);
        EXPECT_FLOAT_EQ(n.get_alpha(), c.out) << c.in;
    }
}

// Counts the show and hide calls it receives and forwards each one to box_node.
class counting_node : public box_node {
public:
    counting_node() : box_node("c", 1, 1) {}
    void show() override {
        ++shows;
        box_node::show();
    }
    void hide() override {
        ++hides;
        box_node::hide();
    }
    int shows = 0, hides = 0;
};

TEST(DrawableTransform, SetVisibleOnlyOnChange) {
    counting_node n;
    // A new node is already visible, so setting it visible calls neither hook.
    n.set_visible(true);
    EXPECT_EQ(n.shows + n.hides, 0);
    n.set_visible(false);
    EXPECT_EQ(n.hides, 1);
    // Repeating the same value calls nothing, so hides stays at 1.
    n.set_visible(false);
    EXPECT_EQ(n.hides, 1);
    EXPECT_EQ(n.shows, 0);
    n.set_visible(true);
    EXPECT_EQ(n.shows, 1);
}

TEST(DrawablePaint, ColourTransform) {
    const zor_premultiply_color4f neutral(0, 0, 0, 1);
    // 128/255, the alpha byte 0x80 used by the half cases.
    const float half = 128.0f / 255.0f;
    // The mix colour is read as ARGB, and every row follows rgb + a · m · mix and a · (1 − m),
    // where m is its alpha byte over 255. For example, half green on (0, 0, 0, 1) gives g = m and
    // a = 1 − m, and an alpha byte of 0 leaves the input unchanged.
    const struct {
        const char* what;
        zor_premultiply_color4f in;
        uint32_t mix;
        zor_premultiply_color4f out;
    } cases[] = {
        {"no mix", neutral, 0x00000000u, neutral},
        {"alpha byte 0 ignores the colour", zor_premultiply_color4f(0.1f, 0.2f, 0.3f, 0.5f), 0x00ff00ffu,
         zor_premultiply_color4f(0.1f, 0.2f, 0.3f, 0.5f)},
        {"opaque red replaces", neutral, 0xffff0000u, zor_premultiply_color4f(1, 0, 0, 0)},
        {"opaque over a tint", zor_premultiply_color4f(0, 0, 1, 0), 0xff00ff00u, zor_premultiply_color4f(0, 0, 1, 0)},
        {"half green", neutral, 0x8000ff00u, zor_premultiply_color4f(0, half, 0, 1 - half)},
        {"half white over half red", zor_premultiply_color4f(0.5f, 0, 0, 0.5f), 0x80ffffffu,
         zor_premultiply_color4f(0.5f + 0.5f * half, 0.5f * half, 0.5f * half, 0.5f * (1 - half))},
    };
    for (const auto& c : cases) {
        // compose_color is static and needs no node.
        const zor_premultiply_color4f got = zor_drawable_draw::compose_color(c.in, c.mix);
        EXPECT_NEAR(got.r, c.out.r, 1e-6) << c.what;
        EXPECT_NEAR(got.g, c.out.g, 1e-6) << c.what;
        EXPECT_NEAR(got.b, c.out.b, 1e-6) << c.what;
        EXPECT_NEAR(got.a, c.out.a, 1e-6) << c.what;
    }
}

TEST(DrawablePaint, BlendModes) {
    // Expected source and destination factors for colour and for alpha in each mode.
    const struct {
        int mode;
        unsigned s_rgb, d_rgb, s_a, d_a;
    } cases[] = {
        {0, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
        {1, GL_SRC_ALPHA, GL_ONE, GL_SRC_ALPHA, GL_ONE},
        {2, GL_ONE, GL_ZERO, GL_ONE, GL_ONE},
        {3, GL_ONE, GL_ZERO, GL_ONE, GL_ONE},
        {-1, GL_ONE, GL_ZERO, GL_ONE, GL_ONE},
        {99, GL_ONE, GL_ZERO, GL_ONE, GL_ONE},
    };
    // Modes 2 and 3, and out-of-range values such as -1 and 99, all give ONE, ZERO for colour and
    // ONE, ONE for alpha.
    for (const auto& c : cases) {
        const zor_blend_func b = zor_drawable_draw::blend_for_mode(c.mode);
        EXPECT_EQ(b, zor_blend_func(c.s_rgb, c.d_rgb, c.s_a, c.d_a)) << c.mode;
    }
}

// ---- node geometry ------------------------------------------------------------

TEST(DrawableNode, FrameOfRotatedAndMirroredNodes) {
    // A 20 × 10 box turned 90 degrees sends its corner (20, 0) to (0, 20) and (0, 10) to (-10, 0).
    // Placed at (100, 50), it covers x 90 to 100 and y 50 to 70.
    box_node turned("t", 20, 10);
    turned.set_position(zor_spot{100, 50, 0});
    turned.set_rotation(90);
    expect_rect(turned.get_frame(), 90, 50, 10, 20, "rotated 90");

    box_node mirrored("m", 20, 10);
    mirrored.set_position(zor_spot{100, 50, 0});
    // Scale -1 in x flips the box to cover x 80 to 100, and the frame still has a positive width.
    mirrored.set_scale(zor_spot{-1, 1, 1});
    expect_rect(mirrored.get_frame(), 80, 50, 20, 10, "mirrored");

    box_node scaled("s", 20, 10);
    scaled.set_position(zor_spot{5, 5, 0});
    // Scale (2, 0.5) gives a 40 × 5 frame, while get_size keeps the unscaled 20 × 10.
    scaled.set_scale(zor_spot{2, 0.5f, 1});
    scaled.set_custom_matrix(zor_matrix4f::make_translate(1000, 0, 0));  // takes no part
    expect_rect(scaled.get_frame(), 5, 5, 40, 5, "scaled");
    EXPECT_FLOAT_EQ(scaled.get_size().w, 20);
}

TEST(DrawableNode, PointConversionRoundTrip) {
    zor_drawable_scene scene;
    // The group is moved, turned and scaled so that the leaf's conversions are not trivial.
    auto* group = new zor_drawable_container();
    group->set_position(zor_spot{100, 50, 0});
    group->set_rotation(30);
    group->set_scale(zor_spot{2, 2, 1});
    auto* leaf = new box_node("leaf", 10, 10);
    leaf->set_position(zor_spot{10, 5, 0});
    group->append_child(leaf);
    scene.append_child(group);

    zor_spot origin;
    ASSERT_TRUE(leaf->get_global_origin(origin));
    // (10, 5) scaled by 2 and turned by 30 degrees, then moved by (100, 50).
    const float a = 30 * 0.017453292f;
    expect_spot(origin, 100 + 20 * std::cos(a) - 10 * std::sin(a), 50 + 20 * std::sin(a) + 10 * std::cos(a));

    const zor_spot points[] = {{0, 0, 0}, {3, 4, 0}, {-7.5f, 12, 0}};
    // local_to_global followed by global_to_local must give back each point, including negative
    // and fractional ones.
    for (const auto& p : points) {
        zor_spot g, back;
        ASSERT_TRUE(leaf->local_to_global(p, g));
        ASSERT_TRUE(leaf->global_to_local(g, back));
        expect_spot(back, p.x, p.y);
    }
    // The root of an attached node is the scene.
    EXPECT_EQ(leaf->get_root(), &scene);
    EXPECT_EQ(scene.get_root(), &scene);

    // Squashed flat: no inverse, so no local point.
    zor_spot out{42, 42, 0};
    // Scale 0 in x makes the group's matrix singular, so global_to_local fails and leaves out as
    // it was.
    group->set_scale(zor_spot{0, 2, 1});
    EXPECT_FALSE(leaf->global_to_local(zor_spot{100, 50, 0}, out));
    EXPECT_FLOAT_EQ(out.x, 42);
}

TEST(DrawableNode, DetachedNodesConvertNothing) {
    box_node alone("alone", 10, 10);
    // out starts at 7, so an unchanged value shows that a failing call wrote nothing.
    zor_spot out{7, 7, 7};
    EXPECT_FALSE(alone.get_global_origin(out));
    EXPECT_FALSE(alone.local_to_global(zor_spot{1, 1, 0}, out));
    EXPECT_FALSE(alone.global_to_local(zor_spot{1, 1, 0}, out));
    EXPECT_FLOAT_EQ(out.x, 7);
    EXPECT_EQ(alone.get_root(), nullptr);

    // A container that is not in a scene has no root either, so its children convert nothing.
    zor_drawable_container loose;
    auto* child = new box_node("child", 1, 1);
    loose.append_child(child);
    EXPECT_EQ(child->get_root(), nullptr);
    EXPECT_FALSE(child->get_global_origin(out));
}

TEST(DrawableNode, HitTestMissesASquashedNode) {
    zor_drawable_scene scene;
    auto* b = new box_node("b", 10, 10);
    scene.append_child(b);
    zor_list<zor_drawable_node*> hits;
    // Point (5, 5) lies inside the 10 × 10 box, so there is one hit.
    scene.collect_hits(zor_spot{5, 5, 0}, zor_matrix4f_identity, true, hits);
    EXPECT_EQ(hits.get_count(), 1);
    // Scale 0 in y: the collapsed quad lies on y = 0, and the point on it.
    b->set_scale(zor_spot{1, 0, 1});
    hits.clear();
    // Even with the point on the line of the collapsed quad, a box of zero height is not hit.
    scene.collect_hits(zor_spot{5, 0, 0}, zor_matrix4f_identity, false, hits);
    EXPECT_EQ(hits.get_count(), 0);
}

TEST(DrawableNode, CullingTests) {
    // The view is 100 × 100 at the origin. A rect whose edge only touches it counts as visible.
    const zor_rect view{0, 0, 0, 100, 100, 0};
    const zor_matrix4f id;
    EXPECT_TRUE(zor_drawable_node::is_rect_visible(zor_rect{90, 90, 0, 20, 20, 0}, id, view));
    EXPECT_TRUE(zor_drawable_node::is_rect_visible(zor_rect{100, 0, 0, 5, 5, 0}, id, view)) << "touching edge";
    EXPECT_FALSE(zor_drawable_node::is_rect_visible(zor_rect{101, 0, 0, 5, 5, 0}, id, view));
    // Translated by -10, the rect starts at x 91, inside the view.
    EXPECT_TRUE(zor_drawable_node::is_rect_visible(zor_rect{101, 0, 0, 5, 5, 0},
                                                   zor_matrix4f::make_translate(-10, 0, 0), view));
    // A box from z -10 to z 10 for the segment tests.
    const zor_rect box{0, 0, -10, 100, 100, 20};
    // Both ends outside, crossing the view.
    EXPECT_TRUE(zor_drawable_node::is_segment_visible(zor_spot{-50, 50, 0}, zor_spot{150, 60, 0}, id, box));
    // Passing beside the top-right corner, inside both extents.
    EXPECT_FALSE(zor_drawable_node::is_segment_visible(zor_spot{80, -30, 0}, zor_spot{130, 20, 0}, id, box));
    // Wholly to one side.
    EXPECT_FALSE(zor_drawable_node::is_segment_visible(zor_spot{-20, 0, 0}, zor_spot{-5, 90, 0}, id, box));
    // One end inside.
    EXPECT_TRUE(zor_drawable_node::is_segment_visible(zor_spot{50, 50, 0}, zor_spot{500, 500, 0}, id, box));
}

// The culling test answers what the extent of the rect's four corners
// through the matrix (transform_point, gathered with fmin and fmax) says,
// for turned, scaled, tilted and mirrored rects, rects that only touch the
// view, and NaN in the matrix or the rect (a NaN corner is passed over).
TEST(DrawableNode, CullingFollowsTheCornersExtent) {
    const zor_rect view{0, 0, 0, 100, 100, 0};
    // Reference answer. The first corner seeds the extent and the others widen it with fmin and
    // fmax, which skip a NaN operand. The comparisons are inclusive, and any NaN bound makes them
    // false, so that rect counts as hidden.
    auto oracle = [&](const zor_rect& r, const zor_matrix4f& m) {
        const zor_spot c[4] = {{r.x, r.y, r.z}, {r.x + r.width, r.y, r.z}, {r.x + r.width, r.y + r.height, r.z},
                               {r.x, r.y + r.height, r.z}};
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        for (int i = 0; i < 4; ++i) {
            const zor_spot p = m.transform_point(c[i]);
            // Seeding with the first corner, not 0, keeps a rect away from the origin from
            // stretching to it. If that corner is NaN, the next non-NaN corner replaces it through
            // fmin and fmax.
            x0 = i ? std::fmin(x0, p.x) : p.x;
            x1 = i ? std::fmax(x1, p.x) : p.x;
            y0 = i ? std::fmin(y0, p.y) : p.y;
            y1 = i ? std::fmax(y1, p.y) : p.y;
        }
        return x1 >= view.x && x0 <= view.x + view.width && y1 >= view.y && y0 <= view.y + view.height;
    };
    // A 30-degree turn about the x axis tilts the rect out of the z = 0 plane.
    zor_matrix4f tilted = zor_matrix4f::make_rotate(30, 1, 0, 0);
    zor_matrix4f nan_x = zor_matrix4f::make_translate(50, 50, 0), nan_scale = nan_x;
    // NaN in the translation makes every corner's x NaN. NaN in element 0 does the same, because
    // NaN times 0 is still NaN.
    nan_x.m[12] = NAN;
    nan_scale.m[0] = NAN;
    const zor_matrix4f matrices[] = {
        zor_matrix4f(),
        zor_matrix4f::make_translate(-10.5f, 99.75f, 0),
        zor_matrix4f(zor_matrix4f::make_translate(100, 0, 0), zor_matrix4f::make_rotate(90, 0, 0, 1)),
        zor_matrix4f(zor_matrix4f::make_translate(-3, -3, 0), zor_matrix4f::make_rotate(45, 0, 0, 1)),
        zor_matrix4f(zor_matrix4f::make_translate(50, 120, 0), zor_matrix4f::make_rotate(200, 0, 0, 1)),
        zor_matrix4f::make_scale(-1, 2, 1),
        zor_matrix4f(zor_matrix4f::make_translate(0, 0, 40), tilted),
        nan_x,
        nan_scale,
    };
    // Rects that are inside, touching, just outside, of negative size, raised in z, far off, or
    // carrying NaN in width or in x.
    const zor_rect rects[] = {{0, 0, 0, 26, 37, 0},  {100, 0, 0, 5, 5, 0},   {101, 0, 0, 5, 5, 0},
                              {-30, -40, 0, 29, 39, 0}, {10, 10, 0, -40, -50, 0}, {0, 0, 5, 10, 10, 0},
                              {-120, 30, 0, 20, 20, 0}, {10, 10, 0, NAN, 20, 0}, {NAN, 10, 0, 5, 5, 0}};
    int visible = 0, hidden = 0;
    // 9 matrices by 9 rects make 81 cases, each checked against the oracle.
    for (size_t i = 0; i < sizeof matrices / sizeof matrices[0]; ++i)
        for (size_t k = 0; k < sizeof rects / sizeof rects[0]; ++k) {
            const bool want = oracle(rects[k], matrices[i]);
            EXPECT_EQ(zor_drawable_node::is_rect_visible(rects[k], matrices[i], view), want)
                << "matrix " << i << " rect " << k;
            // Counts each answer so the table is known to exercise both.
            ++(want ? visible : hidden);
        }
    // The table reaches both answers often.
    EXPECT_GT(visible, 15);
    EXPECT_GT(hidden, 15);
}

// ---- property bag ---------------------------------------------------------------

TEST(DrawableNode, PropertyBag) {
    box_node n("n", 1, 1);
    // 0x101 is stored as a boolean, and only its low byte, 1, is read back.
    n.set_property("flag", zor_drawable_property(0x101));
    n.set_property("speed", zor_drawable_property(2.5));
    n.set_property("title", zor_drawable_property(zorcstringref("first")));
    // Setting an existing name replaces its value, so title stays one entry and there are four
    // names in all.
    n.set_property("title", zor_drawable_property(zorcstringref("second")));
    int payload = 0;
    n.set_property("obj", zor_drawable_property(static_cast<void*>(&payload)));
    EXPECT_EQ(n.get_propertys().get_count(), 4);

    ASSERT_NE(n.get_property("flag"), nullptr);
    EXPECT_EQ(n.get_property("flag")->get_kind(), zor_drawable_property::kind_boolean);
    EXPECT_EQ(n.get_property("flag")->get_boolean_byte(), 1);  // low byte only
    EXPECT_DOUBLE_EQ(n.get_property("speed")->get_number(), 2.5);
    EXPECT_STREQ(n.get_property("title")->get_string(), "second");
    EXPECT_EQ(n.get_property("obj")->get_object(), &payload);
    // Lookups compare names exactly: Title does not find title, and the empty name finds nothing.
    EXPECT_EQ(n.get_property("Title"), nullptr) << "names are case-sensitive";
    EXPECT_EQ(n.get_property(""), nullptr);

    // Kind 0 removes; absent names and empty names change nothing.
    n.set_property("missing", zor_drawable_property());
    n.set_property("", zor_drawable_property(1.0));
    EXPECT_EQ(n.get_propertys().get_count(), 4);
    n.set_property("speed", zor_drawable_property());
    EXPECT_EQ(n.get_property("speed"), nullptr);
    EXPECT_EQ(n.get_propertys().get_count(), 3);

    // Copies own their strings.
    zor_drawable_property copy = *n.get_property("title");
    n.set_property("title", zor_drawable_property(zorcstringref("third")));
    // Replacing the node's title leaves the copy's string unchanged.
    EXPECT_STREQ(copy.get_string(), "second");
    // Assigning a new property to the copy replaces its string.
    copy = zor_drawable_property(zorcstringref("fourth"));
    EXPECT_STREQ(copy.get_string(), "fourth");

    int seen = 0;
    // The iterator visits each of the three remaining entries once.
    for (auto it = n.get_propertys().get_iterator(); it.is_valid(); it.next()) ++seen;
    EXPECT_EQ(seen, 3);
}

// ---- listeners ---------------------------------------------------------------------

struct listener_fixture : ::testing::Test {
    // The node writes its typed-handler calls to log and is retained once, so its ref count starts
    // at 1.
    listener_fixture() : node("n", 10, 10, 0xffffffffu, &log) { node.retain(); }
    ~listener_fixture() override {
        node.remove_all_listeners();
        // With every listener gone, the count is back at 1, so no listener still holds a reference
        // to the node.
        EXPECT_EQ(node.get_ref_count(), 1);
    }
    // Makes a touch event held in events, so it lives until TearDown whatever the dispatch does
    // with it.
    zor_touch_event* touch(const char* type) {
        auto* e = new zor_touch_event(type, 1, 0, 0);
        events.emplace_back(e);
        return e;
    }
    void TearDown() override {
        // TearDown runs before the destructor, so the events are released before the listeners are
        // removed.
        events.clear();
    }
    event_log log;
    box_node node;
    std::vector<zor_ref<zor_event>> events;
};

TEST_F(listener_fixture, SameProxyOnce) {
    // listen has already added p, so adding it again must make neither a second entry nor a second
    // reference.
    auto* p = vtest::listen(&node, "a", zor_event_type_touch_start, false, &log);
    node.add_listener(zor_drawable_event_listener(p));
    EXPECT_EQ(node.get_listener_count(), 1);
    EXPECT_EQ(p->get_ref_count(), 1);
    node.remove_listener(zor_drawable_event_listener(p));
    EXPECT_EQ(node.get_listener_count(), 0);
}

TEST_F(listener_fixture, PhasesTypesAndTypedHandlers) {
    vtest::listen(&node, "cap", zor_event_type_touch_start, true, &log);
    vtest::listen(&node, "tgt", zor_event_type_touch_start, false, &log);
    vtest::listen(&node, "case", "ZOR.event.type.touch.start", false, &log);
    // The third argument picks the walk. true is the capture walk and calls only capture
    // listeners. false is the target walk, which also calls the node's typed handler.
    node.dispatch_event(&node, touch(zor_event_type_touch_start), true);
    node.dispatch_event(&node, touch(zor_event_type_touch_start), false);
    // The listener for the upper-case type never runs, so types compare exactly. An unknown type
    // reaches no listener and no handler.
    node.dispatch_event(&node, touch("zor.event.type.touch.other"), false);
    const event_log expected = {"cap:start:capture", "tgt:start:target", "n.on_start"};
    EXPECT_EQ(log, expected);
}

TEST_F(listener_fixture, ConsumedEventStopsTheWalk) {
    // cap1 and bub1 consume their event, so the listener after each one is skipped.
    vtest::listen(&node, "cap1", zor_event_type_touch_moved, true, &log,
                  [](zor_drawable_node*, zor_event* e) { e->set_consumed(true); });
    vtest::listen(&node, "cap2", zor_event_type_touch_moved, true, &log);
    vtest::listen(&node, "bub1", zor_event_type_touch_ended, false, &log,
                  [](zor_drawable_node*, zor_event* e) { e->set_consumed(true); });
    vtest::listen(&node, "bub2", zor_event_type_touch_ended, false, &log);
    node.dispatch_event(&node, touch(zor_event_type_touch_moved), true);
    node.dispatch_event(&node, touch(zor_event_type_touch_ended), false);
    // A consumed capture walk calls no typed handler; a consumed bubble walk still does.
    const event_log expected = {"cap1:moved:capture", "bub1:ended:target", "n.on_ended"};
    EXPECT_EQ(log, expected);
}

TEST_F(listener_fixture, ChangesDuringTheWalkApplyAfterIt) {
    vtest::log_proxy* late = nullptr;
    vtest::log_proxy* self = nullptr;
    // self removes itself and adds late while the walk runs. Both changes wait until the walk is
    // over.
    self = vtest::listen(&node, "self", zor_event_type_touch_start, false, &log, [&](zor_drawable_node*, zor_event*) {
        node.remove_listener(zor_drawable_event_listener(self));
        // late is made only once and then reused.
        if (!late) late = new vtest::log_proxy("late", &node, zor_event_type_touch_start, false, &log);
        node.add_listener(zor_drawable_event_listener(late));
    });
    vtest::listen(&node, "next", zor_event_type_touch_start, false, &log);
    // The first walk still calls next after self, and does not call late.
    node.dispatch_event(&node, touch(zor_event_type_touch_start), false);
    EXPECT_EQ(node.get_listener_count(), 2);  // next, late
    // The second walk sees the applied changes: next, then late.
    node.dispatch_event(&node, touch(zor_event_type_touch_start), false);
    const event_log expected = {"self:start:target", "next:start:target", "n.on_start",
                                "next:start:target", "late:start:target", "n.on_start"};
    EXPECT_EQ(log, expected);
}

TEST_F(listener_fixture, AddThenRemoveDuringTheWalkLeavesItActive) {
    auto* extra = new vtest::log_proxy("extra", &node, zor_event_type_touch_start, false, &log);
    zor_drawable_event_listener keep(extra);
    vtest::listen(&node, "a", zor_event_type_touch_start, false, &log, [&](zor_drawable_node*, zor_event*) {
        node.add_listener(keep);
        node.remove_listener(keep);
    });
    node.dispatch_event(&node, touch(zor_event_type_touch_start), false);
    // The count of 2 is a and extra: the add followed by the remove within one walk leaves extra
    // listening.
    EXPECT_EQ(node.get_listener_count(), 2);
}

// A listener that dispatches to its own node again and removes every
// listener there: nothing is freed under the outer walk, and the removals
// land once the outer walk is over.
TEST_F(listener_fixture, NestedDispatchToTheSameNode) {
    // depth tells the nested call, which removes everything, apart from the outer call.
    int depth = 0;
    vtest::listen(&node, "outer", zor_event_type_touch_start, false, &log, [&](zor_drawable_node*, zor_event*) {
        if (depth++ > 0) {
            node.remove_all_listeners();
            return;
        }
        // In the nested walk, outer runs again, removes all listeners and returns, and then after
        // and the typed handler still run.
        node.dispatch_event(&node, touch(zor_event_type_touch_start), false);
        EXPECT_EQ(node.get_listener_count(), 2) << "nothing applied while the outer walk runs";
    });
    vtest::listen(&node, "after", zor_event_type_touch_start, false, &log);
    // When the outer walk ends, after and the typed handler run for it too. Only then do the
    // pending removals land, leaving no listeners.
    node.dispatch_event(&node, touch(zor_event_type_touch_start), false);
    EXPECT_EQ(node.get_listener_count(), 0);
    const event_log expected = {"outer:start:target", "outer:start:target", "after:start:target", "n.on_start",
                                "after:start:target", "n.on_start"};
    EXPECT_EQ(log, expected);
}

TEST_F(listener_fixture, RemoveByTypeAndMarking) {
    vtest::listen(&node, "a", zor_event_type_touch_start, false, &log);
    vtest::listen(&node, "b", zor_event_type_touch_ended, false, &log);
    vtest::listen(&node, "c", zor_event_type_touch_start, true, &log);
    std::vector<void*> marked;
    // mark_listeners calls the handler with each listener's proxy and the user pointer.
    auto mark = [](void* proxy, void* out) { static_cast<std::vector<void*>*>(out)->push_back(proxy); };
    node.mark_listeners(zor_object_handler(mark, &marked));
    EXPECT_EQ(marked.size(), 3u);
    // Removing by type takes both the capture and the target listener of touch start, leaving only
    // b.
    node.remove_listeners(zor_event_type_touch_start);
    EXPECT_EQ(node.get_listener_count(), 1);
}

// The simple proxy writes the owner's local point, then calls the member.
class proxy_node : public box_node {
public:
    proxy_node() : box_node("p", 10, 10) {}
    // Records the target and the touch's local point as the proxy delivers them.
    void touched(zor_drawable_node* target, zor_event* e) {
        seen_target = target;
        local = static_cast<zor_touch_event*>(e)->get_local_point();
    }
    zor_drawable_node* seen_target = nullptr;
    zor_spot local;
};

TEST(DrawableEventProxy, SimpleProxyWritesTheLocalPoint) {
    zor_drawable_scene scene;
    auto* n = new proxy_node();
    // The node sits at (100, 200), so the touch at (103, 204) has the local point (3, 4).
    n->set_position(zor_spot{100, 200, 0});
    scene.append_child(n);
    auto* proxy = new zor_drawable_event_simple_proxy(zor_event_type_touch_start, n, &proxy_node::touched);
    EXPECT_STREQ(proxy->get_class_name(), "zor_qbind_drawable_event_proxy");
    n->add_listener(zor_drawable_event_listener(proxy));
    auto* e = new zor_touch_event(zor_event_type_touch_start, 1, 103, 204);
    // Holds the event for the whole test.
    const auto hold_e = zor_hold(e);
    // invoke_on_owner passes the owner node as the target.
    proxy->invoke_on_owner(e);
    EXPECT_EQ(n->seen_target, n);
    expect_spot(n->local, 3, 4);
    // Squashed: no inverse, so the origin, as on the scene's own dispatch.
    n->set_scale(zor_spot{0, 0, 1});
    // invoke with a null target still writes the local point.
    proxy->invoke(nullptr, e);
    expect_spot(n->local, 0, 0);
}

}  // namespace
