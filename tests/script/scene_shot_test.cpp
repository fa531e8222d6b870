// A scene built by a script with the drawable modules (nested containers with
// offset and scale, a layout row, a clipped container, lines) is run by the
// program headless, and its screenshot must match the stored picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testkit.h"
#include "zorsystem/host/vh_png.h"

namespace {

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
    ASSERT_TRUE(vh_png_read(vtest::source_dir() + "/tests/script/shots/scene.png", sw, sh, stored));
    ASSERT_EQ(w, sw);
    ASSERT_EQ(h, sh);
    ASSERT_EQ(got.size(), stored.size());
    // Rasterisers may differ by a step on edges: allow a small difference per
    // channel, and a handful of edge pixels beyond it.
    size_t off = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        if (std::abs(int(got[i]) - int(stored[i])) > 2) ++off;
    }
    EXPECT_LE(off, got.size() / 1000) << off << " channel values differ by more than 2";
}

}  // namespace
