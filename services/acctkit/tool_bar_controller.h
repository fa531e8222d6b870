// The user-centre tool bar's controller: it fetches the tool-bar
// configuration once per process (which items the windows show and which of
// them are open), builds the user-centre page URLs with the player's
// identity, answers the clicks of the floating tool bar, the web window and
// the customer-service window, and passes exit and bind on to its delegate.
//
// The windows are drawn by a view layer of their own; the controller reaches
// them only through tool_bar_views and hears their clicks through the
// *_click methods below. Without a view layer it still fetches, builds URLs
// and keeps its state.
//
// Page URLs: every component percent-escaped, identity values left out when
// not set, and only https bases (http only for loopback hosts) are used; a
// page whose base is missing or refused is not opened.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class acct_http_transport;
class acct_main_queue;
struct acct_http_response;

// Tool-bar items; the ids are those of the configuration text.
enum tool_bar_item {
    TOOL_BAR_EXIT = 1,
    TOOL_BAR_CALL = 2,      // customer service
    TOOL_BAR_SHOP = 3,
    TOOL_BAR_STRATEGY = 4,  // guides
    TOOL_BAR_INFO = 5,
    TOOL_BAR_BIND = 6,
};

// The two events the tool bar passes on (the public account class answers).
class tool_bar_controller_delegate {
public:
    virtual ~tool_bar_controller_delegate() {}
    virtual void tool_bar_exit_process() = 0;
    virtual void tool_bar_bind_process() = 0;
};

// The windows of the tool bar, as the controller drives them. The floating
// tool bar sits at window level normal + 1, the web window at + 10, the
// customer-service window at + 11. An implementation reports clicks to the
// controller it was made for.
class tool_bar_views {
public:
    virtual ~tool_bar_views() {}

    // The floating tool bar.
    virtual void tool_bar_show() = 0;
    virtual void tool_bar_hide() = 0;
    virtual bool tool_bar_is_show() const = 0;
    virtual void tool_bar_close_bar() = 0;  // folds the item bar
    virtual void tool_bar_set_show_bind(bool show) = 0;
    virtual void tool_bar_set_show_items(const std::vector<int>& ids) = 0;

    // The full-screen web window.
    virtual bool web_window_is_hidden() const = 0;
    virtual void web_window_show() = 0;  // key window and visible
    virtual void web_window_hide() = 0;
    virtual void web_window_clear() = 0;
    virtual void web_window_to_web(const std::string& url) = 0;
    virtual void web_window_set_show_items(const std::vector<int>& ids) = 0;

    // The customer-service window: made on first use, then made key and
    // visible with a new page view on url; hidden when its page closes.
    virtual void customer_service_open(const std::string& url) = 0;
    virtual void customer_service_hide() = 0;

    // A system alert without title, with the message and one "Cancel" button.
    virtual void show_alert(const std::string& message) = 0;
};

class tool_bar_controller {
public:
    struct environment {
        acct_main_queue* queue = nullptr;
        acct_http_transport* http = nullptr;
        // Hosts (https; http only for loopback). resource_host_url serves the
        // configuration; the others the pages.
        std::string resource_host_url;
        std::string usercenter_web_url;
        std::string shop_web_url;
        std::string strategy_web_url;
        int64_t timeout_ms = 20000;
        // Makes the windows (none: the controller runs without them).
        std::function<std::unique_ptr<tool_bar_views>(tool_bar_controller*)> make_views;
    };

    static const char* const config_path;        // "/kq/usercenter_tool_bar_config_20150521001"
    static const char* const default_config;     // "021_031_040_051_011"
    static const char* const unopened_message;   // "暂未开放，敬请期待。"

    explicit tool_bar_controller(const environment& env);
    ~tool_bar_controller();
    tool_bar_controller(const tool_bar_controller&) = delete;
    tool_bar_controller& operator=(const tool_bar_controller&) = delete;

    void setDelegate(tool_bar_controller_delegate* delegate) { mdelegate = delegate; }
    tool_bar_controller_delegate* delegate() const { return mdelegate; }

    // Fetches the configuration unless one has been applied; each call
    // before then sends a request, and the first valid answer wins.
    void check_show();

    void set_appid(const std::optional<std::string>& v) { mappid = v; }
    void set_openid(const std::optional<std::string>& v) { mopenid = v; }
    void set_access_token(const std::optional<std::string>& v) { maccess_token = v; }
    void set_account(const std::optional<std::string>& v) { maccount = v; }
    // Adds or replaces an extra query parameter of every page; no value removes it.
    void add_params(const std::string& key, const std::optional<std::string>& value);

    void show_tool_bar();
    void hide_tool_bar();
    void close_bar();
    void set_show_bind(bool show);
    void show_alone_customer_service_view();

    // Clicks of the floating tool bar.
    void tool_bar_window_exit_click();
    void tool_bar_window_call_click();
    void tool_bar_window_shop_click();
    void tool_bar_window_strategy_click();
    void tool_bar_window_info_click();
    void tool_bar_window_bind_click();
    // Clicks of the web window.
    void web_window_close_click();
    void web_window_call_click();
    void web_window_shop_click();
    void web_window_strategy_click();
    void web_window_info_click();
    // The customer-service page closed itself.
    void web_view1_closed();

    // The full URL of a page: base, then appid, openid, token, account and
    // the extra parameters (in key order), each escaped and only when set;
    // "" when the base is empty or not https.
    std::string get_url(const std::string& base) const;
    // The page URL of an item (2 to 5); "" for other ids or a missing host.
    std::string page_url(int id) const;
    // An item is open when the enable table holds it with a flag other than 0.
    bool func_is_enable(int id) const;

    // The configuration text once applied (none before).
    const std::optional<std::string>& tool_bar_config() const { return mtool_bar_config; }
    const std::map<int, int>& enable_table() const { return mitems_enable; }
    const std::map<std::string, std::string>& params() const { return mparams; }
    bool customer_service_open() const { return mcustomer_open; }
    tool_bar_views* views() const { return mviews.get(); }

    // The pieces of a configuration text, or none when any piece is not
    // exactly three decimal digits (an empty text, a trailing line break).
    static std::optional<std::vector<std::string>> parse_config(const std::string& text);
    // Applies the pieces: the id list (in order) goes to both windows and
    // each id's flag to the enable table.
    void process_show_items(const std::vector<std::string>& pieces);

    // RFC 3986 percent-escaping: everything but A-Z a-z 0-9 - . _ ~.
    static std::string escape(const std::string& text);

private:
    void config_arrived(const acct_http_response& r);
    void open_item(int id, bool from_web_window);
    void show_web_window();
    void show_unopened_alert();

    environment menv;
    std::unique_ptr<tool_bar_views> mviews;
    tool_bar_controller_delegate* mdelegate = nullptr;
    std::map<int, int> mitems_enable;
    std::optional<std::string> mappid, mopenid, maccess_token, maccount;
    std::map<std::string, std::string> mparams;
    std::optional<std::string> mtool_bar_config;
    // Read by the request's completion on the transport thread.
    std::shared_ptr<std::atomic<bool>> mapplied;
    bool mcustomer_open = false;
    // Completions hold this weakly: a controller that is gone hears nothing.
    std::shared_ptr<int> malive;
};
