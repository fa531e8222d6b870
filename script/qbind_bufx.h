// "zor.bufx": a byte buffer with a read/write position that scripts use to
// build and parse binary messages, and "biox", the tagged serialisation of
// Lua values that travels in them. The buffer value is a full userdata whose
// metatable is registry["zor.bufx"]; its methods answer codes rather than
// raise (QBIND_ERR_ below).
#pragma once

#include <cstdint>

#include "lua.h"

struct global_State;

#include "engine/core/zor_buffer.h"

enum {
    QBIND_ERR_NONE = 0,
    QBIND_ERR_NOTFOUND = -1,
    QBIND_ERR_NOMEMORY = -2,
    QBIND_ERR_NOTSUPPORT = -3,
    QBIND_ERR_ARG_TYPE = -4,
    QBIND_ERR_ARG_OUTSIDE = -5,
    QBIND_ERR_ARG_NIL = -6,
    QBIND_ERR_BUF_OVERFLOW = -7,
    QBIND_ERR_NOT_XSTR_END = -8,
    QBIND_ERR_BUF_READ_OUT = -9,
    QBIND_ERR_BIO_TYPE_OUT = -10,
    QBIND_ERR_BIO_IMPERFACT = -11,
    // A negative length or count inside biox data.
    QBIND_ERR_BIO_NEGATIVE = -12,
};

// Nesting limit of biox tables, in both directions: deeper data answers
// QBIND_ERR_BIO_TYPE_OUT instead of exhausting the C stack.
#define QBIND_BIOX_MAX_DEPTH 128

struct zor_qbind_bufx {
    int32_t position;  // where the next read or write happens
    int32_t length;    // valid bytes from the start
    int32_t capacity;  // bytes of storage
    uint8_t* data;
    uint8_t owned;     // the storage is freed with the value
    uint8_t fixed;     // the capacity never grows
    global_State* gc;  // the collector that counts owned storage as its own bytes
};

bool qbind_is_bufx(lua_State* L, int index);
// The record of a "zor.bufx", or null.
zor_qbind_bufx* qbind_to_bufx(lua_State* L, int index);
// A buffer that refers to the value's data for its length; raises the
// standard argument error for any other value.
zor_buffer qbind_get_buffer(lua_State* L, int index);
// A new fixed value holding a copy of n bytes; nil for n <= 0, null data or
// no memory. Answers 1.
int qbind_push_bytes(lua_State* L, const void* data, int n);
// A new fixed value taking over storage from malloc; answers 0 (nothing
// pushed, storage not taken) for n <= 0 or null data.
int qbind_push_bufx_data(lua_State* L, uint8_t* data, int n);
// Room for n bytes at the position: 0, or -1 when a fixed or borrowed buffer
// would have to grow or the storage cannot be made.
int qbind_bufx_reserve(zor_qbind_bufx* b, int n);

// The size of the encoding of the value on top; QBIND_ERR_BIO_TYPE_OUT for a
// value that cannot be encoded (including a table that contains itself or
// nests deeper than the limit), QBIND_ERR_NOMEMORY past 2 GiB.
int qbind_biox_size(lua_State* L);
// Encodes the value on top at dst[*cursor]; answers 0 and moves the cursor,
// or a negative code (the cursor is left where it stood).
int qbind_biox_write(lua_State* L, uint8_t* dst, int capacity, int* cursor);
// Decodes one value at data[*cursor]: pushes it and moves the cursor, or
// answers a negative code with nothing pushed and the cursor unchanged.
int qbind_biox_read(lua_State* L, const uint8_t* data, int length, int* cursor);

// The `bufx` library, the "zor.bufx" metatable and the QBIND_ERR_ globals;
// the `biox` library.
int qbind_open_bufx(lua_State* L);
int qbind_open_biox(lua_State* L);
