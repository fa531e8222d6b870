// What the account client's public class needs of its login interface: the
// operations of the view controller that builds and shows the account forms,
// the welcome banner, the tips alert and the loading mask, and the events
// the forms pass back to the public class. The screens themselves live
// elsewhere; the public class only ever talks to this interface, so a game
// without a view layer (or a test) gives it its own implementation or none.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The form events the view controller passes on, implemented by acctkit.
// Fields arrive as the player typed them.
class view_controller_delegate {
public:
    virtual ~view_controller_delegate() {}

    // Login index: the guest ("fast game") button.
    virtual void fast_game_process() = 0;
    virtual void account_login_process(const std::string& account, const std::string& password,
                                       bool agree_clause) = 0;
    virtual void account_login_removed_account(const std::string& account) = 0;

    virtual void register_get_vcode_process(const std::string& telphone) = 0;
    virtual void register_telphone_submit_process(const std::string& telphone, const std::string& vcode,
                                                  const std::string& password) = 0;
    virtual void register_email_submit_process(const std::string& email, const std::string& password) = 0;

    virtual void reset_password_get_vcode_process(const std::string& telphone) = 0;
    virtual void reset_password_telphone_submit_process(const std::string& telphone, const std::string& vcode,
                                                        const std::string& password) = 0;
    virtual void reset_password_email_submit_process(const std::string& email, const std::string& password) = 0;

    virtual void bind_get_vcode_process(const std::string& telphone) = 0;
    virtual void bind_telphone_submit_process(const std::string& telphone, const std::string& vcode,
                                              const std::string& password) = 0;
    virtual void bind_email_submit_process(const std::string& email, const std::string& password) = 0;

    // The last-account view: its countdown ran out, the player cancelled
    // the countdown, or the player pressed its login button.
    virtual void guide_login_auto(const std::string& display_name, const std::string& account) = 0;
    virtual void guide_login_cancel_auto() = 0;
    virtual void guide_login_from_cache_user(const std::string& display_name, const std::string& account) = 0;
};

// The login interface. Show styles: 0 at once, 1 slide in. Hide styles: 0 at
// once, 2 fade, 3 slide out. Every operation runs on the main thread.
class view_controller_interface {
public:
    typedef std::function<void()> completion;

    virtual ~view_controller_interface() {}

    virtual void setDelegate(view_controller_delegate* delegate) = 0;
    virtual view_controller_delegate* delegate() const = 0;

    virtual void show_login_index_view(int64_t style) = 0;
    virtual void show_login_guide_view(int64_t style) = 0;
    virtual void show_account_login_view(int64_t style) = 0;
    virtual void show_register_view(int64_t style) = 0;
    virtual void show_reset_password_view(int64_t style) = 0;
    virtual void show_bind_view(int64_t style) = 0;

    virtual void hide_login_index_view(int64_t style) = 0;
    virtual void hide_login_guide_view(int64_t style) = 0;
    virtual void hide_account_login_view(int64_t style) = 0;
    virtual void hide_register_view(int64_t style) = 0;
    virtual void hide_reset_password_view(int64_t style) = 0;
    virtual void hide_bind_view(int64_t style) = 0;
    // Hides the whole interface and resets its masks, then runs done (when given).
    virtual void hide_all(completion done) = 0;

    // The last-account view: who it offers, and its automatic-login countdown.
    virtual void set_login_guide_show_account(const std::string& display_name, const std::string& account) = 0;
    virtual void login_guide_view_start(float seconds) = 0;

    virtual void set_register_view_vcode_get_button_disable(int32_t seconds) = 0;
    virtual void set_reset_password_view_vcode_get_button_disable(int32_t seconds) = 0;
    virtual void set_bind_view_vcode_get_button_disable(int32_t seconds) = 0;

    virtual void enable_telphone_tab(bool enable) = 0;
    // The account-login view's terms strip, its terms page and its list of saved names.
    virtual void set_is_enable_clause(bool enable) = 0;
    virtual void set_clause_url(const std::string& url) = 0;
    virtual void set_accounts(const std::vector<std::string>& accounts) = 0;

    // A modal alert with one "OK" button; a banner that slides in and out.
    virtual void show_tips(const std::string& text) = 0;
    // A modal alert with a title, a message, a cancel button (index 0) and
    // one other button (index 1); clicked gets the index of the button
    // pressed. A layer without such an alert shows the message as a tips
    // alert and answers 1, so the flow behind it still goes on.
    virtual void show_confirm(const std::string& title, const std::string& message, const std::string& cancel,
                              const std::string& other, std::function<void(int)> clicked) {
        (void)title;
        (void)cancel;
        (void)other;
        show_tips(message);
        if (clicked) clicked(1);
    }
    virtual void show_welcome(const std::string& text) = 0;

    // The mask that takes every touch while a request runs.
    virtual void push_loading_mask() = 0;
    virtual void pop_loading_mask() = 0;
};
