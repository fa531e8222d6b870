// The analytics script module `tellum_sdk` as a game meets it: a game run
// through the headless runner publishes it, starts the shared analytics
// client against the fake service on 127.0.0.1 (URL, id and secret from the
// environment, as the settings table reads them), checks the module's table
// and answers, and waits (polling the service with the engine's own HTTP)
// until its custom event arrived; and the game object's pause and resume
// reach the client through the adapter list.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/app/zor_engine.h"
#include "engine/core/zor_file.h"
#include "engine/scene/zor_debugger_scene.h"
#include "../analytics/fake_analytics_service.h"
#include "fake_platform.h"
#include "services/tellum/tellum.h"
#include "platform/zor_keychain_handler.h"
#include "testkit.h"
#include "host/vh_runloop.h"
#include "platform/zor_game_folder.h"
#include "shell/qbind_tellum_sdk.h"
#include "shell/zor_game_ios.h"
#include "shell/zor_kchain_implement_ios.h"
#include "shell/zor_runner.h"

namespace {

using fake_analytics::answer;
using fake_analytics::report;

const char k_app_id[] = "9876543210987654";
const char k_secret[] = "fedcba9876543210fedcba9876543210";

// Points the shared client at the fake service through the settings'
// variables (with a 60 s time-out for its answers on a busy machine), and
// hands the client a game read with them (its files in a temporary folder),
// as the launch does for a run that does not go through the runner.
class SharedClientEnv {
public:
    explicit SharedClientEnv(const fake_analytics::service& svc) {
        ::setenv("VANTREL_ANALYTICS_URL", svc.base_url().c_str(), 1);
        ::setenv("VANTREL_ANALYTICS_APP_ID", k_app_id, 1);
        ::setenv("VANTREL_ANALYTICS_SECRET", k_secret, 1);
        ::setenv("VANTREL_ACCOUNT_TIMEOUT", "60", 1);
        ::mkdir(dir.file("game").c_str(), 0700);
        ::mkdir(dir.file("game/init").c_str(), 0700);
        vtest::write_file(dir.file("game/init/init.ios"), "");
        std::string error;
        EXPECT_TRUE(zor_game::load(dir.file("game"), dir.file("data"), &game, &error, zor_settings::from_environment()))
            << error;
        tellum::set_game(&game);
    }
    ~SharedClientEnv() {
        tellum::set_game(nullptr);
        for (const char* v : {"VANTREL_ANALYTICS_URL", "VANTREL_ANALYTICS_APP_ID", "VANTREL_ANALYTICS_SECRET",
                              "VANTREL_ACCOUNT_TIMEOUT"})
            ::unsetenv(v);
    }
    vtest::temp_dir dir;
    zor_game game;
};

// The game: checks the module's table and answers, then sends its event on
// each poll until the service has it (a 60 s deadline on the wall clock).
const char k_game[] = R"lua(
local failed, passed = 0, 0
local function check(name, got, expected)
  if got == expected then passed = passed + 1
  else failed = failed + 1
    io.write("FAIL " .. name .. ": got " .. tostring(got) .. ", expected " .. tostring(expected) .. "\n") end
end
local entries = 0
for k, v in pairs(tellum_sdk) do entries = entries + 1 check("entry " .. k, type(v), "function") end
check("one function", entries, 1)
check("array", tellum_sdk.on_event("e", "[1, 2]"), false)
check("not json", tellum_sdk.on_event("e", "{lv: 3"), false)
check("string json", tellum_sdk.on_event("e", '"lv"'), false)
check("no parameters", tellum_sdk.on_event("e"), false)
check("no name", tellum_sdk.on_event(nil, "{}"), false)
check("table parameters", tellum_sdk.on_event("e", {}), false)
check("too deep", tellum_sdk.on_event("e", '{"a":' .. string.rep("[", 200) .. string.rep("]", 200) .. "}"), false)
-- Handed to the client (which drops it: no machine key yet).
check("number name", tellum_sdk.on_event(42, '{"n": 1}'), true)
check("text after zero", tellum_sdk.on_event("e", '{"n": 1}\0garbage'), true)

local base = os.getenv("ANALYTICS_BASE")
local deadline = os.time() + 60
local polling, done = false, false
engine.on_tick = function()
  if done then return end
  if os.time() > deadline then
    check("event reached the service", false, true)
    done = true
    engine.exitapp(9)
    return
  end
  if polling then return end
  polling = true
  check("handed", tellum_sdk.on_event("level_up", '{"lv": 3}'), true)
  local r = http.newrequest()
  r.url = base .. "/seen/level_up"
  r.method = http.method_get
  local code = 0
  r.on_response_code = function(resp, attach, c) code = c end
  r.on_response_end = function()
    polling = false
    if code == 200 and not done then
      done = true
      io.write(passed .. " passed, " .. failed .. " failed\n")
      engine.exitapp(failed == 0 and 0 or 9)
    end
  end
  http.request(r)
end
)lua";

TEST(TellumSdkGame, EventsFromLuaReachTheService) {
    fake_analytics::service svc;
    svc.set_answer(tellum::open_path, answer{200, {"mk_lua"}});
    SharedClientEnv env(svc);
    ::setenv("ANALYTICS_BASE", svc.base_url().c_str(), 1);
    vtest::temp_dir game, data;
    ASSERT_EQ(::mkdir(game.file("init").c_str(), 0700), 0);
    vtest::write_file(game.file("init/init.ios"), k_game);
    ASSERT_EQ(vtest::read_file(game.file("init/init.ios")), k_game);
    zor_run_options options;
    options.resource = game.path();
    options.data_home = data.path();
    options.frames = 100000000;  // the game ends the run
    options.frame_ms = 16;
    EXPECT_EQ(zor_run_game(options), 0);

    // The start-up report with the configured id and secret, then the event.
    const std::vector<report> opens = svc.reports_to(tellum::open_path);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].body.value("appid", ""), k_app_id);
    EXPECT_EQ(opens[0].body.value("secret", ""), k_secret);
    EXPECT_EQ(opens[0].body.value("type", ""), "DeviceStart");
    EXPECT_FALSE(opens[0].body.contains("channel"));  // the module gives none
    const std::vector<report> custom = svc.reports_to(tellum::custom_path);
    ASSERT_FALSE(custom.empty());
    for (const report& r : custom) {
        EXPECT_EQ(r.body.value("type", ""), "level_up");
        EXPECT_EQ(r.body.value("lv", 0), 3);
        EXPECT_EQ(r.body.value("key", ""), "mk_lua");
        EXPECT_EQ(r.body.value("appid", ""), k_app_id);
    }
    // The key stays in the run's keychain for the next start.
    zor_kchain_implement_ios keys("vantrel", data.path() + "/data/keychain", false);
    zor_keychain_handler::set_shared_store(&keys);
    std::string stored;
    EXPECT_TRUE(zor_keychain_handler::share_handler()->load_keychain_value(tellum_machine_key, stored));
    EXPECT_EQ(stored, "mk_lua");
    zor_keychain_handler::set_shared_store(nullptr);
    EXPECT_EQ(tellum::instance()->debug_log(), qbind_tellum_sdk_debug_log);
    ::unsetenv("ANALYTICS_BASE");
}

TEST(TellumSdkGame, GameObjectPublishesTheModuleAndPassesPauseAndResume) {
    fake_analytics::service svc;
    SharedClientEnv env(svc);
    vtest::temp_dir keydir;
    zor_kchain_implement_ios keys("vantrel-test", keydir.path(), false);
    zor_keychain_handler::set_shared_store(&keys);
    ASSERT_TRUE(zor_keychain_handler::share_handler()->save_keychain_value(tellum_machine_key, "mk_obj"));

    vtest::fake_platform platform;
    zor_file_init(&platform.file);
    platform.file.files["/resource/init/init.ios"] =
        "published = type(tellum_sdk) == 'table' and type(tellum_sdk.on_event) == 'function'\n"
        "engine.on_start = function() return published and 0 or 5 end";
    zor_game_ios game(&env.game);
    game.set_gl_probe(nullptr);
    ASSERT_EQ(game.on_init(platform.table()), 0);
    EXPECT_EQ(game.on_start(nullptr), 0);  // the module was there before the start script ran
    tellum* client = tellum::instance();
    ASSERT_TRUE(client->started());
    // The start-up steps run 100 ms later on the main run loop and load the
    // key. The client is shared by the process: an earlier game's answers
    // are counted already.
    const int earlier = client->answers();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (client->answers() < earlier + 1 && std::chrono::steady_clock::now() < deadline)
        vh_runloop::main_loop()->run_once(20);
    ASSERT_EQ(client->machine_key(), "mk_obj");
    EXPECT_TRUE(client->in_foreground());

    game.on_pause();
    EXPECT_FALSE(client->in_foreground());
    game.on_resume();
    EXPECT_TRUE(client->in_foreground());
    while (client->answers() < earlier + 2 && std::chrono::steady_clock::now() < deadline)
        vh_runloop::main_loop()->run_once(20);
    const std::vector<report> mins = svc.reports_to(tellum::app_min_path);
    ASSERT_EQ(mins.size(), 1u);
    EXPECT_EQ(mins[0].body.value("key", ""), "mk_obj");
    EXPECT_EQ(mins[0].body.value("type", ""), "AppMin");
    game.on_close();
    // The start drew into the engine's overlay, which outlives the game.
    zor_engine::get_instance()->get_debugger_scene()->reset();
    zor_keychain_handler::set_shared_store(nullptr);
}

}  // namespace
