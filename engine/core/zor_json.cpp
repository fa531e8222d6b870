/*
 * Measures nesting depth on raw bytes, names refusal statuses for logs, and reads a kept file's
 * JSON object through the bounded parse.
 */
#include "engine/core/zor_json.h"

#include <cerrno>
#include <cstring>

#include "engine/core/zor_atomic_file.h"

size_t zor_json_depth(const char* s, size_t n, size_t limit) {
    size_t depth = 0, deepest = 0;
    bool in_string = false;
    for (size_t i = 0; i < n; ++i) {
        const char c = s[i];
        if (in_string) {
            // A backslash skips the escaped byte, so in "a\"[" the quote does not end the string
            // and the bracket is not counted.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) deepest = depth;
            // Stops at the first level past limit, so the answer is then limit + 1.
            if (deepest > limit) return deepest;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

const char* zor_json_status_text(zor_json_status status) {
    switch (status) {
        case zor_json_ok: return "ok";
        case zor_json_too_large: return "too large";
        case zor_json_too_deep: return "nested too deep";
        default: return "not valid JSON";
    }
}

const char* zor_json_read_object_file(const std::string& path, size_t max_bytes, std::string& text,
                                      nlohmann::json& doc, bool* unreadable) {
    // Reset first, so doc is null on every refusal and when the file is absent.
    doc = nlohmann::json();
    const int err = zor_read_regular_file(path, max_bytes, text);
    if (err == ENOENT) return nullptr;
    if (err != 0) {
        if (unreadable) *unreadable = true;
        return std::strerror(err);
    }
    nlohmann::json parsed;
    // Parsed into a local, so doc takes only an accepted object.
    if (const zor_json_status st = zor_json_parse(text, parsed, max_bytes)) return zor_json_status_text(st);
    if (!parsed.is_object()) return "not a JSON object";
    doc = std::move(parsed);
    return nullptr;
}
