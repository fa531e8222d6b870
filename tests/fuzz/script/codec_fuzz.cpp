// The util and codec script functions over arbitrary bytes and arguments:
// gzip with any expected size, the scramble over any range, Base64 decoding
// (what decodes must encode and decode to the same bytes) and the XOR
// obfuscation (applied twice it gives the data back). Bytes 0-5 pick the
// numeric arguments; the rest is the data.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lua.h"
#include "script/qbind_bufx.h"
#include "script/qbind_modules.h"
#include "script/qbind_util.h"
#include "script/qbind_value.h"

static lua_State* state() {
    static lua_State* L = [] {
        lua_State* s = qbind_open_state();
        if (!s) std::abort();
        qbind_open_base(s);
        qbind_open_util(s);
        qbind_open_codec(s);
        return s;
    }();
    return L;
}

static void push_function(lua_State* L, const char* lib, const char* name) {
    lua_getglobal(L, lib);
    lua_getfield(L, -1, name);
    lua_remove(L, -2);
}

// Calls the function below n arguments; aborts on a script error.
static void call(lua_State* L, int n) {
    if (lua_pcall(L, n, 1, 0) != 0) std::abort();
}

static bool bufx_is(lua_State* L, int index, const uint8_t* data, int n) {
    zor_qbind_bufx* b = qbind_to_bufx(L, index);
    return b && b->length == n && b->data && std::memcmp(b->data, data, static_cast<size_t>(n)) == 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6 || size > (1u << 16)) return 0;
    lua_State* L = state();
    const uint8_t* body = data + 6;
    const int n = static_cast<int>(size - 6);
    const int16_t start = static_cast<int16_t>(data[0] | data[1] << 8);
    const int16_t count = static_cast<int16_t>(data[2] | data[3] << 8);
    // Expected sizes around the body's own size, and a few huge ones.
    const double expected = (data[4] & 0x80) ? static_cast<double>(data[5]) * 16777216.0 * (data[4] & 0x7F)
                                             : static_cast<double>(data[5] | (data[4] << 8)) - 256.0;

    push_function(L, "util", "gzip_decompress");
    qbind_push_bytes(L, body, n);
    if (lua_isnil(L, -1)) {
        lua_settop(L, 0);
        return 0;
    }
    lua_pushnumber(L, expected);
    call(L, 2);
    if (!lua_isnil(L, -1) && qbind_to_bufx(L, -1)->length != static_cast<int>(expected)) std::abort();
    lua_settop(L, 0);

    // The scramble over a range, and back.
    push_function(L, "util", "simple_encode");
    qbind_push_bytes(L, body, n);
    lua_pushinteger(L, start);
    lua_pushinteger(L, count);
    call(L, 3);
    if (!lua_isnil(L, -1)) {
        push_function(L, "codec", "simple_decode");
        lua_pushvalue(L, -2);
        call(L, 1);
        if (start < 0 || start >= n) std::abort();
        const int rest = n - start;
        const int want = (count < 0 || count > rest) ? rest : count;
        if (!bufx_is(L, -1, body + start, want)) std::abort();
    }
    lua_settop(L, 0);

    // Base64: what decodes encodes to a text that decodes to the same bytes.
    push_function(L, "codec", "base64_decode");
    lua_pushlstring(L, reinterpret_cast<const char*>(body), static_cast<size_t>(n));
    call(L, 1);
    if (!lua_isnil(L, -1)) {
        zor_qbind_bufx* decoded = qbind_to_bufx(L, 1);
        if (!decoded) std::abort();
        push_function(L, "codec", "base64_encode");
        lua_pushvalue(L, 1);
        call(L, 1);
        push_function(L, "codec", "base64_decode");
        lua_pushvalue(L, -2);
        call(L, 1);
        if (!bufx_is(L, -1, decoded->data, decoded->length)) std::abort();
    }
    lua_settop(L, 0);

    // XOR with a key from the first bytes: twice gives the data back.
    const char key[3] = {static_cast<char>(data[0] | 1), static_cast<char>(data[1] | 1), 0};
    push_function(L, "util", "encrypt");
    push_function(L, "util", "encrypt");
    qbind_push_bytes(L, body, n);
    lua_pushstring(L, key);
    call(L, 2);
    lua_pushstring(L, key);
    lua_pushstring(L, (data[2] & 1) ? "SIMPLE" : "simple");
    call(L, 3);
    if (!bufx_is(L, -1, body, n)) std::abort();
    lua_settop(L, 0);
    return 0;
}
