// A fake analytics service for the analytics tests, on cpp-httplib,
// listening on 127.0.0.1 only. It takes reports the way the real service
// does: a POST whose body is the Base64 text of a JSON object, which it
// decodes with OpenSSL (an oracle independent of the client's encoder) and
// parses. It records every report, answers each path with a status and a
// body given per path (the body optionally in several writes, so an answer
// reaches the client in pieces), can hold answers until released, and
// answers GET /seen/<type> with 200 once a custom event of that type came
// (404 before), so a game can wait for its own event.
#pragma once

#include <httplib.h>
#include <openssl/evp.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include "loopback_http.h"

namespace fake_analytics {

// OpenSSL's Base64 decoder; false for text that is not whole groups of the
// standard alphabet with at most two '=' at the end.
inline bool base64_decode(const std::string& text, std::string& out) {
    out.clear();
    if (text.empty() || text.size() % 4 != 0) return false;
    std::string buf(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&buf[0]),
                                  reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    if (n < 0) return false;
    size_t pad = 0;
    if (text[text.size() - 1] == '=') ++pad;
    if (text[text.size() - 2] == '=') ++pad;
    buf.resize(size_t(n) - pad);
    out = buf;
    return true;
}

struct report {
    std::string path;
    std::string method;
    std::string content_type;
    std::string raw;          // the HTTP body as sent
    std::string json_text;    // the decoded JSON text
    nlohmann::ordered_json body;  // parsed (null when the body was not Base64 JSON)
    bool valid = false;
};

struct answer {
    int status = 200;
    std::vector<std::string> pieces;  // written one after the other
    bool hold = false;                // wait for let_go() first
};

class service {
public:
    service() {
        mserver.Post(R"(/data/.*)", [this](const httplib::Request& rq, httplib::Response& rs) { handle(rq, rs); });
        mserver.Get(R"(/seen/([A-Za-z0-9_]+))", [this](const httplib::Request& rq, httplib::Response& rs) {
            const std::string type = rq.matches[1];
            std::lock_guard<std::mutex> lock(mmutex);
            rs.status = 404;
            for (const report& r : mreports)
                if (r.path == "/data/app_customize/custom" && r.valid && r.body.value("type", "") == type)
                    rs.status = 200;
            rs.set_content(rs.status == 200 ? "yes" : "no", "text/plain");
        });
        mport = vtest::start_loopback_http(mserver, mthread);
    }
    ~service() {
        let_go();
        vtest::stop_loopback_http(mserver, mthread);
    }

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(mport); }
    int port() const { return mport; }

    void set_answer(const std::string& path, answer a) {
        std::lock_guard<std::mutex> lock(mmutex);
        manswers[path] = std::move(a);
        mreleased = false;
    }
    void let_go() {
        std::lock_guard<std::mutex> lock(mmutex);
        mreleased = true;
        mcv.notify_all();
    }
    std::vector<report> reports() {
        std::lock_guard<std::mutex> lock(mmutex);
        return mreports;
    }
    std::vector<report> reports_to(const std::string& path) {
        std::vector<report> out;
        for (const report& r : reports())
            if (r.path == path) out.push_back(r);
        return out;
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mmutex);
        return mreports.size();
    }

private:
    void handle(const httplib::Request& rq, httplib::Response& rs) {
        report rec;
        rec.path = rq.path;
        rec.method = rq.method;
        rec.content_type = rq.get_header_value("Content-Type");
        rec.raw = rq.body;
        if (base64_decode(rq.body, rec.json_text)) {
            rec.body = nlohmann::ordered_json::parse(rec.json_text, nullptr, false);
            rec.valid = !rec.body.is_discarded() && rec.body.is_object();
            if (!rec.valid) rec.body = nullptr;
        }
        answer a;
        {
            std::unique_lock<std::mutex> lock(mmutex);
            mreports.push_back(rec);
            auto it = manswers.find(rec.path);
            if (it != manswers.end()) a = it->second;
            if (a.hold) mcv.wait_for(lock, std::chrono::seconds(120), [this] { return mreleased; });
        }
        rs.status = a.status;
        if (a.pieces.size() <= 1) {
            rs.set_content(a.pieces.empty() ? std::string() : a.pieces[0], "text/plain");
            return;
        }
        // Each piece in its own write of a chunked answer, a moment apart, so
        // the client's transport sees them arrive one by one.
        std::vector<std::string> pieces = a.pieces;
        rs.set_chunked_content_provider("text/plain", [pieces](size_t offset, httplib::DataSink& sink) {
            (void)offset;
            for (size_t i = 0; i < pieces.size(); ++i) {
                if (i) std::this_thread::sleep_for(std::chrono::milliseconds(30));
                sink.write(pieces[i].data(), pieces[i].size());
            }
            sink.done();
            return true;
        });
    }

    httplib::Server mserver;
    std::thread mthread;
    int mport = 0;
    std::mutex mmutex;
    std::condition_variable mcv;
    bool mreleased = false;
    std::vector<report> mreports;
    std::map<std::string, answer> manswers;
};

}  // namespace fake_analytics
