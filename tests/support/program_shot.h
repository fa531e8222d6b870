// A game run by the program headless and its screenshot read back: the one
// way the tests get the picture of `vantrel --headless DIR --frames N
// --screenshot FILE`.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vtest {

struct shot_options {
    int frames = 3;
    int frame_ms = 20;               // the run's fixed frame time; -1: the program's default
    std::vector<std::string> extra;  // further options of the run, e.g. "--touch", "0:start:1:10:10"
    std::vector<std::string> env;    // NAME=value added to the run's environment
};

struct shot {
    int w = 0, h = 0;
    std::vector<uint8_t> px;  // RGBA, rows from the top
    std::string out;          // what the run wrote to its standard output and error
};

// Runs binary_dir()/vantrel headless on the game folder, writing its
// screenshot to shot_path (its run's output goes beside it), and reads the
// picture into got. Fails, saying the command and its output, when the run
// exits other than with 0 or leaves no picture.
::testing::AssertionResult run_shot(const std::string& game, const std::string& shot_path, const shot_options& o,
                                    shot& got);

}  // namespace vtest
