// A line's width as the script gives it, through the program: a game draws a
// horizontal and a vertical line 12 units wide, a line of width 1 and a
// rectangle 24 units high for scale, headless; in the screenshot the wide
// lines measure half the rectangle's height across, the thin one a pixel.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "program_shot.h"
#include "testkit.h"

namespace {

struct picture {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    bool lit(int x, int y) const { return px[(size_t(y) * w + x) * 4 + 1] > 128; }  // green channel
};

// Lit pixels in column x between rows y0 and y1, or in row y between columns.
int run_down(const picture& p, int x, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y) n += p.lit(x, y);
    return n;
}
int run_across(const picture& p, int y, int x0, int x1) {
    int n = 0;
    for (int x = x0; x < x1; ++x) n += p.lit(x, y);
    return n;
}

TEST(LineWidth, WideLinesAreDrawnAsWideAsGiven) {
    vtest::temp_dir tmp;
    const std::string game = tmp.file("game");
    std::filesystem::create_directories(game + "/init");
    vtest::write_file(game + "/app.properties", "CFBundleIdentifier=test.linewidth\n");
    vtest::write_file(game + "/init/init.ios",
                      "engine.backcolor = 0xff000000\n"
                      "local root = drawable.root()\n"
                      "local s = root.logica_screen_size\n"
                      "io.write('design ', s.w, ' ', s.h, '\\n')\n"
                      "root:append_child(drawable.create_line(100, 100, 500, 100, 0xff00ff00, 12))\n"
                      "root:append_child(drawable.create_line(700, 50, 700, 350, 0xff00ff00, 12))\n"
                      "root:append_child(drawable.create_line(100, 300, 500, 300, 0xff00ff00, 1))\n"
                      "root:append_child(drawable.create_rectangle(100, 450, 400, 24, 0, 0xff00ff00))\n"
                      "engine.on_start = function() return 0 end\n");
    // Two frames at the program's default frame time.
    vtest::shot run;
    ASSERT_TRUE(vtest::run_shot(game, tmp.file("shot.png"), {2, -1, {}, {}}, run));
    picture p;
    p.w = run.w;
    p.h = run.h;
    p.px = std::move(run.px);
    // Design units to pixels, from the design size the game printed.
    const std::string& said = run.out;
    float dw = 0, dh = 0;
    ASSERT_EQ(std::sscanf(said.c_str() + said.find("design "), "design %f %f", &dw, &dh), 2) << said;
    const float sx = p.w / dw, sy = p.h / dh;
    const int reference = run_down(p, int(300 * sx), int(430 * sy), int(490 * sy));
    ASSERT_NEAR(reference, 24 * sy, 1.5);
    // Across the horizontal line (a column through its middle) and the
    // vertical one (a row through its middle): 12 units, half the reference.
    EXPECT_NEAR(run_down(p, int(300 * sx), int(70 * sy), int(130 * sy)), 12 * sy, 1.5);
    EXPECT_NEAR(run_across(p, int(200 * sy), int(670 * sx), int(730 * sx)), 12 * sx, 1.5);
    // Width 1 stays a one-pixel line.
    const int thin = run_down(p, int(300 * sx), int(290 * sy), int(310 * sy));
    EXPECT_GE(thin, 1);
    EXPECT_LE(thin, 2);
}

}  // namespace
