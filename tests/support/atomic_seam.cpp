/*
 * Puts a recording, failure-injecting call table in place of the atomic writer's system calls for
 * the lifetime of one atomic_seam. The constructor stores itself in g_seam and installs
 * atomic_seam_calls::table(), which is a copy of the real table with each entry wrapped; the
 * destructor reinstalls the real table and clears g_seam. Each wrapper logs a label into the
 * seam's call list. The call whose label equals the requested one sets errno and returns -1
 * instead of running, except close, which closes first. The descriptors that mkostemp and open
 * return are remembered, so later fsync and close calls can be labelled "file" or "folder".
 */
#include "atomic_seam.h"

#include <cstring>

#include "engine/core/zor_atomic_file.h"

namespace vtest {

namespace {
// The seam now in force. The wrappers are captureless lambdas and reach its log, its failure name
// and its descriptors only through this pointer, so only one seam can be served at a time.
atomic_seam* g_seam = nullptr;

// Where a path the writer names lies: its temporary, the kept old file or the file.
std::string role(const char* path) {
    const std::string p(path);
    if (p.size() > 4 && p.compare(p.size() - 4, 4, ".old") == 0) return "kept";
    return p.find("/.~tmp.") != std::string::npos ? "temporary" : "file";
}
}  // namespace

struct atomic_seam_calls {
    // The system's table, which runs every call that is not made to fail.
    static const zor_atomic_call_table& real() { return zor_atomic_real_calls(); }
    // Logs the call; true when it is the one to fail (errno is set then).
    static bool fails(const std::string& call) {
        // Logging happens before the comparison, so the failing call is already the last entry of
        // calls() when it fails.
        g_seam->mcalls.push_back(call);
        if (call != g_seam->mfail) return false;
        errno = g_seam->merror;
        return true;
    }
    static std::string of_fd(int fd) {
        // A descriptor that is neither the remembered file nor the remembered folder is logged by
        // number, e.g. "fsync fd 9".
        return fd == g_seam->mfile ? "file" : fd == g_seam->mfolder ? "folder" : "fd " + std::to_string(fd);
    }
    static zor_atomic_call_table table() {
        zor_atomic_call_table t = real();
        t.mkostemp = [](char* name, int flags) {
            // The check runs before the real call, so a failing mkostemp creates nothing and
            // leaves mfile unchanged; a success remembers the descriptor as the file.
            if (fails("mkostemp")) return -1;
            return g_seam->mfile = real().mkostemp(name, flags);
        };
        t.fchmod = [](int fd, mode_t mode) { return fails("fchmod") ? -1 : real().fchmod(fd, mode); };
        t.write = [](int fd, const void* data, size_t size) -> ssize_t {
            return fails("write") ? -1 : real().write(fd, data, size);
        };
        // The label carries the descriptor's role, giving "fsync file" or "fsync folder" as the
        // failure names in the header expect.
        t.fsync = [](int fd) { return fails("fsync " + of_fd(fd)) ? -1 : real().fsync(fd); };
        t.close = [](int fd) {
            // The label is built before mfile and mfolder are reset below, because after the reset
            // of_fd could no longer name the role.
            const std::string call = "close " + of_fd(fd);
            // A closed number is given out again (the folder's after the file's).
            if (fd == g_seam->mfile) g_seam->mfile = -1;
            if (fd == g_seam->mfolder) g_seam->mfolder = -1;
            // The real close runs before the failure check, so the descriptor is closed even when
            // the call is reported as failed. The errno that fails sets then replaces whatever
            // close left.
            const int r = real().close(fd);
            return fails(call) ? -1 : r;
        };
        t.open = [](const char* path, int flags) {
            // Every open is labelled "open folder", and its descriptor is remembered as mfolder
            // whatever path it names.
            if (fails("open folder")) return -1;
            return g_seam->mfolder = real().open(path, flags);
        };
        t.link = [](const char* from, const char* to) { return fails("link") ? -1 : real().link(from, to); };
        t.rename = [](const char* from, const char* to) {
            // A rename away from a ".old" path gets its own label, so a test can fail that step
            // apart from the main rename.
            return fails(role(from) == "kept" ? "rename kept" : "rename") ? -1 : real().rename(from, to);
        };
        // Unlinks are labelled by the role of the path, e.g. "unlink temporary" or "unlink kept".
        t.unlink = [](const char* path) { return fails("unlink " + role(path)) ? -1 : real().unlink(path); };
        return t;
    }
};

atomic_seam::atomic_seam(std::string fail, int error) : mfail(std::move(fail)), merror(error) {
    // g_seam is set before the table is installed, so no wrapper can run with a null seam.
    g_seam = this;
    zor_atomic_calls = atomic_seam_calls::table();
}

atomic_seam::~atomic_seam() {
    // The real table goes back before g_seam is cleared, the same ordering in reverse.
    zor_atomic_calls = zor_atomic_real_calls();
    g_seam = nullptr;
}

}  // namespace vtest
