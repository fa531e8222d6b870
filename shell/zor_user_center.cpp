#include "shell/zor_user_center.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <limits>
#include <optional>
#include <set>

#include "engine/core/zor_state.h"
#include "platform/zor_service_log.h"
#include "script/qbind_base.h"
#include "script/qbind_loader.h"
#include "script/qbind_value.h"
#include "host/vh_runloop.h"
#include "shell/zor_game_ios.h"

namespace {

constexpr int32_t k_platform_type = 20001;
constexpr size_t k_bill_length = 30;
constexpr size_t k_bills_remembered = 4096;
constexpr int64_t k_main_queue_delay_ms = 100;

// The module's state, tied to the state that published it.
struct module_state {
    lua_State* L = nullptr;
    std::optional<std::string> app_id, app_key;
    zor_lval login_listener, logout_listener, payment_listener;
    bool tool_bar_auto_show = false;
    std::string last_bill;  // told to the payment listener with the channel's result
    // The settings table's fixed clock of the bills (tests), from the game
    // object that published the module.
    std::optional<int64_t> bill_clock;
};
module_state g_module;

struct bill_book {
    int64_t last_time = std::numeric_limits<int64_t>::min();
    std::set<std::string> issued;
    std::deque<std::string> order;
};
bill_book g_bills;

// The state that published the module closes: the module is as new (the
// next game's ids, listeners and bill are its own).
void on_state_closed(lua_State* L, void*) {
    if (g_module.L != L) return;
    zor_state_renew(g_module);
    // The channel's library and settings were the game's too.
    zor_store_channel::instance()->shutdown();
    sdk_event_adapter::instance()->reset();
}

// Calls a stored listener with the arguments `push_args` pushes, built and
// made in one protected call; only a function is called, and an error is
// reported and dropped.
template <typename F>
void call_listener(const zor_lval& fn, F push_args) {
    lua_State* L = g_module.L;
    if (!L || fn.get_type() != LUA_TFUNCTION) return;
    qbind_protected(L, [&](lua_State* S) {
        if (fn.push_function_on_state(S)) lua_call(S, push_args(S), 0);
    });
}

void store_listener(lua_State* L, zor_lval* slot) {
    if (!slot->is_empty()) qbind_unregister_value(*slot);
    *slot = zor_lval::from_stack(L, 1);
    qbind_register_value(*slot);
}

// A string or number argument as text; none when absent or empty.
std::optional<std::string> text_arg(lua_State* L, int index) {
    if (!qbind_is_string(L, index)) return std::nullopt;  // strings and numbers
    size_t n = 0;
    const char* s = lua_tolstring(L, index, &n);
    if (!s || n == 0) return std::nullopt;
    return std::string(s, n);
}

std::optional<std::string> text_field(lua_State* L, int table, const char* name) {
    lua_getfield(L, table, name);
    std::optional<std::string> v = text_arg(L, -1);
    lua_pop(L, 1);
    return v;
}

void log_missing_ids() { acct_log("\n\n user_center.error appid or appkey no exist \n\n"); }

bool have_ids() { return g_module.app_id && g_module.app_key; }

bool alphanumeric(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (!std::isalnum(c)) return false;
    return true;
}

// Unix seconds; the settings table's VANTREL_BILL_CLOCK fixes them (tests).
int64_t bill_clock() { return g_module.bill_clock ? *g_module.bill_clock : int64_t(std::time(nullptr)); }

// ------------------------------------------------------------ functions

int l_init(lua_State* L) {
    g_module.app_id = text_arg(L, 1);
    g_module.app_key = text_arg(L, 2);
    if (!g_module.app_id) {
        acct_log("user_center error. %s not exist", "AcctkAppId");
    } else if (!g_module.app_key) {
        acct_log("user_center error. %s not exist", "AcctkAppKey");
    } else {
        acctkit* kit = acctkit::instance();
        kit->init_app_id(*g_module.app_id, *g_module.app_key);
        kit->setDelegate(user_center_delegate_iml::instance());
    }
    return qbind_push_bool(L, true);
}

int l_set_login_listener(lua_State* L) {
    store_listener(L, &g_module.login_listener);
    return 0;
}
int l_set_logout_listener(lua_State* L) {
    store_listener(L, &g_module.logout_listener);
    return 0;
}
int l_set_payment_listener(lua_State* L) {
    store_listener(L, &g_module.payment_listener);
    return 0;
}

int l_login(lua_State* L) {
    if (!have_ids()) {
        log_missing_ids();
        return qbind_push_bool(L, false);
    }
    if (!sdk_event_adapter::instance()->is_init()) return qbind_push_bool(L, false);
    zor_store_channel::instance()->login();
    return qbind_push_bool(L, true);
}

int l_logout(lua_State* L) {
    if (!have_ids()) {
        log_missing_ids();
        return qbind_push_bool(L, false);
    }
    if (!sdk_event_adapter::instance()->is_init()) return qbind_push_bool(L, false);
    zor_store_channel::instance()->logout();
    return qbind_push_bool(L, true);
}

int l_open_user_center(lua_State* L) {
    if (!sdk_event_adapter::instance()->is_init()) return qbind_push_bool(L, false);
    zor_store_channel::instance()->show_user_center();
    return qbind_push_bool(L, true);
}

int l_switch_account(lua_State* L) { return qbind_push_bool(L, false); }
int l_submit_extend_info(lua_State* L) { return qbind_push_bool(L, true); }

int l_add_info(lua_State* L) {
    const auto key = text_arg(L, 1), value = text_arg(L, 2);
    if (key && value) acctkit::instance()->add_params(*key, *value);
    return qbind_push_bool(L, true);
}

int l_set_tool_bar_auto_show(lua_State* L) {
    g_module.tool_bar_auto_show = lua_toboolean(L, 1) != 0;
    return qbind_push_bool(L, true);
}
int l_show_tool_bar(lua_State* L) { return qbind_push_bool(L, true); }
int l_hide_tool_bar(lua_State* L) { return qbind_push_bool(L, true); }

int l_open_kefu_web_page(lua_State* L) {
    acctkit::instance()->show_customer_service_view();
    return qbind_push_bool(L, true);
}

int l_payment(lua_State* L) {
    if (!lua_istable(L, 1)) return qbind_push_bool(L, false);
    // The amount as an integer, without undefined conversions: not a number
    // refuses, fractions go toward zero, and it is clamped to the channel's
    // 32-bit range (negative amounts are refused below).
    lua_getfield(L, 1, "money");
    const bool money_ok = lua_isnumber(L, -1) && std::isfinite(lua_tonumber(L, -1));
    const double raw = money_ok ? std::trunc(lua_tonumber(L, -1)) : -1.0;
    lua_pop(L, 1);
    const int64_t money = raw < -1.0 ? -1 : raw > double(INT32_MAX) ? INT32_MAX : int64_t(raw);
    lua_getfield(L, 1, "product_id");  // read and not used
    lua_pop(L, 1);
    const auto title = text_field(L, 1, "product_name");
    const auto serverid = text_field(L, 1, "serverid");
    const auto charid = text_field(L, 1, "charid");
    const auto accountid = text_field(L, 1, "accountid");
    if (!sdk_event_adapter::instance()->is_init() || !money_ok || money < 0 || !serverid || !charid || !accountid)
        return qbind_push_bool(L, false);
    // Ids are joined with "_" into the bill number: anything but letters and
    // digits could forge another player's bill.
    if (!alphanumeric(*serverid) || !alphanumeric(*charid) || !alphanumeric(*accountid))
        return qbind_push_bool(L, false);
    const std::string bill = zor_user_center_bill_number(*serverid, *accountid, *charid, bill_clock());
    if (bill.empty()) return qbind_push_bool(L, false);
    g_module.last_bill = bill;
    zor_store_channel::instance()->pay(int32_t(money), bill, title ? &*title : nullptr, "0", 0);
    return qbind_push_bool(L, true);
}

const luaL_Reg k_functions[] = {
    {"init", l_init},
    {"set_login_listener", l_set_login_listener},
    {"set_logout_listener", l_set_logout_listener},
    {"set_payment_listener", l_set_payment_listener},
    {"login", l_login},
    {"logout", l_logout},
    {"open_user_center", l_open_user_center},
    {"switch_account", l_switch_account},
    {"submit_extend_info", l_submit_extend_info},
    {"add_info", l_add_info},
    {"set_tool_bar_auto_show", l_set_tool_bar_auto_show},
    {"show_tool_bar", l_show_tool_bar},
    {"hide_tool_bar", l_hide_tool_bar},
    {"open_kefu_web_page", l_open_kefu_web_page},
    {"payment", l_payment},
    {nullptr, nullptr},
};

// The two log lines of a payment result; none for an unknown code.
struct payment_text {
    int32_t code;
    const char* title;
    const char* message;
};
const payment_text k_payment_texts[] = {
    {0, "购买成功回调", "发放道具吧"},
    {1001, "购买失败回调", "该用户禁止访问"},
    {1002, "购买失败回调", "该用户不存在"},
    {1003, "购买失败回调", "必选参数丢失"},
    {1004, "购买失败回调", "渠道币余额不足"},
    {1005, "购买失败回调", "该游戏数据不存在"},
    {1006, "购买失败回调", "开发者数据不存在"},
    {1007, "购买失败回调", "该区数据不存在"},
    {1008, "购买失败回调", "系统错误"},
    {1009, "购买失败回调", "购买失败"},
    {1010, "购买失败回调", "与开发者服务器通信失败，如长时间未收到道具，请联系渠道客服"},
    {1011, "购买失败回调", "开发者服务器未处理订单，如长时间未收到道具，请联系渠道客服"},
    {999, "购买失败回调", "非法访问，可能用户已经下线"},
};

std::string json_text(const nlohmann::ordered_json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return "(null)";
    return v.dump();
}

}  // namespace

// ------------------------------------------------------------ bill numbers

std::string zor_user_center_bill_number(const std::string& serverid, const std::string& accountid,
                                        const std::string& charid, int64_t now_seconds) {
    const std::string prefix = serverid + "_" + accountid + "_" + charid + "_";
    if (prefix.size() >= k_bill_length) return "";  // the prefix alone would repeat
    const size_t room = k_bill_length - prefix.size();
    // The time never goes back within the process; a bill issued before (or
    // one whose kept digits were issued before) moves it on by a second.
    int64_t t = std::max<int64_t>(int64_t(int32_t(now_seconds)), g_bills.last_time);
    for (int attempt = 0; attempt < 100000; ++attempt, ++t) {
        std::string time = std::to_string(int32_t(t));
        if (time.size() > room) time = time.substr(time.size() - room);
        const std::string bill = prefix + time;
        if (g_bills.issued.count(bill)) continue;
        g_bills.last_time = t;
        g_bills.issued.insert(bill);
        g_bills.order.push_back(bill);
        if (g_bills.order.size() > k_bills_remembered) {
            g_bills.issued.erase(g_bills.order.front());
            g_bills.order.pop_front();
        }
        return bill;
    }
    return "";
}

void zor_user_center_reset_bills() { g_bills = bill_book(); }

// ------------------------------------------------------------ delegates

user_center_delegate_iml* user_center_delegate_iml::instance() {
    static user_center_delegate_iml* shared = new user_center_delegate_iml();
    return shared;
}

void user_center_delegate_iml::on_logined(const nlohmann::ordered_json& result, int32_t error_code) {
    call_listener(g_module.login_listener, [&](lua_State* L) {
        lua_newtable(L);
        qbind_set_field_sint(L, -1, "state", error_code);
        const bool dict = result.is_object();
        if (dict && error_code == -1) {
            const std::string msg = json_text(result.value("result", nlohmann::ordered_json())) + " " +
                                    json_text(result.value("msg", nlohmann::ordered_json()));
            qbind_set_field_cstr(L, -1, "msg", msg.c_str());
        } else if (dict && result.contains("msg") && result["msg"].is_string()) {
            qbind_set_field_cstr(L, -1, "msg", result["msg"].get<std::string>().c_str());
        }
        if (dict && result.contains("openid") && result["openid"].is_string())
            qbind_set_field_cstr(L, -1, "openid", result["openid"].get<std::string>().c_str());
        if (dict && result.contains("access_token") && result["access_token"].is_string())
            qbind_set_field_cstr(L, -1, "access_token", result["access_token"].get<std::string>().c_str());
        return 1;
    });
    // The tool bar's show hook does nothing in this build.
    (void)g_module.tool_bar_auto_show;
}

void user_center_delegate_iml::on_logouted() {
    call_listener(g_module.logout_listener, [](lua_State*) { return 0; });
}

sdk_event_adapter* sdk_event_adapter::instance() {
    static sdk_event_adapter* shared = new sdk_event_adapter();
    return shared;
}

void sdk_event_adapter::channel_library_loaded() { sdkIsInit = true; }

void sdk_event_adapter::channel_login_success(const std::string& token, uint64_t ticket) {
    acct_log("登录成功回调");
    // The channel's login is confirmed only with the outcome of the exchange
    // with the maker's platform, not before it.
    nlohmann::ordered_json verify = nlohmann::ordered_json::object();
    verify["token"] = token;
    auto done = [ticket](const nlohmann::ordered_json& result, int code) {
        const nlohmann::ordered_json kept = result;
        vh_runloop::main_loop()->post_after(k_main_queue_delay_ms, [ticket, kept, code] {
            zor_store_channel::instance()->confirm_login(ticket, code == 0);
            user_center_delegate_iml::instance()->on_logined(kept, int32_t(code));
        });
    };
    if (!acctkit::instance()->login_by_third(verify, k_platform_type, done)) {
        // The account client is not set up (no init): nothing to exchange with.
        zor_store_channel::instance()->confirm_login(ticket, false);
        user_center_delegate_iml::instance()->on_logined(nlohmann::ordered_json(), -1);
    }
}

void sdk_event_adapter::channel_logged_off() {
    acct_log("注销回调");
    user_center_delegate_iml::instance()->on_logouted();
}

void sdk_event_adapter::channel_payment_result(int32_t code) {
    for (const payment_text& t : k_payment_texts) {
        if (t.code != code) continue;
        acct_log("%s", t.title);
        acct_log("%s", t.message);
        break;
    }
    // The payment listener hears the outcome with the bill it belongs to.
    const std::string bill = g_module.last_bill;
    call_listener(g_module.payment_listener, [&](lua_State* L) {
        lua_newtable(L);
        qbind_set_field_sint(L, -1, "state", code);
        if (!bill.empty()) qbind_set_field_cstr(L, -1, "bill_no", bill.c_str());
        return 1;
    });
}

// ------------------------------------------------------------ module

int zor_user_center_register(lua_State* L) {
    if (g_module.L && g_module.L != L) on_state_closed(g_module.L, nullptr);
    g_module.L = L;
    const zor_game_ios* game = zor_game_ios::of_state(L);
    g_module.bill_clock = game ? game->settings().bill_clock : std::nullopt;
    qbind_add_close_hook(L, on_state_closed, nullptr);
    qbind_register_library(L, "user_center", k_functions, 0);
    zor_store_channel* channel = zor_store_channel::instance();
    channel->setup(sdk_event_adapter::instance(), zor_store_channel::default_config(game ? game->game() : zor_game::none()));
    channel->start();
    return 0;
}

void zor_user_center_pause() {}

void zor_user_center_payment_return(const std::string& url) { zor_store_channel::instance()->handle_payment_return(url); }
