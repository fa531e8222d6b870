/*
 * Provides the `inst` library: GPU texture-format support, memory and disk sizes, network status
 * and a system-information table. qbind_open_inst stores the zor_system_interface as
 * light-userdata upvalue 1, shared by every function in the library. Each function reads the
 * interface back through sys and gives nil, -1 or empty results when it is null. GPU answers come
 * from the capability record only after the engine has probed it, and are false or empty before
 * that.
 */
#include "script/qbind_inst.h"

#include <cstdio>

#include "engine/core/zor_system_interface.h"
#include "engine/graphics/zor_glcapability.h"
#include "script/qbind_base.h"
#include "script/qbind_string.h"
#include "script/qbind_values.h"

namespace {

// Valid only for functions registered with that one upvalue; it is null when qbind_open_inst was
// given null.
zor_system_interface* sys(lua_State* L) {
    return static_cast<zor_system_interface*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// The GL capability record once the engine probed it; no probe is started
// from here, since a script may run without a current context.
const zor_glcapability* caps() { return zor_glcapability::probed(); }

// Each of the four format checks gives false until a probe has run.
int l_pvr(lua_State* L) { return qbind_push_bool(L, caps() && caps()->support_pvrtc()); }
int l_dxt(lua_State* L) { return qbind_push_bool(L, caps() && caps()->support_s3tc()); }
int l_atc(lua_State* L) { return qbind_push_bool(L, caps() && caps()->support_atc()); }
int l_etc(lua_State* L) { return qbind_push_bool(L, caps() && caps()->support_etc1()); }

// A member-function pointer lets the six size functions share push_size.
typedef int64_t (zor_system_interface::*size_getter)();

int push_size(lua_State* L, size_getter get) {
    zor_system_interface* s = sys(L);
    // -1 when there is no interface; otherwise the getter's value as a Lua integer.
    return qbind_push_long(L, s ? (s->*get)() : -1);
}

int l_memory_total(lua_State* L) { return push_size(L, &zor_system_interface::get_memory_total); }
int l_memory_used(lua_State* L) { return push_size(L, &zor_system_interface::get_memory_used); }
int l_memory_free(lua_State* L) { return push_size(L, &zor_system_interface::get_memory_free); }
int l_memory_task(lua_State* L) { return push_size(L, &zor_system_interface::get_memory_task); }
int l_disk_free(lua_State* L) { return push_size(L, &zor_system_interface::get_disk_free); }
int l_disk_total(lua_State* L) { return push_size(L, &zor_system_interface::get_disk_total); }

int l_network_type(lua_State* L) {
    zor_system_interface* s = sys(L);
    int type = 0;
    // A nonzero return from get_network_type counts as failure and gives nil. The type comes back
    // through the out-parameter.
    if (!s || s->get_network_type(type) != 0) return qbind_push_nil(L);
    return qbind_push_sint(L, type);
}

// The interface answers the state itself, negative when it cannot tell.
int l_network_state(lua_State* L) {
    zor_system_interface* s = sys(L);
    // No interface counts as -1, which gives nil.
    int state = s ? s->get_network_state() : -1;
    return state < 0 ? qbind_push_nil(L) : qbind_push_sint(L, state);
}

// 0 or 1, or negative when the platform does not provide it.
int network_available(lua_State* L) {
    zor_system_interface* s = sys(L);
    int v = s ? s->get_network_available() : -1;
    // Collapses any positive or negative nonzero answer to 1; for example 5 gives 1 and -2 gives
    // -1.
    return v < 0 ? -1 : (v != 0 ? 1 : 0);
}

int l_network_available(lua_State* L) {
    int v = network_available(L);
    return v < 0 ? qbind_push_nil(L) : qbind_push_sint(L, v);
}

int l_network_isvalidate(lua_State* L) {
    int v = network_available(L);
    // Never nil: an unknown answer is reported as 0.
    return qbind_push_sint(L, v < 0 ? 0 : v);
}

void set_text(lua_State* L, const char* name, const zorcstring& value) {
    // Null data is pushed as "". The value goes into the table just below it on the stack.
    qbind_push_cstrref(L, zorcstringref(value.get_data() ? value.get_data() : "", value.get_length()));
    lua_setfield(L, -2, name);
}

// A size as the property keys give it: bytes in decimal followed by "k".
zorcstring size_text(int64_t bytes) {
    char text[32];
    // For example, 2048 gives "2048k".
    std::snprintf(text, sizeof text, "%lldk", static_cast<long long>(bytes));
    return zorcstring(text);
}

// Leaves the new table on the stack for the caller to store.
void push_size_pair(lua_State* L, int64_t size, int64_t free) {
    lua_createtable(L, 0, 2);
    set_text(L, "size", size_text(size));
    set_text(L, "free", size_text(free));
}

int l_systeminf(lua_State* L) {
    zor_system_interface* s = sys(L);
    // A missing argument or an empty key builds the full table instead of one property.
    zorcstring key = lua_gettop(L) >= 1 ? qbind_read_cstring(L, 1) : zorcstring();
    if (!key.is_empty()) {
        // "gpu.support" is answered from the GL extension string instead of the interface.
        if (key == "gpu.support") return qbind_push_cstr(L, caps() ? caps()->get_extensions_cstr() : "");
        zorcstring value = s ? s->get_property(zorcstringref(key.get_data(), key.get_length())) : zorcstring();
        return qbind_push_cstrref(L, zorcstringref(value.get_data() ? value.get_data() : "", value.get_length()));
    }
    lua_createtable(L, 0, 5);
    // With no interface the result is an empty table.
    if (!s) return 1;
    lua_createtable(L, 0, 4);
    set_text(L, "name", s->get_application_name());
    set_text(L, "id", s->get_application_id());
    set_text(L, "version_name", s->get_version_name());
    set_text(L, "version_code", s->get_version_code());
    lua_setfield(L, -2, "application");

    lua_createtable(L, 0, 1);
    set_text(L, "version", s->get_engine_version());
    lua_setfield(L, -2, "zor");

    lua_createtable(L, 0, 8);
    set_text(L, "name", s->get_device_name());
    set_text(L, "model", s->get_device_model());
    set_text(L, "mac", s->get_device_mac());
    set_text(L, "idfv", s->get_device_idfv());
    set_text(L, "idfa", s->get_device_idfa());
    set_text(L, "androidid", s->get_device_androidid());
    set_text(L, "adid", s->get_device_adid());
    lua_setfield(L, -2, "device");

    lua_createtable(L, 0, 2);
    push_size_pair(L, s->get_disk_total(), s->get_disk_free());
    lua_setfield(L, -2, "disk");
    int64_t card = s->get_card_total();
    // The `card` entry appears only when the card total is above zero.
    if (card > 0) {
        push_size_pair(L, card, s->get_card_free());
        lua_setfield(L, -2, "card");
    }
    lua_setfield(L, -2, "storage");

    lua_createtable(L, 0, 6);
    set_text(L, "type", s->get_system_name());
    set_text(L, "version", s->get_system_version());
    set_text(L, "countrycode", s->get_country_code());
    set_text(L, "languagecode", s->get_language_code());
    set_text(L, "currencycode", s->get_currency_code());
    set_text(L, "currencysymbol", s->get_currency_symbol());
    lua_setfield(L, -2, "system");
    return 1;
}

// get_network_connected is the same function as get_network_available.
const luaL_Reg k_inst[] = {
    {"get_pvr_support", l_pvr},
    {"get_dxt_support", l_dxt},
    {"get_atc_support", l_atc},
    {"get_etc_support", l_etc},
    {"get_systeminf", l_systeminf},
    {"get_memory_total", l_memory_total},
    {"get_memory_used", l_memory_used},
    {"get_memory_free", l_memory_free},
    {"get_memory_task", l_memory_task},
    {"get_disk_free", l_disk_free},
    {"get_disk_total", l_disk_total},
    {"get_network_type", l_network_type},
    {"get_network_state", l_network_state},
    {"get_network_available", l_network_available},
    {"get_network_connected", l_network_available},
    {"network_isvalidate", l_network_isvalidate},
    {nullptr, nullptr},
};

}  // namespace

// Always returns 0; the interface pointer must stay valid for as long as the library's functions
// can be called.
int qbind_open_inst(lua_State* L, zor_system_interface* system) {
    lua_pushlightuserdata(L, system);
    qbind_register_library(L, "inst", k_inst, 1);
    return 0;
}
