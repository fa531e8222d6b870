// What the store, the notification schedule and the key store keep when the
// disk is full, when two runs of one game share a data folder, and when their
// files are damaged, nested without bound or replaced by a FIFO: each case is
// a game (with its own app.properties) run by `vantrel --headless` over a
// kept --data folder, its checks made in Lua, its result the exit code.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/zor_md5.h"
#include "engine/core/zorcstring.h"
#include "small_disk.h"
#include "testkit.h"

namespace {

using json = nlohmann::json;

const char k_catalog[] = R"({"products": [{"identity": "gem", "title": "Gem", "price": 0.99, "outcome": "purchased"}]})";

// Every game: a check that counts failures, the payments it hears, and an
// exit code of 0 only when every check held.
const std::string k_prelude = std::string(vtest::k_lua_check) + R"(
local seen, consumed = {}, {}
market.on_consume = function(code, product_id, payment_id) consumed[#consumed + 1] = payment_id end
local function count(t) local n = 0 for _ in pairs(t) do n = n + 1 end return n end
local function finish(extra) engine.on_close = function()
  if extra then extra() end
  engine.exitapp(failed == 0 and 0 or 9) end end
)";

// The game's folder (made by `game`, also reached by a child from its path).
struct game_folder {
    std::string root;
    void script(const std::string& lua) const { vtest::write_file(root + "/init/init.ios", k_prelude + lua); }
    // The program's run over data; env: assignments put before it.
    std::string command(const std::string& data, const std::string& env = "", int frames = 6) const {
        return "env " + env + " " + (vtest::binary_dir() + "/vantrel") + " --headless --resource '" + root +
               "' --data '" + data + "' --frames " + std::to_string(frames) + " --frame-ms 20";
    }
    int run(const std::string& data, const std::string& env = "", int frames = 6) const {
        const int status = std::system(command(data, env, frames).c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

struct game : game_folder {
    vtest::temp_dir dir;
    game() {
        root = dir.path();
        std::filesystem::create_directories(dir.file("init"));
        vtest::write_file(dir.file("app.properties"), "CFBundleIdentifier=org.vantrel.test.shared\nstore=sandbox\n");
        vtest::write_file(dir.file("store_sandbox.json"), k_catalog);
    }
};

std::string pending_path(const std::string& data) { return data + "/data/store_sandbox_pending.json"; }
std::string notify_path(const std::string& data) { return data + "/data/notifications.json"; }

// Buys three gems and schedules five notifications, badge 4.
const char k_fill[] = R"(
market.on_product = function(code, p)
  for i = 1, 3 do check("pay " .. i, market.request_payment(p), 0) end
end
market.on_payment = function(code, pay) seen[#seen + 1] = pay.product_identity end
check("initialize", market.initialize(), 0)
market.request_product("gem")
for i = 1, 5 do
  local at = time.now(); at:add_day(i)
  check("append " .. i, notification.native_append(at, "Body " .. i, "k" .. i, "v"), true)
end
check("badge", notification.set_badge_number(4), true)
finish(function() check("bought", #seen, 3) end)
)";

// On the full disk: nothing new can be recorded, and each refusal is answered.
const char k_on_full_disk[] = R"(
market.on_product = function(code, p) check("payment refused", market.request_payment(p), -1) end
market.on_payment = function(code, pay)
  seen[#seen + 1] = pay.product_identity
  check("consume refused", market.request_consume(pay), -1)
end
check("initialize", market.initialize(), 0)
market.request_product("gem")
local at = time.now(); at:add_day(9)
check("append refused", notification.native_append(at, "Late", "late", "v"), false)
check("badge refused", notification.set_badge_number(9), false)
check("badge kept", notification.get_bage_number(), 4)
check("listed", count(notification.native_list()), 5)
finish(function()
  check("offered again, nothing new", #seen, 3)
  check("nothing consumed", #consumed, 0)
end)
)";

// With room again: everything of the first run is still there.
const char k_after[] = R"(
market.on_payment = function(code, pay) seen[#seen + 1] = pay.product_identity end
check("initialize", market.initialize(), 0)
check("listed", count(notification.native_list()), 5)
check("badge", notification.get_bage_number(), 4)
finish(function() check("still open", #seen, 3) end)
)";

// The game of the folder args[1] run three times over data on the small
// disk args[0]: filling its files, on the full disk, with room again.
VTEST_CHILD_WORK(shared_data_on_a_full_disk) {
    const std::string& disk = args.at(0);
    const game_folder g{args.at(1)};
    const std::string data = disk + "/run";
    g.script(k_fill);
    if (int r = g.run(data)) return 10 + r % 10;
    const std::string pending = vtest::read_file(pending_path(data));
    const std::string schedule = vtest::read_file(notify_path(data));
    if (!vtest::fill_disk(disk)) return 30;
    g.script(k_on_full_disk);
    if (int r = g.run(data)) return 40 + r % 10;
    // The files are byte for byte what the first run left.
    if (vtest::read_file(pending_path(data)) != pending) return 51;
    if (vtest::read_file(notify_path(data)) != schedule) return 52;
    ::unlink((disk + "/filler").c_str());
    g.script(k_after);
    if (int r = g.run(data)) return 60 + r % 10;
    return 0;
}

TEST(SharedData, AFullDiskKeepsTheLastGoodFilesAndEveryOperationSaysItFailed) {
    game g;
    const int rc = vtest::in_small_disk(512, "shared_data_on_a_full_disk", {g.root});
    ASSERT_NE(rc, 77) << "no small file system could be mounted here";
    EXPECT_EQ(rc, 0) << "10+: first run, 40+: run on the full disk, 5x: a file changed, 60+: last run";
}

// A mark file in the shared "/document/" (one run tells another something).
const char k_marks[] = R"(
local function mark(name)
  local b = bufx.new(4); b:write_cstr("up", 0, nil, false)
  check("mark " .. name, file.save_file("/document/" .. name, b), true)
end
local function wait_for(name)
  local deadline = os.time() + 120
  while not file.exists_file("/document/" .. name) and os.time() < deadline do end
  check("waited for " .. name, file.exists_file("/document/" .. name), true)
end
)";

// Each of two runs at once buys five gems and schedules five notifications;
// both have read the files before either writes (each waits for the other's
// mark). Both started with the two purchases an ended run left open: each
// is offered to one of them only (the run marks "/document/got-ID-RUN").
const char k_together[] = R"(
local me = os.getenv("RUN_NAME")
local other = me == "a" and "b" or "a"
mark("up-" .. me)
wait_for("up-" .. other)
market.on_product = function(code, p)
  for i = 1, 5 do check("pay " .. i, market.request_payment(p), 0) end
end
market.on_payment = function(code, pay)
  if pay.payment_identity:sub(1, 5) == "left-" then mark("got-" .. pay.payment_identity .. "-" .. me)
  else seen[#seen + 1] = pay.payment_identity end
end
check("initialize", market.initialize(), 0)
market.request_product("gem")
for i = 1, 5 do
  local at = time.now(); at:add_day(i)
  check("append " .. i, notification.native_append(at, "Body", me .. i, "v"), true)
end
finish(function() check("delivered", #seen, 5) end)
)";

const char k_count_all[] = R"(
local ids = {}
market.on_payment = function(code, pay) ids[pay.payment_identity] = true; seen[#seen + 1] = 1 end
check("initialize", market.initialize(), 0)
check("all scheduled", count(notification.native_list()), 10)
finish(function()
  check("all offered", #seen, 12)
  check("distinct", count(ids), 12)
end)
)";

// Two purchases an ended run left open, one never delivered, one delivered
// by a run that was killed (its mark stayed behind, unlocked).
void leave_two_open(const std::string& data) {
    std::filesystem::create_directories(data + "/data/store_sandbox_runs");
    vtest::write_file(data + "/data/store_sandbox_runs/1-2-3", "");
    vtest::write_file(pending_path(data), R"({"transactions": [
      {"product_identity": "gem", "payment_identity": "left-1", "status": 1},
      {"product_identity": "gem", "payment_identity": "left-2", "status": 1, "owner": "1-2-3"}]})");
}

TEST(SharedData, TwoRunsOfOneGameAtOnceLoseNoPurchaseAndNoNotification) {
    game g;
    vtest::temp_dir data;
    leave_two_open(data.path());
    g.script(std::string(k_marks) + k_together);
    int a = -1, b = -1;
    std::thread first([&] { a = g.run(data.path(), "RUN_NAME=a"); });
    std::thread second([&] { b = g.run(data.path(), "RUN_NAME=b"); });
    first.join();
    second.join();
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    const json doc = json::parse(vtest::read_file(pending_path(data.path())), nullptr, false);
    ASSERT_TRUE(doc.is_object());
    EXPECT_EQ(doc["transactions"].size(), 12u);
    // Each left purchase went to one run only.
    int got = 0;
    for (const auto& f : std::filesystem::directory_iterator(data.file("data/document")))
        got += f.path().filename().string().rfind("got-left-", 0) == 0;
    EXPECT_EQ(got, 2);
    g.script(k_count_all);
    EXPECT_EQ(g.run(data.path()), 0);
    // Every run ended: no mark is left, the killed run's neither.
    EXPECT_TRUE(std::filesystem::is_empty(data.file("data/store_sandbox_runs")));
}

// A run that bought while a second one started over the same data: the
// second is offered nothing the first has delivered (the first's game has
// it), neither its purchases nor what it was offered; once the first has
// ended, a third run is offered all of it.
const char k_live_first[] = R"(
market.on_product = function(code, p) for i = 1, 3 do check("pay " .. i, market.request_payment(p), 0) end end
market.on_payment = function(code, pay)
  seen[#seen + 1] = pay.payment_identity
  if #seen == 5 then mark("bought") end
end
check("initialize", market.initialize(), 0)
market.request_product("gem")
finish(function()
  check("delivered", #seen, 5)
  wait_for("second-done")
end)
)";

const char k_offered[] = R"(
local expected = tonumber(os.getenv("OFFERED"))
market.on_payment = function(code, pay) seen[#seen + 1] = pay.payment_identity end
check("initialize", market.initialize(), 0)
finish(function() check("offered", #seen, expected) end)
)";

TEST(SharedData, ASecondRunIsOfferedNothingALiveRunHasDelivered) {
    game g;
    vtest::temp_dir data;
    leave_two_open(data.path());
    g.script(std::string(k_marks) + k_live_first);
    int first_rc = -1;
    std::thread first([&] { first_rc = g.run(data.path()); });
    const std::string bought = data.file("data/document/bought");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!std::filesystem::exists(bought) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(std::filesystem::exists(bought));
    g.script(std::string(k_marks) + k_offered);
    EXPECT_EQ(g.run(data.path(), "OFFERED=0"), 0);
    vtest::write_file(data.file("data/document/second-done"), "");
    first.join();
    EXPECT_EQ(first_rc, 0);
    EXPECT_EQ(g.run(data.path(), "OFFERED=5"), 0);
}

// Folders of the data folder replaced by links to another folder, whose files
// look like what the program deletes there (a run's mark, crash dumps beyond
// the five kept, a key-store item): the store, the crash reporter and the key
// store refuse the links and the other folder keeps every file; the store's
// runs folder and the crash folder each say so in one line. The store then
// marks nothing: it offers what was left open (no other run lives) and
// cannot record a purchase.
TEST(SharedData, ALinkWhereADataFolderBelongsIsNeverFollowed) {
    game g;
    vtest::write_file(g.dir.file("app.properties"), "CFBundleIdentifier=org.vantrel.test.shared\nstore=sandbox\n"
                                                    "AnalyticsAppId=links\nAnalyticsAppSecret=links-secret\n");
    vtest::temp_dir data, other;
    std::filesystem::create_directories(data.file("data"));
    vtest::write_file(pending_path(data.path()), R"({"transactions": [
      {"product_identity": "gem", "payment_identity": "left-1", "status": 1, "owner": "notes-2024"}]})");
    const std::string named = std::string("vantrel") + '\0' + "token";
    zor_md5 md5;
    md5.compute(named.data(), int32_t(named.size()));
    struct link {
        const char* folder;  // in DATA
        std::vector<std::string> files;  // the other folder's
        size_t said;  // lines of standard error naming it
    };
    const link links[] = {
        {"store_sandbox_runs", {"README", "notes-2024", "photo1", "a.txt", "1-2-3"}, 1},
        {"crash", {"1-1-1.dmp", "2-2-2.dmp", "3-3-3.dmp", "4-4-4.dmp", "5-5-5.dmp", "6-6-6.dmp", "7-7-7.dmp"}, 1},
        {"keychain", {std::string(md5.to_string().c_str()) + ".item"}, 0}};
    for (const auto& l : links) {
        std::filesystem::create_directories(other.file(l.folder));
        for (const std::string& f : l.files) vtest::write_file(other.file(l.folder) + "/" + f, "keep");
        std::filesystem::create_directory_symlink(other.file(l.folder), data.file(std::string("data/") + l.folder));
    }
    g.script(R"(
market.on_product = function(code, p) check("payment refused", market.request_payment(p), -1) end
market.on_payment = function(code, pay) seen[#seen + 1] = pay.payment_identity end
check("initialize", market.initialize(), 0)
market.request_product("gem")
check("no item removed", keychain.del("token"), false)
finish(function() check("offered", table.concat(seen, ","), "left-1") end)
)");
    const std::string err = other.file("stderr");
    const int status = std::system((g.command(data.path()) + " 2>'" + err + "'").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << vtest::read_file(err);
    const std::string said = vtest::read_file(err);
    for (const auto& l : links) {
        SCOPED_TRACE(l.folder);
        const std::string line = data.file(std::string("data/") + l.folder) + ": not a folder; ";
        size_t lines = 0;
        for (size_t at = said.find(line); at != std::string::npos; at = said.find(line, at + 1)) ++lines;
        EXPECT_EQ(lines, l.said) << said;
        for (const std::string& f : l.files)
            EXPECT_EQ(vtest::read_file(other.file(l.folder) + "/" + f), "keep") << f;
        EXPECT_EQ(size_t(std::distance(std::filesystem::directory_iterator(other.file(l.folder)), {})),
                  l.files.size());
    }
}

// Offered what was left open: as many as OFFERED says; with WAIT_FOR, the
// run lives on until that file is in "/document/".
const char k_offered_then_wait[] = R"(
market.on_payment = function(code, pay) seen[#seen + 1] = pay.payment_identity end
check("initialize", market.initialize(), 0)
finish(function()
  check("offered", #seen, tonumber(os.getenv("OFFERED")))
  if os.getenv("WAIT_FOR") then wait_for(os.getenv("WAIT_FOR")) end
end)
)";

// On the small disk args[0]: a run leaves three purchases open, the disk
// fills, and two runs of the game live at once. Neither can record the
// purchases as its own: the first is offered them, the second (started once
// the first holds its mark) none.
VTEST_CHILD_WORK(two_live_runs_on_a_full_disk) {
    const std::string& disk = args.at(0);
    const game_folder g{args.at(1)};
    const std::string data = disk + "/run";
    g.script(k_fill);
    if (int r = g.run(data)) return 10 + r % 10;
    if (!vtest::fill_disk(disk)) return 30;
    g.script(std::string(k_marks) + k_offered_then_wait);
    int first = -1;
    std::thread first_run([&] { first = g.run(data, "OFFERED=3 WAIT_FOR=second-done"); });
    const std::string runs = data + "/data/store_sandbox_runs";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::error_code ec;
    while (std::filesystem::is_empty(runs, ec) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool marked = !std::filesystem::is_empty(runs, ec);
    const int second = marked ? g.run(data, "OFFERED=0") : -1;
    // An empty file: it takes no room on the full disk.
    std::filesystem::create_directories(data + "/data/document", ec);
    vtest::write_file(data + "/data/document/second-done", "");
    first_run.join();
    if (!marked) return 31;
    if (second != 0) return 40 + second % 10;
    if (first != 0) return 50 + first % 10;
    return 0;
}

TEST(SharedData, TwoLiveRunsOnAFullDiskAreNotBothOfferedThePurchases) {
    game g;
    const int rc = vtest::in_small_disk(512, "two_live_runs_on_a_full_disk", {g.root});
    if (rc == 77) GTEST_SKIP() << "no small file system could be mounted here";
    EXPECT_EQ(rc, 0) << "10+: first run, 30: disk not filled, 31: the live run held no mark, "
                        "40+: second live run, 50+: first live run";
}

// One entry of each wrong kind among good ones: only the bad ones go, the
// file as it was is kept aside, and the next start offers the good ones.
TEST(SharedData, AMalformedPendingEntryCostsOnlyItself) {
    game g;
    vtest::temp_dir data;
    std::filesystem::create_directories(data.file("data"));
    const std::string text = R"({"next_id": 7, "transactions": [
      {"product_identity": "gem", "payment_identity": "old-1", "status": 1, "date_ms": 5},
      {"product_identity": "gem", "payment_identity": "bad-status", "status": "paid"},
      {"product_identity": "gem", "payment_identity": "old-2", "status": 1},
      {"product_identity": "gem", "payment_identity": 42, "status": 1},
      {"product_identity": "gem", "payment_identity": "bad-date", "date_ms": -3},
      {"product_identity": "gem", "payment_identity": "old-3", "status": 4, "error_code": 0},
      [1, 2]]})";
    vtest::write_file(pending_path(data.path()), text);
    g.script(R"(
market.on_payment = function(code, pay)
  seen[#seen + 1] = pay.payment_identity .. ":" .. pay.status
  if pay.payment_identity == "old-1" then check("consume", market.request_consume(pay), 0) end
end
check("initialize", market.initialize(), 0)
finish(function()
  table.sort(seen)
  check("offered", table.concat(seen, ","), "old-1:1,old-2:1,old-3:4")
  check("consumed", table.concat(consumed, ","), "old-1")
end)
)");
    EXPECT_EQ(g.run(data.path()), 0);
    const json doc = json::parse(vtest::read_file(pending_path(data.path())), nullptr, false);
    ASSERT_TRUE(doc.is_object());
    ASSERT_EQ(doc["transactions"].size(), 2u);
    EXPECT_EQ(doc["transactions"][0]["payment_identity"], "old-2");
    EXPECT_EQ(doc["transactions"][1]["payment_identity"], "old-3");
    EXPECT_EQ(doc["next_id"], 7);
    EXPECT_EQ(vtest::read_file(pending_path(data.path()) + ".bad"), text);
}

// initialize after a purchase of this run offers only what was left before.
TEST(SharedData, ALateInitializeDeliversEachPurchaseOnce) {
    game g;
    vtest::temp_dir data;
    std::filesystem::create_directories(data.file("data"));
    vtest::write_file(pending_path(data.path()),
                      R"({"transactions": [{"product_identity": "gem", "payment_identity": "left", "status": 1}]})");
    g.script(R"(
local initialized = false
market.on_product = function(code, p) check("pay", market.request_payment(p), 0) end
market.on_payment = function(code, pay)
  seen[#seen + 1] = pay.payment_identity == "left" and "left" or "new"
  if not initialized then initialized = true; check("initialize", market.initialize(), 0) end
end
market.request_product("gem")
finish(function()
  table.sort(seen)
  check("delivered", table.concat(seen, ","), "left,new")
end)
)");
    EXPECT_EQ(g.run(data.path(), "", 8), 0);
}

// Files nested far past any real one are refused before they are built:
// the store and the schedule start empty and keep the file aside, the
// catalog answers its failure, and the run ends normally.
TEST(SharedData, DeeplyNestedFilesAreRefusedCleanly) {
    game g;
    vtest::temp_dir data;
    std::filesystem::create_directories(data.file("data"));
    const std::string deep_pending = "{\"transactions\":" + std::string(5000, '[') + std::string(5000, ']') + "}";
    const std::string deep_schedule = std::string(200000, '{') + std::string(200000, '}');
    vtest::write_file(pending_path(data.path()), deep_pending);
    vtest::write_file(notify_path(data.path()), deep_schedule);
    vtest::write_file(g.dir.file("store_sandbox.json"), "{\"products\":" + std::string(100000, '[') + "}");
    g.script(R"(
market.on_payment = function(code, pay) seen[#seen + 1] = pay.payment_identity end
local answers = {}
market.on_product = function(code, p) answers[#answers + 1] = code end
check("initialize", market.initialize(), 0)
market.request_product("gem")
check("nothing scheduled", count(notification.native_list()), 0)
local at = time.now(); at:add_day(1)
check("append", notification.native_append(at, "Body", "k", "v"), true)
finish(function()
  check("nothing offered", #seen, 0)
  check("catalog refused", table.concat(answers, ","), "-2")
end)
)");
    EXPECT_EQ(g.run(data.path()), 0);
    EXPECT_EQ(vtest::read_file(notify_path(data.path()) + ".bad"), deep_schedule);
    const json doc = json::parse(vtest::read_file(notify_path(data.path())), nullptr, false);
    ASSERT_TRUE(doc.is_object());
    EXPECT_EQ(doc["scheduled"].size(), 1u);
}

// A FIFO where a key-store item belongs reads as absent without blocking,
// and a set replaces it; temporaries of saves are not listed, and those whose
// writer is gone are removed at the start.
TEST(SharedData, AFifoInTheKeyStoreAndLeftTemporaries) {
    game g;
    vtest::temp_dir data;
    const std::string keys = data.file("data/keychain"), docs = data.file("data/document");
    std::filesystem::create_directories(keys);
    std::filesystem::create_directories(docs);
    ::chmod(keys.c_str(), 0700);
    const std::string named = std::string("vantrel") + '\0' + "token";
    zor_md5 md5;
    md5.compute(named.data(), int32_t(named.size()));
    const std::string item = keys + "/" + md5.to_string().c_str() + ".item";
    ASSERT_EQ(::mkfifo(item.c_str(), 0600), 0);
    const int gone = vtest::spawn_child("exit", {"0"});
    ASSERT_EQ(vtest::wait_child(gone), 0);
    const std::string dead = ".~tmp." + std::to_string(gone) + ".slot.sav.AbC123";
    const std::string live = ".~tmp." + std::to_string(::getpid()) + ".slot.sav.XyZ789";
    vtest::write_file(docs + "/" + dead, "half");
    vtest::write_file(docs + "/" + live, "in progress");
    vtest::write_file(docs + "/slot.sav", "whole");
    g.script(R"(
check("fifo reads as absent", keychain.get("token"), nil)
check("set", keychain.set("token", "abc"), true)
check("read back", keychain.get("token"), "abc")
local names = {}
for _, n in pairs(file.list_file("/document/")) do names[#names + 1] = n end
table.sort(names)
check("listed", table.concat(names, ","), "slot.sav")
local b = bufx.new(4); b:write_cstr("new", 0, nil, false)
check("save", file.save_file("/document/slot.sav", b), true)
finish()
)");
    EXPECT_EQ(g.run(data.path()), 0);
    EXPECT_FALSE(std::filesystem::exists(docs + "/" + dead));
    EXPECT_TRUE(std::filesystem::exists(docs + "/" + live));
    struct stat st;
    ASSERT_EQ(::stat(item.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

}  // namespace
