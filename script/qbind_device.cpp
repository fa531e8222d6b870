#include "script/qbind_device.h"

#include <cstring>

#include "lauxlib.h"

#include "engine/core/zor_buffer.h"
#include "engine/core/zor_gzip.h"
#include "engine/core/zor_name_service.h"
#include "engine/core/zor_system_interface.h"
#include "script/qbind_base.h"
#include "script/qbind_bufx.h"
#include "script/qbind_loader.h"
#include "script/qbind_string.h"
#include "script/qbind_value.h"

// ---- host --------------------------------------------------------------------

namespace {

// One pending script lookup. Its callback stays alive in the register list
// (no userdata owns it) until the lookup has completed.
class zor_qbind_name_request : public zor_object {
public:
    zor_qbind_name_request(lua_State* L, const zorcstringref& host, const zor_lval& callback)
        : mhost(host), mcallback(callback), mpstate(L) {
        mregistered = qbind_register_value(mcallback) == 0;
        qbind_add_close_hook(mpstate, on_close, this);
    }
    ~zor_qbind_name_request() override {
        if (mpstate) qbind_remove_close_hook(mpstate, on_close, this);
        if (mregistered) qbind_unregister_value(mcallback);
        mcallback.reset();
    }
    // A state that closes with the lookup pending drops it: no callback can
    // follow, and the request does not outlive its host.
    static void on_close(lua_State*, void* data) {
        auto* r = static_cast<zor_qbind_name_request*>(data);
        r->mpstate = nullptr;  // the hook is already gone
        zor_name_service_cancel(r);
        delete r;
    }
    const char* get_class_name() const override { return "zor_qbind_name_request"; }

    // (host, addresses as dotted text or nil, code) to the script function;
    // then the request is done and goes.
    void callback(const zorcstring&, zor_array<zor_ipv4> addresses, int code) {
        lua_State* L = mcallback.get_state();
        if (L && mcallback.get_type() == LUA_TFUNCTION && lua_checkstack(L, 5)) {
            qbind_protected(L, [&](lua_State* S) {
                if (!mcallback.push_function_on_state(S)) return;
                qbind_push_cstrref(S, mhost.is_empty() ? zorcstringref("") : zorcstringref(mhost));
                if (code != 0 || addresses.get_count() == 0) {
                    lua_pushnil(S);
                } else {
                    lua_createtable(S, addresses.get_count(), 0);
                    for (int i = 0; i < addresses.get_count(); ++i) {
                        qbind_push_cstrref(S, addresses[i].to_string());
                        lua_rawseti(S, -2, i + 1);
                    }
                }
                lua_pushinteger(S, code);
                lua_call(S, 3, 0);
            });
        }
        delete this;
    }

    const zorcstring& get_host() const { return mhost; }

private:
    zorcstring mhost;
    zor_lval mcallback;
    lua_State* mpstate;
    bool mregistered;
};

// resolvename(name, callback): a lookup the service refuses completes at
// once with its code and no addresses, so no callback is left waiting.
int f_resolvename(lua_State* L) {
    zorcstring name = qbind_read_cstring(L, 1);
    auto* request = new zor_qbind_name_request(qbind_main_state(qbind_global_state(L)), name, zor_lval::from_stack(L, 2));
    int rc = zor_name_service_resolve(name, request, &zor_qbind_name_request::callback);
    if (rc != 0) request->callback(name, zor_array<zor_ipv4>(), rc);
    return 0;
}

int f_resolving(lua_State* L) { return qbind_push_bool(L, zor_name_service_is_busy()); }

}  // namespace

int qbind_open_hostname(lua_State* L) {
    static const luaL_Reg functions[] = {{"resolvename", f_resolvename}, {"resolving", f_resolving}, {nullptr, nullptr}};
    qbind_register_library(L, "host", functions, 0);
    return 0;
}

// ---- phone -------------------------------------------------------------------

namespace {

// The system interface travels with the closures; the shake handlers live in
// the state's registry, so each host keeps its own.
const char* const k_shake_key = "zor.phone.shake";

zor_system_interface* system_of(lua_State* L) {
    return static_cast<zor_system_interface*>(lua_touserdata(L, lua_upvalueindex(1)));
}

int f_disable_auto_lock(lua_State* L) {
    if (zor_system_interface* s = system_of(L)) s->set_auto_lock(lua_toboolean(L, 1) != 0);
    return qbind_push_bool(L, true);
}

int f_vibrate_period(lua_State* L) {
    const lua_Number seconds = lua_tonumber(L, 1);
    if (!(seconds > 0)) return qbind_push_bool(L, false);
    if (zor_system_interface* s = system_of(L)) s->vibrate(seconds >= 2147483647.0 ? 2147483647 : int(seconds));
    return qbind_push_bool(L, true);
}

int f_vibrate_once(lua_State* L) {
    if (zor_system_interface* s = system_of(L)) s->vibrate(0);
    return qbind_push_bool(L, true);
}

void push_shake_table(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, k_shake_key);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_createtable(L, 0, 3);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, k_shake_key);
}

template <int slot>
int f_set_shake(lua_State* L) {
    lua_settop(L, 1);
    push_shake_table(L);
    lua_pushvalue(L, 1);
    lua_rawseti(L, -2, slot);
    return 0;
}

template <int slot>
int f_get_shake(lua_State* L) {
    push_shake_table(L);
    lua_rawgeti(L, -1, slot);
    return 1;
}

}  // namespace

int qbind_open_phone(lua_State* L, zor_system_interface* system) {
    static const luaL_Reg functions[] = {
        {"disable_auto_lock", f_disable_auto_lock},
        {"vibrate_period", f_vibrate_period},
        {"vibrate_once", f_vibrate_once},
        {"set_shake_begin_ref", f_set_shake<1>},
        {"set_shake_cancell_ref", f_set_shake<2>},
        {"set_shake_end_ref", f_set_shake<3>},
        {"get_shake_begin_ref", f_get_shake<1>},
        {"get_shake_cancell_ref", f_get_shake<2>},
        {"get_shake_end_ref", f_get_shake<3>},
        {nullptr, nullptr},
    };
    lua_pushlightuserdata(L, system);
    qbind_register_library(L, "phone", functions, 1);
    return 0;
}

// ---- compress ----------------------------------------------------------------

namespace {

uint32_t read_le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Deflate never packs more than 1032 bytes into one; a header announcing
// more than that is refused before any memory is taken for it.
const int64_t k_max_ratio = 1032;

// decompress(bufx): 24 bytes not read, the unpacked size, the packed length
// n and n bytes of one gzip member; a new bufx of the unpacked bytes, or nil.
int f_decompress(lua_State* L) {
    zor_buffer in = qbind_get_buffer(L, 1);
    const int32_t length = in.get_size();
    const uint8_t* data = in.get_data();
    if (!data || length <= 32) return qbind_push_nil(L);
    const uint32_t unpacked = read_le32(data + 24);
    const uint32_t packed = read_le32(data + 28);
    if (uint64_t(packed) + 32 != uint64_t(uint32_t(length))) return qbind_push_nil(L);
    if (unpacked == 0 || unpacked > 0x7fffffffu || int64_t(unpacked) > int64_t(packed) * k_max_ratio + 64)
        return qbind_push_nil(L);
    zor_buffer src(data + 32, int32_t(packed), ZOR_BUFFER_REFX);
    zor_buffer out;
    if (zor_gzip_decompress_to_buffer(out, src, int32_t(unpacked)) != 0 || out.get_size() != int32_t(unpacked))
        return qbind_push_nil(L);
    return qbind_push_bytes(L, out.get_data(), out.get_size());
}

}  // namespace

int qbind_open_compress(lua_State* L) {
    static const luaL_Reg functions[] = {{"decompress", f_decompress}, {nullptr, nullptr}};
    qbind_register_library(L, "compress", functions, 0);
    return 0;
}
