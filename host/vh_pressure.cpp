#include "host/vh_pressure.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Stalled 150 ms within 2 s: a real shortage, not a passing page-in. The
// window is a multiple of 2 s, as the kernel asks of unprivileged triggers.
const char k_psi_trigger[] = "some 150000 2000000";

// The cgroup (v2) of this process: the "0::PATH" line of /proc/self/cgroup.
std::string own_cgroup() {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 3, "0::") == 0) return line.substr(3);
    return "";
}

}  // namespace

vh_memory_pressure::~vh_memory_pressure() {
    if (mfd >= 0) close(mfd);
}

bool vh_memory_pressure::open(const std::string& source, std::string* error) {
    if (mfd >= 0) return true;
    if (!source.empty()) {
        struct stat st;
        if (stat(source.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
            if (error) *error = source + " is not a FIFO";
            return false;
        }
        // Read and write: the FIFO stays open when its writers go, so the
        // loop is not woken by their hang-ups.
        mfd = ::open(source.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (mfd < 0) {
            if (error) *error = source + ": " + std::strerror(errno);
            return false;
        }
        mkind = fifo;
        mwhat = source;
        return true;
    }
    std::string psi_error;
    if (open_psi(&psi_error)) return true;
    if (open_cgroup(error)) return true;
    if (error) *error = psi_error + "; " + *error;
    return false;
}

bool vh_memory_pressure::open_psi(std::string* error) {
    const char path[] = "/proc/pressure/memory";
    const int fd = ::open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = std::string(path) + ": " + std::strerror(errno);
        return false;
    }
    if (write(fd, k_psi_trigger, sizeof k_psi_trigger) < 0) {
        *error = std::string(path) + " refused the trigger: " + std::strerror(errno);
        close(fd);
        return false;
    }
    mfd = fd;
    mkind = psi;
    mwhat = path;
    return true;
}

bool vh_memory_pressure::open_cgroup(std::string* error) {
    const std::string group = own_cgroup();
    if (group.empty()) {
        *error = "no cgroup v2 of this process";
        return false;
    }
    const std::string path = "/sys/fs/cgroup" + group + "/memory.events";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    mfd = fd;
    mkind = cgroup_events;
    mwhat = path;
    // Reading also settles the file's change mark, so only later changes wake.
    read_events(&mevents);
    return true;
}

bool vh_memory_pressure::read_events(uint64_t* sum) {
    if (lseek(mfd, 0, SEEK_SET) < 0) return false;
    char buf[1024];
    const ssize_t n = read(mfd, buf, sizeof buf - 1);
    if (n <= 0) return false;
    buf[n] = 0;
    std::istringstream in(buf);
    std::string key;
    uint64_t value = 0, total = 0;
    while (in >> key >> value)
        if (key == "high" || key == "max" || key == "oom" || key == "oom_kill") total += value;
    *sum = total;
    return true;
}

bool vh_memory_pressure::take() {
    switch (mkind) {
    case psi:
        // The trigger's event is consumed by the wait that reported it.
        return true;
    case cgroup_events: {
        uint64_t now = 0;
        if (!read_events(&now)) return false;
        const bool more = now > mevents;
        mevents = now;
        return more;
    }
    case fifo: {
        char buf[256];
        bool got = false;
        for (;;) {
            const ssize_t n = read(mfd, buf, sizeof buf);
            if (n > 0) {
                got = true;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        return got;
    }
    default:
        return false;
    }
}
