// The Linux layer under the account and analytics clients: the main queue on
// the shell's run loop and on a hand-moved clock, the preferences file, the
// settings table, the device probes and the libcurl transport against
// servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <httplib.h>
#include <sys/stat.h>

#include <locale.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <vector>
#include <chrono>
#include <thread>

#include "engine/core/zor_json.h"
#include "platform/zor_device_table.h"
#include "platform/zor_device_probe.h"
#include "platform/zor_service_http.h"
#include "platform/zor_service_log.h"
#include "platform/zor_main_queue.h"
#include "platform/zor_prefs.h"
#include "platform/zor_service_settings.h"
#include "loopback.h"
#include "small_disk.h"
#include "testkit.h"
#include "host/vh_runloop.h"
#include "loopback_http.h"

namespace {

// Checks done() before each turn of the loop, so an already-true condition returns at once. Past
// 90 seconds it returns false, and the caller's ASSERT then reports the failure instead of the
// test hanging.
bool run_until(vh_runloop& loop, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        loop.run_once(50);
    }
    return true;
}

// Task 1 is posted from this thread and tasks 2 to 4 from a worker. They must still run in posting
// order, and all of them on the thread that turns the loop; off_main counts any that do not.
TEST(MainQueue, PostedWorkRunsOnTheLoopInOrderFromAnyThread) {
    vh_runloop loop;
    acct_main_queue queue(&loop);
    std::vector<int> order;
    const std::thread::id main_id = std::this_thread::get_id();
    std::atomic<int> off_main{0};
    queue.post([&] { order.push_back(1); });
    std::thread worker([&] {
        for (int i = 2; i <= 4; ++i)
            queue.post([&, i] {
                order.push_back(i);
                if (std::this_thread::get_id() != main_id) ++off_main;
            });
    });
    // Joining before the loop turns means all four tasks are queued before any of them runs.
    worker.join();
    ASSERT_TRUE(run_until(loop, [&] { return order.size() == 4; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(off_main.load(), 0);
}

TEST(MainQueue, DelaysAndTimersFollowTheInjectedClock) {
    int64_t now = 1000;
    // With no loop, the test drives the queue itself through run_pending() and moves time by
    // changing now. The delayed task is due at 1100 and the timer first at 1040.
    acct_main_queue queue(nullptr, [&now] { return now; });
    std::vector<std::string> log;
    queue.post_after(100, [&] { log.push_back("once"); });
    const int timer = queue.add_timer(40, [&] { log.push_back("tick"); });
    // Nothing is due at 1000, and next_due_in_ms() reports the nearer deadline, the timer's 40.
    EXPECT_EQ(queue.run_pending(), 0);
    EXPECT_EQ(queue.next_due_in_ms(), 40);
    now += 39;
    EXPECT_EQ(queue.run_pending(), 0);
    now += 1;  // 40
    // At 1040 the timer fires once. run_pending() returns how many tasks it ran.
    EXPECT_EQ(queue.run_pending(), 1);
    now += 40;  // 80
    // At 1080 the timer's second tick fires, and the next one falls due at 1120.
    queue.run_pending();
    now += 20;  // 100: the delayed task; the timer is not due until 120
    queue.run_pending();
    EXPECT_EQ(log, (std::vector<std::string>{"tick", "tick", "once"}));
    // Ticks missed while nothing ran fold into one.
    now += 500;
    // At 1600 the ticks due from 1120 through 1600 have all been missed. They run as a single
    // call, not one per period.
    EXPECT_EQ(queue.run_pending(), 1);
    queue.cancel_timer(timer);
    now += 1000;
    // After cancel_timer nothing is left, so 1000 more milliseconds run nothing, and the log stays
    // at tick, tick, once, tick.
    EXPECT_EQ(queue.run_pending(), 0);
    EXPECT_EQ(log.size(), 4u);
}

// With a real loop, the queue must wake the loop when delayed work falls due. Otherwise run_until
// would spin until its deadline. The 5 ms timer must then tick at least three times.
TEST(MainQueue, RunLoopWakesForDelayedWork) {
    vh_runloop loop;
    acct_main_queue queue(&loop);
    bool ran = false;
    queue.post_after(10, [&] { ran = true; });
    ASSERT_TRUE(run_until(loop, [&] { return ran; }));
    int ticks = 0;
    const int id = queue.add_timer(5, [&] { ++ticks; });
    ASSERT_TRUE(run_until(loop, [&] { return ticks >= 3; }));
    queue.cancel_timer(id);
}

// The queue is destroyed while its task is still pending. Turning the loop that outlives it must
// not run that task.
TEST(MainQueue, AQueueThatIsGoneRunsNothing) {
    vh_runloop loop;
    bool ran = false;
    {
        acct_main_queue queue(&loop);
        queue.post([&] { ran = true; });
    }
    loop.run_once(0);
    EXPECT_FALSE(ran);
}

// set and remove report success, and a fresh instance on the same path must see their results. The
// removed key reads back as null.
TEST(Preferences, WrittenWholeAndReadBack) {
    vtest::temp_dir dir;
    const std::string path = dir.file("data/vantrel/preferences.json");
    {
        acct_prefs prefs(path);
        EXPECT_TRUE(prefs.set("last_account", "alice"));
        EXPECT_TRUE(prefs.set("accounts", nlohmann::json::array({"alice", "bob"})));
        EXPECT_TRUE(prefs.set("online_ms", 1234));
        EXPECT_TRUE(prefs.remove("online_ms"));
    }
    acct_prefs again(path);
    EXPECT_EQ(again.get_string("last_account"), "alice");
    EXPECT_EQ(again.get("accounts"), nlohmann::json::array({"alice", "bob"}));
    EXPECT_TRUE(again.get("online_ms").is_null());
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the owner may read and write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary file is left beside it: only its lock file.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("data/vantrel")))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // Sorted so the listing compares independently of directory order.
    EXPECT_EQ(names, (std::vector<std::string>{".~lock.preferences.json", "preferences.json"}));
}

// On a full small disk (args[0]): the set fails and the file stays as it was.
VTEST_CHILD_WORK(prefs_on_a_full_disk) {
    const std::string& disk = args.at(0);
    const std::string path = disk + "/preferences.json";
    acct_prefs prefs(path);
    if (!prefs.set("kept", "yes")) return 10;
    const std::string before = vtest::read_file(path);
    if (!vtest::fill_disk(disk)) return 11;
    if (prefs.set("big", std::string(16384, 'x'))) return 12;  // reported, not swallowed
    if (vtest::read_file(path) != before) return 13;
    // A new instance re-reads the file, proving the earlier value is still on disk.
    if (acct_prefs(path).get_string("kept") != "yes") return 14;
    return 0;
}

TEST(Preferences, AFullDiskKeepsTheLastGoodFileAndTheSetFails) {
    // An rc of 77 is taken to mean no small file system could be mounted. Any other rc is the
    // child's own result and must be 0.
    const int rc = vtest::in_small_disk(64, "prefs_on_a_full_disk");
    ASSERT_NE(rc, 77) << "no small file system could be mounted here";
    EXPECT_EQ(rc, 0);
}

// Opens the preferences file args[0] once, then sets the keys args[1]0 to
// args[1]39 one by one.
VTEST_CHILD_WORK(prefs_writer) {
    // Each child holds one instance across all 40 sets. The test therefore needs every set to keep
    // keys the other program wrote in the meantime.
    acct_prefs prefs(args.at(0));
    for (int i = 0; i < 40; ++i)
        if (!prefs.set(args.at(1) + std::to_string(i), i)) return 1;
    return 0;
}

TEST(Preferences, TwoProgramsSharingTheFileLoseNeithersKeys) {
    vtest::temp_dir dir;
    const std::string path = dir.file("preferences.json");
    // Both writers run at the same time on one file. After both exit, all 80 keys must be there.
    const int a = vtest::spawn_child("prefs_writer", {path, "a"}), b = vtest::spawn_child("prefs_writer", {path, "b"});
    EXPECT_EQ(vtest::wait_child(a), 0);
    EXPECT_EQ(vtest::wait_child(b), 0);
    acct_prefs after(path);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(after.get("a" + std::to_string(i)), i);
        EXPECT_EQ(after.get("b" + std::to_string(i)), i);
    }
}

TEST(Preferences, ADeeplyNestedFileIsMovedAsideBeforeAnyValueIsBuilt) {
    vtest::temp_dir dir;
    const std::string path = dir.file("preferences.json");
    // 200000 levels of nesting. The file must be moved aside intact before any value is built from
    // it.
    const std::string deep = "{\"saved\":" + std::string(200000, '[') + std::string(200000, ']') + "}";
    vtest::write_file(path, deep);
    // Swaps in a sink that drops lines while the damaged file is loaded, then restores the
    // previous sink.
    acct_log_sink old = acct_log_set_sink([](const std::string&) {});
    acct_prefs prefs(path);
    acct_log_set_sink(old);
    EXPECT_TRUE(prefs.get("saved").is_null());
    EXPECT_EQ(vtest::read_file(path + ".bad"), deep);
    // After the move, the path is free, so a normal save works and a fresh instance reads it.
    EXPECT_TRUE(prefs.set("k", "v"));
    EXPECT_EQ(acct_prefs(path).get_string("k"), "v");
}

// Preferences are small: a file past their own bound (4 MB) is refused even
// when the JSON reader's larger general cap would take it.
TEST(Preferences, AFileOverItsBoundIsMovedAsideThoughTheParserWouldTakeIt) {
    vtest::temp_dir dir;
    const std::string path = dir.file("preferences.json");
    // A 5 MiB value exceeds the preferences bound, while the ASSERT confirms it is still under the
    // JSON reader's own cap.
    const std::string big = "{\"saved\":\"" + std::string(size_t(5) << 20, 'x') + "\"}";
    ASSERT_LT(big.size(), zor_json_max_bytes);
    vtest::write_file(path, big);
    acct_log_sink old = acct_log_set_sink([](const std::string&) {});
    acct_prefs prefs(path);
    acct_log_set_sink(old);
    EXPECT_TRUE(prefs.get("saved").is_null());
    EXPECT_EQ(vtest::read_file(path + ".bad").size(), big.size());
}

// Truncated JSON must produce exactly one log line and be kept byte for byte in ".bad". The
// instance starts empty but still saves.
TEST(Preferences, DamagedFileIsMovedAsideNotLost) {
    vtest::temp_dir dir;
    const std::string path = dir.file("preferences.json");
    vtest::write_file(path, "{\"half\": ");
    std::vector<std::string> said;
    acct_log_sink old = acct_log_set_sink([&said](const std::string& line) { said.push_back(line); });
    acct_prefs prefs(path);
    acct_log_set_sink(old);
    EXPECT_EQ(said, std::vector<std::string>{"preferences file was damaged; moved aside"});
    EXPECT_TRUE(prefs.get("half").is_null());
    EXPECT_EQ(vtest::read_file(path + ".bad"), "{\"half\": ");
    EXPECT_TRUE(prefs.set("k", "v"));
    EXPECT_EQ(acct_prefs(path).get_string("k"), "v");
}

// A file that cannot be there (its folder is missing, or a path through a
// regular file no folder can be made at) is no damaged file: nothing is said
// to be moved aside, and a save answers false.
TEST(Preferences, AFileWithNoFolderToBeInIsNotSaidToBeMovedAside) {
    vtest::temp_dir dir;
    vtest::write_file(dir.file("file"), "");
    // The paths cover a missing folder, a folder position taken by a regular file, and a deeper
    // path through that same file.
    for (const std::string& path : {dir.file("none/preferences.json"), dir.file("file/preferences.json"),
                                    dir.file("file/data/preferences.json")}) {
        std::vector<std::string> said;
        acct_log_sink old = acct_log_set_sink([&said](const std::string& line) { said.push_back(line); });
        acct_prefs prefs(path);
        acct_log_set_sink(old);
        EXPECT_TRUE(said.empty()) << path << ": " << (said.empty() ? "" : said[0]);
        EXPECT_TRUE(prefs.get("k").is_null()) << path;
    }
    std::vector<std::string> said;
    acct_log_sink old = acct_log_set_sink([&said](const std::string& line) { said.push_back(line); });
    acct_prefs prefs(dir.file("file/data/preferences.json"));
    EXPECT_FALSE(prefs.set("k", "v"));
    acct_log_set_sink(old);
    for (const std::string& line : said) EXPECT_EQ(line.find("moved aside"), std::string::npos) << line;
    // The failed save must leave the regular file as it was: still empty.
    EXPECT_EQ(vtest::read_file(dir.file("file")), "");
}

TEST(Settings, PropertiesEnvironmentAndTheLoopbackRule) {
    vtest::temp_dir dir;
    // Spaces around '=' and a '#' comment line must both be accepted by acct_read_properties.
    vtest::write_file(dir.file("app.properties"),
                      "# services\n"
                      "AccountServiceURL = https://acct.example.net/api\n"
                      "AnalyticsServiceURL=http://stats.example.net/\n"
                      "ResourceHostURL=http://127.0.0.1:8000/res/\n"
                      "ShopWebURL=http://[::1]:9/shop\n"
                      "StrategyWebURL=http://localhost/s\n"
                      "CrashUploadURL=ftp://crash.example.net/\n"
                      "AccountTimeout=7.5\n");
    const acct_properties props = acct_read_properties(dir.file("app.properties"));
    acct_log_sink old = acct_log_set_sink([](const std::string&) {});
    const acct_settings s = acct_settings::load(props, {});
    EXPECT_EQ(s.account_url, "https://acct.example.net/api/");  // ends in "/"
    EXPECT_EQ(s.analytics_url, "");                             // plain http to another host
    EXPECT_EQ(s.resource_host_url, "http://127.0.0.1:8000/res/");
    EXPECT_EQ(s.shop_web_url, "http://[::1]:9/shop");
    EXPECT_EQ(s.strategy_web_url, "http://localhost/s");
    EXPECT_EQ(s.crash_upload_url, "");
    EXPECT_EQ(s.usercenter_web_url, "");
    EXPECT_EQ(s.timeout_ms, 7500);
    // The environment wins.
    const acct_settings e = acct_settings::load(props, {{"VANTREL_ACCOUNT_URL", "http://127.0.0.1:5/a/"},
                                                        {"VANTREL_ANALYTICS_URL", "https://stats.example.net/"},
                                                        {"VANTREL_ACCOUNT_TIMEOUT", "soon"}});
    acct_log_set_sink(old);
    EXPECT_EQ(e.account_url, "http://127.0.0.1:5/a/");
    EXPECT_EQ(e.analytics_url, "https://stats.example.net/");
    // A timeout that is not a number falls back to 20000 ms, the same as when nothing sets it at
    // all.
    EXPECT_EQ(e.timeout_ms, 20000);  // not a number: the default
    EXPECT_EQ(acct_settings::load({}, {}).timeout_ms, 20000);
}

TEST(Settings, UrlRule) {
    const struct {
        const char* url;
        bool ok;
    } cases[] = {
        {"https://example.net/", true},       {"HTTPS://example.net", true},
        {"http://127.0.0.1/", true},          {"http://localhost:8080/x", true},
        {"http://[::1]:80/", true},           {"http://example.net/", false},
        {"http://127.0.0.2/", false},         {"http://localhost.example.net/", false},
        {"http://127.0.0.1@evil.net/", false}, {"file:///etc/passwd", false},
        {"https://", false},                  {"https://a b/", false},
        {"", false},                          {"https://exa\nmple.net/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(acct_url_allowed(c.url), c.ok) << c.url;
}

// Each probe takes the file or folder to read, so the test writes its own content and checks the
// parsing.
TEST(DeviceProbes, ReadFromFixtureFiles) {
    vtest::temp_dir dir;
    vtest::write_file(dir.file("meminfo"), "MemTotal:       16384 kB\nMemFree:  100 kB\nMemAvailable:    8192 kB\n");
    int64_t total = 0, avail = 0;
    ASSERT_TRUE(acct_probe::memory(total, avail, dir.file("meminfo")));
    // Values are in kB and multiplied by 1024. MemAvailable is reported, not MemFree.
    EXPECT_EQ(total, 16384 * 1024);
    EXPECT_EQ(avail, 8192 * 1024);
    EXPECT_FALSE(acct_probe::memory(total, avail, dir.file("none")));

    vtest::write_file(dir.file("route"),
                      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n"
                      "docker0\t0000FEA9\t00000000\t0001\t0\t0\t0\t0000FFFF\n"
                      "wlp2s0\t00000000\t0100A8C0\t0003\t0\t0\t600\t00000000\n");
    // The default route is the row whose Destination is 00000000. The docker0 row has another
    // destination, so wlp2s0 is chosen.
    EXPECT_EQ(acct_probe::default_route_interface(dir.file("route")), "wlp2s0");
    vtest::write_file(dir.file("noroute"), "Iface\tDestination\tGateway\tFlags\n"
                                           "eth0\t0000A8C0\t00000000\t0001\n");
    // A table with no 00000000 destination gives "".
    EXPECT_EQ(acct_probe::default_route_interface(dir.file("noroute")), "");

    std::filesystem::create_directories(dir.file("net/wlp2s0/wireless"));
    std::filesystem::create_directories(dir.file("net/eth0"));
    // An interface counts as wireless when its folder has a "wireless" subfolder.
    EXPECT_TRUE(acct_probe::is_wireless("wlp2s0", dir.file("net")));
    EXPECT_FALSE(acct_probe::is_wireless("eth0", dir.file("net")));
    // A name containing ".." is refused even though the path it forms would reach a wireless
    // folder.
    EXPECT_FALSE(acct_probe::is_wireless("../net/wlp2s0", dir.file("net")));
    // The loopback interface has 127.0.0.1 on any Linux machine.
    EXPECT_EQ(acct_probe::ipv4_address("lo"), "127.0.0.1");
    EXPECT_EQ(acct_probe::ipv4_address("no-such-if"), "");
}

TEST(DeviceProbes, VendorIdIsAnHmacPerApplication) {
    vtest::temp_dir dir;
    const std::string machine = "0123456789abcdef0123456789abcdef";
    vtest::write_file(dir.file("machine-id"), machine + "\n");
    // The id must be 36 characters, differ between applications, repeat for the same one, carry
    // '4' at index 14, and contain none of the machine id's first 8 characters. A missing
    // machine-id file gives "".
    const std::string a = acct_probe::vendor_id("com.example.one", dir.file("machine-id"));
    const std::string b = acct_probe::vendor_id("com.example.two", dir.file("machine-id"));
    ASSERT_EQ(a.size(), 36u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, acct_probe::vendor_id("com.example.one", dir.file("machine-id")));
    EXPECT_EQ(a[14], '4');  // version 4 bits
    std::string lower = a;
    // Lowercased first, so a copy of the machine id in either case would be found.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(lower.find(machine.substr(0, 8)), std::string::npos);
    EXPECT_EQ(acct_probe::vendor_id("x", dir.file("missing")), "");
}

TEST(DeviceProbes, LocaleThroughTheUsersLocaleOnly) {
    // The process-wide locale and LC_ALL are saved first so the test can restore LC_ALL and then
    // prove user_locale() left the global locale unchanged.
    const std::string global = setlocale(LC_ALL, nullptr);
    const char* old = std::getenv("LC_ALL");
    const std::string saved = old ? old : "";
    // The C locale names no language, country or currency.
    setenv("LC_ALL", "C.UTF-8", 1);
    acct_probe::locale_facts f = acct_probe::user_locale();
    EXPECT_EQ(f.language, "");
    EXPECT_EQ(f.country, "");
    EXPECT_EQ(f.currency_code, "");
    // A named locale, where the machine has one.
    setenv("LC_ALL", "en_US.UTF-8", 1);
    // Probes whether this machine has en_US.UTF-8, and skips the named-locale checks if it does
    // not.
    locale_t probe = newlocale(LC_ALL_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
    if (probe != static_cast<locale_t>(0)) {
        freelocale(probe);
        f = acct_probe::user_locale();
        EXPECT_EQ(f.language, "en");
        EXPECT_EQ(f.country, "US");
        EXPECT_EQ(f.currency_code, "USD");
        EXPECT_EQ(f.currency_symbol, "$");
    }
    if (old) setenv("LC_ALL", saved.c_str(), 1);
    else unsetenv("LC_ALL");
    EXPECT_EQ(std::string(setlocale(LC_ALL, nullptr)), global);  // the global locale is untouched
}

TEST(DeviceTable, KeyOrderAndLeftOutValues) {
    acctkit_device_facts f;
    f.app_build = "7";
    f.app_bundle_id = "com.example.game";
    f.language = "zh";
    f.model = "x86_64";
    f.network = "wifi";
    f.screen_width = 1920;
    f.screen_height = 1080;
    f.system_name = "Linux";
    // Keys come out in the table's own order, and facts that were never set are left out. The
    // resolution is built as width "x" height, giving "1920x1080".
    EXPECT_EQ(acctkit_device_table(f).dump(),
              "{\"app_build\":\"7\",\"app_bundle_id\":\"com.example.game\",\"lanuage\":\"zh\",\"model\":\"x86_64\","
              "\"network\":\"wifi\",\"resolution\":\"1920x1080\",\"system_name\":\"Linux\"}");
    // This machine: every value is text, no Wi-Fi name, no advertising id.
    acct_properties props{{"CFBundleIdentifier", "com.example.game"}, {"CFBundleVersion", "7"}};
    // Probes this machine using only two property keys from props.
    const nlohmann::ordered_json real = acctkit_device_table(acctkit_device_facts::probe(props));
    for (auto it = real.begin(); it != real.end(); ++it) EXPECT_TRUE(it->is_string()) << it.key();
    EXPECT_FALSE(real.contains("wifi_ssid"));
    EXPECT_FALSE(real.contains("idfa"));
    EXPECT_EQ(real.value("app_bundle_id", ""), "com.example.game");
    EXPECT_EQ(real.value("system_name", ""), acct_probe::system_name());
    // Network is optional here, but when present it must be "wifi".
    if (real.contains("network")) {
        EXPECT_EQ(real["network"], "wifi");
    }
}

// A loopback server with four routes. /echo returns the method, the X-Test header and the body.
// /status answers 503. /hold blocks until released or for 120 s. /redirect answers a redirect to
// /echo. The proxy environment is cleared first so libcurl connects directly.
class Transport : public ::testing::Test {
protected:
    void SetUp() override {
        vtest::clear_proxy_environment();
        server.Post("/echo", [](const httplib::Request& rq, httplib::Response& rs) {
            rs.set_content(rq.method + " " + rq.get_header_value("X-Test") + " " + rq.body, "text/plain");
        });
        server.Get("/status", [](const httplib::Request&, httplib::Response& rs) {
            rs.status = 503;
            rs.set_content("busy", "text/plain");
        });
        server.Get("/hold", [this](const httplib::Request&, httplib::Response& rs) {
            std::unique_lock<std::mutex> lock(mutex);
            cv.wait_for(lock, std::chrono::seconds(120), [this] { return released; });
            rs.set_content("late", "text/plain");
        });
        server.Get("/redirect", [](const httplib::Request&, httplib::Response& rs) {
            rs.set_redirect("/echo");
        });
        port = vtest::start_loopback_http(server, thread);
    }
    // Releases /hold before stopping, so a handler still parked there can return and the server
    // thread can be joined.
    void TearDown() override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
            cv.notify_all();
        }
        server.stop();
        thread.join();
    }
    std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port) + path; }

    // Turns the asynchronous submit into a blocking call that waits up to 90 s for the callback. A
    // refused submit is reported as a test failure.
    acct_http_response fetch(acct_http_transport& t, acct_http_request rq) {
        std::mutex m;
        std::condition_variable c;
        bool done = false;
        acct_http_response out;
        EXPECT_TRUE(t.submit(rq, [&](const acct_http_response& r) {
            std::lock_guard<std::mutex> lock(m);
            out = r;
            done = true;
            c.notify_all();
        }));
        std::unique_lock<std::mutex> lock(m);
        EXPECT_TRUE(c.wait_for(lock, std::chrono::seconds(90), [&] { return done; }));
        return out;
    }

    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
};

TEST_F(Transport, PostGetStatusAndHeaders) {
    acct_http_transport t;
    acct_http_request rq;
    rq.url = url("/echo");
    rq.headers = {"X-Test: yes"};
    // Built with an explicit length so the zero byte is sent. The echo, "POST yes a", zero, "b",
    // is 12 bytes.
    rq.body = std::string("a\0b", 3);
    acct_http_response r = fetch(t, rq);
    EXPECT_EQ(r.error, ACCT_HTTP_OK);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, std::string("POST yes a\0b", 12));
    // Resets the request so the GET carries no headers or body left over from the POST.
    rq = acct_http_request();
    rq.method = "GET";
    rq.url = url("/status");
    r = fetch(t, rq);
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.body, "busy");
    // Redirects are answers, not followed.
    rq.url = url("/redirect");
    r = fetch(t, rq);
    EXPECT_EQ(r.status, 302);
    // Every callback has run, so no request may still be counted as in flight.
    EXPECT_EQ(t.in_flight(), 0);
}

TEST_F(Transport, TimeOutAndRefused) {
    acct_http_transport t;
    acct_http_request rq;
    rq.method = "GET";
    rq.url = url("/hold");
    // /hold never answers within 300 ms, so the transport must report a time-out.
    rq.timeout_ms = 300;
    acct_http_response r = fetch(t, rq);
    EXPECT_EQ(r.error, ACCT_HTTP_TIMEOUT);
    // No one listens on that port, so the error is a connection failure that comes with a message.
    rq.url = "http://127.0.0.1:" + std::to_string(vtest::unused_port()) + "/";
    rq.timeout_ms = 60000;
    r = fetch(t, rq);
    EXPECT_EQ(r.error, ACCT_HTTP_CONNECT);
    EXPECT_FALSE(r.error_text.empty());
}

// Each refusal is decided inside submit: it returns false and never calls the callback. The three
// cases are plain http off the loopback, a DELETE, and a header value carrying CR LF.
TEST_F(Transport, RefusesWhatItMustNotSend) {
    acct_http_transport t;
    acct_http_request rq;
    bool called = false;
    auto done = [&](const acct_http_response&) { called = true; };
    rq.url = "http://example.net/";  // plain http off the loopback
    EXPECT_FALSE(t.submit(rq, done));
    rq.url = url("/echo");
    rq.method = "DELETE";
    EXPECT_FALSE(t.submit(rq, done));
    rq.method = "POST";
    rq.headers = {"X-Test: a\r\nInjected: 1"};
    EXPECT_FALSE(t.submit(rq, done));
    EXPECT_FALSE(called);
}

// The slow request stays parked on /hold while the quick one completes. The transport must
// therefore run both at once.
TEST_F(Transport, RequestsRunSideBySide) {
    acct_http_transport t;
    acct_http_request slow;
    slow.method = "GET";
    slow.url = url("/hold");
    std::atomic<bool> slow_done{false};
    ASSERT_TRUE(t.submit(slow, [&](const acct_http_response&) { slow_done = true; }));
    acct_http_request quick;
    quick.url = url("/echo");
    quick.body = "q";
    const acct_http_response r = fetch(t, quick);
    // Two spaces appear because the quick request sends no X-Test header, which echoes as an empty
    // string.
    EXPECT_EQ(r.body, "POST  q");
    EXPECT_FALSE(slow_done.load());
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        cv.notify_all();
    }
    // After release, polls every 5 ms for up to 90 s until the slow callback has run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!slow_done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(slow_done.load());
}

// A log line keeps well-formed UTF-8 (the user centre's Chinese messages) as
// it is; control characters, including the Unicode ones that break or turn
// lines, and bytes that are not UTF-8 become '?', so no line can be forged.
TEST(Log, KeepsUtf8AndNeutralisesControlsAndBadBytes) {
    // Each rejected byte becomes one '?': an overlong pair gives two, an encoded surrogate three,
    // a cut three-byte lead two, and a sequence past U+10FFFF four. A whole control character such
    // as NEL or U+2028 becomes a single '?'.
    const struct {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"ascii", "plain text", "plain text"},
        {"chinese", "\xE7\x99\xBB\xE5\xBD\x95\xE5\xA4\xB1\xE8\xB4\xA5", "\xE7\x99\xBB\xE5\xBD\x95\xE5\xA4\xB1\xE8\xB4\xA5"},
        {"two and four bytes", "caf\xC3\xA9 \xF0\x9F\x8E\xAE", "caf\xC3\xA9 \xF0\x9F\x8E\xAE"},
        {"newline and escape", "a\nacctkit: forged\x1B[2J", "a?acctkit: forged?[2J"},
        {"C1 control NEL", "a\xC2\x85" "b", "a?b"},
        {"line separator", "a\xE2\x80\xA8" "b", "a?b"},
        {"right-to-left override", "a\xE2\x80\xAE" "b", "a?b"},
        {"lone continuation byte", "a\x80" "b", "a?b"},
        {"overlong slash", "a\xC0\xAF" "b", "a??b"},
        {"surrogate", "a\xED\xA0\x80" "b", "a???b"},
        {"cut lead byte", "ab\xE7\x99", "ab??"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "????"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(acct_log_safe(c.in), c.out);
    }
    // The byte limit never splits a character: 26 three-byte characters cut
    // at 80 bytes keep 26 whole ones (78 bytes).
    std::string long_text;
    // 30 characters make 90 bytes. The 80-byte limit keeps 26 whole characters, 78 bytes, followed
    // by "...".
    for (int i = 0; i < 30; ++i) long_text += "\xE4\xB8\xAD";
    const std::string cut = acct_log_safe(long_text);
    EXPECT_EQ(cut, long_text.substr(0, 78) + "...");

    // acct_log itself writes the line the same way.
    std::vector<std::string> lines;
    acct_log_sink old = acct_log_set_sink([&](const std::string& line) { lines.push_back(line); });
    // The newline and the \x01 each become '?' in the formatted line, while the Chinese text stays
    // as it is.
    acct_log("message: %s", "\xE7\x99\xBB\xE5\xBD\x95\n\x01");
    acct_log_set_sink(old);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "message: \xE7\x99\xBB\xE5\xBD\x95??");
}

}  // namespace
