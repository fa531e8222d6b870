// The fuzz targets a replay program holds: tests/fuzz/replay.cmake writes
// the table of each label's program (fuzz_replay_targets.cpp in the build),
// and the one driver, tests/fuzz/replay_main.cpp, runs it.
#pragma once
#include <cstddef>
#include <cstdint>

struct vantrel_fuzz_target {
    const char* name;
    int (*one)(const uint8_t* data, size_t size);
};

extern const vantrel_fuzz_target vantrel_fuzz_targets[];
extern const size_t vantrel_fuzz_target_count;

// The folder of the seeds, tests/fuzz/seeds (tests/fuzz/replay_seeds.cpp,
// the driver's one file compiled with the checkout's path).
const char* vantrel_fuzz_seeds();
