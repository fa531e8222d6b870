// The system platform interface on Linux: application values from the
// resources' properties file, locale from the C library, memory from /proc,
// disk from statvfs, the device from uname, URLs opened through xdg-open.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "engine/core/zor_system_interface.h"

struct zor_game;

struct zor_system_config {
    // The game read at launch: its app.properties stands in for the
    // application's property list (null: no game, every value is empty).
    // Only read while the implementation is made.
    const zor_game* game = nullptr;
    // Folder where per-install values live (the vendor id); its volume is the
    // one get_disk_total and get_disk_free report.
    std::string data_dir;
    // Native objects get_native_handle hands out ("viewcontroller", "window", "viewer").
    void* view_controller = nullptr;
    void* window = nullptr;
    void* viewer = nullptr;
    // The orientation get_device_orientation answers (the view's; none: 0).
    std::function<int()> orientation;
    // The program used to open URLs ("xdg-open" looked up on PATH).
    std::string opener = "xdg-open";
    // False where there is no desktop (headless): open_url answers 0.
    bool open_urls = true;
    // The user's locale name (the settings table's, from LC_ALL, LC_MESSAGES
    // or LANG): the language and country codes.
    std::string locale = "C";
};

class zor_system_implement_ios : public zor_system_interface {
public:
    explicit zor_system_implement_ios(const zor_system_config& config);
    ~zor_system_implement_ios() override {}

    // Where exit_app goes (the shell's orderly exit); std::exit when unset.
    void set_exit_handler(std::function<void(int)> handler) { mexit = std::move(handler); }
    // The size get_screen_size answers when no display is open (the headless view).
    void set_fallback_screen(int w, int h) { mfallback_w = w; mfallback_h = h; }
    // The process id of the last opener started (for tests).
    int last_opener_pid() const { return mlast_pid; }

    int is_valid() override { return 1; }
    zorcstring get_plist_value(const zorcstringref& key) override;
    zorcstring get_engine_version() override;
    zorcstring get_application_name() override;
    zorcstring get_application_id() override;
    zorcstring get_version_name() override;
    zorcstring get_version_code() override;
    zorcstring get_system_name() override;
    zorcstring get_system_version() override;
    zorcstring get_country_code() override;
    zorcstring get_language_code() override;
    zorcstring get_currency_code() override;
    zorcstring get_currency_symbol() override;
    zorcstring get_device_name() override;
    zorcstring get_device_model() override;
    zorcstring get_device_version() override;
    zorcstring get_device_mac() override;
    zorcstring get_device_idfv() override;
    zorcstring get_device_idfa() override;
    zorcstring get_device_androidid() override;
    zorcstring get_device_adid() override;
    zor_size get_screen_size() override;
    int get_device_orientation() override;
    int64_t get_disk_total() override;
    int64_t get_disk_free() override;
    int64_t get_card_total() override;
    int64_t get_card_free() override;
    int64_t get_memory_total() override;
    int64_t get_memory_used() override;
    int64_t get_memory_free() override;
    int64_t get_memory_task() override;
    int get_network_type(int& out) override;
    int get_network_state() override;
    int get_network_available() override;
    bool is_network_reachable() override;
    void vibrate(int seconds) override;
    int open_url(const zorcstringref& url) override;
    void exit_app(int code) override;
    void set_auto_lock(bool enabled) override;
    int get_auto_lock(bool& out) override;
    void* get_native_handle(const zorcstringref& name) override;

    // The URL with its query and fragment cut off (what the log shows).
    static std::string loggable_url(const std::string& url);
    // Whether open_url accepts the URL: http, https or mailto, no control characters.
    static bool openable_url(const std::string& url);
    // Language and country of a locale name such as "pt_BR.UTF-8".
    static void split_locale(const std::string& name, std::string& language, std::string& country);

private:
    zorcstring property(const char* key);
    // Reads "/proc/meminfo" into kB values by field name.
    static std::map<std::string, int64_t> meminfo();

    zor_system_config mconfig;
    // The game's app.properties, taken at construction (the game may go first).
    std::map<std::string, std::string> mprops;
    std::function<void(int)> mexit;
    int mfallback_w = 0, mfallback_h = 0;
    int mlast_pid = -1;
    bool mauto_lock = true;
};
