// biox encode and decode of Lua records against msgpack-c doing the same
// work: both serialise the same Lua table (walked with lua_next) and both
// decode back into Lua values, so the ratio compares the codecs alone.
#include <msgpack.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "benchkit.h"
#include "lauxlib.h"
#include "script/qbind_bufx.h"
#include "script/qbind_modules.h"
#include "script/qbind_value.h"

namespace {

// The index must be absolute, because the pushes made while walking a table would shift a negative
// index.
void pack_value(msgpack_packer* pk, lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TNIL: msgpack_pack_nil(pk); break;
        case LUA_TBOOLEAN: lua_toboolean(L, index) ? msgpack_pack_true(pk) : msgpack_pack_false(pk); break;
        // Numbers are cut to 32-bit integers. The largest record value, id 4000 * 7919 =
        // 31,676,000, fits.
        case LUA_TNUMBER: msgpack_pack_int32(pk, static_cast<int32_t>(lua_tointeger(L, index))); break;
        case LUA_TSTRING: {
            size_t n = 0;
            const char* s = lua_tolstring(L, index, &n);
            msgpack_pack_str(pk, n);
            msgpack_pack_str_body(pk, s, n);
            break;
        }
        case LUA_TTABLE: {
            // The map header needs its pair count before the entries, so the first walk only
            // counts. Each lua_next pops the key it gets, so popping the value alone leaves the
            // key for the next call.
            size_t pairs = 0;
            lua_pushnil(L);
            while (lua_next(L, index)) {
                ++pairs;
                lua_pop(L, 1);
            }
            msgpack_pack_map(pk, pairs);
            lua_pushnil(L);
            while (lua_next(L, index)) {
                // lua_next leaves the key at top - 1 and the value at top; both indexes are
                // absolute, as the recursion needs.
                int top = lua_gettop(L);
                pack_value(pk, L, top - 1);
                pack_value(pk, L, top);
                lua_pop(L, 1);
            }
            break;
        }
        // Functions, userdata and other types are packed as nil.
        default: msgpack_pack_nil(pk); break;
    }
}

// Only booleans, integers, strings and maps are rebuilt. That is enough here because pack_value
// writes every table, arrays included, as a map.
void push_object(lua_State* L, const msgpack_object& o) {
    switch (o.type) {
        case MSGPACK_OBJECT_BOOLEAN: lua_pushboolean(L, o.via.boolean); break;
        case MSGPACK_OBJECT_POSITIVE_INTEGER: lua_pushinteger(L, static_cast<lua_Integer>(o.via.u64)); break;
        case MSGPACK_OBJECT_NEGATIVE_INTEGER: lua_pushinteger(L, static_cast<lua_Integer>(o.via.i64)); break;
        case MSGPACK_OBJECT_STR: lua_pushlstring(L, o.via.str.ptr, o.via.str.size); break;
        case MSGPACK_OBJECT_MAP:
            lua_createtable(L, 0, 0);
            for (uint32_t i = 0; i < o.via.map.size; ++i) {
                push_object(L, o.via.map.ptr[i].key);
                push_object(L, o.via.map.ptr[i].val);
                // The key and value just pushed go into the table at -3 without metamethods, and
                // rawset pops them both.
                lua_rawset(L, -3);
            }
            break;
        default: lua_pushnil(L); break;
    }
}

// scores is a sequence, which the peer packs as a map with integer keys.
const char* kRecords = R"(
    local records = {}
    for i = 1, 4000 do
      records[i] = {
        id = i * 7919, name = 'player_' .. i, guild = 'guild of the ' .. (i % 13) .. 'th gate',
        online = i % 3 == 0, level = i % 90, gold = i * 1234,
        scores = {i, i + 1, i + 2, i + 3, i + 4, i + 5, i + 6, i + 7},
        pos = {x = i % 640, y = i % 480},
      }
    end
    return records
)";

}  // namespace

int main() {
    lua_State* L = qbind_open_state();
    qbind_open_base(L);
    if (luaL_dostring(L, kRecords) != 0) return 1;
    // This is the absolute index of the returned table, and it stays valid as the timed code
    // pushes and pops.
    int records = lua_gettop(L);

    int size = qbind_biox_size(L);
    std::vector<uint8_t> biox(static_cast<size_t>(size));
    msgpack_sbuffer sbuf;
    msgpack_sbuffer_init(&sbuf);
    msgpack_packer pk;
    msgpack_packer_init(&pk, &sbuf, msgpack_sbuffer_write);

    double enc_ours = vbench::best_seconds([&] {
        int at = 0;
        lua_pushvalue(L, records);
        // The pushed copy puts the table on top for the writer. Every round must fill exactly the
        // size measured once above, or the run aborts.
        if (qbind_biox_write(L, biox.data(), size, &at) != 0 || at != size) std::abort();
        lua_pop(L, 1);
    });
    double enc_peer = vbench::best_seconds([&] {
        // The buffer is cleared at the start of each round, so after timing it holds one full
        // encoding for the decode test.
        msgpack_sbuffer_clear(&sbuf);
        pack_value(&pk, L, records);
    });
    vbench::report("biox encode (Lua records)", enc_ours, enc_peer, "msgpack-c", size / 1e6, "MB");

    double dec_ours = vbench::best_seconds([&] {
        int at = 0;
        if (qbind_biox_read(L, biox.data(), size, &at) != 0) std::abort();
        lua_pop(L, 1);
        // Both decoders collect garbage inside the timed part, so both pay the cost of freeing
        // their tables.
        lua_gc(L, LUA_GCCOLLECT, 0);
    });
    msgpack_unpacked result;
    msgpack_unpacked_init(&result);
    double dec_peer = vbench::best_seconds([&] {
        size_t off = 0;
        if (msgpack_unpack_next(&result, sbuf.data, sbuf.size, &off) != MSGPACK_UNPACK_SUCCESS) std::abort();
        push_object(L, result.data);
        lua_pop(L, 1);
        lua_gc(L, LUA_GCCOLLECT, 0);
    });
    vbench::report("biox decode (into Lua values)", dec_ours, dec_peer, "msgpack-c", size / 1e6, "MB");
    std::printf("sizes: biox %d bytes, msgpack %zu bytes\n", size, sbuf.size);

    msgpack_unpacked_destroy(&result);
    msgpack_sbuffer_destroy(&sbuf);
    qbind_close_state(L);
    return 0;
}
