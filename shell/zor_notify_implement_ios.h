// Notifications: local notifications kept by a scheduler of our own, saved as
// "notifications.json" in the data home (so a schedule survives a restart)
// and fired from the shell's run loop when their time comes; each fired one
// goes to the game and, when a notification daemon answers on the session
// bus, to the desktop (host/vh_notify). The badge number is kept in
// the same file. There is no push service: remote registration answers later
// through the token callback with an error code, so a game's fallback runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/zor_notify_interface.h"
#include "engine/core/zor_notify_message.h"

// The code remote registration fails with.
const int zor_notify_error_no_push_service = 3010;

class zor_notify_implement_ios : public zor_notify_interface {
public:
    // data_dir: where the schedule is kept (empty: in memory only).
    explicit zor_notify_implement_ios(const std::string& data_dir, bool desktop = true);
    ~zor_notify_implement_ios() override;

    int is_valid() override { return 1; }
    int remote_start() override;
    void remote_close() override;
    void set_token_callback(zor_notify_token_callback cb) override { mon_token = cb; }
    void set_remote_callback(zor_notify_message_callback cb) override { mon_remote = cb; }
    void set_native_callback(zor_notify_message_callback cb) override { mon_native = cb; }
    int native_append(const zor_time& fire_time, const zorcstringref& body, const zorcstringref& key,
                      const zorcstringref& value) override;
    int native_cancel(const zorcstringref& key) override;
    int native_list(zor_array<zor_notify_native_message>& out) override;
    int get_badge_number() override { return mibadge; }
    int set_badge_number(int number) override;

    // The run loop's turn: fires every local notification whose time has
    // come (each then moves on by a day and lowers a badge above 0 by one)
    // and delivers the registration outcome. Answers how many notifications
    // fired.
    int poll(uint64_t now_ms);

    // The delegate's messages.
    void did_register_remote(const zorcstringref& token);
    void did_fail_register_remote(int code, const zorcstringref& description);
    void did_receive_remote(const zor_table<zorcstring, zorcstring>& info);
    void did_receive_native(const zor_table<zorcstring, zorcstring>& info);

private:
    struct entry {
        std::string key, value, body;
        uint64_t fire_ms = 0;
    };
    // The file as read: its entries and badge, its text, and whether some
    // of it could not be read (kept aside before the next write).
    struct schedule {
        std::vector<entry> entries;
        int badge = 0;
        std::string text;
        bool damaged = false;
        bool unreadable = false;
    };
    void read(schedule& out) const;
    void load();
    // Reads the file again under its lock, applies change (false: nothing to
    // write) and writes it; the list in memory follows. 1 written, 0 nothing
    // to change, -1 not written (the file and the list keep what they had).
    int update(const std::function<bool(schedule&)>& change);
    void update_next_due();

    std::string mpath;
    bool mbdesktop;
    std::vector<entry> mentries;
    int mibadge = 0;
    // The earliest fire time: a turn before it costs one comparison.
    uint64_t mnext_due = UINT64_MAX;
    bool mbregistering = false;
    zor_notify_token_callback mon_token = nullptr;
    zor_notify_message_callback mon_remote = nullptr;
    zor_notify_message_callback mon_native = nullptr;
};
