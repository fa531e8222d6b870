// The account client's public class: add_params routing, the bind
// configuration, the saved accounts on a temporary preferences folder (with
// every credential in the key store), logout on a settable clock, the
// tool-bar configuration and page URLs, and whole logins against the fake
// account service with the delegate's callbacks in order. The login screens
// and the tool-bar windows are recording stand-ins of their interfaces.
#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "services/acctkit/acctkit.h"
#include "platform/zor_keychain_handler.h"
#include "platform/zor_service_log.h"
#include "platform/zor_main_queue.h"
#include "platform/zor_prefs.h"
#include "engine/core/zor_buffer.h"
#include "engine/core/zor_kchain_interface.h"
#include "../account/fake_account_service.h"
#include "loopback.h"
#include "settable_clock.h"
#include "small_disk.h"
#include "testkit.h"
#include "host/vh_runloop.h"
#include "shell/zor_kchain_implement_ios.h"
#include "loopback_http.h"

namespace {

// Ordered JSON keeps keys in insertion order, so the dump() text logged by on_logined lists the
// keys in the order they were added, and the expected strings below depend on that order matching
// exactly.
typedef nlohmann::ordered_json ojson;
// Both the recorded call sequences and the expected ones use this type, so EXPECT_EQ compares them
// element by element and in order.
typedef std::vector<std::string> lines;

using fake_acct::k_app_id;
using fake_acct::k_app_key;
using fake_acct::k_pwd;
// The saved-account name of the guest entry. TearDown also scans every log line for it, so the
// guest name must never be written to the log.
const char* const k_guest = "游客";
// The form flows use it to check password length in UTF-16 units: three of these count as six
// units and are sent, and nine plus a letter count as 19 units and are refused.
const char* const k_smile = "\xF0\x9F\x98\x80";  // U+1F600: two UTF-16 units

// One log for everything the stand-ins are asked, in order.
struct call_log {
    // Kept public so that wait() predicates can read its size or last line directly while calls
    // are still arriving.
    lines calls;
    void add(const std::string& s) { calls.push_back(s); }
    // Swapping returns everything logged so far and leaves the log empty, so each check sees only
    // the calls made since the previous take(). Tests call it right after setting up to throw away
    // the calls made by init_app_id or a login.
    lines take() {
        lines out;
        out.swap(calls);
        return out;
    }
};

// Joins the ids with commas and puts no comma before the first, so {2,3,4,5,1} gives "2,3,4,5,1"
// and an empty list gives "".
std::string ids_text(const std::vector<int>& ids) {
    std::string s;
    for (int id : ids) s += (s.empty() ? "" : ",") + std::to_string(id);
    return s;
}

// Implements the login screens' interface by appending one line per call to the shared log. Screen
// calls therefore land in one order together with the tool bar's calls and the delegate's calls,
// and the tests compare that combined order.
class recording_views : public view_controller_interface {
public:
    explicit recording_views(call_log& log) : mlog(log) {}
    // The stored delegate is what delegate() returns, and the service test reaches the kit's
    // guide-login handler through it, as the screens would.
    void setDelegate(view_controller_delegate* d) override { mdelegate = d; }
    view_controller_delegate* delegate() const override { return mdelegate; }
    // The int64_t argument is logged as a plain number, so the tests can tell
    // "show_login_index_view 0" apart from "show_bind_view 1".
    void show_login_index_view(int64_t s) override { add("show_login_index_view", s); }
    void show_login_guide_view(int64_t s) override { add("show_login_guide_view", s); }
    void show_account_login_view(int64_t s) override { add("show_account_login_view", s); }
    void show_register_view(int64_t s) override { add("show_register_view", s); }
    void show_reset_password_view(int64_t s) override { add("show_reset_password_view", s); }
    void show_bind_view(int64_t s) override { add("show_bind_view", s); }
    void hide_login_index_view(int64_t s) override { add("hide_login_index_view", s); }
    void hide_login_guide_view(int64_t s) override { add("hide_login_guide_view", s); }
    void hide_account_login_view(int64_t s) override { add("hide_account_login_view", s); }
    void hide_register_view(int64_t s) override { add("hide_register_view", s); }
    void hide_reset_password_view(int64_t s) override { add("hide_reset_password_view", s); }
    void hide_bind_view(int64_t s) override { add("hide_bind_view", s); }
    // The completion runs at once, inside the call. Any work chained after hiding, such as
    // on_fast_logined in AcctkitService::complete, therefore logs right after "hide_all" and
    // before hide_all returns.
    void hide_all(completion done) override {
        mlog.add("hide_all");
        if (done) done();
    }
    void set_login_guide_show_account(const std::string& d, const std::string& a) override {
        mlog.add("set_login_guide_show_account " + d + " " + a);
    }
    // Uses the stream's default float format, so a countdown of 2.8 seconds is logged as "2.8" and
    // not as "2.800000".
    void login_guide_view_start(float seconds) override {
        std::ostringstream s;
        s << "login_guide_view_start " << seconds;
        mlog.add(s.str());
    }
    // Logs the count the kit passes, which the code flows expect to be 60 for each of the three
    // code buttons.
    void set_register_view_vcode_get_button_disable(int32_t s) override { add("register_vcode_disable", s); }
    void set_reset_password_view_vcode_get_button_disable(int32_t s) override { add("reset_vcode_disable", s); }
    void set_bind_view_vcode_get_button_disable(int32_t s) override { add("bind_vcode_disable", s); }
    // The bool converts to the int64_t parameter of add(), so true is logged as 1 and false as 0,
    // for example "enable_telphone_tab 1".
    void enable_telphone_tab(bool e) override { add("enable_telphone_tab", e); }
    void set_is_enable_clause(bool e) override { add("set_is_enable_clause", e); }
    void set_clause_url(const std::string& url) override { mlog.add("set_clause_url " + url); }
    // With no names this logs only "set_accounts", which is what a login with nothing saved is
    // expected to produce.
    void set_accounts(const std::vector<std::string>& a) override {
        std::string s = "set_accounts";
        for (const std::string& n : a) s += " " + n;
        mlog.add(s);
    }
    void show_tips(const std::string& text) override { mlog.add("show_tips " + text); }
    // Logs the four texts joined by spaces and keeps the button callback. Each new confirmation
    // replaces the one kept before, so a test answers only the most recent one.
    void show_confirm(const std::string& title, const std::string& message, const std::string& cancel,
                      const std::string& other, std::function<void(int)> clicked) override {
        mlog.add("show_confirm " + title + " " + message + " " + cancel + " " + other);
        confirm_clicked = std::move(clicked);
    }
    // Empty until show_confirm runs. The flow cases call it with 0 to cancel or 1 to continue, and
    // calling it while it is still empty would throw std::bad_function_call.
    std::function<void(int)> confirm_clicked;
    void show_welcome(const std::string& text) override { mlog.add("show_welcome " + text); }
    void push_loading_mask() override { mlog.add("push_loading_mask"); }
    void pop_loading_mask() override { mlog.add("pop_loading_mask"); }

private:
    // The shared helper for every integer and bool call: it logs the operation name, a space, then
    // the value in decimal.
    void add(const char* op, int64_t v) { mlog.add(std::string(op) + " " + std::to_string(v)); }
    call_log& mlog;
    view_controller_delegate* mdelegate = nullptr;
};

// Besides logging, this remembers whether the bar is shown and whether the web window is hidden,
// so that the kit's queries answer in line with the calls made before. The web window starts
// hidden and the bar starts not shown.
class recording_bar : public tool_bar_views {
public:
    explicit recording_bar(call_log& log) : mlog(log) {}
    void tool_bar_show() override {
        mshown = true;
        mlog.add("bar.show");
    }
    void tool_bar_hide() override {
        mshown = false;
        mlog.add("bar.hide");
    }
    // The shop-click test calls tool_bar_show() on this object first, so this query then reports
    // the bar as shown.
    bool tool_bar_is_show() const override { return mshown; }
    void tool_bar_close_bar() override { mlog.add("bar.close_bar"); }
    void tool_bar_set_show_bind(bool s) override { mlog.add(std::string("bar.set_show_bind ") + (s ? "1" : "0")); }
    void tool_bar_set_show_items(const std::vector<int>& ids) override { mlog.add("bar.set_show_items " + ids_text(ids)); }
    bool web_window_is_hidden() const override { return mweb_hidden; }
    void web_window_show() override {
        mweb_hidden = false;
        mlog.add("web.show");
    }
    void web_window_hide() override {
        mweb_hidden = true;
        mlog.add("web.hide");
    }
    void web_window_clear() override { mlog.add("web.clear"); }
    void web_window_to_web(const std::string& url) override { mlog.add("web.to_web " + url); }
    void web_window_set_show_items(const std::vector<int>& ids) override {
        mlog.add("web.set_show_items " + ids_text(ids));
    }
    void customer_service_open(const std::string& url) override { mlog.add("kefu.open " + url); }
    void customer_service_hide() override { mlog.add("kefu.hide"); }
    void show_alert(const std::string& m) override { mlog.add("alert " + m); }

private:
    call_log& mlog;
    bool mshown = false;
    bool mweb_hidden = true;
};

// Records the two game callbacks. on_logined logs the code and the compact dump (no spaces) of the
// result, in the ordered key order that the expected strings spell out.
class recording_delegate : public acctkit_delegate {
public:
    explicit recording_delegate(call_log& log) : mlog(log) {}
    void on_logined(const ojson& result, int32_t code) override {
        mlog.add("on_logined " + std::to_string(code) + " " + result.dump());
    }
    void on_logouted() override { mlog.add("on_logouted"); }

private:
    call_log& mlog;
};

// The platform key store, counting what is written to it.
class counting_store : public zor_kchain_interface {
public:
    explicit counting_store(zor_kchain_interface& inner) : minner(inner) {}
    int is_valid() override { return minner.is_valid(); }
    int set(const zorcstringref& key, const zor_buffer* data) override {
        ++writes;
        return minner.set(key, data);
    }
    int get(const zorcstringref& key, zor_buffer& out) override { return minner.get(key, out); }
    int del(const zorcstringref& key) override {
        ++writes;
        return minner.del(key);
    }
    // Reads only grow, so a test compares the count before and after an action: equal means no
    // write happened, greater means at least one did.
    int writes = 0;

private:
    zor_kchain_interface& minner;
};

// The resource host's tool-bar configuration, on 127.0.0.1.
class config_server {
public:
    // The handler runs on the HTTP server's thread, so the status, body and hit count it reads and
    // writes are guarded by mmutex. start_loopback_http returns the chosen port, which url() puts
    // into the base address.
    config_server() {
        mserver.Get(R"(/kq/usercenter_tool_bar_config_20150521001)",
                    [this](const httplib::Request&, httplib::Response& rs) {
                        std::lock_guard<std::mutex> lock(mmutex);
                        ++mhits;
                        rs.status = mstatus;
                        rs.set_content(mbody, "text/plain");
                    });
        mport = vtest::start_loopback_http(mserver, mthread);
    }
    // Stops the server thread in the destructor body, before any member is destroyed, so a handler
    // can never run against an already destroyed mutex or body.
    ~config_server() {
        vtest::stop_loopback_http(mserver, mthread);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(mport); }
    // Sets what every later request is answered with, until the next call to answer().
    void answer(int status, const std::string& body) {
        std::lock_guard<std::mutex> lock(mmutex);
        mstatus = status;
        mbody = body;
    }
    // Counts requests served; the lock is needed because the server thread increments it while the
    // test thread reads it.
    int hits() {
        std::lock_guard<std::mutex> lock(mmutex);
        return mhits;
    }

private:
    httplib::Server mserver;
    std::thread mthread;
    int mport = 0;
    std::mutex mmutex;
    int mstatus = 200;
    // Starts as the same text as the default configuration, so a fetch made before any answer()
    // call returns a valid configuration.
    std::string mbody = "021_031_040_051_011";
    int mhits = 0;
};

class Acctkit : public ::testing::Test {
protected:
    // The sink collects every log line under a mutex, because lines can arrive from threads other
    // than the test's own. The old sink is kept so that TearDown can put it back.
    void SetUp() override {
        vtest::clear_proxy_environment();
        mold_sink = acct_log_set_sink([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mlog_mutex);
            mlog.push_back(line);
        });
    }
    void TearDown() override {
        // The kit is destroyed before the sink is put back, so that any lines logged while it
        // shuts down are also collected and scanned below.
        kit.reset();
        acct_log_set_sink(mold_sink);
        // No account name, token or openid is ever logged.
        for (const std::string& line : mlog) {
            // Each account name, token prefix, openid prefix, the guest name and the password used
            // in these tests must be absent from every collected line; any hit fails the test and
            // shows the offending line.
            for (const char* secret : {"alice", "bob", "tok-", "user-", "guest-", k_guest, k_pwd})
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }

    // An object on the given queue; views and bar recorded into calls.
    void make(acct_main_queue* q, const acct_settings& s = acct_settings()) {
        // The environment holds raw pointers to the fixture's transport, key chain and
        // preferences. Whenever prefs is replaced, make() has to be called again so that the new
        // kit sees the new object.
        acctkit::environment env;
        env.queue = q;
        env.http = &http;
        env.keychain = &keychain;
        env.prefs = prefs.get();
        env.settings = s;
        // Every kit reports one fixed device model, so requests carry the same device description
        // in every test.
        env.device_info = [] {
            ojson t = ojson::object();
            t["model"] = "x86_64";
            return t;
        };
        // The factories build recorders that log into the shared calls, and the bar factory also
        // keeps a raw pointer in bar so tests can drive that bar directly. kit.reset constructs
        // the new object before the old one is destroyed.
        env.make_view_controller = [this] { return std::unique_ptr<view_controller_interface>(new recording_views(calls)); };
        env.make_tool_bar_views = [this](tool_bar_controller*) {
            auto b = std::unique_ptr<recording_bar>(new recording_bar(calls));
            bar = b.get();
            return std::unique_ptr<tool_bar_views>(std::move(b));
        };
        // Calling make() again replaces the current kit with a new one built from the same fixture
        // members, as a restarted program would be.
        kit.reset(new acctkit(env));
        kit->setDelegate(&game);
    }

    // Polls the predicate and runs the loop in 50 ms slices for up to 90 seconds, returning false
    // on time-out so that ASSERT_TRUE fails instead of hanging. A predicate that is already true
    // returns at once without running the loop.
    bool wait(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            loop.run_once(50);
        }
        return true;
    }

    // Reads the raw file text, so tests can search it for token or openid substrings that parsed
    // JSON would hide inside nested values.
    std::string prefs_text() { return vtest::read_file(dir.file("prefs.json")); }

    vtest::temp_dir dir;
    // Held by pointer so a test can replace it with a fresh object over the same file, as another
    // run of the program would see it; make() must follow any replacement.
    std::unique_ptr<acct_prefs> prefs{new acct_prefs(dir.file("prefs.json"))};
    // These three are declared in dependency order: counted wraps store and keychain wraps
    // counted, and members are constructed top to bottom, so each wrapped object exists before its
    // wrapper.
    zor_kchain_implement_ios store{"acctkit-test", dir.file("keys"), false};
    counting_store counted{store};
    zor_keychain_handler keychain{&counted};
    // The run loop that wait() drives; queues built on &loop run their work, including HTTP
    // answers, only while wait() or run_once turns it.
    vh_runloop loop;
    acct_http_transport http;
    call_log calls;
    recording_delegate game{calls};
    // Not owned: it points into the current kit and stays null until the kit asks the factory for
    // bar views.
    recording_bar* bar = nullptr;
    // Declared after everything its environment points to, so even without TearDown it would be
    // destroyed before them.
    std::unique_ptr<acctkit> kit;
    std::mutex mlog_mutex;
    lines mlog;
    acct_log_sink mold_sink;
};

// A main queue on the settable clock: its delayed work is due only when the
// test moves the clock, and it runs only when the test asks.
struct manual_queue {
    // Starts at a fixed time and moves only when the test calls advance_ms, so delayed work
    // becomes due at exact, known moments.
    vtest::settable_clock clock;
    // The queue gets no run loop and reads the time from the settable clock; run_pending runs
    // whatever is due and returns how many items ran.
    acct_main_queue queue{nullptr, [this] { return clock.now_ms(); }};
    void advance_ms(int64_t ms) { clock.advance_ms(ms); }
};

TEST_F(Acctkit, AddParamsRoutesTheTwoSwitchesAndPassesEveryOtherKeyToThePages) {
    manual_queue mq;
    acct_settings s;
    s.usercenter_web_url = "https://uc.example.com";
    make(&mq.queue, s);
    kit->init_app_id(k_app_id, k_app_key);
    // Throws away the calls made during set-up so each row sees only the calls from its own
    // add_params.
    calls.take();
    struct row {
        const char* key;
        const char* value;
        const char* call;   // what the screens are asked ("" none)
        const char* param;  // the query pair every page then carries ("" none)
    };
    // Only the exact keys "enable_tehphone_tab" and "enable_clause" with exactly "true" or "false"
    // reach the screens. Other values of those keys change nothing at all, while any other key,
    // including differently cased or correctly spelled ones, is added to the page parameters,
    // percent-encoded: space becomes %20, & becomes %26, = becomes %3D, and non-ASCII text becomes
    // its UTF-8 bytes.
    const row rows[] = {
        {"enable_tehphone_tab", "true", "enable_telphone_tab 1", ""},
        {"enable_tehphone_tab", "false", "enable_telphone_tab 0", ""},
        {"enable_clause", "true", "set_is_enable_clause 1", ""},
        {"enable_clause", "false", "set_is_enable_clause 0", ""},
        {"enable_clause", "TRUE", "", ""},
        {"enable_tehphone_tab", "", "", ""},
        {"Enable_Clause", "true", "", "Enable_Clause=true"},
        {"enable_telphone_tab", "true", "", "enable_telphone_tab=true"},
        {"channel", "a b&c=d", "", "channel=a%20b%26c%3Dd"},
        {"名", "值", "", "%E5%90%8D=%E5%80%BC"},
    };
    for (const row& r : rows) {
        // Takes a copy of the parameters before each row, so rows that should leave the pages
        // alone can be checked against it.
        const std::map<std::string, std::string> before = kit->ptool_bar_controller()->params();
        kit->add_params(r.key, r.value);
        const lines got = calls.take();
        // An empty call text, detected by its first character being the terminator, means the row
        // expects no screen call at all.
        EXPECT_EQ(got, *r.call ? lines{r.call} : lines{}) << r.key << "=" << r.value;
        const std::string url = kit->ptool_bar_controller()->page_url(TOOL_BAR_INFO);
        if (*r.param) {
            // The pair is searched with a leading "&" because the URL starts its query with appid,
            // so every added parameter follows an ampersand.
            EXPECT_NE(url.find(std::string("&") + r.param), std::string::npos) << url;
        } else {
            // The routed switches and the rejected values must not appear among the page
            // parameters.
            EXPECT_EQ(kit->ptool_bar_controller()->params(), before) << r.key << "=" << r.value;
        }
    }
}

TEST_F(Acctkit, ShowBindConfigOffersTheBindItemToGuestsAndRemindsOfActivation) {
    manual_queue mq;
    make(&mq.queue);
    kit->init_app_id(k_app_id, k_app_key);
    calls.take();
    struct row {
        int32_t state;
        lines expected;
    };
    // Each state first hides the bind item. State 5 then shows it again, state 9 instead adds the
    // activation tip, and state 0 adds nothing after the hide.
    const row rows[] = {
        {5, {"bar.set_show_bind 0", "bar.set_show_bind 1"}},
        {9, {"bar.set_show_bind 0", "show_tips 请尽快到您的邮箱完成激活步骤，以保证您的帐号安全！"}},
        {0, {"bar.set_show_bind 0"}},
    };
    for (const row& r : rows) {
        kit->show_bind_config(r.state);
        EXPECT_EQ(calls.take(), r.expected) << "state " << r.state;
    }
}

// Before init_app_id, every request returns false and never calls its completion. The screen and
// bar entry points log nothing, yet logout still reports to the delegate once its 100 ms have
// passed on the queue clock.
TEST_F(Acctkit, BeforeSetUpRequestsSendNothingAndLogoutStillReports) {
    manual_queue mq;
    make(&mq.queue);
    int completions = 0;
    auto count = [&completions](const ojson&, int) { ++completions; };
    EXPECT_FALSE(kit->login_by_device(count));
    EXPECT_FALSE(kit->login_by_account("alice", k_pwd, count));
    EXPECT_FALSE(kit->register_by_account("bob", k_pwd, count));
    EXPECT_FALSE(kit->register_by_email("bob@example.com", k_pwd, count));
    EXPECT_FALSE(kit->register_by_telphone("13800000000", k_pwd, "1", count));
    EXPECT_FALSE(kit->request_telphone_vcode("13800000000", count));
    EXPECT_FALSE(kit->login_by_third(ojson::object(), 20001, count));
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(kit->pview_controller(), nullptr);
    kit->show_customer_service_view();
    kit->show_tool_bar();
    // Saving a last account before set-up does not turn automatic login on, as the final check
    // shows.
    kit->save_last_account_login_info("alice", "1");
    kit->logout();
    mq.advance_ms(100);
    mq.queue.run_pending();
    EXPECT_EQ(calls.take(), lines{"on_logouted"});
    EXPECT_FALSE(kit->get_last_logined_account_is_auto());
}

TEST_F(Acctkit, LogoutReportsAfterOneHundredMillisecondsOnTheQueueClock) {
    manual_queue mq;
    make(&mq.queue);
    kit->cache_login_data("alice", "tok-a", "oid-a");
    ASSERT_TRUE(kit->get_last_logined_account_is_auto());
    // Two logouts queue two separate reports; nothing is run at the moment of the call.
    kit->logout();
    kit->logout();
    EXPECT_EQ(mq.queue.run_pending(), 0);
    EXPECT_TRUE(calls.take().empty());
    // At 99 ms neither report is due, and the automatic-login flag stays on until a report
    // actually runs.
    mq.advance_ms(99);
    EXPECT_EQ(mq.queue.run_pending(), 0);
    EXPECT_TRUE(calls.take().empty());
    EXPECT_TRUE(kit->get_last_logined_account_is_auto());
    // The last millisecond makes both reports due together, so run_pending runs two items. After
    // that the flag is off, but the last account's name is kept.
    mq.advance_ms(1);
    EXPECT_EQ(mq.queue.run_pending(), 2);
    EXPECT_EQ(calls.take(), (lines{"on_logouted", "on_logouted"}));
    EXPECT_FALSE(kit->get_last_logined_account_is_auto());
    EXPECT_EQ(kit->get_last_logined_account(), std::optional<std::string>("alice"));
    // The tool bar's exit item is the same logout.
    kit->tool_bar_exit_process();
    mq.advance_ms(100);
    mq.queue.run_pending();
    EXPECT_EQ(calls.take(), lines{"on_logouted"});
}

// ------------------------------------------------------------ saved accounts

TEST_F(Acctkit, GuestBecomingANamedAccountDeletesTheDeviceIdAndTheGuestEntry) {
    manual_queue mq;
    make(&mq.queue);
    // The device id is stored with a trailing '\0' byte as part of the saved value.
    ASSERT_TRUE(keychain.save_keychain_value(acctkit_device_id_key, std::string("dev-9") + '\0'));
    // The guest and alice share openid oid-1, so alice's entry replaces the guest's one: the list
    // then holds only alice, the guest's credentials are gone and the device id is deleted.
    kit->cache_login_data(k_guest, "tok-guest", "oid-1");
    EXPECT_EQ(kit->saved_accounts(), lines{k_guest});
    kit->cache_login_data("alice", "tok-alice", "oid-1");
    EXPECT_EQ(kit->saved_accounts(), lines{"alice"});
    std::string v;
    EXPECT_FALSE(keychain.load_keychain_value(acctkit_device_id_key, v));
    EXPECT_EQ(kit->get_last_logined_account(), std::optional<std::string>("alice"));
    EXPECT_TRUE(kit->get_last_logined_account_is_auto());
    std::string token, openid;
    EXPECT_FALSE(kit->get_cache_login_data(k_guest, &token, &openid));
    ASSERT_TRUE(kit->get_cache_login_data("alice", &token, &openid));
    EXPECT_EQ(token, "tok-alice");
    EXPECT_EQ(openid, "oid-1");

    // Another named account taking alice's openid replaces her, and the
    // device id of a new guest is not touched by it.
    ASSERT_TRUE(keychain.save_keychain_value(acctkit_device_id_key, std::string("dev-10") + '\0'));
    // A named account replacing another named account with the same openid removes only that
    // entry; the newly saved device id survives, since no guest entry was replaced.
    kit->cache_login_data("bob", "tok-bob", "oid-1");
    EXPECT_EQ(kit->saved_accounts(), lines{"bob"});
    EXPECT_TRUE(keychain.load_keychain_value(acctkit_device_id_key, v));
}

// Two programs of one game saving accounts into one preferences file at
// once: each name is added onto the list as the file holds it then, so
// neither program's names are lost.
// Two programs save accounts into one preferences file at once; each is a
// child with its own key store and transport.
constexpr int k_accounts_each = 25;

// Saves the accounts args[2]0 to args[2]24 into the preferences file args[1],
// with a key store in the folder args[0].
VTEST_CHILD_WORK(acctkit_saving_accounts) {
    // The arguments are the folder for the key store, the shared preferences path, and a prefix
    // that names this child's accounts.
    const std::string &dir = args.at(0), &path = args.at(1), &who = args.at(2);
    manual_queue mq;
    acct_prefs own(path);
    // Each child keeps its own key store folder, keys-p or keys-q, so the preferences file is the
    // only thing the two children share.
    zor_kchain_implement_ios store{"acctkit-test", dir + "/keys-" + who, false};
    zor_keychain_handler keychain{&store};
    acct_http_transport http;
    acctkit::environment env;
    env.queue = &mq.queue;
    env.http = &http;
    env.keychain = &keychain;
    env.prefs = &own;
    // Built without screens, bar or settings, since only saving accounts is exercised here.
    acctkit k(env);
    // Saves the names prefix0 to prefix24, each with tokens derived from its name, one call at a
    // time.
    for (int i = 0; i < k_accounts_each; ++i) {
        const std::string name = who + std::to_string(i);
        k.cache_login_data(name, "tok-" + name, "oid-" + name);
    }
    return 0;
}

TEST(AcctkitPrograms, TwoProgramsSavingAccountsAtOnceLoseNone) {
    vtest::clear_proxy_environment();
    vtest::temp_dir dir;
    const std::string path = dir.file("prefs.json");
    const int each = k_accounts_each;
    // Both children are started before either is waited for, so their writes to the file overlap
    // in time.
    const int a = vtest::spawn_child("acctkit_saving_accounts", {dir.path(), path, "p"}),
              b = vtest::spawn_child("acctkit_saving_accounts", {dir.path(), path, "q"});
    EXPECT_EQ(vtest::wait_child(a), 0);
    EXPECT_EQ(vtest::wait_child(b), 0);
    // Read back through a fresh preferences object once both children have exited. The two sets of
    // 25 accounts must make 50 entries, with every name from each prefix present.
    const nlohmann::json accounts = acct_prefs(path).get("accounts");
    ASSERT_TRUE(accounts.is_object()) << vtest::read_file(path);
    EXPECT_EQ(accounts.size(), size_t(2 * each)) << accounts.dump();
    for (const char* who : {"p", "q"})
        for (int i = 0; i < each; ++i) EXPECT_TRUE(accounts.contains(who + std::to_string(i))) << who << i;
}

TEST_F(Acctkit, SavingEqualTokensAgainWritesNoAccountsButTurnsAutomaticLoginOn) {
    manual_queue mq;
    make(&mq.queue);
    kit->cache_login_data("alice", "tok-alice", "oid-a");
    // Turning automatic login off first lets the next check show that saving the same tokens turns
    // it back on.
    kit->cancel_last_account_auto_login();
    const std::string before = prefs_text();
    const int writes = counted.writes;
    // Identical tokens for an existing account must cause no key-store write and no change to the
    // accounts object in the file.
    kit->cache_login_data("alice", "tok-alice", "oid-a");
    EXPECT_EQ(counted.writes, writes) << "the key store was written again";
    EXPECT_TRUE(kit->get_last_logined_account_is_auto());
    const nlohmann::json now = nlohmann::json::parse(prefs_text());
    EXPECT_EQ(now["accounts"], nlohmann::json::parse(before)["accounts"]);
    // New tokens are written.
    kit->cache_login_data("alice", "tok-alice-2", "oid-a");
    EXPECT_GT(counted.writes, writes);
    std::string token;
    ASSERT_TRUE(kit->get_cache_login_data("alice", &token, nullptr));
    EXPECT_EQ(token, "tok-alice-2");
}

TEST_F(Acctkit, DeletingTheLastAccountRemovesItAndDeletingAnotherLeavesIt) {
    manual_queue mq;
    make(&mq.queue);
    kit->cache_login_data("alice", "tok-alice", "oid-a");
    kit->cache_login_data("bob", "tok-bob", "oid-b");
    ASSERT_EQ(kit->get_last_logined_account(), std::optional<std::string>("bob"));
    // Removing an account that is not the last one leaves the last account unchanged, and removing
    // a name that was never saved ("carol") does nothing.
    kit->account_login_removed_account("alice");
    EXPECT_EQ(kit->saved_accounts(), lines{"bob"});
    EXPECT_EQ(kit->get_last_logined_account(), std::optional<std::string>("bob"));
    kit->account_login_removed_account("carol");  // not saved: nothing
    EXPECT_EQ(kit->get_last_logined_account(), std::optional<std::string>("bob"));
    // Removing the last account also removes the last_account key from the file entirely, not just
    // its value.
    kit->account_login_removed_account("bob");
    EXPECT_TRUE(kit->saved_accounts().empty());
    EXPECT_EQ(kit->get_last_logined_account(), std::nullopt);
    EXPECT_EQ(nlohmann::json::parse(prefs_text()).count("last_account"), 0u);
    // Their credentials went with them.
    std::string v;
    // The removed account's credentials are gone too: neither the name nor its openid finds
    // anything.
    EXPECT_FALSE(kit->get_cache_login_data("bob", &v, &v));
    EXPECT_EQ(kit->remove_cache_by_opend_id("oid-b"), std::nullopt);
}

TEST_F(Acctkit, CredentialsNeverReachThePreferencesFile) {
    manual_queue mq;
    make(&mq.queue);
    kit->cache_login_data(k_guest, "tok-guest-secret", "oid-guest-secret");
    kit->cache_login_data("alice@example.com", "tok-alice-secret", "oid-alice-secret");
    kit->cache_login_data("bob", "tok-bob-secret", "oid-bob-secret");
    const std::string text = prefs_text();
    // Neither the token and openid texts nor the older token1 and token2 field names may appear in
    // the file. Each account entry is an empty object, and the last account holds only the name
    // and sign "1".
    for (const char* secret : {"tok-", "oid-", "token1", "token2"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
    const nlohmann::json j = nlohmann::json::parse(text);
    EXPECT_EQ(j["accounts"], nlohmann::json::parse(R"({"alice@example.com":{},"bob":{},"游客":{}})"));
    EXPECT_EQ(j["last_account"], nlohmann::json::parse(R"({"account":"bob","sign":"1"})"));
    // A fresh object over the same folder reads them back.
    prefs.reset(new acct_prefs(dir.file("prefs.json")));
    make(&mq.queue);
    std::string token, openid;
    ASSERT_TRUE(kit->get_cache_login_data("alice@example.com", &token, &openid));
    EXPECT_EQ(token, "tok-alice-secret");
    EXPECT_EQ(openid, "oid-alice-secret");
}

TEST_F(Acctkit, AnOlderFileWithTokensInItsEntriesHasThemMovedToTheKeyStore) {
    // Writes the older file layout, in which each account entry holds token1 and token2 itself.
    vtest::write_file(dir.file("prefs.json"),
                      R"({"accounts":{"alice":{"token1":"tok-old","token2":"oid-old"}},)"
                      R"("last_account":{"account":"alice","sign":"1"}})");
    // Replaced after the write, so the new preferences object reads the older layout from disk.
    prefs.reset(new acct_prefs(dir.file("prefs.json")));
    manual_queue mq;
    make(&mq.queue);
    std::string token, openid;
    // The kit must return the old credentials, and the file text afterwards must no longer contain
    // them: they now live only in the key store.
    ASSERT_TRUE(kit->get_cache_login_data("alice", &token, &openid));
    EXPECT_EQ(token, "tok-old");
    EXPECT_EQ(openid, "oid-old");
    EXPECT_EQ(prefs_text().find("tok-old"), std::string::npos);
    EXPECT_EQ(prefs_text().find("oid-old"), std::string::npos);
}

TEST_F(Acctkit, LoginShowsTheIndexOrTheLastAccountWithOrWithoutItsCountdown) {
    manual_queue mq;
    make(&mq.queue);
    kit->init_app_id(k_app_id, k_app_key);
    calls.take();
    // With nothing saved, login hides everything, shows the index view and sends an empty account
    // list.
    kit->login();
    EXPECT_EQ(calls.take(), (lines{"hide_all", "show_login_index_view 0", "set_accounts"}));

    kit->cache_login_data(k_guest, "tok-g", "oid-g");
    kit->cache_login_data("alice@example.com", "tok-a", "oid-a");
    // The guide view shows the last account: "alice" is the text before '@' in the e-mail name,
    // the countdown is 2.8 seconds, and the guest entry is left out of the account list.
    kit->login();
    EXPECT_EQ(calls.take(), (lines{"hide_all", "show_login_guide_view 0",
                                   "set_login_guide_show_account alice alice@example.com",
                                   "login_guide_view_start 2.8", "set_accounts alice@example.com"}));

    // After the countdown is cancelled, the same login shows the guide view without starting a
    // countdown.
    kit->guide_login_cancel_auto();
    kit->login();
    EXPECT_EQ(calls.take(), (lines{"hide_all", "show_login_guide_view 0",
                                   "set_login_guide_show_account alice alice@example.com",
                                   "set_accounts alice@example.com"}));
}

// ------------------------------------------------------------------- tool bar

TEST(ToolBarConfig, AcceptsOnlyUnderscoreJoinedThreeDigitItems) {
    struct row {
        const char* text;
        bool valid;
    };
    // Valid text is one or more groups of exactly three ASCII digits separated by single
    // underscores. Empty text, other group lengths, letters, digits from another script, spaces, a
    // newline, and leading, trailing or doubled underscores are all rejected.
    const row rows[] = {
        {"021_031_040_051_011", true}, {"021_051", true}, {"020", true},   {"999", true},
        {"02_051", false},             {"0211_051", false}, {"a21", false}, {"", false},
        {"021_051\n", false},          {"021__051", false}, {"_021", false}, {"021_", false},
        {"٠٢١", false},                {" 021", false},     {"021 ", false},
    };
    for (const row& r : rows) {
        const auto pieces = tool_bar_controller::parse_config(r.text);
        EXPECT_EQ(bool(pieces), r.valid) << "\"" << r.text << "\"";
    }
    // The default configuration itself must parse into its five groups, in order.
    EXPECT_EQ(*tool_bar_controller::parse_config(tool_bar_controller::default_config),
              (lines{"021", "031", "040", "051", "011"}));
}

TEST_F(Acctkit, ToolBarAppliesTheFirstValidConfigurationAndIgnoresTheRest) {
    config_server server;
    // Unlike manual_queue, this queue runs on the real loop, because the configuration answer
    // comes back over HTTP and is handled there.
    acct_main_queue queue(&loop);
    acct_settings s;
    s.resource_host_url = server.url();
    s.usercenter_web_url = "https://uc.example.com";
    s.shop_web_url = "https://shop.example.com";
    s.strategy_web_url = "https://guide.example.com";
    s.timeout_ms = 60000;
    make(&queue, s);

    // Rejected answers leave the defaults: every item open, no items sent.
    const std::pair<int, const char*> rejected[] = {{200, "02_051"}, {200, "0211_051"}, {200, "a21"}, {200, ""},
                                                    {200, "021_051\n"}, {500, "021_051"}};
    kit->init_app_id(k_app_id, k_app_key);
    tool_bar_controller* tb = kit->ptool_bar_controller();
    int hits = server.hits();
    for (const auto& r : rejected) {
        server.answer(r.first, r.second);
        tb->check_show();
        // Waits until the server has answered one more request and no request is still open, so
        // that each row's answer has really been received.
        ASSERT_TRUE(wait([&] { return server.hits() >= hits + 1 && http.in_flight() == 0; }));
        hits = server.hits();
        // Three 60 ms turns add up to 180 ms, so work scheduled 100 ms after the answer has had
        // time to run before the check.
        for (int i = 0; i < 3; ++i) loop.run_once(60);  // past the 100 ms hop
        EXPECT_FALSE(tb->tool_bar_config()) << r.second;
    }
    // With no configuration applied, items 1 to 5 stay enabled and the bind item stays disabled.
    for (int id = 1; id <= 5; ++id) EXPECT_TRUE(tb->func_is_enable(id)) << id;
    EXPECT_FALSE(tb->func_is_enable(TOOL_BAR_BIND));
    calls.take();

    server.answer(200, tool_bar_controller::default_config);
    tb->check_show();
    ASSERT_TRUE(wait([&] { return bool(tb->tool_bar_config()); }));
    // Once a valid text is applied, the bar and the web window both get the same item list.
    EXPECT_EQ(calls.take(), (lines{"bar.set_show_items 2,3,4,5,1", "web.set_show_items 2,3,4,5,1"}));
    EXPECT_FALSE(tb->func_is_enable(TOOL_BAR_STRATEGY));
    EXPECT_TRUE(tb->func_is_enable(TOOL_BAR_SHOP));

    // Applied once: no further fetch, and a later text changes nothing.
    hits = server.hits();
    // After one applied configuration, a later login and check_show make no further request, so
    // the hit count is unchanged.
    server.answer(200, "020");
    kit->login();
    tb->check_show();
    EXPECT_EQ(server.hits(), hits);
    // Calling process_show_items directly still changes the item table, even though no further
    // fetch happens.
    tb->process_show_items({"020"});  // the table itself follows what it is given
    EXPECT_FALSE(tb->func_is_enable(TOOL_BAR_CALL));
    calls.take();

    // A closed item only alerts; an open one opens its page in the web window.
    tb->tool_bar_window_strategy_click();
    // A closed item only raises the alert, and no window is opened.
    EXPECT_EQ(calls.take(), lines{"alert 暂未开放，敬请期待。"});
    // Shown first through the recorder, so the shop click finds the bar shown before it folds and
    // hides it.
    bar->tool_bar_show();
    calls.take();
    tb->tool_bar_window_shop_click();
    // An open item shows the web window, folds and hides the bar, and loads its page. The shop
    // base has no path, so "/" is added before the query.
    EXPECT_EQ(calls.take(), (lines{"web.show", "bar.close_bar", "bar.hide",
                                   "web.to_web https://shop.example.com/?appid=app-1001"}));
    tb->web_window_info_click();
    EXPECT_EQ(calls.take(), lines{"web.to_web https://uc.example.com/page/index.html?appid=app-1001"});
    tb->web_window_close_click();
    // Closing clears and hides the web window and brings the bar back.
    EXPECT_EQ(calls.take(), (lines{"web.clear", "web.hide", "bar.show"}));
}

TEST(ToolBarUrl, EscapesEveryComponentAndLeavesOutUnsetOnes) {
    tool_bar_controller::environment env;
    env.usercenter_web_url = "https://uc.example.com/";
    env.shop_web_url = "http://shop.example.com";  // plain http to a real host: refused
    env.strategy_web_url = "http://127.0.0.1:8080";
    tool_bar_controller tb(env);
    struct row {
        const char* what;
        std::function<void()> change;
        int id;
        const char* url;
    };
    // Rows are cumulative: each change stays in effect for every later row. The base's trailing
    // slash is not doubled in front of the page path, and a URL with nothing set has no query at
    // all.
    const row rows[] = {
        {"nothing set", [] {}, TOOL_BAR_INFO, "https://uc.example.com/page/index.html"},
        {"appid", [&] { tb.set_appid(std::string("app 1")); }, TOOL_BAR_CALL,
         "https://uc.example.com/page/kefu.html?appid=app%201"},
        {"identity",
         [&] {
             tb.set_openid(std::string("o&id=1"));
             tb.set_access_token(std::string("t+k/="));
             tb.set_account(std::string("张三 x@y.com"));
         },
         TOOL_BAR_INFO,
         "https://uc.example.com/page/index.html?appid=app%201&openid=o%26id%3D1&token=t%2Bk%2F%3D"
         "&account=%E5%BC%A0%E4%B8%89%20x%40y.com"},
        {"params in key order",
         [&] {
             // Extra parameters follow in sorted key order, so "a#b" comes before "z". A nullopt
             // removes a key, and a nullopt openid or an empty token drops that field from the
             // query.
             tb.add_params("z", std::string("1"));
             tb.add_params("a#b", std::string("?"));
             tb.add_params("gone", std::string("x"));
             tb.add_params("gone", std::nullopt);
             tb.set_openid(std::nullopt);
             tb.set_access_token(std::string(""));
         },
         TOOL_BAR_INFO,
         "https://uc.example.com/page/index.html?appid=app%201&account=%E5%BC%A0%E4%B8%89%20x%40y.com"
         "&a%23b=%3F&z=1"},
        {"http base refused", [] {}, TOOL_BAR_SHOP, ""},
        {"loopback http", [&] { tb.set_appid(std::nullopt); tb.set_account(std::nullopt); }, TOOL_BAR_STRATEGY,
         "http://127.0.0.1:8080/?a%23b=%3F&z=1"},
        {"no exit page", [] {}, TOOL_BAR_EXIT, ""},
    };
    for (const row& r : rows) {
        r.change();
        const std::string url = tb.page_url(r.id);
        EXPECT_EQ(url, r.url) << r.what;
        // No URL may contain the text "(null)", whichever fields are unset.
        EXPECT_EQ(url.find("(null)"), std::string::npos) << r.what;
    }
    // get_url appends the parameters with "&" when the URL already has a query, gives "" for an
    // empty URL, and refuses a file URL.
    EXPECT_EQ(tb.get_url("https://uc.example.com/p?x=1"), "https://uc.example.com/p?x=1&a%23b=%3F&z=1");
    EXPECT_EQ(tb.get_url(""), "");
    EXPECT_EQ(tb.get_url("file:///etc/passwd"), "");
}

TEST_F(Acctkit, TheCustomerServiceWindowOpensOnceWhateverTheNumberOfCalls) {
    manual_queue mq;
    acct_settings s;
    s.usercenter_web_url = "https://uc.example.com";
    make(&mq.queue, s);
    // The call made before init_app_id must log nothing.
    kit->show_customer_service_view();  // before set-up: nothing
    kit->init_app_id(k_app_id, k_app_key);
    calls.take();
    // Three calls open the window once. Two closes hide it once, after which two calls open it
    // once more.
    for (int i = 0; i < 3; ++i) kit->show_customer_service_view();
    EXPECT_EQ(calls.take(), lines{"kefu.open https://uc.example.com/page/kefu.html?appid=app-1001"});
    kit->ptool_bar_controller()->web_view1_closed();
    kit->ptool_bar_controller()->web_view1_closed();
    EXPECT_EQ(calls.take(), lines{"kefu.hide"});
    kit->show_customer_service_view();
    kit->show_customer_service_view();
    EXPECT_EQ(calls.take(), lines{"kefu.open https://uc.example.com/page/kefu.html?appid=app-1001"});
}

TEST_F(Acctkit, TheBindItemFoldsTheBarAndSlidesTheBindFormIn) {
    manual_queue mq;
    make(&mq.queue);
    kit->init_app_id(k_app_id, k_app_key);
    calls.take();
    kit->ptool_bar_controller()->tool_bar_window_bind_click();
    // The bind item folds the bar first, then shows the bind form with argument 1.
    EXPECT_EQ(calls.take(), (lines{"bar.close_bar", "show_bind_view 1"}));
    // With the tool bar's delegate cleared, both the bind and the exit clicks log nothing.
    kit->ptool_bar_controller()->setDelegate(nullptr);
    kit->ptool_bar_controller()->tool_bar_window_bind_click();
    kit->ptool_bar_controller()->tool_bar_window_exit_click();
    EXPECT_TRUE(calls.take().empty());
}

// ------------------------------------------------- against the fake service

class AcctkitService : public Acctkit {
protected:
    void SetUp() override {
        // Replaces the base fixture's setup with a kit on the real loop that talks to the test
        // service, then discards the set-up calls.
        Acctkit::SetUp();
        acct_settings s;
        s.account_url = svc.base_url();
        s.usercenter_web_url = "https://uc.example.com";
        s.timeout_ms = 60000;
        make(&queue, s);
        kit->init_app_id(k_app_id, k_app_key);
        calls.take();
    }
    // What the SDK's form flows do with a login's answer: 100 ms later on
    // the main queue, hide the interface and complete the login.
    acctkit::account_completion complete(bool guest, bool& done) {
        return [this, guest, &done](const ojson& d, int code) {
            queue.post_after(100, [this, guest, &done, d, code] {
                done = true;
                if (code != 0) return;
                kit->pview_controller()->hide_all([this, guest, d] {
                    if (guest) kit->on_fast_logined(d, 0);
                    else kit->on_normal_logined(d, 0);
                });
            });
        };
    }

    // Declared before the queue it is used with; SetUp reads its base URL for the kit's settings.
    fake_acct::service svc{k_app_id, k_app_key};
    acct_main_queue queue{&loop};
};

TEST_F(AcctkitService, GuestLoginAccountLoginLogoutAndTokenRefreshReachTheDelegateInOrder) {
    svc.add_user("alice", k_pwd);
    bool done = false;

    // Guest.
    ASSERT_TRUE(kit->login_by_device(complete(true, done)));
    ASSERT_TRUE(wait([&] { return done; }));
    EXPECT_EQ(calls.take(),
              (lines{"hide_all", "show_welcome 欢迎回来 您当前为游客帐号", "bar.set_show_bind 0",
                     "on_logined 0 {\"access_token\":\"tok-guest-dev-1\",\"openid\":\"guest-dev-1\",\"state\":1,"
                     "\"account\":\"您当前为游客帐号\"}"}));
    EXPECT_EQ(kit->saved_accounts(), lines{k_guest});
    EXPECT_EQ(kit->logined_openid(), "guest-dev-1");
    EXPECT_EQ(kit->logined_state(), 1);

    // Account.
    done = false;
    // The named login adds alice ahead of the guest in the saved list, and the info page then
    // carries the openid, token and account.
    ASSERT_TRUE(kit->login_by_account("alice", k_pwd, complete(false, done)));
    ASSERT_TRUE(wait([&] { return done; }));
    EXPECT_EQ(calls.take(),
              (lines{"hide_all", "show_welcome 欢迎回来 alice", "bar.set_show_bind 0",
                     "on_logined 0 {\"result\":0,\"msg\":\"ok\",\"access_token\":\"tok-user-alice\","
                     "\"openid\":\"user-alice\",\"account\":\"alice\",\"state\":2}"}));
    EXPECT_EQ(kit->saved_accounts(), (lines{"alice", k_guest}));
    EXPECT_EQ(kit->ptool_bar_controller()->page_url(TOOL_BAR_INFO),
              "https://uc.example.com/page/index.html?appid=app-1001&openid=user-alice&token=tok-user-alice"
              "&account=alice");

    // Logout: the flag goes off, the delegate hears 100 ms later.
    kit->logout();
    ASSERT_TRUE(wait([&] { return !calls.calls.empty(); }));
    EXPECT_EQ(calls.take(), lines{"on_logouted"});
    EXPECT_FALSE(kit->get_last_logined_account_is_auto());

    // The login entry offers alice without a countdown; her login button
    // checks the saved token with the service.
    kit->login();
    EXPECT_EQ(calls.take(), (lines{"hide_all", "show_login_guide_view 0", "set_login_guide_show_account alice alice",
                                   "set_accounts alice"}));
    // The quick login puts the mask on, checks the saved token with the service ("auth") and
    // completes with state 3, which turns automatic login back on.
    kit->pview_controller()->delegate()->guide_login_from_cache_user("alice", "alice");
    ASSERT_TRUE(wait([&] { return calls.calls.size() >= 6; }));
    EXPECT_EQ(calls.take(),
              (lines{"push_loading_mask", "pop_loading_mask", "hide_all", "show_welcome 欢迎回来 alice",
                     "bar.set_show_bind 0",
                     "on_logined 0 {\"account\":\"alice\",\"openid\":\"user-alice\",\"access_token\":\"tok-user-alice\","
                     "\"state\":3}"}));
    EXPECT_TRUE(kit->get_last_logined_account_is_auto());
    EXPECT_EQ(kit->logined_state(), 3);
    EXPECT_EQ(svc.actions(), (lines{"gen_devid", "devid_login", "normal_login", "auth"}));
    const fake_acct::request auth = svc.requests().back();
    EXPECT_EQ(auth.body["access_token"], "tok-user-alice");
    EXPECT_EQ(auth.body["openid"], "user-alice");
}

TEST_F(AcctkitService, ARefusedTokenAsksToLogInAgainAndTurnsAutomaticLoginOff) {
    kit->cache_login_data("alice", "tok-stale", "user-alice");
    // The injected refusal makes the quick login show a tip, hide the guide view and show the
    // account form. Automatic login goes off, but alice stays the last account.
    svc.inject("auth", fake_acct::injection{200, R"({"result":60001,"msg":"bad token"})"});
    kit->guide_login_auto("alice", "alice");
    ASSERT_TRUE(wait([&] { return calls.calls.size() >= 5; }));
    EXPECT_EQ(calls.take(), (lines{"push_loading_mask", "pop_loading_mask", "show_tips 请重新登录。",
                                   "hide_login_guide_view 0", "show_account_login_view 0"}));
    EXPECT_FALSE(kit->get_last_logined_account_is_auto());
    EXPECT_EQ(kit->get_last_logined_account(), std::optional<std::string>("alice"));
}

TEST_F(AcctkitService, AQuickLoginWithoutStateReportsThreePairsAndHidesTheBindItem) {
    svc.add_user("alice", k_pwd);
    kit->cache_login_data("alice", "tok-user-alice", "user-alice");
    // An answer without a state field makes on_logined carry only three pairs, and the bind item
    // is hidden at index 4, after the mask pair, hide_all and the welcome.
    svc.inject("auth", fake_acct::injection{200, R"({"result":0,"msg":"ok"})"});
    kit->guide_login_auto("alice", "alice");
    ASSERT_TRUE(wait([&] { return calls.calls.size() >= 6; }));
    const lines got = calls.take();
    EXPECT_EQ(got.back(),
              "on_logined 0 {\"account\":\"alice\",\"openid\":\"user-alice\",\"access_token\":\"tok-user-alice\"}");
    EXPECT_EQ(got[4], "bar.set_show_bind 0");
}

TEST_F(AcctkitService, AGameOwnAccountLoginTellsOnlyItsCompletion) {
    svc.add_user("alice", k_pwd);
    bool done = false;
    int code = 99;
    // A login started directly with its own completion reports only to that completion: the
    // screens and the delegate hear nothing, nothing is saved, and no account is marked as logged
    // in.
    ASSERT_TRUE(kit->login_by_account("alice", k_pwd, [&](const ojson&, int c) {
        code = c;
        done = true;
    }));
    ASSERT_TRUE(wait([&] { return done; }));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(calls.take().empty());
    EXPECT_TRUE(kit->saved_accounts().empty());
    EXPECT_EQ(kit->logined_account(), "");
}

TEST_F(AcctkitService, AQuickLoginThatCannotBeSentStillTakesTheMaskOff) {
    // A second object whose service is not configured.
    manual_queue mq;
    // Replaces the fixture's kit with one on a manual queue with default settings, which have no
    // account URL, so the request cannot be sent.
    make(&mq.queue);
    kit->init_app_id(k_app_id, k_app_key);
    kit->cache_login_data("alice", "tok-a", "oid-a");
    calls.take();
    kit->guide_login_from_cache_user("alice", "alice");
    // Advancing 100 ms lets any delayed work run before the check; the mask must still come off,
    // followed by the same tips and views as a refused token.
    mq.advance_ms(100);
    mq.queue.run_pending();
    EXPECT_EQ(calls.take(), (lines{"push_loading_mask", "pop_loading_mask", "show_tips 请重新登录。",
                                   "hide_login_guide_view 0", "show_account_login_view 0"}));
}

// ------------------------------------------------------------- form flows

// One flow against a fresh fake service: what is set up, what the player
// does, and everything the screens and the game hear, in order. A line
// ending in "*" matches by its start.
struct flow_case {
    const char* name;
    // LIVE uses this case's service, DEAD points at port 1 on the loopback address so the
    // connection fails, and UNCONFIGURED gives no account URL at all.
    enum { LIVE, DEAD, UNCONFIGURED } service;
    // Who is logged in before the action: nobody, alice through the account form, or a guest
    // through the confirmation's continue button.
    enum { NOBODY, ALICE, GUEST } logged_in;
    std::function<void(fake_acct::service&)> setup;
    std::function<void(acctkit&)> act;
    lines want;
    // The service actions expected after the login made by the setup; they are checked only for
    // LIVE cases.
    std::vector<std::string> actions_after_login;  // the service's actions of the flow itself
};

// Lengths must match. A wanted line ending in "*" matches any line that begins with the text
// before the star, so "on_logined 0 *" matches any result dump and a bare "*" matches anything;
// all other lines must match exactly.
bool lines_match(const lines& got, const lines& want) {
    if (got.size() != want.size()) return false;
    for (size_t i = 0; i < got.size(); ++i) {
        const std::string& w = want[i];
        if (!w.empty() && w.back() == '*') {
            if (got[i].compare(0, w.size() - 1, w, 0, w.size() - 1) != 0) return false;
        } else if (got[i] != w) {
            return false;
        }
    }
    return true;
}

// Puts each line on its own indented line, for failure messages.
std::string joined(const lines& l) {
    std::string s;
    for (const std::string& x : l) s += "\n  " + x;
    return s;
}

const char* const k_phone = "13800000000";
const char* const k_mail = "carol@example.com";
const lines k_masked{"push_loading_mask", "pop_loading_mask"};

// Prepends the mask pair, so masked({"show_tips x"}) expects push, pop, then the tip, in that
// order.
lines masked(lines tail) {
    lines out = k_masked;
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// Builds the body {"result":N,"msg":"..."}. The message is inserted without escaping, so it must
// contain no quote or backslash.
std::string inj(int result, const char* msg) {
    return std::string("{\"result\":") + std::to_string(result) + ",\"msg\":\"" + msg + "\"}";
}

class AcctkitFlows : public Acctkit {
protected:
    void run_case(const flow_case& c) {
        SCOPED_TRACE(c.name);
        // A new service per case, so users, codes and injected answers never carry over from one
        // case to the next.
        fake_acct::service service{k_app_id, k_app_key};
        acct_settings s;
        s.timeout_ms = 60000;
        if (c.service == flow_case::LIVE) s.account_url = service.base_url();
        if (c.service == flow_case::DEAD) s.account_url = "http://127.0.0.1:1/acct/";
        // Each case starts on a device that has seen no account.
        prefs.reset(new acct_prefs(dir.file("prefs-" + std::to_string(++mcase) + ".json")));
        keychain.delete_keychain(acctkit_device_id_key);
        make(&queue, s);
        kit->init_app_id(k_app_id, k_app_key);
        service.add_user("alice", k_pwd);
        if (c.logged_in != flow_case::NOBODY) {
            // Alice logs in through the form with a valid password; otherwise button 1 of the
            // guest confirmation starts a guest login. Either way the case waits until on_logined
            // appears.
            if (c.logged_in == flow_case::ALICE) kit->account_login_process("alice", "123456", true);
            else kit->alertView_clickedButtonAtIndex(1);
            ASSERT_TRUE(wait([&] {
                for (const std::string& l : calls.calls)
                    if (l.rfind("on_logined", 0) == 0) return true;
                return false;
            }));
        }
        // Discards the login's calls, and the service's action count is noted, so only the
        // action's own calls and actions are compared.
        calls.take();
        const size_t before = service.actions().size();
        if (c.setup) c.setup(service);
        c.act(*kit);
        // Waits only for as many lines as the case expects; extra lines that have already arrived
        // make the sizes differ and fail the match.
        ASSERT_TRUE(wait([&] { return calls.calls.size() >= c.want.size(); })) << joined(calls.calls);
        const lines got = calls.take();
        EXPECT_TRUE(lines_match(got, c.want)) << "got:" << joined(got) << "\nwant:" << joined(c.want);
        // Every outcome takes off every mask it put on.
        EXPECT_EQ(std::count(got.begin(), got.end(), "push_loading_mask"),
                  std::count(got.begin(), got.end(), "pop_loading_mask"));
        // DEAD and UNCONFIGURED cases send nothing to this service, so only LIVE cases compare its
        // actions.
        if (c.service == flow_case::LIVE) {
            const lines all = service.actions();
            EXPECT_EQ(lines(all.begin() + before, all.end()), c.actions_after_login);
        }
        // The kit is destroyed here, while this case's service still exists.
        kit.reset();
    }
    acct_main_queue queue{&loop};
    int mcase = 0;
};

TEST_F(AcctkitFlows, GuestAndAccountLoginOutcomes) {
    // The same length tip is expected for 5 and 19 units; 6 through 18 units are sent.
    const std::string length_text = "show_tips 请输入最短6位，最长18位的密码！";
    const std::vector<flow_case> cases = {
        {"guest asks first; cancel sends nothing", flow_case::LIVE, flow_case::NOBODY, nullptr,
         [](acctkit& k) {
             // No device id is stored, so the guest button asks first. Button 0 cancels and sends
             // nothing, while button 1 continues with a new device id and a device login.
             k.fast_game_process();
             static_cast<recording_views*>(k.pview_controller())->confirm_clicked(0);
         },
         {"show_confirm 提示 使用游客登录后，请尽快绑定一个帐号，以保证帐号安全。 取消 继续"}, {}},
        {"guest continues", flow_case::LIVE, flow_case::NOBODY, nullptr,
         [](acctkit& k) {
             k.fast_game_process();
             static_cast<recording_views*>(k.pview_controller())->confirm_clicked(1);
         },
         {"show_confirm *", "push_loading_mask", "pop_loading_mask", "hide_all", "show_welcome 欢迎回来 您当前为游客帐号",
          "bar.set_show_bind 0", "on_logined 0 *"},
         {"gen_devid", "devid_login"}},
        {"guest with a stored device id asks nothing", flow_case::LIVE, flow_case::GUEST, nullptr,
         [](acctkit& k) { k.fast_game_process(); },
         masked({"hide_all", "show_welcome 欢迎回来 您当前为游客帐号", "bar.set_show_bind 0", "on_logined 0 *"}),
         {"devid_login"}},
        {"guest bad answer", flow_case::LIVE, flow_case::NOBODY,
         [](fake_acct::service& s) { s.inject("devid_login", fake_acct::injection{500, ""}); },
         [](acctkit& k) { k.alertView_clickedButtonAtIndex(1); }, masked({"show_tips 服务器响应错误！"}),
         {"gen_devid", "devid_login"}},
        {"guest service failure", flow_case::LIVE, flow_case::NOBODY,
         [](fake_acct::service& s) { s.inject("devid_login", fake_acct::injection{200, inj(60001, "unknown device")}); },
         [](acctkit& k) { k.alertView_clickedButtonAtIndex(1); }, masked({"show_tips 60001 unknown device"}),
         {"gen_devid", "devid_login"}},
        {"guest whose device id cannot be had", flow_case::DEAD, flow_case::NOBODY, nullptr,
         [](acctkit& k) { k.alertView_clickedButtonAtIndex(1); }, masked({"show_tips 请求失败，请稍后再试！"}), {}},
        {"login short password", flow_case::LIVE, flow_case::NOBODY, nullptr,
         [](acctkit& k) { k.account_login_process("alice", "12345", true); }, {length_text}, {}},
        {"login 19 characters", flow_case::LIVE, flow_case::NOBODY, nullptr,
         [](acctkit& k) { k.account_login_process("alice", "1234567890123456789", true); }, {length_text}, {}},
        {"login 18 characters is sent", flow_case::LIVE, flow_case::NOBODY, nullptr,
         [](acctkit& k) { k.account_login_process("alice", "123456789012345678", true); },
         masked({"show_tips 帐号或密码错误！"}), {"normal_login"}},
        // Characters count as UTF-16 units: a character outside the basic plane counts two.
        {"login five Chinese characters are short", flow_case::LIVE, flow_case::NOBODY, nullptr,
         [](acctkit& k) { k.account_login_process("alice", "密码密码密", true); }, {length_text}, {}},
        {"login three emoji are six units and sent", flow_case::LIVE, flow_case::NOBODY, nullptr,
         [](acctkit& k) { k.account_login_process("alice", std::string(k_smile) + k_smile + k_smile, true); },
         masked({"show_tips 帐号或密码错误！"}), {"normal_login"}},
        {"login nine emoji and a letter are 19 units", flow_case::LIVE, flow_case::NOBODY, nullptr,
         [](acctkit& k) {
             // Nine characters of two units each make 18, and the letter makes 19, one over the
             // limit.
             std::string pwd;
             for (int i = 0; i < 9; ++i) pwd += k_smile;
             k.account_login_process("alice", pwd + "a", true);
         },
         {length_text}, {}},
        {"login terms not agreed", flow_case::LIVE, flow_case::NOBODY, nullptr,
         [](acctkit& k) { k.account_login_process("alice", "123456", false); },
         {"show_tips 请先阅读并同意【服务条款】"}, {}},
        {"login succeeds", flow_case::LIVE, flow_case::NOBODY, nullptr,
         [](acctkit& k) { k.account_login_process("alice", "123456", true); },
         masked({"hide_all", "show_welcome 欢迎回来 alice", "bar.set_show_bind 0", "on_logined 0 *", "set_accounts alice"}),
         {"normal_login"}},
        {"login bad answer", flow_case::LIVE, flow_case::NOBODY,
         [](fake_acct::service& s) { s.inject("normal_login", fake_acct::injection{500, ""}); },
         [](acctkit& k) { k.account_login_process("alice", "123456", true); }, masked({"show_tips 服务器响应错误！"}),
         {"normal_login"}},
        {"login service text", flow_case::LIVE, flow_case::NOBODY,
         [](fake_acct::service& s) { s.inject("normal_login", fake_acct::injection{200, inj(69999, "busy")}); },
         [](acctkit& k) { k.account_login_process("alice", "123456", true); }, masked({"show_tips 69999 busy"}),
         {"normal_login"}},
        {"login connection failure", flow_case::DEAD, flow_case::NOBODY, nullptr,
         [](acctkit& k) { k.account_login_process("alice", "123456", true); }, masked({"show_tips 网络连接异常！"}), {}},
        {"login that cannot be sent takes the mask off", flow_case::UNCONFIGURED, flow_case::NOBODY, nullptr,
         [](acctkit& k) { k.account_login_process("alice", "123456", true); },
         masked({"show_tips 请求失败，请稍后再试！"}), {}},
    };
    for (const flow_case& c : cases) run_case(c);
}

TEST_F(AcctkitFlows, CodeAndRegistrationOutcomes) {
    // Giving the phone a current code makes a new request for it answer "too fast", and it also
    // lets a submit with that same code succeed.
    auto code = [](fake_acct::service& s) { s.set_vcode(k_phone, "246810"); };
    const std::vector<flow_case> cases = {
        {"code for a four-digit phone", flow_case::LIVE, flow_case::NOBODY, nullptr,
         [](acctkit& k) { k.register_get_vcode_process("1380"); }, {"show_tips 请输入正确的手机号！"}, {}},
        {"code sent, registration button", flow_case::LIVE, flow_case::NOBODY, nullptr,
         [](acctkit& k) { k.register_get_vcode_process(k_phone); },
         masked({"show_tips 验证码已发送，请注意查收！", "register_vcode_disable 60"}), {"req_telphone_vcode"}},
        {"code sent, reset button", flow_case::LIVE, flow_case::NOBODY, nullptr,
         [](acctkit& k) { k.reset_password_get_vcode_process(k_phone); },
         masked({"show_tips 验证码已发送，请注意查收！", "reset_vcode_disable 60"}), {"req_telphone_vcode"}},
        {"code sent, bind button", flow_case::LIVE, flow_case::NOBODY, nullptr,
         [](acctkit& k) { k.bind_get_vcode_process(k_phone); },
         masked({"show_tips 验证码已发送，请注意查收！", "bind_vcode_disable 60"}), {"req_telphone_vcode"}},
        {"code too fast", flow_case::LIVE, flow_case::NOBODY, code,
         [](acctkit& k) { k.register_get_vcode_process(k_phone); }, masked({"show_tips 请求过快，请稍后再试"}),
         {"req_telphone_vcode"}},
        {"code malformed", flow_case::LIVE, flow_case::NOBODY,
         [](fake_acct::service& s) { s.inject("req_telphone_vcode", fake_acct::injection{200, inj(60902, "bad")}); },
         [](acctkit& k) { k.register_get_vcode_process(k_phone); }, masked({"show_tips 手机号格式错误！"}),
         {"req_telphone_vcode"}},
        {"phone registration empty phone", flow_case::LIVE, flow_case::NOBODY, nullptr,
         [](acctkit& k) { k.register_telphone_submit_process("", "1", "123456"); }, {"show_tips 手机号不能为空"}, {}},
        {"phone registration bad phone", flow_case::LIVE, flow_case::NOBODY, nullptr,
         [](acctkit& k) { k.register_telphone_submit_process("23800000000", "1", "123456"); },
         {"show_tips 请输入正确的手机号！"}, {}},
        {"phone registration empty code", flow_case::LIVE, flow_case::NOBODY, nullptr,
         [](acctkit& k) { k.register_telphone_submit_process(k_phone, "", "123456"); }, {"show_tips 请输入验证码"}, {}},
        {"phone registration short password", flow_case::LIVE, flow_case::NOBODY, nullptr,
         [](acctkit& k) { k.register_telphone_submit_process(k_phone, "1", "12345"); },
         {"show_tips 请输入最短6位，最长18位的密码！"}, {}},
        {"phone registration wrong code", flow_case::LIVE, flow_case::NOBODY, code,
         [](acctkit& k) { k.register_telphone_submit_process(k_phone, "111111", "123456"); },
         masked({"show_tips 验证码错误！"}), {"telphone_register"}},
        {"phone registration expired code", flow_case::LIVE, flow_case::NOBODY, nullptr,
         [](acctkit& k) { k.register_telphone_submit_process(k_phone, "111111", "123456"); },
         masked({"show_tips 验证码已过期。请重新获取！"}), {"telphone_register"}},
        {"phone registration number in use", flow_case::LIVE, flow_case::NOBODY,
         [code](fake_acct::service& s) {
             // The phone number is already a user, so registering it fails even with the right
             // code.
             code(s);
             s.add_user(k_phone, "x");
         },
         [](acctkit& k) { k.register_telphone_submit_process(k_phone, "246810", "123456"); },
         masked({"show_tips 注册失败，此手机号已被使用。"}), {"telphone_register"}},
        {"phone registration logs in", flow_case::LIVE, flow_case::NOBODY, code,
         [](acctkit& k) { k.register_telphone_submit_process(k_phone, "246810", "123456"); },
         masked({"hide_all", std::string("show_welcome 欢迎回来 ") + k_phone, "bar.set_show_bind 0", "on_logined 0 *",
                 std::string("set_accounts ") + k_phone}),
         {"telphone_register", "normal_login"}},
        {"phone registration whose login times out", flow_case::LIVE, flow_case::NOBODY,
         [code](fake_acct::service& s) {
             // The registration succeeds but the follow-up login gets status 500. The kit then
             // shows the tip, shows the account form and hides the registration form.
             code(s);
             s.inject("normal_login", fake_acct::injection{500, ""});
         },
         [](acctkit& k) { k.register_telphone_submit_process(k_phone, "246810", "123456"); },
         masked({"show_tips 注册成功，但自动登录时发生异常。请尝试手动登录。", "show_account_login_view 0",
                 "hide_register_view 0"}),
         {"telphone_register", "normal_login"}},
        {"e-mail registration empty", flow_case::LIVE, flow_case::NOBODY, nullptr,
         [](acctkit& k) { k.register_email_submit_process("", "123456"); }, {"show_tips 邮箱不能为空"}, {}},
        {"e-mail registration invalid", flow_case::LIVE, flow_case::NOBODY, nullptr,
         [](acctkit& k) { k.register_email_submit_process("carol@", "123456"); }, {"show_tips 请输入正确的邮箱！"}, {}},
        {"e-mail registration in use", flow_case::LIVE, flow_case::NOBODY,
         [](fake_acct::service& s) { s.add_user(k_mail, "x"); },
         [](acctkit& k) { k.register_email_submit_process(k_mail, "123456"); },
         masked({"show_tips 注册失败，此邮箱已被使用。"}), {"email_register"}},
        {"e-mail registration malformed", flow_case::LIVE, flow_case::NOBODY,
         [](fake_acct::service& s) { s.inject("email_register", fake_acct::injection{200, inj(60402, "bad")}); },
         [](acctkit& k) { k.register_email_submit_process(k_mail, "123456"); }, masked({"show_tips 邮箱格式错误！"}),
         {"email_register"}},
        {"e-mail registration logs in", flow_case::LIVE, flow_case::NOBODY, nullptr,
         [](acctkit& k) { k.register_email_submit_process(k_mail, "123456"); },
         masked({"hide_all", "show_welcome 欢迎回来 carol", "bar.set_show_bind 0", "on_logined 0 *",
                 std::string("set_accounts ") + k_mail}),
         {"email_register", "normal_login"}},
        {"e-mail registration whose login fails", flow_case::LIVE, flow_case::NOBODY,
         [](fake_acct::service& s) { s.inject("normal_login", fake_acct::injection{200, inj(60102, "no")}); },
         [](acctkit& k) { k.register_email_submit_process(k_mail, "123456"); },
         masked({"show_tips 注册成功，但自动登录时发生异常。请尝试手动登录。", "show_account_login_view 0",
                 "hide_register_view 0"}),
         {"email_register", "normal_login"}},
        {"registration that cannot be sent takes the mask off", flow_case::UNCONFIGURED, flow_case::NOBODY, nullptr,
         [](acctkit& k) { k.register_email_submit_process(k_mail, "123456"); },
         masked({"show_tips 请求失败，请稍后再试！"}), {}},
        {"code request that cannot be sent takes the mask off", flow_case::UNCONFIGURED, flow_case::NOBODY, nullptr,
         [](acctkit& k) { k.bind_get_vcode_process(k_phone); }, masked({"show_tips 请求失败，请稍后再试！"}), {}},
    };
    for (const flow_case& c : cases) run_case(c);
}

TEST_F(AcctkitFlows, ResetAndBindingOutcomes) {
    auto code = [](fake_acct::service& s) { s.set_vcode(k_phone, "246810"); };
    auto user_and_code = [](fake_acct::service& s) {
        s.set_vcode(k_phone, "246810");
        s.add_user(k_phone, "x");
    };
    // Builds a setup that answers the bind request with the given result code and the message
    // "no".
    auto bind_answer = [](int result) {
        return [result](fake_acct::service& s) {
            s.inject("telphone_bind", fake_acct::injection{200, inj(result, "no")});
        };
    };
    // Submits the bind with the phone's valid code and a password.
    auto bind_phone = [](acctkit& k) { k.bind_telphone_submit_process(k_phone, "246810", "123456"); };
    const std::vector<flow_case> cases = {
        {"phone reset succeeds", flow_case::LIVE, flow_case::NOBODY, user_and_code,
         [](acctkit& k) { k.reset_password_telphone_submit_process(k_phone, "246810", "123456"); },
         masked({"show_tips 重置密码成功！请重新登录。", "hide_reset_password_view 0", "show_account_login_view 0"}),
         {"telphone_pwd_reset"}},
        {"phone reset not linked", flow_case::LIVE, flow_case::NOBODY, code,
         [](acctkit& k) { k.reset_password_telphone_submit_process(k_phone, "246810", "123456"); },
         masked({"show_tips 此手机号码并未关联任何账户！请确认手机号或联系客服人员。"}), {"telphone_pwd_reset"}},
        {"phone reset wrong code", flow_case::LIVE, flow_case::NOBODY, user_and_code,
         [](acctkit& k) { k.reset_password_telphone_submit_process(k_phone, "111111", "123456"); },
         masked({"show_tips 验证码错误！"}), {"telphone_pwd_reset"}},
        {"phone reset expired code", flow_case::LIVE, flow_case::NOBODY,
         [](fake_acct::service& s) { s.add_user(k_phone, "x"); },
         [](acctkit& k) { k.reset_password_telphone_submit_process(k_phone, "111111", "123456"); },
         masked({"show_tips 验证码已过期。请重新获取！"}), {"telphone_pwd_reset"}},
        {"e-mail reset succeeds", flow_case::LIVE, flow_case::NOBODY,
         [](fake_acct::service& s) { s.add_user(k_mail, "x"); },
         [](acctkit& k) { k.reset_password_email_submit_process(k_mail, "123456"); },
         masked({"show_tips 我们已向您的注册邮箱中发送了重置邮件，请确认后重新登录。", "hide_reset_password_view 0",
                 "show_account_login_view 0"}),
         {"req_send_pwd_reset_email"}},
        {"e-mail reset not linked", flow_case::LIVE, flow_case::NOBODY, nullptr,
         [](acctkit& k) { k.reset_password_email_submit_process(k_mail, "123456"); },
         masked({"show_tips 重置密码失败，此邮箱并未关联到账户！"}), {"req_send_pwd_reset_email"}},
        {"e-mail reset connection failure", flow_case::DEAD, flow_case::NOBODY, nullptr,
         [](acctkit& k) { k.reset_password_email_submit_process(k_mail, "123456"); },
         masked({"show_tips 网络连接异常！"}), {}},
        {"bind phone wrong code", flow_case::LIVE, flow_case::ALICE, code,
         [](acctkit& k) { k.bind_telphone_submit_process(k_phone, "111111", "123456"); },
         masked({"show_tips 验证码错误！"}), {"telphone_bind"}},
        {"bind phone already here", flow_case::LIVE, flow_case::ALICE, bind_answer(60807), bind_phone,
         masked({"show_tips 您已经绑定这个手机了，可尝试使用手机号重新登录。"}), {"telphone_bind"}},
        {"bind phone bound elsewhere", flow_case::LIVE, flow_case::ALICE, bind_answer(60808), bind_phone,
         masked({"show_tips 此手机已经绑定过帐号，不能重复绑定。"}), {"telphone_bind"}},
        {"bind phone another bound", flow_case::LIVE, flow_case::ALICE, bind_answer(60811), bind_phone,
         masked({"show_tips 您已经绑定了其它手机了，不能再绑定此手机。"}), {"telphone_bind"}},
        {"bind phone unlisted result", flow_case::LIVE, flow_case::ALICE, bind_answer(60999), bind_phone,
         masked({"show_tips 60999 no"}), {"telphone_bind"}},
        {"bind phone succeeds", flow_case::LIVE, flow_case::ALICE, code, bind_phone,
         masked({"show_tips 手机号绑定成功！", "hide_all"}), {"telphone_bind"}},
        {"bind e-mail already here is the service text", flow_case::LIVE, flow_case::ALICE,
         [](fake_acct::service& s) { s.inject("email_bind", fake_acct::injection{200, inj(60707, "here")}); },
         [](acctkit& k) { k.bind_email_submit_process(k_mail, "123456"); }, masked({"show_tips 60707 here"}),
         {"email_bind"}},
        {"bind e-mail succeeds", flow_case::LIVE, flow_case::ALICE, nullptr,
         [](acctkit& k) { k.bind_email_submit_process(k_mail, "123456"); },
         masked({"show_tips 邮箱绑定成功！请尽快到您的邮箱中激活。在未激活前不能使用邮箱登录。", "hide_all"}),
         {"email_bind"}},
        {"bind that cannot be sent takes the mask off", flow_case::UNCONFIGURED, flow_case::NOBODY, nullptr,
         bind_phone, masked({"show_tips 请求失败，请稍后再试！"}), {}},
    };
    for (const flow_case& c : cases) run_case(c);
}

TEST_F(AcctkitFlows, BindingAPhoneToTheGuestMovesItsEntryAndDeletesTheDeviceId) {
    fake_acct::service service{k_app_id, k_app_key};
    acct_settings s;
    s.account_url = service.base_url();
    s.timeout_ms = 60000;
    make(&queue, s);
    kit->init_app_id(k_app_id, k_app_key);
    // Button 1 of the guest confirmation starts a guest login directly, without showing the
    // confirmation first.
    kit->alertView_clickedButtonAtIndex(1);
    // Waits until the last logged call is the login report, so the guest entry and the device id
    // are both in place before binding.
    ASSERT_TRUE(wait([&] { return !calls.calls.empty() && calls.calls.back().rfind("on_logined", 0) == 0; }));
    ASSERT_EQ(kit->saved_accounts(), lines{k_guest});
    ASSERT_TRUE(kit->pdata_controller()->is_exist_cached_device_id());
    service.set_vcode(k_phone, "246810");
    calls.take();
    // Binding a phone to the guest replaces the guest entry with the phone number, makes it the
    // last account with automatic login off, and deletes the device id. The saved openid must
    // equal the logged-in one, which the service now maps to the phone.
    kit->bind_telphone_submit_process(k_phone, "246810", "123456");
    ASSERT_TRUE(wait([&] { return calls.calls.size() >= 4; }));
    EXPECT_EQ(calls.take(), masked({"show_tips 手机号绑定成功！", "hide_all"}));
    EXPECT_EQ(kit->saved_accounts(), lines{k_phone});
    EXPECT_EQ(kit->get_last_logined_account(), std::optional<std::string>(k_phone));
    EXPECT_FALSE(kit->get_last_logined_account_is_auto());
    EXPECT_FALSE(kit->pdata_controller()->is_exist_cached_device_id());
    std::string token, openid;
    ASSERT_TRUE(kit->get_cache_login_data(k_phone, &token, &openid));
    EXPECT_EQ(openid, kit->logined_openid());
    EXPECT_EQ(service.phone_of(kit->logined_openid()), k_phone);
}

}  // namespace
