/*
 * Replaces files so that the path holds either the old content or the whole new content. The bytes
 * go to a unique temporary in the same folder and are synced, then renamed over the path, while a
 * hard link keeps the old file until the folder sync succeeds. zor_atomic_write makes its calls
 * through the writable global zor_atomic_calls, which starts as the real calls, and
 * zor_atomic_real_calls keeps an untouched copy. Temporary names carry the writer's process id, so
 * zor_atomic_remove_stale can delete those left by dead processes. The file also reads regular
 * files with a size cap, creates folder chains, moves files aside and takes per-path lock files.
 */
#include "engine/core/zor_atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Temporaries are named folder/.~tmp.<pid>.<name>.XXXXXX; lock files are named
// folder/.~lock.<name>.
const char k_temp_prefix[] = ".~tmp.";
const char k_lock_prefix[] = ".~lock.";

// For example "a/b" gives "a", "/b" gives "/" and "b" gives ".".
std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The errno value of the call that just failed (EIO when it set none).
int failure() { return errno ? errno : EIO; }

// 0, or the errno value of the first write that failed (a short write
// counts as ENOSPC: the disk took no more).
int write_all(int fd, const unsigned char* p, size_t n) {
    // Short writes loop until all n bytes are taken, and writes cut off by a signal (EINTR) are
    // retried.
    while (n > 0) {
        const ssize_t w = zor_atomic_calls.write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return failure();
        if (w == 0) return ENOSPC;
        p += w;
        n -= size_t(w);
    }
    return 0;
}

// The process id a temporary's name carries, 0 when it carries none.
pid_t writer_of(const char* name) {
    // For example ".~tmp.123.f.Ab12Cd" gives 123. The kept ".old" name starts with the temporary's
    // name, so it carries the same process id.
    if (std::strncmp(name, k_temp_prefix, sizeof k_temp_prefix - 1) != 0) return 0;
    const char* p = name + sizeof k_temp_prefix - 1;
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(p, &end, 10);
    if (errno != 0 || end == p || *end != '.' || pid <= 0) return 0;
    return pid_t(pid);
}

// Signal 0 only tests whether the process exists. Only ESRCH counts as gone, so EPERM, meaning the
// process exists under another user, counts as alive.
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

zor_atomic_call_table make_real_calls() {
    zor_atomic_call_table t{};
    t.mkostemp = [](char* name, int flags) { return ::mkostemp(name, flags); };
    t.fchmod = [](int fd, mode_t mode) { return ::fchmod(fd, mode); };
    t.write = [](int fd, const void* data, size_t size) { return ::write(fd, data, size); };
    t.fsync = [](int fd) { return ::fsync(fd); };
    t.close = [](int fd) { return ::close(fd); };
    t.open = [](const char* path, int flags) { return ::open(path, flags); };
    t.link = [](const char* from, const char* to) { return ::link(from, to); };
    t.rename = [](const char* from, const char* to) { return ::rename(from, to); };
    t.unlink = [](const char* path) { return ::unlink(path); };
    return t;
}

const zor_atomic_call_table g_real_calls = make_real_calls();

}  // namespace

// Set up in the same translation unit as g_real_calls, so both start from the same real calls.
zor_atomic_call_table zor_atomic_calls = make_real_calls();

const zor_atomic_call_table& zor_atomic_real_calls() { return g_real_calls; }

int zor_atomic_write(const std::string& path, const void* data, size_t size, mode_t mode) {
    // Null data is accepted when size is 0, which writes an empty file.
    if (path.empty() || (data == nullptr && size > 0)) return EINVAL;
    const zor_atomic_call_table& sys = zor_atomic_calls;
    const std::string folder = folder_of(path);
    // Being in the same folder keeps the final rename on one file system, where the rename is
    // atomic.
    std::string temp = folder + "/" + k_temp_prefix + std::to_string(::getpid()) + "." + name_of(path) + ".XXXXXX";
    // mkostemp overwrites the XXXXXX in place, so it needs a writable, NUL-terminated buffer.
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back(0);
    const int fd = sys.mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return failure();
    // mkostemp creates the file as 0600; fchmod then sets the requested mode exactly, without the
    // umask.
    int err = sys.fchmod(fd, mode) == 0 ? 0 : failure();
    if (!err) err = write_all(fd, static_cast<const unsigned char*>(data), size);
    // The data is synced before the rename, so the path never names a file whose bytes are not yet
    // on disk.
    if (!err && sys.fsync(fd) != 0) err = failure();
    // close reports a delayed write error on some file systems.
    if (sys.close(fd) != 0 && !err) err = failure();
    int dir = -1;
    // The folder is opened before anything touches the path, so a failure here leaves the target
    // unchanged.
    if (!err && (dir = sys.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0) err = failure();
    if (err) {
        // Any failure before the rename removes only the temporary.
        sys.unlink(name.data());
        return err;
    }
    // The old file keeps a second name (a temporary's, which a later start
    // removes if this run is killed meanwhile) until the rename is known to
    // be on the disk.
    const std::string kept = std::string(name.data()) + ".old";
    const bool have_kept = sys.link(path.c_str(), kept.c_str()) == 0;
    // errno is read only when link failed, because a successful link short-circuits this test. Any
    // failure other than ENOENT is taken to mean an old file exists.
    const bool had_old = have_kept || errno != ENOENT;
    const bool renamed = sys.rename(name.data(), path.c_str()) == 0;
    if (!renamed) {
        err = failure();
        // A failed rename leaves the target unchanged, and the temporary is deleted.
        sys.unlink(name.data());
    } else if (sys.fsync(dir) != 0 && errno != EINVAL && errno != EROFS) {
        // (A file system that cannot sync a folder answers EINVAL or EROFS:
        // the rename stands then.)
        err = failure();
    }
    sys.close(dir);
    if (err && renamed) {
        // What was there before comes back.
        if (have_kept && sys.rename(kept.c_str(), path.c_str()) == 0) return err;
        // When there was no earlier file, the new one is removed so the path is absent again.
        if (!had_old) sys.unlink(path.c_str());
    }
    // On success this removes the last extra name of the old content.
    if (have_kept) sys.unlink(kept.c_str());
    return err;
}

bool zor_make_folders(const std::string& path, mode_t mode) {
    // Every prefix that ends at a '/', plus the whole path, is made in turn; starting at 1 avoids
    // an empty prefix for a leading '/'. For example "a/b/c" makes "a", "a/b" and "a/b/c".
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i != path.size() && path[i] != '/') continue;
        const std::string part = path.substr(0, i);
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    return true;
}

int zor_read_regular_file(const std::string& path, size_t max_bytes, std::string& out) {
    out.clear();
    // O_NOFOLLOW turns a symlink as the last part of the path into ELOOP, which is reported as
    // EINVAL. O_NONBLOCK keeps the open from waiting on a FIFO, which fstat then rejects.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return errno == ELOOP ? EINVAL : (errno ? errno : EIO);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return EINVAL;
    }
    // The cap is checked against the size at open, before any memory is reserved.
    if (st.st_size < 0 || uint64_t(st.st_size) > max_bytes) {
        ::close(fd);
        return EFBIG;
    }
    out.resize(size_t(st.st_size));
    size_t got = 0;
    int err = 0;
    // The file may grow while it is read; what goes past its size at open is
    // refused rather than read without bound.
    for (;;) {
        // After the expected bytes, a one-byte probe checks for growth: any data beyond gives
        // EFBIG, and end of file ends the read.
        if (got == out.size()) {
            char probe;
            const ssize_t r = ::read(fd, &probe, 1);
            if (r < 0 && errno == EINTR) continue;
            if (r > 0) err = EFBIG;
            else if (r < 0) err = errno ? errno : EIO;
            break;
        }
        const ssize_t r = ::read(fd, &out[got], out.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            err = errno ? errno : EIO;
            break;
        }
        if (r == 0) {
            out.resize(got);  // it shrank meanwhile
            break;
        }
        got += size_t(r);
    }
    ::close(fd);
    // On every error path the buffer is returned empty.
    if (err) out.clear();
    return err;
}

bool zor_keep_aside(const std::string& path) {
    // For example "x" is renamed to "x.bad", replacing any earlier "x.bad".
    const std::string aside = path + ".bad";
    return ::rename(path.c_str(), aside.c_str()) == 0;
}

bool zor_atomic_private_name(const char* name) {
    if (name == nullptr) return false;
    return std::strncmp(name, k_temp_prefix, sizeof k_temp_prefix - 1) == 0 ||
           std::strncmp(name, k_lock_prefix, sizeof k_lock_prefix - 1) == 0;
}

int zor_atomic_remove_stale(const std::string& folder, bool recursive) {
    // A folder that cannot be opened reports 0 removals.
    DIR* d = ::opendir(folder.c_str());
    if (!d) return 0;
    std::vector<std::string> stale, below;
    while (dirent* e = ::readdir(d)) {
        const char* n = e->d_name;
        if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
        const pid_t pid = writer_of(n);
        if (pid != 0) {
            // Only temporaries of other processes that are gone are removed; this process's own
            // temporaries and all lock files stay.
            if (pid != ::getpid() && process_gone(pid)) stale.push_back(folder + "/" + n);
            continue;
        }
        if (!recursive) continue;
        struct stat st;
        const std::string full = folder + "/" + n;
        // lstat is used so a symlinked folder is not descended into.
        if (::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) below.push_back(full);
    }
    ::closedir(d);
    int removed = 0;
    // Names are collected first and removed only after closedir, so the directory is not changed
    // while it is being read.
    for (const std::string& s : stale)
        if (::unlink(s.c_str()) == 0) ++removed;
    for (const std::string& b : below) removed += zor_atomic_remove_stale(b, true);
    return removed;
}

std::string zor_file_lock::lock_path(const std::string& path) {
    // For example "a/b.txt" gives "a/.~lock.b.txt".
    return folder_of(path) + "/" + k_lock_prefix + name_of(path);
}

zor_file_lock::zor_file_lock(const std::string& path) {
    const std::string name = lock_path(path);
    // The lock file is created as 0600 if it is missing and is never deleted here; O_NOFOLLOW
    // refuses a symlink in its place.
    mfd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (mfd < 0) return;
    struct stat st;
    if (::fstat(mfd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(mfd);
        mfd = -1;
        return;
    }
    // LOCK_EX waits until the lock is held, because O_NONBLOCK does not affect flock. A signal
    // retries the wait, and any other failure leaves mfd at -1.
    while (::flock(mfd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        ::close(mfd);
        mfd = -1;
        return;
    }
}

zor_file_lock::~zor_file_lock() {
    // An mfd of -1 means the lock was never taken.
    if (mfd >= 0) ::close(mfd);  // closing releases the lock
}
