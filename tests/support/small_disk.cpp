/*
 * Runs registered work in a fresh copy of the test program instead of a fork. spawn passes the
 * work's name, its line-joined arguments and an optional disk size in VTEST_CHILD_ environment
 * variables, and starts /proc/self/exe with a filter that matches no test. In the child, a gtest
 * listener installed during static initialisation finds the work variable when the program starts.
 * It clears the variables, checks that its thread is the only one, can mount a tmpfs in new
 * namespaces, runs the work and exits with its value. wait_child turns the child's end into a
 * number, and fill_disk writes until the kernel refuses.
 */
#include "small_disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace vtest {

namespace {

bool write_text(const char* path, const std::string& text) {
    // The file must already exist because there is no O_CREAT, and a short write counts as a
    // failure.
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

}  // namespace

bool single_threaded(std::string* why) {
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) {
        if (why) *why = std::string("cannot list /proc/self/task: ") + std::strerror(errno);
        return false;
    }
    // The calling thread's own entry is skipped by comparing its id as text with each directory
    // name; entries starting with a dot are "." and "..".
    const std::string self = std::to_string(::gettid());
    std::string others;
    int count = 0;
    while (const dirent* e = ::readdir(tasks)) {
        if (e->d_name[0] == '.' || self == e->d_name) continue;
        ++count;
        std::string name;
        if (FILE* f = std::fopen(("/proc/self/task/" + std::string(e->d_name) + "/comm").c_str(), "r")) {
            char text[64] = {};
            // An unreadable comm file leaves the name empty; the line break the kernel appends is
            // stripped below.
            if (std::fgets(text, sizeof text, f)) name = text;
            std::fclose(f);
        }
        while (!name.empty() && name.back() == '\n') name.pop_back();
        others += std::string(others.empty() ? "" : ", ") + e->d_name + " (" + name + ")";
    }
    ::closedir(tasks);
    if (count == 0) return true;
    if (why) *why = std::to_string(count) + " other thread(s) running: " + others;
    return false;
}

namespace {

const char k_work_variable[] = "VTEST_CHILD_WORK";
const char k_args_variable[] = "VTEST_CHILD_ARGS";
const char k_disk_variable[] = "VTEST_CHILD_DISK_KB";

// The map is a function-local static, so registrations made from other files' static initialisers
// find it constructed whatever their order.
std::map<std::string, child_work>& works() {
    static std::map<std::string, child_work> all;
    return all;
}

// args[0] is read with atoi: "3" gives 3, while no arguments or non-numeric text give 0.
int exit_with(const std::vector<std::string>& args) { return args.empty() ? 0 : std::atoi(args[0].c_str()); }
[[maybe_unused]] const bool exit_registered = register_child_work("exit", exit_with);

// Enters a user and mount namespace of its own and mounts a tmpfs of size_kb
// kilobytes at folder: 0, or 77 when the kernel forbids it.
int mount_small_disk(const std::string& folder, const std::string& size_kb) {
    // The ids are read before unshare, because inside the new user namespace they no longer show
    // the outer ids until the maps are written.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        std::fprintf(stderr, "small disk: unshare: %s\n", std::strerror(errno));
        return 77;
    }
    // The kernel lets an unprivileged process write gid_map only after setgroups is set to deny.
    write_text("/proc/self/setgroups", "deny");
    // Each map makes the caller root inside the namespace, backed by its own outer id; uid 1000
    // gives "0 1000 1".
    if (!write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        std::fprintf(stderr, "small disk: id maps: %s\n", std::strerror(errno));
        return 77;
    }
    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    // A size_kb of "64" gives "size=64k,mode=0700".
    const std::string options = "size=" + size_kb + "k,mode=0700";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        std::fprintf(stderr, "small disk: mount: %s\n", std::strerror(errno));
        return 77;
    }
    return 0;
}

// In a child, before the first test: runs the work the environment names and
// exits with its value, before anything else of the program runs.
class child_runner : public ::testing::EmptyTestEventListener {
    void OnTestProgramStart(const ::testing::UnitTest&) override {
        const char* name = std::getenv(k_work_variable);
        if (!name) return;
        // Output is flushed by hand because _exit skips the flush that exit performs, and _exit
        // also skips static destructors and the rest of gtest.
        std::fflush(nullptr);
        ::_exit(run(name));
    }

    static int run(const std::string& name) {
        std::vector<std::string> args;
        if (const char* text = std::getenv(k_args_variable)) {
            std::string all = text;
            // The arguments are split on line breaks, and the <= keeps a trailing empty argument,
            // so "a\n" gives "a" and "". An empty variable gives no arguments rather than one
            // empty argument.
            for (size_t at = 0; at <= all.size();) {
                const size_t end = std::min(all.find('\n', at), all.size());
                args.push_back(all.substr(at, end - at));
                at = end + 1;
            }
            if (all.empty()) args.clear();
        }
        const char* disk_kb = std::getenv(k_disk_variable);
        ::unsetenv(k_work_variable);
        ::unsetenv(k_args_variable);
        ::unsetenv(k_disk_variable);
        const auto found = works().find(name);
        if (found == works().end()) {
            std::fprintf(stderr, "child: no work named '%s'\n", name.c_str());
            // 126 means an unknown work or a missing disk folder, and 125 means other threads were
            // found.
            return 126;
        }
        std::string why;
        if (!single_threaded(&why)) {
            std::fprintf(stderr, "child: not alone before its work: %s\n", why.c_str());
            return 125;
        }
        if (disk_kb) {
            if (args.empty()) return 126;
            // The disk folder is args[0], and a 77 from the mount becomes the child's result.
            if (const int rc = mount_small_disk(args[0], disk_kb)) return rc;
        }
        int rc = 1;
        try {
            rc = found->second(args);
        } catch (...) {
            rc = 1;
        }
        std::fflush(nullptr);
        return rc;
    }
};

// The listener is appended during static initialisation, so it is in place before the test program
// starts.
[[maybe_unused]] const bool runner_installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new child_runner);
    return true;
}();

int spawn(const std::string& work, const std::vector<std::string>& args, const std::string& disk_kb) {
    if (works().find(work) == works().end()) {
        ADD_FAILURE() << "no child work named '" << work << "'";
        return -1;
    }
    std::string joined;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i].find('\n') != std::string::npos) {
            ADD_FAILURE() << "a child's argument holds a line break: " << args[i];
            return -1;
        }
        joined += (i ? "\n" : "") + args[i];
    }
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // Any VTEST_CHILD_ entries already in the environment are dropped, so only this child's
        // values reach it.
        if (entry.rfind("VTEST_CHILD_", 0) != 0) env.push_back(entry);
    }
    env.push_back(std::string(k_work_variable) + "=" + work);
    env.push_back(std::string(k_args_variable) + "=" + joined);
    if (!disk_kb.empty()) env.push_back(std::string(k_disk_variable) + "=" + disk_kb);
    std::vector<char*> envp;
    for (std::string& x : env) envp.push_back(&x[0]);
    envp.push_back(nullptr);
    // The filter "-*" excludes every test, and the listener exits before the tests would run in
    // any case.
    std::string exe = "/proc/self/exe", filter = "--gtest_filter=-*";
    char* argv[] = {&exe[0], &filter[0], nullptr};
    std::fflush(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data());
    if (rc != 0) {
        ADD_FAILURE() << "the child '" << work << "' did not start: " << std::strerror(rc);
        return -1;
    }
    return int(pid);
}

}  // namespace

bool register_child_work(const char* name, child_work work) {
    works()[name] = work;
    return true;
}

int spawn_child(const std::string& work, const std::vector<std::string>& args) { return spawn(work, args, ""); }

int wait_child(int pid) {
    if (pid <= 0) return -1;
    int status = 0;
    // waitpid is retried only when a signal interrupts it.
    while (::waitpid(pid_t(pid), &status, 0) < 0)
        if (errno != EINTR) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A death by signal becomes 128 + N, so SIGKILL (9) gives 137; any other state gives -1.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

int in_small_disk(size_t size_kb, const std::string& work, const std::vector<std::string>& args) {
    char pattern[] = "/tmp/vantrel-small-disk-XXXXXX";
    // A folder that cannot be made is reported as 77, the same as a forbidden mount.
    if (!::mkdtemp(pattern)) return 77;
    const std::string folder = pattern;
    std::vector<std::string> all{folder};
    all.insert(all.end(), args.begin(), args.end());
    const int rc = wait_child(spawn(work, all, std::to_string(size_kb)));
    ::rmdir(folder.c_str());
    return rc;
}

bool fill_disk(const std::string& folder) {
    const std::string path = folder + "/filler";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::vector<char> block(4096, 'f');
    bool full = false;
    // Writes continue at the current size until ENOSPC, and each refusal halves the size: 4096,
    // 2048, and so on down to 1, then 0, which marks the disk full. Any other error stops the loop
    // with full still false.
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
