// The account client's web surfaces: web_window, the full-screen window of
// the user-centre pages (a dimmed backdrop, a rounded panel with a header
// bar, the page and a bar of item buttons; on phones a narrow bar on each
// side in landscape), its root view WebBgView, which reports every layout
// pass, and web_view1, the plain page with a thin top bar and a close button
// (customer service, terms).
//
// The page itself is a web_page_view over a web surface (web_surface.h).
// The spinner turns while a page loads and stops when it finishes or fails;
// a URL the navigation rule refuses is not loaded and counts as a failure.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "services/acctkit/ui/orientation_view_controllers.h"
#include "services/acctkit/ui/web_surface.h"
#include "services/acctkit/ui/zui_control.h"

class web_page_view;

class web_page_delegate {
public:
    virtual ~web_page_delegate() {}
    virtual void webViewDidStartLoad(web_page_view* view) = 0;
    virtual void webViewDidFinishLoad(web_page_view* view) = 0;
    virtual void webViewDidFailLoad(web_page_view* view, const std::string& reason) = 0;
};

// A view that shows a page; the surface follows the view's place on screen.
class web_page_view : public zui_view {
public:
    explicit web_page_view(const zui_rect& frame);
    ~web_page_view() override;
    const char* kind() const override { return "web_page"; }

    // Loads the URL when the navigation rule allows it; a refused URL is
    // reported as a failed load and nothing is loaded.
    void load_request(const std::string& url, int timeout_ms);
    void load_html(const std::string& html);
    web_surface* surface() const { return msurface.get(); }
    web_page_delegate* delegate = nullptr;
    bool scales_page_to_fit = true;
    // Tells the surface where the page shows (the screen's drawing walk and
    // layout call it).
    void sync_surface();
    // The page's picture is drawn over the bounds; touches and typed text go to the page.
    void draw_content(zui_canvas& canvas) const override;
    void touches_began(const zui_touch& t) override;
    void touches_moved(const zui_touch& t) override;
    void touches_ended(const zui_touch& t) override;
    void touches_cancelled(const zui_touch& t) override;
    bool can_become_first_responder() const override { return true; }
    void insert_text(const std::string& text) override { msurface->insert_text(text); }
    void delete_backward() override { msurface->delete_backward(); }
    void press_return() override { msurface->press_return(); }

private:
    std::unique_ptr<web_surface> msurface;
};

class WebBgViewLayoutDelegate {
public:
    virtual ~WebBgViewLayoutDelegate() {}
    virtual void onLayout(float width, float height) = 0;
};

class WebBgView : public zui_view {
public:
    using zui_view::zui_view;
    const char* kind() const override { return "web_bg"; }
    void layout_subviews() override;
    WebBgViewLayoutDelegate* layoutDelegate = nullptr;
};

class web_window_event_delegate {
public:
    virtual ~web_window_event_delegate() {}
    virtual void web_window_close_click() = 0;
    virtual void web_window_call_click() = 0;
    virtual void web_window_shop_click() = 0;
    virtual void web_window_strategy_click() = 0;
    virtual void web_window_info_click() = 0;
};

class web_window : public zui_window, public WebBgViewLayoutDelegate, public web_page_delegate {
public:
    // Builds the window on the current screen, hidden (see the layout below).
    // info: the game's app.properties, whose orientations the window follows
    // (none: every orientation).
    explicit web_window(const acct_properties& info = acct_properties());
    static std::shared_ptr<web_window> create(const acct_properties& info = acct_properties()) {
        return std::make_shared<web_window>(info);
    }
    const char* kind() const override { return "web_window"; }

    void set_show_items(const std::vector<int>& ids);
    // Loads the page, giving up after load_timeout_ms.
    void to_web(const std::string& url);
    int load_timeout_ms = 20000;
    // An empty page.
    void clear();
    void onLayout(float width, float height) override;
    void layoutBottomItem();
    void layoutRightItem();
    // The arrangement of onLayout from the screen's orientation and the window's bounds.
    void update_web_window_orientation();

    void webViewDidStartLoad(web_page_view* view) override;
    void webViewDidFinishLoad(web_page_view* view) override;
    void webViewDidFailLoad(web_page_view* view, const std::string& reason) override;

    void topCloseButtonTouchProcess();
    void callButtonWebTouchProcess();
    void shopButtonWebTouchProcess();
    void strategyButtonWebTouchProcess();
    void infoButtonWebTouchProcess();

    web_window_event_delegate* event_delegate = nullptr;

    std::shared_ptr<WebBgView> bgView;
    std::shared_ptr<InfoOrientationViewController> controller;
    zui_view_ref mainContainer;
    zui_view_ref topBar, topBarBg;
    std::shared_ptr<zui_image_view> topBarIcon;
    std::shared_ptr<zui_button> topCloseButton;
    std::shared_ptr<zui_activity_indicator> topLoadingComponent;
    zui_view_ref leftBar, leftBarBg;
    std::shared_ptr<zui_image_view> leftBarIcon;
    std::shared_ptr<zui_activity_indicator> leftLoadingComponent;
    std::shared_ptr<web_page_view> webView;
    zui_view_ref bottomBar;
    std::shared_ptr<zui_image_view> bottomBarIcon;
    std::vector<std::shared_ptr<zui_button>> bottomItemsButtonAry;
    std::vector<zui_view_ref> bottomItemsLineAry;
    zui_view_ref rightBar;
    std::vector<std::shared_ptr<zui_button>> rightItemsButtonAry;
    std::vector<zui_view_ref> rightItemsLineAry;
    std::map<int, std::shared_ptr<zui_button>> allBottomButtonButtonDict;
    std::map<int, std::shared_ptr<zui_button>> allRightButtonButtonDict;

private:
    void build(const acct_properties& info);
    void wire(const std::shared_ptr<zui_button>& b, void (web_window::*fn)(), const std::string& id);
};

class web_view_event_delegate {
public:
    virtual ~web_view_event_delegate() {}
    virtual void web_view1_closed() = 0;
};

class web_view1 : public zui_view {
public:
    web_view1();
    static std::shared_ptr<web_view1> create();
    const char* kind() const override { return "web_view1"; }
    // Sets the frame and, when both sides are non-zero, re-arranges the children.
    void setFrame(const zui_rect& frame);
    void open(const std::string& url);
    void closeButtonClickProcess();

    zui_view_ref topBarView;
    std::shared_ptr<zui_button> closeButton;
    std::shared_ptr<web_page_view> pwebView;
    web_view_event_delegate* delegate = nullptr;

private:
    void build();
};
