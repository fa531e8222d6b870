/*
 * Sends reports to an analytics HTTP service: a start-up report, a foreground-time report at each
 * pause, custom events and script-error reports. initialize stores the credentials and, 100 ms
 * later on the main queue, initialize_execute loads the machine key and sends the start report.
 * Every report goes through send, which builds a Base64 POST body and either submits it or queues
 * it behind the in-flight limit. Transport completions hop to the main queue through a weak
 * answer_sink; on_transfer_end fills freed slots before on_answer matches the connection id to the
 * start, pause or script-error report. g_launch is shared by all instances and holds the crash
 * hook and the game handed over at launch.
 */
#include "services/tellum/tellum.h"

#include <time.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "engine/core/zor_json.h"
#include "platform/zor_device_probe.h"
#include "platform/zor_service_log.h"
#include "platform/zor_main_queue.h"
#include "platform/zor_prefs.h"
#include "platform/zor_service_settings.h"
#include "platform/zor_game_client.h"
#include "services/tellum/tl_device_info.h"
#include "platform/zor_keychain_handler.h"

namespace {

// What the launch hands over for the game that runs; its terminate puts
// both back (tellum_set_crash_hook({}), set_game(nullptr)).
struct launch_state {
    // Both functions stay empty until tellum_set_crash_hook, and every use tests a function before
    // calling it.
    tellum_crash_hook crash_hook;
    // Passed to shared.get by instance(), which answers the client for this game.
    const zor_game* game = nullptr;
};
launch_state g_launch;

// Truncates nanoseconds to whole milliseconds: tv_sec 1 and tv_nsec 999999999 give 1999.
int64_t realtime_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The device fields the custom-event and script-error reports carry; one the
// table lacks is removed from the body ("mac" always is).
const char* const k_report_device_fields[] = {"idfa", "mac", "app_build", "app_version",
                                              "model", "system_name", "system_version"};
// The device fields handed to the crash reporter.
const char* const k_crash_device_fields[] = {"idfa", "app_build", "app_version",
                                             "model", "system_name", "system_version"};

}  // namespace

// Replaces both functions at once; an empty hook stops later start and set_parameter calls.
void tellum_set_crash_hook(const tellum_crash_hook& hook) { g_launch.crash_hook = hook; }

void tellum::set_game(const zor_game* game) { g_launch.game = game; }

// Lets the transport's completions reach the client only while it exists.
struct tellum::answer_sink {
    // Callbacks lock their weak pointer and then test this, so one that runs after the destructor
    // cleared it does nothing.
    tellum* owner;
};

// The factory builds the environment from the game's service URL, timeout, properties and data
// folder.
tellum* tellum::instance() {
    // The queue and the transport first, so that they outlive the client.
    acct_main_queue& queue = zor_client_queue();
    acct_http_transport& http = zor_client_transport();
    static zor_game_client<tellum> shared([&queue, &http](const zor_game& game, acct_prefs* prefs) {
        environment env;
        env.queue = &queue;
        env.http = &http;
        env.prefs = prefs;
        env.base_url = game.services.analytics_url;
        env.timeout_ms = game.services.timeout_ms;
        const acct_properties props = game.properties;
        const std::string data = game.folders.data;
        // Copies the properties and folder, so the table can be built at first use without reading
        // the game again.
        env.device_info = [props, data] { return tl_device_table(props, data); };
        return std::unique_ptr<tellum>(new tellum(env));
    });
    return shared.get(g_launch.game);
}

// msink is the only strong owner of the sink; callbacks hold weak copies. Trailing slashes are
// stripped so that "host//" plus "/data/luaerror" gives "host/data/luaerror".
tellum::tellum(const environment& env) : menv(env), msink(std::make_shared<answer_sink>(answer_sink{this})) {
    while (!menv.base_url.empty() && menv.base_url.back() == '/') menv.base_url.pop_back();
}

// A callback that still holds a locked sink then sees no owner.
tellum::~tellum() { msink->owner = nullptr; }

// Returns before formatting while debugging is off. Longer lines are cut to acct_log_max_chars by
// vsnprintf. The text is passed as an argument to "%s", so it is never read as a format.
void tellum::debug(const char* format, ...) {
    if (!mbdebug) return;
    char line[acct_log_max_chars + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    acct_log("%s", line);
}

zor_keychain_handler* tellum::keychain() const {
    return menv.keychain ? menv.keychain : zor_keychain_handler::share_handler();
}

int64_t tellum::wall_now() const { return menv.wall_ms ? menv.wall_ms() : realtime_ms(); }

// With neither an injected clock nor a queue this is 0, so every foreground interval measures 0.
int64_t tellum::monotonic_now() const {
    if (menv.monotonic_ms) return menv.monotonic_ms();
    return menv.queue ? menv.queue->now_ms() : 0;
}

// ---------------------------------------------------------------- start

void tellum::initialize(const std::string& app_id, const std::string& secret,
                        const std::optional<std::string>& channel) {
    // A call that lacks either text changes nothing and starts neither the delayed step nor the
    // crash reporter.
    if (app_id.empty() || secret.empty()) return;
    mapp_id = app_id;
    msecret = secret;
    mchannel = channel;
    // Without a queue the start-up step never runs: no key is loaded and no start report is sent.
    if (menv.queue) {
        std::weak_ptr<answer_sink> weak = msink;
        menv.queue->post_after(100, [weak] {
            if (auto sink = weak.lock())
                if (sink->owner) sink->owner->initialize_execute();
        });
    }
    // This runs before the delayed step loads the key, so "key" usually arrives later through
    // set_parameter.
    breakpad_start();
}

void tellum::initialize_execute() {
    uint64_t boot_ms = 0;
    // When have_boot is false, startup_time is left out of the body.
    const bool have_boot = menv.boot_time ? menv.boot_time(boot_ms) : acct_probe::boot_time_ms(boot_ms);
    // The previous runs' foreground time stays saved until the service has
    // taken this report (status 200), so a lost report is sent again next time.
    mcarried_time = saved_time();
    std::string stored;
    // A stored value that is empty or not word text is ignored, and the client waits for the
    // service to issue a key.
    if (keychain()->load_keychain_value(tellum_machine_key, stored) &&
        tl_is_word_text(stored)) {
        mkey = stored;
        if (g_launch.crash_hook.set_parameter) g_launch.crash_hook.set_parameter("key", mkey);
    }
    // Starts as a copy of the whole device table; the fields set below override its keys.
    dict body = device_info();
    body["appid"] = mapp_id;
    if (mchannel) body["channel"] = *mchannel;
    if (!mkey.empty()) body["key"] = mkey;
    if (mcarried_time != 0) body["online_time"] = std::to_string(mcarried_time);
    body["type"] = "DeviceStart";
    if (have_boot) body["startup_time"] = std::to_string(boot_ms);
    debug("tellum: initialize connection start");
    // Cleared so that a status from an earlier start answer cannot let this answer's body be taken
    // as a key.
    minit_status = 0;
    // 0 when sending failed; ids start at 1, so 0 never matches an answer.
    minit_conn = send(open_path, body);
    resume();
    // Set directly because resume only posts the clearing of a background task.
    mbackground = invalid_background_task;
}

// ---------------------------------------------------------------- requests

std::optional<acct_http_request> tellum::create_post_request(const std::string& path, dict body) {
    // With no service URL nothing is built, and send returns 0.
    if (menv.base_url.empty()) return std::nullopt;
    if (!body.is_object()) body = dict::object();
    // Overwrites any "time" that a custom event's parameters carried.
    body["time"] = std::to_string(wall_now());
    if (!msecret.empty()) body["secret"] = msecret;
    std::string json;
    try {
        // The default nlohmann error handler throws on invalid UTF-8, so the request is refused
        // here.
        json = body.dump(2);  // strict: text that is not UTF-8 cannot be written
    } catch (const nlohmann::json::exception&) {
        debug("tellum: create request failed. pdata is nil");
        return std::nullopt;
    }
    // The body carries the secret: only its size is ever logged.
    debug("tellum: request body data: %zu bytes", json.size());
    acct_http_request request;
    // tl_base64_encode returns "" for empty or oversized input, which is treated as failure.
    request.body = tl_base64_encode(json.data(), json.size());
    if (request.body.empty()) {
        debug("tellum: create request failed. base64 failed");
        return std::nullopt;
    }
    request.method = "POST";
    request.url = menv.base_url + path;
    // The body is the Base64 text itself, not name=value pairs.
    request.headers.push_back("Content-Type: application/x-www-form-urlencoded");
    request.timeout_ms = menv.timeout_ms;
    return request;
}

int tellum::send(const char* path, const dict& body) {
    if (!menv.http || !menv.queue) return 0;
    std::optional<acct_http_request> request = create_post_request(path, body);
    if (!request) return 0;
    // The id is used up even when submitting fails, so ids only grow from 1.
    const int connection = mnext_connection++;
    // With four reports in flight a fifth is submitted at once; a sixth waits in mwaiting.
    if (min_flight < max_in_flight) return submit(connection, *request) ? connection : 0;
    // A service that takes reports and never answers must not gather
    // descriptors without end: the report waits, and past the bound the
    // oldest waiting one is dropped, ending as a transport failure would.
    if (mwaiting.size() >= max_waiting_reports) {
        // The dropped report is answered later on the queue as a timeout, so on_answer clears
        // mscript_conn or ends the background task for it, as it would for a real failure.
        const int dropped = mwaiting.front().first;
        mwaiting.pop_front();
        ++mdropped;
        debug("tellum: %zu report(s) dropped so far: %zu waiting for the service", mdropped, mwaiting.size());
        acct_http_response r;
        r.error = ACCT_HTTP_TIMEOUT;
        r.error_text = "dropped: too many reports waiting";
        std::weak_ptr<answer_sink> weak = msink;
        menv.queue->post([weak, dropped, r] {
            if (auto sink = weak.lock())
                if (sink->owner) sink->owner->on_answer(dropped, r);
        });
    }
    // With 200 waiting, report 201 drops the oldest and is appended, so the queue stays at 200.
    mwaiting.emplace_back(connection, std::move(*request));
    return connection;
}

bool tellum::submit(int connection, const acct_http_request& request) {
    std::weak_ptr<answer_sink> weak = msink;
    acct_main_queue* queue = menv.queue;
    // Counted before the transport call and given back below when the transfer cannot start, since
    // no completion will come then.
    ++min_flight;
    const bool started = menv.http->submit(request, [weak, queue, connection](const acct_http_response& r) {
        // On the transport's worker: hop to the main queue.
        queue->post([weak, connection, r] {
            if (auto sink = weak.lock())
                if (sink->owner) sink->owner->on_transfer_end(connection, r);
        });
    });
    if (!started) {
        --min_flight;
        debug("tellum: connection error:%s", "the request could not be started");
    }
    return started;
}

void tellum::on_transfer_end(int connection, const acct_http_response& r) {
    // The guard keeps the count from going negative.
    if (min_flight > 0) --min_flight;
    // The next waiting report takes the freed place before the answer is
    // handled (which may send another report).
    while (min_flight < max_in_flight && !mwaiting.empty()) {
        std::pair<int, acct_http_request> next = std::move(mwaiting.front());
        mwaiting.pop_front();
        if (!submit(next.first, next.second)) {
            acct_http_response failed;
            failed.error = ACCT_HTTP_CONNECT;
            failed.error_text = "the request could not be started";
            on_answer(next.first, failed);
        }
    }
    // This answer is handled last, so queued reports take the freed slots before any report that
    // on_answer sends.
    on_answer(connection, r);
}

// ---------------------------------------------------------------- answers

void tellum::on_answer(int connection, const acct_http_response& r) {
    // Counts failures as well as answers.
    ++manswers;
    if (r.error != ACCT_HTTP_OK) {
        debug("tellum: connection error:%s", acct_log_safe(r.error_text.empty() ? "no answer" : r.error_text).c_str());
        // No answer will come: the background task and the error marker end here.
        if (connection == mback_conn) end_background_task();
        // The failed batch is not resent; queued errors are retried 100 ms later through
        // check_cache_script_error.
        if (connection == mscript_conn) {
            mscript_conn = 0;
            std::weak_ptr<answer_sink> weak = msink;
            menv.queue->post_after(100, [weak] {
                if (auto sink = weak.lock())
                    if (sink->owner) sink->owner->check_cache_script_error();
            });
        }
        // A failed start report leaves minit_status at 0, so the carried time stays saved for the
        // next start.
        return;
    }
    debug("tellum: connection didReceiveResponse");
    if (connection == mback_conn) {
        debug("tellum: back connection callback");
        end_background_task();
    }
    debug("statusCode:%d", int(r.status));
    if (connection == minit_conn) {
        minit_status = r.status;
        // The service has the previous runs' foreground time now.
        if (minit_status == 200 && mcarried_time != 0) {
            mcarried_time = 0;
            // Keeps only this run's time: with 5000 carried and 1200 counted, the saved value
            // drops from 6200 to 1200.
            save_time(mlaunch_pause_time_diff);
        }
    }
    if (connection == mscript_conn) {
        mscript_conn = 0;
        std::weak_ptr<answer_sink> weak = msink;
        menv.queue->post_after(100, [weak] {
            if (auto sink = weak.lock())
                if (sink->owner) sink->owner->check_cache_script_error();
        });
    }
    if (r.body.empty()) return;
    debug("tellum: connection didReceiveData");
    // Only the body of a start answer with status 200 is read as a machine key.
    if (connection != minit_conn || minit_status != 200) return;
    debug("tellum: init complete. status:%d (%zu bytes)", int(minit_status), r.body.size());
    accept_machine_key(r.body);
}

void tellum::accept_machine_key(const std::string& body) {
    // The whole answer is judged, however it was split on the way; a key
    // that the keychain could not keep is no key.
    if (body.size() > zor_keychain_handler::max_value_bytes || !tl_is_word_text(body) || body == mkey) return;
    mkey = body;
    // The key is kept in memory whatever the save returns.
    keychain()->save_keychain_value(tellum_machine_key, body);
    if (g_launch.crash_hook.set_parameter) g_launch.crash_hook.set_parameter("key", mkey);
}

// ---------------------------------------------------------------- reports

void tellum::add_device_fields(dict& body) {
    // Fields the caller passed under these names are overwritten or removed, so parameters cannot
    // set them.
    for (const char* field : k_report_device_fields) {
        const std::string v = device_info_value(field);
        if (v.empty()) body.erase(field);
        else body[field] = v;
    }
}

bool tellum::on_event(const std::string& name, const dict& parameters) {
    // Events before a key exists are refused, not queued. The "type", "appid" and "key" fields
    // from the parameters are overwritten.
    if (name.empty() || mkey.empty()) return false;
    dict body = parameters.is_object() ? parameters : dict::object();
    body["type"] = name;
    if (!mapp_id.empty()) body["appid"] = mapp_id;
    body["key"] = mkey;
    add_device_fields(body);
    return send(custom_path, body) != 0;
}

bool tellum::parse_parameters(const char* text, size_t n, dict& out) {
    dict parsed;
    // On a null text, a failed parse or a parsed value that is not an object, out is left
    // unchanged.
    if (!text || zor_json_parse(text, n, parsed, zor_json_max_bytes, max_nesting) != zor_json_ok ||
        !parsed.is_object())
        return false;
    out = std::move(parsed);
    return true;
}

void tellum::on_script_error(const std::string& text, int32_t running_time) {
    if (text.empty()) return;
    // The two vectors stay in step: index i pairs a text with its running time.
    if (mscript_conn != 0) {
        // One report at a time; the rest wait, up to a bound.
        if (merror_infos.size() >= max_queued_errors) {
            debug("tellum: script error dropped: %zu waiting", merror_infos.size());
            return;
        }
        merror_infos.push_back(text);
        merror_times.push_back(running_time);
        return;
    }
    // A one-element array, so that the body's data has the same shape as a batch.
    nlohmann::ordered_json data = nlohmann::ordered_json::array();
    data.push_back({{"info", text}, {"time", running_time}});
    send_script_error_report(data);
}

void tellum::send_script_error_report(const nlohmann::ordered_json& data) {
    dict body = dict::object();
    body["data"] = data;
    // appid and key are added only when known; unlike events, script errors are sent before a key
    // exists.
    if (mapp_id.empty()) body.erase("appid");
    else body["appid"] = mapp_id;
    if (mkey.empty()) body.erase("key");
    else body["key"] = mkey;
    add_device_fields(body);
    // 0 when sending failed; nothing then counts as in flight, and the next error is sent
    // directly.
    mscript_conn = send(luaerror_path, body);
}

void tellum::check_cache_script_error() {
    // A report sent meanwhile takes the queue with it when its answer comes.
    if (merror_infos.empty() || mscript_conn != 0) return;
    nlohmann::ordered_json data = nlohmann::ordered_json::array();
    // The batch keeps arrival order, oldest first.
    for (size_t i = 0; i < merror_infos.size(); ++i)
        data.push_back({{"info", merror_infos[i]}, {"time", merror_times[i]}});
    merror_infos.clear();
    merror_times.clear();
    send_script_error_report(data);
}

// ---------------------------------------------------------------- foreground time

int64_t tellum::saved_time() const {
    if (!menv.prefs) return 0;
    const nlohmann::json v = menv.prefs->get(saved_time_key);
    if (!v.is_number()) return 0;
    const double d = v.get<double>();
    // Rejects NaN, infinities, values of 0 or less and values too large for int64_t, so the cast
    // is defined; all of these read as 0.
    if (!std::isfinite(d) || d <= 0 || d >= 9.2e18) return 0;
    return int64_t(d);
}

void tellum::save_time(int64_t ms) {
    if (menv.prefs) menv.prefs->set(saved_time_key, double(ms));
}

// A second resume without a pause restarts the interval, and the time since the first resume is
// not counted.
void tellum::resume_timer() { mresume_at = monotonic_now(); }

void tellum::pause_timer() {
    // Only a foreground interval that began with a resume counts, once.
    if (mresume_at < 0) {
        mresume_pause_time_diff = 0;
        return;
    }
    const int64_t diff = monotonic_now() - mresume_at;
    mresume_at = -1;
    // A clock that went backwards counts as 0 rather than subtracting time.
    mresume_pause_time_diff = diff > 0 ? diff : 0;
    mlaunch_pause_time_diff += mresume_pause_time_diff;
    // Saves unconfirmed earlier runs plus this run: 3000 carried and 2000 counted save 5000, so
    // the time survives a run that ends before the next start report.
    save_time(mcarried_time + mlaunch_pause_time_diff);
}

void tellum::resume() {
    resume_timer();
    if (mbackground != invalid_background_task) end_background_task();
}

void tellum::pause() {
    // Before a key exists the interval is not closed; it is counted by a later pause once the key
    // is known.
    if (mkey.empty()) return;
    pause_timer();
    // Without multitasking the time is still counted and saved, but no AppMin report is sent.
    if (!menv.multitasking) return;
    dict body = dict::object();
    body["type"] = "AppMin";
    body["key"] = mkey;
    if (!mapp_id.empty()) body["appid"] = mapp_id;
    body["interval_time"] = std::to_string(mresume_pause_time_diff);
    body["online_time"] = std::to_string(mlaunch_pause_time_diff);
    // 0 when sending failed; the background task still begins and then ends only at the next
    // resume.
    mback_conn = send(app_min_path, body);
    begin_background_task();
}

void tellum::begin_background_task() {
    // The process goes on running in the background here; the task only
    // marks that a report is on its way.
    mbackground = mnext_background++;
}

// The clearing is posted, so background_task() still returns the old id until the queue runs the
// step.
void tellum::end_background_task() {
    if (!menv.queue) {
        mbackground = invalid_background_task;
        return;
    }
    std::weak_ptr<answer_sink> weak = msink;
    menv.queue->post([weak] {
        if (auto sink = weak.lock())
            if (sink->owner) sink->owner->mbackground = invalid_background_task;
    });
}

// ---------------------------------------------------------------- device information

const tellum::dict& tellum::device_info() {
    if (!mdevice) {
        // Without a builder, the probes run with default properties and an empty data folder.
        mdevice = menv.device_info ? menv.device_info() : tl_device_table(acct_properties(), std::string());
        // The table is cached, even when empty, so it is built only once per client.
        if (!mdevice->is_object()) mdevice = dict::object();
    }
    return *mdevice;
}

std::string tellum::device_info_value(const std::string& key) {
    const dict& table = device_info();
    auto it = table.find(key);
    // A value that is not a string reads as "".
    return it != table.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string tellum::network_state() { return acct_probe::network_state(); }

// ---------------------------------------------------------------- crash reporter

void tellum::breakpad_start() {
    if (!g_launch.crash_hook.start) return;
    std::map<std::string, std::string> parameters;
    // appid is always sent; key only when already known; device fields only when non-empty.
    parameters["appid"] = mapp_id;
    if (!mkey.empty()) parameters["key"] = mkey;
    for (const char* field : k_crash_device_fields) {
        const std::string v = device_info_value(field);
        if (!v.empty()) parameters[field] = v;
    }
    g_launch.crash_hook.start(parameters);
}
