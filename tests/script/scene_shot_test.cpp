// Scenes built by scripts are run by the program headless, and each
// screenshot must match its stored picture: "scene" (nested containers with
// offset and scale, a layout row, a clipped container, lines) and "text" (a
// shadowed title in a style, a wrapped and centred paragraph, Latin mixed
// with Chinese, a text changed every frame; fonts pinned by the tests'
// fontconfig file) and "textbox" (text boxes with text, caret and prompt).
// Also: more distinct glyphs than the glyph pages hold, all drawn; and
// "stacked", drawn in depth order, matches its picture exactly, and so do
// opaque rectangles drawn nearest first ("fills_stacked"); texts that
// did not change are not made again nor sent to GL again ("texts_kept"),
// and texts that change, move, fade, hide, go and come among still ones
// draw the picture every text drawn anew drew ("texts_resident").
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "program_shot.h"
#include "testkit.h"
#include "host/vh_png.h"

namespace {

// Rasterisers may differ by a step on edges: a pixel counts as different when
// a channel is off by more than 2, and a few such edge pixels are allowed.
// One erased 300-pixel line, or one changed digit of text, is far beyond that.
constexpr int k_tolerance = 2;
constexpr size_t k_max_differing = 32;

const std::string k_stored = vtest::source_dir() + "/tests/script/shots/scene.png";

struct shot_case {
    const char* name;
    int frame_ms;
    std::vector<std::string> args;  // extra options of the run (touches)
};
void PrintTo(const shot_case& c, std::ostream* os) { *os << c.name; }

class SceneShot : public ::testing::TestWithParam<shot_case> {};

TEST_P(SceneShot, ScriptBuiltSceneMatchesTheStoredPicture) {
    vtest::pin_test_fonts();
    vtest::temp_dir tmp;
    const std::string name = GetParam().name;
    const std::string shot = tmp.file(name + ".png");
    const std::string game = vtest::source_dir() + "/tests/script/shots/" + name;
    vtest::shot run;
    ASSERT_TRUE(vtest::run_shot(game, shot, {3, GetParam().frame_ms, GetParam().args, {}}, run));

    const int w = run.w, h = run.h;
    const std::vector<uint8_t>& got = run.px;
    int sw = 0, sh = 0;
    std::vector<uint8_t> stored;
    ASSERT_TRUE(vh_png_read(game + ".png", sw, sh, stored));
    ASSERT_EQ(w, sw);
    ASSERT_EQ(h, sh);
    ASSERT_EQ(got.size(), stored.size());
    const size_t off = vtest::differing_pixels(got, stored, k_tolerance);
    EXPECT_LE(off, k_max_differing) << off << " pixels differ by more than " << k_tolerance;
}

// Stacked cards with opaque insides, turned, scaled and mirrored, among
// tinted, faded and added ones and rectangles: the program draws them in
// depth order (what a card's inside covers is not shaded), and the picture
// is the stored one drawn card by card, without a single differing bit.
// On Mesa's software rasterisers the frame goes to GL in parts: the
// occluders in two halves, and with more than two rasteriser threads the
// frame (fewer quads than a flush count) in halves of its own too; the
// picture is the same to the bit. The run asking for four threads gets no
// more than the processors this test may use, so on two it is not split.
TEST(StackedShot, CardsDrawnInDepthOrderMatchTheCardByCardPictureExactly) {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
    const int four_taken = std::min(4, CPU_COUNT(&cpus));
    vtest::temp_dir tmp;
    const std::string game = vtest::source_dir() + "/tests/script/shots/stacked";
    int sw = 0, sh = 0;
    std::vector<uint8_t> stored;
    ASSERT_TRUE(vh_png_read(game + ".png", sw, sh, stored));
    const std::string said = "vantrel: sprites drawn in depth order in the last frame: ";
    const std::string parts_said = "vantrel: parts flushed to GL before the end of the last frame: ";
    int parts[2] = {-1, -1};
    const char* const threads[2] = {"1", "4"};
    for (int k = 0; k < 2; ++k) {
        vtest::shot run;
        // Every frame with such cards, whatever the pass is estimated to
        // save on this machine's rasteriser.
        ASSERT_TRUE(vtest::run_shot(game, tmp.file(std::string("stacked") + threads[k] + ".png"),
                                    {3, 20, {"--report-frames"},
                                     {"VANTREL_DEPTH_ORDER_SHARE=0", std::string("LP_NUM_THREADS=") + threads[k]}},
                                    run));
        const size_t at = run.out.find(said);
        ASSERT_NE(at, std::string::npos) << run.out;
        EXPECT_GT(std::atoi(run.out.c_str() + at + said.size()), 400) << run.out;
        const size_t parts_at = run.out.find(parts_said);
        ASSERT_NE(parts_at, std::string::npos) << run.out;
        parts[k] = std::atoi(run.out.c_str() + parts_at + parts_said.size());
        ASSERT_EQ(run.w, sw);
        ASSERT_EQ(run.h, sh);
        EXPECT_EQ(vtest::differing_pixels(run.px, stored, 0), 0u) << threads[k] << " threads";
    }
    // (The tests' GL is Mesa's llvmpipe.) The occluders' two halves with
    // one thread; the frame's halves as well with more than two.
    EXPECT_EQ(parts[0], 2);
    if (four_taken > 2) EXPECT_GT(parts[1], parts[0]) << four_taken << " threads taken";
    else EXPECT_EQ(parts[1], parts[0]) << four_taken << " threads taken";
}

// What --report-frames says of the last frame: the numbers after `said`.
std::vector<long long> reported(const std::string& out, const std::string& said, const char* format, int count) {
    const size_t at = out.find(said);
    if (at == std::string::npos) return {};
    long long v[2] = {-1, -1};
    if (std::sscanf(out.c_str() + at + said.size(), format, &v[0], &v[1]) != count) return {};
    return std::vector<long long>(v, v + count);
}

// Rectangles stacked deep, most of them opaque, among translucent and faded
// ones, cards and a clipped container ("fills_stacked"): drawn in depth
// order, the opaque ones nearest first so that what they hide is not
// shaded, the picture is the one drawn rectangle by rectangle (the pass
// off), to the last bit; and with the pass's own estimate the rectangles
// are drawn so too.
TEST(StackedFillsShot, OpaqueRectanglesDrawnNearestFirstMatchTheOneByOnePictureExactly) {
    vtest::temp_dir tmp;
    const std::string game = vtest::source_dir() + "/tests/script/shots/fills_stacked";
    const std::string said = "vantrel: opaque fills drawn in depth order in the last frame: ";
    struct run_case {
        const char* share;  // VANTREL_DEPTH_ORDER_SHARE: 0 always, 2 never, "" the estimate's choice
        bool ordered;
    } cases[] = {{"2", false}, {"0", true}, {"", true}};
    std::vector<uint8_t> one_by_one;
    for (const run_case& c : cases) {
        vtest::shot run;
        std::vector<std::string> env;
        if (*c.share) env.push_back(std::string("VANTREL_DEPTH_ORDER_SHARE=") + c.share);
        ASSERT_TRUE(vtest::run_shot(game, tmp.file(std::string("fills") + c.share + ".png"),
                                    {3, 20, {"--report-frames"}, env}, run));
        const std::vector<long long> fills = reported(run.out, said, "%lld", 1);
        ASSERT_EQ(fills.size(), 1u) << run.out;
        // 1,080 rectangles in the chains, four in five of them opaque (but
        // the faded ones), and 200 on top; those in the clip are drawn in
        // order.
        if (c.ordered) EXPECT_GT(fills[0], 1000) << c.share << ": " << run.out;
        else EXPECT_EQ(fills[0], 0) << run.out;
        if (one_by_one.empty()) one_by_one = run.px;
        else EXPECT_EQ(vtest::differing_pixels(run.px, one_by_one, 0), 0u) << c.share;
    }
}

// The depth-order estimate decides alike on one rasteriser thread and on
// eight: the cards of "deep_stack" (twice their size, each inside hiding
// over a thousand pixels of the cards below) are drawn in depth order on
// both, and the cards of "stacked" (their own size, each inside hiding part
// of one card) as they are on both; the pictures are those of the cards
// drawn one by one.
TEST(StackedShot, TheDepthOrderEstimateDecidesAlikeOnAnyNumberOfThreads) {
    vtest::temp_dir tmp;
    const std::string said = "vantrel: sprites drawn in depth order in the last frame: ";
    struct run_case {
        const char* game;
        bool taken;
    };
    for (const run_case& c : {run_case{"deep_stack", true}, run_case{"stacked", false}}) {
        const std::string game = vtest::source_dir() + "/tests/script/shots/" + c.game;
        vtest::shot plain;
        ASSERT_TRUE(vtest::run_shot(game, tmp.file(std::string(c.game) + "-plain.png"),
                                    {3, 20, {"--report-frames"}, {"VANTREL_DEPTH_ORDER_SHARE=2"}}, plain));
        for (const char* threads : {"1", "8"}) {
            vtest::shot run;
            ASSERT_TRUE(vtest::run_shot(game, tmp.file(std::string(c.game) + threads + ".png"),
                                        {3, 20, {"--report-frames"}, {std::string("LP_NUM_THREADS=") + threads}},
                                        run));
            const std::vector<long long> sprites = reported(run.out, said, "%lld", 1);
            ASSERT_EQ(sprites.size(), 1u) << run.out;
            if (c.taken) {
                EXPECT_EQ(sprites[0], 300) << c.game << ", " << threads << " threads";
            } else {
                EXPECT_EQ(sprites[0], 0) << c.game << ", " << threads << " threads";
            }
            EXPECT_EQ(vtest::differing_pixels(run.px, plain.px, 0), 0u) << c.game << ", " << threads << " threads";
        }
    }
}

// Texts that do not change are neither laid into the frame anew nor sent to
// GL again: the last frame of "texts_kept" makes the quads of its changing
// one-digit counter only, draws the sixty still texts' glyph quads from
// what it kept, and sends GL the counter's one quad, while the still texts'
// quads stay in GL's buffer from the frame that made them.
// (The "text" picture above is drawn from such quads too: its frames after
// the first change nothing.)
TEST(KeptTextShot, OnlyTheChangedTextsQuadsAreMadeAnewAndSentToGl) {
    vtest::pin_test_fonts();
    vtest::temp_dir tmp;
    const std::string game = vtest::source_dir() + "/tests/script/shots/texts_kept";
    vtest::shot run;
    ASSERT_TRUE(vtest::run_shot(game, tmp.file("texts_kept.png"), {5, 20, {"--report-frames"}, {}}, run));
    const std::vector<long long> made = reported(
        run.out, "vantrel: textured quads of the last frame made anew: ", "%lld, kept from earlier frames: %lld", 2);
    ASSERT_EQ(made.size(), 2u) << run.out;
    EXPECT_EQ(made[0], 1) << run.out;
    // "still text N": at least nine glyphs with ink each.
    EXPECT_GE(made[1], 60 * 9) << run.out;
    const std::vector<long long> sent = reported(
        run.out, "vantrel: vertex bytes sent to GL in the last frame: ", "%lld, textured quads among them: %lld", 2);
    ASSERT_EQ(sent.size(), 2u) << run.out;
    EXPECT_EQ(sent[1], 1) << run.out;
    EXPECT_LE(sent[0], 4 * 40) << run.out;  // one quad of four 40-byte vertices
}

// Two hundred texts among cards drawn in depth order and in a turning
// container; in the last frames some change their text, move, fade, turn
// colour, hide and show again, go away and come anew, while most stay from
// the first frame: the picture is the stored one, made with every text drawn
// anew each frame, to the last bit.
TEST(ResidentTextShot, ChangingMovingFadingAndRemovedTextsDrawTheStoredPictureExactly) {
    vtest::pin_test_fonts();
    vtest::temp_dir tmp;
    const std::string game = vtest::source_dir() + "/tests/script/shots/texts_resident";
    vtest::shot run;
    ASSERT_TRUE(vtest::run_shot(game, tmp.file("texts_resident.png"),
                                {8, 20, {"--report-frames"}, {"VANTREL_DEPTH_ORDER_SHARE=0"}}, run));
    const std::vector<long long> occluders =
        reported(run.out, "vantrel: sprites drawn in depth order in the last frame: ", "%lld", 1);
    ASSERT_EQ(occluders.size(), 1u) << run.out;
    EXPECT_GT(occluders[0], 0) << run.out;
    const std::vector<long long> made = reported(
        run.out, "vantrel: textured quads of the last frame made anew: ", "%lld, kept from earlier frames: %lld", 2);
    ASSERT_EQ(made.size(), 2u) << run.out;
    EXPECT_GT(made[1], made[0]) << "most texts are still: " << run.out;
    int sw = 0, sh = 0;
    std::vector<uint8_t> stored;
    ASSERT_TRUE(vh_png_read(game + ".png", sw, sh, stored));
    ASSERT_EQ(run.w, sw);
    ASSERT_EQ(run.h, sh);
    EXPECT_EQ(vtest::differing_pixels(run.px, stored, 0), 0u);
}

TEST(SceneShotCheck, TheComparisonFailsWhenTwoLinesAreErased) {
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

TEST(SceneShotCheck, TheComparisonSeesTheCaret) {
    int w = 0, h = 0;
    std::vector<uint8_t> stored;
    ASSERT_TRUE(vh_png_read(vtest::source_dir() + "/tests/script/shots/textbox.png", w, h, stored));
    ASSERT_EQ(w, 960);
    // The caret after "Hello, vantrel a b" painted over with the box's white.
    std::vector<uint8_t> erased = stored;
    size_t changed = 0;
    for (int y = 72; y < 110; ++y)
        for (int x = 285; x < 305; ++x) {
            uint8_t* p = &erased[(size_t(y) * w + x) * 4];
            if (p[0] >= 64 || p[1] >= 64 || p[2] >= 64) continue;
            p[0] = p[1] = p[2] = 255;
            ++changed;
        }
    ASSERT_GE(changed, 40u) << "the caret is not where the picture had it";
    EXPECT_GT(vtest::differing_pixels(erased, stored, k_tolerance), k_max_differing);
}

// "textbox": a focused box (tapped on frames 0 and 1, so its caret shows
// after its text), a wrapped multi-line box, a password box and a prompt.
// More distinct glyphs than the glyph pages hold (tests/script/shots/glyphs):
// a set shown after another set that filled the pages is drawn whole, as it
// is when shown alone, and a set whose pages were emptied for the other is
// drawn whole again when it comes back.
TEST(GlyphPages, EveryGlyphIsDrawnWhenMoreThanThePagesHoldAreShown) {
    vtest::pin_test_fonts();
    vtest::temp_dir tmp;
    const std::string game = vtest::source_dir() + "/tests/script/shots/glyphs";
    auto shot = [&](const std::string& phases, std::vector<uint8_t>& rgba) {
        vtest::shot got;
        ASSERT_TRUE(vtest::run_shot(game, tmp.file(phases + ".png"),
                                    {int(8 * phases.size()), 20, {}, {"GLYPH_PHASES=" + phases}}, got));
        rgba = std::move(got.px);
    };
    std::vector<uint8_t> a, b, ab, aba;
    shot("A", a);
    shot("B", b);
    shot("AB", ab);
    shot("ABA", aba);
    // Each set alone lights many pixels, and the two differ.
    for (const auto* alone : {&a, &b}) {
        size_t lit = 0;
        for (size_t i = 0; i + 3 < alone->size(); i += 4) lit += (*alone)[i] > 0x40;
        EXPECT_GT(lit, size_t(1500 * 20));
    }
    EXPECT_GT(vtest::differing_pixels(a, b, 0), size_t(1500 * 10));
    EXPECT_EQ(vtest::differing_pixels(ab, b, 0), size_t(0));
    EXPECT_EQ(vtest::differing_pixels(aba, a, 0), size_t(0));
}

// Its frames are a second apart: the caret's blink is then at full strength
// in every frame, so a frame the render thread drops under load shows the
// same picture.
INSTANTIATE_TEST_SUITE_P(Shots, SceneShot,
                         ::testing::Values(shot_case{"scene", 20, {}}, shot_case{"text", 20, {}},
                                           shot_case{"textbox", 1000,
                                                     {"--touch", "0:start:1:550:95", "--touch", "1:ended:1:550:95"}}));

}  // namespace
