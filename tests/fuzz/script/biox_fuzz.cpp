// biox decoding and script container decoding over arbitrary bytes. The
// first byte picks the reader; every decoded biox value is encoded again and
// must take exactly the bytes its size announces.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "lua.h"
#include "script/qbind_bufx.h"
#include "script/qbind_loader.h"
#include "script/qbind_modules.h"
#include "script/qbind_value.h"

// One state, made once and shared by every input; each run empties its stack before returning, so
// no value carries into the next.
static lua_State* state() {
    static lua_State* L = [] {
        lua_State* s = qbind_open_state();
        if (!s) std::abort();
        qbind_open_base(s);
        return s;
    }();
    return L;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An empty input has no selector byte, and inputs over 1 MiB are skipped.
    if (size < 1 || size > (1u << 20)) return 0;
    const uint8_t* body = data + 1;
    int length = static_cast<int>(size - 1);
    if (data[0] & 1) {
        zor_buffer out = qbind_decode_container(body, length);
        if (!out.is_null() && out.get_size() > QBIND_CONTAINER_MAX_OUTPUT) std::abort();
        return 0;
    }
    lua_State* L = state();
    int cursor = 0;
    while (cursor < length) {
        int before = cursor;
        // A refused read must leave the cursor and the stack as they were.
        if (qbind_biox_read(L, body, length, &cursor) != 0) {
            if (cursor != before || lua_gettop(L) != 0) std::abort();
            break;
        }
        // A read that succeeds must advance the cursor and push one value, so the loop always
        // ends.
        if (cursor <= before || lua_gettop(L) != 1) std::abort();
        int n = qbind_biox_size(L);
        // A positive size must be filled exactly by the write; the only size allowed to be
        // non-positive is QBIND_ERR_BIO_TYPE_OUT.
        if (n > 0) {
            std::vector<uint8_t> again(static_cast<size_t>(n));
            int at = 0;
            if (qbind_biox_write(L, again.data(), n, &at) != 0 || at != n) std::abort();
        } else if (n != QBIND_ERR_BIO_TYPE_OUT) {
            std::abort();
        }
        lua_settop(L, 0);
    }
    lua_settop(L, 0);
    // A collection step per input keeps garbage in the shared state from piling up across runs.
    lua_gc(L, LUA_GCSTEP, 64);
    return 0;
}
