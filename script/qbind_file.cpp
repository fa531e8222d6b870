/*
 * Binds two script libraries as thin wrappers over the zor_file_* and zor_pack_* calls: `file` for
 * plain files and folders, and `pack` for files inside packs. Each function reads its text
 * arguments with text_arg, refuses empty names before calling down, and turns the return code into
 * nil, a boolean, a number, bytes or a table of names. Data to save comes from a "zor.bufx"
 * argument that bufx_arg wraps by reference, and push_loaded pushes loaded data as bytes.
 * qbind_open_file and qbind_open_pack each register one library.
 */
#include "script/qbind_file.h"

#include <string>

#include "engine/core/zor_buffer.h"
#include "engine/core/zor_file.h"
#include "script/qbind_base.h"
#include "script/qbind_bufx.h"
#include "script/qbind_string.h"
#include "script/qbind_values.h"

namespace {

// These are non-owning views, so the string must outlive every use; here each path lives until its
// function returns.
zorcstringref view(const zorcstring& s) { return zorcstringref(s.get_data(), s.get_length()); }
zorcstringref view(const std::string& s) { return zorcstringref(s.data(), static_cast<int>(s.size())); }

// The text argument with every byte it holds, empty when absent or without a
// text form. A Lua string is taken whole, so a name with a NUL inside reaches
// the file layer as it is and is refused there instead of being cut short.
std::string text_arg(lua_State* L, int index) {
    // A missing argument gives an empty string, which every caller treats as a refusal.
    if (index > lua_gettop(L)) return std::string();
    int t = lua_type(L, index);
    if (t == LUA_TSTRING || t == LUA_TNUMBER) {
        size_t n = 0;
        // lua_tolstring turns a number argument into its string form in place on the stack, so 12
        // becomes "12".
        const char* s = lua_tolstring(L, index, &n);
        return std::string(s, n);
    }
    // Any other value goes through qbind_read_cstring.
    zorcstring text = qbind_read_cstring(L, index);
    return std::string(text.get_data() ? text.get_data() : "", static_cast<size_t>(text.get_length()));
}

// The bytes of a "zor.bufx" argument as a reference, or the null handle.
zor_buffer bufx_arg(lua_State* L, int index) {
    zor_qbind_bufx* b = qbind_to_bufx(L, index);
    // A missing bufx, null data or a nonpositive length all give an empty buffer, which every save
    // function refuses.
    if (!b || !b->data || b->length <= 0) return zor_buffer();
    // The buffer refers to the bufx bytes, so it is valid only while that argument stays on the
    // stack, which means for the current call.
    return zor_buffer(b->data, b->length, ZOR_BUFFER_REFX);
}

int push_loaded(lua_State* L, int rc, const zor_buffer& data) {
    // A nonpositive code and zero bytes both read as nil, so an empty file loads as nil, just like
    // a missing one.
    if (rc <= 0 || data.get_size() <= 0) return qbind_push_nil(L);
    return qbind_push_bytes(L, data.get_data(), data.get_size());
}

int push_names(lua_State* L, const zor_array<zor_file_info>& entries) {
    // Names are stored from index 1, in the order the lister returned them.
    lua_createtable(L, entries.get_count(), 0);
    for (int i = 0; i < entries.get_count(); ++i) {
        qbind_push_cstrref(L, view(entries[i].name));
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

// -- file ------------------------------------------------------------------

int f_list_file(lua_State* L) {
    std::string path = text_arg(L, 1), pattern = text_arg(L, 2);
    if (path.empty()) return qbind_push_nil(L);
    // Flags default to 1 when the third argument is not a number.
    int flags = lua_type(L, 3) == LUA_TNUMBER ? qbind_to_sint(L, 3) : 1;
    zor_array<zor_file_info> entries;
    // A negative answer from the lister gives nil, while zero entries give an empty table.
    if (zor_file_list(view(path), view(pattern), flags, entries) < 0) return qbind_push_nil(L);
    return push_names(L, entries);
}

int f_load_file(lua_State* L) {
    std::string path = text_arg(L, 1);
    if (path.empty()) return qbind_push_nil(L);
    zor_buffer data;
    return push_loaded(L, zor_file_load(view(path), data), data);
}

int f_save_file(lua_State* L) {
    std::string path = text_arg(L, 1);
    if (path.empty()) return qbind_push_bool(L, false);
    zor_buffer data = bufx_arg(L, 2);
    if (data.is_empty()) return qbind_push_bool(L, false);
    // True only when the whole buffer was written; writing 10 of 12 bytes answers false.
    return qbind_push_bool(L, zor_file_save(view(path), data) == data.get_size());
}

int f_status_file(lua_State* L) {
    std::string path = text_arg(L, 1);
    zor_file_stat st;
    // An empty path or any nonzero status answer reads as nil.
    if (path.empty() || zor_file_status(view(path), st) != 0) return qbind_push_nil(L);
    lua_createtable(L, 0, 15);
    qbind_set_field_sint(L, -1, "dev", st.dev);
    qbind_push_long(L, static_cast<int64_t>(st.ino));  // unsigned 64 bits, carried as their pattern
    lua_setfield(L, -2, "ino");
    qbind_set_field_sint(L, -1, "mode", st.mode);
    qbind_set_field_uint(L, -1, "uid", st.uid);
    qbind_set_field_uint(L, -1, "gid", st.gid);
    qbind_set_field_sint(L, -1, "rdev", st.rdev);
    qbind_set_field_sint(L, -1, "atime", st.atime);
    qbind_set_field_sint(L, -1, "atimensec", st.atimensec);
    qbind_set_field_sint(L, -1, "mtime", st.mtime);
    qbind_set_field_sint(L, -1, "mtimensec", st.mtimensec);
    qbind_set_field_sint(L, -1, "ctime", st.ctime);
    qbind_set_field_sint(L, -1, "ctimensec", st.ctimensec);
    // size goes through push_long, as ino does, so that all 64 bits are kept.
    qbind_push_long(L, st.size);
    lua_setfield(L, -2, "size");
    qbind_set_field_uint(L, -1, "flags", st.flags);
    qbind_set_field_uint(L, -1, "gen", st.gen);
    return 1;
}

int f_delete_file(lua_State* L) {
    std::string path = text_arg(L, 1);
    // Only an answer of exactly 1 counts as success; the folder and pack operations below follow
    // the same rule.
    return qbind_push_bool(L, !path.empty() && zor_file_delete(view(path)) == 1);
}

int f_exists_file(lua_State* L) {
    std::string path = text_arg(L, 1);
    return qbind_push_bool(L, !path.empty() && zor_file_exists(view(path)));
}

int f_length_file(lua_State* L) {
    std::string path = text_arg(L, 1);
    int64_t n = path.empty() ? -1 : zor_file_length(view(path));
    // Zero-length and missing files both read as nil, while a 5-byte file reads 5.
    return n > 0 ? qbind_push_number(L, static_cast<double>(n)) : qbind_push_nil(L);
}

int f_create_folder(lua_State* L) {
    std::string path = text_arg(L, 1);
    return qbind_push_bool(L, !path.empty() && zor_file_create_folder(view(path)) == 1);
}

int f_remove_folder(lua_State* L) {
    std::string path = text_arg(L, 1);
    return qbind_push_bool(L, !path.empty() && zor_file_remove_folder(view(path)) == 1);
}

int f_exists_folder(lua_State* L) {
    std::string path = text_arg(L, 1);
    return qbind_push_bool(L, !path.empty() && zor_file_exists_folder(view(path)));
}

int f_need_expand(lua_State* L) {
    zor_array<zorcstring> names;
    if (zor_file_need_expand(names) != 0) return qbind_push_nil(L);
    lua_createtable(L, names.get_count(), 0);
    for (int i = 0; i < names.get_count(); ++i) {
        qbind_push_cstrref(L, view(names[i]));
        // Names run from key 0 to count-1, so a walk over them must start at 0; ipairs begins at 1
        // and would skip the first name.
        lua_rawseti(L, -2, i);  // from 0
    }
    return 1;
}

int f_expand_file(lua_State* L) {
    std::string path = text_arg(L, 1);
    // An empty path answers -1 without calling zor_file_expand; otherwise the code from
    // zor_file_expand is passed through.
    if (path.empty()) return qbind_push_sint(L, -1);
    return qbind_push_sint(L, zor_file_expand(view(path)));
}

// -- pack ------------------------------------------------------------------

int p_list_file(lua_State* L) {
    std::string pack = text_arg(L, 1), pattern = text_arg(L, 2);
    // The pack must exist before it is listed, so a missing pack reads nil.
    if (pack.empty() || !zor_pack_exists(view(pack))) return qbind_push_nil(L);
    zor_array<zor_file_info> entries;
    if (zor_pack_list_file(view(pack), view(pattern), entries) < 0) return qbind_push_nil(L);
    return push_names(L, entries);
}

int p_load_file(lua_State* L) {
    std::string pack = text_arg(L, 1), name = text_arg(L, 2);
    if (pack.empty() || name.empty()) return qbind_push_nil(L);
    zor_buffer data;
    return push_loaded(L, zor_pack_load_file(view(pack), view(name), data), data);
}

int p_save_file(lua_State* L) {
    std::string pack = text_arg(L, 1), name = text_arg(L, 2);
    zor_buffer data = bufx_arg(L, 3);
    // Any missing part answers false before the pack is touched.
    if (pack.empty() || name.empty() || data.is_empty()) return qbind_push_bool(L, false);
    return qbind_push_bool(L, zor_pack_save_file(view(pack), view(name), data) == data.get_size());
}

int p_delete_file(lua_State* L) {
    std::string pack = text_arg(L, 1), name = text_arg(L, 2);
    if (pack.empty() || name.empty()) return qbind_push_bool(L, false);
    return qbind_push_bool(L, zor_pack_delete_file(view(pack), view(name)) == 1);
}

int p_length_file(lua_State* L) {
    std::string pack = text_arg(L, 1), name = text_arg(L, 2);
    // Unlike file.length_file, a missing name or an empty file answers 0 here instead of nil.
    if (pack.empty() || name.empty()) return qbind_push_sint(L, 0);
    int64_t n = zor_pack_length_file(view(pack), view(name));
    return qbind_push_number(L, n > 0 ? static_cast<double>(n) : 0.0);
}

int p_exists_file(lua_State* L) {
    std::string pack = text_arg(L, 1), name = text_arg(L, 2);
    if (pack.empty() || name.empty()) return qbind_push_bool(L, false);
    return qbind_push_bool(L, zor_pack_exists_file(view(pack), view(name)));
}

int p_cleans_pack(lua_State* L) {
    std::string pack = text_arg(L, 1);
    return qbind_push_bool(L, !pack.empty() && zor_pack_cleans(view(pack)) == 1);
}

int p_create_pack(lua_State* L) {
    std::string pack = text_arg(L, 1);
    return qbind_push_bool(L, !pack.empty() && zor_pack_create(view(pack)) == 1);
}

int p_delete_pack(lua_State* L) {
    std::string pack = text_arg(L, 1);
    return qbind_push_bool(L, !pack.empty() && zor_pack_delete(view(pack)) == 1);
}

int p_exists_pack(lua_State* L) {
    std::string pack = text_arg(L, 1);
    return qbind_push_bool(L, !pack.empty() && zor_pack_exists(view(pack)));
}

// Both tables end with a null row, and names that appear in both map to different functions in
// each library.
const luaL_Reg k_file[] = {
    {"list_file", f_list_file},         {"load_file", f_load_file},       {"save_file", f_save_file},
    {"status_file", f_status_file},     {"delete_file", f_delete_file},   {"exists_file", f_exists_file},
    {"length_file", f_length_file},     {"create_folder", f_create_folder}, {"remove_folder", f_remove_folder},
    {"exists_folder", f_exists_folder}, {"need_expand", f_need_expand},   {"expand_file", f_expand_file},
    {nullptr, nullptr},
};

const luaL_Reg k_pack[] = {
    {"list_file", p_list_file},     {"load_file", p_load_file},     {"save_file", p_save_file},
    {"delete_file", p_delete_file}, {"length_file", p_length_file}, {"exists_file", p_exists_file},
    {"cleans_pack", p_cleans_pack}, {"create_pack", p_create_pack}, {"delete_pack", p_delete_pack},
    {"exists_pack", p_exists_pack}, {nullptr, nullptr},
};

}  // namespace

int qbind_open_file(lua_State* L) {
    qbind_register_library(L, "file", k_file, 0);
    return 0;
}

int qbind_open_pack(lua_State* L) {
    qbind_register_library(L, "pack", k_pack, 0);
    return 0;
}
