/*
 * Sends HTTP requests on one worker thread that owns a curl multi handle. submit checks the URL
 * against acct_url_allowed, prepares a transfer and queues it under the mutex; the worker adds
 * queued transfers, drives them, and calls each one's completion on the worker thread. mflight
 * counts transfers from a successful submit until just before their completion runs. The
 * destructor sets mstop and wakes the worker so it can exit within one loop turn.
 */
#include "platform/zor_service_http.h"

#include "engine/core/zor_curl_driver.h"

#include <cctype>
#include <map>

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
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
    // A bracketed IPv6 host keeps its colons: "[::1]:80" gives host "::1".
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
    zor_curl_transfer curl;
    acct_http_request request;
    acct_http_response response;
    completion done;
    bool too_big = false;

    // The body is capped at max_body_bytes. Returning fewer bytes than were offered makes curl end
    // the transfer, and too_big records why.
    static size_t on_data(const char* p, size_t bytes, void* user) {
        transfer* t = static_cast<transfer*>(user);
        if (t->response.body.size() + bytes > max_body_bytes) {
            t->too_big = true;
            return 0;  // ends the transfer with a write error
        }
        t->response.body.append(p, bytes);
        return bytes;
    }

    // Only GET and POST are accepted. The POST body points into request.body, which lives as long
    // as this transfer.
    bool prepare() {
        zor_curl_request c;
        c.url = request.url;
        if (request.method == "POST") {
            c.method = zor_curl_request::POST;
            c.body = request.body.data();
            c.body_length = request.body.size();
        } else if (request.method == "GET") {
            c.method = zor_curl_request::GET;
        } else {
            return false;
        }
        c.headers = request.headers;
        // A timeout of 0 or less means 20 seconds.
        c.timeout_ms = request.timeout_ms > 0 ? request.timeout_ms : 20000;
        c.on_body = &transfer::on_data;
        c.user = this;
        // curl.user is how the worker finds this transfer again when curl reports it done.
        curl.user = this;
        return curl.prepare(c) == ZOR_CURLE_OK;
    }

    // Every failure except a timeout, including an oversized answer or a failed add, is reported
    // as ACCT_HTTP_CONNECT, and the partial body is dropped.
    void finish(int rc) {
        response.transport_code = rc;
        if (rc == ZOR_CURLE_OK) {
            response.status = curl.status();
            response.error = ACCT_HTTP_OK;
            return;
        }
        response.error = rc == ZOR_CURLE_OPERATION_TIMEDOUT ? ACCT_HTTP_TIMEOUT : ACCT_HTTP_CONNECT;
        response.error_text = too_big ? "answer too large" : curl.error_text(rc);
        response.body.clear();
    }
};

acct_http_transport::acct_http_transport() : mmulti(new zor_curl_multi) {
    // With no usable multi handle, no worker is started and every submit answers false.
    if (mmulti->ready()) mworker = std::thread(&acct_http_transport::run, this);
}

acct_http_transport::~acct_http_transport() {
    {
        std::lock_guard<std::mutex> lock(mmutex);
        mstop = true;
    }
    mmulti->wakeup();
    if (mworker.joinable()) mworker.join();
}

// On false, done is never called, and in_flight is unchanged.
bool acct_http_transport::submit(const acct_http_request& request, completion done) {
    if (!mmulti->ready() || !acct_url_allowed(request.url)) return false;
    std::unique_ptr<transfer> t(new transfer);
    t->request = request;
    t->done = std::move(done);
    if (!t->prepare()) return false;
    {
        std::lock_guard<std::mutex> lock(mmutex);
        // A submit that reaches this point after stopping has begun is refused here.
        if (mstop) return false;
        mpending.push_back(std::move(t));
        ++mflight;
    }
    mmulti->wakeup();
    return true;
}

int acct_http_transport::in_flight() const {
    std::lock_guard<std::mutex> lock(mmutex);
    return mflight;
}

void acct_http_transport::run() {
    std::map<transfer*, std::unique_ptr<transfer>> running;
    // The count drops before done runs, so done sees in_flight without its own transfer.
    auto complete = [this](transfer* t, int rc) {
        t->finish(rc);
        {
            std::lock_guard<std::mutex> lock(mmutex);
            --mflight;
        }
        if (t->done) t->done(t->response);
    };
    for (;;) {
        std::vector<std::unique_ptr<transfer>> added;
        {
            std::lock_guard<std::mutex> lock(mmutex);
            // On stop, transfers still queued or running are dropped without calling their
            // completions.
            if (mstop) break;
            added.swap(mpending);
        }
        for (auto& t : added) {
            transfer* raw = t.get();
            if (!mmulti->add(&raw->curl)) {
                complete(raw, ZOR_CURLE_FAILED_INIT);
                continue;
            }
            // running owns each transfer until curl reports it done.
            running[raw] = std::move(t);
        }
        mmulti->perform();
        zor_curl_transfer* ended = nullptr;
        int rc = 0;
        while (mmulti->next_done(&ended, &rc)) {
            auto it = running.find(static_cast<transfer*>(ended->user));
            if (it == running.end()) continue;
            std::unique_ptr<transfer> t = std::move(it->second);
            running.erase(it);
            // The handle is removed from the multi before the completion runs and the transfer is
            // freed.
            mmulti->remove(&t->curl);
            complete(t.get(), rc);
        }
        // The wait ends after at most one second, or earlier when submit or the destructor calls
        // wakeup.
        mmulti->wait(1000);
    }
    for (auto& entry : running) mmulti->remove(&entry.first->curl);
}
