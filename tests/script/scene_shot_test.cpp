// A scene built by a script with the drawable modules (nested containers with
// offset and scale, a layout row, a clipped container, lines) is run by the
// program headless, and its screenshot must match the stored picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "testkit.h"
#include "zorsystem/host/vh_png.h"

namespace {

// Rasterisers may differ by a step on edges: a pixel counts as different when
// a channel is off by more than 2, and a few such edge pixels are allowed.
// One erased 300-pixel line is far beyond that.
constexpr int k_tolerance = 2;
constexpr size_t k_max_differing = 32;

const std::string k_stored = vtest::source_dir() + "/tests/script/shots/scene.png";

TEST(SceneShot, ScriptBuiltSceneMatchesTheStoredPicture) {
    vtest::temp_dir tmp;
    const std::string shot = tmp.file("scene.png");
    const std::string game = vtest::source_dir() + "/tests/script/shots/scene";
    const std::string cmd = vtest::binary_dir() + "/vantrel --headless --resource '" + game +
                            "' --frames 3 --frame-ms 20 --screenshot '" + shot + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

    int w = 0, h = 0, sw = 0, sh = 0;
    std::vector<uint8_t> got, stored;
    ASSERT_TRUE(vh_png_read(shot, w, h, got));
    ASSERT_TRUE(vh_png_read(k_stored, sw, sh, stored));
    ASSERT_EQ(w, sw);
    ASSERT_EQ(h, sh);
    ASSERT_EQ(got.size(), stored.size());
    const size_t off = vtest::differing_pixels(got, stored, k_tolerance);
    EXPECT_LE(off, k_max_differing) << off << " pixels differ by more than " << k_tolerance;
}

TEST(SceneShot, TheComparisonFailsWhenTwoLinesAreErased) {
    int w = 0, h = 0;
    std::vector<uint8_t> stored;
    ASSERT_TRUE(vh_png_read(k_stored, w, h, stored));
    ASSERT_EQ(w, 960);
    // The first two of the five lines (y 320 and 360, x 60 to 360) painted
    // over with the background colour.
    std::vector<uint8_t> erased = stored;
    const uint8_t* background = &stored[(size_t(30) * w + 30) * 4];
    size_t changed = 0;
    for (int y = 310; y < 370; ++y)
        for (int x = 60; x < 360; ++x) {
            uint8_t* p = &erased[(size_t(y) * w + x) * 4];
            if (std::equal(p, p + 4, background)) continue;
            std::copy(background, background + 4, p);
            ++changed;
        }
    ASSERT_GE(changed, 500u) << "the lines are not where the picture had them";
    EXPECT_GT(vtest::differing_pixels(erased, stored, k_tolerance), k_max_differing);
    EXPECT_EQ(vtest::differing_pixels(stored, stored, k_tolerance), 0u);
}

}  // namespace
