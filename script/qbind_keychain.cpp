/*
 * Implements the keychain library's three functions over the key-store interface carried as each
 * function's first upvalue, so a null interface makes set and del answer false and get answer nil.
 * Keys and values are taken as raw byte ranges from string or number arguments. Set appends one
 * zero byte before storing, get drops one final zero byte, and any store result other than 0
 * counts as failure.
 */
#include "script/qbind_keychain.h"

#include <cstring>

#include "engine/core/zor_buffer.h"
#include "engine/core/zor_kchain_interface.h"
#include "script/qbind_base.h"

namespace {

zor_kchain_interface* store(lua_State* L) {
    return static_cast<zor_kchain_interface*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// The bytes of a string or number argument; false for any other value.
bool bytes_arg(lua_State* L, int index, zorcstringref& out) {
    // Numbers are accepted too: lua_tolstring turns them into their string form in place on the
    // stack, so the key 12 is used as the bytes "12".
    int t = lua_type(L, index);
    if (t != LUA_TSTRING && t != LUA_TNUMBER) return false;
    size_t n = 0;
    const char* s = lua_tolstring(L, index, &n);
    out = zorcstringref(s, static_cast<int>(n));
    return true;
}

int l_set(lua_State* L) {
    zorcstringref key, value;
    zor_kchain_interface* ks = store(L);
    if (!ks || !bytes_arg(L, 1, key) || !bytes_arg(L, 2, value)) return qbind_push_bool(L, false);
    const size_t n = static_cast<size_t>(value.get_length());
    // The block is n + 1 bytes: a 3-byte value becomes a 4-byte block whose last byte is zero.
    auto* block = static_cast<uint8_t*>(zor_mem_alloc(static_cast<uint32_t>(n + 1)));
    if (!block) return qbind_push_bool(L, false);
    if (n) std::memcpy(block, value.get_data(), n);
    block[n] = 0;
    zor_buffer data(block, static_cast<int32_t>(n + 1), ZOR_BUFFER_HOLD);
    if (data.is_null()) return qbind_push_bool(L, false);
    return qbind_push_bool(L, ks->set(key, &data) == 0);
}

int l_get(lua_State* L) {
    zorcstringref key;
    zor_kchain_interface* ks = store(L);
    if (!ks || !bytes_arg(L, 1, key)) return qbind_push_nil(L);
    zor_buffer data;
    if (ks->get(key, data) != 0) return qbind_push_nil(L);
    int32_t n = data.get_size();
    const uint8_t* p = data.get_data();
    // A null or empty stored block reads back as the empty string, not nil.
    if (!p || n <= 0) return qbind_push_cstr_n(L, "", 0);
    // Only the one terminator that set wrote goes.
    if (p[n - 1] == 0) --n;
    lua_pushlstring(L, reinterpret_cast<const char*>(p), static_cast<size_t>(n));
    return 1;
}

int l_del(lua_State* L) {
    zorcstringref key;
    zor_kchain_interface* ks = store(L);
    if (!ks || !bytes_arg(L, 1, key)) return qbind_push_bool(L, false);
    return qbind_push_bool(L, ks->del(key) == 0);
}

const luaL_Reg k_keychain[] = {
    {"set", l_set},
    {"get", l_get},
    {"del", l_del},
    {nullptr, nullptr},
};

}  // namespace

int qbind_open_keychain(lua_State* L, zor_kchain_interface* ks) {
    lua_pushlightuserdata(L, ks);
    qbind_register_library(L, "keychain", k_keychain, 1);
    return 0;
}
