/*
 * Builds the account client's web page window: a panel on a dimmed backdrop, with bars around a
 * web_page_view that wraps a web_surface. The constructor creates both the portrait bars (top and
 * bottom) and the landscape phone bars (left and right). onLayout, driven by WebBgView's layout or
 * by update_web_window_orientation, sizes the panel for the given width and height and shows one
 * pair of bars or the other. set_show_items picks which tool buttons and separators show, in both
 * tool bars at once. Load events flow from the surface through web_page_view to the window's
 * spinners, and button taps go to event_delegate.
 */
#include "services/acctkit/ui/web_window.h"

#include <cmath>

#include "platform/zor_service_log.h"
#include "services/acctkit/ui/view_util.h"
#include "services/acctkit/ui/zui_canvas.h"
#include "services/acctkit/ui/zui_screen.h"

namespace {

const zui_color k_backdrop(0, 0, 0, 0.2f);
const zui_color k_panel(0.7f, 0.7f, 0.7f, 1);
const zui_color k_header(0.44f, 0.82f, 0.92f, 1);
const zui_color k_page(0.5f, 0.5f, 0.5f, 1);

// Maps the tool buttons' item ids to the suffix of their control ids; build uses only ids 2 to 5.
const char* item_name(int id) {
    switch (id) {
    case 2: return "call";
    case 3: return "shop";
    case 4: return "strategy";
    case 5: return "info";
    default: return "item";
    }
}

zui_view_ref plain(const zui_rect& r, const zui_color& c, double radius = 0) {
    auto v = std::make_shared<zui_view>(r);
    v->set_background_color(c);
    v->set_corner_radius(radius);
    return v;
}

// An image view, or an empty stand-in when the image is missing (the layout
// does not change).
std::shared_ptr<zui_image_view> image_view(const char* name) {
    if (auto v = view_util::imageViewByName(name, "png")) return v;
    // A view with a null image keeps its place in the tree, so later set_center calls and the
    // separator lists still work.
    return std::make_shared<zui_image_view>(nullptr);
}

// A page must always be closable, so a close button whose picture the game's
// folder lacks is drawn instead: a white cross on a dark disc, the size the
// picture's button would have (30-point picture, 1.2 times).
std::shared_ptr<zui_button> close_button(const char* name) {
    auto b = view_util::buttonWithImage(name, "png");
    // buttonWithImage gives a zero frame when the picture is missing, which is what this test
    // detects.
    if (b->frame().w > 0 && b->frame().h > 0) return b;
    const double side = 36;
    b->set_frame({0, 0, side, side});
    b->set_background_color(zui_color(0, 0, 0, 0.45f));
    b->set_corner_radius(side / 2);
    for (double angle : {M_PI / 4, -M_PI / 4}) {
        zui_view_ref bar = plain({0, 0, side * 0.6, 4}, zui_color::white(), 2);
        // The bars ignore touches, so a tap on the cross reaches the button under it.
        bar->set_user_interaction_enabled(false);
        bar->set_center({side / 2, side / 2});
        // Two bars rotated by plus and minus 45 degrees about the button centre make the cross.
        bar->set_transform(zui_transform::rotation(angle));
        b->add_subview(bar);
    }
    return b;
}

}  // namespace

// ---------------------------------------------------------------- page view

web_page_view::web_page_view(const zui_rect& frame) : zui_view(frame), msurface(web_make_surface()) {
    web_surface_events e;
    // The lambdas capture this, so the surface must not report after the view is gone; the
    // destructor clears them.
    e.did_start = [this] {
        if (delegate) delegate->webViewDidStartLoad(this);
    };
    e.did_finish = [this] {
        if (delegate) delegate->webViewDidFinishLoad(this);
    };
    e.did_fail = [this](const std::string& reason) {
        if (delegate) delegate->webViewDidFailLoad(this, reason);
    };
    msurface->set_events(e);
}

web_page_view::~web_page_view() {
    if (msurface) {
        // Events are emptied before close, so nothing close reports can reach the delegate through
        // a view being destroyed.
        msurface->set_events({});
        msurface->close();
    }
}

void web_page_view::load_request(const std::string& url, int timeout_ms) {
    std::string why;
    // A refused URL never reaches the surface: it is logged through acct_log_safe and reported to
    // the delegate at once as a failed load, with the policy's reason.
    if (!web_navigation_policy::shared().allowed(url, &why)) {
        acct_log("web page refused (%s): %s", why.c_str(), acct_log_safe(url).c_str());
        if (delegate) delegate->webViewDidFailLoad(this, why);
        return;
    }
    // The surface learns the view's current place before the load, so a real back end shows the
    // page in the right spot.
    sync_surface();
    msurface->load(url, timeout_ms);
}

void web_page_view::load_html(const std::string& html) { msurface->load_html(html); }

void web_page_view::sync_surface() {
    zui_window* w = window();
    zui_screen* s = zui_screen::current();
    // Without a window or a screen, the surface gets an empty rect and is hidden.
    if (!w || !s) {
        msurface->set_rect({}, false);
        return;
    }
    // Converts window coordinates to user-view points: first the window's transform to its
    // superview, then the inverse of the screen's user-to-screen mapping.
    const zui_transform to_user = s->user_to_screen().inverted().concat(w->to_superview_transform());
    const zui_rect r = convert_rect(bounds(), nullptr);
    const zui_point a = to_user.apply(r.origin()), b = to_user.apply({r.max_x(), r.max_y()});
    // Two opposite corners are mapped and re-sorted, because a rotation can swap them; min and
    // fabs rebuild an upright rect. The page shows only when the window is not hidden and the view
    // is visible in it.
    msurface->set_rect({std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)},
                       !w->hidden() && visible_in_window());
}

void web_page_view::draw_content(zui_canvas& canvas) const {
    // The drawing walk keeps the surface where the view shows.
    const_cast<web_page_view*>(this)->sync_surface();
    // The page is laid out at the view's bounds size, whatever rotation the view has on screen; a
    // null picture draws nothing.
    msurface->set_page_size(bounds().size());
    if (const zui_image* picture = msurface->picture()) canvas.draw_image(*picture, bounds());
}

void web_page_view::touches_began(const zui_touch& t) { msurface->touch(web_surface::touch_began, t.location_in(this)); }
void web_page_view::touches_moved(const zui_touch& t) { msurface->touch(web_surface::touch_moved, t.location_in(this)); }
void web_page_view::touches_ended(const zui_touch& t) {
    // Typed text goes to the page once it was touched.
    become_first_responder();
    msurface->touch(web_surface::touch_ended, t.location_in(this));
}
void web_page_view::touches_cancelled(const zui_touch& t) {
    msurface->touch(web_surface::touch_cancelled, t.location_in(this));
}

// ---------------------------------------------------------------- background view

void WebBgView::layout_subviews() {
    // Hands the new bounds to the delegate, which build sets to the web_window.
    if (layoutDelegate) layoutDelegate->onLayout(float(bounds().w), float(bounds().h));
}

// ---------------------------------------------------------------- web window

web_window::web_window(const acct_properties& info)
    : zui_window(zui_screen::current() ? zui_screen::current()->bounds() : zui_rect(0, 0, 320, 480)) {
    build(info);
}

void web_window::wire(const std::shared_ptr<zui_button>& b, void (web_window::*fn)(), const std::string& id) {
    b->set_control_id(id);
    // Fires only on touch-up-inside; the lambda captures this and the member pointer, so it calls
    // the window's own handler.
    b->add_target(zui_touch_up_inside, [this, fn](zui_control*, unsigned) { (this->*fn)(); });
}

void web_window::build(const acct_properties& info) {
    // Ten levels above normal, so the page sits over ordinary windows.
    set_level(zui_window_level_normal + 10);
    set_background_color(k_backdrop);
    const zui_size screen = zui_screen::current() ? zui_screen::current()->bounds().size() : zui_size(320, 480);
    // m and M are the short and long screen sides; the landscape bars are pre-sized with them
    // before the first onLayout.
    const double m = std::min(screen.w, screen.h), M = std::max(screen.w, screen.h);

    bgView = std::make_shared<WebBgView>(frame());
    bgView->layoutDelegate = this;
    controller = std::make_shared<InfoOrientationViewController>(info);
    controller->set_view(bgView);

    mainContainer = plain({}, k_panel, 25);
    bgView->add_subview(mainContainer);

    // Header bar (portrait).
    topBar = plain({}, k_header, 25);
    // Same colour as the header and later framed over its lower half, so only the top corners of
    // the 56-point header stay rounded.
    topBarBg = plain({}, k_header);
    topBar->add_subview(topBarBg);
    topBarIcon = image_view("web_top_phone_icon_v");
    topBar->add_subview(topBarIcon);
    topCloseButton = close_button("web_top_phone_close_v");
    wire(topCloseButton, &web_window::topCloseButtonTouchProcess, "web.close");
    topBar->add_subview(topCloseButton);
    topLoadingComponent = std::make_shared<zui_activity_indicator>(zui_indicator_style::white);
    topLoadingComponent->set_control_id("web.spinner");
    topBar->add_subview(topLoadingComponent);
    mainContainer->add_subview(topBar);

    // Left bar (landscape phones).
    leftBar = plain({0, 0, 65, m - 18}, k_header, 25);
    leftBar->set_hidden(true);
    leftBarBg = plain({32, 0, 32, m - 18}, k_header);
    leftBar->add_subview(leftBarBg);
    leftBarIcon = image_view("web_top_phone_icon_h");
    leftBar->add_subview(leftBarIcon);
    leftBarIcon->set_center({65 / 2.0, (m - 18) / 2});
    leftLoadingComponent = std::make_shared<zui_activity_indicator>(zui_indicator_style::white);
    leftLoadingComponent->set_control_id("web.left_spinner");
    leftBar->add_subview(leftLoadingComponent);
    leftLoadingComponent->set_center({65 / 2.0, (m - 18) / 2});
    mainContainer->add_subview(leftBar);

    // The page.
    webView = std::make_shared<web_page_view>(zui_rect(0, 56, 300, 300));
    webView->delegate = this;
    webView->scales_page_to_fit = true;
    webView->set_background_color(k_page);
    webView->set_control_id("web.page");
    mainContainer->add_subview(webView);

    // Bottom bar.
    typedef void (web_window::*action)();
    struct item {
        int id;
        std::shared_ptr<zui_button> (*make)();
        action fn;
    };
    // One table feeds both tool bars, and each bar gets its own button instances; id is the key
    // set_show_items uses.
    const item items[4] = {{2, &view_util::buttonCall, &web_window::callButtonWebTouchProcess},
                           {3, &view_util::buttonShop, &web_window::shopButtonWebTouchProcess},
                           {4, &view_util::buttonStrategy, &web_window::strategyButtonWebTouchProcess},
                           {5, &view_util::buttonInfo, &web_window::infoButtonWebTouchProcess}};
    bottomBar = plain({}, zui_color::white(), 25);
    bottomBarIcon = image_view("tool_bar_icon");
    bottomBar->add_subview(bottomBarIcon);
    for (const item& it : items) {
        auto b = it.make();
        wire(b, it.fn, std::string("web.bottom.") + item_name(it.id));
        bottomBar->add_subview(b);
        bottomItemsButtonAry.push_back(b);
        allBottomButtonButtonDict[it.id] = b;
    }
    // Three separators serve at most four buttons; set_show_items decides how many show.
    for (int i = 0; i < 3; ++i) {
        zui_view_ref line = image_view("bar_line_v");
        bottomBar->add_subview(line);
        bottomItemsLineAry.push_back(line);
    }
    mainContainer->add_subview(bottomBar);

    // Right bar (landscape phones).
    rightBar = plain({M - 36 - 54, 0, 54, m - 18}, zui_color::white(), 25);
    rightBar->set_hidden(true);
    auto right_close = close_button("web_top_phone_close_h");
    wire(right_close, &web_window::topCloseButtonTouchProcess, "web.right_close");
    rightBar->add_subview(right_close);
    right_close->set_center({27, 21.6});
    auto right_icon = image_view("tool_bar_icon");
    right_icon->set_control_id("web.right_icon");
    rightBar->add_subview(right_icon);
    // The icon sits 27 points above the bar's bottom and the close button near the top;
    // layoutRightItem stacks the tool buttons above the icon.
    right_icon->set_center({27, rightBar->frame().h - 27});
    for (const item& it : items) {
        auto b = it.make();
        wire(b, it.fn, std::string("web.right.") + item_name(it.id));
        rightBar->add_subview(b);
        rightItemsButtonAry.push_back(b);
        allRightButtonButtonDict[it.id] = b;
    }
    for (int i = 0; i < 3; ++i) {
        zui_view_ref line = image_view("bar_line_h");
        rightBar->add_subview(line);
        rightItemsLineAry.push_back(line);
    }
    mainContainer->add_subview(rightBar);
    layoutRightItem();

    // The controller turns the background view with the declared orientations.
    set_root_view_controller(controller);
    // Lays out once right away, with the background view's bounds, instead of waiting for the
    // first layout pass.
    onLayout(float(bgView->bounds().w), float(bgView->bounds().h));
    bgView->set_needs_layout();
    // Id 1 is in neither table and is skipped, so this shows call and info, with one separator in
    // each bar.
    set_show_items({1, 2, 5});
}

void web_window::onLayout(float width, float height) {
    const double w = width, h = height;
    const bool landscape = w > h;
    // Margins are 9 points on the short axis and 18 on the long one: in landscape 18 left and
    // right and 9 top and bottom, in portrait the reverse.
    mainContainer->set_frame(landscape ? zui_rect(18, 9, w - 36, h - 18) : zui_rect(9, 18, w - 18, h - 36));
    const double cw = mainContainer->frame().w, ch = mainContainer->frame().h;

    topBar->set_frame({0, 0, cw, 56});
    topBarBg->set_frame({0, 28, cw, 28});
    topBarIcon->set_center({topBarIcon->frame().w / 2 + 16, 28});
    topCloseButton->set_center({topBar->frame().w - 28, 28});
    topLoadingComponent->set_center({cw / 2, 28});

    // The page starts under the 56-point header and ends 27 points above the panel bottom;
    // set_bounds keeps the bounds origin at zero.
    webView->set_frame({0, 56, cw, ch - 56 - 27});
    webView->set_bounds({0, 0, webView->bounds().w, webView->bounds().h});

    bottomBar->set_frame({0, ch - 54, cw, 54});
    bottomBarIcon->set_center({bottomBar->frame().w - 27, 27});
    layoutBottomItem();

    zui_screen* s = zui_screen::current();
    // Tablets return here without syncing the surface; draw_content syncs it on the next draw.
    if (s && s->idiom() != zui_idiom::phone) return;  // tablets keep the portrait arrangement

    if (landscape) {
        // The side bars as tall as the panel, the right one flush with its
        // right end: what they were built with, for the screen's size now.
        leftBar->set_frame({0, 0, 65, ch});
        leftBarBg->set_frame({32, 0, 32, ch});
        leftBarIcon->set_center({65 / 2.0, ch / 2});
        leftLoadingComponent->set_center({65 / 2.0, ch / 2});
        // The right bar is re-laid only when its frame changed, so its subviews are not moved on
        // every layout; the close button and the icon are found by control id.
        if (rightBar->frame() != zui_rect(cw - 54, 0, 54, ch)) {
            rightBar->set_frame({cw - 54, 0, 54, ch});
            for (const zui_view_ref& v : rightBar->subviews())
                if (v->control_id() == "web.right_close") v->set_center({27, 21.6});
                else if (v->control_id() == "web.right_icon") v->set_center({27, ch - 27});
            layoutRightItem();
        }
        topBar->set_hidden(true);
        bottomBar->set_hidden(true);
        leftBar->set_hidden(false);
        rightBar->set_hidden(false);
        // In landscape the page sits between the 65-wide left bar and the 54-wide right bar and
        // takes the full panel height.
        webView->set_frame({65, 0, cw - 65 - 54, ch});
        webView->set_bounds({0, 0, webView->bounds().w, webView->bounds().h});
    } else {
        topBar->set_hidden(false);
        bottomBar->set_hidden(false);
        leftBar->set_hidden(true);
        rightBar->set_hidden(true);
    }
    // Moves the surface to the page's new place after every phone layout.
    webView->sync_surface();
}

void web_window::update_web_window_orientation() {
    zui_screen* s = zui_screen::current();
    const bool landscape = s && zui_is_landscape(s->orientation());
    const double a = bounds().w, b = bounds().h;
    // The screen's orientation, not the window's bounds, decides which side is the width: bounds
    // of 320 by 480 in a landscape orientation lay out as 480 by 320. No screen counts as
    // portrait.
    const double w = landscape ? std::max(a, b) : std::min(a, b), h = landscape ? std::min(a, b) : std::max(a, b);
    onLayout(float(w), float(h));
}

void web_window::layoutBottomItem() {
    const double bw = bottomBar->bounds().w, bh = bottomBar->bounds().h;
    const int n = static_cast<int>(bottomItemsButtonAry.size());
    // n counts all four buttons, hidden or not, so the visible ones fill from the right and leave
    // 54 points for the icon. With width 300, x0 = 300 - 240 - 54 = 6: the first visible button
    // centres at 216, the next at 156, and the first visible separator at 186, between them.
    const float x0 = float(bw - 60.0 * n - 54);
    int k = 0;
    for (auto& line : bottomItemsLineAry) {
        if (line->hidden()) continue;
        line->set_center({x0 + (3 - k) * 60.0, bh / 2});
        ++k;
    }
    k = 0;
    for (auto& b : bottomItemsButtonAry) {
        if (b->hidden()) continue;
        b->set_center({x0 + (n - k) * 60.0 - 30, bh / 2});
        ++k;
    }
}

void web_window::layoutRightItem() {
    const double rh = rightBar->frame().h, rw = rightBar->bounds().w;
    // Buttons stack upward from above the icon, and trunc keeps y0 whole. With bar height 300, y0
    // = 34: the first visible button centres at 223, the next at 169, and the first separator at
    // 196.
    const double y0 = std::trunc(rh - 216 - 50);
    int k = 0;
    for (auto& line : rightItemsLineAry) {
        if (line->hidden()) continue;
        line->set_center({rw / 2, (3 - k) * 54.0 + y0});
        ++k;
    }
    k = 0;
    for (auto& b : rightItemsButtonAry) {
        if (b->hidden()) continue;
        b->set_center({rw / 2, (4 - k) * 54.0 + y0 - 27});
        ++k;
    }
}

void web_window::set_show_items(const std::vector<int>& ids) {
    // Everything is hidden first, so ids not listed disappear; an id's position in the list does
    // not change the button order.
    for (auto& b : bottomItemsButtonAry) b->set_hidden(true);
    for (auto& b : rightItemsButtonAry) b->set_hidden(true);
    for (auto& l : bottomItemsLineAry) l->set_hidden(true);
    for (auto& l : rightItemsLineAry) l->set_hidden(true);
    int bottom = 0, right = 0;
    for (int id : ids) {
        auto b = allBottomButtonButtonDict.find(id);
        if (b != allBottomButtonButtonDict.end()) {
            b->second->set_hidden(false);
            ++bottom;
        }
        auto r = allRightButtonButtonDict.find(id);
        if (r != allRightButtonButtonDict.end()) {
            r->second->set_hidden(false);
            ++right;
        }
    }
    // Shows one separator fewer than the shown buttons, and at most the three that were built.
    for (int i = 0; i < bottom - 1 && i < int(bottomItemsLineAry.size()); ++i) bottomItemsLineAry[i]->set_hidden(false);
    for (int i = 0; i < right - 1 && i < int(rightItemsLineAry.size()); ++i) rightItemsLineAry[i]->set_hidden(false);
    layoutBottomItem();
    layoutRightItem();
}

// Goes through load_request, so the navigation policy applies.
void web_window::to_web(const std::string& url) { webView->load_request(url, load_timeout_ms); }

// Blanks the page with an empty HTML document; load_html does not go through the navigation
// policy.
void web_window::clear() { webView->load_html("<html></html>"); }

void web_window::webViewDidStartLoad(web_page_view*) {
    // Only the spinner in the bar that is showing starts; finish and fail stop both spinners.
    if (!topBar->hidden()) topLoadingComponent->start_animating();
    if (!leftBar->hidden()) leftLoadingComponent->start_animating();
}

void web_window::webViewDidFinishLoad(web_page_view*) {
    topLoadingComponent->stop_animating();
    leftLoadingComponent->stop_animating();
}

void web_window::webViewDidFailLoad(web_page_view*, const std::string& reason) {
    // A failed load stops the spinner too (it would otherwise turn until a
    // later load finished).
    acct_log("web page failed: %s", acct_log_safe(reason).c_str());
    topLoadingComponent->stop_animating();
    leftLoadingComponent->stop_animating();
}

void web_window::topCloseButtonTouchProcess() {
    // Each of these handlers does nothing when no event_delegate is set.
    if (event_delegate) event_delegate->web_window_close_click();
}
void web_window::callButtonWebTouchProcess() {
    if (event_delegate) event_delegate->web_window_call_click();
}
void web_window::shopButtonWebTouchProcess() {
    if (event_delegate) event_delegate->web_window_shop_click();
}
void web_window::strategyButtonWebTouchProcess() {
    if (event_delegate) event_delegate->web_window_strategy_click();
}
void web_window::infoButtonWebTouchProcess() {
    if (event_delegate) event_delegate->web_window_info_click();
}

// ---------------------------------------------------------------- web_view1

web_view1::web_view1() { build(); }

std::shared_ptr<web_view1> web_view1::create() { return std::make_shared<web_view1>(); }

void web_view1::build() {
    // A fixed 40-point header; setFrame stretches only its width.
    topBarView = plain({0, 0, 200, 40}, k_header);
    closeButton = close_button("web_top_phone_close_v");
    closeButton->set_control_id("web_view1.close");
    closeButton->add_target(zui_touch_up_inside, [this](zui_control*, unsigned) { closeButtonClickProcess(); });
    topBarView->add_subview(closeButton);
    add_subview(topBarView);
    pwebView = std::make_shared<web_page_view>(zui_rect(0, 0, 200, 200));
    pwebView->scales_page_to_fit = true;
    pwebView->set_control_id("web_view1.page");
    add_subview(pwebView);
    setFrame({0, 0, 200, 200});
}

void web_view1::setFrame(const zui_rect& f) {
    set_frame(f);
    const double w = f.w, h = f.h;
    // A zero width or height skips the child layout, leaving the children where they were.
    if (w == 0 || h == 0) return;
    topBarView->set_frame({0, 0, w, topBarView->frame().h});
    // The button's centre is one button width from the right edge and one button height down; with
    // width 200 and a 36-point button, that is (164, 36).
    closeButton->set_center({w - closeButton->frame().w, closeButton->frame().h});
    const double th = topBarView->frame().h;
    pwebView->set_frame({0, th, w, h - th});
}

// Sixty-second time-out; as in web_window, the navigation policy applies.
void web_view1::open(const std::string& url) { pwebView->load_request(url, 60000); }

void web_view1::closeButtonClickProcess() {
    // The delegate hears of the close before the view leaves its superview.
    if (delegate) delegate->web_view1_closed();
    if (superview()) remove_from_superview();
}
