// The sound manager: the engine's sound layer over the platform's audio
// interface. Loaded sound files are shared between players (one buffer per
// file path, counted references); players wrap the platform's players; and
// "music" plays a file by integer key a given number of times (or endlessly),
// driven by the per-frame update, which replays a keyed player that stopped
// and removes it after its last loop when asked to. Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/zor_list.h"
#include "engine/core/zor_object.h"
#include "engine/core/zor_ref.h"
#include "engine/core/zorcstring.h"

class zor_audio_interface;
class zor_audio_buffer_pin;
class zor_audio_player_pin;

// One loaded sound file, shared by its players and the script objects through
// the object base's count. Listed process-wide from construction to destruction.
class zor_audio_buffer : public zor_object_ref {
public:
    // The live buffer of exactly that path, or null.
    static zor_audio_buffer* search(const zorcstringref& path);
    // Loads the file through the platform; a new buffer with count 0, or null.
    static zor_audio_buffer* create(const zorcstringref& path);
    ~zor_audio_buffer() override;
    const char* get_class_name() const override { return "zor_audio_buffer"; }
    const zorcstring& get_path() const { return mpath; }
    zor_audio_buffer_pin* get_handle() const { return mphandle; }

private:
    zor_audio_buffer(const zorcstringref& path, zor_audio_buffer_pin* handle);
    zorcstring mpath;
    zor_audio_buffer_pin* mphandle;
};

// One player of a buffer; holds one reference of it. Listed process-wide
// from construction to destruction.
class zor_audio_player : public zor_object {
public:
    // A new player on the buffer, null for a null buffer or when the platform
    // makes none.
    static zor_audio_player* create(zor_audio_buffer* buffer);
    // Releases the platform player and the buffer reference, and leaves
    // every list (a keyed player gives its key back).
    ~zor_audio_player() override;
    const char* get_class_name() const override { return "zor_audio_player"; }
    zor_audio_buffer* get_buffer() const { return mpbuffer.get(); }
    zor_audio_player_pin* get_handle() const { return mphandle; }
    int get_key() const { return mikey; }
    int get_loop_index() const { return miloop_index; }
    int get_loops() const { return miloops; }
    bool get_release_flag() const { return mbrelease; }
    bool is_paused() const { return mbpaused; }

private:
    friend int zor_audio_music_play(const zorcstringref&, int, bool);
    friend void zor_audio_music_stop(int);
    friend void zor_audio_music_pause(int);
    friend void zor_audio_music_resume(int);
    friend int zor_audio_player_pause(zor_audio_player*);
    friend int zor_audio_player_resume(zor_audio_player*);
    friend void zor_audio_update();
    friend void zor_audio_pause();
    friend void zor_audio_resume();
    zor_audio_player(zor_audio_buffer* buffer, zor_audio_player_pin* handle);
    zor_ref<zor_audio_buffer> mpbuffer;
    zor_audio_player_pin* mphandle;
    int32_t mikey = -1;
    int32_t miloop_index = 0;
    int32_t miloops = 0;
    bool mbrelease = false;
    bool mbpaused = false;
    bool mbheld = false;  // paused by the engine's pause, resumed by its resume
};

// -- buffers
// The buffer of the path (loaded when none is live), held for the caller;
// empty when the file does not load.
zor_ref<zor_audio_buffer> zor_audio_buffer_acquire(const zorcstringref& path);
int zor_audio_buffer_get_path(zor_audio_buffer* buffer, zorcstring& out);

// -- players (0, or nothing, for a null player)
zor_audio_player* zor_audio_player_create(zor_audio_buffer* buffer);
void zor_audio_player_release(zor_audio_player* player);
int zor_audio_player_play(zor_audio_player* player, bool loop);
int zor_audio_player_stop(zor_audio_player* player);
int zor_audio_player_rewind(zor_audio_player* player);
int zor_audio_player_pause(zor_audio_player* player);
int zor_audio_player_resume(zor_audio_player* player);
int zor_audio_player_get_volume(zor_audio_player* player, float& out);
int zor_audio_player_set_volume(zor_audio_player* player, float volume);
int zor_audio_player_is_playing(zor_audio_player* player);
int zor_audio_player_get_duration(zor_audio_player* player, float& out);
int zor_audio_player_get_position(zor_audio_player* player, float& out);
zor_audio_buffer* zor_audio_player_get_buffer(zor_audio_player* player);

// -- music by key
// Key (1 or more) of a new keyed player playing the file `loops` times (-1
// endlessly), or -1 (loops 0 or below -1, a file that does not load).
int zor_audio_music_play(const zorcstringref& path, int loops, bool release);
void zor_audio_music_stop(int key);
void zor_audio_music_pause(int key);
void zor_audio_music_resume(int key);
void zor_audio_music_rewind(int key);

// -- the service
int zor_audio_init(zor_audio_interface* audio);
zor_audio_interface* zor_audio_get_interface();
// The frame step: resumes after an interruption, then drives the keyed loops.
void zor_audio_update();
// The engine pauses: every playing player is paused and remembered. Resume
// plays on exactly those still alive (a player the script paused itself
// stays paused).
void zor_audio_pause();
void zor_audio_resume();
// Deletes the keyed players (each gives back its buffer reference) and forgets
// their keys. Buffers and players that scripts still hold stay valid; their
// holders release them later through the same interface, which the manager
// forgets when the last of them goes.
void zor_audio_shutdown();

// Counts of live manager objects and keyed players (tests, the debug overlay).
int zor_audio_buffer_live_count();
int zor_audio_player_live_count();
int zor_audio_keyed_count();
// The keyed player of a key (null for none), and the value the next key
// search starts from (tests reach the key wrap without 2^31 plays).
zor_audio_player* zor_audio_music_player(int key);
void zor_audio_set_next_key(int key);
