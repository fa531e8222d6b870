// Script containers and chunk loading: any bytes decode and load (without
// running) under a bounded heap, as shipped code and as code from a writable
// folder; a compiled chunk from a writable folder is always refused.
#include <cstdint>
#include <cstdlib>

#include "lua.h"
#include "script/qbind_loader.h"
#include "script/qbind_value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const qbind_chunk_origin origin = (data[0] & 1) ? QBIND_CHUNK_SHIPPED : QBIND_CHUNK_WRITABLE;
    lua_State* L = qbind_state_factory();
    if (!L) return 0;
    qbind_set_heap_limit(L, size_t(256) << 20);
    const zor_buffer buffer(data + 1, int32_t(size - 1), ZOR_BUFFER_REFX);
    const int status = qbind_load_buffer(L, "fuzz", buffer, origin);
    if (status == 0 && lua_type(L, -1) != LUA_TFUNCTION) std::abort();
    if (status != 0 && lua_gettop(L) != 1) std::abort();
    if (status == 0 && origin == QBIND_CHUNK_WRITABLE) {
        const zor_buffer decoded = qbind_is_container(data + 1, int32_t(size - 1))
                                       ? qbind_decode_container(data + 1, int32_t(size - 1))
                                       : zor_buffer(data + 1, int32_t(size - 1), ZOR_BUFFER_REFX);
        if (decoded.get_size() > 0 && decoded.get_data()[0] == LUA_SIGNATURE[0]) std::abort();
    }
    qbind_close_plain_state(L);
    return 0;
}
