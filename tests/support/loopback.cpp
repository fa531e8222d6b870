/*
 * Provides loopback servers for network tests. tcp_server runs one thread that polls the listening
 * socket and a wake pipe, and it starts a handler thread for each accepted connection. The
 * destructor writes to the pipe, and the poll thread then shuts down the open connections and
 * joins their handlers. http_server spawns a Python script with piped stdin and stdout and takes
 * its port from the first line the script prints. It closes stdin and reaps the child when
 * destroyed.
 */
#include "loopback.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "testkit.h"

extern char** environ;

namespace vtest {

namespace {

int listen_loopback(int* port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, and getsockname below reads back which one it
    // picked.
    a.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

// This state is shared by the poll thread and the handlers. A handler sets its slot to -1 once it
// has finished, so the final shutdown pass skips descriptors that are already closed.
struct connections {
    std::mutex lock;
    std::vector<int> fds;
    std::vector<std::thread> threads;
};

}  // namespace


tcp_server::tcp_server(handler serve) : serve_(std::move(serve)) {
    listen_fd_ = listen_loopback(&port_);
    // If the pipe cannot be made, both ends are -1. The destructor then skips the wake write and
    // the closes.
    if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    // The thread starts only when listening succeeded. Otherwise port() stays 0 and nothing is
    // accepted.
    if (listen_fd_ >= 0) thread_ = std::thread([this] { run(); });
}

tcp_server::~tcp_server() {
    if (wake_[1] >= 0) {
        char c = 1;
        (void)!::write(wake_[1], &c, 1);
    }
    // The poll thread is joined before the listening socket is closed, because run() polls that
    // socket until it sees the wake byte.
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (wake_[0] >= 0) ::close(wake_[0]);
    if (wake_[1] >= 0) ::close(wake_[1]);
}

void tcp_server::run() {
    // Handler lambdas capture conns by reference. This works because every handler thread is
    // joined before run() returns and conns goes away.
    connections conns;
    for (;;) {
        pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // The 5-second timeout only makes the loop poll again. EINTR is retried, and other poll
        // errors end the loop.
        if (::poll(p, 2, 5000) < 0 && errno != EINTR) break;
        if (p[1].revents) break;
        if (!(p[0].revents & POLLIN)) continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        accepted_++;
        {
            std::lock_guard<std::mutex> g(conns.lock);
            conns.fds.push_back(fd);
        }
        conns.threads.emplace_back([this, fd, &conns] {
            // The handler returns true when it closed fd itself. In that case it must not be
            // closed here as well.
            bool closed = serve_(fd);
            std::lock_guard<std::mutex> g(conns.lock);
            for (auto& f : conns.fds)
                if (f == fd) f = -1;
            if (!closed) ::close(fd);
        });
    }
    {
        // Wake handlers blocked on their connection.
        std::lock_guard<std::mutex> g(conns.lock);
        for (int fd : conns.fds)
            if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : conns.threads) t.join();
}

bool read_request_head(int fd, std::string* head) {
    char buf[4096];
    head->clear();
    while (head->find("\r\n\r\n") == std::string::npos) {
        // The size check comes before each recv, so the head can end up to one buffer (4096 bytes)
        // past 64 KiB before reading stops.
        if (head->size() > 65536) return false;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        head->append(buf, size_t(n));
    }
    return true;
}

bool tcp_server::echo(int fd) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        ssize_t off = 0;
        while (off < n) {
            // send may write only part of the buffer, so the loop continues from off. MSG_NOSIGNAL
            // makes a closed peer return an error instead of raising SIGPIPE.
            ssize_t w = ::send(fd, buf + off, n - off, MSG_NOSIGNAL);
            if (w <= 0) return false;
            off += w;
        }
    }
}

tcp_server::handler tcp_server::send_then_close(std::string bytes) {
    return [bytes](int fd) {
        size_t off = 0;
        while (off < bytes.size()) {
            ssize_t w = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (w <= 0) break;
            off += size_t(w);
        }
        // Returning false leaves closing to run(), whether or not all bytes were sent.
        return false;
    };
}

tcp_server::handler tcp_server::reset_after_read() {
    return [](int fd) {
        char buf[256];
        (void)::recv(fd, buf, sizeof buf, 0);
        linger lg{1, 0};  // closing with a zero linger sends RST
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        ::close(fd);
        // True because the descriptor is already closed here.
        return true;
    };
}

int unused_port() {
    int port = 0;
    int fd = listen_loopback(&port);
    // The port is free at this moment only: another socket may take it before the test uses it.
    if (fd >= 0) ::close(fd);
    return port;
}

http_server::http_server() {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's stdin is the read end of in and its stdout the write end of out. The parent
    // closes those ends after spawning.
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::string script = source_dir() + "/tests/support/http_loopback_server.py";
    // Debian's interpreter when present: it starts faster than a PATH shim.
    const char* python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    char* argv[] = {const_cast<char*>(python), const_cast<char*>(script.c_str()), nullptr};
    int rc = posix_spawnp(&pid_, python, &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    to_child_ = in[1];
    if (rc != 0) {
        pid_ = -1;
        ::close(out[0]);
        return;
    }
    // First line: the port. Wait at most 60 seconds for it.
    std::string line;
    // Only poll timeouts add to waited, in 100 ms steps. EOF or a read error stops the loop with
    // port_ still 0, which makes ok() false.
    for (int waited = 0; waited < 60000;) {
        pollfd p{out[0], POLLIN, 0};
        int r = ::poll(&p, 1, 100);
        if (r == 0) {
            waited += 100;
            continue;
        }
        char c;
        if (::read(out[0], &c, 1) != 1) break;
        if (c == '\n') {
            port_ = std::atoi(line.c_str());
            break;
        }
        line += c;
    }
    ::close(out[0]);
}

http_server::~http_server() {
    if (to_child_ >= 0) ::close(to_child_);
    if (pid_ > 0) {
        int status = 0;
        // The child's stdin is already closed. The loop reaps the child for up to 200 × 10 ms = 2
        // s before killing it.
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
            ::usleep(10000);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
}

std::string http_server::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void clear_proxy_environment() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY"})
        ::unsetenv(name);
    ::setenv("no_proxy", "*", 1);
}

}  // namespace vtest
