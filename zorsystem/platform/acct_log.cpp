/*
 * Formats log lines into a bounded, printable-ASCII string and hands it to one process-wide sink,
 * or to standard error when no sink is set. The sink and its mutex are function-local statics, so
 * logging works even during static initialisation. Each line is passed on while the mutex is held,
 * so a sink must not call acct_log or acct_log_set_sink itself.
 */
#include "zorsystem/platform/acct_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

std::mutex& sink_mutex() {
    static std::mutex m;
    return m;
}

acct_log_sink& sink() {
    static acct_log_sink s;
    return s;
}

}  // namespace

// Each byte outside 0x20 to 0x7E becomes '?'. For example, "a\nb" with a max of 10 gives "a?b",
// and "abcdef" with a max of 3 gives "abc...".
std::string acct_log_safe(const std::string& text, size_t max) {
    std::string out;
    const size_t n = text.size() < max ? text.size() : max;
    out.reserve(n + 3);
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out.push_back(c >= 0x20 && c < 0x7F ? char(c) : '?');
    }
    if (text.size() > max) out += "...";
    return out;
}

void acct_log(const char* format, ...) {
    char buf[acct_log_max_chars + 1];
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n < 0) return;
    std::string line = acct_log_safe(std::string(buf), acct_log_max_chars);
    std::lock_guard<std::mutex> lock(sink_mutex());
    if (sink()) sink()(line);
    else std::fprintf(stderr, "acctkit: %s\n", line.c_str());
}

// Returns the previous sink so a caller can restore it; an empty sink sends lines back to standard
// error.
acct_log_sink acct_log_set_sink(acct_log_sink s) {
    std::lock_guard<std::mutex> lock(sink_mutex());
    acct_log_sink old = std::move(sink());
    sink() = std::move(s);
    return old;
}
