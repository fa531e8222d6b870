// The atomic writer's system calls (zor_atomic_calls) recorded in order and
// one of them failed on demand, for the life of the object; the system's
// calls come back at its end. One at a time, while no other thread writes.
#pragma once

#include <cerrno>
#include <string>
#include <vector>

namespace vtest {

class atomic_seam {
public:
    // `fail` names the call that fails with `error` as the log names it:
    // "mkostemp", "fchmod", "write", "fsync file", "close file", "open
    // folder", "link", "rename", "fsync folder", "close folder", "rename
    // kept" (the old file put back), "unlink temporary", "unlink kept",
    // "unlink file"; "" fails none. The failing call does nothing (a close
    // closes all the same, as close(2) does).
    explicit atomic_seam(std::string fail = "", int error = EIO);
    ~atomic_seam();
    atomic_seam(const atomic_seam&) = delete;
    atomic_seam& operator=(const atomic_seam&) = delete;

    // The calls made so far, in order.
    const std::vector<std::string>& calls() const { return mcalls; }

private:
    friend struct atomic_seam_calls;
    std::string mfail;
    int merror;
    std::vector<std::string> mcalls;
    int mfile = -1, mfolder = -1;
};

}  // namespace vtest
