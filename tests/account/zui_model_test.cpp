// zui's model without a display: button tracking, text field focus and
// typing with the keyboard notices, scroll view offsets, alert modality,
// animation completions on the dispatcher's clock, window levels, hit
// testing, turned windows and the orientation notices. Every case drives
// the screen through the test driver, as a player would.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "services/acctkit/ui/zui_alert.h"
#include "services/acctkit/ui/zui_control.h"
#include "services/acctkit/ui/zui_driver.h"
#include "services/acctkit/ui/zui_screen.h"

namespace {

// A window at a level with a frame, shown.
std::shared_ptr<zui_window> shown_window(const zui_rect& frame, double level) {
    auto w = std::make_shared<zui_window>(frame);
    w->set_level(level);
    // Every test creates its zui_driver before calling this;
    // AWindowLeavesTheScreenItJoinedEvenWhenAnotherIsCurrent shows that a window stays tied to the
    // screen it joined.
    w->show();
    return w;
}

// Logs every control event of a control as "name:highlighted:tracking:inside".
void log_events(zui_control* c, std::vector<std::string>& log) {
    // Each entry is the event name plus three flags, h = highlighted, t = tracking, i = touch
    // inside, each replaced by '-' when false; for example "touch_up_inside:--i". The captured log
    // must outlive the control.
    c->add_target(zui_all_touch_events | zui_all_editing_events, [&log](zui_control* s, unsigned e) {
        log.push_back(std::string(zui_control_event_name(e)) + ":" + (s->highlighted() ? "h" : "-") +
                      (s->is_tracking() ? "t" : "-") + (s->is_touch_inside() ? "i" : "-"));
    });
}

// ---------------------------------------------------------------- buttons

struct tracking_case {
    // Also used as the test's name, with spaces turned into underscores.
    const char* name;
    // A two-point path has no moves: the loop in EventsFollowTheTouch skips the first and last
    // points.
    std::vector<zui_point> path;  // down at the first point, moves, up at the last
    bool cancel;                  // the system cancels instead of the up
    // When false the button reports no events at all, so the case's events list is empty.
    bool enabled;
    std::vector<std::string> events;
};

class ButtonTracking : public ::testing::TestWithParam<tracking_case> {};

// The button is 100 x 40 at (100, 100) of a full-screen window; the drag
// margin is 70 points, so (350, 120) is outside and (190, 160) is inside.
TEST_P(ButtonTracking, EventsFollowTheTouch) {
    const tracking_case& c = GetParam();
    zui_driver d;
    auto w = shown_window(d.screen().bounds(), 1);
    auto b = std::make_shared<zui_button>(zui_rect(100, 100, 100, 40));
    b->set_enabled(c.enabled);
    w->add_subview(b);
    std::vector<std::string> log;
    log_events(b.get(), log);
    // The down is taken even in the disabled case, where the button logs nothing.
    EXPECT_TRUE(d.down(c.path.front()));
    // Moves to every point strictly between the first and the last; the last point is used only
    // for the up.
    for (size_t i = 1; i + 1 < c.path.size(); ++i) d.move(c.path[i]);
    if (c.cancel)
        d.cancel();
    else
        d.up(c.path.back());
    EXPECT_EQ(log, c.events) << c.name;
    // Whichever way the touch ends, up or cancel, the button is left neither tracking nor
    // highlighted.
    EXPECT_FALSE(b->is_tracking());
    EXPECT_FALSE(b->highlighted());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ButtonTracking,
    ::testing::Values(
        tracking_case{"tap", {{150, 120}, {150, 120}}, false, true, {"touch_down:hti", "touch_up_inside:--i"}},
        tracking_case{"drag inside and up",
                      {{150, 120}, {190, 160}, {190, 160}},
                      false,
                      true,
                      {"touch_down:hti", "touch_drag_inside:hti", "touch_up_inside:--i"}},
        tracking_case{"drag out and up outside",
                      {{150, 120}, {350, 120}, {350, 120}},
                      false,
                      true,
                      {"touch_down:hti", "touch_drag_exit:-t-", "touch_drag_outside:-t-", "touch_up_outside:---"}},
        tracking_case{"out and back in",
                      {{150, 120}, {350, 120}, {150, 125}, {150, 125}},
                      false,
                      true,
                      {"touch_down:hti", "touch_drag_exit:-t-", "touch_drag_outside:-t-", "touch_drag_enter:hti",
                       "touch_drag_inside:hti", "touch_up_inside:--i"}},
        tracking_case{"cancelled", {{150, 120}, {150, 120}}, true, true, {"touch_down:hti", "touch_cancel:---"}},
        tracking_case{"disabled", {{150, 120}, {150, 120}}, false, false, {}}),
    [](const ::testing::TestParamInfo<tracking_case>& i) {
        // gtest test names may contain only letters, digits and underscores, so the spaces in case
        // names are replaced.
        std::string n = i.param.name;
        for (char& ch : n)
            if (ch == ' ') ch = '_';
        return n;
    });

// The account views' press handling: select colour while tracking inside,
// default colour otherwise, the action on an end inside.
TEST(ButtonPress, PressColoursAndActionFollowTheTrackingRule) {
    zui_driver d;
    auto w = shown_window(d.screen().bounds(), 1);
    auto b = std::make_shared<zui_button>(zui_rect(10, 10, 244, 37));
    const zui_color def(0.35f, 0.76f, 0.90f, 1), sel(0.156f, 0.541f, 0.67f, 1);
    b->set_background_color(def);
    int actions = 0;
    // Runs on every touch event. sel shows only while tracking inside, and the action counts only
    // an event that is inside and no longer tracking, which in the table's flags is
    // touch_up_inside ("--i").
    b->add_target(zui_all_touch_events, [&](zui_control* c, unsigned) {
        c->set_background_color(c->is_tracking() && c->is_touch_inside() ? sel : def);
        if (c->is_touch_inside() && !c->is_tracking()) ++actions;
    });
    b->set_control_id("b");
    w->add_subview(b);
    d.down({50, 20});
    EXPECT_EQ(b->background_color(), sel);
    // (300, 300) lies below 10 + 37 + 70 = 117, beyond the drag margin, so the button is no longer
    // inside and returns to def.
    d.move({300, 300});
    EXPECT_EQ(b->background_color(), def);
    // An up outside carries the flags "---", so no action is counted.
    d.up({300, 300});
    EXPECT_EQ(actions, 0);
    // A tap by id goes down and up inside: one action, and def again because the button is no
    // longer tracking at the up.
    EXPECT_TRUE(d.tap("b"));
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(b->background_color(), def);
}

TEST(ButtonState, TitlesAndColoursFollowTheState) {
    zui_driver d;
    auto w = shown_window(d.screen().bounds(), 1);
    auto b = std::make_shared<zui_button>(zui_rect(0, 0, 100, 40));
    w->add_subview(b);
    // A title set without a state is the normal one, used when no more specific state has a title.
    b->set_title("normal");
    b->set_title("pressed", zui_state_highlighted);
    b->set_title_color({1, 0, 0, 1}, zui_state_highlighted);
    b->set_title("on", zui_state_selected);
    EXPECT_EQ(b->current_title(), "normal");
    // A touch down highlights the button, which selects the highlighted title and colour.
    d.down({50, 20});
    EXPECT_EQ(b->current_title(), "pressed");
    EXPECT_EQ(b->current_title_color(), zui_color(1, 0, 0, 1));
    d.up({50, 20});
    b->set_selected(true);
    EXPECT_EQ(b->current_title(), "on");
    b->set_enabled(false);
    // No disabled title: the selected one is the next most specific.
    EXPECT_EQ(b->current_title(), "on");
}

// ---------------------------------------------------------------- text fields

TEST(TextField, TapFocusesTypingGoesToTheFirstResponderWithKeyboardNotices) {
    zui_driver d;
    std::vector<std::string> notices, hook;
    d.screen().observe(zui_notice_keyboard_did_show, [&](const zui_notice& n) { notices.push_back(n.name); });
    d.screen().observe(zui_notice_keyboard_did_hide, [&](const zui_notice& n) { notices.push_back(n.name); });
    // The hook gets true when the keyboard appears and false when it goes, in step with the two
    // notices.
    d.screen().set_keyboard_hook([&](bool shown) { hook.push_back(shown ? "on" : "off"); });
    auto w = shown_window(d.screen().bounds(), 5);
    auto account = std::make_shared<zui_text_field>(zui_rect(20, 20, 170, 30));
    account->set_control_id("account");
    // An empty field displays its placeholder, as checked below.
    account->set_placeholder("帐号");
    auto password = std::make_shared<zui_text_field>(zui_rect(20, 60, 170, 30));
    password->set_control_id("password");
    password->set_secure(true);
    int returns = 0;
    // Counts calls and accepts each return; the field's text stays unchanged.
    password->should_return = [&](zui_text_field*) {
        ++returns;
        return true;
    };
    w->add_subview(account);
    w->add_subview(password);

    // Typing is refused while nothing holds focus.
    EXPECT_FALSE(d.type("x")) << "no first responder yet";
    EXPECT_EQ(account->display_text(), "帐号");
    ASSERT_TRUE(d.tap("account"));
    EXPECT_TRUE(account->is_first_responder());
    EXPECT_TRUE(d.type("ab"));
    EXPECT_TRUE(d.type("中文"));
    // Backspace removes the whole last character of the multi-byte 中文, leaving ab中.
    EXPECT_TRUE(d.backspace());
    EXPECT_EQ(account->text(), "ab中");
    // An input method's uncommitted text shows after the text and is
    // committed when the field stops editing.
    d.screen().set_marked_text("zh");
    EXPECT_EQ(account->display_text(), "ab中zh");

    ASSERT_TRUE(d.tap("password"));
    // Tapping the other field ended editing here, which committed the marked text zh into the
    // text.
    EXPECT_EQ(account->text(), "ab中zh");
    EXPECT_TRUE(password->is_first_responder());
    d.type("pw密");
    EXPECT_EQ(password->text(), "pw密");
    // A secure field displays one mask sequence per character, so the three characters of pw密 give
    // three copies.
    EXPECT_EQ(password->display_text(), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
    EXPECT_TRUE(d.press_return());
    EXPECT_EQ(returns, 1);
    EXPECT_TRUE(d.type("\n")) << "a typed return is the return key";
    EXPECT_EQ(returns, 2);
    // Neither return added to the text.
    EXPECT_EQ(password->text(), "pw密");

    // Switching fields kept the keyboard: one show, then one hide.
    EXPECT_TRUE(password->resign_first_responder());
    EXPECT_EQ(notices, (std::vector<std::string>{zui_notice_keyboard_did_show, zui_notice_keyboard_did_hide}));
    EXPECT_EQ(hook, (std::vector<std::string>{"on", "off"}));
    // With no first responder left, typing is refused again.
    EXPECT_FALSE(d.type("y"));
}

TEST(TextField, HidingTheWindowResignsAndAReturnHandlerMayRefuse) {
    zui_driver d;
    auto w = shown_window(d.screen().bounds(), 5);
    auto f = std::make_shared<zui_text_field>(zui_rect(0, 0, 100, 30));
    f->set_control_id("f");
    std::vector<std::string> log;
    log_events(f.get(), log);
    // Refuses every return, so editing does not end on return.
    f->should_return = [](zui_text_field*) { return false; };
    w->add_subview(f);
    d.tap("f");
    d.press_return();
    // Hiding the window ends editing in its field: editing_did_end is the last event and no first
    // responder remains.
    w->hide();
    EXPECT_FALSE(f->is_first_responder());
    EXPECT_EQ(d.screen().first_responder(), nullptr);
    // No did-end-on-exit: the return handler refused.
    EXPECT_EQ(log, (std::vector<std::string>{"touch_down:hti", "touch_up_inside:--i", "editing_did_begin:--i",
                                             "editing_did_end:--i"}));
}

// ---------------------------------------------------------------- scroll view

TEST(ScrollView, DragsMoveTheOffsetWithinTheContentAndTakeTouchesFromRows) {
    zui_driver d;
    auto w = shown_window(d.screen().bounds(), 5);
    // 126 points tall against 5 * 42 + 1 = 211 points of content, so max_offset is 211 - 126 = 85.
    auto list = std::make_shared<zui_scroll_view>(zui_rect(40, 100, 244, 126));
    list->set_control_id("list");
    w->add_subview(list);
    std::vector<std::shared_ptr<zui_button>> rows;
    std::vector<std::string> log;
    for (int i = 0; i < 5; ++i) {
        auto row = std::make_shared<zui_button>(zui_rect(0, i * 42, 244, 42));
        row->set_control_id("row" + std::to_string(i));
        row->add_target(zui_touch_up_inside | zui_touch_cancel, [&log, i](zui_control*, unsigned e) {
            log.push_back("row" + std::to_string(i) + ":" + zui_control_event_name(e));
        });
        list->add_subview(row);
        rows.push_back(row);
    }
    list->set_content_size({244, 5 * 42 + 1});
    EXPECT_EQ(list->max_offset(), zui_point(0, 85));

    // A drag up by 50 on a row scrolls by 50 and cancels the row.
    d.drag({100, 200}, {100, 150}, 5);
    EXPECT_EQ(list->content_offset(), zui_point(0, 50));
    EXPECT_EQ(log, (std::vector<std::string>{"row2:touch_cancel"}));
    // The content moved: the point that showed row 2 now shows row 3.
    log.clear();
    // Local y 100 + offset 50 = 150 falls in row 3 (126 to 168).
    d.tap(zui_point(100, 200));
    EXPECT_EQ(log, (std::vector<std::string>{"row3:touch_up_inside"}));
    // Offsets stay inside [0, content - size].
    d.drag({100, 200}, {100, 20}, 6);
    EXPECT_EQ(list->content_offset(), zui_point(0, 85));
    d.drag({100, 110}, {100, 400}, 6);
    EXPECT_EQ(list->content_offset(), zui_point(0, 0));
    // Clipping: a row scrolled out of the list is not hit outside it.
    list->set_content_offset({0, 85});
    // (100, 95) is just above the list, whose top is at y 100. The scrolled content would put row
    // 1 there, but hits are clipped to the list, so the window itself is hit.
    EXPECT_EQ(w->hit_test({100, 95}), w.get());
    // Small moves stay with the row.
    log.clear();
    d.drag({100, 150}, {100, 145}, 2);
    EXPECT_EQ(log.size(), 1u);
    // Only the event name is compared, not which row reported it.
    EXPECT_EQ(log[0].substr(log[0].find(':')), ":touch_up_inside");
}

// ---------------------------------------------------------------- alert

TEST(Alert, IsModalAboveEveryWindowAndReportsTheButton) {
    zui_driver d;
    // Level 20 with a full-screen button, so any tap that gets through to this window is counted.
    auto low = shown_window(d.screen().bounds(), 20);
    auto b = std::make_shared<zui_button>(zui_rect(0, 0, 320, 480));
    int taps = 0;
    b->add_target(zui_touch_up_inside, [&](zui_control*, unsigned) { ++taps; });
    low->add_subview(b);
    // -2 is no button index, so an answer of 0 or 1 can only come from the callback.
    int answer = -2;
    // Two buttons; the callback gets the index of the tapped one, so "alert.button.1" is the
    // second.
    auto alert = zui_alert::show("提示", "网络连接失败", {"取消", "重试"}, [&](int i) { answer = i; });
    // The alert appears only once the driver settles.
    d.settle();
    // A tap far from the alert's panel is taken by the alert, not the window below.
    EXPECT_TRUE(d.tap(zui_point(5, 5)));
    EXPECT_EQ(taps, 0);
    // The alert's window covers the whole screen above the level-20 window, though its panel is
    // smaller.
    EXPECT_EQ(d.screen().window_at({5, 5}), alert->window());
    ASSERT_TRUE(d.find("alert.button.1"));
    EXPECT_TRUE(d.tap("alert.button.1"));
    EXPECT_EQ(answer, 1);
    EXPECT_FALSE(alert->is_showing());
    EXPECT_TRUE(zui_alert::showing().empty());
    // Once the alert is dismissed, the same tap reaches the button below.
    EXPECT_TRUE(d.tap(zui_point(5, 5)));
    EXPECT_EQ(taps, 1);
}

// An alert left showing goes with its screen (the run that asked for it
// ended): the next screen sees none, and its callback is never told.
TEST(Alert, GoesUntoldWithItsScreen) {
    // This driver outlives the inner one, so a screen still exists when showing() is checked.
    zui_driver other;
    int answers = 0;
    {
        zui_driver d;
        // The alert belongs to the inner driver's screen and goes away when that driver is
        // destroyed at the end of the block.
        zui_alert::show("提示", "网络连接失败", {"好"}, [&](int) { ++answers; });
        ASSERT_EQ(zui_alert::showing().size(), 1u);
    }
    EXPECT_TRUE(zui_alert::showing().empty());
    EXPECT_EQ(answers, 0);
}

// ---------------------------------------------------------------- animations

TEST(Animation, CompletionRunsOnTheDispatcherClock) {
    zui_driver d;
    auto w = shown_window(d.screen().bounds(), 1);
    auto v = std::make_shared<zui_view>(zui_rect(0, 0, 46, 46));
    w->add_subview(v);
    std::vector<std::string> log;
    d.screen().animate(0.4, [&] { v->set_center({123, 223}); },
                       [&](bool finished) { log.push_back(finished ? "done" : "cut"); });
    // The model moves at once; what shows moves over 0.4 s.
    EXPECT_EQ(v->center(), zui_point(123, 223));
    // The presentation starts at the old centre, (23, 23) being half of 46.
    EXPECT_EQ(d.screen().presentation_of(v.get()).center, zui_point(23, 23));
    d.advance(200);
    const zui_point mid = d.screen().presentation_of(v.get()).center;
    // At 200 of 400 ms the shown centre is halfway: 23 + (123 - 23) / 2 = 73 and 23 + (223 - 23) /
    // 2 = 123.
    EXPECT_NEAR(mid.x, 73, 0.01);
    EXPECT_NEAR(mid.y, 123, 0.01);
    // After 399 ms the completion has not run yet; it runs exactly at 400.
    d.advance(199);
    EXPECT_TRUE(log.empty());
    d.advance(1);
    EXPECT_EQ(log, (std::vector<std::string>{"done"}));
    EXPECT_FALSE(d.screen().is_animating(v.get()));

    // Stages chained through completions, each on the clock.
    log.clear();
    d.screen().animate(0.4, [&] { v->set_transform(zui_transform::scale(1.1, 1.1)); }, [&](bool f) {
        log.push_back(std::string("a") + (f ? "1" : "0") + "@" + std::to_string(d.now_ms()));
        // Started from inside stage a's completion, stage b begins at a's end time on the clock,
        // so it ends at t0 + 400 + 150 = t0 + 550.
        d.screen().animate(0.15, [&] { v->set_transform(zui_transform::identity()); }, [&](bool f2) {
            log.push_back(std::string("b") + (f2 ? "1" : "0") + "@" + std::to_string(d.now_ms()));
        });
    });
    const int64_t t0 = d.now_ms();
    // A single advance runs both stages and both completions in order.
    d.advance(1000);
    EXPECT_EQ(log, (std::vector<std::string>{"a1@" + std::to_string(t0 + 400), "b1@" + std::to_string(t0 + 550)}));
}

TEST(Animation, RemovingOrReplacingAnAnimationReportsUnfinished) {
    zui_driver d;
    auto w = shown_window(d.screen().bounds(), 1);
    auto v = std::make_shared<zui_view>(zui_rect(0, 0, 46, 46));
    w->add_subview(v);
    std::vector<std::string> log;
    d.screen().animate(0.3, [&] { v->set_alpha(0.4f); }, [&](bool f) { log.push_back(f ? "1:done" : "1:cut"); });
    d.advance(100);
    // Cut off 100 ms into 300; the shown alpha jumps to the model's 0.4.
    d.screen().remove_all_animations(v.get());
    EXPECT_TRUE(log.empty()) << "the completion hears of it on the next turn";
    d.settle();
    EXPECT_EQ(log, (std::vector<std::string>{"1:cut"}));
    EXPECT_EQ(d.screen().presentation_of(v.get()).alpha, 0.4f);
    // The cut animation's original end time passes without another report.
    d.advance(1000);
    EXPECT_EQ(log.size(), 1u) << "no second report when the time runs out";

    log.clear();
    d.screen().animate(0.3, [&] { v->set_alpha(1); }, [&](bool f) { log.push_back(f ? "2:done" : "2:cut"); });
    d.advance(100);
    // A new animation on the same view while one is running cuts the first ("2:cut"), and the new
    // one then finishes after its own 300 ms.
    d.screen().animate(0.3, [&] { v->set_alpha(0.5f); }, [&](bool f) { log.push_back(f ? "3:done" : "3:cut"); });
    d.advance(300);
    EXPECT_EQ(log, (std::vector<std::string>{"2:cut", "3:done"}));
    // A block that changes nothing still completes, finished.
    log.clear();
    // An empty block still waits its full 200 ms before reporting done.
    d.screen().animate(0.2, [] {}, [&](bool f) { log.push_back(f ? "4:done" : "4:cut"); });
    d.advance(200);
    EXPECT_EQ(log, (std::vector<std::string>{"4:done"}));
}

// ---------------------------------------------------------------- windows and hit testing

TEST(Windows, TouchesGoToTheTopVisibleWindowThatTakesThem) {
    zui_driver d;
    std::vector<std::string> log;
    // Each window gets a button filling it that logs the window's name on a tap inside.
    auto make = [&](const char* name, const zui_rect& frame, double level) {
        auto w = shown_window(frame, level);
        auto b = std::make_shared<zui_button>(zui_rect(0, 0, frame.w, frame.h));
        b->add_target(zui_touch_up_inside, [&log, name](zui_control*, unsigned) { log.push_back(name); });
        w->add_subview(b);
        return std::make_pair(w, b);
    };
    auto login = make("login", {0, 0, 320, 480}, 5);
    auto bar = make("bar", {0, 90, 46, 46}, 1);
    auto web = make("web", {0, 0, 320, 480}, 10);
    // (20, 100) lies in all three windows; the highest level, 10, takes the tap, then login after
    // web hides, then bar after login hides.
    d.tap(zui_point(20, 100));
    web.first->hide();
    d.tap(zui_point(20, 100));
    login.first->hide();
    d.tap(zui_point(20, 100));
    // Nothing at this point: the engine gets the touch.
    EXPECT_FALSE(d.tap(zui_point(200, 300)));
    // Same level: the window shown last is on top.
    auto again = make("again", {0, 90, 46, 46}, 1);
    d.tap(zui_point(20, 100));
    // Hiding and showing again puts bar back above again, so the last tap logs bar.
    bar.first->hide();
    bar.first->show();
    d.tap(zui_point(20, 100));
    EXPECT_EQ(log, (std::vector<std::string>{"web", "login", "bar", "again", "bar"}));

    // Hidden, non-interactive and transparent views let the touch through
    // to the view below; labels and images take none by default.
    auto w = shown_window({0, 200, 320, 100}, 30);
    auto under = std::make_shared<zui_button>(zui_rect(0, 0, 320, 100));
    w->add_subview(under);
    auto label = std::make_shared<zui_label>(zui_rect(0, 0, 100, 100));
    auto off = std::make_shared<zui_button>(zui_rect(100, 0, 100, 100));
    off->set_user_interaction_enabled(false);
    auto faded = std::make_shared<zui_button>(zui_rect(200, 0, 100, 100));
    faded->set_alpha(0);
    w->add_subview(label);
    w->add_subview(off);
    w->add_subview(faded);
    // hit_test takes window points: (x, 50) lies in the window at y 200. Each of the three views
    // over under lets the touch pass through to it.
    for (double x : {50.0, 150.0, 250.0}) EXPECT_EQ(w->hit_test({x, 50}), under.get()) << x;
}

TEST(Windows, AWindowLeavesTheScreenItJoinedEvenWhenAnotherIsCurrent) {
    zui_driver a;
    auto w = shown_window(a.screen().bounds(), 1);
    ASSERT_EQ(a.screen().visible_windows().size(), 1u);
    {
        zui_driver b;
        EXPECT_TRUE(b.screen().visible_windows().empty());
        // Dropping the window while driver b exists still removes it from a's screen, not from
        // b's.
        w.reset();
    }
    EXPECT_TRUE(a.screen().visible_windows().empty());
}

TEST(Windows, TurnedAndScaledViewsConvertAndHitTest) {
    zui_driver d;
    auto w = shown_window(d.screen().bounds(), 1);
    auto v = std::make_shared<zui_view>(zui_rect(100, 100, 60, 20));
    w->add_subview(v);
    v->set_transform(zui_transform::rotation(M_PI / 2));
    // A quarter turn about the centre (130, 110): the frame is 20 x 60.
    EXPECT_EQ(v->frame(), zui_rect(120, 80, 20, 60));
    EXPECT_EQ(v->bounds(), zui_rect(0, 0, 60, 20));
    // Local (0, 0) lies at the turned top-left corner.
    EXPECT_EQ(v->convert_to_window({0, 0}), zui_point(140, 80));
    // (125, 135) is in the turned frame; (150, 110) is in the unturned rect but not in the turned
    // one, so the window is hit.
    EXPECT_EQ(w->hit_test({125, 135}), v.get());
    EXPECT_EQ(w->hit_test({150, 110}), w.get());
    // Setting the frame keeps the turn and picks the bounds.
    v->set_frame({0, 0, 30, 90});
    EXPECT_EQ(v->bounds().size(), zui_size(90, 30));
    EXPECT_EQ(v->center(), zui_point(15, 45));
    // Scale 0.4 about the centre.
    auto s = std::make_shared<zui_view>(zui_rect(-4, -4, 54, 54));
    w->add_subview(s);
    s->set_transform(zui_transform::scale(0.4, 0.4));
    EXPECT_NEAR(s->frame().w, 21.6, 1e-9);
    // The centre is -4 + 27 = 23 and 54 * 0.4 = 21.6, so x = 23 - 21.6 / 2 = 12.2.
    EXPECT_NEAR(s->frame().x, 23 - 10.8, 1e-9);
}

// ---------------------------------------------------------------- orientation

class any_controller : public zui_view_controller {
public:
    // Accepts every known orientation, so its root view turns with the screen.
    bool should_autorotate_to(zui_orientation o) const override { return o != zui_orientation::unknown; }
};

TEST(Orientation, NoticesCarryThePreviousValueAndRootViewsTurn) {
    zui_driver d;
    std::vector<std::string> log;
    // The handler reads the current orientation, which is still the previous one when will-change
    // fires; the log shows portrait as 1 and landscape_left as 4.
    d.screen().observe(zui_notice_orientation_will_change, [&](const zui_notice& n) {
        log.push_back("will " + std::to_string(int(n.previous)) + "->" + std::to_string(int(d.screen().orientation())));
    });
    d.screen().observe(zui_notice_orientation_did_change, [&](const zui_notice& n) {
        log.push_back("did " + std::to_string(int(n.previous)) + "->" + std::to_string(int(d.screen().orientation())));
    });
    auto follows = shown_window(d.screen().bounds(), 5);
    follows->set_root_view_controller(std::make_shared<any_controller>());
    auto fixed = shown_window(d.screen().bounds(), 6);
    fixed->set_root_view_controller(std::make_shared<zui_view_controller>());

    d.screen().set_orientation(zui_orientation::landscape_left);
    // Setting the same orientation again sends no notices, so the log has only one pair.
    d.screen().set_orientation(zui_orientation::landscape_left);
    EXPECT_EQ(log, (std::vector<std::string>{"will 1->1", "did 1->4"}));
    EXPECT_EQ(d.screen().bounds(), zui_rect(0, 0, 320, 480)) << "the screen stays portrait";
    // The screen's bounds stay portrait, while current_size gives the user's turned size.
    EXPECT_EQ(d.screen().current_size(), zui_size(480, 320));
    const zui_view* root = follows->root_view_controller()->view().get();
    EXPECT_EQ(root->bounds().size(), zui_size(480, 320));
    // The root's bounds are landscape, but its frame still covers the portrait screen: the root
    // view is turned, not resized.
    EXPECT_EQ(root->frame(), zui_rect(0, 0, 320, 480));
    // The root under a plain zui_view_controller keeps its portrait bounds here.
    EXPECT_EQ(fixed->root_view_controller()->view()->bounds().size(), zui_size(320, 480));
}

// The user's top-left corner on the portrait screen, per orientation, as the
// tool bar's arithmetic has it (landscape right: top edge = x near Sw).
struct corner_case {
    // Applied with user_to_screen to the user's origin and to its far corner (current_size), the
    // two fields below.
    zui_orientation o;
    zui_point user_top_left_on_screen;
    zui_point user_bottom_right_on_screen;
};

// gtest looks these overloads up so that failure messages print the parameter's orientation or
// name instead of raw bytes.
void PrintTo(const corner_case& c, std::ostream* os) { *os << "orientation " << int(c.o); }
void PrintTo(const tracking_case& c, std::ostream* os) { *os << c.name; }

class OrientationCorners : public ::testing::TestWithParam<corner_case> {};

TEST_P(OrientationCorners, UserPointsMapOntoThePortraitScreen) {
    zui_driver d;
    d.screen().set_orientation(GetParam().o);
    const zui_size u = d.screen().current_size();
    const zui_transform t = d.screen().user_to_screen();
    // For example landscape_right: user (0, 0) maps to (320, 0), and user (480, 320) to (0, 480).
    EXPECT_EQ(t.apply({0, 0}), GetParam().user_top_left_on_screen);
    EXPECT_EQ(t.apply({u.w, u.h}), GetParam().user_bottom_right_on_screen);
}

INSTANTIATE_TEST_SUITE_P(All, OrientationCorners,
                         ::testing::Values(corner_case{zui_orientation::portrait, {0, 0}, {320, 480}},
                                           corner_case{zui_orientation::portrait_upside_down, {320, 480}, {0, 0}},
                                           corner_case{zui_orientation::landscape_right, {320, 0}, {0, 480}},
                                           corner_case{zui_orientation::landscape_left, {0, 480}, {320, 0}}));

TEST(Orientation, EngineBitsAndAccountValuesStayApart) {
    struct row {
        int bit;
        zui_orientation o;
    };
    for (const row& r : {row{1, zui_orientation::portrait}, row{2, zui_orientation::portrait_upside_down},
                         row{4, zui_orientation::landscape_left}, row{8, zui_orientation::landscape_right}}) {
        // Each engine bit and orientation map to each other in both directions.
        EXPECT_EQ(zui_orientation_from_engine_bit(r.bit), r.o) << r.bit;
        EXPECT_EQ(zui_orientation_to_engine_bit(r.o), r.bit) << r.bit;
    }
    // 3 is no engine bit; 16 is an account mask bit, not an orientation.
    EXPECT_EQ(zui_orientation_from_engine_bit(3), zui_orientation::unknown);
    EXPECT_EQ(zui_orientation_from_engine_bit(16), zui_orientation::unknown);
    // The mask bit for landscape_left is 16, not its engine bit 4; the two numberings must not be
    // mixed.
    EXPECT_EQ(zui_mask_of(zui_orientation::landscape_left), 16u);
}

TEST(Driver, DumpListsVisibleControlsInUserPoints) {
    zui_driver d;
    auto w = shown_window(d.screen().bounds(), 1);
    auto b = std::make_shared<zui_button>(zui_rect(10, 20, 30, 40));
    b->set_control_id("b");
    w->add_subview(b);
    auto hidden = std::make_shared<zui_button>(zui_rect(0, 0, 5, 5));
    hidden->set_control_id("hidden");
    hidden->set_hidden(true);
    w->add_subview(hidden);
    // Only the visible control with an id is listed, as id, kind and frame with one decimal, one
    // line each.
    EXPECT_EQ(d.dump(), "b button 10.0,20.0,30.0,40.0\n");
    EXPECT_EQ(d.find("hidden"), nullptr);
    // A hidden control cannot be tapped by id, any more than an id that does not exist.
    EXPECT_FALSE(d.tap("hidden"));
    EXPECT_FALSE(d.tap("nothing"));
}

}  // namespace
