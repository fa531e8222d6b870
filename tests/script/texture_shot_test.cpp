// The texture module drawn: a frame's rectangles captured with
// texture.screen_capture and a PNG of the game folder, both put on image
// nodes, are read back from the program's screenshot pixel by pixel.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "program_shot.h"
#include "testkit.h"
#include "host/vh_png.h"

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
    vtest::shot got;
    ASSERT_TRUE(vtest::run_shot(game, shot, {4, 20, {}, {}}, got));
    const int w = got.w, h = got.h;
    const std::vector<uint8_t>& px = got.px;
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
// image, against the stored picture; made again through new groups for 20
// ticks, the same picture, and the blur's programs are compiled once: the
// run compiles as many shaders as the one that blurred each image once. So
// does an animated blur, whose sigmas change on each of 40 ticks: its
// programs are its radius's, and its last picture, at the first sigmas, is
// the one the fixed blur drew.
TEST(TextureShot, BlurredImagesMatchTheStoredPictureAndCompileTheirProgramsOnce) {
    vtest::temp_dir tmp;
    const std::string game = vtest::source_dir() + "/tests/script/shots/blur";
    int sw = 0, sh = 0;
    std::vector<uint8_t> stored;
    ASSERT_TRUE(vh_png_read(vtest::source_dir() + "/tests/script/shots/blur.png", sw, sh, stored));
    const std::string said = "vantrel: GL shaders compiled: ";
    struct run_case {
        int again;
        const char* sigmas;
    } const cases[] = {{0, "fixed"}, {20, "fixed"}, {40, "grow"}};
    long long compiled[3] = {-1, -1, -1};
    vtest::shot runs[3];
    for (int k = 0; k < 3; ++k) {
        const run_case& c = cases[k];
        vtest::shot& run = runs[k];
        ASSERT_TRUE(vtest::run_shot(game, tmp.file("blur" + std::to_string(k) + ".png"),
                                    {c.again + 3, 20, {"--report-frames"},
                                     {"BLUR_TICKS=" + std::to_string(c.again), std::string("BLUR_SIGMAS=") + c.sigmas}},
                                    run));
        ASSERT_EQ(run.w, sw);
        ASSERT_EQ(run.h, sh);
        ASSERT_EQ(run.px.size(), stored.size());
        size_t off = 0;
        for (size_t i = 0; i < run.px.size(); ++i)
            if (std::abs(int(run.px[i]) - int(stored[i])) > 2) ++off;
        EXPECT_LE(off, run.px.size() / 2000) << c.again << " ticks again (" << c.sigmas << "): " << off
                                             << " channel values differ by more than 2";
        const size_t at = run.out.find(said);
        ASSERT_NE(at, std::string::npos) << run.out;
        compiled[k] = std::atoll(run.out.c_str() + at + said.size());
    }
    EXPECT_GT(compiled[0], 0);
    EXPECT_EQ(compiled[1], compiled[0]) << "40 more blur filters made";
    EXPECT_EQ(compiled[2], compiled[0]) << "80 more blur filters made, their sigmas changing every tick";
    EXPECT_TRUE(runs[2].px == runs[0].px) << "the animated blur's last picture is not the fixed blur's";
}

// Sprites of four PNG files of one colour each share a page of the image
// atlas: drawn 1:1, magnified (their edges sampled between texels) and
// turned, each shows its own colour inside and, at its edges, only that
// colour fading out: never a texel of a neighbouring picture in the page.
TEST(TextureShot, ImagesOfSeveralFilesShowOnlyTheirOwnTexels) {
    vtest::temp_dir tmp;
    const std::string game = tmp.file("game");
    ASSERT_EQ(::mkdir(game.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((game + "/init").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((game + "/art").c_str(), 0700), 0);
    struct picture {
        int w, h;
        uint8_t r, g, b;
    } pictures[4] = {{16, 16, 255, 0, 0}, {16, 16, 0, 255, 0}, {20, 12, 0, 0, 255}, {8, 8, 255, 255, 0}};
    for (int k = 0; k < 4; ++k) {
        const picture& p = pictures[k];
        std::vector<uint8_t> px(size_t(p.w) * p.h * 4);
        for (size_t i = 0; i < px.size(); i += 4) px[i] = p.r, px[i + 1] = p.g, px[i + 2] = p.b, px[i + 3] = 255;
        std::vector<uint8_t> png;
        ASSERT_TRUE(vh_png_encode(p.w, p.h, px, png));
        vtest::write_file(game + "/art/c" + std::to_string(k) + ".png", std::string(png.begin(), png.end()));
    }
    // Six columns of 150 units, four rows of 150: picture i % 4 at scale 1, 3
    // or 2.5; every fourth one turned.
    vtest::write_file(game + "/init/init.ios", R"(
engine.backcolor = 0xff000000
local root = drawable.root()
local images = {}
for k = 0, 3 do images[k] = texture.load("/resource/art/c" .. k .. ".png") end
local scales = {1, 3, 2.5}
for i = 0, 23 do
  local n = drawable.create_texture(images[i % 4])
  local s = scales[math.floor(i / 4) % 3 + 1]
  n.scale_x, n.scale_y = s, s
  n.x, n.y = 20 + (i % 6) * 150, 20 + math.floor(i / 6) * 150
  if i % 4 == 3 then n.rotate_angle = 20 end
  root:append_child(n)
end
)");
    const std::string shot = tmp.file("atlas.png");
    vtest::shot got;
    ASSERT_TRUE(vtest::run_shot(game, shot, {2, 20, {}, {}}, got));
    const int w = got.w, h = got.h;
    const std::vector<uint8_t>& px = got.px;
    ASSERT_EQ(w, 960);
    ASSERT_EQ(h, 640);
    const float scales[3] = {1, 3, 2.5f};
    for (int i = 0; i < 24; ++i) {
        if (i % 4 == 3) continue;  // turned: checked by colour below
        const picture& p = pictures[i % 4];
        const float s = scales[(i / 4) % 3];
        const int x0 = 20 + (i % 6) * 150, y0 = 20 + (i / 6) * 150;
        const int x1 = x0 + int(float(p.w) * s), y1 = y0 + int(float(p.h) * s);
        // Inside, a texel and a pixel away from the edges: the colour itself.
        const int in = int(s) + 1;
        int off = 0, seen = 0;
        for (int y = y0 + in; y < y1 - in; ++y)
            for (int x = x0 + in; x < x1 - in; ++x) {
                const uint8_t* q = &px[(size_t(y) * w + x) * 4];
                ++seen;
                if (std::abs(q[0] - p.r) > 1 || std::abs(q[1] - p.g) > 1 || std::abs(q[2] - p.b) > 1) ++off;
            }
        EXPECT_GT(seen, 0) << i;
        EXPECT_EQ(off, 0) << "sprite " << i;
    }
    // Every lit pixel is one picture's colour, faded: red, green or blue
    // alone, or red and green alike (yellow).
    int foreign = 0, lit = 0;
    for (size_t i = 0; i < px.size(); i += 4) {
        const int r = px[i], g = px[i + 1], b = px[i + 2];
        if (std::max({r, g, b}) <= 2) continue;
        ++lit;
        const bool red = g <= 2 && b <= 2, green = r <= 2 && b <= 2, blue = r <= 2 && g <= 2;
        const bool yellow = b <= 2 && std::abs(r - g) <= 2;
        if (!red && !green && !blue && !yellow) ++foreign;
    }
    EXPECT_GT(lit, 20000);
    EXPECT_EQ(foreign, 0);
}

}  // namespace
