#include "shell/zor_audio_implement_ios.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "engine/core/zor_buffer.h"
#include "engine/core/zor_file.h"
#include "engine/core/zor_list.h"
#include "engine/core/zor_state.h"
#include "host/vh_sndfile.h"

namespace {

// Process-wide, as the device is: the pins, the muting, interruption and
// lock flags. Never destroyed (pins may go after static destructors ran).
struct audio_globals {
    zor_list<zor_audio_player_pin*> players;
    zor_list<zor_audio_buffer_pin*> buffers;
    size_t decoded_bytes = 0;  // PCM of every live buffer pin
    // The open device's: its implementation's end puts them back as new, so
    // the next game's sound starts neither muted nor held.
    struct device_state {
        bool muting = false;
        bool suspended = false;  // an interruption holds the audio
        bool locked = false;
        // The device was paused by an interruption and not yet resumed (its
        // end came while locked): the frame step resumes it once unlocked.
        bool resume_pending = false;
        vh_al_device* device = nullptr;
    } dev;
};

audio_globals& g() {
    static audio_globals* s = new audio_globals();
    return *s;
}

}  // namespace

// ---------------------------------------------------------------- pins

zor_audio_buffer_pin::zor_audio_buffer_pin() { g().buffers.append(this); }

zor_audio_buffer_pin::~zor_audio_buffer_pin() {
    if (mname) vh_al_buffer_delete(mname);
    g().decoded_bytes -= std::min(mbytes, g().decoded_bytes);
    g().buffers.remove(this);
}

zor_audio_player_pin::zor_audio_player_pin(zor_audio_buffer_pin* buffer, unsigned source)
    : mpbuffer(buffer), msource(source) {
    g().players.append(this);
}

zor_audio_player_pin::~zor_audio_player_pin() {
    g().players.remove(this);
    if (msource) vh_al_source_delete(msource);
    mpbuffer.reset();
}

void zor_audio_player_pin::set_muting(bool muted) {
    if (muted == mbmuted) return;
    mbmuted = muted;
    if (msource) vh_al_source_gain(msource, muted ? 0.0f : mfvolume);
}

// ---------------------------------------------------------------- start and close

zor_audio_implement_ios::zor_audio_implement_ios(const zor_audio_options& options) : moptions(options) {
    // A new game's sound: nothing of an earlier device's muting or holds.
    zor_state_renew(g().dev);
    mdevice = vh_al_device::open(options.output, options.loopback_rate, &merror, options.device);
    if (!mdevice && options.output != vh_al_output::loopback) {
        // A machine without a sound device still runs the game's sound,
        // silently; so does a silent output in a process that did not pick
        // the null backend before its first sound.
        mdevice = vh_al_device::open(vh_al_output::loopback, options.loopback_rate, nullptr);
        if (mdevice) {
            mbfallback = true;
            std::fprintf(stderr, "[OpenAL] %s: playing silently\n", merror.c_str());
        }
    }
    if (!mdevice) {
        std::fprintf(stderr, "[OpenAL] no sound: %s\n", merror.c_str());
        return;
    }
    audio_globals& s = g();
    s.dev.device = mdevice.get();
    if (options.output != vh_al_output::loopback && !mbfallback) mdevice->set_idle(true);
    if (options.output != vh_al_output::loopback) std::fprintf(stderr, "[OpenAL] OpenAL Start Ok!\n");
}

zor_audio_implement_ios::~zor_audio_implement_ios() {
    if (!mdevice) return;
    audio_globals& s = g();
    // Pins that outlive the device keep only their bookkeeping.
    for (auto* n = s.players.get_head(); n; n = n->next) {
        vh_al_source_delete(n->value->msource);
        n->value->msource = 0;
    }
    for (auto* n = s.buffers.get_head(); n; n = n->next) {
        vh_al_buffer_delete(n->value->mname);
        n->value->mname = 0;
        s.decoded_bytes -= std::min(n->value->mbytes, s.decoded_bytes);
        n->value->mbytes = 0;
    }
    if (s.dev.device == mdevice.get()) zor_state_renew(s.dev);
    const bool log = moptions.output != vh_al_output::loopback;
    mdevice.reset();
    if (log) std::fprintf(stderr, "[OpenAL] OpenAL Close Ok!\n");
}

// ---------------------------------------------------------------- interruptions

void zor_audio_implement_ios::interruption(unsigned state) {
    audio_globals& s = g();
    std::fprintf(stderr, "AudioSession Interruption %u\n", state);
    if (!mdevice) return;
    if (state == 1) {
        if (!s.dev.suspended && !s.dev.locked) mdevice->pause();
        s.dev.suspended = true;
    } else if (state == 0) {
        s.dev.suspended = false;
        if (!s.dev.locked) {
            mdevice->resume();
            s.dev.resume_pending = false;
        } else if (mdevice->paused()) {
            s.dev.resume_pending = true;
        }
    }
}

bool zor_audio_implement_ios::is_suspended() const { return g().dev.suspended; }
bool zor_audio_implement_ios::is_locked() const { return g().dev.locked; }

static int64_t steady_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void zor_audio_implement_ios::resume_interruption() {
    audio_globals& s = g();
    if (mbfallback && !s.dev.suspended && !mbplayed) {
        // Nothing played yet: there is nothing to mix.
        mlast_mix_us = steady_us();
    } else if (mbfallback && !s.dev.suspended) {
        // Mixes the time since the last frame (at most a second) into nothing.
        const int64_t now = steady_us();
        int64_t frames = mlast_mix_us ? (now - mlast_mix_us) * moptions.loopback_rate / 1000000 : 0;
        if (frames > moptions.loopback_rate) frames = moptions.loopback_rate;
        if (frames > 0 || !mlast_mix_us) mlast_mix_us = now;
        const int64_t chunk = 4096;
        if (mscratch.size() < size_t(chunk) * 2) mscratch.resize(size_t(chunk) * 2);
        while (frames > 0) {
            const int n = int(frames < chunk ? frames : chunk);
            mdevice->render(mscratch.data(), n);
            frames -= n;
        }
    }
    // Only after the interruption has ended: resuming while one is still in
    // progress would fight the system for the device.
    if (!mdevice || s.dev.suspended || s.dev.locked || !s.dev.resume_pending) return;
    mdevice->resume();
    s.dev.resume_pending = false;
}

int zor_audio_implement_ios::lock() {
    g().dev.locked = true;
    return 0;
}

int zor_audio_implement_ios::unlock() {
    g().dev.locked = false;
    return 0;
}

// ---------------------------------------------------------------- muting

int zor_audio_implement_ios::set_muting(bool muting) {
    audio_globals& s = g();
    if (muting == s.dev.muting) return 0;
    s.dev.muting = muting;
    for (auto* n = s.players.get_head(); n; n = n->next) n->value->set_muting(muting);
    return 0;
}

bool zor_audio_implement_ios::get_muting() { return g().dev.muting; }

// ---------------------------------------------------------------- buffers

zor_audio_buffer_pin* zor_audio_implement_ios::buffer_create(const zorcstringref& path) {
    mload_error.clear();
    if (!mdevice) {
        mload_error = "no sound device";
        return nullptr;
    }
    mdevice->make_current();
    vh_al_clear_error();
    if (path.get_data() == nullptr || path.get_length() <= 0 || !zor_file_exists(path)) {
        mload_error = "no file there";
        return nullptr;
    }
    zor_buffer bytes;
    if (zor_file_map(bytes, path) <= 0 || bytes.is_empty()) {
        mload_error = "cannot read the file";
        return nullptr;
    }
    vh_pcm pcm;
    // The decoder refuses, from the header and before allocating, a sound
    // larger than what is left of the process's budget.
    const size_t held = g().decoded_bytes;
    const size_t room = moptions.max_total_decoded_bytes > held ? moptions.max_total_decoded_bytes - held : 0;
    const size_t limit = std::min(moptions.max_decoded_bytes, room);
    if (!vh_sndfile_decode(bytes.get_data(), size_t(bytes.get_size()), limit, pcm, &mload_error)) {
        if (limit < moptions.max_decoded_bytes && mload_error == vh_sndfile_too_long) {
            char why[160];
            std::snprintf(why, sizeof why, "decoded sound budget of %zu MiB used up (%zu MiB held)",
                          moptions.max_total_decoded_bytes >> 20, held >> 20);
            mload_error = why;
        }
        std::fprintf(stderr, "audio buffer load failed: %.*s: %s\n", path.get_length(), path.get_data(),
                     mload_error.c_str());
        return nullptr;
    }
    if (vh_al_failed()) {
        mload_error = "OpenAL error";
        return nullptr;
    }
    unsigned name = vh_al_buffer_create(pcm.samples.data(), pcm.frames, pcm.channels, pcm.rate);
    if (!name) {
        mload_error = "OpenAL refused the buffer";
        return nullptr;
    }
    zor_ref<zor_audio_buffer_pin> pin(new zor_audio_buffer_pin());
    pin->mname = name;
    pin->mpath = path;
    pin->mduration = pcm.duration;
    pin->michannels = pcm.channels;
    pin->mirate = pcm.rate;
    pin->mbytes = pcm.samples.size() * sizeof(int16_t);
    g().decoded_bytes += pin->mbytes;
    return pin.detach();  // the caller's until buffer_release
}

void zor_audio_implement_ios::buffer_release(zor_audio_buffer_pin* buffer) {
    zor_release(buffer);  // the caller's reference, let go
}

size_t zor_audio_implement_ios::decoded_bytes() { return g().decoded_bytes; }

int zor_audio_implement_ios::buffer_path(zor_audio_buffer_pin* buffer, zorcstring& out) {
    if (!buffer) return 1;
    out = buffer->get_path();
    return 0;
}

// ---------------------------------------------------------------- players

zor_audio_player_pin* zor_audio_implement_ios::player_create(zor_audio_buffer_pin* buffer) {
    if (!buffer || !mdevice || !buffer->mname) return nullptr;
    unsigned source = vh_al_source_create(buffer->mname);
    if (!source) return nullptr;
    vh_al_clear_error();
    zor_ref<zor_audio_player_pin> pin(new zor_audio_player_pin(buffer, source));
    pin->set_muting(g().dev.muting);
    return pin.detach();  // the caller's until player_release
}

void zor_audio_implement_ios::player_release(zor_audio_player_pin* player) {
    zor_release(player);  // the caller's reference, let go
}

int zor_audio_implement_ios::player_play(zor_audio_player_pin* player, bool loop) {
    if (!player) return 0;
    if (!player->msource) return 1;
    if (vh_al_source_playing(player->msource)) return 1;
    if (!mbplayed) {
        mbplayed = true;
        if (mdevice) mdevice->set_idle(false);
    }
    return vh_al_source_play(player->msource, loop);
}

void zor_audio_implement_ios::player_stop(zor_audio_player_pin* player) {
    if (player && player->msource) vh_al_source_stop(player->msource);
}

void zor_audio_implement_ios::player_pause(zor_audio_player_pin* player) {
    if (player && player->msource) vh_al_source_pause(player->msource);
}

void zor_audio_implement_ios::player_resume(zor_audio_player_pin* player) {
    if (player && player->msource) vh_al_source_resume(player->msource);
}

void zor_audio_implement_ios::player_rewind(zor_audio_player_pin* player) {
    if (player && player->msource) vh_al_source_rewind(player->msource);
}

bool zor_audio_implement_ios::get_volume(zor_audio_player_pin* player, float& out) {
    if (!player) return false;
    out = player->mfvolume;
    return true;
}

int zor_audio_implement_ios::set_volume(zor_audio_player_pin* player, float volume) {
    if (!player) return 0;
    if (!(volume >= 0.0f)) volume = 0.0f;  // NaN too
    if (volume > 1.0f) volume = 1.0f;
    player->mfvolume = volume;
    // A muted player keeps silent: its volume is heard again when unmuted.
    if (player->msource && !player->mbmuted) vh_al_source_gain(player->msource, volume);
    return 0;
}

int zor_audio_implement_ios::is_playing(zor_audio_player_pin* player) {
    return player && player->msource && vh_al_source_playing(player->msource) ? 1 : 0;
}

bool zor_audio_implement_ios::buffer_duration(zor_audio_player_pin* player, float& out) {
    if (!player) return false;
    out = float(player->mpbuffer->mduration);
    return true;
}

// The play position the sound device reports for the player's source; 1
// when it was read, 0 for a player without a source.
float zor_audio_implement_ios::get_position(zor_audio_player_pin* player, float& out) {
    if (!player || !player->msource) return 0;
    out = vh_al_source_position(player->msource);
    return 1;
}

zor_audio_buffer_pin* zor_audio_implement_ios::player_buffer(zor_audio_player_pin* player) {
    return player ? player->mpbuffer.get() : nullptr;
}

int zor_audio_implement_ios::buffer_count() { return g().buffers.get_count(); }
int zor_audio_implement_ios::player_count() { return g().players.get_count(); }
