/*
 * Keeps preferences as one JSON object that the constructor loads from the file and every set
 * writes back whole, under the same mutex get uses. Writes go to a synced temporary file in the
 * same folder that is then renamed over the old one, so the file holds either the old object or
 * the new. An empty path keeps everything in memory.
 */
#include "zorsystem/platform/acct_prefs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "zorsystem/platform/acct_log.h"

namespace {

// For "/a/b" this makes "/a" then "/a/b" (mode 0700); a folder that already exists is not an
// error.
bool make_folders(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i != path.size() && path[i] != '/') continue;
        const std::string part = path.substr(0, i);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// Keeps going after partial writes and retries interrupted ones; a zero-byte write counts as
// failure rather than looping forever.
bool write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

}  // namespace

acct_prefs::acct_prefs(const std::string& path) : mpath(path) {
    mvalues = nlohmann::json::object();
    if (mpath.empty()) return;
    std::ifstream in(mpath, std::ios::binary);
    if (!in) return;
    std::stringstream text;
    text << in.rdbuf();
    // Parsing with exceptions off marks bad text as discarded; valid JSON that is not an object,
    // an array say, is moved aside too.
    nlohmann::json parsed = nlohmann::json::parse(text.str(), nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) {
        mvalues = std::move(parsed);
        return;
    }
    // Keep the damaged file for whoever looks into it; start afresh.
    const std::string aside = mpath + ".bad";
    std::rename(mpath.c_str(), aside.c_str());
    acct_log("preferences file was damaged; moved aside");
}

nlohmann::json acct_prefs::get(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mmutex);
    auto it = mvalues.find(key);
    return it == mvalues.end() ? nlohmann::json() : *it;
}

std::string acct_prefs::get_string(const std::string& key) const {
    nlohmann::json v = get(key);
    return v.is_string() ? v.get<std::string>() : std::string();
}

bool acct_prefs::set(const std::string& key, const nlohmann::json& value) {
    std::lock_guard<std::mutex> lock(mmutex);
    // A null value removes the key; the map in memory is changed even when the write below fails.
    if (value.is_null()) mvalues.erase(key);
    else mvalues[key] = value;
    return write_locked();
}

bool acct_prefs::write_locked() const {
    if (mpath.empty()) return true;  // kept in memory only
    std::string text;
    try {
        text = mvalues.dump(2);
    } catch (const nlohmann::json::exception&) {
        return false;  // a text that is not UTF-8
    }
    text.push_back('\n');
    const size_t slash = mpath.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : mpath.substr(0, slash);
    if (!make_folders(folder)) return false;
    std::string temp = folder + "/.preferences-XXXXXX";
    const int fd = ::mkstemp(&temp[0]);
    if (fd < 0) return false;
    // Permissions are set before any bytes land and fsync runs before the rename, so the final
    // name never points at unsynced data.
    const bool ok = ::fchmod(fd, 0600) == 0 && write_all(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(temp.c_str(), mpath.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}
