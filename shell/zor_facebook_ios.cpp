/*
 * Wraps a social SDK for the engine. FBSDKIntegration turns the SDK's session states, graph
 * answers and dialog outcomes into calls on one observer. A file-wide facade of zor_facebook_
 * functions holds a single integration between configure and close. Every asynchronous handler
 * captures a weak pointer to a flag that the destructor clears, so an answer that arrives after
 * the integration is gone is dropped. The calls that go through ready() answer -1 (open_url
 * answers 0) until initialize has succeeded. URL parsing and scheme checks are free functions that
 * refuse control bytes, non-ASCII bytes and over-long input.
 */
#include "shell/zor_facebook_ios.h"

#include <cstdio>
#include <utility>
#include <vector>

using json = nlohmann::json;

namespace {

// Passed unchanged to the SDK's session-open and permission calls.
const int k_login_behavior = 1;
const int k_publish_audience = 20;
// These are the graph paths for request_profile and request_friends. Of the profile fields asked
// for, only id, the names, gender and picture are read from the answer.
const char k_profile_path[] = "me?fields=id,first_name,last_name,name,gender,link,installed,picture.type(normal)";
const char k_friends_path[] = "me/friends?fields=id,name,picture";
// This text goes to the observer with code -1 when a dialog ends without a completed request.
const char k_user_cancel[] = "user cancel";

// Null data or a non-positive length gives an empty string.
std::string text_of(const zorcstringref& s) {
    return s.get_data() && s.get_length() > 0 ? std::string(s.get_data(), size_t(s.get_length())) : std::string();
}

zorcstring zs(const std::string& s) { return zorcstring(s.data(), int(s.size())); }

// A field of the answer as text: strings as they are, whole numbers (ids)
// written out; anything else, or no field, is missing (null).
zorcstring field_text(const json& o, const char* key) {
    if (!o.is_object()) return zorcstring();
    auto it = o.find(key);
    if (it == o.end()) return zorcstring();
    if (it->is_string()) return zs(it->get_ref<const std::string&>());
    if (it->is_number_integer()) return zs(std::to_string(it->get<long long>()));
    if (it->is_number_unsigned()) return zs(std::to_string(it->get<unsigned long long>()));
    return zorcstring();
}

// The truth of a value as the SDK's number and text values give it.
bool truth_of(const json& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        size_t i = s.find_first_not_of(" \t");
        if (i == std::string::npos) return false;
        char c = s[i];
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    return false;
}

// "picture"/"data" of an answer object, or null.
const json* picture_data(const json& o) {
    if (!o.is_object()) return nullptr;
    auto p = o.find("picture");
    if (p == o.end() || !p->is_object()) return nullptr;
    auto d = p->find("data");
    if (d == p->end() || !d->is_object()) return nullptr;
    return &*d;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool is_utf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = s[i];
        int n;
        unsigned cp;
        if (c < 0x80) { ++i; continue; }
        if (c >= 0xC2 && c <= 0xDF) { n = 1; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { n = 2; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { n = 3; cp = c & 0x07; }
        else return false;
        // i+n is the index of the last continuation byte, so a sequence that would run past the
        // end is refused.
        if (i + size_t(n) >= s.size()) return false;
        for (int k = 1; k <= n; ++k) {
            unsigned char d = s[i + k];
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Three-byte forms below U+0800 and four-byte forms below U+10000 are overlong: E0 80 80
        // decodes to 0 and is refused. Surrogates and values above U+10FFFF fail too.
        if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += size_t(n) + 1;
    }
    return true;
}

// Each %XX becomes one byte, and '+' is kept as it is. A '%' without two hex digits after it, an
// escape that gives a NUL byte, or a result that is not UTF-8 fails the whole value.
bool unescape(const std::string& in, std::string* out) {
    out->clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out->push_back(in[i]);
            continue;
        }
        // The second hex digit must lie inside the string, so "a%4" fails.
        if (i + 2 >= in.size()) return false;
        int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
        if (hi < 0 || lo < 0) return false;
        const char c = char(hi * 16 + lo);
        if (c == 0) return false;
        out->push_back(c);
        i += 2;
    }
    return is_utf8(*out);
}

// Refuses space, control bytes, DEL, every non-ASCII byte and anything longer than
// ZOR_FACEBOOK_URL_MAX, so the parsers below see only printable ASCII.
bool plain_url_bytes(const std::string& url) {
    if (url.size() > ZOR_FACEBOOK_URL_MAX) return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c >= 0x7f) return false;
    return true;
}

}  // namespace

// Maps the SDK's state constants to the fixed numbers 0 to 6 that the observer sees; an unknown
// state gives -1.
int zor_facebook_status_number(int sdk_state) {
    switch (sdk_state) {
    case ZOR_SOCIAL_CREATED: return 0;
    case ZOR_SOCIAL_CREATED_TOKEN_LOADED: return 1;
    case ZOR_SOCIAL_CREATED_OPENING: return 2;
    case ZOR_SOCIAL_OPEN: return 3;
    case ZOR_SOCIAL_OPEN_TOKEN_EXTENDED: return 4;
    case ZOR_SOCIAL_CLOSED_LOGIN_FAILED: return 5;
    case ZOR_SOCIAL_CLOSED: return 6;
    default: return -1;
    }
}

bool zor_facebook_parse_dialog_url(const std::string& url, std::map<std::string, std::string>* pairs) {
    std::map<std::string, std::string> out;
    if (pairs) pairs->clear();
    if (!plain_url_bytes(url)) return false;
    size_t q = url.find('?');
    if (q == std::string::npos) {
        if (pairs) pairs->swap(out);
        return true;
    }
    const size_t end = url.find('#', q);
    const std::string query = url.substr(q + 1, end == std::string::npos ? std::string::npos : end - q - 1);
    int count = 0;
    size_t start = 0;
    // The loop runs while start <= size so that the last segment is visited; after it start is
    // size+1 and the loop ends.
    while (start <= query.size()) {
        size_t amp = query.find('&', start);
        if (amp == std::string::npos) amp = query.size();
        const std::string pair = query.substr(start, amp - start);
        start = amp + 1;
        if (pair.empty()) continue;
        if (++count > ZOR_FACEBOOK_QUERY_PAIRS_MAX) return false;
        const size_t eq = pair.find('=');
        if (eq == std::string::npos) continue;
        std::string value;
        if (!unescape(pair.substr(eq + 1), &value)) return false;
        out[pair.substr(0, eq)] = value;
    }
    if (pairs) pairs->swap(out);
    return true;
}

// The scheme must be "fb" plus the app id, compared ignoring ASCII case, followed by ':'. With app
// id 123, "FB123:x" matches but "fb1234:x" does not, and an empty app id never matches.
bool zor_facebook_url_scheme_ok(const std::string& url, const std::string& app_id) {
    if (app_id.empty() || !plain_url_bytes(url)) return false;
    const std::string scheme = "fb" + app_id;
    if (url.size() <= scheme.size() || url[scheme.size()] != ':') return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
        char a = url[i], b = scheme[i];
        if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// ---------------------------------------------------------------- the wrapper

FBSDKIntegration::FBSDKIntegration(zor_social_sdk* sdk, const std::string& app_id, zor_main_queue_post post)
    : mpsdk(sdk), mapp_id(app_id), mpost(std::move(post)), malive(std::make_shared<bool>(true)) {}

// Handlers still held by the SDK find the flag false, or fail to lock it once it is freed, and
// return without touching this object.
FBSDKIntegration::~FBSDKIntegration() { *malive = false; }

// A session counts as open only when it is active and in one of the two open states.
bool FBSDKIntegration::session_open() {
    if (!mpsdk->has_active_session()) return false;
    const int s = mpsdk->session_state();
    return s == ZOR_SOCIAL_OPEN || s == ZOR_SOCIAL_OPEN_TOKEN_EXTENDED;
}

// The token goes to the observer only when the SDK has one; otherwise the observer gets null.
void FBSDKIntegration::report_status(int sdk_state) {
    if (!mpobserver) return;
    std::string token;
    zorcstring t;
    const bool has = mpsdk->access_token(&token);
    if (has) t = zs(token);
    mpobserver->on_status(zor_facebook_status_number(sdk_state), has ? &t : nullptr);
}

// The handler may outlive this object; it reports only while the weak flag can be locked and is
// still set.
zor_social_sdk::session_handler FBSDKIntegration::status_reporter() {
    std::weak_ptr<bool> alive = malive;
    return [this, alive](int state, const zor_social_error*) {
        if (auto a = alive.lock())
            if (*a) report_status(state);
    };
}

// Fails with -1 when the SDK has no active session; the app id argument is not used. An open
// session is reported through the posted task (passed 100), not during this call, and only if a
// post function was given. A session with a loaded token is opened through status_reporter, and in
// other states nothing is reported until login.
int FBSDKIntegration::initialize(IFacebookIntegrationCallback* observer, const zorcstringref&) {
    if (!mpsdk->has_active_session()) return -1;
    mpobserver = observer;
    const int state = mpsdk->session_state();
    if (state == ZOR_SOCIAL_OPEN || state == ZOR_SOCIAL_OPEN_TOKEN_EXTENDED) {
        std::weak_ptr<bool> alive = malive;
        if (mpost)
            mpost(100, [this, alive] {
                if (auto a = alive.lock())
                    if (*a && mpsdk->has_active_session()) report_status(mpsdk->session_state());
            });
    } else if (state == ZOR_SOCIAL_CREATED_TOKEN_LOADED) {
        mpsdk->open_active_session(k_login_behavior, status_reporter());
    }
    return 0;
}

int FBSDKIntegration::status() {
    return mpsdk->has_active_session() ? zor_facebook_status_number(mpsdk->session_state()) : -1;
}

bool FBSDKIntegration::access_token(zorcstring* out) {
    std::string token;
    if (!mpsdk->has_active_session() || !mpsdk->access_token(&token)) {
        if (out) *out = zorcstring();
        return false;
    }
    if (out) *out = zs(token);
    return true;
}

// Returns -2 when a session is already open. Otherwise it asks for a new session with
// public_profile and user_friends, whose states arrive through status_reporter.
int FBSDKIntegration::login() {
    if (session_open()) return -2;
    mpsdk->open_new_session({"public_profile", "user_friends"}, k_login_behavior, status_reporter());
    return 0;
}

int FBSDKIntegration::logout() {
    if (!session_open()) return -1;
    mpsdk->close_active_session();
    return 0;
}

// Returns 1 once the request is sent and 0 with no open session; the answer arrives at on_profile.
int FBSDKIntegration::request_profile() {
    if (!session_open()) return 0;
    std::weak_ptr<bool> alive = malive;
    mpsdk->graph_request(k_profile_path, [this, alive](const zor_social_error* error, const json& result) {
        auto a = alive.lock();
        if (!a || !*a || !mpobserver) return;
        if (error) {
            mpobserver->on_profile(error->code, nullptr);
            return;
        }
        // The record is reused: nothing of the previous answer may remain.
        mprofile.clear();
        const json* pic = picture_data(result);
        // An answer without picture/data counts as no profile: code 0 with null, not an error.
        if (!pic) {
            mpobserver->on_profile(0, nullptr);
            return;
        }
        mprofile.fid = field_text(result, "id");
        mprofile.name = field_text(result, "name");
        mprofile.first_name = field_text(result, "first_name");
        mprofile.last_name = field_text(result, "last_name");
        mprofile.gender = field_text(result, "gender");
        mprofile.pic_url = field_text(*pic, "url");
        auto sil = pic->find("is_silhouette");
        // default_pic is true only when is_silhouette exists and truth_of accepts it.
        mprofile.default_pic = sil != pic->end() && truth_of(*sil);
        mprofile.link = zorcstring("");  // never filled from the answer
        mpobserver->on_profile(0, &mprofile);
    });
    return 1;
}

// Entries that lack picture/data are skipped without failing the list. mfriend is cleared before
// each entry so that no field carries over, and the list gets it appended each time.
int FBSDKIntegration::request_friends() {
    if (!session_open()) return 0;
    std::weak_ptr<bool> alive = malive;
    mpsdk->graph_request(k_friends_path, [this, alive](const zor_social_error* error, const json& result) {
        auto a = alive.lock();
        if (!a || !*a || !mpobserver) return;
        if (error) {
            mpobserver->on_friends(error->code, nullptr);
            return;
        }
        // Apart from an SDK error, which passes its code, a missing or non-array data gives
        // on_friends(0, null).
        auto data = result.is_object() ? result.find("data") : result.end();
        if (!result.is_object() || data == result.end() || !data->is_array()) {
            mpobserver->on_friends(0, nullptr);
            return;
        }
        zor_array<zor_facebook_friend_info> list;
        for (const json& entry : *data) {
            const json* pic = picture_data(entry);
            if (!pic) continue;
            mfriend.clear();
            mfriend.fid = field_text(entry, "id");
            mfriend.name = field_text(entry, "name");
            mfriend.pic_url = field_text(*pic, "url");
            auto sil = pic->find("is_silhouette");
            mfriend.default_pic = sil != pic->end() && truth_of(*sil);
            list.append(mfriend);
        }
        mpobserver->on_friends(0, &list);
    });
    return 1;
}

void FBSDKIntegration::report_dialog(dialog_kind kind, int code, const zorcstringref& text) {
    if (!mpobserver) return;
    switch (kind) {
    case DIALOG_INVITE: mpobserver->on_invite(code, text); break;
    case DIALOG_SEND: mpobserver->on_send(code, text); break;
    case DIALOG_PUBLISH: mpobserver->on_publish(code, text); break;
    }
}

zor_social_sdk::dialog_handler FBSDKIntegration::dialog_reporter(dialog_kind kind) {
    std::weak_ptr<bool> alive = malive;
    return [this, alive, kind](const zor_social_error* error, bool completed, const std::string& url) {
        auto a = alive.lock();
        if (!a || !*a) return;
        if (error) {
            zorcstring d = zs(error->description);
            report_dialog(kind, error->code, d);
            return;
        }
        std::map<std::string, std::string> pairs;
        // A result URL that does not parse is no completed request.
        if (completed && zor_facebook_parse_dialog_url(url, &pairs) && pairs.count("request"))
            report_dialog(kind, 0, zorcstringref("", 0));
        else
            report_dialog(kind, -1, k_user_cancel);
    };
}

// Shows a requests dialog filtered to app_non_users and returns 1; neither invite nor send checks
// the session first.
int FBSDKIntegration::invite(const zorcstringref& title, const zorcstringref& message) {
    zor_social_sdk::params p;
    p["appid"] = mapp_id;
    p["filters"] = "app_non_users";
    mpsdk->show_requests_dialog(text_of(message), text_of(title), p, dialog_reporter(DIALOG_INVITE));
    return 1;
}

// Targets the one given friend id and returns 0 whatever the dialog does; the outcome arrives at
// on_send.
int FBSDKIntegration::send(const zorcstringref& friend_id, const zorcstringref& title, const zorcstringref& message) {
    zor_social_sdk::params p;
    p["to"] = text_of(friend_id);
    mpsdk->show_requests_dialog(text_of(message), text_of(title), p, dialog_reporter(DIALOG_SEND));
    return 0;
}

int FBSDKIntegration::publish(const zorcstringref& name, const zorcstringref& caption,
                              const zorcstringref& description, const zorcstringref& link,
                              const zorcstringref& picture) {
    // Each of the five fields goes to the feed dialog as text, empty when the argument has no
    // data.
    zor_social_sdk::params p;
    p["name"] = text_of(name);
    p["caption"] = text_of(caption);
    p["description"] = text_of(description);
    p["link"] = text_of(link);
    p["picture"] = text_of(picture);
    mpsdk->show_feed_dialog(p, dialog_reporter(DIALOG_PUBLISH));
    return 0;
}

// Returns -1 with no open session or when the permission is already held. The outcome goes to
// on_permission: the SDK's error, 0 with the name when granted, or -3 with a message when the
// request ended without the permission.
int FBSDKIntegration::request_permission(const zorcstringref& name) {
    const std::string perm = text_of(name);
    if (!session_open() || mpsdk->has_permission(perm)) return -1;
    std::weak_ptr<bool> alive = malive;
    mpsdk->request_publish_permission(perm, k_publish_audience, [this, alive, perm](const zor_social_error* error) {
        auto a = alive.lock();
        if (!a || !*a || !mpobserver) return;
        if (error) {
            zorcstring d = zs(error->description);
            mpobserver->on_permission(error->code, d);
        } else if (mpsdk->has_permission(perm)) {
            zorcstring n = zs(perm);
            mpobserver->on_permission(0, n);
        } else {
            zorcstring m = zs("request permission " + perm + " fail!");
            mpobserver->on_permission(-3, m);
        }
    });
    return 0;
}

bool FBSDKIntegration::has_publish_permission() { return session_open() && mpsdk->has_permission("publish_actions"); }

// Only the URLs of the application's own scheme reach the SDK.
bool FBSDKIntegration::open_url(const zorcstringref& url, const zorcstringref& source) {
    const std::string u = text_of(url);
    if (!zor_facebook_url_scheme_ok(u, mapp_id)) return false;
    return mpsdk->handle_open_url(u, text_of(source));
}

// ---------------------------------------------------------------- the facade

namespace {

// The facade's single instance. configure replaces the SDK, app id and post and drops any
// integration, so initialize must run again after it.
struct facade_state {
    zor_social_sdk* sdk = nullptr;
    std::string app_id;
    zor_main_queue_post post;
    std::unique_ptr<FBSDKIntegration> integration;
    bool initialized = false;
};
facade_state g_facade;

// Null until initialize has succeeded, which makes every facade call below fall back to its
// failure value.
FBSDKIntegration* ready() { return g_facade.initialized ? g_facade.integration.get() : nullptr; }

}  // namespace

void zor_facebook_configure(zor_social_sdk* sdk, const std::string& app_id, zor_main_queue_post post) {
    g_facade.integration.reset();
    g_facade.initialized = false;
    g_facade.sdk = sdk;
    g_facade.app_id = app_id;
    g_facade.post = std::move(post);
}

// Resets every field and destroys the integration, so its pending handlers become no-ops.
void zor_facebook_close() { g_facade = {}; }

// The app id argument must be non-empty, but only the configured app id reaches the integration.
// An already initialized facade answers 1, and a failed initialize keeps the integration for the
// next try.
int zor_facebook_initialize(const zorcstringref& app_id, IFacebookIntegrationCallback* observer) {
    if (app_id.get_data() == nullptr || app_id.get_length() <= 0 || !observer || !g_facade.sdk) return -1;
    if (g_facade.initialized) return 1;
    if (!g_facade.integration)
        g_facade.integration.reset(new FBSDKIntegration(g_facade.sdk, g_facade.app_id, g_facade.post));
    const int r = g_facade.integration->initialize(observer, app_id);
    if (r == 0) g_facade.initialized = true;
    return r;
}

bool zor_facebook_is_initialized() { return g_facade.initialized; }

int zor_facebook_status() {
    FBSDKIntegration* f = ready();
    return f ? f->status() : -1;
}

// Returns 0 once initialized even when there is no token; out is then cleared.
int zor_facebook_access_token(zorcstring* out) {
    FBSDKIntegration* f = ready();
    if (!f) return -1;
    f->access_token(out);
    return 0;
}

// Each call answers -1 when not initialized and otherwise passes on the integration's own code.
int zor_facebook_login() { return ready() ? ready()->login() : -1; }
int zor_facebook_logout() { return ready() ? ready()->logout() : -1; }
int zor_facebook_request_profile() { return ready() ? ready()->request_profile() : -1; }
int zor_facebook_request_friends() { return ready() ? ready()->request_friends() : -1; }

int zor_facebook_invite(const zorcstringref& title, const zorcstringref& message) {
    return ready() ? ready()->invite(title, message) : -1;
}

int zor_facebook_send(const zorcstringref& friend_id, const zorcstringref& title, const zorcstringref& message) {
    return ready() ? ready()->send(friend_id, title, message) : -1;
}

int zor_facebook_publish(const zorcstringref& name, const zorcstringref& caption, const zorcstringref& description,
                         const zorcstringref& link, const zorcstringref& picture) {
    return ready() ? ready()->publish(name, caption, description, link, picture) : -1;
}

int zor_facebook_request_permission(const zorcstringref& name) {
    return ready() ? ready()->request_permission(name) : -1;
}

// Returns 1 only when the facade is initialized, the URL has the app's scheme and the SDK handled
// it; otherwise it returns 0.
int zor_facebook_open_url(const zorcstringref& url, const zorcstringref& source) {
    FBSDKIntegration* f = ready();
    return f && f->open_url(url, source) ? 1 : 0;
}
