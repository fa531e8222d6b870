// The login cards drawn through the engine's recorder and render thread on
// Mesa, read back and compared with stored pictures: the login index, the
// last-account guide during its countdown, and the account login view (terms
// strip shown, fields typed) with and without its list of saved names. The
// screen is a 320 x 480 phone at scale 2 held in landscape, so the user view
// is the harness's 960 x 640 pixels. Fonts are pinned to the tests' set.
//
// VANTREL_UPDATE_SHOTS=1 writes the pictures instead of comparing them.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "services/acctkit/ui/account_login_views.h"
#include "testkit.h"
#include "zui_shot_test.h"

namespace {

class LoginShots : public vtest::zui_shot_test {
protected:
    void SetUp() override {
        zui_shot_test::SetUp();
        window = turning_window();
    }

    // A card centred in the turned root view, as the view controller places it.
    void place(const zui_view_ref& v) {
        zui_view* root = window->root_view_controller()->view().get();
        d.settle();
        v->set_center(root->bounds().center());
        root->add_subview(v);
        d.settle();
    }

    std::shared_ptr<zui_window> window;
};

TEST_F(LoginShots, LoginIndex) {
    place(login_index_view::create());
    const std::vector<uint8_t> idle = shoot();
    compare("login_index", idle);
    // The comparison sees a pressed button.
    zui_point p;
    ASSERT_TRUE(d.center_of("login_index.account", p));
    d.down(p);
    EXPECT_GT(vtest::differing_pixels(idle, shoot(), k_tolerance), 20 * k_max_differing);
    d.cancel();
}

TEST_F(LoginShots, GuideCountingDown) {
    auto v = login_guide_view::create();
    place(v);
    v->set_show_account("player01", "player01@example.com");
    v->start_login(2.8f);
    d.advance(700);
    compare("login_guide_counting", shoot());
}

TEST_F(LoginShots, AccountLoginTyped) {
    auto v = account_login_view::create();
    place(v);
    v->reset();
    v->set_is_enable_clause(true);
    v->set_accounts({"player01", "player02@example.com", "玩家三", "player04"});
    ASSERT_TRUE(d.tap("account_login.account"));
    d.type("player01");
    ASSERT_TRUE(d.tap("account_login.password"));
    d.type("secret");
    v->hide_keyboard();
    const std::vector<uint8_t> closed = shoot();
    compare("account_login", closed);

    ASSERT_TRUE(d.tap("account_login.select"));
    const std::vector<uint8_t> open = shoot();
    compare("account_login_list", open);
    EXPECT_GT(vtest::differing_pixels(closed, open, k_tolerance), 20 * k_max_differing);
}

}  // namespace
