/*
 * Maps the engine's virtual paths, each starting with one of eight root prefixes such as
 * "/document/", onto native folders: the resource root onto the game folder, and the others onto a
 * subfolder named after the root inside the data or cache home. native_path is the gate the
 * operations use to turn a path into a native one, with writable_path also refusing the resource
 * root; an empty result means refusal and usually -1. Reads open regular files without following a
 * final link, saves go through the atomic-write helper, and mapped reads use mmap-backed buffers.
 * The constructor creates the writable root folders and removes temporaries left by unfinished
 * saves.
 */
#include "shell/zor_file_implement_ios.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/core/zor_array.h"
#include "engine/core/zor_atomic_file.h"
#include "engine/core/zor_file.h"
#include "engine/core/zor_file_path.h"
#include "engine/core/zorcstring.h"
#include "platform/zor_game_folder.h"

namespace fs = std::filesystem;

namespace {

// Root prefixes in the order a listing of "/" gives them.
struct root_entry {
    const char* prefix;  // "/document/"
    const char* name;    // "document"
    int home;            // 0 resource, 1 data home, 2 cache home
};
// No prefix starts another, so at most one matches a path; "temporal" and "cache" share the cache
// home but get separate subfolders.
const root_entry k_roots[8] = {
    {"/document/", "document", 1}, {"/resource/", "resource", 0}, {"/temporal/", "temporal", 2},
    {"/cache/", "cache", 2},       {"/music/", "music", 1},       {"/movie/", "movie", 1},
    {"/share/", "share", 1},       {"/image/", "image", 1},
};

std::string to_std(const zorcstringref& s) {
    // A null or empty ref becomes an empty string, which later checks treat as refused.
    return (s.get_data() && s.get_length() > 0) ? std::string(s.get_data(), s.get_length()) : std::string();
}

int kind_of(const std::string& native) {
    struct stat st;
    // stat follows links, so a link to a folder counts as a folder; a missing path or an empty
    // string counts as none.
    if (native.empty() || stat(native.c_str(), &st) != 0) return ZOR_FILE_KIND_NONE;
    return S_ISDIR(st.st_mode) ? ZOR_FILE_KIND_FOLDER : ZOR_FILE_KIND_FILE;
}

// Whether `native` (below `base`) really lies inside `base` once every link
// on the way is resolved: the deepest part of the path that exists is
// resolved with realpath and must not leave the root's own real folder. A
// link planted in a writable root that points elsewhere is refused for
// every operation.
bool stays_inside(const std::string& base, const std::string& native) {
    char real_base[PATH_MAX];
    if (!realpath(base.c_str(), real_base)) return false;
    std::string existing = native;
    struct stat st;
    // Walks up to the deepest existing part: for "/data/document/a/b.txt" where only
    // "/data/document" exists, b.txt and a are dropped before realpath.
    while (lstat(existing.c_str(), &st) != 0) {
        if (errno != ENOENT) return false;
        const size_t slash = existing.rfind('/');
        if (slash == std::string::npos || slash == 0) return false;
        existing.resize(slash);
        // Stops once the walk has climbed above the root's base, so a path whose base itself is
        // missing is refused.
        if (existing.size() < base.size()) return false;
    }
    char real[PATH_MAX];
    if (!realpath(existing.c_str(), real)) return false;
    const size_t n = strlen(real_base);
    // The boundary check keeps a base of "/x/doc" from accepting "/x/document2"; n == 1 covers a
    // base that resolves to "/".
    return strncmp(real, real_base, n) == 0 && (real[n] == '\0' || real[n] == '/' || n == 1);
}

// Opens a regular file for reading without following a link in the last
// component and without blocking on a FIFO or a device; -1 for anything else.
int open_regular(const std::string& native, struct stat* st) {
    // O_NONBLOCK keeps opening a FIFO from hanging; the type is then checked with fstat on this
    // descriptor, so the file checked is the file read.
    const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return -1;
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// ---------------------------------------------------------------- roots

zor_file_roots zor_file_roots::for_game(const zor_game& game) {
    zor_file_roots r;
    r.resource = game.folder;
    r.data_home = game.folders.data;
    r.cache_home = game.folders.cache;
    return r;
}

zor_file_implement_ios::zor_file_implement_ios(const zor_file_roots& roots) : mroots(roots) {
    // The writable roots exist from the start, as the platform's user folders do.
    std::error_code ec;
    for (const root_entry& r : k_roots) {
        // The resource root is read-only and skipped; an empty home is skipped and creation errors
        // are ignored through ec.
        if (r.home == 0) continue;
        const std::string& home = r.home == 1 ? mroots.data_home : mroots.cache_home;
        if (!home.empty()) fs::create_directories(fs::path(home) / r.name, ec);
    }
    // Temporaries of saves that a killed run never finished.
    zor_atomic_remove_stale(mroots.data_home, true);
    zor_atomic_remove_stale(mroots.cache_home, true);
}

std::string zor_file_implement_ios::native_path(const zorcstringref& path) const {
    if (path.get_data() == nullptr || path.get_length() <= 0) return "";
    const std::string raw = to_std(path);
    const root_entry* root = nullptr;
    for (const root_entry& r : k_roots)
        if (raw.compare(0, strlen(r.prefix), r.prefix) == 0) root = &r;
    if (root == nullptr) return "";
    // The file layer's checks hold here too: no "." or "..", NUL or backslash.
    std::string canonical;
    if (!zor_file_normalize(raw.data(), raw.size(), canonical)) return "";
    const std::string& home = root->home == 0 ? mroots.resource : root->home == 1 ? mroots.data_home : mroots.cache_home;
    if (home.empty()) return "";  // a root that leads nowhere
    // Example: "/cache/x" becomes cache_home + "/cache/x", while "/resource/x" becomes resource +
    // "/x" with no extra folder.
    const std::string base = root->home == 0 ? home : home + "/" + root->name;
    // Takes the rest after the root name, starting at its slash: "/document/a/b" gives "/a/b".
    const std::string rest = canonical.substr(strlen(root->prefix) - 1);  // keeps the slash
    const std::string native = rest == "/" ? base : base + rest;
    return stays_inside(base, native) ? native : std::string();
}

std::string zor_file_implement_ios::writable_path(const zorcstringref& path) const {
    const std::string raw = to_std(path);
    // 10 is the length of "/resource/", so every resource path is refused for writing.
    if (raw.compare(0, 10, "/resource/") == 0) return "";
    return native_path(path);
}

int zor_file_implement_ios::is_valid_path(const zorcstringref& path) {
    return native_path(path).empty() ? 0 : 1;
}

int zor_file_implement_ios::is_file(const zorcstringref& path) {
    return kind_of(native_path(path)) == ZOR_FILE_KIND_FILE ? 1 : 0;
}

int zor_file_implement_ios::delete_file(const zorcstringref& path) {
    const std::string n = writable_path(path);
    if (n.empty()) return -1;
    std::error_code ec;
    // remove_all also removes folders; it returns 0 for a path that did not exist, which reads as
    // -1.
    return fs::remove_all(n, ec) > 0 && !ec ? 0 : -1;
}

int zor_file_implement_ios::get_kind(const zorcstringref& path) {
    return kind_of(native_path(path));
}

int zor_file_implement_ios::length_file(const zorcstringref& path) {
    const std::string n = native_path(path);
    struct stat st;
    if (n.empty() || stat(n.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_size);
}

int zor_file_implement_ios::status_file(const zorcstringref& path, zor_file_stat& s) {
    const std::string n = native_path(path);
    if (n.empty()) return -1;
    struct stat st;
    // A failing stat returns errno, a positive code, while a refused path returns -1.
    if (stat(n.c_str(), &st) != 0) return errno ? errno : -1;
    s.dev = static_cast<int32_t>(st.st_dev);
    s.ino = st.st_ino;
    // Only the low 16 bits of the mode are kept.
    s.mode = static_cast<int32_t>(st.st_mode & 0xFFFF);
    s.uid = st.st_uid;
    s.gid = st.st_gid;
    s.rdev = static_cast<int32_t>(st.st_rdev);
    s.atime = static_cast<int32_t>(st.st_atim.tv_sec);
    s.atimensec = static_cast<int32_t>(st.st_atim.tv_nsec);
    s.mtime = static_cast<int32_t>(st.st_mtim.tv_sec);
    s.mtimensec = static_cast<int32_t>(st.st_mtim.tv_nsec);
    s.ctime = static_cast<int32_t>(st.st_ctim.tv_sec);
    s.ctimensec = static_cast<int32_t>(st.st_ctim.tv_nsec);
    s.size = st.st_size;
    // flags and gen are not read from the file system; they are always 0.
    s.flags = 0;
    s.gen = 0;
    return 0;
}

int zor_file_implement_ios::copy_file(const zorcstringref& source, const zorcstringref& destination) {
    const std::string from = native_path(source), to = writable_path(destination);
    if (from.empty() || to.empty()) return -1;
    std::error_code ec;
    // Folders are copied recursively without links; a file goes through copy_file, which by
    // default reports an error when the destination exists.
    if (fs::is_directory(from, ec)) {
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::skip_symlinks, ec);
        return ec ? -1 : 0;
    }
    return fs::copy_file(from, to, ec) && !ec ? 0 : -1;
}

int zor_file_implement_ios::move_file(const zorcstringref& source, const zorcstringref& destination) {
    // Both ends must be writable, so nothing can be moved out of the resource root.
    const std::string from = writable_path(source), to = writable_path(destination);
    if (from.empty() || to.empty()) return -1;
    // Like the platform's move, an existing destination is not replaced.
    if (kind_of(to) != ZOR_FILE_KIND_NONE || kind_of(from) == ZOR_FILE_KIND_NONE) return -1;
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec ? -1 : 0;
}

int zor_file_implement_ios::load_file(const zorcstringref& path, zor_buffer& out) {
    const std::string n = native_path(path);
    if (n.empty()) return -1;
    struct stat st;
    int fd = open_regular(n, &st);
    if (fd < 0) return -1;
    // The size must fit the int returned, so files over INT32_MAX bytes are refused.
    if (st.st_size > INT32_MAX) {
        close(fd);
        return -1;
    }
    const int32_t size = static_cast<int32_t>(st.st_size);
    // An empty file succeeds with an empty buffer and returns 0.
    if (size == 0) {
        close(fd);
        out.set("", 0, ZOR_BUFFER_COPY);  // an empty block
        return 0;
    }
    uint8_t* block = static_cast<uint8_t*>(zor_mem_alloc(static_cast<uint32_t>(size)));
    if (block == nullptr) {
        close(fd);
        return -1;
    }
    int32_t got = 0;
    while (got < size) {
        ssize_t r = read(fd, block + got, static_cast<size_t>(size - got));
        // Interrupted reads are retried; an error or an early end of file stops the loop, and the
        // size check below rejects the short read.
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<int32_t>(r);
    }
    close(fd);
    if (got != size) {
        zor_mem_free(block);
        return -1;
    }
    out.set(block, size, ZOR_BUFFER_HOLD);
    return size;
}

int zor_file_implement_ios::save_file(const zorcstringref& path, const zor_buffer& data) {
    const std::string n = writable_path(path);
    // A null or empty buffer is refused, so this never writes an empty file.
    if (n.empty() || data.is_null() || data.get_size() < 1) return -1;
    // Writing over a folder is refused before the atomic write starts.
    if (kind_of(n) == ZOR_FILE_KIND_FOLDER) return -1;
    if (zor_atomic_write(n, data.get_data(), size_t(data.get_size()), 0644) != 0) return -1;
    return data.get_size();
}

int zor_file_implement_ios::copy_folder(const zorcstringref& source, const zorcstringref& destination) {
    const std::string from = native_path(source), to = writable_path(destination);
    if (from.empty() || to.empty() || kind_of(from) != ZOR_FILE_KIND_FOLDER) return -1;
    // The destination must not exist yet, unlike copy_file given a folder, which does not check.
    if (kind_of(to) != ZOR_FILE_KIND_NONE) return -1;
    std::error_code ec;
    // Links inside the copied tree are left out: they could lead outside the roots.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::skip_symlinks, ec);
    return ec ? -1 : 0;
}

int zor_file_implement_ios::move_folder(const zorcstringref& source, const zorcstringref& destination) {
    // Same rules as move_file: both paths writable, source present, destination absent.
    return move_file(source, destination);
}

int zor_file_implement_ios::create_folder(const zorcstringref& path) {
    const std::string n = writable_path(path);
    if (n.empty()) return -1;
    std::error_code ec;
    fs::create_directories(n, ec);
    // Succeeds when the folder already existed; fails when a file occupies the path.
    return !ec && kind_of(n) == ZOR_FILE_KIND_FOLDER ? 0 : -1;
}

int zor_file_implement_ios::remove_folder(const zorcstringref& path) {
    const std::string n = writable_path(path);
    if (n.empty() || kind_of(n) != ZOR_FILE_KIND_FOLDER) return -1;
    std::error_code ec;
    // Removes the folder itself as well as its contents.
    fs::remove_all(n, ec);
    return ec ? -1 : 0;
}

int zor_file_implement_ios::is_folder(const zorcstringref& path) {
    // -1 only for a null or empty path; a refused path gives 0.
    if (path.get_data() == nullptr || path.get_length() <= 0) return -1;
    return kind_of(native_path(path)) == ZOR_FILE_KIND_FOLDER ? 1 : 0;
}

int zor_file_implement_ios::clear_folder(const zorcstringref& path) {
    const std::string n = writable_path(path);
    if (n.empty() || kind_of(n) != ZOR_FILE_KIND_FOLDER) return -1;
    // Names are collected before any removal so the folder is not changed while it is read; the
    // first failure stops, leaving later entries in place.
    DIR* d = opendir(n.c_str());
    if (!d) return -1;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        names.push_back(e->d_name);
    }
    closedir(d);
    for (const std::string& name : names) {
        std::error_code ec;
        fs::remove_all(n + "/" + name, ec);
        if (ec) return -1;
    }
    return 0;
}

int64_t zor_file_implement_ios::length_folder(const zorcstringref& path) {
    // A refused or missing path gives 0, not -1.
    if (path.get_data() == nullptr || path.get_length() <= 0) return -1;
    const std::string n = native_path(path);
    if (n.empty()) return 0;
    struct stat st;
    // lstat measures a link at the path itself instead of following it.
    if (lstat(n.c_str(), &st) != 0) return 0;
    if (!S_ISDIR(st.st_mode)) return static_cast<uint32_t>(st.st_size);
    uint32_t total = 0;  // the sum wraps as an unsigned 32-bit number
    std::error_code ec;
    for (fs::recursive_directory_iterator it(n, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        if (it->is_regular_file(fec)) total += static_cast<uint32_t>(it->file_size(fec));
    }
    return total;
}

int zor_file_implement_ios::list_file(const zorcstringref& path, int flags, const zorcstringref& pattern,
                                      zor_array<zor_file_info>& out) {
    const zorcstringref all("*");
    // An empty pattern lists everything, as "*".
    const zorcstringref& pat = pattern.get_length() > 0 ? pattern : all;
    if (path.get_length() == 1 && path[0] == '/') {
        // The root listing is empty (0) unless flag bit 2 is set, and otherwise returns how many
        // roots matched; a folder listing returns 0 on success.
        if (!(flags & 2)) return 0;
        int appended = 0;
        for (const root_entry& r : k_roots) {
            zorcstringref name(r.name);
            if (!name.match(pat, false, false)) continue;
            zor_file_info info;
            // Root entries get a virtual path such as "/document", while folder entries below get
            // the native full path.
            info.path = zorcstring((std::string("/") + r.name).c_str());
            info.name = zorcstring(r.name);
            info.reserved = 0;
            info.kind = ZOR_FILE_KIND_FOLDER;
            out.append(info);
            ++appended;
        }
        return appended;
    }
    const std::string n = native_path(path);
    if (n.empty() || kind_of(n) != ZOR_FILE_KIND_FOLDER) return -1;
    DIR* d = opendir(n.c_str());
    if (!d) return -1;
    while (dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        // A save in progress (or one a killed run left) is no file of the game's.
        if (zor_atomic_private_name(e->d_name)) continue;
        zorcstringref name(e->d_name);
        if (!name.match(pat, false, false)) continue;
        const std::string full = n + "/" + e->d_name;
        zor_file_info info;
        info.path = zorcstring(full.c_str());
        info.name = zorcstring(e->d_name);
        info.reserved = 0;
        // The kind is taken with stat, so links are followed; entries that cannot be stat'ed get
        // the kind none.
        info.kind = kind_of(full);
        out.append(info);
    }
    closedir(d);
    return 0;
}

// ---------------------------------------------------------------- mapping

zor_buffer_internal_mmap* zor_buffer_internal_mmap::create(const std::string& native, int64_t offset,
                                                           int64_t length) {
    if (native.empty() || offset < 0) return nullptr;
    struct stat st;
    int fd = open_regular(native, &st);
    if (fd < 0) return nullptr;
    // A negative length means up to the end: a 10000-byte file at offset 0 gives 10000.
    if (length < 0) length = st.st_size - offset;
    // The range must lie inside the file and fit the block's 32-bit size.
    if (length <= 0 || offset > st.st_size || length > st.st_size - offset || length > INT32_MAX) {
        close(fd);
        return nullptr;
    }
    const int64_t page = sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096;
    // mmap needs a page-aligned offset: offset 5000 with 4096-byte pages maps from 4096, map_len
    // is 904 + length, and the data starts at p + 904.
    const int64_t start = offset - offset % page;
    const size_t map_len = static_cast<size_t>(offset - start + length);
    void* p = mmap(nullptr, map_len, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(start));
    if (p == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    zor_buffer_internal_mmap* b = new zor_buffer_internal_mmap();
    // The descriptor stays open as long as the mapping; the destructor unmaps and closes both.
    b->mfd = fd;
    b->mpmap = p;
    b->mmap_length = map_len;
    b->mpdata = static_cast<uint8_t*>(p) + (offset - start);
    b->misize = static_cast<int32_t>(length);
    return b;
}

zor_buffer_internal_mmap::~zor_buffer_internal_mmap() {
    if (mpmap) munmap(mpmap, mmap_length);
    if (mfd >= 0) close(mfd);
}

int zor_file_implement_ios::map_file(zor_buffer& out, const zorcstringref& path) {
    zor_buffer_internal_mmap* b = zor_buffer_internal_mmap::create(native_path(path), 0, -1);
    if (!b) return -1;
    const int size = b->get_size();
    out.set(b);  // the handle retains the new block
    return size;
}

int zor_file_implement_ios::map_file_part(zor_buffer& out, const zorcstringref& path, int offset, int length) {
    // Returns the requested length, since create accepts only a range lying fully inside the file.
    if (offset < 0 || length <= 0) return -1;
    zor_buffer_internal_mmap* b = zor_buffer_internal_mmap::create(native_path(path), offset, length);
    if (!b) return -1;
    out.set(b);
    return length;
}

// No expansion step exists here; both operations report 0.
int zor_file_implement_ios::need_expand(zor_array<zorcstring>&) { return 0; }
int zor_file_implement_ios::expand_file(const zorcstringref&) { return 0; }

// ---------------------------------------------------------------- helpers

std::string zor_file_native_cpath_ios(const zorcstringref& path) {
    // Only when the installed file interface is this class; otherwise the result is empty.
    zor_file_implement_ios* impl = dynamic_cast<zor_file_implement_ios*>(zor_file_get_interface());
    return impl ? impl->native_path(path) : std::string();
}

int zor_file_is_regular_ios(const zorcstringref& path) {
    const std::string n = zor_file_native_cpath_ios(path);
    struct stat st;
    // 1 only for a regular file after links are followed; refused, missing and other kinds give 0.
    return (!n.empty() && stat(n.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ? 1 : 0;
}
