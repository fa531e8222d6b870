// Loopback throughput of the engine's HTTP client against libcurl alone, and
// of the engine's socket receive path against a plain recv loop. Servers run
// on threads of this program, on 127.0.0.1 only.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "benchkit.h"
#include "engine/core/zor_http.h"
#include "engine/core/zor_ref.h"
#include "engine/core/zor_socket.h"

namespace {

const size_t kDownload = 64u << 20;  // 64 MiB per HTTP download
const size_t kStream = 256u << 20;   // 256 MiB per socket run

// Accepts connections on 127.0.0.1 one after another and runs serve on each.
class loopback_server {
public:
    template <typename F>
    explicit loopback_server(F serve) {
        // The address is zeroed, so its port is 0 and bind takes a free port from the kernel;
        // getsockname then reads the chosen port back for the clients.
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Without a listening socket no benchmark can run, so failure aborts the program.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0) std::abort();
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Connections are served one at a time on this thread, so a second client waits in the
        // backlog of 16 until the first one is closed.
        thread_ = std::thread([this, serve] {
            for (;;) {
                int c = ::accept(fd_, nullptr, nullptr);
                // Once the destructor has shut the socket down, accept fails or returns with stop_
                // set; a connection accepted after stop is closed without being served.
                if (c < 0 || stop_) {
                    if (c >= 0) ::close(c);
                    return;
                }
                serve(c);
                ::close(c);
            }
        });
    }
    ~loopback_server() {
        // stop_ is set before the shutdown so that the woken thread sees it when accept returns.
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);  // wakes accept
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Loops because send may write only part of the buffer; on error or a closed peer it stops
// silently. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
void send_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return;
        p += w;
        n -= size_t(w);
    }
}

// Answers one GET with the body and closes.
void serve_http(int fd, const std::vector<char>& body) {
    std::string req;
    char buf[4096];
    // Reads only up to the blank line that ends the headers; the path and headers are ignored, so
    // every request gets the same body. If the client closes first, nothing is sent.
    while (req.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        req.append(buf, size_t(n));
    }
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nConnection: close\r\n\r\n";
    send_all(fd, head.data(), head.size());
    send_all(fd, body.data(), body.size());
}

class bench_request : public zor_http_request {
public:
    const char* get_class_name() const override { return "bench_request"; }
};

struct end_flag : zor_http_response_handler {
    // Stays -1 until the end handler runs.
    int result = -1;
    bool done = false;
    int on_response_code_handler(zor_http_request*, int, const char*) override { return 0; }
    int on_response_attr_handler(zor_http_request*, const char*, const char*) override { return 0; }
    int on_response_body_progress(zor_http_request*, int, int, int) override { return 0; }
    int on_response_end_handler(zor_http_request*, int r) override {
        result = r;
        done = true;
        return 0;
    }
};

size_t engine_download(const std::string& url) {
    const zor_ref<bench_request> req(new bench_request);
    end_flag flag;
    req->set_url(url.c_str());
    req->set_response_handler(&flag);
    zor_http_start_request(req.get());
    while (!flag.done) zor_http_update();  // one frame step after another, without pauses
    // The body length counts only when the end handler reported 0; any other result gives 0, which
    // bench_http reports as incomplete.
    size_t got = flag.result == 0 ? size_t(req->get_response()->get_body_length()) : 0;
    return got;
}

struct sink {
    char* data;
    size_t size, cap;
};
// Returning less than len makes libcurl abort the transfer with a write error, so a body larger
// than cap ends with rc other than CURLE_OK and a count of 0.
size_t sink_write(char* p, size_t s, size_t n, void* u) {
    auto* k = static_cast<sink*>(u);
    size_t len = s * n;
    if (k->size + len > k->cap) return 0;
    std::memcpy(k->data + k->size, p, len);
    k->size += len;
    return len;
}

// Like the engine, the peer collects the body into fresh memory each time.
size_t curl_download(const std::string& url) {
    sink k{static_cast<char*>(std::malloc(kDownload)), 0, kDownload};
    CURL* e = curl_easy_init();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, sink_write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &k);
    CURLcode rc = curl_easy_perform(e);
    curl_easy_cleanup(e);
    vbench::keep(k.data[k.size - 1]);
    std::free(k.data);
    return rc == CURLE_OK ? k.size : 0;
}

void bench_http() {
    std::vector<char> body(kDownload);
    // i * 31 is truncated to char, for example index 9 gives 279 and is stored as 23.
    for (size_t i = 0; i < body.size(); ++i) body[i] = char(i * 31);
    loopback_server server([&body](int fd) { serve_http(fd, body); });
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/big";
    zor_http_init();
    size_t ours_n = 0, peer_n = 0;
    // The runs are not alternated: all engine runs come before all peer runs.
    double ours = vbench::best_seconds([&] { ours_n = engine_download(url); }, 3);
    double peer = vbench::best_seconds([&] { peer_n = curl_download(url); }, 3);
    zor_http_shutdown();
    if (ours_n != kDownload || peer_n != kDownload) {
        std::printf("http download: incomplete (ours %zu, peer %zu bytes)\n", ours_n, peer_n);
        return;
    }
    // Rates use 67.108864 MB per run, that is 64 MiB divided by 1e6.
    vbench::report("http 64 MiB loopback download", ours, peer, "libcurl easy", double(kDownload) / 1e6, "MB/s");
}

// Streams kStream bytes and closes.
void serve_stream(int fd) {
    std::vector<char> chunk(1 << 20, 'q');
    size_t left = kStream;
    while (left > 0) {
        // Sends 1 MiB chunks, 256 of them for kStream; the min also covers a total that is not a
        // whole number of chunks.
        size_t n = left < chunk.size() ? left : chunk.size();
        send_all(fd, chunk.data(), n);
        left -= n;
    }
}

struct counting_observer : zor_socket_observer {
    size_t got = 0;
    bool closed = false;
    void on_socket_connected(zor_socket*, const char*, int) override {}
    void on_socket_disconnect(zor_socket*) override { closed = true; }
    void on_socket_error(zor_socket*, int, const char*) override { closed = true; }
    int on_socket_recv(zor_socket*, const uint8_t* bytes, int length) override {
        got += size_t(length);
        vbench::keep(bytes[length - 1]);
        return length;
    }
    void on_socket_send(zor_socket*, int) override {}
};

size_t engine_stream(int port) {
    counting_observer obs;
    const zor_ref<zor_socket> s(new zor_socket(&obs));
    s->connect("127.0.0.1", unsigned(port), 0);
    while (!obs.closed) zor_socket_update();
    return obs.got;
}

size_t plain_stream(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return 0;
    }
    // Uses the engine socket's buffer size, so both receive paths read in chunks of the same size.
    std::vector<char> buf(zor_socket::BUFFER_SIZE);
    size_t got = 0;
    for (;;) {
        ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) break;
        got += size_t(n);
        vbench::keep(buf[size_t(n) - 1]);
    }
    ::close(fd);
    return got;
}

void bench_socket() {
    loopback_server server(serve_stream);
    zor_socket_init();
    size_t ours_n = 0, peer_n = 0;
    double ours = vbench::best_seconds([&] { ours_n = engine_stream(server.port()); }, 3);
    double peer = vbench::best_seconds([&] { peer_n = plain_stream(server.port()); }, 3);
    zor_socket_shutdown();
    if (ours_n != kStream || peer_n != kStream) {
        std::printf("socket receive: incomplete (ours %zu, peer %zu bytes)\n", ours_n, peer_n);
        return;
    }
    vbench::report("socket receive 256 MiB loopback", ours, peer, "plain recv loop", double(kStream) / 1e6, "MB/s");
}

}  // namespace

int main() {
    // Clears the proxy variables so that libcurl connects straight to the loopback server.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
    bench_http();
    bench_socket();
    return 0;
}
