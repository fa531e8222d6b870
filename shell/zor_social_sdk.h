// The social network's SDK, reduced to what the "facebook" script object
// needs: the active session, graph requests, the request and feed dialogs,
// publish permissions and opened URLs. Every completion arrives on the main
// thread. The program runs it on the recording stand-in of
// zor_social_sdk_standin.h.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// A failed SDK operation: its code and description.
struct zor_social_error {
    int code = 0;
    std::string description;
};

// The SDK's session states.
enum {
    ZOR_SOCIAL_CREATED = 0,
    ZOR_SOCIAL_CREATED_TOKEN_LOADED = 1,
    ZOR_SOCIAL_CREATED_OPENING = 2,
    ZOR_SOCIAL_OPEN = 513,
    ZOR_SOCIAL_OPEN_TOKEN_EXTENDED = 514,
    ZOR_SOCIAL_CLOSED_LOGIN_FAILED = 257,
    ZOR_SOCIAL_CLOSED = 258,
};

class zor_social_sdk {
public:
    // A session's state changed (error set when the change was a failure).
    typedef std::function<void(int state, const zor_social_error* error)> session_handler;
    // A graph answer: the parsed result, or an error.
    typedef std::function<void(const zor_social_error* error, const nlohmann::json& result)> graph_handler;
    // A dialog closed: an error, or whether the user completed it and the
    // result URL it answered with.
    typedef std::function<void(const zor_social_error* error, bool completed, const std::string& result_url)>
        dialog_handler;
    typedef std::function<void(const zor_social_error* error)> permission_handler;
    typedef std::map<std::string, std::string> params;

    virtual ~zor_social_sdk() {}

    virtual bool has_active_session() = 0;
    virtual int session_state() = 0;
    // The active session's token; false when it has none.
    virtual bool access_token(std::string* out) = 0;
    // Opens the active session (with the token it loaded); `done` is called
    // for every later state change of that session.
    virtual void open_active_session(int login_behavior, session_handler done) = 0;
    // A new session with these read permissions becomes the active session
    // and is opened.
    virtual void open_new_session(const std::vector<std::string>& read_permissions, int login_behavior,
                                  session_handler done) = 0;
    // Closes the active session and clears its token information.
    virtual void close_active_session() = 0;
    virtual void graph_request(const std::string& path, graph_handler done) = 0;
    virtual void show_requests_dialog(const std::string& message, const std::string& title, const params& p,
                                      dialog_handler done) = 0;
    virtual void show_feed_dialog(const params& p, dialog_handler done) = 0;
    virtual bool has_permission(const std::string& name) = 0;
    virtual void request_publish_permission(const std::string& name, int audience, permission_handler done) = 0;
    // Whether the SDK handled the opened URL.
    virtual bool handle_open_url(const std::string& url, const std::string& source_application) = 0;
};
