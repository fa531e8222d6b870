// Containers at scale give the answers of the plain algorithms: bounds read
// after many moves equal a union computed afresh from the children's frames;
// the child array, the draw list, the parent links and membership follow a
// simple model through random adds, inserts, removals, moves and swaps; world
// and hit matrices of unrotated nodes equal the full five-factor product.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/core/zor_ref.h"
#include "engine/scene/zor_drawable_container.h"
#include "engine/scene/zor_drawable_scene.h"
#include "engine/scene/zor_drawable_shape.h"
#include "scene_kit.h"

namespace {

using vtest::box_node;

// The union of the frames of c's children in array order, as the container
// defines its bounds (all zero without children).
zor_rect fresh_union(const zor_drawable_container& c) {
    // The zero starting values are the empty answer: with no children the loop never runs and the
    // result is a rect of zero position and zero size.
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (int i = 0; i < c.get_children_count(); ++i) {
        const zor_rect f = c.get_child(i)->get_frame();
        if (i == 0) {
            // The first child seeds all four edges, so a lone frame at x = -20, width 10 gives x0
            // = -20 and x1 = -10.
            x0 = f.x, y0 = f.y, x1 = f.x + f.width, y1 = f.y + f.height;
        } else {
            // The union only grows. For frames (-20, 4, 10 x 10) and (100, 50, 5 x 5): x0 = -20,
            // x1 = 105, y0 = 4, y1 = 55.
            x0 = std::fmin(x0, f.x), y0 = std::fmin(y0, f.y);
            x1 = std::fmax(x1, f.x + f.width), y1 = std::fmax(y1, f.y + f.height);
        }
    }
    return zor_rect{x0, y0, 0, x1 - x0, y1 - y0, 0};
}

// Only x, y, width and height are compared. The two fields left at zero in every rect built here
// are not checked. EXPECT_EQ on floats demands exact equality.
void expect_rect_eq(const zor_rect& a, const zor_rect& b, const char* what) {
    EXPECT_EQ(a.x, b.x) << what;
    EXPECT_EQ(a.y, b.y) << what;
    EXPECT_EQ(a.width, b.width) << what;
    EXPECT_EQ(a.height, b.height) << what;
}

TEST(ContainerScale, BoundsAfterManyMovesEqualAFreshComputation) {
    // The fixed seeds in these tests make every random position and operation repeat from run to
    // run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-300, 900);
    zor_drawable_container root;
    root.retain();
    std::vector<zor_drawable_container*> groups;
    std::vector<zor_drawable_rectangle*> rects;
    for (int g = 0; g < 4; ++g) {
        auto* group = new zor_drawable_container();
        group->set_position(zor_spot{float(g * 10), float(g * 5), 0});
        root.append_child(group);
        groups.push_back(group);
        for (int i = 0; i < 50; ++i) {
            // Each rectangle is 26 x 37 and starts at a random spot in [-300, 900) on both axes.
            auto* r = new zor_drawable_rectangle(zor_spot{pos(rng), pos(rng), 0}, zor_rect{0, 0, 0, 26, 37, 0},
                                                 0, 0xff00ff00u);
            group->append_child(r);
            rects.push_back(r);
        }
    }
    for (int round = 0; round < 20; ++round) {
        // Every rectangle moves; now and then a group moves, rotates or clips.
        for (auto* r : rects) r->set_position(zor_spot{pos(rng), pos(rng), 0});
        // Rounds 0, 3, 6 and so on rotate groups 0, 3, 2, 1 in turn. A group's own rotation
        // changes its frame but not its bounds, which stay the union of its children's frames.
        if (round % 3 == 0) groups[round % 4]->set_rotation(float(round * 7));
        if (round % 5 == 1) groups[1]->set_scissor_rect(zor_rect{5, 5, 0, 100, 80, 0});
        if (round % 5 == 3) groups[1]->set_scissor_rect(zor_rect{0, 0, 0, -1, -1, 0});
        for (auto* g : groups) {
            // While a scissor is enabled, the bounds are the scissor rect itself. Otherwise they
            // are the union of the children's frames.
            const zor_rect expected = g->is_scissor_enabled() ? g->get_scissor_rect() : fresh_union(*g);
            expect_rect_eq(g->get_bounds(), expected, "group bounds");
            // A group's frame must be its compute_frame of those bounds, and its size must be
            // their width and height.
            expect_rect_eq(g->get_frame(), g->compute_frame(expected), "group frame");
            const zor_size size = g->get_size();
            EXPECT_EQ(size.w, expected.width);
            EXPECT_EQ(size.h, expected.height);
        }
        // Root bounds are the union of the group frames, so a group's move, rotation or scissor
        // reaches the root through its frame.
        expect_rect_eq(root.get_bounds(), fresh_union(root), "root bounds");
        // A moved rectangle's frame is computed when read: never a stale one.
        for (size_t i = 0; i < rects.size(); i += 17)
            expect_rect_eq(rects[i]->get_frame(), rects[i]->compute_frame(rects[i]->get_bounds()), "moved frame");
    }
    // Removing and adding children is seen by the next read, too.
    groups[2]->remove_child_at(0);
    // After clearing, the group's bounds must be the zero rect, the same answer fresh_union gives
    // for no children.
    groups[2]->clear_children();
    expect_rect_eq(groups[2]->get_bounds(), zor_rect{0, 0, 0, 0, 0, 0}, "emptied group");
    expect_rect_eq(root.get_bounds(), fresh_union(root), "root after clear");
}

TEST(ContainerScale, SceneFrameIsTheNormalisedUnionWhenRead) {
    zor_drawable_scene scene;
    scene.retain();
    auto* a = new box_node("a", 10, 10);
    auto* b = new box_node("b", 5, 5);
    scene.append_child(a);
    scene.append_child(b);
    a->set_position(zor_spot{-20, 4, 0});
    b->set_position(zor_spot{100, 50, 0});
    expect_rect_eq(scene.get_frame(), zor_rect{-20, 4, 0, 125, 51, 0}, "scene frame");
    b->set_position(zor_spot{0, 0, 0});
    // After b moves to (0, 0): x1 = max(-10, 5) = 5 and y0 = min(4, 0) = 0, giving (-20, 0) and 25
    // x 14.
    expect_rect_eq(scene.get_frame(), zor_rect{-20, 0, 0, 25, 14, 0}, "scene frame after a move");
    scene.clear_children();
}

// The container as a model: a vector of child names, checked against the
// array, the draw list, the parent links and the membership answers.
TEST(ContainerScale, MembershipFollowsAModelThroughRandomOperations) {
    std::mt19937 rng(11);
    zor_drawable_container c;
    c.retain();
    zor_drawable_container other;
    other.retain();
    std::vector<box_node*> pool;
    // held keeps a zor_ref to every node, so the raw pointers in pool and model stay usable after
    // a node leaves c.
    std::vector<zor_ref<box_node>> held;
    for (int i = 0; i < 300; ++i) {
        auto* n = new box_node("n", 1, 1);
        held.emplace_back(n);
        pool.push_back(n);
    }
    std::vector<box_node*> model;
    // A check runs in four parts. It compares the count, then the array order, then the draw list
    // walked through get_draw_next (which must end in nullptr right after the last child), then
    // contain_child and indexof_child for all 300 nodes.
    auto check = [&](int step) {
        ASSERT_EQ(c.get_children_count(), int(model.size())) << step;
        zor_drawable_draw* d = c.get_draw_head();
        for (size_t i = 0; i < model.size(); ++i) {
            ASSERT_EQ(c.get_child(int(i)), model[i]) << step << " at " << i;
            ASSERT_EQ(d, model[i]) << step << " draw list at " << i;
            d = d->get_draw_next();
        }
        ASSERT_EQ(d, nullptr) << step;
        for (auto* n : pool) {
            const auto it = std::find(model.begin(), model.end(), n);
            const bool in = it != model.end();
            ASSERT_EQ(c.contain_child(n), in) << step;
            ASSERT_EQ(c.indexof_child(n), in ? int(it - model.begin()) : -1) << step;
            if (in) {
                ASSERT_EQ(n->get_parent(), &c) << step;
            }
        }
    };
    for (int step = 0; step < 4000; ++step) {
        box_node* n = pool[rng() % pool.size()];
        const int count = int(model.size());
        const auto at = std::find(model.begin(), model.end(), n);
        // Cases 0 and 1 both append, so appending is twice as likely as each other operation.
        switch (rng() % 8) {
        case 0:
        case 1:
            c.append_child(n);
            // Appending or inserting a node that is already a child must leave the order
            // unchanged. That is why the model is updated only for newcomers.
            if (at == model.end()) model.push_back(n);
            break;
        case 2: {
            // The index may be anything from 0 to count inclusive. With no children it is 0.
            const int index = count ? int(rng() % (count + 1)) : 0;
            c.insert_child(n, index);
            if (at == model.end()) model.insert(model.begin() + index, n);
            break;
        }
        case 3:  // remove at the front, the back or anywhere
            if (count) {
                const int pick = int(rng() % 3);
                const int index = pick == 0 ? 0 : pick == 1 ? count - 1 : int(rng() % count);
                c.remove_child_at(index);
                model.erase(model.begin() + index);
            }
            break;
        case 4:
            // remove_child must report whether the node was a child.
            EXPECT_EQ(c.remove_child(n), at != model.end());
            if (at != model.end()) model.erase(at);
            break;
        case 5:
            if (count > 1) {
                // a may equal b. Swapping a child with itself must still succeed and change
                // nothing.
                const int a = int(rng() % count), b = int(rng() % count);
                ASSERT_TRUE(c.swap_children_at(a, b));
                std::swap(model[a], model[b]);
            }
            break;
        case 6:
            if (at != model.end()) {
                // index is a slot between children, from 0 to count. Slots from and from + 1 leave
                // the node where it is. For [A, B, C], moving A from 0 to slot 3 erases A to give
                // [B, C], then inserts at 3 - 1 = 2, giving [B, C, A].
                const int index = int(rng() % (count + 1));
                const int from = int(at - model.begin());
                ASSERT_TRUE(c.moveto_child(n, index));
                if (index != from && index != from + 1) {
                    model.erase(at);
                    model.insert(model.begin() + (index > from ? index - 1 : index), n);
                }
            }
            break;
        // Case 7: appending to another container takes the node out of c. Clearing other then
        // leaves it with no parent.
        default:  // taken away by another container
            other.append_child(n);
            if (at != model.end()) model.erase(at);
            other.clear_children();
            break;
        }
        // Checks run every 50 steps and at each of the last 49 steps, from 3951 to 3999.
        if (step % 50 == 0 || step > 3950) check(step);
    }
    check(-1);
    // After clear_children, no node of the pool may keep c as its parent.
    c.clear_children();
    for (auto* n : pool) {
        EXPECT_EQ(n->get_parent(), nullptr);
        EXPECT_FALSE(c.contain_child(n));
    }
    held.clear();
    EXPECT_FALSE(c.contain_child(nullptr));
    EXPECT_FALSE(c.contain_child(&c));
}

TEST(ContainerScale, FortyThousandChildrenComeAndGo) {
    zor_drawable_container c;
    c.retain();
    std::vector<box_node*> nodes;
    std::vector<zor_ref<box_node>> held;
    for (int i = 0; i < 40000; ++i) {
        nodes.push_back(new box_node("n", 1, 1));
        held.emplace_back(nodes.back());
        c.append_child(nodes.back());
    }
    ASSERT_EQ(c.get_children_count(), 40000);
    EXPECT_EQ(c.get_child(39999), nodes[39999]);
    EXPECT_EQ(c.indexof_child(nodes[20000]), 20000);
    // Half from the front, half from the back.
    for (int i = 0; i < 20000; ++i) ASSERT_TRUE(c.remove_child(nodes[i]));
    for (int i = 39999; i >= 20000; --i) ASSERT_TRUE(c.remove_child(nodes[i]));
    EXPECT_EQ(c.get_children_count(), 0);
    EXPECT_EQ(c.get_draw_head(), nullptr);
}

// The matrices of unrotated, unscaled nodes (the short road) equal the
// five-factor product the drawable contract defines.
TEST(ContainerScale, TranslateOnlyMatricesEqualTheFullProduct) {
    const zor_matrix4f parent = zor_matrix4f(zor_matrix4f::make_rotate(30, 0, 0, 1),
                                             zor_matrix4f::make_translate(3.25f, -7.5f, 0.5f));
    const struct {
        float x, y, rotation, scale;
    } cases[] = {{10, 20, 0, 1}, {-3.5f, 0.125f, 0, 1}, {1e5f, -2e4f, 0, 1}, {4, 5, 90, 1}, {4, 5, 0, 2}};
    for (const auto& k : cases) {
        box_node n("n", 1, 1);
        n.retain();
        n.set_position(zor_spot{k.x, k.y, 0});
        n.set_rotation(k.rotation);
        n.set_scale(zor_spot{k.scale, k.scale, 1});
        n.compute_world_matrix(parent);
        n.compute_hit_matrix(parent);
        zor_matrix4f full;
        zor_matrix4f ab(parent, n.get_translate_matrix());
        // The full product is parent × translate × rotate × scale, then times the custom matrix.
        full.set_multiply_product(ab, n.get_rotate_matrix(), n.get_scale_matrix());
        full.multiply_by_matrix(n.get_custom_matrix());
        // All 16 entries of both the world and the hit matrix must match within EXPECT_FLOAT_EQ's
        // four-ULP tolerance.
        for (int i = 0; i < 16; ++i) {
            EXPECT_FLOAT_EQ(n.get_world_matrix()[i], full[i]) << k.x << " " << i;
            EXPECT_FLOAT_EQ(n.get_hit_matrix()[i], full[i]) << k.x << " " << i;
        }
    }
}

}  // namespace
