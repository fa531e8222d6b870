// The account view controller on zui's test driver: its windows and their
// geometry, the show and hide styles with the mask each animation holds, the
// loading mask's counting (and hide_all while releases are pending), the
// welcome banner's timing in portrait and landscape, the orientation table,
// the tips and confirmation alerts, and the forms' events driven by taps and
// typing: navigation between the forms and the empty-field checks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/acctkit/ui/view_controller.h"
#include "services/acctkit/ui/zui_alert.h"
#include "services/acctkit/ui/zui_control.h"
#include "services/acctkit/ui/view_util.h"
#include "services/acctkit/ui/zui_driver.h"
#include "testkit.h"

namespace {

typedef std::vector<std::string> lines;

// Each override appends one line: the event's name, then its arguments joined by single spaces, so
// a test compares the whole ordered run of delegate calls with a literal `lines` list. An empty
// argument still adds its space, so an empty phone yields "reset_get_vcode " with a trailing
// space, as a form-event row expects.
class recording_delegate : public view_controller_delegate {
public:
    lines calls;
    // Swaps the record out and leaves `calls` empty, so each check sees only the calls made since
    // the previous take and events from an earlier row or step never leak into the next
    // comparison.
    lines take() {
        lines out;
        out.swap(calls);
        return out;
    }
    void fast_game_process() override { calls.push_back("fast_game_process"); }
    // The agree flag is written as "1" or "0". The login rows expect "1" because showing the
    // account login selects its checkbox, as ShowingTheAccountLoginOrATwoTabFormResetsIt checks.
    void account_login_process(const std::string& a, const std::string& p, bool agree) override {
        calls.push_back("account_login_process " + a + " " + p + " " + (agree ? "1" : "0"));
    }
    void account_login_removed_account(const std::string& a) override { calls.push_back("removed " + a); }
    void register_get_vcode_process(const std::string& t) override { calls.push_back("register_get_vcode " + t); }
    void register_telphone_submit_process(const std::string& t, const std::string& v, const std::string& p) override {
        calls.push_back("register_telphone " + t + " " + v + " " + p);
    }
    void register_email_submit_process(const std::string& e, const std::string& p) override {
        calls.push_back("register_email " + e + " " + p);
    }
    void reset_password_get_vcode_process(const std::string& t) override { calls.push_back("reset_get_vcode " + t); }
    void reset_password_telphone_submit_process(const std::string& t, const std::string& v,
                                                const std::string& p) override {
        calls.push_back("reset_telphone " + t + " " + v + " " + p);
    }
    void reset_password_email_submit_process(const std::string& e, const std::string& p) override {
        calls.push_back("reset_email " + e + " " + p);
    }
    void bind_get_vcode_process(const std::string& t) override { calls.push_back("bind_get_vcode " + t); }
    void bind_telphone_submit_process(const std::string& t, const std::string& v, const std::string& p) override {
        calls.push_back("bind_telphone " + t + " " + v + " " + p);
    }
    void bind_email_submit_process(const std::string& e, const std::string& p) override {
        calls.push_back("bind_email " + e + " " + p);
    }
    // Both strings are recorded in the order received; the guide rows expect the account pair
    // passed to set_login_guide_show_account.
    void guide_login_auto(const std::string& d, const std::string& a) override {
        calls.push_back("guide_login_auto " + d + " " + a);
    }
    void guide_login_cancel_auto() override { calls.push_back("guide_login_cancel_auto"); }
    void guide_login_from_cache_user(const std::string& d, const std::string& a) override {
        calls.push_back("guide_login_from_cache_user " + d + " " + a);
    }
};

// The six forms by name.
enum form { INDEX, GUIDE, LOGIN, REGISTER, RESET, BIND };
// Indexed by the `form` values, which run 0 to 5 in this order; trace names and showing() read it,
// so its order must match the enum.
const char* const k_form_names[] = {"index", "guide", "login", "register", "reset", "bind"};
// Each form's show and hide, in the same order.
typedef void (view_controller::*style_op)(int64_t style);
// Both tables are indexed by `form`, so an entry out of step with the enum would show or hide a
// different form than the one the test names and checks.
const style_op k_show[] = {&view_controller::show_login_index_view,    &view_controller::show_login_guide_view,
                           &view_controller::show_account_login_view,  &view_controller::show_register_view,
                           &view_controller::show_reset_password_view, &view_controller::show_bind_view};
const style_op k_hide[] = {&view_controller::hide_login_index_view,    &view_controller::hide_login_guide_view,
                           &view_controller::hide_account_login_view,  &view_controller::hide_register_view,
                           &view_controller::hide_reset_password_view, &view_controller::hide_bind_view};

// Each test gets a fresh controller wired to the recording delegate, on a driver whose screen is
// 320 x 480 points in portrait.
class ViewController : public ::testing::Test {
protected:
    // Runs before the controller is built, so its constructor already finds the artwork it sizes
    // the back buttons from.
    void SetUp() override {
        // The forms' artwork (the back buttons take their size from it).
        view_util::set_resource_path(vtest::source_dir() + "/resource");
        // The controller is rebuilt per test, so no form state, mask count or timer carries from
        // one test into another.
        vc.reset(new view_controller());
        vc->setDelegate(&events);
    }
    // Alerts are listed through `zui_alert::showing()`, not the controller, so any left open are
    // dismissed with index -1 while the controller still exists and before the next test lists
    // them.
    void TearDown() override {
        for (auto& a : zui_alert::showing()) a->dismiss(-1);
        vc.reset();
    }

    // Maps each enum value to the controller's accessor; `default` serves BIND and would also
    // serve any value past it.
    zui_view* view_of(form f) const {
        switch (f) {
        case INDEX: return vc->login_index();
        case GUIDE: return vc->login_guide();
        case LOGIN: return vc->account_login();
        case REGISTER: return vc->register_form();
        case RESET: return vc->reset_password_form();
        default: return vc->bind_form();
        }
    }
    // Both look up the member pointer by the form's index and call it on the current controller
    // through `run`.
    void show(form f, int64_t style) { run(k_show[f], style); }
    void hide(form f, int64_t style) { run(k_hide[f], style); }
    // The member pointer is called through a parameter: GCC 12's bounds check
    // misreads the index of a call made straight from the table.
    void run(style_op op, int64_t style) { (vc.get()->*op)(style); }
    // What the form shows now (along a running animation).
    zui_view::presentation shown(form f) { return d.screen().presentation_of(view_of(f)); }
    // Reads only the form's own hidden flag; the root window may be hidden while this still
    // reports a form as showing.
    bool visible(form f) const { return !view_of(f)->hidden(); }
    // The root mask showing is what blocks touches, as TheMaskTakesEveryTouchWhileItShows checks;
    // it is held by animations as well as by loading requests.
    bool masked() const { return !vc->root_mask()->hidden(); }
    // True only when the mask, the loading box and the spinning indicator all show, so a mask held
    // only by an animation does not count as loading.
    bool loading() const {
        return !vc->root_mask()->hidden() && !vc->loading_box()->hidden() && vc->loading_indicator()->is_animating();
    }
    // Forms that show, by name.
    std::string showing() const {
        // Names are joined in enum order, not the order the forms appeared; with none showing the
        // result is the empty string the row lists use for "nothing".
        std::string s;
        for (form f : {INDEX, GUIDE, LOGIN, REGISTER, RESET, BIND})
            if (visible(f)) s += (s.empty() ? "" : ",") + std::string(k_form_names[f]);
        return s;
    }
    // The controller's own centre of the root view; at-once shows, finished slides and fades are
    // all checked against it.
    zui_point centre() const { return vc->get_root_view_center(); }
    // Every text field of the forms.
    std::vector<zui_text_field*> fields() const {
        // Two login fields plus five per two-tab form across three forms, seventeen in all; the
        // casts give the three accessors one element type for the initializer list.
        std::vector<zui_text_field*> out{vc->account_login()->accountInput.get(), vc->account_login()->passwordInput.get()};
        for (two_tab_form* f : {static_cast<two_tab_form*>(vc->register_form()),
                                static_cast<two_tab_form*>(vc->reset_password_form()),
                                static_cast<two_tab_form*>(vc->bind_form())})
            for (zui_text_field* t : {f->telphoneNumberInput(), f->telphoneVcodeInput(), f->telphonePasswordInput(),
                                      f->emailAddressInput(), f->emailPasswordInput()})
                out.push_back(t);
        return out;
    }

    // The screen's point size; with the root view's long side this gives the 480 x 480 square
    // views seen below.
    zui_driver d{zui_size(320, 480)};
    // Declared before `vc`, so the controller is destroyed first and never outlives the delegate
    // it was given.
    recording_delegate events;
    std::unique_ptr<view_controller> vc;
};

// ------------------------------------------------------------------ building

TEST_F(ViewController, BuildsItsWindowsHiddenWithTheFormsInTheSquareRootView) {
    // The root window covers the whole 320 x 480 screen, at level 5 under the welcome window's 20.
    zui_window* w = vc->root_window();
    EXPECT_EQ(w->frame(), zui_rect(0, 0, 320, 480));
    EXPECT_EQ(w->level(), 5);
    EXPECT_TRUE(w->hidden());
    EXPECT_EQ(w->background_color(), zui_color(0, 0, 0, 0.2f));
    // The root view is a square with the screen's long side, 480, so it covers the screen in
    // either orientation; 160, 240 is the middle of 320 x 480.
    EXPECT_EQ(vc->root_view()->bounds().size(), zui_size(480, 480));
    EXPECT_EQ(vc->root_view()->center(), zui_point(160, 240));
    EXPECT_EQ(vc->root_mask()->center(), zui_point(160, 240));
    EXPECT_TRUE(vc->root_mask()->hidden());
    EXPECT_TRUE(vc->root_mask()->background_color().is_clear());
    // The mask lies above the forms.
    ASSERT_EQ(w->subviews().size(), 2u);
    // The later subview is drawn on top, so index 1 being the mask puts it over the forms' root
    // view at index 0.
    EXPECT_EQ(w->subviews()[1].get(), vc->root_mask());
    EXPECT_EQ(vc->loading_box()->bounds().size(), zui_size(100, 61.8));
    // 240, 240 is half of 480 on each axis, the middle of the square views.
    EXPECT_EQ(vc->loading_box()->center(), zui_point(240, 240));
    EXPECT_EQ(vc->loading_box()->corner_radius(), 6);
    EXPECT_TRUE(vc->loading_box()->hidden());
    EXPECT_EQ(vc->loading_indicator()->style(), zui_indicator_style::white_large);
    EXPECT_EQ(vc->welcome_window()->level(), 20);
    EXPECT_TRUE(vc->welcome_window()->hidden());
    // A 40 point tall banner; its resting and hidden centres, 50 and -40, are checked in the
    // banner tests.
    EXPECT_EQ(vc->welcome_view()->bounds().size(), zui_size(294, 40));
    EXPECT_EQ(vc->welcome_label()->font(), zui_font::system(14));
    // The six forms in order, all hidden.
    const std::vector<zui_view_ref>& forms = vc->root_view()->subviews();
    ASSERT_EQ(forms.size(), 6u);
    // Relies on the enum values 0 to 5 being consecutive, so the loop variable can be cast back to
    // `form`.
    for (int f = INDEX; f <= BIND; ++f) {
        EXPECT_EQ(forms[f].get(), view_of(form(f))) << k_form_names[f];
        EXPECT_TRUE(forms[f]->hidden()) << k_form_names[f];
    }
    // The controller is the forms' delegate, so a tap on a form reaches it first and only then the
    // recording delegate.
    EXPECT_EQ(vc->login_index()->delegate(), vc.get());
    EXPECT_EQ(vc->bind_form()->delegate(), vc.get());
}

// ------------------------------------------------------- show and hide

TEST_F(ViewController, ShowStylesPlaceTheFormAndSlidesHoldTheMaskForTheirTime) {
    // `shows` is false for styles the form has no show for (7 and -1, and the guide's style 1);
    // `slides` marks the style 1 slide that starts below and holds the mask.
    struct row {
        form f;
        int64_t style;
        bool shows;
        bool slides;
    };
    const row rows[] = {
        {INDEX, 0, true, false},    {INDEX, 1, true, true},     {GUIDE, 0, true, false},
        {GUIDE, 1, false, false},   {LOGIN, 0, true, false},    {LOGIN, 1, true, true},
        {REGISTER, 0, true, false}, {REGISTER, 1, true, true},  {RESET, 1, true, true},
        {BIND, 0, true, false},     {BIND, 1, true, true},      {INDEX, 7, false, false},
        {REGISTER, -1, false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(k_form_names[r.f]) + " style " + std::to_string(r.style));
        // Each row starts from everything hidden, so a form or mask left by the previous row
        // cannot pass or fail this one.
        vc->hide_all(nullptr);
        zui_view* v = view_of(r.f);
        // A faded form is left at alpha 0.1, so this checks that a show restores full alpha rather
        // than keeping what a hide left.
        v->set_alpha(0.1f);  // as a fade leaves it
        show(r.f, r.style);
        d.settle();
        EXPECT_EQ(visible(r.f), r.shows);
        EXPECT_EQ(vc->root_window()->hidden(), !r.shows);
        if (!r.shows) continue;
        EXPECT_TRUE(vc->root_window()->is_key_window());
        EXPECT_EQ(v->alpha(), 1.0f);
        // Showing brings the form to the front of the root view's subviews, so it is drawn over
        // any other form still up.
        EXPECT_EQ(vc->root_view()->subviews().back().get(), v) << "not in front";
        EXPECT_EQ(masked(), r.slides);
        // `event_count` counts animation holds on the mask: one for a slide in progress, none for
        // an at-once show.
        EXPECT_EQ(vc->mask().event_count(), r.slides ? 1 : 0);
        if (r.slides) {
            // At time zero the presentation sits at the slide's start, 600 points below the
            // centre, off the 480 point screen.
            EXPECT_EQ(shown(r.f).center, zui_point(centre().x, centre().y + 600));
            // At 399 ms the form is under one point from the centre but not yet there and the mask
            // still holds; at 400 ms it releases, so the slide lasts 400 ms.
            d.advance(399);
            EXPECT_TRUE(masked());
            EXPECT_LT(shown(r.f).center.y, centre().y + 1);
            EXPECT_GT(shown(r.f).center.y, centre().y);
            d.advance(1);
            EXPECT_FALSE(masked());
        }
        // For at-once rows this already holds right after settle; for slides it holds once the 400
        // ms have passed.
        EXPECT_EQ(shown(r.f).center, centre());
        EXPECT_EQ(vc->mask().event_count(), 0);
    }
}

// An at-once show leaves register, reset and bind where they were put, here 10, 20, but moves
// index, guide and login back to the centre.
TEST_F(ViewController, AnAtOnceShowKeepsATwoTabFormWhereItWasButCentresTheCards) {
    for (form f : {INDEX, GUIDE, LOGIN, REGISTER, RESET, BIND}) {
        SCOPED_TRACE(k_form_names[f]);
        view_of(f)->set_center({10, 20});
        show(f, 0);
        const bool keeps = f == REGISTER || f == RESET || f == BIND;
        EXPECT_EQ(view_of(f)->center(), keeps ? zui_point(10, 20) : centre());
    }
}

TEST_F(ViewController, HideStylesFadeOrSlideForTheirTimeAndThenHideTheForm) {
    struct row {
        form f;
        int64_t style;
        int64_t ms;  // 0: at once; -1: nothing happens
    };
    // Style 2 fades in 200 ms for index, guide and login and 400 ms for the two-tab forms; style 3
    // slides out in 400 ms; style 0 hides at once; index style 1 and login style 5 do nothing.
    const row rows[] = {
        {INDEX, 0, 0},    {INDEX, 2, 200},    {GUIDE, 2, 200}, {LOGIN, 2, 200}, {REGISTER, 2, 400},
        {RESET, 2, 400},  {BIND, 2, 400},     {LOGIN, 3, 400}, {BIND, 3, 400},  {REGISTER, 0, 0},
        {INDEX, 1, -1},   {LOGIN, 5, -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(k_form_names[r.f]) + " style " + std::to_string(r.style));
        vc->hide_all(nullptr);
        show(r.f, 0);
        d.settle();
        hide(r.f, r.style);
        d.settle();
        // A style the form has no hide for leaves it showing and never takes the mask.
        if (r.ms < 0) {
            EXPECT_TRUE(visible(r.f));
            EXPECT_FALSE(masked());
            continue;
        }
        if (r.ms == 0) {
            EXPECT_FALSE(visible(r.f));
            EXPECT_FALSE(masked());
            continue;
        }
        EXPECT_TRUE(visible(r.f));
        EXPECT_TRUE(masked());
        // Advancing ms - 1 then 1 pins the end to the exact millisecond; for register style 2,
        // still shown at 399 ms and hidden at 400 ms.
        d.advance(r.ms - 1);
        EXPECT_TRUE(visible(r.f));
        EXPECT_TRUE(masked());
        d.advance(1);
        EXPECT_FALSE(visible(r.f));
        EXPECT_FALSE(masked());
        // A fade leaves alpha at 0.1 with the centre untouched; a slide leaves full alpha but the
        // centre 600 points below.
        if (r.style == 2) {
            EXPECT_FLOAT_EQ(view_of(r.f)->alpha(), 0.1f);
            EXPECT_EQ(view_of(r.f)->center(), centre());
        } else {
            EXPECT_EQ(view_of(r.f)->center(), zui_point(centre().x, centre().y + 600));
        }
        // The root window stays up for the next form.
        EXPECT_FALSE(vc->root_window()->hidden());
    }
}

// Unlike every other hide, the index sliding out with style 3 also hides the root window once its
// 400 ms end.
TEST_F(ViewController, TheIndexSlidingOutHidesEverything) {
    show(INDEX, 0);
    hide(INDEX, 3);
    d.advance(400);
    EXPECT_FALSE(visible(INDEX));
    EXPECT_TRUE(vc->root_window()->hidden());
}

// The first responder is checked right after the hide call, before the fade runs, so the keyboard
// closes at once; 400 ms then lets the longest fade end before the next form.
TEST_F(ViewController, HidingClosesTheKeyboardOfTheFormsWithFields) {
    for (form f : {LOGIN, REGISTER, RESET, BIND}) {
        SCOPED_TRACE(k_form_names[f]);
        show(f, 0);
        zui_text_field* field = f == LOGIN ? vc->account_login()->accountInput.get()
                                           : static_cast<two_tab_form*>(view_of(f))->telphoneNumberInput();
        ASSERT_TRUE(field->become_first_responder());
        hide(f, 2);
        EXPECT_EQ(d.screen().first_responder(), nullptr);
        d.advance(400);
    }
}

// Re-showing at 100 ms into a 200 ms fade must win: at 600 ms the form still shows at full alpha,
// so the fade's end must not hide it or keep the mask up.
TEST_F(ViewController, AFormShownAgainBeforeItsFadeEndsStaysShown) {
    show(LOGIN, 0);
    hide(LOGIN, 2);
    d.advance(100);
    show(LOGIN, 0);
    d.advance(500);
    EXPECT_TRUE(visible(LOGIN));
    EXPECT_EQ(view_of(LOGIN)->alpha(), 1.0f);
    EXPECT_FALSE(masked());
}

// Showing the login clears its account text and selects the checkbox; showing register returns it
// to the phone tab; showing the guide ends its countdown, so 3 s, past the 2.8 s start, sends
// nothing.
TEST_F(ViewController, ShowingTheAccountLoginOrATwoTabFormResetsIt) {
    vc->account_login()->accountInput->set_text("alice");
    vc->account_login()->checkboxButton->set_selected(false);
    show(LOGIN, 1);
    EXPECT_EQ(vc->account_login()->accountInput->text(), "");
    EXPECT_TRUE(vc->account_login()->checkboxButton->selected());
    vc->register_form()->switchToEmailView();
    show(REGISTER, 0);
    EXPECT_EQ(vc->register_form()->currentTab(), vc->register_form()->telphoneRegisterTab());
    // The guide's countdown ends when it is shown again.
    vc->set_login_guide_show_account("alice", "alice");
    vc->login_guide_view_start(2.8f);
    EXPECT_TRUE(vc->login_guide()->isAutoLogining);
    show(GUIDE, 0);
    EXPECT_FALSE(vc->login_guide()->isAutoLogining);
    d.advance(3000);
    EXPECT_TRUE(events.take().empty());
}

// -------------------------------------------------------------------- masks

TEST_F(ViewController, TwoLoadingHoldsAndOneReleaseKeepTheMaskAndTheSpinner) {
    // Holds are counted: after two pushes one pop keeps mask, box and spinner, and the second pop
    // takes all three down.
    vc->push_loading_mask();
    vc->push_loading_mask();
    vc->pop_loading_mask();
    EXPECT_TRUE(masked());
    EXPECT_TRUE(loading());
    vc->pop_loading_mask();
    EXPECT_FALSE(masked());
    EXPECT_TRUE(vc->loading_box()->hidden());
    EXPECT_FALSE(vc->loading_indicator()->is_animating());
}

// The tap finds the button and returns true, yet the mask over it takes the touch and no event is
// sent; after the pop the same tap reaches the form.
TEST_F(ViewController, TheMaskTakesEveryTouchWhileItShows) {
    show(INDEX, 0);
    vc->push_loading_mask();
    EXPECT_TRUE(d.tap("login_index.guest"));
    EXPECT_TRUE(events.take().empty());
    vc->pop_loading_mask();
    EXPECT_TRUE(d.tap("login_index.guest"));
    EXPECT_EQ(events.take(), lines{"fast_game_process"});
}

// The slide holds the mask through 400 ms, so the loading pop at 100 ms leaves mask, box and
// spinner up until the slide ends at 100 + 299 + 1 = 400 ms.
TEST_F(ViewController, ALoadingReleaseDuringASlideInLeavesTheSpinnerUntilTheSlideEnds) {
    show(REGISTER, 1);
    vc->push_loading_mask();
    d.advance(100);
    vc->pop_loading_mask();
    EXPECT_TRUE(masked());
    EXPECT_TRUE(loading());
    d.advance(299);
    EXPECT_TRUE(masked());
    EXPECT_TRUE(loading());
    d.advance(1);
    EXPECT_FALSE(masked());
    EXPECT_TRUE(vc->loading_box()->hidden());
}

// With nothing showing, hide_all still hides the window and calls the completion at once, exactly
// once; a null completion is accepted and adds no call.
TEST_F(ViewController, HideAllDuringNothingStillHidesTheWindowAndCallsItsCompletion) {
    int done = 0;
    vc->hide_all([&] { ++done; });
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(vc->root_window()->hidden());
    show(BIND, 0);
    vc->hide_all([&] {
        ++done;
        // The interface is already down when the completion runs.
        EXPECT_TRUE(vc->root_window()->hidden());
        EXPECT_FALSE(visible(BIND));
    });
    EXPECT_EQ(done, 2);
    vc->hide_all(nullptr);
    EXPECT_EQ(done, 2);
}

// The slide and the fade make `event_count` 2, while the two requests count in `loading_count`;
// hide_all zeroes both counts and hides the mask.
TEST_F(ViewController, HideAllWhileReleasesArePendingNeverLeavesTheMaskUp) {
    // A slide, a fade and two requests hold the mask when everything is hidden.
    show(INDEX, 1);
    show(LOGIN, 0);
    hide(LOGIN, 2);
    vc->push_loading_mask();
    vc->push_loading_mask();
    EXPECT_EQ(vc->mask().event_count(), 2);
    vc->hide_all(nullptr);
    EXPECT_FALSE(masked());
    EXPECT_TRUE(vc->loading_box()->hidden());
    EXPECT_EQ(vc->mask().event_count(), 0);
    EXPECT_EQ(vc->mask().loading_count(), 0);
    // The animations end and the requests answer after the reset.
    d.advance(500);
    vc->pop_loading_mask();
    vc->pop_loading_mask();
    EXPECT_EQ(vc->mask().event_count(), 0);
    EXPECT_EQ(vc->mask().loading_count(), 0);
    EXPECT_FALSE(masked());
    // The next hold and release work as ever.
    show(INDEX, 0);
    vc->push_loading_mask();
    EXPECT_TRUE(masked());
    vc->pop_loading_mask();
    EXPECT_FALSE(masked());
    EXPECT_TRUE(d.tap("login_index.guest"));
    EXPECT_EQ(events.take(), lines{"fast_game_process"});
}

// ------------------------------------------------------------------- alerts

TEST_F(ViewController, TipsOpenOneAlertEachWithAnOkButton) {
    // Each tip opens its own alert in call order, with an empty title and a single OK button;
    // tapping "alert.button.0" twice dismisses both, one per tap.
    vc->show_tips("请求超时！");
    vc->show_tips("网络连接异常！");
    d.settle();
    auto alerts = zui_alert::showing();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0]->title(), "");
    EXPECT_EQ(alerts[0]->message(), "请求超时！");
    EXPECT_EQ(alerts[1]->message(), "网络连接异常！");
    zui_button* ok = dynamic_cast<zui_button*>(d.find("alert.button.0"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->current_title(), "OK");
    EXPECT_EQ(d.find("alert.button.1"), nullptr);
    EXPECT_TRUE(d.tap("alert.button.0"));
    EXPECT_TRUE(d.tap("alert.button.0"));
    EXPECT_TRUE(zui_alert::showing().empty());
}

TEST_F(ViewController, AConfirmationTellsWhichButtonWasPressed) {
    struct row {
        const char* button;
        int index;
    };
    // Button index 0 carries the first label and 1 the second; the callback receives the index of
    // the button tapped.
    for (const row& r : {row{"alert.button.0", 0}, row{"alert.button.1", 1}}) {
        int got = -1;
        vc->show_confirm("提示", "使用游客登录后，请尽快绑定一个帐号，以保证帐号安全。", "取消", "继续",
                         [&](int i) { got = i; });
        d.settle();
        auto alerts = zui_alert::showing();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->title(), "提示");
        EXPECT_EQ(dynamic_cast<zui_button*>(d.find("alert.button.0"))->current_title(), "取消");
        EXPECT_EQ(dynamic_cast<zui_button*>(d.find("alert.button.1"))->current_title(), "继续");
        EXPECT_TRUE(d.tap(r.button));
        EXPECT_EQ(got, r.index);
    }
}

// ------------------------------------------------------------------- banner

TEST_F(ViewController, TheBannerSlidesInRestsTwoSecondsAndLeaves) {
    // Timeline: the banner starts at y -40, slides for 500 ms to rest at 50, rests until 2500 ms,
    // slides back out for 500 ms, and the window hides at 3000 ms; x never changes.
    vc->show_welcome("欢迎回来 alice");
    EXPECT_FALSE(vc->welcome_window()->hidden());
    EXPECT_EQ(vc->welcome_label()->text(), "欢迎回来 alice");
    const double x = vc->welcome_view()->center().x;
    auto y = [&] { return d.screen().presentation_of(vc->welcome_view()).center.y; };
    EXPECT_EQ(y(), -40);
    d.advance(250);
    EXPECT_GT(y(), -40);
    EXPECT_LT(y(), 50);
    d.advance(250);
    EXPECT_EQ(y(), 50);
    // 500 + 1999 = 2499 ms is the last millisecond of the rest; the step of 1 reaches 2500 where
    // the slide out starts.
    d.advance(1999);
    EXPECT_EQ(y(), 50);
    EXPECT_FALSE(vc->welcome_window()->hidden());
    d.advance(1);
    d.advance(250);
    EXPECT_LT(y(), 50);
    EXPECT_FALSE(vc->welcome_window()->hidden());
    d.advance(250);
    EXPECT_EQ(y(), -40);
    EXPECT_EQ(vc->welcome_view()->center().x, x);
    EXPECT_TRUE(vc->welcome_window()->hidden());
}

// The second banner runs its own timeline from 1500 ms: resting until 4000 and hidden at 4500, so
// at 3100 ms it must still rest at 50 and only at 4500 ms hide.
TEST_F(ViewController, ANewBannerIsNotCutShortByTheOneBefore) {
    vc->show_welcome("first");
    d.advance(1500);
    vc->show_welcome("second");
    // The first would have left at 2.5 s and hidden the window at 3 s.
    d.advance(1600);
    EXPECT_FALSE(vc->welcome_window()->hidden());
    EXPECT_EQ(d.screen().presentation_of(vc->welcome_view()).center.y, 50);
    d.advance(1400);
    EXPECT_TRUE(vc->welcome_window()->hidden());
}

// In each orientation the driver reports the banner's centre in what the player sees: half the
// current width across and 50 down. 3 s more passes 3000 ms, so the window is down before the next
// turn.
TEST_F(ViewController, ABannerRestsCentredOnTheTopEdgeThePlayerSeesInEveryOrientation) {
    const zui_orientation orientations[] = {zui_orientation::landscape_right, zui_orientation::landscape_left,
                                            zui_orientation::portrait_upside_down, zui_orientation::portrait};
    for (zui_orientation o : orientations) {
        SCOPED_TRACE(int(o));
        d.screen().set_orientation(o);
        vc->show_welcome("hello");
        d.advance(500);
        zui_point at;
        ASSERT_TRUE(d.center_of("account.welcome", at));
        const zui_size user = d.screen().current_size();
        EXPECT_NEAR(at.x, user.w / 2, 1e-9);
        EXPECT_NEAR(at.y, 50, 1e-9);
        d.advance(3000);
        EXPECT_TRUE(vc->welcome_window()->hidden());
    }
}

// -------------------------------------------------------------- orientation

TEST_F(ViewController, OrientationTurnsBothWindowsAndRecentresOnlyAcrossPortraitAndLandscape) {
    // Each row turns from the previous row's orientation, the first from portrait; `recentres` is
    // true only when the turn crosses between portrait and landscape shapes.
    struct row {
        zui_orientation to;
        zui_rect bounds;
        double angle;
        zui_point welcome_origin;
        bool recentres;
    };
    typedef zui_orientation o;
    // The 2 x 2 welcome window sits at the corner the rotation makes the top-left, e.g. 318, 0 for
    // landscape_right, since 320 - 2 = 318.
    const row rows[] = {
        // From portrait (the start).
        {o::landscape_right, {0, 0, 480, 320}, M_PI / 2, {318, 0}, true},
        {o::landscape_left, {0, 0, 480, 320}, 3 * M_PI / 2, {0, 478}, false},
        {o::landscape_right, {0, 0, 480, 320}, M_PI / 2, {318, 0}, false},
        {o::portrait_upside_down, {0, 0, 320, 480}, M_PI, {318, 478}, true},
        {o::portrait, {0, 0, 320, 480}, 0, {0, 0}, false},
        {o::landscape_left, {0, 0, 480, 320}, 3 * M_PI / 2, {0, 478}, true},
        {o::portrait, {0, 0, 320, 480}, 0, {0, 0}, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(int(r.to));
        // Moved out of place, so a recentring shows.
        vc->root_view()->set_center({1, 2});
        vc->root_mask()->set_center({1, 2});
        d.screen().set_orientation(r.to);
        const zui_transform turn = zui_transform::rotation(r.angle);
        EXPECT_EQ(vc->root_window()->bounds(), r.bounds);
        // The window keeps its 320 x 480 frame while its bounds swap to 480 x 320 and its
        // transform rotates by the row's angle.
        EXPECT_EQ(vc->root_window()->transform(), turn);
        EXPECT_EQ(vc->root_window()->frame(), zui_rect(0, 0, 320, 480));
        // A recentre puts the views at the middle of the new bounds: 240, 160 in landscape, 160,
        // 240 in portrait.
        const zui_point middle = r.recentres ? zui_point(r.bounds.w / 2, r.bounds.h / 2) : zui_point(1, 2);
        EXPECT_EQ(vc->root_view()->center(), middle);
        EXPECT_EQ(vc->root_mask()->center(), middle);
        EXPECT_EQ(vc->welcome_window()->transform(), turn);
        EXPECT_EQ(vc->welcome_window()->frame(), zui_rect(r.welcome_origin.x, r.welcome_origin.y, 2, 2));
        // The banner's hidden centre follows the turned width: x 240 in landscape, 160 in
        // portrait, always y -40.
        EXPECT_EQ(vc->welcome_view()->center(), zui_point(r.bounds.w / 2, -40));
    }
}

TEST_F(ViewController, AFormShownInLandscapeSitsInTheMiddleOfWhatThePlayerSees) {
    d.screen().set_orientation(zui_orientation::landscape_left);
    show(INDEX, 0);
    d.settle();
    zui_point guest;
    ASSERT_TRUE(d.center_of("login_index.guest", guest));
    // In landscape the player sees 480 points across, so the guest button sits at 240, and the tap
    // still reaches it through the turned window.
    EXPECT_NEAR(guest.x, 240, 1e-9);
    EXPECT_TRUE(d.tap("login_index.guest"));
    EXPECT_EQ(events.take(), lines{"fast_game_process"});
}

// A resized game window gives the screen a new size: the login window covers
// it, its square views take the new long side, and a form that shows stays in
// the middle of what the player sees, in either shape.
TEST_F(ViewController, AFormShownBeforeTheScreenIsResizedStaysInTheMiddleOfIt) {
    // After resizing to 400 x 600 the window frame follows, the square views take the long side
    // 600, and the guest button sits at half the seen width: 200 in portrait, 300 in landscape.
    for (zui_orientation o : {zui_orientation::portrait, zui_orientation::landscape_left}) {
        SCOPED_TRACE(int(o));
        d.screen().set_size({320, 480});
        d.screen().set_orientation(o);
        show(INDEX, 0);
        d.settle();
        d.screen().set_size({400, 600});
        d.settle();
        EXPECT_EQ(vc->root_window()->frame(), zui_rect(0, 0, 400, 600));
        EXPECT_EQ(vc->root_view()->bounds().size(), zui_size(600, 600));
        EXPECT_EQ(vc->root_mask()->bounds().size(), zui_size(600, 600));
        const zui_size seen = d.screen().current_size();
        zui_point guest;
        ASSERT_TRUE(d.center_of("login_index.guest", guest));
        EXPECT_NEAR(guest.x, seen.w / 2, 1e-9);
        EXPECT_TRUE(d.tap("login_index.guest"));
        EXPECT_EQ(events.take(), lines{"fast_game_process"});
        // Hidden at once, so the next orientation's iteration starts with no form up.
        hide(INDEX, 0);
        d.settle();
    }
}

// -------------------------------------------------------------- form events

TEST_F(ViewController, NavigationBetweenTheForms) {
    // `act` gets the controller and driver; `after` is the showing() string once animations end;
    // `everything_hidden` is the expected root window state.
    struct row {
        const char* name;
        form start;
        std::function<void(view_controller&, zui_driver&)> act;
        std::string after;  // the forms that show once every animation ended
        lines sent;
        bool everything_hidden = false;
    };
    // The guest tap sends fast_game_process and keeps the index; the index close event and the
    // bind back hide the window; the login close event leaves no form but the window up.
    const row rows[] = {
        {"index account button", INDEX, [](view_controller&, zui_driver& d) { d.tap("login_index.account"); }, "login", {}},
        {"index guest button", INDEX, [](view_controller&, zui_driver& d) { d.tap("login_index.guest"); }, "index",
         {"fast_game_process"}},
        {"index close event", INDEX, [](view_controller& v, zui_driver&) { v.index_view_close_click(); }, "", {},
         true},
        {"login back", LOGIN, [](view_controller&, zui_driver& d) { d.tap("account_login.back"); }, "index", {}},
        {"login register", LOGIN, [](view_controller&, zui_driver& d) { d.tap("account_login.register"); }, "register",
         {}},
        {"login forgotten password", LOGIN, [](view_controller&, zui_driver& d) { d.tap("account_login.forget"); },
         "reset", {}},
        {"login close event", LOGIN, [](view_controller& v, zui_driver&) { v.account_login_view_close_click(); }, "", {}},
        {"register back", REGISTER, [](view_controller&, zui_driver& d) { d.tap("register.back"); }, "login", {}},
        {"reset back", RESET, [](view_controller&, zui_driver& d) { d.tap("reset_password.back"); }, "login", {}},
        {"bind back", BIND, [](view_controller&, zui_driver& d) { d.tap("bind.back"); }, "", {}, true},
        {"guide other way", GUIDE, [](view_controller&, zui_driver& d) { d.tap("login_guide.other"); }, "index", {}},
        {"guide login", GUIDE, [](view_controller&, zui_driver& d) { d.tap("login_guide.login"); }, "guide",
         {"guide_login_from_cache_user alice alice@example.com"}},
        {"guide countdown ends", GUIDE, [](view_controller& v, zui_driver& d) {
             v.login_guide_view_start(2.8f);
             d.advance(2800);
         }, "guide", {"guide_login_auto alice alice@example.com"}},
        {"guide countdown cancelled", GUIDE, [](view_controller& v, zui_driver& d) {
             v.login_guide_view_start(2.8f);
             d.advance(400);
             d.tap("login_guide.other");
         }, "guide", {"guide_login_cancel_auto"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // hide_all then a full second, so animations started by the previous row end before this
        // row's form is shown.
        vc->hide_all(nullptr);
        d.advance(1000);
        show(r.start, 0);
        // The guide rows' sent lines expect exactly this account pair.
        vc->set_login_guide_show_account("alice", "alice@example.com");
        d.settle();
        r.act(*vc, d);
        d.settle();
        // While an animation runs the mask takes every touch.
        if (d.screen().running_animations() > 0) {
            EXPECT_TRUE(masked());
        }
        // 400 ms covers the longest slide or fade, so every transition has ended before the forms
        // are read.
        d.advance(400);
        EXPECT_EQ(showing(), r.after);
        EXPECT_FALSE(masked());
        EXPECT_EQ(events.take(), r.sent);
        EXPECT_EQ(vc->root_window()->hidden(), r.everything_hidden);
    }
}

// The register tap starts two holds at once, register's slide and login's 200 ms fade, which is
// why `event_count` is 2.
TEST_F(ViewController, RegisterSlidesInWhileTheLoginFadesAndItsOwnBackFadesTwiceAsLong) {
    show(LOGIN, 0);
    d.settle();
    ASSERT_TRUE(d.tap("account_login.register"));
    EXPECT_EQ(shown(REGISTER).center, zui_point(centre().x, centre().y + 600));
    EXPECT_EQ(shown(LOGIN).alpha, 1.0f);
    EXPECT_EQ(vc->mask().event_count(), 2);
    d.advance(100);
    // At 100 ms the login is halfway through its fade, between full alpha and the 0.1 it ends at.
    EXPECT_LT(shown(LOGIN).alpha, 1.0f);
    EXPECT_GT(shown(LOGIN).alpha, 0.1f);
    d.advance(100);
    EXPECT_FALSE(visible(LOGIN));
    // At 200 ms the fade has ended and hidden the login, but the 400 ms slide keeps the mask up.
    EXPECT_TRUE(masked()) << "the slide still holds the mask";
    EXPECT_GT(shown(REGISTER).center.y, centre().y);
    d.advance(200);
    EXPECT_EQ(shown(REGISTER).center, centre());
    EXPECT_FALSE(masked());

    // A two-tab form's back fades for 400 ms, twice the login's 200, and at its end the login
    // shows centred again.
    ASSERT_TRUE(d.tap("register.back"));
    d.advance(399);
    EXPECT_TRUE(visible(REGISTER));
    EXPECT_TRUE(visible(LOGIN));
    EXPECT_TRUE(masked());
    d.advance(1);
    EXPECT_FALSE(visible(REGISTER));
    EXPECT_EQ(shown(LOGIN).center, centre());
    EXPECT_FALSE(masked());
}

TEST_F(ViewController, AnEmptyFieldTakesTheKeyboardInsteadOfASubmit) {
    struct row {
        const char* name;
        form f;
        const char* tab;  // a tab to select first, or null
        std::vector<std::pair<const char*, const char*>> typed;  // field id, text
        const char* submit;
        const char* focused;  // the field that must take the keyboard, or null
        lines sent;
    };
    // A submit with an empty field focuses the first empty field in form order and sends nothing;
    // all filled sends the event. The get-code buttons send whatever phone is typed, even empty.
    const row rows[] = {
        {"login, nothing typed", LOGIN, nullptr, {}, "account_login.login", "account_login.account", {}},
        {"login, only the password", LOGIN, nullptr, {{"account_login.password", "123456"}}, "account_login.login",
         "account_login.account", {}},
        {"login, only the account", LOGIN, nullptr, {{"account_login.account", "alice"}}, "account_login.login",
         "account_login.password", {}},
        {"login, both", LOGIN, nullptr, {{"account_login.account", "alice"}, {"account_login.password", "123456"}},
         "account_login.login", nullptr, {"account_login_process alice 123456 1"}},
        {"register phone, nothing", REGISTER, nullptr, {}, "register.telphone_submit", "register.telphone", {}},
        {"register phone, no code", REGISTER, nullptr,
         {{"register.telphone", "13800000000"}, {"register.telphone_password", "123456"}}, "register.telphone_submit",
         "register.vcode", {}},
        {"register phone, no password", REGISTER, nullptr,
         {{"register.telphone", "13800000000"}, {"register.vcode", "1234"}}, "register.telphone_submit",
         "register.telphone_password", {}},
        {"register phone, all", REGISTER, nullptr,
         {{"register.telphone", "13800000000"}, {"register.vcode", "1234"}, {"register.telphone_password", "123456"}},
         "register.telphone_submit", nullptr, {"register_telphone 13800000000 1234 123456"}},
        {"register e-mail, no address", REGISTER, "register.tab_email", {{"register.email_password", "123456"}},
         "register.email_submit", "register.email", {}},
        {"register e-mail, no password", REGISTER, "register.tab_email", {{"register.email", "c@example.com"}},
         "register.email_submit", "register.email_password", {}},
        {"register e-mail, both", REGISTER, "register.tab_email",
         {{"register.email", "c@example.com"}, {"register.email_password", "123456"}}, "register.email_submit",
         nullptr, {"register_email c@example.com 123456"}},
        {"reset phone, no code", RESET, nullptr,
         {{"reset_password.telphone", "13800000000"}, {"reset_password.telphone_password", "123456"}},
         "reset_password.telphone_submit", "reset_password.vcode", {}},
        {"reset phone, all", RESET, nullptr,
         {{"reset_password.telphone", "13800000000"}, {"reset_password.vcode", "9"},
          {"reset_password.telphone_password", "123456"}},
         "reset_password.telphone_submit", nullptr, {"reset_telphone 13800000000 9 123456"}},
        {"reset e-mail, no password", RESET, "reset_password.tab_email", {{"reset_password.email", "c@example.com"}},
         "reset_password.email_submit", "reset_password.email_password", {}},
        {"reset e-mail, both", RESET, "reset_password.tab_email",
         {{"reset_password.email", "c@example.com"}, {"reset_password.email_password", "abcdef"}},
         "reset_password.email_submit", nullptr, {"reset_email c@example.com abcdef"}},
        {"bind phone, nothing", BIND, nullptr, {}, "bind.telphone_submit", "bind.telphone", {}},
        {"bind phone, all", BIND, nullptr,
         {{"bind.telphone", "13800000000"}, {"bind.vcode", "7"}, {"bind.telphone_password", "123456"}},
         "bind.telphone_submit", nullptr, {"bind_telphone 13800000000 7 123456"}},
        {"bind e-mail, no address", BIND, "bind.tab_email", {{"bind.email_password", "123456"}}, "bind.email_submit",
         "bind.email", {}},
        {"bind e-mail, both", BIND, "bind.tab_email", {{"bind.email", "c@example.com"}, {"bind.email_password", "x"}},
         "bind.email_submit", nullptr, {"bind_email c@example.com x"}},
        {"register code", REGISTER, nullptr, {{"register.telphone", "1380"}}, "register.get_vcode", nullptr,
         {"register_get_vcode 1380"}},
        {"reset code with an empty phone goes on", RESET, nullptr, {}, "reset_password.get_vcode", nullptr,
         {"reset_get_vcode "}},
        {"bind code", BIND, nullptr, {{"bind.telphone", "13800000000"}}, "bind.get_vcode", nullptr,
         {"bind_get_vcode 13800000000"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        vc->hide_all(nullptr);
        show(r.f, 0);
        d.settle();
        // Fields keep their text across rows, so all seventeen are cleared and each row types from
        // empty.
        for (zui_text_field* f : fields()) f->set_text("");
        if (r.tab) {
            ASSERT_TRUE(d.tap(r.tab));
        }
        for (auto& t : r.typed) {
            ASSERT_TRUE(d.tap(t.first)) << t.first;
            ASSERT_TRUE(d.type(t.second));
        }
        // The keyboard is closed before submitting, so a field still focused from typing cannot
        // pass as focused by the submit.
        if (zui_view* fr = d.screen().first_responder()) fr->resign_first_responder();
        ASSERT_TRUE(d.tap(r.submit));
        // With no field expected, `want` stays null and the check requires no first responder at
        // all.
        zui_view* want = r.focused ? d.find(r.focused) : nullptr;
        if (r.focused) {
            ASSERT_NE(want, nullptr);
        }
        EXPECT_EQ(d.screen().first_responder(), want);
        EXPECT_EQ(events.take(), r.sent);
    }
}

// Pressing return in the password field submits only when both fields are filled; agree is "1"
// because showing the login selects the checkbox.
TEST_F(ViewController, TheReturnKeySendsTheLoginOnlyWithBothFieldsFilled) {
    struct row {
        const char* account;
        const char* password;
        lines sent;
    };
    const row rows[] = {
        {"", "123456", {}},
        {"bob", "", {}},
        {"bob", "123456", {"account_login_process bob 123456 1"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.account) + "/" + r.password);
        show(LOGIN, 0);
        d.settle();
        vc->account_login()->accountInput->set_text(r.account);
        vc->account_login()->passwordInput->set_text(r.password);
        ASSERT_TRUE(d.tap("account_login.password"));
        ASSERT_TRUE(d.press_return());
        EXPECT_EQ(events.take(), r.sent);
    }
    // Without a delegate nothing is sent and nothing breaks.
    vc->setDelegate(nullptr);
    ASSERT_TRUE(d.press_return());
    ASSERT_TRUE(d.tap("account_login.login"));
    EXPECT_TRUE(events.take().empty());
}

TEST_F(ViewController, TheValuesOfTheFormsReachThem) {
    vc->set_accounts({"alice", "bob"});
    EXPECT_EQ(vc->account_login()->account_lst, (lines{"alice", "bob"}));
    vc->set_clause_url("https://example.com/terms");
    EXPECT_EQ(vc->account_login()->clause_url, "https://example.com/terms");
    vc->set_is_enable_clause(true);
    EXPECT_FALSE(vc->account_login()->checkboxContainer->hidden());
    vc->set_is_enable_clause(false);
    EXPECT_TRUE(vc->account_login()->checkboxContainer->hidden());
    // With the phone tab disabled each two-tab form reports it off and keeps its e-mail view up.
    vc->enable_telphone_tab(false);
    for (two_tab_form* f : {static_cast<two_tab_form*>(vc->register_form()),
                            static_cast<two_tab_form*>(vc->reset_password_form()),
                            static_cast<two_tab_form*>(vc->bind_form())}) {
        EXPECT_FALSE(f->is_enable_telphone());
        EXPECT_TRUE(f->emailRegisterView()->visible_in_window() || !f->emailRegisterView()->hidden());
    }
    struct row {
        std::function<void()> disable;
        two_tab_form* form;
    };
    const row rows[] = {
        {[this] { vc->set_register_view_vcode_get_button_disable(60); }, vc->register_form()},
        {[this] { vc->set_reset_password_view_vcode_get_button_disable(60); }, vc->reset_password_form()},
        {[this] { vc->set_bind_view_vcode_get_button_disable(60); }, vc->bind_form()},
    };
    // Disabling with 60 marks the get-code button disabled and puts the 60 in its title, "(60)秒",
    // on each of the three forms.
    for (const row& r : rows) {
        r.disable();
        EXPECT_TRUE(r.form->telphoneVcodeGetButtonDisable());
        EXPECT_EQ(r.form->telphoneVcodeGetButton()->current_title(), "(60)秒");
    }
    vc->set_login_guide_show_account("alice", "alice@example.com");
    EXPECT_EQ(vc->login_guide()->accountLabel->text(), "alice");
}

}  // namespace
