// The texture module drawn: a frame's rectangles captured with
// texture.screen_capture and a PNG of the game folder, both put on image
// nodes, are read back from the program's screenshot pixel by pixel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testkit.h"
#include "zorsystem/host/vh_png.h"

namespace {

struct region {
    const char* name;
    int x, y, w, h;
    uint8_t r, g, b;
};

TEST(TextureShot, CapturedFrameAndLoadedImageAreDrawn) {
    vtest::temp_dir tmp;
    const std::string shot = tmp.file("texture.png");
    const std::string game = vtest::source_dir() + "/tests/script/shots/texture";
    const std::string cmd = vtest::binary_dir() + "/vantrel --headless --resource '" + game +
                            "' --frames 4 --frame-ms 20 --screenshot '" + shot + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    ASSERT_TRUE(vh_png_read(shot, w, h, px));
    ASSERT_GE(w, 600);
    ASSERT_GE(h, 200);

    const region regions[] = {
        // The capture of frame 1, drawn at (200, 100) from frame 2 on.
        {"captured red", 200, 100, 50, 20, 255, 0, 0},
        {"captured green", 200, 120, 50, 20, 0, 255, 0},
        {"captured blue", 250, 100, 50, 40, 0, 0, 255},
        // The rectangles themselves are gone.
        {"rectangles removed", 0, 0, 100, 40, 0, 0, 0},
        {"right of the capture", 300, 100, 50, 40, 0, 0, 0},
        // quad.png: 100 x 60, red over green.
        {"image top", 400, 100, 100, 30, 255, 0, 0},
        {"image bottom", 400, 130, 100, 30, 0, 255, 0},
        {"below the image", 400, 160, 100, 20, 0, 0, 0},
    };
    for (const region& r : regions) {
        int off = 0;
        // The outer ring of each region may fall on an edge.
        for (int y = r.y + 1; y < r.y + r.h - 1; ++y)
            for (int x = r.x + 1; x < r.x + r.w - 1; ++x) {
                const uint8_t* p = &px[(size_t(y) * w + x) * 4];
                if (std::abs(p[0] - r.r) > 2 || std::abs(p[1] - r.g) > 2 || std::abs(p[2] - r.b) > 2) ++off;
            }
        EXPECT_EQ(off, 0) << r.name;
    }
}

// Images blurred by filter groups at radius 4 and 8, drawn beside the plain
// image, against the stored picture.
TEST(TextureShot, BlurredImagesMatchTheStoredPicture) {
    vtest::temp_dir tmp;
    const std::string shot = tmp.file("blur.png");
    const std::string game = vtest::source_dir() + "/tests/script/shots/blur";
    const std::string cmd = vtest::binary_dir() + "/vantrel --headless --resource '" + game +
                            "' --frames 3 --frame-ms 20 --screenshot '" + shot + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    int w = 0, h = 0, sw = 0, sh = 0;
    std::vector<uint8_t> got, stored;
    ASSERT_TRUE(vh_png_read(shot, w, h, got));
    ASSERT_TRUE(vh_png_read(vtest::source_dir() + "/tests/script/shots/blur.png", sw, sh, stored));
    ASSERT_EQ(w, sw);
    ASSERT_EQ(h, sh);
    ASSERT_EQ(got.size(), stored.size());
    size_t off = 0;
    for (size_t i = 0; i < got.size(); ++i)
        if (std::abs(int(got[i]) - int(stored[i])) > 2) ++off;
    EXPECT_LE(off, got.size() / 2000) << off << " channel values differ by more than 2";
}

}  // namespace
