/*
 * Implements the recorder's queries over its ordered call log and its per-operation answer maps,
 * plus the text conversions that turn arguments into the strings kept in each recorded_call. A
 * fake calls the protected record(), which converts every argument with arg_text and appends one
 * entry. Tests read the log back through ops, count, last and last_args. Fakes read the answers a
 * test set through int_answer, real_answer and text_answer, and each of these falls back to the
 * caller's default when the operation has no answer of that kind.
 */
#include "call_recorder.h"

namespace vtest {

std::string recorded_call::text() const {
    std::string s = op + "(";
    // Only arguments after the first get a separator, e.g. op "save_file" with args {"a.txt", "5"}
    // gives "save_file(a.txt, 5)", and no args gives "save_file()".
    for (size_t i = 0; i < args.size(); ++i) s += (i ? ", " : "") + args[i];
    return s + ")";
}

std::string std_string(const zorcstringref& s) {
    // A null data pointer or a zero or negative length gives the empty string, so an empty text
    // and a missing one read the same.
    if (!s.get_data() || s.get_length() <= 0) return std::string();
    return std::string(s.get_data(), size_t(s.get_length()));
}

std::string arg_text(const zorcstringref& s) { return std_string(s); }
std::string arg_text(const zorcstring& s) { return std_string(s); }
std::string arg_text(const std::string& s) { return s; }
// A null C string is logged as the word null and is not dereferenced.
std::string arg_text(const char* s) { return s ? s : "null"; }
std::string arg_text(bool b) { return b ? "true" : "false"; }
std::string arg_text(const void* p) { return p ? "ptr" : "null"; }
// A size of 4 by 2 by 0 gives "4x2x0".
std::string arg_text(const zor_size& s) { return arg_text(s.w) + "x" + arg_text(s.h) + "x" + arg_text(s.d); }
std::string arg_text(const zor_rect& r) {
    // Position first, then extent, e.g. "1,2,0 3x4x0".
    return arg_text(r.x) + "," + arg_text(r.y) + "," + arg_text(r.z) + " " + arg_text(r.width) + "x" +
           arg_text(r.height) + "x" + arg_text(r.depth);
}

std::vector<std::string> call_recorder::ops() const {
    std::vector<std::string> out;
    for (const recorded_call& c : mcalls) out.push_back(c.op);
    return out;
}

int call_recorder::count(const std::string& op) const {
    int n = 0;
    for (const recorded_call& c : mcalls) n += c.op == op ? 1 : 0;
    return n;
}

const recorded_call* call_recorder::last(const std::string& op) const {
    // Scans from the newest end, so the first match is the latest call. The pointer stays valid
    // only until the log next grows or is cleared.
    for (auto it = mcalls.rbegin(); it != mcalls.rend(); ++it)
        if (it->op == op) return &*it;
    return nullptr;
}

std::vector<std::string> call_recorder::last_args(const std::string& op) const {
    const recorded_call* c = last(op);
    return c ? c->args : std::vector<std::string>();
}

long long call_recorder::int_answer(const std::string& op, long long fallback) const {
    // An answer set for op is returned even when it equals the fallback; the fake's default
    // applies only when nothing was set.
    auto it = mints.find(op);
    return it == mints.end() ? fallback : it->second;
}

double call_recorder::real_answer(const std::string& op, double fallback) const {
    auto it = mreals.find(op);
    return it == mreals.end() ? fallback : it->second;
}

std::string call_recorder::text_answer(const std::string& op, const std::string& fallback) const {
    auto it = mtexts.find(op);
    return it == mtexts.end() ? fallback : it->second;
}

}  // namespace vtest
