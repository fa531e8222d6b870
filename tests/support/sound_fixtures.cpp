#include "sound_fixtures.h"

#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

// Test programs that play sound never need a sound card: openal-soft's null
// backend unless the environment chose otherwise (CTest sets it too, but a
// test program may be run by hand).
namespace {
const bool g_null_sound = [] { return setenv("ALSOFT_DRIVERS", "null", 0) == 0; }();
}

// libsndfile 1.2.0 leaves libvorbis's stream info behind when it refuses a
// damaged OGG file (the refusal itself is right); tests load such files.
extern "C" const char* __lsan_default_suppressions() { return "leak:vorbis_info_init\n"; }

namespace vtest {

bool write_tone(const std::string& path, const tone_spec& spec) {
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    info.channels = spec.channels;
    info.samplerate = spec.rate;
    info.format = spec.format ? spec.format : (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    const long frames = long(spec.seconds * spec.rate + 0.5);
    std::vector<float> data(size_t(frames) * size_t(spec.channels));
    for (long i = 0; i < frames; ++i) {
        const float v = float(spec.amplitude * std::sin(2.0 * M_PI * spec.hz * double(i) / spec.rate));
        for (int c = 0; c < spec.channels; ++c) data[size_t(i) * size_t(spec.channels) + size_t(c)] = v;
    }
    const bool ok = sf_writef_float(f, data.data(), frames) == frames;
    return sf_close(f) == 0 && ok;
}

double rms(const std::vector<int16_t>& stereo, size_t from, size_t count) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = from * 2; i < (from + count) * 2 && i < stereo.size(); ++i, ++n) {
        const double v = stereo[i] / 32768.0;
        sum += v * v;
    }
    return n ? std::sqrt(sum / double(n)) : 0;
}

double frequency(const std::vector<int16_t>& stereo, size_t from, size_t count, int rate) {
    int rising = 0;
    size_t first = 0, last = 0;
    for (size_t i = from + 1; i < from + count && i * 2 < stereo.size(); ++i) {
        if (stereo[(i - 1) * 2] < 0 && stereo[i * 2] >= 0) {
            if (rising == 0) first = i;
            last = i;
            ++rising;
        }
    }
    if (rising < 2) return 0;
    return double(rising - 1) * rate / double(last - first);
}

}  // namespace vtest
