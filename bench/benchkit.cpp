#include "benchkit.h"

#include <algorithm>

namespace vbench {

double best_seconds(const std::function<void()>& fn, int rounds) {
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

void report(const char* name, double ours_s, double peer_s, const char* peer_name,
            double work, const char* unit) {
    double ratio = ours_s > 0 ? peer_s / ours_s : 0;
    if (work > 0 && unit) {
        std::printf("%-40s ours %10.2f %s | %-18s %10.2f %s | speed ratio %.3f\n", name,
                    work / ours_s, unit, peer_name, work / peer_s, unit, ratio);
    } else {
        std::printf("%-40s ours %10.6f s | %-18s %10.6f s | speed ratio %.3f\n", name, ours_s,
                    peer_name, peer_s, ratio);
    }
    std::fflush(stdout);
}

}  // namespace vbench
