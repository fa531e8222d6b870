// The registration, password-reset and binding forms driven headless by the
// test driver: their texts and layout, the events with the fields they hand
// over, press colours, touches that end on the get-code or back areas, tab
// switching and the tab switches, and the get-code countdown on the
// dispatcher's clock. Most cases run over all three forms.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "services/acctkit/ui/two_tab_forms.h"
#include "services/acctkit/ui/view_const.h"
#include "services/acctkit/ui/view_util.h"
#include "services/acctkit/ui/zui_driver.h"
#include "services/acctkit/ui/zui_screen.h"
#include "testkit.h"

namespace {

// Hears the events of all three forms; each is logged under the form's
// prefix with the driver names of the fields it carries and their texts, and
// the fields are kept.
struct recorder : two_tab_form_delegate {
    // One line per event in order of arrival, each written as prefix_view_event(name=text,...),
    // with the texts as they stood when the event came in.
    std::vector<std::string> log;
    // Only the fields of the latest event: note clears it each time, so a back_click leaves it
    // empty. The pointers are the form's own fields, and the tests compare them by identity.
    std::vector<zui_text_field*> fields;

    // Builds the line from the form's kind and the fields in the order the callback passed them.
    // Example: the register form's get-code event with the phone field holding 13800138000 logs
    // "register_view_get_vcode_click(register.telphone=13800138000)". Any kind other than
    // register_account or reset_password is logged as "bind".
    void note(two_tab_form_kind form, const std::string& event, std::initializer_list<zui_text_field*> fs) {
        const char* prefix = form == two_tab_form_kind::register_account ? "register"
                             : form == two_tab_form_kind::reset_password ? "reset_password"
                                                                         : "bind";
        std::string line = std::string(prefix) + "_view_" + event + "(";
        fields.clear();
        bool first = true;
        for (zui_text_field* f : fs) {
            // A comma goes before every field but the first, with no space, so a field-less event
            // ends in "()".
            line += (first ? "" : ",") + f->control_id() + "=" + f->text();
            first = false;
            fields.push_back(f);
        }
        log.push_back(line + ")");
    }

    void two_tab_form_get_vcode_click(two_tab_form_kind form, zui_text_field* t) override {
        note(form, "get_vcode_click", {t});
    }
    void two_tab_form_telphone_submit(two_tab_form_kind form, zui_text_field* t, zui_text_field* v,
                                      zui_text_field* p) override {
        // Kept in the parameter order phone, code, password, which is the order the expected log
        // and the field vector in EventsHandOverTheFieldsThemselves spell out.
        note(form, "telphone_submit", {t, v, p});
    }
    void two_tab_form_email_submit(two_tab_form_kind form, zui_text_field* e, zui_text_field* p) override {
        note(form, "email_submit", {e, p});
    }
    void two_tab_form_back_click(two_tab_form_kind form) override { note(form, "back_click", {}); }
};

struct form_case {
    // Also the first part of every driver name, so "register" gives "register.telphone" and
    // "register.tab_email".
    const char* id;  // the driver names' prefix; events are named id + "_view_" + ...
    const char* title;
    const char* telphone_tab;
    const char* email_tab;
    const char* password_caption;
    const char* submit;
    // Makes the form; with a recorder, sets it as the delegate.
    std::function<std::shared_ptr<two_tab_form>(recorder*)> make;
};

// Lets gtest print a failing case by its id rather than as raw bytes.
std::ostream& operator<<(std::ostream& os, const form_case& c) { return os << c.id; }

// Sets the delegate even when r is nullptr, as NoDelegateNoEvent asks, and checks that the getter
// hands back exactly what was set.
template <class Form>
std::shared_ptr<two_tab_form> make_form(recorder* r) {
    auto f = Form::make();
    f->setDelegate(r);
    EXPECT_EQ(f->delegate(), r);
    return f;
}

// The texts are compared exactly, including the runs of spaces inside some captions and submit
// titles.
const form_case k_forms[] = {
    {"register", "快速注册", "手机号注册", "邮箱注册", "密  码:", "提    交", make_form<register_view>},
    {"reset_password", "重置密码", "按手机号重置", "按邮箱重置", "新密码:", "重置密码", make_form<reset_password_view>},
    {"bind", "帐号绑定", "绑定手机", "绑定邮箱", "密码:", "绑    定", make_form<bind_view>},
};

// A 320 x 480 portrait phone: the form is 480 x 480, centred on the screen,
// so its card (294 x 320) lies at (13, 80) of the window.
class Forms : public ::testing::TestWithParam<form_case> {
protected:
    // The resource path is set before the form is made, so the stock back image can load. Centring
    // at (160, 240), the middle of the 320 x 480 screen, gives the 480 x 480 form the frame (-80,
    // 0). The settle lets layout run before any test reads a frame.
    void SetUp() override {
        view_util::set_resource_path(vtest::source_dir() + "/resource");
        window = std::make_shared<zui_window>(d.screen().bounds());
        window->show();
        form = GetParam().make(&rec);
        form->set_center({160, 240});
        window->add_subview(form);
        d.settle();
    }
    void TearDown() override {
        // The form leaves the window before the fixture drops its own references.
        form->remove_from_superview();
        form.reset();
        window.reset();
    }

    // For the register case, id("telphone") gives "register.telphone".
    std::string id(const std::string& name) const { return std::string(GetParam().id) + "." + name; }
    std::string event(const std::string& name) const { return std::string(GetParam().id) + "_view_" + name; }
    zui_button* button(const std::string& name) { return static_cast<zui_button*>(form->find_control(id(name))); }
    // The centre of the named control in window points. If the driver cannot find it, the
    // expectation fails and a default point is returned.
    zui_point at(const std::string& name) {
        zui_point p;
        EXPECT_TRUE(d.center_of(id(name), p)) << name;
        return p;
    }
    // A point of the card that no control takes (right of the title).
    zui_point blank() const { return {13 + 200, 80 + 40}; }
    // The tap gives the field focus, so the typed text goes into that field.
    void type_into(const std::string& name, const std::string& text) {
        ASSERT_TRUE(d.tap(id(name))) << name;
        ASSERT_TRUE(d.type(text)) << name;
    }
    std::string vcode_title() { return form->telphoneVcodeGetButton()->current_title(); }

    // Declared first so it is destroyed after the window, the form and the recorder.
    zui_driver d{zui_size(320, 480)};
    std::shared_ptr<zui_window> window;
    std::shared_ptr<two_tab_form> form;
    recorder rec;
};

TEST_P(Forms, TextsAndLayout) {
    const form_case& c = GetParam();
    const double w = view_const::width_view();
    // 160 - 480 / 2 = -80 across and 240 - 240 = 0 down.
    EXPECT_EQ(form->frame(), zui_rect(-80, 0, 480, 480));
    EXPECT_TRUE(form->background_color().is_clear());
    // With w = 294 the card's x is (480 - 294) / 2 = 93, which is 93 - 80 = 13 in the window, as
    // the fixture's comment says. Its height 320 starting at 80 puts it between 80 and 400 of the
    // form.
    EXPECT_EQ(form->containerView()->frame(), zui_rect((480 - w) / 2, 80, w, 320));
    EXPECT_EQ(form->containerView()->background_color(), view_const::background_color());
    EXPECT_EQ(form->containerView()->corner_radius(), view_const::corner_radius());

    EXPECT_EQ(form->titleLabel()->text(), c.title);
    EXPECT_EQ(form->titleLabel()->frame(), zui_rect(0, 0, w, 60));
    EXPECT_EQ(form->titleLabel()->alignment(), zui_text_align::center);
    EXPECT_EQ(form->titleLabel()->text_color(), zui_color(0.156f, 0.541f, 0.67f, 1));
    EXPECT_EQ(form->backButton()->center(), zui_point(25, 25));
    EXPECT_GT(form->backButton()->frame().w, 0) << "the stock back image is loaded";

    // The bar leaves 25 on each side of the card: 25 + 244 + 25 = 294.
    EXPECT_EQ(form->tabConainer()->frame(), zui_rect(25, 51, 244, 28));
    EXPECT_EQ(form->tabConainer()->border_width(), 2);
    EXPECT_EQ(form->tabConainer()->border_color(), view_const::background_color_tab_select());
    // The two 121-wide tabs start 1 in from the bar's edge, so they end at 243, inside the bar's
    // 244.
    EXPECT_EQ(button("tab_telphone")->frame(), zui_rect(1, 1, 121, 26));
    EXPECT_EQ(button("tab_email")->frame(), zui_rect(122, 1, 121, 26));
    EXPECT_EQ(button("tab_telphone")->current_title(), c.telphone_tab);
    EXPECT_EQ(button("tab_email")->current_title(), c.email_tab);

    // Both panels share one frame; which of them shows is decided only by their hidden flags.
    EXPECT_EQ(form->telphoneRegisterView()->frame(), zui_rect(0, 93, w, 180));
    EXPECT_EQ(form->emailRegisterView()->frame(), zui_rect(0, 93, w, 180));

    // Each field sits in its framed row, with the row's caption at its left.
    struct field_row {
        zui_text_field* field;
        zui_rect row;
        double field_w;
        std::string caption;
        zui_keyboard keyboard;
        bool secure;
    };
    // The row frames are in panel points and sit 46 apart (0, 46, 92). The code row is narrower so
    // the get-code button can sit to its right.
    const field_row rows[] = {
        {form->telphoneNumberInput(), {25, 0, 244, 37}, 170, "手机号:", zui_keyboard::number_pad, false},
        {form->telphoneVcodeInput(), {25, 46, 158, 37}, 94, "验证码:", zui_keyboard::number_pad, false},
        {form->telphonePasswordInput(), {25, 92, 244, 37}, 170, c.password_caption, zui_keyboard::standard, true},
        {form->emailAddressInput(), {25, 0, 244, 37}, 170, "邮箱号:", zui_keyboard::standard, false},
        {form->emailPasswordInput(), {25, 46, 244, 37}, 170, c.password_caption, zui_keyboard::standard, true},
    };
    for (const field_row& r : rows) {
        SCOPED_TRACE(r.field->control_id());
        zui_view* row = r.field->superview();
        EXPECT_EQ(row->frame(), r.row);
        EXPECT_EQ(row->border_color(), view_const::border_color_view_input());
        EXPECT_EQ(row->border_width(), view_const::border_width());
        EXPECT_EQ(row->corner_radius(), view_const::corner_radius_view_input());
        // A field is 30 high in a 37 row, so (37 - 30) / 2 = 3.5 centres it vertically. It starts
        // at 60: 60 + 170 = 230 fits the 244 row, and 60 + 94 = 154 fits the 158 code row.
        EXPECT_EQ(r.field->frame(), zui_rect(60, 3.5, r.field_w, 30));
        EXPECT_EQ(r.field->keyboard(), r.keyboard);
        EXPECT_EQ(r.field->secure(), r.secure);
        // Takes the caption to be the row's first subview; another view placed first would fail
        // the cast and stop this row's checks.
        auto* caption = dynamic_cast<zui_label*>(row->subviews().front().get());
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->text(), r.caption);
        EXPECT_EQ(caption->frame(), zui_rect(6, 8.5, 62, 20));
    }

    zui_button* get = form->telphoneVcodeGetButton();
    // x 191 = 25 + 158 + 8, just right of the code row. y 46.5 centres the 36-high button on the
    // 37-high row that starts at 46.
    EXPECT_EQ(get->frame(), zui_rect(191, 46.5, 78, 36));
    EXPECT_EQ(get->current_title(), "获取验证码");
    EXPECT_EQ(get->title_font(), zui_font::system(12));
    EXPECT_EQ(get->background_color(), view_const::background_color_button_default());
    // The phone submit row follows the third field row (92 + 46 = 138); the e-mail one follows the
    // second (46 + 46 = 92).
    EXPECT_EQ(form->telphoneSubmitButton()->frame(), zui_rect(25, 138, 244, 37));
    EXPECT_EQ(form->emailSubmitButton()->frame(), zui_rect(25, 92, 244, 37));
    for (zui_button* b : {form->telphoneSubmitButton(), form->emailSubmitButton()}) {
        EXPECT_EQ(b->current_title(), c.submit);
        EXPECT_EQ(b->current_title_color(), zui_color::white());
        EXPECT_EQ(b->background_color(), view_const::background_color_button_default());
    }

    // After building: phone tab selected, no countdown, both tabs offered.
    EXPECT_EQ(form->currentTab(), button("tab_telphone"));
    EXPECT_FALSE(form->telphoneRegisterView()->hidden());
    EXPECT_TRUE(form->emailRegisterView()->hidden());
    EXPECT_FALSE(form->tabConainer()->hidden());
    EXPECT_TRUE(form->is_enable_telphone());
    EXPECT_FALSE(form->telphoneVcodeGetButtonDisable());
    EXPECT_FALSE(form->telphoneVcodeGetButtonDisableTimer());
    // Only the binding form has an e-mail switch. The cast yields null for the other two forms, so
    // this check is skipped for them.
    if (auto* b = dynamic_cast<bind_view*>(form.get())) {
        EXPECT_TRUE(b->is_enable_email());
    }
}

// The recorded pointers must equal the form's own getters, so the delegate receives the live
// fields and not copies of them.
TEST_P(Forms, EventsHandOverTheFieldsThemselves) {
    type_into("telphone", "13800138000");
    type_into("vcode", "123456");
    type_into("telphone_password", "secret1");
    ASSERT_TRUE(d.tap(id("get_vcode")));
    // The get-code event carries the phone field alone, not the code or password fields.
    ASSERT_EQ(rec.fields, std::vector<zui_text_field*>{form->telphoneNumberInput()});
    ASSERT_TRUE(d.tap(id("telphone_submit")));
    EXPECT_EQ(rec.fields, (std::vector<zui_text_field*>{form->telphoneNumberInput(), form->telphoneVcodeInput(),
                                                        form->telphonePasswordInput()}));
    EXPECT_EQ(d.screen().first_responder(), nullptr) << "submitting closes the keyboard";

    // The e-mail fields are hidden until their tab is selected, so the switch has to come before
    // typing into them.
    ASSERT_TRUE(d.tap(id("tab_email")));
    type_into("email", "a@b.cn");
    type_into("email_password", "pw");
    ASSERT_TRUE(d.tap(id("email_submit")));
    EXPECT_EQ(rec.fields, (std::vector<zui_text_field*>{form->emailAddressInput(), form->emailPasswordInput()}));
    EXPECT_EQ(d.screen().first_responder(), nullptr);
    ASSERT_TRUE(d.tap(id("back")));

    // The phone texts still appear unchanged in the first two lines because they were logged
    // before the tab switch.
    const std::vector<std::string> want = {
        event("get_vcode_click") + "(" + id("telphone") + "=13800138000)",
        event("telphone_submit") + "(" + id("telphone") + "=13800138000," + id("vcode") + "=123456," +
            id("telphone_password") + "=secret1)",
        event("email_submit") + "(" + id("email") + "=a@b.cn," + id("email_password") + "=pw)",
        event("back_click") + "()",
    };
    EXPECT_EQ(rec.log, want);
}

// The fixture's form, which has the recorder as delegate, is taken off the window, so every touch
// reaches only the delegate-less copy. The taps must still find their controls, so an empty log
// shows that nothing was sent, not that nothing was hit.
TEST_P(Forms, NoDelegateNoEvent) {
    auto other = GetParam().make(nullptr);
    other->set_center({160, 240});
    form->remove_from_superview();
    window->add_subview(other);
    d.settle();
    for (const char* name : {"get_vcode", "telphone_submit", "back"}) EXPECT_TRUE(d.tap(id(name))) << name;
    // Also the path that ends on the back area after starting elsewhere on the card.
    d.down(blank());
    d.up(at("back"));
    EXPECT_TRUE(rec.log.empty());
    other->remove_from_superview();
}

// The press colour follows the finger, and only a touch that ends inside the button fires an
// event.
TEST_P(Forms, PressColoursFollowTheTouchAndOnlyAnEndInsideActs) {
    zui_button* submit = form->telphoneSubmitButton();
    const zui_point p = at("telphone_submit");
    d.down(p);
    EXPECT_EQ(submit->background_color(), view_const::background_color_button_select());
    // 100 points below is beyond the drag margin, so the button shows its default colour.
    d.move({p.x, p.y + 100});  // beyond the drag margin
    EXPECT_EQ(submit->background_color(), view_const::background_color_button_default());
    // Coming back near the button brings the press colour back before the touch ends.
    d.move({p.x + 10, p.y});
    EXPECT_EQ(submit->background_color(), view_const::background_color_button_select());
    d.move({p.x, p.y - 100});
    // The touch ends outside the button, so no event is sent and the default colour returns.
    d.up({p.x, p.y - 100});
    EXPECT_EQ(submit->background_color(), view_const::background_color_button_default());
    EXPECT_TRUE(rec.log.empty()) << "a touch that ends outside does nothing";

    d.down(at("get_vcode"));
    EXPECT_EQ(form->telphoneVcodeGetButton()->background_color(), view_const::background_color_button_select());
    // A cancelled touch resets the colour the same way an end outside does.
    d.cancel();
    EXPECT_EQ(form->telphoneVcodeGetButton()->background_color(), view_const::background_color_button_default());
    EXPECT_TRUE(rec.log.empty()) << "a cancelled touch does nothing";
}

// These events come from where a touch ends, even when it began on blank card.
TEST_P(Forms, TouchesEndingOnTheGetCodeOrBackAreas) {
    type_into("telphone", "13900000000");
    // A touch that begins on the card and ends on the get-code button.
    d.down(blank());
    d.move(at("get_vcode"));
    d.up(at("get_vcode"));
    ASSERT_EQ(rec.log.size(), 1u);
    EXPECT_EQ(rec.log[0], event("get_vcode_click") + "(" + id("telphone") + "=13900000000)");
    // The back area acts on the same rule: a touch ending over it fires back_click.
    d.down(blank());
    d.up(at("back"));
    ASSERT_EQ(rec.log.size(), 2u);
    EXPECT_EQ(rec.log[1], event("back_click") + "()");
    // Ending anywhere else closes the keyboard.
    ASSERT_TRUE(d.tap(id("vcode")));
    ASSERT_NE(d.screen().first_responder(), nullptr);
    // A tap on blank card ends away from both areas, so it only closes the keyboard.
    d.tap(blank());
    EXPECT_EQ(d.screen().first_responder(), nullptr);
    // Under the e-mail tab the get-code button is hidden and has no area.
    ASSERT_TRUE(d.tap(id("tab_email")));
    // The hidden button's centre in window points. A touch ending there sends nothing, so the log
    // stays at its two lines.
    const zui_point hidden_get = form->telphoneVcodeGetButton()->convert_to_window(
        form->telphoneVcodeGetButton()->bounds().center());
    d.down(blank());
    d.up(hidden_get);
    EXPECT_EQ(rec.log.size(), 2u);
}

// Each second of the dispatcher's clock takes one from the title "(n)秒". Starting at 60, the 59
// ticks in the loop reach 1, and the 60th tick restores the normal title.
TEST_P(Forms, CountdownFromSixtyToOneThenUsableAgain) {
    zui_button* get = form->telphoneVcodeGetButton();
    form->disable_vcode_get_button(60);
    EXPECT_TRUE(form->telphoneVcodeGetButtonDisable());
    EXPECT_TRUE(form->telphoneVcodeGetButtonDisableTimer());
    EXPECT_EQ(get->background_color(), view_const::background_color_button_disable());
    EXPECT_EQ(vcode_title(), "(60)秒");
    for (int left = 59; left >= 1; --left) {
        d.advance(1000);
        ASSERT_EQ(vcode_title(), "(" + std::to_string(left) + ")秒");
        ASSERT_EQ(form->telphoneVcodeGetButtonDisableRemainingTime(), left);
        ASSERT_TRUE(form->telphoneVcodeGetButtonDisable());
        // Halfway through, the test checks that a repeated start, a tab switch, a reset and hiding
        // the form all leave the running countdown alone.
        if (left == 30) {
            // A second call during the countdown changes nothing.
            form->disable_vcode_get_button(60);
            EXPECT_EQ(vcode_title(), "(30)秒");
            EXPECT_EQ(form->telphoneVcodeGetButtonDisableRemainingTime(), 30);
            // Nor do tab switches, reset or hiding the form stop it.
            form->switchToEmailView();
            form->reset();
            form->set_hidden(true);
        }
    }
    form->set_hidden(false);
    d.settle();
    // 999 ms is one short of a tick, so the title still shows 1. The next millisecond completes
    // the sixtieth tick and ends the countdown.
    d.advance(999);
    EXPECT_EQ(vcode_title(), "(1)秒");
    d.advance(1);
    EXPECT_EQ(vcode_title(), "获取验证码");
    EXPECT_FALSE(form->telphoneVcodeGetButtonDisable());
    EXPECT_FALSE(form->telphoneVcodeGetButtonDisableTimer());
    EXPECT_EQ(get->background_color(), view_const::background_color_button_default());
    // Five more seconds leave the title unchanged, so no tick fires after the end.
    d.advance(5000);
    EXPECT_EQ(vcode_title(), "获取验证码") << "the timer is stopped";
    ASSERT_TRUE(d.tap(id("get_vcode")));
    EXPECT_EQ(rec.log.size(), 1u) << "usable again";
    // And a new countdown may start.
    form->disable_vcode_get_button(3);
    EXPECT_EQ(vcode_title(), "(3)秒");
}

// The title shows the value exactly as given, for example "(-5)秒", and the first tick at 1000 ms
// ends the countdown. The second value runs on the same form, so a countdown can start again after
// ending this way.
TEST_P(Forms, ZeroOrNegativeSecondsShowTheValueAndEndAtTheFirstTick) {
    for (int32_t n : {0, -5}) {
        SCOPED_TRACE(n);
        form->disable_vcode_get_button(n);
        EXPECT_EQ(vcode_title(), "(" + std::to_string(n) + ")秒");
        EXPECT_TRUE(form->telphoneVcodeGetButtonDisable());
        d.advance(999);
        EXPECT_TRUE(form->telphoneVcodeGetButtonDisable());
        d.advance(1);
        EXPECT_EQ(vcode_title(), "获取验证码");
        EXPECT_FALSE(form->telphoneVcodeGetButtonDisable());
        EXPECT_FALSE(form->telphoneVcodeGetButtonDisableTimer());
    }
}

// While the countdown runs, the button keeps its disabled colour on press, and taps or touches
// ending on it send no event.
TEST_P(Forms, TouchesDuringTheCountdownSendNothingAndKeepTheColour) {
    type_into("telphone", "13700000000");
    form->disable_vcode_get_button(60);
    zui_button* get = form->telphoneVcodeGetButton();
    d.down(at("get_vcode"));
    EXPECT_EQ(get->background_color(), view_const::background_color_button_disable()) << "no press colour";
    d.up(at("get_vcode"));
    EXPECT_EQ(get->background_color(), view_const::background_color_button_disable());
    d.down(blank());
    d.up(at("get_vcode"));
    // One second in, the button is still disabled, so this tap is also ignored.
    d.advance(1000);
    ASSERT_TRUE(d.tap(id("get_vcode")));
    EXPECT_TRUE(rec.log.empty());
    // 1000 + 59000 ms makes the full 60 seconds, so the button is usable again and the next tap
    // logs the one event.
    d.advance(59000);
    ASSERT_TRUE(d.tap(id("get_vcode")));
    EXPECT_EQ(rec.log.size(), 1u);
}

// A switch empties the fields of the tab it switches to and leaves the fields of the tab it left
// alone.
TEST_P(Forms, TabSwitchesEmptyTheFieldsOfTheTabSwitchedTo) {
    type_into("telphone", "13800000000");
    type_into("vcode", "1234");
    type_into("telphone_password", "pw1");
    ASSERT_TRUE(d.tap(id("tab_email")));
    EXPECT_EQ(d.screen().first_responder(), nullptr) << "switching closes the keyboard";
    EXPECT_EQ(form->currentTab(), button("tab_email"));
    EXPECT_TRUE(form->telphoneRegisterView()->hidden());
    EXPECT_FALSE(form->emailRegisterView()->hidden());
    EXPECT_EQ(button("tab_email")->current_title_color(), view_const::font_color_tab_select());
    EXPECT_EQ(button("tab_email")->background_color(), view_const::background_color_tab_select());
    EXPECT_EQ(button("tab_telphone")->current_title_color(), view_const::font_color_tab_default());
    EXPECT_EQ(button("tab_telphone")->background_color(), view_const::background_color_tab_default());
    // The tab left keeps its text.
    EXPECT_EQ(form->telphoneNumberInput()->text(), "13800000000");
    EXPECT_EQ(form->telphonePasswordInput()->text(), "pw1");
    type_into("email", "x@y.com");
    type_into("email_password", "pw2");
    // Tapping the selected tab changes nothing.
    ASSERT_TRUE(d.tap(id("tab_email")));
    EXPECT_EQ(form->emailAddressInput()->text(), "x@y.com");
    ASSERT_TRUE(d.tap(id("tab_telphone")));
    EXPECT_EQ(form->telphoneNumberInput()->text(), "");
    EXPECT_EQ(form->telphoneVcodeInput()->text(), "");
    EXPECT_EQ(form->telphonePasswordInput()->text(), "");
    EXPECT_EQ(form->emailAddressInput()->text(), "x@y.com");
    EXPECT_EQ(form->emailPasswordInput()->text(), "pw2");
    ASSERT_TRUE(d.tap(id("tab_email")));
    EXPECT_EQ(form->emailAddressInput()->text(), "");
    EXPECT_EQ(form->emailPasswordInput()->text(), "");
}

// reset selects the first offered tab, keeps the number, the code and the address, and empties
// both passwords.
TEST_P(Forms, ShowingAgainKeepsNumberAndCodeButNeverAPassword) {
    type_into("telphone", "13800000000");
    type_into("vcode", "1234");
    type_into("telphone_password", "pw1");
    form->reset();
    EXPECT_EQ(form->currentTab(), button("tab_telphone"));
    EXPECT_EQ(form->telphoneNumberInput()->text(), "13800000000");
    EXPECT_EQ(form->telphoneVcodeInput()->text(), "1234");
    EXPECT_EQ(form->telphonePasswordInput()->text(), "") << "a password must not survive showing the form again";

    // With the phone tab off, reset selects the e-mail tab instead.
    form->enable_telphone_tab(false);
    type_into("email", "x@y.com");
    type_into("email_password", "pw2");
    form->reset();
    EXPECT_EQ(form->currentTab(), button("tab_email"));
    EXPECT_EQ(form->emailAddressInput()->text(), "x@y.com");
    EXPECT_EQ(form->emailPasswordInput()->text(), "");
}

TEST_P(Forms, PhoneTabSwitchedOffAndOnAgain) {
    // The value it already has does nothing.
    ASSERT_TRUE(d.tap(id("tab_email")));
    type_into("email", "x@y.com");
    // The phone tab is already on, so this call changes neither the selected tab nor the address.
    form->enable_telphone_tab(true);
    EXPECT_EQ(form->currentTab(), button("tab_email"));
    EXPECT_EQ(form->emailAddressInput()->text(), "x@y.com");
    ASSERT_TRUE(d.tap(id("tab_telphone")));

    // Off while the phone tab is selected: the e-mail tab, emptied, no bar.
    form->emailAddressInput()->set_text("left over");
    form->enable_telphone_tab(false);
    d.settle();
    EXPECT_FALSE(form->is_enable_telphone());
    EXPECT_EQ(form->currentTab(), button("tab_email"));
    EXPECT_EQ(form->emailAddressInput()->text(), "");
    EXPECT_TRUE(form->tabConainer()->hidden());
    // With the bar hidden, the driver cannot find the phone tab at all.
    EXPECT_EQ(d.find(id("tab_telphone")), nullptr) << "no tab to tap";
    // On again: the bar is back, the e-mail tab stays selected.
    form->enable_telphone_tab(true);
    d.settle();
    EXPECT_FALSE(form->tabConainer()->hidden());
    EXPECT_EQ(form->currentTab(), button("tab_email"));
    EXPECT_NE(d.find(id("tab_telphone")), nullptr);
}

// Cases are named by id, so one shows up as Forms/TextsAndLayout/register.
INSTANTIATE_TEST_SUITE_P(All, Forms, ::testing::ValuesIn(k_forms),
                         [](const ::testing::TestParamInfo<form_case>& i) { return std::string(i.param.id); });

// The binding form's two switches, applied in order from a tab selected by hand.
struct bind_switch_case {
    const char* name;
    bool start_on_email;
    // Steps run in order; for 'r' the bool is ignored.
    std::vector<std::pair<char, bool>> steps;  // 'p': enable_telphone_tab, 'e': enable_email_tab, 'r': reset
    // The tab expected to be selected at the end.
    bool email_selected;
    bool bar_hidden;
};

std::ostream& operator<<(std::ostream& os, const bind_switch_case& c) { return os << c.name; }

class BindSwitches : public ::testing::TestWithParam<bind_switch_case> {};

// There is no window: the form is built and switched without being shown, and only its state is
// checked. The driver still comes first.
TEST_P(BindSwitches, SelectTheOfferedTabAndHideTheBar) {
    const bind_switch_case& c = GetParam();
    zui_driver d{zui_size(320, 480)};
    view_util::set_resource_path(vtest::source_dir() + "/resource");
    auto form = bind_view::make();
    if (c.start_on_email) form->switchToEmailView();
    for (const auto& s : c.steps) {
        if (s.first == 'p') form->enable_telphone_tab(s.second);
        if (s.first == 'e') form->enable_email_tab(s.second);
        if (s.first == 'r') form->reset();
    }
    // Picks the expected tab with the form's own tab getters rather than driver names.
    EXPECT_EQ(form->currentTab(), c.email_selected ? form->useEmailTab() : form->useTelphoneTab());
    EXPECT_EQ(form->emailRegisterView()->hidden(), !c.email_selected);
    EXPECT_EQ(form->telphoneRegisterView()->hidden(), c.email_selected);
    EXPECT_EQ(form->tabConainer()->hidden(), c.bar_hidden);
}

// "EmailOffThenPhoneOffSelectsEmail": starting on the phone tab, e-mail off keeps phone and hides
// the bar, then phone off moves to e-mail. "SameValuesChangeNothing": starting on e-mail,
// switching on tabs that are already on leaves e-mail selected and the bar shown.
INSTANTIATE_TEST_SUITE_P(
    All, BindSwitches,
    ::testing::ValuesIn(std::vector<bind_switch_case>{
        {"EmailOffSelectsPhone", true, {{'e', false}}, false, true},
        {"EmailOffThenPhoneOffSelectsEmail", false, {{'e', false}, {'p', false}}, true, true},
        {"PhoneOffThenEmailOffKeepsEmail", false, {{'p', false}, {'e', false}}, true, true},
        {"EmailBackOnKeepsPhone", true, {{'e', false}, {'e', true}}, false, false},
        {"PhoneBackOnWithEmailOffSelectsPhone", true, {{'e', false}, {'p', false}, {'p', true}}, false, true},
        {"PhoneBackOnWithEmailOnKeepsEmail", false, {{'p', false}, {'p', true}}, true, false},
        {"SameValuesChangeNothing", true, {{'e', true}, {'p', true}}, true, false},
        {"ResetWithPhoneOffSelectsEmail", false, {{'p', false}, {'r', true}}, true, true},
        {"ResetWithEmailOffSelectsPhone", true, {{'e', false}, {'r', true}}, false, true},
    }),
    [](const ::testing::TestParamInfo<bind_switch_case>& i) { return std::string(i.param.name); });

// A form dropped during its countdown stops its timer at the next tick, and
// a form may outlive the dispatcher it counted on.
TEST(FormsCountdown, ADroppedFormStopsItsTimerAndAFormMayOutliveTheDispatcher) {
    // Each driver lives only inside its own block.
    view_util::set_resource_path(vtest::source_dir() + "/resource");
    {
        zui_driver d{zui_size(320, 480)};
        auto form = register_view::make();
        form->disable_vcode_get_button(60);
        // Starting the countdown queues its first tick one second ahead.
        EXPECT_EQ(d.queue().next_due_in_ms(), 1000);
        form.reset();
        d.advance(1000);
        // -1 means nothing is queued: the tick found the form gone and did not schedule another.
        EXPECT_EQ(d.queue().next_due_in_ms(), -1) << "nothing left to tick";
    }
    std::shared_ptr<bind_view> form;
    {
        // Held by unique_ptr so the driver is destroyed at the end of the block while the form
        // lives on.
        auto d = std::make_unique<zui_driver>(zui_size(320, 480));
        form = bind_view::make();
        form->disable_vcode_get_button(60);
        d->advance(2000);
        // Two ticks take the count from 60 to 58.
        EXPECT_EQ(form->telphoneVcodeGetButtonDisableRemainingTime(), 58);
    }
    // Releasing the form after its driver is destroyed must not fail.
    form.reset();  // after its dispatcher is gone: nothing to touch
}

}  // namespace
