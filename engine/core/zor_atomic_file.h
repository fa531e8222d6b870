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
// folder must exist). 0 on success, else an errno value: the file is then
// as it was (the old bytes, or no file), and no temporary is left.
//
// The calls, in order: mkostemp, fchmod, write (until every byte is taken),
// fsync and close of the temporary; open of the folder, link of the old file
// to a second temporary, rename of the first over the file, fsync and close
// of the folder, unlink of the kept old file. Until the folder's fsync
// succeeds the rename is not known to be on the disk, so a failure there
// renames the kept old file back (or removes the new one where there was
// none). A folder that takes no hard links keeps no old file: a failed
// folder sync then leaves the new one.
int zor_atomic_write(const std::string& path, const void* data, size_t size, mode_t mode = 0644);

// The system calls of zor_atomic_write go through the table
// `zor_atomic_calls`, which starts out pointing at the system's. A test may
// copy the table, replace entries with failing or recording wrappers, and
// put the saved copy back afterwards (only while no other thread writes).
#define ZOR_ATOMIC_CALLS(X)                                    \
    X(int, mkostemp, (char* name, int flags))                  \
    X(int, fchmod, (int fd, mode_t mode))                      \
    X(ssize_t, write, (int fd, const void* data, size_t size)) \
    X(int, fsync, (int fd))                                    \
    X(int, close, (int fd))                                    \
    X(int, open, (const char* path, int flags))                \
    X(int, link, (const char* from, const char* to))           \
    X(int, rename, (const char* from, const char* to))         \
    X(int, unlink, (const char* path))

struct zor_atomic_call_table {
#define ZOR_ATOMIC_DECLARE_ENTRY(ret, name, params) ret(*name) params;
    ZOR_ATOMIC_CALLS(ZOR_ATOMIC_DECLARE_ENTRY)
#undef ZOR_ATOMIC_DECLARE_ENTRY
};

extern zor_atomic_call_table zor_atomic_calls;

// The table of the system's calls (for restoring `zor_atomic_calls`).
const zor_atomic_call_table& zor_atomic_real_calls();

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
