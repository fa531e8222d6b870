// Layout container: positions per orientation and mode, when it lays out
// again and when it does not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/graphics/zor_render_state.h"
#include "engine/scene/zor_drawable_layout_container.h"
#include "scene_kit.h"

namespace {

using vtest::box_node;

struct layout_case {
    const char* what;
    int orientation, mode;
    std::vector<float> widths;  // heights equal widths
    std::vector<float> expected;  // the moving coordinate of each child (x for rows, y for columns)
    float fixed;                  // the other coordinate
};

// Box 300 x 200, paddings left 10, top 5, right 20, bottom 15, interval 5.
TEST(DrawableLayout, Positions) {
    const layout_case cases[] = {
        {"left tightness", 0, 0, {50, 50, 50}, {10, 65, 120}, 5},
        {"left blance", 0, 1, {50, 50, 50}, {10, 100, 190}, 5},
        {"left tightness, mixed", 0, 0, {20, 40, 10}, {10, 35, 80}, 5},
        {"up tightness", 1, 0, {20, 40, 10}, {5, 30, 75}, 10},
        {"up blance", 1, 1, {20, 40, 10}, {5, 65, 125}, 10},
        // Right: the last child on the right padding line, then leftwards.
        {"right tightness", 2, 0, {20, 40, 10}, {220, 265, 280}, 5},
        {"right blance", 2, 1, {20, 40, 10}, {100, 190, 280}, 5},
        // Down tightness: the last child on the bottom line, then upwards.
        {"down tightness", 3, 0, {20, 40, 10}, {125, 170, 185}, 10},
        // Down blance: the first child at the bottom, later ones above it.
        {"down blance", 3, 1, {20, 40, 10}, {185, 125, 65}, 10},
        {"single child left", 0, 0, {50}, {10}, 5},
        {"single child up", 1, 1, {50}, {5}, 10},
        {"single child right", 2, 0, {50}, {280}, 5},
        {"single child down", 3, 1, {50}, {185}, 10},
    };
    for (const auto& c : cases) {
        zor_drawable_layout_container box;
        box.set_layout_size(zor_size{300, 200, 0});
        box.set_padding(zor_drawable_side{10, 5, 20, 15});
        box.set_interval(5);
        box.set_mode(c.mode);
        box.set_orientation(c.orientation);
        std::vector<box_node*> kids;
        for (float w : c.widths) {
            kids.push_back(new box_node("k", w, w));
            box.append_child(kids.back());
        }
        const bool row = c.orientation == 0 || c.orientation == 2;
        for (size_t i = 0; i < kids.size(); ++i) {
            const zor_spot p = kids[i]->get_position();
            EXPECT_FLOAT_EQ(row ? p.x : p.y, c.expected[i]) << c.what << " child " << i;
            EXPECT_FLOAT_EQ(row ? p.y : p.x, c.fixed) << c.what << " child " << i;
            EXPECT_FLOAT_EQ(p.z, 0) << c.what;
        }
    }
}

TEST(DrawableLayout, WhenItLaysOutAgain) {
    zor_drawable_layout_container box;
    box.set_padding(zor_drawable_side{10, 0, 0, 0});
    auto* a = new box_node("a", 50, 50);
    auto* b = new box_node("b", 50, 50);
    box.append_child(a);
    box.append_child(b);
    EXPECT_FLOAT_EQ(b->get_position().x, 60);

    // A tiny interval change is no change; a real one lays out.
    box.set_interval(1.0f / 16777216.0f);
    EXPECT_FLOAT_EQ(b->get_position().x, 60);
    box.set_interval(1);
    EXPECT_FLOAT_EQ(b->get_position().x, 61);

    // A child that grows keeps its place until the next change.
    a->set_box(80, 50);
    EXPECT_FLOAT_EQ(b->get_position().x, 61);
    box.swap_children_at(0, 1);
    EXPECT_FLOAT_EQ(b->get_position().x, 10);
    EXPECT_FLOAT_EQ(a->get_position().x, 61);

    // An unknown orientation or mode leaves everything where it is.
    box.set_orientation(4);
    a->set_position(zor_spot{500, 500, 0});
    box.set_interval(3);
    EXPECT_FLOAT_EQ(a->get_position().x, 500);
    box.set_orientation(0);
    EXPECT_FLOAT_EQ(a->get_position().x, 63);
    box.set_mode(7);
    a->set_position(zor_spot{500, 500, 0});
    box.set_interval(4);
    EXPECT_FLOAT_EQ(a->get_position().x, 500);
    box.set_mode(0);

    // Failed operations do not lay out; child-list changes do.
    a->set_position(zor_spot{500, 500, 0});
    box_node stranger("s", 1, 1);
    EXPECT_FALSE(box.remove_child(&stranger));
    EXPECT_FALSE(box.swap_children_at(0, 5));
    EXPECT_FLOAT_EQ(a->get_position().x, 500);
    box.remove_child(b);
    EXPECT_FLOAT_EQ(a->get_position().x, 10);
    auto* c = new box_node("c", 30, 30);
    box.insert_child(c, 0);
    EXPECT_FLOAT_EQ(a->get_position().x, 44);
    EXPECT_EQ(std::string(box.get_class_name()), "zor_drawable_container");
    EXPECT_EQ(box.get_type_id(), 1);
}

TEST(DrawableLayout, SidesCompareWithTheTolerance) {
    const zor_drawable_side s{1, 2, 3, 4};
    zor_drawable_side t = s;
    t.bottom += 1.0f / 16777216.0f;
    EXPECT_FALSE(s != t);
    t.bottom = 5;
    EXPECT_TRUE(s != t);
}

TEST(DrawableLayout, EmptySidesTakeTheLogicalSize) {
    const zor_size before = zor_render_get_logica_size();
    const zor_size logica{800, 600, 0};
    zor_render_set_logica_size(logica);
    zor_drawable_layout_container box(2, 1, zor_size{0, 0, 0}, zor_drawable_side{}, 3);
    EXPECT_FLOAT_EQ(box.get_layout_size().w, logica.w);
    EXPECT_FLOAT_EQ(box.get_layout_size().h, logica.h);
    zor_drawable_layout_container sized(1, 0, zor_size{300, 0, 0}, zor_drawable_side{}, 3);
    EXPECT_FLOAT_EQ(sized.get_layout_size().w, 300);
    EXPECT_FLOAT_EQ(sized.get_layout_size().h, logica.h);
    EXPECT_EQ(sized.get_orientation(), 1);
    EXPECT_FLOAT_EQ(sized.get_interval(), 3);
    zor_render_set_logica_size(before);
}

}  // namespace
