/*
 * Keeps the local notification schedule and the badge number in notifications.json in the data
 * folder, or only in memory when no folder is given. Every change goes through update, which reads
 * the file again under its lock, applies a change function, writes the whole schedule atomically
 * and refreshes the in-memory copy and the earliest due time. poll, called with the current time,
 * answers a pending remote registration with a failure, fires the due entries through the native
 * callback (and as a desktop notice when desktop is set), and moves each of them a whole number of
 * days past now.
 */
#include "shell/zor_notify_implement_ios.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/core/zor_array.h"
#include "engine/core/zor_atomic_file.h"
#include "engine/core/zor_json.h"
#include "engine/core/zor_table.h"
#include "host/vh_notify.h"

using json = nlohmann::json;

namespace {

const char k_file[] = "notifications.json";
const uint64_t k_day_ms = 24ull * 60 * 60 * 1000;
// The schedule is small; a larger file is not one of ours.
const size_t k_max_file_bytes = size_t(4) << 20;

// A null reference gives an empty string instead of a string built from a null pointer.
std::string text(const zorcstringref& s) {
    return s.get_data() ? std::string(s.get_data(), size_t(s.get_length())) : std::string();
}
zorcstringref ref(const std::string& s) { return zorcstringref(s.c_str(), int(s.size())); }

// A missing or non-string field reads as empty instead of throwing.
std::string field(const json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

zor_notify_implement_ios::zor_notify_implement_ios(const std::string& data_dir, bool desktop)
    : mbdesktop(desktop) {
    // Without a data folder mpath stays empty and update keeps the schedule in memory only.
    if (!data_dir.empty()) mpath = data_dir + "/" + k_file;
    load();
}

zor_notify_implement_ios::~zor_notify_implement_ios() = default;

// Answers 1 at once; the failure is delivered by the next poll, through did_fail_register_remote.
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
    // update answers -1 when the file cannot be locked or written; the entry is then not kept and
    // 0 is returned.
    if (update([&e](schedule& s) {
            s.entries.push_back(e);
            return true;
        }) < 0)
        return 0;
    return 1;
}

int zor_notify_implement_ios::native_cancel(const zorcstringref& key) {
    // A null key cancels nothing.
    if (!key.get_data()) return 0;
    const std::string k = text(key);
    return update([&k](schedule& s) {
               const size_t before = s.entries.size();
               // Removes every entry with that key; the change reports true only when something
               // went, so a cancel that finds nothing writes nothing and answers 0.
               for (size_t i = 0; i < s.entries.size();) {
                   if (s.entries[i].key == k) s.entries.erase(s.entries.begin() + long(i));
                   else ++i;
               }
               return s.entries.size() != before;
           }) > 0
               ? 1
               : 0;
}

// Lists the in-memory copy from the last load or update without reading the file, appending to
// out.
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
    return update([number](schedule& s) {
               // An unchanged badge skips the write; update then returns 0, which still answers 1.
               if (s.badge == number) return false;
               s.badge = number;
               return true;
           }) < 0
               ? 0
               : 1;
}

int zor_notify_implement_ios::poll(uint64_t now_ms) {
    if (mbregistering) {
        mbregistering = false;
        did_fail_register_remote(zor_notify_error_no_push_service,
                                 "remote notifications are not available on this system");
    }
    // mnext_due holds the earliest fire time, so a poll before it ends here without touching the
    // file; the registration answer above is given first in any case.
    if (now_ms < mnext_due) return 0;
    int fired = 0;
    // Copies: a callback may schedule or cancel.
    std::vector<entry> due;
    auto move_on = [&due, now_ms](schedule& s) {
        due.clear();
        for (entry& e : s.entries) {
            if (e.fire_ms > now_ms) continue;
            due.push_back(e);
            // Every notification repeats daily: it stays scheduled and moves
            // on to its next day after now.
            e.fire_ms += ((now_ms - e.fire_ms) / k_day_ms + 1) * k_day_ms;
            // Received while the game runs: the badge goes down by one, as
            // it does for a notification the delegate receives.
            if (s.badge > 0) --s.badge;
        }
        return !due.empty();
    };
    // move_on runs inside update on the schedule just read and fills due; it clears due first, so
    // running it again below on the in-memory copy after a failed write gives the right list.
    if (update(move_on) < 0) {
        // Not written: they still move on here, so that each fires once.
        schedule here;
        here.entries = mentries;
        here.badge = mibadge;
        move_on(here);
        mentries = here.entries;
        mibadge = here.badge;
        update_next_due();
    }
    // Callbacks run only after the schedule has moved on, so one that schedules or cancels works
    // on the new state.
    for (const entry& e : due) {
        if (mbdesktop) vh_notify_show("vantrel", e.body, "");
        // The native callback gets a one-pair table mapping the entry's key to its value.
        zor_table<zorcstring, zorcstring> info(8);
        info.set(zorcstring(ref(e.key)), zorcstring(ref(e.value)));
        did_receive_native(info);
        ++fired;
    }
    return fired;
}

void zor_notify_implement_ios::update_next_due() {
    // Stays UINT64_MAX when nothing is scheduled, so poll returns early.
    mnext_due = UINT64_MAX;
    for (const entry& e : mentries)
        if (e.fire_ms < mnext_due) mnext_due = e.fire_ms;
}

void zor_notify_implement_ios::did_register_remote(const zorcstringref& token) {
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

// A parse failure marks the whole file damaged and keeps no entries; an entry that is not an
// object or lacks an unsigned fire_ms is skipped and marks it damaged; a missing file leaves the
// empty schedule.
void zor_notify_implement_ios::read(schedule& out) const {
    out = schedule();
    if (mpath.empty()) return;
    json doc;
    const char* why = zor_json_read_object_file(mpath, k_max_file_bytes, out.text, doc, &out.unreadable);
    if (!why && doc.is_null()) return;  // no file yet
    if (why) {
        std::fprintf(stderr, "vantrel: %s: %s\n", mpath.c_str(), why);
        out.damaged = true;
        return;
    }
    // A missing or non-integer badge keeps the schedule's default.
    if (doc.contains("badge") && doc["badge"].is_number_integer()) out.badge = doc["badge"].get<int>();
    if (!doc.contains("scheduled") || !doc["scheduled"].is_array()) return;
    for (const json& j : doc["scheduled"]) {
        if (!j.is_object() || !j.contains("fire_ms") || !j["fire_ms"].is_number_unsigned()) {
            out.damaged = true;
            continue;
        }
        entry e;
        e.key = field(j, "key");
        e.value = field(j, "value");
        e.body = field(j, "body");
        e.fire_ms = j["fire_ms"].get<uint64_t>();
        out.entries.push_back(e);
    }
}

void zor_notify_implement_ios::load() {
    schedule s;
    read(s);
    mentries = s.entries;
    mibadge = s.badge;
    update_next_due();
}

int zor_notify_implement_ios::update(const std::function<bool(schedule&)>& change) {
    schedule s;
    if (mpath.empty()) {
        // Kept in memory only.
        s.entries = mentries;
        s.badge = mibadge;
        if (!change(s)) return 0;
        mentries = s.entries;
        mibadge = s.badge;
        update_next_due();
        return 1;
    }
    std::error_code ec;
    // The folder is made so the lock and the file can be created on the first write.
    std::filesystem::create_directories(std::filesystem::path(mpath).parent_path(), ec);
    // Read, change and write under the lock: a second program sharing the
    // data folder loses nothing of this one's schedule, nor this one of its.
    zor_file_lock lock(mpath);
    if (!lock.held()) {
        std::fprintf(stderr, "vantrel: %s: cannot be locked\n", mpath.c_str());
        return -1;
    }
    read(s);
    // Even with no change, the in-memory copy takes what was read, so changes made by another
    // program sharing the file show up here.
    if (!change(s)) {
        mentries = s.entries;
        mibadge = s.badge;
        update_next_due();
        return 0;
    }
    if (s.damaged) {
        // What could not be read is kept for whoever looks into it.
        const std::string aside = mpath + ".bad";
        // An unreadable file is moved aside whole, errno giving the failure; a partly damaged one
        // has its text copied to the .bad file before the good entries replace it. If that fails,
        // nothing is written.
        const int err = s.unreadable ? (zor_keep_aside(mpath) ? 0 : errno)
                                     : zor_atomic_write(aside, s.text.data(), s.text.size(), 0600);
        if (err != 0) {
            std::fprintf(stderr, "vantrel: %s: %s\n", aside.c_str(), std::strerror(err));
            return -1;
        }
    }
    json list = json::array();
    for (const entry& e : s.entries)
        list.push_back({{"key", e.key}, {"value", e.value}, {"body", e.body}, {"fire_ms", e.fire_ms}});
    json doc = {{"badge", s.badge}, {"scheduled", list}};
    // One-space indent; invalid UTF-8 in a string is replaced instead of throwing.
    const std::string out = doc.dump(1, ' ', false, json::error_handler_t::replace);
    // zor_atomic_write returns 0 or an errno value; on failure the in-memory copy stays as it was.
    if (const int err = zor_atomic_write(mpath, out.data(), out.size(), 0600)) {
        std::fprintf(stderr, "vantrel: %s: %s\n", mpath.c_str(), std::strerror(err));
        return -1;
    }
    mentries = s.entries;
    mibadge = s.badge;
    update_next_due();
    return 1;
}
