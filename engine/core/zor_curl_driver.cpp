/*
 * Loads libcurl at run time and drives HTTP transfers through it. curl() loads the library and its
 * calls once per process on first use and starts libcurl's global state. On any failure it prints
 * one message and leaves HTTP off. zor_curl_transfer::prepare turns a request into an easy handle
 * whose sinks forward body and header bytes to the request's callbacks. zor_curl_multi makes its
 * multi handle on first need, adds, runs and removes transfers, finds finished ones through each
 * handle's private pointer, and lets another thread end a wait.
 */
#include "engine/core/zor_curl_driver.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstring>

// Callers compare results with the ZOR_CURLE codes, while next_done passes libcurl's CURLcode
// through as int, so the build fails if the two numberings differ.
static_assert(ZOR_CURLE_OK == int(CURLE_OK) && ZOR_CURLE_UNSUPPORTED_PROTOCOL == int(CURLE_UNSUPPORTED_PROTOCOL) &&
                  ZOR_CURLE_FAILED_INIT == int(CURLE_FAILED_INIT) &&
                  ZOR_CURLE_URL_MALFORMAT == int(CURLE_URL_MALFORMAT) &&
                  ZOR_CURLE_WEIRD_SERVER_REPLY == int(CURLE_WEIRD_SERVER_REPLY) &&
                  ZOR_CURLE_PARTIAL_FILE == int(CURLE_PARTIAL_FILE) &&
                  ZOR_CURLE_WRITE_ERROR == int(CURLE_WRITE_ERROR) &&
                  ZOR_CURLE_OUT_OF_MEMORY == int(CURLE_OUT_OF_MEMORY) &&
                  ZOR_CURLE_OPERATION_TIMEDOUT == int(CURLE_OPERATION_TIMEDOUT) &&
                  ZOR_CURLE_RANGE_ERROR == int(CURLE_RANGE_ERROR) &&
                  ZOR_CURLE_BAD_FUNCTION_ARGUMENT == int(CURLE_BAD_FUNCTION_ARGUMENT) &&
                  ZOR_CURLE_BAD_CONTENT_ENCODING == int(CURLE_BAD_CONTENT_ENCODING) &&
                  ZOR_CURLE_FILESIZE_EXCEEDED == int(CURLE_FILESIZE_EXCEEDED),
              "the driver's codes are libcurl's");
// The buffer given to CURLOPT_ERRORBUFFER receives up to CURL_ERROR_SIZE bytes, so this keeps that
// bound within 256.
static_assert(CURL_ERROR_SIZE <= 256, "the error buffer holds libcurl's longest message");

namespace {

const long kMaxRedirects = 10;
// Larger reads move more of a body per perform call.
const long kBufferSize = 256L * 1024;

// A header holding CR, LF or NUL would split into further header lines or cut the C string handed
// to libcurl; the set string is built with length 3 so the NUL is part of it.
bool line_safe(const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

// The calls of libcurl used here, from the library loaded at the first
// transfer.
struct curl_calls {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_multi_init) multi_init = nullptr;
    decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&curl_multi_perform) multi_perform = nullptr;
    decltype(&curl_multi_info_read) multi_info_read = nullptr;
    decltype(&curl_multi_poll) multi_poll = nullptr;
    decltype(&curl_multi_wakeup) multi_wakeup = nullptr;
};

std::once_flag g_curl_once;
curl_calls g_curl;
std::atomic<bool> g_curl_failed{false};
// Set once libcurl was loaded and started: g_curl is complete.
std::atomic<bool> g_curl_loaded{false};

template <typename Fn>
bool find(void* library, const char* name, Fn& fn, std::string* missing) {
    fn = reinterpret_cast<Fn>(::dlsym(library, name));
    if (!fn && missing->empty()) *missing = name;
    return fn != nullptr;
}

void load_curl() {
    // Never closed: libcurl's global state lives as long as the process.
    void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    std::string why;
    curl_calls c;
    if (!library) {
        const char* e = ::dlerror();
        why = e ? e : "libcurl.so.4 could not be loaded";
    } else {
        std::string missing;
        bool ok = find(library, "curl_global_init", c.global_init, &missing);
        // Each lookup still runs after one fails, since ok sits to the right of &&; missing then
        // names the first absent call.
        ok = find(library, "curl_slist_append", c.slist_append, &missing) && ok;
        ok = find(library, "curl_slist_free_all", c.slist_free_all, &missing) && ok;
        ok = find(library, "curl_easy_init", c.easy_init, &missing) && ok;
        ok = find(library, "curl_easy_cleanup", c.easy_cleanup, &missing) && ok;
        ok = find(library, "curl_easy_setopt", c.easy_setopt, &missing) && ok;
        ok = find(library, "curl_easy_getinfo", c.easy_getinfo, &missing) && ok;
        ok = find(library, "curl_easy_strerror", c.easy_strerror, &missing) && ok;
        ok = find(library, "curl_multi_init", c.multi_init, &missing) && ok;
        ok = find(library, "curl_multi_cleanup", c.multi_cleanup, &missing) && ok;
        ok = find(library, "curl_multi_add_handle", c.multi_add_handle, &missing) && ok;
        ok = find(library, "curl_multi_remove_handle", c.multi_remove_handle, &missing) && ok;
        ok = find(library, "curl_multi_perform", c.multi_perform, &missing) && ok;
        ok = find(library, "curl_multi_info_read", c.multi_info_read, &missing) && ok;
        ok = find(library, "curl_multi_poll", c.multi_poll, &missing) && ok;
        ok = find(library, "curl_multi_wakeup", c.multi_wakeup, &missing) && ok;
        if (!ok)
            why = "libcurl has no " + missing;
        // Once for the process, up until it ends (thread-safe in the
        // versions built against).
        else if (c.global_init(CURL_GLOBAL_ALL) != CURLE_OK)
            why = "libcurl could not be started";
    }
    // On failure g_curl stays all null and g_curl_loaded false, and because call_once does not run
    // again, HTTP stays off for the rest of the process.
    if (!why.empty()) {
        std::fprintf(stderr, "vantrel: HTTP is not available: %s\n", why.c_str());
        g_curl_failed = true;
        return;
    }
    // g_curl is filled before the release store, so a thread that sees g_curl_loaded true with an
    // acquire load also sees every pointer.
    g_curl = c;
    g_curl_loaded.store(true, std::memory_order_release);
}

// libcurl's calls, loaded at the first use (any thread); null when it
// could not be.
const curl_calls* curl() {
    std::call_once(g_curl_once, load_curl);
    return g_curl_failed ? nullptr : &g_curl;
}

}  // namespace

// ---- zor_curl_transfer -----------------------------------------------------------

zor_curl_transfer::~zor_curl_transfer() { free_handles(); }

void zor_curl_transfer::free_handles() {
    // Handles exist only once libcurl was loaded.
    if (mheaders) g_curl.slist_free_all(static_cast<curl_slist*>(mheaders));
    mheaders = nullptr;
    if (measy) g_curl.easy_cleanup(static_cast<CURL*>(measy));
    measy = nullptr;
}

int zor_curl_transfer::prepare(const zor_curl_request& r) {
    free_handles();
    merror[0] = 0;
    // Any control character, space or DEL in the URL is refused before libcurl is even loaded.
    for (unsigned char c : r.url)
        if (c <= ' ' || c == 127) return ZOR_CURLE_URL_MALFORMAT;
    const curl_calls* api = curl();
    if (!api) return ZOR_CURLE_FAILED_INIT;
    curl_slist* list = nullptr;
    // No "Expect: 100-continue" round trip before a larger body.
    list = api->slist_append(list, "Expect:");
    if (!list) return ZOR_CURLE_OUT_OF_MEMORY;
    mheaders = list;
    for (const std::string& h : r.headers) {
        if (!line_safe(h)) return ZOR_CURLE_BAD_FUNCTION_ARGUMENT;
        curl_slist* grown = api->slist_append(list, h.c_str());
        if (!grown) return ZOR_CURLE_OUT_OF_MEMORY;
        list = grown;
    }
    CURL* easy = api->easy_init();
    if (!easy) return ZOR_CURLE_OUT_OF_MEMORY;
    measy = easy;
    murl = r.url;
    api->easy_setopt(easy, CURLOPT_URL, murl.c_str());
    api->easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    switch (r.method) {
    case zor_curl_request::HEAD: api->easy_setopt(easy, CURLOPT_NOBODY, 1L); break;
    case zor_curl_request::POST:
        api->easy_setopt(easy, CURLOPT_POST, 1L);
        // libcurl does not copy POSTFIELDS, so r.body must outlive the transfer; with no body, an
        // empty literal and size 0 send an empty POST.
        api->easy_setopt(easy, CURLOPT_POSTFIELDS, r.body_length > 0 && r.body ? r.body : "");
        api->easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.body ? r.body_length : 0));
        // A redirected POST stays a POST with its body.
        api->easy_setopt(easy, CURLOPT_POSTREDIR, long(CURL_REDIR_POST_ALL));
        break;
    case zor_curl_request::GET: api->easy_setopt(easy, CURLOPT_HTTPGET, 1L); break;
    }
    api->easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    api->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    api->easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    api->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, r.follow_redirects ? 1L : 0L);
    api->easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    api->easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    api->easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // NOSIGNAL keeps libcurl from raising signals for timeouts, as is needed when transfers run on
    // several threads.
    api->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    api->easy_setopt(easy, CURLOPT_BUFFERSIZE, kBufferSize);
    api->easy_setopt(easy, CURLOPT_ERRORBUFFER, merror);
    // PRIVATE stores this transfer in the easy handle; next_done reads it back to learn which
    // transfer finished.
    api->easy_setopt(easy, CURLOPT_PRIVATE, this);
    mon_body = r.on_body;
    mon_header = r.on_header;
    msink_user = r.user;
    api->easy_setopt(easy, CURLOPT_WRITEFUNCTION, &zor_curl_transfer::body_sink);
    api->easy_setopt(easy, CURLOPT_WRITEDATA, this);
    if (r.on_header) {
        api->easy_setopt(easy, CURLOPT_HEADERFUNCTION, &zor_curl_transfer::header_sink);
        api->easy_setopt(easy, CURLOPT_HEADERDATA, this);
    }
    if (r.connect_timeout_s > 0) api->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, long(r.connect_timeout_s));
    if (r.timeout_ms > 0) api->easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(r.timeout_ms));
    // Less than 1 byte per second for low_speed_time_s seconds aborts the transfer, so a stalled
    // connection ends.
    if (r.low_speed_time_s > 0) {
        api->easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        api->easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(r.low_speed_time_s));
    }
    if (r.resume_from >= 0) {
        // "N-" asks for byte N through the end: resume_from 1000 gives "1000-".
        mrange = std::to_string(r.resume_from) + "-";
        api->easy_setopt(easy, CURLOPT_RANGE, mrange.c_str());
    }
    return ZOR_CURLE_OK;
}

size_t zor_curl_transfer::body_sink(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<zor_curl_transfer*>(self);
    // A return other than n makes libcurl stop with a write error, so on_body decides whether the
    // transfer aborts.
    const size_t n = size * count;
    // Without a sink the body is dropped, never written to standard output.
    return t->mon_body ? t->mon_body(data, n, t->msink_user) : n;
}

size_t zor_curl_transfer::header_sink(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<zor_curl_transfer*>(self);
    return t->mon_header(data, size * count, t->msink_user);
}

// One figure of the ended transfer (0 before it ran).
template <class T>
static T easy_info(void* easy, CURLINFO what) {
    T value = 0;
    if (easy) g_curl.easy_getinfo(static_cast<CURL*>(easy), what, &value);
    return value;
}

long zor_curl_transfer::status() const { return easy_info<long>(measy, CURLINFO_RESPONSE_CODE); }
double zor_curl_transfer::downloaded() const { return double(easy_info<curl_off_t>(measy, CURLINFO_SIZE_DOWNLOAD_T)); }
double zor_curl_transfer::seconds() const { return easy_info<double>(measy, CURLINFO_TOTAL_TIME); }
double zor_curl_transfer::speed() const { return double(easy_info<curl_off_t>(measy, CURLINFO_SPEED_DOWNLOAD_T)); }

std::string zor_curl_transfer::error_text(int code) const {
    // A message libcurl wrote to the error buffer during this transfer is the most specific one
    // and wins.
    if (merror[0]) return merror;
    // libcurl's own words only when it is loaded: a request refused before
    // any transfer does not load it just to say why.
    if (g_curl_loaded.load(std::memory_order_acquire)) return g_curl.easy_strerror(CURLcode(code));
    // Without the library, FAILED_INIT gets a fixed text and any other code its number, such as
    // "error 3".
    return code == ZOR_CURLE_FAILED_INIT ? "HTTP is not available" : "error " + std::to_string(code);
}

// ---- zor_curl_multi --------------------------------------------------------------

zor_curl_multi::zor_curl_multi() {}

zor_curl_multi::~zor_curl_multi() {
    // A multi handle is made only after libcurl loaded, so g_curl is complete whenever one exists.
    if (void* m = mmulti.load()) g_curl.multi_cleanup(static_cast<CURLM*>(m));
}

bool zor_curl_multi::ready() const { return !g_curl_failed; }

void* zor_curl_multi::handle() {
    if (void* m = mmulti.load()) return m;
    const curl_calls* api = curl();
    void* m = api ? api->multi_init() : nullptr;
    if (!m) return nullptr;
    // The lock orders this store against wakeup, which checks mmulti and sets mwoken under the
    // same lock, so a wakeup either reaches the new handle or is seen in mwoken here.
    std::lock_guard<std::mutex> lock(mmutex);
    mmulti = m;
    // A wakeup that came before the handle ends the next wait.
    if (mwoken) api->multi_wakeup(static_cast<CURLM*>(m));
    mwoken = false;
    return m;
}

bool zor_curl_multi::add(zor_curl_transfer* t) {
    if (!t || !t->measy) return false;
    void* m = handle();
    return m && g_curl.multi_add_handle(static_cast<CURLM*>(m), static_cast<CURL*>(t->measy)) == CURLM_OK;
}

void zor_curl_multi::remove(zor_curl_transfer* t) {
    void* m = mmulti.load();
    if (m && t && t->measy) g_curl.multi_remove_handle(static_cast<CURLM*>(m), static_cast<CURL*>(t->measy));
}

int zor_curl_multi::perform() {
    int still = 0;
    if (void* m = mmulti.load()) g_curl.multi_perform(static_cast<CURLM*>(m), &still);
    return still;
}

bool zor_curl_multi::next_done(zor_curl_transfer** t, int* code) {
    void* m = mmulti.load();
    if (!m) return false;
    int left = 0;
    while (CURLMsg* msg = g_curl.multi_info_read(static_cast<CURLM*>(m), &left)) {
        // Messages other than DONE are skipped; the loop reads until the queue is empty or a
        // finished transfer with a private pointer turns up.
        if (msg->msg != CURLMSG_DONE) continue;
        char* priv = nullptr;
        g_curl.easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &priv);
        if (!priv) continue;
        *t = reinterpret_cast<zor_curl_transfer*>(priv);
        *code = int(msg->data.result);
        return true;
    }
    return false;
}

void zor_curl_multi::wait(int timeout_ms) {
    if (void* m = mmulti.load()) {
        // multi_poll returns when a transfer has work, the timeout passes or multi_wakeup is
        // called.
        g_curl.multi_poll(static_cast<CURLM*>(m), nullptr, 0, timeout_ms, nullptr);
        return;
    }
    // No transfer ever joined: only a wakeup or the time ends the wait.
    std::unique_lock<std::mutex> lock(mmutex);
    // A negative timeout waits 0 ms; the predicate guards against spurious wakeups and returns at
    // once when a wakeup is already pending, and the flag is then consumed.
    mwake.wait_for(lock, std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms), [this] { return mwoken; });
    mwoken = false;
}

void zor_curl_multi::wakeup() {
    std::lock_guard<std::mutex> lock(mmutex);
    if (void* m = mmulti.load()) {
        g_curl.multi_wakeup(static_cast<CURLM*>(m));
        return;
    }
    // With no handle yet, the flag ends a wait on the condition variable and is handed on by
    // handle() once the multi handle exists.
    mwoken = true;
    mwake.notify_all();
}
