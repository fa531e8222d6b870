/*
 * Makes the process-wide acctkit, sets it up and forwards its calls. set_view_factories and
 * set_game fill g_launch, and instance() copies that state into the environment of the object it
 * builds through zor_game_client, so the shell must set it before the first instance() call for
 * that object to get views. init_app_id then builds the controllers lazily. Requests forward to
 * the data controller and answer false before set-up, while screen and tool-bar calls forward only
 * when their controller exists.
 */
#include "services/acctkit/acctkit.h"

#include "platform/zor_keychain_handler.h"
#include "platform/zor_service_http.h"
#include "platform/zor_service_log.h"
#include "platform/zor_main_queue.h"
#include "platform/zor_prefs.h"
#include "platform/zor_game_client.h"

const char* const acctkit::guest_name = "游客";
const char* const acctkit::clause_url_default = "https://www.quorv.com/page/clause.html";

namespace {

// What the launch hands over for the game that runs; its terminate puts it
// back (set_view_factories(nullptr, nullptr), set_game(nullptr)).
struct launch_state {
    // Copied into an acctkit's environment only when instance() builds one, so a change made later
    // reaches only objects made after it.
    std::function<std::unique_ptr<view_controller_interface>()> make_view_controller;
    std::function<std::unique_ptr<tool_bar_views>(tool_bar_controller*)> make_tool_bar_views;
    // Handed to zor_game_client::get to choose which game's object instance() answers.
    const zor_game* game = nullptr;
};
launch_state g_launch;

const char* const k_activation_reminder = "请尽快到您的邮箱完成激活步骤，以保证您的帐号安全！";

}  // namespace

void acctkit::set_view_factories(std::function<std::unique_ptr<view_controller_interface>()> make_view_controller,
                                 std::function<std::unique_ptr<tool_bar_views>(tool_bar_controller*)> make_views) {
    g_launch.make_view_controller = std::move(make_view_controller);
    g_launch.make_tool_bar_views = std::move(make_views);
}

// True when either factory is set, even if only one of them is.
bool acctkit::has_view_factories() { return g_launch.make_view_controller || g_launch.make_tool_bar_views; }

void acctkit::set_game(const zor_game* game) { g_launch.game = game; }

acctkit* acctkit::instance() {
    // The queue and the transport first, so that they outlive the client.
    acct_main_queue& queue = zor_client_queue();
    acct_http_transport& http = zor_client_transport();
    // The factory runs inside zor_game_client when an object must be made, reading g_launch at
    // that moment; the game's services become the settings, and the new object is handed back as a
    // unique_ptr for the client to own.
    static zor_game_client<acctkit> shared([&queue, &http](const zor_game& game, acct_prefs* prefs) {
        environment env;
        env.queue = &queue;
        env.http = &http;
        env.keychain = zor_keychain_handler::share_handler();
        env.prefs = prefs;
        env.settings = game.services;
        env.properties = game.properties;
        env.make_view_controller = g_launch.make_view_controller;
        env.make_tool_bar_views = g_launch.make_tool_bar_views;
        return std::unique_ptr<acctkit>(new acctkit(env));
    });
    return shared.get(g_launch.game);
}

acctkit::acctkit(const environment& env) : menv(env), malive(std::make_shared<int>(0)) {}

acctkit::~acctkit() {}

void acctkit::init_app_id(const std::string& app_id, const std::string& app_key) {
    // The view controller is made at most once, on the first call; with no factory it stays null
    // and every screen call below does nothing.
    if (!mset_up) {
        if (menv.make_view_controller) mview_controller = menv.make_view_controller();
        if (mview_controller) {
            mview_controller->setDelegate(this);
            mview_controller->set_clause_url(clause_url_default);
        }
    }
    // The data and tool-bar controllers are made only when missing, so a repeated call keeps them
    // and their state.
    if (!mdata_controller) {
        data_controller::environment dc;
        dc.queue = menv.queue;
        dc.http = menv.http;
        dc.keychain = menv.keychain;
        dc.base_url = menv.settings.account_url;
        dc.timeout_ms = menv.settings.timeout_ms;
        dc.device_info = menv.device_info;
        dc.properties = menv.properties;
        mdata_controller.reset(new data_controller(dc));
    }
    if (!mtool_bar_controller) {
        tool_bar_controller::environment tb;
        tb.queue = menv.queue;
        tb.http = menv.http;
        tb.resource_host_url = menv.settings.resource_host_url;
        tb.usercenter_web_url = menv.settings.usercenter_web_url;
        tb.shop_web_url = menv.settings.shop_web_url;
        tb.strategy_web_url = menv.settings.strategy_web_url;
        tb.make_views = menv.make_tool_bar_views;
        mtool_bar_controller.reset(new tool_bar_controller(tb));
        mtool_bar_controller->setDelegate(this);
    }
    mset_up = true;
    // Runs on every call, including the first: the id, the key and the version string "1.0" go to
    // the data controller, and check_show fetches the tool-bar configuration again.
    mdata_controller->init_app_id(app_id, app_key, "1.0");
    mtool_bar_controller->set_appid(app_id);
    mtool_bar_controller->check_show();
}

// ----------------------------------------------------------------- requests

bool acctkit::login_by_device(account_completion completion) {
    // The && short-circuits, so before set-up false is answered and the completion is dropped
    // without being called; each request below does the same.
    return mdata_controller && mdata_controller->login_by_device(std::move(completion));
}

bool acctkit::login_by_account(const text& account, const text& pwd, account_completion completion) {
    return mdata_controller && mdata_controller->login_by_account(account, pwd, std::move(completion));
}

bool acctkit::register_by_account(const text& account, const text& pwd, account_completion completion) {
    return mdata_controller && mdata_controller->register_by_account(account, pwd, std::move(completion));
}

bool acctkit::register_by_email(const text& email, const text& pwd, account_completion completion) {
    return mdata_controller && mdata_controller->register_by_email(email, pwd, std::move(completion));
}

bool acctkit::register_by_telphone(const text& telphone, const text& pwd, const text& vcode,
                                   account_completion completion) {
    return mdata_controller && mdata_controller->register_by_telphone(telphone, pwd, vcode, std::move(completion));
}

bool acctkit::request_telphone_vcode(const text& telphone, account_completion completion) {
    return mdata_controller && mdata_controller->request_telphone_vcode(telphone, std::move(completion));
}

bool acctkit::login_by_third(const nlohmann::ordered_json& verify, int32_t platform_type,
                             account_completion completion) {
    return mdata_controller && mdata_controller->login_by_third(verify, platform_type, std::move(completion));
}

// ----------------------------------------------------------- screens, bar

void acctkit::show_login_index_view() {
    if (mview_controller) mview_controller->show_login_index_view(0);
}

void acctkit::show_account_login_view() {
    if (mview_controller) mview_controller->show_account_login_view(0);
}

void acctkit::show_tool_bar() {
    if (mtool_bar_controller) mtool_bar_controller->show_tool_bar();
}

void acctkit::hide_tool_bar() {
    if (mtool_bar_controller) mtool_bar_controller->hide_tool_bar();
}

void acctkit::show_customer_service_view() {
    if (mtool_bar_controller) mtool_bar_controller->show_alone_customer_service_view();
}

void acctkit::enable_telphone_tab(bool enable) {
    if (mview_controller) mview_controller->enable_telphone_tab(enable);
}

void acctkit::add_params(const std::string& key, const std::string& value) {
    // The spelling "tehphone" is the key games send.
    if (key == "enable_tehphone_tab" || key == "enable_clause") {
        // For these two keys a value other than "true" or "false" is ignored and, unlike other
        // keys, is not passed to the tool bar either; without a view controller the switch is
        // dropped.
        if (value != "true" && value != "false") return;
        const bool on = value == "true";
        if (!mview_controller) return;
        if (key == "enable_clause") mview_controller->set_is_enable_clause(on);
        else mview_controller->enable_telphone_tab(on);
        return;
    }
    if (mtool_bar_controller) mtool_bar_controller->add_params(key, value);
}

void acctkit::show_bind_config(int32_t state) {
    // The bind item is cleared first, so every state except 5 leaves it hidden; state 9 also shows
    // the activation reminder, and any other state only hides the item.
    if (mtool_bar_controller) mtool_bar_controller->set_show_bind(false);
    if (state == 5) {
        if (mtool_bar_controller) mtool_bar_controller->set_show_bind(true);
    } else if (state == 9) {
        if (mview_controller) mview_controller->show_tips(k_activation_reminder);
    }
}

// ------------------------------------------------------------- tool bar

void acctkit::tool_bar_exit_process() { logout(); }

void acctkit::tool_bar_bind_process() {
    // The bar is closed before the bind view opens.
    if (mtool_bar_controller) mtool_bar_controller->close_bar();
    if (mview_controller) mview_controller->show_bind_view(1);
}
