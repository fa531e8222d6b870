// Sound files written for the tests with libsndfile (the oracle the decoder
// is checked against), and measures of rendered samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vtest {

struct tone_spec {
    int channels = 1;
    int rate = 44100;
    int format = 0;  // libsndfile format bits; 0: WAV, 16-bit PCM
    double seconds = 0.1;
    double hz = 1000;
    double amplitude = 0.5;  // of full scale
};

// Writes a sine tone (every channel the same); false when libsndfile refuses.
bool write_tone(const std::string& path, const tone_spec& spec);

// Root mean square of stereo 16-bit frames [from, from + count), as a
// fraction of full scale (both channels).
double rms(const std::vector<int16_t>& stereo, size_t from, size_t count);
// Frequency of the left channel from its rising zero crossings.
double frequency(const std::vector<int16_t>& stereo, size_t from, size_t count, int rate);

}  // namespace vtest
