// What the store and the notification scheduler keep across runs: the
// unfinished transactions a sandbox store offers again at the next start,
// and a schedule and badge that survive a restart and fire on the run loop's
// turn at their time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/core/zor_array.h"
#include "engine/core/zor_notify_message.h"
#include "engine/core/zor_table.h"
#include "testkit.h"
#include "shell/zor_notify_implement_ios.h"
#include "shell/zor_runner.h"

namespace {

// The sandbox catalog gives each product a fixed outcome. The scripts expect a "purchased" product
// to report status 1 and a "deferred" one to report status 4.
const char k_catalog[] = R"({"products": [
  {"identity": "gem", "title": "Gem", "price": 0.99, "outcome": "purchased"},
  {"identity": "later", "title": "Later", "price": 2.0, "outcome": "deferred"}]})";

// A game whose result is its exit code: 0 when every check held.
const std::string k_prelude = std::string(vtest::k_lua_check) + R"(
local seen = {}
local consumed = {}
market.on_consume = function(code, product_id) consumed[#consumed + 1] = product_id end
)";

// First run: buys both products and consumes neither.
const char k_first[] = R"(
market.on_product = function(code, p) if code == 0 then market.request_payment(p) end end
market.on_payment = function(code, pay) seen[#seen + 1] = pay.product_identity .. ":" .. pay.status end
check("initialize", market.initialize(), 0)
market.request_product("gem")
market.request_product("later")
engine.on_close = function()
  table.sort(seen)
  check("bought", table.concat(seen, ","), "gem:1,later:4")
  engine.exitapp(failed == 0 and 0 or 9)
end
)";

// Next run: both come back at initialize; the purchase is consumed now.
const char k_second[] = R"(
market.on_payment = function(code, pay)
  seen[#seen + 1] = pay.product_identity .. ":" .. pay.status
  if pay.status == pay.status_purchased then check("consume", market.request_consume(pay), 0) end
end
check("initialize", market.initialize(), 0)
engine.on_close = function()
  table.sort(seen)
  check("offered again", table.concat(seen, ","), "gem:1,later:4")
  check("consumed", table.concat(consumed, ","), "gem")
  engine.exitapp(failed == 0 and 0 or 9)
end
)";

// Third run: only the deferred one is still open.
const char k_third[] = R"(
market.on_payment = function(code, pay) seen[#seen + 1] = pay.product_identity .. ":" .. pay.status end
check("initialize", market.initialize(), 0)
engine.on_close = function()
  check("left open", table.concat(seen, ","), "later:4")
  engine.exitapp(failed == 0 and 0 or 9)
end
)";

// Writes the shared prelude plus one script as the game's init script, then runs it for four 20 ms
// frames. The game's exit code is the result: 0 when every check held, 9 when any failed. Runs
// that share the same data directory see each other's pending transactions.
int run(const vtest::temp_dir& game, const std::string& data, const std::string& script) {
    vtest::write_file(game.path() + "/init/init.ios", k_prelude + script);
    zor_run_options options;
    options.resource = game.path();
    options.data_home = data;
    options.frames = 4;
    options.frame_ms = 20;
    return zor_run_game(options);
}

// The three runs share one data directory, so the state left by each run is what the next run sees
// at initialize. The first buys both products, the second gets both again and consumes gem, and
// the third gets only later. VANTREL_STORE is cleared at the end so the tests after this one start
// without it.
TEST(StoreRestartTest, UnfinishedTransactionsComeBackAtTheNextStart) {
    ::setenv("VANTREL_STORE", "sandbox", 1);
    vtest::temp_dir game, data;
    std::filesystem::create_directories(game.path() + "/init");
    vtest::write_file(game.path() + "/store_sandbox.json", k_catalog);
    EXPECT_EQ(run(game, data.path(), k_first), 0);
    EXPECT_EQ(run(game, data.path(), k_second), 0);
    EXPECT_EQ(run(game, data.path(), k_third), 0);
    ::unsetenv("VANTREL_STORE");
}

// ASSERT_EQ stops the test if the sandbox run fails, because the second run only means something
// when a pending file exists. Under "none", initialize must return -1, and any payment callback
// raises failed, which turns the exit code into 9.
TEST(StoreRestartTest, NoneBackEndNeverPaysEvenWithAPendingFile) {
    // A pending file left by a sandbox run is not the default store's.
    ::setenv("VANTREL_STORE", "sandbox", 1);
    vtest::temp_dir game, data;
    std::filesystem::create_directories(game.path() + "/init");
    vtest::write_file(game.path() + "/store_sandbox.json", k_catalog);
    ASSERT_EQ(run(game, data.path(), k_first), 0);
    ::setenv("VANTREL_STORE", "none", 1);
    EXPECT_EQ(run(game, data.path(),
                  "check('refused', market.initialize(), -1)\n"
                  "market.on_payment = function() failed = failed + 1 end\n"
                  "engine.on_close = function() engine.exitapp(failed == 0 and 0 or 9) end\n"),
              0);
    ::unsetenv("VANTREL_STORE");
}

// Copies by explicit length and turns a null c_str into an empty string, so a default or missing
// value compares as "".
std::string text(const zorcstring& s) { return s.c_str() ? std::string(s.c_str(), size_t(s.get_length())) : ""; }

// The callback is a plain function with no context pointer, so firings are collected in a static
// string. Each firing appends "code:value;", where the value is the info entry under "k". If "k"
// is absent, v stays default and text yields "".
struct fired_log {
    static std::string log;
    static void on_native(int code, const zorcstringref&, const zor_table<zorcstring, zorcstring>& info) {
        zorcstring v;
        info.get(zorcstring("k"), v);
        log += std::to_string(code) + ":" + text(v) + ";";
    }
};
std::string fired_log::log;

// fire is in milliseconds, so get_seconds should give 1700000000, which is fire / 1000. day is
// 86,400,000 ms. The second entry at fire + 5 days stays later than the first one throughout, so
// it never becomes list[0].
TEST(NotifyRestartTest, ScheduleAndBadgeSurviveARestartAndFireAtTheirTime) {
    vtest::temp_dir data;
    const uint64_t fire = 1700000000000ull;
    const uint64_t day = 24ull * 3600 * 1000;
    {
        // The block ends the first instance before a second one opens the same directory, so
        // whatever the second reads must have been stored on disk.
        zor_notify_implement_ios n(data.path(), false);
        EXPECT_EQ(n.native_append(zor_time(fire), "Body", "k", "v1"), 1);
        EXPECT_EQ(n.native_append(zor_time(fire + 5 * day), "Later", "k2", "v2"), 1);
        EXPECT_EQ(n.set_badge_number(3), 1);
    }
    zor_notify_implement_ios n(data.path(), false);
    EXPECT_EQ(n.get_badge_number(), 3);
    zor_array<zor_notify_native_message> list;
    ASSERT_EQ(n.native_list(list), 0);
    ASSERT_EQ(list.get_count(), 2);
    EXPECT_EQ(list[0].fire_time.get_total_ms(), fire);
    EXPECT_EQ(list[0].fire_time.get_seconds(), 1700000000u);
    EXPECT_EQ(text(list[0].key), "k");
    EXPECT_EQ(text(list[0].value), "v1");
    EXPECT_EQ(text(list[0].body), "Body");

    fired_log::log.clear();
    n.set_native_callback(fired_log::on_native);
    // poll returns how many entries were due: nothing at fire - 1, then exactly one at fire.
    EXPECT_EQ(n.poll(fire - 1), 0);
    EXPECT_EQ(fired_log::log, "");
    EXPECT_EQ(n.poll(fire), 1);
    EXPECT_EQ(fired_log::log, "0:v1;");
    // Daily: the next firing is a day on, not again on the same turn.
    EXPECT_EQ(n.poll(fire + 1), 0);
    // After firing at fire, the entry was moved to fire + day. So fire + 1 finds nothing, and fire
    // + day fires it again.
    EXPECT_EQ(n.poll(fire + day), 1);
    n.set_native_callback(nullptr);
    EXPECT_EQ(n.poll(fire + 2 * day), 1);  // no callback: nothing delivered, and it still moves on
    EXPECT_EQ(fired_log::log, "0:v1;0:v1;");
    zor_array<zor_notify_native_message> after;
    n.native_list(after);
    // The count stays at 2, so firing reschedules an entry rather than removing it. After firings
    // at fire, fire + day and fire + 2 days, the next one is fire + 3 days, which is still earlier
    // than the entry at fire + 5 days.
    ASSERT_EQ(after.get_count(), 2);
    EXPECT_EQ(after[0].fire_time.get_total_ms(), fire + 3 * day);
}

// native_cancel returns 1 when it removed anything and 0 when no entry had the key. A fresh
// instance over the same directory confirms that the removal was stored.
TEST(NotifyRestartTest, CancelRemovesEveryEntryWithTheKey) {
    vtest::temp_dir data;
    zor_notify_implement_ios n(data.path(), false);
    n.native_append(zor_time(uint64_t(1000)), "a", "same", "1");
    n.native_append(zor_time(uint64_t(2000)), "b", "same", "2");
    n.native_append(zor_time(uint64_t(3000)), "c", "other", "3");
    EXPECT_EQ(n.native_cancel("same"), 1);
    EXPECT_EQ(n.native_cancel("same"), 0);
    zor_notify_implement_ios again(data.path(), false);
    zor_array<zor_notify_native_message> list;
    again.native_list(list);
    ASSERT_EQ(list.get_count(), 1);
    EXPECT_EQ(text(list[0].key), "other");
}

// Each text is written as notifications.json before a new instance reads it. Malformed files,
// wrong types and bad entries are expected to leave the schedule empty and the badge at 0.
TEST(NotifyRestartTest, DamagedScheduleFileStartsEmpty) {
    const char* files[] = {"", "{", "[1,2]", "{\"scheduled\": 5, \"badge\": \"x\"}",
                           "{\"scheduled\": [{\"fire_ms\": -1}, 7, {\"key\": 3, \"fire_ms\": 10}]}"};
    for (const char* f : files) {
        vtest::temp_dir data;
        vtest::write_file(data.file("notifications.json"), f);
        zor_notify_implement_ios n(data.path(), false);
        zor_array<zor_notify_native_message> list;
        n.native_list(list);
        // Only the last text contains "key": 3. The test expects that object, whose fire_ms is 10,
        // to be kept even though its key is a number, while the entry with fire_ms -1 and the bare
        // 7 are dropped.
        EXPECT_EQ(list.get_count(), std::string(f).find("\"key\": 3") != std::string::npos ? 1 : 0) << f;
        EXPECT_EQ(n.get_badge_number(), 0) << f;
    }
}

}  // namespace
