// Scripted touch sequences against the expected dispatch log: capture,
// target and bubble order, enter and leave, single-path and per-finger
// routing, modal drawables, event records, and the references the scene
// holds (back to the start after every sequence).
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "engine/core/zor_ref.h"
#include "engine/scene/zor_drawable_container.h"
#include "engine/scene/zor_drawable_scene.h"
#include "engine/scene/zor_drawable_shape.h"
#include "scene_kit.h"

namespace {

using vtest::box_node;
using vtest::event_log;

// Every touch type the fixture listens to, so a dispatch of any touch kind reaches the log.
const char* const all_touch_types[] = {zor_event_type_touch_start,  zor_event_type_touch_moved,
                                       zor_event_type_touch_ended,  zor_event_type_touch_cancelled,
                                       zor_event_type_touch_leave,  zor_event_type_touch_enter};

// The lines one dispatch along (above..., target) writes.
event_log along(const std::string& type, std::initializer_list<const char*> above, const std::string& target,
                bool typed = true) {
    // Capture lines come top-down, then the target line, then the box's own on_ handler line when
    // typed is true. Bubble lines come bottom-up. For example, along("start", {"scene", "panel"},
    // "A") yields scene:start:capture, panel:start:capture, A:start:target, A.on_start,
    // panel:start:bubble, scene:start:bubble.
    event_log out;
    for (const char* n : above) out.push_back(std::string(n) + ":" + type + ":capture");
    out.push_back(target + ":" + type + ":target");
    if (typed) out.push_back(target + ".on_" + type);
    // Copied into a vector so the bubble lines can walk the ancestors backwards.
    std::vector<const char*> up(above);
    for (auto it = up.rbegin(); it != up.rend(); ++it) out.push_back(std::string(*it) + ":" + type + ":bubble");
    return out;
}

// Concatenates the expected pieces in order, so one test can state a whole sequence.
event_log join(std::initializer_list<event_log> parts) {
    event_log out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// scene > panel > {A at (0, 0), B at (200, 0)}, boxes 100 x 100; every node
// listens to every touch type in both phases.
struct scene_fixture : ::testing::Test {
    // A stays at its default position and B sits at x 200. Touches at x 50 hit A, touches at x 250
    // hit B, and touches outside both fall through to the scene.
    scene_fixture() {
        scene.set_name("scene");
        scene.set_size(zor_size{960, 640, 0});
        panel->set_name("panel");
        b->set_position(zor_spot{200, 0, 0});
        panel->append_child(a);
        panel->append_child(b);
        scene.append_child(panel);
        // The four nodes times six types times two phases give 48 listeners, all writing to the
        // same log.
        for (zor_drawable_node* n : {(zor_drawable_node*)&scene, (zor_drawable_node*)panel, (zor_drawable_node*)a,
                                     (zor_drawable_node*)b})
            for (const char* t : all_touch_types)
                for (bool capture : {true, false}) vtest::listen(n, n->get_name().c_str(), t, capture, &log);
        // The baseline is taken after the tree and listeners exist, so the destructor can check
        // that each sequence gives back every reference it took.
        start_refs = refs();
    }
    // This runs after each test body. Every test must therefore end every touch it starts and undo
    // its tree and modal changes.
    ~scene_fixture() override {
        EXPECT_EQ(scene.get_single_point_count() + scene.get_multi_point_count(), 0) << "a touch is still recorded";
        EXPECT_EQ(refs(), start_refs) << "references held after the sequence";
    }
    // Only the three heap nodes are compared. The scene is a plain member of the fixture.
    std::vector<int> refs() const { return {panel->get_ref_count(), a->get_ref_count(), b->get_ref_count()}; }

    // Sends one touch the way the engine does (the caller holds the event).
    void send(const char* type, int id, float x, float y) {
        // The event is held only for the duration of this call, and its state is read after
        // on_event returns.
        auto* e = new zor_touch_event(type, id, x, y);
        const auto hold_e = zor_hold(e);
        scene.on_event(e);
        last_consumed = e->is_consumed();
        // Copied into a std::string, because the event may be freed once hold_e leaves scope.
        last_type = e->get_type().c_str();
    }

    zor_drawable_scene scene;
    zor_drawable_container* panel = new zor_drawable_container();
    event_log log;
    box_node* a = new box_node("A", 100, 100, 0xffffffffu, &log);
    box_node* b = new box_node("B", 100, 100, 0xffffffffu, &log);
    std::vector<int> start_refs;
    bool last_consumed = false;
    std::string last_type;
};

// The finger starts on A, moves within A, then moves to (250, 50) inside B. The scene sends leave
// to A and enter to B before the move itself goes to B, each along the full path.
TEST_F(scene_fixture, PerFingerDragFromAToB) {
    send(zor_event_type_touch_start, 1, 50, 50);
    // No node asks for exclusive touch, so the first start chooses per-finger mode.
    EXPECT_FALSE(scene.is_single_path_mode());
    EXPECT_EQ(scene.get_multi_point_count(), 1);
    // The recorded point's path is one extra reference on A until the touch ends.
    EXPECT_EQ(a->get_ref_count(), start_refs[1] + 1) << "the point's path holds A";
    send(zor_event_type_touch_moved, 1, 60, 50);
    send(zor_event_type_touch_moved, 1, 250, 50);
    send(zor_event_type_touch_ended, 1, 250, 50);
    const event_log expected = join({
        along("start", {"scene", "panel"}, "A"),
        along("moved", {"scene", "panel"}, "A"),
        along("leave", {"scene", "panel"}, "A"),
        along("enter", {"scene", "panel"}, "B"),
        along("moved", {"scene", "panel"}, "B"),
        along("ended", {"scene", "panel"}, "B"),
    });
    EXPECT_EQ(log, expected);
}

TEST_F(scene_fixture, NothingUnderTheFinger) {
    // (500, 500) lies outside A, B and the panel, so the scene itself is the target. The scene has
    // no box handler, so typed is false.
    send(zor_event_type_touch_start, 1, 500, 500);
    send(zor_event_type_touch_cancelled, 1, 500, 500);
    const event_log expected = join({along("start", {}, "scene", false), along("cancelled", {}, "scene", false)});
    EXPECT_EQ(log, expected);
}

TEST_F(scene_fixture, LaterSiblingIsOnTop) {
    // With B at x 50 the boxes overlap over x 50..100. At x 75 the later-appended sibling B wins;
    // log[2] is the first line after the scene and panel capture lines.
    b->set_position(zor_spot{50, 0, 0});
    send(zor_event_type_touch_start, 1, 75, 50);
    send(zor_event_type_touch_ended, 1, 75, 50);
    EXPECT_EQ(log[2], "B:start:target");
    a->set_touch_enable(false);
    b->set_touch_enable(false);
    log.clear();
    send(zor_event_type_touch_start, 2, 75, 50);
    send(zor_event_type_touch_ended, 2, 75, 50);
    // With both boxes disabled, the panel is not on the path either, and the scene is the first
    // line and the target.
    EXPECT_EQ(log.front(), "scene:start:target") << "disabled nodes are not hit";
}

// A hidden leaf of the engine takes no touch: a rectangle over A, hidden,
// lets the touch through to A; shown again, it is the target.
TEST_F(scene_fixture, HiddenLeafTakesNoTouch) {
    auto* cover = new zor_drawable_rectangle();
    cover->set_name("cover");
    cover->set_rect(zor_rect{0, 0, 0, 100, 100, 0});
    vtest::listen(cover, "cover", zor_event_type_touch_start, false, &log);
    panel->append_child(cover);
    for (bool visible : {false, true}) {
        SCOPED_TRACE(visible ? "shown" : "hidden");
        cover->set_visible(visible);
        log.clear();
        // Each round uses its own id, and each round ends its touch before the next one starts.
        send(zor_event_type_touch_start, visible ? 2 : 1, 50, 50);
        send(zor_event_type_touch_ended, visible ? 2 : 1, 50, 50);
        // Guards the log[2] index below.
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ(log[2], visible ? "cover:start:target" : "A:start:target");
    }
}

// A clip cuts hits as well as drawing: B lies outside the panel's clip.
TEST_F(scene_fixture, ClipRectLimitsHits) {
    // The clip is 150 wide from the panel's origin, so B (x 200..300) lies wholly outside it and a
    // touch at 250 reaches only the scene. A touch at 50 inside the clip still reaches A.
    panel->set_scissor_rect(zor_rect{0, 0, 0, 150, 100, 0});
    send(zor_event_type_touch_start, 1, 250, 50);
    send(zor_event_type_touch_ended, 1, 250, 50);
    send(zor_event_type_touch_start, 2, 50, 50);
    send(zor_event_type_touch_ended, 2, 50, 50);
    const event_log expected = join({
        along("start", {}, "scene", false),
        along("ended", {}, "scene", false),
        along("start", {"scene", "panel"}, "A"),
        along("ended", {"scene", "panel"}, "A"),
    });
    EXPECT_EQ(log, expected);
}

TEST_F(scene_fixture, CaptureListenerConsumesTheStart) {
    // This listener is registered after the panel's own capture listener, so it runs after it.
    // Consuming the start stops the dispatch: no target and no bubble lines follow. The end still
    // travels the full path to A.
    vtest::listen(panel, "eater", zor_event_type_touch_start, true, &log,
                  [](zor_drawable_node*, zor_event* e) { e->set_consumed(true); });
    send(zor_event_type_touch_start, 1, 50, 50);
    EXPECT_TRUE(last_consumed);
    send(zor_event_type_touch_ended, 1, 50, 50);
    const event_log expected = join({
        {"scene:start:capture", "panel:start:capture", "eater:start:capture"},
        along("ended", {"scene", "panel"}, "A"),
    });
    EXPECT_EQ(log, expected);
}

TEST_F(scene_fixture, SinglePathRoutesTheSecondFingerToTheCommonNode) {
    // An exclusive node under the first finger switches the scene into single-path mode.
    panel->set_exclusive_touch(true);
    send(zor_event_type_touch_start, 1, 50, 50);
    EXPECT_TRUE(scene.is_single_path_mode());
    // The second finger lands on B but is routed to the panel, the node both fingers share, so the
    // panel is the target and B logs nothing.
    send(zor_event_type_touch_start, 2, 250, 50);
    EXPECT_EQ(scene.get_single_point_count(), 2);
    send(zor_event_type_touch_ended, 2, 250, 50);
    // Finger 1 moving onto B sends leave to A, and the move itself goes to the panel rather than
    // entering B.
    send(zor_event_type_touch_moved, 1, 250, 50);
    send(zor_event_type_touch_ended, 1, 250, 50);
    const event_log expected = join({
        along("start", {"scene", "panel"}, "A"),
        along("start", {"scene"}, "panel", false),
        along("ended", {"scene"}, "panel", false),
        along("leave", {"scene", "panel"}, "A"),
        along("moved", {"scene"}, "panel", false),
        along("ended", {"scene"}, "panel", false),
    });
    EXPECT_EQ(log, expected);
    // Idle again: the next first touch chooses the mode anew.
    panel->set_exclusive_touch(false);
    log.clear();
    // Both fingers have ended, so the scene is idle. With exclusive touch cleared, this start
    // picks per-finger mode again.
    send(zor_event_type_touch_start, 3, 250, 50);
    EXPECT_FALSE(scene.is_single_path_mode());
    send(zor_event_type_touch_ended, 3, 250, 50);
}

TEST_F(scene_fixture, UnknownIdsAreIgnored) {
    // Id 7 never started, so moved, ended and cancelled for it dispatch nothing at all.
    send(zor_event_type_touch_moved, 7, 50, 50);
    send(zor_event_type_touch_ended, 7, 50, 50);
    send(zor_event_type_touch_cancelled, 7, 50, 50);
    EXPECT_TRUE(log.empty());
}

TEST_F(scene_fixture, ModalTakesEveryTouch) {
    // The modal list holds its own reference on B.
    scene.append_modal_drawable(b);
    EXPECT_EQ(b->get_ref_count(), start_refs[2] + 1) << "listed modal nodes are held";
    // The touch lands over A, yet it goes only to B, as a target line with no capture or bubble
    // through the scene and panel, and the event comes back consumed.
    send(zor_event_type_touch_start, 1, 50, 50);
    EXPECT_TRUE(last_consumed);
    EXPECT_EQ(last_type, "");
    // Removed from the tree while listed: still alive and still modal.
    const auto hold_b = zor_hold(b);
    panel->remove_child(b);
    // The count is 2: the test's hold plus the modal list, now that the panel has let go.
    EXPECT_EQ(b->get_ref_count(), 2);
    send(zor_event_type_touch_moved, 1, 55, 50);
    scene.remove_modal_drawable(b);
    // Once B is no longer modal, this end finds no recorded point for id 1 and writes nothing to
    // the log.
    send(zor_event_type_touch_ended, 1, 50, 50);  // no recorded point
    const event_log expected = {"B:start:target", "B.on_start", "B:moved:target", "B.on_moved"};
    EXPECT_EQ(log, expected);
    // Put back so the fixture's reference check holds.
    panel->append_child(b);
}

// A finger down before a modal node came: its end goes to the modal node,
// and the scene forgets the point instead of staying in its mode.
TEST_F(scene_fixture, ModalEndsAnEarlierFinger) {
    send(zor_event_type_touch_start, 1, 50, 50);
    scene.append_modal_drawable(b);
    // Finger 1 was recorded in per-finger mode on A. Its end is routed to modal B, and the point
    // is dropped, so the multi-point count falls to 0.
    send(zor_event_type_touch_ended, 1, 50, 50);
    EXPECT_EQ(scene.get_multi_point_count(), 0);
    scene.remove_modal_drawable(b);
    panel->set_exclusive_touch(true);
    send(zor_event_type_touch_start, 2, 50, 50);
    // Single-path mode is chosen here only because the scene left per-finger mode when the earlier
    // point was forgotten.
    EXPECT_TRUE(scene.is_single_path_mode());
    send(zor_event_type_touch_ended, 2, 50, 50);
}

// A start whose id is still recorded (its end was lost) cancels the old
// point first, in either mode.
TEST_F(scene_fixture, RepeatedStartCancelsTheStalePoint) {
    // Each round runs the same script, first in per-finger mode and then in single-path mode.
    for (bool exclusive : {false, true}) {
        a->set_exclusive_touch(exclusive);
        b->set_exclusive_touch(exclusive);
        log.clear();
        send(zor_event_type_touch_start, 1, 50, 50);
        send(zor_event_type_touch_start, 1, 250, 50);
        // The second start with id 1 first cancels A's stale point, so only one point stays
        // recorded.
        EXPECT_EQ(scene.get_single_point_count() + scene.get_multi_point_count(), 1) << exclusive;
        send(zor_event_type_touch_ended, 1, 250, 50);
        const event_log expected = join({
            along("start", {"scene", "panel"}, "A"),
            along("cancelled", {"scene", "panel"}, "A"),
            along("start", {"scene", "panel"}, "B"),
            along("ended", {"scene", "panel"}, "B"),
        });
        EXPECT_EQ(log, expected) << exclusive;
    }
}

TEST_F(scene_fixture, LocalPointPerNode) {
    zor_spot at_b, at_panel;
    // The probes pass a null log, so they only capture the local point each node sees.
    vtest::listen(b, "probe", zor_event_type_touch_start, false, nullptr, [&](zor_drawable_node*, zor_event* e) {
        at_b = static_cast<zor_touch_event*>(e)->get_local_point();
    });
    vtest::listen(panel, "probe", zor_event_type_touch_start, false, nullptr, [&](zor_drawable_node*, zor_event* e) {
        at_panel = static_cast<zor_touch_event*>(e)->get_local_point();
    });
    panel->set_position(zor_spot{10, 20, 0});
    // The panel is moved to (10, 20), so scene point (260, 70) is (250, 50) in panel space. B sits
    // at x 200 inside the panel, which gives (50, 50) in B's space.
    send(zor_event_type_touch_start, 1, 260, 70);
    send(zor_event_type_touch_ended, 1, 260, 70);
    EXPECT_FLOAT_EQ(at_b.x, 50);
    EXPECT_FLOAT_EQ(at_b.y, 50);
    EXPECT_FLOAT_EQ(at_panel.x, 250);
    EXPECT_FLOAT_EQ(at_panel.y, 50);
}

// A capture listener takes the target out of the tree: the path still holds
// it, the dispatch stops at it, and it is freed once the touch ends.
TEST_F(scene_fixture, TargetLeavesTheStageMidDispatch) {
    int deleted = 0;
    // deleted counts C's destruction. C is 50 x 50 at (400, 0), so (410, 10) hits it.
    auto* c = new box_node("C", 50, 50, 0xffffffffu, &log, &deleted);
    c->set_position(zor_spot{400, 0, 0});
    panel->append_child(c);
    vtest::listen(panel, "remover", zor_event_type_touch_start, true, nullptr,
                  [&](zor_drawable_node*, zor_event*) { panel->remove_child(c); });
    send(zor_event_type_touch_start, 1, 410, 10);
    // C is out of the tree but still alive, because the recorded point's path holds it.
    EXPECT_EQ(deleted, 0);
    send(zor_event_type_touch_ended, 1, 410, 10);
    // The end of the touch releases the path's reference, which was C's last, so C is freed.
    EXPECT_EQ(deleted, 1);
    const event_log expected = {"scene:start:capture", "panel:start:capture", "panel:start:bubble",
                                "scene:start:bubble",  "scene:ended:capture", "panel:ended:capture",
                                "panel:ended:bubble",  "scene:ended:bubble"};
    EXPECT_EQ(log, expected);
}

// ---- event records --------------------------------------------------------------

TEST_F(scene_fixture, RecordsArriveNextFrameBeforeTouches) {
    const char* type = "zor.event.type.textbox.begin";
    // A touch event retyped with a custom type serves as the record. Record dispatch writes only a
    // target line, with no capture or bubble.
    auto* record_event = new zor_touch_event(zor_event_type_touch_ended, 0, 0, 0);
    record_event->set_type(type);
    const auto hold_record_event = zor_hold(record_event);
    vtest::listen(a, "A", type, false, &log, [&](zor_drawable_node*, zor_event*) {
        // The log is still short only during the first flush, so exactly one record is re-pushed.
        // It waits for the next flush instead of running in the current one.
        if (log.size() < 3) scene.push_event_record(a, a, record_event);  // waits for the next flush
    });
    scene.push_event_record(a, a, record_event);  // frame n
    // The count is 2: the test's hold plus the pending record.
    EXPECT_EQ(record_event->get_ref_count(), 2);
    EXPECT_TRUE(log.empty());
    scene.flush_event_records();  // frame n + 1
    send(zor_event_type_touch_start, 1, 50, 50);
    // Touches between flushes dispatch at once, so they appear between the two record deliveries.
    send(zor_event_type_touch_ended, 1, 50, 50);
    EXPECT_EQ(scene.get_record_count(), 1);
    scene.flush_event_records();  // frame n + 2
    EXPECT_EQ(scene.get_record_count(), 0);
    const event_log expected = join({
        {std::string("A:") + type + ":target"},
        along("start", {"scene", "panel"}, "A"),
        along("ended", {"scene", "panel"}, "A"),
        {std::string("A:") + type + ":target"},
    });
    EXPECT_EQ(log, expected);
    // Both records have been flushed and released, leaving only the test's hold.
    EXPECT_EQ(record_event->get_ref_count(), 1);
}

TEST(DrawableScene, DestroyingTheSceneReleasesRecordsPathsAndModals) {
    int deleted = 0;
    auto* node = new box_node("n", 10, 10, 0xffffffffu, nullptr, &deleted);
    auto hold_node = zor_hold(node);
    auto* event = new zor_touch_event(zor_event_type_touch_start, 1, 5, 5);
    auto hold_event = zor_hold(event);
    {
        auto* scene = new zor_drawable_scene();
        scene->append_child(node);
        scene->push_event_record(node, node, event);
        // The modal entry is added and removed at once, so the following on_event records a point
        // normally instead of going to a modal node.
        scene->append_modal_drawable(node);
        scene->remove_modal_drawable(node);
        scene->on_event(event);  // records a point holding node
        EXPECT_EQ(node->get_ref_count(), 5);  // test, parent, record twice, path
        // The node is listed as modal again, so deleting the scene must release child, record,
        // path and modal references together.
        scene->append_modal_drawable(node);
        delete scene;
    }
    // Only the test's hold is left on the node, and on the event, which the record also held.
    EXPECT_EQ(node->get_ref_count(), 1);
    EXPECT_EQ(event->get_ref_count(), 1);
    hold_node.reset();
    hold_event.reset();
    EXPECT_EQ(deleted, 1);
}

// Logs every node the scene passes to the barrier and every node it marks, in call order.
struct counting_barrier : zor_drawable_obj_barrier, zor_drawable_mark_object {
    void barrier(zor_drawable_scene*, zor_drawable_node* n) override { held.push_back(n->get_name().c_str()); }
    void mark(zor_drawable_node* n) override { marked.push_back(n->get_name().c_str()); }
    std::vector<std::string> held, marked;
};

TEST_F(scene_fixture, BarrierAndMarking) {
    counting_barrier cb;
    // The scene only stores this pointer. cb is a local that dies before the fixture's scene, so
    // the pointer is cleared at the end.
    scene.set_obj_barrier(&cb);
    panel->set_exclusive_touch(true);
    send(zor_event_type_touch_start, 1, 50, 50);
    // The record holds B and A. The marks show the record's nodes come first, then each path from
    // the scene down.
    scene.push_event_record(b, a, nullptr);
    scene.mark_objects(&cb);
    // Shared path and point path: panel and A each twice (the scene holds
    // itself implicitly).
    EXPECT_EQ(cb.held, (std::vector<std::string>{"panel", "A", "panel", "A"}));
    EXPECT_EQ(cb.marked,
              (std::vector<std::string>{"B", "A", "scene", "panel", "A", "scene", "panel", "A"}));
    // The touch is ended and the records flushed so the fixture destructor's checks hold.
    send(zor_event_type_touch_ended, 1, 50, 50);
    scene.flush_event_records();
    scene.set_obj_barrier(nullptr);
}

TEST(DrawableScene, SizeAndMatrices) {
    zor_drawable_scene scene;
    // Before any size is set, the scene matrix is all zero.
    EXPECT_EQ(scene.get_scene_matrix(), zor_matrix4f_zero);
    scene.set_size(zor_size{960, 640, 0});
    const zor_matrix4f m = scene.get_scene_matrix();
    EXPECT_NE(m, zor_matrix4f_zero);
    // 640 plus 2^-24 rounds back to 640.0f in float, so the size is unchanged and the matrix must
    // stay equal.
    scene.set_size(zor_size{960, 640 + 1.0f / 16777216.0f, 0});
    EXPECT_EQ(scene.get_scene_matrix(), m);
    EXPECT_FLOAT_EQ(scene.get_logica_size().w, 960);
    // The virtual size query still answers the bounds.
    zor_drawable_node& as_node = scene;
    // Through the node interface, get_size answers the bounds, which are 0 wide, while
    // get_logica_size still gives 960.
    EXPECT_FLOAT_EQ(as_node.get_size().w, 0);
    // (0, 0) maps to the top-left corner of clip space, (960, 640) to the bottom-right.
    float out[4];
    // The y axis is flipped: scene row 0 maps to clip y +1 and row 640 to y -1.
    m.transform(0, 0, 0, 1, out);
    EXPECT_NEAR(out[0] / out[3], -1, 1e-4);
    EXPECT_NEAR(out[1] / out[3], 1, 1e-4);
    m.transform(960, 640, 0, 1, out);
    EXPECT_NEAR(out[0] / out[3], 1, 1e-4);
    EXPECT_NEAR(out[1] / out[3], -1, 1e-4);
    EXPECT_TRUE(scene.is_on_stage());
    // The scene is its own parent and counts as on stage without any parent.
    EXPECT_EQ(scene.get_parent(), &scene);
    EXPECT_EQ(scene.get_type_id(), 8);
}

TEST(DrawableScene, NonTouchEventsAreIgnored) {
    zor_drawable_scene scene;
    event_log log;
    vtest::listen(&scene, "s", zor_event_type_keypd_down, false, &log);
    auto* key = new zor_keypd_event(zor_event_type_keypd_down, 4);
    auto hold_key = zor_hold(key);
    // A key event with a key type is not dispatched by the scene, since the scene's own key
    // listener logs nothing.
    scene.on_event(key);
    // A touch type on an event that is not a touch event carries no point.
    key->set_type(zor_event_type_touch_start);
    // Retyped as a touch start, the key event still records no point, as the count check below
    // shows.
    scene.on_event(key);
    hold_key.reset();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(scene.get_multi_point_count(), 0);
}

}  // namespace
