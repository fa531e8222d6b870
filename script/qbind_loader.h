// Loading and running chunks, and the protected call every engine callback
// goes through. Scripts come as plain Lua (source or compiled) or wrapped in
// the engine's script container:
//
//   0  "ZOR\0"          28  8-byte key chosen per file
//   4  major, minor      36  stored length (int32) of the payload
//   6  scramble flag     40  payload: byte i XOR key[i % 8] when scrambled,
//   7  compression flag      one gzip member when compressed
//   8  output size (int32), 12..27 unused
//
// Only the versions (1,1), (5,1) and (5,2) are decoded; other buffers go to
// Lua as they are.
#pragma once

#include <cstdint>
#include <type_traits>

#include "lua.h"

#include "engine/core/zor_buffer.h"
#include "engine/core/zorcstring.h"

#define QBIND_CONTAINER_HEADER 40
// The largest decoded chunk a container may announce.
#define QBIND_CONTAINER_MAX_OUTPUT (64 * 1024 * 1024)

// Process-wide error hook for load failures and failed script callbacks
// (qbind_call_script); null (the default) reports nothing. The script host
// sets it while it lives.
typedef void (*qbind_error_hook)(lua_State* L, const zorcstringref& chunk, int status, const zorcstring& message);
void qbind_set_error_hook(qbind_error_hook hook);
qbind_error_hook qbind_get_error_hook();

// Whether the bytes start with the container magic and an accepted version.
bool qbind_is_container(const uint8_t* data, int32_t length);
// Decodes a container into `out`: 0, LUA_ERRSYNTAX for a damaged or
// truncated container (sizes that do not fit the data, a payload that does
// not inflate to the announced size) or LUA_ERRMEM.
int qbind_decode_container_status(const uint8_t* data, int32_t length, zor_buffer& out);
// The decoded chunk, or an empty buffer when it cannot be decoded.
zor_buffer qbind_decode_container(const uint8_t* data, int32_t length);

// Where a chunk's bytes come from. Lua 5.1 does not verify compiled chunks,
// so compiled code is taken only from the shipped, read-only game files; a
// compiled chunk from a writable folder (a download target) is refused.
enum qbind_chunk_origin { QBIND_CHUNK_SHIPPED, QBIND_CHUNK_WRITABLE };

// The origin of a file's chunk by its virtual path: shipped only on "/resource/".
qbind_chunk_origin qbind_origin_of_path(const zorcstringref& path);

// Loads the buffer (decoded first when it is a container) as a function on
// top of the stack: 0, or a Lua status with the message on top instead.
// Failures are reported through the error hook.
int qbind_load_buffer(lua_State* L, const zorcstring& chunk, const zor_buffer& buffer,
                      qbind_chunk_origin origin);

// Loads and runs the buffer (decoded first when it is a container) under the
// chunk name: true when it loaded and ran without error. On failure the
// error message is left on top of the stack (one value); load failures,
// damaged containers and refused compiled chunks included, are also reported
// through the error hook. An error raised while the chunk ran is the caller's
// to report: its message names the file and line it was raised at, with the
// stack's traceback after it; *loaded (when given) says whether the chunk
// loaded, so whether a failure is such an error.
bool qbind_run_buffer(lua_State* L, const zorcstring& chunk, const zor_buffer& buffer,
                      qbind_chunk_origin origin, bool* loaded = nullptr);
zorcstring qbind_error_text(lua_State* L, const zorcstringref& chunk, int status);
void qbind_report_error(lua_State* L, const zorcstringref& chunk, int status);

// lua_pcall of the function below the `nargs` arguments on top; with a
// handler the handler is put below the function for the call and removed
// afterwards. Answers the lua_pcall status.
int qbind_call(lua_State* L, int nargs, int nresults, lua_CFunction handler);

// The protected call of every script function the engine calls back (engine
// callbacks, node listeners, iteration callbacks, timers, "super"): the
// function below the `nargs` arguments on top, called with a handler that
// notes the chunk and line where an error was raised and puts that position
// in front of the message when Lua did not. A failure is reported through the
// error hook (status LUA_ERRRUN and the like, the chunk of the function that
// raised it, qbind_error_text of the message) and its message is left on the
// stack in place of the results. Answers the lua_pcall status.
int qbind_call_script(lua_State* L, int nargs, int nresults);

// A callback from the engine into a script, built and made in one protected
// call: `body` pushes the function and its arguments and calls it with
// lua_call. Pushing allocates, and an allocation can run out of memory or run
// a collector step whose __gc raises; here any of that, and the script's own
// error, unwinds to the one protected call (running the destructors of the
// body's handles) and is reported through the error hook as
// qbind_call_script reports. The stack is left as found. Answers the status.
int qbind_call_protected(lua_State* L, void (*body)(lua_State*, void*), void* context);

template <typename F>
int qbind_protected(lua_State* L, F&& body) {
    using body_type = typename std::remove_reference<F>::type;
    return qbind_call_protected(
        L, [](lua_State* S, void* context) { (*static_cast<body_type*>(context))(S); }, &body);
}

// The `qbind` library: load_pack, load_data, load_file.
int qbind_open_loader(lua_State* L);
