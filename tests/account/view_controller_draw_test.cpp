// The account login interface drawn through the engine's recorder and render
// thread on Mesa, read back and compared with a stored picture: the dimmed
// window turned to landscape, the login index card in its middle, the
// loading box over it while a request runs, and the welcome banner resting
// on the top edge. The screen is a 320 x 480 phone at scale 2 held in
// landscape, so the user view is the harness's 960 x 640 pixels. Fonts are
// pinned to the tests' set.
//
// VANTREL_UPDATE_SHOTS=1 writes the picture instead of comparing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "acctkit/ui/view_controller.h"
#include "acctkit/ui/view_util.h"
#include "acctkit/ui/zui_draw.h"
#include "acctkit/ui/zui_driver.h"
#include "engine/graphics/zor_font.h"
#include "gl_frame_test.h"
#include "testkit.h"
#include "zorsystem/host/vh_png.h"
#include "zorsystem/src/zor_font_implement_ios.h"

namespace {

// Edge pixels may step between rasterisers; a changed fill is thousands.
constexpr int k_tolerance = 2;
constexpr size_t k_max_differing = 40;

const std::string k_shots = vtest::source_dir() + "/tests/account/shots/";

class InterfaceDraw : public vtest::gl_frame_test {
protected:
    static void SetUpTestSuite() {
        vtest::pin_test_fonts();
        gl_frame_test::SetUpTestSuite();
        fonts = new zor_font_implement_ios();
        zor_font::setup(fonts);
    }
    static void TearDownTestSuite() {
        if (gl && gl->ok()) gl->make_main_current();
        zui_release_render_cache();
        zor_font::shutdown();
        delete fonts;
        fonts = nullptr;
        gl_frame_test::TearDownTestSuite();
    }
    void SetUp() override {
        gl_frame_test::SetUp();
        view_util::set_resource_path(vtest::source_dir() + "/resource");
        d.screen().set_orientation(zui_orientation::landscape_left);
        vc.reset(new view_controller());
    }
    void TearDown() override { vc.reset(); }

    std::vector<uint8_t> shoot() {
        d.settle();
        if (!mfirst) recorder.clear(zor_color4f(0, 0, 0, 0));
        mfirst = false;
        zui_render(d.screen(), &recorder);
        frame();
        std::vector<uint8_t> out(size_t(960) * 640 * 4);
        for (int y = 0; y < 640; ++y)
            for (int x = 0; x < 960; ++x) {
                const vtest::rgba p = gl->pixel(x, y);
                uint8_t* o = &out[(size_t(y) * 960 + x) * 4];
                o[0] = p.r;
                o[1] = p.g;
                o[2] = p.b;
                o[3] = p.a;
            }
        return out;
    }

    void compare(const std::string& name, const std::vector<uint8_t>& got) {
        const std::string path = k_shots + name + ".png";
        if (const char* u = std::getenv("VANTREL_UPDATE_SHOTS"); u && std::string(u) == "1") {
            ASSERT_TRUE(vh_png_write(path, 960, 640, got));
            return;
        }
        int w = 0, h = 0;
        std::vector<uint8_t> stored;
        ASSERT_TRUE(vh_png_read(path, w, h, stored)) << path;
        ASSERT_EQ(w, 960);
        ASSERT_EQ(h, 640);
        const size_t off = vtest::differing_pixels(got, stored, k_tolerance);
        EXPECT_LE(off, k_max_differing) << name << ": " << off << " pixels differ";
    }

    inline static zor_font_implement_ios* fonts = nullptr;
    zui_driver d{zui_size(320, 480)};
    std::unique_ptr<view_controller> vc;
    bool mfirst = true;  // the fixture cleared the first frame
};

TEST_F(InterfaceDraw, IndexUnderTheLoadingBoxWithTheBannerResting) {
    vc->show_login_index_view(0);
    vc->push_loading_mask();
    vc->show_welcome("欢迎回来 alice");
    d.advance(500);
    const std::vector<uint8_t> busy = shoot();
    compare("account_interface", busy);

    // The comparison sees the loading box go (a small dark box on the card).
    vc->pop_loading_mask();
    EXPECT_GT(vtest::differing_pixels(busy, shoot(), k_tolerance), 20 * k_max_differing);
}

}  // namespace
