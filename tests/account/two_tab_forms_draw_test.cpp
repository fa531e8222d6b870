// The registration form drawn through the engine's recorder and render
// thread on Mesa, read back and compared with a stored picture: the phone
// tab with a number and a password typed and the get-code button counting
// down. The screen is a 320 x 480 phone at scale 2 held in landscape, so the
// user view is the harness's 960 x 640 pixels and the 320-point card fills
// its height. Fonts are pinned to the tests' set.
//
// VANTREL_UPDATE_SHOTS=1 writes the picture instead of comparing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "acctkit/ui/two_tab_forms.h"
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

class FormsDraw : public vtest::gl_frame_test {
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
        window = std::make_shared<zui_window>(d.screen().bounds());
        window->set_level(5);
        struct follow : zui_view_controller {
            bool should_autorotate_to(zui_orientation o) const override { return o != zui_orientation::unknown; }
        };
        window->set_root_view_controller(std::make_shared<follow>());
        window->show();
    }
    void TearDown() override {
        if (form) form->remove_from_superview();
        form.reset();
        window.reset();
    }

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
    std::shared_ptr<zui_window> window;
    std::shared_ptr<register_view> form;
    bool mfirst = true;  // the fixture cleared the first frame
};

TEST_F(FormsDraw, RegistrationFormCountingDown) {
    form = register_view::make();
    zui_view* root = window->root_view_controller()->view().get();
    form->set_center(root->bounds().center());
    root->add_subview(form);
    d.settle();
    ASSERT_TRUE(d.tap("register.telphone"));
    ASSERT_TRUE(d.type("13800138000"));
    ASSERT_TRUE(d.tap("register.telphone_password"));
    ASSERT_TRUE(d.type("secret"));
    form->hide_keyboard();
    form->disable_vcode_get_button(60);
    const std::vector<uint8_t> phone = shoot();
    compare("register_form", phone);

    // The comparison sees a change of tab: the e-mail panel is far apart.
    ASSERT_TRUE(d.tap("register.tab_email"));
    EXPECT_GT(vtest::differing_pixels(phone, shoot(), k_tolerance), 20 * k_max_differing);
}

}  // namespace
