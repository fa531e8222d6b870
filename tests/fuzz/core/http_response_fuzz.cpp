// The HTTP client's reading of a reply: status line, headers (lengths, the
// gzip markers, ranges), bodies plain, chunked or gzip-marked, and early
// closes, from any bytes a server may send. A server thread on 127.0.0.1
// answers every connection with the input's bytes and closes; the client
// must end each request once, with a body no longer than it allows.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "engine/core/zor_http.h"
#include "engine/core/zor_ref.h"

namespace {

// Serves every connection on a loopback port with the bytes last given to set_reply, then shuts
// the connection down; the fuzz thread writes reply_ and the detached server thread reads it, both
// under mutex_.
class reply_server {
public:
    reply_server() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        // The port of the value-initialised address is zero, so the kernel picks a free one and
        // getsockname reads it back; any failed step aborts the run.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            std::abort();
        port_ = ntohs(a.sin_port);
        // The thread is detached and loops for the life of the process, as does the server object,
        // which is never deleted.
        std::thread([this] { serve(); }).detach();
    }
    int port() const { return port_; }
    void set_reply(const uint8_t* p, size_t n) {
        std::lock_guard<std::mutex> lock(mutex_);
        reply_.assign(reinterpret_cast<const char*>(p), n);
    }

private:
    void serve() {
        for (;;) {
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            // Read the request head (bounded in size and time), then answer.
            std::string head;
            char buf[4096];
            // The request is read only to drain it and is otherwise ignored; reading stops at the
            // blank line, at 64 KiB, at 5 seconds of silence or on close or error.
            while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
                pollfd p{c, POLLIN, 0};
                if (::poll(&p, 1, 5000) <= 0) break;
                const ssize_t r = ::recv(c, buf, sizeof buf, 0);
                if (r <= 0) break;
                head.append(buf, size_t(r));
            }
            std::string reply;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // A copy taken under the lock, so a set_reply from the fuzz thread cannot change
                // the bytes while they are being sent.
                reply = reply_;
            }
            size_t sent = 0;
            while (sent < reply.size()) {
                // MSG_NOSIGNAL turns a write to a client that has already closed into an error
                // return instead of a SIGPIPE that would end the process.
                const ssize_t w = ::send(c, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (w <= 0) break;
                sent += size_t(w);
            }
            ::shutdown(c, SHUT_RDWR);
            ::close(c);
        }
    }
    int fd_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::string reply_;
};

class fuzz_request : public zor_http_request {
public:
    const char* get_class_name() const override { return "fuzz_request"; }
};

// Counts how many times the client ends the request; the other callbacks accept everything by
// returning 0.
struct ends : zor_http_response_handler {
    int count = 0;
    int on_response_code_handler(zor_http_request*, int, const char*) override { return 0; }
    int on_response_attr_handler(zor_http_request*, const char*, const char*) override { return 0; }
    int on_response_body_progress(zor_http_request*, int, int, int) override { return 0; }
    int on_response_end_handler(zor_http_request*, int) override {
        ++count;
        return 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Runs once per process: initialises the client, sets its transfer ceiling and starts the one
    // server.
    static reply_server* server = [] {
        if (zor_http_init() != 0) std::abort();
        zor_http_set_transfer_ceiling(5);
        return new reply_server;
    }();
    if (size < 1) return 0;
    // The first byte picks the client's limits; the rest is the reply.
    const int max_body = (data[0] & 1) ? 1024 : 1 << 20;
    zor_http_set_max_body(max_body);
    server->set_reply(data + 1, size - 1);

    fuzz_request* r = new fuzz_request;
    auto hold_r = zor_hold(r);
    ends handler;
    const std::string url = "http://127.0.0.1:" + std::to_string(server->port()) + "/fuzz";
    r->set_url(url.c_str());
    if (data[0] & 2) r->set_method(1);
    r->set_response_handler(&handler);
    if (zor_http_start_request(r) != 1) std::abort();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Pumps the client until the end callback fires or 60 seconds pass, sleeping 200 microseconds
    // between pumps.
    while (handler.count == 0 && std::chrono::steady_clock::now() < deadline) {
        zor_http_update();
        if (handler.count == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Zero means the request never ended in time; two or more means it ended twice.
    if (handler.count != 1) std::abort();
    if (zor_http_response* resp = r->get_response()) {
        if (resp->get_body_length() < 0 || resp->get_body_length() > max_body) std::abort();
    }
    zor_http_stop_request(r);
    // The handler lives on this stack frame, so it is detached before the frame unwinds.
    r->set_response_handler(nullptr);
    hold_r.reset();
    return 0;
}
