// The "facebook" script object over the social SDK's recording stand-in: the
// key tables, login, profile, friends, dialogs, permissions, opened URLs and
// the dialog result parser. The stand-in's answers are played by the tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "script_kit.h"
#include "shell/zor_facebook_ios.h"
#include "shell/zor_facebook_script.h"
#include "shell/zor_social_sdk_standin.h"

namespace {

using json = nlohmann::json;

// The main queue, held back: the test runs what was posted.
struct held_queue {
    // Each posted task is kept beside the delay it was posted with; the initialize test reads that
    // delay as 100 for a report due 0.1 s later. Nothing here runs until run_all.
    std::vector<std::pair<int64_t, std::function<void()>>> tasks;
    // The returned poster captures this queue, so the module must stop using it before the
    // fixture's queue is destroyed; TearDown reconfigures with a null poster for that reason.
    zor_main_queue_post poster() {
        return [this](int64_t delay, std::function<void()> fn) { tasks.emplace_back(delay, std::move(fn)); };
    }
    void run_all() {
        // Moving the list out first means a task that posts another lands in the fresh list for
        // the next run_all, instead of running in this pass or growing the vector being iterated.
        auto now = std::move(tasks);
        // A moved-from vector is only valid, not promised empty, so it is cleared before new posts
        // arrive.
        tasks.clear();
        for (auto& t : now) t.second();
    }
};

class FacebookTest : public ::testing::Test {
protected:
    void SetUp() override {
        zor_facebook_configure(&sdk, "4242", queue.poster());
        // The script run next puts a recorder on every write key. Its text() sorts table keys as
        // strings, so expected lines do not depend on pairs order, and it retries a key as a
        // number so array entries are found; a nil argument prints as nil.
        zor_facebook_open(L());
        // Every callback appends "name(arg, arg)" to `log`.
        run("log = {} "
            "local function text(v) "
            "  if type(v) ~= 'table' then return tostring(v) end "
            "  local keys = {} for k in pairs(v) do keys[#keys + 1] = tostring(k) end table.sort(keys) "
            "  local parts = {} "
            "  for _, k in ipairs(keys) do local x = v[k] if x == nil then x = v[tonumber(k)] end "
            "    parts[#parts + 1] = k .. '=' .. text(x) end "
            "  return '{' .. table.concat(parts, ' ') .. '}' end "
            "local function note(name) return function(a, b) log[#log + 1] = name .. '(' .. text(a) .. ', ' .. text(b) .. ')' end end "
            "facebook.on_status_changed = note('status') "
            "facebook.on_obtain_profile = note('profile') "
            "facebook.on_obtain_friends = note('friends') "
            "facebook.on_invite_friends = note('invite') "
            "facebook.on_sent_to_friend = note('send') "
            "facebook.on_publish_newsfeed = note('publish') "
            "facebook.on_permission = note('permission') "
            "function take() local s = table.concat(log, '; ') log = {} return s end");
    }
    void TearDown() override { zor_facebook_configure(nullptr, "", nullptr); }

    lua_State* L() { return state.get(); }
    // Passing means run returned empty text; on failure the chunk is printed beside the text it
    // returned.
    void run(const std::string& code) { ASSERT_EQ(state.run(code), "") << code; }
    std::string eval(const std::string& expr) { return state.eval(expr); }
    // Returns the callbacks seen since the last take, joined by '; ', and empties the log, so each
    // expectation covers only what the step before it caused.
    std::string take() { return state.eval("take()"); }
    // Initialised over a session in `sdk_state` with `token`.
    void initialise(int sdk_state = ZOR_SOCIAL_CREATED, const std::string& token = "") {
        sdk.test_set_session(sdk_state, token);
        ASSERT_EQ(eval("facebook.initialize('4242')"), "0");
        queue.run_all();
        take();
    }
    void open_session() {
        if (zor_facebook_is_initialized()) sdk.test_set_session(ZOR_SOCIAL_OPEN, "tok");
        else initialise(ZOR_SOCIAL_OPEN, "tok");
    }

    vtest::script_state state;
    zor_social_sdk_standin sdk;
    held_queue queue;
};

TEST_F(FacebookTest, ReadKeysGiveClosuresConstantsAndLiveValues) {
    struct read_case {
        const char* expr;
        const char* expected;
    };
    // The version is 0.1 held in single precision and widened to a Lua number, hence the long
    // digits; status reads -1 and there is no token until a session is reported.
    const read_case cases[] = {
        {"facebook.status_created", "0"},
        {"facebook.status_created_and_token", "1"},
        {"facebook.status_opening", "2"},
        {"facebook.status_opened", "3"},
        {"facebook.status_opened_and_extended", "4"},
        {"facebook.status_closed_login_failed", "5"},
        {"facebook.status_closed", "6"},
        {"string.format('%.17g', facebook.version)", "0.10000000149011612"},
        {"facebook.status", "-1"},
        {"facebook.access_token", "nil"},
        {"facebook.isvalidate", "false"},
        {"facebook.nothing_here", "nil"},
        {"facebook.on_sent_to_friend", "nil"},  // a write key only
        {"type(facebook.initialize)", "function"},
        {"type(facebook.login)", "function"},
        {"type(facebook.logout)", "function"},
        {"type(facebook.request_user_detail)", "function"},
        {"type(facebook.request_app_friends)", "function"},
        {"type(facebook.invite_friends)", "function"},
        {"type(facebook.send_to_friend)", "function"},
        {"type(facebook.publish_newsfeed)", "function"},
        {"type(facebook.request_permission)", "function"},
        {"facebook.login == facebook.login", "true"},  // the kept closure
    };
    for (const read_case& c : cases) EXPECT_EQ(eval(c.expr), c.expected) << c.expr;
    // The read side answers a function for every callback key including on_send_to_friend,
    // although the send callback is written under on_sent_to_friend.
    for (const char* key : {"on_status_changed", "on_obtain_profile", "on_obtain_friends", "on_invite_friends",
                            "on_send_to_friend", "on_publish_newsfeed", "on_permission"})
        EXPECT_EQ(eval(std::string("type(facebook.") + key + ")"), "function") << key;
}

TEST_F(FacebookTest, WriteKeysStoreOnlyFunctionsUnderTheirOwnSpelling) {
    // Writing 5 leaves the earlier callback in place; writing under on_send_to_friend stores
    // nothing while on_sent_to_friend does; an unknown key is not stored.
    run("local fs = facebook.on_status_changed "
        "facebook.on_status_changed = 5 "
        "same_status = facebook.on_status_changed == fs "
        "f = function() end "
        "facebook.on_send_to_friend = f "  // the read spelling stores nothing
        "send_kept = facebook.on_send_to_friend ~= f "
        "facebook.on_sent_to_friend = f "
        "facebook.on_permission = f "
        "facebook.unknown_key = f");
    EXPECT_EQ(eval("same_status"), "true");
    EXPECT_EQ(eval("send_kept"), "true");
    // The function written as on_sent_to_friend is read back under on_send_to_friend, and the
    // write spelling itself reads nil.
    EXPECT_EQ(eval("facebook.on_send_to_friend == f"), "true");
    EXPECT_EQ(eval("facebook.on_permission == f"), "true");
    EXPECT_EQ(eval("facebook.unknown_key"), "nil");
    EXPECT_EQ(eval("facebook.on_sent_to_friend"), "nil");
}

TEST_F(FacebookTest, NothingWorksBeforeInitialize) {
    EXPECT_EQ(eval("facebook.login('x')"), "-1");
    // select('#') counts the results, so logout must return nothing at all, not nil.
    EXPECT_EQ(eval("select('#', facebook.logout())"), "0");
    EXPECT_EQ(eval("facebook.request_user_detail()"), "-1");
    EXPECT_EQ(eval("facebook.request_app_friends()"), "-1");
    EXPECT_EQ(eval("facebook.invite_friends('t', 'm')"), "-1");
    EXPECT_EQ(eval("facebook.send_to_friend('1', 't', 'm')"), "-1");
    EXPECT_EQ(eval("facebook.publish_newsfeed('n', 'c', 'd', 'l', 'p')"), "-1");
    EXPECT_EQ(eval("facebook.request_permission('publish_actions')"), "false");
    sdk.test_handle_urls(true);
    EXPECT_EQ(zor_facebook_open_url("fb4242://authorize", "app"), 0);
    EXPECT_TRUE(sdk.log.calls().empty());
    EXPECT_EQ(take(), "");
}

TEST_F(FacebookTest, InitializeAnswersAndReportsBySessionState) {
    EXPECT_EQ(eval("facebook.initialize('')"), "-1");
    EXPECT_EQ(eval("facebook.initialize()"), "-1");
    sdk.test_set_active_session(false);
    EXPECT_EQ(eval("facebook.initialize('4242')"), "-1");
    EXPECT_EQ(eval("facebook.isvalidate"), "false");

    // An open session is reported 0.1 s later on the main queue.
    sdk.test_set_session(ZOR_SOCIAL_OPEN_TOKEN_EXTENDED, "tok");
    // A number id is accepted like the string, and a second initialize answers 1 and posts nothing
    // more. The status is not reported during the call but by one task posted with delay 100, and
    // only running it fills status, access_token and isvalidate.
    EXPECT_EQ(eval("facebook.initialize(4242)"), "0");
    EXPECT_EQ(eval("facebook.initialize('4242')"), "1");
    EXPECT_EQ(take(), "");
    ASSERT_EQ(queue.tasks.size(), 1u);
    EXPECT_EQ(queue.tasks[0].first, 100);
    queue.run_all();
    EXPECT_EQ(take(), "status(4, tok)");
    EXPECT_EQ(eval("facebook.status"), "4");
    EXPECT_EQ(eval("facebook.access_token"), "tok");
    EXPECT_EQ(eval("facebook.isvalidate"), "true");
}

TEST_F(FacebookTest, InitializeOpensACachedToken) {
    sdk.test_set_session(ZOR_SOCIAL_CREATED_TOKEN_LOADED, "cached");
    EXPECT_EQ(eval("facebook.initialize('4242')"), "0");
    EXPECT_EQ(sdk.log.calls().back(), "open_active_session(1)");
    sdk.test_session_changes(ZOR_SOCIAL_OPEN, "fresh");
    EXPECT_EQ(take(), "status(3, fresh)");
}

TEST_F(FacebookTest, LoginSucceedsIsCancelledOrFails) {
    initialise();
    // An empty table requests the default read permissions public_profile and user_friends.
    EXPECT_EQ(eval("facebook.login({})"), "0");
    EXPECT_EQ(sdk.log.calls().back(), "open_new_session(public_profile,user_friends, 1)");
    sdk.test_session_changes(ZOR_SOCIAL_OPEN, "tok");
    EXPECT_EQ(take(), "status(3, tok)");
    // Already open: -2 and no report.
    EXPECT_EQ(eval("facebook.login()"), "-2");
    EXPECT_EQ(take(), "");
    EXPECT_EQ(sdk.log.count("open_new_session"), 1);

    // Logged out, then a login the player cancels and one that fails.
    EXPECT_EQ(zor_facebook_logout(), 0);
    EXPECT_EQ(eval("facebook.status"), "6");
    EXPECT_EQ(zor_facebook_logout(), -1);
    EXPECT_EQ(eval("facebook.login()"), "0");
    // A cancelled login and an offline failure report the same status 5 with a nil token; the
    // error code and text are not passed to the script.
    sdk.test_session_changes(ZOR_SOCIAL_CLOSED_LOGIN_FAILED, "", 2, "user cancelled login");
    EXPECT_EQ(take(), "status(5, nil)");
    EXPECT_EQ(eval("facebook.login()"), "0");
    sdk.test_session_changes(ZOR_SOCIAL_CLOSED_LOGIN_FAILED, "", zor_social_sdk_standin::offline_code,
                             zor_social_sdk_standin::offline_text);
    EXPECT_EQ(take(), "status(5, nil)");
    EXPECT_EQ(eval("facebook.access_token"), "nil");
}

TEST_F(FacebookTest, ProfileFieldsMissingFromTheAnswerAreNil) {
    initialise();
    // Initialised but without an open session the request answers 0 and nothing is sent; with one
    // it answers 1 and a single graph request for the listed fields is made.
    EXPECT_EQ(eval("facebook.request_user_detail()"), "0");  // no open session
    open_session();
    EXPECT_EQ(eval("facebook.request_user_detail()"), "1");
    EXPECT_EQ(sdk.log.calls().back(),
              "graph_request(me?fields=id,first_name,last_name,name,gender,link,installed,picture.type(normal))");
    sdk.test_answer_graph(json::parse(R"({"id":"100","name":"Ann Lee","first_name":"Ann","last_name":"Lee",
        "gender":"female","link":"https://example.org/ann",
        "picture":{"data":{"url":"https://example.org/a.png","is_silhouette":false}}})"));
    // The answer's keys are renamed (id to fid, first_name to firstname, is_silhouette to
    // isdefaultpic as 0 or 1), link is reported empty here, and every field in the expected line
    // comes from this answer alone.
    EXPECT_EQ(take(),
              "profile(0, {fid=100 firstname=Ann gender=female isdefaultpic=0 lastname=Lee link= name=Ann Lee "
              "picurl=https://example.org/a.png})");

    // The next player's answer lacks names and gender: nothing of Ann remains.
    EXPECT_EQ(eval("facebook.request_user_detail()"), "1");
    sdk.test_answer_graph(json::parse(R"({"id":200,"name":"Bo","picture":{"data":{"is_silhouette":true}}})"));
    // Each answer builds a fresh table: fields missing from it are absent, not left over from the
    // previous profile.
    EXPECT_EQ(take(), "profile(0, {fid=200 isdefaultpic=1 link= name=Bo})");

    // No picture data: success without a profile, an empty table.
    EXPECT_EQ(eval("facebook.request_user_detail()"), "1");
    sdk.test_answer_graph(json::parse(R"({"id":"300","name":"Cy","picture":{}})"));
    // Without picture data the callback still reports 0 but with an empty table, while a failed
    // request passes its code and nil.
    EXPECT_EQ(take(), "profile(0, {})");

    EXPECT_EQ(eval("facebook.request_user_detail()"), "1");
    sdk.test_fail_graph(190, "session expired");
    EXPECT_EQ(take(), "profile(190, nil)");
}

TEST_F(FacebookTest, FriendsListLeavesOutEntriesWithoutPicture) {
    open_session();
    EXPECT_EQ(eval("facebook.request_app_friends()"), "1");
    EXPECT_EQ(sdk.log.calls().back(), "graph_request(me/friends?fields=id,name,picture)");
    sdk.test_answer_graph(json::parse(R"({"data":[
        {"id":"1","name":"Ann","picture":{"data":{"url":"u1","is_silhouette":1}}},
        {"id":"2","name":"Bo"},
        {"id":"3","picture":{"data":{"url":"u3"}}}]})"));
    // Bo has no picture and is left out; the rest are renumbered 1 and 2 with no gap. A missing
    // name is absent, and is_silhouette 1 or absent gives isdefaultpic 1 or 0.
    EXPECT_EQ(take(),
              "friends(0, {1={fid=1 isdefaultpic=1 name=Ann picurl=u1} 2={fid=3 isdefaultpic=0 picurl=u3}})");

    struct answer_case {
        const char* answer;  // null: the request fails
        const char* expected;
    };
    // No data key, data that is not an array and an empty array all report success with an empty
    // table; a failed request passes its code and nil.
    const answer_case cases[] = {
        {R"({"paging":{}})", "friends(0, {})"},
        {R"({"data":"none"})", "friends(0, {})"},
        {R"({"data":[]})", "friends(0, {})"},
        {nullptr, "friends(4, nil)"},
    };
    for (const answer_case& c : cases) {
        EXPECT_EQ(eval("facebook.request_app_friends()"), "1");
        if (c.answer) sdk.test_answer_graph(json::parse(c.answer));
        else sdk.test_fail_graph(4, "too many calls");
        EXPECT_EQ(take(), c.expected) << (c.answer ? c.answer : "failure");
    }
    EXPECT_EQ(sdk.pending_graph_requests(), 0);
}

TEST_F(FacebookTest, DialogsReportCompletionCancelAndErrors) {
    initialise();
    EXPECT_EQ(eval("facebook.invite_friends('Title', 'Come play')"), "1");
    // Invite passes the message before the title and adds the app id and a filter for people not
    // yet using the app.
    EXPECT_EQ(sdk.log.calls().back(), "show_requests_dialog(Come play, Title, appid=4242&filters=app_non_users)");

    struct result_case {
        int error;           // 0: no error
        bool completed;
        const char* url;
        const char* expected;
    };
    // A cancelled dialog, and a completed one whose URL yields no request value, both report -1
    // user cancel; only a parsed request value gives 0 with empty text, and a dialog error passes
    // its code and text.
    const result_case cases[] = {
        {0, false, "", "invite(-1, user cancel)"},
        {0, true, "fbconnect://success?request=1234&to%5B0%5D=99", "invite(0, )"},
        {0, true, "fbconnect://success", "invite(-1, user cancel)"},
        {0, true, "fbconnect://success?requests", "invite(-1, user cancel)"},  // no "="
        {0, true, "fbconnect://success?request=%zz", "invite(-1, user cancel)"},  // broken escape
        {0, true, "fbconnect://success?request=%C3", "invite(-1, user cancel)"},  // not UTF-8
        {7, false, "", "invite(7, dialog failed)"},
    };
    for (const result_case& c : cases) {
        EXPECT_EQ(eval("facebook.invite_friends('Title', 'Come play')"), "1");
        if (c.error) sdk.test_fail_dialog(c.error, "dialog failed");
        else sdk.test_finish_dialog(c.completed, c.url);
        EXPECT_EQ(take(), c.expected) << c.url;
    }

    // The send results arrive at the callback assigned as "on_sent_to_friend".
    EXPECT_EQ(eval("facebook.send_to_friend(777, 'Hi', 'A gift')"), "0");
    EXPECT_EQ(sdk.log.calls().back(), "show_requests_dialog(A gift, Hi, to=777)");
    sdk.test_finish_dialog(true, "fbconnect://success?request=5");
    EXPECT_EQ(take(), "send(0, )");

    EXPECT_EQ(eval("facebook.publish_newsfeed('N', 'C', 'D', 'https://l', 'https://p')"), "0");
    // The feed parameters appear in key order, caption to picture, and a dialog not completed
    // reports -1 user cancel.
    EXPECT_EQ(sdk.log.calls().back(), "show_feed_dialog(caption=C&description=D&link=https://l&name=N&picture=https://p)");
    sdk.test_finish_dialog(false, "");
    EXPECT_EQ(take(), "publish(-1, user cancel)");
}

TEST_F(FacebookTest, PublishPermission) {
    initialise();
    EXPECT_EQ(eval("facebook.request_permission('publish_actions')"), "false");  // not open
    open_session();
    sdk.test_grant("user_photos");
    EXPECT_EQ(eval("facebook.request_permission('user_photos')"), "false");  // already granted
    EXPECT_EQ(eval("facebook.request_permission('publish_actions')"), "true");
    EXPECT_EQ(sdk.log.calls().back(), "request_publish_permission(publish_actions, 20)");
    sdk.test_finish_permission(false);
    // A refusal without an error becomes -3 with a message naming the permission, a refusal with
    // one passes its code and text, and a grant reports 0 with the name; after the grant a repeat
    // request answers false.
    EXPECT_EQ(take(), "permission(-3, request permission publish_actions fail!)");
    EXPECT_EQ(eval("facebook.request_permission('publish_actions')"), "true");
    sdk.test_finish_permission(false, 200, "denied");
    EXPECT_EQ(take(), "permission(200, denied)");
    EXPECT_EQ(eval("facebook.request_permission('publish_actions')"), "true");
    sdk.test_finish_permission(true);
    EXPECT_EQ(take(), "permission(0, publish_actions)");
    EXPECT_EQ(eval("facebook.request_permission('publish_actions')"), "false");
}

TEST_F(FacebookTest, OnlyTheApplicationSchemeReachesTheSdk) {
    initialise();
    sdk.test_handle_urls(true);
    struct url_case {
        const char* url;
        int handled;
    };
    // Only the scheme fb4242, in any case and ended by a colon, is handed on; a longer or shorter
    // id, another scheme, a space anywhere and an empty URL answer 0 without reaching the SDK.
    const url_case cases[] = {
        {"fb4242://authorize#access_token=x", 1},
        {"FB4242://authorize", 1},
        {"fb4242:", 1},
        {"fb42421://authorize", 0},
        {"fb424://authorize", 0},
        {"myapp://fb4242", 0},
        {"fb4242 ://x", 0},
        {"fb4242://a b", 0},
        {"", 0},
    };
    for (const url_case& c : cases) EXPECT_EQ(zor_facebook_open_url(c.url, "com.src"), c.handled) << c.url;
    EXPECT_EQ(sdk.log.count("handle_open_url"), 3);
    // A matching scheme on a URL longer than ZOR_FACEBOOK_URL_MAX is still refused, and a URL the
    // SDK declines answers 0.
    std::string long_url = "fb4242://x?" + std::string(ZOR_FACEBOOK_URL_MAX, 'a');
    EXPECT_EQ(zor_facebook_open_url(long_url.c_str(), "s"), 0);
    sdk.test_handle_urls(false);
    EXPECT_EQ(zor_facebook_open_url("fb4242://authorize", "s"), 0);
}

TEST_F(FacebookTest, AFailingCallbackIsDroppedAndTheNextOneRuns) {
    initialise();
    run("facebook.on_status_changed = function(s) log[#log + 1] = 'before' error('broken ' .. s) end");
    EXPECT_EQ(eval("facebook.login()"), "0");
    // The stack height is taken before the failing callback, so the check after it shows the error
    // was caught without leaving values on the stack or reaching this caller.
    const int top = lua_gettop(L());
    sdk.test_session_changes(ZOR_SOCIAL_CLOSED_LOGIN_FAILED, "");
    EXPECT_EQ(lua_gettop(L()), top);
    EXPECT_EQ(take(), "before");
    // A newly assigned callback then receives the status and token of the next session change.
    run("facebook.on_status_changed = function(s, t) log[#log + 1] = 'after ' .. s .. tostring(t) end");
    EXPECT_EQ(eval("facebook.login()"), "0");
    sdk.test_session_changes(ZOR_SOCIAL_OPEN, "t2");
    EXPECT_EQ(take(), "after 3t2");
}

TEST(FacebookDialogUrlTest, ParsesOrRefuses) {
    struct parse_case {
        std::string url;
        bool ok;
        std::map<std::string, std::string> pairs;
    };
    // On success the output holds exactly the pairs: keys stay encoded, values are percent-decoded
    // without turning '+' into a space, empty and '='-less segments are skipped, a value may hold
    // '=' and the fragment is dropped.
    const std::vector<parse_case> cases = {
        {"fbconnect://success?request=12&to%5B0%5D=3", true, {{"request", "12"}, {"to%5B0%5D", "3"}}},
        {"fbconnect://success?a=%E4%BD%A0%20b&c=", true, {{"a", "\xE4\xBD\xA0 b"}, {"c", ""}}},
        {"fbconnect://success?a=1&&b&c=x=y#frag=1", true, {{"a", "1"}, {"c", "x=y"}}},
        {"fbconnect://success?a=1+2", true, {{"a", "1+2"}}},
        {"fbconnect://success", true, {}},
        {"fbconnect://success?a=%2", false, {}},
        {"fbconnect://success?a=%g0", false, {}},
        {"fbconnect://success?a=%00", false, {}},
        {"fbconnect://success?a=%C0%80", false, {}},     // overlong
        {"fbconnect://success?a=%ED%A0%80", false, {}},  // surrogate
        {"fbconnect://success?a=%F4%90%80%80", false, {}},
        {"fbconnect://success?a=b c", false, {}},
        {"fbconnect://success?a=\x01", false, {}},
        {"fbconnect://success?a=\xC3\xA9", false, {}},  // raw bytes above ASCII
        {"fbconnect://success?request=" + std::string(ZOR_FACEBOOK_URL_MAX, '1'), false, {}},
    };
    for (const parse_case& c : cases) {
        // The map starts with a stale pair that every case must remove: replaced on success,
        // emptied on refusal. Refused are broken or non-hex escapes, %00, invalid UTF-8 such as
        // overlong forms, surrogates or code points past U+10FFFF, raw spaces, control or
        // non-ASCII bytes, and URLs over ZOR_FACEBOOK_URL_MAX.
        std::map<std::string, std::string> pairs = {{"stale", "x"}};
        EXPECT_EQ(zor_facebook_parse_dialog_url(c.url, &pairs), c.ok) << c.url.substr(0, 60);
        EXPECT_EQ(pairs, c.pairs) << c.url.substr(0, 60);
    }
    std::string many = "fbconnect://success?";
    // The loop runs ZOR_FACEBOOK_QUERY_PAIRS_MAX + 1 times, one pair over the limit, so the whole
    // URL is refused and nothing is kept.
    for (int i = 0; i <= ZOR_FACEBOOK_QUERY_PAIRS_MAX; ++i) many += "k" + std::to_string(i) + "=v&";
    std::map<std::string, std::string> pairs;
    EXPECT_FALSE(zor_facebook_parse_dialog_url(many, &pairs));
    EXPECT_TRUE(pairs.empty());
}

TEST(FacebookStatusTest, SdkStatesMapToStatusNumbers) {
    // Each row pairs an SDK state with its status number, e.g. 513 gives 3; states outside the
    // list, such as 3 or 512, give -1.
    const int states[][2] = {{0, 0},   {1, 1},   {2, 2},   {513, 3}, {514, 4},
                             {257, 5}, {258, 6}, {3, -1},  {512, -1}, {-1, -1}};
    for (const auto& s : states) EXPECT_EQ(zor_facebook_status_number(s[0]), s[1]) << s[0];
}

}  // namespace
