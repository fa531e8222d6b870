// Platform local and remote notifications and the application badge.
#pragma once

#include "engine/core/zor_platform_types.h"
#include "engine/core/zor_sys_interface.h"

// {key, value, body, fire time}: one scheduled local notification (zor_notify_message.h).
struct zor_notify_native_message;

// Remote registration result: code 0 with the device token on success, the
// error's code and description with an empty token on failure.
typedef void (*zor_notify_token_callback)(int code, const zorcstringref& error_text,
                                          const zorcstringref& token);
// A received notification: code, text, and its user information.
typedef void (*zor_notify_message_callback)(int code, const zorcstringref& text,
                                            const zor_table<zorcstring, zorcstring>& info);

class zor_notify_interface : public zor_sys_interface {
public:
    // Registers for remote notifications (alert, badge, sound); 1.
    virtual int remote_start() = 0;
    virtual void remote_close() = 0;
    virtual void set_token_callback(zor_notify_token_callback callback) = 0;
    virtual void set_remote_callback(zor_notify_message_callback callback) = 0;
    virtual void set_native_callback(zor_notify_message_callback callback) = 0;
    // 1 after scheduling a daily local notification at the fire time carrying {key: value}; 0 on failure.
    virtual int native_append(const zor_time& fire_time, const zorcstringref& body,
                              const zorcstringref& key, const zorcstringref& value) = 0;
    // 1 when at least one scheduled notification carrying the key was cancelled.
    virtual int native_cancel(const zorcstringref& key) = 0;
    // 0 after appending one record per scheduled local notification.
    virtual int native_list(zor_array<zor_notify_native_message>& out) = 0;
    virtual int get_badge_number() = 0;
    // 1.
    virtual int set_badge_number(int number) = 0;
};
