// The account client's login interface on zui: a full-screen window (level
// normal + 5, dimmed) whose square root view holds the six forms (login
// index, last-account guide, account login, registration, password reset,
// binding), a transparent mask above them that takes every touch while an
// animation or a request runs, with the loading box and its spinner, and a
// small window (level normal + 20) for the welcome banner.
//
// Forms appear at once (style 0) or slide in from 600 points below the
// centre over 0.4 s (style 1), and go at once (0), fade to alpha 0.1 (2:
// 0.2 s for the small cards, 0.4 s for the two-tab forms) or slide out
// downwards over 0.4 s (3; the index card then hides everything). Each show
// or hide animation holds the mask while it runs; requests hold it through
// push_loading_mask. The counting is view_mask's: hide_all drops every hold
// at once, a late release from before it is ignored, and the loading box
// always goes with the mask, so the interface can never stay covered.
//
// The windows turn themselves with the screen's orientation (portrait, upside
// down, landscape right, landscape left) rather than through a root view
// controller, so the banner always enters along the top edge the player sees.
//
// The controller is each form's event delegate: navigation between the forms
// happens here; a submit with an empty field puts the keyboard on the first
// empty one; complete input goes to the view_controller_delegate (acctkit),
// whose flows check it further, send requests and show every message.
//
// Built on the zui screen that is current when it is made; main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/acctkit/view_controller_interface.h"
#include "services/acctkit/view_mask.h"
#include "services/acctkit/ui/account_login_views.h"
#include "services/acctkit/ui/two_tab_forms.h"
#include "services/acctkit/ui/zui_screen.h"

class zui_activity_indicator;

class view_controller : public view_controller_interface,
                        public login_index_view_event_delegate,
                        public login_guide_view_event_delegate,
                        public account_login_view_delegate,
                        public two_tab_form_delegate,
                        private view_mask::sink {
public:
    // Distances and times of the show and hide animations.
    static constexpr double slide_distance = 600;
    static constexpr double slide_seconds = 0.4;
    static constexpr double card_fade_seconds = 0.2;
    static constexpr double form_fade_seconds = 0.4;
    static constexpr float faded_alpha = 0.1f;
    // The welcome banner: in, at rest, out.
    static constexpr double banner_in_seconds = 0.5;
    static constexpr int64_t banner_rest_ms = 2000;
    static constexpr double banner_out_seconds = 0.5;
    static constexpr double banner_rest_y = 50;

    view_controller();
    ~view_controller() override;
    view_controller(const view_controller&) = delete;
    view_controller& operator=(const view_controller&) = delete;

    // ---- view_controller_interface
    void setDelegate(view_controller_delegate* delegate) override { mdelegate = delegate; }
    view_controller_delegate* delegate() const override { return mdelegate; }

    void show_login_index_view(int64_t style) override;
    void show_login_guide_view(int64_t style) override;
    void show_account_login_view(int64_t style) override;
    void show_register_view(int64_t style) override;
    void show_reset_password_view(int64_t style) override;
    void show_bind_view(int64_t style) override;

    void hide_login_index_view(int64_t style) override;
    void hide_login_guide_view(int64_t style) override;
    void hide_account_login_view(int64_t style) override;
    void hide_register_view(int64_t style) override;
    void hide_reset_password_view(int64_t style) override;
    void hide_bind_view(int64_t style) override;
    void hide_all(completion done) override;

    void set_login_guide_show_account(const std::string& display_name, const std::string& account) override;
    void login_guide_view_start(float seconds) override;

    void set_register_view_vcode_get_button_disable(int32_t seconds) override;
    void set_reset_password_view_vcode_get_button_disable(int32_t seconds) override;
    void set_bind_view_vcode_get_button_disable(int32_t seconds) override;

    void enable_telphone_tab(bool enable) override;
    void set_is_enable_clause(bool enable) override;
    void set_clause_url(const std::string& url) override;
    void set_accounts(const std::vector<std::string>& accounts) override;

    void show_tips(const std::string& text) override;
    void show_confirm(const std::string& title, const std::string& message, const std::string& cancel,
                      const std::string& other, std::function<void(int)> clicked) override;
    void show_welcome(const std::string& text) override;

    void push_loading_mask() override;
    void pop_loading_mask() override;

    // ---- the rest of the controller
    // Follows the screen's orientation; previous is the orientation before
    // the change (unknown: not a change, as at creation).
    void update_window_orientation(zui_orientation previous);
    // The screen took a new size (the game's window was resized): the root
    // window covers it, the square root view and mask take its long side,
    // and the forms keep their places about its middle.
    void follow_screen_size();
    // Unhides the form and brings it to the front of the root view.
    void show_top(zui_view* form);
    // Makes the root window the key window and shows it.
    void check_show_root_window();
    // An animation's hold on the mask; its release names the hold.
    view_mask::ticket push_event_mask();
    void pop_event_mask(view_mask::ticket t);
    // The loading box and its spinner, shown and hidden with the loading mask.
    void show_loading();
    void hide_loading();
    // Where every form's centre goes: the middle of the root view.
    zui_point get_root_view_center() const;
    // The tool bar is its own controller's.
    void show_tool_bar() {}

    // ---- the parts (tests and the shell read them)
    zui_window* root_window() const { return mroot_window.get(); }
    zui_view* root_view() const { return mroot_view.get(); }
    zui_view* root_mask() const { return mroot_mask.get(); }
    zui_view* loading_box() const { return mloading_box.get(); }
    zui_activity_indicator* loading_indicator() const { return mloading_indicator.get(); }
    zui_window* welcome_window() const { return mwelcome_window.get(); }
    zui_view* welcome_view() const { return mwelcome_view.get(); }
    zui_label* welcome_label() const { return mwelcome_label.get(); }
    login_index_view* login_index() const { return mlogin_index.get(); }
    login_guide_view* login_guide() const { return mlogin_guide.get(); }
    account_login_view* account_login() const { return maccount_login.get(); }
    register_view* register_form() const { return mregister.get(); }
    reset_password_view* reset_password_form() const { return mreset_password.get(); }
    bind_view* bind_form() const { return mbind.get(); }
    const view_mask& mask() const { return mmask; }

    // ---- the forms' events
    void index_view_fast_game_click() override;
    void index_view_account_login_click() override;
    void index_view_close_click() override;

    void login_guide_view_auto_login(const std::string& show_account, const std::string& account) override;
    void login_guide_view_login_click(const std::string& show_account, const std::string& account) override;
    void login_guide_view_cancel_auto_click() override;
    void login_guide_view_other_login_click() override;

    void account_login_view_login_click(zui_text_field* account_input, zui_text_field* password_input,
                                        bool agree_clause) override;
    void account_login_view_input_return(zui_text_field* account_input, zui_text_field* password_input,
                                         bool agree_clause) override;
    void account_login_view_register_click() override;
    void account_login_view_forget_password_click() override;
    void account_login_view_back_click() override;
    void account_login_view_removed_account(const std::string& account) override;
    void account_login_view_close_click() override;

    void two_tab_form_get_vcode_click(two_tab_form_kind form, zui_text_field* telphone_input) override;
    void two_tab_form_telphone_submit(two_tab_form_kind form, zui_text_field* telphone_input,
                                      zui_text_field* vcode_input, zui_text_field* password_input) override;
    void two_tab_form_email_submit(two_tab_form_kind form, zui_text_field* email_input,
                                   zui_text_field* password_input) override;
    void two_tab_form_back_click(two_tab_form_kind form) override;

private:
    enum form_id { INDEX, GUIDE, ACCOUNT_LOGIN, REGISTER, RESET_PASSWORD, BIND, FORM_COUNT };
    // How one form shows and hides.
    struct form_slot {
        zui_view_ref view;
        bool slides_in = true;          // style 1 offered
        bool centred_at_once = true;    // style 0 centres it (the two-tab forms keep their place)
        double fade_seconds = card_fade_seconds;
        std::function<void()> before_top;   // runs before show_top (the guide's reset_view)
        std::function<void()> after_show;   // runs after check_show_root_window (reset)
        std::function<void()> hide_keyboard;
        // Counts shows: a hide animation that ends after a later show leaves the form up.
        uint64_t shows = 0;
    };

    void show_form(form_id id, int64_t style);
    void hide_form(form_id id, int64_t style);
    // Runs the changes as an animation on the current screen, or at once
    // without one; done runs when it ends, finished or not.
    void animate(double seconds, const std::function<void()>& changes, std::function<void()> done);
    void banner_out(uint64_t generation);

    // view_mask::sink
    void set_mask_shown(bool shown) override;
    void set_loading_shown(bool shown) override;

    // The first empty field, in order; null when all are filled.
    static zui_text_field* first_empty(std::initializer_list<zui_text_field*> fields);
    // A submit goes on only with every field there and filled and a delegate
    // to take it; an empty field gets the keyboard instead.
    bool submittable(std::initializer_list<zui_text_field*> fields) const;

    view_controller_delegate* mdelegate = nullptr;
    view_mask mmask;
    std::shared_ptr<zui_window> mroot_window;
    zui_view_ref mroot_view;
    zui_view_ref mroot_mask;
    zui_view_ref mloading_box;
    std::shared_ptr<zui_activity_indicator> mloading_indicator;
    std::shared_ptr<login_index_view> mlogin_index;
    std::shared_ptr<login_guide_view> mlogin_guide;
    std::shared_ptr<account_login_view> maccount_login;
    std::shared_ptr<register_view> mregister;
    std::shared_ptr<reset_password_view> mreset_password;
    std::shared_ptr<bind_view> mbind;
    form_slot mforms[FORM_COUNT];
    std::shared_ptr<zui_window> mwelcome_window;
    zui_view_ref mwelcome_view;
    std::shared_ptr<zui_label> mwelcome_label;
    // Each banner's number: the steps of an older one stop when a new one starts.
    uint64_t mbanner = 0;
    zui_screen* mscreen = nullptr;
    int morientation_observer = 0;
    int mresize_observer = 0;
    // Work posted to the screen's queue holds this weakly.
    std::shared_ptr<bool> malive;
};
