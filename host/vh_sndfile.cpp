// libsndfile reads the file through its virtual I/O from the caller's bytes,
// so the engine's file layer (and its mapping) stays the one road to files.
#include "host/vh_sndfile.h"

#include <sndfile.h>

#include <cstring>

namespace {

struct memory_file {
    const unsigned char* data;
    sf_count_t size;
    sf_count_t pos;
};

sf_count_t mf_length(void* user) { return static_cast<memory_file*>(user)->size; }

sf_count_t mf_seek(sf_count_t offset, int whence, void* user) {
    memory_file* f = static_cast<memory_file*>(user);
    sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->pos : f->size;
    sf_count_t pos = base + offset;
    if (pos < 0 || pos > f->size) return -1;
    f->pos = pos;
    return pos;
}

sf_count_t mf_read(void* ptr, sf_count_t count, void* user) {
    memory_file* f = static_cast<memory_file*>(user);
    if (count <= 0) return 0;
    sf_count_t left = f->size - f->pos;
    if (count > left) count = left;
    std::memcpy(ptr, f->data + f->pos, static_cast<size_t>(count));
    f->pos += count;
    return count;
}

sf_count_t mf_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t mf_tell(void* user) { return static_cast<memory_file*>(user)->pos; }

uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint32_t be32(const unsigned char* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// The library shortens a WAV or AIFF whose sample chunk runs past the end of
// the file to what is there, which would play a cut (or, with a damaged
// size, garbage) sound: the chunk walk below refuses such files instead.
// Sizes 0 and 0xFFFFFFFF mark a stream written without a final size.
bool chunk_fits(const unsigned char* d, size_t size, bool little, size_t first, const char* sample_id) {
    size_t pos = first;
    while (pos + 8 <= size) {
        uint32_t len = little ? le32(d + pos + 4) : be32(d + pos + 4);
        if (std::memcmp(d + pos, sample_id, 4) == 0) {
            if (len == 0 || len == 0xFFFFFFFFu) return true;
            return uint64_t(pos) + 8 + len <= size;
        }
        pos += 8 + uint64_t(len) + (len & 1);
        if (pos > size) return false;
    }
    return true;  // no sample chunk here: the library decides
}

bool container_complete(const unsigned char* d, size_t size) {
    if (size < 12) return true;
    if (std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "WAVE", 4) == 0)
        return chunk_fits(d, size, true, 12, "data");
    if (std::memcmp(d, "RIFX", 4) == 0 && std::memcmp(d + 8, "WAVE", 4) == 0)
        return chunk_fits(d, size, false, 12, "data");
    if (std::memcmp(d, "FORM", 4) == 0 && (std::memcmp(d + 8, "AIFF", 4) == 0 || std::memcmp(d + 8, "AIFC", 4) == 0))
        return chunk_fits(d, size, false, 12, "SSND");
    return true;
}

bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

bool vh_sndfile_decode(const void* data, size_t size, size_t max_bytes, vh_pcm& out, std::string* error) {
    if (!data || size == 0) return fail(error, "empty file");
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    if (!container_complete(bytes, size)) return fail(error, "truncated file: its sample data runs past its end");
    memory_file mf{bytes, static_cast<sf_count_t>(size), 0};
    SF_VIRTUAL_IO io{mf_length, mf_seek, mf_read, mf_write, mf_tell};
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    SNDFILE* f = sf_open_virtual(&io, SFM_READ, &info, &mf);
    if (!f) return fail(error, std::string("not a sound file: ") + sf_strerror(nullptr));
    struct closer {
        SNDFILE* f;
        ~closer() { sf_close(f); }
    } close_it{f};
    if (info.channels < 1 || info.channels > 2) return fail(error, "only 1 or 2 channels are played");
    if (info.samplerate < 1 || info.samplerate > 768000) return fail(error, "bad sample rate");
    if (info.frames <= 0) return fail(error, "no samples");
    const uint64_t bytes_needed = uint64_t(info.frames) * uint64_t(info.channels) * 2u;
    if (info.frames > INT64_MAX / 4 || bytes_needed > max_bytes) return fail(error, vh_sndfile_too_long);
    // MP3 headers carry no exact length: the count is an estimate there.
    const bool estimated = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
    vh_pcm pcm;
    pcm.channels = info.channels;
    pcm.rate = info.samplerate;
    pcm.samples.resize(size_t(info.frames) * size_t(info.channels));
    sf_count_t got = sf_readf_short(f, pcm.samples.data(), info.frames);
    if (got < 0 || sf_error(f) != SF_ERR_NO_ERROR) return fail(error, std::string("damaged file: ") + sf_strerror(f));
    if (got < info.frames) {
        if (!estimated || got == 0) return fail(error, "truncated file: fewer samples than its header says");
        pcm.samples.resize(size_t(got) * size_t(info.channels));
    }
    pcm.frames = got;
    pcm.duration = double(got) / double(info.samplerate);
    out = std::move(pcm);
    return true;
}
