// Two deterministic particle emitters made by a script (a free fountain under
// gravity, a relative ring in a scaled container) are run by the program
// headless for 40 frames of 20 ms; the screenshot must match the stored
// picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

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

bool run_shot(const std::string& game, const std::string& shot) {
    const std::string cmd = vtest::binary_dir() + "/vantrel --headless --resource '" + game +
                            "' --frames 40 --frame-ms 20 --screenshot '" + shot + "'";
    return std::system(cmd.c_str()) == 0;
}

TEST(ParticleShot, ScriptEmittersMatchTheStoredPicture) {
    vtest::temp_dir tmp;
    const std::string shot = tmp.file("particles.png");
    ASSERT_TRUE(run_shot(vtest::source_dir() + "/tests/script/shots/particles", shot));

    int w = 0, h = 0, sw = 0, sh = 0;
    std::vector<uint8_t> got, stored;
    ASSERT_TRUE(vh_png_read(shot, w, h, got));
    ASSERT_TRUE(vh_png_read(vtest::source_dir() + "/tests/script/shots/particles.png", sw, sh, stored));
    ASSERT_EQ(w, sw);
    ASSERT_EQ(h, sh);
    ASSERT_EQ(got.size(), stored.size());
    // Rasterisers may differ by a step on edges.
    EXPECT_LE(differing(got, stored), got.size() / 1000);
}

}  // namespace
