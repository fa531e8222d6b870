// Screenshots of the fixture game: headless in-process against the stored
// picture, and (from extra.cmake, under Xvfb) the windowed program's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "program_shot.h"
#include "testkit.h"
#include "host/vh_png.h"
#include "platform/zor_png_file.h"
#include "shell/zor_runner.h"

namespace {

const std::string k_game = vtest::source_dir() + "/tests/shell/games/stage";
const std::string k_stored = vtest::source_dir() + "/tests/shell/fixtures/stage.png";

// The largest per-channel difference between two pictures of the same size
// (-1 when the sizes differ or a file cannot be read).
int difference(const std::string& a, const std::string& b) {
    int aw = 0, ah = 0, bw = 0, bh = 0;
    std::vector<uint8_t> pa, pb;
    if (!vh_png_read(a, aw, ah, pa) || !vh_png_read(b, bw, bh, pb) || aw != bw || ah != bh) return -1;
    int worst = 0;
    for (size_t i = 0; i < pa.size(); ++i) worst = std::max(worst, std::abs(int(pa[i]) - int(pb[i])));
    return worst;
}

TEST(Screenshot, HeadlessRunMatchesTheStoredPicture) {
    vtest::temp_dir tmp;
    zor_run_options o;
    o.resource = k_game;
    o.data_home = tmp.file("data");
    o.frames = 4;
    o.frame_ms = 16;
    o.screenshot = tmp.file("shot.png");
    ASSERT_EQ(zor_run_game(o), 0);
    EXPECT_LE(difference(o.screenshot, k_stored), 2);
    EXPECT_GE(difference(o.screenshot, k_stored), 0);
}

TEST(Screenshot, PngRoundTripAndDamagedFiles) {
    vtest::temp_dir tmp;
    std::vector<uint8_t> px = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 9};
    ASSERT_TRUE(zor_png_write(tmp.file("a.png"), 2, 2, px));
    int w = 0, h = 0;
    std::vector<uint8_t> back;
    ASSERT_TRUE(vh_png_read(tmp.file("a.png"), w, h, back));
    EXPECT_EQ(w, 2);
    EXPECT_EQ(back, px);
    EXPECT_FALSE(zor_png_write(tmp.file("b.png"), 3, 3, px));  // too few pixels
    EXPECT_FALSE(zor_png_write(tmp.file("no/folder/c.png"), 2, 2, px));
    ASSERT_TRUE(zor_png_write(tmp.file("a.png"), 2, 2, std::vector<uint8_t>(16, 7)));  // over the old one
    ASSERT_TRUE(vh_png_read(tmp.file("a.png"), w, h, back));
    EXPECT_EQ(back, std::vector<uint8_t>(16, 7));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), {}), 1);  // no temporary left
    std::string bytes = vtest::read_file(tmp.file("a.png"));
    vtest::write_file(tmp.file("cut.png"), bytes.substr(0, bytes.size() / 2));
    EXPECT_FALSE(vh_png_read(tmp.file("cut.png"), w, h, back));
    EXPECT_FALSE(vh_png_read(tmp.file("none.png"), w, h, back));
}

// A game whose stage is 800 x 600, run headless in the 960 x 640 view: the
// stage is letterboxed as in a window (scale 640 / 600, a view of 853 x 640
// centred, black bars of 53 and 54 pixels left and right), not stretched.
TEST(Screenshot, HeadlessRunLetterboxesALogicalSizeAsTheWindowDoes) {
    vtest::temp_dir tmp;
    vtest::shot got;
    ASSERT_TRUE(vtest::run_shot(vtest::source_dir() + "/tests/shell/games/logical", tmp.file("shot.png"),
                                {6, 20, {}, {}}, got));
    EXPECT_NE(got.out.find("resized 853 640\n"), std::string::npos) << got.out;
    ASSERT_EQ(got.w, 960);
    ASSERT_EQ(got.h, 640);
    const struct {
        const char* where;
        int x, y;
        bool bar;
    } probes[] = {
        {"left bar", 0, 320, true},        {"left bar's inner edge", 52, 0, true},
        {"view's left edge", 53, 639, false}, {"centre", 480, 320, false},
        {"view's right edge", 905, 0, false}, {"right bar's inner edge", 906, 639, true},
        {"right bar", 959, 320, true},
    };
    for (const auto& p : probes) {
        SCOPED_TRACE(p.where);
        const uint8_t* px = &got.px[(size_t(p.y) * got.w + p.x) * 4];
        const std::vector<int> want = p.bar ? std::vector<int>{0, 0, 0, 255} : std::vector<int>{0x40, 0xc0, 0x80, 255};
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(px[k], want[k], 2) << "channel " << k;
    }
}

// Run by extra.cmake after the program drew the fixture in a window under
// Xvfb; skipped when that picture is not given.
TEST(Screenshot, WindowRunShowsTheFixture) {
    const char* shot = std::getenv("VANTREL_WINDOW_SHOT");
    if (!shot || !shot[0]) GTEST_SKIP() << "no windowed screenshot given";
    const int d = difference(shot, k_stored);
    EXPECT_GE(d, 0);
    EXPECT_LE(d, 2);
}

// Run by window_run.sh after the program drew the stacked cards
// (tests/script/shots/stacked) in a window, whose surface has a depth buffer:
// drawn in depth order, the cards are the headless run's stored picture
// within the window's own rounding (a step on some edges). A card drawn
// over where it should have been hidden, or hidden where it shows, is far
// off. Skipped when that picture is not given.
TEST(Screenshot, WindowRunDrawsTheStackedCards) {
    const char* shot = std::getenv("VANTREL_STACKED_SHOT");
    if (!shot || !shot[0]) GTEST_SKIP() << "no windowed picture of the stacked cards given";
    int w = 0, h = 0, sw = 0, sh = 0;
    std::vector<uint8_t> got, stored;
    ASSERT_TRUE(vh_png_read(shot, w, h, got));
    ASSERT_TRUE(vh_png_read(vtest::source_dir() + "/tests/script/shots/stacked.png", sw, sh, stored));
    ASSERT_EQ(w, sw);
    ASSERT_EQ(h, sh);
    EXPECT_LE(vtest::differing_pixels(got, stored, 2), 0u);
    EXPECT_LE(vtest::differing_pixels(got, stored, 0), 400u);
}

// Run by window_faults.sh after it resized the letterbox fixture's window to
// 1200 x 1000: the 960 x 640 stage shows as 1200 x 800 between two black
// bars of 100 rows; skipped when that picture is not given.
TEST(Screenshot, WindowLetterboxHasBars) {
    const char* shot = std::getenv("VANTREL_LETTERBOX_SHOT");
    if (!shot || !shot[0]) GTEST_SKIP() << "no letterbox screenshot given";
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    ASSERT_TRUE(vh_png_read(shot, w, h, px));
    ASSERT_EQ(w, 1200);
    ASSERT_EQ(h, 1000);
    struct probe {
        int x, y;
        uint8_t r, g, b;
    };
    const uint8_t k_r = 0x40, k_g = 0xc0, k_b = 0x80;  // the fixture's back colour
    const probe probes[] = {
        {600, 0, 0, 0, 0},       {600, 99, 0, 0, 0},      {5, 50, 0, 0, 0},         // top bar
        {600, 100, k_r, k_g, k_b}, {0, 500, k_r, k_g, k_b}, {1199, 899, k_r, k_g, k_b},  // the stage
        {600, 900, 0, 0, 0},     {1199, 999, 0, 0, 0},                              // bottom bar
    };
    for (const probe& p : probes) {
        const uint8_t* c = &px[(size_t(p.y) * w + p.x) * 4];
        EXPECT_NEAR(c[0], p.r, 2) << p.x << "," << p.y;
        EXPECT_NEAR(c[1], p.g, 2) << p.x << "," << p.y;
        EXPECT_NEAR(c[2], p.b, 2) << p.x << "," << p.y;
    }
}

}  // namespace
