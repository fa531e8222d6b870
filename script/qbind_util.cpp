/*
 * Exposes byte utilities to scripts (type names, raw equality, gzip inflation, XOR and a fixed
 * scramble, base64) and a "zor.data" class that wraps one reference-counted engine block.
 * Arguments may be bufx buffers or string or number text, which is read only up to its first NUL.
 * Results come back as new bufx buffers built from malloc'd memory, or as strings, and nil signals
 * refused input. A "zor.data" userdata owns one count on its block, released by data_gc, and an
 * empty buffer maps to a sentinel object, so the value stays usable.
 */
#include "script/qbind_util.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/zor_base64.h"
#include "engine/core/zor_gzip.h"
#include "engine/core/zorcstring.h"
#include "script/qbind_base.h"
#include "script/qbind_bufx.h"
#include "script/qbind_convert.h"

namespace {

extern const zor_qbind_class g_data_class;
// The object of a "zor.data" value that holds no block: the value still
// answers its methods (a null object would read as a collected one).
char g_no_block;

zor_buffer::internal* block_of(void* object) {
    return object == &g_no_block ? nullptr : static_cast<zor_buffer::internal*>(object);
}

// The bytes of a string or number value up to its first NUL; false for any
// other value.
bool text_to_nul(lua_State* L, int index, const char** data, int* n) {
    int t = lua_type(L, index);
    if (t != LUA_TSTRING && t != LUA_TNUMBER) return false;
    // lua_tostring turns a number argument into a string in place on the stack. The strlen cut
    // means "a\0b" reads as one byte.
    const char* s = lua_tostring(L, index);
    *data = s;
    *n = static_cast<int>(std::strlen(s));
    return true;
}

// An optional integer argument: absent or nil gives `def`; a number its
// integer part; anything else is refused.
bool opt_int(lua_State* L, int index, int def, int* out) {
    if (lua_isnoneornil(L, index)) {
        *out = def;
        return true;
    }
    if (lua_type(L, index) != LUA_TNUMBER) return false;
    *out = qbind_double_clamp32(lua_tonumber(L, index), INT32_MIN, INT32_MAX);
    return true;
}

// simple_encode / simple_decode (bufx [, start [, count]]); both directions
// are the same scramble.
int scramble_range(lua_State* L) {
    zor_buffer src = qbind_get_buffer(L, 1);  // raises for a non-bufx
    const int size = src.get_size();
    int start = 0, count = -1;
    if (!opt_int(L, 2, 0, &start) || !opt_int(L, 3, -1, &count)) return qbind_push_nil(L);
    // A start outside the buffer reads nothing.
    if (start < 0 || start >= size) return qbind_push_nil(L);
    const int rest = size - start;
    // Example: size 10, start 4 leaves 6 bytes. A count of -1 or 20 becomes 6, a count of 3 stays
    // 3, and a start of 10 has already returned nil.
    if (count < 0 || count > rest) count = rest;
    // An explicit count of 0 gives nil rather than an empty buffer.
    if (count <= 0) return qbind_push_nil(L);
    auto* out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(count)));
    if (!out) return qbind_push_nil(L);
    // The scramble works on a copy, so the source buffer is never changed.
    std::memcpy(out, src.get_data() + start, static_cast<size_t>(count));
    zor_simple_encode(out, count);
    return qbind_push_bufx_data(L, out, count);
}

// -- util ------------------------------------------------------------------

int u_type(lua_State* L) {
    // Unlike the other functions here, a wrong argument count raises an error instead of answering
    // nil.
    qbind_arg_check(L, lua_gettop(L) == 1, 1, "util.type accept 1 parameter!");
    zorcstring name = qbind_type_name(L, 1);
    return qbind_push_cstrref(L, zorcstringref(name.get_data(), name.get_length()));
}

int u_equals(lua_State* L) {
    if (lua_gettop(L) != 2) return qbind_push_bool(L, false);
    bool a = lua_isnil(L, 1), b = lua_isnil(L, 2);
    // A nil on either side answers true only when both are nil. Otherwise the comparison is raw,
    // so __eq metamethods are not consulted.
    if (a || b) return qbind_push_bool(L, a && b);
    return qbind_push_bool(L, lua_rawequal(L, 1, 2));
}

int u_gzip_decompress(lua_State* L) {
    zor_buffer src = qbind_get_buffer(L, 1);  // raises for a non-bufx
    if (src.is_empty() || lua_type(L, 2) != LUA_TNUMBER) return qbind_push_nil(L);
    const double asked = lua_tonumber(L, 2);
    // The size comes from the script: it is held to what the source can
    // inflate to before anything is allocated.
    if (!(asked >= 1) || asked > static_cast<double>(qbind_gzip_output_cap(src.get_size()))) return qbind_push_nil(L);
    // A fractional size is truncated: 10.7 asks for 10 bytes.
    const int32_t expected = static_cast<int32_t>(asked);
    auto* out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(expected)));
    if (!out) return qbind_push_nil(L);
    // The inflated size must match the request exactly; a shorter or failed result frees the
    // buffer and answers nil.
    if (zor_gzip_decompress(src.get_data(), src.get_size(), out, expected) != expected) {
        std::free(out);
        return qbind_push_nil(L);
    }
    return qbind_push_bufx_data(L, out, expected);
}

// encrypt(data, key [, mode]): byte i of data XOR key[i mod key length].
// Obfuscation only (see the header).
int u_encrypt(lua_State* L) {
    const char* data = nullptr;
    int n = 0;
    if (zor_qbind_bufx* b = qbind_to_bufx(L, 1)) {
        data = reinterpret_cast<const char*>(b->data);
        n = b->data ? b->length : 0;
    } else if (!text_to_nul(L, 1, &data, &n)) {
        return qbind_push_nil(L);
    }
    const char* key = nullptr;
    int key_n = 0;
    // An empty key is refused, so the modulo below never divides by zero.
    if (!text_to_nul(L, 2, &key, &key_n) || key_n == 0) return qbind_push_nil(L);
    if (!lua_isnoneornil(L, 3)) {
        const char* mode = nullptr;
        int mode_n = 0;
        // The only accepted mode is "simple"; any other value, including a non-string, answers
        // nil.
        if (!text_to_nul(L, 3, &mode, &mode_n) || !zorcstringref(mode, mode_n).equals(zorcstringref("simple"), false))
            return qbind_push_nil(L);
    }
    // Empty data returns no value at all, which a script reads as nil.
    if (n <= 0) return 0;
    auto* out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(n)));
    if (!out) return qbind_push_nil(L);
    // With a 2-byte key, data bytes 0 to 4 use key bytes 0, 1, 0, 1, 0.
    for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(data[i] ^ key[i % key_n]);
    return qbind_push_bufx_data(L, out, n);
}

// -- codec -----------------------------------------------------------------

int c_base64_encode(lua_State* L) {
    if (lua_gettop(L) != 1) return qbind_push_nil(L);
    const char* data = nullptr;
    int n = 0;
    if (zor_qbind_bufx* b = qbind_to_bufx(L, 1)) {
        data = reinterpret_cast<const char*>(b->data);
        n = b->data ? b->length : 0;
    } else if (!text_to_nul(L, 1, &data, &n)) {
        return qbind_push_nil(L);
    }
    if (n <= 0) return qbind_push_nil(L);
    zorcstring text = zor_base64_encode(data, n);
    if (text.get_length() <= 0) return qbind_push_nil(L);
    return qbind_push_cstrref(L, zorcstringref(text.get_data(), text.get_length()));
}

int c_base64_decode(lua_State* L) {
    if (lua_gettop(L) != 1 || lua_type(L, 1) != LUA_TSTRING) return qbind_push_nil(L);
    size_t n = 0;
    const char* text = lua_tolstring(L, 1, &n);
    // Lengths beyond int32 are refused, because the decoder takes an int32 size.
    if (n == 0 || n > static_cast<size_t>(INT32_MAX)) return qbind_push_nil(L);
    zor_buffer bytes = zor_base64_decode(text, static_cast<int32_t>(n));
    // Input that decodes to nothing answers nil.
    if (bytes.is_empty()) return qbind_push_nil(L);
    return qbind_push_bytes(L, bytes.get_data(), bytes.get_size());
}

// Both directions map to one function because the scramble is its own inverse.
const luaL_Reg k_util[] = {
    {"type", u_type},
    {"equals", u_equals},
    {"simple_encode", scramble_range},
    {"simple_decode", scramble_range},
    {"gzip_decompress", u_gzip_decompress},
    {"encrypt", u_encrypt},
    {nullptr, nullptr},
};

const luaL_Reg k_codec[] = {
    {"simple_encode", scramble_range},
    {"simple_decode", scramble_range},
    {"base64_encode", c_base64_encode},
    {"base64_decode", c_base64_decode},
    {nullptr, nullptr},
};

// -- zor.data --------------------------------------------------------------

zor_buffer::internal* data_block(lua_State* L, int index) {
    return block_of(qbind_get_object(L, index, &g_data_class));
}

int d_get_length(lua_State* L) {
    zor_buffer::internal* block = data_block(L, 1);
    return qbind_push_number(L, block ? block->get_size() : 0);
}

int data_index(lua_State* L, zor_qbind_userdata*, const zorcstringref& key) {
    // get_length is the only method; any other key reads as nil.
    if (key == "get_length") {
        lua_pushcfunction(L, d_get_length);
        return 1;
    }
    return qbind_push_nil(L);
}

void data_gc(lua_State*, zor_qbind_userdata* self) {
    // For the sentinel, block_of gives null, so nothing is released; otherwise the zor_ref drops
    // the userdata's count when this scope ends.
    const zor_ref<zor_buffer::internal> block = qbind_take_counted(block_of(self->object));
    self->object = nullptr;
}

int data_tostring(lua_State* L, zor_qbind_userdata* self) {
    zor_buffer::internal* block = block_of(self->object);
    if (!block) return qbind_push_cstr(L, "data:{ ptr: null; }");
    std::string text = "data:{ ptr:";
    text += zor_to_hex(static_cast<const void*>(block)).c_str();
    text += ", len:" + std::to_string(block->get_size()) + " }";
    return qbind_push_cstr(L, text.c_str());
}

const char* const data_keys[] = {"get_length", nullptr};
const zor_qbind_class g_data_class = {
    .name = "zor.data",
    .index = data_index,
    .gc = data_gc,
    .tostring = data_tostring,
    .hook_keys = data_keys,
};

}  // namespace

int64_t qbind_gzip_output_cap(int64_t src_len) {
    // Example: 2,000,000 bytes give 2,064,000,000, which is above 2^30 (1,073,741,824), so the
    // ceiling applies.
    const int64_t deflate_limit = src_len * 1032;
    const int64_t ceiling = int64_t(1) << 30;
    return src_len <= 0 ? 0 : (deflate_limit < ceiling ? deflate_limit : ceiling);
}

int qbind_open_util(lua_State* L) {
    qbind_register_library(L, "util", k_util, 0);
    return 0;
}

int qbind_open_codec(lua_State* L) {
    qbind_register_library(L, "codec", k_codec, 0);
    return 0;
}

int qbind_open_data(lua_State* L) {
    qbind_register_class(L, &g_data_class);
    return 0;
}

int qbind_push_data(lua_State* L, const zor_buffer& data) {
    zor_buffer::internal* block = data.get_internal();
    // The sentinel carries no count, matching data_gc, which releases nothing for it.
    if (!block) return qbind_push_object(L, &g_no_block, &g_data_class);
    qbind_push_object(L, block, &g_data_class);
    // The userdata takes over one count on the block; data_gc gives it back.
    qbind_give_counted(L, block);
    return 1;
}
