// The script network classes on loopback: socket receive through a Lua
// on_recvcomplete callback against a plain recv loop, and 100 GETs of 1 MiB,
// 5 at a time, through "zor.request" against the curl program's --parallel.
// Servers run on threads of this program, on 127.0.0.1 only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "benchkit.h"
#include "engine/core/zor_http.h"
#include "engine/core/zor_socket.h"
#include "lauxlib.h"
#include "script/qbind_http.h"
#include "script/qbind_modules.h"
#include "script/qbind_socket.h"
#include "script/qbind_value.h"

namespace {

// Bytes per socket run: 64 << 20 is 67,108,864. serve_stream sends it as 64 chunks of 1 MiB, and
// both receive paths must count exactly this many bytes or bench_socket reports the run as
// incomplete.
const size_t kStream = 64u << 20;  // bytes per socket run
// Each HTTP body is 1,048,576 bytes, so one run of kFiles requests moves 100 MiB.
const size_t kFile = 1u << 20;     // bytes per HTTP body
const int kFiles = 100;

// Accepts on 127.0.0.1 and serves each connection on its own thread.
class loopback_server {
public:
    template <typename F>
    explicit loopback_server(F serve) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // Value-initialising the address leaves sin_port at zero, so bind lets the kernel pick a
        // free port, which getsockname reads back below.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A server that cannot bind or listen ends the whole program; there is no error path.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 64) != 0) std::abort();
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // The acceptor thread reads fd_ and stop_ through this, so the destructor must join it
        // before the object goes away.
        thread_ = std::thread([this, serve] {
            for (;;) {
                int c = ::accept(fd_, nullptr, nullptr);
                // A failed accept, including the one woken by the destructor's shutdown, ends the
                // loop. A connection that arrives after stop_ is closed without being served.
                if (c < 0 || stop_) {
                    if (c >= 0) ::close(c);
                    return;
                }
                // Each connection gets its own detached thread with a copy of serve. That thread
                // owns c and closes it when serve returns, which is how the client sees end of
                // stream.
                std::thread([c, serve] {
                    serve(c);
                    ::close(c);
                }).detach();
            }
        });
    }
    // stop_ is set before shutdown so the woken acceptor sees it. shutdown on the listening socket
    // wakes the blocked accept, and join waits for the acceptor before fd_ is closed.
    ~loopback_server() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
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

// Loops over partial sends. MSG_NOSIGNAL stops a closed peer from raising SIGPIPE. On an error or
// a zero write it returns quietly with the rest unsent.
void send_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return;
        p += w;
        n -= size_t(w);
    }
}

void serve_stream(int fd) {
    std::vector<char> chunk(1 << 20, 'x');
    // 64 sends of 1 MiB each. On return the connection thread closes the socket, which ends both
    // receive loops.
    for (size_t sent = 0; sent < kStream; sent += chunk.size()) send_all(fd, chunk.data(), chunk.size());
}

// Answers GETs on one connection (keep-alive) with kFile bytes each.
void serve_http(int fd) {
    // A function-local static is built once and shared by every connection thread.
    static const std::vector<char> body(kFile, 'y');
    std::string req;
    char buf[4096];
    for (;;) {
        size_t end;
        // Reads until a full header block has arrived. Any request body is ignored, and bytes
        // after the terminator stay in req for the next keep-alive request.
        while ((end = req.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return;
            req.append(buf, size_t(n));
        }
        // Drops the header and its 4-byte terminator.
        req.erase(0, end + 4);
        // The header always declares Content-Length: 1048576, whatever path was asked for.
        std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        send_all(fd, head.data(), head.size());
        send_all(fd, body.data(), body.size());
    }
}

// A Lua state with the base, socket and http bindings, shared by both benchmarks.
lua_State* open_state() {
    lua_State* L = qbind_open_state();
    qbind_open_base(L);
    qbind_open_socket(L);
    qbind_open_http(L);
    return L;
}

// Runs one chunk. On a load or runtime error it prints the message from the top of the stack and
// pops it, so the stack stays balanced for the next call.
bool run(lua_State* L, const std::string& code) {
    if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        std::printf("script error: %s\n", lua_tostring(L, -1));
        lua_pop(L, 1);
        return false;
    }
    return true;
}

// A missing global is nil, and lua_tonumber turns nil into 0.
double global_number(lua_State* L, const char* name) {
    lua_getglobal(L, name);
    double v = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return v;
}

// Each run resets got and done in the script, and the receive callback adds every chunk's length
// to got. Either a disconnect or a socket error ends the wait.
size_t script_stream(lua_State* L, int port) {
    if (!run(L, "got, done = 0, false\n"
                "s = socket.create()\n"
                "s.on_recvcomplete = function(sock, data) local n = data:get_len() got = got + n return n end\n"
                "s.on_disconnect = function() done = true end\n"
                "s.on_socket_error = function() done = true end\n"
                "s:connect('127.0.0.1', " + std::to_string(port) + ")"))
        return 0;
    // Pumps socket events until a callback sets done; there is no timeout.
    for (;;) {
        lua_getglobal(L, "done");
        const bool done = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        if (done) break;
        zor_socket_update();
    }
    // Releases the socket and clears its global before the next of the three timed runs.
    run(L, "socket.release(s) s = nil");
    return size_t(global_number(L, "got"));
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
    // Reads with the same buffer size as zor_socket so both sides receive in chunks of equal size.
    std::vector<char> buf(zor_socket::BUFFER_SIZE);
    size_t got = 0;
    for (;;) {
        ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) break;
        got += size_t(n);
        // Keeps the last byte read so the receive loop cannot be optimised away.
        vbench::keep(buf[size_t(n) - 1]);
    }
    ::close(fd);
    return got;
}

void bench_socket(lua_State* L) {
    loopback_server server(serve_stream);
    size_t ours_n = 0, peer_n = 0;
    // Best of 3 runs; ours_n and peer_n hold the count from the last run of each.
    double ours = vbench::best_seconds([&] { ours_n = script_stream(L, server.port()); }, 3);
    double peer = vbench::best_seconds([&] { peer_n = plain_stream(server.port()); }, 3);
    if (ours_n != kStream || peer_n != kStream) {
        std::printf("script socket receive: incomplete (ours %zu, peer %zu bytes)\n", ours_n, peer_n);
        return;
    }
    // Throughput uses decimal megabytes: 67,108,864 bytes gives 67.108864 MB.
    vbench::report("script socket receive 64 MiB loopback", ours, peer, "plain recv loop", double(kStream) / 1e6,
                   "MB/s");
}

// Requests /f1 to /f100; the server ignores the path. ended counts every finished request, and
// good counts only those with result 0, status 200 and a body of kFile bytes.
int script_gets(lua_State* L, int port) {
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/f";
    if (!run(L, "ended, good = 0, 0\n"
                "for i = 1, " + std::to_string(kFiles) + " do\n"
                "  local r = http.newrequest() r.url = '" + base + "' .. i r.method = http.method_get\n"
                "  r.on_response_end = function(resp, a, result)\n"
                "    ended = ended + 1\n"
                "    if result == 0 and resp.code == 200 and resp:get_body():get_len() == " + std::to_string(kFile) +
                " then good = good + 1 end\n"
                "  end\n"
                "  http.request(r)\n"
                "end"))
        return 0;
    while (global_number(L, "ended") < kFiles) zor_http_update();
    // Collects this run's request objects and bodies before the next run.
    run(L, "collectgarbage('collect')");
    return int(global_number(L, "good"));
}

bool curl_gets(int port) {
    // --fail turns an HTTP error into a nonzero exit, and --noproxy '*' keeps curl off any proxy.
    std::string cmd = "curl --silent --fail --parallel --parallel-max 5 --noproxy '*'";
    for (int i = 1; i <= kFiles; ++i)
        cmd += " -o /dev/null http://127.0.0.1:" + std::to_string(port) + "/f" + std::to_string(i);
    return std::system(cmd.c_str()) == 0;
}

void bench_http(lua_State* L) {
    loopback_server server(serve_http);
    // HTTP is set up once around all six timed runs and shut down after them.
    zor_http_init(nullptr);
    int good = 0;
    bool peer_ok = true;
    double ours = vbench::best_seconds([&] { good = script_gets(L, server.port()); }, 3);
    // peer_ok stays false once any run fails.
    double peer = vbench::best_seconds([&] { peer_ok = curl_gets(server.port()) && peer_ok; }, 3);
    zor_http_shutdown();
    if (good != kFiles || !peer_ok) {
        std::printf("script http: incomplete (ours %d of %d, curl %s)\n", good, kFiles, peer_ok ? "ok" : "failed");
        return;
    }
    vbench::report("script http 100 x 1 MiB, 5 at a time", ours, peer, "curl --parallel-max 5",
                   double(kFile) * kFiles / 1e6, "MB/s");
}

}  // namespace

int main() {
    // Clears the proxy variables so neither client is routed away from loopback.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
    zor_socket_init();
    lua_State* L = open_state();
    bench_socket(L);
    bench_http(L);
    qbind_close_state(L);
    zor_socket_shutdown();
    return 0;
}
