// Sound files decoded to 16-bit PCM in memory (libsndfile): WAV, AIFF, FLAC,
// OGG/Vorbis, MP3 and the other formats the library reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct vh_pcm {
    int channels = 0;             // 1 or 2
    int rate = 0;                 // frames per second
    int64_t frames = 0;
    double duration = 0;          // seconds
    std::vector<int16_t> samples;  // frames x channels, interleaved
};

// Decodes a whole file held in memory. Refused (false, *error set): bytes the
// library does not recognise, more than two channels, a decoded size above
// max_bytes (checked from the header before anything is allocated), and a
// truncated or damaged file (a data chunk that runs past the end of the file,
// or fewer frames decoded than the header promised).
bool vh_sndfile_decode(const void* data, size_t size, size_t max_bytes, vh_pcm& out, std::string* error);
// The error text of a sound refused for its decoded size.
constexpr const char* vh_sndfile_too_long = "sound too long to hold decoded";
