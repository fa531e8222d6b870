// The one place that drives libcurl. The engine's HTTP client (zor_http,
// pumped once per frame on the main thread) and the clients' transport
// (acct_http, a worker thread) both describe a transfer here and run it
// through a multi handle of their own; neither calls libcurl itself.
//
// libcurl (with its TLS, Kerberos, LDAP and SSH libraries behind it) is
// loaded with dlopen and started at the first transfer, not linked: a run
// that makes no request maps none of it. When it cannot be loaded, the
// reason is said once on the standard error and every transfer fails.
//
// Every transfer speaks only http and https (also after a redirect), checks
// TLS peers and host names, asks for HTTP/1.1 (status lines are read as
// such), sends no "Expect: 100-continue" and installs no signal handler.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// libcurl's result codes that the HTTP users produce or test for (the
// values are libcurl's own; the driver checks that they match).
enum zor_curl_code {
    ZOR_CURLE_OK = 0,
    ZOR_CURLE_UNSUPPORTED_PROTOCOL = 1,
    ZOR_CURLE_FAILED_INIT = 2,
    ZOR_CURLE_URL_MALFORMAT = 3,
    ZOR_CURLE_WEIRD_SERVER_REPLY = 8,
    ZOR_CURLE_PARTIAL_FILE = 18,
    ZOR_CURLE_WRITE_ERROR = 23,
    ZOR_CURLE_OUT_OF_MEMORY = 27,
    ZOR_CURLE_OPERATION_TIMEDOUT = 28,
    ZOR_CURLE_RANGE_ERROR = 33,
    ZOR_CURLE_BAD_FUNCTION_ARGUMENT = 43,
    ZOR_CURLE_BAD_CONTENT_ENCODING = 61,
    ZOR_CURLE_FILESIZE_EXCEEDED = 63,
};

// What one transfer asks for.
struct zor_curl_request {
    enum method_kind { GET, POST, HEAD };
    std::string url;
    method_kind method = GET;
    // POST only: the body (not copied; it must live until the transfer
    // ends). An empty body is sent as such (Content-Length: 0).
    const void* body = nullptr;
    size_t body_length = 0;
    // "Name: value" lines; a line holding CR, LF or NUL refuses the transfer.
    std::vector<std::string> headers;
    bool follow_redirects = false;  // at most 10
    int connect_timeout_s = 0;      // 0: libcurl's default
    int64_t timeout_ms = 0;         // the whole transfer's ceiling; 0: none
    // Ends a transfer that moves less than a byte a second for this long; 0: off.
    int low_speed_time_s = 0;
    // Asks for the body from this byte on (a resumed transfer); -1: all of it.
    int64_t resume_from = -1;
    // Sinks, called while the multi handle performs; answering less than n
    // ends the transfer with a write error. on_header gets one whole line.
    size_t (*on_body)(const char* data, size_t n, void* user) = nullptr;
    size_t (*on_header)(const char* data, size_t n, void* user) = nullptr;
    void* user = nullptr;
};

// One transfer: its easy handle and header list, reused attempt after attempt.
class zor_curl_transfer {
public:
    zor_curl_transfer() = default;
    ~zor_curl_transfer();
    zor_curl_transfer(const zor_curl_transfer&) = delete;
    zor_curl_transfer& operator=(const zor_curl_transfer&) = delete;

    // Sets a new attempt up (the previous one's handle is let go of): 0, or
    // the code the attempt ends with (bad URL characters, a header line that
    // could split the request, no memory). The request's strings are copied;
    // its body is not.
    int prepare(const zor_curl_request& request);

    // Once it ended: the status of the last answer, the bytes and seconds
    // the body took, its speed in bytes a second.
    long status() const;
    double downloaded() const;
    double seconds() const;
    double speed() const;
    // libcurl's own words for a failed attempt.
    std::string error_text(int code) const;

    // Whether an attempt was set up (it may then be in a multi handle).
    bool prepared() const { return measy != nullptr; }

    // The caller's pointer, for zor_curl_multi::next_done's callers.
    void* user = nullptr;

private:
    friend class zor_curl_multi;
    void free_handles();
    static size_t body_sink(char* data, size_t size, size_t count, void* self);
    static size_t header_sink(char* data, size_t size, size_t count, void* self);
    size_t (*mon_body)(const char*, size_t, void*) = nullptr;
    size_t (*mon_header)(const char*, size_t, void*) = nullptr;
    void* msink_user = nullptr;
    void* measy = nullptr;    // CURL*
    void* mheaders = nullptr; // curl_slist*
    std::string murl;
    std::string mrange;
    char merror[256] = {0};
};

// A set of transfers running side by side. One thread at a time uses it,
// except wakeup, which any thread may call. Its libcurl handle is made at
// the first add (libcurl is loaded then).
class zor_curl_multi {
public:
    zor_curl_multi();
    ~zor_curl_multi();
    zor_curl_multi(const zor_curl_multi&) = delete;
    zor_curl_multi& operator=(const zor_curl_multi&) = delete;

    // False once libcurl could not be loaded or started (every add then
    // fails); true before a first transfer tried.
    bool ready() const;
    // A prepared transfer joins; false when it cannot.
    bool add(zor_curl_transfer* t);
    // Leaves (whether it ended or not); its sinks are not called again.
    void remove(zor_curl_transfer* t);
    // Moves every transfer as far as it can without blocking; the sinks run
    // inside. Answers how many still run.
    int perform();
    // The next transfer that ended since the last call (still in the set),
    // with its result code; false when none did.
    bool next_done(zor_curl_transfer** t, int* code);
    // Blocks until a transfer has something to do, a wakeup or timeout_ms.
    void wait(int timeout_ms);
    // Ends a wait early (any thread).
    void wakeup();

private:
    // The handle, made at the first add by the thread that uses the set.
    void* handle();

    std::atomic<void*> mmulti{nullptr};  // CURLM*
    // Waits and wakeups before the handle exists.
    std::mutex mmutex;
    std::condition_variable mwake;
    bool mwoken = false;
};
