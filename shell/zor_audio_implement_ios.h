// The audio platform interface on openal-soft (host/vh_openal.h)
// and libsndfile (vh_sndfile.h): sound files are read through the engine's
// file layer, decoded to 16-bit PCM, copied into OpenAL buffers (the PCM is
// freed at once); players are OpenAL sources. The application's
// interruptions (the delegate's resign-active and become-active) pause and
// resume the whole device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/zor_audio_interface.h"
#include "engine/core/zor_object.h"
#include "engine/core/zor_ref.h"
#include "engine/core/zorcstring.h"
#include "host/vh_openal.h"

struct zor_audio_options {
    vh_al_output output = vh_al_output::system;
    int loopback_rate = 44100;  // for vh_al_output::loopback (and the silent fallback)
    std::string device;         // a system device by name; empty: the default one
    // A sound whose decoded PCM would be larger is refused (from its header,
    // before anything is allocated): 128 MiB is 12 minutes of 44.1 kHz stereo.
    size_t max_decoded_bytes = size_t(128) << 20;
    // All sounds held decoded at once, in every device of the process: a
    // sound that would take the total past it is refused. 256 MiB holds two
    // of the longest sounds, or hours of short effects.
    size_t max_total_decoded_bytes = size_t(256) << 20;
};

// One decoded sound file in an OpenAL buffer.
class zor_audio_buffer_pin : public zor_object_ref {
public:
    const char* get_class_name() const override { return "zor_audio_buffer_pin"; }
    unsigned get_name() const { return mname; }
    const zorcstring& get_path() const { return mpath; }
    double get_duration() const { return mduration; }
    int get_channels() const { return michannels; }
    int get_rate() const { return mirate; }

private:
    friend class zor_audio_implement_ios;
    zor_audio_buffer_pin();
    ~zor_audio_buffer_pin() override;
    unsigned mname = 0;
    zorcstring mpath;
    double mduration = 0;
    int michannels = 0;
    int mirate = 0;
    size_t mbytes = 0;  // decoded PCM counted to the process's budget
};

// One OpenAL source playing a buffer pin (retained).
class zor_audio_player_pin : public zor_object_ref {
public:
    const char* get_class_name() const override { return "zor_audio_player_pin"; }
    zor_audio_buffer_pin* get_buffer() const { return mpbuffer.get(); }
    unsigned get_source() const { return msource; }
    float get_volume() const { return mfvolume; }
    bool is_muted() const { return mbmuted; }
    void set_muting(bool muted);

private:
    friend class zor_audio_implement_ios;
    zor_audio_player_pin(zor_audio_buffer_pin* buffer, unsigned source);
    ~zor_audio_player_pin() override;
    zor_ref<zor_audio_buffer_pin> mpbuffer;
    unsigned msource;
    float mfvolume = 1.0f;
    int mireserved[2] = {0, 0};
    bool mbmuted = false;
};

class zor_audio_implement_ios : public zor_audio_interface {
public:
    explicit zor_audio_implement_ios(const zor_audio_options& options = zor_audio_options());
    // Deletes the OpenAL objects of pins still alive (they stay as empty
    // shells for their holders) and closes the device.
    ~zor_audio_implement_ios() override;

    // The interruption listener: 1 when an interruption begins, 0 when it ends.
    void interruption(unsigned state);
    bool is_suspended() const;
    bool is_locked() const;
    // The device (null when the start failed): tests render loopback samples.
    vh_al_device* device() const { return mdevice.get(); }
    const std::string& error() const { return merror; }
    // No system sound device could be opened: sound runs on a loopback device
    // that the frame step mixes into nothing, so players still play, end and
    // loop in time.
    bool is_silent_fallback() const { return mbfallback; }
    // Why the last buffer_create failed.
    const std::string& load_error() const { return mload_error; }
    // Decoded bytes of all sound buffers alive in the process.
    static size_t decoded_bytes();

    int is_valid() override { return mdevice ? 1 : 0; }
    void resume_interruption() override;
    int set_muting(bool muting) override;
    bool get_muting() override;
    int lock() override;
    int unlock() override;
    zor_audio_buffer_pin* buffer_create(const zorcstringref& path) override;
    int reserved_buffer_op() override { return 0; }
    void buffer_release(zor_audio_buffer_pin* buffer) override;
    int buffer_path(zor_audio_buffer_pin* buffer, zorcstring& out) override;
    zor_audio_player_pin* player_create(zor_audio_buffer_pin* buffer) override;
    void player_release(zor_audio_player_pin* player) override;
    // 0 when the player started; 1 when OpenAL reported an error or it was
    // already playing (then nothing changes); 0 for no player.
    int player_play(zor_audio_player_pin* player, bool loop) override;
    void player_stop(zor_audio_player_pin* player) override;
    void player_pause(zor_audio_player_pin* player) override;
    void player_resume(zor_audio_player_pin* player) override;
    void player_rewind(zor_audio_player_pin* player) override;
    bool get_volume(zor_audio_player_pin* player, float& out) override;
    int set_volume(zor_audio_player_pin* player, float volume) override;
    int is_playing(zor_audio_player_pin* player) override;
    bool buffer_duration(zor_audio_player_pin* player, float& out) override;
    float get_position(zor_audio_player_pin* player, float& out) override;
    zor_audio_buffer_pin* player_buffer(zor_audio_player_pin* player) override;
    int buffer_count() override;
    int player_count() override;

private:
    zor_audio_options moptions;
    std::unique_ptr<vh_al_device> mdevice;
    std::string merror;
    std::string mload_error;
    bool mbfallback = false;
    // Until the game first plays a sound, nothing mixes (the device is held
    // idle; the silent fallback is not mixed each frame): silence costs no CPU.
    bool mbplayed = false;
    int64_t mlast_mix_us = 0;
    std::vector<int16_t> mscratch;
};
