#include "engine/core/zor_curl_driver.h"

#include <curl/curl.h>

#include <cstring>

static_assert(ZOR_CURLE_OK == int(CURLE_OK) && ZOR_CURLE_UNSUPPORTED_PROTOCOL == int(CURLE_UNSUPPORTED_PROTOCOL) &&
                  ZOR_CURLE_FAILED_INIT == int(CURLE_FAILED_INIT) &&
                  ZOR_CURLE_URL_MALFORMAT == int(CURLE_URL_MALFORMAT) &&
                  ZOR_CURLE_PARTIAL_FILE == int(CURLE_PARTIAL_FILE) &&
                  ZOR_CURLE_WRITE_ERROR == int(CURLE_WRITE_ERROR) &&
                  ZOR_CURLE_OUT_OF_MEMORY == int(CURLE_OUT_OF_MEMORY) &&
                  ZOR_CURLE_OPERATION_TIMEDOUT == int(CURLE_OPERATION_TIMEDOUT) &&
                  ZOR_CURLE_RANGE_ERROR == int(CURLE_RANGE_ERROR) &&
                  ZOR_CURLE_BAD_FUNCTION_ARGUMENT == int(CURLE_BAD_FUNCTION_ARGUMENT) &&
                  ZOR_CURLE_BAD_CONTENT_ENCODING == int(CURLE_BAD_CONTENT_ENCODING) &&
                  ZOR_CURLE_FILESIZE_EXCEEDED == int(CURLE_FILESIZE_EXCEEDED),
              "the driver's codes are libcurl's");
static_assert(CURL_ERROR_SIZE <= 256, "the error buffer holds libcurl's longest message");

namespace {

const long kMaxRedirects = 10;
// Larger reads move more of a body per perform call.
const long kBufferSize = 256L * 1024;

bool line_safe(const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

}  // namespace

// ---- zor_curl_transfer -----------------------------------------------------------

zor_curl_transfer::~zor_curl_transfer() { free_handles(); }

void zor_curl_transfer::free_handles() {
    if (mheaders) curl_slist_free_all(static_cast<curl_slist*>(mheaders));
    mheaders = nullptr;
    if (measy) curl_easy_cleanup(static_cast<CURL*>(measy));
    measy = nullptr;
}

int zor_curl_transfer::prepare(const zor_curl_request& r) {
    free_handles();
    merror[0] = 0;
    for (unsigned char c : r.url)
        if (c <= ' ' || c == 127) return ZOR_CURLE_URL_MALFORMAT;
    curl_slist* list = nullptr;
    // No "Expect: 100-continue" round trip before a larger body.
    list = curl_slist_append(list, "Expect:");
    if (!list) return ZOR_CURLE_OUT_OF_MEMORY;
    mheaders = list;
    for (const std::string& h : r.headers) {
        if (!line_safe(h)) return ZOR_CURLE_BAD_FUNCTION_ARGUMENT;
        curl_slist* grown = curl_slist_append(list, h.c_str());
        if (!grown) return ZOR_CURLE_OUT_OF_MEMORY;
        list = grown;
    }
    CURL* easy = curl_easy_init();
    if (!easy) return ZOR_CURLE_OUT_OF_MEMORY;
    measy = easy;
    murl = r.url;
    curl_easy_setopt(easy, CURLOPT_URL, murl.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    switch (r.method) {
    case zor_curl_request::HEAD: curl_easy_setopt(easy, CURLOPT_NOBODY, 1L); break;
    case zor_curl_request::POST:
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.body_length > 0 && r.body ? r.body : "");
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.body ? r.body_length : 0));
        // A redirected POST stays a POST with its body.
        curl_easy_setopt(easy, CURLOPT_POSTREDIR, long(CURL_REDIR_POST_ALL));
        break;
    case zor_curl_request::GET: curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L); break;
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, r.follow_redirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kBufferSize);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, merror);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    mon_body = r.on_body;
    mon_header = r.on_header;
    msink_user = r.user;
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &zor_curl_transfer::body_sink);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    if (r.on_header) {
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &zor_curl_transfer::header_sink);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    }
    if (r.connect_timeout_s > 0) curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, long(r.connect_timeout_s));
    if (r.timeout_ms > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(r.timeout_ms));
    if (r.low_speed_time_s > 0) {
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(r.low_speed_time_s));
    }
    if (r.resume_from >= 0) {
        mrange = std::to_string(r.resume_from) + "-";
        curl_easy_setopt(easy, CURLOPT_RANGE, mrange.c_str());
    }
    return ZOR_CURLE_OK;
}

size_t zor_curl_transfer::body_sink(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<zor_curl_transfer*>(self);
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
    if (easy) curl_easy_getinfo(static_cast<CURL*>(easy), what, &value);
    return value;
}

long zor_curl_transfer::status() const { return easy_info<long>(measy, CURLINFO_RESPONSE_CODE); }
double zor_curl_transfer::downloaded() const { return double(easy_info<curl_off_t>(measy, CURLINFO_SIZE_DOWNLOAD_T)); }
double zor_curl_transfer::seconds() const { return easy_info<double>(measy, CURLINFO_TOTAL_TIME); }
double zor_curl_transfer::speed() const { return double(easy_info<curl_off_t>(measy, CURLINFO_SPEED_DOWNLOAD_T)); }

std::string zor_curl_transfer::error_text(int code) const {
    if (merror[0]) return merror;
    return curl_easy_strerror(CURLcode(code));
}

// ---- zor_curl_multi --------------------------------------------------------------

zor_curl_multi::zor_curl_multi() {
    // Counted by libcurl (and thread-safe in the versions built against):
    // each multi handle holds the library up while it lives.
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) return;
    mmulti = curl_multi_init();
    if (!mmulti) curl_global_cleanup();
}

zor_curl_multi::~zor_curl_multi() {
    if (!mmulti) return;
    curl_multi_cleanup(static_cast<CURLM*>(mmulti));
    curl_global_cleanup();
}

bool zor_curl_multi::add(zor_curl_transfer* t) {
    if (!mmulti || !t || !t->measy) return false;
    return curl_multi_add_handle(static_cast<CURLM*>(mmulti), static_cast<CURL*>(t->measy)) == CURLM_OK;
}

void zor_curl_multi::remove(zor_curl_transfer* t) {
    if (mmulti && t && t->measy) curl_multi_remove_handle(static_cast<CURLM*>(mmulti), static_cast<CURL*>(t->measy));
}

int zor_curl_multi::perform() {
    int still = 0;
    if (mmulti) curl_multi_perform(static_cast<CURLM*>(mmulti), &still);
    return still;
}

bool zor_curl_multi::next_done(zor_curl_transfer** t, int* code) {
    if (!mmulti) return false;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(static_cast<CURLM*>(mmulti), &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        char* priv = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &priv);
        if (!priv) continue;
        *t = reinterpret_cast<zor_curl_transfer*>(priv);
        *code = int(msg->data.result);
        return true;
    }
    return false;
}

void zor_curl_multi::wait(int timeout_ms) {
    if (mmulti) curl_multi_poll(static_cast<CURLM*>(mmulti), nullptr, 0, timeout_ms, nullptr);
}

void zor_curl_multi::wakeup() {
    if (mmulti) curl_multi_wakeup(static_cast<CURLM*>(mmulti));
}
