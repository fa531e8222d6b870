// The fixture of the zui picture tests: zui drawn through the engine's
// recorder and render thread on Mesa, read back and compared with the stored
// pictures of tests/account/shots. The screen is a 320 x 480 phone at scale 2
// held in landscape, so the user view is the harness's 960 x 640 pixels.
// Fonts are pinned to the tests' set (WenQuanYi Micro Hei carries the
// Chinese texts).
//
// VANTREL_UPDATE_SHOTS=1 writes the pictures instead of comparing them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "services/acctkit/ui/view_util.h"
#include "services/acctkit/ui/zui_draw.h"
#include "services/acctkit/ui/zui_driver.h"
#include "engine/graphics/zor_font.h"
#include "gl_font_frame_test.h"
#include "testkit.h"
#include "host/vh_png.h"
#include "platform/zor_png_file.h"
#include "shell/zor_font_implement_ios.h"

namespace vtest {

class zui_shot_test : public gl_font_frame_test {
protected:
    // An edge pixel may differ by a step between rasterisers; a few such
    // pixels are allowed. A changed text or fill is hundreds or thousands.
    static constexpr int k_tolerance = 2;
    static constexpr size_t k_max_differing = 40;

    static void TearDownTestSuite() {
        if (gl && gl->ok()) gl->make_main_current();
        zui_release_render_cache();
        gl_font_frame_test::TearDownTestSuite();
    }
    void SetUp() override {
        gl_font_frame_test::SetUp();
        view_util::set_resource_path(source_dir() + "/resource");
        d.screen().set_orientation(zui_orientation::landscape_left);
    }

    // A shown full-screen window at a level whose root view follows the
    // orientation.
    std::shared_ptr<zui_window> turning_window(double level = 5) {
        auto w = std::make_shared<zui_window>(d.screen().bounds());
        w->set_level(level);
        struct follow : zui_view_controller {
            bool should_autorotate_to(zui_orientation o) const override { return o != zui_orientation::unknown; }
        };
        w->set_root_view_controller(std::make_shared<follow>());
        w->show();
        return w;
    }

    // The screen drawn and read back, RGBA rows top first.
    std::vector<uint8_t> shoot() {
        d.settle();
        if (!mfirst) recorder.clear(zor_color4f(0, 0, 0, 0));
        mfirst = false;  // the fixture cleared the first frame
        zui_render(d.screen(), &recorder);
        frame();
        std::vector<uint8_t> out(size_t(960) * 640 * 4);
        for (int y = 0; y < 640; ++y)
            for (int x = 0; x < 960; ++x) {
                const rgba p = gl->pixel(x, y);
                uint8_t* o = &out[(size_t(y) * 960 + x) * 4];
                o[0] = p.r;
                o[1] = p.g;
                o[2] = p.b;
                o[3] = p.a;
            }
        return out;
    }

    void compare(const std::string& name, const std::vector<uint8_t>& got) {
        const std::string path = source_dir() + "/tests/account/shots/" + name + ".png";
        if (const char* u = std::getenv("VANTREL_UPDATE_SHOTS"); u && std::string(u) == "1") {
            ASSERT_TRUE(zor_png_write(path, 960, 640, got));
            return;
        }
        int w = 0, h = 0;
        std::vector<uint8_t> stored;
        ASSERT_TRUE(vh_png_read(path, w, h, stored)) << path;
        ASSERT_EQ(w, 960);
        ASSERT_EQ(h, 640);
        const size_t off = differing_pixels(got, stored, k_tolerance);
        EXPECT_LE(off, k_max_differing) << name << ": " << off << " pixels differ";
    }

    zui_driver d{zui_size(320, 480)};

private:
    bool mfirst = true;
};

}  // namespace vtest
