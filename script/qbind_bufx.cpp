/*
 * Gives scripts a byte buffer value, "zor.bufx", and a tagged binary encoding of Lua values,
 * "biox", built on top of it. Each buffer record holds its storage, a read/write position, a
 * length (the high-water mark of writes) and a capacity; writes grow owned, non-fixed storage, and
 * the growth is reported to the collector so that large buffers bring collection forward. Reads
 * answer (value, code), and writes answer a single code. Biox encoding runs in two passes over the
 * same value: biox_size_at computes the exact byte count, then biox_writer emits those bytes, and
 * biox_reader turns them back into a value. qbind_open_bufx registers the functions, the class,
 * the error code globals and the close hook that renews the shared scratch block.
 */
#include "script/qbind_bufx.h"
#include "script/lua/lua_host.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "lauxlib.h"

#include "engine/core/zor_base64.h"
#include "engine/core/zor_state.h"
#include "engine/core/zorcstring.h"
#include "script/qbind_base.h"
#include "script/qbind_convert.h"
#include "script/qbind_string.h"
#include "script/qbind_values.h"

// Registry name of the class metatable: qbind_to_bufx only accepts userdata whose metatable is the
// one stored under this name.
static constexpr const char* kBufx = "zor.bufx";
// Used both as the capacity of bufx.new() with no argument and as the smallest step by which
// qbind_bufx_reserve grows storage.
static const int kDefaultCapacity = 4096;
static const int kStaticSize = 524288;

// The scratch block bufx.static() hands out. A state's close clears it, so a
// later game starts with a zeroed block, as every buffer starts.
struct scratch_state {
    // Every buffer made by bufx.static() points into this same block, so they all see each other's
    // bytes.
    uint8_t block[kStaticSize];
};

// The block is allocated on the first call and is never freed, so every state in the process
// shares it.
static scratch_state& scratch() {
    static scratch_state* s = new scratch_state();
    return *s;
}

// Registered by qbind_open_bufx as a close hook, so the block is renewed each time a state that
// opened bufx closes; the data argument is not used.
static void clear_scratch(lua_State*, void*) { zor_state_renew(scratch()); }

// Every biox value begins with one of these tags. What follows the tag: NUMBER has 4 bytes; STRING
// has its bytes and a zero byte; WSTR has 2-byte units ended by two zero bytes; TABLE has a 4-byte
// pair count followed by the key/value pairs; BUFX has a 4-byte length followed by the bytes; LONG
// and TIME have 8 bytes. All numbers are little-endian.
enum : uint8_t {
    TAG_FALSE = 0x00, TAG_TRUE = 0x01, TAG_NUMBER = 0x04, TAG_STRING = 0x06, TAG_WSTR = 0x07,
    TAG_TABLE = 0x08, TAG_BUFX = 0x09, TAG_LONG = 0x0A, TAG_TIME = 0x0B, TAG_NIL = 0xFF,
};

bool qbind_is_bufx(lua_State* L, int index) { return qbind_to_bufx(L, index) != nullptr; }

zor_qbind_bufx* qbind_to_bufx(lua_State* L, int index) {
    // Both the metatable and the exact payload size must match, so another userdata that carries
    // this metatable but has a different size is rejected.
    if (!qbind_is_udata(L, index, kBufx) || lua_objlen(L, index) != sizeof(zor_qbind_bufx)) return nullptr;
    return static_cast<zor_qbind_bufx*>(lua_touserdata(L, index));
}

// luaL_typerror raises, naming "zor.bufx" as the expected type, so callers never see a null
// result.
static zor_qbind_bufx* check_bufx(lua_State* L, int index) {
    zor_qbind_bufx* b = qbind_to_bufx(L, index);
    if (!b) luaL_typerror(L, index, kBufx);
    return b;
}

// Answers an empty zor_buffer for a buffer whose storage was released. Otherwise it wraps the
// storage and its length (not its capacity) with ZOR_BUFFER_REFX. Raises for a value that is not a
// bufx.
zor_buffer qbind_get_buffer(lua_State* L, int index) {
    zor_qbind_bufx* b = check_bufx(L, index);
    if (!b->data) return zor_buffer();
    return zor_buffer(b->data, b->length, ZOR_BUFFER_REFX);
}

// lua_newuserdata may raise on memory failure, which is why callers allocate storage only after
// this call. The memset leaves data null, every count 0, and owned and fixed cleared. gc records
// the global state that later byte counts are charged to.
static zor_qbind_bufx* new_bufx(lua_State* L) {
    auto* b = static_cast<zor_qbind_bufx*>(lua_newuserdata(L, sizeof(zor_qbind_bufx)));
    std::memset(b, 0, sizeof *b);
    b->gc = qbind_global_state(L);
    luaL_getmetatable(L, kBufx);
    lua_setmetatable(L, -2);
    return b;
}

// Takes ownership of malloc'd data. For a null pointer or n <= 0 it pushes nothing and answers 0,
// and the data stays with the caller. The new buffer is fixed, so it never grows, and owned, so
// free_storage frees it.
int qbind_push_bufx_data(lua_State* L, uint8_t* data, int n) {
    if (n <= 0 || !data) return 0;
    zor_qbind_bufx* b = new_bufx(L);
    b->data = data;
    b->length = b->capacity = n;
    b->owned = b->fixed = 1;
    qbind_gc_external_bytes(b->gc, n);
    qbind_gc_external_step(L);
    return 1;
}

// Always answers 1. It pushes nil for empty input or a failed copy, and otherwise pushes a new
// fixed buffer that owns a copy of the bytes.
int qbind_push_bytes(lua_State* L, const void* data, int n) {
    if (n <= 0 || !data) return qbind_push_nil(L);
    auto* copy = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(n)));
    if (!copy) return qbind_push_nil(L);
    std::memcpy(copy, data, static_cast<size_t>(n));
    return qbind_push_bufx_data(L, copy, n);
}

// Puts new owned storage of `capacity` bytes in place of the old, keeping
// the collector's count of the value's bytes.
// Counted as one change, so that only growth is due for collector steps.
static void replace_storage(zor_qbind_bufx* b, uint8_t* p, int32_t capacity) {
    // Only owned storage was counted. For example, replacing owned storage of 4096 bytes with 8192
    // bytes charges +4096. Replacing the unowned static block charges the full new capacity,
    // because that block was never counted.
    const int64_t before = b->owned && b->data ? b->capacity : 0;
    if (b->owned) std::free(b->data);
    b->data = p;
    b->capacity = capacity;
    b->owned = 1;
    qbind_gc_external_bytes(b->gc, int64_t(capacity) - before);
}

// Called by both release and __gc, so a second call is harmless: data is already null and owned is
// 0, so nothing is uncounted or freed twice. Because owned is cleared, qbind_bufx_reserve refuses
// the buffer from then on, and writes to it answer QBIND_ERR_NOMEMORY.
static void free_storage(zor_qbind_bufx* b) {
    if (b->owned && b->data) qbind_gc_external_bytes(b->gc, -int64_t(b->capacity));
    if (b->owned) std::free(b->data);
    b->data = nullptr;
    b->owned = 0;
    b->position = b->length = b->capacity = 0;
}

// Answers 0 when position + n fits, and -1 otherwise. Growth adds max(n, 4096) to the capacity,
// not to the need. For example, with capacity 4096, position 4000 and n 200, the need is 4200 and
// the new capacity is 8192. Since position never exceeds capacity, the grown size always covers
// the need. Only the first length bytes are copied; calloc zeroes the rest.
int qbind_bufx_reserve(zor_qbind_bufx* b, int n) {
    if (n < 0) return -1;
    int64_t need = static_cast<int64_t>(b->position) + n;
    if (b->data && b->capacity >= need) return 0;
    // Fixed buffers, the static block and released buffers never get new storage.
    if (b->fixed || !b->owned) return -1;
    int64_t grown = static_cast<int64_t>(b->capacity) + (n > kDefaultCapacity ? n : kDefaultCapacity);
    if (grown > INT32_MAX) return -1;
    auto* p = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(grown), 1));
    if (!p) return -1;
    if (b->data && b->length > 0) std::memcpy(p, b->data, static_cast<size_t>(b->length));
    replace_storage(b, p, static_cast<int32_t>(grown));
    return 0;
}

// Makes room for n bytes and checks they fit: 0, -2 or -7.
static int prepare_write(lua_State* L, zor_qbind_bufx* b, int64_t n) {
    // Checked before the value is narrowed to int for qbind_bufx_reserve.
    if (n > INT32_MAX) return QBIND_ERR_NOMEMORY;
    if (qbind_bufx_reserve(b, static_cast<int>(n)) != 0) return QBIND_ERR_NOMEMORY;
    // Runs after any growth has been charged, so a step can account for the new bytes.
    qbind_gc_external_step(L);
    // Confirms storage exists and the write fits before the caller writes at data + position.
    if (!b->data || static_cast<int64_t>(b->position) + n > b->capacity) return QBIND_ERR_BUF_OVERFLOW;
    return QBIND_ERR_NONE;
}

// Length is a high-water mark. With length 10 and position 2, writing 4 bytes moves the position
// to 6 and leaves the length at 10.
static void advance_write(zor_qbind_bufx* b, int n) {
    b->position += n;
    if (b->position > b->length) b->length = b->position;
}

// -- biox --------------------------------------------------------------------

namespace {

// The tables on the path from the root to the value being visited.
struct biox_path {
    std::vector<const void*> tables;
    // Refuses a table that is already on the path (a cycle) or one more level than
    // QBIND_BIOX_MAX_DEPTH allows. The same table reached twice through siblings is accepted and
    // encoded twice.
    bool enter(const void* t) {
        if (tables.size() >= QBIND_BIOX_MAX_DEPTH) return false;
        for (const void* p : tables) {
            if (p == t) return false;
        }
        tables.push_back(t);
        return true;
    }
    void leave() { tables.pop_back(); }
};

int64_t biox_size_at(lua_State* L, int index, biox_path& path);

// Answers the byte count or a negative code. lua_checkstack reserves room for the key and value
// that lua_next pushes and for nested calls. Every exit calls path.leave so that the path stays
// balanced.
int64_t biox_table_size(lua_State* L, int index, biox_path& path) {
    if (!path.enter(lua_topointer(L, index)) || !lua_checkstack(L, 4)) return QBIND_ERR_BIO_TYPE_OUT;
    // The 5 bytes are the tag plus the 4-byte pair count.
    int64_t total = 5;
    lua_pushnil(L);
    while (lua_next(L, index)) {
        int top = lua_gettop(L);
        int64_t k = biox_size_at(L, top - 1, path);
        // When the key has already failed, the value is not sized.
        int64_t v = k < 0 ? k : biox_size_at(L, top, path);
        if (k < 0 || v < 0) {
            // Pops both the value and the key, because the loop is abandoned.
            lua_pop(L, 2);
            path.leave();
            return k < 0 ? k : v;
        }
        total += k + v;
        // Only the value is popped; lua_next needs the key to continue.
        lua_pop(L, 1);
        // Checked after each pair, so the total never runs far past the int range.
        if (total > INT32_MAX) {
            // Leaving lua_next early means the key it left on the stack must be popped here.
            lua_pop(L, 1);
            path.leave();
            return QBIND_ERR_NOMEMORY;
        }
    }
    path.leave();
    return total;
}

// Must match exactly what biox_writer::value emits, because m_write_biox reserves this count. For
// example: nil or a boolean take 1 byte, a number 5, "abc" 5, a 3-unit wide string 9, a bufx of
// length 10 takes 15, and a long or time 9.
int64_t biox_size_at(lua_State* L, int index, biox_path& path) {
    switch (lua_type(L, index)) {
        case LUA_TNIL:
        case LUA_TBOOLEAN: return 1;
        case LUA_TNUMBER: return 5;
        // strlen stops at the first zero byte, as the writer does, so bytes after an embedded zero
        // are not counted.
        case LUA_TSTRING: return static_cast<int64_t>(std::strlen(lua_tostring(L, index))) + 2;
        case LUA_TTABLE: return biox_table_size(L, index, path);
        case LUA_TUSERDATA: {
            int n = 0;
            // Counts units up to qbind_wstr_len or the first zero unit, whichever comes first. To
            // these 2-byte units it adds the tag and the 2-byte terminator.
            if (const zor_wchar* w = qbind_to_wstr(L, index)) {
                n = qbind_wstr_len(L, index);
                int units = 0;
                while (units < n && w[units]) ++units;
                return 2 * static_cast<int64_t>(units) + 3;
            }
            if (zor_qbind_bufx* b = qbind_to_bufx(L, index)) return static_cast<int64_t>(b->length) + 5;
            // A tag plus 8 bytes.
            if (qbind_is_long(L, index) || qbind_is_time(L, index)) return 9;
            return QBIND_ERR_BIO_TYPE_OUT;
        }
        default: return QBIND_ERR_BIO_TYPE_OUT;
    }
}

struct biox_writer {
    uint8_t* dst;
    int capacity;
    int cursor;
    biox_path path;

    // Computed in 64 bits so that cursor + n cannot overflow.
    bool room(int64_t n) const { return static_cast<int64_t>(cursor) + n <= capacity; }
    int put(const void* p, int64_t n) {
        if (!room(n)) return QBIND_ERR_BUF_OVERFLOW;
        if (n) std::memcpy(dst + cursor, p, static_cast<size_t>(n));
        cursor += static_cast<int>(n);
        return 0;
    }
    int put_tag(uint8_t tag) { return put(&tag, 1); }
    // Emits the low n bytes of v in little-endian order, whatever the host's byte order.
    int put_le(uint64_t v, int n) {
        uint8_t bytes[8];
        qbind_store_le(bytes, v, n);
        return put(bytes, n);
    }
    // Checks room for the tag and its payload together, so a tag is never written without its
    // payload.
    int tagged(uint8_t tag, uint64_t v, int n) {
        if (!room(1 + n)) return QBIND_ERR_BUF_OVERFLOW;
        put_tag(tag);
        return put_le(v, n);
    }

    int value(lua_State* L, int index) {
        switch (lua_type(L, index)) {
            case LUA_TNIL: return put_tag(TAG_NIL);
            case LUA_TBOOLEAN: return put_tag(lua_toboolean(L, index) ? TAG_TRUE : TAG_FALSE);
            case LUA_TNUMBER:
                // Only 4 bytes are kept, the 32 bits answered by qbind_double_low32, and the
                // reader gives them back as a signed 32-bit integer.
                return tagged(TAG_NUMBER, static_cast<uint32_t>(qbind_double_low32(lua_tonumber(L, index))), 4);
            case LUA_TSTRING: {
                const char* s = lua_tostring(L, index);
                int64_t n = static_cast<int64_t>(std::strlen(s));
                // Room for the tag, the bytes and the terminator is checked before any of them is
                // written.
                if (!room(n + 2)) return QBIND_ERR_BUF_OVERFLOW;
                put_tag(TAG_STRING);
                put(s, n);
                return put_tag(0);
            }
            case LUA_TTABLE: return table(L, index);
            case LUA_TUSERDATA: return userdata(L, index);
            default: return QBIND_ERR_BIO_TYPE_OUT;
        }
    }

    // Tries each kind in this order: wide string, bufx, long, time. Any other userdata answers
    // QBIND_ERR_BIO_TYPE_OUT.
    int userdata(lua_State* L, int index) {
        if (const zor_wchar* w = qbind_to_wstr(L, index)) {
            int n = qbind_wstr_len(L, index), units = 0;
            while (units < n && w[units]) ++units;
            if (!room(2 * static_cast<int64_t>(units) + 3)) return QBIND_ERR_BUF_OVERFLOW;
            put_tag(TAG_WSTR);
            for (int i = 0; i < units; ++i) put_le(w[i], 2);
            return put_le(0, 2);
        }
        if (zor_qbind_bufx* b = qbind_to_bufx(L, index)) {
            // A released buffer is written with length 0, which the reader turns into nil.
            int n = b->data ? b->length : 0;
            if (!room(static_cast<int64_t>(n) + 5)) return QBIND_ERR_BUF_OVERFLOW;
            tagged(TAG_BUFX, static_cast<uint32_t>(n), 4);
            return put(b->data, n);
        }
        if (qbind_is_long(L, index)) return tagged(TAG_LONG, static_cast<uint64_t>(qbind_get_long(L, index)), 8);
        if (qbind_is_time(L, index)) {
            return tagged(TAG_TIME, static_cast<uint64_t>(qbind_time_to_wire(qbind_get_time(L, index))), 8);
        }
        return QBIND_ERR_BIO_TYPE_OUT;
    }

    // The pair count comes before the pairs, so the table is walked twice: once to count, once to
    // write. Both walks must see the same table. The path rejects cycles just as the size pass
    // does, so both passes fail on the same input.
    int table(lua_State* L, int index) {
        if (!path.enter(lua_topointer(L, index)) || !lua_checkstack(L, 4)) return QBIND_ERR_BIO_TYPE_OUT;
        uint32_t pairs = 0;
        lua_pushnil(L);
        while (lua_next(L, index)) {
            ++pairs;
            lua_pop(L, 1);
        }
        // When the tag and count do not fit, no pairs are written and rc carries the overflow
        // code.
        int rc = tagged(TAG_TABLE, pairs, 4);
        if (rc == 0) {
            lua_pushnil(L);
            while (lua_next(L, index)) {
                int top = lua_gettop(L);
                rc = value(L, top - 1);
                if (rc == 0) rc = value(L, top);
                lua_pop(L, 1);
                if (rc != 0) {
                    // Pops the key that lua_next left, because the walk stops early.
                    lua_pop(L, 1);
                    break;
                }
            }
        }
        path.leave();
        return rc;
    }
};

struct biox_reader {
    const uint8_t* data;
    int length;
    int cursor;
    int depth;

    int left() const { return length - cursor; }

    // The tag is consumed before its payload is checked. An unknown tag answers
    // QBIND_ERR_BIO_TYPE_OUT.
    int value(lua_State* L) {
        if (left() < 1) return QBIND_ERR_BIO_IMPERFACT;
        uint8_t tag = data[cursor++];
        switch (tag) {
            case TAG_FALSE: lua_pushboolean(L, 0); return 0;
            case TAG_TRUE: lua_pushboolean(L, 1); return 0;
            case TAG_NIL: lua_pushnil(L); return 0;
            case TAG_NUMBER: {
                if (left() < 4) return QBIND_ERR_BIO_IMPERFACT;
                // Read as a signed 32-bit value, so the bytes FF FF FF FF come back as -1.
                int32_t v = static_cast<int32_t>(static_cast<uint32_t>(qbind_load_le(data + cursor, 4)));
                cursor += 4;
                lua_pushinteger(L, v);
                return 0;
            }
            case TAG_STRING: {
                // The string ends at the first zero byte in the remaining data; if there is none,
                // the input is incomplete.
                const void* zero = std::memchr(data + cursor, 0, static_cast<size_t>(left()));
                if (!zero) return QBIND_ERR_BIO_IMPERFACT;
                size_t n = static_cast<size_t>(static_cast<const uint8_t*>(zero) - (data + cursor));
                lua_pushlstring(L, reinterpret_cast<const char*>(data + cursor), n);
                // Also steps over the terminator.
                cursor += static_cast<int>(n) + 1;
                return 0;
            }
            case TAG_WSTR: return wide(L);
            case TAG_TABLE: return table(L);
            case TAG_BUFX: {
                if (left() < 4) return QBIND_ERR_BIO_IMPERFACT;
                int32_t n = static_cast<int32_t>(static_cast<uint32_t>(qbind_load_le(data + cursor, 4)));
                cursor += 4;
                // A length larger than the remaining bytes answers IMPERFACT before the sign is
                // checked. A negative length passes that test and then answers NEGATIVE.
                if (n > left()) return QBIND_ERR_BIO_IMPERFACT;
                if (n < 0) return QBIND_ERR_BIO_NEGATIVE;
                // Zero length decodes as nil, mirroring how a released buffer is written.
                if (n == 0) {
                    lua_pushnil(L);
                    return 0;
                }
                // The copy passes to qbind_push_bufx_data, which makes a fixed buffer that owns
                // it.
                auto* copy = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(n)));
                if (!copy) return QBIND_ERR_NOMEMORY;
                std::memcpy(copy, data + cursor, static_cast<size_t>(n));
                qbind_push_bufx_data(L, copy, n);
                cursor += n;
                return 0;
            }
            case TAG_LONG:
            case TAG_TIME: {
                if (left() < 8) return QBIND_ERR_BIO_IMPERFACT;
                int64_t v = static_cast<int64_t>(qbind_load_le(data + cursor, 8));
                cursor += 8;
                if (tag == TAG_LONG) qbind_push_long(L, v);
                else qbind_push_time(L, qbind_time_from_wire(v));
                return 0;
            }
            default: return QBIND_ERR_BIO_TYPE_OUT;
        }
    }

    // Scans for the two-zero-byte terminator in 2-byte steps and answers IMPERFACT if it would
    // read past length. The vector has one extra unit so that it ends in zero. The cursor moves
    // only after the push succeeded, and then skips the terminator too.
    int wide(lua_State* L) {
        int units = 0;
        for (;; ++units) {
            int64_t at = cursor + 2 * static_cast<int64_t>(units);
            if (at + 2 > length) return QBIND_ERR_BIO_IMPERFACT;
            if (data[at] == 0 && data[at + 1] == 0) break;
        }
        std::vector<zor_wchar> w(static_cast<size_t>(units) + 1);
        for (int i = 0; i < units; ++i) w[i] = static_cast<zor_wchar>(qbind_load_le(data + cursor + 2 * i, 2));
        qbind_push_wstr_units(L, w.data(), units);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            return QBIND_ERR_NOMEMORY;
        }
        cursor += 2 * units + 2;
        return 0;
    }

    // The count does not preallocate the table, so a large count costs nothing until its pairs are
    // actually read; a count larger than the data ends in IMPERFACT. The depth limit is the
    // writer's QBIND_BIOX_MAX_DEPTH. A repeated key is stored again with rawset, so the later pair
    // wins.
    int table(lua_State* L) {
        if (left() < 4) return QBIND_ERR_BIO_IMPERFACT;
        int32_t count = static_cast<int32_t>(static_cast<uint32_t>(qbind_load_le(data + cursor, 4)));
        cursor += 4;
        if (count < 0) return QBIND_ERR_BIO_NEGATIVE;
        if (depth >= QBIND_BIOX_MAX_DEPTH || !lua_checkstack(L, 4)) return QBIND_ERR_BIO_TYPE_OUT;
        ++depth;
        lua_createtable(L, 0, 0);
        int table = lua_gettop(L);
        int rc = 0;
        for (int32_t i = 0; i < count && rc == 0; ++i) {
            rc = value(L);
            if (rc != 0) break;
            rc = value(L);
            if (rc != 0) {
                // Removes the key that was read before its value failed.
                lua_pop(L, 1);
                break;
            }
            // A nil key would make lua_rawset raise, so it is refused here.
            if (lua_isnil(L, -2)) {
                lua_pop(L, 2);
                rc = QBIND_ERR_BIO_TYPE_OUT;
                break;
            }
            lua_rawset(L, table);
        }
        --depth;
        // Drops the partial table and everything pushed above it, so a failure leaves the stack as
        // it was.
        if (rc != 0) lua_settop(L, table - 1);
        return rc;
    }
};

}  // namespace

// Sizes the value at the top of the stack. It answers the byte count or a negative code, and turns
// counts beyond the int range into QBIND_ERR_NOMEMORY.
int qbind_biox_size(lua_State* L) {
    biox_path path;
    int64_t n = biox_size_at(L, lua_gettop(L), path);
    if (n > INT32_MAX) return QBIND_ERR_NOMEMORY;
    return static_cast<int>(n);
}

// Encodes the top value at dst + *cursor. *cursor moves only on success, so bytes written by a
// failed attempt lie past it and are ignored. The stack is restored either way.
int qbind_biox_write(lua_State* L, uint8_t* dst, int capacity, int* cursor) {
    biox_writer w{dst, capacity, *cursor, {}};
    int top = lua_gettop(L);
    int rc = w.value(L, top);
    lua_settop(L, top);
    if (rc == 0) *cursor = w.cursor;
    return rc;
}

// On success it pushes one decoded value and moves *cursor past it. On failure it pushes nothing
// and leaves *cursor unchanged.
int qbind_biox_read(lua_State* L, const uint8_t* data, int length, int* cursor) {
    if (!data || *cursor < 0 || *cursor > length) return QBIND_ERR_BIO_IMPERFACT;
    biox_reader r{data, length, *cursor, 0};
    int top = lua_gettop(L);
    int rc = r.value(L);
    if (rc != 0) {
        lua_settop(L, top);
        return rc;
    }
    *cursor = r.cursor;
    return 0;
}

// -- methods -------------------------------------------------------------------

static int answer(lua_State* L, int code) { return qbind_push_sint(L, code); }
// Failed reads answer (nil, code); successful reads answer (value, 0).
static int fail_read(lua_State* L, int code) {
    lua_pushnil(L);
    lua_pushinteger(L, code);
    return 2;
}

// The n bytes at the position, or null (the code in *code) when fewer remain.
static const uint8_t* take(zor_qbind_bufx* b, int n, int* code) {
    // The position moves only when all n bytes are there. With length 10 and position 8, asking
    // for 4 bytes answers QBIND_ERR_BUF_READ_OUT and leaves the position at 8.
    if (!b->data || b->position >= b->length || b->length - b->position < n) {
        *code = QBIND_ERR_BUF_READ_OUT;
        return nullptr;
    }
    const uint8_t* p = b->data + b->position;
    b->position += n;
    return p;
}

// Loads N little-endian bytes and pushes them as a Lua number. For N = 2 and the bytes FF FF, the
// unsigned read gives 65535 and the signed read gives -1.
template <int N, bool SIGNED>
static int read_integer(lua_State* L) {
    zor_qbind_bufx* b = check_bufx(L, 1);
    int code = 0;
    const uint8_t* p = take(b, N, &code);
    if (!p) return fail_read(L, code);
    uint64_t v = qbind_load_le(p, N);
    if (SIGNED) {
        // Moves the top byte of the value into bit 63, then shifts back arithmetically to spread
        // the sign.
        int64_t s = static_cast<int64_t>(v << (64 - 8 * N)) >> (64 - 8 * N);
        lua_pushnumber(L, static_cast<lua_Number>(s));
    } else {
        lua_pushnumber(L, static_cast<lua_Number>(v));
    }
    lua_pushinteger(L, 0);
    return 2;
}

static int m_read_bool(lua_State* L) {
    zor_qbind_bufx* b = check_bufx(L, 1);
    int code = 0;
    const uint8_t* p = take(b, 1, &code);
    if (!p) return fail_read(L, code);
    // Reads a single byte; any nonzero byte is true.
    lua_pushboolean(L, *p != 0);
    lua_pushinteger(L, 0);
    return 2;
}

// An 8-byte read pushed as a long or as a time.
template <bool TIME>
static int read_eight(lua_State* L) {
    zor_qbind_bufx* b = check_bufx(L, 1);
    int code = 0;
    const uint8_t* p = take(b, 8, &code);
    if (!p) return fail_read(L, code);
    int64_t v = static_cast<int64_t>(qbind_load_le(p, 8));
    if (TIME) qbind_push_time(L, qbind_time_from_wire(v));
    else qbind_push_long(L, v);
    lua_pushinteger(L, 0);
    return 2;
}

// Argument 2 as required: 0, -6 (nil) or -4 (missing or another type).
static int required(lua_State* L, bool ok) {
    if (lua_isnil(L, 2)) return QBIND_ERR_ARG_NIL;
    return ok ? 0 : QBIND_ERR_ARG_TYPE;
}

static int put_bytes(lua_State* L, zor_qbind_bufx* b, const void* p, int n) {
    int rc = prepare_write(L, b, n);
    if (rc != 0) return rc;
    if (n) std::memcpy(b->data + b->position, p, static_cast<size_t>(n));
    advance_write(b, n);
    return 0;
}

// Accepts a number or a numeric string. The value is truncated to an integer and its low N bytes
// are stored, so the signed and unsigned method names share this code. For example, with N = 1,
// 300 writes 0x2C and -1 writes 0xFF.
template <int N>
static int write_integer(lua_State* L) {
    zor_qbind_bufx* b = check_bufx(L, 1);
    int rc = required(L, lua_type(L, 2) == LUA_TNUMBER || lua_isnumber(L, 2));
    if (rc != 0) return answer(L, rc);
    uint8_t bytes[8];
    qbind_store_le(bytes, static_cast<uint64_t>(qbind_double_to_int64(lua_tonumber(L, 2))), N);
    return answer(L, put_bytes(L, b, bytes, N));
}

static int m_write_bool(lua_State* L) {
    zor_qbind_bufx* b = check_bufx(L, 1);
    int rc = required(L, lua_type(L, 2) == LUA_TBOOLEAN);
    if (rc != 0) return answer(L, rc);
    uint8_t bytes[4];
    // A boolean takes 4 bytes here, holding 1 or 0.
    qbind_store_le(bytes, lua_toboolean(L, 2) ? 1 : 0, 4);
    return answer(L, put_bytes(L, b, bytes, 4));
}

static int m_write_long(lua_State* L) {
    zor_qbind_bufx* b = check_bufx(L, 1);
    // Exactly two arguments are required, the buffer and the long; anything else raises.
    if (lua_gettop(L) != 2) luaL_error(L, "bufx:write_long accept 1 parameter!");
    int rc = required(L, qbind_is_long(L, 2));
    if (rc != 0) return answer(L, rc);
    uint8_t bytes[8];
    qbind_store_le(bytes, static_cast<uint64_t>(qbind_get_long(L, 2)), 8);
    return answer(L, put_bytes(L, b, bytes, 8));
}

static int m_write_time(lua_State* L) {
    zor_qbind_bufx* b = check_bufx(L, 1);
    int rc = required(L, qbind_is_time(L, 2));
    if (rc != 0) return answer(L, rc);
    if (qbind_bufx_reserve(b, 16) != 0) return answer(L, QBIND_ERR_NOMEMORY);
    uint8_t bytes[8];
    // The time is stored as the 8-byte value that qbind_time_to_wire answers, which read_time
    // reverses with qbind_time_from_wire.
    qbind_store_le(bytes, static_cast<uint64_t>(qbind_time_to_wire(qbind_get_time(L, 2))), 8);
    return answer(L, put_bytes(L, b, bytes, 8));
}

// Reads text of `unit`-byte units (Algorithm of the text reads).
static int read_text(lua_State* L, int unit) {
    zor_qbind_bufx* b = check_bufx(L, 1);
    if (!b->data || b->position >= b->length) return fail_read(L, QBIND_ERR_BUF_READ_OUT);
    const uint8_t* p = b->data + b->position;
    int avail = b->length - b->position;
    int units = 0, advance = 0;
    // With a count, exactly count units are consumed, but the text stops at the first zero unit.
    // For example, count 5 over "ab\0cd" gives "ab" and moves the position by 5. A nil count reads
    // as 0 units.
    if (lua_gettop(L) == 2) {
        int64_t n = qbind_double_to_int64(lua_tonumber(L, 2));
        if (n < 0 || n * unit > avail) return fail_read(L, QBIND_ERR_BUF_READ_OUT);
        units = static_cast<int>(n);
        advance = units * unit;
        for (int i = 0; i < units; ++i) {
            if (qbind_load_le(p + i * unit, unit) == 0) {
                units = i;
                break;
            }
        }
    } else {
        // Without a count, the text runs to its zero terminator and the position moves past it.
        // With no terminator before length, the read answers QBIND_ERR_NOT_XSTR_END.
        for (;; ++units) {
            if ((units + 1) * static_cast<int64_t>(unit) > avail) return fail_read(L, QBIND_ERR_NOT_XSTR_END);
            if (qbind_load_le(p + units * unit, unit) == 0) break;
        }
        advance = (units + 1) * unit;
    }
    if (unit == 1) {
        lua_pushlstring(L, reinterpret_cast<const char*>(p), static_cast<size_t>(units));
    } else {
        std::vector<zor_wchar> w(static_cast<size_t>(units) + 1);
        for (int i = 0; i < units; ++i) w[i] = static_cast<zor_wchar>(qbind_load_le(p + 2 * i, 2));
        qbind_push_wstr_units(L, w.data(), units);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            return fail_read(L, QBIND_ERR_NOMEMORY);
        }
    }
    // The position moves only after the push has succeeded.
    b->position += advance;
    lua_pushinteger(L, 0);
    return 2;
}
static int m_read_cstr(lua_State* L) { return read_text(L, 1); }
static int m_read_wstr(lua_State* L) { return read_text(L, 2); }

// The start (argument 3) and count (argument 4) of a piece of a text of n
// units: 0, or -5 for a start outside 0..n-1.
static int text_range(lua_State* L, int n, int* start, int* count) {
    // The start defaults to 0. A missing, negative or too large count becomes the rest of the
    // text: with n = 10, start 3 and count 20, the count becomes 7. When n = 0 every start is
    // outside.
    int64_t s = lua_isnoneornil(L, 3) ? 0 : qbind_double_to_int64(lua_tonumber(L, 3));
    if (s < 0 || s >= n) return QBIND_ERR_ARG_OUTSIDE;
    int64_t c = lua_isnoneornil(L, 4) ? -1 : qbind_double_to_int64(lua_tonumber(L, 4));
    if (c < 0 || c > n - s) c = n - s;
    *start = static_cast<int>(s);
    *count = static_cast<int>(c);
    return 0;
}

static int write_text(lua_State* L, zor_qbind_bufx* b, const uint8_t* units, int n, int unit) {
    int start = 0, count = 0;
    int rc = text_range(L, n, &start, &count);
    if (rc != 0) return rc;
    // The terminator is written unless argument 5 is given and is false.
    bool terminate = lua_isnoneornil(L, 5) || lua_toboolean(L, 5);
    // For example, "hello" with start 1, count 3 and a terminator writes "ell" plus one zero byte,
    // 4 bytes in all.
    int64_t bytes = static_cast<int64_t>(count) * unit + (terminate ? unit : 0);
    rc = prepare_write(L, b, bytes);
    if (rc != 0) return rc;
    uint8_t* out = b->data + b->position;
    for (int i = 0; i < count; ++i) {
        // The source units are already little-endian, so this loop copies them unit by unit into
        // the buffer.
        qbind_store_le(out + i * unit, qbind_load_le(units + (start + i) * unit, unit), unit);
    }
    if (terminate) std::memset(out + count * unit, 0, static_cast<size_t>(unit));
    advance_write(b, static_cast<int>(bytes));
    return 0;
}

static int m_write_cstr(lua_State* L) {
    zor_qbind_bufx* b = check_bufx(L, 1);
    int rc = required(L, lua_type(L, 2) == LUA_TSTRING || lua_type(L, 2) == LUA_TNUMBER);
    if (rc != 0) return answer(L, rc);
    // For a number, lua_tostring gives its text form; strlen then stops at the first zero byte.
    const char* s = lua_tostring(L, 2);
    return answer(L, write_text(L, b, reinterpret_cast<const uint8_t*>(s), static_cast<int>(std::strlen(s)), 1));
}

static int m_write_wstr(lua_State* L) {
    zor_qbind_bufx* b = check_bufx(L, 1);
    int rc = required(L, qbind_is_wstr(L, 2));
    if (rc != 0) return answer(L, rc);
    const zor_wchar* w = qbind_to_wstr(L, 2);
    int n = qbind_wstr_len(L, 2);
    // Host-order units: copy them through the little-endian store.
    std::vector<uint8_t> le(2 * static_cast<size_t>(n) + 2);
    for (int i = 0; i < n; ++i) qbind_store_le(le.data() + 2 * i, w[i], 2);
    return answer(L, write_text(L, b, le.data(), n, 2));
}

// Copies bytes [start, start+count) of another buffer, or of the same one. The source pointer is
// read after prepare_write, so if the source is the buffer itself, its grown storage is used.
// memmove handles that overlap.
static int m_write_bufx(lua_State* L) {
    zor_qbind_bufx* b = check_bufx(L, 1);
    if (lua_isnoneornil(L, 2)) return answer(L, QBIND_ERR_ARG_NIL);
    zor_qbind_bufx* other = check_bufx(L, 2);
    int n = other->data ? other->length : 0;
    int start = 0, count = 0;
    int rc = text_range(L, n, &start, &count);
    if (rc != 0) return answer(L, rc);
    rc = prepare_write(L, b, count);
    if (rc != 0) return answer(L, rc);
    std::memmove(b->data + b->position, other->data + start, static_cast<size_t>(count));
    advance_write(b, count);
    return answer(L, 0);
}

static int m_read_bufx(lua_State* L) {
    zor_qbind_bufx* b = check_bufx(L, 1);
    int avail = (b->data && b->position < b->length) ? b->length - b->position : 0;
    // A missing, negative or too large count takes everything from the position to length.
    int64_t n = lua_isnoneornil(L, 2) ? -1 : qbind_double_to_int64(lua_tonumber(L, 2));
    if (n < 0 || n > avail) n = avail;
    // Answers nil with code 0 when no bytes remain.
    if (n == 0) {
        lua_pushnil(L);
    } else {
        qbind_push_bytes(L, b->data + b->position, static_cast<int>(n));
        // The position moves only when the copy was made.
        if (!lua_isnil(L, -1)) b->position += static_cast<int>(n);
    }
    lua_pushinteger(L, 0);
    return 2;
}

static int m_read_biox(lua_State* L) {
    zor_qbind_bufx* b = check_bufx(L, 1);
    if (!b->data) return fail_read(L, QBIND_ERR_BIO_IMPERFACT);
    int cursor = b->position;
    // Decodes from the position up to length, never up to capacity.
    int rc = qbind_biox_read(L, b->data, b->length, &cursor);
    if (rc != 0) return fail_read(L, rc);
    b->position = cursor;
    lua_pushinteger(L, 0);
    return 2;
}

static int m_write_biox(lua_State* L) {
    zor_qbind_bufx* b = check_bufx(L, 1);
    // Makes argument 2 the top of the stack, so sizing and writing both encode it. With no
    // argument the value is nil and takes 1 byte.
    lua_settop(L, 2);
    int size = qbind_biox_size(L);
    if (size < 0) return answer(L, size);
    // Reserves the exact size first, so the writer cannot run out of room once sizing has
    // succeeded.
    if (qbind_bufx_reserve(b, size) != 0) return answer(L, QBIND_ERR_NOMEMORY);
    if (!b->data || static_cast<int64_t>(b->position) + size > b->capacity) return answer(L, QBIND_ERR_BUF_OVERFLOW);
    int cursor = b->position;
    int rc = qbind_biox_write(L, b->data, b->capacity, &cursor);
    if (rc != 0) return answer(L, rc);
    advance_write(b, cursor - b->position);
    return answer(L, 0);
}

// Removes count bytes at start by moving the tail down; the position and capacity are not changed.
// With length 10, delete(2, 3) leaves length 7, and delete(8, 5) cuts the length to 8.
static int m_delete(lua_State* L) {
    zor_qbind_bufx* b = check_bufx(L, 1);
    int64_t start = qbind_double_to_int64(lua_tonumber(L, 2));
    int64_t count = qbind_double_to_int64(lua_tonumber(L, 3));
    if (!b->data || start < 0 || count <= 0 || start >= b->length) return qbind_push_bool(L, false);
    if (start + count < b->length) {
        std::memmove(b->data + start, b->data + start + count, static_cast<size_t>(b->length - start - count));
        b->length -= static_cast<int32_t>(count);
    } else {
        b->length = static_cast<int32_t>(start);
    }
    return qbind_push_bool(L, true);
}

// Answers the capacity, not the length.
static int m_getsize(lua_State* L) { return qbind_push_sint(L, check_bufx(L, 1)->capacity); }

static int m_setsize(lua_State* L) {
    zor_qbind_bufx* b = check_bufx(L, 1);
    int64_t n = qbind_double_to_int64(lua_tonumber(L, 2));
    // Only owned, non-fixed storage that exists can be resized; the size must be between 1 and
    // INT32_MAX.
    if (!b->owned || b->fixed || !b->data || n < 1 || n > INT32_MAX) return qbind_push_bool(L, false);
    if (n == b->capacity) return qbind_push_bool(L, true);
    auto* p = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(n), 1));
    if (!p) return qbind_push_bool(L, false);
    int keep = static_cast<int>(n < b->length ? n : b->length);
    if (keep > 0) std::memcpy(p, b->data, static_cast<size_t>(keep));
    replace_storage(b, p, static_cast<int32_t>(n));
    qbind_gc_external_step(L);
    // Shrinking clips the length and the position. With length 100, setsize(50) leaves both at
    // most 50.
    if (b->length > n) b->length = static_cast<int32_t>(n);
    if (b->position > n) b->position = static_cast<int32_t>(n);
    return qbind_push_bool(L, true);
}

static int m_set_pos(lua_State* L) {
    zor_qbind_bufx* b = check_bufx(L, 1);
    int64_t n = qbind_double_to_int64(lua_tonumber(L, 2));
    // The position may range over 0..length; lua_isnumber also accepts numeric strings.
    if (!lua_isnumber(L, 2) || n < 0 || n > b->length) return qbind_push_bool(L, false);
    b->position = static_cast<int32_t>(n);
    return qbind_push_bool(L, true);
}

static int m_set_len(lua_State* L) {
    zor_qbind_bufx* b = check_bufx(L, 1);
    int64_t n = qbind_double_to_int64(lua_tonumber(L, 2));
    // The length may be set anywhere up to the capacity, which exposes whatever bytes already lie
    // there. The position is then clamped to the new length.
    if (!lua_isnumber(L, 2) || n < 0 || n > b->capacity) return qbind_push_bool(L, false);
    b->length = static_cast<int32_t>(n);
    if (b->position > b->length) b->position = b->length;
    return qbind_push_bool(L, true);
}

static int m_get_pos(lua_State* L) { return qbind_push_sint(L, check_bufx(L, 1)->position); }
static int m_get_len(lua_State* L) { return qbind_push_sint(L, check_bufx(L, 1)->length); }
static int m_get_fix(lua_State* L) { return qbind_push_bool(L, check_bufx(L, 1)->fixed != 0); }

static int m_release(lua_State* L) {
    // Frees the storage at once. The value remains an empty buffer that can no longer grow. Values
    // that are not a bufx are ignored.
    if (zor_qbind_bufx* b = qbind_to_bufx(L, 1)) free_storage(b);
    return 0;
}

static int meta_tostring(lua_State* L) {
    zor_qbind_bufx* b = check_bufx(L, 1);
    // Shows the storage address in hex, so two values over the same storage print the same
    // pointer.
    zorcstring ptr = zor_to_hex(static_cast<const void*>(b->data));
    lua_pushfstring(L, "zor.bufx{ptr:%s,len:%d}", ptr.c_str() ? ptr.c_str() : "", b->length);
    return 1;
}

// -- bufx library ----------------------------------------------------------------

static int l_new(lua_State* L) {
    // The capacity must be between 1 and INT32_MAX, otherwise the answer is nil. A true second
    // argument makes the buffer fixed, so it never grows.
    int64_t capacity = lua_isnoneornil(L, 1) ? kDefaultCapacity : qbind_double_to_int64(lua_tonumber(L, 1));
    if (capacity < 1 || capacity > INT32_MAX) return qbind_push_nil(L);
    bool fixed = lua_toboolean(L, 2) != 0;
    // The value first: making it may raise, and nothing must be held then.
    zor_qbind_bufx* b = new_bufx(L);
    auto* p = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(capacity), 1));
    // Removes the userdata that was just pushed, so that nil is the only result.
    if (!p) {
        lua_pop(L, 1);
        return qbind_push_nil(L);
    }
    replace_storage(b, p, static_cast<int32_t>(capacity));
    b->fixed = fixed ? 1 : 0;
    qbind_gc_external_step(L);
    return 1;
}

static int l_static(lua_State* L) {
    // Every call makes a new value over the shared block. The block is not owned, so it is never
    // freed or counted. Its length starts at 0, so bytes that other static buffers wrote stay
    // outside it until set_len.
    zor_qbind_bufx* b = new_bufx(L);
    b->data = scratch().block;
    b->capacity = kStaticSize;
    b->fixed = 1;
    return 1;
}

static int l_equaldata(lua_State* L) {
    zor_qbind_bufx* a = qbind_to_bufx(L, 1);
    zor_qbind_bufx* b = qbind_to_bufx(L, 2);
    // Exactly two arguments are required, and both must be buffers.
    if (lua_gettop(L) != 2 || !a || !b) return qbind_push_bool(L, false);
    // The same value, or the same storage with the same length, is equal; this includes two
    // released buffers, whose storage is null and whose length is 0.
    if (a == b || (a->data == b->data && a->length == b->length)) return qbind_push_bool(L, true);
    if (a->length != b->length || !a->data || !b->data) return qbind_push_bool(L, false);
    return qbind_push_bool(L, std::memcmp(a->data, b->data, static_cast<size_t>(a->length)) == 0);
}

static int l_base64_encode(lua_State* L) {
    zor_qbind_bufx* b = check_bufx(L, 1);
    // Encodes only the bytes up to length; a released buffer encodes as the empty string.
    zorcstring text = zor_base64_encode(b->data, b->data ? b->length : 0);
    lua_pushlstring(L, text.get_data() ? text.get_data() : "", static_cast<size_t>(text.get_length()));
    return 1;
}

static int l_base64_decode(lua_State* L) {
    zorcstring text = qbind_read_cstring(L, 1);
    // Empty text, or text that decodes to nothing, answers nil. Any other result is a new fixed
    // buffer that owns a copy.
    if (text.get_length() <= 0) return qbind_push_nil(L);
    zor_buffer out = zor_base64_decode(text.get_data(), text.get_length());
    if (out.is_empty()) return qbind_push_nil(L);
    return qbind_push_bytes(L, out.get_data(), out.get_size());
}

static int l_biox_len(lua_State* L) {
    if (lua_gettop(L) != 1) luaL_error(L, "biox.len accept 1 parameter!");
    // Answers the encoded size of its single argument, or a negative code.
    return qbind_push_sint(L, qbind_biox_size(L));
}

static const luaL_Reg bufx_functions[] = {
    {"new", l_new}, {"static", l_static}, {"free", m_release}, {"release", m_release},
    {"equaldata", l_equaldata}, {"base64_encode", l_base64_encode}, {"base64_decode", l_base64_decode},
    {nullptr, nullptr}};

// Installed as the class's "__index", so `b:read_sint()` finds these functions.
static const luaL_Reg bufx_methods[] = {
    {"read_sint", read_integer<4, true>}, {"read_uint", read_integer<4, false>}, {"read_bool", m_read_bool},
    {"read_long", read_eight<false>}, {"read_time", read_eight<true>}, {"read_sbyte", read_integer<1, true>},
    {"read_ubyte", read_integer<1, false>}, {"read_sshort", read_integer<2, true>},
    {"read_ushort", read_integer<2, false>}, {"write_sint", write_integer<4>}, {"write_uint", write_integer<4>},
    {"write_bool", m_write_bool}, {"write_long", m_write_long}, {"write_time", m_write_time},
    {"write_sbyte", write_integer<1>}, {"write_ubyte", write_integer<1>}, {"write_sshort", write_integer<2>},
    {"write_ushort", write_integer<2>}, {"read_cstr", m_read_cstr}, {"read_wstr", m_read_wstr},
    {"write_cstr", m_write_cstr}, {"write_wstr", m_write_wstr}, {"write_bufx", m_write_bufx},
    {"read_bufx", m_read_bufx}, {"read_biox", m_read_biox}, {"write_biox", m_write_biox},
    {"delete", m_delete}, {"getsize", m_getsize}, {"setsize", m_setsize}, {"set_pos", m_set_pos},
    {"set_len", m_set_len}, {"get_pos", m_get_pos}, {"get_len", m_get_len}, {"get_fix", m_get_fix},
    {"release", m_release}, {nullptr, nullptr}};

// Published as globals, so scripts can compare answers with the names instead of the numbers.
static const struct {
    const char* name;
    int value;
} kErrors[] = {
    {"QBIND_ERR_NONE", QBIND_ERR_NONE}, {"QBIND_ERR_NOTFOUND", QBIND_ERR_NOTFOUND},
    {"QBIND_ERR_NOMEMORY", QBIND_ERR_NOMEMORY}, {"QBIND_ERR_NOTSUPPORT", QBIND_ERR_NOTSUPPORT},
    {"QBIND_ERR_ARG_TYPE", QBIND_ERR_ARG_TYPE}, {"QBIND_ERR_ARG_OUTSIDE", QBIND_ERR_ARG_OUTSIDE},
    {"QBIND_ERR_ARG_NIL", QBIND_ERR_ARG_NIL}, {"QBIND_ERR_BUF_OVERFLOW", QBIND_ERR_BUF_OVERFLOW},
    {"QBIND_ERR_NOT_XSTR_END", QBIND_ERR_NOT_XSTR_END}, {"QBIND_ERR_BUF_READ_OUT", QBIND_ERR_BUF_READ_OUT},
    {"QBIND_ERR_BIO_TYPE_OUT", QBIND_ERR_BIO_TYPE_OUT}, {"QBIND_ERR_BIO_IMPERFACT", QBIND_ERR_BIO_IMPERFACT},
};

static int meta_gc(lua_State* L) {
    // Static buffers are not owned, so collecting one leaves the shared block untouched.
    if (zor_qbind_bufx* b = qbind_to_bufx(L, 1)) free_storage(b);
    return 0;
}

int qbind_open_bufx(lua_State* L) {
    static const luaL_Reg metamethods[] = {{"__gc", meta_gc}, {"__tostring", meta_tostring}, {nullptr, nullptr}};
    // A value class has no keys or hooks, only these methods and metamethods. QBIND_CLASS_UNTYPED
    // makes qbind_type_name answer "unknown" for buffers.
    static const zor_qbind_class bufx_class = {
        .name = kBufx,
        .methods = bufx_methods,
        .metamethods = metamethods,
        .flags = QBIND_CLASS_VALUE | QBIND_CLASS_UNTYPED,
    };
    // Creates the global "bufx" table of library functions. The class registration that follows
    // gives new_bufx its metatable.
    qbind_register_library(L, "bufx", bufx_functions, 0);
    qbind_register_class(L, &bufx_class);
    for (const auto& e : kErrors) qbind_set_global_sint(L, e.name, e.value);
    qbind_add_close_hook(L, clear_scratch, nullptr);
    return 0;
}

int qbind_open_biox(lua_State* L) {
    static const luaL_Reg biox_functions[] = {{"len", l_biox_len}, {nullptr, nullptr}};
    // Creates the global "biox" table; its only function is len.
    qbind_register_library(L, "biox", biox_functions, 0);
    return 0;
}
