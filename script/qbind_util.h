// The script libraries `util` and `codec` over the engine's codecs, and the
// script type "zor.data" that wraps one engine byte block.
//
// `util.encrypt` (a repeating-key XOR) and simple_encode / simple_decode (a
// fixed byte scramble) are obfuscation, not encryption: anyone holding the
// program or one plain/scrambled pair reads every message. They stay for
// the scripts and data that already use them; secrets belong in `keychain`
// and traffic in TLS.
#pragma once

#include "lua.h"

#include "engine/core/zor_buffer.h"

// Registers `util`.
int qbind_open_util(lua_State* L);
// Registers `codec`.
int qbind_open_codec(lua_State* L);
// Registers the "zor.data" class (part of the base value types).
int qbind_open_data(lua_State* L);

// Pushes a new "zor.data" holding (retaining) the buffer's block; a null
// handle gives a value that holds no block. Answers 1.
int qbind_push_data(lua_State* L, const zor_buffer& data);

// The largest output gzip_decompress allocates for a source of src_len bytes:
// what DEFLATE can produce from that much input (at most 1032 bytes out per
// byte in), and never more than 1 GiB.
int64_t qbind_gzip_output_cap(int64_t src_len);
