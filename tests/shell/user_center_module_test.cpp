// The user_center module in-process: the login result table the listener
// gets for each kind of answer, listener replacement, and the bill numbers of
// a fixed clock (the cases of the headless game's table at their edges).
#include <gtest/gtest.h>

#include <cstdlib>

#include "script_kit.h"
#include "testkit.h"
#include "shell/zor_user_center.h"

namespace {

class UserCenterModule : public ::testing::Test {
protected:
    void SetUp() override {
        // No channel here: nothing is downloaded or loaded.
        unsetenv("VANTREL_CHANNEL_LIBRARY_URL");
        setenv("XDG_DATA_HOME", tmp.path().c_str(), 1);
        ASSERT_EQ(0, zor_user_center_register(state.get()));
        ASSERT_EQ("", state.run("got = {} user_center.set_login_listener(function(t) got[#got + 1] = t end)"));
    }
    std::string table_text(int n) {
        return state.eval("(function(t) if not t then return 'none' end local k = {} "
                          "for key, v in pairs(t) do k[#k + 1] = key .. '=' .. tostring(v) end "
                          "table.sort(k) return table.concat(k, ' ') end)(got[" +
                          std::to_string(n) + "])");
    }
    vtest::temp_dir tmp;
    vtest::script_state state;
};

TEST_F(UserCenterModule, LoginTableForEachKindOfAnswer) {
    using dict = nlohmann::ordered_json;
    struct login_case {
        const char* what;
        dict result;
        int32_t code;
        const char* table;
    };
    const login_case cases[] = {
        {"success", dict{{"result", 0}, {"msg", "ok"}, {"openid", "o1"}, {"access_token", "t1"}}, 0,
         "access_token=t1 msg=ok openid=o1 state=0"},
        {"a mapped failure", dict{{"result", 60205}, {"msg", "refused"}}, 7, "msg=refused state=7"},
        {"anything else: result and msg joined", dict{{"result", "5"}, {"msg", "x"}}, -1, "msg=5 x state=-1"},
        {"a numeric result joined", dict{{"result", 99}, {"msg", "odd"}}, -1, "msg=99 odd state=-1"},
        {"no dictionary", dict(), 2, "state=2"},
        {"values that are not text are left out", dict{{"openid", 5}, {"access_token", nullptr}}, 0, "state=0"},
    };
    int n = 0;
    for (const login_case& c : cases) {
        SCOPED_TRACE(c.what);
        user_center_delegate_iml::instance()->on_logined(c.result, c.code);
        EXPECT_EQ(c.table, table_text(++n));
    }
    EXPECT_EQ("6", state.eval("#got"));
}

TEST_F(UserCenterModule, ListenersAreReplacedAndOnlyFunctionsCalled) {
    ASSERT_EQ("", state.run("outs = 0 user_center.set_logout_listener(function() outs = outs + 1 end)"));
    user_center_delegate_iml::instance()->on_logouted();
    ASSERT_EQ("", state.run("user_center.set_logout_listener(function() outs = outs + 10 end)"));
    user_center_delegate_iml::instance()->on_logouted();
    EXPECT_EQ("11", state.eval("outs"));
    ASSERT_EQ("", state.run("user_center.set_logout_listener(42)"));
    user_center_delegate_iml::instance()->on_logouted();
    EXPECT_EQ("11", state.eval("outs"));
    // A listener's error is dropped and the module goes on.
    ASSERT_EQ("", state.run("user_center.set_login_listener(function() error('boom') end)"));
    user_center_delegate_iml::instance()->on_logined(nlohmann::ordered_json(), 0);
    EXPECT_EQ("false", state.eval("user_center.switch_account()"));
}

TEST_F(UserCenterModule, ReadinessAndArgumentsBeforeTheChannelLoads) {
    EXPECT_EQ("false", state.eval("user_center.login()"));
    EXPECT_EQ("true", state.eval("user_center.init('app', '')"));  // the key is empty: not set up
    EXPECT_EQ("false", state.eval("user_center.login()"));
    EXPECT_EQ("false", state.eval("user_center.open_user_center()"));
    EXPECT_EQ("false", state.eval("user_center.payment({money = 1, serverid = 's', accountid = 'a', charid = 'c'})"));
    EXPECT_EQ("false", state.eval("user_center.payment()"));
}

TEST(UserCenterBills, FixedClockTable) {
    zor_user_center_reset_bills();
    struct bill_case {
        const char* what;
        const char *server, *account, *character;
        int64_t now;
        const char* bill;
    };
    const int64_t t = 1700000000;
    const bill_case cases[] = {
        {"prefix and the whole time", "3", "86", "77", t, "3_86_77_1700000000"},
        {"the same second again moves on", "3", "86", "77", t, "3_86_77_1700000001"},
        {"time never goes back", "3", "86", "77", t - 100, "3_86_77_1700000002"},
        {"a later clock is taken as it is", "3", "86", "77", t + 50, "3_86_77_1700000050"},
        {"25 characters keep the last 5 digits", "1234567890", "12345678", "1234", t + 50, "1234567890_12345678_1234_00050"},
        {"exactly 30 characters", "1234567", "123456", "1234", t + 50, "1234567_123456_1234_1700000050"},
        {"a 29-character prefix keeps one digit", "12345678901234", "12345678", "1234", t + 50,
         "12345678901234_12345678_1234_0"},
        {"its next bill moves to the next digit", "12345678901234", "12345678", "1234", t + 50,
         "12345678901234_12345678_1234_1"},
        {"a prefix of 30 characters is refused", "123456789012345", "12345678", "1234", t + 50, ""},
        // 2^32 + 5 is 5 as a signed 32-bit number, behind the time already used.
        {"the time is read as a signed 32-bit number", "9", "9", "9", int64_t(1) << 32 | 5, "9_9_9_1700000051"},
    };
    for (const bill_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bill = zor_user_center_bill_number(c.server, c.account, c.character, c.now);
        EXPECT_EQ(c.bill, bill);
        EXPECT_LE(bill.size(), 30u);
    }
}

}  // namespace
