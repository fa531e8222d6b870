// The script face of the sound manager: the global library `audio` with
// buffer, player and keyed-music functions, and the classes
// "zor.audio.buffer" and "zor.audio.player".
//
// Lifetimes: a buffer object owns exactly one reference of its buffer, taken
// when the object is made (pushing the buffer again yields the same object
// and takes none); collecting it, or audio.buffer_release, gives that one
// back. A player object owns its player: collecting it, or
// audio.player_release, deletes the player (also while it plays).
#pragma once

#include "lua.h"

class zor_audio_buffer;

int qbind_open_audio(lua_State* L);
// Pushes the buffer's script object (nil for null).
int qbind_push_audio_buffer(lua_State* L, zor_audio_buffer* buffer);
