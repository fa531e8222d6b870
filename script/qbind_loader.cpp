#include "script/qbind_loader.h"

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lauxlib.h"

#include "engine/core/zor_file.h"
#include "engine/core/zor_file_path.h"
#include "engine/core/zor_gzip.h"
#include "script/lua/lua_host.h"
#include "engine/core/zor_state.h"
#include "script/qbind_base.h"
#include "script/qbind_bufx.h"
#include "script/qbind_convert.h"
#include "script/qbind_host.h"
#include "script/qbind_string.h"

static qbind_error_hook g_error_hook = nullptr;

void qbind_set_error_hook(qbind_error_hook hook) { g_error_hook = hook; }
qbind_error_hook qbind_get_error_hook() { return g_error_hook; }

bool qbind_is_container(const uint8_t* data, int32_t length) {
    if (!data || length < 6 || std::memcmp(data, "ZOR\0", 4) != 0) return false;
    int major = data[4], minor = data[5];
    return (major == 1 && minor == 1) || (major == 5 && (minor == 1 || minor == 2));
}

int qbind_decode_container_status(const uint8_t* data, int32_t length, zor_buffer& out) {
    out = zor_buffer();
    if (!qbind_is_container(data, length) || length < QBIND_CONTAINER_HEADER) return LUA_ERRSYNTAX;
    bool scrambled = data[6] == 1;
    bool compressed = data[7] == 1;
    int32_t output = static_cast<int32_t>(static_cast<uint32_t>(qbind_load_le(data + 8, 4)));
    int32_t stored = static_cast<int32_t>(static_cast<uint32_t>(qbind_load_le(data + 36, 4)));
    const uint8_t* key = data + 28;
    if (stored < 0 || output < 0 || stored > length - QBIND_CONTAINER_HEADER) return LUA_ERRSYNTAX;
    if (output == 0) {
        out = zor_buffer("", 0);
        return 0;
    }
    // A deflate stream expands at most about 1032 to 1; anything that claims
    // more cannot be sound, and nothing above the cap is allocated.
    if (output > QBIND_CONTAINER_MAX_OUTPUT) return LUA_ERRSYNTAX;
    if (compressed ? static_cast<int64_t>(output) > static_cast<int64_t>(stored) * 1032 + 64 : output > stored) {
        return LUA_ERRSYNTAX;
    }
    std::vector<uint8_t> payload(data + QBIND_CONTAINER_HEADER, data + QBIND_CONTAINER_HEADER + stored);
    if (scrambled) {
        for (int32_t i = 0; i < stored; ++i) payload[i] ^= key[i % 8];
    }
    auto* block = static_cast<uint8_t*>(zor_mem_alloc(static_cast<uint32_t>(output)));
    if (!block) return LUA_ERRMEM;
    if (compressed) {
        if (zor_gzip_decompress(payload.data(), stored, block, output) != output) {
            zor_mem_free(block);
            return LUA_ERRSYNTAX;
        }
    } else {
        std::memcpy(block, payload.data(), static_cast<size_t>(output));
    }
    out = zor_buffer(block, output, ZOR_BUFFER_HOLD);
    return out.is_null() ? LUA_ERRMEM : 0;
}

zor_buffer qbind_decode_container(const uint8_t* data, int32_t length) {
    zor_buffer out;
    if (qbind_decode_container_status(data, length, out) != 0) return zor_buffer();
    return out;
}

zorcstring qbind_error_text(lua_State* L, const zorcstringref& chunk, int status) {
    if (status == 0) return zorcstring();
    const char* part;
    switch (status) {
        case LUA_YIELD: part = "] running yield!"; break;
        case LUA_ERRRUN: part = "] running error!"; break;
        case LUA_ERRSYNTAX: part = "] script syntax error"; break;
        case LUA_ERRMEM: part = "] memory alloc error!"; break;
        case LUA_ERRERR: part = "] error handler error"; break;
        default: part = "] unknown error"; break;
    }
    zorcstringbuffer text;
    text.append("[qbind]lua script [");
    text.append(chunk);
    text.append(part);
    text.append("\r\n");
    int t = lua_type(L, -1);
    if (t == LUA_TSTRING || t == LUA_TNUMBER) {
        size_t length = 0;
        const char* message = lua_tolstring(L, -1, &length);
        text.append(message, static_cast<int>(length));
    }
    return zorcstring(text);
}

void qbind_report_error(lua_State* L, const zorcstringref& chunk, int status) {
    if (status == 0 || !g_error_hook) return;
    zorcstring message = qbind_error_text(L, chunk, status);
    g_error_hook(L, chunk, status, message);
}

qbind_chunk_origin qbind_origin_of_path(const zorcstringref& path) {
    std::string canonical;
    if (path.get_data() && zor_file_normalize(path.get_data(), size_t(path.get_length()), canonical) &&
        zor_file_is_readonly(canonical))
        return QBIND_CHUNK_SHIPPED;
    return QBIND_CHUNK_WRITABLE;
}

namespace {
struct chunk_bytes {
    const char* data;
    size_t length;
};
// Hands Lua the whole chunk at once.
const char* read_chunk(lua_State*, void* context, size_t* size) {
    auto* bytes = static_cast<chunk_bytes*>(context);
    *size = bytes->length;
    bytes->length = 0;
    return *size ? bytes->data : nullptr;
}
}  // namespace

int qbind_load_buffer(lua_State* L, const zorcstring& chunk, const zor_buffer& buffer,
                      qbind_chunk_origin origin) {
    if (!L) return LUA_ERRERR;
    const char* name = chunk.c_str() ? chunk.c_str() : "";
    if (buffer.is_empty()) {
        lua_pushfstring(L, "%s: nothing to load", name);
        return LUA_ERRSYNTAX;
    }
    const uint8_t* data = buffer.get_data();
    int32_t length = buffer.get_size();
    zor_buffer decoded;
    if (qbind_is_container(data, length)) {
        int status = qbind_decode_container_status(data, length, decoded);
        if (status != 0) {
            lua_pushfstring(L, "%s: damaged script container", name);
            qbind_report_error(L, chunk, status);
            return status;
        }
        data = decoded.get_data();
        length = decoded.get_size();
    }
    if (origin != QBIND_CHUNK_SHIPPED && length > 0 && data[0] == LUA_SIGNATURE[0]) {
        lua_pushfstring(L, "%s: compiled chunks are only loaded from /resource/", name);
        qbind_report_error(L, chunk, LUA_ERRSYNTAX);
        return LUA_ERRSYNTAX;
    }
    // "@" marks the name as the chunk's file: Lua's messages and tracebacks
    // then read "/resource/init/init.ios:4:", not [string "..."]:4:.
    std::string source = "@";
    source += name;
    chunk_bytes bytes{reinterpret_cast<const char*>(data), static_cast<size_t>(length)};
    int status = origin == QBIND_CHUNK_SHIPPED
                     ? lua_loadcompiled(L, bytes.data, bytes.length, source.c_str())
                     : lua_load(L, read_chunk, &bytes, source.c_str());
    if (status != 0) qbind_report_error(L, chunk, status);
    return status;
}

static int locate_error(lua_State* L);

bool qbind_run_buffer(lua_State* L, const zorcstring& chunk, const zor_buffer& buffer,
                      qbind_chunk_origin origin, bool* loaded) {
    if (loaded) *loaded = false;
    if (!L || buffer.is_empty()) return false;
    if (qbind_load_buffer(L, chunk, buffer, origin) != 0) return false;
    if (loaded) *loaded = true;
    return qbind_call(L, 0, 0, locate_error) == 0;
}

int qbind_call(lua_State* L, int nargs, int nresults, lua_CFunction handler) {
    if (!handler) return lua_pcall(L, nargs, nresults, 0);
    int base = lua_gettop(L) - nargs;
    lua_pushcfunction(L, handler);
    lua_insert(L, base);
    int status = lua_pcall(L, nargs, nresults, base);
    lua_remove(L, base);
    return status;
}

// The loader's state (below): the chunk the last failing script call raised in.
static constexpr int k_chunk_size = 256;
static char* loader_chunk();

// Appends the stack from `level` on to the message on top, in the form of
// Lua's debug.traceback (written here so that a script that replaces the
// debug library cannot change what the engine reports).
static void append_traceback(lua_State* L, int level) {
    const int first_part = 12, last_part = 10;
    lua_pushliteral(L, "\nstack traceback:");
    lua_concat(L, 2);
    lua_Debug ar;
    bool skipped = false;
    while (lua_getstack(L, level++, &ar)) {
        if (level > first_part && !skipped) {
            // Deep stacks: the first levels and the last ones.
            if (!lua_getstack(L, level + last_part, &ar)) {
                --level;
            } else {
                lua_pushliteral(L, "\n\t...");
                lua_concat(L, 2);
                while (lua_getstack(L, level + last_part, &ar)) ++level;
            }
            skipped = true;
            continue;
        }
        if (!lua_getinfo(L, "Snl", &ar)) continue;
        lua_pushfstring(L, "\n\t%s:", ar.short_src);
        if (ar.currentline > 0) lua_pushfstring(L, "%d:", ar.currentline);
        else lua_pushliteral(L, "");
        if (*ar.namewhat != '\0') lua_pushfstring(L, " in function '%s'", ar.name);
        else if (*ar.what == 'm') lua_pushliteral(L, " in main chunk");
        else if (*ar.what == 'C' || *ar.what == 't') lua_pushliteral(L, " ?");
        else lua_pushfstring(L, " in function <%s:%d>", ar.short_src, ar.linedefined);
        lua_concat(L, 4);
    }
}

// The error handler of qbind_call_script: the innermost Lua function on the
// stack is where the error was raised; the message gets that position in
// front and the stack's traceback after it.
static int locate_error(lua_State* L) {
    char* const error_chunk = loader_chunk();
    std::snprintf(error_chunk, k_chunk_size, "%s", "?");
    if (!lua_isstring(L, 1)) {
        lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
        lua_replace(L, 1);
    }
    lua_Debug ar;
    for (int level = 1; lua_getstack(L, level, &ar); ++level) {
        if (!lua_getinfo(L, "Sl", &ar) || ar.currentline <= 0) continue;
        const char* source = ar.source ? ar.source : "?";
        if (*source == '@' || *source == '=') ++source;
        std::snprintf(error_chunk, k_chunk_size, "%s", source);
        // Lua puts "chunk:line:" in front of errors raised by error() and by
        // the VM; a message without it gets it here.
        luaL_where(L, level);
        size_t where_length = 0, length = 0;
        const char* where = lua_tolstring(L, -1, &where_length);
        const char* message = lua_tolstring(L, 1, &length);
        if (length >= where_length && std::memcmp(message, where, where_length) == 0) {
            lua_pop(L, 1);
        } else {
            lua_pushvalue(L, 1);
            lua_concat(L, 2);
            lua_replace(L, 1);
        }
        break;
    }
    lua_settop(L, 1);
    append_traceback(L, 1);
    return 1;
}

// A C function the engine pushes on every callback, registered once per
// state and kept in the registry's array part: a callback made every frame
// allocates nothing for it and finds it by index. The index of the last state
// used is remembered and checked before use.
struct cached_function {
    lua_CFunction fn;
    global_State* state;
    int ref;
};

// Finds or makes the registry entry of the function (light userdata of the
// function -> its index). Run protected: it allocates.
static int register_cached(lua_State* L) {
    auto* cache = static_cast<cached_function*>(lua_touserdata(L, 1));
    lua_pushlightuserdata(L, reinterpret_cast<void*>(cache->fn));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_isnumber(L, -1)) {
        lua_pop(L, 1);
        lua_pushcfunction(L, cache->fn);
        lua_pushinteger(L, luaL_ref(L, LUA_REGISTRYINDEX));
        lua_pushlightuserdata(L, reinterpret_cast<void*>(cache->fn));
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    cache->ref = static_cast<int>(lua_tointeger(L, -1));
    cache->state = qbind_global_state(L);
    return 0;
}

// Pushes the function and answers 0, or answers the status of a failed
// registration with its message pushed instead. Raises nothing.
static int push_cached(lua_State* L, cached_function& cache) {
    if (cache.state == qbind_global_state(L)) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, cache.ref);
        if (lua_tocfunction(L, -1) == cache.fn) return 0;
        lua_pop(L, 1);
    }
    if (int status = lua_cpcall(L, register_cached, &cache)) return status;
    lua_rawgeti(L, LUA_REGISTRYINDEX, cache.ref);
    return 0;
}

static int run_protected_body(lua_State* L);

// What the loader keeps between calls: where the last failing script call
// raised its error, noted by its handler while the raising function is still
// on the stack (main thread only), and the registry entries of the functions
// pushed on every call. A state's close puts it back as new.
struct loader_state {
    char error_chunk[k_chunk_size] = {};
    cached_function error_handler{locate_error, nullptr, LUA_NOREF};
    cached_function trampoline{run_protected_body, nullptr, LUA_NOREF};
};

static loader_state& loader() {
    static loader_state* s = new loader_state();
    return *s;
}

static char* loader_chunk() { return loader().error_chunk; }

static void close_loader(lua_State*, void*) { zor_state_renew(loader()); }

static void report_script_failure(lua_State* L, int status) {
    char* const error_chunk = loader_chunk();
    if (status != LUA_ERRRUN) std::snprintf(error_chunk, k_chunk_size, "%s", "?");
    qbind_report_error(L, zorcstringref(error_chunk), status);
}

int qbind_call_script(lua_State* L, int nargs, int nresults) {
    int base = lua_gettop(L) - nargs;
    if (int status = push_cached(L, loader().error_handler)) {
        lua_replace(L, base);
        lua_settop(L, base);
        report_script_failure(L, status);
        return status;
    }
    lua_insert(L, base);
    int status = lua_pcall(L, nargs, nresults, base);
    lua_remove(L, base);
    if (status != 0) report_script_failure(L, status);
    return status;
}

namespace {

struct protected_body {
    void (*body)(lua_State*, void*);
    void* context;
};

}  // namespace

static int run_protected_body(lua_State* L) {
    const auto* run = static_cast<const protected_body*>(lua_touserdata(L, 1));
    lua_pop(L, 1);
    run->body(L, run->context);
    return 0;
}

int qbind_call_protected(lua_State* L, void (*body)(lua_State*, void*), void* context) {
    const int top = lua_gettop(L);
    // Nothing below raises: both functions come from the registry (made in a
    // protected call the first time), and a light userdata allocates nothing.
    protected_body run{body, context};
    int status = push_cached(L, loader().error_handler);
    if (status == 0) status = push_cached(L, loader().trampoline);
    if (status == 0) {
        lua_pushlightuserdata(L, &run);
        status = lua_pcall(L, 1, 0, top + 1);
    }
    if (status != 0) report_script_failure(L, status);
    lua_settop(L, top);
    return status;
}

// -- the qbind library ------------------------------------------------------------

// Runs a buffer for a script function: answers one boolean, nothing else left.
static int run_for_script(lua_State* L, const zorcstring& chunk, const zor_buffer& buffer,
                          qbind_chunk_origin origin) {
    int top = lua_gettop(L);
    bool ok = qbind_run_buffer(L, chunk, buffer, origin);
    lua_settop(L, top);
    return qbind_push_bool(L, ok);
}

static int l_load_pack(lua_State* L) {
    zorcstring pack = qbind_read_cstring(L, 1);
    zorcstring entry = qbind_read_cstring(L, 2);
    if (pack.get_length() <= 0 || entry.get_length() <= 0) return qbind_push_bool(L, false);
    zor_buffer data;
    bool shipped = false;
    if (zor_pack_load_file(pack, entry, data, &shipped) <= 0 || data.is_empty()) return qbind_push_bool(L, false);
    return run_for_script(L, zorcstring("pack://", pack, "/", entry), data,
                          shipped ? QBIND_CHUNK_SHIPPED : QBIND_CHUNK_WRITABLE);
}

static int l_load_file(lua_State* L) {
    zorcstring path = qbind_read_cstring(L, 1);
    if (path.get_length() <= 0) {
        qbind_warn_refused(L, "qbind.load_file", qbind_type_reason(L, 1, "a path"));
        return qbind_push_bool(L, false);
    }
    if (!zor_file_exists(path)) {
        qbind_warn_refused(L, "qbind.load_file", qbind_file_reason(path));
        return qbind_push_bool(L, false);
    }
    zor_buffer data;
    if (zor_file_load(path, data) < 1 || data.is_empty()) return qbind_push_bool(L, false);
    // The game's host runs it as it runs the start script, so an error is
    // reported and counted as the start script's is.
    if (zor_qbind* host = zor_qbind::of_state(L)) return qbind_push_bool(L, host->run_file(L, path, data) == 1);
    return run_for_script(L, path, data, qbind_origin_of_path(path));
}

// An integer argument where nil means 0: false for any other type.
static bool optional_integer(lua_State* L, int index, int64_t* out) {
    if (lua_isnil(L, index)) {
        *out = 0;
        return true;
    }
    if (lua_type(L, index) != LUA_TNUMBER) return false;
    *out = qbind_double_to_int64(lua_tonumber(L, index));
    return true;
}

static int l_load_data(lua_State* L) {
    int n = lua_gettop(L);
    if (n == 0) return 0;
    zor_qbind_bufx* b = qbind_to_bufx(L, 1);
    if (!b || !b->data || b->length <= 0) return qbind_push_bool(L, false);
    zor_buffer whole(b->data, b->length, ZOR_BUFFER_REFX);
    if (n == 1) return run_for_script(L, "none", whole, QBIND_CHUNK_WRITABLE);
    if (n == 2) {
        if (!qbind_is_string(L, 2)) return qbind_push_bool(L, false);
        return run_for_script(L, qbind_read_cstring(L, 2), whole, QBIND_CHUNK_WRITABLE);
    }
    if (n != 4) return qbind_push_bool(L, false);
    int64_t offset = 0, count = 0;
    if (!optional_integer(L, 2, &offset) || !optional_integer(L, 3, &count)) return qbind_push_bool(L, false);
    zorcstring name("none");
    if (qbind_is_string(L, 4)) name = qbind_read_cstring(L, 4);
    else if (!lua_isnil(L, 4)) return qbind_push_bool(L, false);
    if (offset < 0) offset = 0;
    if (offset >= b->length) return qbind_push_bool(L, false);
    if (count < 0 || count > b->length - offset) count = b->length - offset;
    if (count == 0) return qbind_push_bool(L, false);
    zor_buffer piece(b->data + offset, static_cast<int32_t>(count), ZOR_BUFFER_COPY);
    if (piece.is_empty()) return qbind_push_bool(L, false);
    return run_for_script(L, name, piece, QBIND_CHUNK_WRITABLE);
}

int qbind_open_loader(lua_State* L) {
    static const luaL_Reg functions[] = {
        {"load_pack", l_load_pack}, {"load_data", l_load_data}, {"load_file", l_load_file}, {nullptr, nullptr}};
    qbind_register_library(L, "qbind", functions, 0);
    qbind_add_close_hook(L, close_loader, nullptr);
    return 0;
}
