// The analytics client against the fake analytics service on 127.0.0.1: the
// report bodies (Base64 JSON with "time" and "secret"), the start-up,
// custom-event, foreground-time and script-error paths, which answers become
// the machine key (one split over two writes too), how custom parameters
// are overwritten and removed, script errors batched behind a report in
// flight, and the foreground time carried to the next run through the
// preferences file. Time is the main queue's hand-moved clock, so delays and
// foreground intervals are exact without sleeping.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/zor_service_http.h"
#include "platform/zor_service_log.h"
#include "platform/zor_main_queue.h"
#include "platform/zor_prefs.h"
#include "../analytics/fake_analytics_service.h"
#include "services/tellum/tellum.h"
#include "platform/zor_keychain_handler.h"
#include "testkit.h"
#include "shell/zor_kchain_implement_ios.h"

namespace {

using json = nlohmann::ordered_json;
using fake_analytics::answer;
using fake_analytics::report;

const char k_app_id[] = "1234567890123456";
const char k_secret[] = "0123456789abcdef0123456789abcdef";
const int64_t k_wall = 1700000000123;
const uint64_t k_boot = 1699990000000;

// The device table the tests hand the client: no "idfa" (and never "mac").
json device_table() {
    return json{{"app_build", "7"},           {"app_bundle_id", "org.vantrel.test"}, {"app_version", "1.2"},
                {"idfv", "A1B2"},             {"lanuage", "en"},                     {"model", "x86_64"},
                {"network", "wifi"},          {"ram_total", "1024"},                 {"system_name", "Linux"},
                {"system_version", "6.1.0"},  {"platform", "x86_64"}};
}

// A port on 127.0.0.1 where nothing listens.
int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

class ReporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        zor_keychain_handler::set_shared_store(keys.get());
        acct_log_set_sink([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mlog);
            log.push_back(line);
        });
        tellum_crash_hook hook;
        hook.start = [this](const std::map<std::string, std::string>& p) { crash_started.push_back(p); };
        hook.set_parameter = [this](const std::string& k, const std::string& v) { crash_set.push_back(k + "=" + v); };
        tellum_set_crash_hook(hook);
    }
    void TearDown() override {
        client.reset();
        tellum_set_crash_hook(tellum_crash_hook());
        zor_keychain_handler::set_shared_store(nullptr);
        acct_log_set_sink(acct_log_sink());
        // Nothing the client logged carries the secret or a report body.
        for (const std::string& line : log) {
            EXPECT_EQ(line.find(k_secret), std::string::npos) << line;
            for (const report& r : svc.reports())
                EXPECT_EQ(line.find(r.raw.substr(0, 24)), std::string::npos) << line;
        }
    }

    tellum::environment env(const std::string& url) {
        tellum::environment e;
        e.queue = &queue;
        e.http = &http;
        e.prefs = prefs.get();
        e.base_url = url;
        e.timeout_ms = 60000;
        e.wall_ms = [] { return k_wall; };
        e.device_info = [] { return device_table(); };
        e.boot_time = [](uint64_t& ms) {
            ms = k_boot;
            return true;
        };
        return e;
    }
    void make(const std::string& url, bool multitasking = true) {
        tellum::environment e = env(url);
        e.multitasking = multitasking;
        client.reset(new tellum(e));
        client->set_debug_log(true);
    }
    void make() { make(svc.base_url()); }

    // Runs the main queue until done holds (60 s at most).
    bool pump_until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        for (;;) {
            queue.run_pending();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Starts the client, lets the start-up report go and waits for its answer.
    void start_and_answer() {
        const int before = client->answers();
        client->initialize(k_app_id, k_secret);
        now += 100;
        ASSERT_TRUE(pump_until([&] { return client->answers() > before; }));
    }
    // Opens the reporter's "process" again on the same prefs file and keychain.
    void next_run() {
        client.reset();
        prefs.reset(new acct_prefs(dir.file("preferences.json")));
        make();
    }
    bool logged(const std::string& piece) {
        std::lock_guard<std::mutex> lock(mlog);
        for (const std::string& l : log)
            if (l.find(piece) != std::string::npos) return true;
        return false;
    }
    std::string stored_key() {
        std::string v;
        zor_keychain_handler::share_handler()->load_keychain_value(tellum_machine_key, v);
        return v;
    }

    vtest::temp_dir dir;
    fake_analytics::service svc;
    std::unique_ptr<zor_kchain_implement_ios> keys{
        new zor_kchain_implement_ios("vantrel-test", dir.path() + "/keychain", false)};
    std::unique_ptr<acct_prefs> prefs{new acct_prefs(dir.path() + "/preferences.json")};
    int64_t now = 5000;
    acct_main_queue queue{nullptr, [this] { return now; }};
    acct_http_transport http;  // after the queue: its worker stops first
    std::unique_ptr<tellum> client;
    std::mutex mlog;
    std::vector<std::string> log;
    std::vector<std::map<std::string, std::string>> crash_started;
    std::vector<std::string> crash_set;
};

TEST_F(ReporterTest, StartUpReportCarriesTheDeviceTableAndIssuesTheKey) {
    svc.set_answer(tellum::open_path, answer{200, {"mk_0042"}});
    make();
    client->initialize(k_app_id, k_secret);
    // The crash reporter starts at once, before any key is known.
    ASSERT_EQ(crash_started.size(), 1u);
    EXPECT_EQ(crash_started[0], (std::map<std::string, std::string>{{"appid", k_app_id},
                                                                     {"app_build", "7"},
                                                                     {"app_version", "1.2"},
                                                                     {"model", "x86_64"},
                                                                     {"system_name", "Linux"},
                                                                     {"system_version", "6.1.0"}}));
    // The start-up steps wait 100 ms.
    now += 99;
    queue.run_pending();
    EXPECT_EQ(svc.count(), 0u);
    now += 1;
    ASSERT_TRUE(pump_until([&] { return client->answers() == 1; }));

    const std::vector<report> opens = svc.reports_to(tellum::open_path);
    ASSERT_EQ(opens.size(), 1u);
    const report& r = opens[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.content_type, "application/x-www-form-urlencoded");
    ASSERT_TRUE(r.valid) << r.raw;
    EXPECT_EQ(r.raw.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    json expected = device_table();
    expected["appid"] = k_app_id;
    expected["type"] = "DeviceStart";
    expected["startup_time"] = std::to_string(k_boot);
    expected["time"] = std::to_string(k_wall);
    expected["secret"] = k_secret;
    EXPECT_EQ(r.body, expected);  // no "key", "channel" or "online_time" yet
    // The answer became the machine key, in the keychain and the crash reports.
    EXPECT_EQ(client->machine_key(), "mk_0042");
    EXPECT_EQ(stored_key(), "mk_0042");
    EXPECT_EQ(crash_set, (std::vector<std::string>{"key=mk_0042"}));
    EXPECT_TRUE(client->in_foreground());
    EXPECT_TRUE(logged("tellum: initialize connection start"));
    EXPECT_TRUE(logged("statusCode:200"));

    // The next run loads the key and sends it, with the channel it was given.
    svc.set_answer(tellum::open_path, answer{200, {"mk_0042"}});
    crash_set.clear();
    next_run();
    client->initialize(k_app_id, k_secret, std::string("store7"));
    now += 100;
    ASSERT_TRUE(pump_until([&] { return client->answers() == 1; }));
    const report again = svc.reports_to(tellum::open_path).back();
    EXPECT_EQ(again.body.value("key", ""), "mk_0042");
    EXPECT_EQ(again.body.value("channel", ""), "store7");
    // Loaded once; the same key answered again changes nothing.
    EXPECT_EQ(crash_set, (std::vector<std::string>{"key=mk_0042"}));
}

TEST_F(ReporterTest, KeyAcceptanceJudgesTheWholeAnswer) {
    struct key_case {
        const char* name;
        int status;
        std::vector<std::string> pieces;
        std::string stored;  // in the keychain before the start
        std::string expected;
    };
    const std::string long_key(257, 'k');
    const key_case cases[] = {
        {"letters digits underscore", 200, {"Ab_09"}, "", "Ab_09"},
        {"split over two writes", 200, {"key_pa", "rt_two"}, "", "key_part_two"},
        {"split with a bad tail", 200, {"key_pa", "rt-two"}, "", ""},
        {"letters of other scripts", 200, {"\xd0\x9a\xd0\xbb\xd1\x8e\xd1\x87_7"}, "", "\xd0\x9a\xd0\xbb\xd1\x8e\xd1\x87_7"},
        {"hyphen", 200, {"ab-cd"}, "", ""},
        {"space", 200, {"ab cd"}, "", ""},
        {"trailing line break", 200, {"abcd\n"}, "", ""},
        {"malformed UTF-8", 200, {"ab\xff"}, "", ""},
        {"longer than the keychain keeps", 200, {long_key}, "", ""},
        {"status 500", 500, {"good_key"}, "", ""},
        {"status 201", 201, {"good_key"}, "", ""},
        {"empty answer keeps the stored key", 200, {""}, "old_key", "old_key"},
        {"bad answer keeps the stored key", 200, {"new key"}, "old_key", "old_key"},
        {"new key replaces the stored one", 200, {"new_key"}, "old_key", "new_key"},
    };
    for (const key_case& c : cases) {
        SCOPED_TRACE(c.name);
        zor_keychain_handler::share_handler()->delete_keychain(tellum_machine_key);
        if (!c.stored.empty()) {
            ASSERT_TRUE(zor_keychain_handler::share_handler()->save_keychain_value(tellum_machine_key, c.stored));
        }
        svc.set_answer(tellum::open_path, answer{c.status, c.pieces});
        make();
        start_and_answer();
        EXPECT_EQ(client->machine_key(), c.expected);
        EXPECT_EQ(stored_key(), c.expected);
    }
}

TEST_F(ReporterTest, CustomEventsWaitForTheKeyAndOverwriteReservedParameters) {
    make();
    svc.set_answer(tellum::open_path, answer{500, {"nope"}});
    // Before the start-up answer there is no key: the event is dropped.
    EXPECT_FALSE(client->on_event("early", json{{"lv", 1}}));
    start_and_answer();
    EXPECT_FALSE(client->on_event("still_no_key", json{{"lv", 1}}));
    EXPECT_TRUE(svc.reports_to(tellum::custom_path).empty());

    svc.set_answer(tellum::open_path, answer{200, {"mk_77"}});
    make();
    start_and_answer();
    ASSERT_EQ(client->machine_key(), "mk_77");
    EXPECT_FALSE(client->on_event("", json{{"lv", 1}}));  // no name
    const json params = {{"lv", 3},         {"time", "1"},          {"secret", "mine"},
                         {"type", "other"}, {"appid", "x"},         {"key", "forged"},
                         {"model", "fake"}, {"idfa", "0000"},       {"mac", "00:11:22:33:44:55"},
                         {"system_name", "Plan9"}, {"extra", {1, 2}}};
    ASSERT_TRUE(client->on_event("level_up", params));
    ASSERT_TRUE(pump_until([&] { return client->answers() == 2; }));
    const std::vector<report> custom = svc.reports_to(tellum::custom_path);
    ASSERT_EQ(custom.size(), 1u);
    const json& b = custom[0].body;
    EXPECT_EQ(b["lv"], 3);
    EXPECT_EQ(b["extra"], json({1, 2}));
    EXPECT_EQ(b["time"], std::to_string(k_wall));
    EXPECT_EQ(b["secret"], k_secret);
    EXPECT_EQ(b["type"], "level_up");
    EXPECT_EQ(b["appid"], k_app_id);
    EXPECT_EQ(b["key"], "mk_77");
    EXPECT_EQ(b["model"], "x86_64");
    EXPECT_EQ(b["system_name"], "Linux");
    EXPECT_EQ(b["system_version"], "6.1.0");
    EXPECT_EQ(b["app_build"], "7");
    EXPECT_EQ(b["app_version"], "1.2");
    EXPECT_FALSE(b.contains("idfa"));  // the table has none
    EXPECT_FALSE(b.contains("mac"));   // never
    EXPECT_FALSE(b.contains("ram_total"));  // only the listed device fields
}

TEST_F(ReporterTest, ForegroundTimeReportsAtEachPause) {
    svc.set_answer(tellum::open_path, answer{200, {"mk_fg"}});
    make();
    // Without a key a pause changes nothing and sends nothing.
    client->resume();
    now += 5000;
    client->pause();
    EXPECT_TRUE(prefs->get(tellum::saved_time_key).is_null());
    start_and_answer();  // the start-up steps resume the foreground timer
    now += 90000;
    client->pause();
    EXPECT_FALSE(client->in_foreground());
    EXPECT_NE(client->background_task(), tellum::invalid_background_task);
    ASSERT_TRUE(pump_until([&] { return client->answers() == 2; }));
    queue.run_pending();  // the background task ends on the main queue after the answer
    EXPECT_EQ(client->background_task(), tellum::invalid_background_task);
    // A second pause without a resume counts nothing twice.
    client->pause();
    ASSERT_TRUE(pump_until([&] { return client->answers() == 3; }));
    client->resume();
    now += 30000;
    client->pause();
    ASSERT_TRUE(pump_until([&] { return client->answers() == 4; }));

    const std::vector<report> mins = svc.reports_to(tellum::app_min_path);
    ASSERT_EQ(mins.size(), 3u);
    const char* const intervals[] = {"90000", "0", "30000"};
    const char* const totals[] = {"90000", "90000", "120000"};
    for (size_t i = 0; i < mins.size(); ++i) {
        SCOPED_TRACE(i);
        const json& b = mins[i].body;
        EXPECT_EQ(b["type"], "AppMin");
        EXPECT_EQ(b["key"], "mk_fg");
        EXPECT_EQ(b["appid"], k_app_id);
        EXPECT_EQ(b["secret"], k_secret);
        EXPECT_EQ(b["interval_time"], intervals[i]);
        EXPECT_EQ(b["online_time"], totals[i]);
    }
    EXPECT_EQ(prefs->get(tellum::saved_time_key).get<double>(), 120000.0);

    // Without multitasking the time is still saved, but nothing is sent.
    next_run();
    make(svc.base_url(), false);
    svc.set_answer(tellum::open_path, answer{200, {"mk_fg"}});
    start_and_answer();
    now += 1000;
    client->pause();
    EXPECT_EQ(client->background_task(), tellum::invalid_background_task);
    EXPECT_EQ(client->online_ms(), 1000);
    // The start-up answer (200) took the earlier 120000, so only this run's time is saved.
    EXPECT_EQ(prefs->get(tellum::saved_time_key).get<double>(), 1000.0);
    EXPECT_EQ(svc.reports_to(tellum::app_min_path).size(), 3u);
}

TEST_F(ReporterTest, OnlineTimeCrossesRunsUntilTheServiceTookIt) {
    svc.set_answer(tellum::open_path, answer{200, {"mk_run"}});
    // Run 1: 90 s in the foreground.
    make();
    start_and_answer();
    now += 90000;
    client->pause();
    ASSERT_TRUE(pump_until([&] { return client->answers() == 2; }));

    // Run 2: reports them; the service fails (500), so they stay saved, and
    // this run adds 10 s of its own.
    next_run();
    svc.set_answer(tellum::open_path, answer{500, {""}});
    start_and_answer();
    EXPECT_EQ(svc.reports_to(tellum::open_path).back().body.value("online_time", ""), "90000");
    now += 10000;
    client->pause();
    ASSERT_TRUE(pump_until([&] { return client->answers() == 2; }));
    EXPECT_EQ(prefs->get(tellum::saved_time_key).get<double>(), 100000.0);

    // Run 3: sends both runs' time; a 200 clears it.
    next_run();
    svc.set_answer(tellum::open_path, answer{200, {"mk_run"}});
    start_and_answer();
    EXPECT_EQ(svc.reports_to(tellum::open_path).back().body.value("online_time", ""), "100000");
    EXPECT_EQ(prefs->get(tellum::saved_time_key).get<double>(), 0.0);

    // Run 4: nothing to carry, so no "online_time" at all.
    next_run();
    start_and_answer();
    EXPECT_FALSE(svc.reports_to(tellum::open_path).back().body.contains("online_time"));
}

TEST_F(ReporterTest, ScriptErrorsBatchBehindTheReportInFlight) {
    make();
    start_and_answer();  // an empty answer: errors need no key
    svc.set_answer(tellum::luaerror_path, answer{200, {"ok"}, true});
    client->on_script_error("", 1);  // no text: nothing
    client->on_script_error("first: boom", 10);
    ASSERT_TRUE(client->error_report_in_flight());
    ASSERT_TRUE(pump_until([&] { return svc.reports_to(tellum::luaerror_path).size() == 1; }));
    client->on_script_error("second", 20);
    client->on_script_error("third", 30);
    EXPECT_EQ(client->queued_errors(), 2u);
    svc.let_go();
    ASSERT_TRUE(pump_until([&] { return client->answers() == 2; }));
    EXPECT_FALSE(client->error_report_in_flight());
    // The queue goes 100 ms after the answer, in one report.
    now += 99;
    queue.run_pending();
    EXPECT_EQ(client->queued_errors(), 2u);
    now += 1;
    queue.run_pending();
    EXPECT_EQ(client->queued_errors(), 0u);
    ASSERT_TRUE(pump_until([&] { return client->answers() == 3; }));

    const std::vector<report> errs = svc.reports_to(tellum::luaerror_path);
    ASSERT_EQ(errs.size(), 2u);
    EXPECT_EQ(errs[0].body["data"], json::parse(R"([{"info":"first: boom","time":10}])"));
    EXPECT_EQ(errs[1].body["data"], json::parse(R"([{"info":"second","time":20},{"info":"third","time":30}])"));
    for (const report& r : errs) {
        EXPECT_EQ(r.body["appid"], k_app_id);
        EXPECT_EQ(r.body["secret"], k_secret);
        EXPECT_EQ(r.body["time"], std::to_string(k_wall));
        EXPECT_FALSE(r.body.contains("key"));  // none known yet
        EXPECT_EQ(r.body["model"], "x86_64");
        EXPECT_FALSE(r.body.contains("mac"));
    }
}

TEST_F(ReporterTest, FailedErrorReportClearsTheMarkerAndTheQueueIsBounded) {
    make("http://127.0.0.1:" + std::to_string(closed_port()));
    start_and_answer();  // fails: nothing listens
    EXPECT_TRUE(logged("connection error:"));
    client->on_script_error("lost", 1);
    ASSERT_TRUE(client->error_report_in_flight());
    for (int i = 0; i < 60; ++i) client->on_script_error("queued " + std::to_string(i), i);
    EXPECT_EQ(client->queued_errors(), tellum::max_queued_errors);
    ASSERT_TRUE(pump_until([&] { return client->answers() == 2; }));
    EXPECT_TRUE(logged("connection error:"));
    // The marker is clear again, and the queue goes 100 ms later (to fail too).
    EXPECT_FALSE(client->error_report_in_flight());
    now += 100;
    queue.run_pending();
    EXPECT_EQ(client->queued_errors(), 0u);
    EXPECT_TRUE(client->error_report_in_flight());
    ASSERT_TRUE(pump_until([&] { return client->answers() == 3; }));
    EXPECT_FALSE(client->error_report_in_flight());
    // Later errors go out at once again instead of queueing for ever.
    client->on_script_error("after", 2);
    EXPECT_EQ(client->queued_errors(), 0u);
    EXPECT_TRUE(client->error_report_in_flight());
    ASSERT_TRUE(pump_until([&] { return client->answers() == 4; }));
}

TEST_F(ReporterTest, NothingIsSentWithoutAnAllowedServiceUrl) {
    const std::string urls[] = {"", "http://198.51.100.7", "ftp://127.0.0.1"};
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        make(url);
        client->initialize(k_app_id, k_secret);
        now += 100;
        queue.run_pending();
        client->on_script_error("x", 1);
        EXPECT_FALSE(client->error_report_in_flight());
    }
    EXPECT_EQ(svc.count(), 0u);
    // Nor without both the id and the secret.
    crash_started.clear();
    make();
    client->initialize(k_app_id, "");
    client->initialize("", k_secret);
    EXPECT_FALSE(client->started());
    now += 1000;
    queue.run_pending();
    EXPECT_TRUE(crash_started.empty());
    EXPECT_EQ(svc.count(), 0u);
}

TEST_F(ReporterTest, DebugLinesOnlyWhenTheDebugLogIsOn) {
    svc.set_answer(tellum::open_path, answer{200, {"mk_quiet"}});
    make();
    client->set_debug_log(false);
    start_and_answer();
    EXPECT_EQ(client->machine_key(), "mk_quiet");
    {
        std::lock_guard<std::mutex> lock(mlog);
        EXPECT_TRUE(log.empty()) << log.front();
    }
    client->set_debug_log(true);
    ASSERT_TRUE(client->on_event("e", json::object()));
    ASSERT_TRUE(pump_until([&] { return client->answers() == 2; }));
    std::lock_guard<std::mutex> lock(mlog);
    ASSERT_FALSE(log.empty());
    for (const std::string& line : log)
        EXPECT_TRUE(line.rfind("tellum: ", 0) == 0 || line.rfind("statusCode:", 0) == 0) << line;
}

// A service that holds every report: past the waiting bound the oldest
// reports are dropped, each ending as a failed transfer. The lines telling
// of it are debug lines, written only while the debug log is on (off in a
// release build), so a silent service cannot flood standard error.
TEST_F(ReporterTest, DroppedReportsAreLoggedOnlyWithTheDebugLog) {
    const size_t dropped = 3, sent = tellum::max_in_flight + tellum::max_waiting_reports + dropped;
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "debug log on" : "debug log off");
        svc.set_answer(tellum::open_path, answer{200, {"mk_held"}});
        make();
        start_and_answer();
        ASSERT_EQ(client->machine_key(), "mk_held");
        svc.set_answer(tellum::custom_path, answer{200, {"ok"}, true});
        client->set_debug_log(debug);
        {
            std::lock_guard<std::mutex> lock(mlog);
            log.clear();
        }
        const int before = client->answers();
        for (size_t i = 0; i < sent; ++i) ASSERT_TRUE(client->on_event("e", json::object()));
        ASSERT_TRUE(pump_until([&] { return client->answers() == before + int(dropped); }));
        {
            std::lock_guard<std::mutex> lock(mlog);
            if (!debug) {
                EXPECT_TRUE(log.empty()) << log.size() << " lines, the first: " << log.front();
            }
            size_t drops = 0;
            for (const std::string& line : log) {
                EXPECT_TRUE(line.rfind("tellum: ", 0) == 0 || line.rfind("statusCode:", 0) == 0) << line;
                drops += line.find("report(s) dropped so far") != std::string::npos;
            }
            EXPECT_EQ(drops, debug ? dropped : 0u);
        }
        svc.let_go();
        ASSERT_TRUE(pump_until([&] { return client->answers() == before + int(sent); }));
    }
}

}  // namespace
