/*
 * Implements the tool-bar controller's view side on zui. The constructor builds the floating tool
 * bar and the web window hidden and makes this object their delegate. The customer-service window
 * is built on the first customer_service_open call. Show, hide and item calls go straight to those
 * windows, and every click or close they report goes unchanged to the controller. The destructor
 * clears each delegate pointer it set, so any window that outlives this object holds no pointer
 * back to it.
 */
#include "services/acctkit/ui/zui_tool_bar_views.h"

#include "services/acctkit/ui/view_util.h"
#include "services/acctkit/ui/zui_alert.h"

namespace {

// The customer-service window's root view: its page fills it at every size
// the window is given (a turn, or a resized game window).
class customer_service_view : public zui_view {
public:
    // Each web_view1 subview gets the container's full bounds size at origin 0,0 and is then
    // centred; for example, 480x320 bounds give a 0,0,480,320 frame and a centre of 240,160. This
    // runs in the layout pass whenever the container's size changes, such as after a turn.
    explicit customer_service_view(const zui_rect& frame) : zui_view(frame) {}
    void layout_subviews() override {
        const zui_rect b = bounds();
        for (const zui_view_ref& v : subviews())
            if (auto* page = dynamic_cast<web_view1*>(v.get())) {
                page->setFrame({0, 0, b.w, b.h});
                page->set_center({b.w / 2, b.h / 2});
            }
    }
};

}  // namespace

zui_tool_bar_views::zui_tool_bar_views(tool_bar_controller* controller, const acct_properties& info)
    : mcontroller(controller), minfo(info) {
    mtool_bar = tool_bar_window::create();
    mtool_bar->delegate = this;
    // Stacking order: the tool bar is one level above normal, the web window ten and the
    // customer-service window eleven, so both web windows cover the bar.
    mtool_bar->set_level(zui_window_level_normal + 1);
    // Both windows start hidden; nothing shows until the controller calls tool_bar_show or
    // web_window_show.
    mtool_bar->hide();
    mweb = web_window::create(minfo);
    mweb->event_delegate = this;
    mweb->set_level(zui_window_level_normal + 10);
    mweb->hide();
}

zui_tool_bar_views::~zui_tool_bar_views() {
    mtool_bar->delegate = nullptr;
    mweb->event_delegate = nullptr;
    // Each customer page was given this object as its delegate, so each page's pointer is cleared
    // too.
    if (mcustomer_container)
        for (auto& v : mcustomer_container->subviews())
            if (auto* page = dynamic_cast<web_view1*>(v.get())) page->delegate = nullptr;
}

std::unique_ptr<tool_bar_views> zui_tool_bar_views::make(tool_bar_controller* controller,
                                                         const acct_properties& info) {
    // Without a current screen, callers get null and must check for it; the constructor itself
    // does not test for a screen.
    if (!zui_screen::current()) return nullptr;
    return std::unique_ptr<tool_bar_views>(new zui_tool_bar_views(controller, info));
}

// ---------------------------------------------------------------- floating tool bar

void zui_tool_bar_views::tool_bar_show() { mtool_bar->show(); }
void zui_tool_bar_views::tool_bar_hide() { mtool_bar->hide(); }
bool zui_tool_bar_views::tool_bar_is_show() const { return mtool_bar->is_show(); }
void zui_tool_bar_views::tool_bar_close_bar() { mtool_bar->close_bar(); }
void zui_tool_bar_views::tool_bar_set_show_bind(bool show) { mtool_bar->set_show_bind(show); }
void zui_tool_bar_views::tool_bar_set_show_items(const std::vector<int>& ids) { mtool_bar->set_show_items(ids); }

// ---------------------------------------------------------------- web window

bool zui_tool_bar_views::web_window_is_hidden() const { return mweb->hidden(); }
// Uses make_key_and_visible rather than show, so the web window also becomes the key window.
void zui_tool_bar_views::web_window_show() { mweb->make_key_and_visible(); }
void zui_tool_bar_views::web_window_hide() { mweb->hide(); }
void zui_tool_bar_views::web_window_clear() { mweb->clear(); }
void zui_tool_bar_views::web_window_to_web(const std::string& url) { mweb->to_web(url); }
void zui_tool_bar_views::web_window_set_show_items(const std::vector<int>& ids) { mweb->set_show_items(ids); }

// ---------------------------------------------------------------- customer service

void zui_tool_bar_views::customer_service_open(const std::string& url) {
    zui_screen* s = zui_screen::current();
    if (!mcustomer_window) {
        // Falls back to a 320x480 rectangle when there is no screen.
        const zui_rect b = s ? s->bounds() : zui_rect(0, 0, 320, 480);
        mcustomer_window = std::make_shared<zui_window>(b);
        mcustomer_container = std::make_shared<customer_service_view>(b);
        // The controller is built from minfo, the game's properties, so this window follows the
        // game's orientations.
        mcustomer_controller = std::make_shared<InfoOrientationViewController>(minfo);
        mcustomer_controller->set_view(mcustomer_container);
        mcustomer_window->set_root_view_controller(mcustomer_controller);
        mcustomer_window->set_level(zui_window_level_normal + 11);
        mcustomer_window->hide();
    }
    // A call while the window is already visible returns here, so a second open neither adds a
    // page nor loads the new url.
    if (!mcustomer_window->hidden()) return;
    mcustomer_window->make_key_and_visible();
    // Each open makes a new page and sizes it to the container's current bounds at once, without
    // waiting for the layout pass.
    auto page = web_view1::create();
    page->delegate = this;
    mcustomer_container->add_subview(page);
    const zui_size size = mcustomer_container->bounds().size();
    page->setFrame({0, 0, size.w, size.h});
    page->set_center({size.w / 2, size.h / 2});
    page->open(url);
}

void zui_tool_bar_views::customer_service_hide() {
    if (mcustomer_window && !mcustomer_window->hidden()) mcustomer_window->hide();
}

// The alert has an empty title and a single "Cancel" button.
void zui_tool_bar_views::show_alert(const std::string& message) { zui_alert::show("", message, {"Cancel"}); }

// ---------------------------------------------------------------- clicks

void zui_tool_bar_views::tool_bar_window_exit_click() { mcontroller->tool_bar_window_exit_click(); }
void zui_tool_bar_views::tool_bar_window_call_click() { mcontroller->tool_bar_window_call_click(); }
void zui_tool_bar_views::tool_bar_window_shop_click() { mcontroller->tool_bar_window_shop_click(); }
void zui_tool_bar_views::tool_bar_window_strategy_click() { mcontroller->tool_bar_window_strategy_click(); }
void zui_tool_bar_views::tool_bar_window_info_click() { mcontroller->tool_bar_window_info_click(); }
void zui_tool_bar_views::tool_bar_window_bind_click() { mcontroller->tool_bar_window_bind_click(); }
void zui_tool_bar_views::web_window_close_click() { mcontroller->web_window_close_click(); }
void zui_tool_bar_views::web_window_call_click() { mcontroller->web_window_call_click(); }
void zui_tool_bar_views::web_window_shop_click() { mcontroller->web_window_shop_click(); }
void zui_tool_bar_views::web_window_strategy_click() { mcontroller->web_window_strategy_click(); }
void zui_tool_bar_views::web_window_info_click() { mcontroller->web_window_info_click(); }
void zui_tool_bar_views::web_view1_closed() { mcontroller->web_view1_closed(); }
