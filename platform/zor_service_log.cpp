#include "platform/zor_service_log.h"

#include <cstdarg>
#include <cstdint>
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

namespace {

// The length of the well-formed UTF-8 character at p (n bytes left): 2 to 4,
// or 0 for a malformed or overlong sequence, a surrogate or a code point
// past U+10FFFF. *code gets the code point.
size_t utf8_char(const unsigned char* p, size_t n, uint32_t* code) {
    const unsigned char c = p[0];
    size_t len;
    uint32_t v, least;
    if (c >= 0xC2 && c <= 0xDF) len = 2, v = c & 0x1F, least = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, v = c & 0x0F, least = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, v = c & 0x07, least = 0x10000;
    else return 0;
    if (len > n) return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((p[k] & 0xC0) != 0x80) return 0;
        v = v << 6 | (p[k] & 0x3F);
    }
    if (v < least || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *code = v;
    return len;
}

// Characters that would let a text forge or hide lines in a log: the C1
// controls, the line and paragraph separators and the bidirectional
// embeddings, overrides and isolates.
bool log_control(uint32_t v) {
    return (v >= 0x80 && v <= 0x9F) || v == 0x2028 || v == 0x2029 || (v >= 0x202A && v <= 0x202E) ||
           (v >= 0x2066 && v <= 0x2069);
}

}  // namespace

std::string acct_log_safe(const std::string& text, size_t max) {
    std::string out;
    const size_t n = text.size() < max ? text.size() : max;
    out.reserve(n + 3);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            out.push_back(c >= 0x20 && c < 0x7F ? char(c) : '?');
            ++i;
            continue;
        }
        uint32_t code = 0;
        const size_t len = utf8_char(p + i, text.size() - i, &code);
        if (len == 0 || log_control(code)) {
            // One '?' for a bad byte, or for the whole of a control character.
            out.push_back('?');
            i += len ? len : 1;
        } else if (i + len > n) {
            break;  // a character cut by the limit is left out whole
        } else {
            out.append(text, i, len);
            i += len;
        }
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

acct_log_sink acct_log_set_sink(acct_log_sink s) {
    std::lock_guard<std::mutex> lock(sink_mutex());
    acct_log_sink old = std::move(sink());
    sink() = std::move(s);
    return old;
}
