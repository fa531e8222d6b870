// The entry points that each Lua core compiled as one unit offers the
// collector benchmark (see lua_gc_unity.in).
#pragma once

#define LUA_GC_PEER_DECLARE(ns)          \
    namespace ns {                       \
    int run_script(const char* code);    \
    void* udata_open(int n);             \
    void udata_collect(void* state);     \
    void udata_close(void* state);       \
    }

LUA_GC_PEER_DECLARE(stock_lua)
LUA_GC_PEER_DECLARE(ours_lua)
