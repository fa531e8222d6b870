// The account client's request protocol against the fake account service on
// 127.0.0.1: the exact decrypted fields of every action, the device-id
// order, the answer check's codes, joined guest logins, and a log that never
// carries a device id, token or password digest.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "platform/zor_keychain_handler.h"
#include "services/acctkit/data_controller.h"
#include "platform/zor_service_log.h"
#include "platform/zor_main_queue.h"
#include "../account/fake_account_service.h"
#include "loopback.h"
#include "testkit.h"
#include "host/vh_runloop.h"
#include "shell/zor_kchain_implement_ios.h"

namespace {

// Drives a data_controller against a local fake account service and checks both what reaches the
// wire and what reaches the caller. The fixture builds the controller over a run loop, a main
// queue, an HTTP transport and a file-backed keychain, and swaps in a log sink that records every
// line; TearDown scans those lines for ids, tokens, the password and their length. Each test
// starts an action, pumps the loop through wait until the completion fires, then compares the
// callback's code and dictionary with the requests the service recorded. Table-driven tests run
// their rows in order over one controller and one service, so later rows see the state earlier
// rows left behind.
typedef nlohmann::ordered_json ojson;
using json = nlohmann::json;

using fake_acct::k_app_id;
using fake_acct::k_app_key;
using fake_acct::k_pwd;

// Record of one completion. done and calls show whether and how often it fired; code starts at 99,
// a value no test expects, so a completion that never ran cannot pass for any expected code.
struct outcome {
    bool done = false;
    int calls = 0;
    ojson dict;
    int code = 99;
};

// The returned completion writes into o by reference, so o must outlive the request. Each call
// overwrites dict and code, so calls is the only trace of a second firing.
data_controller::account_completion capture(outcome& o) {
    return [&o](const ojson& d, int code) {
        o.done = true;
        ++o.calls;
        o.dict = d;
        o.code = code;
    };
}

// The device fields handed to the controller through env.device_info; expected_body merges the
// same table into each expected request, so the two sides agree by construction.
ojson device_table() {
    ojson t = ojson::object();
    t["lanuage"] = "en";
    t["model"] = "x86_64";
    t["network"] = "wifi";
    t["system_name"] = "Linux";
    return t;
}

class AccountProtocol : public ::testing::Test {
protected:
    void SetUp() override {
        vtest::clear_proxy_environment();
        mold_sink = acct_log_set_sink([this](const std::string& line) {
            // mlog is only ever appended under mlog_mutex.
            std::lock_guard<std::mutex> lock(mlog_mutex);
            mlog.push_back(line);
        });
        make_controller(svc.base_url(), k_app_key);
    }
    void TearDown() override {
        // The controller is destroyed before the old sink is restored, so anything it logs while
        // shutting down is still scanned below.
        dc.reset();
        acct_log_set_sink(mold_sink);
        // No secret ever reaches the log.
        for (const std::string& line : mlog) {
            // "dev-" and "tok-" begin the fake service's device ids and tokens, as the step table
            // shows, so any match means an id or token was written to the log.
            EXPECT_EQ(line.find("dev-"), std::string::npos) << line;
            EXPECT_EQ(line.find("tok-"), std::string::npos) << line;
            EXPECT_EQ(line.find(k_pwd), std::string::npos) << line;
            EXPECT_LE(line.size(), acct_log_max_chars + 3);
        }
    }

    // Replaces dc with a controller for url and key; tests that call it again drop the fixture's
    // first controller. The environment points at fixture members, which outlive dc because dc is
    // declared after them. A failed ASSERT here only leaves this helper, so the test goes on with
    // dc already set.
    void make_controller(const std::string& url, const std::string& key, int64_t timeout_ms = 60000) {
        data_controller::environment env;
        env.queue = &queue;
        env.http = &http;
        env.keychain = &keychain;
        env.base_url = url;
        env.timeout_ms = timeout_ms;
        env.device_info = [] { return device_table(); };
        dc.reset(new data_controller(env));
        ASSERT_TRUE(dc->init_app_id(k_app_id, key, "1.0"));
    }

    // Pumps the loop in 50 ms slices until done holds, giving up after 90 s. The controller's
    // queue is bound to this loop, so every request is followed by a wait before its outcome is
    // read.
    bool wait(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            loop.run_once(50);
        }
        return true;
    }
    bool wait(outcome& o) {
        return wait([&o] { return o.done; });
    }

    // The decrypted request object expected for an action's fields.
    static json expected_body(const json& fields, bool with_device) {
        // The table is round-tripped through dump and parse to turn the ordered json into a plain
        // json, whose comparison ignores key order. Action fields then override device fields, and
        // app_id is added on every request.
        json b = with_device ? json(json::parse(device_table().dump())) : json::object();
        for (auto it = fields.begin(); it != fields.end(); ++it) b[it.key()] = it.value();
        b["app_id"] = k_app_id;
        return b;
    }

    vtest::temp_dir dir;
    // The fake shares the client's app id and key, so it can decrypt each request and set its
    // valid flag.
    fake_acct::service svc{k_app_id, k_app_key};
    vh_runloop loop;
    acct_main_queue queue{&loop};
    acct_http_transport http;
    // Keychain file inside the per-test temporary folder, so a stored device id never carries over
    // from one test to the next.
    zor_kchain_implement_ios store{"acct-test", dir.file("keys"), false};
    zor_keychain_handler keychain{&store};
    // Declared after everything its environment points at, so it is destroyed before them.
    std::unique_ptr<data_controller> dc;
    std::mutex mlog_mutex;
    std::vector<std::string> mlog;
    acct_log_sink mold_sink;
};

TEST_F(AccountProtocol, EveryActionSendsItsExactFieldsAndBuildsItsDictionary) {
    svc.add_user("alice", k_pwd);
    // This code for 13900000000 is the vcode the phone binding row sends later.
    svc.set_vcode("13900000000", "135790");
    struct step {
        const char* name;
        std::function<bool(data_controller&, data_controller::account_completion)> call;
        const char* action;
        json fields;
        bool with_device;
        int code;
        const char* dict;  // dump of the expected dictionary ("null": none)
    };
    const std::string guest = "您当前为游客帐号";
    // Row order matters: the device login comes first with no stored id, so the service issues
    // dev-1 through gen_devid; phone registration creates 13800000000 before its password is
    // reset. The code request is the one row sent without the device table and answered with no
    // dictionary.
    const step steps[] = {
        {"device login", [](data_controller& d, auto c) { return d.login_by_device(c); }, "devid_login",
         {{"devid", "dev-1"}}, true, 0,
         "{\"access_token\":\"tok-guest-dev-1\",\"openid\":\"guest-dev-1\",\"state\":1,\"account\":\"您当前为游客帐号\"}"},
        {"account login", [](data_controller& d, auto c) { return d.login_by_account("alice", k_pwd, c); },
         "normal_login", {{"login_identify", "alice"}, {"login_pwd", k_pwd}}, true, 0,
         "{\"result\":0,\"msg\":\"ok\",\"access_token\":\"tok-user-alice\",\"openid\":\"user-alice\","
         "\"account\":\"alice\",\"state\":2}"},
        {"user-name registration", [](data_controller& d, auto c) { return d.register_by_account("bob", k_pwd, c); },
         "username_register", {{"username", "bob"}, {"pwd", k_pwd}}, true, 0,
         "{\"result\":0,\"msg\":\"ok\",\"username\":\"bob\",\"openid\":\"user-bob\"}"},
        {"e-mail registration",
         [](data_controller& d, auto c) { return d.register_by_email("carol@example.com", k_pwd, c); },
         "email_register", {{"email", "carol@example.com"}, {"pwd", k_pwd}}, true, 0,
         "{\"result\":0,\"msg\":\"ok\",\"email\":\"carol@example.com\"}"},
        {"code request", [](data_controller& d, auto c) { return d.request_telphone_vcode("13800000000", c); },
         "req_telphone_vcode", {{"telphone", "13800000000"}}, false, 0, "null"},
        {"phone registration",
         [](data_controller& d, auto c) { return d.register_by_telphone("13800000000", k_pwd, "246810", c); },
         "telphone_register", {{"telphone", "13800000000"}, {"pwd", k_pwd}, {"vcode", "246810"}}, true, 0,
         "{\"result\":0,\"msg\":\"ok\",\"openid\":\"user-13800000000\",\"telphone\":\"13800000000\"}"},
        {"other-platform login",
         [](data_controller& d, auto c) {
             // The controller adds app_id and platform_type to this verify object, as the row's
             // expected verify_json_data shows.
             ojson v = ojson::object();
             v["token"] = "good";
             v["uid"] = "u7";
             return d.login_by_third(v, 3, c);
         },
         "third_login_2",
         {{"platform_type", 3},
          {"verify_json_data", {{"token", "good"}, {"uid", "u7"}, {"app_id", k_app_id}, {"platform_type", 3}}}},
         true, 0,
         "{\"result\":0,\"msg\":\"ok\",\"access_token\":\"tok-third-u7\",\"openid\":\"third-u7\",\"state\":4}"},
        {"phone password reset",
         [](data_controller& d, auto c) { return d.reset_password_by_telphone("13800000000", "NEWPWD", "246810", c); },
         "telphone_pwd_reset", {{"telphone", "13800000000"}, {"pwd", "NEWPWD"}, {"vcode", "246810"}}, true, 0,
         "{\"result\":0,\"msg\":\"reset\",\"telphone\":\"13800000000\"}"},
        {"e-mail password reset",
         [](data_controller& d, auto c) { return d.reset_password_by_email("carol@example.com", "NEWPWD", c); },
         "req_send_pwd_reset_email", {{"email", "carol@example.com"}, {"pwd", "NEWPWD"}}, true, 0,
         "{\"result\":0,\"msg\":\"mail sent\",\"email\":\"carol@example.com\"}"},
        {"phone binding",
         [](data_controller& d, auto c) {
             return d.bind_by_telphone("user-alice", "tok-user-alice", "13900000000", k_pwd, "135790", c);
         },
         "telphone_bind",
         {{"openid", "user-alice"},
          {"access_token", "tok-user-alice"},
          {"telphone", "13900000000"},
          {"login_pwd", k_pwd},
          {"vcode", "135790"}},
         true, 0, "{\"result\":0,\"msg\":\"ok\",\"telphone\":\"13900000000\"}"},
        {"e-mail binding",
         [](data_controller& d, auto c) {
             return d.bind_by_email("user-alice", "tok-user-alice", "alice@example.com", k_pwd, c);
         },
         "email_bind",
         {{"openid", "user-alice"}, {"access_token", "tok-user-alice"}, {"email", "alice@example.com"},
          {"login_pwd", k_pwd}},
         true, 0, "{\"result\":0,\"msg\":\"ok\",\"email\":\"alice@example.com\"}"},
        {"token check", [](data_controller& d, auto c) { return d.auth_access_token("tok-user-alice", "user-alice", c); },
         "auth", {{"access_token", "tok-user-alice"}, {"openid", "user-alice"}}, true, 0,
         "{\"result\":0,\"msg\":\"ok\",\"state\":3}"},
    };
    // seen counts the requests already checked, so each row must add at least one. reqs.back() is
    // that row's last request, which for the device login is devid_login rather than the gen_devid
    // before it.
    size_t seen = 0;
    for (const step& s : steps) {
        SCOPED_TRACE(s.name);
        outcome o;
        ASSERT_TRUE(s.call(*dc, capture(o)));
        ASSERT_TRUE(wait(o));
        EXPECT_EQ(o.calls, 1);
        EXPECT_EQ(o.code, s.code);
        EXPECT_EQ(o.dict.dump(), s.dict);
        const std::vector<fake_acct::request> reqs = svc.requests();
        ASSERT_GT(reqs.size(), seen);
        const fake_acct::request& r = reqs.back();
        EXPECT_EQ(r.action, s.action);
        EXPECT_TRUE(r.valid);
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.content_type, "application/x-www-form-urlencoded");
        // The header holds the app id and the version "1.0" given to init_app_id.
        EXPECT_EQ(r.header, (json{{"app_id", k_app_id}, {"version", "1.0"}}));
        EXPECT_EQ(r.body, expected_body(s.fields, s.with_device));
        // The encrypted block is always a whole number of 4-byte words, the padding shown in
        // ShortTextsGoPlainAndLongerOnesEncrypted.
        EXPECT_EQ(r.block_size % 4, 0u);
        seen = reqs.size();
    }
    // The device login asked for its id first; all thirteen actions went out.
    const std::vector<std::string> actions = svc.actions();
    // Twelve rows plus the gen_devid made by the first device login.
    ASSERT_EQ(actions.size(), 13u);
    EXPECT_EQ(actions[0], "gen_devid");
    // The id request carries nothing but the device table and app_id.
    EXPECT_EQ(svc.requests()[0].body, expected_body(json::object(), true));
    // The reset and the binding changed the service's own records, not just its answers.
    EXPECT_EQ(svc.user_password("13800000000"), "NEWPWD");
    EXPECT_EQ(svc.phone_of("user-alice"), "13900000000");
}

// Per these checks, a text of at most one 4-byte word is zero-padded to 4 bytes and sent as it is,
// while a longer one is padded to a multiple of 4 and encrypted with the app key. "[123]" is 5
// bytes, so it becomes 8, and the fake decrypts it back to the padded text. Empty text stays
// empty.
TEST_F(AccountProtocol, ShortTextsGoPlainAndLongerOnesEncrypted) {
    // 4 bytes: one word, sent padded but unencrypted.
    EXPECT_EQ(data_controller::encode("[12]", k_app_key), "[12]");
    EXPECT_EQ(data_controller::encode("{}", k_app_key), std::string("{}\0\0", 4));
    // 5 bytes: two words, encrypted; the service reads the text back.
    const std::string five = data_controller::encode("[123]", k_app_key);
    ASSERT_EQ(five.size(), 8u);
    EXPECT_NE(five, std::string("[123]\0\0\0", 8));
    EXPECT_EQ(fake_acct::decrypt_block(five, k_app_key), std::string("[123]\0\0\0", 8));
    EXPECT_EQ(data_controller::encode("", k_app_key), "");
}

TEST_F(AccountProtocol, KeysOfTenAndOfMoreThanSixteenBytes) {
    struct key_case {
        std::string client_key;
        std::string service_key;  // what the service keys with
    };
    const key_case cases[] = {
        {"0123456789", std::string("0123456789\0\0\0\0\0\0", 16)},  // zero-filled
        {"0123456789abcdefXYZ", "0123456789abcdefQQQQQQQ"},          // only the first 16 count
    };
    for (const key_case& k : cases) {
        SCOPED_TRACE(k.client_key);
        // Each case gets its own service keyed with service_key; a valid request shows the client
        // keyed with the same 16 bytes, zero-filling the 10-byte key and cutting the 19-byte one,
        // so the service key's differing tail never counts.
        fake_acct::service other(k_app_id, k.service_key);
        make_controller(other.base_url(), k.client_key);
        outcome o;
        ASSERT_TRUE(dc->auth_access_token("t", "o", capture(o)));
        ASSERT_TRUE(wait(o));
        // A token check needs no device id, so exactly one request goes out.
        ASSERT_EQ(other.requests().size(), 1u);
        EXPECT_TRUE(other.requests()[0].valid);
        EXPECT_EQ(other.requests()[0].body["access_token"], "t");
    }
}

TEST_F(AccountProtocol, StoredDeviceIdSendsOnlyTheDeviceLogin) {
    svc.add_user("x", "y");  // the service knows no devices yet
    // The stored value ends in a NUL byte, but the devid sent below is "dev-77" without it.
    ASSERT_TRUE(keychain.save_keychain_value(acctkit_device_id_key, std::string("dev-77\0", 7)));
    outcome o;
    ASSERT_TRUE(dc->login_by_device(capture(o)));
    // The flag stays set from the call until the completion, even when no id has to be requested.
    EXPECT_TRUE(dc->is_device_id_requesting());
    ASSERT_TRUE(wait(o));
    EXPECT_FALSE(dc->is_device_id_requesting());
    EXPECT_EQ(svc.actions(), std::vector<std::string>{"devid_login"});
    EXPECT_EQ(svc.requests()[0].body["devid"], "dev-77");
    // The service does not know dev-77: a failure answer with its message.
    EXPECT_EQ(o.code, -1);
    EXPECT_EQ(o.dict.dump(), "{\"msg\":\"unknown device\",\"result\":60001}");
}

TEST_F(AccountProtocol, WithoutADeviceIdOneIsIssuedStoredThenUsed) {
    EXPECT_FALSE(dc->is_exist_cached_device_id());
    outcome o;
    ASSERT_TRUE(dc->login_by_device(capture(o)));
    ASSERT_TRUE(wait(o));
    EXPECT_EQ(svc.actions(), (std::vector<std::string>{"gen_devid", "devid_login"}));
    std::string stored;
    ASSERT_TRUE(keychain.load_keychain_value(acctkit_device_id_key, stored));
    // The issued id is stored with a trailing NUL, the same form as the stored id in the previous
    // test, and is sent without it.
    EXPECT_EQ(stored, std::string("dev-1\0", 6));
    EXPECT_EQ(svc.requests()[1].body["devid"], "dev-1");
    EXPECT_EQ(o.code, 0);
    // A second login reuses the stored id.
    outcome again;
    ASSERT_TRUE(dc->login_by_device(capture(again)));
    ASSERT_TRUE(wait(again));
    EXPECT_EQ(svc.actions(), (std::vector<std::string>{"gen_devid", "devid_login", "devid_login"}));
    EXPECT_EQ(again.code, 0);
    // Clearing returns true only while an id is stored, so the second clear returns false.
    EXPECT_TRUE(dc->clear_cache_device_id());
    EXPECT_FALSE(dc->is_exist_cached_device_id());
    EXPECT_FALSE(dc->clear_cache_device_id());
}

TEST_F(AccountProtocol, ASecondGuestLoginDuringTheWaitCompletesBothCallers) {
    // The true field holds the id answer until let_go, so the second login arrives while the first
    // still waits for its id.
    svc.inject("gen_devid", fake_acct::injection{200, "{\"result\":0,\"devid\":\"dev-9\"}", true});
    outcome first, second;
    ASSERT_TRUE(dc->login_by_device(capture(first)));
    // Once the service has recorded the id request, the first login is certainly in flight.
    ASSERT_TRUE(wait([&] { return svc.requests().size() == 1; }));
    ASSERT_TRUE(dc->login_by_device(capture(second)));
    svc.let_go();
    ASSERT_TRUE(wait([&] { return first.done && second.done; }));
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(first.code, second.code);
    EXPECT_EQ(first.dict, second.dict);
    // One id request and one login for both callers.
    EXPECT_EQ(svc.actions(), (std::vector<std::string>{"gen_devid", "devid_login"}));
}

TEST_F(AccountProtocol, AnswerCheckCodes) {
    // A 10 KB answer whose msg nests 5,000 deep: refused before any value is
    // built (the kept fields are copied recursively).
    const std::string deep = "{\"result\":1,\"msg\":" + std::string(5000, '[') + std::string(5000, ']') + "}";
    struct code_case {
        const char* name;
        int status;
        const char* body;
        int code;
        const char* dict;
    };
    // Per these rows, code 3 marks an answer that cannot be read as an object (bad status, empty,
    // not JSON, not an object, too deep) and also a missing or null result, though those two keep
    // their remaining fields. A text result of "0" counts as success (0); any other text, or a
    // nonzero number, gives -1.
    const code_case cases[] = {
        {"status 500", 500, "{\"result\":0}", 3, "null"},
        {"empty body", 200, "", 3, "null"},
        {"not JSON", 200, "<html>", 3, "null"},
        {"not an object", 200, "[0]", 3, "null"},
        {"result missing", 200, "{\"msg\":\"m\"}", 3, "{\"msg\":\"m\"}"},
        {"result null", 200, "{\"result\":null}", 3, "{}"},
        {"result not a number", 200, "{\"result\":\"ok\",\"msg\":\"m\"}", -1, "{\"msg\":\"m\",\"result\":\"ok\"}"},
        {"result text 0", 200, "{\"result\":\"0\",\"msg\":\"m\",\"state\":5}", 0,
         "{\"result\":\"0\",\"msg\":\"m\",\"state\":5}"},
        {"failure without msg", 200, "{\"result\":60001}", -1, "{\"result\":60001}"},
        {"success without msg keeps the rest", 200, "{\"result\":0,\"state\":2}", 0,
         "{\"result\":0,\"state\":2}"},
        {"nested 5,000 deep", 200, deep.c_str(), 3, "null"},
    };
    for (const code_case& c : cases) {
        SCOPED_TRACE(c.name);
        // false means the answer is not held; each row replaces the previous auth answer while the
        // controller stays the same.
        svc.inject("auth", fake_acct::injection{c.status, c.body, false});
        outcome o;
        ASSERT_TRUE(dc->auth_access_token("t", "o", capture(o)));
        ASSERT_TRUE(wait(o));
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.dict.dump(), c.dict);
    }
}

TEST_F(AccountProtocol, SuccessWithoutMsgKeepsItsTokens) {
    svc.inject("normal_login",
               fake_acct::injection{200, "{\"result\":0,\"access_token\":\"t1\",\"openid\":\"o1\",\"state\":2}", false});
    outcome o;
    ASSERT_TRUE(dc->login_by_account("alice", k_pwd, capture(o)));
    ASSERT_TRUE(wait(o));
    EXPECT_EQ(o.code, 0);
    // account is filled from the call's own argument and placed between openid and state; the
    // answer had no msg and still kept its tokens.
    EXPECT_EQ(o.dict.dump(),
              "{\"result\":0,\"access_token\":\"t1\",\"openid\":\"o1\",\"account\":\"alice\",\"state\":2}");
}

TEST_F(AccountProtocol, ServiceResultsReachTheCallerMapped) {
    svc.add_user("alice", k_pwd);
    outcome wrong;
    ASSERT_TRUE(dc->login_by_account("alice", "BAD", capture(wrong)));
    ASSERT_TRUE(wait(wrong));
    // The service's error numbers map to distinct codes: wrong password gives 4, a taken name 5,
    // and a second code request for a number that already has one gives 13.
    EXPECT_EQ(wrong.code, 4);
    EXPECT_EQ(wrong.dict.dump(), "{\"msg\":\"wrong password\",\"result\":60102}");
    outcome taken;
    ASSERT_TRUE(dc->register_by_account("alice", k_pwd, capture(taken)));
    ASSERT_TRUE(wait(taken));
    EXPECT_EQ(taken.code, 5);
    outcome code_twice;
    svc.set_vcode("13700000000", "1");
    ASSERT_TRUE(dc->request_telphone_vcode("13700000000", capture(code_twice)));
    ASSERT_TRUE(wait(code_twice));
    EXPECT_EQ(code_twice.code, 13);
}

TEST_F(AccountProtocol, TimeOutGivesOne) {
    // A one-second timeout against a held answer that is released only after the check, so the
    // completion receives code 1 and no dictionary.
    make_controller(svc.base_url(), k_app_key, 1000);
    svc.inject("auth", fake_acct::injection{200, "{\"result\":0}", true});
    outcome o;
    ASSERT_TRUE(dc->auth_access_token("t", "o", capture(o)));
    ASSERT_TRUE(wait(o));
    // Releasing the held answer afterwards lets the service finish that request.
    svc.let_go();
    EXPECT_EQ(o.code, 1);
    EXPECT_TRUE(o.dict.is_null());
}

TEST_F(AccountProtocol, RefusedAndDroppedConnectionsGiveTwo) {
    // A listener that resets each connection after reading from it.
    vtest::tcp_server dropper(vtest::tcp_server::reset_after_read());
    // One URL on a port nothing listens on, so the connection is refused, and one on the dropper;
    // both map to code 2.
    const std::string urls[] = {
        "http://127.0.0.1:" + std::to_string(vtest::unused_port()) + "/acct/",
        "http://127.0.0.1:" + std::to_string(dropper.port()) + "/acct/",
    };
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        make_controller(url, k_app_key);
        outcome o;
        ASSERT_TRUE(dc->auth_access_token("t", "o", capture(o)));
        ASSERT_TRUE(wait(o));
        EXPECT_EQ(o.code, 2);
        // The device login reports the transport's error in "msg".
        outcome dev;
        // A stored id means the device login skips gen_devid and goes straight to devid_login.
        ASSERT_TRUE(keychain.save_keychain_value(acctkit_device_id_key, "d1"));
        ASSERT_TRUE(dc->login_by_device(capture(dev)));
        ASSERT_TRUE(wait(dev));
        EXPECT_EQ(dev.code, 2);
        ASSERT_TRUE(dev.dict.contains("msg"));
        EXPECT_EQ(dev.dict.size(), 1u);
        const std::string msg = dev.dict["msg"].get<std::string>();
        // msg must start with a positive number, and must not be the text "0 (null)".
        EXPECT_NE(msg, "0 (null)");
        EXPECT_GT(std::atoi(msg.c_str()), 0) << msg;
    }
}

TEST_F(AccountProtocol, NotConfiguredSendsNothingAndStillAnswers) {
    // An empty base URL leaves the controller unconfigured.
    make_controller("", k_app_key);
    outcome dev;
    ASSERT_TRUE(dc->login_by_device(capture(dev)));
    ASSERT_TRUE(wait(dev));
    // The device login still returns true and completes through the loop with -1 and no
    // dictionary, and it clears the requesting flag.
    EXPECT_EQ(dev.code, -1);
    EXPECT_TRUE(dev.dict.is_null());
    EXPECT_FALSE(dc->is_device_id_requesting());
    outcome login;
    // Account login returns false but has already called its completion; user-name registration
    // returns false without calling it.
    EXPECT_FALSE(dc->login_by_account("a", "b", capture(login)));
    EXPECT_TRUE(login.done);  // at once, before the answer NO
    EXPECT_EQ(login.code, -1);
    outcome reg;
    EXPECT_FALSE(dc->register_by_account("a", "b", capture(reg)));
    EXPECT_FALSE(reg.done);
    EXPECT_TRUE(svc.requests().empty());
}

TEST_F(AccountProtocol, UnbuildableRequestsCompleteAndClearTheFlag) {
    // Text that is not UTF-8 cannot be written as JSON.
    ASSERT_TRUE(keychain.save_keychain_value(acctkit_device_id_key, "\xff\xfe"));
    outcome dev;
    ASSERT_TRUE(dc->login_by_device(capture(dev)));
    ASSERT_TRUE(wait(dev));
    EXPECT_EQ(dev.code, -1);
    EXPECT_FALSE(dc->is_device_id_requesting());
    outcome login;
    EXPECT_FALSE(dc->login_by_account(std::string("\xff"), k_pwd, capture(login)));
    EXPECT_EQ(login.code, -1);
    EXPECT_TRUE(svc.requests().empty());
}

TEST_F(AccountProtocol, RefusedArgumentsSendNothing) {
    outcome o;
    // Each of these returns false without calling its completion: an empty e-mail, an empty
    // password, a missing phone and an empty login password.
    EXPECT_FALSE(dc->register_by_email("", k_pwd, capture(o)));
    EXPECT_FALSE(dc->register_by_telphone("13800000000", "", "1", capture(o)));
    EXPECT_FALSE(dc->request_telphone_vcode(std::nullopt, capture(o)));
    EXPECT_FALSE(dc->bind_by_email("o", "t", "e@x.org", "", capture(o)));
    EXPECT_FALSE(o.done);
    // The user-name registration needs its values given, not non-empty.
    EXPECT_FALSE(dc->register_by_account(std::nullopt, k_pwd, capture(o)));
    // An empty name and password are sent; the service refuses them, and its answer maps to code
    // 6.
    EXPECT_TRUE(dc->register_by_account("", "", capture(o)));
    ASSERT_TRUE(wait(o));
    EXPECT_EQ(o.code, 6);
    // Account login refuses missing values at once, with (none, -1).
    outcome login;
    EXPECT_FALSE(dc->login_by_account(std::nullopt, k_pwd, capture(login)));
    EXPECT_TRUE(login.done);
    EXPECT_EQ(login.code, -1);
    // Only the one registration that was sent reached the service.
    EXPECT_EQ(svc.actions(), std::vector<std::string>{"username_register"});
}

TEST_F(AccountProtocol, NonAsciiKeysAreRefusedAtSetUp) {
    // No keychain is set in this environment.
    data_controller::environment env;
    env.queue = &queue;
    env.http = &http;
    env.base_url = svc.base_url();
    data_controller other(env);
    // Once the key is refused, actions return false and send nothing.
    EXPECT_FALSE(other.init_app_id(k_app_id, "schlüssel", "1.0"));
    outcome o;
    EXPECT_FALSE(other.auth_access_token("t", "o", capture(o)));
    EXPECT_TRUE(svc.requests().empty());
}

}  // namespace
