// The "user_center" module through the program's headless mode: the game of
// tests/script/channel_game checks the module table, readiness gating and a
// table of bill numbers on a fixed clock from Lua, while this side serves the
// store channel's package (the fake channel signed with the test build's
// key) on 127.0.0.1, runs the fake account service for the login exchange and
// reads what reached the channel.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "../account/fake_account_service.h"
#include "loopback.h"
#include "channel_paths.h"
#include "testkit.h"
#include "loopback_http.h"

namespace {

std::string sign(const vtest::temp_dir& tmp, int version) {
    const std::string out = tmp.file("channel-" + std::to_string(version) + ".pkg");
    const std::string cmd = vtest::channel_sign_tool() + " sign '" + vtest::binary_dir() +
                            "/channel-test-seed.hex' " + std::to_string(version) + " '" + vtest::fake_channel_library() +
                            "' '" + out + "'";
    EXPECT_EQ(0, std::system(cmd.c_str())) << cmd;
    return vtest::read_file(out);
}

// Serves one package at /channel.pkg and counts the downloads.
class package_server {
public:
    package_server() {
        mserver.Get("/channel.pkg", [this](const httplib::Request&, httplib::Response& rs) {
            std::lock_guard<std::mutex> lock(mmutex);
            ++mgets;
            rs.set_content(mpackage, "application/octet-stream");
        });
        mport = vtest::start_loopback_http(mserver, mthread);
    }
    ~package_server() {
        vtest::stop_loopback_http(mserver, mthread);
    }
    void serve(const std::string& package) {
        std::lock_guard<std::mutex> lock(mmutex);
        mpackage = package;
    }
    int gets() {
        std::lock_guard<std::mutex> lock(mmutex);
        return mgets;
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(mport) + "/channel.pkg"; }

private:
    httplib::Server mserver;
    std::thread mthread;
    std::mutex mmutex;
    std::string mpackage;
    int mgets = 0;
    int mport = 0;
};

struct game_run {
    int status = -1;
    std::string out, err, channel_log;
};

class UserCenter : public ::testing::Test {
protected:
    void SetUp() override {
        vtest::clear_proxy_environment();
        v5 = sign(tmp, 5);
        v4 = sign(tmp, 4);
    }

    // Runs the game (the channel game unless another folder is named) to
    // its end, with env's assignments added. In "refused" mode the marker
    // file is dropped once the refusal shows in the program's log.
    game_run run(const std::string& data_home, const std::string& mode, const std::string& token,
                 const std::string& refusal = "", const std::string& game = "", const std::string& env = "") {
        game_run r;
        const std::string log = tmp.file("channel.log"), out = tmp.file("out.txt"), err = tmp.file("err.txt"),
                          marker = tmp.file("refused.seen");
        std::remove(log.c_str());
        std::remove(marker.c_str());
        std::remove(err.c_str());
        const std::string cmd =
            "env XDG_DATA_HOME='" + data_home + "' XDG_CACHE_HOME='" + tmp.file("cache") + "'" +
            " VANTREL_CHANNEL_LIBRARY_URL='" + packages.url() + "' VANTREL_ACCOUNT_URL='" + accounts.base_url() +
            "' VANTREL_BILL_CLOCK=1700000000 FAKE_CHANNEL_LOG='" + log + "' FAKE_CHANNEL_TOKEN=" + token +
            " CHANNEL_GAME_MODE=" + mode + " CHANNEL_GAME_MARKER='" + marker + "' CHANNEL_GAME_APP_ID=app-1" +
            " CHANNEL_GAME_APP_KEY=key-1 " + env + " " + vtest::binary_dir() + "/vantrel --headless --resource '" +
            (game.empty() ? vtest::source_dir() + "/tests/script/channel_game" : game) +
            "' --frames 100000000 --frame-ms 20 > '" + out +
            "' 2> '" + err + "'";
        std::thread runner([&] { r.status = std::system(cmd.c_str()); });
        if (!refusal.empty()) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
            while (std::chrono::steady_clock::now() < deadline &&
                   vtest::read_file(err).find(refusal) == std::string::npos)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            vtest::write_file(marker, "seen");
        }
        runner.join();
        r.out = vtest::read_file(out);
        r.err = vtest::read_file(err);
        r.channel_log = vtest::read_file(log);
        return r;
    }

    vtest::temp_dir tmp;
    package_server packages;
    fake_acct::service accounts{"app-1", "key-1"};
    std::string v4, v5;
};

bool has_line(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST_F(UserCenter, LoginExchangeBillsAndLogoutFromLua) {
    packages.serve(v5);
    const std::string home = tmp.file("data");
    game_run r = run(home, "ready", "good");
    EXPECT_EQ(0, r.status) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find(" passed, 0 failed")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("FAIL")) << r.out;
    EXPECT_EQ(1, packages.gets());

    // What reached the channel, in order.
    const std::string& log = r.channel_log;
    EXPECT_EQ(0u, log.find("setup ")) << log;
    EXPECT_TRUE(has_line(log, "login")) << log;
    // The channel's login is confirmed only after the exchange, with its result.
    EXPECT_TRUE(has_line(log, "confirm 1 1")) << log;
    EXPECT_TRUE(has_line(log, "pay 100 3_86_77_1700000000 Gem 0 0")) << log;
    EXPECT_TRUE(has_line(log, "pay 100 3_86_77_1700000001 Gem 0 0")) << log;
    EXPECT_TRUE(has_line(log, "pay 2147483647 s1_a1_c1_1700000002 - 0 0")) << log;
    EXPECT_TRUE(has_line(log, "pay 12 s1_a1_c1_1700000003 Fraction 0 0")) << log;
    EXPECT_TRUE(has_line(log, "logout")) << log;
    size_t pays = 0;
    for (size_t at = log.find("\npay "); at != std::string::npos; at = log.find("\npay ", at + 1)) ++pays;
    EXPECT_EQ(7u, pays);

    // The exchange: one third-party login with the channel's token and the platform type.
    int exchanges = 0;
    for (const auto& q : accounts.requests()) {
        if (q.action != "third_login_2") continue;
        ++exchanges;
        ASSERT_TRUE(q.valid);
        EXPECT_EQ("good", q.body["verify_json_data"].value("token", ""));
        EXPECT_EQ(20001, q.body.value("platform_type", 0));
    }
    EXPECT_EQ(1, exchanges);
    // The newest version taken is remembered for the next start, in the
    // game's own data folder (the game has no id of its own: its folder's name).
    const nlohmann::json kept =
        nlohmann::json::parse(vtest::read_file(home + "/vantrel/channel_game/channel.json"), nullptr, false);
    ASSERT_TRUE(kept.is_object());
    EXPECT_EQ(5, kept.value("channel_library_version", 0));

    // An exchange the platform refuses: the listener hears its code and the
    // channel's login is not confirmed.
    r = run(home, "ready", "bad");
    EXPECT_EQ(0, r.status) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find(" passed, 0 failed")) << r.out;
    EXPECT_TRUE(has_line(r.channel_log, "confirm 1 0")) << r.channel_log;
    EXPECT_FALSE(has_line(r.channel_log, "confirm 1 1")) << r.channel_log;
}

TEST_F(UserCenter, RefusedPackagesNeverMakeTheChannelReady) {
    // An older version after a newer one was taken on this machine.
    const std::string home = tmp.file("data");
    packages.serve(v5);
    game_run r = run(home, "ready", "good");
    ASSERT_EQ(0, r.status) << r.out << r.err;

    std::string tampered = v5;
    tampered[tampered.size() / 2] ^= 0x20;
    struct refusal_case {
        const char* what;
        std::string package;
        std::string home;
        const char* logged;
    };
    const refusal_case cases[] = {
        {"older version", v4, home, "older than the version already taken"},
        {"tampered", tampered, tmp.file("fresh-home"), "signature does not match"},
        {"not a package", vtest::read_file(vtest::fake_channel_library()), tmp.file("fresh-home"), "not a signed package"},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.what);
        packages.serve(c.package);
        r = run(c.home, "refused", "good", c.logged);
        EXPECT_EQ(0, r.status) << r.out << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.logged)) << r.err;
        EXPECT_NE(std::string::npos, r.out.find(" passed, 0 failed")) << r.out;
        EXPECT_EQ("", r.channel_log);  // nothing of the refused library ran
    }
}

// Answers and preferences nested far past any real one, met by a game with
// analytics on (which reads its saved time from the preferences at start):
// a preferences file nested 200,000 deep is kept aside and the game starts
// afresh; then an exchange answered with a "msg" nested
// 5,000 deep is refused with the bad-answer code (3) while the game runs on
// to its end, and what the first run saved is still there.
TEST_F(UserCenter, DeepAnswersAndDeepPreferencesAreRefusedCleanly) {
    packages.serve(v5);
    vtest::temp_dir game;
    std::filesystem::copy(vtest::source_dir() + "/tests/script/channel_game", game.path(),
                          std::filesystem::copy_options::recursive);
    vtest::write_file(game.file("app.properties"),
                      "CFBundleIdentifier=org.vantrel.test.deep\nAnalyticsAppId=deep-app\n"
                      "AnalyticsAppSecret=deep-secret\nAnalyticsServiceURL=http://127.0.0.1:" +
                          std::to_string(accounts.port()) + "/analytics\n");
    const std::string home = tmp.file("data"), folder = home + "/vantrel/org.vantrel.test.deep";
    const std::string prefs = folder + "/preferences.json";
    std::filesystem::create_directories(folder);
    const std::string deep_prefs = "{\"saved\":" + std::string(200000, '[') + std::string(200000, ']') + "}";
    vtest::write_file(prefs, deep_prefs);

    game_run r = run(home, "ready", "good", "", game.path());
    EXPECT_EQ(0, r.status) << r.out << r.err.substr(0, 4000);
    EXPECT_NE(std::string::npos, r.out.find(" passed, 0 failed")) << r.out;
    EXPECT_TRUE(has_line(r.channel_log, "confirm 1 1")) << r.channel_log;
    EXPECT_EQ(deep_prefs, vtest::read_file(prefs + ".bad"));
    // The file starts afresh: absent until something is saved, then whole.
    nlohmann::json first = nlohmann::json::object();
    if (std::filesystem::exists(prefs)) {
        const std::string saved = vtest::read_file(prefs);
        first = nlohmann::json::parse(saved, nullptr, false);
        ASSERT_TRUE(first.is_object()) << saved.substr(0, 200);
    }
    // A player an earlier login saved, as the account client keeps one.
    first["accounts"] = {{"kept-player", nlohmann::json::object()}};
    first["last_account"] = {{"account", "kept-player"}, {"sign", "1"}};
    vtest::write_file(prefs, first.dump(2));

    const std::string deep_answer =
        "{\"result\":1,\"msg\":" + std::string(5000, '[') + std::string(5000, ']') + "}";
    accounts.inject("third_login_2", fake_acct::injection{200, deep_answer, false});
    r = run(home, "ready", "deep", "", game.path(), "CHANNEL_GAME_LOGIN_STATE=3");
    EXPECT_EQ(0, r.status) << r.out << r.err.substr(0, 4000);
    EXPECT_NE(std::string::npos, r.out.find(" passed, 0 failed")) << r.out;
    EXPECT_TRUE(has_line(r.channel_log, "confirm 1 0")) << r.channel_log;
    EXPECT_TRUE(has_line(r.channel_log, "logout")) << r.channel_log;
    // Nothing of the first run was lost: every key it saved is kept.
    const nlohmann::json after = nlohmann::json::parse(vtest::read_file(prefs), nullptr, false);
    ASSERT_TRUE(after.is_object());
    for (auto it = first.begin(); it != first.end(); ++it) EXPECT_TRUE(after.contains(it.key())) << it.key();
    EXPECT_EQ(first["accounts"], after["accounts"]);
    EXPECT_EQ(first["last_account"], after["last_account"]);
    EXPECT_EQ(deep_prefs, vtest::read_file(prefs + ".bad"));
}

}  // namespace
