/*
 * Starts binary_dir()/vantrel with posix_spawn, its input from /dev/null and its output and errors
 * into files in dir, then polls it every 10 ms until it exits. Each poll samples /proc for its
 * resident size, high-water mark and open descriptors, and notes the first sample after the mark
 * text shows in its output. Passing the memory ceiling or the deadline gets it SIGKILL. Its output
 * files are read back once it has ended.
 */
#include "watched_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "testkit.h"

// The process's own environment, copied into the child's with the given entries put in place of
// same-named ones.
extern char** environ;

namespace vtest {

namespace {

// A size line of the process's status ("VmRSS:", "VmHWM:"), in kB.
long status_kb(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, field.size(), field) == 0) return std::atol(line.c_str() + field.size());
    return 0;
}

int fd_count(pid_t pid) {
    DIR* d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    // A process that has already gone counts 0 descriptors.
    if (!d) return 0;
    int n = 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

}  // namespace

watched_result watched_run(const std::string& dir, const watched_options& o) {
    watched_result r;
    const std::string exe = binary_dir() + "/vantrel", out = dir + "/watched.out", err = dir + "/watched.err";
    // The run keeps its files in data and cache folders of its own beside its
    // output (unless the caller names others): never the user's, and never
    // what an earlier run left.
    const std::string home = std::filesystem::absolute(dir).string();
    std::vector<std::string> given;
    for (const char* own : {"XDG_DATA_HOME=/xdg-data", "XDG_CACHE_HOME=/xdg-cache"}) {
        // The name keeps its '=', so only an exact name in o.env counts as the caller's own
        // choice.
        const std::string name(own, std::strchr(own, '=') + 1);
        bool named = false;
        for (const std::string& x : o.env) named = named || x.compare(0, name.size(), name) == 0;
        // For example, dir "run" under /tmp/t gives XDG_DATA_HOME=/tmp/t/run/xdg-data.
        if (!named) given.push_back(name + home + (std::strchr(own, '=') + 1));
    }
    given.insert(given.end(), o.env.begin(), o.env.end());
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        bool replaced = false;
        for (const std::string& x : given)
            if (eq && x.compare(0, size_t(eq - *e) + 1, *e, size_t(eq - *e) + 1) == 0) replaced = true;
        if (!replaced) env_text.push_back(*e);
    }
    for (const std::string& x : given) env_text.push_back(x);
    std::vector<char*> envp, argv;
    // The pointers aim into env_text and args, so neither vector may change until the spawn has
    // returned.
    for (std::string& s : env_text) envp.push_back(&s[0]);
    envp.push_back(nullptr);
    std::vector<std::string> args = o.args;
    args.insert(args.begin(), exe);
    for (std::string& s : args) argv.push_back(&s[0]);
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // Truncated on open, so each run's files start empty.
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const auto start = std::chrono::steady_clock::now();
    const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // posix_spawn returns the error number instead of setting errno; status stays -1.
    if (rc != 0) {
        r.err = "spawn failed: " + std::string(std::strerror(rc));
        return r;
    }
    const auto deadline = start + std::chrono::seconds(o.deadline_s);
    int wstatus = 0;
    for (;;) {
        // WNOHANG returns 0 while the child still runs, so the loop can sample it.
        const pid_t done = waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) break;
        const long rss = status_kb(pid, "VmRSS:");
        // The kernel keeps the high-water mark between samples; it reads 0
        // once the process is past its memory, on its way out.
        r.max_rss_kb = std::max(r.max_rss_kb, status_kb(pid, "VmHWM:"));
        const int fds = fd_count(pid);
        if (rss > r.peak_rss_kb) r.peak_rss_kb = rss;
        if (fds > r.peak_fds) r.peak_fds = fds;
        // Checked only until the mark is first found; the whole output file is read again on each
        // poll.
        if (!o.mark.empty() && r.mark_rss_kb < 0 && read_file(out).find(o.mark) != std::string::npos) {
            r.mark_rss_kb = rss;
            r.mark_fds = fds;
            r.mark_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        // The ceiling is checked against the sample, so a spike between two samples does not trip
        // it.
        const bool over = o.rss_ceiling_kb > 0 && rss > o.rss_ceiling_kb;
        if (over || std::chrono::steady_clock::now() > deadline) {
            (over ? r.ceiling_hit : r.deadline_hit) = true;
            kill(pid, SIGKILL);
            // The blocking wait reaps the killed child so that no zombie is left.
            waitpid(pid, &wstatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!r.deadline_hit && !r.ceiling_hit && WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

}  // namespace vtest
