// The engine drives the process-wide root scene and the debug overlay: it
// sizes them at set-up, routes touches to the scene, draws both every frame
// and empties or resets them when the game ends.
#include <gtest/gtest.h>

#include "engine/app/zor_engine.h"
#include "engine/core/zor_ref.h"
#include "engine/graphics/zor_render_state.h"
#include "engine/scene/zor_debugger_scene.h"
#include "engine/scene/zor_drawable_scene.h"
#include "fake_platform.h"
#include "scene_kit.h"
#include "settable_clock.h"

namespace {

// Each test gets a fresh engine over fakes. Members are built in declaration order and destroyed
// in reverse, so the clock, platform and app exist before the engine and outlive it.
class RootScene : public ::testing::Test {
protected:
    void SetUp() override {
        engine.set_gl(false);  // the fakes have no GL context
        // The engine reads time only through this lambda, so frame() controls elapsed time exactly
        // by advancing the settable clock.
        engine.set_clock([this] { return clock.now_us(); });
        ASSERT_EQ(engine.set_app(&app), 1);
        // The 800 x 600 logical size given here is the size both tests later expect on the root
        // scene and on the overlay.
        ASSERT_EQ(engine.init(platform.table(), zor_size{800, 600, 0}, 4, 15), 0);
        ASSERT_EQ(engine.start(nullptr), 1);
    }
    void TearDown() override {
        // The root scene is process-wide, so children a test appended would carry into the next
        // test unless removed here, before the engine shuts down.
        zor_drawable_scene::get_root_scene()->clear_children();
        engine.clear_app();
        engine.shutdown();
    }
    // One frame is 16 ms of fake time followed by the engine's frame callback.
    void frame() {
        clock.advance_ms(16);
        engine.on_frame();
    }

    vtest::settable_clock clock;
    vtest::fake_platform platform;
    vtest::fake_app app;
    zor_engine engine;
};

TEST_F(RootScene, TheEngineDrivesTheRootScene) {
    zor_drawable_scene* root = zor_drawable_scene::get_root_scene();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root, zor_drawable_scene::get_root_scene());
    EXPECT_FLOAT_EQ(root->get_logica_size().w, 800);
    EXPECT_FLOAT_EQ(root->get_logica_size().h, 600);

    vtest::event_log log;
    auto* button = new vtest::box_node("button", 100, 50, 0xffffffffu, &log);
    root->append_child(button);
    // Each touch is held by hold_touch only until the end of its loop body, so the event lives
    // across send_touch_event, as the engine's caller is expected to do.
    for (const char* type : {zor_event_type_touch_start, zor_event_type_touch_ended}) {
        auto* touch = new zor_touch_event(type, 1, 10, 10);
        const auto hold_touch = zor_hold(touch);
        engine.send_touch_event(touch);
    }
    // Clearing the recorded calls leaves only this frame's operations: the resize, the clear, one
    // fillrect for the button and the commit.
    platform.render.clear_calls();
    frame();
    EXPECT_EQ(log, (vtest::event_log{"button.on_start", "button.on_ended"}));
    EXPECT_EQ(platform.render.ops(),
              (std::vector<std::string>{"logica_resize", "clear", "fillrect", "commit_frame"}));
    EXPECT_EQ(platform.render.last_args("logica_resize"), (std::vector<std::string>{"800x600x0"}));

    // close() empties the root scene, so the next test starts with no children.
    engine.close();
    EXPECT_EQ(root->get_children_count(), 0);
}

TEST_F(RootScene, TheEngineDrivesItsOverlay) {
    zor_debugger_scene* overlay = zor_debugger_scene::get_engine_overlay();
    EXPECT_EQ(engine.get_debugger_scene(), overlay);
    EXPECT_FLOAT_EQ(overlay->get_size().w, 800);
    EXPECT_EQ(overlay->get_textual_style().get_color(), 0xFFFFFFFFu);
    EXPECT_FALSE(overlay->get_textual_style().has_shadow());

    platform.render.clear_calls();
    frame();
    // With the scale hidden, the overlay adds no draw operation between the clear and the commit.
    EXPECT_EQ(platform.render.ops(), (std::vector<std::string>{"logica_resize", "clear", "commit_frame"}));
    // hidden until a script turns it on
    overlay->set_scale_visible(true);
    platform.render.clear_calls();
    frame();
    EXPECT_EQ(platform.render.ops(),
              (std::vector<std::string>{"logica_resize", "clear", "drawline", "commit_frame"}));
    // The expected grid holds (8 + 6 + 2) * 22 = 352 vertices.
    EXPECT_EQ(overlay->get_grid_vertices().count, (8 + 6 + 2) * 22);
    engine.close();
    // TearDown calls shutdown() again after this, so a repeated shutdown must be tolerated.
    engine.shutdown();
    EXPECT_FALSE(overlay->get_scale_visible());
}

}  // namespace
