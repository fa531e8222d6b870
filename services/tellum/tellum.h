// The client of the maker's analytics service. One shared instance, started
// by the game's analytics module with the application id and secret, sends
// four kinds of reports: a start-up report with the whole device table, a
// foreground-time report at each pause, custom events the scripts name, and
// script-error reports. Every body is a JSON object in Base64, carrying
// "time" (milliseconds since 1970) and "secret". The start-up answer issues
// a machine key, kept in the keychain and sent with every later report;
// custom events and foreground-time reports wait for it.
//
// Main thread only: the public operations are called there and every answer
// is handled on the main queue (transfers run on the transport's worker).
// The body, which carries the secret, is never logged; debug lines (prefix
// "tellum: "; failed and dropped reports among them, so a service that is
// down cannot flood the log) are written only while the debug log is on.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/zor_service_http.h"

class acct_main_queue;
class acct_prefs;
class zor_keychain_handler;
struct zor_game;

// The key-store item that keeps the machine key, as the bytes the service sent.
inline constexpr const char* tellum_machine_key = "com.tellum.machine_key";

// How the analytics client reaches the crash reporter, which the shell
// installs. start runs once, when the client is started, with the upload
// parameters known then ("appid", "key" when already known, and the device
// fields "idfa", "app_build", "app_version", "model", "system_name",
// "system_version" when the table has them); the reporter then captures
// crashes and uploads them. set_parameter adds or replaces one parameter
// later: the client calls it with "key" as soon as the machine key is known
// (loaded from the keychain, or newly issued).
struct tellum_crash_hook {
    std::function<void(const std::map<std::string, std::string>& parameters)> start;
    std::function<void(const std::string& name, const std::string& value)> set_parameter;
};
void tellum_set_crash_hook(const tellum_crash_hook& hook);

class tellum {
public:
    typedef nlohmann::ordered_json dict;

    struct environment {
        acct_main_queue* queue = nullptr;     // answers and delayed steps
        acct_http_transport* http = nullptr;  // the reports' transfers
        acct_prefs* prefs = nullptr;          // the saved foreground time
        // The machine key's item (the shared handler over the run's key store when null).
        zor_keychain_handler* keychain = nullptr;
        std::string base_url;                 // the analytics service ("": nothing is sent)
        int64_t timeout_ms = 20000;
        // Milliseconds since 1970 for the "time" fields (the real-time clock when empty).
        std::function<int64_t()> wall_ms;
        // Milliseconds on a monotonic scale for foreground intervals (the queue's clock when empty).
        std::function<int64_t()> monotonic_ms;
        // Builds the device table once (the probes over app.properties when empty).
        std::function<dict()> device_info;
        // The boot time in milliseconds since 1970; false when unknown (the kernel's when empty).
        std::function<bool(uint64_t& ms)> boot_time;
        // Whether the application keeps running after it left the foreground.
        bool multitasking = true;
    };

    // The report paths below the service URL.
    static constexpr const char* open_path = "/data/app_customize/open";
    static constexpr const char* custom_path = "/data/app_customize/custom";
    static constexpr const char* app_min_path = "/data/app_customize/app_min";
    static constexpr const char* luaerror_path = "/data/luaerror";
    // The user default that carries the foreground milliseconds to the next start.
    static constexpr const char* saved_time_key = "launch_pause_time_diff";
    // Script errors that wait while a report is in flight; later ones are dropped.
    static constexpr size_t max_queued_errors = 50;
    // Reports on the wire at once (as the engine's HTTP client); more wait,
    // up to a bound past which the oldest waiting report is dropped.
    static constexpr int max_in_flight = 5;
    static constexpr size_t max_waiting_reports = 200;
    static constexpr int invalid_background_task = 0;

    // The shared instance: the main run loop's queue, its own transport, the
    // preferences and the service URL of the game handed over with set_game
    // (made again for another game).
    static tellum* instance();
    // The game whose object instance() answers; the shell hands it over at
    // launch and takes it back (null) when the game ends. It must outlive
    // the run.
    static void set_game(const zor_game* game);

    explicit tellum(const environment& env);
    ~tellum();
    tellum(const tellum&) = delete;
    tellum& operator=(const tellum&) = delete;

    void set_debug_log(bool on) { mbdebug = on; }
    bool debug_log() const { return mbdebug; }

    // Does nothing unless both texts are given; otherwise keeps them, starts
    // the crash reporter and runs the start-up steps 100 ms later.
    void initialize(const std::string& app_id, const std::string& secret,
                    const std::optional<std::string>& channel = std::nullopt);
    // The custom-event report; true when it was sent (a name and a machine key are needed).
    bool on_event(const std::string& name, const dict& parameters);
    // The script-error report, or the queue while one is in flight.
    void on_script_error(const std::string& text, int32_t running_time);
    void pause();
    void resume();
    // A custom event's parameters from a JSON text: true with out set when
    // the text is one object nested at most max_nesting deep.
    static constexpr size_t max_nesting = 64;
    static bool parse_parameters(const char* text, size_t n, dict& out);
    void stop() {}
    static const char* sdk_version() { return "1.1"; }

    // The device table's value of key ("" when the table lacks it); builds the table on first use.
    std::string device_info_value(const std::string& key);
    const dict& device_info();
    static std::string network_state();

    // State the shell and the tests read.
    const std::string& machine_key() const { return mkey; }
    bool started() const { return !mapp_id.empty(); }
    int background_task() const { return mbackground; }
    size_t queued_errors() const { return merror_infos.size(); }
    bool error_report_in_flight() const { return mscript_conn != 0; }
    int64_t online_ms() const { return mlaunch_pause_time_diff; }
    bool in_foreground() const { return mresume_at >= 0; }
    // Answers (and transport failures) handled so far.
    int answers() const { return manswers; }
    int reports_in_flight() const { return min_flight; }
    size_t reports_waiting() const { return mwaiting.size(); }
    size_t reports_dropped() const { return mdropped; }

private:
    struct answer_sink;

    void initialize_execute();
    std::optional<acct_http_request> create_post_request(const std::string& path, dict body);
    int send(const char* path, const dict& body);
    bool submit(int connection, const acct_http_request& request);
    void on_transfer_end(int connection, const acct_http_response& response);
    void on_answer(int connection, const acct_http_response& response);
    void accept_machine_key(const std::string& body);
    void add_device_fields(dict& body);
    void send_script_error_report(const nlohmann::ordered_json& data);
    void check_cache_script_error();
    int64_t saved_time() const;
    void save_time(int64_t ms);
    void resume_timer();
    void pause_timer();
    void begin_background_task();
    void end_background_task();
    void breakpad_start();
    void debug(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int64_t wall_now() const;
    zor_keychain_handler* keychain() const;
    int64_t monotonic_now() const;

    environment menv;
    std::shared_ptr<answer_sink> msink;  // answers that outlive the client find it gone
    bool mbdebug = false;
    std::string mapp_id, msecret;
    std::optional<std::string> mchannel;
    std::string mkey;
    int mnext_connection = 1;
    int manswers = 0;
    int minit_conn = 0, mback_conn = 0, mscript_conn = 0;
    long minit_status = 0;
    int mbackground = invalid_background_task;
    int mnext_background = 1;
    int64_t mresume_at = -1;  // monotonic ms of the last resume; -1 while not in the foreground
    int64_t mresume_pause_time_diff = 0;
    int64_t mlaunch_pause_time_diff = 0;
    // Foreground time of earlier runs that the service has not confirmed yet.
    int64_t mcarried_time = 0;
    std::optional<dict> mdevice;
    std::vector<std::string> merror_infos;
    std::vector<int32_t> merror_times;
    int min_flight = 0;
    std::deque<std::pair<int, acct_http_request>> mwaiting;  // connection and request, oldest first
    size_t mdropped = 0;
};
