// The market and notification modules against recording interfaces: the
// callbacks they install go when their state closes (a result that arrives
// later touches nothing), products are held across each callback and as long
// as a script object lives, and wrong arguments answer -1 or false.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/zor_array.h"
#include "engine/core/zor_market_interface.h"
#include "engine/core/zor_market_objects.h"
#include "engine/core/zor_notify_interface.h"
#include "engine/core/zor_notify_message.h"
#include "engine/core/zor_ref.h"
#include "engine/core/zor_table.h"
#include "script_kit.h"
#include "script/qbind_market.h"
#include "script/qbind_notification.h"

namespace {

// The recording market keeps every callback the module installs, so the test can invoke them as
// the store would; a field that is back to nullptr shows the module removed that callback.
// request_payment counts its calls and succeeds, while request_consume always answers -1.
struct recording_market : zor_market_interface {
    int is_valid() override { return 1; }
    int initialize() override { return 0; }
    int request_product(const zorcstringref&) override { return 0; }
    int request_payment(zor_market_product*) override { return ++payments, 0; }
    int request_consume(zor_market_payment*) override { return -1; }
    void reserved_market_op() override {}
    void set_on_initial(zor_market_initial_callback c) override { initial = c; }
    void set_on_product(zor_market_product_callback c) override { product = c; }
    void set_on_payment(zor_market_payment_callback c) override { payment = c; }
    void set_on_consume(zor_market_consume_callback c) override { consume = c; }
    zor_market_initial_callback initial = nullptr;
    zor_market_product_callback product = nullptr;
    zor_market_payment_callback payment = nullptr;
    zor_market_consume_callback consume = nullptr;
    int payments = 0;
};

// This counts live counted_product objects; 0 after collection means every hold the module took
// was released.
int g_products_alive = 0;

// Only the name "identity" has a value, the string "gem"; any other name gives nullptr, which the
// script sees as nil.
struct counted_product : zor_market_product {
    counted_product() {
        ++g_products_alive;
        v.kind = zor_market_value::string;
        v.string_value = "gem";
    }
    ~counted_product() override { --g_products_alive; }
    const char* get_class_name() const override { return "counted_product"; }
    zorcstring get_identity() const override { return "gem"; }
    const zor_market_value* get_value(const zorcstringref& name) const override {
        return name == "identity" ? &v : nullptr;
    }
    zor_market_value v;
};

TEST(MarketModuleTest, CallbacksGoWithTheStateAndObjectsLiveWithTheirScriptObjects) {
    // m is declared outside the block so it outlives the script state and can be checked after the
    // close.
    recording_market m;
    // These copies of the installed callbacks are kept to be called after the state is gone.
    zor_market_product_callback late_product = nullptr;
    zor_market_initial_callback late_initial = nullptr;
    {
        vtest::script_state s;
        qbind_open_market(s.get(), &m);
        ASSERT_NE(m.product, nullptr);
        ASSERT_NE(m.initial, nullptr);
        late_product = m.product;
        late_initial = m.initial;
        // The handler raises on its first call only, so the second product arriving shows that the
        // error stayed inside the callback.
        ASSERT_EQ(s.run("got = {} market.on_product = function(code, p) got[#got + 1] = p "
                        "if #got == 1 then error('a script error stays in the callback') end end"),
                  "");
        // The store hands a product with no reference of its own; the
        // module holds it across the call and through the script object.
        auto* p = new counted_product();
        m.product(0, "gem", p);
        m.product(0, "gem", p);
        // The count of 2 means one hold per script object; the two calls made distinct objects
        // (got[1] ~= got[2]), and any hold taken for the duration of each call has been dropped.
        EXPECT_EQ(p->get_ref_count(), 2);
        EXPECT_EQ(s.eval("tostring(got[1] ~= got[2])"), "true");
        EXPECT_EQ(s.eval("got[1].identity"), "gem");
        EXPECT_EQ(s.eval("tostring(got[1].title)"), "nil");
        // request_payment accepts a product object and reaches the interface, but answers -1 for a
        // string. request_consume passes on the interface's -1, and request_product answers -1 for
        // a table.
        EXPECT_EQ(s.eval("tostring(market.request_payment(got[1]))"), "0");
        EXPECT_EQ(s.eval("tostring(market.request_payment('gem'))"), "-1");
        EXPECT_EQ(s.eval("tostring(market.request_consume(got[1]))"), "-1");
        EXPECT_EQ(s.eval("tostring(market.request_product({}))"), "-1");
        // Only the single valid payment request reached the interface.
        EXPECT_EQ(m.payments, 1);
        // Once got is dropped, the two collections free both script objects, which releases their
        // holds and destroys the product.
        ASSERT_EQ(s.run("got = nil collectgarbage() collectgarbage()"), "");
        EXPECT_EQ(g_products_alive, 0);
    }
    // Closing the state takes back all four callbacks.
    EXPECT_EQ(m.initial, nullptr);
    EXPECT_EQ(m.product, nullptr);
    EXPECT_EQ(m.payment, nullptr);
    EXPECT_EQ(m.consume, nullptr);
    // A result arriving after the host closed touches nothing.
    late_initial(0, true);
    auto* p = new counted_product();
    // zor_hold keeps p alive for the test; late_product must leave no reference behind, so the
    // count stays at 1.
    const auto hold_p = zor_hold(p);
    late_product(0, "gem", p);
    EXPECT_EQ(p->get_ref_count(), 1);
}

// The recording notifier keeps the three callbacks the module installs. native_append, native_list
// and set_badge_number answer 1, which the script sees as failure (false or nil).
struct recording_notify : zor_notify_interface {
    int is_valid() override { return 1; }
    int remote_start() override { return 1; }
    void remote_close() override {}
    void set_token_callback(zor_notify_token_callback c) override { token = c; }
    void set_remote_callback(zor_notify_message_callback c) override { remote = c; }
    void set_native_callback(zor_notify_message_callback c) override { native = c; }
    int native_append(const zor_time&, const zorcstringref&, const zorcstringref&, const zorcstringref&) override {
        return 1;
    }
    int native_cancel(const zorcstringref&) override { return 0; }
    int native_list(zor_array<zor_notify_native_message>&) override { return 1; }
    int get_badge_number() override { return 0; }
    int set_badge_number(int) override { return 1; }
    zor_notify_token_callback token = nullptr;
    zor_notify_message_callback remote = nullptr;
    zor_notify_message_callback native = nullptr;
};

TEST(NotificationModuleTest, CallbacksReachTheTableAndGoWithTheState) {
    recording_notify n;
    zor_notify_message_callback late = nullptr;
    {
        vtest::script_state s;
        qbind_open_notification(s.get(), &n);
        ASSERT_NE(n.native, nullptr);
        late = n.native;
        // At open only the native callback is installed; the token callback appears once
        // remote_start runs.
        EXPECT_EQ(n.token, nullptr);
        ASSERT_EQ(s.run("seen = {} function notification.on_remote_registed(c, e, t) seen[#seen + 1] = c .. t end "
                        "notification.on_native_received = function(c, t, info) seen[#seen + 1] = info.k end"),
                  "");
        // No arguments: keeps what the table holds, and still starts.
        EXPECT_EQ(s.eval("tostring(notification.remote_start())"), "true");
        ASSERT_NE(n.token, nullptr);
        // Code 0 and token "abc" reach on_remote_registed, which stores c .. t, giving "0abc".
        n.token(0, "", "abc");
        zor_table<zorcstring, zorcstring> info(8);
        info.set("k", "v");
        n.native(0, "", info);
        EXPECT_EQ(s.eval("table.concat(seen, ',')"), "0abc,v");
        EXPECT_EQ(s.eval("tostring(notification.native_list())"), "nil");  // the interface answered non-zero
        EXPECT_EQ(s.eval("tostring(notification.native_append(1, 'a', 'b', 'c'))"), "false");
        EXPECT_EQ(s.eval("tostring(notification.set_badge_number('x'))"), "false");
        // remote_close returns no values and also removes the token callback, as the next check
        // shows.
        EXPECT_EQ(s.eval("tostring(select('#', notification.remote_close()))"), "0");  // answers nothing
        EXPECT_EQ(n.token, nullptr);
    }
    // The native callback is taken back when the state closes, so calling late below touches
    // nothing.
    EXPECT_EQ(n.native, nullptr);
    zor_table<zorcstring, zorcstring> info(8);
    late(0, "", info);  // after the close: nothing to reach, nothing touched
}

}  // namespace
