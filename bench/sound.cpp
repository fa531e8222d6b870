// Sound: decoding a 10 s 44.1 kHz stereo OGG into an OpenAL buffer through
// the audio implementation, against libsndfile decoding the same file into
// memory alone; and one frame that starts and stops 100 players through the
// sound manager, against the same OpenAL calls made directly. OpenAL runs on
// its loopback device (nothing is mixed unless asked, no sound card).
#include <AL/al.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "benchkit.h"
#include "engine/core/zor_audio.h"
#include "engine/core/zor_file.h"
#include "engine/core/zor_ref.h"
#include "shell/zor_audio_implement_ios.h"
#include "shell/zor_file_implement_ios.h"

namespace {

// 10 s at 44,100 Hz is 441,000 frames, or 882,000 interleaved floats. The left channel is a 440 Hz
// sine and the right a 660 Hz sine, both at amplitude 0.4.
bool write_ogg(const std::string& path, double seconds) {
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    info.channels = 2;
    info.samplerate = 44100;
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    const long frames = long(seconds * 44100);
    std::vector<float> data(size_t(frames) * 2);
    for (long i = 0; i < frames; ++i) {
        data[size_t(i) * 2] = float(0.4 * std::sin(2 * M_PI * 440 * i / 44100.0));
        data[size_t(i) * 2 + 1] = float(0.4 * std::sin(2 * M_PI * 660 * i / 44100.0));
    }
    // sf_writef_float counts frames, not samples.
    sf_writef_float(f, data.data(), frames);
    return sf_close(f) == 0;
}

}  // namespace

int main() {
    // The last argument, 0, leaves an ALSOFT_DRIVERS the user has already set.
    setenv("ALSOFT_DRIVERS", "null", 0);  // no backend is needed by a loopback device
    std::string dir = (std::filesystem::temp_directory_path() / "vantrel-bench-XXXXXX").string();
    // mkdtemp rewrites the template in dir's own buffer, so dir becomes the real directory name.
    if (!mkdtemp(&dir[0])) return 1;
    zor_file_roots roots;
    roots.resource = dir + "/res";
    roots.data_home = dir + "/data";
    roots.cache_home = dir + "/cache";
    std::filesystem::create_directories(roots.resource);
    const std::string native = roots.resource + "/music.ogg";
    if (!write_ogg(native, 10.0)) return 1;
    zor_file_implement_ios files(roots);
    // The file implementation is installed first, so "/resource/music.ogg" resolves to the file
    // under roots.resource.
    zor_file_init(&files);
    zor_audio_options o;
    o.output = vh_al_output::loopback;
    zor_audio_implement_ios audio(o);
    if (!audio.is_valid()) {
        std::fprintf(stderr, "no OpenAL loopback device: %s\n", audio.error().c_str());
        return 1;
    }
    zor_audio_init(&audio);

    const double ours_decode = vbench::best_seconds([] {
        // The reference is dropped at the end of each of the 3 runs.
        const zor_ref<zor_audio_buffer> b = zor_audio_buffer_acquire("/resource/music.ogg");
        vbench::keep(b.get());
    }, 3);
    const double peer_decode = vbench::best_seconds([&] {
        SF_INFO info;
        std::memset(&info, 0, sizeof info);
        SNDFILE* f = sf_open(native.c_str(), SFM_READ, &info);
        // frames times channels shorts: 441,000 x 2 = 882,000.
        std::vector<short> pcm(size_t(info.frames) * size_t(info.channels));
        vbench::keep(sf_readf_short(f, pcm.data(), info.frames));
        sf_close(f);
    }, 3);
    vbench::report("decode 10 s stereo OGG into a buffer", ours_decode, peer_decode, "libsndfile decode alone");

    // 100 players on one short buffer, and 100 bare OpenAL sources on another.
    zor_ref<zor_audio_buffer> buffer = zor_audio_buffer_acquire("/resource/music.ogg");
    std::vector<zor_audio_player*> players;
    for (int i = 0; i < 100; ++i) players.push_back(zor_audio_player_create(buffer.get()));
    ALuint sources[100];
    alGenSources(100, sources);
    // Every bare source is bound to the OpenAL buffer behind the engine buffer, so both sides play
    // the same data.
    for (ALuint s : sources) alSourcei(s, AL_BUFFER, ALint(buffer->get_handle()->get_name()));
    const double ours_frame = vbench::best_seconds([&] {
        // 20 rounds of 100 starts, one update and 100 stops give the 2,000 starts the report
        // counts.
        for (int r = 0; r < 20; ++r) {
            for (zor_audio_player* p : players) zor_audio_player_play(p, false);
            zor_audio_update();
            for (zor_audio_player* p : players) zor_audio_player_stop(p);
        }
    });
    const double peer_frame = vbench::best_seconds([&] {
        for (int r = 0; r < 20; ++r) {
            for (ALuint s : sources) {
                ALint state = 0;
                alGetSourcei(s, AL_SOURCE_STATE, &state);
                // Mirrors a player start: only a source that is not already playing is set to
                // non-looping and started.
                if (state != AL_PLAYING) {
                    alSourcei(s, AL_LOOPING, AL_FALSE);
                    alSourcePlay(s);
                }
            }
            for (ALuint s : sources) alSourceStop(s);
        }
    });
    vbench::report("start and stop 100 players in one frame", ours_frame, peer_frame, "direct OpenAL calls",
                   20 * 100, "player starts");
    // Teardown runs in reverse: the sources, then the players, then the buffer. Only then are
    // audio and files shut down and their globals cleared.
    alDeleteSources(100, sources);
    for (zor_audio_player* p : players) zor_audio_player_release(p);
    buffer.reset();
    zor_audio_shutdown();
    zor_audio_init(nullptr);
    zor_file_init(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
