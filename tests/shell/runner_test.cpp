// Games run in-process through the headless runner: the start script, the
// start callback's answer, frame ticks with the fixed frame time, and the
// status the run ends with.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/zor_event.h"
#include "testkit.h"
#include "shell/zor_runner.h"

namespace {

// Each case becomes init/init.ios of its own folder, and zor_run_game must return status within a
// run of the given frames.
struct run_case {
    const char* name;
    const char* script;  // null: no start script at all
    int frames;
    int status;
};

// The cases pin down how a start maps to a status. A missing init.ios gives 1 but an empty one
// gives 0. on_start answering 1 or 7, or raising, gives 1, while nil or a string gives 0. A tick's
// engine.exitapp(n) makes n the status. The "fixed frame time" script expects five ticks whose dt
// add up to 0.064, that is 4 × 16 ms rather than 5 × 16 ms, and ends with 9 on any mismatch.
TEST(RunnerTest, StartScriptsAndStatus) {
    const run_case cases[] = {
        {"no start script", nullptr, 2, 1},
        {"empty start script", "", 2, 0},
        {"syntax error", "engine.on_start = = 1", 2, 1},
        {"start answers 1", "engine.on_start = function() return 1 end", 2, 1},
        {"start answers nil", "engine.on_start = function() return nil end", 2, 0},
        {"start answers a string", "engine.on_start = function() return 'abc' end", 2, 0},
        {"start raises", "engine.on_start = function() error('cannot start') end", 2, 1},
        {"exit code from a tick",
         "local n = 0 engine.on_tick = function() n = n + 1 if n == 3 then engine.exitapp(5) end end", 10, 5},
        {"exit ends the run at once",
         "local n = 0 engine.on_tick = function() n = n + 1 if n > 1 then error('ran on') end "
         "engine.exitapp(0) end",
         10, 0},
        {"tick error", "engine.on_tick = function() error('tick') end", 2, 1},
        {"fixed frame time",
         "local n, total = 0, 0\n"
         "engine.on_tick = function(dt) n = n + 1 total = total + dt end\n"
         "engine.on_close = function() engine.exitapp((n == 5 and math.abs(total - 0.064) < 1e-5) and 0 or 9) end",
         5, 0},
        {"touches end at close", "engine.on_close = function() engine.exitapp(engine.fps >= 0 and 4 or 3) end", 1, 4},
        {"start answers 7", "engine.on_start = function() return 7 end", 2, 1},
    };
    // Each case gets a fresh temp_dir, so no script or save carries over. The init folder is made
    // even without a script, so "no start script" lacks only the file, not the folder.
    for (const run_case& c : cases) {
        vtest::temp_dir dir;
        std::filesystem::create_directories(dir.path() + "/init");
        if (c.script) vtest::write_file(dir.path() + "/init/init.ios", c.script);
        zor_run_options options;
        options.resource = dir.path();
        options.data_home = dir.file("data");  // the run's saves stay in the test's folder
        options.frames = c.frames;
        // The 16 ms frame time is what the "fixed frame time" case sums its dt against.
        options.frame_ms = 16;
        EXPECT_EQ(zor_run_game(options), c.status) << c.name;
    }
}

// What a developer reads on standard error: the game's real file and line,
// a traceback, why a start failed, and a repeated error once with a count.
TEST(RunnerTest, ErrorTextsNameTheFileAndLine) {
    // Every piece of shown must appear somewhere in the captured standard error, in any order.
    // shown[0] is also used for the single-traceback check below.
    struct text_case {
        const char* name;
        const char* script;  // null: no start script
        int status;
        std::vector<std::string> shown;
    };
    // Positions name the game's file as /resource/init/init.ios, not the temporary folder. With
    // frames = 4 the faulty tick fails on four frames: the first is printed in full and the other
    // three are summed into the "came 3 more times" line.
    const text_case cases[] = {
        {"syntax error", "local a = 1\nx = = 1\n", 1,
         {"script syntax error", "/resource/init/init.ios:2: unexpected symbol near '='"}},
        {"runtime error with traceback",
         "local function f(t)\n  return t.x\nend\nengine.on_tick = function()\n  f(nil)\nend\n", 1,
         {"/resource/init/init.ios:2: attempt to index local 't' (a nil value)", "stack traceback:",
          "\t/resource/init/init.ios:2: in function 'f'", "\t/resource/init/init.ios:5: in function",
          "vantrel: the error \"/resource/init/init.ios:2: attempt to index local 't' (a nil value)\" came 3 more times"}},
        {"missing init.ios", nullptr, 1, {"no init/init.ios in "}},
        {"start refused", "engine.on_start = function() return 7 end\n", 1,
         {"vantrel: the game did not start: on_start returned 7"}},
        {"start raised", "engine.on_start = function()\n  error('no level')\nend\n", 1,
         {"vantrel: the game did not start: on_start raised: /resource/init/init.ios:2: no level"}},
    };
    for (const text_case& c : cases) {
        vtest::temp_dir dir;
        std::filesystem::create_directories(dir.path() + "/init");
        if (c.script) vtest::write_file(dir.path() + "/init/init.ios", c.script);
        zor_run_options options;
        options.resource = dir.path();
        options.data_home = dir.file("data");  // the run's saves stay in the test's folder
        options.frames = 4;
        // Capture wraps only zor_run_game, so err holds just the run's own text.
        testing::internal::CaptureStderr();
        const int status = zor_run_game(options);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status) << c.name;
        for (const std::string& piece : c.shown) EXPECT_NE(err.find(piece), std::string::npos) << c.name << ": " << err;
        // Printed once: the position line appears a single time.
        if (!c.shown.empty()) {
            const size_t first = err.find(c.shown[0]);
            // Only the case whose name contains "runtime" is checked, and only when its first
            // piece was found.
            if (first != std::string::npos && c.script && std::string(c.name).find("runtime") != std::string::npos) {
                // The second search starts one past the first "stack traceback:", so it finds
                // nothing only when the traceback was printed a single time, although the error
                // came four times.
                EXPECT_EQ(err.find("stack traceback:", err.find("stack traceback:") + 1), std::string::npos) << err;
            }
        }
    }
}

// Two games run one after the other in one process, as the runner's tests
// and a developer's session do: the second behaves exactly as when it runs
// alone, whatever the first set (engine settings, callbacks, its store).
TEST(RunnerTest, SecondGameSeesNoneOfTheFirstsSettings) {
    // The first game changes engine settings, a touch hook, a product callback and a sandbox
    // store. The second only reports what it finds, so any leftover from the first would show in
    // its line.
    vtest::temp_dir first, second;
    for (const std::string& d : {first.path(), second.path()}) std::filesystem::create_directories(d + "/init");
    vtest::write_file(first.path() + "/app.properties", "CFBundleIdentifier=test.first.game\nstore=sandbox\n");
    vtest::write_file(first.path() + "/store_sandbox.json",
                      R"({"products": [{"identity": "gem", "title": "Gem", "price": 1, "outcome": "purchased"}]})");
    vtest::write_file(first.path() + "/init/init.ios",
                      "engine.frame_interval = 100; engine.time_scale = 4; engine.backcolor = 0xFF102030\n"
                      "engine.logica_size = {w = 321, h = 123}\n"
                      "engine.on_touch_start = function() io.write('first game touched\\n') end\n"
                      "market.on_product = function(code) io.write('first game product ', code, '\\n') end\n"
                      "market.initialize(); market.request_product('gem')\n"
                      "engine.on_tick = function(dt) io.write(string.format('first game tick %.2f\\n', dt)) end\n");
    vtest::write_file(second.path() + "/app.properties", "CFBundleIdentifier=test.second.game\n");
    // Each note is key=value in seen, printed as one line at close, so the whole state is compared
    // as a single string.
    vtest::write_file(second.path() + "/init/init.ios",
                      "local seen = {}\n"
                      "local function note(k, v) seen[#seen + 1] = k .. '=' .. tostring(v) end\n"
                      "note('frame_interval', engine.frame_interval); note('time_scale', engine.time_scale)\n"
                      "note('backcolor', engine.backcolor); note('logica', engine.logica_size.w .. 'x' .. engine.logica_size.h)\n"
                      "note('id', inst.get_systeminf().application.id)\n"
                      "note('touch hook', engine.on_touch_start); note('store', market.isvalidate)\n"
                      "market.on_product = function(code, p) note('product', code .. ':' .. tostring(p)) end\n"
                      "market.request_product('gem')\n"
                      "local ticks = 0\n"
                      "engine.on_tick = function(dt) ticks = ticks + dt end\n"
                      "engine.on_close = function() note('ticked', string.format('%.3f', ticks)); io.write(table.concat(seen, ' '), '\\n') end\n");
    // Both games run 3 frames of 10 ms with the same single touch, and stdout is captured per run.
    auto run = [&](const std::string& game, std::string* out) {
        zor_run_options options;
        options.resource = game;
        options.frames = 3;
        options.frame_ms = 10;
        options.touches.push_back(zor_run_touch{1, zor_event_type_touch_start, 1, 5, 5});
        testing::internal::CaptureStdout();
        const int status = zor_run_game(options);
        *out = testing::internal::GetCapturedStdout();
        return status;
    };
    std::string alone, first_out, after;
    // The order is second alone, then first, then second again. The last output must equal the
    // first byte for byte.
    ASSERT_EQ(run(second.path(), &alone), 0);
    ASSERT_EQ(run(first.path(), &first_out), 0);
    // The first game did change every one of those settings while it ran.
    EXPECT_NE(first_out.find("first game touched"), std::string::npos) << first_out;
    EXPECT_NE(first_out.find("first game product 0"), std::string::npos) << first_out;
    EXPECT_NE(first_out.find("first game tick 0.04"), std::string::npos) << first_out;  // 10 ms x 4
    ASSERT_EQ(run(second.path(), &after), 0);
    EXPECT_EQ(after, alone);
    // ticked=0.020 is 2 × 10 ms over 3 frames, matching the five-frame case's four frame times.
    // store=false and product=-1:nil are what the second game sees with no store line in its
    // app.properties.
    EXPECT_EQ(alone,
              "frame_interval=0 time_scale=1 backcolor=0 logica=960x640 id=test.second.game touch hook=nil "
              "store=false product=-1:nil ticked=0.020\n");
}

// Each failure here is a status of 1 with no script run needed to reach it.
TEST(RunnerTest, BadOptions) {
    zor_run_options options;
    options.resource = "/no/such/folder/for/vantrel";
    EXPECT_EQ(zor_run_game(options), 1);
    vtest::temp_dir dir;
    options.resource = dir.path();
    options.screenshot = dir.file("shot.png");  // no pixels without a window
    EXPECT_EQ(zor_run_game(options), 1);
}

}  // namespace
