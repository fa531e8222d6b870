// The account client's HTTP client. Each account action is one POST to the
// account service: a plain JSON header ending in a zero byte, then the
// request's JSON in an XXTEA block keyed by the application key. It checks
// each answer, builds the result dictionary the caller receives and maps the
// service's result codes (error_code_process). It also obtains the device id
// the service issues (kept in the keychain) and sends the device table with
// most requests.
//
// Every method is called on the main thread; every completion runs on the
// main queue (acct_main_queue), where all of this object's state changes, so
// no lock guards it. Transfers run on the transport's worker thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/acctkit/error_code_process.h"
#include "platform/zor_service_http.h"
#include "platform/zor_service_settings.h"

class acct_main_queue;
class zor_keychain_handler;
// One account action (login, registration, a code, a reset, a binding, a
// token check) as data: the table is in data_controller.cpp.
struct acct_action;

// The key-store item that keeps the device id the account service issued
// (its UTF-8 bytes and one zero byte).
inline constexpr const char* acctkit_device_id_key = "com.quorv.acctkit-device-id";

class data_controller {
public:
    // A result dictionary; null stands for "none".
    typedef nlohmann::ordered_json dict;
    typedef std::function<void(const dict& result, int code)> account_completion;
    // The device id ("" for none) and 0, or a failure code.
    typedef std::function<void(const std::string& device_id, int code)> device_id_completion;
    // A text argument that may be absent (std::nullopt).
    typedef std::optional<std::string> text;

    struct environment {
        acct_main_queue* queue = nullptr;
        acct_http_transport* http = nullptr;
        zor_keychain_handler* keychain = nullptr;
        std::string base_url;  // the account service ("" = not configured); ends in "/"
        int64_t timeout_ms = 20000;
        // Builds the device table on first use (the probes when empty).
        std::function<nlohmann::ordered_json()> device_info;
        // The game's app.properties, which the probes read.
        acct_properties properties;
    };

    explicit data_controller(const environment& env);
    ~data_controller();
    data_controller(const data_controller&) = delete;
    data_controller& operator=(const data_controller&) = delete;

    // Stores the application id, key and protocol version. The key's bytes
    // key the cipher one per character, so a key that is not ASCII is
    // refused (false); requests then cannot be built.
    bool init_app_id(const std::string& appid, const std::string& appkey, const std::string& version);

    // The sending methods answer true when the request was started.
    bool login_by_device(account_completion completion);
    bool login_by_account(const text& account, const text& pwd, account_completion completion);
    bool register_by_account(const text& account, const text& pwd, account_completion completion);
    bool register_by_email(const text& email, const text& pwd, account_completion completion);
    bool register_by_telphone(const text& telphone, const text& pwd, const text& vcode,
                              account_completion completion);
    bool request_telphone_vcode(const text& telphone, account_completion completion);
    bool login_by_third(const nlohmann::ordered_json& verify, int platform_type, account_completion completion);
    bool reset_password_by_telphone(const text& telphone, const text& pwd, const text& vcode,
                                    account_completion completion);
    bool reset_password_by_email(const text& email, const text& pwd, account_completion completion);
    bool bind_by_telphone(const text& openid, const text& access_token, const text& telphone, const text& pwd,
                          const text& vcode, account_completion completion);
    bool bind_by_email(const text& openid, const text& access_token, const text& email, const text& pwd,
                       account_completion completion);
    bool auth_access_token(const text& access_token, const text& openid, account_completion completion);

    bool is_logined() const { return false; }
    bool is_device_id_requesting() const { return mdevice_id_requesting; }
    bool clear_cache_device_id();
    bool is_exist_cached_device_id();
    void get_user_device_id(device_id_completion completion);

    // The device table, built on the first call and kept.
    const nlohmann::ordered_json& getDeviceInfo();
    // The request of an action: false when the URL is missing or refused, the
    // client is not set up, or the object cannot be written as JSON.
    bool createPostRequest(const std::string& url, const nlohmann::ordered_json& body, acct_http_request& out);
    // The header block: the JSON of {"app_id", "version"} and one zero byte.
    std::string getPreHttpData() const;
    // The encrypted block of data under the first 16 bytes of key.
    static std::string encode(const std::string& data, const std::string& key);
    static void btea(uint32_t* v, int n, const uint32_t key[4]);

    // The answer check. response null: no answer. On success answer holds
    // the parsed object; on failure *error_code holds the code.
    static bool check_http_response(const acct_http_response* response, const char* log_key, int* error_code,
                                    nlohmann::ordered_json* answer);
    // Delivers a device id (or a failure) to everyone waiting for one.
    void get_device_id_response(const std::string& device_id, int code);

private:
    typedef std::function<void(const acct_http_response*)> answer_handler;
    typedef std::function<void(int32_t result, int* code)> mapper;
    typedef std::function<dict(const nlohmann::ordered_json& answer)> success_builder;

    bool send(const char* path, const char* log_key, bool with_device_info, nlohmann::ordered_json fields,
              answer_handler on_answer);
    void finish(const acct_http_response* r, const char* log_key, const mapper& map, const success_builder& ok,
                const account_completion& completion);
    // Sends the action with its pairs in wire order; `subject` is the account,
    // number or address it is for, as the failure mapping and the answer see it.
    bool action(const acct_action& a, nlohmann::ordered_json fields, const std::string& subject,
                account_completion completion);
    void device_id_arrived(const std::string& device_id);
    void complete_device_logins(const dict& result, int code);
    bool configured() const;

    environment menv;
    std::string mappid, mappkey, mversion;
    uint32_t mkey[4] = {0, 0, 0, 0};
    bool mset_up = false;
    bool mhave_device_info = false;
    nlohmann::ordered_json mcache_device_info;
    bool mdevice_id_requesting = false;
    bool mgen_devid_pending = false;
    // Device logins waiting for the device id, and the callers of a
    // "gen_devid" request that is on its way.
    std::vector<account_completion> mdevice_logins;
    std::vector<device_id_completion> mdevice_id_completions;
    // Handlers posted to the main queue hold this weakly: a controller that
    // is gone gets no calls.
    std::shared_ptr<int> malive;
};
