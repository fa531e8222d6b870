// The host, phone and compress modules: lookups through the engine's name
// service over the fake name interface (answers, failures, refusals, a lookup
// started from a callback), the phone calls reaching the system interface
// and the shake slots, and packed buffers inflated or refused.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "engine/core/zor_name_service.h"
#include "fake_platform.h"
#include "script_kit.h"
#include "script/qbind_device.h"

namespace {

// Parses each dotted text into a zor_ipv4 and appends it in order, to hand to the fake name
// interface as one lookup's answer.
zor_array<zor_ipv4> addresses(std::initializer_list<const char*> texts) {
    zor_array<zor_ipv4> out;
    for (const char* t : texts) {
        zor_ipv4 a;
        a.parse(t);
        out.append(a);
    }
    return out;
}

class HostModuleTest : public ::testing::Test {
protected:
    // Each callback is recorded as name:addresses:code, with nil when no list came, so one joined
    // log shows both the order and the content of every answer.
    void SetUp() override {
        zor_name_service_init(&names);  // answers -1: nothing to set up
        qbind_open_hostname(s.get());
        ASSERT_EQ(s.run("log = {}\n"
                        "function note(name, list, code)\n"
                        "  log[#log + 1] = name .. ':' .. (list and table.concat(list, ',') or 'nil') .. ':' .. code\n"
                        "end"),
                  "");
    }
    void TearDown() override { zor_name_service_shutdown(); }
    // Gives the service three updates after each completion, so the answer reaches its script
    // callback before the next step.
    void pump() {
        for (int i = 0; i < 3; ++i) zor_name_service_update();
    }
    vtest::fake_name_interface names;
    vtest::script_state s;
};

TEST_F(HostModuleTest, AnswersFailuresAndNestedLookups) {
    ASSERT_EQ(s.run("host.resolvename('two.test', note)\n"
                    "host.resolvename('none.test', note)\n"
                    "host.resolvename('nested.test', function(n, l, c) note(n, l, c) "
                    "host.resolvename('inner.test', note) end)\n"
                    "busy = host.resolving()"),
              "");
    // All three lookups are still outstanding here, so resolving() reports true.
    EXPECT_EQ(s.eval("busy"), "true");
    // The fake completes lookups in the order they were started: two.test gets two addresses,
    // none.test fails, nested.test succeeds with no address, and inner.test, started from nested's
    // callback, comes last.
    ASSERT_TRUE(names.complete_next(0, addresses({"10.0.0.1", "192.168.1.20"})));
    pump();
    ASSERT_TRUE(names.complete_next(-1, zor_array<zor_ipv4>()));
    pump();
    ASSERT_TRUE(names.complete_next(0, zor_array<zor_ipv4>()));  // no IPv4 address: reported as -1
    pump();
    ASSERT_TRUE(names.complete_next(0, addresses({"127.0.0.1"})));  // started from the callback
    pump();
    EXPECT_EQ(s.eval("table.concat(log, ' ')"),
              "two.test:10.0.0.1,192.168.1.20:0 none.test:nil:-1 nested.test:nil:-1 inner.test:127.0.0.1:0");
    EXPECT_EQ(s.eval("host.resolving()"), "false");
}

TEST_F(HostModuleTest, RefusedLookupsCompleteAtOnce) {
    // With resolvename answering -1, the callback runs during the call itself, before run returns;
    // an empty name is refused the same way.
    names.answer("resolvename", -1);
    ASSERT_EQ(s.run("host.resolvename('refused.test', note)"), "");
    EXPECT_EQ(s.eval("log[1]"), "refused.test:nil:-1");
    ASSERT_EQ(s.run("host.resolvename('', note)"), "");
    EXPECT_EQ(s.eval("log[2]"), ":nil:-1");
    // A non-function callback: the lookup runs, nothing is called.
    names.answer("resolvename", 0);
    ASSERT_EQ(s.run("host.resolvename('quiet.test', 5)"), "");
    ASSERT_TRUE(names.complete_next(0, addresses({"1.2.3.4"})));
    pump();
    EXPECT_EQ(s.eval("#log"), "2");
}

TEST_F(HostModuleTest, AClosingStateDropsItsLookups) {
    {
        // This state opens its own host module and closes at the brace while its lookup is
        // pending. The later completion must then neither call its callback nor leave anything
        // waiting.
        vtest::script_state other;
        qbind_open_hostname(other.get());
        ASSERT_EQ(other.run("host.resolvename('closing.test', function() error('called after close') end)"), "");
        EXPECT_EQ(names.pending_count(), 1);
    }
    ASSERT_TRUE(names.complete_next(0, addresses({"1.2.3.4"})));
    pump();
    EXPECT_FALSE(zor_name_service_is_busy());
    EXPECT_EQ(zor_name_service_waiting_count(), 0);
}

TEST(PhoneModuleTest, CallsAndShakeSlots) {
    vtest::fake_system_interface system;
    vtest::script_state s;
    qbind_open_phone(s.get(), &system);
    EXPECT_EQ(s.eval("phone.disable_auto_lock(false)"), "true");
    EXPECT_EQ(system.last_args("set_auto_lock"), std::vector<std::string>{"false"});
    // Periods of zero or below are refused and never reach vibrate. 2.7 reaches it as 2, and
    // vibrate_once sends 0.
    EXPECT_EQ(s.eval("phone.vibrate_period(0)"), "false");
    EXPECT_EQ(s.eval("phone.vibrate_period(-1)"), "false");
    EXPECT_EQ(system.count("vibrate"), 0);
    EXPECT_EQ(s.eval("phone.vibrate_period(2.7)"), "true");
    EXPECT_EQ(system.last_args("vibrate"), std::vector<std::string>{"2"});
    EXPECT_EQ(s.eval("phone.vibrate_once()"), "true");
    EXPECT_EQ(system.last_args("vibrate"), std::vector<std::string>{"0"});
    // The shake slots keep any value: a function, a table and a string each come back as set.
    // Clearing the end slot and collecting garbage leaves the cancel slot's table in place.
    ASSERT_EQ(s.run("b, c, e = function() end, {}, 'end'\n"
                    "phone.set_shake_begin_ref(b) phone.set_shake_cancell_ref(c) phone.set_shake_end_ref(e)"),
              "");
    EXPECT_EQ(s.eval("phone.get_shake_cancell_ref() == c"), "true");
    EXPECT_EQ(s.eval("phone.get_shake_begin_ref() == b"), "true");
    EXPECT_EQ(s.eval("phone.get_shake_end_ref()"), "end");
    ASSERT_EQ(s.run("phone.set_shake_end_ref(nil) collectgarbage('collect')"), "");
    EXPECT_EQ(s.eval("phone.get_shake_end_ref()"), "nil");
    EXPECT_EQ(s.eval("phone.get_shake_cancell_ref() == c"), "true");
}

// 24 bytes of anything, the unpacked size, the packed length, one gzip member.
std::string packed(const std::string& raw, long long declared_size = -1, long long declared_packed = -1) {
    // Window bits 31 makes zlib write a gzip wrapper. The buffer keeps 32 bytes in front for the
    // header, and total_out after Z_FINISH is the member's length.
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, raw.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    z.avail_in = uInt(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[32]);
    z.avail_out = uInt(out.size() - 32);
    deflate(&z, Z_FINISH);
    const uint32_t n = uint32_t(z.total_out);
    deflateEnd(&z);
    out.resize(32 + n);
    const uint32_t size = declared_size < 0 ? uint32_t(raw.size()) : uint32_t(declared_size);
    const uint32_t plen = declared_packed < 0 ? n : uint32_t(declared_packed);
    // Both header fields are written least significant byte first. For example, 5000 (0x1388)
    // gives 0x88, 0x13, 0, 0 at offset 24.
    for (int i = 0; i < 4; ++i) {
        out[24 + i] = char((size >> (8 * i)) & 0xff);
        out[28 + i] = char((plen >> (8 * i)) & 0xff);
    }
    return out;
}

TEST(CompressModuleTest, PackedBuffers) {
    vtest::script_state s;
    qbind_open_compress(s.get());
    std::string raw;
    for (int i = 0; i < 5000; ++i) raw += char('a' + i % 7);
    struct pack_case {
        const char* name;
        std::string bytes;
        const char* expected;  // "raw" for the unpacked bytes
    };
    const pack_case cases[] = {
        {"sound", packed(raw), "raw"},
        {"exactly 32 bytes", std::string(32, '\0'), "nil"},
        {"packed length too long", packed(raw, -1, 100000), "nil"},
        {"unpacked size too small", packed(raw, 4999), "nil"},
        {"unpacked size too large", packed(raw, 5001), "nil"},
        {"unpacked size beyond any ratio", packed(raw, 0x7ffffff0), "nil"},
        {"not gzip", std::string(24, 'x') + std::string("\x10\0\0\0\x08\0\0\0", 8) + "notgzip!", "nil"},
    };
    for (const pack_case& c : cases) {
        // Builds the bufx one write_ubyte at a time, so decompress sees exactly the case's bytes
        // as a script would lay them down.
        ASSERT_EQ(s.run("b = bufx.new(" + std::to_string(c.bytes.size()) + ")"), "") << c.name;
        for (size_t i = 0; i < c.bytes.size(); ++i)
            ASSERT_EQ(s.run("b:write_ubyte(" + std::to_string(uint8_t(c.bytes[i])) + ")"), "");
        if (std::string(c.expected) == "raw") {
            EXPECT_EQ(s.eval("compress.decompress(b):get_len()"), std::to_string(raw.size())) << c.name;
            EXPECT_EQ(s.bufx_hex("compress.decompress(b)"), vtest::to_hex(raw)) << c.name;
        } else {
            EXPECT_EQ(s.eval("compress.decompress(b)"), c.expected) << c.name;
        }
    }
    // A plain string is no bufx, so decompress raises an argument error instead of returning nil.
    EXPECT_NE(s.eval("compress.decompress('text')").find("bad argument #1"), std::string::npos);
}

}  // namespace
