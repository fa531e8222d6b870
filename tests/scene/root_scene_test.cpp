// The engine's default service table drives the process-wide root scene.
#include <gtest/gtest.h>

#include "engine/app/zor_engine_services.h"
#include "engine/app/zor_engine.h"
#include "engine/graphics/zor_render_state.h"
#include "engine/scene/zor_debugger_scene.h"
#include "engine/scene/zor_drawable_scene.h"
#include "fake_platform.h"
#include "scene_kit.h"

namespace {

TEST(RootScene, DefaultServicesReachTheRootScene) {
    const zor_engine_services& s = zor_engine_services_default();
    zor_drawable_scene* root = zor_drawable_scene::get_root_scene();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root, zor_drawable_scene::get_root_scene());
    ASSERT_TRUE(s.scene_set_size && s.scene_get_size && s.scene_on_event && s.scene_flush_event_records &&
                s.scene_render && s.scene_clear_children);

    s.scene_set_size(zor_size{800, 600, 0});
    EXPECT_FLOAT_EQ(s.scene_get_size().w, 800);
    EXPECT_FLOAT_EQ(root->get_logica_size().h, 600);

    vtest::event_log log;
    auto* button = new vtest::box_node("button", 100, 50, 0xffffffffu, &log);
    root->append_child(button);
    auto* touch = new zor_touch_event(zor_event_type_touch_start, 1, 10, 10);
    touch->retain();
    s.scene_on_event(touch);
    touch->set_type(zor_event_type_touch_ended);
    s.scene_on_event(touch);
    touch->release();
    root->push_event_record(button, button, nullptr);
    s.scene_flush_event_records();
    EXPECT_EQ(log, (vtest::event_log{"button.on_start", "button.on_ended"}));

    vtest::fake_render_interface render;
    s.scene_render(&render);
    EXPECT_EQ(render.ops(), std::vector<std::string>{"fillrect"});
    s.scene_clear_children();
    EXPECT_EQ(root->get_children_count(), 0);
}

TEST(RootScene, DefaultServicesReachTheEnginesOverlay) {
    const zor_engine_services& s = zor_engine_services_default();
    zor_debugger_scene* overlay = zor_debugger_scene::get_engine_overlay();
    EXPECT_EQ(zor_engine::get_instance()->get_debugger_scene(), overlay);
    ASSERT_TRUE(s.overlay_set_size && s.overlay_set_label_style && s.overlay_render && s.overlay_reset);

    s.overlay_set_size(zor_size{800, 600, 0});
    EXPECT_FLOAT_EQ(overlay->get_size().w, 800);
    s.overlay_set_label_style();
    EXPECT_EQ(overlay->get_textual_style().get_color(), 0xFFFFFFFFu);
    EXPECT_FALSE(overlay->get_textual_style().has_shadow());

    vtest::fake_render_interface render;
    s.overlay_render(&render, 60);
    EXPECT_TRUE(render.calls().empty());  // hidden until a script turns it on
    const zor_size saved = zor_render_get_logica_size();
    zor_render_set_logica_size(zor_size{800, 600, 0});
    overlay->set_scale_visible(true);
    s.overlay_render(&render, 60);
    EXPECT_EQ(render.ops(), std::vector<std::string>{"drawline"});
    EXPECT_EQ(overlay->get_grid_vertices().count, (8 + 6 + 2) * 22);
    s.overlay_reset();
    EXPECT_FALSE(overlay->get_scale_visible());
    zor_render_set_logica_size(saved);
}

}  // namespace
