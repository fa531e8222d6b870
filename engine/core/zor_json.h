// Every JSON text the program reads from outside (service answers, the
// preferences, the store's and the notifications' files, the sandbox store
// catalog, script event parameters) goes through one bounded parse: the
// size and how deep arrays and objects nest are checked on the bytes before
// any value is built, so a hostile text can drive neither memory nor the
// recursion of copying, writing or freeing the values (each one level of the
// stack per level of nesting) out of bounds.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

// Deepest nesting of arrays and objects accepted (a game's data and the
// services' answers stay far below it).
constexpr size_t zor_json_max_depth = 64;
// Largest text accepted by default.
constexpr size_t zor_json_max_bytes = size_t(16) << 20;

// How deep arrays and objects nest in text (strings skipped); it stops
// counting at limit + 1.
size_t zor_json_depth(const char* text, size_t n, size_t limit = zor_json_max_depth);

// Why a text was refused, for a log line.
enum zor_json_status { zor_json_ok = 0, zor_json_too_large, zor_json_too_deep, zor_json_malformed };
const char* zor_json_status_text(zor_json_status status);

// Parses text into out (an nlohmann json or ordered_json) when it is at most
// max_bytes long and nests at most max_depth deep; out is left as it was on
// any refusal. Never throws.
template <class Json>
zor_json_status zor_json_parse(const char* text, size_t n, Json& out, size_t max_bytes = zor_json_max_bytes,
                               size_t max_depth = zor_json_max_depth) {
    if (text == nullptr && n > 0) return zor_json_malformed;
    if (n > max_bytes) return zor_json_too_large;
    if (zor_json_depth(text, n, max_depth) > max_depth) return zor_json_too_deep;
    Json parsed = Json::parse(text, text + n, nullptr, false);
    if (parsed.is_discarded()) return zor_json_malformed;
    out = std::move(parsed);
    return zor_json_ok;
}

template <class Json>
zor_json_status zor_json_parse(const std::string& text, Json& out, size_t max_bytes = zor_json_max_bytes,
                               size_t max_depth = zor_json_max_depth) {
    return zor_json_parse(text.data(), text.size(), out, max_bytes, max_depth);
}

// Reads the JSON object a file the program keeps holds: a regular file of at
// most max_bytes, parsed as above. text gets the file's bytes (a caller keeps
// them to set a damaged file aside). Answers nullptr when the file is absent
// (doc stays null) or holds an object (in doc), else why it was refused, for
// a log line; *unreadable is set when the file could not be read at all.
const char* zor_json_read_object_file(const std::string& path, size_t max_bytes, std::string& text,
                                      nlohmann::json& doc, bool* unreadable);
