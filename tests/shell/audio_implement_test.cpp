// The audio implementation on openal-soft's loopback device: what it plays is
// rendered into memory and measured (level and frequency), so play, pause,
// resume, loop, stop, volume and muting are checked on real samples. Each
// change is measured after OpenAL's gain ramp: openal-soft applies a change
// at the next mix and fades the gain across that whole mix (2048 frames).
// Fixtures are written by libsndfile in the test. The interruption flags run
// on a silent (null backend) device, which can be paused.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/zor_file.h"
#include "call_recorder.h"
#include "sound_fixtures.h"
#include "testkit.h"
#include "shell/zor_audio_implement_ios.h"
#include "shell/zor_file_implement_ios.h"

namespace {

const int k_rate = 44100;
const size_t k_ramp = 2048;

// A resource folder in a temporary one, and the file roots around it set as
// the process's files for the case.
class AudioFiles : public ::testing::Test {
protected:
    void SetUp() override {
        roots.resource = tmp.file("res");
        roots.data_home = tmp.file("data");
        roots.cache_home = tmp.file("cache");
        std::filesystem::create_directories(roots.resource);
        files.reset(new zor_file_implement_ios(roots));
        zor_file_init(files.get());
    }
    void TearDown() override { zor_file_init(nullptr); }

    vtest::temp_dir tmp;
    zor_file_roots roots;
    std::unique_ptr<zor_file_implement_ios> files;
};

class AudioImpl : public AudioFiles {
protected:
    void SetUp() override {
        AudioFiles::SetUp();
        zor_audio_options o;
        o.output = vh_al_output::loopback;
        o.loopback_rate = k_rate;
        audio.reset(new zor_audio_implement_ios(o));
        ASSERT_EQ(audio->is_valid(), 1) << audio->error();
    }
    void TearDown() override {
        if (audio) {
            audio->set_muting(false);
            EXPECT_EQ(audio->player_count(), 0);
            EXPECT_EQ(audio->buffer_count(), 0);
        }
        audio.reset();
        AudioFiles::TearDown();
    }
    // Writes a fixture below "/resource/" and answers its virtual path.
    std::string fixture(const std::string& name, const vtest::tone_spec& spec) {
        EXPECT_TRUE(vtest::write_tone(roots.resource + "/" + name, spec)) << name;
        return "/resource/" + name;
    }
    zor_audio_buffer_pin* load(const std::string& path) { return audio->buffer_create(zorcstringref(path.c_str())); }
    // Renders the ramp and the next `frames` frames; answers their level.
    double level(size_t frames) {
        render(k_ramp + frames);
        return vtest::rms(last, k_ramp, frames);
    }
    void render(size_t frames) {
        last.assign(frames * 2, 0);
        ASSERT_TRUE(audio->device()->render(last.data(), int(frames)));
    }

    std::unique_ptr<zor_audio_implement_ios> audio;
    std::vector<int16_t> last;
};

// The next game's sound starts as new: an earlier device's muting, lock and
// interruption go with it.
TEST_F(AudioImpl, TheNextDeviceStartsUnmutedAndUnheld) {
    audio->set_muting(true);
    audio->lock();
    audio->interruption(1);
    zor_audio_options o;
    o.output = vh_al_output::loopback;
    o.loopback_rate = k_rate;
    audio.reset();
    audio.reset(new zor_audio_implement_ios(o));
    ASSERT_EQ(audio->is_valid(), 1) << audio->error();
    EXPECT_FALSE(audio->get_muting());
    EXPECT_FALSE(audio->is_locked());
    EXPECT_FALSE(audio->is_suspended());
}

TEST_F(AudioImpl, DecodesEveryFixtureAndHearsTheToneAtItsFrequency) {
    struct fixture_case {
        const char* name;
        int channels;
        int rate;
        int format;
    };
    const fixture_case cases[] = {
        {"m16_44.wav", 1, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"s16_22.wav", 2, 22050, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"m8_22.wav", 1, 22050, SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
        {"s8_44.wav", 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
        {"m_44.ogg", 1, 44100, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"s_22.flac", 2, 22050, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"m_44.mp3", 1, 44100, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
    };
    for (const fixture_case& c : cases) {
        vtest::tone_spec spec;
        spec.channels = c.channels;
        spec.rate = c.rate;
        spec.format = c.format;
        spec.seconds = 0.5;
        zor_audio_buffer_pin* b = load(fixture(c.name, spec));
        ASSERT_NE(b, nullptr) << c.name << ": " << audio->load_error();
        EXPECT_EQ(b->get_channels(), c.channels) << c.name;
        EXPECT_EQ(b->get_rate(), c.rate) << c.name;
        zorcstring path;
        EXPECT_EQ(audio->buffer_path(b, path), 0);
        EXPECT_EQ(vtest::std_string(path), std::string("/resource/") + c.name);
        zor_audio_player_pin* p = audio->player_create(b);
        ASSERT_NE(p, nullptr) << c.name;
        float duration = 0;
        EXPECT_TRUE(audio->buffer_duration(p, duration));
        EXPECT_NEAR(duration, 0.5, 0.01) << c.name;
        EXPECT_EQ(audio->player_play(p, false), 0) << c.name;
        render(8192);
        // the tone's own level; a mono source is panned to the middle, where
        // each side gets between half and three quarters of it
        const double tone = 0.5 / std::sqrt(2.0);
        const double got = vtest::rms(last, k_ramp, 8192 - k_ramp);
        if (c.channels == 2) {
            EXPECT_NEAR(got, tone, tone * 0.05) << c.name;
        } else {
            EXPECT_GT(got, tone * 0.5) << c.name;
            EXPECT_LT(got, tone * 0.75) << c.name;
        }
        EXPECT_NEAR(vtest::frequency(last, k_ramp, 8192 - k_ramp, k_rate), 1000.0, 10.0) << c.name;
        audio->player_release(p);
        audio->buffer_release(b);
    }
}

TEST_F(AudioImpl, RefusesDamagedTruncatedAndOversizedFiles) {
    vtest::tone_spec spec;
    spec.seconds = 1.0;
    const std::string whole = fixture("whole.wav", spec);
    const std::string bytes = vtest::read_file(roots.resource + "/whole.wav");
    vtest::write_file(roots.resource + "/cut.wav", bytes.substr(0, bytes.size() / 2));
    spec.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    fixture("whole.ogg", spec);
    const std::string ogg = vtest::read_file(roots.resource + "/whole.ogg");
    vtest::write_file(roots.resource + "/cut.ogg", ogg.substr(0, ogg.size() / 2));
    std::string garbage(4000, '\0');
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = char((i * 7919) & 0xFF);
    vtest::write_file(roots.resource + "/noise.wav", "RIFF\x10\0\0\0WAVE" + garbage);
    // a header claiming 2^31 frames in a tiny file
    std::string huge = bytes.substr(0, 44);
    huge[40] = '\xF0', huge[41] = '\xFF', huge[42] = '\xFF', huge[43] = '\x7F';
    vtest::write_file(roots.resource + "/huge.wav", huge + bytes.substr(44, 1000));
    spec.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    spec.channels = 3;
    fixture("three.wav", spec);

    struct refusal {
        const char* path;
        const char* why;
    };
    const refusal cases[] = {
        {"/resource/cut.wav", "truncated"},  {"/resource/cut.ogg", ""},   {"/resource/noise.wav", ""},
        {"/resource/huge.wav", "truncated"}, {"/resource/three.wav", "channels"},
        {"/resource/missing.wav", "no file"}, {"/resource/../etc/passwd", "no file"}, {"", "no file"},
    };
    for (const refusal& c : cases) {
        EXPECT_EQ(load(c.path), nullptr) << c.path;
        EXPECT_NE(audio->load_error().find(c.why), std::string::npos) << c.path << ": " << audio->load_error();
    }
    EXPECT_EQ(audio->buffer_count(), 0);

    // the cap on decoded bytes is read from the header, before allocating
    audio.reset();
    zor_audio_options o;
    o.output = vh_al_output::loopback;
    o.max_decoded_bytes = 44100;  // half a second of 16-bit mono
    audio.reset(new zor_audio_implement_ios(o));
    EXPECT_EQ(load(whole), nullptr);
    EXPECT_NE(audio->load_error().find("too long"), std::string::npos) << audio->load_error();
}

TEST_F(AudioImpl, PlayPauseResumeStopChangeWhatIsHeard) {
    vtest::tone_spec spec;
    spec.seconds = 2.0;
    zor_audio_buffer_pin* b = load(fixture("tone.wav", spec));
    ASSERT_NE(b, nullptr);
    zor_audio_player_pin* p = audio->player_create(b);
    EXPECT_LT(level(2048), 0.001) << "nothing plays before play (only dither)";
    EXPECT_EQ(audio->player_play(p, false), 0);
    const double on = level(2048);
    EXPECT_GT(on, 0.2);
    EXPECT_EQ(audio->is_playing(p), 1);
    EXPECT_EQ(audio->player_play(p, false), 1) << "already playing: no restart";
    audio->player_pause(p);
    EXPECT_EQ(audio->is_playing(p), 0);
    EXPECT_LT(level(2048), 0.001);
    audio->player_resume(p);
    EXPECT_NEAR(level(2048), on, on * 0.05);
    audio->player_stop(p);
    EXPECT_LT(level(2048), 0.001);
    audio->player_resume(p);  // a stopped player is not resumed
    EXPECT_LT(level(2048), 0.001);
    audio->player_rewind(p);
    EXPECT_EQ(audio->player_play(p, false), 0);
    EXPECT_NEAR(level(2048), on, on * 0.05);
    audio->player_release(p);  // released while it plays
    EXPECT_LT(level(2048), 0.001);
    audio->buffer_release(b);
}

TEST_F(AudioImpl, LoopFlagRepeatsAShortSound) {
    vtest::tone_spec spec;
    spec.seconds = 0.05;  // 2205 frames
    zor_audio_buffer_pin* b = load(fixture("blip.wav", spec));
    ASSERT_NE(b, nullptr);
    zor_audio_player_pin* once = audio->player_create(b);
    zor_audio_player_pin* looped = audio->player_create(b);
    EXPECT_EQ(audio->player_play(once, false), 0);
    render(8192);
    EXPECT_LT(vtest::rms(last, 4096, 4096), 0.001) << "a single play ends";
    EXPECT_EQ(audio->is_playing(once), 0);
    EXPECT_EQ(audio->player_play(looped, true), 0);
    render(8192);
    EXPECT_GT(vtest::rms(last, 4096, 4096), 0.2) << "a looped play goes on";
    EXPECT_EQ(audio->is_playing(looped), 1);
    audio->player_release(once);
    audio->player_release(looped);
    audio->buffer_release(b);
}

TEST_F(AudioImpl, VolumeAndMuting) {
    vtest::tone_spec spec;
    spec.seconds = 3.0;
    zor_audio_buffer_pin* b = load(fixture("tone.wav", spec));
    zor_audio_player_pin* p = audio->player_create(b);
    audio->player_play(p, true);
    const double full = level(2048);
    struct volume_case {
        float set;
        float stored;
    };
    for (const volume_case& c : {volume_case{0.5f, 0.5f}, volume_case{1.5f, 1.0f}, volume_case{-0.5f, 0.0f},
                                 volume_case{0.25f, 0.25f}}) {
        EXPECT_EQ(audio->set_volume(p, c.set), 0);
        float v = -1;
        EXPECT_TRUE(audio->get_volume(p, v));
        EXPECT_EQ(v, c.stored);
        EXPECT_NEAR(level(2048), full * c.stored, full * 0.03 + 0.001) << "volume " << c.set;
    }
    audio->set_muting(true);
    EXPECT_TRUE(audio->get_muting());
    EXPECT_LT(level(2048), 0.001);
    audio->set_volume(p, 1.0f);  // a muted player stays silent
    EXPECT_LT(level(2048), 0.001);
    zor_audio_player_pin* late = audio->player_create(b);  // made while muted
    EXPECT_TRUE(late->is_muted());
    audio->set_muting(true);  // no change
    audio->set_muting(false);
    EXPECT_FALSE(late->is_muted());
    EXPECT_NEAR(level(2048), full, full * 0.03) << "unmuting restores the stored volume";
    audio->player_release(late);
    audio->player_release(p);
    audio->buffer_release(b);
}

// The position follows what the device has played: rendered frames move it
// on, a pause holds it, a rewind and a stop bring it back to 0.
TEST_F(AudioImpl, PositionFollowsThePlayedFrames) {
    vtest::tone_spec spec;
    spec.seconds = 2.0;
    zor_audio_buffer_pin* b = load(fixture("long.wav", spec));
    ASSERT_NE(b, nullptr);
    zor_audio_player_pin* p = audio->player_create(b);
    ASSERT_NE(p, nullptr);
    float at = -1;
    EXPECT_EQ(audio->get_position(p, at), 1.0f);
    EXPECT_EQ(at, 0.0f) << "nothing played yet";
    ASSERT_EQ(audio->player_play(p, false), 0);
    render(k_rate / 2);
    audio->get_position(p, at);
    EXPECT_NEAR(at, 0.5f, 0.02f);
    render(k_rate / 4);
    audio->get_position(p, at);
    EXPECT_NEAR(at, 0.75f, 0.02f);
    audio->player_pause(p);
    render(k_rate / 4);
    audio->get_position(p, at);
    EXPECT_NEAR(at, 0.75f, 0.02f) << "a pause holds the position";
    audio->player_rewind(p);
    audio->get_position(p, at);
    EXPECT_EQ(at, 0.0f);
    audio->player_play(p, false);
    render(k_rate / 10);
    audio->player_stop(p);
    audio->get_position(p, at);
    EXPECT_EQ(at, 0.0f) << "stopped";
    audio->player_release(p);
    audio->buffer_release(b);
}

TEST_F(AudioImpl, NullHandlesAnswerTheFailureValues) {
    float v = 3;
    zorcstring s;
    EXPECT_EQ(audio->buffer_path(nullptr, s), 1);
    EXPECT_EQ(audio->player_create(nullptr), nullptr);
    EXPECT_EQ(audio->player_play(nullptr, true), 0);
    EXPECT_FALSE(audio->get_volume(nullptr, v));
    EXPECT_FALSE(audio->buffer_duration(nullptr, v));
    EXPECT_EQ(audio->is_playing(nullptr), 0);
    EXPECT_EQ(audio->player_buffer(nullptr), nullptr);
    EXPECT_EQ(audio->get_position(nullptr, v), 0.0f);
    EXPECT_EQ(v, 3);
    audio->player_stop(nullptr);
    audio->player_pause(nullptr);
    audio->player_resume(nullptr);
    audio->player_rewind(nullptr);
    audio->player_release(nullptr);
    audio->buffer_release(nullptr);
}

TEST_F(AudioImpl, PinsOutlivingTheDeviceStayHarmless) {
    vtest::tone_spec spec;
    zor_audio_buffer_pin* b = load(fixture("tone.wav", spec));
    zor_audio_player_pin* p = audio->player_create(b);
    audio->player_play(p, true);
    audio.reset();  // the device closes first
    zor_audio_options o;
    o.output = vh_al_output::loopback;
    audio.reset(new zor_audio_implement_ios(o));
    EXPECT_EQ(audio->is_playing(p), 0);
    EXPECT_EQ(audio->player_play(p, false), 1);
    audio->player_release(p);
    audio->buffer_release(b);
}

// The cases that open a device of their own: the file roots of a resource
// folder holding a one-second tone, /resource/blip.wav (long enough to be
// still playing when asked right after the play on a busy machine).
class AudioOwnDevice : public AudioFiles {
protected:
    void SetUp() override {
        AudioFiles::SetUp();
        vtest::tone_spec spec;
        spec.seconds = 1;
        ASSERT_TRUE(vtest::write_tone(roots.resource + "/blip.wav", spec));
    }
    // Plays the tone once on the device and waits (at most 60 s) for its end;
    // step, when given, runs at every wait (the frame step).
    void play_blip_to_end(zor_audio_implement_ios& audio, const std::function<void()>& step = nullptr) {
        zor_audio_buffer_pin* b = audio.buffer_create("/resource/blip.wav");
        ASSERT_NE(b, nullptr) << audio.load_error();
        zor_audio_player_pin* p = audio.player_create(b);
        EXPECT_EQ(audio.player_play(p, false), 0);
        EXPECT_EQ(audio.is_playing(p), 1);
        if (audio.device()) {
            EXPECT_FALSE(audio.device()->idle());
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (audio.is_playing(p) && std::chrono::steady_clock::now() < deadline) {
            if (step) step();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(audio.is_playing(p), 0) << "the sound ended in time";
        audio.player_release(p);
        audio.buffer_release(b);
    }
};
using AudioFallback = AudioOwnDevice;
using AudioIdle = AudioOwnDevice;

// Without a system sound device the sound runs silently on a loopback
// device that the frame step mixes in time: a short sound still ends.
TEST_F(AudioFallback, SoundRunsSilentlyWithoutADevice) {
    zor_audio_options o;
    o.output = vh_al_output::system;
    o.device = "no such sound device";
    zor_audio_implement_ios audio(o);
    ASSERT_EQ(audio.is_valid(), 1) << audio.error();
    EXPECT_TRUE(audio.is_silent_fallback());
    play_blip_to_end(audio, [&audio] { audio.resume_interruption(); });  // the frame step
}

// A device that mixes in real time mixes nothing until the game first plays a
// sound (held idle, an interruption's end does not start it), then mixes:
// the sound plays to its end.
TEST_F(AudioIdle, DeviceMixesFromTheFirstSound) {
    zor_audio_options o;
    o.output = vh_al_output::silent;
    zor_audio_implement_ios audio(o);
    ASSERT_EQ(audio.is_valid(), 1) << audio.error();
    vh_al_device* d = audio.device();
    EXPECT_TRUE(d->idle());
    audio.interruption(1);
    audio.interruption(0);
    EXPECT_FALSE(d->paused());
    EXPECT_TRUE(d->idle()) << "still nothing played";
    play_blip_to_end(audio);  // the device mixes from the play on
}

// Interruptions pause and resume the whole device; the lock keeps them off,
// and the frame step resumes a device whose interruption ended while locked.
TEST(AudioInterruption, PauseAndResumeTheDevice) {
    zor_audio_options o;
    o.output = vh_al_output::silent;
    zor_audio_implement_ios audio(o);
    ASSERT_EQ(audio.is_valid(), 1) << audio.error();
    vh_al_device* d = audio.device();

    audio.interruption(1);
    EXPECT_TRUE(audio.is_suspended());
    EXPECT_TRUE(d->paused());
    audio.resume_interruption();  // still interrupted: stays paused
    EXPECT_TRUE(d->paused());
    audio.interruption(0);
    EXPECT_FALSE(audio.is_suspended());
    EXPECT_FALSE(d->paused());

    audio.lock();
    audio.interruption(1);
    EXPECT_TRUE(audio.is_suspended());
    EXPECT_FALSE(d->paused()) << "locked: the device is left alone";
    audio.interruption(0);
    audio.unlock();
    EXPECT_FALSE(d->paused());

    audio.interruption(1);
    audio.lock();
    audio.interruption(0);
    EXPECT_TRUE(d->paused()) << "ended while locked";
    audio.resume_interruption();
    EXPECT_TRUE(d->paused());
    audio.unlock();
    audio.resume_interruption();
    EXPECT_FALSE(d->paused());
}

}  // namespace
