// Servers on 127.0.0.1 that the network tests start for themselves: a TCP
// server thread and the Python HTTP server of http_loopback_server.py.
#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <sys/types.h>

namespace vtest {

// Listens on 127.0.0.1 (a free port) and runs `serve` with each accepted
// descriptor on its own thread; the descriptor is closed after `serve`
// returns unless `serve` closed it itself (answering true). Stops on destruction.
class tcp_server {
public:
    using handler = std::function<bool(int fd)>;
    explicit tcp_server(handler serve);
    ~tcp_server();
    tcp_server(const tcp_server&) = delete;
    tcp_server& operator=(const tcp_server&) = delete;
    int port() const { return port_; }
    int accepted() const { return accepted_.load(); }

    // Ready-made handlers.
    static bool echo(int fd);                   // echoes until the peer closes
    static handler send_then_close(std::string bytes);
    static handler reset_after_read();          // reads once, then aborts (RST)

private:
    void run();
    handler serve_;
    int listen_fd_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

// Reads from fd until the blank line that ends an HTTP request's head, into
// *head (which may hold the start of the body after it); false when the
// peer closes first or the head passes 64 KiB.
bool read_request_head(int fd, std::string* head);

// A port on 127.0.0.1 on which nothing listens (bound and closed again).
int unused_port();

// python3 tests/support/http_loopback_server.py; stops when destroyed.
class http_server {
public:
    http_server();
    ~http_server();
    http_server(const http_server&) = delete;
    http_server& operator=(const http_server&) = delete;
    int port() const { return port_; }
    bool ok() const { return port_ > 0; }
    std::string url(const std::string& path) const;

private:
    pid_t pid_ = -1;
    int to_child_ = -1;
    int port_ = 0;
};

// Removes proxy settings from the environment so that transfers go straight
// to the loopback servers.
void clear_proxy_environment();

}  // namespace vtest
