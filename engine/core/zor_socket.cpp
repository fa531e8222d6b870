/*
 * Keeps a module-wide list of live sockets: each constructor links itself in and the destructor
 * unlinks it. Once per frame zor_socket_update gathers the open descriptors, runs one zero-timeout
 * poll over them, and hands each socket its readiness. The socket then advances its connect,
 * drains received bytes to the observer, and flushes its send buffer. Because observer callbacks
 * may release, close, reconnect or destroy sockets, the update holds a reference during each
 * socket's step. It also checks each entry's serial and descriptor, and poll stops as soon as
 * abandoned() or a state change shows its socket was let go. zor_socket_shutdown closes and
 * unlinks everything.
 */
#include "engine/core/zor_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "engine/core/zor_list.h"
#include "engine/core/zor_ref.h"
#include "engine/core/zor_state.h"

namespace {

// State shared by every socket and by the service hooks; next_serial is taken once per
// construction, starting at 1.
struct socket_state {
    // Every live socket, in creation order; the list holds no reference.
    zor_list<zor_socket*> sockets;
    bool started = false;
    uint64_t next_serial = 1;
};

socket_state& state() {
    static socket_state s;
    return s;
}
zor_list<zor_socket*>& socket_list() { return state().sockets; }

}  // namespace

zor_socket::zor_socket(zor_socket_observer* observer)
    : mpobserver(observer),
      mifd(-1),
      miport(0),
      mistate(STATE_CLOSED),
      mpsend(static_cast<uint8_t*>(zor_mem_alloc(BUFFER_SIZE))),
      misend_count(0),
      mprecv(static_cast<uint8_t*>(zor_mem_alloc(BUFFER_SIZE))),
      mirecv_count(0),
      mconnect_start(zor_time::now()),
      mitimeout_ms(-1),
      miholders(0),
      miserial(state().next_serial++),
      mlinked(false) {
    // When append fails, mlinked stays false, so the update never sees this socket and the
    // destructor does not try to unlink it.
    mlinked = socket_list().append(this) != nullptr;
}

// Unlinking first makes a running update's contains check skip any snapshot entry for this socket;
// the descriptor is closed with no observer call.
zor_socket::~zor_socket() {
    if (mlinked) socket_list().remove(this);
    mpobserver = nullptr;
    if (mifd >= 0) ::close(mifd);
    zor_mem_free(mpsend);
    zor_mem_free(mprecv);
}

// Only a closed socket can connect, and a port above 65535 is refused: 70000 answers -1 and
// changes nothing.
int zor_socket::connect(const char* host, unsigned port, int timeout_ms) {
    if (!host || mistate != STATE_CLOSED || !mpsend || !mprecv || port > 65535) return -1;

    // Blocking lookup of the first IPv4 address.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return -1;
    sockaddr_in addr{};
    bool have = false;
    for (addrinfo* a = found; a; a = a->ai_next) {
        // The length check keeps the copy into a sockaddr_in within the returned address.
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof addr) {
            addr = *reinterpret_cast<sockaddr_in*>(a->ai_addr);
            have = true;
            break;
        }
    }
    ::freeaddrinfo(found);
    if (!have) return -1;
    addr.sin_port = htons(static_cast<uint16_t>(port));

    // Non-blocking, so connect normally answers EINPROGRESS; success or failure is found later by
    // poll through SO_ERROR.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    // Fields change only after the attempt has started, so every -1 path leaves the socket closed
    // as it was.
    mifd = fd;
    mitimeout_ms = timeout_ms;
    mhost = zorcstring(host);
    miport = static_cast<int32_t>(port);
    mconnect_start = zor_time::now();
    mistate = STATE_CONNECTING;
    return 0;
}

void zor_socket::close() {
    if (mpsend) zor_mem_set(mpsend, 0, BUFFER_SIZE);
    if (mprecv) zor_mem_set(mprecv, 0, BUFFER_SIZE);
    misend_count = 0;
    mirecv_count = 0;
    if (mifd >= 0) ::close(mifd);
    mifd = -1;
    mistate = STATE_CLOSED;
}

// All or nothing: with 524000 bytes pending there are 288 free, so a 300-byte send answers -1 and
// queues none. Bytes leave only in poll's send step.
int zor_socket::send(const void* bytes, int length) {
    if (!bytes || length < 0 || mistate != STATE_CONNECTED) return -1;
    if (length > BUFFER_SIZE - misend_count) return -1;
    zor_mem_copy(mpsend + misend_count, bytes, static_cast<uint32_t>(length));
    misend_count += length;
    return length;
}

// Closing before reporting lets the observer reconnect the socket from inside the callback.
bool zor_socket::fail(int code, const char* text) {
    close();
    if (mpobserver) mpobserver->on_socket_error(this, code, text);
    return false;
}

bool zor_socket::disconnected() {
    close();
    if (mpobserver) mpobserver->on_socket_disconnect(this);
    return false;
}

// miholders is the count before the update's own hold; with 2 holders, a callback that releases
// both leaves a count of 1, so the socket is abandoned.
bool zor_socket::abandoned() const { return miholders > 0 && get_ref_count() <= 1; }

void zor_socket::poll(bool writable, bool readable, bool error) {
    // 1. Connect check.
    if (mistate == STATE_CONNECTING) {
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(mifd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        if (err != 0) {
            fail(err, "socket connect error!");
            return;
        }
        if (!(readable || writable)) {
            if (mitimeout_ms > 0) {
                uint64_t now = zor_time::now().get_total_ms();
                uint64_t start = mconnect_start.get_total_ms();
                // With a 5000 ms timeout, start 1000 and now 7000, 6000 > 5000 fails with -101; a
                // clock that has not moved past start never times out.
                if (now > start && now - start > static_cast<uint64_t>(mitimeout_ms))
                    fail(-101, "socket connect server timeout!");
            }
            return;
        }
        // The state is set before the callback so the observer can already send; a callback that
        // closes or drops the socket ends the step.
        mistate = STATE_CONNECTED;
        if (mpobserver) mpobserver->on_socket_connected(this, mhost.c_str(), miport);
        if (abandoned() || mistate != STATE_CONNECTED) return;
    }

    // 2. Receive. A full buffer is offered again instead of being read into;
    // while the observer consumes nothing, reading waits (the peer is slowed
    // down by TCP itself).
    if (mistate == STATE_CONNECTED && (readable || mirecv_count == BUFFER_SIZE)) {
        // Reads until EAGAIN, offering the data to the observer after each read.
        for (;;) {
            int room = BUFFER_SIZE - mirecv_count;
            if (room > 0) {
                ssize_t n = ::recv(mifd, mprecv + mirecv_count, static_cast<size_t>(room), 0);
                if (n == 0) {
                    disconnected();
                    return;
                }
                if (n < 0) {
                    if (errno == EINTR) continue;
                    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                    fail(errno, "socket recv data error happens");
                    return;
                }
                mirecv_count += static_cast<int32_t>(n);
            }
            // Without an observer nothing is consumed, so bytes pile up until the buffer is full.
            int used = mpobserver ? mpobserver->on_socket_recv(this, mprecv, mirecv_count) : 0;
            if (abandoned() || mistate != STATE_CONNECTED) return;
            if (used < 0) used = 0;
            if (used >= mirecv_count) {
                mirecv_count = 0;
            } else if (used > 0) {
                // The unconsumed tail moves to the front: 100 pending with 40 used leaves 60 at
                // offset 0.
                zor_mem_move(mprecv, mprecv + used, static_cast<uint32_t>(mirecv_count - used));
                mirecv_count -= used;
            }
            // Without this break, a full buffer the observer will not consume would loop forever.
            if (room == 0 && used == 0) break;  // still full: try again next frame
        }
    }

    // 3. Send what is pending, once.
    if (mistate == STATE_CONNECTED && writable && misend_count > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return rather than a signal.
        ssize_t n = ::send(mifd, mpsend, static_cast<size_t>(misend_count), MSG_NOSIGNAL);
        if (n == 0) {
            disconnected();
            return;
        }
        // A would-block or interrupted send keeps every pending byte for a later frame.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            fail(errno, "socket send data error happens");
            return;
        }
        if (n > 0) {
            // Partial send: 1000 pending and 600 sent leaves 400 at the front, and the observer is
            // told BUFFER_SIZE - 400 is free.
            misend_count -= static_cast<int32_t>(n);
            if (misend_count > 0)
                zor_mem_move(mpsend, mpsend + n, static_cast<uint32_t>(misend_count));
            if (mpobserver) mpobserver->on_socket_send(this, BUFFER_SIZE - misend_count);
            if (abandoned()) return;
        }
    }

    // 4. Exceptional condition.
    if (mistate != STATE_CLOSED && error) fail(1, "socket happen error");
}

int zor_socket_init() {
    state().started = true;
    return 0;
}

int zor_socket_update() {
    struct entry {
        zor_socket* socket;
        uint64_t serial;
        int fd;
    };
    // A snapshot is taken because callbacks may add sockets to the list or remove them while it is
    // being walked.
    std::vector<entry> entries;
    std::vector<pollfd> fds;
    for (auto* n = socket_list().get_head(); n; n = n->next) {
        zor_socket* s = n->value;
        if (s->mistate == zor_socket::STATE_CLOSED || s->mifd < 0) continue;
        entries.push_back({s, s->miserial, s->mifd});
        fds.push_back({s->mifd, POLLIN | POLLOUT | POLLPRI, 0});
    }
    if (entries.empty()) return 0;
    // Timeout 0 never blocks; a poll failure is returned and no socket is stepped.
    int r = ::poll(fds.data(), fds.size(), 0);
    if (r < 0) return r;

    for (size_t i = 0; i < entries.size(); ++i) {
        // An observer may have destroyed, closed or reconnected any socket
        // during an earlier socket's callbacks: poll only the same live
        // socket on the same descriptor.
        zor_socket* s = entries[i].socket;
        if (!socket_list().contains(s) || s->miserial != entries[i].serial) continue;
        if (s->mistate == zor_socket::STATE_CLOSED || s->mifd != entries[i].fd) continue;
        short ev = fds[i].revents;
        // Hang-up and error count as readable so recv reports the end or the error; error also
        // counts as writable so a failed connect is seen.
        bool readable = ev & (POLLIN | POLLHUP | POLLERR);
        bool writable = ev & (POLLOUT | POLLERR);
        bool error = ev & (POLLPRI | POLLNVAL);
        int32_t outer = s->miholders;
        // The hold is declared after this, so it is released at the end of the iteration, after
        // the count is restored; a socket left with only that hold is destroyed there.
        s->miholders = s->get_ref_count();
        zor_ref<zor_socket> hold(s);  // released after the count is restored
        s->poll(writable, readable, error);
        s->miholders = outer;
    }
    return 0;
}

void zor_socket_shutdown() {
    // The list holds no references: its sockets are closed and unlinked here
    // and destroyed by their holders' releases later.
    auto& list = socket_list();
    for (auto* n = list.get_head(); n; n = n->next) {
        n->value->close();
        // Cleared so that later destructors do not unlink from the emptied list.
        n->value->mlinked = false;
    }
    list.clear();
    zor_state_renew(state());
}

// Closed sockets count too, while they exist and are linked.
int zor_socket_count() { return socket_list().get_count(); }
