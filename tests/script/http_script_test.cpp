// The script HTTP classes against the loopback HTTP server: callbacks and
// their arguments, the response object, gzip-marked and resumed bodies, the
// five-at-a-time limit, requests the script drops or ends inside their own
// callbacks, refused headers and redirects, and property rules.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "engine/core/zor_http.h"
#include "loopback.h"
#include "script_kit.h"
#include "script/qbind_bufx.h"
#include "script/qbind_http.h"
#include "script/qbind_loader.h"

namespace {

// text(bufx): the buffer's bytes as a string.
int l_text(lua_State* L) {
    // qbind_to_bufx reads argument 1; when it is not a buffer the function returns no values, so
    // text(x) yields nil.
    zor_qbind_bufx* b = qbind_to_bufx(L, 1);
    if (!b) return 0;
    // The explicit length copies every byte, including any zero bytes, and does not depend on a
    // terminator.
    lua_pushlstring(L, reinterpret_cast<const char*>(b->data), size_t(b->length));
    return 1;
}

// Installed as the script error hook, so any script error reported through the bindings becomes a
// test failure instead of passing silently; a null message prints as empty.
void print_error(lua_State*, const zorcstringref&, int, const zorcstring& message) {
    ADD_FAILURE() << "script error: " << (message.c_str() ? message.c_str() : "");
}

class HttpScriptTest : public ::testing::Test {
protected:
    // Order matters: the HTTP client is initialised before qbind_open_http registers the http
    // table, and the script helpers are defined last; s.run returns "" on success. Each test
    // builds a GET request to the loopback server with get(p).
    void SetUp() override {
        vtest::clear_proxy_environment();
        ASSERT_TRUE(server.ok());
        ASSERT_EQ(zor_http_init(nullptr), 0);
        qbind_open_http(s.get());
        lua_register(s.get(), "text", l_text);
        qbind_set_error_hook(print_error);
        ASSERT_EQ(s.run("BASE = '" + server.url("") + "'\n"
                        "function url(p) return BASE .. p end\n"
                        "function get(p) local r = http.newrequest() r.url = url(p) r.method = http.method_get "
                        "return r end"),
                  "");
    }
    // Cancels every transfer, then runs a full collection so the script's request objects are
    // freed before zor_http_shutdown runs; the error hook is cleared so later tests do not report
    // through this fixture.
    void TearDown() override {
        zor_http_cancel_all();
        ASSERT_EQ(s.run("collectgarbage('collect')"), "");
        zor_http_shutdown();
        qbind_set_error_hook(nullptr);
    }
    // Pumps the client until the expression is true (60 s at most).
    bool pump_until(const std::string& expression) {
        // The expression is checked before each update, so a condition that is already true
        // returns without pumping. The Lua callbacks that set the flags run from zor_http_update.
        // s.eval yields the string "true" only for a true result; after 60 s the result is false,
        // which callers assert on.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (s.eval(expression) == "true") return true;
            zor_http_update();
        }
        return false;
    }
    vtest::http_server server;
    vtest::script_state s;
};

// One request to /headers. note() keeps the first response object any callback receives and clears
// `same` if a later callback gets a different one.
TEST_F(HttpScriptTest, CallbacksResponseAndBody) {
    ASSERT_EQ(s.run(R"lua(
log = {} attrs = {} progress = 0 same = true
req = get('/headers')
req:set_attr('X-Test', 'hello')
req.attach = function() end
local first
local function note(resp) if first == nil then first = resp elseif first ~= resp then same = false end end
req.on_response_code = function(resp, attach, code, text)
  note(resp) log[#log + 1] = 'code ' .. code .. ' ' .. text .. ' ' .. type(attach) end
req.on_response_attr = function(resp, attach, name, value) note(resp) attrs[name] = value end
req.on_response_progress = function(resp, attach, chunk, received, total)
  note(resp) progress = progress + 1 last_received, last_total = received, total end
req.on_response_end = function(resp, attach, result)
  note(resp) log[#log + 1] = 'end ' .. result
  body = text(resp:get_body())
  ctype, code, clen = resp.content_type, resp.code, resp.content_length
  same_request = resp.request == req and rawequal(resp.request, req)
  attr_count = resp:get_attrcount() list1 = resp:get_attrlist()[1].key
  finished = true
end
started = http.request(req)
again = http.request(req)
)lua"),
              "");
    // The second http.request on the same request, made while it is still running, is refused.
    EXPECT_EQ(s.eval("started"), "true");
    EXPECT_EQ(s.eval("again"), "false");  // already running
    ASSERT_TRUE(pump_until("finished == true"));
    // Exactly one code callback and one end with result 0; "function" shows that the request's
    // attach value arrives as the callback's second argument.
    EXPECT_EQ(s.eval("table.concat(log, ',')"), "code 200 OK function,end 0");
    EXPECT_EQ(s.eval("attrs['X-One']"), "1");
    EXPECT_EQ(s.eval("ctype"), "text/plain; charset=utf-8");
    EXPECT_EQ(s.eval("code"), "200");
    // The reported content_length, and the last progress figures for received and total, all equal
    // the body's size.
    EXPECT_EQ(s.eval("clen == #body"), "true");
    EXPECT_EQ(s.eval("body:find('X-Test=hello', 1, true) ~= nil"), "true");
    EXPECT_EQ(s.eval("progress >= 1 and last_received == #body and last_total == #body"), "true");
    EXPECT_EQ(s.eval("same"), "true");
    EXPECT_EQ(s.eval("same_request"), "true");
    EXPECT_EQ(s.eval("attr_count >= 3"), "true");
    EXPECT_EQ(s.eval("type(list1)"), "string");
}

// Each entry is "result:bytes of body". /partial cuts the body at 50000 bytes and the resumed
// transfer still delivers all 200000.
TEST_F(HttpScriptTest, GzipMarkedAndResumedBodies) {
    ASSERT_EQ(s.run(R"lua(
results = {}
local function fetch(name, path)
  local r = get(path)
  r.on_response_end = function(resp, a, result)
    local b = resp:get_body()
    results[name] = result .. ':' .. (b and b:get_len() or 0)
  end
  return http.request(r)
end
fetch('ce', '/gzip?mode=ce&n=5000')
fetch('compress', '/gzip?mode=compress&n=3000')
fetch('bad', '/gzip?mode=bad&n=100')
fetch('resumed', '/partial?id=s1&n=200000&cut=50000')
fetch('ftp', '/redirect?to=ftp://127.0.0.1/x')
function count() local n = 0 for _ in pairs(results) do n = n + 1 end return n end
)lua"),
              "");
    ASSERT_TRUE(pump_until("count() == 5"));
    EXPECT_EQ(s.eval("results.ce"), "0:5000");
    EXPECT_EQ(s.eval("results.compress"), "0:3000");
    // A gzip-marked body the server marks as bad ends with result 61, and a body of 24 bytes is
    // still handed over.
    EXPECT_EQ(s.eval("results.bad"), "61:24");
    EXPECT_EQ(s.eval("results.resumed"), "0:200000");
    // Only the result before the colon is checked, since the body after a refused redirect is not
    // fixed.
    EXPECT_EQ(s.eval("results.ftp:sub(1, 2)"), "1:");  // a redirect to another scheme is refused
}

// Six requests that each take 300 ms are queued at once, and the counts are checked before any
// pumping. The server's /stats reports the highest number of requests it saw at the same time.
TEST_F(HttpScriptTest, SixRequestsFiveAtATime) {
    ASSERT_EQ(s.run(R"lua(
ended = 0 tags = {}
for i = 1, 6 do
  local r = get('/slow?ms=300&tag=t' .. i)
  r.on_response_end = function(resp, a, result)
    ended = ended + 1 tags[#tags + 1] = result .. text(resp:get_body()) end
  assert(http.request(r))
end
)lua"),
              "");
    EXPECT_EQ(zor_http_running_count(), 5);
    EXPECT_EQ(zor_http_waiting_count(), 1);
    ASSERT_TRUE(pump_until("ended == 6"));
    // The sixth request waited for a free slot, so it is the last to end, with result 0 and body
    // t6.
    EXPECT_EQ(s.eval("tags[6]"), "0t6");
    ASSERT_EQ(s.run("st = get('/stats') st.on_response_end = function(r) stats = text(r:get_body()) end "
                    "http.request(st)"),
              "");
    ASSERT_TRUE(pump_until("stats ~= nil"));
    EXPECT_EQ(s.eval("stats:match('max=(%d+)')"), "5");
}

// The request is held only by a local variable and a weak-keyed table, yet it still ends with
// result 0 and body "d". This shows the client keeps it alive while the transfer runs.
TEST_F(HttpScriptTest, DroppedRequestsStillEnd) {
    ASSERT_EQ(s.run(R"lua(
dropped_end = nil
weak = setmetatable({}, {__mode = 'k'})
do
  local r = get('/slow?ms=200&tag=d')
  r.on_response_end = function(resp, a, result) dropped_end = result .. text(resp:get_body()) end
  r.attach = {kept = true}
  http.request(r)
  weak[r] = true
end
collectgarbage('collect') collectgarbage('collect')
)lua"),
              "");
    ASSERT_TRUE(pump_until("dropped_end ~= nil"));
    EXPECT_EQ(s.eval("dropped_end"), "0d");
    // Out of the client, nothing holds it any more.
    ASSERT_EQ(s.run("collectgarbage('collect') collectgarbage('collect') n = 0 for _ in pairs(weak) do n = n + 1 end"),
              "");
    EXPECT_EQ(s.eval("n"), "0");
}

// Three cases share one pump: a request restarted from its own end callback, one terminated from
// its code callback, and one that drops every reference and forces a collection inside its end
// callback.
TEST_F(HttpScriptTest, RestartTerminateAndDropInsideCallbacks) {
    ASSERT_EQ(s.run(R"lua(
-- restarted from its own end callback
ends = 0
re = get('/body?n=10')
re.on_response_end = function(resp, a, result)
  ends = ends + 1
  if ends == 1 then restarted = http.request(re) end
end
http.request(re)
-- terminated from its own code callback: no end follows
tm = get('/body?n=100000')
tm.on_response_code = function(resp) http.terminate(tm) tm = nil collectgarbage('collect') end
tm.on_response_end = function() terminated_end = true end
http.request(tm)
-- a request whose end drops every reference and collects
do
  local d = get('/body?n=10')
  d.on_response_end = function(resp) d = nil collectgarbage('collect') collectgarbage('collect') drop_done = true end
  http.request(d)
end
)lua"),
              "");
    ASSERT_TRUE(pump_until("ends == 2 and drop_done == true"));
    EXPECT_EQ(s.eval("restarted"), "true");
    // Twenty extra updates give a terminated request the chance to deliver an end, which must not
    // come. Afterwards nothing may remain running or waiting.
    for (int i = 0; i < 20; ++i) zor_http_update();
    EXPECT_EQ(s.eval("terminated_end"), "nil");
    EXPECT_EQ(zor_http_running_count() + zor_http_waiting_count(), 0);
}

// The cases run in order against one shared request r, so later ones depend on earlier ones. An
// assignment of the wrong type or value leaves the previous value in place (method 5,
// on_response_end 5, url {}, a content type with CR LF). set_attr refuses a value with CR LF or
// NUL, and a name that is empty or contains a colon or newline. get_attr matches names without
// regard to case.
TEST_F(HttpScriptTest, PropertiesAndRefusedHeaders) {
    struct eval_case {
        const char* expression;
        const char* expected;
    };
    ASSERT_EQ(s.run("r = http.newrequest() f = function() end"), "");
    const eval_case cases[] = {
        {"HTTP_GET .. HTTP_POST .. HTTP_HEAD", "123"},
        {"http.nothing", "nil"},
        {"r.method", "0"},
        {"(function() r.method = 2 r.method = 5 return r.method end)()", "2"},
        {"(function() r.on_response_end = f r.on_response_end = 5 return r.on_response_end == f end)()", "true"},
        {"(function() r.on_response_end = nil return r.on_response_end end)()", "nil"},
        {"(function() r.url = 'http://127.0.0.1/a' r.url = {} return r.url end)()", "http://127.0.0.1/a"},
        {"(function() r.default_attr_enable = true r.default_attr_enable = 1 return r.default_attr_enable end)()",
         "true"},
        {"(function() r.connect_timeout = 7 return r.connect_timeout end)()", "7"},
        {"r:set_attr('X-A', 'one')", "true"},
        {"r:get_attr('x-a')", "one"},
        {"r:set_attr('X-A', 'a\\r\\nX-Evil: 1')", "false"},
        {"r:set_attr('X-B', 'a\\0b')", "false"},
        {"r:set_attr('X:B', 'v')", "false"},
        {"r:set_attr('X\\nB', 'v')", "false"},
        {"r:get_attr('X-A')", "one"},
        {"r:get_attr('X-Evil')", ""},
        {"r:set_attr('X-A', '')", "true"},
        {"r:get_attr('X-A')", ""},
        {"r:set_attr('', 'v')", "false"},
        {"r.set_attr({}, 'X', 'v')", "false"},
        {"(function() r.content_type = 'text/x' r.content_type = 'a\\r\\nb' return r.content_type end)()", "text/x"},
        {"#r:get_attrlist()", "1"},
        {"r:get_attrlist()[1].key .. '=' .. r:get_attrlist()[1].val", "Content-Type=text/x"},
        {"r:get_body()", "nil"},
        {"r:set_body(bufx.create and 1 or 1)", "false"},
        {"http.request({})", "false"},
        {"http.request(http.newrequest())", "false"},  // no URL
        {"r.attach", "nil"},
        {"(function() r.attach = f return r.attach == f end)()", "true"},
        {"r.nothing", "nil"},
        {"r == r", "true"},
        {"http.newrequest() == r", "false"},
        {"tostring(r):match('^zor.http.request { id:%d+ url:http://127.0.0.1/a }$') ~= nil", "true"},
        {"get_typename(r)", "zor.request"},
    };
    // Each failure prints the expression that produced it.
    for (const eval_case& c : cases) EXPECT_EQ(s.eval(c.expression), c.expected) << c.expression;
}

}  // namespace
