/*
 * Implements two text libraries around a wide-string userdata: `cstr` works on Lua byte strings
 * and `wstr` on "zor.wstr" values. A wide value is one block: a 4-byte count, then that many
 * 2-byte units, then one zero unit. Reading a value goes through wide_payload, which checks the
 * class and that the count fits the block. Conversions between text kinds go through read_text_as,
 * and every new wide value is built by qbind_push_wstr_units. "zor.xstr" values are read as input
 * but never made here. The global L is wstr.utf8.
 */
#include "script/qbind_string.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

#include "lauxlib.h"

#include "engine/core/zor_utf.h"
#include "script/qbind_base.h"
#include "script/qbind_convert.h"

static constexpr const char* kWstr = "zor.wstr";
static const char* const kXstr = "zor.xstr";

// The count and units of a wide-text userdata of the named class whose units
// are `unit` bytes wide; null when the value is not one or its recorded count
// does not fit the userdata (a value re-tagged through the debug library).
static const void* wide_payload(lua_State* L, int index, const char* name, size_t unit, int* count) {
    if (!qbind_is_udata(L, index, name)) return nullptr;
    const uint8_t* p = static_cast<const uint8_t*>(lua_touserdata(L, index));
    size_t length = lua_objlen(L, index);
    // The block must hold at least the count and the terminating unit.
    if (!p || length < 4 + unit) return nullptr;
    int32_t n;
    std::memcpy(&n, p, 4);
    // The count must leave room for itself and the terminator. Example with unit 2 and a 12-byte
    // block: the limit is (12 - 4 - 2) / 2 = 3, so a count of 3 passes and 4 is refused.
    if (n < 0 || static_cast<size_t>(n) > (length - 4 - unit) / unit) return nullptr;
    *count = n;
    return p + 4;
}

static const zor_wchar* wstr_units(lua_State* L, int index, int* count) {
    return static_cast<const zor_wchar*>(wide_payload(L, index, kWstr, sizeof(zor_wchar), count));
}
static const zor_xchar* xstr_units(lua_State* L, int index, int* count) {
    return static_cast<const zor_xchar*>(wide_payload(L, index, kXstr, sizeof(zor_xchar), count));
}

bool qbind_is_wstr(lua_State* L, int index) {
    int n;
    return wstr_units(L, index, &n) != nullptr;
}
bool qbind_is_xstr(lua_State* L, int index) {
    int n;
    return xstr_units(L, index, &n) != nullptr;
}
const zor_wchar* qbind_to_wstr(lua_State* L, int index) {
    int n;
    return wstr_units(L, index, &n);
}
int qbind_wstr_len(lua_State* L, int index) {
    int n = -1;
    // -1 when the value is not a valid wide string.
    return wstr_units(L, index, &n) ? n : -1;
}
int qbind_cstr_len(lua_State* L, int index) {
    const char* s = qbind_to_cstr(L, index);
    // -1 when qbind_to_cstr gives null. The length stops at the first NUL byte.
    return s ? static_cast<int>(std::strlen(s)) : -1;
}

// The value as text of the string class S: wide values converted, strings
// and numbers through lua_tolstring, anything else empty.
template <typename S>
static S read_text_as(lua_State* L, int index) {
    S out;
    int n = 0;
    // An xstr is checked before a wstr. Strings and numbers go through lua_tolstring, which
    // converts a number in that slot into a string.
    if (const zor_xchar* x = xstr_units(L, index, &n)) {
        out.assign(x, n);
    } else if (const zor_wchar* w = wstr_units(L, index, &n)) {
        out.assign(w, n);
    } else {
        int t = lua_type(L, index);
        if (t == LUA_TSTRING || t == LUA_TNUMBER) {
            size_t length = 0;
            const char* s = lua_tolstring(L, index, &length);
            // Lengths too large for the int-based string classes give an empty result.
            if (length > size_t(INT32_MAX)) return S();
            if constexpr (std::is_same<S, zorcstring>::value) {
                // Keep every byte: a path or name with an inner NUL must reach
                // the file layer whole so that it is refused, not cut short.
                return S(zorcstringref(s, static_cast<int>(length)));
            } else {
                out.assign(s, static_cast<int>(length));
            }
        }
    }
    return out;
}

zorcstring qbind_read_cstring(lua_State* L, int index) { return read_text_as<zorcstring>(L, index); }
zorwstring qbind_read_wstring(lua_State* L, int index) { return read_text_as<zorwstring>(L, index); }

int qbind_push_wstr_units(lua_State* L, const zor_wchar* s, int count) {
    // Refuses a negative count, a null pointer with a positive count, and any count large enough
    // that the size computation could overflow. Example: a count of 3 needs 4 + 2 * 4 = 12 bytes.
    if (count < 0 || (count > 0 && !s) || count > (INT32_MAX - 8) / 2) return qbind_push_nil(L);
    size_t size = 4 + 2 * (static_cast<size_t>(count) + 1);
    auto* p = static_cast<uint8_t*>(lua_newuserdata(L, size));
    int32_t n = count;
    std::memcpy(p, &n, 4);
    if (count) std::memcpy(p + 4, s, 2 * static_cast<size_t>(count));
    // The trailing zero unit lets the units be read as terminated text.
    std::memset(p + 4 + 2 * static_cast<size_t>(count), 0, 2);
    // If the class was never registered, luaL_getmetatable pushes nil and the new value is left
    // without a metatable.
    luaL_getmetatable(L, kWstr);
    lua_setmetatable(L, -2);
    return 1;
}

int qbind_push_wstring(lua_State* L, const zorwstringref& s) {
    // Null data gives nil, while empty data that is not null gives an empty wide value. A negative
    // length is treated as 0.
    if (!s.get_data()) return qbind_push_nil(L);
    return qbind_push_wstr_units(L, s.get_data(), s.get_length() > 0 ? s.get_length() : 0);
}

int qbind_push_wstr_n(lua_State* L, const zor_wchar* s, int count) {
    if (!s) return qbind_push_nil(L);
    int length = zor_wstr_length(s);
    // A count outside 0..length means the whole string. For "abc", counts of 5 and -1 both give 3,
    // and 2 gives 2.
    if (count < 0 || count > length) count = length;
    return qbind_push_wstr_units(L, s, count);
}

// A new "zor.wstr" from UTF-8 bytes.
static int push_utf8(lua_State* L, const char* s, int n) {
    if (n <= 0) return qbind_push_wstr_units(L, nullptr, 0);
    // The first call passes no output buffer and its result sizes the buffer. The units the second
    // call writes are what gets pushed.
    int units = zor_utf8_to_utf16(s, n, nullptr);
    std::vector<zor_wchar> out(static_cast<size_t>(units) + 1);
    int written = zor_utf8_to_utf16(s, n, out.data());
    return qbind_push_wstr_units(L, out.data(), written);
}

static bool present(lua_State* L, int index) { return !lua_isnoneornil(L, index); }

// Folds only ASCII A to Z; every other unit compares exactly.
static zor_wchar fold(zor_wchar c) { return (c >= 'A' && c <= 'Z') ? static_cast<zor_wchar>(c + 32) : c; }

static bool units_equal(const zor_wchar* a, const zor_wchar* b, int n, bool case_sensitive) {
    for (int i = 0; i < n; ++i) {
        if (case_sensitive ? a[i] != b[i] : fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// -- cstr ------------------------------------------------------------------

static int cstr_wstr(lua_State* L) {
    // Strings and numbers come back as the same value, so a number stays a number. A wide string
    // is converted to bytes, and anything else gives nil.
    int t = lua_type(L, 1);
    if (t == LUA_TSTRING || t == LUA_TNUMBER) {
        lua_pushvalue(L, 1);
        return 1;
    }
    if (qbind_is_wstr(L, 1)) {
        zorcstring s = qbind_read_cstring(L, 1);
        return qbind_push_cstrref(L, zorcstringref(s.get_data() ? s.get_data() : "", s.get_length()));
    }
    return qbind_push_nil(L);
}

// The byte hash of argument 1 under arguments 2 (count) and 3 (case flag);
// false when an argument has the wrong type.
static bool cstr_hash_value(lua_State* L, unsigned int* out) {
    const char* s = qbind_to_cstr(L, 1);
    if (!s) return false;
    // A present count must be a number and a present case flag a boolean, otherwise nil is
    // returned.
    if (present(L, 2) && lua_type(L, 2) != LUA_TNUMBER) return false;
    if (present(L, 3) && lua_type(L, 3) != LUA_TBOOLEAN) return false;
    int length = static_cast<int>(std::strlen(s));
    int n = length;
    if (present(L, 2)) {
        int64_t want = qbind_double_to_int64(lua_tonumber(L, 2));
        // A count in range hashes only that many leading bytes. For "hello", 3 hashes "hel", while
        // 9 or -1 hash all five.
        if (want >= 0 && want < length) n = static_cast<int>(want);
    }
    // The flag defaults to false, which passes -1 to zor_str_hash; true passes 0.
    bool case_sensitive = present(L, 3) && lua_toboolean(L, 3);
    *out = zor_str_hash(s, n, case_sensitive ? 0 : -1);
    return true;
}

static int cstr_hash(lua_State* L) {
    unsigned int h;
    if (!cstr_hash_value(L, &h)) return qbind_push_nil(L);
    return qbind_push_uint(L, h);
}

static int cstr_hash_str(lua_State* L) {
    unsigned int h;
    if (!cstr_hash_value(L, &h)) return qbind_push_nil(L);
    char text[16];
    // Lowercase hex without leading zeros; a 32-bit value needs at most 8 digits, well within the
    // buffer.
    std::snprintf(text, sizeof text, "%x", h);
    return qbind_push_cstr(L, text);
}

static int cstr_tostr(lua_State* L) {
    if (qbind_is_wstr(L, 1)) {
        zorcstring s = qbind_read_cstring(L, 1);
        lua_pushlstring(L, s.get_data() ? s.get_data() : "", static_cast<size_t>(s.get_length()));
        return 1;
    }
    // lua_tolstring gives null for anything other than a string or number, and that becomes nil.
    size_t length = 0;
    const char* s = lua_tolstring(L, 1, &length);
    if (!s) return qbind_push_nil(L);
    lua_pushlstring(L, s, length);
    return 1;
}

static int cstr_tonum(lua_State* L) { return qbind_push_number(L, lua_tonumber(L, 1)); }
static int cstr_toint(lua_State* L) {
    lua_pushinteger(L, static_cast<lua_Integer>(qbind_double_to_int64(lua_tonumber(L, 1))));
    return 1;
}

static const luaL_Reg cstr_functions[] = {
    {"wstr", cstr_wstr}, {"hash", cstr_hash}, {"hash_str", cstr_hash_str},
    {"tostr", cstr_tostr}, {"tonum", cstr_tonum}, {"toint", cstr_toint}, {nullptr, nullptr}};

int qbind_open_cstr(lua_State* L) {
    qbind_register_library(L, "cstr", cstr_functions, 0);
    return 0;
}

// -- wstr ------------------------------------------------------------------

static int wstr_from_cstr(lua_State* L) {
    // wstr.cstr(s [, start [, count]]) uses byte offsets into the UTF-8 text. Nil gives nil, and
    // any other non-string raises a Lua error. A start outside 0..n gives an empty wide string,
    // and a negative or too-long count runs to the end. Example: "abcdef" with start 2 and count
    // 10 converts "cdef".
    if (lua_isnil(L, 1)) return qbind_push_nil(L);
    size_t length = 0;
    const char* s = luaL_checklstring(L, 1, &length);
    int n = static_cast<int>(length);
    int start = 0, count = n;
    if (lua_gettop(L) >= 2) start = qbind_double_clamp32(luaL_checknumber(L, 2), INT32_MIN, INT32_MAX);
    if (lua_gettop(L) >= 3) count = qbind_double_clamp32(luaL_checknumber(L, 3), INT32_MIN, INT32_MAX);
    if (start < 0 || start > n) return qbind_push_wstr_units(L, nullptr, 0);
    if (count < 0 || count > n - start) count = n - start;
    return push_utf8(L, s + start, count);
}

static int wstr_utf8(lua_State* L) {
    int t = lua_type(L, 1);
    // A value that is not text gives an empty wide string, not nil.
    if (t != LUA_TSTRING && t != LUA_TNUMBER) return qbind_push_wstr_units(L, nullptr, 0);
    size_t length = 0;
    const char* s = lua_tolstring(L, 1, &length);
    return push_utf8(L, s, static_cast<int>(length));
}

static void fold_case(lua_State* L, bool lower) {
    int n = 0;
    // The change is made in place through const_cast, inside the userdata, so every reference to
    // that value sees it. Nothing is returned, and only ASCII letters change.
    auto* w = const_cast<zor_wchar*>(wstr_units(L, 1, &n));
    for (int i = 0; w && i < n; ++i) {
        if (lower && w[i] >= 'A' && w[i] <= 'Z') w[i] = static_cast<zor_wchar>(w[i] + 32);
        if (!lower && w[i] >= 'a' && w[i] <= 'z') w[i] = static_cast<zor_wchar>(w[i] - 32);
    }
}
static int wstr_lower(lua_State* L) {
    fold_case(L, true);
    return 0;
}
static int wstr_upper(lua_State* L) {
    fold_case(L, false);
    return 0;
}

static int wstr_cmp(lua_State* L) {
    bool nil_a = lua_isnoneornil(L, 1), nil_b = lua_isnoneornil(L, 2);
    // A nil or missing argument gives true only when both arguments are nil.
    if (nil_a || nil_b) return qbind_push_bool(L, nil_a && nil_b);
    bool case_sensitive = true;
    if (present(L, 3)) {
        luaL_checktype(L, 3, LUA_TBOOLEAN);
        case_sensitive = lua_toboolean(L, 3) != 0;
    }
    int64_t n = 0;
    if (present(L, 4)) n = qbind_double_to_int64(luaL_checknumber(L, 4));
    zorwstring a = qbind_read_wstring(L, 1), b = qbind_read_wstring(L, 2);
    int na = a.get_length(), nb = b.get_length();
    // A positive n compares only the first n units, and only when both strings are at least that
    // long; otherwise the whole strings must match. Example: "abcX" and "abcY" with n 3 give true,
    // while with n 5 they fall back to full equality and give false. Case sensitivity defaults to
    // on.
    if (n > 0 && na >= n && nb >= n) {
        return qbind_push_bool(L, units_equal(a.get_data(), b.get_data(), static_cast<int>(n), case_sensitive));
    }
    return qbind_push_bool(L, na == nb && units_equal(a.get_data(), b.get_data(), na, case_sensitive));
}

static int wstr_sub(lua_State* L) {
    int n = 0;
    const zor_wchar* w = wstr_units(L, 1, &n);
    if (!w) return qbind_push_nil(L);
    int64_t start = qbind_double_to_int64(luaL_checknumber(L, 2));
    // The start is 0-based, and a start outside 0..n-1 gives nil. A count that is negative or runs
    // past the end means the rest. Example: "hello" with start 1 and count 3 gives "ell", and
    // start 5 gives nil.
    if (start < 0 || start >= n) return qbind_push_nil(L);
    int64_t count = n - start;
    if (lua_gettop(L) >= 3) {
        int64_t c = qbind_double_to_int64(luaL_checknumber(L, 3));
        if (c >= 0 && c < count) count = c;
    }
    return qbind_push_wstr_units(L, w + start, static_cast<int>(count));
}

static int wstr_cat(lua_State* L) {
    std::vector<zor_wchar> all;
    int top = lua_gettop(L);
    for (int i = 1; i <= top; ++i) {
        if (lua_isnil(L, i)) continue;
        int t = lua_type(L, i);
        // Nil arguments and values of other types are skipped silently. Strings and numbers are
        // converted and joined with the wide pieces.
        if (t != LUA_TSTRING && t != LUA_TNUMBER && !qbind_is_wstr(L, i) && !qbind_is_xstr(L, i)) continue;
        zorwstring piece = qbind_read_wstring(L, i);
        if (piece.get_data()) all.insert(all.end(), piece.get_data(), piece.get_data() + piece.get_length());
    }
    return qbind_push_wstr_units(L, all.data(), static_cast<int>(all.size()));
}

static int wstr_len(lua_State* L) {
    int n = qbind_wstr_len(L, 1);
    // A value that is not a wide string has length 0.
    return qbind_push_sint(L, n < 0 ? 0 : n);
}

static int wstr_find(lua_State* L) {
    int n = 0;
    const zor_wchar* w = wstr_units(L, 1, &n);
    zorwstring pattern = qbind_read_wstring(L, 2);
    int m = pattern.get_length();
    const zor_wchar* p = pattern.get_data();
    int64_t start = present(L, 3) ? qbind_double_to_int64(luaL_checknumber(L, 3)) : 0;
    // Case sensitivity defaults to on; any present false or nil-like flag turns it off.
    bool case_sensitive = !present(L, 4) || lua_toboolean(L, 4);
    bool reverse = present(L, 5) && lua_toboolean(L, 5);
    if (!w || n == 0 || !p || m == 0 || m > n) return qbind_push_sint(L, -1);
    // A pattern as long as the text is compared whole, ignoring start and direction.
    if (m == n) return qbind_push_sint(L, units_equal(w, p, n, case_sensitive) ? 0 : -1);
    // A reverse search ignores start and returns the absolute index of the last match.
    if (reverse) {
        for (int i = n - m; i >= 0; --i) {
            if (units_equal(w + i, p, m, case_sensitive)) return qbind_push_sint(L, i);
        }
        return qbind_push_sint(L, -1);
    }
    // A forward result is relative to start. Example: finding "bc" in "abcabc" from start 2
    // matches at index 4 and returns 2. A start equal to the length returns -2.
    if (start < 0 || start > n) return qbind_push_sint(L, -1);
    if (start == n) return qbind_push_sint(L, -2);
    for (int i = static_cast<int>(start); i + m <= n; ++i) {
        if (units_equal(w + i, p, m, case_sensitive)) return qbind_push_sint(L, i - static_cast<int>(start));
    }
    return qbind_push_sint(L, -1);
}

static int wstr_hash(lua_State* L) {
    int n = 0;
    const zor_wchar* w = wstr_units(L, 1, &n);
    int count = n;
    if (present(L, 2)) {
        int64_t c = qbind_double_to_int64(luaL_checknumber(L, 2));
        // The count works as in cstr.hash, but case sensitivity here defaults to on, the opposite
        // of cstr.hash. A non-wide value is hashed as empty text with count 0.
        if (c >= 0 && c < n) count = static_cast<int>(c);
    }
    bool case_sensitive = true;
    if (present(L, 3)) {
        luaL_checktype(L, 3, LUA_TBOOLEAN);
        case_sensitive = lua_toboolean(L, 3) != 0;
    }
    static const zor_wchar empty[1] = {0};
    return qbind_push_uint(L, zor_wstr_hash(w ? w : empty, count, case_sensitive ? 0 : -1));
}

static int wstr_split(lua_State* L) {
    int n = 0;
    const zor_wchar* w = wstr_units(L, 1, &n);
    zorwstring sep = present(L, 2) ? qbind_read_wstring(L, 2) : zorwstring();
    int m = sep.get_length();
    lua_createtable(L, 0, 0);
    int table = lua_gettop(L);
    std::vector<int> hits;
    // Matches the separator exactly, left to right, without overlaps. A missing or empty separator
    // finds nothing.
    if (w && n > 0 && sep.get_data() && m > 0) {
        for (int i = 0; i + m <= n;) {
            if (units_equal(w + i, sep.get_data(), m, true)) {
                hits.push_back(i);
                i += m;
            } else {
                ++i;
            }
        }
    }
    // With no separator found, the result is one element holding the whole text, or an empty wide
    // string for input that is not a wide string.
    if (hits.empty()) {
        qbind_push_wstr_units(L, w, w ? n : 0);
        lua_rawseti(L, table, 1);
        return 1;
    }
    int next = 1, from = 0;
    for (int at : hits) {
        // Empty pieces are not stored. Example: "a,,b," split on "," gives hits at 1, 2 and 4 and
        // yields {"a", "b"}, and text made only of separators gives an empty table.
        if (at > from) {
            qbind_push_wstr_units(L, w + from, at - from);
            lua_rawseti(L, table, next++);
        }
        from = at + m;
    }
    if (from < n) {
        qbind_push_wstr_units(L, w + from, n - from);
        lua_rawseti(L, table, next);
    }
    return 1;
}

static int wstr_tostr(lua_State* L) {
    int top = lua_gettop(L);
    // The global tostring is applied to the last argument, so w:tostr() converts w, and a call
    // with no arguments converts nil. The resulting bytes are then decoded as UTF-8.
    lua_getglobal(L, "tostring");
    if (top > 0) lua_pushvalue(L, top);
    else lua_pushnil(L);
    lua_call(L, 1, 1);
    size_t length = 0;
    const char* s = lua_tolstring(L, -1, &length);
    return push_utf8(L, s, s ? static_cast<int>(length) : 0);
}

static int wstr_tonum(lua_State* L) {
    zorcstring s = qbind_read_cstring(L, 1);
    lua_pushlstring(L, s.get_data() ? s.get_data() : "", static_cast<size_t>(s.get_length()));
    // Text that does not parse as a number gives 0 from lua_tonumber.
    return qbind_push_number(L, lua_tonumber(L, -1));
}

static int wstr_toint(lua_State* L) {
    double v;
    if (qbind_is_wstr(L, 1)) {
        zorcstring s = qbind_read_cstring(L, 1);
        lua_pushlstring(L, s.get_data() ? s.get_data() : "", static_cast<size_t>(s.get_length()));
        v = lua_tonumber(L, -1);
    } else {
        v = lua_tonumber(L, 1);
    }
    lua_pushinteger(L, static_cast<lua_Integer>(qbind_double_to_int64(v)));
    return 1;
}

static int wstr_edge(lua_State* L, bool at_end) {
    int n = 0;
    const zor_wchar* w = wstr_units(L, 1, &n);
    zorwstring part = qbind_read_wstring(L, 2);
    // Case sensitivity defaults to on. A part longer than the text gives false, and an empty part
    // gives true.
    bool case_sensitive = !present(L, 3) || lua_toboolean(L, 3);
    int m = part.get_length();
    if (!w || !part.get_data() || m > n) return qbind_push_bool(L, false);
    return qbind_push_bool(L, units_equal(at_end ? w + n - m : w, part.get_data(), m, case_sensitive));
}
static int wstr_left(lua_State* L) { return wstr_edge(L, false); }
static int wstr_right(lua_State* L) { return wstr_edge(L, true); }

static int wstr_trim(lua_State* L) {
    int n = 0;
    const zor_wchar* w = wstr_units(L, 1, &n);
    if (!w) return qbind_push_wstr_units(L, nullptr, 0);
    // Only space, tab, CR and LF count as blank.
    auto blank = [](zor_wchar c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    int from = 0, to = n;
    while (from < to && blank(w[from])) ++from;
    while (to > from && blank(w[to - 1])) --to;
    return qbind_push_wstr_units(L, w + from, to - from);
}

static int wstr_getchar(lua_State* L) {
    int n = 0;
    const zor_wchar* w = wstr_units(L, 1, &n);
    int64_t i = qbind_double_to_int64(lua_tonumber(L, 2));
    // The index is 0-based. A non-number or out-of-range index, or a value that is not a wide
    // string, gives -1.
    if (!w || !lua_isnumber(L, 2) || i < 0 || i >= n) return qbind_push_sint(L, -1);
    return qbind_push_sint(L, w[i]);
}

static int wstr_tostring_meta(lua_State* L) {
    // Returns the value's bytes; anything other than a userdata gives an empty string.
    if (lua_type(L, 1) != LUA_TUSERDATA) return qbind_push_cstr(L, "");
    zorcstring s = qbind_read_cstring(L, 1);
    lua_pushlstring(L, s.get_data() ? s.get_data() : "", static_cast<size_t>(s.get_length()));
    return 1;
}

static const luaL_Reg wstr_functions[] = {
    {"cstr", wstr_from_cstr}, {"utf8", wstr_utf8}, {"lower", wstr_lower}, {"upper", wstr_upper},
    {"cmp", wstr_cmp}, {"sub", wstr_sub}, {"cat", wstr_cat}, {"len", wstr_len},
    {"find", wstr_find}, {"hash", wstr_hash}, {"split", wstr_split}, {"tostr", wstr_tostr},
    {"tonum", wstr_tonum}, {"toint", wstr_toint}, {"left", wstr_left}, {"right", wstr_right},
    {"trim", wstr_trim}, {nullptr, nullptr}};

// The method table adds getchar. The library's constructors cstr and utf8 are not methods.
static const luaL_Reg wstr_methods[] = {
    {"lower", wstr_lower}, {"upper", wstr_upper}, {"cmp", wstr_cmp}, {"sub", wstr_sub},
    {"cat", wstr_cat}, {"len", wstr_len}, {"find", wstr_find}, {"hash", wstr_hash},
    {"split", wstr_split}, {"tostr", wstr_tostr}, {"tonum", wstr_tonum}, {"toint", wstr_toint},
    {"left", wstr_left}, {"right", wstr_right}, {"trim", wstr_trim}, {"getchar", wstr_getchar},
    {nullptr, nullptr}};

int qbind_open_wstr(lua_State* L) {
    static const luaL_Reg metamethods[] = {{"__tostring", wstr_tostring_meta}, {nullptr, nullptr}};
    // Not in the type table: get_typename of a wide string is "unknown".
    static const zor_qbind_class wstr_class = {
        .name = kWstr,
        .methods = wstr_methods,
        .metamethods = metamethods,
        .flags = QBIND_CLASS_VALUE | QBIND_CLASS_UNTYPED,
    };
    qbind_register_library(L, "wstr", wstr_functions, 0);
    qbind_register_class(L, &wstr_class);
    // The global L is wstr.utf8, so L("text") makes a wide string from UTF-8 bytes.
    lua_pushcfunction(L, wstr_utf8);
    lua_setglobal(L, "L");
    return 0;
}
