// A game plays frame animations of both formats on movie clips through the
// program's headless runner: its own checks of the animation module and the
// clip keys must pass, the end and frame callbacks must move the clips, and
// the screenshot must match the stored picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "anim_writer.h"
#include "program_shot.h"
#include "testkit.h"
#include "host/vh_png.h"

namespace {

TEST(MovieClipShot, ScriptClipsPlayAndMatchTheStoredPicture) {
    vtest::temp_dir game;
    std::filesystem::create_directories(game.path() + "/init");
    std::filesystem::create_directories(game.path() + "/anim");
    const std::string source = vtest::source_dir() + "/tests/script/shots/movieclip";
    vtest::write_file(game.path() + "/init/init.ios", vtest::read_file(source + "/init/init.ios"));
    vtest::write_bytes(game.path() + "/anim/walk.sad", vtest::sad_fixture());
    vtest::write_bytes(game.path() + "/anim/walk.anx", vtest::anx_fixture());

    vtest::temp_dir out;
    const std::string shot = out.file("clips.png");
    vtest::shot run;
    ASSERT_TRUE(vtest::run_shot(game.path(), shot, {30, 20, {}, {}}, run));
    // Kept beside the build for a look when the comparison fails.
    const std::string kept = vtest::binary_dir() + "/movieclip_shot.png";
    std::filesystem::copy_file(shot, kept, std::filesystem::copy_options::overwrite_existing);

    const int w = run.w, h = run.h;
    const std::vector<uint8_t>& got = run.px;
    int sw = 0, sh = 0;
    std::vector<uint8_t> stored;
    ASSERT_TRUE(vh_png_read(vtest::source_dir() + "/tests/script/shots/movieclip.png", sw, sh, stored))
        << "stored picture missing; the run's picture is " << kept;
    ASSERT_EQ(w, sw);
    ASSERT_EQ(h, sh);
    ASSERT_EQ(got.size(), stored.size());
    // Edges may differ by a rasteriser step: a small difference per channel
    // and a handful of channel values beyond it.
    size_t off = 0;
    for (size_t i = 0; i < got.size(); ++i)
        if (std::abs(int(got[i]) - int(stored[i])) > 2) ++off;
    EXPECT_LE(off, got.size() / 1000) << off << " channel values differ by more than 2";
}

}  // namespace
