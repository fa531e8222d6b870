// Platform system values and device actions. get_property is implemented by
// the engine itself over the typed getters; platforms inherit it.
#pragma once

#include <cstdint>

#include "engine/core/zor_platform_types.h"
#include "engine/core/zor_sys_interface.h"

class zor_system_interface : public zor_sys_interface {
public:
    // The value for a dotted key ("device.model", "storage.disk.free", ...) as a
    // string; an empty string for a key it does not know.
    virtual zorcstring get_property(const zorcstringref& key);

    // String getters answer an empty string when the platform has no value.
    virtual zorcstring get_plist_value(const zorcstringref& key) = 0;
    // The application property "ZOR".
    virtual zorcstring get_engine_version() = 0;
    virtual zorcstring get_application_name() = 0;
    virtual zorcstring get_application_id() = 0;
    virtual zorcstring get_version_name() = 0;
    virtual zorcstring get_version_code() = 0;
    virtual zorcstring get_system_name() = 0;
    virtual zorcstring get_system_version() = 0;
    virtual zorcstring get_country_code() = 0;
    virtual zorcstring get_language_code() = 0;
    virtual zorcstring get_currency_code() = 0;
    virtual zorcstring get_currency_symbol() = 0;
    virtual zorcstring get_device_name() = 0;
    virtual zorcstring get_device_model() = 0;
    virtual zorcstring get_device_version() = 0;
    virtual zorcstring get_device_mac() = 0;
    virtual zorcstring get_device_idfv() = 0;
    virtual zorcstring get_device_idfa() = 0;
    virtual zorcstring get_device_androidid() = 0;
    virtual zorcstring get_device_adid() = 0;
    // The main screen in pixels, w the smaller and h the larger side, d 0.
    virtual zor_size get_screen_size() = 0;
    // 1 portrait, 2 upside down, 4 landscape left, 8 landscape right, 16 face up,
    // 32 face down; 0 when the device reports none.
    virtual int get_device_orientation() = 0;
    // Bytes; -1 on failure.
    virtual int64_t get_disk_total() = 0;
    virtual int64_t get_disk_free() = 0;
    virtual int64_t get_card_total() = 0;
    virtual int64_t get_card_free() = 0;
    virtual int64_t get_memory_total() = 0;
    virtual int64_t get_memory_used() = 0;
    virtual int64_t get_memory_free() = 0;
    // Bytes used by this process; 0 when the platform cannot tell.
    virtual int64_t get_memory_task() = 0;
    // 0 after writing the current network type code.
    virtual int get_network_type(int& out) = 0;
    virtual int get_network_state() = 0;
    virtual int get_network_available() = 0;
    virtual bool is_network_reachable() = 0;
    // Whole seconds; nothing for 0 or less.
    virtual void vibrate(int seconds) = 0;
    // Non-zero when the platform opened the URL.
    virtual int open_url(const zorcstringref& url) = 0;
    // Ends the process with the code.
    virtual void exit_app(int code) = 0;
    // true lets the device lock itself when idle, false keeps it awake.
    virtual void set_auto_lock(bool enabled) = 0;
    virtual int get_auto_lock(bool& out) = 0;
    // "viewcontroller", "window" or "viewer"; null for another name.
    virtual void* get_native_handle(const zorcstringref& name) = 0;
};
