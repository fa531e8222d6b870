// The engine's configure file "/document/configure": a small store of
// key/value strings, loaded at engine set-up and written back at shutdown.
//
// Image layout (integers little-endian):
//   0  12  magic "zor_conffile" (no terminator)
//  12   4  version, int32, 1
//  16  16  MD5 of the payload exactly as stored (scrambled)
//  32   8  scramble key
//  40   2  payload length, uint16
//  42   2  reserved, written as 0
//  44   n  payload, byte i XORed with key[i % 8]
// The payload is a run of entries: uint16 key length, key bytes, uint16 value
// length, value bytes. The file is exactly 44 + n bytes long.
//
// The scramble only keeps the text from being read at a glance; it is not
// protection, since every file carries its own key. Keep no secrets here.
#pragma once

#include <cstdint>

#include "engine/core/zor_list.h"
#include "engine/core/zorcstring.h"

class zor_buffer;

struct zor_configure_keyval {
    zorcstring key;
    zorcstring value;
};

typedef zor_list<zor_configure_keyval*> zor_configure_store;

enum { ZOR_CONFIGURE_HEADER_SIZE = 44, ZOR_CONFIGURE_MAX_PAYLOAD = 0xFFFF };

extern const char* const ZOR_CONFIGURE_PATH;  // "/document/configure"

// The process-wide store.
zor_configure_store& zor_configure_get_store();

// Engine hooks: load the file into the store (0, or -1 when there is no
// usable file), and save the store back to it.
int zor_configure_init();
void zor_configure_shutdown();

// Reads the image at path and appends its entries to list. A missing or
// damaged file (short, wrong size, magic, version or digest, an entry that
// runs past the payload) adds nothing and answers false; list keeps what it
// held.
bool zor_configure_load_file(zor_configure_store& list, const zorcstringref& path);
// Writes the image of list to path through a temporary file and a rename, so
// a failed save leaves the old file whole. False when the entries do not fit
// the format (payload over 65535 bytes) or the write fails.
bool zor_configure_save_file(const zor_configure_store& list, const zorcstringref& path);

bool zor_configure_parse(zor_configure_store& list, const uint8_t* bytes, int64_t n);
// Builds the image of list with the key taken at the given time-of-day
// seconds. False (out untouched) when the payload would not fit.
bool zor_configure_build(const zor_configure_store& list, zor_buffer& out, uint32_t day_seconds);

// Appends a copy of key and value; frees every entry of a list.
void zor_configure_append(zor_configure_store& list, const zorcstringref& key, const zorcstringref& value);
void zor_configure_clear(zor_configure_store& list);
