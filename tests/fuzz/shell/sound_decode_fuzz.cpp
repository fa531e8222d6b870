// The sound decoder (libsndfile through the host layer) on any bytes: a
// refusal, or 16-bit PCM of 1 or 2 channels whose sample count matches its
// frames and stays within the size cap; never a crash or an over-read.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/vh_sndfile.h"

// libsndfile 1.2.0 leaves libvorbis's stream info behind when it refuses a
// damaged OGG file; that leak is the library's, not the decoder's.
extern "C" const char* __lsan_default_suppressions() { return "leak:vorbis_info_init\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t cap = size_t(1) << 22;
    vh_pcm pcm;
    std::string error;
    if (!vh_sndfile_decode(data, size, cap, pcm, &error)) return 0;
    if (pcm.channels < 1 || pcm.channels > 2 || pcm.rate <= 0 || pcm.frames <= 0) std::abort();
    if (pcm.samples.size() != size_t(pcm.frames) * size_t(pcm.channels)) std::abort();
    if (pcm.samples.size() * 2 > cap) std::abort();
    return 0;
}
