// Crash dumps left on disk are read back at the next start to find their
// upload parameters: any bytes through that reader, with no crash, over-read
// or unbounded allocation, and every parameter it answers lies inside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "services/tellum/crash/tellum_crash.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::map<std::string, std::string> params;
    if (tellum_crash_parse_parameters(bytes, &params)) {
        size_t total = 0;
        for (const auto& p : params) total += p.first.size() + p.second.size();
        if (total > size) std::abort();
    }
    return 0;
}
