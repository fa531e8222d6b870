// Sound where this platform has no device: buffers and players cannot be
// made; the mute switch is kept. Starts nothing (no device, no thread).
#pragma once

#include "engine/core/zor_audio_interface.h"

// Every call answers at once without touching a device.
class zor_audio_null : public zor_audio_interface {
public:
    // Reports valid even though nothing can ever play.
    int is_valid() override { return 1; }
    void resume_interruption() override {}
    // Only the flag is stored; get_muting answers it back, starting from false.
    int set_muting(bool m) override {
        mbmuting = m;
        return 0;
    }
    bool get_muting() override { return mbmuting; }
    int lock() override { return 0; }
    int unlock() override { return 0; }
    // No buffer or player is ever made, so the player calls below ignore whatever pointer they
    // get: actions do nothing and queries answer -1, false or 0.
    zor_audio_buffer* buffer_create(const zorcstringref&) override { return nullptr; }
    int reserved_buffer_op() override { return 0; }
    void buffer_release(zor_audio_buffer*) override {}
    int buffer_path(zor_audio_buffer*, zorcstring&) override { return -1; }
    zor_audio_player* player_create(zor_audio_buffer*) override { return nullptr; }
    void player_release(zor_audio_player*) override {}
    int player_play(zor_audio_player*, bool) override { return -1; }
    void player_stop(zor_audio_player*) override {}
    void player_pause(zor_audio_player*) override {}
    void player_resume(zor_audio_player*) override {}
    void player_rewind(zor_audio_player*) override {}
    // Answers false and leaves the out-parameter as the caller set it.
    bool get_volume(zor_audio_player*, float&) override { return false; }
    int set_volume(zor_audio_player*, float) override { return -1; }
    int is_playing(zor_audio_player*) override { return 0; }
    bool buffer_duration(zor_audio_player*, float&) override { return false; }
    // Answers 0 without writing the out-parameter.
    float get_position(zor_audio_player*, float&) override { return 0; }
    zor_audio_buffer* player_buffer(zor_audio_player*) override { return nullptr; }
    // Both counts stay 0 because nothing is ever created.
    int buffer_count() override { return 0; }
    int player_count() override { return 0; }

private:
    bool mbmuting = false;
};
