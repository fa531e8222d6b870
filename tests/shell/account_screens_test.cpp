// The account screens end to end: the real view controller and its forms on
// zui's test driver, the real account client behind them, and the fake
// account service on 127.0.0.1. Every case starts at the login entry and is
// played by taps and typing: what alerts the player reads (in order), which
// forms show at the end, what the game hears, and what reached the service.
// Every case also checks that the interface is left uncovered: no mask, no
// loading box, no hold of either kind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "services/acctkit/acctkit.h"
#include "platform/zor_keychain_handler.h"
#include "platform/zor_service_http.h"
#include "platform/zor_main_queue.h"
#include "platform/zor_prefs.h"
#include "services/acctkit/ui/view_controller.h"
#include "services/acctkit/ui/view_util.h"
#include "services/acctkit/ui/zui_alert.h"
#include "services/acctkit/ui/zui_driver.h"
#include "../account/fake_account_service.h"
#include "loopback.h"
#include "testkit.h"
#include "shell/zor_kchain_implement_ios.h"

namespace {

// The delegate's result type: ordered_json keeps an object's keys in the order they were inserted.
typedef nlohmann::ordered_json ojson;
// Alert messages, delegate calls and service actions are all compared as ordered lists of strings,
// so both order and count matter.
typedef std::vector<std::string> lines;

using fake_acct::k_app_id;
using fake_acct::k_app_key;
using fake_acct::k_pwd;
// The phone number used by every phone flow: registration, code requests, reset and binding.
const char* const k_phone = "13800000000";
const char* const k_mail = "carol@example.com";
// The code a case tells the fake service to expect through set_vcode; cases that submit it without
// that setup get the expired-code alert instead (see "expired code").
const char* const k_code = "246810";

// Turns each delegate callback into one string so run() can compare what the game heard with a
// case's game list, in order.
class recording_game : public acctkit_delegate {
public:
    lines calls;
    // A login the tests expect to succeed, such as alice's, records "on_logined 0 alice"; a result
    // without "account" leaves the name empty.
    void on_logined(const ojson& result, int32_t code) override {
        calls.push_back("on_logined " + std::to_string(code) + " " + result.value("account", std::string()));
    }
    void on_logouted() override { calls.push_back("on_logouted"); }
};

// One player's step.
struct step {
    // play() has one branch per kind; every step, whatever its kind, ends with 500 ms on both
    // clocks and a read of new alerts.
    enum kind { TAP, TYPE, RETURN, ANSWER, BUTTON, CALL, WAIT } what;
    std::string id;
    std::string text;
    // Set only for CALL steps; the other builders leave it null.
    std::function<void(acctkit&)> call;
};
// The driver finds the view by its id; a missing id makes play() return false and the case fail at
// that step.
step tap(const char* id) { return {step::TAP, id, "", nullptr}; }
// TYPE first taps the field so it takes focus, then types into it.
step type(const char* id, const std::string& text) { return {step::TYPE, id, text, nullptr}; }
// Waits for the request's answer, reads the alerts and closes them with "OK".
step answer() { return {step::ANSWER, "", "", nullptr}; }
// Presses a button of the alert that shows.
step button(int index) { return {step::BUTTON, "alert.button." + std::to_string(index), "", nullptr}; }
// The keyboard's return key.
step press_return() { return {step::RETURN, "", "", nullptr}; }
// Runs code against the kit between taps, as the bind and guest cases do with
// tool_bar_bind_process and show_login_index_view.
step call(std::function<void(acctkit&)> fn) { return {step::CALL, "", "", std::move(fn)}; }
// Lets time pass on both clocks.
step wait_ms(int ms) { return {step::WAIT, "", std::to_string(ms), nullptr}; }

// Concatenates the parts in the order given, so a case reads as a way into a form followed by what
// the player does there.
std::vector<step> join(std::initializer_list<std::vector<step>> parts) {
    std::vector<step> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Ways into the forms, from the login entry (no saved account: the index).
const std::vector<step> k_to_login = {tap("login_index.account")};
// The register form opens from the account login form; the e-mail variant below adds the tap on
// the form's e-mail tab.
const std::vector<step> k_to_register = {tap("login_index.account"), tap("account_login.register")};
const std::vector<step> k_to_register_email = {tap("login_index.account"), tap("account_login.register"),
                                               tap("register.tab_email")};
// The reset form opens through the account login form's "forget" control.
const std::vector<step> k_to_reset = {tap("login_index.account"), tap("account_login.forget")};
const std::vector<step> k_to_reset_email = {tap("login_index.account"), tap("account_login.forget"),
                                            tap("reset_password.tab_email")};
// Fills both fields and taps login; answer() then waits for the request, records the alerts and
// closes them.
std::vector<step> log_in(const char* account, const char* password) {
    return {type("account_login.account", account), type("account_login.password", password),
            tap("account_login.login"), answer()};
}
// Logged in as alice through the screens, then the tool bar's bind item.
std::vector<step> to_bind(bool email) {
    // Logs in with "123456", so the case's setup must add alice (directly or through answers'
    // also) or the bind form never opens; every bind case therefore begins its actions with
    // "normal_login".
    std::vector<step> s = join({k_to_login, log_in("alice", "123456")});
    s.push_back(call([](acctkit& k) { k.tool_bar_bind_process(); }));
    if (email) s.push_back(tap("bind.tab_email"));
    return s;
}
// Types the number and requests a code; the number stays in the field, which is why the later
// phone_submit passes typed = true.
std::vector<step> code_then(const char* form) {
    const std::string f = form;
    return {type((f + ".telphone").c_str(), k_phone), tap((f + ".get_vcode").c_str()), answer()};
}
// The phone tab's submission; the number is typed unless a code request typed it already.
std::vector<step> phone_submit(const char* form, const char* code, const char* password, bool typed = false) {
    const std::string f = form;
    std::vector<step> s;
    // With typed = true the number from code_then is reused rather than typed a second time.
    if (!typed) s.push_back(type((f + ".telphone").c_str(), k_phone));
    // The code goes in before the password, then the submit tap and answer() wait for the
    // request's outcome.
    for (const step& x : std::vector<step>{type((f + ".vcode").c_str(), code),
                                           type((f + ".telphone_password").c_str(), password),
                                           tap((f + ".telphone_submit").c_str()), answer()})
        s.push_back(x);
    return s;
}
// The e-mail tab's submission: address, password, submit, then answer().
std::vector<step> email_submit(const char* form, const char* email, const char* password) {
    const std::string f = form;
    return {type((f + ".email").c_str(), email), type((f + ".email_password").c_str(), password),
            tap((f + ".email_submit").c_str()), answer()};
}

// Cases are written as positional aggregates, so the field order here is the order every case
// lists its values: name, service, setup, steps, alerts, forms, game, actions, then the optional
// check, timeout_ms and prepare.
struct screen_case {
    const char* name;
    enum { LIVE, DEAD } service;
    // Runs on the fake service before the client is built, so users, codes and injected answers
    // are in place for the first request.
    std::function<void(fake_acct::service&)> setup;
    std::vector<step> steps;
    lines alerts;            // every alert's message, in order
    std::string forms;       // the forms that show at the end ("" : the interface is down)
    lines game;              // what the game's delegate heard
    lines actions;           // the service's actions
    std::function<void(acctkit&, fake_acct::service&)> check = {};  // anything further
    // Handed to the transport as its time-out; cases whose answer is held use 1500 so the time-out
    // alert comes long before answer()'s 90 s deadline.
    int64_t timeout_ms = 60000;
    // Before the login entry opens (saved accounts).
    std::function<void(acctkit&, fake_acct::service&)> prepare = {};
};

// Everything one case runs on; the client goes first, then its transport.
struct rig {
    // Builds the whole stack for one case: the service is set up first, then the environment is
    // wired to the queue, transport, keychain and prefs before the kit is created and given its
    // delegate and app id.
    explicit rig(const screen_case& c)
        : service(k_app_id, k_app_key) {
        // The setup runs before the kit exists, so it cannot reach the kit; saved accounts go
        // through prepare instead.
        if (c.setup) c.setup(service);
        acctkit::environment env;
        env.queue = &kit_queue;
        env.http = http.get();
        env.keychain = &keychain;
        env.prefs = &prefs;
        // LIVE cases talk to the fake service; DEAD ones get an address where requests fail to
        // connect.
        env.settings.account_url =
            c.service == screen_case::LIVE ? service.base_url() : std::string("http://127.0.0.1:1/acct/");
        env.settings.timeout_ms = c.timeout_ms;
        env.device_info = [] {
            ojson t = ojson::object();
            t["model"] = "x86_64";
            return t;
        };
        // The kit builds its own view controller through this factory and keeps it.
        env.make_view_controller = [] { return std::unique_ptr<view_controller_interface>(new view_controller()); };
        kit.reset(new acctkit(env));
        kit->setDelegate(&game);
        kit->init_app_id(k_app_id, k_app_key);
        // Null when the kit's controller is not a view_controller; run() asserts on this before
        // any step.
        vc = dynamic_cast<view_controller*>(kit->pview_controller());
    }
    // Alerts still open are dismissed while the kit that showed them exists; the kit and then the
    // transport are released here, before any member's own destructor runs.
    ~rig() {
        for (auto& a : zui_alert::showing()) a->dismiss(-1);
        kit.reset();
        http.reset();
    }

    // Both clocks move together: the driver's (animations, the forms'
    // timers) and the client's queue (the flows' answers, 100 ms late).
    void tick(int64_t ms) {
        // Moves in 10 ms slices so queued answers and animations interleave as they would live;
        // tick(500) is 50 slices, and tick(15) runs the slices at 0 and 10, i.e. 20 ms.
        for (int64_t t = 0; t < ms; t += 10) {
            driver.advance(10);
            // The client's queue reads kit_now, so it only sees time the driver has moved;
            // run_pending then runs whatever fell due in this slice.
            kit_now = driver.now_ms();
            kit_queue.run_pending();
            driver.settle();
        }
    }
    // New alerts are read as they appear.
    void read_alerts() {
        // seen holds the addresses of alerts already recorded, so an alert that stays up over many
        // ticks is recorded once.
        for (auto& a : zui_alert::showing()) {
            bool known = false;
            for (auto* k : seen)
                if (k == a.get()) known = true;
            if (known) continue;
            seen.push_back(a.get());
            alerts.push_back(a->message());
        }
    }
    // Returns false when the driver cannot find or act on a step's target, which run() reports
    // with the step's index and id.
    bool play(const step& s) {
        switch (s.what) {
        case step::TAP:
            if (!driver.tap(s.id)) return false;
            break;
        case step::TYPE:
            if (!driver.tap(s.id)) return false;
            if (!driver.type(s.text)) return false;
            break;
        case step::RETURN:
            if (!driver.press_return()) return false;
            break;
        case step::BUTTON:
            // Records the alert before its button is tapped, so its message is not lost when the
            // tap closes it.
            read_alerts();
            if (!driver.tap(s.id)) return false;
            break;
        case step::CALL:
            s.call(*kit);
            break;
        case step::WAIT:
            // A WAIT step keeps its milliseconds in text; wait_ms(2800) ticks 2800 ms.
            tick(std::stoi(s.text));
            break;
        case step::ANSWER: {
            // The request is out while the loading mask holds; the answer
            // may take as long as the transport's time-out.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
            // The transport answers over real sockets, so this loop also sleeps in real time; when
            // no request went out (a form refused the input locally) the count is already zero and
            // the loop is skipped.
            while (vc->mask().loading_count() > 0) {
                if (std::chrono::steady_clock::now() > deadline) return false;
                tick(10);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // One more second lets the queued answer run and its alerts appear before they are
            // read.
            tick(1000);
            read_alerts();
            // Closes alerts one after another with their first button, up to ten, so a chained
            // alert that shows after the first one is closed is also dismissed.
            for (int i = 0; i < 10 && driver.find("alert.button.0"); ++i) driver.tap("alert.button.0");
            break;
        }
        }
        // Every step, whatever its kind, is followed by this pause and read.
        tick(500);  // the show and hide animations end
        read_alerts();
        return true;
    }
    // Lists the visible forms in a fixed order joined by commas, e.g. "login" or "index"; a hidden
    // root window gives "" whatever the forms' own flags.
    std::string showing() const {
        const std::pair<const char*, zui_view*> forms[] = {
            {"index", vc->login_index()},          {"guide", vc->login_guide()},
            {"login", vc->account_login()},        {"register", vc->register_form()},
            {"reset", vc->reset_password_form()},  {"bind", vc->bind_form()},
        };
        std::string s;
        if (vc->root_window()->hidden()) return s;
        for (auto& f : forms)
            if (!f.second->hidden()) s += (s.empty() ? "" : ",") + std::string(f.first);
        return s;
    }

    // The driver's screen is 320 x 480.
    zui_driver driver{zui_size(320, 480)};
    std::atomic<int64_t> kit_now{0};
    // The queue's clock is kit_now, which only tick() advances, so the flows' timers follow the
    // driver's time rather than the wall clock.
    acct_main_queue kit_queue{nullptr, [this] { return kit_now.load(); }};
    vtest::temp_dir dir;
    // Prefs and keychain live in this rig's own temporary folder, so each case starts with no
    // saved accounts unless prepare caches some.
    acct_prefs prefs{dir.file("prefs.json")};
    zor_kchain_implement_ios store{"acctkit-screens-test", dir.file("keys"), false};
    zor_keychain_handler keychain{&store};
    // Built in the constructor's initializer list with the test app's id and key, before setup is
    // applied.
    fake_acct::service service;
    std::unique_ptr<acct_http_transport> http{new acct_http_transport()};
    recording_game game;
    std::unique_ptr<acctkit> kit;
    view_controller* vc = nullptr;
    std::vector<zui_alert*> seen;
    lines alerts;
};

// Builds {"result":N,"msg":"..."} with the message inserted as is, so it cannot hold a quote;
// inj(69999, "busy") gives {"result":69999,"msg":"busy"}, which the cases expect to show as the
// alert "69999 busy".
std::string inj(int result, const char* msg) {
    return std::string("{\"result\":") + std::to_string(result) + ",\"msg\":\"" + msg + "\"}";
}
// Returns a setup that first runs also (e.g. alice, so a bind case can log in) and then makes the
// service answer action with this status and body.
std::function<void(fake_acct::service&)> answers(const char* action, int status, const std::string& body,
                                                 std::function<void(fake_acct::service&)> also = nullptr) {
    return [=](fake_acct::service& s) {
        if (also) also(s);
        s.inject(action, fake_acct::injection{status, body});
    };
}
// Injects a held answer with an empty body; the cases that use it pair it with a 1500 ms
// timeout_ms and expect the time-out alert.
std::function<void(fake_acct::service&)> holds(const char* action) {
    return [=](fake_acct::service& s) { s.inject(action, fake_acct::injection{200, "", true}); };
}
// The cases log in as alice by typing "123456" against this stored value.
void alice(fake_acct::service& s) { s.add_user("alice", k_pwd); }

// The length alert: the cases show 5 and 19 characters refused with it and 6 accepted.
const char* const k_length = "请输入最短6位，最长18位的密码！";
const char* const k_code_sent = "验证码已发送，请注意查收！";

class AccountScreens : public ::testing::Test {
protected:
    void SetUp() override {
        vtest::clear_proxy_environment();
        view_util::set_resource_path(vtest::source_dir() + "/resource");
    }
    // A fresh rig per case: prepare caches saved accounts, login() opens the entry (index or guide
    // by what is saved), the steps are played, then every expectation is checked.
    void run(const screen_case& c) {
        SCOPED_TRACE(c.name);
        rig r(c);
        ASSERT_NE(r.vc, nullptr);
        if (c.prepare) c.prepare(*r.kit, r.service);
        // login() comes after prepare so the saved data decides which entry form shows.
        r.kit->login();
        r.tick(500);
        // A failed step's ASSERT returns from run() at once, so the expectations below are skipped
        // for that case.
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const step& s = c.steps[i];
            ASSERT_TRUE(r.play(s)) << "step " << i << " " << s.id;
        }
        EXPECT_EQ(r.alerts, c.alerts);
        EXPECT_EQ(r.showing(), c.forms);
        EXPECT_EQ(r.game.calls, c.game);
        EXPECT_EQ(r.service.actions(), c.actions);
        // Every outcome leaves the interface uncovered.
        EXPECT_TRUE(r.vc->root_mask()->hidden());
        EXPECT_TRUE(r.vc->loading_box()->hidden());
        EXPECT_EQ(r.vc->mask().loading_count(), 0);
        EXPECT_EQ(r.vc->mask().event_count(), 0);
        if (c.check) c.check(*r.kit, r.service);
    }
};

// ---------------------------------------------------------------- logins

TEST_F(AccountScreens, AccountLoginOutcomes) {
    // Each case runs on its own rig, so nothing one case saves or injects reaches the next.
    const std::vector<screen_case> cases = {
        {"succeeds", screen_case::LIVE, alice, join({k_to_login, log_in("alice", "123456")}), {}, "",
         {"on_logined 0 alice"}, {"normal_login"},
         [](acctkit& k, fake_acct::service&) {
             // The account that logged in is saved as the only entry.
             EXPECT_EQ(k.saved_accounts(), lines{"alice"});
             auto* vc = dynamic_cast<view_controller*>(k.pview_controller());
             EXPECT_EQ(vc->welcome_label()->text(), "欢迎回来 alice");
         }},
        {"wrong password", screen_case::LIVE, alice, join({k_to_login, log_in("alice", "654321")}),
         {"帐号或密码错误！"}, "login", {}, {"normal_login"}},
        {"time-out", screen_case::LIVE, holds("normal_login"), join({k_to_login, log_in("alice", "123456")}),
         {"请求超时！"}, "login", {}, {"normal_login"}, nullptr, 1500},
        {"connection failure", screen_case::DEAD, nullptr, join({k_to_login, log_in("alice", "123456")}),
         {"网络连接异常！"}, "login", {}, {}},
        {"bad answer", screen_case::LIVE, answers("normal_login", 500, ""), join({k_to_login, log_in("alice", "123456")}),
         {"服务器响应错误！"}, "login", {}, {"normal_login"}},
        {"service text", screen_case::LIVE, answers("normal_login", 200, inj(69999, "busy")),
         join({k_to_login, log_in("alice", "123456")}), {"69999 busy"}, "login", {}, {"normal_login"}},
        {"five-character password", screen_case::LIVE, alice, join({k_to_login, log_in("alice", "12345")}), {k_length},
         "login", {}, {}},
        {"terms not agreed", screen_case::LIVE, alice,
         join({{call([](acctkit& k) { k.add_params("enable_clause", "true"); })},
               k_to_login,
               {tap("account_login.checkbox")},
               log_in("alice", "123456")}),
         {"请先阅读并同意【服务条款】"}, "login", {}, {}},
        {"empty account only moves the keyboard", screen_case::LIVE, alice,
         join({k_to_login, {type("account_login.password", "123456"), tap("account_login.login"), answer()}}), {},
         "login", {}, {},
         [](acctkit& k, fake_acct::service&) {
             auto* vc = dynamic_cast<view_controller*>(k.pview_controller());
             // With the account left empty no request goes out (no actions); the form only moves
             // focus to the account field.
             EXPECT_TRUE(vc->account_login()->accountInput->is_first_responder());
         }},
        {"the return key logs in", screen_case::LIVE, alice,
         join({k_to_login,
               {type("account_login.account", "alice"), type("account_login.password", "123456"), press_return(),
                answer()}}),
         {}, "", {"on_logined 0 alice"}, {"normal_login"}},
    };
    // A fatal failure inside run() ends only that call, so the remaining cases still run.
    for (const screen_case& c : cases) run(c);
}

TEST_F(AccountScreens, GuestLoginOutcomes) {
    // The guest confirmation alert; button(1) goes on with the guest login and button(0) cancels
    // back to the index.
    const char* const confirm = "使用游客登录后，请尽快绑定一个帐号，以保证帐号安全。";
    // A first guest login asks for a device id (gen_devid) before devid_login.
    const std::vector<step> guest = {tap("login_index.guest"), button(1), answer()};
    const std::vector<screen_case> cases = {
        {"succeeds", screen_case::LIVE, nullptr, guest, {confirm}, "", {"on_logined 0 您当前为游客帐号"},
         {"gen_devid", "devid_login"},
         [](acctkit& k, fake_acct::service&) {
             // The guest is saved under a fixed name rather than a player's name.
             EXPECT_EQ(k.saved_accounts(), lines{"游客"});
             EXPECT_TRUE(k.pdata_controller()->is_exist_cached_device_id());
         }},
        {"cancelled", screen_case::LIVE, nullptr, {tap("login_index.guest"), button(0), answer()}, {confirm}, "index",
         {}, {}},
        {"time-out", screen_case::LIVE, holds("devid_login"), guest, {confirm, "请求超时！"}, "index", {},
         {"gen_devid", "devid_login"}, nullptr, 1500},
        {"bad answer", screen_case::LIVE, answers("devid_login", 500, ""), guest, {confirm, "服务器响应错误！"}, "index",
         {}, {"gen_devid", "devid_login"}},
        {"service text", screen_case::LIVE, answers("devid_login", 200, inj(60001, "unknown device")), guest,
         {confirm, "60001 unknown device"}, "index", {}, {"gen_devid", "devid_login"}},
        {"no device id", screen_case::DEAD, nullptr, guest, {confirm, "请求失败，请稍后再试！"}, "index", {}, {}},
    };
    for (const screen_case& c : cases) run(c);
}

TEST_F(AccountScreens, AStoredDeviceIdLogsTheGuestInWithoutAsking) {
    // The second guest tap shows no confirmation and sends no gen_devid, because the first login
    // left a device id stored; there is no button step for it.
    screen_case c{"second guest login", screen_case::LIVE, nullptr,
                  {tap("login_index.guest"), button(1), answer(), call([](acctkit& k) { k.show_login_index_view(); }),
                   tap("login_index.guest"), answer()},
                  {"使用游客登录后，请尽快绑定一个帐号，以保证帐号安全。"}, "",
                  {"on_logined 0 您当前为游客帐号", "on_logined 0 您当前为游客帐号"},
                  {"gen_devid", "devid_login", "devid_login"}};
    run(c);
}

// ------------------------------------------------------------ registration

TEST_F(AccountScreens, RegistrationByPhoneOutcomes) {
    // With a code already set for the phone, a fresh code request is answered as too fast (see
    // "code asked too fast").
    auto code = [](fake_acct::service& s) { s.set_vcode(k_phone, k_code); };
    // Register form, number typed, code requested and its alert closed.
    const std::vector<step> sent = join({k_to_register, code_then("register")});
    const std::vector<screen_case> cases = {
        {"registers and logs in", screen_case::LIVE, nullptr,
         join({sent, phone_submit("register", k_code, "123456", true)}), {k_code_sent}, "",
         {std::string("on_logined 0 ") + k_phone}, {"req_telphone_vcode", "telphone_register", "normal_login"},
         [](acctkit& k, fake_acct::service& s) {
             // The registered phone becomes the saved entry and the service stores its password as
             // k_pwd.
             EXPECT_EQ(k.saved_accounts(), lines{k_phone});
             EXPECT_EQ(s.user_password(k_phone), k_pwd);
         }},
        {"registered, but the automatic login fails", screen_case::LIVE, answers("normal_login", 500, ""),
         join({sent, phone_submit("register", k_code, "123456", true)}),
         {k_code_sent, "注册成功，但自动登录时发生异常。请尝试手动登录。"}, "login", {},
         {"req_telphone_vcode", "telphone_register", "normal_login"},
         [](acctkit& k, fake_acct::service&) { EXPECT_TRUE(k.saved_accounts().empty()); }},
        {"registered, but the automatic login times out", screen_case::LIVE, holds("normal_login"),
         join({sent, phone_submit("register", k_code, "123456", true)}),
         {k_code_sent, "注册成功，但自动登录时发生异常。请尝试手动登录。"}, "login", {},
         {"req_telphone_vcode", "telphone_register", "normal_login"}, nullptr, 1500},
        {"the code starts the button's countdown", screen_case::LIVE, nullptr, sent, {k_code_sent}, "register", {},
         {"req_telphone_vcode"},
         [](acctkit& k, fake_acct::service&) {
             auto* f = dynamic_cast<view_controller*>(k.pview_controller())->register_form();
             EXPECT_TRUE(f->telphoneVcodeGetButtonDisable());
             // After a code request the button is disabled and its title starts with "(", i.e. it
             // shows its countdown.
             EXPECT_EQ(f->telphoneVcodeGetButton()->current_title().substr(0, 1), "(");
         }},
        {"code for a four-digit phone", screen_case::LIVE, nullptr,
         join({k_to_register, {type("register.telphone", "1380"), tap("register.get_vcode"), answer()}}),
         {"请输入正确的手机号！"}, "register", {}, {}},
        {"code asked too fast", screen_case::LIVE, code, sent, {"请求过快，请稍后再试"}, "register", {},
         {"req_telphone_vcode"}},
        {"code request malformed", screen_case::LIVE, answers("req_telphone_vcode", 200, inj(60902, "bad")), sent,
         {"手机号格式错误！"}, "register", {}, {"req_telphone_vcode"}},
        {"number in use", screen_case::LIVE, [code](fake_acct::service& s) {
             // A code is set and the number already has an account, so registration is refused.
             code(s);
             s.add_user(k_phone, "x");
         },
         join({k_to_register, phone_submit("register", k_code, "123456")}), {"注册失败，此手机号已被使用。"}, "register",
         {}, {"telphone_register"}},
        {"wrong code", screen_case::LIVE, code, join({k_to_register, phone_submit("register", "111111", "123456")}),
         {"验证码错误！"}, "register", {}, {"telphone_register"}},
        {"expired code", screen_case::LIVE, nullptr, join({k_to_register, phone_submit("register", k_code, "123456")}),
         {"验证码已过期。请重新获取！"}, "register", {}, {"telphone_register"}},
        {"malformed", screen_case::LIVE, answers("telphone_register", 200, inj(60502, "bad")),
         join({k_to_register, phone_submit("register", k_code, "123456")}), {"手机号格式错误！"}, "register", {},
         {"telphone_register"}},
        {"time-out", screen_case::LIVE, holds("telphone_register"),
         join({k_to_register, phone_submit("register", k_code, "123456")}), {"请求超时！"}, "register", {},
         {"telphone_register"}, nullptr, 1500},
        {"connection failure", screen_case::DEAD, nullptr,
         join({k_to_register, phone_submit("register", k_code, "123456")}), {"网络连接异常！"}, "register", {}, {}},
        {"service text", screen_case::LIVE, answers("telphone_register", 200, inj(69999, "busy")),
         join({k_to_register, phone_submit("register", k_code, "123456")}), {"69999 busy"}, "register", {},
         {"telphone_register"}},
        {"bad phone", screen_case::LIVE, nullptr,
         join({k_to_register,
               {type("register.telphone", "23800000000"), type("register.vcode", "1"),
                type("register.telphone_password", "123456"), tap("register.telphone_submit"), answer()}}),
         {"请输入正确的手机号！"}, "register", {}, {}},
        {"short password", screen_case::LIVE, nullptr, join({k_to_register, phone_submit("register", k_code, "12345")}),
         {k_length}, "register", {}, {}},
    };
    // Every registration case runs on its own rig.
    for (const screen_case& c : cases) run(c);
}

TEST_F(AccountScreens, RegistrationByEmailOutcomes) {
    const std::vector<screen_case> cases = {
        {"registers and logs in", screen_case::LIVE, nullptr,
         join({k_to_register_email, email_submit("register", k_mail, "123456")}), {}, "",
         {std::string("on_logined 0 ") + k_mail}, {"email_register", "normal_login"},
         [](acctkit& k, fake_acct::service&) {
             // The account saved is the full address, while the banner shows only the name before
             // "@".
             EXPECT_EQ(k.saved_accounts(), lines{k_mail});
             // The banner greets the part before the "@".
             EXPECT_EQ(dynamic_cast<view_controller*>(k.pview_controller())->welcome_label()->text(), "欢迎回来 carol");
         }},
        {"registered, but the automatic login is refused", screen_case::LIVE,
         answers("normal_login", 200, inj(60102, "no")),
         join({k_to_register_email, email_submit("register", k_mail, "123456")}),
         {"注册成功，但自动登录时发生异常。请尝试手动登录。"}, "login", {}, {"email_register", "normal_login"}},
        {"address in use", screen_case::LIVE, [](fake_acct::service& s) { s.add_user(k_mail, "x"); },
         join({k_to_register_email, email_submit("register", k_mail, "123456")}), {"注册失败，此邮箱已被使用。"},
         "register", {}, {"email_register"}},
        {"malformed", screen_case::LIVE, answers("email_register", 200, inj(60402, "bad")),
         join({k_to_register_email, email_submit("register", k_mail, "123456")}), {"邮箱格式错误！"}, "register", {},
         {"email_register"}},
        {"invalid address", screen_case::LIVE, nullptr,
         join({k_to_register_email, email_submit("register", "carol@", "123456")}), {"请输入正确的邮箱！"}, "register",
         {}, {}},
        {"nineteen-character password", screen_case::LIVE, nullptr,
         join({k_to_register_email, email_submit("register", k_mail, "1234567890123456789")}), {k_length}, "register",
         {}, {}},
        {"bad answer", screen_case::LIVE, answers("email_register", 500, ""),
         join({k_to_register_email, email_submit("register", k_mail, "123456")}), {"服务器响应错误！"}, "register", {},
         {"email_register"}},
    };
    for (const screen_case& c : cases) run(c);
}

// ---------------------------------------------------------- password reset

TEST_F(AccountScreens, PasswordResetOutcomes) {
    // A linked phone with a valid code: the reset succeeds and sends the player back to login.
    auto user_and_code = [](fake_acct::service& s) {
        s.set_vcode(k_phone, k_code);
        s.add_user(k_phone, "x");
    };
    auto mail_user = [](fake_acct::service& s) { s.add_user(k_mail, "x"); };
    const std::vector<screen_case> cases = {
        {"by phone", screen_case::LIVE, user_and_code, join({k_to_reset, phone_submit("reset_password", k_code, "654321")}),
         {"重置密码成功！请重新登录。"}, "login", {}, {"telphone_pwd_reset"},
         [](acctkit&, fake_acct::service& s) { EXPECT_EQ(s.user_password(k_phone), "C39338CCFD28D5E87D0ECAD3EB584A0B"); }},
        {"by phone, code first", screen_case::LIVE, [](fake_acct::service& s) { s.add_user(k_phone, "x"); },
         join({k_to_reset, code_then("reset_password"), phone_submit("reset_password", k_code, "654321", true)}),
         {k_code_sent, "重置密码成功！请重新登录。"}, "login", {}, {"req_telphone_vcode", "telphone_pwd_reset"}},
        {"phone not linked", screen_case::LIVE, [](fake_acct::service& s) { s.set_vcode(k_phone, k_code); },
         join({k_to_reset, phone_submit("reset_password", k_code, "654321")}),
         {"此手机号码并未关联任何账户！请确认手机号或联系客服人员。"}, "reset", {}, {"telphone_pwd_reset"}},
        {"wrong code", screen_case::LIVE, user_and_code,
         join({k_to_reset, phone_submit("reset_password", "111111", "654321")}), {"验证码错误！"}, "reset", {},
         {"telphone_pwd_reset"}},
        {"expired code", screen_case::LIVE, [](fake_acct::service& s) { s.add_user(k_phone, "x"); },
         join({k_to_reset, phone_submit("reset_password", k_code, "654321")}), {"验证码已过期。请重新获取！"}, "reset",
         {}, {"telphone_pwd_reset"}},
        {"empty code", screen_case::LIVE, user_and_code,
         join({k_to_reset,
               {type("reset_password.telphone", k_phone), type("reset_password.telphone_password", "654321"),
                tap("reset_password.telphone_submit"), answer()}}),
         {}, "reset", {}, {},
         [](acctkit& k, fake_acct::service&) {
             auto* f = dynamic_cast<view_controller*>(k.pview_controller())->reset_password_form();
             // An empty code sends nothing (no actions) and focuses the code field.
             EXPECT_TRUE(f->telphoneVcodeInput()->is_first_responder());
         }},
        {"by e-mail", screen_case::LIVE, mail_user, join({k_to_reset_email, email_submit("reset_password", k_mail, "654321")}),
         {"我们已向您的注册邮箱中发送了重置邮件，请确认后重新登录。"}, "login", {}, {"req_send_pwd_reset_email"}},
        {"e-mail not linked", screen_case::LIVE, nullptr,
         join({k_to_reset_email, email_submit("reset_password", k_mail, "654321")}),
         {"重置密码失败，此邮箱并未关联到账户！"}, "reset", {}, {"req_send_pwd_reset_email"}},
        {"e-mail connection failure", screen_case::DEAD, nullptr,
         join({k_to_reset_email, email_submit("reset_password", k_mail, "654321")}), {"网络连接异常！"}, "reset", {}, {}},
        {"e-mail malformed", screen_case::LIVE, answers("req_send_pwd_reset_email", 200, inj(61802, "bad")),
         join({k_to_reset_email, email_submit("reset_password", k_mail, "654321")}), {"邮箱格式错误！"}, "reset", {},
         {"req_send_pwd_reset_email"}},
    };
    // Every reset case runs on its own rig.
    for (const screen_case& c : cases) run(c);
}

// ----------------------------------------------------------------- binding

TEST_F(AccountScreens, BindingOutcomes) {
    // alice can log in and the phone has a valid code for binding.
    auto with_code = [](fake_acct::service& s) {
        alice(s);
        s.set_vcode(k_phone, k_code);
    };
    // Makes the bind answer a chosen result with alice added; 60807, 60808 and 60811 each get
    // their own alert, while 60999 falls back to showing "60999 no".
    auto bind_answer = [](int result) { return answers("telphone_bind", 200, inj(result, "no"), alice); };
    // Binding adds no delegate call: the game hears only the login that opened the bind form.
    const lines logged_in = {"on_logined 0 alice"};
    const std::vector<screen_case> cases = {
        {"phone", screen_case::LIVE, with_code, join({to_bind(false), phone_submit("bind", k_code, "123456")}),
         {"手机号绑定成功！"}, "", logged_in, {"normal_login", "telphone_bind"},
         [](acctkit& k, fake_acct::service& s) {
             // After a phone bind the saved entry becomes the phone, automatic login is off and
             // the service links the phone to alice's user.
             EXPECT_EQ(k.saved_accounts(), lines{k_phone});
             EXPECT_FALSE(k.get_last_logined_account_is_auto());
             EXPECT_EQ(s.phone_of("user-alice"), k_phone);
         }},
        {"phone, code first", screen_case::LIVE, alice,
         join({to_bind(false), code_then("bind"), phone_submit("bind", k_code, "123456", true)}),
         {k_code_sent, "手机号绑定成功！"}, "", logged_in, {"normal_login", "req_telphone_vcode", "telphone_bind"}},
        {"wrong code", screen_case::LIVE, with_code, join({to_bind(false), phone_submit("bind", "111111", "123456")}),
         {"验证码错误！"}, "bind", logged_in, {"normal_login", "telphone_bind"}},
        {"already bound here", screen_case::LIVE, bind_answer(60807),
         join({to_bind(false), phone_submit("bind", k_code, "123456")}),
         {"您已经绑定这个手机了，可尝试使用手机号重新登录。"}, "bind", logged_in, {"normal_login", "telphone_bind"}},
        {"phone bound elsewhere", screen_case::LIVE, bind_answer(60808),
         join({to_bind(false), phone_submit("bind", k_code, "123456")}), {"此手机已经绑定过帐号，不能重复绑定。"},
         "bind", logged_in, {"normal_login", "telphone_bind"}},
        {"another phone bound", screen_case::LIVE, bind_answer(60811),
         join({to_bind(false), phone_submit("bind", k_code, "123456")}), {"您已经绑定了其它手机了，不能再绑定此手机。"},
         "bind", logged_in, {"normal_login", "telphone_bind"}},
        {"unlisted result", screen_case::LIVE, bind_answer(60999),
         join({to_bind(false), phone_submit("bind", k_code, "123456")}), {"60999 no"}, "bind", logged_in,
         {"normal_login", "telphone_bind"}},
        {"phone time-out", screen_case::LIVE, [](fake_acct::service& s) {
             // Written by hand rather than with holds() because alice must also exist for the
             // login before binding.
             alice(s);
             s.inject("telphone_bind", fake_acct::injection{200, "", true});
         },
         join({to_bind(false), phone_submit("bind", k_code, "123456")}), {"请求超时！"}, "bind", logged_in,
         {"normal_login", "telphone_bind"}, nullptr, 1500},
        {"e-mail", screen_case::LIVE, alice, join({to_bind(true), email_submit("bind", k_mail, "123456")}),
         {"邮箱绑定成功！请尽快到您的邮箱中激活。在未激活前不能使用邮箱登录。"}, "", logged_in,
         {"normal_login", "email_bind"},
         [](acctkit& k, fake_acct::service&) {
             // An e-mail bind keeps "alice" as the saved entry; only a phone bind renames it.
             EXPECT_EQ(k.saved_accounts(), lines{"alice"});
             EXPECT_FALSE(k.get_last_logined_account_is_auto());
         }},
        {"e-mail already bound is the service text", screen_case::LIVE,
         answers("email_bind", 200, inj(60707, "here"), alice),
         join({to_bind(true), email_submit("bind", k_mail, "123456")}), {"60707 here"}, "bind", logged_in,
         {"normal_login", "email_bind"}},
        {"e-mail invalid", screen_case::LIVE, alice, join({to_bind(true), email_submit("bind", "carol", "123456")}),
         {"请输入正确的邮箱！"}, "bind", logged_in, {"normal_login"}},
        {"back hides everything", screen_case::LIVE, alice, join({to_bind(false), {tap("bind.back")}}), {}, "",
         logged_in, {"normal_login"}},
        {"a guest's phone", screen_case::LIVE, [](fake_acct::service& s) { s.set_vcode(k_phone, k_code); },
         join({{tap("login_index.guest"), button(1), answer(), call([](acctkit& k) { k.tool_bar_bind_process(); })},
               phone_submit("bind", k_code, "123456")}),
         {"使用游客登录后，请尽快绑定一个帐号，以保证帐号安全。", "手机号绑定成功！"}, "",
         {"on_logined 0 您当前为游客帐号"}, {"gen_devid", "devid_login", "telphone_bind"},
         [](acctkit& k, fake_acct::service&) {
             // The guest's entry moves to the phone number and the device forgets its guest.
             EXPECT_EQ(k.saved_accounts(), lines{k_phone});
             // Binding a guest forgets the cached device id, so the next guest login would ask for
             // a new one.
             EXPECT_FALSE(k.pdata_controller()->is_exist_cached_device_id());
             EXPECT_FALSE(k.get_last_logined_account_is_auto());
         }},
    };
    for (const screen_case& c : cases) run(c);
}

// ------------------------------------------------------- saved accounts

TEST_F(AccountScreens, TheLastAccountLogsInFromTheGuideOrIsChangedByHand) {
    // alice logged in last on this device, automatic login on; bob before her.
    auto saved = [](acctkit& k, fake_acct::service& s) {
        // bob is cached first and alice last, so alice is the last account and the guide opens for
        // her with automatic login on.
        s.add_user("alice", k_pwd);
        s.add_user("bob", k_pwd);
        k.cache_login_data("bob", s.token_for("user-bob"), "user-bob");
        k.cache_login_data("alice", s.token_for("user-alice"), "user-alice");
    };
    auto stale = [](acctkit& k, fake_acct::service&) {
        // alice is cached with a token the service never issued and with automatic login off, so
        // the guide waits for its button and the auth request is refused.
        k.cache_login_data("alice", "tok-stale", "user-alice");
        k.cancel_last_account_auto_login();
    };
    // The same saved accounts as saved, but without automatic login, so the guide shows no
    // countdown.
    auto manual = [saved](acctkit& k, fake_acct::service& s) {
        saved(k, s);
        k.cancel_last_account_auto_login();
    };
    // These cases start at the guide, not the index, because prepare caches accounts before
    // login().
    const std::vector<screen_case> cases = {
        {"the countdown runs out", screen_case::LIVE, nullptr, {wait_ms(2800), answer()}, {}, "",
         {"on_logined 0 alice"}, {"auth"},
         [](acctkit& k, fake_acct::service&) {
             EXPECT_EQ(k.logined_state(), 3);
             EXPECT_TRUE(k.get_last_logined_account_is_auto());
         },
         60000, saved},
        {"the countdown is cancelled", screen_case::LIVE, nullptr, {wait_ms(1000), tap("login_guide.other"), wait_ms(3000)},
         {}, "guide", {}, {},
         [](acctkit& k, fake_acct::service&) {
             EXPECT_FALSE(k.get_last_logined_account_is_auto());
             auto* vc = dynamic_cast<view_controller*>(k.pview_controller());
             // Cancelling the countdown turns automatic login off and puts the button's plain
             // title back.
             EXPECT_EQ(vc->login_guide()->loginButton->current_title(), "登录");
         },
         60000, saved},
        {"the guide's login button", screen_case::LIVE, nullptr, {tap("login_guide.login"), answer()}, {}, "",
         {"on_logined 0 alice"}, {"auth"}, nullptr, 60000, manual},
        {"a refused token sends the player to the account form", screen_case::LIVE, nullptr,
         {tap("login_guide.login"), answer()}, {"请重新登录。"}, "login", {}, {"auth"},
         [](acctkit& k, fake_acct::service&) { EXPECT_FALSE(k.get_last_logined_account_is_auto()); }, 60000,
         stale},
        {"another way in, and a saved name deleted", screen_case::LIVE, nullptr,
         {tap("login_guide.other"), tap("login_index.account"), tap("account_login.select"),
          tap("account_login.row.1.delete"), tap("account_login.row.0")},
         {}, "login", {}, {},
         [](acctkit& k, fake_acct::service&) {
             // Row 1 was bob, since only alice remains; tapping row 0 then puts her name in the
             // account field without sending any request.
             EXPECT_EQ(k.saved_accounts(), lines{"alice"});
             auto* vc = dynamic_cast<view_controller*>(k.pview_controller());
             EXPECT_EQ(vc->account_login()->accountInput->text(), "alice");
         },
         60000, manual},
    };
    // Every saved-account case runs on its own rig.
    for (const screen_case& c : cases) run(c);
}

}  // namespace
