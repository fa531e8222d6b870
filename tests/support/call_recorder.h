// The recording half of the test kit's fakes: every call a fake receives is
// kept with its arguments as text, and every answer a fake gives comes from
// what the test set (or the fake's default).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/zor_math.h"
#include "engine/core/zorcstring.h"

namespace vtest {

struct recorded_call {
    std::string op;
    std::vector<std::string> args;
    // "op(arg, arg)"
    std::string text() const;
};

// Argument texts: numbers as printed by iostreams (floats with 6 significant
// digits), strings as they are, pointers as "null" or "ptr", sizes as "WxHxD".
std::string arg_text(const zorcstringref& s);
std::string arg_text(const zorcstring& s);
std::string arg_text(const std::string& s);
std::string arg_text(const char* s);
std::string arg_text(bool b);
std::string arg_text(const zor_size& s);
std::string arg_text(const zor_rect& r);
std::string arg_text(const void* p);
template <typename T>
std::string arg_text(T* p) {
    return arg_text(static_cast<const void*>(p));
}
inline std::string arg_text(int v) { return std::to_string(v); }
inline std::string arg_text(long v) { return std::to_string(v); }
inline std::string arg_text(long long v) { return std::to_string(v); }
inline std::string arg_text(unsigned v) { return std::to_string(v); }
inline std::string arg_text(unsigned long v) { return std::to_string(v); }
inline std::string arg_text(unsigned long long v) { return std::to_string(v); }
inline std::string arg_text(double v) {
    std::ostringstream o;
    o << v;
    return o.str();
}
inline std::string arg_text(float v) { return arg_text(double(v)); }

class call_recorder {
public:
    virtual ~call_recorder() {}

    // Every call so far, oldest first.
    const std::vector<recorded_call>& calls() const { return mcalls; }
    // The operation names in call order.
    std::vector<std::string> ops() const;
    int count(const std::string& op) const;
    // The latest call of op, or null.
    const recorded_call* last(const std::string& op) const;
    // Arguments of the latest call of op (empty when never called).
    std::vector<std::string> last_args(const std::string& op) const;
    void clear_calls() { mcalls.clear(); }

    // Answers: op's result from now on. Integers, reals and texts are kept apart;
    // a fake reads the kind its operation returns.
    void answer(const std::string& op, long long value) { mints[op] = value; }
    void answer_real(const std::string& op, double value) { mreals[op] = value; }
    void answer_text(const std::string& op, const std::string& value) { mtexts[op] = value; }
    // Runs after op has been recorded and before it answers (to call back into
    // the code under test the way a platform does).
    void on_call(const std::string& op, std::function<void()> fn) { mhooks[op] = std::move(fn); }

protected:
    template <typename... A>
    void record(const char* op, const A&... args) {
        recorded_call c;
        c.op = op;
        (c.args.push_back(arg_text(args)), ...);
        mcalls.push_back(std::move(c));
        auto h = mhooks.find(op);
        if (h != mhooks.end() && h->second) {
            std::function<void()> fn = h->second;
            fn();
        }
    }
    long long int_answer(const std::string& op, long long fallback) const;
    double real_answer(const std::string& op, double fallback) const;
    std::string text_answer(const std::string& op, const std::string& fallback = std::string()) const;
    bool has_text(const std::string& op) const { return mtexts.count(op) != 0; }

private:
    std::vector<recorded_call> mcalls;
    std::map<std::string, long long> mints;
    std::map<std::string, double> mreals;
    std::map<std::string, std::string> mtexts;
    std::map<std::string, std::function<void()>> mhooks;
};

// zorcstring <-> std::string for tests.
std::string std_string(const zorcstringref& s);

}  // namespace vtest
