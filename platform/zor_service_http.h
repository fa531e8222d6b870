// The clients' HTTP transport on the engine's libcurl driver
// (zor_curl_driver): one worker thread runs every transfer of a transport
// through a multi handle of its own, so requests run side by side and never
// block the main thread. TLS always verifies the peer and
// its host name; only http and https are spoken, redirects are not followed,
// and plain http is refused for any host but the loopback (acct_url_allowed).
// Completions run on the worker thread; callers hop to their main queue.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum acct_http_error {
    ACCT_HTTP_OK = 0,        // an answer arrived (any status)
    ACCT_HTTP_TIMEOUT = 1,   // the time-out passed
    ACCT_HTTP_CONNECT = 2,   // any other transport failure (refused, reset, TLS, name)
    ACCT_HTTP_REFUSED_URL = 3,  // the URL was not accepted; nothing was sent
};

struct acct_http_request {
    std::string method = "POST";  // "POST" or "GET"
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string body;
    int64_t timeout_ms = 20000;
};

struct acct_http_response {
    int error = ACCT_HTTP_OK;
    long status = 0;
    std::string body;
    int transport_code = 0;  // libcurl's code (0 when an answer arrived)
    std::string error_text;  // libcurl's description
};

// https for any host; http only for 127.0.0.1, ::1 and localhost.
bool acct_url_allowed(const std::string& url);

class zor_curl_multi;

class acct_http_transport {
public:
    typedef std::function<void(const acct_http_response&)> completion;

    // Answers larger than this fail as a transport error.
    static constexpr size_t max_body_bytes = 4 << 20;

    acct_http_transport();
    // Stops the worker; transfers still running end without their completion.
    ~acct_http_transport();
    acct_http_transport(const acct_http_transport&) = delete;
    acct_http_transport& operator=(const acct_http_transport&) = delete;

    // Starts the request; false (and no completion) when the URL is not
    // allowed, the method is unknown or the worker could not start.
    bool submit(const acct_http_request& request, completion done);

    // Requests started and not yet completed.
    int in_flight() const;

private:
    struct transfer;
    void run();

    mutable std::mutex mmutex;
    std::vector<std::unique_ptr<transfer>> mpending;
    int mflight = 0;
    bool mstop = false;
    std::unique_ptr<zor_curl_multi> mmulti;
    std::thread mworker;
};
