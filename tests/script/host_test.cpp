// The script host and the engine script object, driven through the engine
// singleton over the test kit's platform fakes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lauxlib.h"

#include "engine/app/zor_engine.h"
#include "engine/core/zor_event.h"
#include "engine/core/zor_file.h"
#include "engine/core/zor_ref.h"
#include "engine/graphics/zor_bitmap.h"
#include "fake_platform.h"
#include "script/qbind_engine.h"
#include "script/qbind_host.h"
#include "script/qbind_loader.h"
#include "script_kit.h"

namespace {

using vtest::no_bitmap;

// The engine singleton set up over the fakes, with a host whose modules are open.
class HostTest : public ::testing::Test {
protected:
    // The order matters: the singleton is taken, GL is turned off, and the host is registered as
    // the app before init; 1 and 0 are the success results the asserts expect. L is read only
    // after init, the same order the second host in TwoHostsAndALateTouch follows by calling
    // on_init before get_state.
    void SetUp() override {
        engine = zor_engine::get_instance();
        engine->set_gl(false);  // the fakes have no GL context
        // The fixture keeps a copy of the fake platform's table so its bitmap pointer can be aimed
        // at the fixture's no_bitmap, which lives as long as the table.
        table = platform.table();
        table.bitmap = &bitmap;
        host = new zor_qbind();
        ASSERT_EQ(engine->set_app(host), 1);
        // The 960 x 640 size given here is the window size that the read-only window_size case
        // later still finds.
        ASSERT_EQ(engine->init(table, zor_size{960, 640, 0}, 4, 15), 0);
        L = host->get_state();
    }
    // The app is cleared before shutdown and the host is deleted last, so the engine is never left
    // holding a freed host.
    void TearDown() override {
        engine->clear_app();
        engine->shutdown();
        delete host;
    }

    // Runs a chunk; fails the test on an error.
    void run(const std::string& code) { ASSERT_EQ(vtest::run_chunk(L, code), "") << code; }
    // The value of a Lua expression as a string (tostring).
    std::string eval(const std::string& expr) { return vtest::eval_text(L, expr); }
    // Wraps a new touch event in zor_ref, so it is released when e leaves scope after dispatch.
    void touch(const char* type, int id, float x, float y) {
        const zor_ref<zor_touch_event> e(new zor_touch_event(type, id, x, y));
        engine->dispatch(e.get());
    }

    zor_engine* engine = nullptr;
    vtest::fake_platform platform;
    no_bitmap bitmap;
    zor_platform_table table;
    zor_qbind* host = nullptr;
    lua_State* L = nullptr;
};

// The step list must match a fixed order of 31 names, with "debugger" appearing twice, and the
// host's opened list must hold exactly the steps marked open, in the same order.
TEST_F(HostTest, ModulesOpenInTheFixedOrder) {
    const std::vector<std::string> expected = {
        "base",   "util",     "inst",     "pack",     "qbind",     "file",      "font",
        "http",   "host",     "phone",    "audio",    "input_events", "codec",  "colors",
        "socket", "market",   "texture",  "filters",  "debugger",  "compress",  "debugger",
        "drawable", "keychain", "animation", "engine", "textual_style", "notification", "download",
        "timer",  "light_timer", "empty"};
    int count = 0;
    // A static call that returns the step array and writes its length into count.
    const zor_qbind_module_step* steps = zor_qbind::get_module_steps(&count);
    std::vector<std::string> names, opened_expected;
    for (int i = 0; i < count; ++i) {
        names.push_back(steps[i].name);
        if (steps[i].open) opened_expected.push_back(steps[i].name);
    }
    EXPECT_EQ(names, expected);
    std::vector<std::string> opened;
    for (int i = 0; i < host->get_opened_modules().get_count(); ++i)
        opened.push_back(host->get_opened_modules()[i].c_str());
    EXPECT_EQ(opened, opened_expected);
    // What this build's steps publish.
    for (const char* global : {"engine", "spot", "size", "rect", "matrix4", "vertexs", "string", "math", "util",
                               "inst", "pack", "file", "codec", "keychain", "timer.once", "timer.stop_all_light",
                               "font", "textual_style", "debugger"})
        EXPECT_EQ(eval(std::string("type(") + global + ")") != "nil", true) << global;
}

// Cases run in order on one engine, so some checks rely on earlier writes. The second time_scale
// write of -1 is refused and 2 stays. The string logica_size leaves the previous 800. backcolor -5
// reads back as 2^32 - 5 = 0xfffffffb, and 1e20 as 0xffffffff. fps, millisec, orientation and
// window_size ignore writes, and exitapp and openurl stay functions.
TEST_F(HostTest, EngineObjectProperties) {
    struct prop_case {
        const char* key;
        const char* written;  // Lua expression assigned to engine[key]
        const char* check;    // Lua expression that must be true afterwards
    };
    const prop_case cases[] = {
        {"frame_interval", "33", "math.abs(engine.frame_interval - 33) < 0.001"},
        {"time_scale", "2", "engine.time_scale == 2"},
        {"time_scale", "-1", "engine.time_scale == 2"},
        {"backcolor", "0xff102030", "engine.backcolor == 0xff102030"},
        {"backcolor", "-5", "engine.backcolor == 0xfffffffb"},
        {"backcolor", "1e20", "engine.backcolor == 0xffffffff"},
        {"logica_size", "{w = 1024, h = 768}", "engine.logica_size.w == 1024 and engine.logica_size.h == 768"},
        {"logica_size", "{800, 600}", "engine.logica_size.w == 800 and engine.logica_size.h == 600"},
        {"logica_size", "{w = 'a', h = 'b'}", "engine.logica_size.w == 800"},
        {"logica_size", "size.create(640, 480)", "engine.logica_size.w == 640"},
        {"autolock", "false", "engine.autolock == false and engine.auto_lock == false"},
        {"auto_lock", "true", "engine.autolock == true"},
        {"autolock", "'no'", "engine.autolock == true"},
        {"fps", "5", "engine.fps ~= 5"},
        {"millisec", "-7", "engine.millisec ~= -7"},
        {"orientation", "99", "engine.orientation ~= 99"},
        {"window_size", "{1, 1}", "engine.window_size.w == 960"},
        {"exitapp", "5", "type(engine.exitapp) == 'function'"},
        {"openurl", "5", "type(engine.openurl) == 'function'"},
        {"no_such_key", "5", "engine.no_such_key == nil"},
    };
    for (const prop_case& c : cases) {
        run(std::string("engine.") + c.key + " = " + c.written);
        EXPECT_EQ(eval(c.check), "true") << c.key << " = " << c.written;
    }
    // The script's 33 reaches the engine as 0.033, so script milliseconds become engine seconds.
    EXPECT_FLOAT_EQ(engine->get_frame_interval(), 0.033f);
    // The last logica_size written was size.create(640, 480).
    EXPECT_EQ(engine->get_logica_size().w, 640.0f);
    EXPECT_EQ(eval("engine"), "engine function library");
    EXPECT_EQ(eval("engine == engine"), "true");
    // Each read of exitapp yields the same function value.
    EXPECT_EQ(eval("engine.exitapp == engine.exitapp"), "true");
}

// callback_names holds 19 names, the count the eval expects.
TEST_F(HostTest, CallbacksTakeOnlyFunctionsAndSurviveCollections) {
    // Every callback holds a fresh closure known only to the engine object and
    // to a weak table; full collections must not take any of them.
    std::string code = "weak = setmetatable({}, {__mode = 'v'})\nnames = {";
    for (const char* n : zor_qbind_engine::callback_names) code += std::string("'") + n + "',";
    code += "}\nfor i, n in ipairs(names) do local f = function() return i end; engine[n] = f; weak[n] = f end";
    // Each closure is held only by the engine object and by the weak-valued table, so only the
    // engine's reference can keep it alive through the collections.
    run(code);
    run("collectgarbage('collect'); collectgarbage('collect'); collectgarbage('collect')");
    EXPECT_EQ(eval("(function() local c = 0 for i, n in ipairs(names) do "
                   "if weak[n] == engine[n] and engine[n]() == i then c = c + 1 end end return c end)()"),
              "19");
    // A non-function write is ignored, so on_tick still holds the same closure as the weak entry.
    run("engine.on_tick = 5");
    EXPECT_EQ(eval("engine.on_tick == weak.on_tick"), "true");
    // Writing nil drops the engine's reference; the weak entry then vanishing after a collection
    // shows that no other reference remained.
    run("engine.on_tick = nil; collectgarbage('collect')");
    EXPECT_EQ(eval("engine.on_tick"), "nil");
    EXPECT_EQ(eval("weak.on_tick"), "nil");
}

// rec logs the callback's name followed by tostring of each argument it receives.
TEST_F(HostTest, HooksReachTheirCallbacks) {
    run("log = {}\n"
        "local function rec(name) return function(...) local t = {name} "
        "for _, v in ipairs({...}) do t[#t + 1] = tostring(v) end log[#log + 1] = table.concat(t, ' ') end end\n"
        "for _, n in ipairs({'on_tick', 'on_draw', 'on_pause', 'on_resume', 'on_home_pressed', 'on_back_pressed',"
        " 'on_enter_foreground', 'on_enter_background', 'on_logica_size_changed', 'on_window_size_changed',"
        " 'on_orientation_changed', 'on_networktype_changed', 'on_memory_warning'}) do engine[n] = rec(n) end");
    host->on_tick(0.5f, 0.25f);
    host->on_draw();
    host->on_pause();
    host->on_resume();
    host->on_home_pressed();
    host->on_back_pressed();
    host->on_enter_foreground();
    host->on_enter_background();
    host->on_logica_size_changed(zor_size{3, 4, 0});
    host->on_window_size_changed(zor_size{5, 6, 0});
    host->on_orientation_changed(8);
    host->on_networktype_changed(2);
    host->on_memory_warning();
    // on_tick is called with two numbers but logs only 0.5, and the size hooks log the size's text
    // form.
    EXPECT_EQ(eval("table.concat(log, '|')"),
              "on_tick 0.5|on_draw|on_pause|on_resume|on_home_pressed|on_back_pressed|on_enter_foreground|"
              "on_enter_background|on_logica_size_changed size { w:3.000, h:4.000 }|"
              "on_window_size_changed size { w:5.000, h:6.000 }|on_orientation_changed 8|"
              "on_networktype_changed 2");
    // An error ends that callback only, and is counted.
    run("engine.on_draw = function() error('boom') end");
    host->on_draw();
    host->on_tick(1, 1);
    // The raise in on_draw is counted once and does not stop the next on_tick from running.
    EXPECT_EQ(host->get_error_count(), 1);
    EXPECT_EQ(lua_gettop(L), 0);
}

// Each result of on_start is turned into an int: 1 gives 1, the numeric string '3' gives 3, nil,
// 'abc', no return or no callback give 0, and any raise, string or not, gives -1. An args table is
// passed even for a nullptr, since args.level here gives 0, not -1. on_close after each case lets
// the next start begin fresh.
TEST_F(HostTest, StartCallbackResults) {
    struct start_case {
        const char* script;
        int answer;
    };
    const start_case cases[] = {
        {"engine.on_start = function() return 1 end", 1},
        {"engine.on_start = function() return nil end", 0},
        {"engine.on_start = function() return 'abc' end", 0},
        {"engine.on_start = function() return '3' end", 3},
        {"engine.on_start = function() end", 0},
        {"engine.on_start = nil", 0},
        {"engine.on_start = function(args) return args.level == nil and 0 or 9 end", 0},
        {"engine.on_start = function() error('start failed') end", -1},
        {"engine.on_start = function() error(5) end", -1},
    };
    for (const start_case& c : cases) {
        run(c.script);
        EXPECT_EQ(host->on_start(nullptr), c.answer) << c.script;
        host->on_close();
    }
    // The string table reaches the script as a table of strings, so tonumber turns "7" into 7.
    zor_table<zorcstring, zorcstring> args;
    args.set(zorcstring("level"), zorcstring("7"));
    run("engine.on_start = function(args) return tonumber(args.level) end");
    EXPECT_EQ(host->on_start(&args), 7);
    host->on_close();
}

// A raising on_start makes engine->start return 0, keeps the state at STATE_SETUP and counts one
// error. A callback returning 0 then lets start succeed with 1 and move to STATE_RUNNING.
TEST_F(HostTest, StartFailureKeepsTheEngineStopped) {
    run("engine.on_start = function() error('no') end");
    EXPECT_EQ(engine->start(nullptr), 0);
    EXPECT_EQ(engine->get_state(), zor_engine::STATE_SETUP);
    EXPECT_EQ(host->get_error_count(), 1);
    run("engine.on_start = function() return 0 end");
    EXPECT_EQ(engine->start(nullptr), 1);
    EXPECT_EQ(engine->get_state(), zor_engine::STATE_RUNNING);
    engine->close();
}

TEST_F(HostTest, TouchesArriveOnlyBetweenStartAndClose) {
    run("log = {}\n"
        "for _, n in ipairs({'start', 'moved', 'ended', 'cancelled'}) do engine['on_touch_' .. n] = "
        "function(t) log[#log + 1] = n .. ':' .. t.id .. ':' .. t.x .. ':' .. t.y end end");
    // This touch comes before any start, so it is not logged.
    touch(zor_event_type_touch_start, 1, 1, 2);
    host->on_start(nullptr);
    host->on_start(nullptr);  // a second start does not register twice
    touch(zor_event_type_touch_start, 1, 10, 20);
    touch(zor_event_type_touch_moved, 1, 11, 21);
    touch(zor_event_type_touch_ended, 1, 12, 22);
    touch(zor_event_type_touch_cancelled, 2, 13, 23);
    host->on_close();
    // After close, touches are no longer delivered, so id 3 never appears in the log.
    touch(zor_event_type_touch_start, 3, 1, 1);
    EXPECT_EQ(eval("table.concat(log, ' ')"), "start:1:10:20 moved:1:11:21 ended:1:12:22 cancelled:2:13:23");
}

// The engine's touch and start calls build their arguments inside the
// protected call: a finalizer raising in the allocation of the touch table is
// reported through the error hook, and the engine goes on.
TEST_F(HostTest, FinalizerRaisingWhileCallbackArgumentsAreBuilt) {
    // Static so that the lambda, which captures nothing, can append to it; it is cleared because
    // it outlives each run.
    static std::vector<std::string> reports;
    reports.clear();
    qbind_set_error_hook([](lua_State*, const zorcstringref&, int, const zorcstring& message) {
        // A null data pointer is recorded as an empty string; otherwise get_length bytes are
        // copied.
        reports.emplace_back(message.get_data() ? message.get_data() : "", size_t(message.get_length()));
    });
    run("log = {} engine.on_touch_start = function(t) log[#log + 1] = t.id end\n"
        "engine.on_start = function(args) log[#log + 1] = 'start' return 0 end");
    ASSERT_EQ(vtest::arm_raising_finalizer(L), "");
    // The first start's arguments table cannot be made, so it returns -1 without logging 'start';
    // the second start logs it.
    EXPECT_EQ(host->on_start(nullptr), -1);  // the arguments table could not be made
    host->on_start(nullptr);
    ASSERT_EQ(vtest::arm_raising_finalizer(L), "");
    // With the finalizer armed again, the first touch's table cannot be built, so only id 2
    // reaches the log.
    touch(zor_event_type_touch_start, 1, 1, 2);
    touch(zor_event_type_touch_start, 2, 1, 2);
    // The hook is removed before eval so that nothing later appends to the static reports.
    qbind_set_error_hook(nullptr);
    EXPECT_EQ(eval("table.concat(log, ' ')"), "start 2");
    EXPECT_EQ(eval("gc_raised"), "1");
    ASSERT_EQ(reports.size(), 2u);
    for (const std::string& r : reports) EXPECT_NE(r.find("gc boom"), std::string::npos) << r;
    EXPECT_EQ(lua_gettop(L), 0);
}

// Dot and colon calls act alike. No code gives 0, a non-number or an extra argument reaches no
// exit_app call, and 1e30 is clamped to 2147483647.
TEST_F(HostTest, ExitappShapes) {
    struct exit_case {
        const char* call;
        std::vector<std::string> codes;
    };
    const exit_case cases[] = {
        {"engine.exitapp()", {"0"}},
        {"engine:exitapp()", {"0"}},
        {"engine.exitapp(3)", {"3"}},
        {"engine:exitapp(4)", {"4"}},
        {"engine.exitapp('x')", {}},
        {"engine:exitapp('x')", {}},
        {"engine.exitapp(1, 2)", {}},
        {"engine.exitapp(1e30)", {"2147483647"}},
    };
    for (const exit_case& c : cases) {
        // Cleared before each case so got holds only that case's calls.
        platform.system.clear_calls();
        run(c.call);
        std::vector<std::string> got;
        for (const auto& call : platform.system.calls())
            if (call.op == "exit_app") got.push_back(call.args[0]);
        EXPECT_EQ(got, c.codes) << c.call;
    }
}

// The fake answers open_url with 1. http and https in any case, mailto, and wide strings pass.
// file, javascript, the string with ';' and a newline, a bare "http" and a table return false
// without reaching the platform. No arguments or two arguments return nothing at all.
TEST_F(HostTest, OpenurlOnlyWebAndMail) {
    struct url_case {
        const char* call;
        const char* answer;
        bool reaches_platform;
    };
    platform.system.answer("open_url", 1);
    const url_case cases[] = {
        {"engine.openurl('https://example.org/a?b=1')", "true", true},
        {"engine:openurl('HTTP://example.org')", "true", true},
        {"engine.openurl('mailto:someone@example.org')", "true", true},
        {"engine.openurl(wstr.cstr('https://example.org/wide'))", "true", true},
        {"engine:openurl(wstr.cstr('file:///etc/passwd'))", "false", false},
        {"engine.openurl('file:///etc/passwd')", "false", false},
        {"engine.openurl('javascript:alert(1)')", "false", false},
        {"engine.openurl('https://a; rm -rf /\\n')", "false", false},
        {"engine.openurl('http')", "false", false},
        {"engine.openurl({})", "false", false},
        {"select('#', engine.openurl())", "0", false},
        {"select('#', engine.openurl('http://a', 'b'))", "0", false},
    };
    for (const url_case& c : cases) {
        platform.system.clear_calls();
        EXPECT_EQ(eval(c.call), c.answer) << c.call;
        EXPECT_EQ(platform.system.count("open_url"), c.reaches_platform ? 1 : 0) << c.call;
    }
}

TEST_F(HostTest, LoadFile) {
    // Points the file layer at the fake's in-memory files.
    zor_file_init(&platform.file);
    platform.file.files["/resource/a.lua"] = "loaded = (loaded or 0) + 1";
    platform.file.files["/resource/bad.lua"] = "error('bad')";
    platform.file.files["/resource/empty.lua"] = "";
    platform.file.files["/resource/syntax.lua"] = "x = = 1";
    // load_file returns 1 only when the chunk ran. Missing and empty files give 0 without counting
    // an error, while the raising and the unparsable file give 0 and count one error each. loaded
    // being 1 shows that only a.lua ran.
    EXPECT_EQ(host->load_file("/resource/a.lua"), 1);
    EXPECT_EQ(host->load_file("/resource/missing.lua"), 0);
    EXPECT_EQ(host->load_file("/resource/empty.lua"), 0);
    EXPECT_EQ(host->get_error_count(), 0);
    EXPECT_EQ(host->load_file("/resource/bad.lua"), 0);
    EXPECT_EQ(host->load_file("/resource/syntax.lua"), 0);
    EXPECT_EQ(host->get_error_count(), 2);
    EXPECT_EQ(eval("loaded"), "1");
    EXPECT_EQ(lua_gettop(L), 0);
}

// Two hosts in one process keep their own callbacks; a host that goes away
// without a close leaves nothing behind on the engine.
TEST_F(HostTest, TwoHostsAndALateTouch) {
    // The second host is initialised directly over the same table and is never registered as the
    // engine's app.
    zor_qbind* other = new zor_qbind();
    ASSERT_EQ(other->on_init(table), 0);
    run("hits = 0; engine.on_tick = function() hits = hits + 1 end");
    ASSERT_EQ(luaL_dostring(other->get_state(), "hits = 0; engine.on_tick = function() hits = hits + 10 end; "
                                                "engine.on_touch_start = function() hits = hits + 100 end"),
              0);
    host->on_tick(1, 1);
    other->on_tick(1, 1);
    // Each host keeps its own state: other's tick adds 10 to its own hits, not to this host's.
    EXPECT_EQ(eval("hits"), "1");
    other->on_start(nullptr);
    delete other;  // no close
    touch(zor_event_type_touch_start, 1, 1, 1);  // must reach nothing that is gone
    host->on_tick(1, 1);
    // Only this host's tick raised hits, from 1 to 2; the touch added nothing here.
    EXPECT_EQ(eval("hits"), "2");
}

}  // namespace
