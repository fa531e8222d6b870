// The shell's wiring of the account windows: touches and typed text are
// offered to zui first (a touch that begins on an account window never
// reaches the engine, one elsewhere does), the screen follows the view's
// size and shape, and the game object draws the windows after the scene.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "services/acctkit/tool_bar_controller.h"
#include "services/acctkit/ui/view_util.h"
#include "services/acctkit/ui/zui_control.h"
#include "services/acctkit/ui/zui_tool_bar_views.h"
#include "engine/app/zor_engine.h"
#include "engine/core/zor_event.h"
#include "engine/core/zor_input_dispatcher.h"
#include "engine/graphics/zor_glrender_recorder.h"
#include "fake_platform.h"
#include "shell_kit.h"
#include "testkit.h"
#include "host/vh_runloop.h"
#include "shell/zor_app_delegate.h"
#include "shell/zor_game_ios.h"
#include "shell/zor_launch.h"
#include "platform/zor_game_folder.h"
#include "shell/zor_zui_host.h"

namespace {

class ZuiShell : public ::testing::Test {
protected:
    void SetUp() override {
        zor_launch_options o = vtest::headless_launch(tmp, fakes, &engine);
        delegate.reset(new zor_app_delegate(o));
        ASSERT_TRUE(delegate->did_finish_launching()) << delegate->render()->error();
        for (const char* t : {"zor.event.type.touch.start", "zor.event.type.touch.moved",
                              "zor.event.type.touch.ended", "zor.event.type.touch.cancelled"})
            engine.append_listener(t, zor_event_listener(&ZuiShell::on_touch, this));
    }
    void TearDown() override {
        windows.clear();
        delegate.reset();
        zor_input_dispatcher::get_instance()->set_input_interface(nullptr);
    }
    static void on_touch(zor_event* e, void* self) {
        static_cast<ZuiShell*>(self)->engine_touches.push_back(e->get_type().c_str());
    }
    void frame() {
        delegate->pump_events();
        engine.on_frame();
    }
    // A window over the user view's rectangle (user points), shown.
    std::shared_ptr<zui_window> window_over(const zui_rect& user) {
        zui_screen& s = delegate->zui()->screen();
        const zui_transform t = s.user_to_screen();
        const zui_point a = t.apply(user.origin()), b = t.apply({user.max_x(), user.max_y()});
        auto w = std::make_shared<zui_window>(
            zui_rect(std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)));
        w->set_level(5);
        w->show();
        windows.push_back(w);
        return w;
    }

    vtest::temp_dir tmp;
    vtest::fake_platform fakes;
    zor_engine engine;
    std::unique_ptr<zor_app_delegate> delegate;
    std::vector<std::string> engine_touches;
    std::vector<std::shared_ptr<zui_window>> windows;
};

TEST_F(ZuiShell, TheScreenFollowsTheView) {
    ASSERT_TRUE(delegate->zui());
    zui_screen& s = delegate->zui()->screen();
    // 96 x 64 pixels, one pixel a point, held in landscape.
    EXPECT_EQ(s.bounds(), zui_rect(0, 0, 64, 96));
    EXPECT_EQ(s.orientation(), zui_orientation::landscape_left);
    EXPECT_EQ(s.current_size(), zui_size(96, 64));
    EXPECT_EQ(zui_screen::current(), &s);
    delegate->zui()->resize(1280, 1920);
    EXPECT_EQ(delegate->zui()->scale(), 2.0);
    EXPECT_EQ(s.bounds(), zui_rect(0, 0, 640, 960));
    EXPECT_EQ(s.orientation(), zui_orientation::portrait);
}

TEST_F(ZuiShell, TouchesOnAnAccountWindowNeverReachTheEngine) {
    auto w = window_over({0, 0, 48, 64});
    auto b = std::make_shared<zui_button>(w->bounds());
    int taps = 0;
    b->add_target(zui_touch_up_inside, [&](zui_control*, unsigned) { ++taps; });
    w->add_subview(b);

    ASSERT_TRUE(vh_window::push_sdl_mouse_button(true, 10, 10));
    ASSERT_TRUE(vh_window::push_sdl_mouse_motion(60, 10, true));  // leaves the window: still zui's touch
    ASSERT_TRUE(vh_window::push_sdl_mouse_button(false, 20, 10));
    frame();
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(engine_touches.empty());

    // Outside the window the game gets the whole touch, even when it ends over the window.
    ASSERT_TRUE(vh_window::push_sdl_mouse_button(true, 80, 40));
    ASSERT_TRUE(vh_window::push_sdl_mouse_button(false, 10, 10));
    frame();
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(engine_touches, (std::vector<std::string>{"zor.event.type.touch.start", "zor.event.type.touch.moved",
                                                        "zor.event.type.touch.ended"}));

    // Hidden, the window takes nothing.
    engine_touches.clear();
    w->hide();
    ASSERT_TRUE(vh_window::push_sdl_mouse_button(true, 10, 10));
    ASSERT_TRUE(vh_window::push_sdl_mouse_button(false, 10, 10));
    frame();
    EXPECT_EQ(engine_touches.size(), 2u);
}

TEST_F(ZuiShell, TypedTextGoesToTheFocusedAccountField) {
    auto w = window_over({0, 0, 96, 30});
    auto field = std::make_shared<zui_text_field>(w->bounds());
    w->add_subview(field);
    // Nothing has the focus: the text is not zui's.
    vh_event e;
    e.type = vh_event::text_input;
    e.text = "x";
    EXPECT_FALSE(delegate->zui()->offer_text(e));

    ASSERT_TRUE(vh_window::push_sdl_mouse_button(true, 20, 10));
    ASSERT_TRUE(vh_window::push_sdl_mouse_button(false, 20, 10));
    frame();
    ASSERT_TRUE(field->is_first_responder());
    ASSERT_TRUE(vh_window::push_sdl_text("帐号a"));
    ASSERT_TRUE(vh_window::push_sdl_key(SDLK_BACKSPACE));
    ASSERT_TRUE(vh_window::push_sdl_text("b"));
    frame();
    EXPECT_EQ(field->text(), "帐号b");
    EXPECT_TRUE(engine_touches.empty());
}

// The tool-bar windows the launch hands to the account client live on the
// shell's screen: a click on the floating tool bar's icon unfolds the bar on
// the run loop's time and never reaches the engine.
TEST_F(ZuiShell, TheLaunchGivesTheAccountClientItsToolBarWindows) {
    view_util::set_resource_path(vtest::source_dir() + "/resource");
    tool_bar_controller::environment env;
    env.make_views = zor_tool_bar_views_factory(nullptr);
    tool_bar_controller controller(env);
    auto* views = dynamic_cast<zui_tool_bar_views*>(controller.views());
    ASSERT_NE(views, nullptr);
    tool_bar_window* bar = views->tool_bar();
    EXPECT_FALSE(bar->is_show());
    controller.show_tool_bar();
    // The view is 96 x 64 pixels (one a point, landscape): the icon at the
    // user's left edge, half-way down.
    bar->set_center({32, 73});
    bar->update_tool_bar_window_orientation(zui_orientation::landscape_left);
    EXPECT_EQ(delegate->zui()->screen().window_at({23, 32}), bar);

    ASSERT_TRUE(vh_window::push_sdl_mouse_button(true, 23, 32));
    ASSERT_TRUE(vh_window::push_sdl_mouse_button(false, 23, 32));
    frame();
    EXPECT_TRUE(engine_touches.empty());
    EXPECT_FALSE(bar->itemBackgroundViewIsClosed) << "unfolding";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!bar->itemBackgroundViewIsOpened && std::chrono::steady_clock::now() < deadline) {
        vh_runloop::main_loop()->run_once(20);
        frame();
    }
    EXPECT_TRUE(bar->itemBackgroundViewIsOpened);
    EXPECT_EQ(bar->bounds().size(), zui_size(236, 46));
    controller.hide_tool_bar();
    EXPECT_FALSE(bar->is_show());
}

// The game object's draw hook records the account windows after the script's
// draw (a square window of one colour needs no texture, so no GL here).
TEST(ZuiDrawHook, TheGameObjectDrawsTheWindowsAfterTheScene) {
    class recorder : public zor_glrender_recorder {
    public:
        int is_valid() override { return 1; }
        zor_size get_size() override { return zor_size{96, 64, 0}; }
        int create_window() override { return 1; }
        void stop() override {}
        void resize(const zor_size&) override {}
        void create_framebuffer() override {}
    };
    recorder r;
    zor_zui_host host(96, 64, nullptr, [] { return int64_t(0); });
    host.set_renderer(&r);
    zor_game_ios game;
    game.on_draw();
    EXPECT_EQ(r.exchange().recording()->get_head(), nullptr) << "no window shows: nothing is drawn";
    auto w = std::make_shared<zui_window>(zui_rect(0, 0, 20, 20));
    w->set_background_color({1, 0, 0, 1});
    w->show();
    game.on_draw();
    std::vector<std::string> names;
    for (zor_glcommand* c = r.exchange().recording()->get_head(); c; c = c->next) names.push_back(c->name());
    EXPECT_EQ(names, (std::vector<std::string>{"fillrect"}));
}

}  // namespace

namespace {

// A portrait-only game's account screen: upright in the largest portrait
// rectangle of a landscape view, centred, and the whole of a portrait one;
// touches map into it from the window.
TEST(ZuiHost, APortraitOnlyGameHoldsTheScreenUprightInAnyView) {
    zor_game game;
    game.properties["UISupportedInterfaceOrientations"] = "UIInterfaceOrientationPortrait";
    zor_zui_host host(96, 64, nullptr, [] { return int64_t(0); });
    host.follow_game(game.properties);
    zui_screen& s = host.screen();
    struct row {
        int x, y, w, h;           // the view in the window
        zui_rect bounds;          // the screen's, in points
        int inside_x, outside_x;  // window columns in and beside the screen
    };
    const row rows[] = {
        {0, 0, 96, 64, {0, 0, 43, 64}, 30, 10},     // landscape view: 43 x 64 at x 26
        {0, 20, 64, 96, {0, 0, 64, 96}, 5, -1},     // portrait view, 20 pixels down: all of it
        {10, 0, 96, 64, {0, 0, 43, 64}, 40, 20},    // landscape again, 10 pixels in: at x 36
    };
    for (const row& r : rows) {
        host.place(r.x, r.y, r.w, r.h, 1);
        EXPECT_EQ(s.orientation(), zui_orientation::portrait) << r.w << "x" << r.h;
        EXPECT_EQ(s.bounds(), r.bounds) << r.w << "x" << r.h;
        auto w = std::make_shared<zui_window>(s.bounds());
        w->show();
        vh_event e;
        e.type = vh_event::touch_down;
        e.key = 7;
        e.x = float(r.inside_x);
        e.y = float(r.y + 10);
        EXPECT_TRUE(host.offer_touch(e)) << "in the screen, " << r.w << "x" << r.h;
        host.cancel_touches();
        if (r.outside_x >= 0) {
            e.x = float(r.outside_x);
            EXPECT_FALSE(host.offer_touch(e)) << "beside the screen, " << r.w << "x" << r.h;
        }
        w->hide();
    }
}

}  // namespace
