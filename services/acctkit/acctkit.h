// The account client's public class: the one object through which a game
// uses accounts. It owns the request client (data_controller), the login
// interface (view_controller_interface) and the tool-bar controller, offers
// the account requests with completions, the SDK's own login screens, the
// tool bar and the customer-service page, remembers the accounts logged in
// on this device, and tells one delegate of logins made through its own
// screens and of logouts.
//
// Saved accounts: the preferences keep only account names ("accounts", each
// name to an empty entry) and the last account with its automatic-login flag
// ("last_account"); each account's access token and openid live in the
// platform key store, never in the preferences file.
//
// Everything runs on the main thread. Request completions and delegate calls
// arrive on the main queue (acct_main_queue).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/acctkit/data_controller.h"
#include "platform/zor_service_settings.h"
#include "services/acctkit/tool_bar_controller.h"
#include "services/acctkit/view_controller_interface.h"

class acct_http_transport;
class acct_main_queue;
class acct_prefs;
class zor_keychain_handler;
struct zor_game;

// The game's delegate.
class acctkit_delegate {
public:
    virtual ~acctkit_delegate() {}
    // A login through the SDK's own screens succeeded (the SDK's flows send
    // only code 0), after the session, the welcome banner and the saved
    // accounts were updated.
    virtual void on_logined(const nlohmann::ordered_json& result, int32_t error_code) = 0;
    // 100 ms after logout (or the tool bar's exit item).
    virtual void on_logouted() = 0;
};

class acctkit : public view_controller_delegate, public tool_bar_controller_delegate {
public:
    typedef nlohmann::ordered_json dict;
    typedef data_controller::account_completion account_completion;
    typedef data_controller::text text;

    // The guest account's saved name, and the device login's account text.
    static const char* const guest_name;          // "游客"
    static const char* const clause_url_default;  // the terms page
    static constexpr int64_t logout_delay_ms = 100;
    static constexpr float auto_login_seconds = 2.8f;

    // What the object runs on. Every pointer is kept, not owned, and must
    // outlive the object.
    struct environment {
        acct_main_queue* queue = nullptr;
        acct_http_transport* http = nullptr;
        zor_keychain_handler* keychain = nullptr;
        acct_prefs* prefs = nullptr;
        acct_settings settings;
        // The game's app.properties (the probed device table's app version and build).
        acct_properties properties;
        // The device table of the requests (the probes when empty).
        std::function<nlohmann::ordered_json()> device_info;
        // The view layer (none: the SDK's screens and the tool bar's windows
        // are not shown; everything else works).
        std::function<std::unique_ptr<view_controller_interface>()> make_view_controller;
        std::function<std::unique_ptr<tool_bar_views>(tool_bar_controller*)> make_tool_bar_views;
    };

    // The process-wide object on the shell's run loop, the platform key
    // store, the preferences of the data home and the settings of the game
    // handed over with set_game (app.properties and the VANTREL_* variables).
    // Made on the first call, and again for another game.
    static acctkit* instance();
    // The game whose object instance() answers; the shell hands it over at
    // launch and takes it back (null) when the game ends. It must outlive
    // the run.
    static void set_game(const zor_game* game);
    // The view layer that instance() gives its object; the shell sets it at
    // launch, before the game's scripts run, and takes it back (nulls) when
    // the game ends.
    static void set_view_factories(std::function<std::unique_ptr<view_controller_interface>()> make_view_controller,
                                   std::function<std::unique_ptr<tool_bar_views>(tool_bar_controller*)> make_views);
    // Whether a view factory is set.
    static bool has_view_factories();

    // An object of its own (tests).
    explicit acctkit(const environment& env);
    ~acctkit() override;
    acctkit(const acctkit&) = delete;
    acctkit& operator=(const acctkit&) = delete;

    // Set-up: makes the controllers (once) and gives them the application
    // id and key; fetches the tool-bar configuration.
    void init_app_id(const std::string& app_id, const std::string& app_key);

    void setDelegate(acctkit_delegate* delegate) { mdelegate = delegate; }
    acctkit_delegate* delegate() const { return mdelegate; }

    // Requests: true when the request was started. Before set-up they answer
    // false without calling the completion.
    bool login_by_device(account_completion completion);
    bool login_by_account(const text& account, const text& pwd, account_completion completion);
    bool register_by_account(const text& account, const text& pwd, account_completion completion);
    bool register_by_email(const text& email, const text& pwd, account_completion completion);
    bool register_by_telphone(const text& telphone, const text& pwd, const text& vcode,
                              account_completion completion);
    bool request_telphone_vcode(const text& telphone, account_completion completion);
    bool login_by_third(const nlohmann::ordered_json& verify, int32_t platform_type, account_completion completion);

    // The SDK's own screens and tool bar.
    void show_login_index_view();
    void show_account_login_view();
    void login();
    void logout();
    bool is_logined() const { return false; }
    bool is_guest() const { return false; }
    void show_tool_bar();
    void hide_tool_bar();
    void show_customer_service_view();
    void enable_telphone_tab(bool enable);
    // "enable_tehphone_tab" and "enable_clause" with "true" or "false" switch
    // the screens; any other key becomes a query parameter of the tool-bar pages.
    void add_params(const std::string& key, const std::string& value);
    // The bind item for a guest (state 5), the activation reminder (state 9).
    void show_bind_config(int32_t state);

    // Saved accounts.
    void cache_login_data(const std::string& account, const std::string& token, const std::string& openid);
    void remove_cache_by_account(const std::string& account);
    // The name of the deleted account, or none.
    std::optional<std::string> remove_cache_by_opend_id(const std::string& openid);
    bool get_cache_login_data(const std::string& account, std::string* access_token, std::string* openid);
    void save_last_account_login_info(const std::string& account, const std::string& sign);
    void clear_last_account_login_info();
    std::optional<std::string> get_last_logined_account();
    bool get_last_logined_account_is_auto();
    void cancel_last_account_auto_login();
    // The saved names in the preferences' order (the guest's among them).
    std::vector<std::string> saved_accounts();
    void refresh_login_view_accounts();

    // Completion of a login through the SDK's own screens: the guest login,
    // and every other login.
    void on_fast_logined(const dict& result, int32_t error_code);
    void on_normal_logined(const dict& result, int32_t error_code);

    // view_controller_delegate
    void fast_game_process() override;
    void account_login_process(const std::string& account, const std::string& password, bool agree_clause) override;
    void account_login_removed_account(const std::string& account) override;
    void register_get_vcode_process(const std::string& telphone) override;
    void register_telphone_submit_process(const std::string& telphone, const std::string& vcode,
                                          const std::string& password) override;
    void register_email_submit_process(const std::string& email, const std::string& password) override;
    void reset_password_get_vcode_process(const std::string& telphone) override;
    void reset_password_telphone_submit_process(const std::string& telphone, const std::string& vcode,
                                                const std::string& password) override;
    void reset_password_email_submit_process(const std::string& email, const std::string& password) override;
    void bind_get_vcode_process(const std::string& telphone) override;
    void bind_telphone_submit_process(const std::string& telphone, const std::string& vcode,
                                      const std::string& password) override;
    void bind_email_submit_process(const std::string& email, const std::string& password) override;
    void guide_login_auto(const std::string& display_name, const std::string& account) override;
    void guide_login_cancel_auto() override;
    void guide_login_from_cache_user(const std::string& display_name, const std::string& account) override;

    // The guest-login confirmation's answer: 0 ("取消") does nothing, any
    // other button logs in as the device's guest.
    void alertView_clickedButtonAtIndex(int index);
    // An account login through the SDK's screens; the password is digested
    // first unless password_encoded. on_failed (may be empty) runs after the
    // text of a failure.
    void account_login_process_account(const std::string& account, const std::string& password,
                                       bool password_encoded, std::function<void()> on_failed);

    // tool_bar_controller_delegate
    void tool_bar_exit_process() override;
    void tool_bar_bind_process() override;

    // The session of the last login through the SDK's own screens.
    const std::string& logined_account() const { return mlogined_account; }
    int32_t logined_state() const { return mlogined_state; }
    const std::string& logined_openid() const { return mlogined_openid; }
    const std::string& logined_access_token() const { return mlogined_access_token; }

    // The controllers (null before set-up).
    view_controller_interface* pview_controller() const { return mview_controller.get(); }
    data_controller* pdata_controller() const { return mdata_controller.get(); }
    tool_bar_controller* ptool_bar_controller() const { return mtool_bar_controller.get(); }
    acct_main_queue* queue() const { return menv.queue; }

private:
    // Takes a saved name off the list as the preferences file holds it now
    // (one get-then-set under the file's lock); true when it was there.
    bool forget_saved_account(const std::string& account);
    void quick_login(const std::string& display_name, const std::string& account);
    void login_completed(const dict& result, int32_t error_code, bool guest);
    // One request under the loading mask, the shape of every flow: the mask
    // goes up (unless the caller already holds it: mask_held), send starts
    // the request with the given completion and answers whether it went
    // out, and 100 ms after the one answer, on the main queue, the mask
    // comes off (except for code 0 when keep_mask_on_success: the caller
    // goes on under it) and outcome runs. A request that could not be sent
    // answers -1 the same way, so the mask never stays up.
    enum flow_mask { push_mask, mask_held };
    void run_flow(const std::function<bool(account_completion)>& send, flow_mask mask, bool keep_mask_on_success,
                  std::function<void(const dict&, int)> outcome);
    void show_text(const std::string& text);
    // A form's fields found wanting: the fault is shown and true answered
    // (nothing is sent); an empty fault answers false.
    bool refused(const std::string& fault);
    // A code sent: the form's button waits 60 s.
    typedef void (view_controller_interface::*vcode_button_disable)(int32_t seconds);
    void request_vcode_flow(const std::string& telphone, vcode_button_disable disable_button);
    void register_outcome(const dict& d, int code, const std::string& who, const std::string& digest, bool by_phone);
    void reset_outcome(const dict& d, int code, bool by_phone);
    // The request of a login by account name and password digest.
    std::function<bool(account_completion)> account_login_request(const std::string& account,
                                                                  const std::string& digest);
    // A login that completes: hide the interface, then tell the game.
    void complete_login(const dict& result, bool guest, bool refresh);

    environment menv;
    bool mset_up = false;
    std::unique_ptr<view_controller_interface> mview_controller;
    std::unique_ptr<data_controller> mdata_controller;
    std::unique_ptr<tool_bar_controller> mtool_bar_controller;
    acctkit_delegate* mdelegate = nullptr;
    std::string mlogined_account;
    int32_t mlogined_state = 0;
    std::string mlogined_openid;
    std::string mlogined_access_token;
    // Work posted to the main queue holds this weakly.
    std::shared_ptr<int> malive;
};
