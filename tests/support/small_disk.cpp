#include "small_disk.h"

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace vtest {

namespace {

bool write_text(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

}  // namespace

int fork_child(const std::function<int()>& work) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        int rc = 1;
        try {
            rc = work();
        } catch (...) {
            rc = 1;
        }
        std::fflush(nullptr);
        ::_exit(rc);
    }
    return int(pid);
}

int wait_child(int pid) {
    if (pid <= 0) return -1;
    int status = 0;
    while (::waitpid(pid_t(pid), &status, 0) < 0)
        if (errno != EINTR) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

int in_small_disk(size_t size_kb, const std::function<int(const std::string& folder)>& work) {
    char pattern[] = "/tmp/vantrel-small-disk-XXXXXX";
    if (!::mkdtemp(pattern)) return 77;
    const std::string folder = pattern;
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const int pid = fork_child([&]() -> int {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            std::fprintf(stderr, "small disk: unshare: %s\n", std::strerror(errno));
            return 77;
        }
        write_text("/proc/self/setgroups", "deny");
        if (!write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            std::fprintf(stderr, "small disk: id maps: %s\n", std::strerror(errno));
            return 77;
        }
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
        const std::string options = "size=" + std::to_string(size_kb) + "k,mode=0700";
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            std::fprintf(stderr, "small disk: mount: %s\n", std::strerror(errno));
            return 77;
        }
        return work(folder);
    });
    const int rc = wait_child(pid);
    ::rmdir(folder.c_str());
    return rc;
}

bool fill_disk(const std::string& folder) {
    const std::string path = folder + "/filler";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::vector<char> block(4096, 'f');
    bool full = false;
    for (size_t size = block.size(); size > 0 && !full;) {
        const ssize_t w = ::write(fd, block.data(), size);
        if (w < 0 && errno == ENOSPC) size /= 2;  // the last blocks, smaller and smaller
        else if (w < 0) break;
        if (size == 0) full = true;
    }
    // One more byte must not fit.
    full = full && ::write(fd, "f", 1) < 0 && errno == ENOSPC;
    ::close(fd);
    return full;
}

}  // namespace vtest
