/*
 * Runs HTTP requests for the account code on one worker thread through libcurl's multi interface.
 * submit checks the URL and builds a configured transfer on the caller's thread, then queues it
 * under the mutex and wakes the worker. run moves queued transfers into the multi handle, drives
 * them and finishes each one that ends. It then calls the completion on the worker thread. The
 * mutex guards the stop flag, the pending queue and the in-flight count. The destructor stops and
 * joins the worker before the multi handle is freed.
 */
#include "zorsystem/platform/acct_http.h"

#include <curl/curl.h>

#include <cctype>
#include <map>

namespace {

// The cast to unsigned char keeps std::tolower defined for bytes above 0x7F.
std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A function-local static makes curl_global_init run once, even when transports are created from
// several threads.
void curl_global() {
    static const bool done = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)done;
}

}  // namespace

bool acct_url_allowed(const std::string& url) {
    for (unsigned char c : url)
        if (c <= 0x20 || c >= 0x7F) return false;
    const size_t colon = url.find("://");
    if (colon == std::string::npos) return false;
    const std::string scheme = lower(url.substr(0, colon));
    if (scheme != "https" && scheme != "http") return false;
    size_t start = colon + 3;
    size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (authority.find('@') != std::string::npos) return false;  // no credentials in URLs
    std::string host;
    // The brackets in "[::1]:80" are stripped, so the port colon is not confused with the
    // address's own colons; "[]" leaves an empty host and fails.
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos) return false;
        host = authority.substr(1, close - 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    if (host.empty()) return false;
    if (scheme == "https") return true;
    host = lower(host);
    return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

struct acct_http_transport::transfer {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    acct_http_request request;
    acct_http_response response;
    completion done;
    bool too_big = false;
    char error[CURL_ERROR_SIZE] = {0};

    ~transfer() {
        if (easy) curl_easy_cleanup(easy);
        if (headers) curl_slist_free_all(headers);
    }

    // libcurl treats a return below size*n as a write error and aborts the transfer; finish then
    // reports it as "answer too large".
    static size_t on_data(char* p, size_t size, size_t n, void* user) {
        transfer* t = static_cast<transfer*>(user);
        const size_t bytes = size * n;
        if (t->response.body.size() + bytes > max_body_bytes) {
            t->too_big = true;
            return 0;  // ends the transfer with a write error
        }
        t->response.body.append(p, bytes);
        return bytes;
    }

    // Runs on the submitting thread. A false return leaves the handles to the destructor, because
    // submit's unique_ptr discards the transfer.
    bool prepare() {
        easy = curl_easy_init();
        if (!easy) return false;
        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        // This stops libcurl from using signals for timeouts, which a multi-threaded program
        // needs.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // A timeout of zero or less falls back to 20 seconds.
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(request.timeout_ms > 0 ? request.timeout_ms : 20000));
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &transfer::on_data);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        // This lets run map a finished easy handle back to its transfer.
        curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
        if (request.method == "POST") {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            // libcurl does not copy POSTFIELDS, so the body must live inside this transfer until
            // it ends.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        } else if (request.method == "GET") {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else {
            return false;
        }
        // No "Expect: 100-continue" round trip for larger bodies.
        headers = curl_slist_append(headers, "Expect:");
        for (const std::string& h : request.headers) {
            // A CR or LF would let one string add further header lines, so the whole request is
            // refused.
            if (h.find_first_of("\r\n") != std::string::npos) return false;
            headers = curl_slist_append(headers, h.c_str());
        }
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        return true;
    }

    // Any HTTP status, 404 included, counts as ACCT_HTTP_OK here. Only transport failures are
    // errors: a timeout gives ACCT_HTTP_TIMEOUT and everything else gives ACCT_HTTP_CONNECT. Any
    // partial body is dropped.
    void finish(CURLcode rc) {
        response.transport_code = int(rc);
        if (rc == CURLE_OK) {
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            response.status = status;
            response.error = ACCT_HTTP_OK;
            return;
        }
        response.error = rc == CURLE_OPERATION_TIMEDOUT ? ACCT_HTTP_TIMEOUT : ACCT_HTTP_CONNECT;
        response.error_text = too_big ? "answer too large" : (error[0] ? error : curl_easy_strerror(rc));
        response.body.clear();
    }
};

acct_http_transport::acct_http_transport() {
    curl_global();
    mmulti = curl_multi_init();
    // Without a multi handle no worker starts, and submit then always returns false.
    if (mmulti) mworker = std::thread(&acct_http_transport::run, this);
}

acct_http_transport::~acct_http_transport() {
    {
        std::lock_guard<std::mutex> lock(mmutex);
        mstop = true;
    }
    if (mmulti) {
        // The wakeup makes curl_multi_poll return at once instead of after up to a second. The
        // join must come before curl_multi_cleanup because the worker uses the handle.
        curl_multi_wakeup(static_cast<CURLM*>(mmulti));
        if (mworker.joinable()) mworker.join();
        curl_multi_cleanup(static_cast<CURLM*>(mmulti));
    }
}

// A false return never calls done. After a true return, done runs on the worker thread, unless the
// transport is destroyed first.
bool acct_http_transport::submit(const acct_http_request& request, completion done) {
    if (!mmulti || !acct_url_allowed(request.url)) return false;
    std::unique_ptr<transfer> t(new transfer);
    t->request = request;
    t->done = std::move(done);
    if (!t->prepare()) return false;
    {
        std::lock_guard<std::mutex> lock(mmutex);
        if (mstop) return false;
        mpending.push_back(std::move(t));
        ++mflight;
    }
    curl_multi_wakeup(static_cast<CURLM*>(mmulti));
    return true;
}

// The count includes transfers from queueing until just before their completion is called.
int acct_http_transport::in_flight() const {
    std::lock_guard<std::mutex> lock(mmutex);
    return mflight;
}

void acct_http_transport::run() {
    CURLM* multi = static_cast<CURLM*>(mmulti);
    std::map<transfer*, std::unique_ptr<transfer>> running;
    for (;;) {
        std::vector<std::unique_ptr<transfer>> added;
        {
            std::lock_guard<std::mutex> lock(mmutex);
            if (mstop) break;
            // Swapping keeps the lock short; the handles are added outside it.
            added.swap(mpending);
        }
        for (auto& t : added) {
            transfer* raw = t.get();
            if (curl_multi_add_handle(multi, raw->easy) != CURLM_OK) {
                raw->finish(CURLE_FAILED_INIT);
                {
                    std::lock_guard<std::mutex> lock(mmutex);
                    --mflight;
                }
                // Completions are called without the mutex held, so one may call submit or
                // in_flight without deadlocking. The count has already dropped by then.
                if (raw->done) raw->done(raw->response);
                continue;
            }
            running[raw] = std::move(t);
        }
        int still = 0;
        curl_multi_perform(multi, &still);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            transfer* raw = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&raw));
            const CURLcode rc = msg->data.result;
            curl_multi_remove_handle(multi, msg->easy_handle);
            auto it = running.find(raw);
            // Handles that are not in the map are skipped.
            if (it == running.end()) continue;
            std::unique_ptr<transfer> t = std::move(it->second);
            running.erase(it);
            t->finish(rc);
            {
                std::lock_guard<std::mutex> lock(mmutex);
                --mflight;
            }
            if (t->done) t->done(t->response);
        }
        // Waits until sockets are ready, a wakeup arrives, or one second passes.
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // Transfers still running at stop are detached and then freed by the map without calling their
    // completions.
    for (auto& entry : running) curl_multi_remove_handle(multi, entry.first->easy);
}
