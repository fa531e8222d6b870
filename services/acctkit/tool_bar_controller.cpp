/*
 * Drives the user-centre tool bar. The constructor marks items 1 to 6 open and hides the windows.
 * check_show fetches the configuration and, on the main queue, hands it to process_show_items,
 * which fills the enable table that open_item consults. Item clicks go through open_item, which
 * builds the page address with page_url and get_url and loads it into the web window; exit and
 * bind go to the delegate. mapplied is shared with the transport thread so that late answers stop
 * early, and malive lets a posted handler skip a controller that is gone.
 */
#include "services/acctkit/tool_bar_controller.h"

#include "platform/zor_service_http.h"
#include "platform/zor_service_log.h"
#include "platform/zor_main_queue.h"

const char* const tool_bar_controller::config_path = "/kq/usercenter_tool_bar_config_20150521001";
const char* const tool_bar_controller::default_config = "021_031_040_051_011";
const char* const tool_bar_controller::unopened_message = "暂未开放，敬请期待。";

namespace {

// A host setting with no trailing "/", so a path can follow it.
std::string host(const std::string& url) {
    std::string h = url;
    while (!h.empty() && h.back() == '/') h.pop_back();
    return h;
}

}  // namespace

tool_bar_controller::tool_bar_controller(const environment& env)
    : menv(env), mapplied(std::make_shared<std::atomic<bool>>(false)), malive(std::make_shared<int>(0)) {
    // Until a configuration is applied, every item from exit to bind counts as open.
    for (int id = TOOL_BAR_EXIT; id <= TOOL_BAR_INFO; ++id) mitems_enable[id] = 1;
    // mviews may stay null, so every view call below tests it first.
    if (menv.make_views) mviews = menv.make_views(this);
    if (mviews) {
        mviews->tool_bar_hide();
        mviews->web_window_hide();
    }
}

tool_bar_controller::~tool_bar_controller() {}

// ------------------------------------------------------------ configuration

std::optional<std::vector<std::string>> tool_bar_controller::parse_config(const std::string& text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    // Empty pieces are kept. "021__031" yields "021", "" and "031", and an empty text yields one
    // "" piece; both then fail the length test.
    for (;;) {
        const size_t cut = text.find('_', start);
        pieces.push_back(text.substr(start, cut == std::string::npos ? std::string::npos : cut - start));
        if (cut == std::string::npos) break;
        start = cut + 1;
    }
    for (const std::string& p : pieces) {
        // A trailing line break fails here: "021_031\n" ends in the four-character piece "031\n".
        if (p.size() != 3) return std::nullopt;
        for (char c : p)
            if (c < '0' || c > '9') return std::nullopt;
    }
    return pieces;
}

void tool_bar_controller::check_show() {
    // Once a configuration is applied, no further request is sent.
    if (mtool_bar_config) return;
    if (!menv.http || !menv.queue) return;
    if (menv.resource_host_url.empty()) {
        acct_log("tool bar configuration not fetched: no resource host");
        return;
    }
    acct_http_request request;
    request.method = "GET";
    request.url = host(menv.resource_host_url) + config_path;
    request.headers = {"Content-Type: application/x-www-form-urlencoded"};
    request.timeout_ms = menv.timeout_ms;
    std::weak_ptr<int> alive = malive;
    std::shared_ptr<std::atomic<bool>> applied = mapplied;
    acct_main_queue* queue = menv.queue;
    // The completion runs on the transport's thread: it only tests the text
    // there, then hops to the main queue.
    const bool sent = menv.http->submit(request, [this, alive, applied, queue](const acct_http_response& r) {
        if (r.error != ACCT_HTTP_OK) {
            acct_log("tool bar configuration: error %d %s", r.transport_code, acct_log_safe(r.error_text).c_str());
            return;
        }
        if (r.status != 200) {
            acct_log("tool bar configuration: status %ld", r.status);
            return;
        }
        if (r.body.empty()) return;
        std::optional<std::vector<std::string>> pieces = parse_config(r.body);
        // Two answers can both pass this test before either is applied. The posted handler
        // therefore checks mtool_bar_config again, and only the first to reach the main queue
        // wins.
        if (!pieces || applied->load()) return;
        const std::string text = r.body;
        std::vector<std::string> items = *pieces;
        queue->post_after(100, [this, alive, text, items] {
            // The controller may be gone, or an earlier answer may already have been applied,
            // during the 100 ms delay.
            if (!alive.lock() || mtool_bar_config) return;
            mtool_bar_config = text;
            // Set after mtool_bar_config so that answers still arriving on the transport thread
            // stop before posting.
            mapplied->store(true);
            process_show_items(items);
        });
    });
    if (!sent) acct_log("tool bar configuration not fetched: the request was refused");
}

void tool_bar_controller::process_show_items(const std::vector<std::string>& pieces) {
    std::vector<int> ids;
    for (const std::string& p : pieces) {
        if (p.size() < 3) continue;
        // Two digits give the id and the third gives the flag. "021" gives id 2 with flag 1
        // (open); "040" gives id 4 with flag 0, so the item is listed but answers with the
        // unopened alert.
        const int id = (p[0] - '0') * 10 + (p[1] - '0');
        const int flag = p[2] - '0';
        ids.push_back(id);
        mitems_enable[id] = flag;
    }
    // The windows receive the ids in configuration order; an empty list is not sent.
    if (!ids.empty() && mviews) {
        mviews->tool_bar_set_show_items(ids);
        mviews->web_window_set_show_items(ids);
    }
}

bool tool_bar_controller::func_is_enable(int id) const {
    auto it = mitems_enable.find(id);
    // Ids outside the table, such as 0 or 7 before any configuration adds them, count as closed.
    return it != mitems_enable.end() && it->second != 0;
}

// --------------------------------------------------------------------- URLs

std::string tool_bar_controller::escape(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Read as unsigned so that bytes from 0x80 upward index hex correctly. A space becomes "%20"
    // and the UTF-8 byte 0xE6 becomes "%E6".
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

void tool_bar_controller::add_params(const std::string& key, const std::optional<std::string>& value) {
    // An empty value is stored but later skipped by get_url; std::nullopt removes the key.
    if (value) mparams[key] = *value;
    else mparams.erase(key);
}

std::string tool_bar_controller::get_url(const std::string& base) const {
    // The pages carry the player's token: https only (http for loopback tests).
    if (base.empty() || !acct_url_allowed(base)) return "";
    std::string url = base;
    // When the base already has a query, the first parameter joins with '&' instead.
    char sep = base.find('?') == std::string::npos ? '?' : '&';
    auto append = [&url, &sep](const std::string& key, const std::optional<std::string>& value) {
        if (!value || value->empty()) return;
        url.push_back(sep);
        sep = '&';
        url += escape(key);
        url.push_back('=');
        url += escape(*value);
    };
    append("appid", mappid);
    append("openid", mopenid);
    append("token", maccess_token);
    append("account", maccount);
    for (const auto& kv : mparams) append(kv.first, kv.second);
    return url;
}

std::string tool_bar_controller::page_url(int id) const {
    std::string base;
    switch (id) {
    case TOOL_BAR_CALL:
        // Each host loses its trailing slashes before the page path is added.
        if (!menv.usercenter_web_url.empty()) base = host(menv.usercenter_web_url) + "/page/kefu.html";
        break;
    case TOOL_BAR_SHOP:
        if (!menv.shop_web_url.empty()) base = host(menv.shop_web_url) + "/";
        break;
    case TOOL_BAR_STRATEGY:
        if (!menv.strategy_web_url.empty()) base = host(menv.strategy_web_url) + "/";
        break;
    case TOOL_BAR_INFO:
        if (!menv.usercenter_web_url.empty()) base = host(menv.usercenter_web_url) + "/page/index.html";
        break;
    // Exit, bind and any other id get an empty base, which makes get_url return "".
    default:
        break;
    }
    return get_url(base);
}

// ------------------------------------------------------------------ windows

void tool_bar_controller::show_tool_bar() {
    if (mviews) mviews->tool_bar_show();
}

void tool_bar_controller::hide_tool_bar() {
    // The bar is folded and then hidden only when it is showing.
    if (mviews && mviews->tool_bar_is_show()) {
        mviews->tool_bar_close_bar();
        mviews->tool_bar_hide();
    }
}

void tool_bar_controller::close_bar() {
    if (mviews) mviews->tool_bar_close_bar();
}

void tool_bar_controller::set_show_bind(bool show) {
    if (mviews) mviews->tool_bar_set_show_bind(show);
}

void tool_bar_controller::show_web_window() {
    if (mviews && mviews->web_window_is_hidden()) mviews->web_window_show();
}

void tool_bar_controller::show_unopened_alert() {
    if (mviews) mviews->show_alert(unopened_message);
}

void tool_bar_controller::open_item(int id, bool from_web_window) {
    // A closed item and a page without an allowed address both get the same alert.
    if (!func_is_enable(id)) {
        show_unopened_alert();
        return;
    }
    const std::string url = page_url(id);
    if (url.empty()) {
        acct_log("tool bar page %d not opened: no https address", id);
        show_unopened_alert();
        return;
    }
    // Without views the address is still checked and logged, but nothing opens.
    if (!mviews) return;
    // From the floating bar, the web window opens and the bar folds and hides. From the web window
    // itself, only the page changes.
    if (!from_web_window) {
        show_web_window();
        mviews->tool_bar_close_bar();
        mviews->tool_bar_hide();
    }
    mviews->web_window_to_web(url);
}

void tool_bar_controller::show_alone_customer_service_view() {
    // One customer-service page at a time, however often the game asks: the
    // flag is ours, so it holds even before the window reports itself shown.
    if (mcustomer_open) return;
    const std::string url = page_url(TOOL_BAR_CALL);
    if (url.empty()) {
        acct_log("customer-service page not opened: no https address");
        return;
    }
    if (!mviews) return;
    // Set before opening, so a repeated request is turned away at the top of this method.
    mcustomer_open = true;
    mviews->customer_service_open(url);
}

void tool_bar_controller::web_view1_closed() {
    // A close for a window that is not open does nothing.
    if (!mcustomer_open) return;
    mcustomer_open = false;
    if (mviews) mviews->customer_service_hide();
}

void tool_bar_controller::tool_bar_window_exit_click() {
    // With no delegate set, exit and bind clicks do nothing.
    if (mdelegate) mdelegate->tool_bar_exit_process();
}
void tool_bar_controller::tool_bar_window_call_click() { open_item(TOOL_BAR_CALL, false); }
void tool_bar_controller::tool_bar_window_shop_click() { open_item(TOOL_BAR_SHOP, false); }
void tool_bar_controller::tool_bar_window_strategy_click() { open_item(TOOL_BAR_STRATEGY, false); }
void tool_bar_controller::tool_bar_window_info_click() { open_item(TOOL_BAR_INFO, false); }
void tool_bar_controller::tool_bar_window_bind_click() {
    if (mdelegate) mdelegate->tool_bar_bind_process();
}

void tool_bar_controller::web_window_close_click() {
    if (!mviews) return;
    // Clears the page before hiding, then brings the floating bar back.
    mviews->web_window_clear();
    mviews->web_window_hide();
    mviews->tool_bar_show();
}
void tool_bar_controller::web_window_call_click() { open_item(TOOL_BAR_CALL, true); }
void tool_bar_controller::web_window_shop_click() { open_item(TOOL_BAR_SHOP, true); }
void tool_bar_controller::web_window_strategy_click() { open_item(TOOL_BAR_STRATEGY, true); }
void tool_bar_controller::web_window_info_click() { open_item(TOOL_BAR_INFO, true); }
