/*
 * Each SDK call is recorded in log and its completion handler is kept; when a poster is set, the
 * offline answer is scheduled through the same test_ methods a test calls by hand. Graph requests
 * queue and are answered oldest first, while the session, a dialog and a permission request each
 * keep a single handler, so a second call replaces the first. A URL whose fragment or query
 * carries an access_token opens the session and reports "open" to the session handler.
 */
#include "shell/zor_social_sdk_standin.h"

#include <map>
#include <utility>

#include "shell/zor_facebook_ios.h"

namespace {

// Comma-joins the read permissions for the log: {"a", "b"} gives "a,b".
std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v) s += (s.empty() ? "" : ",") + x;
    return s;
}

// Joins params as key=value pairs with '&' in the map's key order: {b:2, a:1} gives "a=1&b=2".
std::string joined(const zor_social_sdk::params& p) {
    std::string s;
    for (const auto& kv : p) s += (s.empty() ? "" : "&") + kv.first + "=" + kv.second;
    return s;
}

}  // namespace

bool zor_social_sdk_standin::has_active_session() { return mbsession; }
int zor_social_sdk_standin::session_state() { return mistate; }

bool zor_social_sdk_standin::access_token(std::string* out) {
    if (mtoken.empty()) return false;
    if (out) *out = mtoken;
    return true;
}

void zor_social_sdk_standin::open_active_session(int login_behavior, session_handler done) {
    log.record("open_active_session", {std::to_string(login_behavior)});
    msession_done = std::move(done);
    if (mpost) mpost(0, [this] { test_session_changes(ZOR_SOCIAL_CLOSED_LOGIN_FAILED, "", offline_code, offline_text); });
}

void zor_social_sdk_standin::open_new_session(const std::vector<std::string>& read_permissions, int login_behavior,
                                              session_handler done) {
    log.record("open_new_session", {joined(read_permissions), std::to_string(login_behavior)});
    // A new session replaces any earlier one: state "created" with no token until a login return
    // or a test sets one.
    mbsession = true;
    mistate = ZOR_SOCIAL_CREATED;
    mtoken.clear();
    msession_done = std::move(done);
    if (mpost) mpost(0, [this] { test_session_changes(ZOR_SOCIAL_CLOSED_LOGIN_FAILED, "", offline_code, offline_text); });
}

void zor_social_sdk_standin::close_active_session() {
    log.record("close_active_session");
    // The session stays active (mbsession is unchanged) and no handler is told; only the state and
    // token change.
    mistate = ZOR_SOCIAL_CLOSED;
    mtoken.clear();
}

void zor_social_sdk_standin::graph_request(const std::string& path, graph_handler done) {
    log.record("graph_request", {path});
    mgraph.emplace_back(path, std::move(done));
    // The posted failure answers the oldest waiting request, which is this one only when none was
    // queued before it.
    if (mpost) mpost(0, [this] { test_fail_graph(offline_code, offline_text); });
}

void zor_social_sdk_standin::show_requests_dialog(const std::string& message, const std::string& title,
                                                  const params& p, dialog_handler done) {
    log.record("show_requests_dialog", {message, title, joined(p)});
    // Replaces any earlier dialog's handler (here and in show_feed_dialog), which then never hears
    // an answer.
    mdialog_done = std::move(done);
    if (mpost) mpost(0, [this] { test_fail_dialog(offline_code, offline_text); });
}

void zor_social_sdk_standin::show_feed_dialog(const params& p, dialog_handler done) {
    log.record("show_feed_dialog", {joined(p)});
    mdialog_done = std::move(done);
    if (mpost) mpost(0, [this] { test_fail_dialog(offline_code, offline_text); });
}

bool zor_social_sdk_standin::has_permission(const std::string& name) { return mgranted.count(name) != 0; }

void zor_social_sdk_standin::request_publish_permission(const std::string& name, int audience,
                                                        permission_handler done) {
    log.record("request_publish_permission", {name, std::to_string(audience)});
    // Only one request pends: a later request's name and handler replace these.
    mpending_permission = name;
    mpermission_done = std::move(done);
    if (mpost) mpost(0, [this] { test_finish_permission(false, offline_code, offline_text); });
}

namespace {

// The token a login that went through the browser comes back with: the
// "access_token" value of the URL's fragment (or query); "" when it has none.
std::string returned_login_token(const std::string& url) {
    const size_t at = url.find_first_of("#?");
    if (at == std::string::npos) return "";
    std::map<std::string, std::string> pairs;
    if (!zor_facebook_parse_dialog_url("return?" + url.substr(at + 1), &pairs)) return "";
    auto it = pairs.find("access_token");
    return it == pairs.end() ? std::string() : it->second;
}

}  // namespace

bool zor_social_sdk_standin::handle_open_url(const std::string& url, const std::string& source_application) {
    log.record("handle_open_url", {url, source_application});
    // A login's return (the SDK's own scheme, checked before this is
    // called) opens the session with its token; the session's handler hears it.
    const std::string token = returned_login_token(url);
    if (!token.empty()) {
        mbsession = true;
        test_session_changes(ZOR_SOCIAL_OPEN, token);
        return true;
    }
    // Any other URL is claimed or not as test_handle_urls set it, false until then.
    return mbhandle_urls;
}

void zor_social_sdk_standin::test_set_session(int state, const std::string& token) {
    mbsession = true;
    mistate = state;
    mtoken = token;
}

void zor_social_sdk_standin::test_session_changes(int state, const std::string& token, int error_code,
                                                  const std::string& error_text) {
    mistate = state;
    mtoken = token;
    // The state and token change even when no handler is set yet.
    if (!msession_done) return;
    // The handler stays: a session reports each of its changes.
    session_handler done = msession_done;
    zor_social_error e;
    e.code = error_code;
    e.description = error_text;
    done(state, error_code != 0 ? &e : nullptr);
}

bool zor_social_sdk_standin::test_answer_graph(const nlohmann::json& result) {
    if (mgraph.empty()) return false;
    // Moved out and popped before the call, so a handler that starts another request finds it
    // queued and unanswered.
    graph_handler done = std::move(mgraph.front().second);
    mgraph.pop_front();
    done(nullptr, result);
    return true;
}

bool zor_social_sdk_standin::test_fail_graph(int code, const std::string& description) {
    if (mgraph.empty()) return false;
    graph_handler done = std::move(mgraph.front().second);
    mgraph.pop_front();
    zor_social_error e;
    e.code = code;
    e.description = description;
    done(&e, nlohmann::json());
    return true;
}

bool zor_social_sdk_standin::test_finish_dialog(bool completed, const std::string& result_url) {
    if (!mdialog_done) return false;
    // Cleared before the call, so a handler that opens another dialog keeps that dialog's new
    // handler.
    dialog_handler done = std::move(mdialog_done);
    mdialog_done = nullptr;
    done(nullptr, completed, result_url);
    return true;
}

bool zor_social_sdk_standin::test_fail_dialog(int code, const std::string& description) {
    if (!mdialog_done) return false;
    dialog_handler done = std::move(mdialog_done);
    mdialog_done = nullptr;
    zor_social_error e;
    e.code = code;
    e.description = description;
    done(&e, false, std::string());
    return true;
}

bool zor_social_sdk_standin::test_finish_permission(bool grant, int error_code, const std::string& error_text) {
    if (!mpermission_done) return false;
    permission_handler done = std::move(mpermission_done);
    mpermission_done = nullptr;
    // The granted name is the most recently requested one; a grant and a nonzero error code may be
    // reported together.
    if (grant) mgranted.insert(mpending_permission);
    zor_social_error e;
    e.code = error_code;
    e.description = error_text;
    done(error_code != 0 ? &e : nullptr);
    return true;
}

// Allocated once and never deleted, so tasks posted with its this stay valid until the process
// ends.
zor_social_sdk_standin& zor_social_standin_shared() {
    static zor_social_sdk_standin* s = new zor_social_sdk_standin();
    return *s;
}
