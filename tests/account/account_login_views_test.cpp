// The login index, last-account guide and account login cards driven by
// zui's test driver: taps, drags and typing in user-view points, time moved
// by hand. Every event a card sends is written to one log, so each case
// checks the whole sequence (and that nothing else was sent).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "services/acctkit/ui/account_login_views.h"
#include "services/acctkit/ui/view_const.h"
#include "services/acctkit/ui/view_util.h"
#include "services/acctkit/ui/web_window.h"
#include "services/acctkit/ui/zui_driver.h"
#include "testkit.h"

namespace {

// One log per test, holding every delegate event in order as text.
typedef std::vector<std::string> log_t;

// Implements all three cards' delegate interfaces and turns each call and its arguments into one
// log line. A single equality check can then confirm both the order of events and that nothing
// else was sent.
struct recorder : login_index_view_event_delegate, login_guide_view_event_delegate, account_login_view_delegate {
    log_t log;
    zui_text_field* last_account = nullptr;
    zui_text_field* last_password = nullptr;

    void index_view_fast_game_click() override { log.push_back("fast_game"); }
    void index_view_account_login_click() override { log.push_back("account_login"); }
    void index_view_close_click() override { log.push_back("index_close"); }

    void login_guide_view_auto_login(const std::string& s, const std::string& a) override {
        log.push_back("auto_login " + s + " " + a);
    }
    void login_guide_view_login_click(const std::string& s, const std::string& a) override {
        log.push_back("guide_login " + s + " " + a);
    }
    void login_guide_view_cancel_auto_click() override { log.push_back("cancel_auto"); }
    void login_guide_view_other_login_click() override { log.push_back("other_login"); }

    // Keeps the two field pointers the card passed, so a test can check that they are the card's
    // own fields and then use them itself.
    std::string fields(const char* what, zui_text_field* a, zui_text_field* p, bool agree) {
        last_account = a;
        last_password = p;
        return std::string(what) + " [" + a->text() + "] [" + p->text() + "] " + (agree ? "agree" : "disagree");
    }
    void account_login_view_login_click(zui_text_field* a, zui_text_field* p, bool agree) override {
        log.push_back(fields("login", a, p, agree));
    }
    void account_login_view_input_return(zui_text_field* a, zui_text_field* p, bool agree) override {
        log.push_back(fields("return", a, p, agree));
    }
    void account_login_view_register_click() override { log.push_back("register"); }
    void account_login_view_forget_password_click() override { log.push_back("forget"); }
    void account_login_view_back_click() override { log.push_back("back"); }
    void account_login_view_removed_account(const std::string& a) override { log.push_back("removed " + a); }
    void account_login_view_close_click() override { log.push_back("login_close"); }
};

class AccountLoginViews : public ::testing::Test {
protected:
    void SetUp() override {
        // The resource path must be set before any card is created, because images such as the
        // checkbox's are loaded by name from it.
        view_util::set_resource_path(vtest::source_dir() + "/resource");
        // The window covers the driver's whole screen and is shown before any card is placed, so
        // taps can reach the cards.
        window = std::make_shared<zui_window>(d.screen().bounds());
        window->set_level(5);
        window->show();
    }

    // A card centred on the portrait screen, as the view controller places them.
    template <typename V>
    std::shared_ptr<V> place(std::shared_ptr<V> v) {
        v->set_center(window->bounds().center());
        window->add_subview(v);
        // Settling before the card is returned lets layout and pending work finish, so frames read
        // by the tests are final.
        d.settle();
        return v;
    }

    zui_point at(const std::string& id) {
        zui_point p;
        // EXPECT rather than ASSERT: a missing id records a failure and returns a default point
        // instead of ending the test.
        EXPECT_TRUE(d.center_of(id, p)) << id << " not visible";
        return p;
    }

    // A point given in a view's own coordinates, in user-view points.
    zui_point user_point(const zui_view* v, const zui_point& local) {
        const zui_point wp = v->convert_to_window(local);
        // The driver takes points in user-view coordinates. So the local point is taken to the
        // window, then to the screen through the window's transform, and then back through the
        // inverse of the screen's user-to-screen transform.
        return d.screen().user_to_screen().inverted().apply(window->to_superview_transform().apply(wp));
    }

    // A 320 by 480 point screen, which is the portrait screen the cards are centred on.
    zui_driver d{zui_size(320, 480)};
    std::shared_ptr<zui_window> window;
    recorder rec;
};

// ---------------------------------------------------------------- index

TEST_F(AccountLoginViews, IndexButtonsSendTheirEvents) {
    auto v = place(login_index_view::create());
    v->setDelegate(&rec);
    EXPECT_EQ(v->frame().size(), zui_size(view_const::width_view(), 224));
    EXPECT_EQ(v->titleLabel->text(), "请选择您的登录方式");
    EXPECT_EQ(v->fastGameButton->current_title(), "游客登录");
    EXPECT_EQ(v->accountLoginButton->current_title(), "帐号密码登录");
    EXPECT_EQ(v->fastGameButton->center(), zui_point(147, 79));
    EXPECT_EQ(v->accountLoginButton->center(), zui_point(147, 133));
    // The logo sits on the bottom edge at the left, drawn last.
    EXPECT_EQ(v->logoView->frame().x, 0);
    EXPECT_EQ(v->logoView->frame().max_y(), 224);
    EXPECT_EQ(v->subviews().back(), v->logoView);

    // The driver finds each control by its id and taps its centre. The log shows that both taps
    // arrived, in order.
    d.tap("login_index.guest");
    d.tap("login_index.account");
    EXPECT_EQ(rec.log, (log_t{"fast_game", "account_login"}));
}

// No delegate is set here, so a press and release only change the button's background colour.
TEST_F(AccountLoginViews, IndexButtonShowsThePressedColourAndSendsNothingWithoutDelegate) {
    auto v = place(login_index_view::create());
    const zui_point p = at("login_index.guest");
    d.down(p);
    EXPECT_EQ(v->fastGameButton->background_color(), view_const::background_color_button_select());
    d.up(p);
    EXPECT_EQ(v->fastGameButton->background_color(), view_const::background_color_button_default());
    EXPECT_TRUE(rec.log.empty());
}

// ---------------------------------------------------------------- guide

class GuideView : public AccountLoginViews {
protected:
    void SetUp() override {
        AccountLoginViews::SetUp();
        v = place(login_guide_view::create());
        v->setDelegate(&rec);
        // The guide gets a shown name and a key; its events carry both, in that order.
        v->set_show_account("玩家一", "key-1");
    }
    std::string login_title() const { return v->loginButton->current_title(); }
    std::string other_title() const { return v->otherLoginButton->current_title(); }
    std::shared_ptr<login_guide_view> v;
};

TEST_F(GuideView, LayoutAndFirstTexts) {
    // A card with no account set shows its default label, while the fixture's card shows the name
    // it was given.
    auto fresh = place(login_guide_view::create());
    EXPECT_EQ(fresh->accountLabel->text(), "游客or帐号");
    EXPECT_EQ(fresh->frame().size(), zui_size(294, 300));
    EXPECT_EQ(fresh->loginButton->frame(), zui_rect(25, 130, 244, 37));
    EXPECT_EQ(fresh->otherLoginButton->frame(), zui_rect(25, 180, 244, 37));
    EXPECT_EQ(fresh->accountLabel->frame(), zui_rect(0, 90, 294, 30));
    ASSERT_TRUE(fresh->headImageView);
    EXPECT_EQ(fresh->headImageView->frame().y, 35);
    EXPECT_EQ(fresh->headImageView->center().x, 147);
    EXPECT_FALSE(fresh->isAutoLogining);
    EXPECT_EQ(v->accountLabel->text(), "玩家一");
    EXPECT_EQ(v->showAccount, "玩家一");
    EXPECT_EQ(v->account, "key-1");
}

// With 2.8 seconds the title adds a dot every 350 ms and wraps after three dots: tick n, at 350n
// ms, shows n mod 4 dots. So 349 ms still shows none, 2450 ms shows three, and the automatic login
// comes only at 2800 ms.
TEST_F(GuideView, CountdownTitlesEveryTickThenOneAutomaticLogin) {
    v->start_login(2.8f);
    EXPECT_TRUE(v->isAutoLogining);
    EXPECT_EQ(other_title(), "取消");
    struct step {
        int64_t at_ms;
        const char* title;
    };
    // The steps sit on both sides of the tick boundaries (349 and 350 ms) and end at 2799 ms, one
    // millisecond before the login is due.
    const step steps[] = {
        {0, "正在登录"},       {349, "正在登录"},    {350, "正在登录."},   {700, "正在登录.."},
        {1050, "正在登录..."}, {1400, "正在登录"},   {1750, "正在登录."},  {2100, "正在登录.."},
        {2450, "正在登录..."}, {2799, "正在登录..."},
    };
    int64_t now = 0;
    for (const step& s : steps) {
        d.advance(s.at_ms - now);
        now = s.at_ms;
        EXPECT_EQ(login_title(), s.title) << "at " << s.at_ms << " ms";
        EXPECT_TRUE(rec.log.empty()) << "at " << s.at_ms << " ms";
    }
    // At 2800 ms exactly one automatic login is sent, carrying the shown name and the key.
    d.advance(1);
    EXPECT_EQ(rec.log, (log_t{"auto_login 玩家一 key-1"}));
    EXPECT_FALSE(v->isAutoLogining);
    EXPECT_EQ(v->autoLoginTimer, 0);
    EXPECT_EQ(v->autoLoginAnimateTimer, 0);
    // The countdown titles stay; no timer is left to change them.
    const std::string kept = login_title();
    EXPECT_EQ(kept.rfind("正在登录", 0), 0u);
    EXPECT_EQ(other_title(), "取消");
    d.advance(10000);
    EXPECT_EQ(login_title(), kept);
    EXPECT_EQ(rec.log.size(), 1u);
    // -1 means the queue holds nothing due, so neither the countdown timer nor the title timer is
    // left running.
    EXPECT_EQ(d.queue().next_due_in_ms(), -1);
}

TEST_F(GuideView, EitherButtonCancelsARunningCountdown) {
    // Both buttons are checked in turn from a fresh start; at 1000 ms the title shows two dots,
    // from the tick at 700 ms.
    for (const char* id : {"login_guide.other", "login_guide.login"}) {
        SCOPED_TRACE(id);
        rec.log.clear();
        v->start_login(2.8f);
        d.advance(1000);
        ASSERT_EQ(login_title(), "正在登录..");
        d.tap(id);
        EXPECT_EQ(rec.log, (log_t{"cancel_auto"}));
        EXPECT_EQ(login_title(), "登录");
        EXPECT_EQ(other_title(), "其它方式登录");
        EXPECT_FALSE(v->isAutoLogining);
        d.advance(5000);
        // The later advance, well past 2.8 seconds, proves the cancel also stopped the automatic
        // login.
        EXPECT_EQ(rec.log, (log_t{"cancel_auto"})) << "no automatic login after a cancel";
        EXPECT_EQ(login_title(), "登录");
        EXPECT_EQ(d.queue().next_due_in_ms(), -1);
    }
}

TEST_F(GuideView, AfterTheCountdownFiredButtonsActAsIdle) {
    v->start_login(0.5f);
    d.advance(600);
    // With 0.5 seconds the login fires by 600 ms, ending the countdown.
    ASSERT_EQ(rec.log, (log_t{"auto_login 玩家一 key-1"}));
    // The other button still shows its cancel title after the automatic login, yet the taps below
    // send the idle events, because the countdown flag is already false.
    EXPECT_EQ(other_title(), "取消");
    d.tap("login_guide.login");
    d.tap("login_guide.other");
    EXPECT_EQ(rec.log, (log_t{"auto_login 玩家一 key-1", "guide_login 玩家一 key-1", "other_login"}));
}

TEST_F(GuideView, IdleButtonsAndResetView) {
    d.tap("login_guide.login");
    d.tap("login_guide.other");
    EXPECT_EQ(rec.log, (log_t{"guide_login 玩家一 key-1", "other_login"}));
    v->start_login(2.8f);
    d.advance(400);
    // reset_view stops a running countdown silently, with no cancel event, and restores both idle
    // titles.
    v->reset_view();
    EXPECT_EQ(login_title(), "登录");
    EXPECT_EQ(other_title(), "其它方式登录");
    EXPECT_FALSE(v->isAutoLogining);
    d.advance(5000);
    EXPECT_EQ(rec.log.size(), 2u);
}

TEST_F(GuideView, ASecondStartRestartsTheCountdown) {
    v->start_login(2.8f);
    d.advance(2000);
    // A second start from mid-countdown resets the dot count to zero and the full 2.8 seconds, so
    // nothing fires at the first start's 2800 ms.
    v->start_login(2.8f);
    EXPECT_EQ(v->autoLoginAnimateNumber, 0);
    EXPECT_EQ(login_title(), "正在登录");
    d.advance(2799);
    EXPECT_TRUE(rec.log.empty());
    d.advance(1);
    EXPECT_EQ(rec.log, (log_t{"auto_login 玩家一 key-1"}));
}

// Unlike a cancel tap or reset_view, clearAutoLoginTimers stops the countdown but leaves whatever
// title was showing: one dot at 350 ms.
TEST_F(GuideView, ClearTimersKeepsTitles) {
    v->start_login(2.8f);
    d.advance(350);
    v->clearAutoLoginTimers();
    EXPECT_FALSE(v->isAutoLogining);
    EXPECT_EQ(login_title(), "正在登录.");
    d.advance(5000);
    EXPECT_EQ(login_title(), "正在登录.");
    EXPECT_TRUE(rec.log.empty());
}

// Without a delegate the countdown still runs to its end at 1000 ms and stops its timers; the only
// change is that no event is logged.
TEST_F(GuideView, WithoutDelegateTheCountdownStillEnds) {
    v->setDelegate(nullptr);
    v->start_login(1.0f);
    d.advance(1000);
    EXPECT_FALSE(v->isAutoLogining);
    EXPECT_EQ(v->autoLoginTimer, 0);
    d.advance(400);  // past the tick that was due when the timers stopped
    EXPECT_EQ(d.queue().next_due_in_ms(), -1);
    // A cancel tap without a delegate still restores the titles.
    v->start_login(1.0f);
    d.tap("login_guide.other");
    EXPECT_EQ(login_title(), "登录");
    EXPECT_FALSE(v->isAutoLogining);
    EXPECT_TRUE(rec.log.empty());
}

// Moving 150 points below the button drops the pressed colour at once, and releasing out there
// sends nothing.
TEST_F(GuideView, ADragThatEndsOutsideOnlyResetsTheColour) {
    const zui_point p = at("login_guide.login");
    d.down(p);
    EXPECT_EQ(v->loginButton->background_color(), view_const::background_color_button_select());
    const zui_point far{p.x, p.y + 150};
    d.move(far);
    EXPECT_EQ(v->loginButton->background_color(), view_const::background_color_button_default());
    d.up(far);
    EXPECT_EQ(v->loginButton->background_color(), view_const::background_color_button_default());
    EXPECT_TRUE(rec.log.empty());
}

TEST_F(GuideView, StrangeIntervalsEndSoonOrLate) {
    // A negative or not-a-number interval ends at the next turn.
    for (float t : {-3.0f, std::nanf("")}) {
        rec.log.clear();
        v->start_login(t);
        d.advance(1);
        EXPECT_EQ(rec.log, (log_t{"auto_login 玩家一 key-1"}));
    }
}

TEST_F(GuideView, AViewGoneWhileCountingLeavesNoTimerRunning) {
    v->start_login(2.8f);
    d.advance(100);
    // The card is removed and its last reference released while counting. The title tick due at
    // 350 ms must notice this and stop itself, or the queue would still hold a timer.
    v->remove_from_superview();
    v.reset();
    d.advance(400);  // the tick finds the view gone and cancels itself
    d.advance(3000);
    EXPECT_EQ(d.queue().next_due_in_ms(), -1);
    EXPECT_TRUE(rec.log.empty());
}

// ---------------------------------------------------------------- account login

class AccountLogin : public AccountLoginViews {
protected:
    void SetUp() override {
        AccountLoginViews::SetUp();
        v = place(account_login_view::create());
        v->setDelegate(&rec);
        // reset puts the card into its starting state (empty fields, box ticked, list closed), so
        // every case begins the same way.
        v->reset();
        d.settle();
    }
    void type_into(const std::string& id, const std::string& text) {
        // Tapping the field makes it first responder, and typed text goes to the first responder.
        d.tap(id);
        d.type(text);
    }
    int visible_rows() const {
        int n = 0;
        // Only subviews tagged as rows are counted; any other subviews of the scroll view are
        // skipped.
        for (auto& s : v->selectAccountScrollView->subviews())
            if (s->tag() == account_login_view::row_tag) ++n;
        return n;
    }
    std::shared_ptr<account_login_view> v;
};

TEST_F(AccountLogin, LayoutOfTheCard) {
    EXPECT_EQ(v->frame().size(), zui_size(480, 480));
    EXPECT_TRUE(v->background_color().is_clear());
    // The 294 by 277 container is centred in the 480 by 480 card, at (93, 101.5).
    EXPECT_EQ(v->containerView->frame(), zui_rect((480 - 294) / 2.0, (480 - 277) / 2.0, 294, 277));
    EXPECT_EQ(v->backButton->center(), zui_point(25, 25));
    EXPECT_EQ(v->accountRow->center(), zui_point(147, 80));
    EXPECT_EQ(v->passwordRow->center(), zui_point(147, 126));
    EXPECT_EQ(v->accountInput->frame(), zui_rect(73, 8.5, 140, 20));
    EXPECT_EQ(v->passwordInput->frame(), zui_rect(73, 8.5, 160, 20));
    EXPECT_TRUE(v->passwordInput->secure());
    EXPECT_FALSE(v->accountInput->secure());
    EXPECT_EQ(v->registerButton->center(), zui_point(80, 170));
    EXPECT_EQ(v->loginButton->center(), zui_point(294 - 80, 170));
    EXPECT_EQ(v->registerButton->corner_radius(), 4);
    EXPECT_EQ(v->forgetPasswordButton->center(), zui_point(223, 216));
    EXPECT_EQ(v->forgetPasswordButton->current_title(), "忘记密码?");
    EXPECT_EQ(v->registerButton->current_title(), "快速注册");
    EXPECT_EQ(v->loginButton->current_title(), "立即登录");
    EXPECT_EQ(v->checkboxContainer->frame(), zui_rect(0, 201, 170, 30));
    EXPECT_TRUE(v->checkboxContainer->hidden());
    EXPECT_EQ(v->clauseButton->current_title(), "服务条款");
    // The arrow: 3 points inside the row's right edge, centred on it.
    EXPECT_EQ(v->selectAccountButton->frame().max_x(), v->accountRow->frame().max_x() - 3);
    EXPECT_EQ(v->selectAccountButton->center().y, 80);
    // The list: under the row, above the password row and the buttons.
    EXPECT_EQ(v->selectAccountScrollView->frame(), zui_rect(25, 98.5 + 4, 244, 100));
    EXPECT_TRUE(v->selectAccountScrollView->hidden());
    const auto& kids = v->containerView->subviews();
    auto index_of = [&](const zui_view_ref& x) { return std::find(kids.begin(), kids.end(), x) - kids.begin(); };
    // A higher subview index means the list is drawn over the password row and the login button;
    // the logo is drawn over everything.
    EXPECT_GT(index_of(v->selectAccountScrollView), index_of(v->passwordRow));
    EXPECT_GT(index_of(v->selectAccountScrollView), index_of(v->loginButton));
    EXPECT_EQ(kids.back(), v->logoView);
}

TEST_F(AccountLogin, EventsEachControlSends) {
    // The terms strip is shown, so the checkbox can be tapped; a reset box is ticked, which is why
    // the login tap logs "agree".
    v->set_is_enable_clause(true);
    d.settle();
    struct row {
        const char* control;
        log_t expected;
    };
    const row rows[] = {
        {"account_login.back", {"back"}},
        {"account_login.register", {"register"}},
        {"account_login.login", {"login [] [] agree"}},
        {"account_login.forget", {"forget"}},
        {"account_login.checkbox", {}},
        {"account_login.select", {}},  // no saved names: the arrow does nothing
        {"account_login.account", {}},
        {"account_login.password", {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.control);
        rec.log.clear();
        // tap returns true when the driver found and hit the control, so a missing id fails here
        // rather than passing silently.
        EXPECT_TRUE(d.tap(r.control));
        EXPECT_EQ(rec.log, r.expected);
    }
    EXPECT_FALSE(v->account_list_open());
    EXPECT_FALSE(v->checkboxButton->selected()) << "the checkbox tap unticked it";
}

TEST_F(AccountLogin, LoginHandsOverTheFieldsAndTheAgreement) {
    type_into("account_login.account", "player@example.com");
    type_into("account_login.password", "s3cret");
    d.tap("account_login.login");
    // The login event carries the texts typed into both fields and the agreement flag.
    ASSERT_EQ(rec.log, (log_t{"login [player@example.com] [s3cret] agree"}));
    EXPECT_EQ(rec.last_account, v->accountInput.get());
    EXPECT_EQ(rec.last_password, v->passwordInput.get());
    // The receiver can move the keyboard onto a field it was handed.
    EXPECT_TRUE(rec.last_account->become_first_responder());
    EXPECT_EQ(d.screen().first_responder(), v->accountInput.get());

    // Hidden strip: agreement is always true. Visible and unticked: false.
    struct row {
        bool strip;
        int checkbox_taps;
        const char* agreement;
    };
    // A hidden strip always reports agreement. A visible one starts ticked after reset: one tap
    // unticks it (disagree), and a second tap ticks it again.
    const row rows[] = {{false, 0, "agree"}, {true, 0, "agree"}, {true, 1, "disagree"}, {true, 2, "agree"}};
    for (const row& r : rows) {
        rec.log.clear();
        v->reset();
        v->set_is_enable_clause(r.strip);
        d.settle();
        for (int i = 0; i < r.checkbox_taps; ++i) d.tap("account_login.checkbox");
        d.tap("account_login.login");
        ASSERT_EQ(rec.log.size(), 1u);
        EXPECT_EQ(rec.log[0], std::string("login [] [] ") + r.agreement)
            << "strip " << r.strip << ", taps " << r.checkbox_taps;
    }
}

TEST_F(AccountLogin, ReturnKeySendsOnlyFromThePasswordField) {
    type_into("account_login.account", "who");
    // The account field's return key sends nothing; only the password field's return key sends the
    // "return" event with both texts.
    d.press_return();
    EXPECT_TRUE(rec.log.empty()) << "the account field's return sends nothing";
    d.tap("account_login.password");
    d.press_return();
    EXPECT_EQ(rec.log, (log_t{"return [who] [] agree"}));
}

TEST_F(AccountLogin, ResetEmptiesFieldsTicksTheBoxAndClosesTheList) {
    v->set_is_enable_clause(true);
    // Everything reset has to undo is set up first: names, typed text, an unticked box and an open
    // list.
    v->set_accounts({"a1", "a2"});
    d.settle();
    type_into("account_login.account", "x");
    type_into("account_login.password", "y");
    d.tap("account_login.checkbox");
    d.tap("account_login.select");
    ASSERT_TRUE(v->account_list_open());
    ASSERT_FALSE(v->checkboxButton->selected());
    v->reset();
    EXPECT_EQ(v->accountInput->text(), "");
    EXPECT_EQ(v->passwordInput->text(), "");
    EXPECT_TRUE(v->checkboxButton->selected());
    EXPECT_FALSE(v->account_list_open());
    EXPECT_TRUE(v->selectAccountScrollView->hidden());
}

TEST_F(AccountLogin, TheTermsBoxKeepsItsImageNames) {
    // Ticked shows "check_off", unticked "check_no", as the bundle names them.
    const zui_image_ref selected = v->checkboxButton->current_image();
    v->checkboxButton->set_selected(false);
    const zui_image_ref normal = v->checkboxButton->current_image();
    ASSERT_TRUE(selected && normal);
    auto pixels = [](const std::string& name) {
        return view_util::imageByName(name, "png")->rgba();
    };
    EXPECT_EQ(selected->rgba(), pixels("check_off"));
    EXPECT_EQ(normal->rgba(), pixels("check_no"));
}

TEST_F(AccountLogin, ListHeightsFollowTheNumberOfNames) {
    struct row {
        int names;
        double height;
    };
    // Rows are 42 points high and the list shows at most three: its height is min(n, 3) × 42, so 4
    // and 7 names both give 126.
    const row rows[] = {{1, 42}, {2, 84}, {3, 126}, {4, 126}, {7, 126}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.names);
        std::vector<std::string> names;
        for (int i = 0; i < r.names; ++i) names.push_back("name" + std::to_string(i));
        v->set_accounts(names);
        d.settle();
        const zui_scroll_view& list = *v->selectAccountScrollView;
        EXPECT_EQ(list.frame().h, r.height);
        EXPECT_EQ(list.frame().w, 244);
        EXPECT_EQ(list.content_size(), zui_size(244, r.names * 42 + 1));
        // The content is one point taller than the rows it shows.
        EXPECT_EQ(list.max_offset().y, r.names > 3 ? r.names * 42 + 1 - 126 : 1);
        EXPECT_EQ(visible_rows(), r.names);
        int k = 0;
        for (auto& s : list.subviews()) {
            if (s->tag() != account_login_view::row_tag) continue;
            // Rows are centred in the 244-wide list at x 122, with row k at y 21 + 42k.
            EXPECT_EQ(s->center(), zui_point(122, 21 + k * 42.0));
            zui_view* line = s->view_with_tag(account_login_view::separator_tag);
            ASSERT_TRUE(line);
            EXPECT_EQ(line->hidden(), k == r.names - 1) << "only the bottom entry has no line";
            ++k;
        }
    }
}

TEST_F(AccountLogin, TheArrowOpensAndClosesAScrollingList) {
    v->set_accounts({"n0", "n1", "n2", "n3", "n4"});
    d.settle();
    // The list has no visible id until the arrow opens it.
    EXPECT_FALSE(d.find("account_login.list"));
    d.tap("account_login.select");
    EXPECT_TRUE(v->account_list_open());
    EXPECT_TRUE(v->selectAccountButton->selected());
    ASSERT_TRUE(d.find("account_login.list"));
    // The fifth row lies below the visible three until the list is dragged.
    const zui_scroll_view& list = *v->selectAccountScrollView;
    // The drag starts at y 110 in the list, on the third row, so it starts on a row.
    const zui_point from = user_point(&list, {122, 110});
    d.drag(from, {from.x, from.y - 120});
    // A 120-point drag is clamped at the largest offset: 5 × 42 + 1 − 126 = 85.
    EXPECT_EQ(list.content_offset(), zui_point(0, 5 * 42 + 1 - 126));
    // The drag began on a row: the list took it, so no name was chosen.
    EXPECT_TRUE(v->account_list_open());
    EXPECT_EQ(v->accountInput->text(), "");
    for (auto& row : list.subviews()) EXPECT_TRUE(row->background_color().is_clear());
    EXPECT_TRUE(rec.log.empty());
    // The scroll brought the fifth row into view, so it can be tapped; choosing it fills the field
    // and closes the list.
    d.tap("account_login.row.4");
    EXPECT_EQ(v->accountInput->text(), "n4");
    EXPECT_FALSE(v->account_list_open());
    d.tap("account_login.select");
    EXPECT_TRUE(v->account_list_open());
    d.tap("account_login.select");
    EXPECT_FALSE(v->account_list_open());
}

TEST_F(AccountLogin, ChoosingANameFillsOnlyTheAccountField) {
    v->set_accounts({"first", "second"});
    type_into("account_login.password", "pw");
    d.tap("account_login.select");
    const zui_point p = at("account_login.row.1");
    d.down(p);
    // Pressing a row gives it a blue highlight before release; releasing chooses that row.
    EXPECT_EQ(v->selectAccountScrollView->subviews()[1]->background_color(), zui_color(0, 0.4f, 0.95f, 1));
    d.up(p);
    EXPECT_EQ(v->accountInput->text(), "second");
    EXPECT_EQ(v->passwordInput->text(), "pw");
    EXPECT_FALSE(v->account_list_open());
    EXPECT_TRUE(rec.log.empty());
}

TEST_F(AccountLogin, DeletingOneOfTwoEqualNamesRemovesOnlyTheTappedRow) {
    // Two equal names check that a delete acts on the tapped row, not on every row with that name.
    v->set_accounts({"same", "same"});
    d.tap("account_login.select");
    zui_view* second = v->selectAccountScrollView->subviews()[1].get();
    zui_view* first = v->selectAccountScrollView->subviews()[0].get();
    d.tap("account_login.row.1.delete");
    EXPECT_EQ(rec.log, (log_t{"removed same"}));
    EXPECT_EQ(v->account_lst, (std::vector<std::string>{"same"}));
    ASSERT_EQ(visible_rows(), 1);
    EXPECT_EQ(v->selectAccountScrollView->subviews()[0].get(), first);
    EXPECT_NE(v->selectAccountScrollView->subviews()[0].get(), second);
    // After the delete the list is one row high and stays open, and the remaining row, now the
    // last, hides its separator.
    EXPECT_EQ(v->selectAccountScrollView->frame().h, 42);
    EXPECT_TRUE(v->account_list_open());
    EXPECT_TRUE(first->view_with_tag(account_login_view::separator_tag)->hidden());
}

TEST_F(AccountLogin, DeletingTheFirstOfThreeMovesTheOthersUp) {
    v->set_accounts({"a", "b", "a"});
    d.tap("account_login.select");
    // Only row 0 goes, not every "a". The later rows move up, so "b" now sits at y 21.
    d.tap("account_login.row.0.delete");
    EXPECT_EQ(rec.log, (log_t{"removed a"}));
    EXPECT_EQ(v->account_lst, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(v->selectAccountScrollView->frame().h, 84);
    std::string name;
    ASSERT_TRUE(v->getSelectAccount(v->selectAccountScrollView->subviews()[0].get(), name));
    EXPECT_EQ(name, "b");
    EXPECT_EQ(v->selectAccountScrollView->subviews()[0]->center(), zui_point(122, 21));
}

TEST_F(AccountLogin, DeletingTheOnlyNameClosesTheListForGood) {
    v->set_accounts({"only"});
    d.tap("account_login.select");
    d.tap("account_login.row.0.delete");
    EXPECT_EQ(rec.log, (log_t{"removed only"}));
    EXPECT_TRUE(v->account_lst.empty());
    EXPECT_FALSE(v->account_list_open());
    EXPECT_TRUE(v->selectAccountScrollView->hidden());
    // With no names left, the arrow can no longer open the list.
    d.tap("account_login.select");
    EXPECT_FALSE(v->account_list_open()) << "the arrow does nothing without names";
    EXPECT_EQ(rec.log.size(), 1u);
}

TEST_F(AccountLogin, AnEmptyListStaysClosed) {
    v->set_accounts({"x"});
    d.tap("account_login.select");
    ASSERT_TRUE(v->account_list_open());
    // Emptying the names closes an open list and removes every row.
    v->set_accounts({});
    EXPECT_FALSE(v->account_list_open());
    EXPECT_EQ(visible_rows(), 0);
}

TEST_F(AccountLogin, ATapOnTheCardClosesTheKeyboard) {
    d.tap("account_login.account");
    ASSERT_EQ(d.screen().first_responder(), v->accountInput.get());
    // Between the title and the account row: no control there.
    d.tap(user_point(v->containerView.get(), {270, 40}));
    EXPECT_EQ(d.screen().first_responder(), nullptr);
    EXPECT_TRUE(rec.log.empty());
}

TEST_F(AccountLogin, ATouchThatEndsOnTheBackAreaCountsAsBack) {
    const zui_point start = user_point(v->containerView.get(), {270, 40});
    d.down(start);
    // Back acts on where the touch ends: a touch that starts on empty card area and ends on the
    // back control counts as back.
    d.up(at("account_login.back"));
    EXPECT_EQ(rec.log, (log_t{"back"}));
    // The top-left corner of the clear square is not the back button.
    rec.log.clear();
    d.down(start);
    // (25, 25) in the card's own coordinates lies outside the centred container, so it is not the
    // back control.
    d.up(user_point(v.get(), {25, 25}));
    EXPECT_TRUE(rec.log.empty());
}

TEST_F(AccountLogin, TheTermsLinkOpensThePage) {
    v->set_is_enable_clause(true);
    const std::vector<std::string> hosts = web_navigation_policy::shared().hosts();
    // The navigation policy is shared, so its hosts are saved and the test host is allowed for the
    // clause page to load.
    web_navigation_policy::shared().set_hosts({"uc.example.test"});
    v->set_clause_url("https://uc.example.test/clause");
    d.settle();
    EXPECT_EQ(v->clause_page(), nullptr);
    d.tap("account_login.clause");
    auto* page = dynamic_cast<web_view1*>(v->clause_page());
    // The hosts are restored before the first ASSERT, so a failed check that ends the test early
    // still leaves the shared policy as it was.
    web_navigation_policy::shared().set_hosts(hosts);
    ASSERT_TRUE(page);
    auto* surface = dynamic_cast<web_recording_surface*>(page->pwebView->surface());
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->current_url(), "https://uc.example.test/clause");
    EXPECT_EQ(page->superview(), v.get());
    // The page is added to the card, sized to the current screen and centred on the card.
    EXPECT_EQ(page->bounds().size(), view_util::screenCurrentSize());
    EXPECT_EQ(page->center(), v->center());
    EXPECT_TRUE(rec.log.empty());
    // The page closes itself.
    d.tap("web_view1.close");
    EXPECT_EQ(v->clause_page(), nullptr);
}

}  // namespace
