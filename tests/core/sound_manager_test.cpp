// The sound manager against the fake audio interface: shared buffers and
// their references, keyed music (keys, loops, release flags, pause), the
// engine's pause and resume, and shutdown. Every case ends with no manager
// object and no platform object left alive.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/zor_audio.h"
#include "engine/core/zor_ref.h"
#include "fake_platform.h"

namespace {

// SetUp hands the manager the fake audio interface. TearDown shuts it down, checks that no keyed
// player, manager object or platform object survived, then calls init again with no interface.
class SoundManagerTest : public ::testing::Test {
protected:
    void SetUp() override { zor_audio_init(&audio); }
    void TearDown() override {
        zor_audio_shutdown();
        EXPECT_EQ(zor_audio_keyed_count(), 0);
        EXPECT_EQ(zor_audio_player_live_count(), 0);
        EXPECT_EQ(zor_audio_buffer_live_count(), 0);
        EXPECT_EQ(audio.player_count(), 0) << "platform players left";
        EXPECT_EQ(audio.buffer_count(), 0) << "platform buffers left";
        zor_audio_init(nullptr);
    }
    // Lets the keyed player of the key reach its end, then runs a frame step.
    void finish_and_step(int key) {
        if (zor_audio_player* p = zor_audio_music_player(key)) audio.finish(p->get_handle());
        zor_audio_update();
    }
    // Counts player_play calls in the fake's call log.
    int plays() const { return audio.count("player_play"); }
    // Index of the first call of op in the log, -1 when none.
    int first_call(const std::string& op) const {
        const auto& c = audio.calls();
        for (size_t i = 0; i < c.size(); ++i)
            if (c[i].op == op) return int(i);
        return -1;
    }
    vtest::fake_audio_interface audio;
};

TEST_F(SoundManagerTest, KeysStartAtOneAndDiffer) {
    // Both plays share one buffer for the same path, so the fake sees a single buffer_create.
    const int a = zor_audio_music_play("/resource/a.wav", 1, true);
    const int b = zor_audio_music_play("/resource/a.wav", 1, true);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    // one buffer for the path, held by both players
    EXPECT_EQ(zor_audio_buffer_live_count(), 1);
    EXPECT_EQ(audio.count("buffer_create"), 1);
}

TEST_F(SoundManagerTest, RefusedPlays) {
    struct refusal {
        const char* name;
        int loops;
        bool loadable;
    };
    const refusal cases[] = {{"loops 0", 0, true}, {"loops -2", -2, true}, {"file does not load", 1, false}};
    for (const refusal& c : cases) {
        // answer sets the fake's reply to buffer_create: 1 lets the load succeed, 0 makes it fail.
        audio.answer("buffer_create", c.loadable ? 1 : 0);
        EXPECT_EQ(zor_audio_music_play("/resource/a.wav", c.loops, true), -1) << c.name;
        EXPECT_EQ(zor_audio_keyed_count(), 0) << c.name;
        EXPECT_EQ(zor_audio_buffer_live_count(), 0) << c.name;
    }
    // the player cannot be made: the freshly loaded buffer goes again
    audio.answer("buffer_create", 1);
    audio.answer("player_create", 0);
    EXPECT_EQ(zor_audio_music_play("/resource/a.wav", 1, true), -1);
    EXPECT_EQ(zor_audio_buffer_live_count(), 0);
    EXPECT_EQ(audio.buffer_count(), 0);
}

TEST_F(SoundManagerTest, KeysWrapToOneAndSkipKeysInUse) {
    // An endless player with release false stays keyed, holding key 1, so the later wraparound has
    // to skip it.
    EXPECT_EQ(zor_audio_music_play("/resource/a.wav", -1, false), 1);
    zor_audio_set_next_key(2147483645);
    EXPECT_EQ(zor_audio_music_play("/resource/a.wav", -1, false), 2147483645);
    EXPECT_EQ(zor_audio_music_play("/resource/a.wav", -1, false), 2147483646);
    // 2147483646 is followed by 1 (in use), then 2; never 2147483647
    EXPECT_EQ(zor_audio_music_play("/resource/a.wav", -1, false), 2);
}

TEST_F(SoundManagerTest, CountedLoopsReplayThenRelease) {
    struct loop_case {
        int loops;
        bool release;
        int plays;     // after the keyed player stopped for the last time
        bool removed;  // gone from the keyed list
    };
    // Each case fixes how many plays happen in total and whether the key is dropped after the last
    // one. For example, loops 3 plays once at the start and replays after the first two finishes,
    // giving 3.
    const loop_case cases[] = {{1, true, 1, true}, {3, true, 3, true}, {3, false, 3, false}, {2, false, 2, false}};
    for (const loop_case& c : cases) {
        audio.clear_calls();
        const int key = zor_audio_music_play("/resource/a.wav", c.loops, c.release);
        ASSERT_GT(key, 0);
        // the first play does not loop in the platform
        ASSERT_NE(audio.last("player_play"), nullptr);
        // args[1] is the loop flag as text; counted loops are replayed by update rather than
        // looped by the platform.
        EXPECT_EQ(audio.last("player_play")->args[1], "false");
        zor_audio_update();  // still playing: nothing happens
        EXPECT_EQ(plays(), 1);
        // Steps loops + 2 times, so extra finishes after the last play must start nothing new.
        for (int i = 0; i < c.loops + 2; ++i) finish_and_step(key);
        EXPECT_EQ(plays(), c.plays) << "loops " << c.loops;
        EXPECT_EQ(zor_audio_music_player(key) == nullptr, c.removed) << "loops " << c.loops;
        if (c.removed) {
            EXPECT_EQ(audio.buffer_count(), 0);
        }
        // Cleans up. For removed keys this is an unknown key, which stop ignores.
        zor_audio_music_stop(key);
    }
}

TEST_F(SoundManagerTest, EndlessMusicLoopsInThePlatformUntilStopped) {
    for (bool release : {true, false}) {
        audio.clear_calls();
        const int key = zor_audio_music_play("/resource/m.ogg", -1, release);
        // loops -1 asks the platform itself to loop, so update never replays it.
        EXPECT_EQ(audio.last("player_play")->args[1], "true");
        zor_audio_update();
        zor_audio_update();
        EXPECT_EQ(plays(), 1);
        zor_audio_music_stop(key);
        EXPECT_EQ(audio.count("player_stop"), 1);
        zor_audio_update();
        EXPECT_EQ(plays(), 1) << "a stopped endless player is not replayed";
        EXPECT_EQ(zor_audio_music_player(key) == nullptr, release);
    }
    // Only the release=false player from the loop is still keyed.
    EXPECT_EQ(zor_audio_keyed_count(), 1);
}

TEST_F(SoundManagerTest, PausedKeyedPlayerWaitsForResume) {
    const int key = zor_audio_music_play("/resource/a.wav", 2, true);
    zor_audio_music_pause(key);
    EXPECT_TRUE(zor_audio_music_player(key)->is_paused());
    // Finishes reported while paused start no replay, and the key stays.
    for (int i = 0; i < 3; ++i) finish_and_step(key);
    EXPECT_EQ(plays(), 1);
    ASSERT_NE(zor_audio_music_player(key), nullptr);
    zor_audio_music_resume(key);
    // After resume, one finish triggers the second play; the next finish uses up loops 2 and
    // removes the key.
    finish_and_step(key);
    EXPECT_EQ(plays(), 2);
    finish_and_step(key);
    EXPECT_EQ(zor_audio_music_player(key), nullptr);
    // unknown keys are ignored
    for (int k : {0, -1, 99}) {
        zor_audio_music_stop(k);
        zor_audio_music_pause(k);
        zor_audio_music_resume(k);
        zor_audio_music_rewind(k);
    }
}

TEST_F(SoundManagerTest, AcquiredBuffersAreSharedAndCounted) {
    zor_ref<zor_audio_buffer> a = zor_audio_buffer_acquire("/resource/a.wav");
    zor_ref<zor_audio_buffer> again = zor_audio_buffer_acquire("/resource/a.wav");
    // Paths match exactly, so a different case loads a separate buffer.
    zor_ref<zor_audio_buffer> other = zor_audio_buffer_acquire("/resource/A.wav");
    ASSERT_NE(a.get(), nullptr);
    EXPECT_EQ(a.get(), again.get());
    EXPECT_NE(a.get(), other.get()) << "paths compare exactly, case included";
    // The count is 2 for a and again; a player adds one more reference, giving 3.
    EXPECT_EQ(a->get_ref_count(), 2);
    zorcstring path;
    EXPECT_EQ(zor_audio_buffer_get_path(a.get(), path), 1);
    EXPECT_EQ(vtest::std_string(path), "/resource/a.wav");
    EXPECT_EQ(zor_audio_buffer_get_path(nullptr, path), 0);

    zor_audio_player* p = zor_audio_player_create(a.get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(a->get_ref_count(), 3);
    EXPECT_EQ(zor_audio_player_get_buffer(p), a.get());
    a.reset();
    again.reset();
    // Two buffers are live: a's, kept by the player, and other's.
    EXPECT_EQ(zor_audio_buffer_live_count(), 2) << "the player still holds it";
    zor_audio_player_release(p);
    EXPECT_EQ(zor_audio_buffer_live_count(), 1);
    other.reset();
    audio.answer("buffer_create", 0);
    // A failed load gives an empty reference.
    EXPECT_EQ(zor_audio_buffer_acquire("/resource/none.wav").get(), nullptr);
}

// Each call with null returns 0 or nullptr, leaves f untouched and makes no platform call.
TEST_F(SoundManagerTest, NullPlayersAndBuffersAnswerZero) {
    float f = 7;
    EXPECT_EQ(zor_audio_player_create(nullptr), nullptr);
    EXPECT_EQ(zor_audio_player_play(nullptr, true), 0);
    EXPECT_EQ(zor_audio_player_stop(nullptr), 0);
    EXPECT_EQ(zor_audio_player_pause(nullptr), 0);
    EXPECT_EQ(zor_audio_player_resume(nullptr), 0);
    EXPECT_EQ(zor_audio_player_rewind(nullptr), 0);
    EXPECT_EQ(zor_audio_player_get_volume(nullptr, f), 0);
    EXPECT_EQ(zor_audio_player_set_volume(nullptr, 0.5f), 0);
    EXPECT_EQ(zor_audio_player_is_playing(nullptr), 0);
    EXPECT_EQ(zor_audio_player_get_duration(nullptr, f), 0);
    EXPECT_EQ(zor_audio_player_get_buffer(nullptr), nullptr);
    EXPECT_EQ(f, 7);
    zor_audio_player_release(nullptr);
    EXPECT_EQ(audio.calls().size(), 0u);
}

TEST_F(SoundManagerTest, EnginePauseHoldsWhatPlaysAndResumesOnlyThat) {
    zor_ref<zor_audio_buffer> b = zor_audio_buffer_acquire("/resource/a.wav");
    zor_audio_player* playing = zor_audio_player_create(b.get());
    zor_audio_player* paused_by_script = zor_audio_player_create(b.get());
    zor_audio_player* gone = zor_audio_player_create(b.get());
    zor_audio_player_play(playing, false);
    zor_audio_player_play(paused_by_script, false);
    zor_audio_player_pause(paused_by_script);
    zor_audio_player_play(gone, false);
    const int key = zor_audio_music_play("/resource/m.ogg", 2, true);

    // Engine pause stops whatever is playing, keyed music included.
    zor_audio_pause();
    EXPECT_FALSE(audio.playing(playing->get_handle()));
    EXPECT_FALSE(audio.playing(zor_audio_music_player(key)->get_handle()));
    // a held keyed player is not taken for a finished one
    zor_audio_update();
    EXPECT_EQ(audio.count("player_play"), 4);
    zor_audio_player_release(gone);  // released while held
    audio.clear_calls();
    zor_audio_resume();
    // Exactly two resumes, for playing and the keyed player. The script-paused player stays
    // paused, and gone was released during the pause.
    EXPECT_EQ(audio.count("player_resume"), 2);
    EXPECT_TRUE(audio.playing(playing->get_handle()));
    EXPECT_TRUE(audio.playing(zor_audio_music_player(key)->get_handle()));
    EXPECT_FALSE(audio.playing(paused_by_script->get_handle()));
    EXPECT_TRUE(paused_by_script->is_paused());

    zor_audio_player_release(playing);
    zor_audio_player_release(paused_by_script);
    b.reset();
}

TEST_F(SoundManagerTest, ShutdownDeletesKeyedPlayersBeforeTheirBuffers) {
    zor_audio_music_play("/resource/a.wav", -1, false);
    zor_audio_music_play("/resource/b.wav", 2, true);
    zor_ref<zor_audio_buffer> held = zor_audio_buffer_acquire("/resource/c.wav");
    zor_audio_player* script_player = zor_audio_player_create(held.get());
    audio.clear_calls();
    zor_audio_shutdown();
    EXPECT_EQ(zor_audio_keyed_count(), 0);
    // Both keyed players and their two buffers are released, while c and the script player
    // survive.
    EXPECT_EQ(audio.count("player_release"), 2);
    EXPECT_EQ(audio.count("buffer_release"), 2);
    const int first_buffer = first_call("buffer_release");
    const auto& calls = audio.calls();
    // The reverse search finds the last player_release. base() points one past it, so subtracting
    // 1 gives its forward index; in P,B,P,B that is 3-1=2.
    const int last_player = int(std::find_if(calls.rbegin(), calls.rend(),
                                             [](const vtest::recorded_call& c) { return c.op == "player_release"; })
                                    .base() - calls.begin()) - 1;
    EXPECT_LT(first_call("player_release"), first_buffer);
    // Together these accept an order such as P,B,P,B (0<1 and 2<3) and reject any buffer release
    // that comes before every player release.
    EXPECT_LT(last_player, first_buffer + 2);
    // what a script still holds stays usable and goes later
    zorcstring path;
    EXPECT_EQ(zor_audio_buffer_get_path(held.get(), path), 1);
    EXPECT_EQ(vtest::std_string(path), "/resource/c.wav");
    EXPECT_EQ(zor_audio_get_interface(), &audio) << "kept while held objects remain";
    zor_audio_player_release(script_player);
    EXPECT_EQ(zor_audio_get_interface(), &audio);
    held.reset();
    EXPECT_EQ(audio.buffer_count(), 0);
    EXPECT_EQ(zor_audio_get_interface(), nullptr) << "the last release lets it go";
    // Calls init again so TearDown has a manager to shut down.
    zor_audio_init(&audio);
}

TEST_F(SoundManagerTest, FrameStepSurvivesPlayersGoingDuringIt) {
    const int a = zor_audio_music_play("/resource/a.wav", 2, true);
    const int b = zor_audio_music_play("/resource/b.wav", 2, true);
    audio.finish(zor_audio_music_player(a)->get_handle());
    audio.finish(zor_audio_music_player(b)->get_handle());
    // the platform's answer runs code that tears every keyed player down
    bool fired = false;
    // The first is_playing query shuts the manager down and inits it again mid-update; fired makes
    // that happen once, whatever later queries come.
    audio.on_call("is_playing", [&] {
        if (fired) return;
        fired = true;
        zor_audio_shutdown();
        zor_audio_init(&audio);
    });
    zor_audio_update();
    EXPECT_TRUE(fired);
    EXPECT_EQ(zor_audio_keyed_count(), 0);
    // Removes the hook so TearDown's shutdown runs without it.
    audio.on_call("is_playing", nullptr);
    (void)b;
}

}  // namespace
