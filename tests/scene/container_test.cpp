// Container child operations (array order, draw order, reference counts),
// orphan adoption, bounds, the commands each clip mode records, and one
// cached (mode 1) container drawn on Mesa and read back.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/zor_ref.h"
#include "engine/core/zor_render_interface.h"
#include "engine/core/zor_ticker.h"
#include "engine/graphics/zor_glcommand_list.h"
#include "engine/graphics/zor_global_canvas.h"
#include "engine/graphics/zor_glprogram.h"
#include "engine/scene/zor_drawable_container.h"
#include "engine/scene/zor_drawable_scene.h"
#include "fake_platform.h"
#include "gl_harness.h"
#include "scene_kit.h"
#include "gl_render.h"

namespace {

using vtest::box_node;

// Joins the child names in array index order, giving strings such as "abc" that the case table
// compares against.
std::string array_order(const zor_drawable_container& c) {
    std::string s;
    for (int i = 0; i < c.get_children_count(); ++i) s += c.get_child(i)->get_name().c_str();
    return s;
}

// Names of the draw list; an orphan shows as '*'.
std::string draw_order(const zor_drawable_container& c) {
    std::string s;
    // Follows the draw list, not the child array, so entries that have no array slot also appear;
    // any entry that is not a zor_drawable_node, such as a particle orphan, fails the cast and is
    // written as '*'.
    for (zor_drawable_draw* d = c.get_draw_head(); d; d = d->get_draw_next()) {
        auto* n = dynamic_cast<zor_drawable_node*>(d);
        s += n ? std::string(n->get_name().c_str()) : std::string("*");
    }
    return s;
}

struct tree {
    // grand > parent > box; box holds a, b, c. x and y start outside; other
    // holds y. The test keeps one reference to every node it names.
    tree() {
        // grand is a struct member rather than a heap node, and it takes its reference before any
        // child is attached to it.
        grand.retain();
        // held gives each named heap node one reference, so parents can release nodes without
        // deleting them. The baseline counts are therefore 2 for a, b and c (held and box), 1 for
        // x (held only) and 2 for y (held and other).
        for (auto* n : {(zor_drawable_node*)parent, (zor_drawable_node*)box, (zor_drawable_node*)other,
                        (zor_drawable_node*)a, (zor_drawable_node*)b, (zor_drawable_node*)c,
                        (zor_drawable_node*)x, (zor_drawable_node*)y})
            held.emplace_back(n);
        grand.append_child(parent);
        parent->append_child(box);
        box->append_child(a);
        box->append_child(b);
        box->append_child(c);
        other->append_child(y);
    }
    std::string refs() const {
        std::string s;
        // Builds one digit per node in the order a, b, c, x, y. An untouched tree reads "22212",
        // and each case's expected string is that value shifted by what the operation added or
        // released.
        for (auto* n : {a, b, c, x, y}) s += std::to_string(n->get_ref_count());
        return s;
    }
    zor_drawable_container grand;
    zor_drawable_container* parent = new zor_drawable_container();
    zor_drawable_container* box = new zor_drawable_container();
    zor_drawable_container* other = new zor_drawable_container();
    box_node* a = new box_node("a", 10, 10);
    box_node* b = new box_node("b", 10, 10);
    box_node* c = new box_node("c", 10, 10);
    box_node* x = new box_node("x", 10, 10);
    box_node* y = new box_node("y", 10, 10);
    std::vector<zor_ref<zor_drawable_node>> held;  // last, so it lets go first
};

// One row of the table: a label, the operation run on a fresh tree, its expected return value and
// the expected state afterwards.
struct child_case {
    const char* what;
    std::function<bool(tree&)> op;  // answers the operation's result (true for void ones)
    bool result;
    const char* order;  // array and draw order of box afterwards
    const char* refs;   // reference counts of a, b, c, x, y
};

TEST(DrawableContainer, ChildOperations) {
    // The index given to moveto_child is a slot counted before the node is taken out. For a in
    // "abc", slot 1 is where a already sits, so nothing moves; slot 2 is before c, giving "bac";
    // slot 3 is the end, giving "bca". Refused inserts, sets and moves leave "abc" and "22212"
    // unchanged.
    const child_case cases[] = {
        {"append new", [](tree& t) { t.box->append_child(t.x); return true; }, true, "abcx", "22222"},
        {"append null", [](tree& t) { t.box->append_child(nullptr); return true; }, true, "abc", "22212"},
        {"append itself", [](tree& t) { t.box->append_child(t.box); return true; }, true, "abc", "22212"},
        {"append present", [](tree& t) { t.box->append_child(t.a); return true; }, true, "abc", "22212"},
        {"append grandparent", [](tree& t) { t.box->append_child(t.parent); return true; }, true, "abc", "22212"},
        {"append moves from another", [](tree& t) { t.box->append_child(t.y); return t.other->get_children_count() == 0; },
         true, "abcy", "22212"},
        {"insert at 0", [](tree& t) { t.box->insert_child(t.x, 0); return true; }, true, "xabc", "22222"},
        {"insert at count", [](tree& t) { t.box->insert_child(t.x, 3); return true; }, true, "abcx", "22222"},
        {"insert past count", [](tree& t) { t.box->insert_child(t.x, 4); return true; }, true, "abc", "22212"},
        {"insert at -1", [](tree& t) { t.box->insert_child(t.x, -1); return true; }, true, "abc", "22212"},
        {"remove", [](tree& t) { return t.box->remove_child(t.b); }, true, "ac", "21212"},
        {"remove stranger", [](tree& t) { return t.box->remove_child(t.x); }, false, "abc", "22212"},
        {"remove at 0", [](tree& t) { t.box->remove_child_at(0); return true; }, true, "bc", "12212"},
        {"remove at 3", [](tree& t) { t.box->remove_child_at(3); return true; }, true, "abc", "22212"},
        {"move c to 0", [](tree& t) { return t.box->moveto_child(t.c, 0); }, true, "cab", "22212"},
        {"move a to 1 (no move)", [](tree& t) { return t.box->moveto_child(t.a, 1); }, true, "abc", "22212"},
        {"move c to 3 (no move)", [](tree& t) { return t.box->moveto_child(t.c, 3); }, true, "abc", "22212"},
        {"move a to count", [](tree& t) { return t.box->moveto_child(t.a, 3); }, true, "bca", "22212"},
        {"move a to 2", [](tree& t) { return t.box->moveto_child(t.a, 2); }, true, "bac", "22212"},
        {"move past count", [](tree& t) { return t.box->moveto_child(t.a, 4); }, false, "abc", "22212"},
        {"move stranger", [](tree& t) { return t.box->moveto_child(t.x, 0); }, false, "abc", "22212"},
        {"move null", [](tree& t) { return t.box->moveto_child(nullptr, 0); }, false, "abc", "22212"},
        {"swap 0 and 2", [](tree& t) { return t.box->swap_children_at(0, 2); }, true, "cba", "22212"},
        {"swap neighbours", [](tree& t) { return t.box->swap_children_at(1, 0); }, true, "bac", "22212"},
        {"swap with itself", [](tree& t) { return t.box->swap_children_at(1, 1); }, true, "abc", "22212"},
        {"swap out of range", [](tree& t) { return t.box->swap_children_at(0, 3); }, false, "abc", "22212"},
        {"swap nodes", [](tree& t) { return t.box->swap_child(t.c, t.b); }, true, "acb", "22212"},
        {"swap with stranger", [](tree& t) { return t.box->swap_child(t.a, t.x); }, false, "abc", "22212"},
        {"clear", [](tree& t) { t.box->clear_children(); return true; }, true, "", "11112"},
        {"set new at 1", [](tree& t) { return t.box->set_child(1, t.x); }, true, "axc", "21222"},
        {"set from another", [](tree& t) { return t.box->set_child(2, t.y) && t.other->get_children_count() == 0; },
         true, "aby", "22112"},
        {"set the same child", [](tree& t) { return t.box->set_child(1, t.b); }, false, "abc", "22212"},
        {"set a child of another index", [](tree& t) { return t.box->set_child(0, t.c); }, false, "abc", "22212"},
        {"set out of range", [](tree& t) { return t.box->set_child(3, t.x); }, false, "abc", "22212"},
        {"set null", [](tree& t) { return t.box->set_child(0, nullptr); }, false, "abc", "22212"},
        {"set an ancestor", [](tree& t) { return t.box->set_child(0, t.parent); }, false, "abc", "22212"},
    };
    for (const auto& cs : cases) {
        // A new tree is built for each case, so no case sees another case's changes.
        tree t;
        EXPECT_EQ(cs.op(t), cs.result) << cs.what;
        EXPECT_EQ(array_order(*t.box), cs.order) << cs.what;
        // The draw list must match the array order after every operation, including swaps and
        // moves.
        EXPECT_EQ(draw_order(*t.box), cs.order) << cs.what;
        EXPECT_EQ(t.box->get_draw_count(), t.box->get_children_count()) << cs.what;
        EXPECT_EQ(t.refs(), cs.refs) << cs.what;
        for (int i = 0; i < t.box->get_children_count(); ++i)
            EXPECT_EQ(t.box->get_child(i)->get_parent(), t.box) << cs.what;
        // A node that box no longer lists must not still name box as its parent.
        for (auto* n : {t.a, t.b, t.c, t.x})
            if (!t.box->contain_child(n) && n->get_parent() == t.box) ADD_FAILURE() << cs.what << ": stale parent";
        // Cases such as "append grandparent" and "set an ancestor" must not disturb the link above
        // box.
        EXPECT_EQ(t.parent->get_parent(), &t.grand) << cs.what;
    }
}

TEST(DrawableContainer, GrowsPastItsFirstBlockAndFreesItsChildren) {
    int deleted = 0;
    {
        zor_drawable_container c;
        // The last box_node argument counts deletions. The container holds the only reference to
        // each of these nodes, so destroying it must delete all 300.
        for (int i = 0; i < 300; ++i) c.append_child(new box_node("n", 1, 1, 0xffffffffu, nullptr, &deleted));
        EXPECT_EQ(c.get_children_count(), 300);
        EXPECT_EQ(c.get_draw_count(), 300);
        // Lookup still works at the far end of a grown array: the last of 300 children is found at
        // index 299.
        EXPECT_EQ(c.indexof_child(c.get_child(299)), 299);
    }
    EXPECT_EQ(deleted, 300);
}

// A container that counts how often it is taken off the stage.
struct counting_container : zor_drawable_container {
    // The count is shared by every instance and must be reset by any test that reads it.
    static int exits;
    void on_exit_stage() override {
        ++exits;
        // Forwards to the base class so the normal stage exit still runs after counting.
        zor_drawable_container::on_exit_stage();
    }
};
int counting_container::exits = 0;

// Nesting is capped, so no tree is deep enough to overflow the stack in the
// recursive walks (drawing, hit tests, dropping); a subtree whose depth would
// pass the cap is refused whole, wherever it is appended.
TEST(DrawableContainer, NestingDepthIsCapped) {
    zor_drawable_container* top = new zor_drawable_container;
    const auto hold_top = zor_hold(top);
    zor_drawable_container* deepest = top;
    int accepted = 0;
    for (int i = 0; i < 5000; ++i) {
        zor_drawable_container* next = new zor_drawable_container;
        // The hold keeps the new node alive across the append. When the append is refused, the
        // node is released along with the hold at the end of the iteration.
        const auto hold_next = zor_hold(next);
        deepest->append_child(next);
        // append_child returns nothing, so acceptance is detected through the parent link.
        if (next->get_parent() == deepest) {
            ++accepted;
            deepest = next;
        }
    }
    // top counts as one level, so the number of nested containers accepted under it is one less
    // than the cap.
    EXPECT_EQ(accepted + 1, ZOR_DRAWABLE_MAX_DEPTH);
    // A leaf still fits below a container one level above the deepest.
    box_node* leaf = new box_node("leaf", 1, 1);
    // The leaf goes into deepest's parent, so it sits at the same depth as deepest, which the cap
    // already allowed.
    static_cast<zor_drawable_container*>(deepest->get_parent())->insert_child(leaf, 0);
    EXPECT_EQ(leaf->get_parent(), deepest->get_parent());
    // A two-level subtree appended at the bottom level would pass the cap.
    zor_drawable_container* pair = new zor_drawable_container;
    const auto hold_pair = zor_hold(pair);
    pair->append_child(new zor_drawable_container);
    // pair would sit at deepest's depth and its child one level below it, which is past the cap,
    // so the whole subtree is refused and pair keeps no parent.
    static_cast<zor_drawable_container*>(deepest->get_parent())->append_child(pair);
    EXPECT_EQ(pair->get_parent(), nullptr);
    // Replacing a child by index checks the same depth limit and reports the refusal as false.
    EXPECT_FALSE(static_cast<zor_drawable_container*>(deepest->get_parent())->set_child(0, pair));
}

// Dropping a deep tree that is off the stage takes each node off nothing and
// leaves the ticker untouched: it used to run the stage exit over the whole
// subtree at every level.
TEST(DrawableContainer, DroppingADeepOffStageTreeRunsNoStageExit) {
    // Resets the shared counter so exits from other tests cannot affect this one.
    counting_container::exits = 0;
    auto* top = new counting_container;
    auto hold_top = zor_hold(top);
    zor_drawable_container* deepest = top;
    for (int i = 0; i < 1000; ++i) {
        // A chain of 1000 nested containers is built with no scene anywhere above it.
        auto* next = new counting_container;
        deepest->append_child(next);
        deepest = next;
    }
    const int ticked = zor_ticker_count();
    // Releasing the only hold on top drops the whole chain.
    hold_top.reset();
    // None of these nodes was ever on a stage, so none may run a stage exit while it is dropped.
    EXPECT_EQ(counting_container::exits, 0);
    EXPECT_EQ(zor_ticker_count(), ticked);
}

TEST(DrawableContainer, StageAndBounds) {
    zor_drawable_scene scene;
    auto* group = new zor_drawable_container();
    group->set_position(zor_spot{50, 60, 0});
    // An empty container has zero-width bounds, while its frame still sits at its position.
    EXPECT_EQ(group->get_bounds().width, 0);
    zor_rect f = group->get_frame();
    EXPECT_FLOAT_EQ(f.x, 50);
    EXPECT_FLOAT_EQ(f.width, 0);

    auto* a = new box_node("a", 10, 10);
    a->set_position(zor_spot{-5, 0, 0});
    auto* b = new box_node("b", 20, 5);
    b->set_position(zor_spot{30, 40, 0});
    group->append_child(a);
    group->append_child(b);
    EXPECT_FALSE(a->is_on_stage());
    // a covers x -5..5 and y 0..10, and b covers x 30..50 and y 40..45. Their union starts at (-5,
    // 0) with width 55 and height 45.
    zor_rect bounds = group->get_bounds();
    EXPECT_FLOAT_EQ(bounds.x, -5);
    EXPECT_FLOAT_EQ(bounds.y, 0);
    EXPECT_FLOAT_EQ(bounds.width, 55);
    EXPECT_FLOAT_EQ(bounds.height, 45);

    scene.append_child(group);
    EXPECT_TRUE(group->is_on_stage());
    EXPECT_TRUE(b->is_on_stage());
    // The scene's frame covers its children's frames.
    EXPECT_FLOAT_EQ(scene.get_frame().x, 45);
    EXPECT_FLOAT_EQ(scene.get_frame().width, 55);

    // The hold keeps group alive after the scene releases it, because the rest of the test still
    // uses it.
    const auto hold_group = zor_hold(group);
    scene.remove_child(group);
    EXPECT_FALSE(b->is_on_stage());
    EXPECT_EQ(group->get_parent(), nullptr);
    // A clip rect replaces the children's union as the bounds.
    group->set_scissor_rect(zor_rect{0, 0, 0, 8, 9, 0});
    EXPECT_TRUE(group->is_scissor_enabled());
    EXPECT_FLOAT_EQ(group->get_bounds().width, 8);
    // A negative width turns the clip off, and the bounds fall back to the 55-wide union of the
    // children.
    group->set_scissor_rect(zor_rect{0, 0, 0, -1, 9, 0});
    EXPECT_FALSE(group->is_scissor_enabled());
    EXPECT_FLOAT_EQ(group->get_bounds().width, 55);
    // Switching the same rect back on works.
    group->set_scissor_rect(zor_rect{0, 0, 0, 8, 9, 0});
    EXPECT_TRUE(group->is_scissor_enabled());
}

// A stand-in particle container: lives for a number of ticks.
class fake_particles : public zor_drawable_draw {
public:
    // mleft is the number of remaining updates, and mdeleted points to a counter that the test
    // reads after the node is gone.
    fake_particles(int ticks, int* deleted) : mleft(ticks), mdeleted(deleted) {}
    ~fake_particles() override { ++*mdeleted; }
    const char* get_class_name() const override { return "fake_particles"; }
    int get_type_id() const override { return zor_drawable_type_particle_container; }
    void draw(zor_render_interface*, const zor_matrix4f&, const zor_matrix4f&, const zor_rect&,
              const zor_premultiply_color4f&, bool, float) override {}
    // Each tick takes one update off the count; is_finished reports true once the count reaches
    // zero or less.
    void update(float) override { --mleft; }
    bool is_finished() const override { return mleft <= 0; }

private:
    int mleft;
    int* mdeleted;
};

// An emitter that leaves its particles behind when removed.
class fake_emitter : public box_node {
public:
    fake_emitter(zor_drawable_draw* particles) : box_node("e", 1, 1), mparticles(particles) {}
    // Deletes the particles only while it still owns them, because orphan_taken clears the pointer
    // once the container has taken them.
    ~fake_emitter() override { delete mparticles; }
    // Hands the particles to the removing container without giving up ownership; ownership passes
    // only when orphan_taken is called.
    zor_drawable_draw* take_orphan() override { return mparticles; }
    void orphan_taken() override { mparticles = nullptr; }

private:
    zor_drawable_draw* mparticles;
};

TEST(DrawableContainer, OrphansKeepDrawingUntilFinished) {
    // The ticker must be running, because the orphan is updated through it.
    zor_ticker_init();
    int deleted = 0;
    {
        zor_drawable_scene scene;
        auto* group = new zor_drawable_container();
        auto* inner = new zor_drawable_container();
        inner->append_child(new fake_emitter(new fake_particles(2, &deleted)));
        group->append_child(new box_node("a", 1, 1));
        group->append_child(inner);
        group->append_child(new box_node("c", 1, 1));
        inner->set_name("i");
        scene.append_child(group);

        // Removing inner leaves the emitter's particles in inner's old draw slot, so the draw list
        // reads "a*c" while the array holds only a and c.
        group->remove_child_at(1);
        EXPECT_EQ(draw_order(*group), "a*c");
        EXPECT_EQ(group->get_children_count(), 2);
        // The orphan is the one thing registered with the ticker.
        EXPECT_EQ(zor_ticker_count(), 1);
        zor_ticker_update(0.1f);
        EXPECT_EQ(deleted, 0);
        // The particles started with 2 updates, so the second update brings them to 0. They
        // finish, are deleted, and drop out of the draw list.
        zor_ticker_update(0.1f);
        EXPECT_EQ(deleted, 1);
        EXPECT_EQ(draw_order(*group), "ac");

        // Cleared while on stage: the orphan takes the emitter's place and
        // dies with the container.
        group->append_child(new fake_emitter(new fake_particles(5, &deleted)));
        // Clearing while on stage keeps the new emitter's particles as an orphan. They are deleted
        // only when the scene and group are destroyed, which brings the total to 2.
        group->clear_children();
        EXPECT_EQ(draw_order(*group), "*");
    }
    EXPECT_EQ(deleted, 2);
    zor_ticker_shutdown();
}

// ---- clip modes over the recording renderer -------------------------------------

void expect_origin(box_node* n, float x, float y) {
    // The world matrix maps the node's local origin into scene coordinates, checked within 1e-4.
    const zor_spot o = n->get_world_matrix().transform_point(zor_spot{0, 0, 0});
    EXPECT_NEAR(o.x, x, 1e-4);
    EXPECT_NEAR(o.y, y, 1e-4);
}

struct clip_case {
    const char* what;
    int mode;
    zor_rect clip;
    // The names of the recorded renderer calls, in the order they were made.
    std::vector<std::string> ops;
};

TEST(DrawableContainer, CommandsPerClipMode) {
    // A 50 by 40 clip placed at the group's own origin. A width of -1 turns the clip off.
    const zor_rect clip{0, 0, 0, 50, 40, 0};
    const clip_case cases[] = {
        {"no clip", 0, zor_rect{0, 0, 0, -1, -1, 0}, {"fillrect", "fillrect"}},
        {"mode 0", 0, clip, {"push_shader_clip", "fillrect", "fillrect", "pop_clip"}},
        {"mode 1", 1, clip, {"push_global_clip", "clear", "fillrect", "fillrect", "pop_clip", "draw_cache_texture"}},
        {"mode 2", 2, clip, {}},
        {"width 0.5", 0, zor_rect{0, 0, 0, 0.5f, 100, 0}, {}},
        {"outside the view", 0, zor_rect{5000, 0, 0, 50, 40, 0}, {}},
    };
    for (const auto& c : cases) {
        zor_drawable_scene scene;
        scene.set_size(zor_size{960, 640, 0});
        auto* group = new zor_drawable_container();
        group->set_position(zor_spot{100, 100, 0});
        group->append_child(new box_node("a", 30, 30));
        auto* b = new box_node("b", 30, 30);
        b->set_position(zor_spot{20, 20, 0});
        group->append_child(b);
        scene.append_child(group);
        group->set_scissor_mode(c.mode);
        // In the cases that expect an empty list, nothing at all is recorded, not even the
        // children's fills. One such clip is narrower than a unit, and another lies at x 5000,
        // outside the 960-wide view.
        group->set_scissor_rect(c.clip);
        vtest::fake_render_interface render;
        scene.render(&render);
        EXPECT_EQ(render.ops(), c.ops) << c.what;
        if (c.mode == 1 && !c.ops.empty()) {
            // In mode 1, both the clip push and the cached texture draw are given the 50 by 40
            // clip size.
            EXPECT_EQ(render.last_args("push_global_clip"), std::vector<std::string>{"50x40x0"});
            EXPECT_EQ(render.last_args("draw_cache_texture")[1], "50x40x0");
        }
        // The matrix check runs only for the mode 0 case that actually drew.
        if (c.mode == 0 && c.ops.size() == 4) {
            // Children of a clipped container keep matrices relative to it.
            expect_origin(b, 20, 20);
        }
    }
}

TEST(DrawableContainer, InvisibleAndTransparentDrawNothing) {
    zor_drawable_scene scene;
    scene.set_size(zor_size{960, 640, 0});
    auto* a = new box_node("a", 30, 30);
    a->set_border_visible(true);
    scene.append_child(a);
    vtest::fake_render_interface render;
    // At alpha 0 nothing is recorded, and because the node is not drawn its world matrix stays
    // dirty.
    a->set_alpha(0);
    scene.render(&render);
    EXPECT_TRUE(render.ops().empty());
    EXPECT_TRUE(a->is_world_dirty()) << "not drawn, so still dirty";
    a->set_alpha(1);
    scene.render(&render);
    // With alpha back at 1, the fill and then the border rectangle are recorded, and drawing
    // cleans the matrix.
    EXPECT_EQ(render.ops(), (std::vector<std::string>{"fillrect", "drawrect2"}));
    EXPECT_FALSE(a->is_world_dirty());
    // Clears the earlier calls so that each later check sees only its own frame.
    render.clear_calls();
    a->hide();
    scene.render(&render);
    EXPECT_TRUE(render.ops().empty());
    // The process-wide border flag draws every node's border.
    a->show();
    a->set_border_visible(false);
    zor_drawable_scene::set_global_border_visible(true);
    scene.render(&render);
    // The flag is process-wide, so it is turned off straight after the frame to keep other tests
    // unaffected. That frame records two border rectangles even though a's own border is off.
    zor_drawable_scene::set_global_border_visible(false);
    EXPECT_EQ(render.ops(), (std::vector<std::string>{"fillrect", "drawrect2", "drawrect2"}));
}

TEST(DrawableContainer, MixColourReachesTheLeaves) {
    zor_drawable_scene scene;
    scene.set_size(zor_size{960, 640, 0});
    auto* group = new zor_drawable_container();
    auto* a = new box_node("a", 30, 30);
    group->append_child(a);
    scene.append_child(group);
    group->set_mix_color(0xffff0000u);
    group->set_alpha(0.5f);
    vtest::fake_render_interface render;
    scene.render(&render);
    EXPECT_FLOAT_EQ(a->last_color.r, 1);
    EXPECT_FLOAT_EQ(a->last_color.a, 0);
    // The group's alpha of 0.5 reaches the leaf as the alpha it was drawn with.
    EXPECT_FLOAT_EQ(a->last_alpha, 0.5f);
    // The scene's own mix colour applies once.
    scene.set_mix_color(0x80000000u);
    // Clearing the group's mix colour leaves the scene's colour as the only one applied.
    group->set_mix_color(0);
    scene.render(&render);
    EXPECT_NEAR(a->last_color.a, 1 - 128.0f / 255.0f, 1e-6);
}


// ---- one cached container on Mesa ---------------------------------------------------

TEST(DrawableContainerGl, CachedContainerOnMesa) {
    vtest::gl_harness& gl = vtest::shared_gl();
    ASSERT_TRUE(gl.ok()) << gl.error();
    // The shader programs must be built before anything is drawn; 0 means success.
    ASSERT_EQ(zor_glprogram_selector::create(), 0);

    zor_drawable_scene scene;
    scene.set_size(zor_size{float(gl.width()), float(gl.height()), 0});
    auto* group = new zor_drawable_container();
    group->set_position(zor_spot{100, 100, 0});
    // Mode 1 draws the children into a cache clipped to 64 by 64 at (100, 100), so only scene area
    // x 100..164 and y 100..164 can show them.
    group->set_scissor_mode(1);
    group->set_scissor_rect(zor_rect{0, 0, 0, 64, 64, 0});
    group->append_child(new box_node("red", 32, 32, 0xffff0000u));
    auto* green = new box_node("green", 64, 64, 0xff00ff00u);
    green->set_position(zor_spot{32, 32, 0});
    group->append_child(green);
    scene.append_child(group);
    // A plain box outside the group for comparison.
    auto* blue = new box_node("blue", 20, 20, 0xff0000ffu);
    blue->set_position(zor_spot{300, 100, 0});
    scene.append_child(blue);

    // The engine's recorder, its frame executed on the harness's render thread.
    vtest::gl_render_interface render(gl);
    // Clears to black, so clipped or empty areas read back as 0, 0, 0.
    render.clear(zor_color4f(0, 0, 0, 1));
    // Sets the design size to the harness size, so the probe coordinates below fall in the drawn
    // image.
    render.logica_resize(zor_size{float(gl.width()), float(gl.height()), 0});
    scene.render(&render);
    // The recorded frame runs only after commit_frame, and present must succeed before any pixel
    // is read.
    render.commit_frame();
    ASSERT_TRUE(render.present());
    const struct {
        int x, y;
        uint8_t r, g, b;
        const char* what;
    } probes[] = {
        {110, 110, 255, 0, 0, "red child"},
        {150, 150, 0, 255, 0, "green child inside the clip"},
        {180, 180, 0, 0, 0, "green child outside the clip"},
        {90, 110, 0, 0, 0, "left of the group"},
        {310, 110, 0, 0, 255, "blue box"},
    };
    // red covers 100..132, so (110, 110) is red. green covers 132..196 but is cut at 164, so (150,
    // 150) is green and (180, 180) is black. blue covers 300..320, so (310, 110) is blue.
    for (const auto& p : probes) {
        const vtest::rgba px = gl.pixel(p.x, p.y);
        EXPECT_EQ(px.r, p.r) << p.what;
        EXPECT_EQ(px.g, p.g) << p.what;
        EXPECT_EQ(px.b, p.b) << p.what;
    }
    // Queues the release of the global canvases onto the harness's render thread, after the pixel
    // reads.
    gl.on_render([] { zor_global_canvas::release_all(); });
}

}  // namespace
