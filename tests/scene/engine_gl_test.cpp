// The engine set up and shut down with the GL parts it is wired to in the
// program, on a real (headless Mesa) GL context.
#include <gtest/gtest.h>

#include "engine/app/zor_engine.h"
#include "engine/core/zor_input_dispatcher.h"
#include "engine/graphics/zor_glprogram.h"
#include "engine/graphics/zor_render_state.h"
#include "fake_platform.h"
#include "gl_harness.h"
#include "settable_clock.h"

namespace {

TEST(EngineGl, SetUpBuildsTheProgramsAndSizesShutdownFreesThem) {
    vtest::gl_harness gl;
    ASSERT_TRUE(gl.ok()) << gl.error();
    vtest::settable_clock clock;
    vtest::fake_platform platform;
    platform.render.answer_real("get_size.w", 1920);
    platform.render.answer_real("get_size.h", 1280);
    vtest::fake_app app;
    zor_render_reset_sizes();
    {
        zor_engine engine;
        engine.set_clock([&clock] { return clock.now_us(); });
        ASSERT_EQ(engine.set_app(&app), 1);
        ASSERT_EQ(engine.init(platform.table(), zor_size{960, 0, 0}, 4, 15), 0);
        EXPECT_NE(zor_glprogram_selector::instance(), nullptr);
        EXPECT_FLOAT_EQ(engine.get_logica_size().w, 960);
        EXPECT_FLOAT_EQ(engine.get_logica_size().h, 1280);
        EXPECT_FLOAT_EQ(engine.get_window_size().w, 1920);
        ASSERT_EQ(engine.start(nullptr), 1);
        engine.on_frame();
        EXPECT_EQ(platform.render.count("commit_frame"), 1);
        engine.close();
        engine.clear_app();
        engine.shutdown();
        EXPECT_EQ(zor_glprogram_selector::instance(), nullptr);
        // The surface's sizes went with it.
        EXPECT_EQ(zor_render_get_window_size().w, 0);
        EXPECT_EQ(zor_render_get_scale_x(), 0);
    }
    zor_input_dispatcher::get_instance()->set_input_interface(nullptr);
}

}  // namespace
