/*
 * Builds the shared two-tab account form once in two_tab_form and derives the registration,
 * password-reset and binding forms from it, which differ only in their texts. The constructor runs
 * build(), which lays out the card, tab bar and both panels and wires each control's touch targets
 * to private handlers. It then runs reset(), which selects a tab through switchToTelphoneView or
 * switchToEmailView; these use mcurrent_tab to skip a switch to the tab already shown. Button taps
 * and touches_ended end in the send_ and submit methods, which hand the text field objects to
 * mdelegate. The get-code countdown shares mvcode_disabled, mtimer_id, mtimer_queue and mremaining
 * between disable_vcode_get_button and countdown_tick.
 */
#include "services/acctkit/ui/two_tab_forms.h"

#include <cstdio>

#include "platform/zor_main_queue.h"
#include "services/acctkit/ui/view_const.h"
#include "services/acctkit/ui/view_util.h"
#include "services/acctkit/ui/zui_screen.h"

namespace {

const char* const k_get_vcode_title = "获取验证码";

// Renders a seconds count for the get-code button's title; snprintf never writes past the 32-byte
// buffer, truncating instead.
std::string countdown_title(int32_t seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "(%d)秒", int(seconds));
    return buf;
}

// A row of the panels: rounded, framed, with its caption at the left.
std::shared_ptr<zui_view> make_row(double x, double y, double w, const std::string& caption) {
    // Rows are 37 points high, and the caption and the field from make_input are both centred
    // against that height, e.g. the 20-high label sits at y = (37 - 20) / 2 = 8.5.
    auto row = std::make_shared<zui_view>(zui_rect(x, y, w, 37));
    row->set_corner_radius(view_const::corner_radius_view_input());
    row->set_border_color(view_const::border_color_view_input());
    row->set_border_width(view_const::border_width());
    auto label = std::make_shared<zui_label>(zui_rect(6, (37 - 20) / 2.0, 62, 20));
    label->set_text(caption);
    label->set_alignment(zui_text_align::left);
    label->set_text_color(zui_color(0.33f, 0.33f, 0.33f, 1));
    label->set_font(view_const::font_label_name());
    label->set_background_color(zui_color::clear());
    row->add_subview(label);
    return row;
}

// Places a field at x = 60 in a row made by make_row, centred at y = (37 - 30) / 2 = 3.5, and adds
// it to that row; the returned pointer is the form's own handle for reading and clearing the text.
std::shared_ptr<zui_text_field> make_input(zui_view* row, double w, zui_keyboard keyboard, bool secure,
                                           const std::string& id) {
    auto field = std::make_shared<zui_text_field>(zui_rect(60, (37 - 30) / 2.0, w, 30));
    field->set_background_color(zui_color::clear());
    field->set_keyboard(keyboard);
    field->set_secure(secure);
    field->set_font(view_const::font_input_default());
    field->set_control_id(id);
    row->add_subview(field);
    return field;
}

// The ending rule of the forms' buttons: the touch ended inside.
bool ended_inside(const zui_control* c) { return !c->is_tracking() && c->is_touch_inside(); }

}  // namespace

// ---------------------------------------------------------------- the shared form

two_tab_form::two_tab_form(const texts& t, float long_side)
    : mtexts(t), mlong_side(long_side > 0 ? long_side : float(view_util::screenLongSide())) {
    // build() has to come first because reset() touches the password fields and tab buttons that
    // build() creates.
    build();
    reset();
}

two_tab_form::~two_tab_form() {}

void two_tab_form::build() {
    // The form is an L x L square; the 294-wide, 320-high card is centred in it at (L/2, L/2), and
    // every other control is placed in card or panel coordinates.
    const double L = mlong_side;
    const double w = view_const::width_view();
    const std::string id = mtexts.id_prefix;
    set_frame({0, 0, L, L});
    set_background_color(zui_color::clear());
    set_control_id(id);

    mcontainer = std::make_shared<zui_view>(zui_rect(0, 0, w, 320));
    mcontainer->set_center({L / 2, L / 2});
    mcontainer->set_background_color(view_const::background_color());
    mcontainer->set_corner_radius(view_const::corner_radius());
    mcontainer->set_control_id(id + ".card");
    add_subview(mcontainer);

    mtitle = std::make_shared<zui_label>(zui_rect(0, 0, w, 60));
    mtitle->set_background_color(zui_color::clear());
    mtitle->set_alignment(zui_text_align::center);
    mtitle->set_text(mtexts.title);
    mtitle->set_text_color(zui_color(0.156f, 0.541f, 0.67f, 1));
    mtitle->set_font(view_const::font_button_default());
    mcontainer->add_subview(mtitle);

    mback = view_util::backButton();
    mback->set_center({25, 25});
    mback->set_control_id(id + ".back");
    mback->add_target(zui_all_touch_events, [this](zui_control* c, unsigned) {
        if (ended_inside(c)) send_back();
    });
    mcontainer->add_subview(mback);

    mtab_bar = std::make_shared<zui_view>(zui_rect(0, 0, 244, 28));
    mtab_bar->set_center({w / 2, 65});
    mtab_bar->set_border_color(view_const::background_color_tab_select());
    mtab_bar->set_border_width(2);
    mcontainer->add_subview(mtab_bar);

    // Each tab is half the 244-wide bar less one point (121), inset by one point inside the bar's
    // border; the e-mail tab starts at 244 - 1 - 121 = 122, exactly where the phone tab ends.
    auto make_tab = [&](double x, const char* title, const std::string& tab_id) {
        auto tab = std::make_shared<zui_button>(zui_rect(x, 1, 244 / 2.0 - 1, 28 - 2));
        tab->set_title(title);
        tab->set_title_font(view_const::font_tab_default());
        tab->set_title_color(view_const::font_color_tab_default());
        tab->set_background_color(view_const::background_color_tab_default());
        tab->set_control_id(tab_id);
        mtab_bar->add_subview(tab);
        return tab;
    };
    mtelphone_tab = make_tab(1, mtexts.telphone_tab, id + ".tab_telphone");
    memail_tab = make_tab(244 - 1 - (244 / 2.0 - 1), mtexts.email_tab, id + ".tab_email");
    mtelphone_tab->add_target(zui_all_touch_events, [this](zui_control* c, unsigned e) { telphone_tab_touch(c, e); });
    memail_tab->add_target(zui_all_touch_events, [this](zui_control* c, unsigned e) { email_tab_touch(c, e); });

    // Rows are 244 wide and centred on the card: (294 - 244) / 2 = 25.
    const double row_x = (w - 244) / 2;

    // The phone panel.
    mtelphone_panel = std::make_shared<zui_view>(zui_rect(0, 93, w, 180));
    mtelphone_panel->set_background_color(zui_color::clear());
    // Both panels start hidden; the first switch in reset() shows one of them.
    mtelphone_panel->set_hidden(true);
    mcontainer->add_subview(mtelphone_panel);

    auto number_row = make_row(row_x, 0, 244, "手机号:");
    mtelphone_input = make_input(number_row.get(), 170, zui_keyboard::number_pad, false, id + ".telphone");
    mtelphone_panel->add_subview(number_row);

    // The code row is shortened to 158 so that the 78-wide get-code button fits after an 8-point
    // gap: 158 + 8 + 78 = 244, the full row width.
    auto code_row = make_row(row_x, 46, 158, "验证码:");
    mvcode_input = make_input(code_row.get(), 94, zui_keyboard::number_pad, false, id + ".vcode");
    mtelphone_panel->add_subview(code_row);

    // y = 46 + (37 - 36) / 2 = 46.5 centres the 36-high button on the 37-high code row.
    mvcode_button = std::make_shared<zui_button>(zui_rect(row_x + 158 + 8, 46 + (37 - 36) / 2.0, 78, 36));
    mvcode_button->set_title(k_get_vcode_title);
    mvcode_button->set_title_color(zui_color::white());
    mvcode_button->set_title_font(zui_font::system(12));
    mvcode_button->set_background_color(view_const::background_color_button_default());
    mvcode_button->set_corner_radius(view_const::corner_radius_button());
    mvcode_button->set_control_id(id + ".get_vcode");
    mvcode_button->add_target(zui_all_touch_events, [this](zui_control* c, unsigned) {
        // While the countdown runs the button does nothing at all.
        if (!mvcode_disabled) view_util::pressTouch(c, [this] { send_get_vcode(); });
    });
    mtelphone_panel->add_subview(mvcode_button);

    auto password_row = make_row(row_x, 92, 244, mtexts.password_caption);
    mtelphone_password_input =
        make_input(password_row.get(), 170, zui_keyboard::standard, true, id + ".telphone_password");
    mtelphone_panel->add_subview(password_row);

    // The submit button continues the rows' 46-point step (0, 46, 92, 138) and ends at 175, inside
    // the 180-high panel.
    mtelphone_submit = view_util::themeButton({row_x, 138, 244, 37}, mtexts.submit, view_const::corner_radius_button(),
                                              id + ".telphone_submit", [this] { telphone_submit(); });
    mtelphone_panel->add_subview(mtelphone_submit);

    // The e-mail panel.
    memail_panel = std::make_shared<zui_view>(zui_rect(0, 93, w, 180));
    memail_panel->set_background_color(zui_color::clear());
    memail_panel->set_hidden(true);
    mcontainer->add_subview(memail_panel);

    auto address_row = make_row(row_x, 0, 244, "邮箱号:");
    memail_input = make_input(address_row.get(), 170, zui_keyboard::standard, false, id + ".email");
    memail_panel->add_subview(address_row);

    auto email_password_row = make_row(row_x, 46, 244, mtexts.password_caption);
    memail_password_input =
        make_input(email_password_row.get(), 170, zui_keyboard::standard, true, id + ".email_password");
    memail_panel->add_subview(email_password_row);

    memail_submit = view_util::themeButton({row_x, 92, 244, 37}, mtexts.submit, view_const::corner_radius_button(),
                                           id + ".email_submit", [this] { email_submit(); });
    memail_panel->add_subview(memail_submit);

    // The platform logo sits on the card's bottom edge.
    zui_view_ref logo = view_util::tessaryIcon(float(w));
    const zui_rect lf = logo->frame();
    // y = 320 - its height puts the logo's bottom on the card's 320-point bottom edge; the logo's
    // own width and height are kept.
    logo->set_frame({0, 320 - lf.h, lf.w, lf.h});
    mcontainer->add_subview(logo);
}

void two_tab_form::reset() {
    // Showing the form again never keeps a password typed before.
    mtelphone_password_input->set_text("");
    memail_password_input->set_text("");
    // A switch to the tab that is already selected returns at once, so only the passwords cleared
    // above are emptied; a real switch clears every field of the newly shown panel.
    if (menable_telphone)
        switchToTelphoneView();
    else
        switchToEmailView();
}

void two_tab_form::enable_telphone_tab(bool enable) {
    if (enable == menable_telphone) return;
    menable_telphone = enable;
    reshow_view();
}

void two_tab_form::reshow_view() {
    // With the phone tab off, the e-mail tab is forced and the bar is hidden; turning the tab back
    // on only shows the bar and keeps the current selection.
    if (!menable_telphone) {
        switchToEmailView();
        set_tab_bar_hidden(true);
    } else {
        set_tab_bar_hidden(false);
    }
}

void two_tab_form::set_tab_bar_hidden(bool hidden) { mtab_bar->set_hidden(hidden); }

void two_tab_form::switchToTelphoneView() {
    // mcurrent_tab is null before the first switch, so this check never stops that first switch.
    if (mcurrent_tab == mtelphone_tab.get()) return;
    // The keyboard is dismissed before the panel that may hold the focused field is hidden.
    hide_keyboard();
    memail_tab->set_title_color(view_const::font_color_tab_default());
    memail_tab->set_background_color(view_const::background_color_tab_default());
    memail_panel->set_hidden(true);
    mcurrent_tab = mtelphone_tab.get();
    mtelphone_tab->set_title_color(view_const::font_color_tab_select());
    mtelphone_tab->set_background_color(view_const::background_color_tab_select());
    mtelphone_panel->set_hidden(false);
    // Showing the phone panel clears all three of its fields, the code included; the hidden e-mail
    // panel keeps its texts until it is shown.
    mtelphone_input->set_text("");
    mvcode_input->set_text("");
    mtelphone_password_input->set_text("");
}

void two_tab_form::switchToEmailView() {
    if (mcurrent_tab == memail_tab.get()) return;
    hide_keyboard();
    mtelphone_tab->set_title_color(view_const::font_color_tab_default());
    mtelphone_tab->set_background_color(view_const::background_color_tab_default());
    mtelphone_panel->set_hidden(true);
    mcurrent_tab = memail_tab.get();
    memail_tab->set_title_color(view_const::font_color_tab_select());
    memail_tab->set_background_color(view_const::background_color_tab_select());
    memail_panel->set_hidden(false);
    memail_input->set_text("");
    memail_password_input->set_text("");
}

void two_tab_form::hide_keyboard() {
    // The list holds all five fields, whether or not their panel is shown.
    for (zui_text_field* f : {mtelphone_input.get(), mvcode_input.get(), mtelphone_password_input.get(),
                              memail_input.get(), memail_password_input.get()})
        f->resign_first_responder();
}

void two_tab_form::disable_vcode_get_button(int32_t seconds) {
    // mtimer_id is non-zero only while a countdown runs, so a call with 30 while 12 seconds remain
    // leaves the 12 running.
    if (mtimer_id) return;
    zui_screen* s = zui_screen::current();
    acct_main_queue* q = s ? s->queue() : nullptr;
    if (!q) return;  // no dispatcher to count on: the button stays usable
    mvcode_disabled = true;
    mvcode_button->set_background_color(view_const::background_color_button_disable());
    mvcode_button->set_title(countdown_title(seconds));
    mremaining = seconds;
    mtimer_queue = q;
    // The timer holds the form weakly: a form dropped mid-countdown stops
    // its timer at the next tick (the form never touches the dispatcher
    // from its destructor, so it may outlive it).
    std::weak_ptr<zui_view> self = weak_from_this();
    // The id is boxed because add_timer returns it only after the callback has been built; the
    // callback reads it through the box to cancel its own timer once the form is gone.
    auto id = std::make_shared<int>(0);
    *id = mtimer_id = q->add_timer(1000, [this, self, q, id] {
        if (auto keep = self.lock())
            countdown_tick();
        else
            q->cancel_timer(*id);
    });
}

// Worked through with seconds = 3: the title shows 3 at the start; the ticks with r = 3 and r = 2
// show 2 and 1, and the tick with r = 1 restores the button and cancels the timer. Any start of 1
// or less restores the button at the first tick.
void two_tab_form::countdown_tick() {
    // A tick arriving after the countdown ended, when mtimer_id is back to 0, does nothing.
    if (!mtimer_id) return;
    const int32_t r = mremaining;
    mremaining = r - 1;
    if (r > 1) {
        mvcode_button->set_title(countdown_title(r - 1));
        return;
    }
    mvcode_disabled = false;
    mvcode_button->set_background_color(view_const::background_color_button_default());
    mvcode_button->set_title(k_get_vcode_title);
    // The queue saved at the start is used to cancel; clearing the id and queue lets a later
    // disable_vcode_get_button start a new countdown.
    mtimer_queue->cancel_timer(mtimer_id);
    mtimer_id = 0;
    mtimer_queue = nullptr;
}

void two_tab_form::send_get_vcode() {
    // Only the phone field is handed over; the delegate reads the number from it.
    if (mdelegate) mdelegate->two_tab_form_get_vcode_click(form_kind(), mtelphone_input.get());
}

void two_tab_form::send_back() {
    if (mdelegate) mdelegate->two_tab_form_back_click(form_kind());
}

void two_tab_form::telphone_submit() {
    // The fields are resigned before the delegate gets them.
    hide_keyboard();
    if (mdelegate)
        mdelegate->two_tab_form_telphone_submit(form_kind(), mtelphone_input.get(), mvcode_input.get(),
                                                mtelphone_password_input.get());
}

void two_tab_form::email_submit() {
    hide_keyboard();
    if (mdelegate) mdelegate->two_tab_form_email_submit(form_kind(), memail_input.get(), memail_password_input.get());
}

void two_tab_form::telphone_tab_touch(zui_control* sender, unsigned event) {
    (void)event;
    if (ended_inside(sender)) switchToTelphoneView();
}

void two_tab_form::email_tab_touch(zui_control* sender, unsigned event) {
    (void)event;
    if (ended_inside(sender)) switchToEmailView();
}

void two_tab_form::touches_ended(const zui_touch& t) {
    // The point is taken in the form's coordinates, and over() converts it into each button's own
    // coordinates for the bounds test.
    const zui_point p = t.location_in(this);
    // over() is true only when v and every ancestor up to the form are visible and the point lies
    // within v's bounds.
    auto over = [&](zui_view* v) {
        // A hidden button (the get-code button under the e-mail tab) has no area.
        for (zui_view* a = v; a && a != this; a = a->superview())
            if (a->hidden()) return false;
        return v->bounds().contains(convert_point(p, v));
    };
    if (over(mvcode_button.get())) {
        // The get-code check comes first and keeps the button target's own rule: it does nothing
        // while the countdown runs.
        if (!mvcode_disabled) send_get_vcode();
    } else if (over(mback.get())) {
        send_back();
    } else {
        hide_keyboard();
    }
}

// ---------------------------------------------------------------- the three forms

namespace {
// Fields follow the order of the texts struct: kind, driver-name prefix, title, phone tab, e-mail
// tab, password caption and submit title.
const two_tab_form::texts k_register_texts = {two_tab_form_kind::register_account, "register", "快速注册",
                                              "手机号注册", "邮箱注册", "密  码:", "提    交"};
const two_tab_form::texts k_reset_password_texts = {two_tab_form_kind::reset_password, "reset_password", "重置密码",
                                                    "按手机号重置", "按邮箱重置", "新密码:", "重置密码"};
const two_tab_form::texts k_bind_texts = {two_tab_form_kind::bind, "bind", "帐号绑定", "绑定手机", "绑定邮箱",
                                          "密码:", "绑    定"};
}  // namespace

register_view::register_view(float long_side) : two_tab_form(k_register_texts, long_side) {}
// make() puts the form under a shared_ptr from the start, where the countdown's weak_from_this()
// finds it.
std::shared_ptr<register_view> register_view::make(float long_side) {
    return std::make_shared<register_view>(long_side);
}

reset_password_view::reset_password_view(float long_side) : two_tab_form(k_reset_password_texts, long_side) {}
std::shared_ptr<reset_password_view> reset_password_view::make(float long_side) {
    return std::make_shared<reset_password_view>(long_side);
}

bind_view::bind_view(float long_side) : two_tab_form(k_bind_texts, long_side) {}
std::shared_ptr<bind_view> bind_view::make(float long_side) { return std::make_shared<bind_view>(long_side); }

void bind_view::enable_email_tab(bool enable) {
    // Same rule as enable_telphone_tab, applied to the e-mail tab.
    if (enable == menable_email) return;
    menable_email = enable;
    reshow_view();
}

void bind_view::reshow_view() {
    // The phone switch wins, so with both tabs off the e-mail tab is still selected. Turning the
    // tabs back on only shows the bar, without changing the selection.
    if (!is_enable_telphone()) {
        switchToEmailView();
        set_tab_bar_hidden(true);
    } else if (!menable_email) {
        switchToTelphoneView();
        set_tab_bar_hidden(true);
    } else {
        set_tab_bar_hidden(false);
    }
}
