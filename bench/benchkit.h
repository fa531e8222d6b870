// Timing helpers for the benchmark programs: every result is printed as a
// ratio to a peer measured in the same run.
#pragma once
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "platform/zor_game_folder.h"
#include "shell/zor_runner.h"

class zor_game_ios;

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

// A game started in this process on the headless platform, as the
// program's run starts it, its saves in a temporary folder of its own; the
// engine's clock is *clock_us. Ending it finishes the frames, terminates
// the engine and removes the folder.
class game_in_process {
public:
    // False, with the reason in *error, when the game cannot be read, the
    // platform has no GL view or the game does not start.
    bool start(const char* game_dir, int64_t* clock_us, std::string* error);
    ~game_in_process();
    zor_run_platform& platform() { return *mplatform; }
    const zor_game& game() const { return mgame; }

private:
    zor_game mgame;
    std::unique_ptr<zor_run_platform> mplatform;
    zor_game_ios* mapp = nullptr;
    std::string mdata_dir;
};

// Keeps the optimiser from dropping a computed value.
template <typename T>
inline void keep(const T& v) { asm volatile("" : : "g"(&v) : "memory"); }

}  // namespace vbench
