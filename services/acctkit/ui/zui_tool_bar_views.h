// The tool-bar controller's windows on zui: the floating tool bar, the web
// window and the customer-service window (made on first use), with their
// clicks passed to the controller they were made for. The shell hands
// make() with the game's app.properties (the orientations the web and
// customer-service windows follow) to the account client as its tool-bar
// view factory.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "services/acctkit/tool_bar_controller.h"
#include "services/acctkit/ui/tool_bar_window.h"
#include "services/acctkit/ui/web_window.h"

class zui_tool_bar_views : public tool_bar_views,
                           public tool_bar_window_event_delegate,
                           public web_window_event_delegate,
                           public web_view_event_delegate {
public:
    // Builds the windows on the current screen (hidden). info: the game's
    // app.properties (none: every orientation).
    explicit zui_tool_bar_views(tool_bar_controller* controller, const acct_properties& info = acct_properties());
    ~zui_tool_bar_views() override;
    // The factory: null without a screen to show the windows on.
    static std::unique_ptr<tool_bar_views> make(tool_bar_controller* controller,
                                                const acct_properties& info = acct_properties());

    void tool_bar_show() override;
    void tool_bar_hide() override;
    bool tool_bar_is_show() const override;
    void tool_bar_close_bar() override;
    void tool_bar_set_show_bind(bool show) override;
    void tool_bar_set_show_items(const std::vector<int>& ids) override;

    bool web_window_is_hidden() const override;
    void web_window_show() override;
    void web_window_hide() override;
    void web_window_clear() override;
    void web_window_to_web(const std::string& url) override;
    void web_window_set_show_items(const std::vector<int>& ids) override;

    void customer_service_open(const std::string& url) override;
    void customer_service_hide() override;

    void show_alert(const std::string& message) override;

    void tool_bar_window_exit_click() override;
    void tool_bar_window_call_click() override;
    void tool_bar_window_shop_click() override;
    void tool_bar_window_strategy_click() override;
    void tool_bar_window_info_click() override;
    void tool_bar_window_bind_click() override;
    void web_window_close_click() override;
    void web_window_call_click() override;
    void web_window_shop_click() override;
    void web_window_strategy_click() override;
    void web_window_info_click() override;
    void web_view1_closed() override;

    tool_bar_window* tool_bar() const { return mtool_bar.get(); }
    web_window* web() const { return mweb.get(); }
    zui_window* customer_window() const { return mcustomer_window.get(); }
    zui_view* customer_container() const { return mcustomer_container.get(); }

private:
    tool_bar_controller* mcontroller;
    acct_properties minfo;  // the game's app.properties: the windows' orientations
    std::shared_ptr<tool_bar_window> mtool_bar;
    std::shared_ptr<web_window> mweb;
    std::shared_ptr<zui_window> mcustomer_window;
    zui_view_ref mcustomer_container;
    std::shared_ptr<InfoOrientationViewController> mcustomer_controller;
};
