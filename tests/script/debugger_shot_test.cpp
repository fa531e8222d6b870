// The debug overlay through the program: a game turns the label panel and the
// scale grid on with the debugger module and puts values on the panel. Its
// screenshot must match the stored picture, and a run whose touch makes the
// game switch the overlay off again must differ from it exactly in the
// overlay: every pixel of the panel, the grid's lines and ticks, nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "program_shot.h"
#include "testkit.h"
#include "host/vh_png.h"

namespace {

constexpr int k_tolerance = 2;
constexpr size_t k_max_differing = 32;

const std::string k_game = vtest::source_dir() + "/tests/script/shots/debugger";

struct picture {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    const uint8_t* at(int x, int y) const { return &px[(size_t(y) * size_t(w) + size_t(x)) * 4]; }
};

picture shoot(const vtest::temp_dir& tmp, const std::string& name, const std::vector<std::string>& extra) {
    vtest::shot got;
    EXPECT_TRUE(vtest::run_shot(k_game, tmp.file(name + ".png"), {3, 20, extra, {}}, got));
    picture p;
    p.w = got.w;
    p.h = got.h;
    p.px = std::move(got.px);
    return p;
}

bool differs(const picture& a, const picture& b, int x, int y) {
    const uint8_t* p = a.at(x, y);
    const uint8_t* q = b.at(x, y);
    for (int c = 0; c < 4; ++c)
        if (std::abs(int(p[c]) - int(q[c])) > k_tolerance) return true;
    return false;
}

// Within a pixel of a grid line (every 100 units, two lines wide) or of a
// tick (every 10 units, 10 long, along the top and left edges).
bool near(int v, int step) {
    const int r = v % step;
    return r <= 2 || r >= step - 1;
}
bool on_grid(int x, int y) {
    return near(x, 100) || near(y, 100) || (y <= 11 && near(x, 10)) || (x <= 11 && near(y, 10));
}

TEST(DebuggerShot, OverlayOnMatchesTheStoredPictureAndOffDiffersOnlyInTheOverlay) {
    vtest::pin_test_fonts();
    vtest::temp_dir tmp;
    // The touch reaches the game before the first frame is drawn, so every
    // frame of a run shows the same overlay, whichever one is read back.
    const picture on = shoot(tmp, "on", {});
    const picture off = shoot(tmp, "off", {"--touch", "0:start:1:800:560", "--touch", "0:ended:1:800:560"});
    ASSERT_FALSE(on.px.empty());
    ASSERT_FALSE(off.px.empty());
    ASSERT_EQ(on.w, 960);
    ASSERT_EQ(on.h, 640);
    ASSERT_EQ(off.w, on.w);
    ASSERT_EQ(off.h, on.h);

    picture stored;
    ASSERT_TRUE(vh_png_read(k_game + ".png", stored.w, stored.h, stored.px));
    ASSERT_EQ(stored.px.size(), on.px.size());
    const size_t off_stored = vtest::differing_pixels(on.px, stored.px, k_tolerance);
    EXPECT_LE(off_stored, k_max_differing) << off_stored << " pixels differ from the stored picture";

    // The panel: from the corner, as wide as its longest line and as tall as
    // its three lines (measured along a row and a column clear of the grid).
    int pw = 12, ph = 12;
    while (pw < on.w && differs(on, off, pw, 50)) ++pw;
    while (ph < on.h && differs(on, off, 50, ph)) ++ph;
    EXPECT_GE(pw, 150);
    EXPECT_LE(pw, 400);
    EXPECT_GE(ph, 60);
    EXPECT_LE(ph, 150);

    size_t panel_same = 0, stray = 0;
    for (int y = 0; y < on.h; ++y)
        for (int x = 0; x < on.w; ++x) {
            const bool d = differs(on, off, x, y);
            if (x < pw - 1 && y < ph - 1) panel_same += d ? 0 : 1;
            else if ((x >= pw || y >= ph) && d && !on_grid(x, y)) ++stray;
        }
    EXPECT_EQ(panel_same, 0u) << "pixels of the panel that the overlay did not cover";
    EXPECT_EQ(stray, 0u) << "pixels outside the overlay that changed";

    // Every grid line is there, and the cells between them are untouched.
    for (int i = 1; i < 10; ++i) {
        bool column = false;
        for (int x = 100 * i - 1; x <= 100 * i + 2; ++x) column = column || differs(on, off, x, 350);
        EXPECT_TRUE(column) << "column " << i;
        for (int j = 1; j < 6; ++j) EXPECT_FALSE(differs(on, off, 100 * i + 50, 100 * j + 50)) << i << "," << j;
    }
    for (int j = 1; j < 7; ++j) {
        bool row = false;
        for (int y = 100 * j - 1; y <= 100 * j + 2; ++y) row = row || differs(on, off, 450, y);
        EXPECT_TRUE(row) << "row " << j;
    }
}

// The stored picture is strict enough to see one line of the panel go.
TEST(DebuggerShotCheck, TheComparisonFailsWhenALineOfThePanelIsErased) {
    picture stored;
    ASSERT_TRUE(vh_png_read(k_game + ".png", stored.w, stored.h, stored.px));
    ASSERT_EQ(stored.w, 960);
    // "hp:10" is the second line (y 30 to 60); right of it lies the bare panel.
    picture erased = stored;
    const std::vector<uint8_t> panel(stored.at(150, 45), stored.at(150, 45) + 4);
    size_t changed = 0;
    for (int y = 32; y < 58; ++y)
        for (int x = 12; x < 90; ++x) {
            uint8_t* p = &erased.px[(size_t(y) * size_t(erased.w) + size_t(x)) * 4];
            if (std::equal(panel.begin(), panel.end(), p)) continue;
            std::copy(panel.begin(), panel.end(), p);
            ++changed;
        }
    ASSERT_GE(changed, 100u) << "the line is not where the picture had it";
    EXPECT_GT(vtest::differing_pixels(erased.px, stored.px, k_tolerance), k_max_differing);
}

}  // namespace
