// The account client's three two-tab forms: registration (register_view),
// password reset (reset_password_view) and binding a phone number or an
// e-mail address to a guest account (bind_view). They share one design,
// built here once in two_tab_form: a card with a title, a back button, a tab
// bar, a phone panel (number, code with its get-code button, password,
// submit) and an e-mail panel (address, password, submit).
//
// The forms validate nothing and show no result of their own: they hand
// their text fields themselves (not the texts) to their event delegate, the
// view controller, which checks them and runs the flows. All three have the
// one delegate interface; each event names the form that sent it. The get-code button
// counts down once a code was sent (disable_vcode_get_button), on a 1-second
// repeating timer of the dispatcher of the current zui screen (without a
// screen there is nothing to count on and the button stays usable). The
// timer holds the form weakly, so a form may be dropped, or outlive the
// dispatcher, at any time.
//
// Driver names of the controls ("register" below is "reset_password" and
// "bind" in the other two forms): register.back, register.tab_telphone,
// register.tab_email, register.telphone, register.vcode, register.get_vcode,
// register.telphone_password, register.telphone_submit, register.email,
// register.email_password, register.email_submit; the form itself is
// "register" and its card "register.card". Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "services/acctkit/ui/zui_control.h"

class acct_main_queue;

// Which of the three forms an event comes from.
enum class two_tab_form_kind { register_account, reset_password, bind };

// Hears the events of the three forms.
class two_tab_form_delegate {
public:
    virtual ~two_tab_form_delegate() {}
    virtual void two_tab_form_get_vcode_click(two_tab_form_kind form, zui_text_field* telphone_input) = 0;
    virtual void two_tab_form_telphone_submit(two_tab_form_kind form, zui_text_field* telphone_input,
                                              zui_text_field* vcode_input, zui_text_field* password_input) = 0;
    virtual void two_tab_form_email_submit(two_tab_form_kind form, zui_text_field* email_input,
                                           zui_text_field* password_input) = 0;
    virtual void two_tab_form_back_click(two_tab_form_kind form) = 0;
};

// What the three forms share. A form is an L x L square (L: the screen's
// longer side) with its card centred in it; the view controller centres the
// square on its root view.
class two_tab_form : public zui_view {
public:
    ~two_tab_form() override;
    const char* kind() const override { return "two_tab_form"; }

    // Selects the phone tab when it is offered, else the e-mail tab. The
    // password fields are emptied; the other fields keep their text.
    void reset();
    // Offers the phone tab or not; a value it already has changes nothing.
    void enable_telphone_tab(bool enable);
    // Applies the tab switches (see the forms below).
    virtual void reshow_view();
    // Starts the get-code countdown of `seconds` (a running one is never
    // restarted or lengthened).
    void disable_vcode_get_button(int32_t seconds);
    void switchToTelphoneView();
    void switchToEmailView();
    // Resigns all five fields.
    void hide_keyboard();

    two_tab_form_kind form_kind() const { return mtexts.kind; }
    // The events go to the delegate (nothing when none is set).
    two_tab_form_delegate* delegate() const { return mdelegate; }
    void setDelegate(two_tab_form_delegate* d) { mdelegate = d; }

    // A touch that ends on the form's own area: on the get-code button it is
    // a get-code tap, on the back button a back tap, elsewhere it closes the
    // keyboard. The touch is not passed on.
    void touches_ended(const zui_touch& t) override;

    // The parts, for the view controller and tests.
    zui_view* containerView() const { return mcontainer.get(); }
    zui_button* backButton() const { return mback.get(); }
    zui_view* tabConainer() const { return mtab_bar.get(); }
    // The selected tab button; null before the first switch.
    zui_button* currentTab() const { return mcurrent_tab; }
    zui_view* telphoneRegisterView() const { return mtelphone_panel.get(); }
    zui_view* emailRegisterView() const { return memail_panel.get(); }
    bool telphoneVcodeGetButtonDisable() const { return mvcode_disabled; }
    zui_button* telphoneVcodeGetButton() const { return mvcode_button.get(); }
    // Whether the countdown timer is set.
    bool telphoneVcodeGetButtonDisableTimer() const { return mtimer_id != 0; }
    int32_t telphoneVcodeGetButtonDisableRemainingTime() const { return mremaining; }
    zui_text_field* telphoneNumberInput() const { return mtelphone_input.get(); }
    zui_text_field* telphoneVcodeInput() const { return mvcode_input.get(); }
    zui_text_field* telphonePasswordInput() const { return mtelphone_password_input.get(); }
    zui_text_field* emailAddressInput() const { return memail_input.get(); }
    zui_text_field* emailPasswordInput() const { return memail_password_input.get(); }
    bool is_enable_telphone() const { return menable_telphone; }
    zui_label* titleLabel() const { return mtitle.get(); }
    zui_button* telphoneSubmitButton() const { return mtelphone_submit.get(); }
    zui_button* emailSubmitButton() const { return memail_submit.get(); }

    // The kind and texts that tell the three forms apart.
    struct texts {
        two_tab_form_kind kind;
        const char* id_prefix;  // driver names: "register", "reset_password", "bind"
        const char* title;
        const char* telphone_tab;
        const char* email_tab;
        const char* password_caption;
        const char* submit;
    };

protected:
    // Builds the form (long_side <= 0: the current zui screen's longer side,
    // else the account client's screen value) and ends with reset().
    two_tab_form(const texts& t, float long_side);

    // The phone and e-mail tab buttons.
    zui_button* telphone_tab() const { return mtelphone_tab.get(); }
    zui_button* email_tab() const { return memail_tab.get(); }
    void set_tab_bar_hidden(bool hidden);

    // The tab handlers: a touch that ends inside selects the tab.
    void telphone_tab_touch(zui_control* sender, unsigned event);
    void email_tab_touch(zui_control* sender, unsigned event);

private:
    void build();
    void countdown_tick();
    // The events, sent to the delegate with the fields they carry.
    void send_get_vcode();
    void send_back();
    void telphone_submit();
    void email_submit();

    texts mtexts;
    float mlong_side;
    two_tab_form_delegate* mdelegate = nullptr;
    std::shared_ptr<zui_view> mcontainer;
    std::shared_ptr<zui_label> mtitle;
    std::shared_ptr<zui_button> mback;
    std::shared_ptr<zui_view> mtab_bar;
    zui_button* mcurrent_tab = nullptr;
    std::shared_ptr<zui_button> mtelphone_tab;
    std::shared_ptr<zui_button> memail_tab;
    std::shared_ptr<zui_view> mtelphone_panel;
    std::shared_ptr<zui_view> memail_panel;
    bool mvcode_disabled = false;
    std::shared_ptr<zui_button> mvcode_button;
    int mtimer_id = 0;
    acct_main_queue* mtimer_queue = nullptr;
    int32_t mremaining = 0;
    std::shared_ptr<zui_text_field> mtelphone_input;
    std::shared_ptr<zui_text_field> mvcode_input;
    std::shared_ptr<zui_text_field> mtelphone_password_input;
    std::shared_ptr<zui_text_field> memail_input;
    std::shared_ptr<zui_text_field> memail_password_input;
    std::shared_ptr<zui_button> mtelphone_submit;
    std::shared_ptr<zui_button> memail_submit;
    bool menable_telphone = true;
};

// ---------------------------------------------------------------- registration

class register_view : public two_tab_form {
public:
    // A built form; long_side as two_tab_form's.
    static std::shared_ptr<register_view> make(float long_side = 0);
    const char* kind() const override { return "register_view"; }

    zui_button* telphoneRegisterTab() const { return telphone_tab(); }
    zui_button* emailRegisterTab() const { return email_tab(); }
    void telphoneRegisterTabTouchProcess(zui_control* sender, unsigned event) { telphone_tab_touch(sender, event); }
    void emailRegisterTabTouchProcess(zui_control* sender, unsigned event) { email_tab_touch(sender, event); }

    explicit register_view(float long_side);
};

// ---------------------------------------------------------------- password reset

class reset_password_view : public two_tab_form {
public:
    static std::shared_ptr<reset_password_view> make(float long_side = 0);
    const char* kind() const override { return "reset_password_view"; }

    zui_button* useTelphoneTab() const { return telphone_tab(); }
    zui_button* useEmailTab() const { return email_tab(); }
    void useTelphoneTabTouchProcess(zui_control* sender, unsigned event) { telphone_tab_touch(sender, event); }
    void useEmailTabTouchProcess(zui_control* sender, unsigned event) { email_tab_touch(sender, event); }

    explicit reset_password_view(float long_side);
};

// ---------------------------------------------------------------- binding

// Binding can also switch its e-mail tab off: with the phone tab off the
// e-mail tab is selected whatever its switch says; with only the phone tab
// on, the phone tab is selected; either way the tab bar hides.
class bind_view : public two_tab_form {
public:
    static std::shared_ptr<bind_view> make(float long_side = 0);
    const char* kind() const override { return "bind_view"; }

    // Offers the e-mail tab or not; a value it already has changes nothing.
    void enable_email_tab(bool enable);
    bool is_enable_email() const { return menable_email; }
    void reshow_view() override;

    zui_button* useTelphoneTab() const { return telphone_tab(); }
    zui_button* useEmailTab() const { return email_tab(); }
    void useTelphoneTabTouchProcess(zui_control* sender, unsigned event) { telphone_tab_touch(sender, event); }
    void useEmailTabTouchProcess(zui_control* sender, unsigned event) { email_tab_touch(sender, event); }

    explicit bind_view(float long_side);

private:
    bool menable_email = true;
};
