// The HTTP client against the Python loopback server on 127.0.0.1.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/zor_http.h"
#include "engine/core/zor_ref.h"
#include "fake_platform.h"
#include "loopback.h"

namespace {

// Builds the body the server's byte-generating paths are expected to send: byte i is i modulo 256,
// so pattern(5) is bytes 0 to 4 and pattern(258) ends with bytes 0 and 1 again.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char(i & 255);
    return s;
}

// A concrete request type for the tests; only the class name is supplied, everything else comes
// from zor_http_request.
class test_request : public zor_http_request {
public:
    const char* get_class_name() const override { return "test_request"; }
};

// Turns each handler callback into an event string in arrival order, so a test can check both
// which callbacks ran and their sequence; every handler returns 0.
struct recorder : zor_http_response_handler {
    std::vector<std::string> events;  // "code N text", "attr name=value", "end R"
    std::vector<int> chunks;
    // result starts at -999 so a test can tell an end handler that never ran from one that
    // reported 0.
    int last_received = 0, last_total = 0, ends = 0, result = -999;
    // Optional hooks run from inside the progress and end callbacks, letting a test stop or
    // restart the request while the client is calling it.
    std::function<void(zor_http_request*)> on_progress, on_end;

    int on_response_code_handler(zor_http_request*, int code, const char* text) override {
        events.push_back("code " + std::to_string(code) + " " + text);
        return 0;
    }
    int on_response_attr_handler(zor_http_request*, const char* name, const char* value) override {
        events.push_back(std::string("attr ") + name + "=" + value);
        return 0;
    }
    // Each chunk size is kept so tests can sum them against the body size, while received and
    // total are overwritten and hold only the latest report.
    int on_response_body_progress(zor_http_request* r, int chunk, int received, int total) override {
        chunks.push_back(chunk);
        last_received = received;
        last_total = total;
        if (on_progress) on_progress(r);
        return 0;
    }
    // ends counts calls rather than flagging them, so a test can require exactly one end, or none
    // for stopped and cancelled requests.
    int on_response_end_handler(zor_http_request* r, int res) override {
        ++ends;
        result = res;
        events.push_back("end " + std::to_string(res));
        if (on_end) on_end(r);
        return 0;
    }
    // compare(0, p.size(), p) matches only the first p.size() characters, so count_prefix("code ")
    // counts every status report whatever its code and text.
    int count_prefix(const std::string& p) const {
        int n = 0;
        for (auto& e : events) n += e.compare(0, p.size(), p) == 0;
        return n;
    }
    // Unlike count_prefix, an event must match in full.
    bool has(const std::string& e) const {
        for (auto& x : events)
            if (x == e) return true;
        return false;
    }
};

// A held request with its own handler.
struct call {
    // held keeps the request alive for the call's lifetime; req is a fixed raw pointer to the same
    // object for convenience.
    zor_ref<test_request> held{new test_request};
    test_request* const req = held.get();
    recorder rec;
    // A method of 0 leaves the request's own default, which reads back as 0 in
    // RequestSettingsAndMethods.
    explicit call(const std::string& url, int method = 0) {
        req->set_url(url.c_str());
        if (method) req->set_method(method);
        req->set_response_handler(&rec);
    }
    // Members are destroyed in reverse order, so rec would go before held; stopping and releasing
    // in the body ends the request's use of the recorder while it still exists.
    ~call() {
        zor_http_stop_request(req);
        held.reset();  // before the recorder it reports to
    }
    // Returns an empty string when there is no response or no body; the explicit length keeps zero
    // bytes inside binary bodies.
    std::string body() const {
        auto* r = req->get_response();
        if (!r || !r->get_body()) return std::string();
        return std::string(reinterpret_cast<const char*>(r->get_body()), size_t(r->get_body_length()));
    }
};

// One loopback server is shared by the whole suite, while the client is initialised and shut down
// around each test.
class HttpTest : public ::testing::Test {
protected:
    // curl reads proxy settings from the environment, so they are cleared before any request is
    // sent to the loopback server.
    static void SetUpTestSuite() {
        vtest::clear_proxy_environment();
        server = new vtest::http_server;
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    // Assertions here abort the test when the server failed to start or the client failed to
    // initialise.
    void SetUp() override {
        ASSERT_TRUE(server->ok());
        ASSERT_EQ(0, zor_http_init());
    }
    // Limits changed by some tests are put back before shutdown, so each test starts from the same
    // values.
    void TearDown() override {
        zor_http_set_max_body(128 * 1024 * 1024);
        zor_http_set_transfer_ceiling(600);
        zor_http_shutdown();
    }

    static std::string url(const std::string& path) { return server->url(path); }

    // Pumps frames until done() or a minute passes (a loaded machine may be slow).
    static bool pump(const std::function<bool()>& done) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            // The client is pumped before each check of done(); the 1 ms sleep keeps the loop from
            // spinning.
            zor_http_update();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Fails both when the request is refused at start (start returns other than 1) and when its
    // end handler does not run within the pump's minute.
    static bool run(call& c) {
        if (zor_http_start_request(c.req) != 1) return false;
        return pump([&] { return c.rec.ends > 0; });
    }
    // Used for the server's bookkeeping paths such as /ranges and /stats; a failed run just yields
    // an empty body.
    static std::string fetch(const std::string& path) {
        call c(url(path));
        run(c);
        return c.body();
    }

    static vtest::http_server* server;
};
// The out-of-class definition the static member needs.
vtest::http_server* HttpTest::server = nullptr;

TEST_F(HttpTest, StatusHeadersBodyAndStatistics) {
    // The /headers path echoes the request headers into the body as name=value, which the find
    // below relies on.
    call c(url("/headers"));
    c.req->set_attr("X-Test", "sent value");
    ASSERT_TRUE(run(c));
    EXPECT_EQ(0, c.rec.result);
    EXPECT_EQ(1, c.rec.ends);
    ASSERT_FALSE(c.rec.events.empty());
    // The status report comes before any header report and the end report is last.
    EXPECT_EQ("code 200 OK", c.rec.events.front());
    EXPECT_EQ("end 0", c.rec.events.back());
    EXPECT_TRUE(c.rec.has("attr X-One=1"));
    EXPECT_TRUE(c.rec.has("attr X-Spaced=padded value"));

    zor_http_response* r = c.req->get_response();
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(200, r->get_code());
    EXPECT_STREQ("OK", r->get_text());
    EXPECT_STREQ("text/plain; charset=utf-8", r->get_content_type());
    EXPECT_STREQ("1", r->get_attr("x-one").c_str());  // names match ignoring case
    EXPECT_TRUE(r->get_attr("x-missing").is_empty());
    // The lower-case content-length sized the body exactly.
    EXPECT_EQ(r->get_body_length(), r->get_content_length());
    EXPECT_EQ(r->get_body_length(), r->get_body_capacity());
    EXPECT_NE(std::string::npos, c.body().find("X-Test=sent value"));
    // Transfer size is a double, and with no compression it equals the stored byte count.
    EXPECT_DOUBLE_EQ(double(r->get_body_length()), r->get_transfer_size());
    EXPECT_GT(r->get_transfer_time(), 0.0);
}

// Each row drives the server's status line: a full line, one with an empty reason after the code,
// and one with no space after the code, which yields code 0 and no code handler call.
TEST_F(HttpTest, StatusLineForms) {
    struct row {
        const char* query;
        int code;
        const char* event;  // null: no code handler call
    } rows[] = {
        {"code=404&reason=Not%20Found", 404, "code 404 Not Found"},
        {"raw=HTTP/1.1%20201%20", 201, "code 201 "},
        {"raw=HTTP/1.1%20202", 0, nullptr},
    };
    for (const row& t : rows) {
        SCOPED_TRACE(t.query);
        call c(url(std::string("/status?") + t.query));
        ASSERT_TRUE(run(c));
        EXPECT_EQ(0, c.rec.result);  // an HTTP error status is not a failure
        EXPECT_EQ(t.code, c.req->get_response()->get_code());
        // One status report for a parsable status line, none otherwise.
        EXPECT_EQ(t.event ? 1 : 0, c.rec.count_prefix("code "));
        if (t.event) {
            EXPECT_EQ(t.event, c.rec.events.front());
        }
    }
}

// The /oddheaders reply mixes malformed and oversized header lines; only three attributes survive
// and only those are reported.
TEST_F(HttpTest, OddHeaderLinesAreBoundedOrIgnored) {
    call c(url("/oddheaders"));
    ASSERT_TRUE(run(c));
    EXPECT_EQ(0, c.rec.result);
    EXPECT_EQ("ok", c.body());
    zor_http_response* r = c.req->get_response();
    EXPECT_EQ(511, r->get_attr("X-Long").get_length());  // values are cut at 511 bytes
    EXPECT_STREQ("tabbed", r->get_attr("X-Tabs").c_str());
    EXPECT_EQ(3, r->get_attr_count());  // X-Long, X-Tabs, Content-Length
    EXPECT_EQ(3, c.rec.count_prefix("attr "));
}

TEST_F(HttpTest, RequestSettingsAndMethods) {
    test_request r;
    // Method 4 is refused (returns 0) and the method stays 0, while 3 is accepted.
    EXPECT_EQ(0, r.get_method());
    EXPECT_EQ(0, r.set_method(4));
    EXPECT_EQ(0, r.get_method());
    EXPECT_EQ(1, r.set_method(3));
    // An empty URL is accepted by set_url but leaves no URL, so the start below returns 0; a null
    // request is refused the same way.
    EXPECT_EQ(1, r.set_url(""));
    EXPECT_TRUE(r.get_url().is_empty());
    EXPECT_EQ(0, zor_http_start_request(&r));  // no URL
    EXPECT_EQ(0, zor_http_start_request(nullptr));
    test_request other;
    EXPECT_NE(r.get_id(), other.get_id());
    // A request has no response object until it has been started.
    EXPECT_EQ(nullptr, r.get_response());

    call post(url("/echo"), zor_http_request::METHOD_POST);
    // The /echo path returns the request body and reports the method it saw in X-Method.
    post.req->set_body(const_cast<char*>("abc"), 3, 1);
    ASSERT_TRUE(run(post));
    EXPECT_EQ("abc", post.body());
    EXPECT_STREQ("POST", post.req->get_response()->get_attr("X-Method").c_str());

    // HEAD receives the declared length of 100 but stores no body bytes.
    call head(url("/body?n=100"), zor_http_request::METHOD_HEAD);
    ASSERT_TRUE(run(head));
    EXPECT_EQ(0, head.rec.result);
    EXPECT_EQ(100, head.req->get_response()->get_content_length());
    EXPECT_EQ(0, head.req->get_response()->get_body_length());

    call plain(url("/body?n=5"));
    ASSERT_TRUE(run(plain));
    EXPECT_EQ(pattern(5), plain.body());
}

// set_attr refuses names and values with CR or LF, names with a colon, an empty name and embedded
// zero bytes (the length-3 refs); each refusal returns 0 and stores nothing.
TEST_F(HttpTest, HeadersThatCouldSplitLinesAreRefused) {
    test_request r;
    struct row {
        zorcstringref name, value;
    } bad[] = {
        {"X-A\r\nInjected", "v"}, {"X-B", "v\r\nInjected: 1"}, {"X-C", "v\nx"}, {"Bad:Name", "v"},
        {"", "v"},                {zorcstringref("X\0D", 3), "v"}, {"X-E", zorcstringref("a\0b", 3)},
    };
    for (auto& b : bad) EXPECT_EQ(0, r.set_attr(b.name, b.value)) << b.name.get_length();
    EXPECT_EQ(0, r.get_attr_count());
    EXPECT_EQ(1, r.set_attr("X-Ok", "fine"));
    EXPECT_EQ(1, r.set_attr("x-ok", "again"));  // replaces, ignoring case
    EXPECT_EQ(1, r.get_attr_count());
    EXPECT_STREQ("again", r.get_attr("X-OK").c_str());
    // Setting X-Two twice keeps one entry, and del_attr matches it ignoring case, leaving only
    // X-Ok.
    r.set_attr("X-Two", "2");
    r.set_attr("X-Two", "2");
    r.del_attr("X-TWO");
    EXPECT_EQ(1, r.get_attr_count());

    // The fake system interface supplies the device model that appears in the deviceid default
    // header.
    vtest::fake_system_interface sys;
    sys.answer_text("get_device_model", "Model 7");
    zor_http_init(&sys);
    call c(url("/headers"));
    // With defaults enabled the client adds its own headers (channel, Cache-Control, deviceid)
    // ahead of the request's own.
    c.req->set_default_attr_enable(true);
    c.req->set_attr("X-Own", "mine");
    ASSERT_TRUE(run(c));
    std::string seen = c.body();
    EXPECT_NE(std::string::npos, seen.find("channel=10000.1"));
    EXPECT_NE(std::string::npos, seen.find("Cache-Control=no-cache"));
    EXPECT_NE(std::string::npos, seen.find("X-Own=mine"));
    EXPECT_NE(std::string::npos, seen.find("deviceid=Model 7"));
    EXPECT_LT(seen.find("channel="), seen.find("X-Own="));  // defaults first
    zor_http_shutdown();  // forgets the fake before it goes
    // Re-initialised without the fake so TearDown's shutdown has a running client to shut down.
    zor_http_init();
}

// A 3,000,000-byte body cannot arrive in a single progress report, so several chunks are expected
// whose sizes sum to n.
TEST_F(HttpTest, ProgressCoversTheWholeBody) {
    const int n = 3000000;
    call c(url("/body?n=" + std::to_string(n)));
    ASSERT_TRUE(run(c));
    EXPECT_EQ(0, c.rec.result);
    EXPECT_GT(c.rec.chunks.size(), 1u);
    long sum = 0;
    for (int k : c.rec.chunks) sum += k;
    EXPECT_EQ(n, sum);
    EXPECT_EQ(n, c.rec.last_received);
    EXPECT_EQ(n, c.rec.last_total);
    EXPECT_TRUE(c.body() == pattern(size_t(n)));
}

TEST_F(HttpTest, BodiesWithoutLengthGrowUpToTheMaximum) {
    const int n = 1500000;  // beyond the first 1 MiB buffer
    // chunked=1 and close=1 are the two replies without Content-Length: chunked encoding, and a
    // body ended by closing the connection.
    for (const char* how : {"chunked=1", "close=1"}) {
        SCOPED_TRACE(how);
        call c(url("/body?n=" + std::to_string(n) + "&" + how));
        ASSERT_TRUE(run(c));
        EXPECT_EQ(0, c.rec.result);
        EXPECT_TRUE(c.body() == pattern(size_t(n)));
    }
}

TEST_F(HttpTest, GzipMarkers) {
    const int n = 50000;
    struct row {
        const char* mode;
        int result;
        bool inflated;
    } rows[] = {
        {"ce", 0, true},                         // "ce: gzip" with "srclen"
        {"compress", 0, true},                   // "Content-Compress: gzip,N"
        {"srclen_bad", 0, true},                 // unparsable srclen: a 1 MiB buffer
        {"compress_other", 0, false},            // a later other form clears the flag
        {"bad", CURLE_BAD_CONTENT_ENCODING, false},
        {"small", CURLE_BAD_CONTENT_ENCODING, false},  // srclen below the real size
        {"srclen_huge", CURLE_FILESIZE_EXCEEDED, false},
    };
    for (const row& t : rows) {
        SCOPED_TRACE(t.mode);
        call c(url(std::string("/gzip?n=") + std::to_string(n) + "&mode=" + t.mode));
        ASSERT_TRUE(run(c));
        // Each row sends the same 50,000-byte pattern under a different compression marker; result
        // and whether it was inflated are checked per row.
        EXPECT_EQ(t.result, c.rec.result);
        zor_http_response* r = c.req->get_response();
        if (t.inflated) {
            EXPECT_TRUE(c.body() == pattern(size_t(n)));
            EXPECT_EQ(n, r->get_body_length());
        } else if (t.result == 0) {
            ASSERT_GE(c.body().size(), 2u);
            EXPECT_EQ('\x1f', c.body()[0]);  // left compressed
            EXPECT_FALSE(r->is_gzip());
        }
    }
}

// The server closes after cut bytes; the client retries with a Range header from byte cut, and the
// resume mode picks the server's answer: a proper 206, a full 200 the client must not append
// twice, or a 206 for the wrong range.
TEST_F(HttpTest, EarlyCloseIsResumedWithARange) {
    const int n = 200000, cut = 50000;
    struct row {
        const char* resume;
        int result;
    } rows[] = {{"206", 0}, {"200", 0}, {"206wrong", CURLE_RANGE_ERROR}};
    int id = 0;
    for (const row& t : rows) {
        SCOPED_TRACE(t.resume);
        // A distinct id per row keeps each row's recorded Range headers separate on the server.
        std::string tag = "r" + std::to_string(id++);
        call c(url("/partial?id=" + tag + "&n=" + std::to_string(n) + "&cut=" + std::to_string(cut) +
                   "&resume=" + t.resume));
        ASSERT_TRUE(run(c));
        EXPECT_EQ(t.result, c.rec.result);
        EXPECT_EQ(1, c.req->get_retry_count());
        EXPECT_EQ(1, c.rec.count_prefix("code "));  // the resumed reply is not reported
        // /ranges lists each Range header the server received for that id, each prefixed by a bar.
        EXPECT_EQ("|bytes=" + std::to_string(cut) + "-", fetch("/ranges?id=" + tag));
        if (t.result == 0) {
            EXPECT_EQ(size_t(n), c.body().size());  // never doubled
            EXPECT_TRUE(c.body() == pattern(size_t(n)));
        }
    }
}

// In this mode each resumed reply is also cut, 1000 bytes further on: 2000 + 3 × 1000 = 5000 bytes
// are kept, then the fourth cut ends the request with CURLE_PARTIAL_FILE.
TEST_F(HttpTest, ResumesStopAfterThreeAttempts) {
    call c(url("/partial?id=again&n=100000&cut=2000&resume=again"));
    ASSERT_TRUE(run(c));
    EXPECT_EQ(CURLE_PARTIAL_FILE, c.rec.result);
    EXPECT_EQ(3, c.req->get_retry_count());
    EXPECT_EQ("|bytes=2000-|bytes=3000-|bytes=4000-", fetch("/ranges?id=again"));
    EXPECT_EQ(5000, c.req->get_response()->get_body_length());
    EXPECT_TRUE(c.body() == pattern(5000));
}

// Six 300 ms requests: five take slots at once and the sixth waits, so it can only finish last.
TEST_F(HttpTest, AtMostFiveTransfersRunInStartOrder) {
    fetch("/stats");  // resets the server's counters
    std::vector<std::unique_ptr<call>> calls;
    std::vector<int> finished;
    for (int i = 0; i < 6; ++i) {
        calls.emplace_back(new call(url("/slow?ms=300&tag=" + std::to_string(i))));
        calls.back()->rec.on_end = [&finished, i](zor_http_request*) { finished.push_back(i); };
        EXPECT_EQ(1, zor_http_start_request(calls.back()->req));
    }
    EXPECT_EQ(5, zor_http_running_count());
    EXPECT_EQ(1, zor_http_waiting_count());

    std::vector<zor_http_request*> visited;
    // zor_object_handler pairs a callback with a data pointer; this one appends each visited
    // request to visited.
    zor_object_handler visit(
        [](void* arg, void* data) {
            static_cast<std::vector<zor_http_request*>*>(data)->push_back(static_cast<zor_http_request*>(arg));
        },
        &visited);
    zor_http_for_each_request(visit);
    ASSERT_EQ(6u, visited.size());
    // Running requests are visited before waiting ones, each group in start order.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(calls[size_t(i)]->req, visited[size_t(i)]);

    ASSERT_TRUE(pump([&] { return finished.size() == 6; }));
    EXPECT_EQ(5, finished.back());
    EXPECT_EQ(0, zor_http_running_count() + zor_http_waiting_count());
    std::string stats = fetch("/stats");
    // /stats answers "max=N", N being the most requests the server saw at once; substr(4) skips
    // "max=".
    EXPECT_EQ(0u, stats.find("max=")) << stats;
    EXPECT_LE(std::stoi(stats.substr(4)), 5) << stats;
    // Once finished, the client holds no reference; only the call's own remains.
    for (auto& c : calls) EXPECT_EQ(1, c->req->get_ref_count());
}

TEST_F(HttpTest, StoppedAndCancelledRequestsNeverEnd) {
    call a(url("/slow?ms=400"));
    ASSERT_EQ(1, zor_http_start_request(a.req));
    // A running request cannot be started again; stop succeeds once and then reports 0, and drops
    // the client's reference.
    EXPECT_EQ(0, zor_http_start_request(a.req));  // already running
    EXPECT_EQ(1, zor_http_stop_request(a.req));
    EXPECT_EQ(0, zor_http_stop_request(a.req));
    EXPECT_EQ(1, a.req->get_ref_count());

    std::vector<std::unique_ptr<call>> many;
    for (int i = 0; i < 7; ++i) {
        many.emplace_back(new call(url("/slow?ms=400")));
        zor_http_start_request(many.back()->req);
    }
    // With a stopped, the seven fill the five slots and leave two waiting.
    EXPECT_EQ(2, zor_http_waiting_count());
    zor_http_cancel_all();
    EXPECT_EQ(0, zor_http_running_count() + zor_http_waiting_count());

    // Stopping itself from inside a body callback.
    call self(url("/body?n=2000000"));
    self.rec.on_progress = [](zor_http_request* r) { zor_http_stop_request(r); };
    ASSERT_EQ(1, zor_http_start_request(self.req));

    // Wait until the self-stopping request has seen its first chunk (a loaded
    // machine may take a while to answer), and long enough that the slow
    // requests would have ended had they not been cancelled.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
    ASSERT_TRUE(pump([&] {
        return !self.rec.chunks.empty() && std::chrono::steady_clock::now() > until;
    }));
    EXPECT_EQ(0, a.rec.ends);
    for (auto& c : many) {
        EXPECT_EQ(0, c->rec.ends);
        EXPECT_EQ(1, c->req->get_ref_count());
    }
    EXPECT_EQ(0, self.rec.ends);
    // Stopping inside the first progress callback means no further chunk and no end reach the
    // recorder.
    EXPECT_EQ(1u, self.rec.chunks.size());
    EXPECT_EQ(1, self.req->get_ref_count());

    // A stopped request can start again with a fresh response.
    a.req->set_url(url("/body?n=7").c_str());
    ASSERT_TRUE(run(a));
    EXPECT_EQ(pattern(7), a.body());
}

TEST_F(HttpTest, TheWaitingQueueIsBounded) {
    // Five run, 4096 wait; the next is refused and holds no reference. A
    // waiting request taken out by stop frees its place for another.
    // A server that takes the requests and never answers.
    vtest::tcp_server quiet([](int fd) {
        char buf[4096];
        while (::read(fd, buf, sizeof buf) > 0) {
        }
        return false;
    });
    const std::string silent = "http://127.0.0.1:" + std::to_string(quiet.port()) + "/";
    std::vector<std::unique_ptr<call>> calls;
    // 5 running plus 4096 waiting fill both the slots and the queue; each start must still
    // succeed.
    for (int i = 0; i < 5 + 4096; ++i) {
        calls.emplace_back(new call(silent));
        ASSERT_EQ(1, zor_http_start_request(calls.back()->req)) << i;
    }
    EXPECT_EQ(5, zor_http_running_count());
    EXPECT_EQ(4096, zor_http_waiting_count());
    call refused(silent);
    EXPECT_EQ(0, zor_http_start_request(refused.req));
    // A refused start takes no reference and leaves nothing for stop to remove.
    EXPECT_EQ(1, refused.req->get_ref_count());
    EXPECT_EQ(0, zor_http_stop_request(refused.req));
    // A request in the middle of the queue leaves it, once.
    zor_http_request* middle = calls[2000]->req;
    EXPECT_EQ(1, zor_http_stop_request(middle));
    EXPECT_EQ(0, zor_http_stop_request(middle));
    EXPECT_EQ(1, middle->get_ref_count());
    EXPECT_EQ(4095, zor_http_waiting_count());
    // Stopping one waiting request frees one place, so the refused request now fits, at the back
    // of the queue.
    EXPECT_EQ(1, zor_http_start_request(refused.req));
    EXPECT_EQ(0, zor_http_start_request(refused.req));  // already waiting
    EXPECT_EQ(4096, zor_http_waiting_count());
    // The queue keeps its order: the next pump runs the oldest waiting ones.
    std::vector<zor_http_request*> visited;
    zor_object_handler visit(
        [](void* arg, void* data) {
            static_cast<std::vector<zor_http_request*>*>(data)->push_back(static_cast<zor_http_request*>(arg));
        },
        &visited);
    zor_http_for_each_request(visit);
    ASSERT_EQ(5u + 4096u, visited.size());
    // Index 5 is the first waiting entry, still the oldest waiting request; the late one is last.
    EXPECT_EQ(calls[5]->req, visited[5]);
    EXPECT_EQ(refused.req, visited.back());
    zor_http_cancel_all();
    EXPECT_EQ(0, zor_http_running_count() + zor_http_waiting_count());
    // Cancelling drops every client reference, leaving each call's own.
    for (auto& c : calls) EXPECT_EQ(1, c->req->get_ref_count());
}

// The again guard restarts only on the first end, so a second end does not start a third run.
TEST_F(HttpTest, RestartFromTheEndHandlerRunsAgain) {
    // A finished request is out of the client before its end handler runs,
    // so the handler can start it again.
    call c(url("/body?n=3"));
    int again = -1;
    c.rec.on_end = [&](zor_http_request* r) {
        if (again == -1) again = zor_http_start_request(r);
    };
    ASSERT_TRUE(run(c));
    EXPECT_EQ(1, again);
    // The second run ends later from the pump, giving two ends in all and the body of that second
    // run.
    ASSERT_TRUE(pump([&] { return c.rec.ends >= 2; }));
    EXPECT_EQ(2, c.rec.ends);
    EXPECT_EQ(0, c.rec.result);
    EXPECT_EQ(pattern(3), c.body());
    EXPECT_EQ(0, zor_http_running_count() + zor_http_waiting_count());
}

// Every row must end with CURLE_FILESIZE_EXCEEDED; rows with a max shrink the limit first, the
// others keep the restored 128 MiB limit.
TEST_F(HttpTest, DeclaredAndReceivedSizesAreCapped) {
    struct row {
        std::string path;
        int max;
    } rows[] = {
        {"/body?n=200000", 100000},            // Content-Length above the maximum
        // The same with 10 and with 23 digits, the connection closed early.
        {"/announce?length=1000000000&n=5", 0},
        {"/announce?length=99999999999999999999999&n=5", 0},
        {"/body?n=200000&chunked=1", 100000},  // no length: grows, then passes the maximum
        {"/liar?declared=10&n=11", 0},         // more bytes than the announced length
        {"/liar?declared=0&n=5", 0},
    };
    for (const row& t : rows) {
        SCOPED_TRACE(t.path);
        if (t.max) zor_http_set_max_body(t.max);
        call c(url(t.path));
        ASSERT_TRUE(run(c));
        EXPECT_EQ(CURLE_FILESIZE_EXCEEDED, c.rec.result);
        // With no max the allocated body must stay within 1 MiB, the first buffer size, whatever
        // length was announced.
        EXPECT_LE(c.req->get_response()->get_body_capacity(), t.max ? t.max : 1048576);
        // Restored after each row so rows with no max run under the usual limit.
        zor_http_set_max_body(128 * 1024 * 1024);
    }
}

TEST_F(HttpTest, SchemesAndUnpreparableRequests) {
    struct row {
        std::string url;
        int result;
    } rows[] = {
        {url("/redirect?to=ftp://127.0.0.1/x"), CURLE_UNSUPPORTED_PROTOCOL},
        {url("/redirect?to=file:///etc/passwd"), CURLE_UNSUPPORTED_PROTOCOL},
        {"ftp://127.0.0.1/x", CURLE_UNSUPPORTED_PROTOCOL},
        {"file:///etc/passwd", CURLE_UNSUPPORTED_PROTOCOL},
        {url("/status x"), CURLE_URL_MALFORMAT},
        {"http://127.0.0.1:" + std::to_string(vtest::unused_port()) + "/", CURLE_COULDNT_CONNECT},
    };
    for (const row& t : rows) {
        SCOPED_TRACE(t.url);
        call c(t.url);
        ASSERT_TRUE(run(c));
        EXPECT_EQ(t.result, c.rec.result);
        EXPECT_EQ(0, zor_http_running_count());
    }

    // A redirect within http is followed; both status lines are reported.
    call ok(url("/redirect?to=/status%3Fcode%3D200"));
    ASSERT_TRUE(run(ok));
    EXPECT_EQ(0, ok.rec.result);
    EXPECT_EQ(2, ok.rec.count_prefix("code "));
    EXPECT_EQ(200, ok.req->get_response()->get_code());

    // A waiting request that cannot be prepared ends instead of holding a slot.
    std::vector<std::unique_ptr<call>> slow;
    // Five slow requests take every slot, so the gopher request has to wait in the queue.
    for (int i = 0; i < 5; ++i) {
        slow.emplace_back(new call(url("/slow?ms=200")));
        zor_http_start_request(slow.back()->req);
    }
    call bad("gopher://127.0.0.1/");
    ASSERT_EQ(1, zor_http_start_request(bad.req));
    EXPECT_EQ(1, zor_http_waiting_count());
    // When it leaves the queue it cannot be prepared and ends with CURLE_UNSUPPORTED_PROTOCOL,
    // after which the slow requests drain.
    ASSERT_TRUE(pump([&] { return bad.rec.ends == 1; }));
    EXPECT_EQ(CURLE_UNSUPPORTED_PROTOCOL, bad.rec.result);
    ASSERT_TRUE(pump([&] { return zor_http_running_count() == 0; }));
}

// A server that sends two bytes a second passes the low-speed rule for ever;
// the per-transfer ceiling ends it and gives the slot back.
TEST_F(HttpTest, DrippingServerIsEndedByTheCeiling) {
    zor_http_set_transfer_ceiling(2);
    EXPECT_EQ(zor_http_get_transfer_ceiling(), 2);
    // A ceiling of 0 is ignored and the earlier value of 2 stays.
    zor_http_set_transfer_ceiling(0);
    EXPECT_EQ(zor_http_get_transfer_ceiling(), 2);
    call c(url("/drip?seconds=30"));
    c.req->set_transfer_timeout(1);
    ASSERT_TRUE(run(c));
    // The 30-second drip is ended with a timeout, long before it would finish, and its slot is
    // freed.
    EXPECT_EQ(c.rec.result, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(zor_http_running_count(), 0);
}

}  // namespace
