/*
 * Binds three value classes and one helper library to Lua. Each "zor.long", "zor.time" or
 * "zor.md5" value is a full userdata whose bytes are the value itself. push_payload makes the
 * block and attaches the class metatable. payload accepts a stack slot only when it carries that
 * class and exactly the class's byte size, so every getter and method goes through it and answers
 * a neutral result (0, the epoch, nil or false) for anything else. The qbind_open_* functions
 * register each library table and class, so they must run before values are pushed if those values
 * are to get their metatables.
 */
#include "script/qbind_values.h"

#include <cstring>
#include <new>
#include <vector>

#include "lauxlib.h"

#include "engine/core/zor_buffer.h"
#include "engine/core/zor_utf.h"
#include "engine/core/zorcstring.h"
#include "script/qbind_base.h"
#include "script/qbind_bufx.h"
#include "script/qbind_convert.h"
#include "script/qbind_string.h"

// push_payload looks the metatable up in the registry under these names, so they must match the
// names given to qbind_register_class.
static constexpr const char* kLong = "zor.long";
static constexpr const char* kTime = "zor.time";
static constexpr const char* kMd5 = "zor.md5";

// The payload of a full userdata of the class whose size is exactly `size`.
static void* payload(lua_State* L, int index, const char* name, size_t size) {
    // The size test rejects a userdata that carries the class metatable but was made with another
    // size, so no reader copies past the end of the block; lua_objlen gives a full userdata's size
    // in bytes.
    if (!qbind_is_udata(L, index, name) || lua_objlen(L, index) != size) return nullptr;
    return lua_touserdata(L, index);
}

// Leaves the new userdata on the stack top: luaL_getmetatable pushes the metatable registered
// under name, and lua_setmetatable pops it again.
static void* push_payload(lua_State* L, const char* name, size_t size) {
    void* p = lua_newuserdata(L, size);
    luaL_getmetatable(L, name);
    lua_setmetatable(L, -2);
    return p;
}

// -- long ----------------------------------------------------------------------

int qbind_push_long(lua_State* L, int64_t v) {
    std::memcpy(push_payload(L, kLong, sizeof v), &v, sizeof v);
    return 1;
}
bool qbind_is_long(lua_State* L, int index) { return payload(L, index, kLong, sizeof(int64_t)) != nullptr; }
int64_t qbind_get_long(lua_State* L, int index) {
    void* p = payload(L, index, kLong, sizeof(int64_t));
    // 0 stays the answer when the slot is not a long of the right size.
    int64_t v = 0;
    if (p) std::memcpy(&v, p, sizeof v);
    return v;
}

// An operand of the arithmetic: a number (or numeric string) as its low 32
// bits sign-extended, a long as itself, anything else -1.
static int64_t operand(lua_State* L, int index) {
    // A long keeps all 64 bits, but a plain number such as 3000000000 keeps only its low 32 bits
    // sign-extended, giving -1294967296, so arithmetic with large plain numbers wraps.
    if (qbind_is_long(L, index)) return qbind_get_long(L, index);
    int t = lua_type(L, index);
    if ((t == LUA_TNUMBER || t == LUA_TSTRING) && lua_isnumber(L, index)) return qbind_double_low32(lua_tonumber(L, index));
    return -1;
}

static int long_new(lua_State* L) {
    // Copying a long makes a new userdata, so inc or dec on the copy leaves the original
    // unchanged; a time converts to its seconds, and anything else, including a non-numeric
    // string, gives nil.
    if (qbind_is_long(L, 1)) return qbind_push_long(L, qbind_get_long(L, 1));
    int t = lua_type(L, 1);
    if ((t == LUA_TNUMBER || t == LUA_TSTRING) && lua_isnumber(L, 1)) return qbind_push_long(L, qbind_double_low32(lua_tonumber(L, 1)));
    if (qbind_is_time(L, 1)) return qbind_push_long(L, static_cast<int64_t>(qbind_get_time(L, 1).get_seconds()));
    return qbind_push_nil(L);
}

static int long_parse_hex(lua_State* L) {
    zorcstring s = qbind_read_cstring(L, 1);
    uint64_t v = 0;
    // Empty text or a parse failure gives nil; the unsigned result is reinterpreted as signed, so
    // a 64-bit hex value with its top bit set comes out negative.
    if (s.get_length() <= 0 || zor_str_parse_hex(s.get_data(), s.get_length(), &v) != 0) return qbind_push_nil(L);
    return qbind_push_long(L, static_cast<int64_t>(v));
}

static int long_parse_dec(lua_State* L) {
    zorcstring s = qbind_read_cstring(L, 1);
    int64_t v = 0;
    // Same rule as parse_hex: empty or unparseable text gives nil.
    if (s.get_length() <= 0 || zor_str_parse_int64(s.get_data(), s.get_length(), &v) != 0) return qbind_push_nil(L);
    return qbind_push_long(L, v);
}

static int long_tohex(lua_State* L) {
    if (!qbind_is_long(L, 1)) return qbind_push_nil(L);
    zor_wchar out[24];
    uint64_t v = static_cast<uint64_t>(qbind_get_long(L, 1));
    if (zor_wstr_from_pointer(out, reinterpret_cast<const void*>(static_cast<uintptr_t>(v))) != 0) return qbind_push_nil(L);
    return qbind_push_wstr_n(L, out, -1);
}

static int long_todec(lua_State* L) {
    if (!qbind_is_long(L, 1)) return qbind_push_nil(L);
    // 24 wide characters hold any 64-bit decimal text (at most 20 characters with the sign) plus a
    // terminator.
    zor_wchar out[24];
    if (zor_wstr_from_int64(out, qbind_get_long(L, 1)) != 0) return qbind_push_nil(L);
    return qbind_push_wstr_n(L, out, -1);
}

static int long_toint(lua_State* L) {
    // Keeps the low 32 bits as a signed int: 0x100000005 gives 5 and 0xFFFFFFFF gives -1; a
    // non-long gives 0 because qbind_get_long answers 0.
    lua_pushinteger(L, static_cast<int32_t>(static_cast<uint32_t>(qbind_get_long(L, 1))));
    return 1;
}

// Changes the payload in place, so every Lua reference to this userdata sees the new value; the
// step is done in unsigned arithmetic, so INT64_MAX plus 1 wraps to INT64_MIN. Returns no results
// and does nothing for a non-long.
static int long_step(lua_State* L, int64_t by) {
    if (void* p = payload(L, 1, kLong, sizeof(int64_t))) {
        int64_t v;
        std::memcpy(&v, p, sizeof v);
        v = static_cast<int64_t>(static_cast<uint64_t>(v) + static_cast<uint64_t>(by));
        std::memcpy(p, &v, sizeof v);
    }
    return 0;
}
static int long_inc(lua_State* L) { return long_step(L, 1); }
static int long_dec(lua_State* L) { return long_step(L, -1); }

// The comparisons go through operand, so a long compares with a plain number, and any non-numeric
// operand counts as -1.
static int long_eq(lua_State* L) { return qbind_push_bool(L, operand(L, 1) == operand(L, 2)); }
static int long_lt(lua_State* L) { return qbind_push_bool(L, operand(L, 1) < operand(L, 2)); }
static int long_le(lua_State* L) { return qbind_push_bool(L, operand(L, 1) <= operand(L, 2)); }
static int long_add(lua_State* L) {
    // Adding in uint64_t and casting back makes overflow wrap modulo 2^64 instead of being
    // undefined signed overflow; sub and mul do the same.
    return qbind_push_long(L, static_cast<int64_t>(static_cast<uint64_t>(operand(L, 1)) + static_cast<uint64_t>(operand(L, 2))));
}
static int long_sub(lua_State* L) {
    return qbind_push_long(L, static_cast<int64_t>(static_cast<uint64_t>(operand(L, 1)) - static_cast<uint64_t>(operand(L, 2))));
}
static int long_mul(lua_State* L) {
    return qbind_push_long(L, static_cast<int64_t>(static_cast<uint64_t>(operand(L, 1)) * static_cast<uint64_t>(operand(L, 2))));
}
static int long_div(lua_State* L) {
    int64_t a = operand(L, 1), b = operand(L, 2);
    // Division by zero answers 0 instead of trapping; INT64_MIN / -1 would overflow, so -1 is done
    // as an unsigned negation, which maps INT64_MIN to itself and any other a to -a.
    if (b == 0) return qbind_push_long(L, 0);
    if (b == -1) return qbind_push_long(L, static_cast<int64_t>(0 - static_cast<uint64_t>(a)));
    // C++ division truncates toward zero: -7 / 2 gives -3.
    return qbind_push_long(L, a / b);
}
static int long_mod(lua_State* L) {
    int64_t a = operand(L, 1), b = operand(L, 2);
    // The remainder by zero is the dividend itself and by -1 is always 0, which sidesteps the
    // overflow of INT64_MIN % -1; otherwise the sign follows the dividend, so -7 % 2 gives -1.
    if (b == 0) return qbind_push_long(L, a);
    if (b == -1) return qbind_push_long(L, 0);
    return qbind_push_long(L, a % b);
}
static int long_tostring(lua_State* L) {
    zorcstring s = zor_to_string(qbind_get_long(L, 1));
    // A null c_str is shown as "0".
    return qbind_push_cstr(L, s.c_str() ? s.c_str() : "0");
}

int qbind_open_long(lua_State* L) {
    static const luaL_Reg functions[] = {
        {"new", long_new}, {"parse_hex", long_parse_hex}, {"parse_dec", long_parse_dec}, {nullptr, nullptr}};
    static const luaL_Reg methods[] = {{"tohex", long_tohex}, {"todec", long_todec}, {"toint", long_toint},
                                       {"inc", long_inc}, {"dec", long_dec}, {nullptr, nullptr}};
    static const luaL_Reg metamethods[] = {{"__eq", long_eq}, {"__lt", long_lt}, {"__le", long_le},
                                           {"__add", long_add}, {"__sub", long_sub}, {"__mul", long_mul},
                                           {"__div", long_div}, {"__mod", long_mod}, {"__tostring", long_tostring},
                                           {nullptr, nullptr}};
    // new, parse_hex and parse_dec go into the library table "long"; the methods and metamethods
    // live on the class.
    qbind_register_library(L, "long", functions, 0);
    // A value type: the payload is the value itself.
    static const zor_qbind_class long_class = {
        .name = kLong,
        .methods = methods,
        .metamethods = metamethods,
        .flags = QBIND_CLASS_VALUE,
    };
    qbind_register_class(L, &long_class);
    return 0;
}

// -- time ----------------------------------------------------------------------

int qbind_push_time(lua_State* L, const zor_time& t) {
    // Constructs the zor_time inside the userdata block with placement new; time_gc is an empty
    // __gc, so no destructor runs when Lua frees the block.
    new (push_payload(L, kTime, sizeof(zor_time))) zor_time(t);
    return 1;
}
bool qbind_is_time(lua_State* L, int index) { return payload(L, index, kTime, sizeof(zor_time)) != nullptr; }
zor_time qbind_get_time(lua_State* L, int index) {
    void* p = payload(L, index, kTime, sizeof(zor_time));
    // A non-time gives a time built from 0.
    return p ? *static_cast<zor_time*>(p) : zor_time(static_cast<uint64_t>(0));
}
static zor_time* time_at(lua_State* L, int index) {
    return static_cast<zor_time*>(payload(L, index, kTime, sizeof(zor_time)));
}

int64_t qbind_time_to_wire(const zor_time& t) { return t.get_reference_ms(); }

zor_time qbind_time_from_wire(int64_t reference_ms) {
    // reference_seconds() is below 2^40, so the sum cannot overflow unless the
    // wire value is near the 64-bit ends: those are held at the ends.
    int64_t base = static_cast<int64_t>(zor_time::reference_seconds()) * 1000;
    int64_t total;
    // With a positive wire value above INT64_MAX minus base, the total sticks at INT64_MAX; any
    // total below 0, such as base plus (-base - 5) = -5, is held at 0.
    if (reference_ms > 0 && reference_ms > INT64_MAX - base) total = INT64_MAX;
    else total = base + reference_ms;
    if (total < 0) total = 0;
    return zor_time(static_cast<uint64_t>(total));
}

static int time_now(lua_State* L) { return qbind_push_time(L, zor_time::now()); }

static int time_new(lua_State* L) {
    static const int defaults[6] = {2000, 1, 1, 0, 0, 0};
    int fields[7];
    int top = lua_gettop(L);
    // Missing arguments take the defaults in order, so time.new(y, m) is day 1 of month m of year
    // y at 0:0:0, and a call with no arguments uses the whole defaults table.
    for (int i = 0; i < 6; ++i) qbind_read_sint_opt(L, top >= i + 1, i + 1, &fields[i], defaults[i]);
    qbind_read_sint_opt(L, top >= 7, 7, &fields[6], 0);
    return qbind_push_time(L, zor_time(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]));
}

template <zor_time (zor_time::*ADD)(int) const>
static int time_add(lua_State* L) {
    zor_time* t = time_at(L, 1);
    // Replaces the time in place with the shifted copy, so every reference to this userdata
    // changes; the amount is first clamped into the int32 range, so 1e12 counts as INT32_MAX.
    // Returns no results.
    if (t) *t = (t->*ADD)(qbind_double_clamp32(lua_tonumber(L, 2), INT32_MIN, INT32_MAX));
    return 0;
}

template <int (zor_time::*FIELD)(bool) const>
static int time_field(lua_State* L) {
    zor_time* t = time_at(L, 1);
    // A non-time answers 0 instead of raising an error.
    return qbind_push_sint(L, t ? (t->*FIELD)(false) : 0);
}

static int time_ms(lua_State* L) {
    zor_time* t = time_at(L, 1);
    return qbind_push_sint(L, t ? static_cast<int>(t->get_milliseconds()) : 0);
}

static int time_sub(lua_State* L) {
    zor_time* a = time_at(L, 1);
    zor_time* b = time_at(L, 2);
    if (!a || !b) return qbind_push_nil(L);
    // The difference comes back as a zor.long, built from zor_time's own subtraction; nil unless
    // both sides are times.
    return qbind_push_long(L, *a - *b);
}
static int time_eq(lua_State* L) {
    zor_time *a = time_at(L, 1), *b = time_at(L, 2);
    // A non-time operand makes this comparison and the two below false.
    return qbind_push_bool(L, a && b && *a == *b);
}
static int time_lt(lua_State* L) {
    zor_time *a = time_at(L, 1), *b = time_at(L, 2);
    return qbind_push_bool(L, a && b && *a < *b);
}
static int time_le(lua_State* L) {
    zor_time *a = time_at(L, 1), *b = time_at(L, 2);
    return qbind_push_bool(L, a && b && *a <= *b);
}
static int time_tostring(lua_State* L) {
    zor_time* t = time_at(L, 1);
    if (!t) return qbind_push_cstr(L, "");
    // Fields are printed without zero padding, so month 3 and minute 7 appear as "3" and "7"; a
    // non-time prints as the empty string.
    lua_pushfstring(L, "%d-%d-%d %d:%d:%d", t->get_year(false), t->get_month(false), t->get_day(false),
                    t->get_hour(false), t->get_minute(false), t->get_second(false));
    return 1;
}
static int time_gc(lua_State*) { return 0; }

int qbind_open_time(lua_State* L) {
    static const luaL_Reg methods[] = {
        {"add_second", time_add<&zor_time::add_seconds>}, {"add_minute", time_add<&zor_time::add_minutes>},
        {"add_hour", time_add<&zor_time::add_hours>}, {"add_day", time_add<&zor_time::add_days>},
        {"add_month", time_add<&zor_time::add_months>}, {"add_year", time_add<&zor_time::add_years>},
        {"year", time_field<&zor_time::get_year>}, {"month", time_field<&zor_time::get_month>},
        {"day", time_field<&zor_time::get_day>}, {"hour", time_field<&zor_time::get_hour>},
        {"minute", time_field<&zor_time::get_minute>}, {"second", time_field<&zor_time::get_second>},
        {"millisec", time_ms}, {"ms", time_ms}, {nullptr, nullptr}};
    static const luaL_Reg metamethods[] = {{"__sub", time_sub}, {"__eq", time_eq}, {"__lt", time_lt},
                                           {"__le", time_le}, {"__tostring", time_tostring},
                                           {"__gc", time_gc}, {nullptr, nullptr}};
    static const luaL_Reg functions[] = {{"now", time_now}, {"new", time_new}, {nullptr, nullptr}};
    // A value type: the payload is the value itself.
    static const zor_qbind_class time_class = {
        .name = kTime,
        .methods = methods,
        .metamethods = metamethods,
        .flags = QBIND_CLASS_VALUE,
    };
    qbind_register_class(L, &time_class);
    qbind_register_library(L, "time", functions, 0);
    // Both globals receive the class name.
    qbind_set_global_cstr(L, "QBIND_TIME", kTime);
    qbind_set_global_cstr(L, "QBIND_TTIME", kTime);
    return 0;
}

// -- md5 -----------------------------------------------------------------------

int qbind_push_md5_bytes(lua_State* L, const uint8_t bytes[16]) {
    // A null pointer pushes nil; otherwise exactly 16 bytes are copied, so the caller's array must
    // hold at least 16.
    if (!bytes) return qbind_push_nil(L);
    std::memcpy(push_payload(L, kMd5, 16), bytes, 16);
    return 1;
}
int qbind_push_md5(lua_State* L, const zor_md5& d) { return qbind_push_md5_bytes(L, d.get_digest()); }
bool qbind_is_md5(lua_State* L, int index) { return payload(L, index, kMd5, 16) != nullptr; }

static int md5_make(lua_State* L) {
    // An existing md5 is copied into a new userdata; otherwise wide strings, then plain strings,
    // then bufx buffers are digested, in that order, and any other argument gives nil.
    if (const void* p = payload(L, 1, kMd5, 16)) return qbind_push_md5_bytes(L, static_cast<const uint8_t*>(p));
    zor_md5 d;
    if (qbind_is_wstr(L, 1)) {
        zorcstring s = qbind_read_cstring(L, 1);
        d.compute(zorcstringref(s.get_data() ? s.get_data() : "", s.get_length()), true);
    } else if (const char* s = qbind_to_cstr(L, 1)) {
        d.compute(zorcstringref(s), true);
    } else if (qbind_is_bufx(L, 1)) {
        zor_buffer b = qbind_get_buffer(L, 1);
        // A null buffer is digested as empty input instead of being rejected.
        if (b.is_null()) d.compute("", 0);
        else d.compute(b);
    } else {
        return qbind_push_nil(L);
    }
    return qbind_push_md5(L, d);
}

static int md5_parse(lua_State* L) {
    // Only string arguments are parsed, and anything else gives nil; a null data pointer is
    // replaced by the empty string, so from_hex always gets a valid pointer.
    if (!qbind_is_wstr(L, 1) && !qbind_to_cstr(L, 1)) return qbind_push_nil(L);
    zorcstring s = qbind_read_cstring(L, 1);
    zor_md5 d;
    d.from_hex(zorcstringref(s.get_data() ? s.get_data() : "", s.get_length()));
    return qbind_push_md5(L, d);
}

static int md5_tostring(lua_State* L) {
    // Registered as both md5.tostring(d) and d:tostring(); a non-md5 gives nil.
    const void* p = payload(L, 1, kMd5, 16);
    if (!p) return qbind_push_nil(L);
    zorcstring s = zor_md5(static_cast<const uint8_t*>(p)).to_string();
    return qbind_push_cstr(L, s.c_str());
}

static int md5_eq(lua_State* L) {
    const void* a = payload(L, 1, kMd5, 16);
    const void* b = payload(L, 2, kMd5, 16);
    // Equal only when both are md5 payloads with the same 16 bytes.
    return qbind_push_bool(L, a && b && std::memcmp(a, b, 16) == 0);
}

int qbind_open_md5(lua_State* L) {
    static const luaL_Reg functions[] = {
        {"tostring", md5_tostring}, {"make", md5_make}, {"parse", md5_parse}, {nullptr, nullptr}};
    static const luaL_Reg methods[] = {{"tostring", md5_tostring}, {nullptr, nullptr}};
    static const luaL_Reg metamethods[] = {{"__eq", md5_eq}, {nullptr, nullptr}};
    qbind_register_library(L, "md5", functions, 0);
    // A value type: the payload is the value itself.
    static const zor_qbind_class md5_class = {
        .name = kMd5,
        .methods = methods,
        .metamethods = metamethods,
        .flags = QBIND_CLASS_VALUE,
    };
    qbind_register_class(L, &md5_class);
    return 0;
}

// -- colors --------------------------------------------------------------------

// A colour component: above 255 counts as 255, below 0 (and NaN) as 0.
static uint32_t component(lua_State* L, int index) {
    return static_cast<uint32_t>(qbind_double_clamp32(lua_tonumber(L, index), 0, 255));
}

static int colors_from(lua_State* L) {
    // The arguments are red, green, blue and alpha, packed as ARGB with alpha in the top byte:
    // from(255, 128, 0, 255) gives 0xFFFF8000. A missing component reads as 0, because
    // lua_tonumber answers 0 for it.
    uint32_t v = (component(L, 4) << 24) | (component(L, 1) << 16) | (component(L, 2) << 8) | component(L, 3);
    return qbind_push_uint(L, v);
}

static int colors_from_rgb_a(lua_State* L) {
    double alpha = lua_tonumber(L, 2);
    // The negated test also sends NaN to 0, since NaN > 0 is false.
    if (!(alpha > 0)) alpha = 0;
    if (alpha > 1) alpha = 1;
    // Truncates: alpha 0.5 gives 127 and 1 gives 255.
    uint32_t a = static_cast<uint32_t>(alpha * 255);
    // Only the low 24 bits of the first argument are kept, so 0x12345678 with alpha 0.5 gives
    // 0x7F345678.
    uint32_t rgb = static_cast<uint32_t>(static_cast<uint64_t>(qbind_double_to_int64(lua_tonumber(L, 1)))) & 0xFFFFFFu;
    return qbind_push_uint(L, (a << 24) | rgb);
}

int qbind_open_colors(lua_State* L) {
    static const luaL_Reg functions[] = {{"from", colors_from}, {"from_rgb_a", colors_from_rgb_a}, {nullptr, nullptr}};
    qbind_register_library(L, "colors", functions, 0);
    return 0;
}
