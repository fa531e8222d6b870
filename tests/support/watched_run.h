// Runs the program `vantrel` as a child process and watches it from outside:
// its resident memory and open descriptors are sampled while it runs, and it
// is killed when it passes a memory ceiling or its deadline, so a test of a
// memory or descriptor bound fails instead of taking the machine down.
#pragma once
#include <string>
#include <vector>

namespace vtest {

struct watched_options {
    std::vector<std::string> args;  // after the program's path
    std::vector<std::string> env;   // NAME=value added to this process's environment
    int deadline_s = 120;           // killed after this long
    long rss_ceiling_kb = 0;        // killed above this resident size (0: no ceiling)
    // When the child's standard output first holds this text, the resident
    // size and descriptor count are noted as the reference of the run.
    std::string mark;
};

struct watched_result {
    int status = -1;        // exit status, -1 when killed or signalled
    bool deadline_hit = false;
    bool ceiling_hit = false;
    long peak_rss_kb = 0;   // the largest sample
    // The child's own peak resident size (VmHWM), as last read before it
    // ended: unlike ru_maxrss, never the spawning process's size.
    long max_rss_kb = 0;
    long mark_rss_kb = -1;  // at the mark (-1: never seen)
    int peak_fds = 0;
    int mark_fds = -1;
    double seconds = 0;     // from start to exit
    double mark_seconds = -1;  // from start to the mark
    std::string out, err;
};

// Runs binary_dir()/vantrel with the options; the working folder `dir` holds
// the child's output files.
watched_result watched_run(const std::string& dir, const watched_options& o);

}  // namespace vtest
