// The bundled game of resource/ (what `make run` starts): without a display
// `make run` draws 180 frames at a fixed frame time with a scripted tap and
// gives the stored picture, with text, images and particles where the game
// puts them; a tap on the top-right corner shows the debug overlay; a typed
// name is kept in the data home for the next run. The
// window run's tap burst is checked under Xvfb by bundled_game_tap.sh
// (extra.cmake). VANTREL_UPDATE_SHOTS=1 rewrites the stored picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/zor_audio.h"
#include "engine/core/zor_event.h"
#include "engine/core/zor_file.h"
#include "script_kit.h"
#include "sound_fixtures.h"
#include "testkit.h"
#include "script/qbind_audio.h"
#include "host/vh_png.h"
#include "shell/zor_audio_implement_ios.h"
#include "shell/zor_file_implement_ios.h"
#include "shell/zor_runner.h"

namespace {

const std::string k_game = vtest::source_dir() + "/resource";
const std::string k_stored = vtest::source_dir() + "/tests/shell/fixtures/bundled_game.png";

// Where the game puts things (design units are pixels of a headless frame).
constexpr int k_tap_x = 480, k_tap_y = 420;        // the scripted tap: a spark burst
constexpr int k_box_x = 250, k_box_y = 574;        // inside the name box
constexpr int k_corner_x = 930, k_corner_y = 30;   // the overlay's corner

// A tap (start and end on the next frame) at a design point.
void tap(zor_run_options& o, int frame, int id, float x, float y) {
    o.touches.push_back({frame, zor_event_type_touch_start, id, x, y});
    o.touches.push_back({frame + 1, zor_event_type_touch_ended, id, x, y});
}

// Text typed, and the return key, before a frame.
void type(zor_run_options& o, int frame, const std::string& text) {
    o.keys.push_back({frame, zor_run_key::text, text});
}
void enter(zor_run_options& o, int frame) { o.keys.push_back({frame, zor_run_key::enter, ""}); }

// A run like `make run`'s, a third as long (a tap in the sky 20 frames
// before the last frame), with the name "Ada" typed into the box early.
zor_run_options shot_run(const std::string& shot) {
    zor_run_options o;
    o.resource = k_game;
    o.data_home = shot + ".data";  // beside the picture, in the test's folder
    o.frames = 60;
    o.frame_ms = 16.667;
    o.screenshot = shot;
    tap(o, 2, 1, k_box_x, k_box_y);
    type(o, 5, "Ada");
    enter(o, 6);
    tap(o, 40, 2, k_tap_x, k_tap_y);
    return o;
}

struct picture {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    bool read(const std::string& path) { return vh_png_read(path, w, h, px); }
    const uint8_t* at(int x, int y) const { return &px[(size_t(y) * size_t(w) + size_t(x)) * 4]; }
    // Pixels of the box [x0, x1) x [y0, y1) for which `pred(r, g, b)` holds.
    template <class F>
    int count(int x0, int y0, int x1, int y1, F pred) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint8_t* p = at(x, y);
                if (pred(p[0], p[1], p[2])) ++n;
            }
        return n;
    }
};

bool updating() {
    const char* u = std::getenv("VANTREL_UPDATE_SHOTS");
    return u && std::string(u) == "1";
}

// `make run` without a display: tools/run.sh runs 180 headless frames with a
// tap in the sky at frame 160 and writes the last one beside the program.
TEST(BundledGame, MakeRunPictureMatchesTheStoredPicture) {
    const std::string shot = vtest::binary_dir() + "/screenshot.png";
    std::filesystem::remove(shot);
    // The run's own data and cache folders: a name a player saved is never seen.
    vtest::temp_dir home;
    const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME='" + home.file("data") +
                            "' XDG_CACHE_HOME='" + home.file("cache") + "' '" + vtest::source_dir() +
                            "/tools/run.sh' '" + vtest::binary_dir() + "' > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    // Kept beside the build for a look when a check fails.
    const std::string kept = vtest::binary_dir() + "/bundled_game.png";
    std::filesystem::copy_file(shot, kept, std::filesystem::copy_options::overwrite_existing);
    if (updating()) std::filesystem::copy_file(shot, k_stored, std::filesystem::copy_options::overwrite_existing);

    picture got, stored;
    ASSERT_TRUE(got.read(shot));
    ASSERT_EQ(got.w, 960);
    ASSERT_EQ(got.h, 640);

    // What the game puts where, independent of the stored picture.
    const auto white = [](int r, int g, int b) { return r > 230 && g > 230 && b > 230; };
    const auto gold = [](int r, int g, int b) { return r > 200 && g > 150 && b < 140; };
    const auto grey = [](int r, int g, int b) { return r > 140 && r < 215 && std::abs(r - b) < 30 && g > 140; };
    const auto shadow = [](int r, int g, int b) { return r < 12 && g < 16 && b < 24; };
    const auto sparks = [](int r, int g, int b) { return r > 120 && g > 100 && r > b + 40; };
    // The score line (white) with its shadow (nearly black) on the blue sky.
    EXPECT_GT(got.count(320, 66, 656, 104, white), 300) << "score text";
    EXPECT_GT(got.count(320, 66, 660, 108, shadow), 150) << "score text shadow";
    // The title in gold.
    EXPECT_GT(got.count(320, 16, 596, 64, gold), 300) << "title";
    // The empty name box shows its grey hint on its light face.
    EXPECT_GT(got.count(110, 552, 390, 596, grey), 80) << "hint in the name box";
    // The burst around the tap, in a part of the sky no image crosses.
    EXPECT_GT(got.count(k_tap_x - 150, k_tap_y - 100, k_tap_x + 150, k_tap_y + 95, sparks), 400) << "sparks";
    // The flying images (orange balls, yellow stars) in their band of sky.
    const auto ball = [](int r, int g, int b) { return r > 180 && g > 60 && g < 170 && b < 120 && r > g + 40; };
    const auto star = [](int r, int g, int b) { return r > 230 && g > 190 && b < 120; };
    EXPECT_GT(got.count(0, 80, 960, 340, ball), 1500) << "balls";
    EXPECT_GT(got.count(0, 80, 960, 340, star), 800) << "stars";
    // The coin clip in the bottom-right corner.
    EXPECT_GT(got.count(850, 530, 920, 600, gold), 100) << "coin";

    ASSERT_TRUE(stored.read(k_stored)) << "stored picture missing; the run's picture is " << kept;
    ASSERT_EQ(stored.w, got.w);
    ASSERT_EQ(stored.h, got.h);
    // Edges may differ by a rasteriser step: a small difference per channel
    // and a few pixels beyond it.
    EXPECT_LE(vtest::differing_pixels(got.px, stored.px, 3), 200u) << "the run's picture is " << kept;
}

TEST(BundledGame, CornerTapShowsTheDebugOverlay) {
    vtest::temp_dir tmp;
    zor_run_options plain = shot_run(tmp.file("plain.png"));
    zor_run_options overlay = shot_run(tmp.file("overlay.png"));
    tap(overlay, 10, 3, k_corner_x, k_corner_y);
    ASSERT_EQ(zor_run_game(plain), 0);
    ASSERT_EQ(zor_run_game(overlay), 0);
    picture a, b;
    ASSERT_TRUE(a.read(plain.screenshot));
    ASSERT_TRUE(b.read(overlay.screenshot));
    // The grid draws a line every 100 units: around x = 800, in sky that no
    // image or spark reaches, a light line appears.
    const auto light = [](int r, int g, int b) { return r > 120 && g > 120 && b > 120; };
    EXPECT_EQ(a.count(796, 360, 805, 500, light), 0);
    EXPECT_GE(b.count(796, 360, 805, 500, light), 140);
    // The panel in the top-left corner and the grid change many pixels.
    EXPECT_GT(vtest::differing_pixels(a.px, b.px, 8), 1000u);
    // The panel leaves the title and the score alone: their gold and white
    // read the same with and without it.
    const auto gold = [](int r, int g, int b) { return r > 200 && g > 150 && b < 140; };
    const auto white = [](int r, int g, int b) { return r > 230 && g > 230 && b > 230; };
    const int title_plain = a.count(300, 10, 620, 64, gold), title_overlay = b.count(300, 10, 620, 64, gold);
    EXPECT_GT(title_plain, 300);
    EXPECT_NEAR(title_overlay, title_plain, title_plain / 20) << "the overlay covers the title";
    const int score_plain = a.count(300, 64, 700, 110, white), score_overlay = b.count(300, 64, 700, 110, white);
    EXPECT_NEAR(score_overlay, score_plain, score_plain / 20 + 10) << "the overlay covers the score";
    // A second tap on the corner hides it again.
    zor_run_options twice = shot_run(tmp.file("twice.png"));
    tap(twice, 10, 3, k_corner_x, k_corner_y);
    tap(twice, 20, 4, k_corner_x, k_corner_y);
    ASSERT_EQ(zor_run_game(twice), 0);
    picture c;
    ASSERT_TRUE(c.read(twice.screenshot));
    EXPECT_LE(vtest::differing_pixels(a.px, c.px, 3), 20u);
}

// The file the game keeps the name in, found under the data home (its path
// inside is the game's id and the "/document/" root).
std::string saved_name(const std::string& data_home) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(data_home))
        if (e.path().filename() == "player_name.txt") return vtest::read_file(e.path().string());
    return "<none>";
}

// A run of the game keeping its files in data_home, at 60 frames a second.
zor_run_options kept_run(const std::string& data_home, int frames) {
    zor_run_options o;
    o.resource = k_game;
    o.data_home = data_home;
    o.frames = frames;
    o.frame_ms = 16.667;
    return o;
}

TEST(BundledGame, TypedNameIsKeptForTheNextRun) {
    vtest::temp_dir data;
    // First run: tap the box, type, confirm with Enter.
    zor_run_options first = kept_run(data.path(), 12);
    tap(first, 1, 1, k_box_x, k_box_y);
    type(first, 4, "Ada Lovelace");
    enter(first, 5);
    ASSERT_EQ(zor_run_game(first), 0);
    EXPECT_EQ(saved_name(data.path()), "Ada Lovelace");

    // Next run: the box starts with the saved name; text typed at its end
    // extends it, and a tap in the sky (not Enter) ends the input.
    zor_run_options next = kept_run(data.path(), 12);
    tap(next, 1, 1, 385, k_box_y);  // the right end of the box: the caret after the text
    type(next, 4, "!");
    tap(next, 6, 2, k_tap_x, k_tap_y);
    ASSERT_EQ(zor_run_game(next), 0);
    EXPECT_EQ(saved_name(data.path()), "Ada Lovelace!");

    // A run with nothing typed leaves it as it is.
    zor_run_options idle = kept_run(data.path(), 4);
    ASSERT_EQ(zor_run_game(idle), 0);
    EXPECT_EQ(saved_name(data.path()), "Ada Lovelace!");
}

// The tap sound, loaded as the game loads it, plays audibly: rendered through
// openal-soft's loopback device into memory.
TEST(BundledGame, TapSoundIsAudible) {
    vtest::temp_dir tmp;
    zor_file_roots roots;
    roots.resource = k_game;
    roots.data_home = tmp.file("data");
    roots.cache_home = tmp.file("cache");
    zor_file_implement_ios files(roots);
    zor_file_init(&files);
    zor_audio_options o;
    o.output = vh_al_output::loopback;
    {
        zor_audio_implement_ios audio(o);
        ASSERT_EQ(audio.is_valid(), 1);
        zor_audio_init(&audio);
        {
            vtest::script_state lua;
            qbind_open_audio(lua.get());
            ASSERT_EQ(lua.run("p = audio.player_create(audio.buffer_create('/resource/sound/tap.wav'))"), "");
            EXPECT_EQ(lua.eval("string.format('%.2f', p.duration)"), "0.12");
            EXPECT_EQ(lua.eval("p:play(false)"), "true");
            std::vector<int16_t> out(2048 * 2);
            ASSERT_TRUE(audio.device()->render(out.data(), 2048));
            EXPECT_GT(vtest::rms(out, 0, 2048), 0.02) << "the tap is heard";
        }
        zor_audio_shutdown();
        zor_audio_init(nullptr);
    }
    zor_file_init(nullptr);
}

}  // namespace
