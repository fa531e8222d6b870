// The download library and its queues: what list, sort and notify accept and
// queue, the counts, the bound, file paths kept inside the virtual roots,
// reports to the script functions, and the script values let go once the
// last request of a call is done (or its state closes).
#include <gtest/gtest.h>

#include <string>

#include "engine/core/zor_download.h"
#include "script_kit.h"
#include "script/qbind_download.h"

namespace {

// Each test starts with empty queues and a script state with the download library open. It also
// gets three globals: f, an empty callback; weak, a table with weak keys; and alive(), which runs
// two full collections and counts the keys left in weak. A test that puts its callbacks in weak
// can then see whether any request still holds them.
class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clearing before the state opens keeps requests from an earlier test out of this test's
        // counts.
        zor_down_clear();
        qbind_open_download(s.get());
        ASSERT_EQ(s.run("f = function() end\n"
                        "weak = setmetatable({}, {__mode = 'k'})\n"
                        "function alive() collectgarbage('collect') collectgarbage('collect') "
                        "local n = 0 for _ in pairs(weak) do n = n + 1 end return n end"),
                  "");
    }
    // Requests still queued when a test ends are cleared so they cannot reach a later test.
    void TearDown() override { zor_down_clear(); }
    // The queued requests of a queue as "url>path" lines, taken and deleted.
    std::string drain(int queue) {
        std::string out;
        // zor_down_take returns null once the queue is empty, which ends the loop.
        while (zor_down_request* r = zor_down_take(queue)) {
            out += std::string(r->get_url().c_str()) + ">" + r->get_file_path().c_str() + ";";
            // A taken request belongs to the caller, and deleting it lets go of the script values
            // it keeps; the alive() checks rely on that.
            delete r;
        }
        return out;
    }
    vtest::script_state s;
};

// In these cases "true" means requests were queued. "0" means the call was well formed but no
// record was taken: no url, an empty url, a path outside the writable roots, or only non-array
// keys for sort. "-1" means an argument had the wrong type or count. A notify path that leaves its
// root gives "-1", not "0". Paths are queued normalised, so "/cache//one/" becomes "/cache/one".
TEST_F(DownloadTest, ArgumentsAndRecords) {
    struct call_case {
        const char* call;
        const char* result;
        int queue;
        const char* queued;
    };
    const call_case cases[] = {
        {"download.list({{url='http://127.0.0.1/a', filepath='/document/a'}}, f, f)", "true", ZOR_DOWN_LIST,
         "http://127.0.0.1/a>/document/a;"},
        {"download.list({}, f, f)", "0", ZOR_DOWN_LIST, ""},
        {"download.list({{filepath='/document/a'}, {url='', filepath='/document/b'}}, f, f)", "0", ZOR_DOWN_LIST, ""},
        {"download.list({{url='u'}}, f)", "-1", ZOR_DOWN_LIST, ""},
        {"download.list({{url='u', filepath='/document/x'}}, f, 5)", "-1", ZOR_DOWN_LIST, ""},
        {"download.list('t', f, f)", "-1", ZOR_DOWN_LIST, ""},
        // any keys for list, the array part only for sort
        {"download.list({k={url='u1', filepath='/cache/k'}}, f, f)", "true", ZOR_DOWN_LIST, "u1>/cache/k;"},
        {"download.sort({k={url='u1', filepath='/cache/k'}}, f, f)", "0", ZOR_DOWN_SORT, ""},
        {"download.sort({{url='u1', filepath='/cache//one/'}, {url='u2', filepath='/cache/two'}}, f, f)", "true",
         ZOR_DOWN_SORT, "u1>/cache/one;u2>/cache/two;"},
        // paths that leave the writable roots are not taken
        {"download.list({{url='u', filepath='/document/../../etc/passwd'}}, f, f)", "0", ZOR_DOWN_LIST, ""},
        {"download.list({{url='u', filepath='/resource/init/init.ios'}}, f, f)", "0", ZOR_DOWN_LIST, ""},
        {"download.list({{url='u', filepath='relative/x'}}, f, f)", "0", ZOR_DOWN_LIST, ""},
        {"download.notify({}, 'http://127.0.0.1/n', '/image/n.png')", "true", ZOR_DOWN_NOTIFY,
         "http://127.0.0.1/n>/image/n.png;"},
        {"download.notify({}, {}, '/image/n.png')", "-1", ZOR_DOWN_NOTIFY, ""},
        {"download.notify({}, 'u', 5)", "-1", ZOR_DOWN_NOTIFY, ""},
        {"download.notify({}, 'u', '/image/../x')", "-1", ZOR_DOWN_NOTIFY, ""},
        {"download.notify({}, 'u')", "-1", ZOR_DOWN_NOTIFY, ""},
    };
    // Draining after every case empties the queue, so a "" expectation means that this call alone
    // queued nothing.
    for (const call_case& c : cases) {
        EXPECT_EQ(s.eval(c.call), c.result) << c.call;
        EXPECT_EQ(drain(c.queue), c.queued) << c.call;
        // No script value of the call may outlive its requests once they are drained.
        EXPECT_EQ(s.eval("alive()"), "0") << c.call << ": values kept after the requests went";
    }
}

// The three records go through list, the same three go through sort, and then one more record goes
// through sort.
TEST_F(DownloadTest, CountsAndTheBound) {
    ASSERT_EQ(s.run("recs = {} for i = 1, 3 do recs[i] = {url = 'u' .. i, filepath = '/cache/f' .. i} end\n"
                    "a = download.list(recs, f, f) b = download.sort(recs, f, f) c = download.sort({recs[1]}, f, f)"),
              "");
    // A last count is the number of requests added by the most recent call on that queue. List's
    // only call added 3, and sort's latest call added the single record, while the sort queue
    // holds 3 + 1 = 4.
    EXPECT_EQ(zor_down_get_last_count(ZOR_DOWN_LIST), 3);
    EXPECT_EQ(zor_down_get_last_count(ZOR_DOWN_SORT), 1);
    EXPECT_EQ(zor_down_queued_count(ZOR_DOWN_LIST), 3);
    EXPECT_EQ(zor_down_queued_count(ZOR_DOWN_SORT), 4);
    // A call that does not fit queues nothing.
    ASSERT_EQ(s.run("big = {} for i = 1, " + std::to_string(ZOR_DOWN_MAX_QUEUED) +
                    " do big[i] = {url = 'u', filepath = '/cache/b'} end"),
              "");
    // With 4 already queued, ZOR_DOWN_MAX_QUEUED more would pass the bound, so the whole call is
    // refused and nothing of it is queued.
    EXPECT_EQ(s.eval("download.sort(big, f, f)"), "-1");
    EXPECT_EQ(zor_down_queued_count(ZOR_DOWN_SORT), 4);
    drain(ZOR_DOWN_SORT);
    // Exactly ZOR_DOWN_MAX_QUEUED records fit into an empty queue, so the queue may be full; one
    // record more is then refused.
    EXPECT_EQ(s.eval("download.sort(big, f, f)"), "true");
    EXPECT_EQ(s.eval("download.sort({big[1]}, f, f)"), "-1");
    EXPECT_EQ(zor_down_queued_count(ZOR_DOWN_SORT), ZOR_DOWN_MAX_QUEUED);
}

// progress and data are locals of the do block, so once it ends only the two list requests hold
// them. view's metatable answers 'update_view' through __get with a function that logs whether it
// received view itself, followed by the buffer length.
TEST_F(DownloadTest, ReportsReachTheScriptAndValuesGoWhenDone) {
    ASSERT_EQ(s.run(R"lua(
log = {}
do
  local progress = function(done, total) log[#log + 1] = 'p' .. done .. '/' .. total end
  local data = function(code, url, bufx, n) log[#log + 1] = 'd' .. code .. url .. bufx:get_len() .. n end
  weak[progress] = true weak[data] = true
  download.list({{url = 'u1', filepath = '/cache/1'}, {url = 'u2', filepath = '/cache/2'}}, progress, data)
end
view = setmetatable({}, {__get = function(name)
  if name == 'update_view' then return function(v, bufx) log[#log + 1] = 'v' .. tostring(v == view) .. bufx:get_len() end end
end})
download.notify(view, 'u3', '/cache/3')
)lua"),
              "");
    // Both callbacks are kept only by the queued requests, hence 2.
    EXPECT_EQ(s.eval("alive()"), "2");
    zor_down_request* first = zor_down_take(ZOR_DOWN_LIST);
    ASSERT_NE(first, nullptr);
    first->get_observer()->progress(5, 10);
    // data receives code 200, the url "u1", a 3-byte buffer and n 3, so the log entry reads "d" ..
    // 200 .. "u1" .. 3 .. 3 = "d200u133".
    first->get_observer()->data(200, first->get_url(), "abc", 3);
    delete first;
    EXPECT_EQ(s.eval("alive()"), "2");  // the second request still holds them
    zor_down_request* notify = zor_down_take(ZOR_DOWN_NOTIFY);
    ASSERT_NE(notify, nullptr);
    // The notify request reports through view's update_view with view itself and a 2-byte buffer,
    // which logs "vtrue2".
    notify->get_observer()->data(200, notify->get_url(), "xy", 2);
    delete notify;
    // Deleting the second and last request of the list call releases progress and data, so alive()
    // drops to 0.
    delete zor_down_take(ZOR_DOWN_LIST);
    EXPECT_EQ(s.eval("alive()"), "0");
    EXPECT_EQ(s.eval("table.concat(log, ',')"), "p5/10,d200u133,vtrue2");
}

// Two states queue on the same list queue. Closing the inner state drops its request, while the
// request from the state still open stays. This test has no fixture, so it clears the queues
// itself.
TEST(DownloadStates, AClosingStateTakesItsRequests) {
    zor_down_clear();
    vtest::script_state kept;
    qbind_open_download(kept.get());
    ASSERT_EQ(kept.run("download.list({{url = 'k', filepath = '/cache/k'}}, print, print)"), "");
    {
        vtest::script_state gone;
        qbind_open_download(gone.get());
        ASSERT_EQ(gone.run("download.list({{url = 'g', filepath = '/cache/g'}}, print, print)"), "");
        EXPECT_EQ(zor_down_queued_count(ZOR_DOWN_LIST), 2);
    }
    EXPECT_EQ(zor_down_queued_count(ZOR_DOWN_LIST), 1);
    zor_down_request* r = zor_down_take(ZOR_DOWN_LIST);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->get_url().c_str(), "k");
    // Taking and deleting the last request leaves the queue empty before kept closes.
    delete r;
}

}  // namespace
