// Files the program rewrites (saves, the store's pending purchases, the
// notification schedule, preferences, key-store items, the configure file)
// are written whole or not at all: the bytes go to a temporary file of a
// unique name in the same folder, every write is checked, the file and then
// its folder are synced, and only a complete file is renamed over the old
// one. A failure leaves the old file as it was and is answered, never
// swallowed.
//
// Two programs may share a data folder (two runs of one game, a window and a
// headless run), so a read-modify-write of such a file is done under an
// exclusive lock on a lock file beside it: read the file again, change it,
// write it, release.
//
// Temporaries and lock files carry a name of their own (".~tmp." and
// ".~lock." prefixes) that file listings hide; a temporary names the process
// that wrote it, so one left by a run that was killed is removed at the next
// start without touching a live run's.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// Writes size bytes to path as described above, with the given mode (the
// folder must exist). 0 on success, else an errno value (the old file, if
// any, is unchanged).
int zor_atomic_write(const std::string& path, const void* data, size_t size, mode_t mode = 0644);

// Makes each missing folder of path (an absolute or relative folder path)
// with the given mode; folders that exist keep theirs. False when one cannot
// be made.
bool zor_make_folders(const std::string& path, mode_t mode = 0700);

// Reads a regular file whole, at most max_bytes: opened without following a
// link in its last component and without blocking (a FIFO, a device or a
// folder is refused). 0 on success; ENOENT when absent; EFBIG when larger
// than max_bytes; another errno value otherwise.
int zor_read_regular_file(const std::string& path, size_t max_bytes, std::string& out);

// Moves a file that could not be read aside (to path + ".bad", replacing an
// older one) so that the next save does not destroy what may still be
// rescued. True when it was moved.
bool zor_keep_aside(const std::string& path);

// Whether a file name (no folder) is one of the program's temporaries or lock
// files, which listings leave out.
bool zor_atomic_private_name(const char* name);

// Removes the temporaries in folder (and its subfolders when recursive) left
// by processes that no longer run. Answers how many were removed.
int zor_atomic_remove_stale(const std::string& folder, bool recursive);

// An exclusive lock (flock) on the lock file of path, held for the object's
// life. It waits for another process's lock; held() is false when the lock
// file cannot be made (a read-only folder), and the caller goes on unlocked
// then only for reading.
class zor_file_lock {
public:
    explicit zor_file_lock(const std::string& path);
    ~zor_file_lock();
    zor_file_lock(const zor_file_lock&) = delete;
    zor_file_lock& operator=(const zor_file_lock&) = delete;
    bool held() const { return mfd >= 0; }
    // The lock file's name for path.
    static std::string lock_path(const std::string& path);

private:
    int mfd = -1;
};
