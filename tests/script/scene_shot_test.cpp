// Scenes built by scripts are run by the program headless, and each
// screenshot must match its stored picture: "scene" (nested containers with
// offset and scale, a layout row, a clipped container, lines) and "text" (a
// shadowed title in a style, a wrapped and centred paragraph, Latin mixed
// with Chinese, a text changed every frame; fonts pinned by the tests'
// fontconfig file).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "testkit.h"
#include "zorsystem/host/vh_png.h"

namespace {

struct shot_case {
    const char* name;
    // Channel values allowed to differ by more than 2, per thousand. Text is
    // held tighter: one changed digit must fail.
    double per_mille;
};
void PrintTo(const shot_case& c, std::ostream* os) { *os << c.name; }

class SceneShot : public ::testing::TestWithParam<shot_case> {};

TEST_P(SceneShot, ScriptBuiltSceneMatchesTheStoredPicture) {
    vtest::pin_test_fonts();
    vtest::temp_dir tmp;
    const std::string name = GetParam().name;
    const std::string shot = tmp.file(name + ".png");
    const std::string game = vtest::source_dir() + "/tests/script/shots/" + name;
    const std::string cmd = vtest::binary_dir() + "/vantrel --headless --resource '" + game +
                            "' --frames 3 --frame-ms 20 --screenshot '" + shot + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

    int w = 0, h = 0, sw = 0, sh = 0;
    std::vector<uint8_t> got, stored;
    ASSERT_TRUE(vh_png_read(shot, w, h, got));
    ASSERT_TRUE(vh_png_read(game + ".png", sw, sh, stored));
    ASSERT_EQ(w, sw);
    ASSERT_EQ(h, sh);
    ASSERT_EQ(got.size(), stored.size());
    // Rasterisers may differ by a step on edges: allow a small difference per
    // channel, and a handful of edge pixels beyond it.
    size_t off = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        if (std::abs(int(got[i]) - int(stored[i])) > 2) ++off;
    }
    EXPECT_LE(double(off), double(got.size()) * GetParam().per_mille / 1000.0)
        << off << " channel values differ by more than 2";
}

INSTANTIATE_TEST_SUITE_P(Shots, SceneShot, ::testing::Values(shot_case{"scene", 1.0}, shot_case{"text", 0.05}));

}  // namespace
