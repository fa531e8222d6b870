/*
 * Makes one process the instance of a name and lets other processes hand it a line of text. claim
 * takes an exclusive flock on NAME.lock, then binds and listens on NAME.sock in the caller's
 * folder. serve puts the listening socket on a run loop: accept_one takes each waiting connection
 * from the same user, and on_client gathers bytes up to a newline, answers through the handler and
 * closes. vh_instance_send is the other side: it connects, sends one line and waits for one line
 * back. claim must succeed before serve, and the destructor removes the socket before releasing
 * the lock.
 */
#include "host/vh_instance.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "host/vh_runloop.h"

namespace {

// Connections that have not sent their line yet; a newer one pushes the
// oldest out.
const size_t k_clients_max = 8;

// True only when the owner is the effective user and no group or other permission bit is set; the
// folder and the lock file must both pass.
bool private_to_user(const struct stat& st) { return st.st_uid == geteuid() && (st.st_mode & 077) == 0; }

// The file names of name's lock and socket: the name itself, or a hash of it
// when the socket's path would not fit an address.
std::string base_name(const std::string& folder, const std::string& name) {
    // Room for a path in an address, keeping one byte for the terminating zero. The test counts
    // the folder, the slash, the name and a five-character suffix; .lock and .sock both have five.
    // On Linux sun_path holds 108 bytes, so with a 22-character folder a name of up to 79
    // characters is kept as it is (22 + 1 + 79 + 5 = 107).
    const size_t room = sizeof(((struct sockaddr_un*)nullptr)->sun_path) - 1;
    if (folder.size() + 1 + name.size() + 5 <= room) return name;
    // A longer name becomes h- followed by a 64-bit hash of its bytes as 16 hex digits. claim and
    // vh_instance_send both derive their paths here, so they agree on the file names.
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
    char text[24];
    std::snprintf(text, sizeof text, "h-%016llx", static_cast<unsigned long long>(h));
    return text;
}

// SO_PEERCRED gives the credentials of the process at the other end of a local socket; a failed
// query counts as another user.
bool peer_is_user(int fd) {
    struct ucred cred;
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
}

bool socket_address(const std::string& path, struct sockaddr_un* addr) {
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    // A path that fills sun_path would leave no room for the terminating zero, so it is refused;
    // for shorter paths the memset above supplies the zero.
    if (path.size() >= sizeof addr->sun_path) return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size());
    return true;
}

}  // namespace

std::string vh_instance_folder(const std::string& runtime_dir, std::string* error) {
    if (runtime_dir.empty() || runtime_dir[0] != '/') {
        if (error) *error = "no run-time folder";
        return "";
    }
    const std::string folder = runtime_dir + "/vantrel";
    // EEXIST is accepted, so a folder made by an earlier run is reused. lstat then requires a real
    // folder (a symbolic link fails S_ISDIR under lstat), owned by this user, with permission bits
    // for the user only.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error) *error = folder + ": " + std::strerror(errno);
        return "";
    }
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !private_to_user(st)) {
        if (error) *error = folder + " is not a folder of this user's alone (mode 0700)";
        return "";
    }
    return folder;
}

vh_instance::~vh_instance() {
    while (!mclients.empty()) drop(mclients.begin()->first);
    if (mloop && mwatch >= 0) mloop->unwatch(mwatch);
    if (mlisten >= 0) {
        // The socket goes before the lock: whoever claims next binds afresh.
        unlink(msocket_path.c_str());
        close(mlisten);
    }
    if (mlock >= 0) close(mlock);
}

vh_instance::claim_result vh_instance::claim(const std::string& folder, const std::string& name,
                                             std::string* error) {
    // A second claim on an instance that already listens changes nothing.
    if (mlisten >= 0) return claimed;
    const std::string base = folder + "/" + base_name(folder, name);
    const std::string lock_path = base + ".lock";
    // O_NOFOLLOW makes the open fail on a symbolic link. fstat then checks the opened file itself,
    // so the checks and the lock concern the same file.
    const int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    struct stat st;
    if (lock < 0 || fstat(lock, &st) != 0 || !S_ISREG(st.st_mode) || !private_to_user(st)) {
        if (error) *error = lock_path + " cannot be used as this user's lock";
        if (lock >= 0) close(lock);
        return failed;
    }
    // Non-blocking: when another process holds the lock, EWOULDBLOCK answers taken at once instead
    // of waiting. The lock lasts while the descriptor stays open, which is why it is kept in
    // mlock.
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        close(lock);
        if (e == EWOULDBLOCK) return taken;
        if (error) *error = lock_path + ": " + std::strerror(e);
        return failed;
    }
    msocket_path = base + ".sock";
    struct sockaddr_un addr;
    if (!socket_address(msocket_path, &addr)) {
        if (error) *error = msocket_path + ": the path is too long";
        close(lock);
        return failed;
    }
    // A socket left by an instance that ended without removing it.
    unlink(msocket_path.c_str());
    // Only the holder of the lock gets this far, so the socket file removed above cannot belong to
    // a running instance of this name. The socket is non-blocking so that accept_one can drain it
    // until it would block.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // chmod leaves the socket readable and writable by the owner alone.
    if (fd < 0 || bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0 ||
        chmod(msocket_path.c_str(), 0600) != 0 || listen(fd, 8) != 0) {
        if (error) *error = msocket_path + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        close(lock);
        return failed;
    }
    // The descriptors are stored only on full success. Every failure above closes what it opened
    // and leaves mlisten at -1, so claim can be called again.
    mlock = lock;
    mlisten = fd;
    return claimed;
}

bool vh_instance::serve(vh_runloop* loop, handler fn) {
    // Refused before a successful claim, without a loop or handler, or when already serving. The
    // watch's callback captures this, so the object must stay alive while it is on the loop; the
    // destructor ends the watch with unwatch.
    if (mlisten < 0 || !loop || !fn || mwatch >= 0) return false;
    mloop = loop;
    mhandler = std::move(fn);
    mwatch = loop->watch(mlisten, [this] { accept_one(); });
    return mwatch >= 0;
}

void vh_instance::accept_one() {
    // The listening socket is non-blocking, so the loop takes every pending connection and stops
    // at EAGAIN or any other error without stalling the run loop.
    for (;;) {
        const int fd = accept4(mlisten, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (!peer_is_user(fd)) {
            close(fd);
            continue;
        }
        // When the table is full, the connection with the smallest order (the earliest accepted
        // that is still waiting) is dropped. With 8 clients ordered 3 to 10, the one with order 3
        // is dropped and the new one gets order 11.
        if (mclients.size() >= k_clients_max) {
            auto oldest = mclients.begin();
            for (auto it = mclients.begin(); it != mclients.end(); ++it)
                if (it->second.order < oldest->second.order) oldest = it;
            drop(oldest->first);
        }
        client& c = mclients[fd];
        c.order = mnext_order++;
        c.watch = mloop->watch(fd, [this, fd] { on_client(fd); });
        // A connection the loop cannot watch would never be read, so it is closed at once.
        if (c.watch < 0) drop(fd);
    }
}

// The watch is removed before the descriptor is closed, so the loop never keeps a number that the
// kernel may hand out again.
void vh_instance::drop(int fd) {
    auto it = mclients.find(fd);
    if (it == mclients.end()) return;
    if (mloop && it->second.watch >= 0) mloop->unwatch(it->second.watch);
    close(fd);
    mclients.erase(it);
}

void vh_instance::on_client(int fd) {
    auto it = mclients.find(fd);
    if (it == mclients.end()) return;
    std::string& buffer = it->second.buffer;
    char chunk[4096];
    bool closed = false;
    // Reads until the socket would block, the peer closes, an error occurs, or the buffer exceeds
    // vh_instance_line_max + 1 bytes, the size of a longest line plus its newline.
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0) {
            buffer.append(chunk, size_t(n));
            if (buffer.size() > vh_instance_line_max + 1) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    const size_t end = buffer.find('\n');
    // A line of exactly 16384 characters has its newline at index 16384 and is accepted. If there
    // is no newline yet, the buffer is within the limit and the peer is still connected, the
    // client stays watched and the next readable event appends to the buffer.
    if (end == std::string::npos || end > vh_instance_line_max) {
        // Too long, or gone before its line was complete.
        if (closed || buffer.size() > vh_instance_line_max) drop(fd);
        return;
    }
    const std::string line = buffer.substr(0, end);
    // One reply per connection: the handler's answer gets a newline and is sent once, without
    // waiting (MSG_DONTWAIT) and without SIGPIPE from a closed peer. The connection is then closed
    // whatever send returned.
    const std::string reply = mhandler(line) + "\n";
    send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    drop(fd);
}

int vh_instance_send(const std::string& folder, const std::string& name, const std::string& line,
                     std::string* reply, std::string* error, int timeout_ms) {
    const std::string path = folder + "/" + base_name(folder, name) + ".sock";
    struct stat st;
    // No socket file means no instance, so the answer is 0. A file that exists but is not this
    // user's socket is a fault, -1.
    if (lstat(path.c_str(), &st) != 0) return 0;
    if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
        if (error) *error = path + " is not this user's socket";
        return -1;
    }
    struct sockaddr_un addr;
    if (!socket_address(path, &addr)) return 0;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error) *error = std::string("no local socket: ") + std::strerror(errno);
        return -1;
    }
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return 0;  // left behind by an instance that is gone
    }
    if (!peer_is_user(fd)) {
        close(fd);
        if (error) *error = path + " is served by another user";
        return -1;
    }
    const std::string out = line + "\n";
    // A short send counts as no instance (0), like a refused connect.
    if (send(fd, out.data(), out.size(), MSG_NOSIGNAL) != ssize_t(out.size())) {
        close(fd);
        return 0;
    }
    std::string in;
    // The remaining time is recomputed before each poll, so a reply that arrives in pieces still
    // ends at one deadline. Reading stops at the first newline, at end of file, or when more than
    // vh_instance_line_max bytes have arrived.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        struct pollfd p = {fd, POLLIN, 0};
        const int r = poll(&p, 1, int(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        char chunk[512];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        in.append(chunk, size_t(n));
        if (in.find('\n') != std::string::npos || in.size() > vh_instance_line_max) break;
    }
    close(fd);
    // If no newline arrived by the deadline, the instance was there but did not answer: -1, not 0.
    const size_t end = in.find('\n');
    if (end == std::string::npos) {
        if (error) *error = "the running instance did not answer";
        return -1;
    }
    if (reply) *reply = in.substr(0, end);
    return 1;
}
