/*
 * Lists this process's threads from /proc/self/task, keeps those named a given prefix followed by
 * up to four digits, and gives each a strided share of the processors the caller may run on.
 * spread sets the affinities and stores what the kernel then reports in a mutex-guarded list;
 * report prints that list to standard error and reset empties it. The list holds only the latest
 * call's result, so report prints a count of zero until spread has placed something.
 */
#include "host/vh_threads.h"

#include <sched.h>
#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <mutex>

namespace {

std::mutex g_mutex;
std::vector<vh_threads::placed> g_last;

// The processors of a set, in their order.
std::vector<int> processors_of(const cpu_set_t& set) {
    std::vector<int> out;
    // Walks every index CPU_SETSIZE allows, so the result is in ascending processor order;
    // spread's positions k, k + n, ... rely on that order.
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) out.push_back(c);
    return out;
}

// The threads of this process named `prefix` and a number: number -> id.
std::map<int, pid_t> named_threads(const std::string& prefix) {
    std::map<int, pid_t> out;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return out;
    while (const dirent* e = readdir(dir)) {
        char* end = nullptr;
        const long tid = std::strtol(e->d_name, &end, 10);
        // Skips "." and ".." and any entry that is not wholly a positive number.
        if (!end || *end || tid <= 0) continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        if (!std::getline(comm, name) || name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string number = name.substr(prefix.size());
        // At most four digits, so atoi below cannot overflow; a suffix with any other character
        // drops the thread.
        if (number.size() > 4 || !std::all_of(number.begin(), number.end(), [](char c) { return std::isdigit(uint8_t(c)); }))
            continue;
        // The map orders threads by their number, not by id; a second thread with the same number
        // is not added.
        out.emplace(std::atoi(number.c_str()), pid_t(tid));
    }
    closedir(dir);
    return out;
}

}  // namespace

namespace vh_threads {

std::vector<placed> spread(const std::string& prefix) {
    std::vector<placed> done;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return done;
    const std::vector<int> cpus = processors_of(allowed);
    const std::map<int, pid_t> threads = named_threads(prefix);
    const size_t n = threads.size();
    if (n >= 2 && n <= cpus.size()) {
        size_t k = 0;
        for (const auto& [number, tid] : threads) {
            cpu_set_t share;
            CPU_ZERO(&share);
            // Example: allowed processors 0 to 5 and three threads give thread 0 processors 0 and
            // 3, thread 1 processors 1 and 4, thread 2 processors 2 and 5.
            for (size_t i = k; i < cpus.size(); i += n) CPU_SET(cpus[i], &share);
            ++k;
            cpu_set_t now;
            CPU_ZERO(&now);
            // A thread that ended meanwhile is left out.
            if (sched_setaffinity(tid, sizeof share, &share) != 0 || sched_getaffinity(tid, sizeof now, &now) != 0)
                continue;
            done.push_back({prefix + std::to_string(number), processors_of(now)});
        }
    }
    // Replaced even when nothing was placed, so report always shows the latest call.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_last = done;
    return done;
}

void report() {
    std::vector<placed> apart;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Copied under the lock so the printing below runs without holding it.
        apart = g_last;
    }
    std::fprintf(stderr, "vantrel: rasteriser threads kept apart on the processors: %zu\n", apart.size());
    for (const placed& p : apart) {
        std::string cpus;
        for (int c : p.processors) cpus += (cpus.empty() ? "" : " ") + std::to_string(c);
        std::fprintf(stderr, "vantrel: %s runs on processors %s\n", p.name.c_str(), cpus.c_str());
    }
}

void reset() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_last.clear();
}

}  // namespace vh_threads
