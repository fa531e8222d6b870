// TCP client sockets against server threads on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/core/zor_ref.h"
#include "engine/core/zor_socket.h"
#include "loopback.h"

namespace {

// Turns each observer callback into a text event so tests can compare sequences. consume decides
// how much of each receive offer is taken, and on_recv_hook lets a test act on the socket from
// inside the callback.
struct recorder : zor_socket_observer {
    std::vector<std::string> events;
    std::vector<std::string> offers;  // every block offered to on_socket_recv
    std::string received;             // bytes consumed, in order
    // Holds only the most recent code passed to on_socket_error; it stays 0 when no error was
    // reported.
    int error_code = 0;
    // How many bytes to consume of an offer; all by default.
    std::function<int(zor_socket*, int)> consume;
    // Runs after the offer has been recorded and consumed, so a test can close or release the
    // socket as the very last step of the callback.
    std::function<void(zor_socket*)> on_recv_hook;

    void on_socket_connected(zor_socket*, const char* host, int port) override {
        events.push_back("connected " + std::string(host) + ":" + std::to_string(port));
    }
    void on_socket_disconnect(zor_socket*) override { events.push_back("disconnect"); }
    void on_socket_error(zor_socket*, int code, const char* text) override {
        error_code = code;
        events.push_back(std::string("error ") + text);
    }
    // Records the full offer, then appends only the consumed prefix to received. For example, an
    // offer "abcdef" with a consume answer of 2 appends "ab", and the socket later offers
    // "cdef..." again.
    int on_socket_recv(zor_socket* s, const uint8_t* bytes, int length) override {
        offers.emplace_back(reinterpret_cast<const char*>(bytes), size_t(length));
        int used = consume ? consume(s, length) : length;
        // The min clips an answer larger than the offer, so received never takes bytes past it; a
        // zero or negative answer appends nothing but is still returned to the socket.
        if (used > 0) received.append(reinterpret_cast<const char*>(bytes), size_t(std::min(used, length)));
        if (on_recv_hook) on_recv_hook(s);
        return used;
    }
    // Records the number the socket passes, so a test can look for an exact "send N" event.
    void on_socket_send(zor_socket*, int free) override { events.push_back("send " + std::to_string(free)); }

    // Looks for an exact, whole-string match; no prefix matching.
    bool has(const std::string& e) const {
        for (auto& x : events)
            if (x == e) return true;
        return false;
    }
    int count(const std::string& e) const {
        int n = 0;
        for (auto& x : events) n += x == e;
        return n;
    }
};

class SocketTest : public ::testing::Test {
protected:
    // Each test gets a fresh socket module. ShutdownClosesEverySocketSilently shuts down on its
    // own and calls init again, so this pairing still holds.
    void SetUp() override { zor_socket_init(); }
    void TearDown() override { zor_socket_shutdown(); }

    // Runs frame steps until done() or a minute passes (a loaded machine is slow to deliver).
    static bool pump(const std::function<bool()>& done) {
        // Returns false at the deadline, so ASSERT_TRUE(pump(...)) fails the test rather than
        // hanging.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            // One frame step runs before each check, so done() always sees the effect of at least
            // one update.
            zor_socket_update();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Runs a fixed number of steps with no stop condition, which is how tests show that nothing
    // further happens.
    static void frames(int n) {
        for (int i = 0; i < n; ++i) {
            zor_socket_update();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // A held socket connected to port, with the connection seen (the peer
    // may already have closed it again in the same frame).
    static zor_ref<zor_socket> open(recorder& r, int port) {
        // Uses a connect timeout of 2000 and waits for the first event of any kind.
        zor_ref<zor_socket> s(new zor_socket(&r));
        EXPECT_EQ(0, s->connect("127.0.0.1", unsigned(port), 2000));
        EXPECT_TRUE(pump([&] { return !r.events.empty(); }));
        // rfind at position 0 can only match at the start, so this is a prefix test. at(0) throws
        // if no event came, and gtest reports that as a failure.
        EXPECT_EQ(0u, r.events.at(0).rfind("connected ", 0));
        return s;
    }
};

TEST_F(SocketTest, ConnectsEchoesAndReportsSendSpace) {
    vtest::tcp_server server(vtest::tcp_server::echo);
    recorder r;
    zor_ref<zor_socket> s = open(r, server.port());
    EXPECT_EQ("connected 127.0.0.1:" + std::to_string(server.port()), r.events.at(0));
    // A connected socket reports state 2 here; closed sockets report 0 throughout this file.
    EXPECT_EQ(2, s->get_state());
    EXPECT_EQ(server.port(), s->get_port());
    EXPECT_STREQ("127.0.0.1", s->get_host().c_str());

    EXPECT_EQ(5, s->send("hello", 5));
    ASSERT_TRUE(pump([&] { return r.received == "hello"; }));
    // By the time the echo is back, the socket has also reported through on_socket_send.
    EXPECT_TRUE(r.has("send 524288"));
}

TEST_F(SocketTest, SendChecksStateArgumentsAndRoom) {
    vtest::tcp_server server(vtest::tcp_server::echo);
    recorder r;
    const zor_ref<zor_socket> s(new zor_socket(&r));
    // send refuses with -1 unless the socket is connected.
    EXPECT_EQ(-1, s->send("x", 1));  // not connected
    // A null host is refused, and a zero timeout is accepted further down.
    EXPECT_EQ(-1, s->connect(nullptr, 1, 0));
    ASSERT_EQ(0, s->connect("127.0.0.1", unsigned(server.port()), 0));
    EXPECT_EQ(-1, s->connect("127.0.0.1", unsigned(server.port()), 0));  // not closed
    EXPECT_EQ(-1, s->send("x", 1));                                      // still connecting
    ASSERT_TRUE(pump([&] { return s->is_connected(); }));

    // A block of exactly BUFFER_SIZE fills the send side, so the next one-byte send is refused.
    // All of it is still pending because no frame step has run since.
    std::vector<char> big(zor_socket::BUFFER_SIZE, 'a');
    EXPECT_EQ(-1, s->send(nullptr, 1));
    EXPECT_EQ(-1, s->send(big.data(), -1));
    EXPECT_EQ(zor_socket::BUFFER_SIZE, s->send(big.data(), int(big.size())));
    EXPECT_EQ(-1, s->send("b", 1));
    EXPECT_EQ(zor_socket::BUFFER_SIZE, s->get_send_pending());
    // close discards pending output, resets the descriptor to -1 and raises no event.
    s->close();
    EXPECT_EQ(0, s->get_state());
    EXPECT_EQ(0, s->get_send_pending());
    EXPECT_EQ(-1, s->get_descriptor());
    frames(3);
    EXPECT_EQ(1u, r.events.size());  // close reports nothing
}

// The server sends "abcdef", waits for one byte, then sends "gh". The first consume sends "g" and
// takes 2 bytes. The socket keeps "cdef" and, once "gh" arrives, offers "cdefgh"; later calls
// consume everything.
TEST_F(SocketTest, UnconsumedBytesAreOfferedAgainAheadOfNewOnes) {
    // The second piece goes out only after the client has seen the first.
    vtest::tcp_server server([](int fd) {
        ::send(fd, "abcdef", 6, MSG_NOSIGNAL);
        char go;
        if (::recv(fd, &go, 1, 0) == 1) ::send(fd, "gh", 2, MSG_NOSIGNAL);
        return false;
    });
    recorder r;
    int calls = 0;
    r.consume = [&](zor_socket* s, int length) {
        if (++calls > 1) return length;
        s->send("g", 1);
        return 2;
    };
    zor_ref<zor_socket> s = open(r, server.port());
    // The server callback returns after sending, and the socket sees the peer's close as a
    // disconnect.
    ASSERT_TRUE(pump([&] { return r.has("disconnect"); }));
    ASSERT_EQ(2u, r.offers.size());
    EXPECT_EQ("abcdef", r.offers[0]);
    EXPECT_EQ("cdefgh", r.offers[1]);
    EXPECT_EQ("abcdefgh", r.received);
    EXPECT_EQ(1, r.count("disconnect"));
    EXPECT_EQ(0, s->get_state());
}

TEST_F(SocketTest, PeerCloseIsOneDisconnect) {
    vtest::tcp_server server(vtest::tcp_server::send_then_close("bye"));
    recorder r;
    zor_ref<zor_socket> s = open(r, server.port());
    ASSERT_TRUE(pump([&] { return r.has("disconnect"); }));
    // The extra frames show that no second disconnect follows the first.
    frames(5);
    EXPECT_EQ("bye", r.received);
    EXPECT_EQ(1, r.count("disconnect"));
    EXPECT_EQ(0, r.error_code);
    EXPECT_EQ(0, s->get_state());
}

TEST_F(SocketTest, FullReceiveBufferWaitsForTheObserver) {
    // The payload is larger than the receive buffer, so part of it must wait in the kernel until
    // the observer takes bytes.
    const size_t total = zor_socket::BUFFER_SIZE + 100000;
    std::string payload(total, '\0');
    // The byte pattern changes with the index, so a lost, repeated or reordered block would show
    // in the final comparison.
    for (size_t i = 0; i < total; ++i) payload[i] = char(i * 7 + i / 1000);
    vtest::tcp_server server(vtest::tcp_server::send_then_close(payload));
    recorder r;
    bool hungry = false;
    // Consumes nothing until hungry is set, so the receive buffer fills up and stays full.
    r.consume = [&](zor_socket*, int length) { return hungry ? length : 0; };
    zor_ref<zor_socket> s = open(r, server.port());
    ASSERT_TRUE(pump([&] { return s->get_recv_pending() == zor_socket::BUFFER_SIZE; }));
    // With the buffer full and unread, twenty frames pass without the peer's close being reported.
    frames(20);
    EXPECT_TRUE(s->is_connected());
    EXPECT_FALSE(r.has("disconnect"));
    EXPECT_EQ(zor_socket::BUFFER_SIZE, s->get_recv_pending());

    // Once bytes are consumed, the remainder flows in, and the disconnect comes only after every
    // byte has been delivered in order.
    hungry = true;
    ASSERT_TRUE(pump([&] { return r.has("disconnect"); }));
    EXPECT_EQ(payload.size(), r.received.size());
    EXPECT_TRUE(payload == r.received);
}

TEST_F(SocketTest, RefusedPortReportsConnectError) {
    int port = vtest::unused_port();
    recorder r;
    const zor_ref<zor_socket> s(new zor_socket(&r));
    // A refusal may surface at once as -1, or later as an error event with ECONNREFUSED; both
    // branches end closed with at most one event.
    int rc = s->connect("127.0.0.1", unsigned(port), 1000);
    if (rc == 0) {
        ASSERT_TRUE(pump([&] { return !r.events.empty(); }));
        EXPECT_EQ("error socket connect error!", r.events.at(0));
        EXPECT_EQ(ECONNREFUSED, r.error_code);
    } else {
        EXPECT_EQ(-1, rc);  // refused at once
    }
    EXPECT_EQ(0, s->get_state());
    EXPECT_LE(r.events.size(), 1u);
    // A name under .invalid does not resolve, so connect returns -1 at once even with a zero
    // timeout.
    EXPECT_EQ(-1, s->connect("no-such-host.invalid", 80, 0));
}

TEST_F(SocketTest, PendingConnectTimesOut) {
    // A listener whose accept queue is full leaves further connects pending.
    int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
    // sin_port stays 0, so bind picks a free port, which getsockname then reads back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, ::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a));
    ASSERT_EQ(0, ::listen(lfd, 0));
    socklen_t len = sizeof a;
    ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
    int port = ntohs(a.sin_port);
    std::vector<zor_ref<zor_socket>> fillers;
    recorder quiet;
    zor_ref<zor_socket> pending;
    // Connects up to eight sockets without ever calling accept. Those that connect within ten
    // frames become fillers, and the first that stays pending is kept.
    for (int i = 0; i < 8 && !pending; ++i) {
        const zor_ref<zor_socket> s(new zor_socket(&quiet));
        ASSERT_EQ(0, s->connect("127.0.0.1", unsigned(port), 0));
        frames(10);
        if (s->is_connected()) fillers.push_back(s);
        else pending = s;
    }
    ASSERT_NE(nullptr, pending.get()) << "the accept queue never filled";
    // The pending socket is closed and reconnected with a timeout of 50 and a new observer, so
    // only the timeout error is recorded.
    pending->close();
    recorder r;
    pending->set_observer(&r);
    ASSERT_EQ(0, pending->connect("127.0.0.1", unsigned(port), 50));
    ASSERT_TRUE(pump([&] { return !r.events.empty(); }));
    EXPECT_EQ("error socket connect server timeout!", r.events.at(0));
    EXPECT_EQ(-101, r.error_code);
    EXPECT_EQ(0, pending->get_state());
    // The pending socket and the fillers are released before the listener is closed.
    pending.reset();
    fillers.clear();
    ::close(lfd);
}

TEST_F(SocketTest, DescriptorAbove1024IsPolled) {
    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    // Raises the soft descriptor limit to 1200 only when the hard limit allows it.
    if (lim.rlim_cur < 1200 && lim.rlim_max >= 1200) {
        lim.rlim_cur = 1200;
        ::setrlimit(RLIMIT_NOFILE, &lim);
    }
    if (lim.rlim_cur < 1200) GTEST_SKIP() << "descriptor limit below 1200";
    vtest::tcp_server server(vtest::tcp_server::echo);
    std::vector<int> fillers;
    // dup returns -1 at the limit, which ends the loop; otherwise it stops once a descriptor of
    // 1100 is reached, so the socket opened next gets a higher number.
    for (int fd = ::dup(0); fd >= 0; fd = ::dup(0)) {
        fillers.push_back(fd);
        if (fd >= 1100) break;
    }
    recorder r;
    zor_ref<zor_socket> s = open(r, server.port());
    // Closing the fillers after the connect leaves the socket on its high descriptor, which is
    // past the usual 1024-entry fd_set.
    for (int fd : fillers) ::close(fd);
    EXPECT_GE(s->get_descriptor(), 1024);
    EXPECT_EQ(4, s->send("ping", 4));
    ASSERT_TRUE(pump([&] { return r.received == "ping"; }));
}

TEST_F(SocketTest, ResetPeerIsAnErrorNotSigpipe) {
    // Restores the default SIGPIPE action, so a send that raised the signal would end the test
    // process; the old handler is put back at the end.
    auto old = std::signal(SIGPIPE, SIG_DFL);  // a SIGPIPE would end the program
    vtest::tcp_server server(vtest::tcp_server::reset_after_read());
    recorder r;
    zor_ref<zor_socket> s = open(r, server.port());
    std::string chunk(4096, 'z');
    s->send(chunk.data(), int(chunk.size()));
    // Keeps sending a 4096-byte chunk each frame until the socket closes, so the reset can surface
    // through either recv or send.
    ASSERT_TRUE(pump([&] {
        if (s->is_connected()) s->send(chunk.data(), int(chunk.size()));
        return s->get_state() == 0;
    }));
    int endings = 0;
    // Counts events that start with "error" or equal "disconnect"; exactly one such ending is
    // expected.
    for (auto& e : r.events) endings += e.rfind("error", 0) == 0 || e == "disconnect";
    EXPECT_EQ(1, endings);
    const std::string& last = r.events.back();
    EXPECT_TRUE(last == "error socket recv data error happens" || last == "error socket send data error happens")
        << last;
    EXPECT_TRUE(r.error_code == ECONNRESET || r.error_code == EPIPE) << r.error_code;
    s.reset();

    // With its receive buffer full the socket only sends, so the peer's
    // close and reset reach it through send (EPIPE, which raises SIGPIPE
    // unless the send asks not to).
    std::string flood(zor_socket::BUFFER_SIZE + 300000, 'f');
    vtest::tcp_server flooder([&flood](int fd) {
        size_t off = 0;
        while (off < flood.size()) {
            ssize_t w = ::send(fd, flood.data() + off, flood.size() - off, MSG_NOSIGNAL);
            if (w <= 0) return false;
            off += size_t(w);
        }
        ::shutdown(fd, SHUT_WR);  // the client side is now in CLOSE_WAIT
        char c;
        (void)::recv(fd, &c, 1, 0);
        // Linger on with a zero time makes close reset the connection rather than close it
        // normally.
        linger lg{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        ::close(fd);
        return true;
    });
    recorder full;
    // Never consumes, so once the receive buffer is full only the one-byte sends each frame can
    // meet the reset.
    full.consume = [](zor_socket*, int) { return 0; };
    const zor_ref<zor_socket> f = open(full, flooder.port());
    ASSERT_TRUE(pump([&] { return f->get_recv_pending() == zor_socket::BUFFER_SIZE; }));
    ASSERT_TRUE(pump([&] {
        if (f->is_connected()) f->send("x", 1);
        return f->get_state() == 0;
    }));
    EXPECT_EQ("error socket send data error happens", full.events.back());
    EXPECT_TRUE(full.error_code == ECONNRESET || full.error_code == EPIPE) << full.error_code;
    std::signal(SIGPIPE, old);
}

TEST_F(SocketTest, ObserverMayCloseOrReleaseSocketsDuringThePoll) {
    // The server sends once the client side is set up (go), at most 60 s on.
    std::atomic<bool> go{false};
    // The server holds its data until go is set, then stays connected for 300 ms after sending.
    vtest::tcp_server server([&go](int fd) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!go && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::send(fd, "data", 4, MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return false;
    });
    // Closing from inside on_socket_recv ends that socket's poll at once.
    {
        recorder r;
        // Closing inside the receive callback ends the poll: only one offer arrives, and no
        // disconnect is reported afterwards.
        r.on_recv_hook = [](zor_socket* s) { s->close(); };
        const zor_ref<zor_socket> s = open(r, server.port());
        go = true;
        ASSERT_TRUE(pump([&] { return !r.offers.empty(); }));
        frames(5);
        EXPECT_EQ(1u, r.offers.size());
        EXPECT_FALSE(r.has("disconnect"));
    }
    // Releasing its own last reference, and destroying another socket that
    // is due later in the same pass, touches no freed memory.
    {
        go = false;  // the first case's data was sent
        recorder ra, rb;
        // Released by hand from inside the poll: what this case checks.
        zor_socket* a = open(ra, server.port()).detach();
        zor_socket* victim = open(rb, server.port()).detach();
        ASSERT_NE(nullptr, a);
        // Releases the victim only once, clearing the pointer, and then releases the socket whose
        // callback is running.
        ra.on_recv_hook = [&](zor_socket* self) {
            if (victim) {
                victim->release();
                victim = nullptr;
            }
            self->release();
        };
        go = true;
        // Both sockets hold data when the pass starts; the first one's
        // observer ends the second before its turn.
        auto waiting = [](zor_socket* s) {
            int n = 0;
            ::ioctl(s->get_descriptor(), FIONREAD, &n);
            return n;
        };
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((waiting(a) < 4 || waiting(victim) < 4) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A single pass: a's callback ends both sockets, so rb is never offered anything and no
        // socket remains.
        zor_socket_update();
        EXPECT_EQ(1u, ra.offers.size());
        EXPECT_TRUE(rb.offers.empty());
        EXPECT_EQ(0, zor_socket_count());
        frames(3);
    }
}

TEST_F(SocketTest, ShutdownClosesEverySocketSilently) {
    vtest::tcp_server server(vtest::tcp_server::echo);
    recorder r;
    zor_ref<zor_socket> s = open(r, server.port());
    size_t before = r.events.size();
    // Shutdown closes the socket with no event and empties the module's socket count.
    zor_socket_shutdown();
    EXPECT_EQ(0, s->get_state());
    EXPECT_EQ(0, zor_socket_count());
    EXPECT_EQ(before, r.events.size());
    s.reset();  // the holder's release still ends it, once
    // Calls init again so the fixture's TearDown shutdown has a module to shut down.
    zor_socket_init();
}

}  // namespace
