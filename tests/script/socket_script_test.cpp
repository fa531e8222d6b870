// The script socket class against TCP servers on 127.0.0.1: connect, data
// offered again when the script consumes none, sending a bufx, the peer
// closing, a refused port, quiet closes, argument rules, and sockets
// released or collected inside their own callbacks (clean under ASan).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <unistd.h>

#include "lauxlib.h"

#include "engine/core/zor_socket.h"
#include "loopback.h"
#include "script_kit.h"
#include "script/qbind_bufx.h"
#include "script/qbind_loader.h"
#include "script/qbind_socket.h"

namespace {

// bytes(s): a new bufx holding the string; text(bufx): its bytes.
int l_bytes(lua_State* L) {
    size_t n = 0;
    // luaL_checklstring hands back the length, so the new bufx keeps embedded zero bytes; an
    // argument that is neither a string nor a number raises a Lua error in the calling chunk.
    const char* s = luaL_checklstring(L, 1, &n);
    return qbind_push_bytes(L, s, int(n));
}

int l_text(lua_State* L) {
    zor_qbind_bufx* b = qbind_to_bufx(L, 1);
    // An argument that is not a bufx returns no values, which the Lua caller reads as nil rather
    // than as an error.
    if (!b) return 0;
    lua_pushlstring(L, reinterpret_cast<const char*>(b->data), size_t(b->length));
    return 1;
}

// Installed as the error hook, so any error a socket callback raises while the test pumps is
// recorded as a non-fatal failure of the running test.
void fail_on_error(lua_State*, const zorcstringref&, int, const zorcstring& message) {
    ADD_FAILURE() << "script error: " << (message.c_str() ? message.c_str() : "");
}

class SocketScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The socket layer must be up before the script binding is opened; the hook is installed
        // last, once the globals it guards exist.
        ASSERT_EQ(zor_socket_init(), 0);
        qbind_open_socket(s.get());
        lua_register(s.get(), "bytes", l_bytes);
        lua_register(s.get(), "text", l_text);
        qbind_set_error_hook(fail_on_error);
    }
    void TearDown() override {
        // Two full collections, since a userdata with a finalizer is only freed in the cycle after
        // its finalizer runs; both run while the hook and socket layer still exist, before
        // shutdown.
        ASSERT_EQ(s.run("collectgarbage('collect') collectgarbage('collect')"), "");
        qbind_set_error_hook(nullptr);
        zor_socket_shutdown();
    }
    bool pump_until(const std::string& expression) {
        // Checks the expression before each poll, so a condition that already holds returns at
        // once; only the exact result "true" ends the wait, so nil keeps it going until the 60 s
        // deadline returns false.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (s.eval(expression) == "true") return true;
            zor_socket_update();
            usleep(1000);
        }
        return false;
    }
    // Sets the global PORT that every chunk below passes to connect.
    void set_port(int port) { ASSERT_EQ(s.run("PORT = " + std::to_string(port)), ""); }
    vtest::script_state s;
};

TEST_F(SocketScriptTest, EchoWithDataOfferedAgain) {
    vtest::tcp_server server(vtest::tcp_server::echo);
    set_port(server.port());
    ASSERT_EQ(s.run(R"lua(
log = {} seen = {}
sock = socket.create()
sock.on_connect_ok = function(s, host, port)
  log[#log + 1] = 'connected ' .. host .. ' ' .. tostring(port == PORT) .. ' ' .. tostring(s == sock)
  sent = s:send(bytes('abc'))
end
sock.on_recvcomplete = function(s, data)
  seen[#seen + 1] = text(data)
  if #seen == 1 then s:send(bytes('def')) return 0 end   -- consumes nothing: offered again
  return data:get_len()
end
sock.on_disconnect = function() log[#log + 1] = 'disconnect' end
started = sock:connect('127.0.0.1', PORT, 5000)
state_after_start = sock.state
again = sock:connect('127.0.0.1', PORT)
early_send = sock:send(bytes('x'))
)lua"),
              "");
    // A started connect returns 0 and leaves the socket in state 1 (connecting); a second connect
    // while connecting, and a send before the connection is made, both return -1.
    EXPECT_EQ(s.eval("started"), "0");
    EXPECT_EQ(s.eval("state_after_start"), "1");
    EXPECT_EQ(s.eval("again"), "-1");
    EXPECT_EQ(s.eval("early_send"), "-1");
    // The first offer returns 0, so 'abc' stays buffered and is offered again with the echoed
    // 'def' after it; the wait ends once the latest offer holds all six bytes.
    ASSERT_TRUE(pump_until("seen[2] ~= nil and #seen[#seen] >= 6"));
    EXPECT_EQ(s.eval("log[1]"), "connected 127.0.0.1 true true");
    EXPECT_EQ(s.eval("sent"), "3");
    EXPECT_EQ(s.eval("seen[1]"), "abc");
    EXPECT_EQ(s.eval("seen[#seen]"), "abcdef");
    EXPECT_EQ(s.eval("sock.isconnected"), "true");
    EXPECT_EQ(s.eval("tostring(sock):sub(-36)"), "state:zor_socket_state_conntected } ");
    // A close of our own reports nothing.
    ASSERT_EQ(s.run("sock:disconnect()"), "");
    // Twenty polls give any disconnect callback a chance to fire; the log still holding only the
    // connect entry shows a close of our own reports nothing.
    for (int i = 0; i < 20; ++i) zor_socket_update();
    EXPECT_EQ(s.eval("#log"), "1");
    EXPECT_EQ(s.eval("sock.state"), "0");
}

TEST_F(SocketScriptTest, PeerClose) {
    vtest::tcp_server server(vtest::tcp_server::send_then_close("bye"));
    set_port(server.port());
    ASSERT_EQ(s.run(R"lua(
got = ''
a = socket.create()
a.on_recvcomplete = function(s, data) got = got .. text(data) end
a.on_disconnect = function(s) closed = s == a end
a:connect('127.0.0.1', PORT)
)lua"),
              "");
    // The server sends 'bye' and then closes, so the data arrives before on_disconnect, which also
    // checks it was handed this same socket.
    ASSERT_TRUE(pump_until("closed == true"));
    EXPECT_EQ(s.eval("got"), "bye");
    EXPECT_EQ(s.eval("a.state"), "0");
}

TEST_F(SocketScriptTest, RefusedPort) {
    set_port(vtest::unused_port());
    ASSERT_EQ(s.run(R"lua(
b = socket.create()
b.on_socket_error = function(s, code, text) refused = code ~= 0 and type(text) == 'string' end
b.on_connect_ok = function() b_connected = true end
b_start = b:connect('127.0.0.1', PORT)
)lua"),
              "");
    // Refused at once (-1, no callback) or reported by the poll.
    if (s.eval("b_start") == "0") ASSERT_TRUE(pump_until("refused == true"));
    else EXPECT_EQ(s.eval("b_start"), "-1");
    // On either path the socket never reports a connection and ends disconnected.
    EXPECT_EQ(s.eval("b_connected"), "nil");
    EXPECT_EQ(s.eval("b.state"), "0");
}

TEST_F(SocketScriptTest, ReleasedOrDroppedInsideCallbacks) {
    vtest::tcp_server server(vtest::tcp_server::echo);
    set_port(server.port());
    ASSERT_EQ(s.run(R"lua(
weak = setmetatable({}, {__mode = 'k'})
do
  local r = socket.create()
  r.on_connect_ok = function(s) s:send(bytes('ping')) end
  r.on_recvcomplete = function(s, data)
    keep = nil
    socket.release(s)
    released_text = tostring(s) released_state = s.state
    collectgarbage('collect')
    released = true
    return 0
  end
  r:connect('127.0.0.1', PORT)
  weak[r] = true
  keep = r  -- dropped inside its own callback
end
do
  local d = socket.create()
  d.on_connect_ok = function(s) dropped_connected = true end
  d:connect('127.0.0.1', PORT)
  -- dropped while connecting: collected, closed, no callback
end
collectgarbage('collect') collectgarbage('collect')
)lua"),
              "");
    // After socket.release inside its own callback, the object prints as null and its state reads
    // nil, and the collection it then runs must not disturb the callback that is still returning.
    ASSERT_TRUE(pump_until("released == true"));
    EXPECT_EQ(s.eval("released_text"), "socket { null }");
    EXPECT_EQ(s.eval("released_state"), "nil");
    for (int i = 0; i < 20; ++i) zor_socket_update();
    // The socket dropped while connecting was collected before it connected, so its connect
    // callback never ran.
    EXPECT_EQ(s.eval("dropped_connected"), "nil");
    ASSERT_EQ(s.run("collectgarbage('collect') collectgarbage('collect') n = 0 for _ in pairs(weak) do n = n + 1 end"), "");
    // An empty weak table shows the released socket was collected too, and a count of 0 shows no
    // engine socket outlives its script object.
    EXPECT_EQ(s.eval("n"), "0");
    EXPECT_EQ(zor_socket_count(), 0);
}

TEST_F(SocketScriptTest, ArgumentRules) {
    struct eval_case {
        const char* expression;
        const char* expected;
    };
    ASSERT_EQ(s.run("k = socket.create() f = function() end"), "");
    // The cases share one socket k and run in order, so the state checks after failed connects
    // show a refused call leaves it disconnected; a send with an extra argument or a plain string
    // gives -2, a bufx on an unconnected socket -1; writing a non-function callback or the state
    // is ignored.
    const eval_case cases[] = {
        {"socket.state_disconnect .. socket.state_connecting .. socket.state_connected", "012"},
        {"k.state", "0"},
        {"k.isconnected", "false"},
        {"k:connect('127.0.0.1')", "-1"},
        {"k:connect('127.0.0.1', 'x')", "-1"},
        {"k:connect('127.0.0.1', 80, 'soon')", "-1"},
        {"k:connect('127.0.0.1', 70000)", "-1"},
        {"k:connect('no.such.host.invalid', 80)", "-1"},
        {"k.state", "0"},
        {"k:send(bytes('a'), 1)", "-2"},
        {"k:send('text')", "-2"},
        {"k:send(bytes('a'))", "-1"},
        {"k.send({}, bytes('a'))", "-1"},
        {"k:close()", "0"},
        {"k.close({})", "-1"},
        {"(function() k.on_disconnect = f k.on_disconnect = 5 return k.on_disconnect == f end)()", "true"},
        {"(function() k.state = 2 return k.state end)()", "0"},
        {"k.nothing", "nil"},
        {"k == k", "true"},
        {"socket.create() == k", "false"},
        {"tostring(k)", "socket { host:, port:0, state:zor_socket_state_disconnect } "},
        {"get_typename(k)", "zor.socket"},
        {"(function() local z = socket.create() socket.release(z) return tostring(z) .. tostring(z.connect) end)()",
         "socket { null }nil"},
        {"select('#', socket.release(5))", "0"},
    };
    // Each expression is evaluated on its own and named in the failure message.
    for (const eval_case& c : cases) EXPECT_EQ(s.eval(c.expression), c.expected) << c.expression;
}

}  // namespace
