// The delegate's notification messages reach the notification
// implementation's callbacks: the token as text, a failed registration with
// its code, received user info as a table, and the badge lowered by one.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/app/zor_engine.h"
#include "engine/core/zor_input_dispatcher.h"
#include "engine/core/zor_table.h"
#include "fake_platform.h"
#include "shell_kit.h"
#include "testkit.h"
#include "shell/zor_app_delegate.h"
#include "shell/zor_notify_implement_ios.h"

namespace {

// The callbacks are plain functions with no context pointer, so they append to this global; SetUp
// clears it before each test.
std::string g_log;

// A null data pointer gives an empty string, so a missing error or token is logged as "[]".
std::string text(const zorcstringref& s) { return s.get_data() ? std::string(s.get_data(), size_t(s.get_length())) : ""; }

void on_token(int code, const zorcstringref& error, const zorcstringref& token) {
    g_log += "token " + std::to_string(code) + " [" + text(error) + "] [" + text(token) + "];";
}
void on_info(const char* what, int code, const zor_table<zorcstring, zorcstring>& info) {
    g_log += std::string(what) + " " + std::to_string(code);
    // Walks the table's node list from its header; the expected log assumes the nodes come back in
    // the order they were set, a then b.
    for (auto* n = info.get_header(); n; n = n->next) g_log += " " + text(n->key) + "=" + text(n->value);
    g_log += ";";
}
void on_remote(int code, const zorcstringref&, const zor_table<zorcstring, zorcstring>& info) { on_info("remote", code, info); }
void on_native(int code, const zorcstringref&, const zor_table<zorcstring, zorcstring>& info) { on_info("native", code, info); }

class DelegateNotify : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        // The test makes the notification implementation and passes it in through the launch
        // services, then sets the badge to 5 so it can check that the launch clears it.
        notify.reset(new zor_notify_implement_ios(tmp.file("data"), false));
        notify->set_badge_number(5);
        zor_launch_options o = vtest::headless_launch(tmp, fakes, &engine);
        o.services.notify = notify.get();
        delegate.reset(new zor_app_delegate(o));
        ASSERT_TRUE(delegate->did_finish_launching()) << delegate->render()->error();
    }
    void TearDown() override {
        // The delegate goes first; the input dispatcher is process-wide, so its interface is
        // cleared after the delegate is gone.
        delegate.reset();
        zor_input_dispatcher::get_instance()->set_input_interface(nullptr);
    }
    vtest::temp_dir tmp;
    vtest::fake_platform fakes;
    zor_engine engine;
    std::unique_ptr<zor_notify_implement_ios> notify;
    std::unique_ptr<zor_app_delegate> delegate;
};

TEST_F(DelegateNotify, MessagesReachTheCallbacks) {
    EXPECT_EQ(notify->get_badge_number(), 0);  // the launch clears it
    // No callbacks: nothing happens.
    const uint8_t token[] = {0xde, 0xad, 0x01};
    // No callback is set yet, so this registration must leave the log empty.
    delegate->did_register_for_remote_notifications(token, sizeof token);
    EXPECT_EQ(g_log, "");

    notify->set_token_callback(on_token);
    notify->set_remote_callback(on_remote);
    notify->set_native_callback(on_native);
    // The three bytes de ad 01 are expected to reach the token callback as the text "dead01", with
    // code 0 and no error.
    delegate->did_register_for_remote_notifications(token, sizeof token);
    delegate->did_fail_to_register_for_remote_notifications(3010, "no service");
    zor_table<zorcstring, zorcstring> info(16);
    info.set("a", "1");
    info.set("b", "2");
    // Each receipt lowers the badge by one: 3 becomes 2 here, 1 after the null remote, 0 after the
    // local, and it stays at 0 after the null local.
    notify->set_badge_number(3);
    delegate->did_receive_remote_notification(&info);
    EXPECT_EQ(notify->get_badge_number(), 2);
    // A null info still reaches the callback, with an empty table, so the log gets "remote 0;".
    delegate->did_receive_remote_notification(nullptr);
    delegate->did_receive_local_notification(&info);
    EXPECT_EQ(notify->get_badge_number(), 0);
    delegate->did_receive_local_notification(nullptr);
    EXPECT_EQ(notify->get_badge_number(), 0);  // never below 0
    EXPECT_EQ(g_log,
              "token 0 [] [dead01];token 3010 [no service] [];remote 0 a=1 b=2;remote 0;native 0 a=1 b=2;native 0;");
}

}  // namespace
