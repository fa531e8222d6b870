// The ad, attribution and tracking script modules over the recording
// stand-ins of their SDKs, with the engine set up over the platform fakes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/zor_engine.h"
#include "engine/graphics/zor_bitmap.h"
#include "fake_platform.h"
#include "script_kit.h"
#include "script/qbind_host.h"
#include "shell/zor_ad_modules.h"
#include "shell/zor_ad_sdk_standin.h"

namespace {

// Collects posted tasks instead of running them, so a test decides when a delayed reload runs and
// can read the delay it was posted with.
struct held_queue {
    std::vector<std::pair<int64_t, std::function<void()>>> tasks;
    // The returned callable captures this, so it can only be used while this held_queue lives; in
    // the fixture it lives as long as the test.
    zor_main_queue_post poster() {
        return [this](int64_t delay, std::function<void()> fn) { tasks.emplace_back(delay, std::move(fn)); };
    }
    // Runs the one task posted; its delay.
    int64_t run_one() {
        // A count other than one fails the test, but the front task still runs when any is present
        // and the rest are dropped; with none waiting it returns -1.
        EXPECT_EQ(tasks.size(), 1u);
        if (tasks.empty()) return -1;
        auto t = std::move(tasks.front());
        // The list is cleared before the task runs, so a task that posts another leaves that one
        // waiting for the next run_one. The offline "no fill" answer posting the module's reload
        // relies on this.
        tasks.clear();
        t.second();
        return t.first;
    }
};

using vtest::no_bitmap;

// The system fake with the two native handles the banner module takes.
struct handle_system : vtest::fake_system_interface {
    void* view_controller = nullptr;
    void* window = nullptr;
    // Each request is recorded so tests can count them; only the two known names get a handle, and
    // any other name gets nullptr.
    void* get_native_handle(const zorcstringref& name) override {
        record("get_native_handle", name);
        if (name == "viewcontroller") return view_controller;
        if (name == "window") return window;
        return nullptr;
    }
};

// Only their addresses are used, as two distinct non-null handles.
int g_view_controller, g_window;

// The engine keeps the table it was set up with after shutdown, and the
// modules their SDKs: the fakes and stand-ins of every test stay until the
// process ends, so a later test in the same run never meets freed ones.
struct fakes {
    vtest::fake_platform platform;
    handle_system system;
    no_bitmap bitmap;
    zor_ad_standins ads;
};
// Never cleared: each test adds one set of fakes, and every set lives until the process exits.
std::vector<std::unique_ptr<fakes>> g_kept_fakes;
fakes& keep_new_fakes() {
    g_kept_fakes.emplace_back(new fakes());
    return *g_kept_fakes.back();
}

// Each test initializes the engine singleton at 960x640 over its own fakes, then clears and shuts
// it down afterwards.
class AdModulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = zor_engine::get_instance();
        engine->set_gl(false);  // the fakes have no GL context
        table = platform.table();
        table.bitmap = &bitmap;
        table.system = &system;
        host = new zor_qbind();
        // The test treats 1 from set_app and 0 from init as success; failing either stops the test
        // before any module is opened on a half-set engine.
        ASSERT_EQ(engine->set_app(host), 1);
        ASSERT_EQ(engine->init(table, zor_size{960, 640, 0}, 4, 15), 0);
        // The handles are set after init and before open(), so a test can null one first; the
        // modules read them at registration.
        system.view_controller = &g_view_controller;
        system.window = &g_window;
    }
    void TearDown() override {
        // The app is cleared and the engine shut down before the host is deleted, so the engine
        // never holds a deleted host.
        engine->clear_app();
        engine->shutdown();
        delete host;
    }
    // Publishes the modules over fresh stand-ins.
    void open() {
        // Passes this test's queue poster, so every delayed task the modules post waits in queue
        // until run_one.
        zor_ad_modules_open(L(), ads->sdks(), &system, queue.poster());
    }
    lua_State* L() { return host->get_state(); }
    std::string eval(const std::string& expr) { return vtest::eval_text(L(), expr); }
    // Entries are separated by "; ", and no calls give an empty string, matching the expected
    // texts.
    static std::string joined(const std::deque<std::string>& calls) {
        std::string s;
        for (const std::string& c : calls) s += (s.empty() ? "" : "; ") + c;
        return s;
    }
    // The log is cleared after reading, so each check sees only the calls made since the previous
    // one.
    std::string banner_calls() {
        std::string s = joined(ads->banner_network.log.calls());
        ads->banner_network.log.clear();
        return s;
    }

    zor_engine* engine = nullptr;
    // Declared before the reference members below, so it is initialized first and they bind to
    // fields of this test's own fakes.
    fakes& kept = keep_new_fakes();
    vtest::fake_platform& platform = kept.platform;
    handle_system& system = kept.system;
    no_bitmap& bitmap = kept.bitmap;
    zor_platform_table table;
    zor_qbind* host = nullptr;
    zor_ad_standins* ads = &kept.ads;
    held_queue queue;
};

// names() lists every key as key:type, sorted, so an extra or missing entry changes the string.
TEST_F(AdModulesTest, EachTableHoldsExactlyItsFunctions) {
    open();
    ASSERT_EQ(vtest::run_chunk(L(),
                               "function names(t) local n = {} for k, v in pairs(t) do n[#n + 1] = k .. ':' .. "
                               "type(v) end table.sort(n) return table.concat(n, ' ') end"),
              "");
    const char* const cases[][2] = {
        {"appsflyer", "start:function"},
        {"chartboost", "start:function"},
        {"google", "start:function"},
        {"inmobi", "hide_bannerad:function show_bannerad:function show_interstitial:function start:function"},
        {"tapjoy", "start:function"},
        {"hasoffer", "start:function"},
    };
    // The streamed table name identifies which case failed.
    for (const auto& c : cases) EXPECT_EQ(eval(std::string("names(") + c[0] + ")"), c[1]) << c[0];
    // The handles are taken at registration.
    EXPECT_EQ(system.count("get_native_handle"), 2);
}

TEST_F(AdModulesTest, StartsReachTheirSdks) {
    // Answered before open, so tapjoy.start finds this value and passes it to connect.
    system.answer_text("get_plist_value.tapjoy.secret_key", "FromTheProperties123");
    open();
    struct start_case {
        const char* call;
        const char* results;  // the call's results, joined
        std::function<const zor_sdk_call_log&()> log;
        const char* calls;
    };
    const start_case cases[] = {
        {"appsflyer.start()", "", [&]() -> const zor_sdk_call_log& { return ads->attribution.log; },
         "set_developer_key(Qm3vT8xKp2LwN6rYc9HdJa); set_app_store_id(902418761); set_currency_code(USD); "
         "set_use_https(true); track_app_launch()"},
        {"chartboost.start()", "", [&]() -> const zor_sdk_call_log& { return ads->interstitial_network.log; },
         "start(5a1f3c9e7b2d4f6a8c0e1b3d, 9c4e2a7f1b3d5e8a0c6f2b4d7e9a1c3f5b8d0e2a, null)"},
        {"google.start()", "true", [&]() -> const zor_sdk_call_log& { return ads->conversion.log; },
         "report(974213685, kR7pQ2mXvB9nT4sLw8Z, 1.00, false)"},
        {"tapjoy.start()", "", [&]() -> const zor_sdk_call_log& { return ads->offerwall.log; },
         "connect(6d2f9a4c-1e7b-4c3a-9f5d-8b2e0a7c4d1f, FromTheProperties123)"},
        {"inmobi.start('abc')", "true", [&]() -> const zor_sdk_call_log& { return ads->banner_network.log; },
         "set_log_level(1); initialize(abc); start_session()"},
        {"inmobi.start(12345)", "true", [&]() -> const zor_sdk_call_log& { return ads->banner_network.log; },
         "set_log_level(1); initialize(12345); start_session()"},
        {"inmobi.start(1.5)", "true", [&]() -> const zor_sdk_call_log& { return ads->banner_network.log; },
         "set_log_level(1); initialize(1.5); start_session()"},
        {"inmobi.start({})", "true", [&]() -> const zor_sdk_call_log& { return ads->banner_network.log; },
         "set_log_level(1); initialize(4f8a2c6e1b9d3f7a5c0e8b2d4a6f1c3e); start_session()"},
        {"inmobi.start()", "true", [&]() -> const zor_sdk_call_log& { return ads->banner_network.log; },
         "set_log_level(1); initialize(4f8a2c6e1b9d3f7a5c0e8b2d4a6f1c3e); start_session()"},
    };
    // results() turns every returned value, nil included, into text and joins them by commas: ""
    // means no values and "true" one true.
    ASSERT_EQ(vtest::run_chunk(L(),
                               "function results(...) local r = {} for i = 1, select('#', ...) do "
                               "r[i] = tostring((select(i, ...))) end return table.concat(r, ',') end"),
              "");
    for (const start_case& c : cases) {
        // Each log is cleared before its case, so the expected list holds only that call's SDK
        // calls; the inmobi cases share one log.
        const_cast<zor_sdk_call_log&>(c.log()).clear();
        EXPECT_EQ(eval(std::string("results(") + c.call + ")"), c.results) << c.call;
        EXPECT_EQ(joined(c.log().calls()), c.calls) << c.call;
    }
    // Twice started is twice started.
    eval("appsflyer.start()");
    // start has no once-only guard: every call repeats the whole sequence.
    EXPECT_EQ(ads->attribution.log.count("track_app_launch"), 2);
}

TEST_F(AdModulesTest, InstallTrackingMeasuresOnlyWhileTheGameRuns) {
    open();
    // Before the engine runs, start returns nothing, reports no advertising id and measures no
    // session; with the engine running and the system answering an id, the id is reported and a
    // session is measured.
    EXPECT_EQ(eval("select('#', hasoffer.start())"), "0");
    EXPECT_EQ(joined(ads->install_tracking.log.calls()),
              "initialize(18342, e3a9c1f7b5d2e8a4c6f0b3d9e1a7c5f2); set_advertising_id(none, false)");
    ads->install_tracking.log.clear();
    ASSERT_EQ(engine->start(nullptr), 1);
    ASSERT_EQ(engine->get_state(), zor_engine::STATE_RUNNING);
    system.answer_text("get_device_idfa", "ID-FROM-SYSTEM");
    eval("hasoffer.start()");
    EXPECT_EQ(joined(ads->install_tracking.log.calls()),
              "initialize(18342, e3a9c1f7b5d2e8a4c6f0b3d9e1a7c5f2); set_advertising_id(given, true); "
              "measure_session()");
    engine->close();
}

TEST_F(AdModulesTest, OpenedUrlReportNeverClaims) {
    open();
    // Every input returns 0; only the well-formed URL reaches install tracking, while the
    // malformed and empty ones are not forwarded.
    EXPECT_EQ(zor_ad_report_open_url("myapp://offer?id=3", "com.example.store"), 0);
    EXPECT_EQ(zor_ad_report_open_url("not a url", "x"), 0);
    EXPECT_EQ(zor_ad_report_open_url("", "x"), 0);
    EXPECT_EQ(joined(ads->install_tracking.log.calls()), "report_open_url(myapp://offer?id=3, com.example.store)");
}

TEST_F(AdModulesTest, BannerShowsHidesAndComesBack) {
    open();
    // Hiding before any banner exists returns false; the first show initializes the SDK and starts
    // its session before creating banner 1.
    EXPECT_EQ(eval("inmobi.hide_bannerad()"), "false");
    EXPECT_EQ(eval("inmobi.show_bannerad()"), "true");
    EXPECT_EQ(banner_calls(),
              "initialize(4f8a2c6e1b9d3f7a5c0e8b2d4a6f1c3e); start_session(); "
              "create_banner(0, 0, 320, 50, b7e1d3f5a9c2e4b6d8f0a1c3e5b7d9f2, 15); banner.set_delegate(1, delegate); "
              "banner.add_to_view(1); banner.load_ad(1)");
    auto banner = ads->banner_network.banners().at(0);
    EXPECT_TRUE(banner->in_view());
    EXPECT_EQ(eval("inmobi.hide_bannerad()"), "true");
    EXPECT_FALSE(banner->in_view());
    EXPECT_EQ(banner_calls(), "banner.remove_from_superview(1)");

    // Shown again: the kept banner reloads, and shows when its ad arrives.
    EXPECT_EQ(eval("inmobi.show_bannerad()"), "true");
    // The second show reuses banner 1 and only reloads it; it is added to the view, with a refresh
    // interval of -1, once its ad arrives.
    EXPECT_EQ(banner_calls(), "banner.load_ad(1)");
    EXPECT_FALSE(banner->in_view());
    banner->test_receive_ad();
    EXPECT_EQ(banner_calls(), "banner.set_refresh_interval(1, -1); banner.add_to_view(1)");
    EXPECT_TRUE(banner->in_view());

    // Its full-screen view closes: removed and forgotten, the keyboard goes.
    platform.input.clear_calls();
    // Dismissing removes the banner from its view and hides the keyboard, and the module forgets
    // it, so the next hide returns false.
    banner->test_dismiss_screen();
    EXPECT_EQ(banner_calls(), "banner.remove_from_superview(1)");
    EXPECT_EQ(platform.input.count("hide_keyboard"), 1);
    EXPECT_EQ(eval("inmobi.hide_bannerad()"), "false");
    // Only after the test drops its own copy is banners() empty, so the module no longer holds the
    // dismissed banner.
    banner.reset();
    EXPECT_TRUE(ads->banner_network.banners().empty());
    EXPECT_EQ(eval("inmobi.show_bannerad()"), "true");
    // A count of 1, because banner_calls cleared the first create_banner from the log; the new
    // banner gets id 2.
    EXPECT_EQ(ads->banner_network.log.count("create_banner"), 1);
    EXPECT_EQ(ads->banner_network.banners().at(0)->id(), 2);
}

// Without a view controller, an arriving ad neither adds the banner nor sets a refresh interval,
// which stays 0.
TEST_F(AdModulesTest, BannerWithoutViewControllerIsNeverAdded) {
    system.view_controller = nullptr;
    open();
    EXPECT_EQ(eval("inmobi.show_bannerad()"), "true");
    auto banner = ads->banner_network.banners().at(0);
    banner->test_receive_ad();
    EXPECT_FALSE(banner->in_view());
    EXPECT_EQ(ads->banner_network.log.count("banner.add_to_view"), 0);
    EXPECT_EQ(banner->refresh_interval(), 0);
}

TEST_F(AdModulesTest, FailedLoadsBackOffToACap) {
    // The delay doubles from 1000 ms with each failure in a row and is capped at 60000: the
    // seventh failure would give 64000, so it gets 60000.
    const int64_t expected[] = {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000};
    for (int i = 0; i < int(sizeof expected / sizeof expected[0]); ++i)
        EXPECT_EQ(zor_ad_banner_retry_delay_ms(i + 1), expected[i]) << i + 1;

    open();
    eval("inmobi.show_bannerad()");
    auto banner = ads->banner_network.banners().at(0);
    for (int64_t delay : expected) {
        // A failure only posts a reload; the load count rises only when that task runs.
        const int loads = banner->loads();
        banner->test_fail("no fill");
        EXPECT_EQ(banner->loads(), loads);  // nothing at once
        EXPECT_EQ(queue.run_one(), delay);
        EXPECT_EQ(banner->loads(), loads + 1);
    }
    // An ad arrives: the next failure starts from the first delay again.
    banner->test_receive_ad();
    banner->test_fail("no fill");
    EXPECT_EQ(queue.run_one(), 1000);

    // A reload still waiting when the script loads, or when the banner goes,
    // does nothing.
    banner->test_fail("no fill");
    eval("inmobi.show_bannerad()");
    int loads = banner->loads();
    queue.run_one();
    EXPECT_EQ(banner->loads(), loads);
    banner->test_fail("no fill");
    banner->test_dismiss_screen();
    loads = banner->loads();
    queue.run_one();
    EXPECT_EQ(banner->loads(), loads);
}

TEST_F(AdModulesTest, OfflineStandInFailsLoadsLater) {
    open();
    // Offline, each load is answered by a "no fill" task posted with delay 0; running it makes the
    // module post its own 1000 ms reload.
    ads->banner_network.set_offline_answers(queue.poster());
    eval("inmobi.show_bannerad()");
    auto banner = ads->banner_network.banners().at(0);
    EXPECT_EQ(banner->loads(), 1);
    EXPECT_EQ(queue.run_one(), 0);   // the stand-in's "no fill"
    EXPECT_EQ(queue.run_one(), 1000);  // the module's reload
    EXPECT_EQ(banner->loads(), 2);
}

// show_interstitial returns false; the first call creates and loads one interstitial, and the
// second makes no SDK calls at all.
TEST_F(AdModulesTest, InterstitialLoadsOnceAndNeverShows) {
    open();
    EXPECT_EQ(eval("inmobi.show_interstitial()"), "false");
    EXPECT_EQ(banner_calls(),
              "initialize(4f8a2c6e1b9d3f7a5c0e8b2d4a6f1c3e); start_session(); "
              "create_interstitial(b7e1d3f5a9c2e4b6d8f0a1c3e5b7d9f2); interstitial.load()");
    EXPECT_EQ(eval("inmobi.show_interstitial()"), "false");
    EXPECT_EQ(banner_calls(), "");
}

}  // namespace
