// The recording stand-in of the social network's SDK. It starts with an
// active session that holds no token (state "created"); without network a
// login ends in "closed, login failed", a graph request, a dialog or a
// permission request fails, and the only URL handled is a login's return
// (an "access_token" in its fragment or query), which opens the session. Nothing leaves the
// process. Tests keep the answers back (no poster) and play them with the
// test_ methods.
#pragma once

#include <deque>
#include <set>
#include <string>

#include "shell/zor_sdk_standin.h"
#include "shell/zor_social_sdk.h"

class zor_social_sdk_standin : public zor_social_sdk {
public:
    // The error of every answer given without network.
    static const int offline_code = -1009;
    static constexpr const char* offline_text = "The Internet connection appears to be offline.";

    bool has_active_session() override;
    int session_state() override;
    bool access_token(std::string* out) override;
    void open_active_session(int login_behavior, session_handler done) override;
    void open_new_session(const std::vector<std::string>& read_permissions, int login_behavior,
                          session_handler done) override;
    void close_active_session() override;
    void graph_request(const std::string& path, graph_handler done) override;
    void show_requests_dialog(const std::string& message, const std::string& title, const params& p,
                              dialog_handler done) override;
    void show_feed_dialog(const params& p, dialog_handler done) override;
    bool has_permission(const std::string& name) override;
    void request_publish_permission(const std::string& name, int audience, permission_handler done) override;
    bool handle_open_url(const std::string& url, const std::string& source_application) override;

    // With a poster every request is answered later as without network;
    // without one (the tests) answers wait for the test_ calls.
    void set_offline_answers(zor_main_queue_post post) { mpost = std::move(post); }

    // Scripting the SDK.
    void test_set_active_session(bool exists) { mbsession = exists; }
    // Sets the active session's state and token ("" for none) without a report.
    void test_set_session(int state, const std::string& token);
    // The session being opened moves to `state` (token "" for none) and its
    // handler is told; an error code other than 0 reports a failure.
    void test_session_changes(int state, const std::string& token, int error_code = 0,
                              const std::string& error_text = "");
    // Answers the oldest pending graph request; false when none waits.
    bool test_answer_graph(const nlohmann::json& result);
    bool test_fail_graph(int code, const std::string& description);
    int pending_graph_requests() const { return int(mgraph.size()); }
    // Closes the open dialog; false when none is open.
    bool test_finish_dialog(bool completed, const std::string& result_url);
    bool test_fail_dialog(int code, const std::string& description);
    void test_grant(const std::string& permission) { mgranted.insert(permission); }
    // Ends the pending permission request, granting it or not.
    bool test_finish_permission(bool grant, int error_code = 0, const std::string& error_text = "");
    void test_handle_urls(bool handled) { mbhandle_urls = handled; }

    zor_sdk_call_log log;

private:
    bool mbsession = true;
    int mistate = 0;
    std::string mtoken;
    session_handler msession_done;
    std::deque<std::pair<std::string, graph_handler>> mgraph;
    dialog_handler mdialog_done;
    std::string mpending_permission;
    permission_handler mpermission_done;
    std::set<std::string> mgranted;
    bool mbhandle_urls = false;
    zor_main_queue_post mpost;
};

// The program's stand-in, made on first use and kept for the process.
zor_social_sdk_standin& zor_social_standin_shared();
