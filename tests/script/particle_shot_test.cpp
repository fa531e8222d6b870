// Two deterministic particle emitters made by a script (a free fountain under
// gravity, a relative ring in a scaled container) are run by the program
// headless for 40 frames of 20 ms; the screenshot must match the stored
// picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "program_shot.h"
#include "testkit.h"
#include "zorsystem/host/vh_png.h"

namespace {

// Channel values that differ by more than 2 between the two pictures.
size_t differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t off = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (std::abs(int(a[i]) - int(b[i])) > 2) ++off;
    }
    return off;
}

const vtest::shot_options k_run{40, 20, {}};

TEST(ParticleShot, ScriptEmittersMatchTheStoredPicture) {
    vtest::temp_dir tmp;
    const std::string shot = tmp.file("particles.png");
    vtest::shot run;
    ASSERT_TRUE(vtest::run_shot(vtest::source_dir() + "/tests/script/shots/particles", shot, k_run, run));

    const int w = run.w, h = run.h;
    const std::vector<uint8_t>& got = run.px;
    int sw = 0, sh = 0;
    std::vector<uint8_t> stored;
    ASSERT_TRUE(vh_png_read(vtest::source_dir() + "/tests/script/shots/particles.png", sw, sh, stored));
    ASSERT_EQ(w, sw);
    ASSERT_EQ(h, sh);
    ASSERT_EQ(got.size(), stored.size());
    // Rasterisers may differ by a step on edges.
    EXPECT_LE(differing(got, stored), got.size() / 1000);
}

// A game with the fountain of the stored picture whose emitter is hidden
// at frame 10 and shown at frame 30 ("hidden"), never hidden ("steady"), or
// put on stage only at frame 20 ("late").
std::string fountain_game(const vtest::temp_dir& tmp, const std::string& mode) {
    const std::string dir = tmp.file(mode);
    const std::string fx = vtest::source_dir() + "/tests/script/shots/particles/fx/";
    std::filesystem::create_directories(dir + "/fx");
    std::filesystem::create_directories(dir + "/init");
    for (const char* name : {"fountain.kvo", "spark.tex"})
        vtest::write_file(dir + "/fx/" + name, vtest::read_file(fx + name));
    vtest::write_file(dir + "/app.properties", "CFBundleIdentifier=test.particles." + mode + "\n");
    vtest::write_file(dir + "/init/init.ios",
                      "engine.backcolor = 0xff101820\n"
                      "local root = drawable.root()\n"
                      "local f = drawable.create_particle('/resource/fx/fountain.kvo', '/resource/fx/spark.tex', 0)\n"
                      "f.x, f.y = 300, 560\n"
                      "local mode, frames = '" + mode + "', 0\n"
                      "if mode ~= 'late' then root:append_child(f) end\n"
                      "engine.on_tick = function()\n"
                      "  frames = frames + 1\n"
                      "  if mode == 'hidden' and frames == 10 then f:hide() end\n"
                      "  if mode == 'hidden' and frames == 30 then f:show() end\n"
                      "  if mode == 'late' and frames == 20 then root:append_child(f) end\n"
                      "end\n"
                      "engine.on_start = function() return 0 end\n");
    return dir;
}

// A hidden emitter keeps its ticker place: shown again, its particles are
// where they would be had it never been hidden; a fountain that missed 20
// frames (put on stage late) looks clearly different.
TEST(ParticleShot, HiddenEmitterKeepsMoving) {
    vtest::temp_dir tmp;
    std::vector<uint8_t> pictures[3];
    const char* modes[3] = {"steady", "hidden", "late"};
    for (int i = 0; i < 3; ++i) {
        const std::string shot = tmp.file(std::string(modes[i]) + ".png");
        vtest::shot run;
        ASSERT_TRUE(vtest::run_shot(fountain_game(tmp, modes[i]), shot, k_run, run)) << modes[i];
        pictures[i] = std::move(run.px);
    }
    EXPECT_EQ(differing(pictures[1], pictures[0]), 0u);
    EXPECT_GT(differing(pictures[2], pictures[0]), pictures[0].size() / 1000);
}

}  // namespace
