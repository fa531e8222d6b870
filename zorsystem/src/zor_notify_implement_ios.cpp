/*
 * Keeps scheduled local notifications, together with the badge number, in memory and in
 * notifications.json under the data folder. native_append and native_cancel change the list and
 * save it. poll, called from the run loop with the current time, fires each due entry, moves it on
 * by whole days, and answers a pending remote registration with a failure. mnext_due caches the
 * earliest fire time, so poll returns at once until something is due.
 */
#include "zorsystem/src/zor_notify_implement_ios.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/core/zor_array.h"
#include "engine/core/zor_table.h"
#include "zorsystem/host/vh_notify.h"

using json = nlohmann::json;

namespace {

const char k_file[] = "notifications.json";
const uint64_t k_day_ms = 24ull * 60 * 60 * 1000;

std::string text(const zorcstringref& s) {
    return s.get_data() ? std::string(s.get_data(), size_t(s.get_length())) : std::string();
}
zorcstringref ref(const std::string& s) { return zorcstringref(s.c_str(), int(s.size())); }

std::string field(const json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

zor_notify_implement_ios::zor_notify_implement_ios(const std::string& data_dir, bool desktop)
    : mbdesktop(desktop) {
    // Without a data folder mpath stays empty: nothing is loaded, save returns false, and the list
    // lives only in memory.
    if (!data_dir.empty()) mpath = data_dir + "/" + k_file;
    load();
}

zor_notify_implement_ios::~zor_notify_implement_ios() = default;

int zor_notify_implement_ios::remote_start() {
    // Answered at the next turn of the run loop, as a platform would.
    mbregistering = true;
    return 1;
}

void zor_notify_implement_ios::remote_close() { mbregistering = false; }

int zor_notify_implement_ios::native_append(const zor_time& fire_time, const zorcstringref& body,
                                            const zorcstringref& key, const zorcstringref& value) {
    entry e;
    e.key = text(key);
    e.value = text(value);
    e.body = text(body);
    e.fire_ms = fire_time.get_total_ms();
    mentries.push_back(e);
    // When a path exists and saving fails, the entry is taken back and 0 is returned; without a
    // path the append succeeds in memory.
    if (!save() && !mpath.empty()) {
        mentries.pop_back();
        return 0;
    }
    // Lowering mnext_due lets poll see the new entry without a rescan.
    if (e.fire_ms < mnext_due) mnext_due = e.fire_ms;
    return 1;
}

int zor_notify_implement_ios::native_cancel(const zorcstringref& key) {
    if (!key.get_data()) return 0;
    const std::string k = text(key);
    const size_t before = mentries.size();
    // Removes every entry with that key, so duplicates all go; 0 is returned when none matched.
    for (size_t i = 0; i < mentries.size();) {
        if (mentries[i].key == k) mentries.erase(mentries.begin() + long(i));
        else ++i;
    }
    if (mentries.size() == before) return 0;
    save();
    update_next_due();
    return 1;
}

// Appends to out without clearing it, and always returns 0.
int zor_notify_implement_ios::native_list(zor_array<zor_notify_native_message>& out) {
    for (const entry& e : mentries) {
        zor_notify_native_message m;
        m.key = zorcstring(ref(e.key));
        m.value = zorcstring(ref(e.value));
        m.body = zorcstring(ref(e.body));
        m.fire_time = zor_time(e.fire_ms);
        out.append(m);
    }
    return 0;
}

int zor_notify_implement_ios::set_badge_number(int number) {
    mibadge = number;
    save();
    return 1;
}

int zor_notify_implement_ios::poll(uint64_t now_ms) {
    if (mbregistering) {
        mbregistering = false;
        // The pending remote_start is answered here with no push service, which reaches the token
        // callback with an empty token.
        did_fail_register_remote(zor_notify_error_no_push_service,
                                 "remote notifications are not available on this system");
    }
    if (now_ms < mnext_due) return 0;
    int fired = 0;
    bool changed = false;
    // Copies: a callback may schedule or cancel.
    std::vector<entry> due;
    for (entry& e : mentries) {
        if (e.fire_ms > now_ms) continue;
        due.push_back(e);
        // A daily notification moves on to its next day after now.
        e.fire_ms += ((now_ms - e.fire_ms) / k_day_ms + 1) * k_day_ms;
        changed = true;
    }
    if (changed) save();
    update_next_due();
    // Callbacks run from the copies, after the list is saved and mnext_due is updated.
    for (const entry& e : due) {
        if (mbdesktop) vh_notify_show("vantrel", e.body, "");
        // Each notification's info table maps its key to its value.
        zor_table<zorcstring, zorcstring> info(8);
        info.set(zorcstring(ref(e.key)), zorcstring(ref(e.value)));
        did_receive_native(info);
        ++fired;
    }
    return fired;
}

void zor_notify_implement_ios::update_next_due() {
    // An empty list leaves UINT64_MAX, so poll never gets past its due check.
    mnext_due = UINT64_MAX;
    for (const entry& e : mentries)
        if (e.fire_ms < mnext_due) mnext_due = e.fire_ms;
}

void zor_notify_implement_ios::did_register_remote(const zorcstringref& token) {
    // Success passes code 0 with an empty description; failure passes the description with an
    // empty token.
    if (mon_token) mon_token(0, zorcstringref("", 0), token);
}

void zor_notify_implement_ios::did_fail_register_remote(int code, const zorcstringref& description) {
    if (mon_token) mon_token(code, description, zorcstringref("", 0));
}

void zor_notify_implement_ios::did_receive_remote(const zor_table<zorcstring, zorcstring>& info) {
    if (mon_remote) mon_remote(0, zorcstringref("", 0), info);
}

void zor_notify_implement_ios::did_receive_native(const zor_table<zorcstring, zorcstring>& info) {
    if (mon_native) mon_native(0, zorcstringref("", 0), info);
}

void zor_notify_implement_ios::load() {
    if (mpath.empty()) return;
    std::ifstream in(mpath);
    if (!in) return;
    try {
        json doc = json::parse(in);
        if (!doc.is_object()) return;
        if (doc.contains("badge") && doc["badge"].is_number_integer()) mibadge = doc["badge"].get<int>();
        if (!doc.contains("scheduled") || !doc["scheduled"].is_array()) return;
        for (const json& j : doc["scheduled"]) {
            // Entries without an unsigned fire_ms are skipped.
            if (!j.is_object() || !j.contains("fire_ms") || !j["fire_ms"].is_number_unsigned()) continue;
            entry e;
            e.key = field(j, "key");
            e.value = field(j, "value");
            e.body = field(j, "body");
            e.fire_ms = j["fire_ms"].get<uint64_t>();
            mentries.push_back(e);
        }
    } catch (const std::exception& ex) {
        // The error is only reported; entries read before it stay in the list.
        std::fprintf(stderr, "vantrel: %s: %s\n", mpath.c_str(), ex.what());
    }
    // Runs even after a parse error, so mnext_due reflects whatever was loaded.
    update_next_due();
}

bool zor_notify_implement_ios::save() const {
    if (mpath.empty()) return false;
    json list = json::array();
    for (const entry& e : mentries)
        list.push_back({{"key", e.key}, {"value", e.value}, {"body", e.body}, {"fire_ms", e.fire_ms}});
    json doc = {{"badge", mibadge}, {"scheduled", list}};
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(mpath).parent_path(), ec);
    const std::string tmp = mpath + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        if (!out) return false;
        out << doc.dump(1, ' ', false, json::error_handler_t::replace);
        if (!out.good()) return false;
    }
    // As with the store's pending list, the file is written aside and renamed, so a crash leaves
    // the old file or the new one.
    std::filesystem::rename(tmp, mpath, ec);
    return !ec;
}
