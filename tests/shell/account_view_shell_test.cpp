// The account client's login interface in the shell: once the application
// has launched, the client's own object builds its screens on the zui
// screen that lies over the game's view, and a click through the shell's
// input reaches them (and never the game).
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "services/acctkit/acctkit.h"
#include "services/acctkit/ui/view_controller.h"
#include "services/acctkit/ui/view_util.h"
#include "services/acctkit/ui/zui_alert.h"
#include "services/acctkit/ui/zui_control.h"
#include "engine/app/zor_engine.h"
#include "engine/core/zor_event.h"
#include "engine/core/zor_input_dispatcher.h"
#include "fake_platform.h"
#include "shell_kit.h"
#include "testkit.h"
#include "shell/zor_app_delegate.h"
#include "shell/zor_zui_host.h"

namespace {

class AccountViewShell : public ::testing::Test {
protected:
    void SetUp() override {
        // The client's saved accounts go to this test's folder.
        setenv("XDG_DATA_HOME", tmp.file("xdg").c_str(), 1);
        view_util::set_resource_path(vtest::source_dir() + "/resource");
        zor_launch_options o = vtest::headless_launch(tmp, fakes, &engine, 960, 640);
        delegate.reset(new zor_app_delegate(o));
        ASSERT_TRUE(delegate->did_finish_launching()) << delegate->render()->error();
        for (const char* t : {"zor.event.type.touch.start", "zor.event.type.touch.ended"})
            engine.append_listener(t, zor_event_listener(&AccountViewShell::on_touch, this));
    }
    void TearDown() override {
        for (auto& a : zui_alert::showing()) a->dismiss(-1);
        delegate.reset();
        zor_input_dispatcher::get_instance()->set_input_interface(nullptr);
    }
    static void on_touch(zor_event* e, void* self) {
        static_cast<AccountViewShell*>(self)->engine_touches.push_back(e->get_type().c_str());
    }
    void frame() {
        delegate->pump_events();
        engine.on_frame();
        delegate->zui()->screen().layout();
    }
    // A click on the middle of a view, in the view's pixels.
    void click(zui_view* v) {
        zui_screen& s = delegate->zui()->screen();
        const zui_point wp = v->convert_to_window(v->bounds().center());
        const zui_point user = s.user_to_screen().inverted().apply(v->window()->to_superview_transform().apply(wp));
        const double k = delegate->zui()->scale();
        ASSERT_TRUE(vh_window::push_sdl_mouse_button(true, int(user.x * k), int(user.y * k)));
        ASSERT_TRUE(vh_window::push_sdl_mouse_button(false, int(user.x * k), int(user.y * k)));
        frame();
    }

    vtest::temp_dir tmp;
    vtest::fake_platform fakes;
    zor_engine engine;
    std::unique_ptr<zor_app_delegate> delegate;
    std::vector<std::string> engine_touches;
};

TEST_F(AccountViewShell, TheClientShowsItsScreensOverTheGameAndTakesTheirClicks) {
    acctkit* kit = acctkit::instance();
    kit->init_app_id("app-1001", "0123456789abcdef");
    auto* vc = dynamic_cast<view_controller*>(kit->pview_controller());
    ASSERT_NE(vc, nullptr) << "the shell gave the client no login interface";
    zui_screen& s = delegate->zui()->screen();
    // Built on the shell's screen: 960 x 640 pixels, two a point, landscape.
    EXPECT_EQ(vc->root_window()->frame(), s.bounds());
    EXPECT_EQ(vc->root_window()->bounds(), zui_rect(0, 0, 480, 320));
    EXPECT_TRUE(vc->root_window()->hidden());

    kit->login();  // no saved account: the index card
    frame();
    std::vector<zui_window*> shown = s.visible_windows();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], vc->root_window());
    ASSERT_FALSE(vc->login_index()->hidden());

    // The guest button asks first, as nothing is stored for this device.
    click(vc->login_index()->fastGameButton.get());
    auto alerts = zui_alert::showing();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->message(), "使用游客登录后，请尽快绑定一个帐号，以保证帐号安全。");
    frame();
    auto* cancel = dynamic_cast<zui_button*>(alerts[0]->window()->find_control("alert.button.0"));
    ASSERT_NE(cancel, nullptr);
    click(cancel);
    EXPECT_TRUE(zui_alert::showing().empty());
    EXPECT_EQ(vc->mask().loading_count(), 0);

    // The account button slides the account form in.
    click(vc->login_index()->accountLoginButton.get());
    EXPECT_FALSE(vc->account_login()->hidden());
    EXPECT_TRUE(engine_touches.empty()) << "a click on the account screens reached the game";
}

}  // namespace
