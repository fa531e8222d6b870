// The game's application object: its configuration keys and the order of its
// start hook's steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lauxlib.h"

#include "engine/app/zor_engine.h"
#include "engine/core/zor_file.h"
#include "engine/scene/zor_debugger_scene.h"
#include "fake_platform.h"
#include "script_kit.h"
#include "shell/zor_ad_sdk_standin.h"
#include "shell/zor_facebook_ios.h"
#include "shell/zor_game_ios.h"
#include "shell/zor_social_sdk_standin.h"

namespace {

// Global because lua_pushcfunction takes plain function pointers, so the lambdas below cannot
// capture anything. GameStartTest::SetUp clears it before each case.
std::vector<std::string> g_steps;

class recording_game : public zor_game_ios {
protected:
    // Records when the game publishes its adapters and exposes note_script and note_start, so
    // scripts can mark when they run. The base publish_adapters is not called here.
    void publish_adapters(lua_State* L) override {
        g_steps.push_back("adapters");
        lua_pushcfunction(L, [](lua_State*) -> int {
            g_steps.push_back("script");
            return 0;
        });
        lua_setglobal(L, "note_script");
        lua_pushcfunction(L, [](lua_State*) -> int {
            g_steps.push_back("on_start");
            return 0;
        });
        lua_setglobal(L, "note_start");
    }
};

TEST(GameObjectTest, ConfigurationKeys) {
    struct config_case {
        const char* set_key;
        const char* value;
        const char* get_key;
        const char* expected;
    };
    // The rows run in order on one game, so each row sees the values left by the earlier ones.
    // "startfile"/"start_file" and "start_func"/"startfunc" are aliases. "StartFile" and
    // "START_FILE" are not recognised, so the last row still reads "/resource/c.ios" from row
    // five.
    const config_case cases[] = {
        {"startfile", "/resource/a.ios", "startfile", "/resource/a.ios"},
        {"startfile", "/resource/b.ios", "start_file", "/resource/b.ios"},
        {"start_func", "main", "startfunc", "main"},
        {"startfunc", "go", "start_func", "go"},
        {"startfile", "/resource/c.ios", "StartFile", ""},
        {"unknown", "x", "unknown", ""},
        {"START_FILE", "x", "start_file", "/resource/c.ios"},
    };
    zor_game_ios game;
    for (const config_case& c : cases) {
        game.set_config(c.set_key, c.value);
        // get_config can return a null string, which is compared as "".
        EXPECT_EQ(std::string(game.get_config(c.get_key).c_str() ? game.get_config(c.get_key).c_str() : ""),
                  c.expected)
            << c.set_key << " -> " << c.get_key;
    }
}

class GameStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_steps.clear();
        // on_start then reads init.ios from the fake platform's in-memory files map, which each
        // case fills before starting.
        zor_file_init(&platform.file);
        // The probe marks the step where the start checks GL, giving the first entry of g_steps.
        game.set_gl_probe([] { g_steps.push_back("gl"); });
        ASSERT_EQ(game.on_init(platform.table()), 0);
    }
    // The start draws into the engine's overlay (its frames-per-second
    // line), which outlives the game: put back as new for the next case.
    void TearDown() override {
        game.on_close();
        zor_engine::get_instance()->get_debugger_scene()->reset();
    }
    vtest::fake_platform platform;
    recording_game game;
};

TEST_F(GameStartTest, StepsRunInOrder) {
    // note_script runs while the script body executes. note_start runs only when the engine calls
    // the on_start callback the script set.
    platform.file.files["/resource/init/init.ios"] =
        "note_script() engine.on_start = function() note_start() return 0 end";
    EXPECT_EQ(game.on_start(nullptr), 0);
    EXPECT_TRUE(game.start_script_ran());
    // The GL probe runs first, then adapters are published, then the script body runs, and
    // on_start runs last.
    EXPECT_EQ(g_steps, (std::vector<std::string>{"gl", "adapters", "script", "on_start"}));
}

TEST_F(GameStartTest, TheOverlayIsHiddenBeforeTheStartScriptRuns) {
    zor_debugger_scene* overlay = zor_engine::get_instance()->get_debugger_scene();
    // The label is made visible first, so the two "false" results show that on_start hid it before
    // the script ran.
    overlay->set_label_visible(true);
    platform.file.files["/resource/init/init.ios"] =
        "seen = tostring(debugger.get_label_visible()) .. ' ' .. tostring(debugger.get_scale_visible())";
    EXPECT_EQ(game.on_start(nullptr), 0);
    lua_State* L = game.get_state();
    lua_getglobal(L, "seen");
    EXPECT_STREQ(lua_tostring(L, -1), "false false");
    lua_pop(L, 1);
    // The frames-per-second line reads 1 until the first frame counts.
    EXPECT_STREQ(overlay->get_builtin(zor_debugger_scene::builtin_fps).value.c_str(), "1");
}

TEST_F(GameStartTest, MissingOrFailingStartScriptStillStarts) {
    // No init.ios is present, yet the start still returns 0.
    EXPECT_EQ(game.on_start(nullptr), 0);
    EXPECT_FALSE(game.start_script_ran());
    game.on_close();
    platform.file.files["/resource/init/init.ios"] =
        "engine.on_start = function() return 6 end error('after the callback was set')";
    // 6 can only come from the callback, so on_start is still called after the script errors. The
    // run is not counted as a success, and one error is recorded.
    EXPECT_EQ(game.on_start(nullptr), 6);
    EXPECT_FALSE(game.start_script_ran());
    EXPECT_EQ(game.get_error_count(), 1);
}

TEST_F(GameStartTest, PauseResumeAndUrls) {
    // The callbacks are set directly, without on_start. on_tick(2, 1) appends its first argument,
    // giving "pr2".
    ASSERT_EQ(luaL_dostring(game.get_state(),
                            "log = '' engine.on_pause = function() log = log .. 'p' end "
                            "engine.on_resume = function() log = log .. 'r' end "
                            "engine.on_tick = function(dt) log = log .. dt end"),
              0);
    game.on_pause();
    game.on_resume();
    game.on_tick(2, 1);
    lua_getglobal(game.get_state(), "log");
    EXPECT_STREQ(lua_tostring(game.get_state(), -1), "pr2");
    lua_pop(game.get_state(), 1);
    // No URL handler is set, and the call returns 0.
    EXPECT_EQ(game.on_open_url("https://example.org", "app"), 0);
}

// The game's own publication: the adapter modules are there when the start
// script runs.
class GameAdaptersTest : public ::testing::Test {
protected:
    void SetUp() override {
        zor_file_init(&platform.file);
        game.set_gl_probe(nullptr);
        ASSERT_EQ(game.on_init(platform.table()), 0);
    }
    void TearDown() override {
        game.on_close();
        zor_engine::get_instance()->get_debugger_scene()->reset();
        zor_facebook_configure(nullptr, "", nullptr);
    }
    vtest::fake_platform platform;
    zor_game_ios game;
};

TEST_F(GameAdaptersTest, AdaptersArePublishedBeforeTheStartScript) {
    platform.file.files["/resource/init/init.ios"] =
        "seen = {} for _, name in ipairs({'appsflyer', 'chartboost', 'google', 'inmobi', 'tapjoy', 'hasoffer', "
        "'facebook'}) do seen[#seen + 1] = name .. '=' .. type(_G[name]) end seen = table.concat(seen, ' ')";
    // Before on_start the adapter globals do not exist.
    EXPECT_EQ(vtest::eval_text(game.get_state(), "type(appsflyer)"), "nil");
    EXPECT_EQ(game.on_start(nullptr), 0);
    EXPECT_TRUE(game.start_script_ran());
    EXPECT_EQ(vtest::eval_text(game.get_state(), "seen"),
              "appsflyer=table chartboost=table google=table inmobi=table tapjoy=table hasoffer=table "
              "facebook=userdata");
}

// A URL goes to the social SDK first. If the SDK claims it, on_open_url returns 1 and the install
// tracker never sees it. Otherwise the tracker gets report_open_url and the result is 0.
TEST_F(GameAdaptersTest, OpenedUrlsGoToTheSocialSdkThenTheTracker) {
    ASSERT_EQ(game.on_start(nullptr), 0);
    zor_social_sdk_standin social;
    social.test_handle_urls(true);
    zor_facebook_configure(&social, "4242", nullptr);
    zor_sdk_call_log& tracker = zor_ad_standins_shared().install_tracking.log;
    tracker.clear();

    // Before initialize the social network claims nothing.
    EXPECT_EQ(game.on_open_url("fb4242://authorize", "com.src"), 0);
    EXPECT_EQ(tracker.count("report_open_url"), 1);
    EXPECT_EQ(social.log.count("handle_open_url"), 0);

    ASSERT_EQ(vtest::eval_text(game.get_state(), "facebook.initialize('4242')"), "0");
    EXPECT_EQ(game.on_open_url("fb4242://authorize", "com.src"), 1);
    EXPECT_EQ(tracker.count("report_open_url"), 1);  // claimed: it went no further
    // Not a social URL, so it reaches the tracker: the second report.
    EXPECT_EQ(game.on_open_url("mygame://pay?bill=7", "com.src"), 0);
    EXPECT_EQ(tracker.calls().back(), "report_open_url(mygame://pay?bill=7, com.src)");
    social.test_handle_urls(false);
    EXPECT_EQ(game.on_open_url("fb4242://other", "com.src"), 0);
    EXPECT_EQ(tracker.count("report_open_url"), 3);
}

}  // namespace
