// The registration form drawn through the engine's recorder and render
// thread on Mesa, read back and compared with a stored picture: the phone
// tab with a number and a password typed and the get-code button counting
// down. The screen is a 320 x 480 phone at scale 2 held in landscape, so the
// user view is the harness's 960 x 640 pixels and the 320-point card fills
// its height. Fonts are pinned to the tests' set.
//
// VANTREL_UPDATE_SHOTS=1 writes the picture instead of comparing it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "services/acctkit/ui/two_tab_forms.h"
#include "testkit.h"
#include "zui_shot_test.h"

namespace {

class FormsDraw : public vtest::zui_shot_test {
protected:
    void SetUp() override {
        zui_shot_test::SetUp();
        window = turning_window();
    }
    void TearDown() override {
        if (form) form->remove_from_superview();
        form.reset();
        window.reset();
    }

    std::shared_ptr<zui_window> window;
    std::shared_ptr<register_view> form;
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
