// The first cards of the account client's login interface, built on zui:
//
//  - login_index_view: guest play or account-and-password login;
//  - login_guide_view: the account that logged in last, with a login button,
//    a button for another way in, and the automatic-login countdown (the
//    login title animates every 0.35 s; either button cancels);
//  - account_login_view: account and password fields, the drop-down list of
//    saved names (each with a delete button), quick registration, login,
//    forgotten password, back, and the optional terms strip whose link opens
//    the terms page.
//
// The views do no account work, validate nothing and show no messages: each
// reports what the player did to an event delegate it does not own (the
// account view controller). The login events hand over the text fields
// themselves, so the receiver reads them and can focus an empty one.
//
// Buttons take every touch event: they show the pressed colour while the
// touch tracks inside and act when it ends inside; nothing is sent while no
// delegate is set.
//
// Control ids for zui_driver:
//   login_index.guest, login_index.account
//   login_guide.account (label), login_guide.login, login_guide.other
//   account_login.back, account_login.account, account_login.password,
//   account_login.register, account_login.login, account_login.forget,
//   account_login.clause_strip, account_login.checkbox, account_login.clause,
//   account_login.select, account_login.list,
//   account_login.row.N and account_login.row.N.delete (N: the row's place
//   in the list as built, from 0).
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "services/acctkit/ui/zui_control.h"

class acct_main_queue;

// ------------------------------------------------------------ login index

class login_index_view_event_delegate {
public:
    virtual ~login_index_view_event_delegate() {}
    // The guest button.
    virtual void index_view_fast_game_click() = 0;
    // The account-and-password button.
    virtual void index_view_account_login_click() = 0;
    // Declared for a close control; the card has none, so it is never sent.
    virtual void index_view_close_click() = 0;
};

class login_index_view : public zui_view {
public:
    // Builds the card (width view_const::width_view(), 224 high).
    login_index_view();
    static std::shared_ptr<login_index_view> create() { return std::make_shared<login_index_view>(); }
    const char* kind() const override { return "login_index_view"; }

    login_index_view_event_delegate* delegate() const { return mdelegate; }
    void setDelegate(login_index_view_event_delegate* d) { mdelegate = d; }

    std::shared_ptr<zui_label> titleLabel;
    std::shared_ptr<zui_button> fastGameButton;
    std::shared_ptr<zui_button> accountLoginButton;
    zui_view_ref logoView;

private:
    login_index_view_event_delegate* mdelegate = nullptr;
};

// ------------------------------------------------------ last-account guide

class login_guide_view_event_delegate {
public:
    virtual ~login_guide_view_event_delegate() {}
    // The automatic-login countdown ran out (display text, account key).
    virtual void login_guide_view_auto_login(const std::string& show_account, const std::string& account) = 0;
    // The login button, while no countdown runs.
    virtual void login_guide_view_login_click(const std::string& show_account, const std::string& account) = 0;
    // Either button while a countdown runs.
    virtual void login_guide_view_cancel_auto_click() = 0;
    // The second button, while no countdown runs.
    virtual void login_guide_view_other_login_click() = 0;
};

class login_guide_view : public zui_view {
public:
    // The title animation's tick.
    static constexpr int64_t animate_interval_ms = 350;

    // Builds the card (width view_const::width_view(), 300 high), idle.
    login_guide_view();
    static std::shared_ptr<login_guide_view> create() { return std::make_shared<login_guide_view>(); }
    const char* kind() const override { return "login_guide_view"; }

    // Keeps both texts and shows the display text.
    void set_show_account(const std::string& show_account, const std::string& account);
    // Starts (or restarts) the automatic-login countdown of `seconds`.
    void start_login(float seconds);
    // The normal titles again, and no countdown.
    void reset_view();
    // Stops both timers and leaves the counting-down state; titles stay.
    void clearAutoLoginTimers();

    login_guide_view_event_delegate* delegate() const { return mdelegate; }
    void setDelegate(login_guide_view_event_delegate* d) { mdelegate = d; }

    // Where the timers run; by default the current screen's queue.
    void set_queue(acct_main_queue* q) { mqueue = q; }

    std::shared_ptr<zui_image_view> headImageView;
    std::shared_ptr<zui_label> accountLabel;
    std::string showAccount;
    std::string account;
    std::shared_ptr<zui_button> loginButton;
    std::shared_ptr<zui_button> otherLoginButton;
    zui_view_ref logoView;
    bool isAutoLogining = false;
    int32_t autoLoginAnimateNumber = 0;
    // Timer ids on the queue; 0: none.
    int autoLoginAnimateTimer = 0;
    int autoLoginTimer = 0;

private:
    void animate_tick();
    void countdown_fired();
    void login_button_action();
    void other_login_button_action();
    acct_main_queue* queue() const;

    login_guide_view_event_delegate* mdelegate = nullptr;
    acct_main_queue* mqueue = nullptr;
};

// ------------------------------------------------------- account login

class account_login_view_delegate {
public:
    virtual ~account_login_view_delegate() {}
    // The login button (account field, password field, terms agreed).
    virtual void account_login_view_login_click(zui_text_field* account_input, zui_text_field* password_input,
                                                bool agree_clause) = 0;
    // The return key in the password field (the same arguments).
    virtual void account_login_view_input_return(zui_text_field* account_input, zui_text_field* password_input,
                                                 bool agree_clause) = 0;
    virtual void account_login_view_register_click() = 0;
    virtual void account_login_view_forget_password_click() = 0;
    // The back button, or a touch that ended on its area.
    virtual void account_login_view_back_click() = 0;
    // The player deleted this saved name from the list.
    virtual void account_login_view_removed_account(const std::string& account) = 0;
    // Declared for a close control; the view has none, so it is never sent.
    virtual void account_login_view_close_click() = 0;
};

class account_login_view : public zui_view {
public:
    // List entries are told apart by tags.
    static constexpr int row_tag = 87;
    static constexpr int separator_tag = 88;
    static constexpr double row_height = 42;
    // At most this many rows show; more scroll.
    static constexpr int visible_rows = 3;

    // Builds the view: a clear square of the screen's longer side with the
    // card (width view_const::width_view(), 277 high) at its centre.
    account_login_view();
    static std::shared_ptr<account_login_view> create() { return std::make_shared<account_login_view>(); }
    const char* kind() const override { return "account_login_view"; }

    // Empty fields, the terms box ticked, the list closed.
    void reset();
    // Shows the terms strip when true, hides it when false.
    void set_is_enable_clause(bool enable);
    void set_clause_url(const std::string& url);
    // Keeps its own copy of the names and rebuilds the list.
    void set_accounts(const std::vector<std::string>& accounts);

    void updateScrollView();
    void relayoutSelectAccountScrollView();
    // The name shown by a list row (the text of its first label); false: none.
    bool getSelectAccount(const zui_view* row, std::string& out) const;
    void showAccountScrollView();
    void hideAccountScrollView();
    // Resigns both fields.
    void hide_keyboard();
    // The password field's return key; always true.
    bool textFieldShouldReturn(zui_text_field* field);
    // A touch that ends on the view itself: back when on the back button's
    // area, else the keyboard goes. The touch goes no further.
    void touches_ended(const zui_touch& t) override;
    // Touches on the view itself stop here too.
    void touches_began(const zui_touch& t) override { (void)t; }
    void touches_moved(const zui_touch& t) override { (void)t; }
    void touches_cancelled(const zui_touch& t) override { (void)t; }

    account_login_view_delegate* delegate() const { return mdelegate; }
    void setDelegate(account_login_view_delegate* d) { mdelegate = d; }

    // Whether the list is open (exactly while the arrow button is selected).
    bool account_list_open() const;
    // The terms page the link opened last (null: none yet).
    zui_view* clause_page() const;
    // The screen took a new size: an open terms page covers the new one.
    void follow_screen_size();

    zui_view_ref containerView;
    std::shared_ptr<zui_button> backButton;
    std::shared_ptr<zui_text_field> accountInput;
    std::shared_ptr<zui_text_field> passwordInput;
    std::shared_ptr<zui_button> registerButton;
    std::shared_ptr<zui_button> loginButton;
    std::shared_ptr<zui_button> forgetPasswordButton;
    zui_view_ref checkboxContainer;
    std::shared_ptr<zui_button> checkboxButton;
    std::shared_ptr<zui_button> clauseButton;
    std::string clause_url;
    std::shared_ptr<zui_button> selectAccountButton;
    std::shared_ptr<zui_scroll_view> selectAccountScrollView;
    std::vector<std::string> account_lst;
    zui_view_ref accountRow;
    zui_view_ref passwordRow;
    zui_view_ref logoView;

private:
    void select_account_toggle();
    void open_clause();
    void delete_row(zui_view* row);
    void choose_row(zui_view* row);
    zui_view_ref make_row(const std::string& name, int index);

    account_login_view_delegate* mdelegate = nullptr;
    std::weak_ptr<zui_view> mclause_page;
};
