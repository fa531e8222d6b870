// The clients' log: one bounded line at a time to standard error (the
// platform log here). Callers pass no secrets: device ids, passwords and their
// digests, tokens and bodies are described (present/absent, a length), never
// written. Control characters and bytes that are not UTF-8 are replaced and
// long lines cut, so a peer's bytes can neither forge lines nor flood the
// log; other text (Chinese included) is written as it is.
#pragma once

#include <functional>
#include <string>

// printf-style; the formatted text is cut at acct_log_max_chars.
void acct_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

constexpr size_t acct_log_max_chars = 300;

// Where lines go instead of standard error (tests read them); an empty
// function restores standard error. Answers the previous sink.
typedef std::function<void(const std::string& line)> acct_log_sink;
acct_log_sink acct_log_set_sink(acct_log_sink sink);

// A peer-supplied text made fit for a log line: at most max bytes (never half
// a character); well-formed UTF-8 is kept as it is, while control characters
// (C0, DEL, C1, line separators, bidirectional controls) and bytes that are
// not UTF-8 become '?'.
std::string acct_log_safe(const std::string& text, size_t max = 80);
