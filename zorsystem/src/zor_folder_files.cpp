/*
 * Serves the engine's file interface from real folders. Each call turns its virtual path into a
 * real one through real(), which refuses a path not starting with '/' and a root name or holding
 * ".", "..", a backslash or a NUL, and counts each refusal; a refused path fails the call before
 * the disk is touched. Roots given to set_root map to their own folder, the rest to a sub-folder
 * of the base.
 */
#include "zorsystem/src/zor_folder_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "engine/core/zor_array.h"
#include "engine/core/zor_buffer.h"
#include "engine/core/zor_file.h"
#include "engine/core/zor_file_path.h"
#include "engine/core/zorcstring.h"

namespace fs = std::filesystem;


// Creates one sub-folder per root name under base, parents included; errors go into ec and are not
// reported.
zor_folder_files::zor_folder_files(const std::string& base) : mbase(base) {
    std::error_code ec;
    for (const char* root : zor_file_root_names) fs::create_directories(fs::path(mbase) / root, ec);
}

zor_folder_files::~zor_folder_files() {}

void zor_folder_files::set_root(const std::string& root, const std::string& folder) {
    mroots[root] = folder;
}

std::string zor_folder_files::real(const std::string& v) const {
    if (v.empty() || v[0] != '/') {
        ++mbad_paths;
        return "";
    }
    // Split and check every component; no trimming or repair here.
    std::vector<std::string> parts;
    // Splits after the leading '/': "/document/a/b.txt" gives "document", "a" and "b.txt".
    size_t i = 1;
    while (i <= v.size()) {
        size_t j = v.find('/', i);
        if (j == std::string::npos) j = v.size();
        parts.push_back(v.substr(i, j - i));
        i = j + 1;
    }
    bool root_ok = false;
    // The first part must equal a root name exactly; "/" alone gives one empty part and is
    // refused.
    for (const char* r : zor_file_root_names) root_ok = root_ok || parts[0] == r;
    if (!root_ok) {
        ++mbad_paths;
        return "";
    }
    for (const auto& p : parts) {
        if (p == "." || p == ".." || p.find('\\') != std::string::npos || p.find('\0') != std::string::npos) {
            ++mbad_paths;
            return "";
        }
    }
    auto it = mroots.find(parts[0]);
    // A mapped root swaps "/name" for its folder: with "resource" set to "/opt/g",
    // "/resource/init/x" becomes "/opt/g/init/x"; other roots are appended to the base unchanged.
    if (it != mroots.end()) return it->second + v.substr(parts[0].size() + 1);
    return mbase + v;
}

std::string zor_folder_files::real_of(const zorcstringref& path) const {
    // A null or empty reference gives "" without reaching real(), so it is not counted as a bad
    // path.
    if (path.get_data() == nullptr || path.get_length() <= 0) return "";
    return real(std::string(path.get_data(), static_cast<size_t>(path.get_length())));
}

int zor_folder_files::is_valid_path(const zorcstringref& path) {
    if (path.get_data() == nullptr || path.get_length() <= 0) return 0;
    std::string v(path.get_data(), static_cast<size_t>(path.get_length()));
    for (const char* r : zor_file_root_names) {
        // Only a textual prefix test: "/document/x" passes but "/document" alone does not, and
        // later components are not looked at here.
        if (v.compare(0, std::string(r).size() + 2, "/" + std::string(r) + "/") == 0) return 1;
    }
    return 0;
}

int zor_folder_files::is_file(const zorcstringref& path) {
    std::string r = real_of(path);
    std::error_code ec;
    return !r.empty() && fs::is_regular_file(r, ec) ? 1 : 0;
}

int zor_folder_files::delete_file(const zorcstringref& path) {
    std::string r = real_of(path);
    std::error_code ec;
    if (r.empty() || !fs::is_regular_file(r, ec)) return -1;
    return fs::remove(r, ec) ? 0 : -1;
}

int zor_folder_files::get_kind(const zorcstringref& path) {
    std::string r = real_of(path);
    std::error_code ec;
    if (r.empty()) return 0;
    // 2 for a folder, 1 for a regular file, 0 for anything else, including a missing or refused
    // path.
    if (fs::is_directory(r, ec)) return 2;
    if (fs::is_regular_file(r, ec)) return 1;
    return 0;
}

int zor_folder_files::length_file(const zorcstringref& path) {
    std::string r = real_of(path);
    std::error_code ec;
    if (r.empty() || !fs::is_regular_file(r, ec)) return -1;
    return static_cast<int>(fs::file_size(r, ec));
}

int zor_folder_files::status_file(const zorcstringref& path, zor_file_stat& status) {
    std::string r = real_of(path);
    struct stat st;
    if (r.empty() || ::stat(r.c_str(), &st) != 0) return -1;
    // Reset first so fields stat does not fill read as zero; dev and mtime are narrowed to 32
    // bits.
    status = zor_file_stat();
    status.dev = static_cast<int32_t>(st.st_dev);
    status.ino = st.st_ino;
    status.mode = static_cast<int32_t>(st.st_mode);
    status.uid = st.st_uid;
    status.gid = st.st_gid;
    status.size = st.st_size;
    status.mtime = static_cast<int32_t>(st.st_mtime);
    return 0;
}

int zor_folder_files::copy_file(const zorcstringref& source, const zorcstringref& destination) {
    std::string s = real_of(source), d = real_of(destination);
    std::error_code ec;
    if (s.empty() || d.empty()) return -1;
    return fs::copy_file(s, d, fs::copy_options::overwrite_existing, ec) ? 0 : -1;
}

int zor_folder_files::move_file(const zorcstringref& source, const zorcstringref& destination) {
    std::string s = real_of(source), d = real_of(destination);
    if (s.empty() || d.empty()) return -1;
    // A plain rename: it replaces an existing destination on the same file system and fails across
    // file systems.
    return std::rename(s.c_str(), d.c_str()) == 0 ? 0 : -1;
}

int zor_folder_files::load_file(const zorcstringref& path, zor_buffer& out) {
    std::string r = real_of(path);
    if (r.empty()) return -1;
    std::ifstream in(r, std::ios::binary);
    if (!in) return -1;
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out.set(bytes.data(), static_cast<int>(bytes.size()), 0);
    return static_cast<int>(bytes.size());
}

int zor_folder_files::save_file(const zorcstringref& path, const zor_buffer& data) {
    std::string r = real_of(path);
    // An empty buffer is refused, so this call cannot leave a file empty.
    if (r.empty() || data.is_empty()) return -1;
    // The injected failure is used up by the first call that gets past the checks above.
    if (mfail_save) {
        mfail_save = false;
        return -1;
    }
    const std::string temp = r + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return -1;
        out.write(reinterpret_cast<const char*>(data.get_data()), data.get_size());
        if (!out) return -1;
    }
    if (std::rename(temp.c_str(), r.c_str()) != 0) return -1;
    return data.get_size();
}

int zor_folder_files::copy_folder(const zorcstringref& source, const zorcstringref& destination) {
    std::string s = real_of(source), d = real_of(destination);
    std::error_code ec;
    if (s.empty() || d.empty()) return -1;
    // Copies recursively, overwriting files already at the destination; any error answers -1, and
    // files copied before it stay.
    fs::copy(s, d, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    return ec ? -1 : 0;
}

int zor_folder_files::move_folder(const zorcstringref& source, const zorcstringref& destination) {
    // rename moves folders too, so the file move serves both.
    return move_file(source, destination);
}

int zor_folder_files::create_folder(const zorcstringref& path) {
    std::string r = real_of(path);
    std::error_code ec;
    if (r.empty()) return -1;
    fs::create_directories(r, ec);
    // Success means the folder exists afterwards, so a folder that was already there also answers
    // 0.
    return fs::is_directory(r, ec) ? 0 : -1;
}

int zor_folder_files::remove_folder(const zorcstringref& path) {
    std::string r = real_of(path);
    std::error_code ec;
    if (r.empty() || !fs::is_directory(r, ec)) return -1;
    fs::remove_all(r, ec);
    return ec ? -1 : 0;
}

int zor_folder_files::is_folder(const zorcstringref& path) {
    if (path.get_data() == nullptr || path.get_length() <= 0) return -1;
    std::string r = real_of(path);
    std::error_code ec;
    return !r.empty() && fs::is_directory(r, ec) ? 1 : 0;
}

int zor_folder_files::clear_folder(const zorcstringref& path) {
    std::string r = real_of(path);
    std::error_code ec;
    if (r.empty() || !fs::is_directory(r, ec)) return -1;
    // Empties the folder but keeps it; the first error stops with -1, and whatever was removed
    // before it stays removed.
    for (const auto& e : fs::directory_iterator(r, ec)) {
        fs::remove_all(e.path(), ec);
        if (ec) return -1;
    }
    return 0;
}

int64_t zor_folder_files::length_folder(const zorcstringref& path) {
    if (path.get_data() == nullptr || path.get_length() <= 0) return -1;
    std::string r = real_of(path);
    std::error_code ec;
    // A refused path answers 0 here while a null or empty one answers -1; a single file answers
    // its own size.
    if (r.empty()) return 0;
    if (fs::is_regular_file(r, ec)) return static_cast<int64_t>(fs::file_size(r, ec));
    if (!fs::is_directory(r, ec)) return 0;
    int64_t total = 0;
    for (const auto& e : fs::recursive_directory_iterator(r, ec)) {
        if (e.is_regular_file(ec)) total += static_cast<int64_t>(e.file_size(ec));
    }
    return total;
}

int zor_folder_files::list_file(const zorcstringref& path, int flags, const zorcstringref& pattern,
                            zor_array<zor_file_info>& out) {
    std::string v = path.get_data() ? std::string(path.get_data(), static_cast<size_t>(path.get_length())) : "";
    if (v == "/") {
        // At "/" only the roots are listed, as folders, and only when flag bit 2 is set; the
        // answer is then 8.
        if (!(flags & 2)) return 0;
        for (const char* root : zor_file_root_names) {
            zor_file_info info;
            info.path = zorcstring(("/" + std::string(root)).c_str());
            info.name = zorcstring(root);
            info.kind = ZOR_FILE_KIND_FOLDER;
            out.append(info);
        }
        return 8;
    }
    std::string r = real(v);
    std::error_code ec;
    if (r.empty() || !fs::is_directory(r, ec)) return -1;
    std::vector<fs::directory_entry> entries;
    for (const auto& e : fs::directory_iterator(r, ec)) entries.push_back(e);
    // Sorted by path so a listing comes out in the same order each time.
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    int n = 0;
    for (const auto& e : entries) {
        const std::string name = e.path().filename().string();
        // Names that fail the pattern are left out of both the array and the count.
        if (!zorcstringref(name.c_str()).match(pattern, false, false)) continue;
        zor_file_info info;
        info.path = zorcstring(e.path().string().c_str());
        info.name = zorcstring(name.c_str());
        info.kind = e.is_directory(ec) ? ZOR_FILE_KIND_FOLDER : ZOR_FILE_KIND_FILE;
        out.append(info);
        ++n;
    }
    return n;
}

int zor_folder_files::map_file(zor_buffer& out, const zorcstringref& path) {
    return load_file(path, out);
}

int zor_folder_files::map_file_part(zor_buffer& out, const zorcstringref& path, int offset, int length) {
    std::string r = real_of(path);
    // Reads up to length bytes from offset; a short read answers the shorter count, and an offset
    // at or past the end gives -1.
    if (r.empty() || offset < 0 || length <= 0) return -1;
    std::ifstream in(r, std::ios::binary);
    if (!in) return -1;
    in.seekg(offset);
    std::vector<char> bytes(static_cast<size_t>(length));
    in.read(bytes.data(), length);
    const int got = static_cast<int>(in.gcount());
    if (got <= 0) return -1;
    out.set(bytes.data(), got, 0);
    return got;
}

// Nothing here needs expanding: both calls answer 0 and leave their arguments untouched.
int zor_folder_files::need_expand(zor_array<zorcstring>&) {
    return 0;
}

int zor_folder_files::expand_file(const zorcstringref&) {
    return 0;
}

