// The web windows on the recording web surface: the panel arrangement on
// phones in both orientations and on tablets, the item bars' positions, the
// spinner (also stopped by a failed load), the navigation rule, the buttons'
// events and web_view1's layout and close.
#include <gtest/gtest.h>

#include "platform/zor_service_log.h"
#include "services/acctkit/ui/view_util.h"
#include "services/acctkit/ui/web_window.h"
#include "services/acctkit/ui/zui_driver.h"
#include "testkit.h"

namespace {

// Implements both delegate interfaces and turns each callback into a fixed tag in one shared
// vector, so a test can check the kinds of events and their order with a single comparison.
class recorder : public web_window_event_delegate, public web_view_event_delegate {
public:
    // Tags in the order the callbacks arrived; tests compare the whole vector, so an extra or
    // repeated callback fails them.
    std::vector<std::string> log;
    void web_window_close_click() override { log.push_back("close"); }
    void web_window_call_click() override { log.push_back("call"); }
    void web_window_shop_click() override { log.push_back("shop"); }
    void web_window_strategy_click() override { log.push_back("strategy"); }
    void web_window_info_click() override { log.push_back("info"); }
    void web_view1_closed() override { log.push_back("closed"); }
};

class WebWindow : public ::testing::Test {
protected:
    // Runs before every test: resources come from the source tree, navigation is limited to two
    // hosts, and log lines are collected into logs.
    void SetUp() override {
        view_util::set_resource_path(vtest::source_dir() + "/resource");
        web_navigation_policy::shared().set_hosts({"uc.example.test", "127.0.0.1"});
        // The sink captures this, so TearDown replaces it with an empty one and the sink does not
        // outlive the fixture.
        acct_log_set_sink([this](const std::string& line) { logs.push_back(line); });
    }
    void TearDown() override { acct_log_set_sink({}); }
    // The window on a phone (portrait 320 x 480) following every orientation.
    std::shared_ptr<web_window> make(zui_driver& d) {
        // The supported orientations below leave out upside down, so only the two landscape turns
        // rotate the window's views.
        auto w = web_window::create();
        auto vc = std::make_shared<InfoOrientationViewController>(acct_properties{
            {"UISupportedInterfaceOrientations",
             "UIInterfaceOrientationPortrait UIInterfaceOrientationLandscapeLeft UIInterfaceOrientationLandscapeRight"}});
        // The controller's view is the window's bgView, so a turn swaps bgView's bounds (480 x 320
        // in the landscape test).
        vc->set_view(w->bgView);
        w->controller = vc;
        w->set_root_view_controller(vc);
        // A plain pointer to the fixture's recorder; the fixture outlives every window a test
        // makes.
        w->event_delegate = &events;
        w->show();
        // settle runs the pending layout, so callers read final frames.
        d.settle();
        return w;
    }
    web_recording_surface* surface(web_window& w) {
        // Null when the web view's surface is not the recording one; callers ASSERT on it before
        // using it.
        return dynamic_cast<web_recording_surface*>(w.webView->surface());
    }
    recorder events;
    std::vector<std::string> logs;
};

TEST_F(WebWindow, PortraitPhoneArrangement) {
    zui_driver d(zui_size(320, 480));
    auto w = make(d);
    EXPECT_EQ(w->level(), 10);
    EXPECT_EQ(w->frame(), zui_rect(0, 0, 320, 480));
    // The panel is inset 9 points on each side and 18 above and below: 320 - 18 = 302 and 480 - 36
    // = 444.
    EXPECT_EQ(w->mainContainer->frame(), zui_rect(9, 18, 302, 444));
    EXPECT_EQ(w->topBar->frame(), zui_rect(0, 0, 302, 56));
    // The top bar's background covers only the lower half of the 56-point bar.
    EXPECT_EQ(w->topBarBg->frame(), zui_rect(0, 28, 302, 28));
    EXPECT_EQ(w->topCloseButton->center(), zui_point(302 - 28, 28));
    EXPECT_EQ(w->topBarIcon->center(), zui_point(40 + 16, 28));  // the icon is 80 wide
    // Height 444 - 56 - 27 = 361, so the web view ends at 417, inside the upper 27 points of the
    // bottom bar (390 to 444).
    EXPECT_EQ(w->webView->frame(), zui_rect(0, 56, 302, 444 - 56 - 27));
    EXPECT_EQ(w->webView->bounds().origin(), zui_point(0, 0));
    // y = 444 - 54: the bottom bar sits on the panel's bottom edge.
    EXPECT_EQ(w->bottomBar->frame(), zui_rect(0, 390, 302, 54));
    EXPECT_EQ(w->bottomBarIcon->center(), zui_point(302 - 27, 27));
    EXPECT_FALSE(w->topBar->hidden());
    EXPECT_TRUE(w->leftBar->hidden());
    EXPECT_TRUE(w->rightBar->hidden());
}

// Items 2 and 5 (and 5, 2) show call and info, call first, with one line.
TEST_F(WebWindow, ItemBarsPlaceTheVisibleButtonsInTheirFixedOrder) {
    zui_driver d(zui_size(320, 480));
    auto w = make(d);
    // The same expectations hold for all three lists: the order of the ids does not matter, and
    // ids 1 and 6 change nothing here.
    for (const std::vector<int>& ids : {std::vector<int>{2, 5}, std::vector<int>{5, 2}, std::vector<int>{1, 2, 5, 6}}) {
        w->set_show_items(ids);
        const double bw = w->bottomBar->bounds().w;
        auto call = w->allBottomButtonButtonDict[2], info = w->allBottomButtonButtonDict[5];
        EXPECT_FALSE(call->hidden());
        EXPECT_FALSE(info->hidden());
        EXPECT_TRUE(w->allBottomButtonButtonDict[3]->hidden());
        // Buttons are placed leftward from the bar's right end, 60 points apart: call at bw - 84,
        // info at bw - 144.
        EXPECT_EQ(call->center(), zui_point(bw - 84, 27));
        EXPECT_EQ(info->center(), zui_point(bw - 144, 27));
        int lines = 0;
        for (auto& l : w->bottomItemsLineAry) lines += l->hidden() ? 0 : 1;
        EXPECT_EQ(lines, 1);
        // bw - 294 + 180 = bw - 114, midway between call (bw - 84) and info (bw - 144).
        EXPECT_EQ(w->bottomItemsLineAry[0]->center(), zui_point(bw - 294 + 180, 27));
        // The right bar: y0 = trunc(302 - 266) = 36; the first button 50 above the icon.
        auto rcall = w->allRightButtonButtonDict[2], rinfo = w->allRightButtonButtonDict[5];
        // 4 * 54 + 36 - 27 = 225 for call, and 171 for info below; the line at 198 lies halfway
        // between them.
        EXPECT_EQ(rcall->center(), zui_point(27, 4 * 54 + 36 - 27));
        EXPECT_EQ(rinfo->center(), zui_point(27, 3 * 54 + 36 - 27));
        EXPECT_EQ(w->rightItemsLineAry[0]->center(), zui_point(27, 3 * 54 + 36));
    }
    // x = 480 - 36 - 54 = 390 and height 302: in portrait the right bar already has its place at
    // the right end of the 444-wide landscape panel.
    EXPECT_EQ(w->rightBar->frame(), zui_rect(480 - 36 - 54, 0, 54, 302));
    // All four.
    w->set_show_items({2, 3, 4, 5});
    const double bw = w->bottomBar->bounds().w;
    // With four items info is fourth from the right: bw - 84 - 180 = bw - 264, three 60-point
    // steps beyond call.
    EXPECT_EQ(w->allBottomButtonButtonDict[5]->center(), zui_point(bw - 84 - 180, 27));
    int lines = 0;
    // Four buttons in the right bar need three separating lines.
    for (auto& l : w->rightItemsLineAry) lines += l->hidden() ? 0 : 1;
    EXPECT_EQ(lines, 3);
}

TEST_F(WebWindow, LandscapePhoneUsesSideBarsAndPortraitBringsTheOthersBack) {
    zui_driver d(zui_size(320, 480));
    auto w = make(d);
    d.screen().set_orientation(zui_orientation::landscape_left);
    // The orientation change is applied only when the driver settles.
    d.settle();
    EXPECT_EQ(w->bgView->bounds().size(), zui_size(480, 320));
    // The insets swap in landscape: 18 left and right, 9 top and bottom.
    EXPECT_EQ(w->mainContainer->frame(), zui_rect(18, 9, 444, 302));
    EXPECT_TRUE(w->topBar->hidden());
    EXPECT_TRUE(w->bottomBar->hidden());
    EXPECT_FALSE(w->leftBar->hidden());
    EXPECT_FALSE(w->rightBar->hidden());
    EXPECT_EQ(w->leftBar->frame(), zui_rect(0, 0, 65, 302));
    EXPECT_EQ(w->rightBar->frame().max_x(), w->mainContainer->frame().w) << "flush with the panel's right end";
    // Between the bars: x = 65, width 444 - 65 - 54 = 325.
    EXPECT_EQ(w->webView->frame(), zui_rect(65, 0, 444 - 65 - 54, 302));
    // The right bar's close button is reachable where the user sees it.
    ASSERT_TRUE(d.tap("web.right_close"));
    EXPECT_EQ(events.log, (std::vector<std::string>{"close"}));

    d.screen().set_orientation(zui_orientation::portrait);
    d.settle();
    EXPECT_FALSE(w->topBar->hidden());
    EXPECT_FALSE(w->bottomBar->hidden());
    EXPECT_TRUE(w->leftBar->hidden());
    // The same 361-point height as in PortraitPhoneArrangement: returning to portrait restores the
    // portrait layout.
    EXPECT_EQ(w->webView->frame(), zui_rect(0, 56, 302, 361));
}

TEST_F(WebWindow, TabletKeepsThePortraitArrangementInLandscape) {
    zui_driver d(zui_size(768, 1024));
    // The idiom is set before make, so the window is built as a tablet window.
    d.screen().set_idiom(zui_idiom::pad);
    auto w = make(d);
    d.screen().set_orientation(zui_orientation::landscape_right);
    d.settle();
    // 1024 - 36 = 988 and 768 - 18 = 750: the landscape insets apply, but unlike the phone the top
    // and bottom bars stay.
    EXPECT_EQ(w->mainContainer->frame(), zui_rect(18, 9, 1024 - 36, 768 - 18));
    EXPECT_FALSE(w->topBar->hidden());
    EXPECT_FALSE(w->bottomBar->hidden());
    EXPECT_TRUE(w->leftBar->hidden());
    // 750 - 56 - 27 = 667, with the same top-bar and bottom-bar overlap as in portrait.
    EXPECT_EQ(w->webView->frame(), zui_rect(0, 56, 988, 750 - 56 - 27));
}

TEST_F(WebWindow, SpinnerTurnsWhileLoadingAndStopsOnFinishAndOnFailure) {
    zui_driver d(zui_size(320, 480));
    auto w = make(d);
    web_recording_surface* page = surface(*w);
    ASSERT_TRUE(page);
    w->to_web("https://uc.example.test/center?token=abc");
    // The recording surface logs each call as text; the trailing 20000 is passed along with every
    // load in these tests.
    EXPECT_EQ(page->calls().back(), "load https://uc.example.test/center?token=abc 20000");
    EXPECT_TRUE(page->visible());
    // In window points: the panel's (9, 18) plus the web view's offset of 56, with the same size
    // as the web view's frame.
    EXPECT_EQ(page->rect(), zui_rect(9, 18 + 56, 302, 361));
    page->start();
    EXPECT_TRUE(w->topLoadingComponent->is_animating());
    EXPECT_FALSE(w->topLoadingComponent->hidden());
    // Only the spinner in the visible bar turns; in portrait that is the top one.
    EXPECT_FALSE(w->leftLoadingComponent->is_animating()) << "the left bar is hidden in portrait";
    page->finish();
    EXPECT_FALSE(w->topLoadingComponent->is_animating());
    EXPECT_TRUE(w->topLoadingComponent->hidden());
    // A failed load stops it as well.
    w->to_web("https://uc.example.test/shop");
    page->start();
    EXPECT_TRUE(w->topLoadingComponent->is_animating());
    page->fail("timed out");
    EXPECT_FALSE(w->topLoadingComponent->is_animating());
    // clear replaces the page with a minimal HTML document rather than a URL load.
    w->clear();
    EXPECT_EQ(page->calls().back(), "html <html></html>");
}

TEST_F(WebWindow, RefusedAddressesAreNotLoaded) {
    zui_driver d(zui_size(320, 480));
    auto w = make(d);
    web_recording_surface* page = surface(*w);
    // Every refused address must leave the call count at this value.
    const size_t before = page->calls().size();
    for (const char* url : {"http://uc.example.test/center", "file:///etc/passwd", "https://evil.example.test/",
                            "https://user:pw@uc.example.test/", "javascript:alert(1)", "https://uc.example.test\\@x/",
                            "ftp://uc.example.test/"}) {
        // Cleared on each pass so that logs[0] is this address's line.
        logs.clear();
        w->to_web(url);
        EXPECT_EQ(page->calls().size(), before) << url;
        EXPECT_FALSE(w->topLoadingComponent->is_animating()) << url;
        // ASSERT stops the test before logs[0] is read from an empty vector.
        ASSERT_FALSE(logs.empty()) << url;
        EXPECT_NE(logs[0].find("refused"), std::string::npos) << logs[0];
    }
    // Loopback over plain http only when listed (the tests' servers).
    w->to_web("http://127.0.0.1:8080/page");
    EXPECT_EQ(page->calls().back(), "load http://127.0.0.1:8080/page 20000");
    // localhost is not on the host list, so it is refused even though it names the loopback.
    EXPECT_FALSE(web_navigation_policy::shared().allowed("http://localhost/"));
    // Scheme and host match without regard to case, and an explicit 443 on https still matches the
    // listed host.
    EXPECT_TRUE(web_navigation_policy::shared().allowed("HTTPS://UC.Example.Test:443/x"));
}

TEST_F(WebWindow, ButtonsReportToTheDelegateAndWithoutOneNothingHappens) {
    zui_driver d(zui_size(320, 480));
    auto w = make(d);
    // All four items are shown, so every bottom button is visible and tappable by id.
    w->set_show_items({2, 3, 4, 5});
    for (const char* id : {"web.bottom.call", "web.bottom.shop", "web.bottom.strategy", "web.bottom.info", "web.close"})
        ASSERT_TRUE(d.tap(id)) << id;
    // One tag per tap, in tap order.
    EXPECT_EQ(events.log, (std::vector<std::string>{"call", "shop", "strategy", "info", "close"}));
    // The backdrop takes touches outside the panel.
    EXPECT_TRUE(d.tap(zui_point(3, 3)));
    // Without a delegate a tap is still taken, but nothing is recorded, so the log keeps its 5
    // entries.
    w->event_delegate = nullptr;
    EXPECT_TRUE(d.tap("web.bottom.call"));
    EXPECT_EQ(events.log.size(), 5u);
}

TEST_F(WebWindow, WebView1LaysOutKeepsItOnAZeroFrameAndCloses) {
    zui_driver d(zui_size(320, 480));
    auto host = std::make_shared<zui_window>(d.screen().bounds());
    host->set_level(11);
    host->show();
    auto v = web_view1::create();
    // The default frame is 200 x 200: a 40-point top bar, and the web view takes the remaining
    // 160.
    EXPECT_EQ(v->frame(), zui_rect(0, 0, 200, 200));
    EXPECT_EQ(v->topBarView->frame(), zui_rect(0, 0, 200, 40));
    EXPECT_EQ(v->pwebView->frame(), zui_rect(0, 40, 200, 160));
    // setFrame lays the children out again for the new size.
    v->setFrame({0, 0, 320, 480});
    const zui_size cb = v->closeButton->frame().size();
    EXPECT_EQ(v->topBarView->frame(), zui_rect(0, 0, 320, 40));
    // The close button's centre lies one button width in from the right edge and one button height
    // down.
    EXPECT_EQ(v->closeButton->center(), zui_point(320 - cb.w, cb.h));
    EXPECT_EQ(v->pwebView->frame(), zui_rect(0, 40, 320, 440));
    // A zero width is stored in the frame, but the children keep the previous 320-wide layout.
    v->setFrame({0, 0, 0, 480});
    EXPECT_EQ(v->frame().w, 0);
    EXPECT_EQ(v->pwebView->frame(), zui_rect(0, 40, 320, 440)) << "a zero-width frame keeps the children";
    v->setFrame({0, 0, 320, 480});
    v->delegate = &events;
    // Added to a shown window so the driver can find and tap its close button, and closing has a
    // superview to leave.
    host->add_subview(v);
    v->open("https://uc.example.test/terms");
    auto* page = dynamic_cast<web_recording_surface*>(v->pwebView->surface());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->current_url(), "https://uc.example.test/terms");
    ASSERT_TRUE(d.tap("web_view1.close"));
    EXPECT_EQ(events.log, (std::vector<std::string>{"closed"}));
    // Closing both tells the delegate and removes the view from the host window.
    EXPECT_EQ(v->superview(), nullptr);
}

}  // namespace
