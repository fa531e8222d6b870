// Tinted, faded and added sprites and text (tests/script/shots/blend), drawn
// by the program headless: every pixel of the screenshot is computed on the
// CPU from the known texel (or glyph coverage), tint, opacity and background
// with straight alpha's plain arithmetic (a texel's colour laid over by its
// alpha once, although the texture holds it premultiplied), and must be
// within one step of it per channel. The frame buffer holds 8 bits a channel, so one rounding of the
// fragment's colour before the blend is all the step allows.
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

// The rows of the fixture's init/init.ios, in its order.
struct blend_case {
    const char* name;
    uint32_t mixcolor;  // ARGB; 0: no tint
    double alpha;
    bool added;  // blend_mode_linear_dodge, else normal alpha blending
};
const blend_case k_cases[] = {
    {"plain", 0x00000000u, 1.0, false},
    {"tinted", 0x80ff6020u, 1.0, false},
    {"tinted strongly", 0xd02040e0u, 1.0, false},
    {"faded", 0x00000000u, 0.6, false},
    {"tinted and faded", 0x9040c0a0u, 0.45, false},
    {"added", 0x00000000u, 1.0, true},
    {"added, tinted and faded", 0x70ffff00u, 0.65, true},
};
constexpr int k_row0 = 12, k_row_step = 48;
constexpr int k_sprite_x = 20, k_text_x = 120, k_plain_x = 520;
constexpr uint32_t k_back = 0xff305878u, k_text = 0xffe0a040u;

double channel(uint32_t argb, int shift) { return double((argb >> shift) & 0xff) / 255.0; }

// The colour a pixel must have: the fragment's colour (rgb 0..1) and alpha
// blended over the background, in exact arithmetic, then scaled to 8 bits.
// Normal blending mixes by the fragment's alpha; added blending adds the
// colour times its alpha to the background, up to white.
int expected(double frag, double frag_alpha, double back, bool added) {
    const double v = added ? std::min(1.0, frag * frag_alpha + back) : frag * frag_alpha + back * (1.0 - frag_alpha);
    return int(std::lround(v * 255.0));
}

// The tint: its colour laid over the pixel's by the tint's own alpha.
double tinted(double colour, uint32_t mix, int shift) {
    const double w = channel(mix, 24);
    return colour * (1.0 - w) + w * channel(mix, shift);
}

// How far a region is from exact: the largest distance of a channel and the
// count of channels at each distance 1 and more than 1.
struct distance {
    int largest = 0;
    size_t ones = 0, beyond = 0, channels = 0;
    void add(int got, int want) {
        const int d = std::abs(got - want);
        largest = std::max(largest, d);
        ones += d == 1;
        beyond += d > 1;
        ++channels;
    }
};

TEST(BlendShot, TintedFadedAndAddedPixelsAreWithinAStepOfExact) {
    vtest::pin_test_fonts();
    vtest::temp_dir tmp;
    const std::string game = vtest::source_dir() + "/tests/script/shots/blend";
    int tw = 0, th = 0;
    std::vector<uint8_t> texels;
    ASSERT_TRUE(vh_png_read(game + "/art/texels.png", tw, th, texels));
    ASSERT_EQ(tw, 64);
    ASSERT_EQ(th, 32);
    // The loader premultiplies the colour of a file with an alpha channel by
    // it (rounded), as the phones' decoders did; the texture holds that, and
    // draws it so that the colour is weighted by the alpha once.
    for (size_t i = 0; i < texels.size(); i += 4)
        if (texels[i + 3] != 255)
            for (int k = 0; k < 3; ++k) texels[i + k] = uint8_t((texels[i + k] * texels[i + 3] + 127) / 255);

    vtest::shot run;
    vtest::shot_options o;
    o.frames = 3;
    ASSERT_TRUE(vtest::run_shot(game, tmp.file("blend.png"), o, run));
    ASSERT_EQ(run.w, 960);
    ASSERT_EQ(run.h, 640);
    auto px = [&](int x, int y) { return &run.px[(size_t(y) * run.w + x) * 4]; };
    const int shifts[3] = {16, 8, 0};

    for (size_t k = 0; k < std::size(k_cases); ++k) {
        const blend_case& c = k_cases[k];
        const int y0 = k_row0 + int(k) * k_row_step;
        distance sprite, text;
        size_t opaque_changed = 0;
        for (int y = 0; y < th; ++y)
            for (int x = 0; x < tw; ++x) {
                const uint8_t* t = &texels[(size_t(y) * tw + x) * 4];
                const uint8_t* got = px(k_sprite_x + x, y0 + y);
                if (t[3] == 255 && !std::equal(got, got + 3, t)) ++opaque_changed;
                const double a = t[3] / 255.0 * c.alpha;
                // The texel's straight colour (its premultiplied colour over
                // its alpha) counts once: laid over by the texel's alpha.
                for (int ch = 0; ch < 3; ++ch) {
                    const double straight = t[3] ? t[ch] / double(t[3]) : 0.0;
                    sprite.add(got[ch], expected(tinted(straight, c.mixcolor, shifts[ch]), a,
                                                 channel(k_back, shifts[ch]), c.added));
                }
            }
        // The text's pixels from the coverage its plain white copy shows over
        // black (white times coverage: the coverage itself).
        size_t covered = 0;
        for (int y = y0 - 2; y < y0 + 44; ++y)
            for (int x = 0; x < 360; ++x) {
                const uint8_t* plain = px(k_plain_x - 4 + x, y);
                ASSERT_TRUE(plain[0] == plain[1] && plain[1] == plain[2]) << "plain text not grey at " << x << "," << y;
                covered += plain[0] > 0;
                const double a = plain[0] / 255.0 * c.alpha;
                const uint8_t* got = px(k_text_x - 4 + x, y);
                for (int ch = 0; ch < 3; ++ch)
                    text.add(got[ch], expected(tinted(channel(k_text, shifts[ch]), c.mixcolor, shifts[ch]), a,
                                               channel(k_back, shifts[ch]), c.added));
            }
        EXPECT_GT(covered, 300u) << c.name << ": the plain text is not drawn";
        for (const auto& [what, d] : {std::make_pair("sprite", sprite), std::make_pair("text", text)}) {
            std::printf("%-24s %-6s largest distance %d; %zu of %zu channels 1 step off, %zu more\n", c.name, what,
                        d.largest, d.ones, d.channels, d.beyond);
            EXPECT_LE(d.largest, 1) << c.name << " " << what << ": " << d.beyond << " channels more than a step off";
        }
        // Opaque texels drawn without tint or fading are the texels themselves.
        if (k == 0) {
            EXPECT_EQ(opaque_changed, 0u);
        }
    }
}

}  // namespace
