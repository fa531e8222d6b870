// A script state with the base module set open, for the script-layer tests:
// run chunks, read results back, and check that the stack stays balanced.
#pragma once

#include <string>

#include "lua.h"

namespace vtest {

class script_state {
public:
    // Opens the host's state and the base module set.
    script_state();
    ~script_state();
    script_state(const script_state&) = delete;
    script_state& operator=(const script_state&) = delete;

    lua_State* get() const { return L; }
    // Runs a chunk; "" on success, else the error message. The stack is left
    // as found.
    std::string run(const std::string& code);
    // The text form (global tostring) of the single expression, or
    // "error: ..." when it fails.
    std::string eval(const std::string& expression);
    // The expression's value as a number (0 when it is not one).
    double number(const std::string& expression);
    // The bytes of the "zor.bufx" the expression gives, as upper-case hex
    // separated by blanks ("08 00 00 00 00"), from the start for its length.
    std::string bufx_hex(const std::string& expression);

private:
    lua_State* L;
};

// The same on any state (a host's, or one a test opened itself): run answers
// "" or the error message, eval the tostring text or "error: ...". Both leave
// the stack as they found it. The chunk is named `name`, else by its text.
std::string run_chunk(lua_State* L, const std::string& code, const char* name = nullptr);
std::string eval_text(lua_State* L, const std::string& expression, const char* name = nullptr);

// Leaves one unreachable object whose __gc raises "gc boom" (counting its runs
// in the global gc_raised) and sets the collector so that the next allocation
// on L runs a whole cycle: the finalizer then raises from inside that
// allocation, wherever the engine makes it. Answers "" or the error.
std::string arm_raising_finalizer(lua_State* L);

// Upper-case hex of bytes separated by blanks, and back.
std::string to_hex(const std::string& bytes);
std::string from_hex(const std::string& hex);

}  // namespace vtest
