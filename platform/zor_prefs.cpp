#include "platform/zor_prefs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/core/zor_atomic_file.h"
#include "engine/core/zor_json.h"
#include "platform/zor_service_log.h"

namespace {

// Preferences are small; a larger file is not one this client wrote.
const size_t k_max_bytes = size_t(4) << 20;

}  // namespace

acct_prefs::acct_prefs(const std::string& path) : mpath(path) {
    mvalues = nlohmann::json::object();
    read_file(mvalues);
}

bool acct_prefs::read_file(nlohmann::json& out) const {
    if (mpath.empty()) return false;  // kept in memory only
    std::string text;
    const int err = zor_read_regular_file(mpath, k_max_bytes, text);
    // No file: none yet, or no folder to hold one (a path through a file).
    if (err == ENOENT || err == ENOTDIR) return false;
    nlohmann::json parsed;
    if (err == 0 && zor_json_parse(text, parsed) == zor_json_ok && parsed.is_object()) {
        out = std::move(parsed);
        return true;
    }
    // Keep the damaged (or unreadable) file for whoever looks into it; start
    // afresh. Only a file that was there and has been moved is said to be.
    const bool moved = zor_keep_aside(mpath);
    const int move_err = errno;
    const bool damaged = err == 0 || err == EFBIG || err == EINVAL;
    if (damaged && moved) acct_log("preferences file was damaged; moved aside");
    else if (damaged) acct_log("preferences file was damaged and cannot be moved aside: %s", std::strerror(move_err));
    else if (moved) acct_log("preferences file cannot be read (%s); moved aside", std::strerror(err));
    else acct_log("preferences file cannot be read: %s", std::strerror(err));
    return false;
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
    return update(key, [&value](nlohmann::json& v) {
        v = value;
        return true;
    });
}

bool acct_prefs::update(const std::string& key, const std::function<bool(nlohmann::json& value)>& change) {
    std::lock_guard<std::mutex> lock(mmutex);
    std::unique_ptr<zor_file_lock> file_lock;
    if (!mpath.empty()) {  // else kept in memory only
        const size_t slash = mpath.rfind('/');
        zor_make_folders(slash == std::string::npos ? "." : mpath.substr(0, slash));
        // Another program sharing the file may have written other keys since
        // it was read: the change goes onto the file as it is now, under its
        // lock.
        file_lock.reset(new zor_file_lock(mpath));
        read_file(mvalues);
    }
    auto it = mvalues.find(key);
    nlohmann::json value = it == mvalues.end() ? nlohmann::json() : *it;
    if (!change(value)) return true;
    if (value.is_null()) mvalues.erase(key);
    else mvalues[key] = std::move(value);
    return !file_lock || (file_lock->held() && write_locked());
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
    const int err = zor_atomic_write(mpath, text.data(), text.size(), 0600);
    if (err != 0) acct_log("preferences not written: %s", std::strerror(err));
    return err == 0;
}
