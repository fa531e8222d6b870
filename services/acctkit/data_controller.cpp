/*
 * Builds, encodes and posts the account service's requests and turns the answers into completions.
 * The account actions list their fields in wire order and pass a constant acct_action entry to
 * action(). action() goes through send(), which merges in device facts, adds app_id and encodes
 * the body with the key set by init_app_id. The answer then reaches finish() on the main queue,
 * which checks transport and JSON, reads "result" and builds a success dict or maps a failure
 * code. init_app_id must succeed, and the environment must give a base URL, HTTP client and queue,
 * before anything is sent. Device login and device-id fetching keep lists of waiting completions
 * so concurrent callers share one request.
 */
#include "services/acctkit/data_controller.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/zor_device_table.h"
#include "platform/zor_keychain_handler.h"
#include "platform/zor_service_log.h"
#include "platform/zor_main_queue.h"
#include "services/acctkit/xxtea.h"
#include "engine/core/zor_json.h"

namespace {

// ordered_json keeps insertion order, so a dumped body lists its pairs in the order they were
// added.
typedef nlohmann::ordered_json ojson;

// The "account" handed back on a successful device (guest) login in place of any server value.
const char* const k_guest_account = "您当前为游客帐号";

// given accepts a present but empty text; non_empty refuses both absent and empty ones.
bool given(const data_controller::text& t) { return t.has_value(); }
bool non_empty(const data_controller::text& t) { return t.has_value() && !t->empty(); }

// Any byte of 0x80 or above refuses the text; init_app_id uses this on the application key.
bool ascii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// How an answer's "result" reads.
enum result_kind { RESULT_SUCCESS, RESULT_FAILURE, RESULT_FAILURE_UNMAPPED, RESULT_MISSING };

// value is non-zero only for RESULT_FAILURE. Examples: 0, 0.0, "0" succeed; 3, 3.0 and "3" fail
// with 3; 3.5, "3x", "", true and 5000000000 are unmapped failures; an absent or null result is
// missing.
result_kind read_result(const ojson& answer, int32_t& value) {
    value = 0;
    auto it = answer.find("result");
    if (it == answer.end() || it->is_null()) return RESULT_MISSING;
    const ojson& r = *it;
    if (r.is_number_integer() || r.is_number_unsigned()) {
        // Out-of-range numbers are refused before the cast, so 2147483648 is unmapped rather than
        // wrapped to a negative code.
        if (r.is_number_unsigned() ? r.get<uint64_t>() > uint64_t(INT32_MAX) :
                                     (r.get<int64_t>() < INT32_MIN || r.get<int64_t>() > INT32_MAX))
            return RESULT_FAILURE_UNMAPPED;
        value = int32_t(r.get<int64_t>());
        return value == 0 ? RESULT_SUCCESS : RESULT_FAILURE;
    }
    if (r.is_number_float()) {
        const double d = r.get<double>();
        // -0.0 also compares equal to 0.0 and counts as success.
        if (d == 0.0) return RESULT_SUCCESS;
        // Only finite whole numbers in int32 range map: 7.0 fails with 7, while NaN, infinity or
        // 7.5 stay unmapped.
        if (std::isfinite(d) && d == std::floor(d) && d >= INT32_MIN && d <= INT32_MAX) {
            value = int32_t(d);
            return RESULT_FAILURE;
        }
        return RESULT_FAILURE_UNMAPPED;
    }
    if (r.is_string()) {
        // Only the text "0" is success; a text that is not a whole number
        // is a failure the mapping cannot read.
        const std::string s = r.get<std::string>();
        if (s == "0") return RESULT_SUCCESS;
        if (s.empty()) return RESULT_FAILURE_UNMAPPED;
        errno = 0;
        char* end = nullptr;
        // strtoll skips leading blanks and takes a sign, so " 12" and "+12" give 12, while "12 "
        // stops at the space and is unmapped. Overflow sets errno and is unmapped too.
        const long long v = std::strtoll(s.c_str(), &end, 10);
        if (errno != 0 || !end || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return RESULT_FAILURE_UNMAPPED;
        value = int32_t(v);
        // Texts such as "00" or "-0" parse to zero and therefore count as success.
        return value == 0 ? RESULT_SUCCESS : RESULT_FAILURE;
    }
    return RESULT_FAILURE_UNMAPPED;
}

// Pairs copied from the answer, each only when present.
void copy(ojson& out, const ojson& answer, const std::vector<const char*>& keys) {
    // Absent and null keys are skipped, so the copy never carries a null from the answer; a key
    // already in out is overwritten.
    for (const char* k : keys) {
        auto it = answer.find(k);
        if (it != answer.end() && !it->is_null()) out[k] = *it;
    }
}

// An action's pairs in wire order: a text pair only when the text is given.
ojson fields_of(std::initializer_list<std::pair<const char*, const data_controller::text*>> pairs) {
    // A null pointer or an absent text omits its key, while a present empty text is sent as "".
    ojson fields = ojson::object();
    for (const auto& p : pairs)
        if (p.second && p.second->has_value()) fields[p.first] = **p.second;
    return fields;
}

// A failure hands back at most "msg" and "result", each only when the server sent it.
ojson failure_dict(const ojson& answer) {
    ojson d = ojson::object();
    copy(d, answer, {"msg", "result"});
    return d;
}

// Logs say only whether a token exists, so its value never reaches the log.
const char* presence(const ojson& answer, const char* key) {
    auto it = answer.find(key);
    return it != answer.end() && !it->is_null() ? "present" : "absent";
}

}  // namespace

// malive exists only to be watched: queued callbacks hold weak copies and run nothing once the
// controller, and with it this pointer, is gone.
data_controller::data_controller(const environment& env) : menv(env), malive(std::make_shared<int>(0)) {}

data_controller::~data_controller() {}

// A non-ASCII key is refused before any stored value changes, and mset_up is cleared, so an
// earlier successful set-up stops counting. The cipher key is derived once here, and every request
// body is encoded with it.
bool data_controller::init_app_id(const std::string& appid, const std::string& appkey, const std::string& version) {
    if (!ascii(appkey)) {
        acct_log("set-up refused: the application key must be ASCII");
        mset_up = false;
        return false;
    }
    mappid = appid;
    mappkey = appkey;
    mversion = version;
    acct_cipher_key(mappkey, mkey);
    mset_up = true;
    return true;
}

// send checks this first; all four parts are needed.
bool data_controller::configured() const { return mset_up && !menv.base_url.empty() && menv.http && menv.queue; }

// Computed once and then cached, even when it turns out empty. A device_info hook from the
// environment takes precedence over probing. A non-object result becomes an empty object so send
// can merge fields into it.
const nlohmann::ordered_json& data_controller::getDeviceInfo() {
    if (!mhave_device_info) {
        mcache_device_info = menv.device_info ? menv.device_info()
                                              : acctkit_device_table(acctkit_device_facts::probe(menv.properties));
        if (!mcache_device_info.is_object()) mcache_device_info = ojson::object();
        mhave_device_info = true;
    }
    return mcache_device_info;
}

// Pretty-printed app_id and version plus a trailing zero byte, placed ahead of the encoded JSON
// and not encoded itself. dump throws on a non-UTF-8 id or version, and createPostRequest catches
// that.
std::string data_controller::getPreHttpData() const {
    ojson header = ojson::object();
    header["app_id"] = mappid;
    header["version"] = mversion;
    std::string out = header.dump(2);
    out.push_back('\0');
    return out;
}

// Derives a fresh key from the given text on each call, unlike request bodies, which use the mkey
// cached by init_app_id.
std::string data_controller::encode(const std::string& data, const std::string& key) {
    uint32_t k[4];
    acct_cipher_key(key, k);
    return acct_encode(data, k);
}

void data_controller::btea(uint32_t* v, int n, const uint32_t key[4]) { acct_btea(v, n, key); }

// Returns false and leaves out untouched when not set up, when the URL is empty or refused by
// acct_url_allowed, or when dumping throws. Otherwise out is reset first, so no field from an
// earlier use survives.
bool data_controller::createPostRequest(const std::string& url, const nlohmann::ordered_json& body,
                                        acct_http_request& out) {
    if (!mset_up || url.empty() || !acct_url_allowed(url)) return false;
    std::string json;
    std::string header;
    try {
        json = body.dump(2);
        header = getPreHttpData();
    } catch (const nlohmann::json::exception&) {
        return false;  // a text that is not UTF-8
    }
    out = acct_http_request();
    out.method = "POST";
    out.url = url;
    out.headers = {"Content-Type: application/x-www-form-urlencoded"};
    // The body is the plain header with its zero byte, followed by the acct_encode output of the
    // JSON.
    out.body = header + acct_encode(json, mkey);
    out.timeout_ms = menv.timeout_ms;
    return true;
}

// Returns false without ever calling on_answer when unconfigured or when the request cannot be
// built; otherwise it returns what submit returns.
bool data_controller::send(const char* path, const char* log_key, bool with_device_info, ojson fields,
                           answer_handler on_answer) {
    if (!configured()) {
        acct_log("%s not sent: the account service is not configured", log_key);
        return false;
    }
    // Device facts come first, caller fields overwrite same-named facts, and app_id is set last so
    // neither can replace it.
    ojson body = with_device_info ? getDeviceInfo() : ojson::object();
    for (auto it = fields.begin(); it != fields.end(); ++it) body[it.key()] = it.value();
    body["app_id"] = mappid;
    acct_http_request request;
    if (!createPostRequest(menv.base_url + path, body, request)) {
        acct_log("%s request could not be built", log_key);
        return false;
    }
    acct_main_queue* queue = menv.queue;
    std::weak_ptr<int> alive = malive;
    // The HTTP callback only posts to the main queue. The response is captured by value because
    // the reference parameter need not outlive the callback, and on_answer runs only if the
    // controller still exists.
    return menv.http->submit(request, [queue, alive, on_answer](const acct_http_response& r) {
        queue->post([alive, on_answer, r] {
            if (alive.lock()) on_answer(&r);
        });
    });
}

// The checks run in order: timeout, any other transport error, null response, status other than
// 200, empty body, parse failure, then non-object. They give ACCT_TIMEOUT, ACCT_CONNECTION or
// ACCT_BAD_ANSWER. A null response and success both leave -1. Both out pointers are optional.
bool data_controller::check_http_response(const acct_http_response* response, const char* log_key, int* error_code,
                                          nlohmann::ordered_json* answer) {
    int code = -1;
    bool ok = false;
    ojson parsed;
    if (response && response->error == ACCT_HTTP_TIMEOUT) {
        acct_log("%s connection error:%d %s", log_key, response->transport_code,
                 acct_log_safe(response->error_text).c_str());
        code = ACCT_TIMEOUT;
    } else if (response && response->error != ACCT_HTTP_OK) {
        acct_log("%s connection error:%d %s", log_key, response->transport_code,
                 acct_log_safe(response->error_text).c_str());
        code = ACCT_CONNECTION;
    } else if (!response) {
        acct_log("%s response not is NSHTTPURLResponse:(none)", log_key);
    } else if (response->status != 200) {
        acct_log("%s request failed statusCode:%ld", log_key, response->status);
        code = ACCT_BAD_ANSWER;
    } else if (response->body.empty()) {
        acct_log("%s connection data is nil", log_key);
        code = ACCT_BAD_ANSWER;
    } else {
        // Bounded in size and nesting before any value is built: the kept
        // fields are copied recursively.
        const zor_json_status st = zor_json_parse(response->body, parsed);
        if (st != zor_json_ok) {
            // The bytes themselves stay out of the log.
            acct_log("%s json parse error: %s", log_key, zor_json_status_text(st));
            acct_log("data_length:%zu", response->body.size());
            code = ACCT_BAD_ANSWER;
        } else if (!parsed.is_object()) {
            acct_log("%s answer is not a JSON object", log_key);
            code = ACCT_BAD_ANSWER;
        } else {
            ok = true;
        }
    }
    if (error_code) *error_code = code;
    // On failure the answer is reset to null, so a caller never reads a half-checked document.
    if (answer) *answer = ok ? std::move(parsed) : ojson();
    return ok;
}

// Calls a non-null completion exactly once. Transport failures give an empty dict with the check's
// code, and success gives the builder's dict or an empty one with ACCT_OK. A missing result gives
// ACCT_BAD_ANSWER. For a numeric failure such as 3, the mapper may set the code, while unmapped
// results and actions without a mapper stay at -1.
void data_controller::finish(const acct_http_response* r, const char* log_key, const mapper& map,
                             const success_builder& ok, const account_completion& completion) {
    int code = -1;
    ojson answer;
    if (!check_http_response(r, log_key, &code, &answer)) {
        if (completion) completion(dict(), code);
        return;
    }
    int32_t value = 0;
    const result_kind kind = read_result(answer, value);
    if (kind == RESULT_SUCCESS) {
        if (completion) completion(ok ? ok(answer) : dict(), ACCT_OK);
        return;
    }
    if (kind == RESULT_MISSING) {
        acct_log("%s answer without result", log_key);
        code = ACCT_BAD_ANSWER;
    } else {
        acct_log("%s failed, result %d", log_key, int(value));
        if (kind == RESULT_FAILURE && map) map(value, &code);
    }
    if (completion) completion(failure_dict(answer), code);
}

// What tells one account action from another: where it goes and what its
// answer means.
struct acct_action {
    // Appended to the environment's base URL, e.g. base_url + "normal_login".
    const char* path;
    const char* log_key;  // the URL's name in the log lines
    // Whether send merges the cached device facts into the body.
    bool with_device_info;
    // Maps a failure result to a code, with the action's subject; null: no mapping.
    void (*map)(int32_t result, const std::string& subject, int* code);
    // The pairs a success hands back, in order: each the server's own, but
    // `subject_key`'s, which is the action's subject. Empty: nothing.
    std::vector<const char*> answer_keys;
    // For normal_login this puts the login text the caller typed in "account", whatever the server
    // sent under that key.
    const char* subject_key;
};

namespace {

typedef error_code_process ecp;

const acct_action k_normal_login = {"normal_login", "LOGIN_BY_ACCOUNT_PWD_URL", true, ecp::process_normal_login,
                                       {"result", "msg", "access_token", "openid", "account", "state"}, "account"};
const acct_action k_username_register = {"username_register", "REGISTER_BY_ACCOUNT_PWD_URL", true,
                                            ecp::process_username_register,
                                            {"result", "msg", "username", "openid"}, nullptr};
const acct_action k_email_register = {"email_register", "REGISTER_BY_EMAIL_URL", true,
                                         ecp::process_email_register, {"result", "msg", "email"}, nullptr};
const acct_action k_telphone_register = {"telphone_register", "REGISTER_BY_TELPHONE_URL", true,
                                            ecp::process_telphone_register,
                                            {"result", "msg", "openid", "telphone"}, nullptr};
// No device facts and no answer keys, so a success hands back an empty dict.
const acct_action k_telphone_vcode = {"req_telphone_vcode", "REGISTER_BY_REQ_TELPHONE_VCODE_URL", false,
                                         ecp::process_vcode_request, {}, nullptr};
// A capture-less lambda converts to the plain function pointer the entry needs, and it drops the
// subject that process_third_login does not take.
const acct_action k_third_login = {
    "third_login_2", "LOGIN_BY_THIRD_URL", true,
    [](int32_t r, const std::string&, int* c) { ecp::process_third_login(r, c); },
    {"result", "msg", "access_token", "openid", "state"}, nullptr};
const acct_action k_telphone_reset = {"telphone_pwd_reset", "RESET_PASSWORD_BY_TELPHONE_URL", true,
                                         ecp::process_telphone_reset_password, {"result", "msg", "telphone"},
                                         "telphone"};
const acct_action k_email_reset = {"req_send_pwd_reset_email", "RESET_PASSWORD_BY_EMAIL_URL", true,
                                      ecp::process_email_reset_password, {"result", "msg", "email"}, "email"};
const acct_action k_telphone_bind = {"telphone_bind", "BIND_BY_TELPHONE_URL", true, ecp::process_telphone_bind,
                                        {"result", "msg", "telphone"}, "telphone"};
const acct_action k_email_bind = {"email_bind", "BIND_BY_EMAIL_URL", true, ecp::process_email_bind,
                                     {"result", "msg", "email"}, "email"};
// With no mapper, every failure result of auth ends with code -1.
const acct_action k_auth = {"auth", "AUTH_ACCESS_TOKEN_URL", true, nullptr, {"result", "msg", "state"}, nullptr};

}  // namespace

// a is captured by reference in the success builder, so it must outlive the request; the callers
// pass namespace-scope constants. subject is captured by value.
bool data_controller::action(const acct_action& a, ojson fields, const std::string& subject,
                             account_completion completion) {
    mapper map;
    if (a.map) map = [fn = a.map, subject](int32_t r, int* c) { fn(r, subject, c); };
    success_builder ok;
    if (!a.answer_keys.empty())
        ok = [&a, subject](const ojson& answer) {
            ojson d = ojson::object();
            for (const char* k : a.answer_keys) {
                if (a.subject_key && std::strcmp(k, a.subject_key) == 0)
                    d[k] = subject;
                else
                    copy(d, answer, {k});
            }
            return d;
        };
    const char* log_key = a.log_key;
    return send(a.path, log_key, a.with_device_info, std::move(fields),
                [this, log_key, map, ok, completion](const acct_http_response* r) {
                    finish(r, log_key, map, ok, completion);
                });
}

// ------------------------------------------------------------ device login

bool data_controller::login_by_device(account_completion completion) {
    // Returns false without calling the completion when already logged in. Otherwise true means
    // only that the completion was queued.
    if (is_logined()) return false;
    // Every caller joins the one wait for the device id and hears its outcome.
    mdevice_logins.push_back(std::move(completion));
    if (mdevice_id_requesting) return true;
    mdevice_id_requesting = true;
    // The code is ignored here; an empty id is the failure signal.
    get_user_device_id([this](const std::string& device_id, int) { device_id_arrived(device_id); });
    return true;
}

void data_controller::device_id_arrived(const std::string& device_id) {
    // Cleared first so a login_by_device call made from here on starts a fresh fetch rather than
    // joining a finished one.
    mdevice_id_requesting = false;
    acct_log("login user_devide_id:%s", device_id.empty() ? "(none)" : "(present)");
    if (device_id.empty()) {
        // A missing id gives every waiting caller an empty dict and -1.
        complete_device_logins(dict(), -1);
        return;
    }
    std::vector<account_completion> waiting;
    // The waiting list moves into deliver, so callers arriving during devid_login start a new
    // round instead of joining this one.
    waiting.swap(mdevice_logins);
    ojson fields = ojson::object();
    fields["devid"] = device_id;
    const char* log_key = "LOGIN_BY_DEVICE_ID_URL";
    auto deliver = [waiting](const dict& d, int code) {
        for (const account_completion& c : waiting)
            if (c) c(d, code);
    };
    // Only deliver and log_key are captured, so this closure touches no controller state.
    const bool sent = send("devid_login", log_key, true, fields, [deliver, log_key](const acct_http_response* r) {
        int code = -1;
        ojson answer;
        if (!check_http_response(r, log_key, &code, &answer)) {
            ojson d = ojson::object();
            // A transport failure reports e.g. "28 timeout" from its code and text; other failures
            // such as a bad status or parse error report "0 (null)".
            if (r && r->error != ACCT_HTTP_OK)
                d["msg"] = std::to_string(r->transport_code) + " " + r->error_text;
            else
                d["msg"] = "0 (null)";
            deliver(d, code);
            return;
        }
        int32_t value = 0;
        const result_kind kind = read_result(answer, value);
        if (kind == RESULT_SUCCESS) {
            // Success needs both access_token and openid non-null; state is copied if present, and
            // account is always the guest text.
            if (answer.contains("access_token") && answer.contains("openid") && !answer["access_token"].is_null() &&
                !answer["openid"].is_null()) {
                ojson d = ojson::object();
                copy(d, answer, {"access_token", "openid", "state"});
                d["account"] = k_guest_account;
                deliver(d, ACCT_OK);
            } else {
                acct_log("%s access_token:%s, openid:%s", log_key, presence(answer, "access_token"),
                         presence(answer, "openid"));
                deliver(dict(), -1);
            }
            return;
        }
        // An unmapped result keeps the -1 left by the check.
        if (kind == RESULT_MISSING) code = ACCT_BAD_ANSWER;
        else if (kind == RESULT_FAILURE) error_code_process::process_device_login(value, &code);
        deliver(failure_dict(answer), code);
    });
    // When nothing was sent the closure never runs, so the callers hear synchronously from here.
    if (!sent) {
        // Nothing went out: the callers still hear of it.
        deliver(dict(), -1);
    }
}

// Swapped out before calling, so a completion that starts another device login queues into a fresh
// list, not the one being walked.
void data_controller::complete_device_logins(const dict& result, int code) {
    std::vector<account_completion> waiting;
    waiting.swap(mdevice_logins);
    for (const account_completion& c : waiting)
        if (c) c(result, code);
}

// --------------------------------------------------------------- device id

bool data_controller::is_exist_cached_device_id() {
    std::string v;
    return menv.keychain && menv.keychain->load_keychain_value(acctkit_device_id_key, v);
}

bool data_controller::clear_cache_device_id() {
    return menv.keychain && menv.keychain->delete_keychain(acctkit_device_id_key);
}

// A cached id is delivered 100 ms later on the main queue, never synchronously. Otherwise one
// gen_devid request serves every waiting completion.
void data_controller::get_user_device_id(device_id_completion completion) {
    std::string stored;
    if (menv.keychain && menv.keychain->load_keychain_value(acctkit_device_id_key, stored)) {
        // Values are stored with a trailing zero byte, and this strips it: "abc\0" reads back as
        // "abc".
        stored = std::string(stored.c_str());  // up to the first zero byte
    }
    if (!stored.empty()) {
        if (completion && menv.queue) {
            std::weak_ptr<int> alive = malive;
            menv.queue->post_after(100, [alive, completion, stored] {
                if (alive.lock()) completion(stored, 0);
            });
        }
        return;
    }
    // One "gen_devid" at a time; later callers wait for the same answer.
    mdevice_id_completions.push_back(std::move(completion));
    if (mgen_devid_pending) return;
    const char* log_key = "REQUEST_DEVICE_ID_URL";
    mgen_devid_pending = true;
    const bool sent = send("gen_devid", log_key, true, ojson::object(), [this, log_key](const acct_http_response* r) {
        int code = -1;
        ojson answer;
        if (!check_http_response(r, log_key, &code, &answer)) {
            get_device_id_response("", code);
            return;
        }
        int32_t value = 0;
        // Any result other than success, including a missing one, gives an empty id with -1.
        if (read_result(answer, value) != RESULT_SUCCESS) {
            acct_log("%s result != 0, %d", log_key, int(value));
            get_device_id_response("", -1);
            return;
        }
        auto it = answer.find("devid");
        // A numeric or empty devid is refused as well as a missing one.
        if (it == answer.end() || !it->is_string() || it->get<std::string>().empty()) {
            acct_log("%s device_id_result == nil", log_key);
            get_device_id_response("", -1);
            return;
        }
        // Up to a zero byte, as it is read back from the keychain.
        const std::string device_id = std::string(it->get<std::string>().c_str());
        if (menv.keychain) {
            std::string item = device_id;
            // The zero byte matches what the read side strips. A failed save is only logged, and
            // the id is still delivered.
            item.push_back('\0');
            if (!menv.keychain->save_keychain_value(acctkit_device_id_key, item))
                acct_log("%s device id not kept in the keychain", log_key);
        }
        get_device_id_response(device_id, 0);
    });
    // Going through the queue keeps callers hearing after get_user_device_id returns, as on the
    // other paths. configured() needs a queue, so the direct call covers an environment without
    // one.
    if (!sent) {
        // Could not be built: everyone waiting still hears, on the main queue.
        if (menv.queue) {
            std::weak_ptr<int> alive = malive;
            menv.queue->post([this, alive] {
                if (alive.lock()) get_device_id_response("", -1);
            });
        } else {
            get_device_id_response("", -1);
        }
    }
}

void data_controller::get_device_id_response(const std::string& device_id, int code) {
    // Cleared and swapped before the callbacks, so one of them can start a new gen_devid whose
    // waiters land in a fresh list.
    mgen_devid_pending = false;
    std::vector<device_id_completion> waiting;
    waiting.swap(mdevice_id_completions);
    for (const device_id_completion& c : waiting)
        if (c) c(device_id, code);
}

// ------------------------------------------------------------------ actions

bool data_controller::login_by_account(const text& account, const text& pwd, account_completion completion) {
    // No built-in maintenance value: the stored device id is the guest's only
    // credential and is never deleted from a login form.
    bool sent = false;
    // Refused when logged in, when either text is absent (empty is allowed), or while a device
    // login is fetching its id.
    if (!is_logined() && given(account) && given(pwd) && !mdevice_id_requesting)
        sent = action(k_normal_login, fields_of({{"login_identify", &account}, {"login_pwd", &pwd}}), *account,
                      completion);
    // Unlike the other actions, any refusal or unsent request also calls the completion, with an
    // empty dict and -1.
    if (!sent && completion) completion(dict(), -1);
    return sent;
}

bool data_controller::register_by_account(const text& account, const text& pwd, account_completion completion) {
    // Only presence is required, so an empty username or password is sent as "".
    if (!given(account) || !given(pwd)) return false;
    return action(k_username_register, fields_of({{"username", &account}, {"pwd", &pwd}}), *account, completion);
}

bool data_controller::register_by_email(const text& email, const text& pwd, account_completion completion) {
    if (!non_empty(email) || !non_empty(pwd)) return false;
    return action(k_email_register, fields_of({{"email", &email}, {"pwd", &pwd}}), *email, completion);
}

bool data_controller::register_by_telphone(const text& telphone, const text& pwd, const text& vcode,
                                           account_completion completion) {
    // vcode is optional: when absent, fields_of leaves it out of the body.
    if (!non_empty(telphone) || !non_empty(pwd)) return false;
    return action(k_telphone_register, fields_of({{"telphone", &telphone}, {"pwd", &pwd}, {"vcode", &vcode}}),
                  *telphone, completion);
}

bool data_controller::request_telphone_vcode(const text& telphone, account_completion completion) {
    if (!non_empty(telphone)) return false;
    return action(k_telphone_vcode, fields_of({{"telphone", &telphone}}), *telphone, completion);
}

bool data_controller::login_by_third(const nlohmann::ordered_json& verify, int platform_type,
                                     account_completion completion) {
    // A non-object verify becomes empty; app_id and platform_type are set inside the nested copy
    // as well, and send adds app_id at the top level.
    ojson data = verify.is_object() ? verify : ojson::object();
    data["app_id"] = mappid;
    data["platform_type"] = platform_type;
    ojson fields = ojson::object();
    fields["platform_type"] = platform_type;
    fields["verify_json_data"] = data;
    // No subject: the third-login entry has no subject key and its mapper ignores the subject.
    return action(k_third_login, std::move(fields), std::string(), completion);
}

bool data_controller::reset_password_by_telphone(const text& telphone, const text& pwd, const text& vcode,
                                                 account_completion completion) {
    if (!non_empty(telphone) || !non_empty(pwd)) return false;
    return action(k_telphone_reset, fields_of({{"telphone", &telphone}, {"pwd", &pwd}, {"vcode", &vcode}}),
                  *telphone, completion);
}

bool data_controller::reset_password_by_email(const text& email, const text& pwd, account_completion completion) {
    if (!non_empty(email) || !non_empty(pwd)) return false;
    return action(k_email_reset, fields_of({{"email", &email}, {"pwd", &pwd}}), *email, completion);
}

bool data_controller::bind_by_telphone(const text& openid, const text& access_token, const text& telphone,
                                       const text& pwd, const text& vcode, account_completion completion) {
    // openid, access_token and vcode are optional and left out when absent; the password goes out
    // as login_pwd.
    if (!non_empty(telphone) || !non_empty(pwd)) return false;
    return action(k_telphone_bind,
                  fields_of({{"openid", &openid},
                             {"access_token", &access_token},
                             {"telphone", &telphone},
                             {"login_pwd", &pwd},
                             {"vcode", &vcode}}),
                  *telphone, completion);
}

bool data_controller::bind_by_email(const text& openid, const text& access_token, const text& email,
                                    const text& pwd, account_completion completion) {
    if (!non_empty(email) || !non_empty(pwd)) return false;
    return action(k_email_bind,
                  fields_of({{"openid", &openid}, {"access_token", &access_token}, {"email", &email}, {"login_pwd", &pwd}}),
                  *email, completion);
}

bool data_controller::auth_access_token(const text& access_token, const text& openid,
                                        account_completion completion) {
    // Nothing is checked here; absent tokens are simply left out of the body.
    return action(k_auth, fields_of({{"access_token", &access_token}, {"openid", &openid}}), std::string(),
                  completion);
}
