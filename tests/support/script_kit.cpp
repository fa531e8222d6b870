/*
 * Wraps a Lua state opened by the host's bindings and gives tests short ways to run chunks and
 * read their results. Each helper records the stack top, loads and calls the chunk in protected
 * mode, reads the result or the error, and then restores the recorded top, so no call leaves
 * values behind. The members name their chunks "test", while the free functions take a name or
 * fall back to the chunk text. The hex helpers turn bytes into blank-separated upper-case pairs
 * and back.
 */
#include "script_kit.h"

#include <cstdio>
#include <cstdlib>

#include "lauxlib.h"
#include "script/qbind_bufx.h"
#include "script/qbind_modules.h"
#include "script/qbind_value.h"

namespace vtest {

namespace {
// Without a name a chunk is named by its text, as luaL_dostring names it.
const char* chunk_name(const std::string& code, const char* name) { return name ? name : code.c_str(); }
}  // namespace

script_state::script_state() : L(qbind_open_state()) {
    // A state that cannot be opened aborts the program, because every member works on L.
    if (!L) std::abort();
    qbind_open_base(L);
}

script_state::~script_state() { qbind_close_state(L); }

std::string run_chunk(lua_State* L, const std::string& code, const char* name) {
    int top = lua_gettop(L);
    std::string error;
    // Load and call errors each leave one value on the stack; an error value that is neither a
    // string nor a number gives "(no message)".
    if (luaL_loadbuffer(L, code.data(), code.size(), chunk_name(code, name)) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        const char* message = lua_tostring(L, -1);
        error = message ? message : "(no message)";
    }
    lua_settop(L, top);
    return error;
}

std::string arm_raising_finalizer(lua_State* L) {
    // The script collects and then stops the collector, so the proxy made inside the do block
    // becomes unreachable but is not yet collected. A pause of 0 and a huge step multiplier then
    // make the next collector step a whole cycle.
    std::string error = run_chunk(L,
                                  "collectgarbage('collect') collectgarbage('stop')\n"
                                  "gc_raised = 0\n"
                                  "do local bomb = newproxy(true)\n"
                                  "  getmetatable(bomb).__gc = function() gc_raised = gc_raised + 1 error('gc boom') end\n"
                                  "end\n"
                                  "collectgarbage('setpause', 0) collectgarbage('setstepmul', 1000000)",
                                  "=arm_raising_finalizer");
    // Restarted from here, with no script running: the first allocation
    // after this call is the one that collects.
    if (error.empty()) lua_gc(L, LUA_GCRESTART, 0);
    return error;
}

std::string eval_text(lua_State* L, const std::string& expression, const char* name) {
    int top = lua_gettop(L);
    // The expression is wrapped in tostring, so its one result is text, for example "nil" for a
    // nil value.
    std::string code = "return tostring(" + expression + ")";
    std::string out;
    if (luaL_loadbuffer(L, code.data(), code.size(), chunk_name(code, name)) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        const char* message = lua_tostring(L, -1);
        out = std::string("error: ") + (message ? message : "");
    } else {
        size_t n = 0;
        const char* s = lua_tolstring(L, -1, &n);
        out = s ? std::string(s, n) : "nil";
    }
    lua_settop(L, top);
    return out;
}

std::string script_state::run(const std::string& code) { return run_chunk(L, code, "test"); }

std::string script_state::eval(const std::string& expression) { return eval_text(L, expression, "test"); }

double script_state::number(const std::string& expression) {
    int top = lua_gettop(L);
    std::string code = "return " + expression;
    double v = 0;
    // On a load or call error v stays 0; lua_tonumber also gives 0 for a value that is neither a
    // number nor a numeric string.
    if (luaL_loadbuffer(L, code.data(), code.size(), "test") == 0 && lua_pcall(L, 0, 1, 0) == 0) v = lua_tonumber(L, -1);
    lua_settop(L, top);
    return v;
}

std::string script_state::bufx_hex(const std::string& expression) {
    int top = lua_gettop(L);
    std::string code = "return " + expression;
    // "error" remains the answer when the chunk fails or its value is not a bufx.
    std::string out = "error";
    if (luaL_loadbuffer(L, code.data(), code.size(), "test") == 0 && lua_pcall(L, 0, 1, 0) == 0) {
        if (zor_qbind_bufx* b = qbind_to_bufx(L, -1)) {
            // A null data pointer is read as no bytes, whatever length is recorded.
            out = to_hex(b->data ? std::string(reinterpret_cast<char*>(b->data), static_cast<size_t>(b->length)) : "");
        }
    }
    lua_settop(L, top);
    return out;
}

std::string to_hex(const std::string& bytes) {
    std::string out;
    char piece[4];
    for (unsigned char c : bytes) {
        // The first pair gets no leading blank, so the bytes 0x08 0x00 give "08 00"; piece holds
        // the blank, two digits and the terminator.
        std::snprintf(piece, sizeof piece, out.empty() ? "%02X" : " %02X", c);
        out += piece;
    }
    return out;
}

std::string from_hex(const std::string& hex) {
    std::string out;
    // Blanks are skipped, and each other position starts a two-character pair read in base 16, so
    // "08 0A" gives the bytes 8 and 10.
    for (size_t i = 0; i < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        out += static_cast<char>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16));
        i += 2;
    }
    return out;
}

}  // namespace vtest
