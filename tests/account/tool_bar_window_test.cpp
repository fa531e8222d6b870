// The floating tool bar driven by zui's test driver on a 320 x 480 phone:
// the item cap with bind first, dragging and the snap to a side (a tie goes
// right), rotations that keep the icon's side and height as the user sees
// them, the fold state machine with its animations (also cut short by a
// tap, a drag, a rotation or the removal of its animation, after which the
// bar still folds and unfolds), the fade and auto-fold timers, and the
// tool-bar controller driving the windows through their zui view layer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/zor_service_log.h"
#include "services/acctkit/tool_bar_controller.h"
#include "services/acctkit/ui/tool_bar_window.h"
#include "services/acctkit/ui/view_util.h"
#include "services/acctkit/ui/zui_alert.h"
#include "services/acctkit/ui/zui_driver.h"
#include "services/acctkit/ui/zui_tool_bar_views.h"
#include "testkit.h"

namespace {

const double Sw = 320, Sh = 480;

class recorder : public tool_bar_window_event_delegate {
public:
    std::vector<std::string> log;
    void tool_bar_window_exit_click() override { log.push_back("exit"); }
    void tool_bar_window_call_click() override { log.push_back("call"); }
    void tool_bar_window_shop_click() override { log.push_back("shop"); }
    void tool_bar_window_strategy_click() override { log.push_back("strategy"); }
    void tool_bar_window_info_click() override { log.push_back("info"); }
    void tool_bar_window_bind_click() override { log.push_back("bind"); }
};

// Heights pass through a single-precision fraction of the screen, so
// places are compared to a thousandth of a point.
::testing::AssertionResult close_to(const zui_point& a, const zui_point& b) {
    if (std::fabs(a.x - b.x) < 1e-3 && std::fabs(a.y - b.y) < 1e-3) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ") is not (" << b.x << ", " << b.y << ")";
}
::testing::AssertionResult close_to(const zui_rect& a, const zui_rect& b) {
    if (close_to(a.origin(), b.origin()) && close_to(zui_point(a.w, a.h), zui_point(b.w, b.h)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.w << ", " << a.h << ") is not (" << b.x
                                         << ", " << b.y << ", " << b.w << ", " << b.h << ")";
}

const char* state_name(const tool_bar_window& w) {
    if (w.itemBackgroundViewIsClosed && !w.itemBackgroundViewIsOpened) return "folded";
    if (!w.itemBackgroundViewIsClosed && w.itemBackgroundViewIsOpened) return "unfolded";
    if (!w.itemBackgroundViewIsClosed && !w.itemBackgroundViewIsOpened) return "moving";
    return "both";
}

std::string names(const tool_bar_window& w) {
    std::string out;
    for (auto& b : w.itemsButtonAry) {
        if (!out.empty()) out += " ";
        out += b->control_id().substr(std::string("tool_bar.").size());
    }
    return out;
}

class ToolBar : public ::testing::Test {
protected:
    void SetUp() override {
        view_util::set_resource_path(vtest::source_dir() + "/resource");
        acct_log_set_sink([](const std::string&) {});
        bar = tool_bar_window::create();
        bar->delegate = &events;
        bar->set_level(zui_window_level_normal + 1);
        bar->show();
        d.settle();
    }
    void TearDown() override {
        for (auto& a : zui_alert::showing()) a->dismiss(-1);
        acct_log_set_sink({});
    }

    // The icon's centre as the user sees it.
    zui_point icon() {
        zui_point p;
        EXPECT_TRUE(d.center_of("tool_bar.icon", p));
        return p;
    }
    // Taps the icon and lets the whole fold or unfold run.
    void toggle() {
        d.tap(icon());
        d.advance(1000);
    }
    int visible_lines() const {
        int n = 0;
        for (auto& l : bar->itemsLineAry) n += l->hidden() ? 0 : 1;
        return n;
    }
    // The window's frame is what the reference view says for the folded place.
    zui_rect folded_frame() const {
        return bar->emptyView1->convert_rect({0, 0, 46, 46}, bar.get());
    }

    zui_driver d{zui_size(Sw, Sh)};
    recorder events;
    std::shared_ptr<tool_bar_window> bar;
};

TEST_F(ToolBar, BuiltFoldedOnTheLeftWithTheDefaultItems) {
    EXPECT_TRUE(close_to(bar->frame(), zui_rect(0, 90, 46, 46)));
    EXPECT_STREQ(state_name(*bar), "folded");
    EXPECT_EQ(names(*bar), "exit call info");
    EXPECT_EQ(visible_lines(), 2);
    EXPECT_EQ(bar->itemBackgroundViewDefaultFrame, zui_rect(-4, -4, 54, 54));
    EXPECT_EQ(bar->itemBackgroundViewOpenedFrame, zui_rect(-4, -4, 240, 54));
    EXPECT_TRUE(bar->itemBackgroundView->hidden());
    EXPECT_TRUE(bar->itemContainer->hidden());
    EXPECT_EQ(bar->barIconImageView->frame(), zui_rect(0, 0, 46, 46));
    EXPECT_EQ(bar->root_view_controller(), nullptr);
    EXPECT_TRUE(close_to(bar->emptyView1->center(), bar->center()));
    EXPECT_TRUE(close_to(icon(), zui_point(23, 113)));
}

// At most four buttons; the bind button, when shown, comes first.
TEST_F(ToolBar, ItemCapWithBindFirst) {
    struct row {
        std::vector<int> ids;
        bool bind;
        const char* shown;
        double container_w;
    };
    const row rows[] = {
        {{}, false, "", 0},
        {{1, 2, 3, 4, 5}, false, "exit call shop strategy", 240},
        {{1, 2, 3, 4, 5}, true, "bind exit call shop", 240},
        {{2, 5}, true, "bind call info", 180},
        {{5, 2}, false, "info call", 120},
        {{7, 0, 3, 9}, false, "shop", 60},
        {{6}, false, "bind", 60},
        {{2, 2, 2, 2, 2}, false, "call call call call", 240},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string("shown: ") + r.shown);
        bar->set_show_bind(r.bind);
        bar->set_show_items(r.ids);
        EXPECT_EQ(names(*bar), r.shown);
        EXPECT_EQ(bar->itemContainer->frame().w, r.container_w);
        EXPECT_EQ(bar->itemBackgroundViewOpenedFrame.w, r.container_w + 60);
        const int n = int(bar->itemsButtonAry.size());
        EXPECT_EQ(visible_lines(), n > 0 ? n - 1 : 0);
        int shown = 0;
        for (auto& b : bar->allItemsButtonDict) shown += b.second->hidden() ? 0 : 1;
        for (auto& b : bar->itemsButtonAry) EXPECT_FALSE(b->hidden());
        EXPECT_LE(shown, 4);
    }
    // Switching bind applies the stored list again.
    bar->set_show_bind(false);
    bar->set_show_items({3, 4, 5, 1});
    bar->set_show_bind(true);
    EXPECT_EQ(names(*bar), "bind shop strategy info");
    bar->set_show_bind(false);
    EXPECT_EQ(names(*bar), "shop strategy info exit");
}

// Unfolded on the left, the first item is nearest the icon; a tap on each
// button reaches the delegate in display order.
TEST_F(ToolBar, UnfoldedButtonsReportInDisplayOrder) {
    bar->set_show_bind(true);
    bar->set_show_items({5, 3, 1});
    toggle();
    ASSERT_STREQ(state_name(*bar), "unfolded");
    // c = 60 * 4 + 56.
    EXPECT_TRUE(close_to(bar->frame(), zui_rect(0, 90, 296, 46)));
    zui_point prev(0, 0);
    for (const char* id : {"tool_bar.bind", "tool_bar.info", "tool_bar.shop", "tool_bar.exit"}) {
        zui_point p;
        ASSERT_TRUE(d.center_of(id, p)) << id;
        EXPECT_GT(p.x, prev.x) << id;
        prev = p;
        d.tap(p);
    }
    EXPECT_EQ(events.log, (std::vector<std::string>{"bind", "info", "shop", "exit"}));
    EXPECT_STREQ(state_name(*bar), "unfolded") << "a button changes nothing in the window";
}

// An empty list unfolds to a window 56 wide with no buttons.
TEST_F(ToolBar, EmptyListUnfoldsToTheBareBar) {
    bar->set_show_items({});
    toggle();
    EXPECT_STREQ(state_name(*bar), "unfolded");
    EXPECT_TRUE(close_to(bar->frame(), zui_rect(0, 90, 56, 46)));
    EXPECT_TRUE(close_to(bar->itemBackgroundView->frame(), zui_rect(-4, -4, 60, 54)));
}

// Where a drag lets go decides the side: nearer the left, the left; a tie
// or nearer the right, the right. The height is kept inside the screen.
TEST_F(ToolBar, DragSnapsToTheNearerSideAndATieGoesRight) {
    struct row {
        zui_point by;      // user points
        zui_point centre;  // expected window centre (screen points)
    };
    const row rows[] = {
        {{136, 0}, {23, 113}},
        {{137, 0}, {297, 113}},  // centre 160: the tie
        {{138, 40}, {297, 153}},
        {{30, -200}, {23, 23}},
        {{60, 500}, {23, 457}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "by " << r.by.x << "," << r.by.y);
        bar->close_bar();
        bar->set_center({23, 113});
        bar->update_tool_bar_window_orientation(zui_orientation::portrait);
        const zui_point from = icon();
        d.drag(from, {from.x + r.by.x, from.y + r.by.y});
        EXPECT_TRUE(bar->fade_timer_held());
        EXPECT_EQ(bar->alpha(), 1.0f);
        d.advance(200);
        EXPECT_TRUE(close_to(bar->center(), r.centre));
        EXPECT_TRUE(close_to(bar->emptyView1->center(), r.centre)) << "the reference view follows the snap";
    }
    // Landscape right (user width 480): the window centre's y runs along the
    // user's horizontal axis; the tie (y = 240) goes to y = Sh - 23.
    d.screen().set_orientation(zui_orientation::landscape_right);
    d.settle();
    for (double dx : {216.0, 217.0}) {
        bar->close_bar();
        const zui_point from = icon();
        ASSERT_NEAR(from.x, 23, 1e-9);
        d.drag(from, {from.x + dx, from.y});
        d.advance(200);
        EXPECT_EQ(bar->center().y, dx == 216.0 ? 23 : Sh - 23) << dx;
    }
}

// In landscape a move of less than a point along the user's horizontal axis
// does not move the window that way; along the vertical it does.
TEST_F(ToolBar, LandscapeDragTruncatesTheHorizontalStep) {
    d.screen().set_orientation(zui_orientation::landscape_left);
    d.settle();
    const zui_point c0 = bar->center();
    const zui_point from = icon();
    d.down(from);
    d.move({from.x + 0.75, from.y + 0.5});
    EXPECT_TRUE(close_to(bar->center(), zui_point(c0.x + 0.5, c0.y)));
    d.move({from.x + 3.75, from.y + 0.5});
    EXPECT_TRUE(close_to(bar->center(), zui_point(c0.x + 0.5, c0.y - 3)));
    d.up({from.x + 3.75, from.y + 0.5});
    EXPECT_TRUE(bar->isMoved);
}

// A drag the system cancels stays where it was dragged, unsnapped and opaque.
TEST_F(ToolBar, CancelledDragStaysPutUntilALaterDragEnds) {
    const zui_point from = icon();
    d.down(from);
    d.move({100, 200});
    d.cancel();
    d.advance(6000);
    EXPECT_TRUE(close_to(bar->center(), zui_point(100, 200)));
    EXPECT_EQ(bar->alpha(), 1.0f);
    d.drag({100, 200}, {110, 200});
    d.advance(200);
    EXPECT_TRUE(close_to(bar->center(), zui_point(23, 200)));
}

// Rotations keep the icon's side and its height as fractions of what the
// user sees, from portrait and then on to the next orientation.
TEST_F(ToolBar, RotationKeepsSideAndRelativeHeight) {
    const zui_orientation all[] = {zui_orientation::portrait, zui_orientation::portrait_upside_down,
                                   zui_orientation::landscape_right, zui_orientation::landscape_left};
    for (bool left : {true, false})
        for (double p : {0.25, 0.6})
            for (zui_orientation first : all)
                for (zui_orientation second : all) {
                    if (first == second) continue;
                    SCOPED_TRACE(testing::Message() << (left ? "left " : "right ") << p << " to " << int(first)
                                                    << " then " << int(second));
                    d.screen().set_orientation(zui_orientation::portrait);
                    d.settle();
                    bar->close_bar();
                    // Place it by a drag: the snap picks the side.
                    const zui_point from = icon();
                    d.drag(from, {left ? 40.0 : 280.0, Sh * p});
                    d.advance(200);
                    for (zui_orientation o : {first, second}) {
                        d.screen().set_orientation(o);
                        d.settle();
                        const zui_size u = d.screen().current_size();
                        const zui_point at = icon();
                        EXPECT_NEAR(at.x, left ? 23 : u.w - 23, 1e-3) << int(o);
                        EXPECT_NEAR(at.y, u.h * p, 1e-3) << int(o);
                        EXPECT_TRUE(close_to(bar->emptyView1->center(), bar->center()));
                        EXPECT_EQ(bar->emptyView1->transform(), bar->transform());
                    }
                }
}

// Rotating from portrait, left 25 % down, to landscape left: the user's left
// edge, 25 % down, with the window turned a three-quarter turn.
TEST_F(ToolBar, PortraitToLandscapeLeft) {
    bar->set_center({23, 120});
    bar->update_tool_bar_window_orientation(zui_orientation::portrait);
    d.screen().set_orientation(zui_orientation::landscape_left);
    d.settle();
    EXPECT_EQ(bar->transform(), zui_transform::rotation(3 * M_PI / 2));
    EXPECT_TRUE(close_to(bar->center(), zui_point(80, 457)));
    EXPECT_TRUE(close_to(icon(), zui_point(23, 80)));
}

// A resized screen (a desktop window) keeps the icon on its side at the same
// relative height, in either orientation; an open bar folds.
TEST_F(ToolBar, ResizedScreenKeepsSideAndRelativeHeight) {
    for (zui_orientation o : {zui_orientation::portrait, zui_orientation::landscape_left})
        for (bool left : {true, false}) {
            SCOPED_TRACE(testing::Message() << int(o) << (left ? " left" : " right"));
            d.screen().set_size(zui_size(Sw, Sh));
            d.screen().set_orientation(o);
            d.settle();
            bar->close_bar();
            const zui_size u = d.screen().current_size();
            const zui_point from = icon();
            d.drag(from, {left ? 40.0 : u.w - 40, u.h * 0.4});
            d.advance(200);
            toggle();
            ASSERT_STREQ(state_name(*bar), "unfolded");
            for (zui_size size : {zui_size(640, 960), zui_size(240, 400)}) {
                d.screen().set_size(size);
                d.settle();
                EXPECT_STREQ(state_name(*bar), "folded");
                const zui_size now = d.screen().current_size();
                EXPECT_TRUE(close_to(icon(), zui_point(left ? 23 : now.w - 23, now.h * 0.4)));
            }
        }
}

struct fold_case {
    bool left;
    zui_orientation o;
};
void PrintTo(const fold_case& c, std::ostream* os) { *os << (c.left ? "left" : "right") << " in " << int(c.o); }

class ToolBarFold : public ToolBar, public ::testing::WithParamInterface<fold_case> {
protected:
    void place() {
        d.screen().set_orientation(GetParam().o);
        d.settle();
        if (!GetParam().left) {
            const zui_point from = icon();
            const zui_size u = d.screen().current_size();
            d.drag(from, {u.w - 40, from.y});
            d.advance(200);
        }
        ASSERT_NEAR(icon().x, GetParam().left ? 23 : d.screen().current_size().w - 23, 1e-9);
    }
};

// The whole cycle: unfolding's three stages, the unfolded window around the
// icon, folding back to the same place.
TEST_P(ToolBarFold, UnfoldAndFoldAroundTheIcon) {
    place();
    const zui_point at = icon();
    const zui_rect folded = bar->frame();
    d.tap(at);
    EXPECT_STREQ(state_name(*bar), "moving");
    EXPECT_FALSE(bar->itemBackgroundView->hidden());
    EXPECT_EQ(bar->itemBackgroundView->transform(), zui_transform::scale(1.1, 1.1));
    EXPECT_TRUE(bar->close_bar_timer_running());
    d.advance(400);
    EXPECT_EQ(bar->itemBackgroundView->transform(), zui_transform::identity());
    d.advance(150);
    EXPECT_STREQ(state_name(*bar), "moving");
    d.advance(300);
    ASSERT_STREQ(state_name(*bar), "unfolded");
    EXPECT_FALSE(bar->itemContainer->hidden());
    EXPECT_TRUE(close_to(icon(), at)) << "the icon stays where it was";
    EXPECT_TRUE(close_to(zui_point(bar->bounds().w, bar->bounds().h), zui_point(236, 46)));
    EXPECT_TRUE(close_to(bar->itemBackgroundView->frame(), GetParam().left ? zui_rect(-4, -4, 240, 54) : zui_rect(0, -4, 240, 54)));
    // The first item is the one nearest the icon.
    zui_point exit, info;
    ASSERT_TRUE(d.center_of("tool_bar.exit", exit));
    ASSERT_TRUE(d.center_of("tool_bar.info", info));
    EXPECT_LT(std::hypot(exit.x - at.x, exit.y - at.y), std::hypot(info.x - at.x, info.y - at.y));
    EXPECT_EQ(bar->alpha(), 1.0f) << "unfolding starts no fade";

    d.tap(at);
    EXPECT_STREQ(state_name(*bar), "moving");
    EXPECT_TRUE(bar->itemContainer->hidden());
    EXPECT_TRUE(bar->fade_timer_held());
    d.advance(300);
    ASSERT_STREQ(state_name(*bar), "folded");
    EXPECT_TRUE(close_to(bar->frame(), folded));
    EXPECT_TRUE(close_to(icon(), at));
    EXPECT_FALSE(bar->itemBackgroundView->hidden()) << "the small background stays behind the icon";
    EXPECT_EQ(bar->itemBackgroundView->transform(), zui_transform::scale(0.4, 0.4));
    EXPECT_TRUE(close_to(bar->itemBackgroundView->center(), zui_point(23, 23)));
    d.advance(5000);
    EXPECT_EQ(bar->alpha(), tool_bar_window::faded_alpha);
}

// Ten seconds after unfolding the bar folds by itself.
TEST_P(ToolBarFold, AutoFoldAfterTenSeconds) {
    place();
    const zui_rect folded = bar->frame();
    toggle();
    ASSERT_STREQ(state_name(*bar), "unfolded");
    d.advance(8999);
    EXPECT_STREQ(state_name(*bar), "unfolded");
    d.advance(2);
    EXPECT_STREQ(state_name(*bar), "moving");
    d.advance(300);
    EXPECT_STREQ(state_name(*bar), "folded");
    EXPECT_TRUE(close_to(bar->frame(), folded));
}

// A stage whose animation is taken away lands in the state its sequence was
// heading for, at once; the bar then folds and unfolds as before.
TEST_P(ToolBarFold, InterruptedStagesSettleInTheirTargetState) {
    place();
    const zui_point at = icon();
    const zui_rect folded = bar->frame();
    for (int ms : {100, 450, 700}) {
        SCOPED_TRACE(testing::Message() << "unfolding cut at " << ms << " ms");
        d.tap(at);
        d.advance(ms);
        ASSERT_STREQ(state_name(*bar), "moving");
        d.screen().remove_all_animations(bar->itemBackgroundView.get());
        d.settle();
        EXPECT_STREQ(state_name(*bar), "unfolded");
        EXPECT_FALSE(bar->itemContainer->hidden());
        EXPECT_TRUE(close_to(zui_point(bar->bounds().w, bar->bounds().h), zui_point(236, 46)));
        EXPECT_EQ(bar->itemBackgroundView->transform(), zui_transform::identity());
        EXPECT_TRUE(close_to(icon(), at));
        d.advance(1000);
        EXPECT_STREQ(state_name(*bar), "unfolded");

        for (int fold_ms : {100, 250}) {
            SCOPED_TRACE(testing::Message() << "folding cut at " << fold_ms << " ms");
            if (fold_ms == 250) toggle();  // unfold again
            ASSERT_STREQ(state_name(*bar), "unfolded");
            d.tap(at);
            d.advance(fold_ms);
            ASSERT_STREQ(state_name(*bar), "moving");
            d.screen().remove_all_animations(bar->itemBackgroundView.get());
            d.settle();
            EXPECT_STREQ(state_name(*bar), "folded");
            EXPECT_TRUE(close_to(bar->frame(), folded));
            EXPECT_TRUE(close_to(icon(), at));
            EXPECT_EQ(bar->itemBackgroundView->transform(), zui_transform::scale(0.4, 0.4));
            d.advance(1000);
            EXPECT_STREQ(state_name(*bar), "folded");
        }
    }
    // Still alive: it drags and unfolds.
    toggle();
    EXPECT_STREQ(state_name(*bar), "unfolded");
}

// A tap while an animation runs does not turn it round: the sequence ends
// where it was going, and the next tap works.
TEST_P(ToolBarFold, TapDuringAnimation) {
    place();
    const zui_point at = icon();
    d.tap(at);
    d.advance(200);
    d.tap(at);
    EXPECT_STREQ(state_name(*bar), "moving");
    d.advance(1000);
    EXPECT_STREQ(state_name(*bar), "unfolded");
    d.tap(at);
    d.advance(100);
    d.tap(at);
    d.advance(1000);
    EXPECT_STREQ(state_name(*bar), "folded");
    toggle();
    EXPECT_STREQ(state_name(*bar), "unfolded");
}

// A drag while an animation runs does not move the window; the sequence
// still ends in its state.
TEST_P(ToolBarFold, DragDuringAnimation) {
    place();
    const zui_point at = icon();
    const zui_rect folded = bar->frame();
    d.tap(at);
    d.advance(200);
    const zui_rect moving = bar->frame();
    d.drag(at, {at.x + 60, at.y + 80});
    EXPECT_TRUE(close_to(bar->frame(), moving));
    d.advance(1000);
    EXPECT_STREQ(state_name(*bar), "unfolded");
    d.drag(at, {at.x + 60, at.y + 80});
    EXPECT_STREQ(state_name(*bar), "unfolded") << "no drag while unfolded";
    d.tap(at);
    d.advance(150);
    d.drag(at, {at.x + 60, at.y + 80});
    d.advance(1000);
    EXPECT_STREQ(state_name(*bar), "folded");
    EXPECT_TRUE(close_to(bar->frame(), folded));
    d.drag(at, {at.x, at.y + 80});
    d.advance(200);
    EXPECT_TRUE(close_to(icon(), zui_point(at.x, at.y + 80))) << "folded again, it drags";
}

// A rotation while an animation runs folds the bar at once; nothing of the
// cut sequence comes back, and the bar works in the new orientation.
TEST_P(ToolBarFold, RotationDuringAnimation) {
    place();
    const zui_point at = icon();
    d.tap(at);
    d.advance(500);
    const zui_orientation next = GetParam().o == zui_orientation::portrait ? zui_orientation::landscape_right
                                                                           : zui_orientation::portrait;
    d.screen().set_orientation(next);
    d.settle();
    EXPECT_STREQ(state_name(*bar), "folded");
    EXPECT_TRUE(bar->itemBackgroundView->hidden());
    EXPECT_TRUE(close_to(zui_point(bar->bounds().w, bar->bounds().h), zui_point(46, 46)));
    d.advance(2000);
    EXPECT_STREQ(state_name(*bar), "folded");
    const zui_point now = icon();
    const zui_size u = d.screen().current_size();
    EXPECT_NEAR(now.x, GetParam().left ? 23 : u.w - 23, 1e-3);
    toggle();
    EXPECT_STREQ(state_name(*bar), "unfolded");
    EXPECT_TRUE(close_to(icon(), now));
    // And during folding.
    d.tap(now);
    d.advance(100);
    d.screen().set_orientation(GetParam().o);
    d.settle();
    d.advance(1000);
    EXPECT_STREQ(state_name(*bar), "folded");
    toggle();
    EXPECT_STREQ(state_name(*bar), "unfolded");
}

INSTANTIATE_TEST_SUITE_P(Sides, ToolBarFold,
                         ::testing::Values(fold_case{true, zui_orientation::portrait},
                                           fold_case{false, zui_orientation::portrait},
                                           fold_case{true, zui_orientation::landscape_left},
                                           fold_case{false, zui_orientation::landscape_right},
                                           fold_case{false, zui_orientation::portrait_upside_down}),
                         [](const ::testing::TestParamInfo<fold_case>& i) {
                             return std::string(i.param.left ? "left_" : "right_") + std::to_string(int(i.param.o));
                         });

// The fade: started by show, a drag's end and folding; stopped (alpha 1) by
// every touch and by hide; show on a faded window does not restart it.
TEST_F(ToolBar, FadeTimer) {
    EXPECT_TRUE(bar->fade_timer_held());
    d.advance(4999);
    EXPECT_EQ(bar->alpha(), 1.0f);
    d.advance(1);
    EXPECT_EQ(bar->alpha(), tool_bar_window::faded_alpha);
    bar->show();
    d.advance(10000);
    EXPECT_EQ(bar->alpha(), tool_bar_window::faded_alpha);
    // A touch makes it opaque; a tap that unfolds starts no new fade.
    d.tap(icon());
    EXPECT_EQ(bar->alpha(), 1.0f);
    EXPECT_FALSE(bar->fade_timer_held());
    d.advance(1000);
    ASSERT_STREQ(state_name(*bar), "unfolded");
    // A tap on the bar outside the buttons: nothing folds, nothing fades.
    zui_point exit;
    ASSERT_TRUE(d.center_of("tool_bar.exit", exit));
    d.tap(zui_point(exit.x + 30, exit.y + 20));
    d.advance(6000);
    EXPECT_STREQ(state_name(*bar), "unfolded");
    EXPECT_EQ(bar->alpha(), 1.0f);
    EXPECT_TRUE(events.log.empty());
    // hide stops a running fade.
    bar->close_bar();
    bar->show();
    EXPECT_TRUE(bar->fade_timer_held());
    bar->hide();
    EXPECT_FALSE(bar->fade_timer_held());
    d.advance(6000);
    EXPECT_EQ(bar->alpha(), 1.0f);
    EXPECT_FALSE(bar->is_show());
}

// set_show_items and close_bar fold an open bar at once.
TEST_F(ToolBar, OwnerFoldsAtOnce) {
    toggle();
    ASSERT_STREQ(state_name(*bar), "unfolded");
    bar->set_show_items({3});
    EXPECT_STREQ(state_name(*bar), "folded");
    EXPECT_TRUE(close_to(bar->frame(), zui_rect(0, 90, 46, 46)));
    EXPECT_TRUE(bar->itemBackgroundView->hidden());
    toggle();
    EXPECT_TRUE(close_to(bar->frame(), zui_rect(0, 90, 116, 46)));
    bar->close_bar();
    EXPECT_STREQ(state_name(*bar), "folded");
    EXPECT_TRUE(close_to(bar->frame(), zui_rect(0, 90, 46, 46)));
    d.advance(20000);
    EXPECT_STREQ(state_name(*bar), "folded");
}

// Without its artwork the icon is missing, and a tap cannot unfold the bar.
TEST(ToolBarArtwork, MissingIconCannotUnfold) {
    vtest::temp_dir empty;
    view_util::set_resource_path(empty.file("none"));
    zui_driver d(zui_size(Sw, Sh));
    auto bar = tool_bar_window::create();
    bar->show();
    d.settle();
    EXPECT_EQ(bar->barIconImageView, nullptr);
    EXPECT_EQ(d.screen().window_at({23, 113}), bar.get());
    d.tap(zui_point(23, 113));
    d.advance(1000);
    EXPECT_STREQ(state_name(*bar), "folded");
    view_util::set_resource_path(vtest::source_dir() + "/resource");
}

// ---------------------------------------------------------------- the controller's windows

class recording_delegate : public tool_bar_controller_delegate {
public:
    std::vector<std::string> log;
    void tool_bar_exit_process() override { log.push_back("exit"); }
    void tool_bar_bind_process() override { log.push_back("bind"); }
};

TEST(ToolBarViews, ControllerDrivesTheZuiWindows) {
    view_util::set_resource_path(vtest::source_dir() + "/resource");
    acct_log_set_sink([](const std::string&) {});
    web_navigation_policy::shared().set_hosts({"uc.example.test", "shop.example.test"});
    zui_driver d(zui_size(Sw, Sh));
    tool_bar_controller::environment env;
    env.queue = &d.queue();
    env.usercenter_web_url = "https://uc.example.test";
    env.shop_web_url = "https://shop.example.test";
    env.make_views = [](tool_bar_controller* c) { return zui_tool_bar_views::make(c); };
    tool_bar_controller c(env);
    recording_delegate game;
    c.setDelegate(&game);
    auto* views = dynamic_cast<zui_tool_bar_views*>(c.views());
    ASSERT_NE(views, nullptr);
    tool_bar_window* bar = views->tool_bar();
    EXPECT_EQ(bar->level(), 1);
    EXPECT_EQ(views->web()->level(), 10);
    EXPECT_FALSE(bar->is_show());
    EXPECT_TRUE(views->web()->hidden());

    c.show_tool_bar();
    d.settle();
    EXPECT_TRUE(bar->is_show());
    c.process_show_items({"031", "020", "051"});
    EXPECT_EQ(names(*bar), "shop call info");
    c.set_show_bind(true);
    EXPECT_EQ(names(*bar), "bind shop call info");

    auto unfold = [&] {
        zui_point p;
        ASSERT_TRUE(d.center_of("tool_bar.icon", p));
        d.tap(p);
        d.advance(1000);
        ASSERT_STREQ(state_name(*bar), "unfolded");
    };
    unfold();
    d.tap("tool_bar.bind");
    EXPECT_STREQ(state_name(*bar), "unfolded");
    EXPECT_TRUE(d.tap("tool_bar.exit") == false) << "exit is not shown";
    // A closed item: the alert, nothing else.
    d.tap("tool_bar.call");
    ASSERT_EQ(zui_alert::showing().size(), 1u);
    EXPECT_EQ(zui_alert::showing()[0]->message(), tool_bar_controller::unopened_message);
    EXPECT_TRUE(views->web()->hidden());
    d.tap("alert.button.0");
    // An open one: the web window with the page, the tool bar folded and hidden.
    d.tap("tool_bar.shop");
    EXPECT_FALSE(views->web()->hidden());
    EXPECT_TRUE(views->web()->is_key_window());
    EXPECT_FALSE(bar->is_show());
    EXPECT_STREQ(state_name(*bar), "folded");
    auto* page = dynamic_cast<web_recording_surface*>(views->web()->webView->surface());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->current_url().rfind("https://shop.example.test", 0), 0u) << page->current_url();
    // Closing the web window brings the tool bar back.
    d.tap("web.close");
    EXPECT_TRUE(views->web()->hidden());
    EXPECT_TRUE(bar->is_show());
    EXPECT_EQ(game.log, (std::vector<std::string>{"bind"}));

    // The customer-service window: one page however often it is asked for.
    c.show_alone_customer_service_view();
    c.show_alone_customer_service_view();
    d.settle();
    ASSERT_NE(views->customer_window(), nullptr);
    EXPECT_EQ(views->customer_window()->level(), 11);
    EXPECT_FALSE(views->customer_window()->hidden());
    EXPECT_EQ(views->customer_container()->subviews().size(), 1u);
    d.tap("web_view1.close");
    EXPECT_TRUE(views->customer_window()->hidden());
    EXPECT_TRUE(views->customer_container()->subviews().empty());
    EXPECT_FALSE(c.customer_service_open());

    // hide_tool_bar folds and hides.
    unfold();
    c.hide_tool_bar();
    EXPECT_FALSE(bar->is_show());
    EXPECT_STREQ(state_name(*bar), "folded");
    acct_log_set_sink({});
}

TEST(ToolBarViews, NoScreenNoViews) {
    EXPECT_EQ(zui_screen::current(), nullptr);
    EXPECT_EQ(zui_tool_bar_views::make(nullptr), nullptr);
}

}  // namespace
