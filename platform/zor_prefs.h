// The clients' preferences (what iOS keeps in user defaults): one JSON object
// in a file of the game's data folder (zor_game_folders::prefs), written whole
// or not at all (engine/core/zor_atomic_file.h), so a crash or a full disk
// leaves the old or the new file and never half of one. A change is made under
// the file's lock onto the file as it is then, so two programs sharing it lose
// neither's keys. A damaged file (or one nested too deep) is moved aside (".bad")
// rather than overwritten, and the store starts empty.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

class acct_prefs {
public:
    // path "": a store in memory only (no game folder to keep it in).
    explicit acct_prefs(const std::string& path);

    // The value stored under key (null when none). Any thread.
    nlohmann::json get(const std::string& key) const;
    std::string get_string(const std::string& key) const;
    // Stores (or with a null value removes) the key and writes the file;
    // false when the file could not be written (the value is kept in memory).
    bool set(const std::string& key, const nlohmann::json& value);
    bool remove(const std::string& key) { return set(key, nullptr); }
    // Get-then-set as one step: change sees the key's value as the file
    // holds it now (null when none) and edits it in place, answering whether
    // it changed anything; a changed value (null removes the key) is written
    // before anybody else, in this process or another, reads or changes the
    // file. False when the file could not be written. change must not use
    // this store itself.
    bool update(const std::string& key, const std::function<bool(nlohmann::json& value)>& change);

    const std::string& path() const { return mpath; }

private:
    // Reads the file into out; a damaged one is moved aside. False when
    // nothing was read (out is left as it was).
    bool read_file(nlohmann::json& out) const;
    bool write_locked() const;

    std::string mpath;
    mutable std::mutex mmutex;
    nlohmann::json mvalues;
};
