// Notifications where this platform delivers none: requests are accepted and
// nothing arrives; the badge number is kept. Starts nothing.
#pragma once

#include "engine/core/zor_array.h"
#include "engine/core/zor_notify_interface.h"
#include "engine/core/zor_notify_message.h"

// Every request is accepted or ignored without effect, and only the badge number is kept.
class zor_notify_null : public zor_notify_interface {
public:
    // Reports 1, so callers treat the service as usable even though nothing is ever delivered.
    int is_valid() override { return 1; }
    int remote_start() override { return 0; }
    void remote_close() override {}
    // Callbacks handed to these setters are dropped, so no token or message callback ever fires.
    void set_token_callback(zor_notify_token_callback) override {}
    void set_remote_callback(zor_notify_message_callback) override {}
    void set_native_callback(zor_notify_message_callback) override {}
    int native_append(const zor_time&, const zorcstringref&, const zorcstringref&, const zorcstringref&) override {
        return 0;
    }
    int native_cancel(const zorcstringref&) override { return 0; }
    // Leaves the array untouched and reports 0.
    int native_list(zor_array<zor_notify_native_message>&) override { return 0; }
    int get_badge_number() override { return mibadge; }
    // Stores any value, negatives included, and reports 1; get_badge_number returns 0 until a
    // value is set.
    int set_badge_number(int n) override {
        mibadge = n;
        return 1;
    }

private:
    int mibadge = 0;
};
