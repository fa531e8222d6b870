// Timing helpers for the benchmark programs: every result is printed as a
// ratio to a peer measured in the same run.
#pragma once
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace vbench {

// Replaces every GL entry of the engine's function table with a call that
// does nothing, handing out texture names and a 4096 maximum texture size,
// for benchmarks of code that records or uploads without a GL context.
void stub_gl();

// Best of `rounds` runs of fn, in seconds.
double best_seconds(const std::function<void()>& fn, int rounds = 5);

// Prints "name: ours X, peer Y, ratio R (unit)" where R = peer_time / our_time,
// so a ratio above 1 means ours is faster. `work` converts to a rate when non-zero.
void report(const char* name, double ours_s, double peer_s, const char* peer_name,
            double work = 0, const char* unit = nullptr);

// The vantrel program a benchmark runs: $VANTREL_BENCH_EXE when set (another
// build, to compare two builds with the same peer), else `built`.
std::string vantrel_program(const char* built);

// Keeps the optimiser from dropping a computed value.
template <typename T>
inline void keep(const T& v) { asm volatile("" : : "g"(&v) : "memory"); }

}  // namespace vbench
