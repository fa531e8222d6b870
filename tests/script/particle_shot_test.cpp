// Two deterministic particle emitters made by a script (a free fountain under
// gravity, a relative ring in a scaled container) are run by the program
// headless for 40 frames of 20 ms; the screenshot must match the stored
// picture. A still particle under faded parents is computed pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "program_shot.h"
#include "testkit.h"
#include "host/vh_png.h"

namespace {

// Channel values that differ by more than 2 between the two pictures.
size_t differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t off = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (std::abs(int(a[i]) - int(b[i])) > 2) ++off;
    }
    return off;
}

const vtest::shot_options k_run{40, 20, {}, {}};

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

// One still particle of a soft disc (premultiplied by the loader), tinted by
// its colour (1, 0.5, 0.25), in containers at alpha 1, 0.2 and 0.5 (the last
// with the emitter itself at 0.4, which the particles do not take): each
// pixel is the tinted texel laid over the background by its alpha times the
// parent's, colour counted once, within a step. Particles lie at z = -1,
// nearer the camera than the scene's plane: the view shows them magnified
// about its centre, so each pixel samples the texels between which it falls.
TEST(ParticleShot, ParticlesDrawAtTheirParentsAlpha) {
    vtest::temp_dir tmp;
    const std::string game = vtest::source_dir() + "/tests/script/shots/faded_particles";
    int tw = 0, th = 0;
    std::vector<uint8_t> texels;
    ASSERT_TRUE(vh_png_read(game + "/fx/disc.png", tw, th, texels));
    ASSERT_EQ(tw, 32);
    ASSERT_EQ(th, 32);
    vtest::shot run;
    ASSERT_TRUE(vtest::run_shot(game, tmp.file("faded.png"), vtest::shot_options{60, 20, {}, {}}, run));
    ASSERT_EQ(run.w, 960);
    ASSERT_EQ(run.h, 640);
    // The premultiplied texel (x, y), 0..1; the edge's beyond it (the
    // picture's own texture clamps to its edge).
    auto texel = [&](int x, int y, int c) {
        x = std::min(std::max(x, 0), tw - 1), y = std::min(std::max(y, 0), th - 1);
        const uint8_t* t = &texels[(size_t(y) * tw + x) * 4];
        return c == 3 ? t[3] / 255.0 : ((t[c] * t[3] + 127) / 255) / 255.0;
    };
    // GL's linear filter at texel coordinates (s, t).
    auto sample = [&](double s, double t, int c) {
        s -= 0.5, t -= 0.5;
        const int i = int(std::floor(s)), j = int(std::floor(t));
        const double fs = s - i, ft = t - j;
        return (1 - fs) * (1 - ft) * texel(i, j, c) + fs * (1 - ft) * texel(i + 1, j, c) +
               (1 - fs) * ft * texel(i, j + 1, c) + fs * ft * texel(i + 1, j + 1, c);
    };
    // The plane z = 0 fills the view from a distance of half its height
    // over tan 30 degrees; z = -1 is one unit nearer.
    const double distance = 320.0 / std::tan(3.14159265358979 / 6), magnified = distance / (distance - 1);
    const double tint[3] = {1.0, 0.5, 0.25}, back[3] = {0x30 / 255.0, 0x58 / 255.0, 0x78 / 255.0};
    const double alphas[3] = {1.0, 0.2, 0.5};
    for (int k = 0; k < 3; ++k) {
        const double ex = 100 + 100 * k, ey = 200;
        int largest = 0;
        size_t covered = 0;
        for (int y = 170; y < 230; ++y)
            for (int x = int(ex) - 30; x < int(ex) + 30; ++x) {
                // The pixel's centre in the particle's plane, then in texels.
                const double px = 480 + (x + 0.5 - 480) / magnified, py = 320 + (y + 0.5 - 320) / magnified;
                const double s = px - (ex - 16), t = py - (ey - 16);
                const bool inside = s >= 0 && t >= 0 && s < 32 && t < 32;
                const double a = inside ? sample(s, t, 3) * alphas[k] : 0.0;
                covered += a > 0;
                const uint8_t* got = &run.px[(size_t(y) * run.w + x) * 4];
                for (int c = 0; c < 3; ++c) {
                    const double colour = inside ? sample(s, t, c) * tint[c] * alphas[k] : 0.0;
                    const double want = colour + back[c] * (1 - a);
                    largest = std::max(largest, std::abs(int(got[c]) - int(std::lround(want * 255))));
                }
            }
        EXPECT_GT(covered, 500u) << "parent at alpha " << alphas[k];
        EXPECT_LE(largest, 1) << "parent at alpha " << alphas[k];
    }
}

}  // namespace
