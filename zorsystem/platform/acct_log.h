// The clients' log: one bounded line at a time to standard error (the
// platform log here). Callers pass no secrets: device ids, passwords and their
// digests, tokens and bodies are described (present/absent, a length), never
// written. Control characters are replaced and long lines cut, so a peer's
// bytes can neither forge lines nor flood the log.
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

// A peer-supplied text made fit for a log line: at most max bytes, control
// characters and bytes outside printable ASCII as '?'.
std::string acct_log_safe(const std::string& text, size_t max = 80);
