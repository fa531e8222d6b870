// Games run in-process through the headless runner: the start script, the
// start callback's answer, frame ticks with the fixed frame time, and the
// status the run ends with.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testkit.h"
#include "zorsystem/src/zor_runner.h"

namespace {

// A null script leaves init.ios unwritten, frames is the run's frame count, and status is what
// zor_run_game must return.
struct run_case {
    const char* name;
    const char* script;  // null: no start script at all
    int frames;
    int status;
};

// A start answer of 1 or 7 ends the run with status 1, while nil or a string gives 0. An error, a
// syntax error or a missing script also gives 1, and the code passed to exitapp becomes the
// status.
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
    for (const run_case& c : cases) {
        vtest::temp_dir dir;
        // The init folder exists in every case, so a case without a script differs only by the
        // missing file.
        std::filesystem::create_directories(dir.path() + "/init");
        if (c.script) vtest::write_file(dir.path() + "/init/init.ios", c.script);
        zor_run_options options;
        options.resource = dir.path();
        options.frames = c.frames;
        // With 16 ms frames, the fixed frame time case expects five ticks whose dt sum to 0.064 s,
        // which is four frames' worth.
        options.frame_ms = 16;
        EXPECT_EQ(zor_run_game(options), c.status) << c.name;
    }
}

TEST(RunnerTest, BadOptions) {
    zor_run_options options;
    // A resource folder that does not exist fails the run with status 1.
    options.resource = "/no/such/folder/for/vantrel";
    EXPECT_EQ(zor_run_game(options), 1);
    vtest::temp_dir dir;
    // This folder exists, so the status 1 below comes from the screenshot request alone.
    options.resource = dir.path();
    options.screenshot = dir.file("shot.png");  // no pixels without a window
    EXPECT_EQ(zor_run_game(options), 1);
}

}  // namespace
