// Half-transparent texels drawn by the program headless (tests/script/shots/clips):
// the loader keeps pictures premultiplied, and their colour must count once,
// as straight alpha blending gives it. Every pixel of six overlapping movie
// clips of a coin with soft rims, and of yellow texels at half coverage over
// green, is computed on the CPU from the texels and the background with the
// straight-alpha formula, and must be within one step of it per channel (a
// colour weighted by its alpha twice draws a dark seam along every rim).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "program_shot.h"
#include "testkit.h"
#include "host/vh_png.h"

namespace {

struct colour {
    double r = 0, g = 0, b = 0;
};

// The coin sheet the clips draw: the PNG inside coin.sad, with its colour
// weighted by alpha (rounded) as the loader keeps it.
struct sheet {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    // Texel (x, y) as premultiplied values 0..1; transparent outside.
    void texel(int x, int y, double out[4]) const {
        if (x < 0 || y < 0 || x >= w || y >= h) {
            out[0] = out[1] = out[2] = out[3] = 0;
            return;
        }
        const uint8_t* t = &px[(size_t(y) * w + x) * 4];
        for (int k = 0; k < 3; ++k) out[k] = ((t[k] * t[3] + 127) / 255) / 255.0;
        out[3] = t[3] / 255.0;
    }
    // GL's linear filter at texel coordinates (s, t).
    void sample(double s, double t, double out[4]) const {
        s -= 0.5, t -= 0.5;
        const int i = int(std::floor(s)), j = int(std::floor(t));
        const double fs = s - i, ft = t - j;
        const double w[4] = {(1 - fs) * (1 - ft), fs * (1 - ft), (1 - fs) * ft, fs * ft};
        const int di[4] = {0, 1, 0, 1}, dj[4] = {0, 0, 1, 1};
        for (int k = 0; k < 4; ++k) out[k] = 0;
        for (int n = 0; n < 4; ++n) {
            double c[4];
            texel(i + di[n], j + dj[n], c);
            for (int k = 0; k < 4; ++k) out[k] += w[n] * c[k];
        }
    }
};

TEST(PremultipliedShot, HalfTransparentTexelsCountTheirColourOnce) {
    vtest::temp_dir tmp;
    const std::string game = vtest::source_dir() + "/tests/script/shots/clips";
    const std::string sad = vtest::read_file(game + "/coin.sad");
    const size_t at = sad.find("\x89PNG");
    ASSERT_NE(at, std::string::npos);
    vtest::write_file(tmp.file("sheet.png"), sad.substr(at));
    sheet coins;
    ASSERT_TRUE(vh_png_read(tmp.file("sheet.png"), coins.w, coins.h, coins.px));
    ASSERT_EQ(coins.w, 384);
    ASSERT_EQ(coins.h, 48);

    vtest::shot run;
    ASSERT_TRUE(vtest::run_shot(game, tmp.file("clips.png"), vtest::shot_options{}, run));
    ASSERT_EQ(run.w, 960);
    ASSERT_EQ(run.h, 640);
    auto px = [&](int x, int y) { return &run.px[(size_t(y) * run.w + x) * 4]; };

    // The clips, in drawing order, over the background: frame 1 is the
    // sheet's first 48 x 48 texels at the clip's place, its far edges drawn
    // half a unit further (48.5 units for 48 texels).
    constexpr int x0 = 90, y0 = 90, x1 = 260, y1 = 190;
    std::vector<colour> want(size_t(x1 - x0) * (y1 - y0), colour{26 / 255.0, 26 / 255.0, 51 / 255.0});
    const double side = 48.5, scale = 48.0 / side;
    for (int i = 0; i < 6; ++i) {
        const int ox = 100 + i * 20, oy = 100 + i * 6;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const double u = x + 0.5 - ox, v = y + 0.5 - oy;
                if (u < 0 || v < 0 || u >= side || v >= side) continue;
                double p[4];
                coins.sample(u * scale, v * scale, p);
                // Straight alpha: colour p / a laid over by a, that is p + below x (1 - a).
                colour& c = want[size_t(y - y0) * (x1 - x0) + (x - x0)];
                c.r = p[0] + c.r * (1 - p[3]);
                c.g = p[1] + c.g * (1 - p[3]);
                c.b = p[2] + c.b * (1 - p[3]);
            }
    }
    int largest = 0;
    size_t beyond = 0, soft = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const colour& c = want[size_t(y - y0) * (x1 - x0) + (x - x0)];
            const double w[3] = {c.r, c.g, c.b};
            const uint8_t* got = px(x, y);
            int d = 0;
            for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int(got[k]) - int(std::lround(w[k] * 255))));
            largest = std::max(largest, d);
            beyond += d > 1;
        }
    for (size_t k = 3; k < coins.px.size(); k += 4) soft += coins.px[k] > 0 && coins.px[k] < 255;
    std::printf("clips: largest distance %d, %zu pixels more than a step off\n", largest, beyond);
    EXPECT_GT(soft, 100u) << "the sheet has soft rims";
    EXPECT_LE(largest, 1) << beyond << " pixels of the clips more than a step off";

    // Yellow at half coverage (alpha 128) over green: (128, 255, 0).
    for (int y = 124; y < 140; ++y)
        for (int x = 424; x < 440; ++x) {
            const uint8_t* got = px(x, y);
            const int want_half[3] = {128, 255, 0};
            for (int k = 0; k < 3; ++k) ASSERT_LE(std::abs(int(got[k]) - want_half[k]), 1) << x << "," << y;
        }
    const uint8_t* green = px(410, 110);
    EXPECT_EQ(green[0], 0);
    EXPECT_EQ(green[1], 255);
    EXPECT_EQ(green[2], 0);
}

}  // namespace
