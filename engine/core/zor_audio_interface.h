// Platform sound: decoded sound buffers and players over them. Buffers and
// players are opaque platform objects (pins); a created one belongs to the
// caller until it is released. The sound manager (zor_audio.h) keeps its own
// buffer and player records over these pins.
#pragma once

#include "engine/core/zor_platform_types.h"
#include "engine/core/zor_sys_interface.h"

class zor_audio_buffer_pin;
class zor_audio_player_pin;

class zor_audio_interface : public zor_sys_interface {
public:
    // Called every frame: resumes sound after a system interruption unless locked.
    virtual void resume_interruption() = 0;
    virtual int set_muting(bool muting) = 0;
    virtual bool get_muting() = 0;
    // While locked, resume_interruption does nothing.
    virtual int lock() = 0;
    virtual int unlock() = 0;
    // A buffer holding the decoded sound file, null on failure.
    virtual zor_audio_buffer_pin* buffer_create(const zorcstringref& path) = 0;
    virtual int reserved_buffer_op() = 0;
    virtual void buffer_release(zor_audio_buffer_pin* buffer) = 0;
    // 0 after copying the buffer's file path; 1 for a null buffer.
    virtual int buffer_path(zor_audio_buffer_pin* buffer, zorcstring& out) = 0;
    // A new player for the buffer, null for a null buffer or on failure.
    virtual zor_audio_player_pin* player_create(zor_audio_buffer_pin* buffer) = 0;
    virtual void player_release(zor_audio_player_pin* player) = 0;
    // 0 for a null player.
    virtual int player_play(zor_audio_player_pin* player, bool loop) = 0;
    virtual void player_stop(zor_audio_player_pin* player) = 0;
    virtual void player_pause(zor_audio_player_pin* player) = 0;
    virtual void player_resume(zor_audio_player_pin* player) = 0;
    virtual void player_rewind(zor_audio_player_pin* player) = 0;
    // False for a null player.
    virtual bool get_volume(zor_audio_player_pin* player, float& out) = 0;
    // Volume in 0..1.
    virtual int set_volume(zor_audio_player_pin* player, float volume) = 0;
    virtual int is_playing(zor_audio_player_pin* player) = 0;
    // Duration in seconds of the player's buffer; false for a null player.
    virtual bool buffer_duration(zor_audio_player_pin* player, float& out) = 0;
    // Playing position in seconds.
    virtual float get_position(zor_audio_player_pin* player, float& out) = 0;
    virtual zor_audio_buffer_pin* player_buffer(zor_audio_player_pin* player) = 0;
    // Live buffers and players.
    virtual int buffer_count() = 0;
    virtual int player_count() = 0;
};
