// The social network behind the "facebook" script object: the records it
// answers with, the observer interface its results go to, the wrapper over
// the SDK (`FBSDKIntegration`) and the plain-function facade over the one
// wrapper of the process. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine/core/zor_array.h"
#include "engine/core/zorcstring.h"
#include "shell/zor_sdk_standin.h"
#include "shell/zor_social_sdk.h"

// The player's profile. A text field that the answer did not carry is null.
struct zor_facebook_user_detail {
    zorcstring fid, name, first_name, middle_name, last_name, gender, birthday, locale, pic_url;
    bool default_pic = false;
    zorcstring link;

    void clear() { *this = zor_facebook_user_detail(); }
};

// One friend.
struct zor_facebook_friend_info {
    zorcstring fid, name, pic_url;
    bool default_pic = false;

    void clear() { *this = zor_facebook_friend_info(); }
};

// Receives every result of the wrapper: a code (0 success, else an error
// code or -1) and one value.
class IFacebookIntegrationCallback {
public:
    virtual ~IFacebookIntegrationCallback() {}
    // code: the status number; token null when the session has none.
    virtual void on_status(int code, const zorcstring* token) = 0;
    // record null: no usable profile (failure, or an answer without one).
    virtual void on_profile(int code, const zor_facebook_user_detail* record) = 0;
    virtual void on_friends(int code, const zor_array<zor_facebook_friend_info>* list) = 0;
    virtual void on_invite(int code, const zorcstringref& text) = 0;
    virtual void on_send(int code, const zorcstringref& text) = 0;
    virtual void on_publish(int code, const zorcstringref& text) = 0;
    virtual void on_permission(int code, const zorcstringref& text) = 0;
};

// The status number of an SDK session state: 0 to 6, -1 for any other.
int zor_facebook_status_number(int sdk_state);

// The longest dialog result URL and opened URL taken, and the most pairs a
// result query may hold.
#define ZOR_FACEBOOK_URL_MAX 8192
#define ZOR_FACEBOOK_QUERY_PAIRS_MAX 64

// Splits the query of a dialog's result URL at "&" into pairs and each pair
// at its first "=" (a pair without one is skipped); values are
// percent-unescaped. Refuses (false, no pairs) a URL longer than
// ZOR_FACEBOOK_URL_MAX, one with blanks or control bytes, a broken escape, a
// value that is not UTF-8 or holds a NUL, or more pairs than the limit.
bool zor_facebook_parse_dialog_url(const std::string& url, std::map<std::string, std::string>* pairs);

// Whether the URL's scheme is "fb" followed by the application id (letters
// in any case) and the URL fits the limits above.
bool zor_facebook_url_scheme_ok(const std::string& url, const std::string& app_id);

class FBSDKIntegration {
public:
    // `app_id`: the application property "FacebookAppID"; `post`: the main queue.
    FBSDKIntegration(zor_social_sdk* sdk, const std::string& app_id, zor_main_queue_post post);
    ~FBSDKIntegration();
    FBSDKIntegration(const FBSDKIntegration&) = delete;
    FBSDKIntegration& operator=(const FBSDKIntegration&) = delete;

    zor_social_sdk* sdk() const { return mpsdk; }
    void set_observer(IFacebookIntegrationCallback* observer) { mpobserver = observer; }

    int initialize(IFacebookIntegrationCallback* observer, const zorcstringref& app_id);
    int status();
    bool access_token(zorcstring* out);
    int login();
    int logout();
    int request_profile();
    int request_friends();
    int invite(const zorcstringref& title, const zorcstringref& message);
    int send(const zorcstringref& friend_id, const zorcstringref& title, const zorcstringref& message);
    int publish(const zorcstringref& name, const zorcstringref& caption, const zorcstringref& description,
                const zorcstringref& link, const zorcstringref& picture);
    int request_permission(const zorcstringref& name);
    int request_publish_permission() { return request_permission("publish_actions"); }
    bool has_publish_permission();
    bool open_url(const zorcstringref& url, const zorcstringref& source);

private:
    enum dialog_kind { DIALOG_INVITE, DIALOG_SEND, DIALOG_PUBLISH };
    bool session_open();
    void report_status(int sdk_state);
    zor_social_sdk::session_handler status_reporter();
    zor_social_sdk::dialog_handler dialog_reporter(dialog_kind kind);
    void report_dialog(dialog_kind kind, int code, const zorcstringref& text);

    zor_social_sdk* mpsdk;
    std::string mapp_id;
    zor_main_queue_post mpost;
    IFacebookIntegrationCallback* mpobserver = nullptr;
    // Scratch records, cleared before each answer fills them.
    zor_facebook_user_detail mprofile;
    zor_facebook_friend_info mfriend;
    // Completions that arrive after the wrapper went hold this and do nothing.
    std::shared_ptr<bool> malive;
};

// The facade over the process's one wrapper. Until a successful initialise
// every operation answers -1 and does nothing, and no URL is handled.

// The SDK, the application id and the main queue of the wrapper that the
// first initialise makes. The game object configures once, at publication;
// configuring again drops the wrapper and the facade starts uninitialised.
void zor_facebook_configure(zor_social_sdk* sdk, const std::string& app_id, zor_main_queue_post post);
// Drops the wrapper and what configure set, at the game's end: answers still
// on their way find the wrapper gone.
void zor_facebook_close();
// -1 for an empty id, no observer or no SDK; 1 when already initialised;
// else the wrapper's initialise (0: initialised now).
int zor_facebook_initialize(const zorcstringref& app_id, IFacebookIntegrationCallback* observer);
bool zor_facebook_is_initialized();
int zor_facebook_status();
// -1 (out untouched) before initialise; 0 after writing the token (null
// when the session has none).
int zor_facebook_access_token(zorcstring* out);
int zor_facebook_login();
int zor_facebook_logout();
int zor_facebook_request_profile();
int zor_facebook_request_friends();
int zor_facebook_invite(const zorcstringref& title, const zorcstringref& message);
int zor_facebook_send(const zorcstringref& friend_id, const zorcstringref& title, const zorcstringref& message);
int zor_facebook_publish(const zorcstringref& name, const zorcstringref& caption, const zorcstringref& description,
                         const zorcstringref& link, const zorcstringref& picture);
int zor_facebook_request_permission(const zorcstringref& name);
// 1 when the SDK handled the URL.
int zor_facebook_open_url(const zorcstringref& url, const zorcstringref& source);
