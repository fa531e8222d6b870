// A fake account service for the account tests, on cpp-httplib, listening on
// 127.0.0.1 only. It takes requests the way the real service does: the plain
// JSON header up to the first zero byte (its "app_id" must be ours), then the
// XXTEA block, which it decrypts with its own cipher below (written from the
// published algorithm, independent of the client's) and whose JSON must carry
// the same "app_id". It keeps users, guests, verification codes, tokens and
// bindings, records every request, and can be told per action to answer a
// given status and raw body, or to hold the answer until released (for
// time-outs).
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include "loopback_http.h"

namespace fake_acct {

// The application the account tests run as, and a password as the service
// keeps it (the digest of "123456").
inline constexpr const char* k_app_id = "app-1001";
// Exactly 16 characters, so key_words uses every byte and fills no zeros.
inline constexpr const char* k_app_key = "0123456789abcdef";
inline constexpr const char* k_pwd = "E10ADC3949BA59ABBE56E057F20F883E";

// Corrected Block TEA, decrypting direction, over n little-endian words.
inline void xxtea_decrypt(uint32_t* v, uint32_t n, const uint32_t k[4]) {
    // Undoes the encryption by running the rounds backwards. sum starts at the value the encryptor
    // reached after its last round and falls by delta per round. Each round visits words from last
    // to first, subtracting the same mix the encryptor added. Needs n of at least 2, which
    // decrypt_block ensures; n of 0 would divide by zero.
    const uint32_t delta = 0x9E3779B9u;
    uint32_t rounds = 6 + 52 / n;
    // Unsigned arithmetic wraps modulo 2^32, as in the encrypting direction. For n=2 this is 32
    // times delta, wrapped.
    uint32_t sum = rounds * delta;
    uint32_t y = v[0], z;
    while (rounds-- > 0) {
        const uint32_t e = (sum >> 2) & 3;
        // p-- > 0 visits n-1 down to 0. When p is 0, z wraps round to the last word. y holds the
        // word just restored, matching the y the encryptor used.
        for (uint32_t p = n; p-- > 0;) {
            z = v[p == 0 ? n - 1 : p - 1];
            const uint32_t mx = (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
            y = v[p] -= mx;
        }
        sum -= delta;
    }
}

// The service's view of the application key: its first 16 bytes, zero-filled.
inline void key_words(const std::string& app_key, uint32_t k[4]) {
    // Zero-initialised, so keys shorter than 16 bytes end in zeros and bytes past 16 are never
    // read.
    unsigned char b[16] = {0};
    for (size_t i = 0; i < app_key.size() && i < 16; ++i) b[i] = static_cast<unsigned char>(app_key[i]);
    // Little-endian packing: bytes "ABCD" become 0x44434241.
    for (int i = 0; i < 4; ++i)
        k[i] = uint32_t(b[4 * i]) | uint32_t(b[4 * i + 1]) << 8 | uint32_t(b[4 * i + 2]) << 16 |
               uint32_t(b[4 * i + 3]) << 24;
}

// The plain text of an encrypted block (the JSON followed by its zero padding).
inline std::string decrypt_block(const std::string& block, const std::string& app_key) {
    // Trailing bytes beyond a multiple of 4 are not decrypted and come back as zeros in out.
    // handle only parses blocks whose size is a multiple of 4.
    const size_t n = block.size() / 4;
    // Blocks under 8 bytes, fewer than two words, are returned as they came, since the cipher
    // needs two words.
    if (n <= 1) return block;
    std::vector<uint32_t> w(n);
    for (size_t i = 0; i < n; ++i) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(block.data()) + 4 * i;
        w[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    uint32_t k[4];
    key_words(app_key, k);
    xxtea_decrypt(w.data(), uint32_t(n), k);
    std::string out(block.size(), '\0');
    for (size_t i = 0; i < n; ++i)
        for (int b = 0; b < 4; ++b) out[4 * i + b] = char((w[i] >> (8 * b)) & 0xFF);
    return out;
}

// One record per request received, kept whether or not it parsed, for tests to inspect through
// requests().
struct request {
    std::string action;
    std::string method;
    std::string content_type;
    nlohmann::json header;  // the plain header block
    nlohmann::json body;    // the decrypted request object
    size_t block_size = 0;  // bytes of the encrypted block
    bool valid = false;     // header and body parsed and both app ids ours
};

// A canned answer that replaces act() for one action. It stays in force for every later request of
// that action until a new inject() replaces it.
struct injection {
    int status = 200;
    std::string body;   // the raw answer
    bool hold = false;  // keep the client waiting until let_go()
};

class service {
public:
    // The route captures the path segment after /acct/ as the action, limited to lowercase
    // letters, digits and underscores. The server then runs on its own thread and the chosen port
    // is kept for base_url().
    service(std::string app_id, std::string app_key) : mapp_id(std::move(app_id)), mapp_key(std::move(app_key)) {
        mserver.Post(R"(/acct/([a-z_0-9]+))", [this](const httplib::Request& rq, httplib::Response& rs) {
            handle(rq, rs);
        });
        mport = vtest::start_loopback_http(mserver, mthread);
    }
    // let_go() comes first so a handler parked on a held injection wakes before the server is
    // stopped, instead of sitting out its 120-second limit.
    ~service() {
        let_go();
        vtest::stop_loopback_http(mserver, mthread);
    }

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(mport) + "/acct/"; }
    int port() const { return mport; }

    // Returns a copy taken under the lock, so tests can read it while handler threads are still
    // appending.
    std::vector<request> requests() {
        std::lock_guard<std::mutex> lock(mmutex);
        return mrequests;
    }
    // Action names in arrival order, built from one locked copy.
    std::vector<std::string> actions() {
        std::vector<std::string> out;
        for (const request& r : requests()) out.push_back(r.action);
        return out;
    }
    void inject(const std::string& action, injection i) {
        std::lock_guard<std::mutex> lock(mmutex);
        minjections[action] = std::move(i);
    }
    // mreleased is never reset. After one let_go(), later held injections do not wait at all.
    void let_go() {
        std::lock_guard<std::mutex> lock(mmutex);
        mreleased = true;
        mcv.notify_all();
    }
    // State the tests set up or read.
    void add_user(const std::string& name, const std::string& pwd) {
        std::lock_guard<std::mutex> lock(mmutex);
        musers[name] = pwd;
    }
    std::string user_password(const std::string& name) {
        std::lock_guard<std::mutex> lock(mmutex);
        // Uses count() first so an unknown name reads as "" without adding an entry.
        return musers.count(name) ? musers[name] : "";
    }
    void set_vcode(const std::string& phone, const std::string& code) {
        std::lock_guard<std::mutex> lock(mmutex);
        mvcodes[phone] = code;
    }
    // Mints the token the same way login_answer does. A test can then call bind or auth for an
    // openid without logging in first.
    std::string token_for(const std::string& openid) {
        std::lock_guard<std::mutex> lock(mmutex);
        const std::string t = "tok-" + openid;
        mtokens[t] = openid;
        return t;
    }
    std::string phone_of(const std::string& openid) {
        std::lock_guard<std::mutex> lock(mmutex);
        // operator[] gives "" for an unknown openid and leaves an empty entry. The bind code
        // treats an empty entry as unbound.
        return mphone_of[openid];
    }
    std::set<std::string> guests() {
        std::lock_guard<std::mutex> lock(mmutex);
        return mguests;
    }

private:
    typedef nlohmann::json json;

    // Sets result 0 and keeps any msg the caller already put in extra.
    static json ok(json extra = json::object()) {
        extra["result"] = 0;
        if (!extra.contains("msg")) extra["msg"] = "ok";
        return extra;
    }
    static json fail(int result, const char* msg) { return json{{"result", result}, {"msg", msg}}; }

    // A missing key or a non-string value both read as "", so a number where text is expected
    // fails like an absent field.
    static std::string s(const json& body, const char* key) {
        auto it = body.find(key);
        return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
    }

    // Writes mtokens, so it must run with mmutex held, as act() does. The state values are 1 for
    // guest, 2 for user and 4 for third-party logins.
    json login_answer(const std::string& openid, int state) {
        const std::string t = "tok-" + openid;
        mtokens[t] = openid;
        return ok(json{{"access_token", t}, {"openid", openid}, {"state", state}});
    }

    // The request body is the plain JSON header, one zero byte, then the encrypted block. Without
    // a zero byte the request is recorded with no header or body and stays invalid.
    void handle(const httplib::Request& rq, httplib::Response& rs) {
        request rec;
        rec.action = rq.matches[1];
        rec.method = rq.method;
        rec.content_type = rq.get_header_value("Content-Type");
        const size_t zero = rq.body.find('\0');
        if (zero != std::string::npos) {
            // Parsing with exceptions off gives a discarded value on bad JSON. That value is not
            // an object, so valid stays false.
            rec.header = json::parse(rq.body.substr(0, zero), nullptr, false);
            const std::string block = rq.body.substr(zero + 1);
            rec.block_size = block.size();
            std::string plain = decrypt_block(block, mapp_key);
            // A block whose size is not a multiple of 4 never gets a body, so the request is
            // invalid.
            if (block.size() % 4 == 0) {
                const size_t end = plain.find('\0');
                // Only padding may follow the JSON text: 0 to 3 zero bytes.
                if (end == std::string::npos || plain.size() - end <= 3) {
                    if (end != std::string::npos) plain.resize(end);
                    // Worked: a 7-byte JSON text padded to 8 bytes has its zero at 7, leaving 1
                    // byte, which is accepted. If the JSON fills the block exactly there is no
                    // zero and the whole text is parsed.
                    rec.body = json::parse(plain, nullptr, false);
                }
            }
            // "version" must be present in the header, but its value is not checked.
            rec.valid = rec.header.is_object() && rec.body.is_object() && s(rec.header, "app_id") == mapp_id &&
                        rec.header.contains("version") && s(rec.body, "app_id") == mapp_id;
        }
        injection inj;
        bool injected = false;
        {
            // The request is recorded before the injection lookup, so malformed and injected
            // requests also appear in requests().
            std::unique_lock<std::mutex> lock(mmutex);
            mrequests.push_back(rec);
            auto it = minjections.find(rec.action);
            if (it != minjections.end()) {
                inj = it->second;
                injected = true;
            }
            // wait_for releases mmutex while parked, so other handlers and let_go() can proceed.
            // After 120 seconds the canned answer goes out anyway.
            if (injected && inj.hold)
                mcv.wait_for(lock, std::chrono::seconds(120), [this] { return mreleased; });
        }
        // Injected answers skip validation, so a test gets its status and raw body even for a
        // request that failed to parse.
        if (injected) {
            rs.status = inj.status;
            rs.set_content(inj.body, "application/json");
            return;
        }
        // An invalid request gets status 400 with an empty body and never reaches act().
        if (!rec.valid) {
            rs.status = 400;
            return;
        }
        json answer;
        {
            std::lock_guard<std::mutex> lock(mmutex);
            // act() reads and changes the shared maps, so it runs under the same mutex as the
            // test-facing accessors.
            answer = act(rec.action, rec.body);
        }
        rs.set_content(answer.dump(), "application/json");
    }

    // Dispatches on the action name. Each branch checks its failures in a fixed order and returns
    // the first one that applies. Unknown actions answer result 99999.
    json act(const std::string& action, const json& b) {
        if (action == "gen_devid") {
            // Pre-increment makes the ids dev-1, dev-2, and so on.
            const std::string id = "dev-" + std::to_string(++mcounter);
            mguests.insert(id);
            return ok(json{{"devid", id}});
        }
        if (action == "devid_login") {
            const std::string id = s(b, "devid");
            if (!mguests.count(id)) return fail(60001, "unknown device");
            return login_answer("guest-" + id, 1);
        }
        if (action == "normal_login") {
            const std::string who = s(b, "login_identify");
            // An unknown name and a wrong password both answer 60102.
            if (!musers.count(who) || musers[who] != s(b, "login_pwd")) return fail(60102, "wrong password");
            return login_answer("user-" + who, 2);
        }
        if (action == "username_register" || action == "email_register") {
            const bool by_email = action == "email_register";
            const std::string who = s(b, by_email ? "email" : "username");
            // An empty name is tested before a taken one, so an empty name never reaches the
            // in-use check.
            if (who.empty()) return fail(by_email ? 60402 : 60302, "malformed");
            if (musers.count(who)) return fail(by_email ? 60403 : 60303, "in use");
            musers[who] = s(b, "pwd");
            if (by_email) return ok(json{{"email", who}});
            return ok(json{{"username", who}, {"openid", "user-" + who}});
        }
        if (action == "req_telphone_vcode") {
            const std::string phone = s(b, "telphone");
            // Only the length is checked: any 11 characters pass.
            if (phone.size() != 11) return fail(60902, "malformed");
            // A stored code, including one from set_vcode, makes every later request for that
            // phone fail with 60903. Codes are never removed, even after use.
            if (mvcodes.count(phone)) return fail(60903, "too fast");
            mvcodes[phone] = "246810";
            return ok();
        }
        if (action == "telphone_register") {
            const std::string phone = s(b, "telphone");
            // The order is: no code stored (60504), then wrong code (60505), then phone already
            // registered (60503).
            if (!mvcodes.count(phone)) return fail(60504, "expired");
            if (mvcodes[phone] != s(b, "vcode")) return fail(60505, "wrong code");
            if (musers.count(phone)) return fail(60503, "in use");
            musers[phone] = s(b, "pwd");
            mphone_of["user-" + phone] = phone;
            return ok(json{{"openid", "user-" + phone}, {"telphone", phone}});
        }
        if (action == "third_login_2") {
            // The defaults differ (-1 and -2), so a platform_type missing from both places still
            // counts as a mismatch and is refused.
            const json v = b.value("verify_json_data", json::object());
            if (!v.is_object() || s(v, "token") != "good" || v.value("platform_type", -1) != b.value("platform_type", -2))
                return fail(60205, "refused");
            return login_answer("third-" + s(v, "uid"), 4);
        }
        if (action == "telphone_pwd_reset") {
            const std::string phone = s(b, "telphone");
            // The account must exist (61705) before the code is checked for presence (61703) and
            // then for a match (61704).
            if (!musers.count(phone)) return fail(61705, "not linked");
            if (!mvcodes.count(phone)) return fail(61703, "expired");
            if (mvcodes[phone] != s(b, "vcode")) return fail(61704, "wrong code");
            musers[phone] = s(b, "pwd");
            return ok(json{{"msg", "reset"}});
        }
        if (action == "req_send_pwd_reset_email") {
            const std::string email = s(b, "email");
            if (!musers.count(email)) return fail(61803, "not linked");
            return ok(json{{"msg", "mail sent"}});
        }
        if (action == "telphone_bind" || action == "email_bind") {
            const bool phone_bind = action == "telphone_bind";
            const std::string openid = s(b, "openid");
            // The token must be known and must belong to the openid in the same request.
            if (!mtokens.count(s(b, "access_token")) || mtokens[s(b, "access_token")] != openid)
                return fail(60001, "bad token");
            const std::string target = s(b, phone_bind ? "telphone" : "email");
            std::map<std::string, std::string>& bound = phone_bind ? mphone_of : memail_of;
            // operator[] adds an empty entry for a new openid. Asking for the same target again
            // answers 60807 or 60707. Asking for a different target while already bound answers
            // 60811 or 60708.
            if (bound[openid] == target) return fail(phone_bind ? 60807 : 60707, "already bound here");
            if (!bound[openid].empty()) return fail(phone_bind ? 60811 : 60708, "bound to another");
            // Only phone binding rejects a target already bound to another openid. For an email
            // the loop never returns.
            for (const auto& kv : bound)
                if (kv.second == target && phone_bind) return fail(60808, "bound elsewhere");
            // Only phone binding needs a verification code, and it must match the one stored for
            // the target phone.
            if (phone_bind && (!mvcodes.count(target) || mvcodes[target] != s(b, "vcode")))
                return fail(60802, "wrong code");
            bound[openid] = target;
            return ok();
        }
        // Answers state 3 when the token belongs to the given openid.
        if (action == "auth") {
            const std::string t = s(b, "access_token");
            if (!mtokens.count(t) || mtokens[t] != s(b, "openid")) return fail(60001, "bad token");
            return ok(json{{"state", 3}});
        }
        return fail(99999, "unknown action");
    }

    std::string mapp_id, mapp_key;
    httplib::Server mserver;
    std::thread mthread;
    int mport = 0;
    std::mutex mmutex;
    std::condition_variable mcv;
    // Set once by let_go() and never cleared. It is the condition the held handlers wait on.
    bool mreleased = false;
    std::vector<request> mrequests;
    std::map<std::string, injection> minjections;
    // musers maps name to password, mvcodes maps phone to code, mtokens maps token to openid, and
    // mphone_of and memail_of map openid to its bound phone or email. All are guarded by mmutex.
    std::map<std::string, std::string> musers, mvcodes, mtokens, mphone_of, memail_of;
    std::set<std::string> mguests;
    int mcounter = 0;
};

}  // namespace fake_acct
