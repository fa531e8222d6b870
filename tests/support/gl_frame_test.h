// A GoogleTest fixture for tests that record a frame on the main context,
// hand it to the harness's render thread and read the 960 x 640 view back.
// Nodes draw into `recorder`, the engine's own recorder that every render
// platform derives from.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/graphics/zor_camera.h"
#include "engine/graphics/zor_font.h"
#include "engine/graphics/zor_glcommand_exchange.h"
#include "engine/graphics/zor_glprogram.h"
#include "engine/graphics/zor_glrender_recorder.h"
#include "engine/graphics/zor_texture_atlas.h"
#include "gl_harness.h"
#include "testkit.h"

namespace vtest {

class gl_frame_test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gl = &shared_gl();
        if (!gl->ok()) return;
        gl->make_main_current();
        zor_glprogram_selector::create();
    }
    // The suite leaves the font service and the image atlas as new, as the
    // engine's shutdown does: their pages are textures of the harness's
    // context, and a game run later in the same program would pack its
    // images into them.
    static void TearDownTestSuite() {
        if (!gl->ok()) return;
        gl->make_main_current();
        zor_font::shutdown();
        zor_texture_atlas::retire_pages();
        zor_glprogram_selector::destroy();
        gl->on_render([] { zor_glcommand_exchange::finish_render_thread(); });
    }
    // Each test starts from a transparent black frame seen by the screen camera.
    void SetUp() override {
        ASSERT_TRUE(gl->ok()) << gl->error();
        ASSERT_NE(zor_glprogram_selector::instance(), nullptr) << "the GL programs did not build";
        gl->make_main_current();
        zor_camera cam;
        cam.set_screen_size(960, 640);
        screen = zor_matrix4f(cam.get_projection_matrix(), cam.get_view_matrix());
        exchange.recording()->append_clear(zor_color4f(0, 0, 0, 0));
    }

    // Commits the recorded frame, lets the render thread take and execute it
    // against the view, and reads the view back.
    void frame() {
        exchange.recording();  // a frame with nothing recorded still hands over an (empty) list
        exchange.commit_frame();
        gl->on_render([this] {
            exchange.run_frame([this](zor_glcommand_list& l) {
                l.execute(zor_size{960, 640, 0}, gl->framebuffer(), gl->renderbuffer(), 0, options);
                draw_calls = l.get_draw_calls();
            });
        });
        gl->read_view();
    }

    // The names of the commands recorded since the frame's opening clear; a
    // run of stream fills or of single-quad textured draws (one command)
    // gives one name per draw.
    std::vector<std::string> recorded() {
        std::vector<std::string> names;
        for (zor_glcommand* c = exchange.recording()->get_head(); c; c = c->next) {
            const auto* fills = dynamic_cast<const zor_glcommand_fill_quad*>(c);
            const auto* textured = dynamic_cast<const zor_glcommand_texture_quad*>(c);
            const int32_t draws = fills ? fills->quads : textured ? textured->draws : 1;
            for (int32_t k = 0; k < draws; ++k) names.push_back(c->name());
        }
        if (!names.empty() && names.front() == "clear") names.erase(names.begin());
        return names;
    }

    // The recorder with the harness's view as its platform.
    class frame_recorder : public zor_glrender_recorder {
    public:
        int is_valid() override { return 1; }
        zor_size get_size() override { return zor_size{960, 640, 0}; }
        int create_window() override { return 1; }
        void stop() override {}
        void resize(const zor_size&) override {}
        void create_framebuffer() override {}
    };

    inline static gl_harness* gl = nullptr;
    frame_recorder recorder;
    zor_glcommand_exchange& exchange = recorder.exchange();
    zor_matrix4f screen;
    // How frame() executes the list, and the GL draw calls it made.
    zor_glexecute_options options;
    int draw_calls = 0;
};

}  // namespace vtest
