// The web engine's memory watch (host/vh_web.cpp) on stand-ins for the web
// engine's processes: children of this program (tests/core/fake_web_child.c)
// that take a name and hold memory of their own. The watch runs as a page
// view runs it, with a bound of 32 MB in place of the program's 256.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "host/vh_web.h"
#include "testkit.h"

extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;
constexpr unsigned k_bound_mb = 32;
constexpr auto k_deadline = std::chrono::seconds(60);

struct fake_child {
    pid_t pid = -1;
    int out = -1;  // its standard output: one byte once it holds its memory
};

fake_child start_child(const std::string& name, unsigned mb) {
    fake_child c;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return c;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    const std::string exe = vtest::binary_dir() + "/tests/vantrel_fake_web_child", size = std::to_string(mb);
    char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(name.c_str()), const_cast<char*>(size.c_str()),
                    nullptr};
    if (posix_spawn(&c.pid, exe.c_str(), &actions, nullptr, argv, environ) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    c.out = fds[0];
    return c;
}

// Whether the child said it holds its memory (false when it ended first).
bool ready(const fake_child& c) {
    pollfd p{c.out, POLLIN, 0};
    if (::poll(&p, 1, int(std::chrono::milliseconds(k_deadline).count())) != 1) return false;
    char b = 0;
    return ::read(c.out, &b, 1) == 1 && b == 'r';
}

// The signal the child ended by, once it is reaped (0: it did not end
// within the deadline, or ended otherwise).
int end_signal(fake_child& c) {
    for (const auto end = clock_type::now() + k_deadline; clock_type::now() < end; ::usleep(5000)) {
        int status = 0;
        const pid_t r = ::waitpid(c.pid, &status, WNOHANG);
        if (r == 0) continue;
        c.pid = -1;
        return r > 0 && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return 0;
}

// Every child started is ended and reaped, whatever the case asserted.
struct children_guard {
    std::vector<fake_child> all;
    ~children_guard() {
        for (const fake_child& c : all) {
            if (c.pid > 0 && ::kill(c.pid, SIGKILL) == 0) ::waitpid(c.pid, nullptr, 0);
            if (c.out >= 0) ::close(c.out);
        }
    }
};

TEST(WebMemoryWatch, EndsTheEngineProcessesPastTheBoundAndNoOther) {
    vh_web_memory_watch watch(k_bound_mb);
    // In order: each process the watch must end is started once those before
    // it hold their memory (or were ended), and ended before the next starts;
    // so the round of the watch that ends the last one comes after a whole
    // round over all the others.
    const struct {
        const char* name;
        unsigned mb;
        bool ended;
    } rows[] = {
        {"WebKitWebProces", k_bound_mb / 4, false},  // under the bound
        {"vantrel-helper", k_bound_mb * 3, false},   // not the web engine's
        {"WebKitNetworkPr", k_bound_mb * 3, true},
        {"WebKitWebProces", k_bound_mb * 3, true},
    };
    children_guard guard;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(row.mb) + " MB");
        const auto started = clock_type::now();
        guard.all.push_back(start_child(row.name, row.mb));
        fake_child& c = guard.all.back();
        ASSERT_GT(c.pid, 0) << "the stand-in could not be started";
        if (!row.ended) {
            ASSERT_TRUE(ready(c)) << "it ended (or never said so) before it held its memory";
            continue;
        }
        ASSERT_EQ(end_signal(c), SIGKILL) << "the watch did not end it";
        std::printf("%s of %u MB ended %.0f ms after it started\n", row.name, row.mb,
                    std::chrono::duration<double, std::milli>(clock_type::now() - started).count());
    }
    // The others were left alone: they end by this program's signal.
    for (fake_child& c : guard.all) {
        if (c.pid <= 0) continue;
        ::kill(c.pid, SIGTERM);
        EXPECT_EQ(end_signal(c), SIGTERM) << "the watch ended a process it should have left alone";
    }
}

}  // namespace
