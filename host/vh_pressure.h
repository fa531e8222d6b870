// The kernel's memory pressure notification as a descriptor for the run
// loop: a PSI trigger on /proc/pressure/memory (tasks stalled on memory for
// 150 ms within a 2 s window), or, where PSI is absent, the cgroup's
// memory.events file (its high, max and oom counters). Both report through
// the descriptor's urgent condition; nothing is read between notifications.
#pragma once

#include <cstdint>
#include <string>

class vh_memory_pressure {
public:
    vh_memory_pressure() {}
    ~vh_memory_pressure();
    vh_memory_pressure(const vh_memory_pressure&) = delete;
    vh_memory_pressure& operator=(const vh_memory_pressure&) = delete;

    // Arms the notification. source: a readable descriptor's path (a FIFO)
    // to watch instead, where every read that finds bytes is one
    // notification; "" for the kernel's. False with a reason when none can
    // be armed.
    bool open(const std::string& source, std::string* error);
    int fd() const { return mfd; }
    // Whether the descriptor reports through its urgent condition (the
    // kernel's files) rather than readability (a stand-in FIFO).
    bool urgent() const { return mkind != fifo; }
    // What is watched ("/proc/pressure/memory", the memory.events path, the source).
    const std::string& what() const { return mwhat; }
    // After the descriptor woke the loop: true when memory pressure was reported.
    bool take();

private:
    enum kind { none, psi, cgroup_events, fifo };
    bool open_psi(std::string* error);
    bool open_cgroup(std::string* error);
    // The sum of the memory.events counters that mean pressure.
    bool read_events(uint64_t* sum);
    int mfd = -1;
    kind mkind = none;
    std::string mwhat;
    uint64_t mevents = 0;
};
