// Host-name lookups through the test kit's name interface, completed by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/zor_name_service.h"
#include "fake_platform.h"

namespace {

// An asking object that records every result it hears.
class asker : public zor_object {
public:
    const char* get_class_name() const override { return "asker"; }
    // Logs one line per callback: host, result code, then each address in dotted form; tests
    // compare these lines in order.
    void on_host(const zorcstring& host, zor_array<zor_ipv4> addresses, int code) {
        std::string line = std::string(host.c_str()) + " " + std::to_string(code);
        for (int i = 0; i < addresses.get_count(); ++i) {
            char text[16];
            line += " " + std::string(addresses[i].format(text));
        }
        heard.push_back(line);
    }
    std::vector<std::string> heard;
};

// Builds an address array from dotted strings; parse results are ignored, so every text passed
// here must be well formed.
zor_array<zor_ipv4> addresses(std::initializer_list<const char*> texts) {
    zor_array<zor_ipv4> out;
    for (const char* t : texts) {
        zor_ipv4 a;
        a.parse(t);
        out.append(a);
    }
    return out;
}

class NameServiceTest : public ::testing::Test {
protected:
    // Each test hands the service a fresh fake interface and shuts it down afterwards, so no queue
    // carries over between tests.
    void SetUp() override { zor_name_service_init(&names); }
    void TearDown() override { zor_name_service_shutdown(); }
    // Requests a lookup with a member callback on the given asker; 0 means accepted, a negative
    // value refused.
    int resolve(const char* host, asker& who) { return zor_name_service_resolve(host, &who, &asker::on_host); }

    vtest::fake_name_interface names;
};

TEST_F(NameServiceTest, LookupsRunOneAtATimeInRequestOrder) {
    asker a;
    EXPECT_FALSE(zor_name_service_is_busy());
    EXPECT_EQ(0, resolve("one.test", a));
    EXPECT_EQ(0, resolve("two.test", a));
    // Only the first lookup goes to the interface; the later ones wait inside the service until it
    // finishes.
    EXPECT_EQ(0, resolve("three.test", a));
    EXPECT_TRUE(zor_name_service_is_busy());
    ASSERT_EQ(1, names.pending_count());  // one in flight, two wait here
    EXPECT_EQ("one.test", names.pending(0).host);
    EXPECT_EQ(2, zor_name_service_waiting_count());

    // Completing a lookup delivers its result and then hands the next waiting host to the
    // interface.
    ASSERT_TRUE(names.complete_next(0, addresses({"10.0.0.1", "10.0.0.2"})));
    ASSERT_EQ(1, names.pending_count());
    EXPECT_EQ("two.test", names.pending(0).host);
    ASSERT_TRUE(names.complete_next(0, addresses({})));  // no addresses: -1
    // A failure code from the platform is reported to the asker as -1 as well.
    ASSERT_TRUE(names.complete_next(-1, addresses({})));
    EXPECT_FALSE(zor_name_service_is_busy());
    EXPECT_EQ(0, names.pending_count());

    std::vector<std::string> expected = {"one.test 0 10.0.0.1 10.0.0.2", "two.test -1", "three.test -1"};
    EXPECT_EQ(expected, a.heard);
}

TEST_F(NameServiceTest, RefusalsAndDuplicates) {
    asker a, b;
    // An empty host is refused at once with -1.
    EXPECT_EQ(-1, resolve("", a));
    EXPECT_EQ(0, resolve("dup.test", a));
    EXPECT_EQ(-2, resolve("dup.test", a));  // same host, owner and member
    EXPECT_EQ(0, resolve("dup.test", b));   // another owner is a new request
    EXPECT_EQ(0, resolve("next.test", a));
    EXPECT_EQ(-2, resolve("next.test", a));  // also while it waits

    // A refusal when a lookup starts directly: no callback follows.
    names.complete_next(0, addresses({"1.2.3.4"}));
    // These three completions drain the queue in request order: dup.test for a, dup.test for b,
    // then next.test for a.
    names.complete_next(0, addresses({"1.2.3.5"}));
    names.complete_next(0, addresses({"1.2.3.6"}));
    ASSERT_FALSE(zor_name_service_is_busy());
    // The fake now answers -1 to resolvename, so a lookup started directly fails at once and the
    // caller sees only the -1 return.
    names.answer("resolvename", -1);
    EXPECT_EQ(-1, resolve("refused.test", a));
    std::vector<std::string> heard_a = {"dup.test 0 1.2.3.4", "next.test 0 1.2.3.6"};
    EXPECT_EQ(heard_a, a.heard);
    EXPECT_EQ(std::vector<std::string>{"dup.test 0 1.2.3.5"}, b.heard);
}

TEST_F(NameServiceTest, QueuedRequestThePlatformRefusesHearsMinusOneAndTheNextStarts) {
    asker a;
    EXPECT_EQ(0, resolve("first.test", a));
    EXPECT_EQ(0, resolve("refused.test", a));
    EXPECT_EQ(0, resolve("last.test", a));
    // The platform refuses the second lookup when it is handed over.
    names.on_call("resolvename", [this] {
        // The hook runs on each resolvename call and picks the answer from the host argument.
        bool refuse = names.last_args("resolvename").at(0) == "refused.test";
        names.answer("resolvename", refuse ? -1 : 0);
    });
    // Finishing first.test hands refused.test over; its refusal reaches the asker as -1 and
    // last.test is handed over straight after.
    names.complete_next(0, addresses({"9.9.9.9"}));
    ASSERT_EQ(1, names.pending_count());
    EXPECT_EQ("last.test", names.pending(0).host);
    names.complete_next(0, addresses({"8.8.8.8"}));
    std::vector<std::string> expected = {"first.test 0 9.9.9.9", "refused.test -1", "last.test 0 8.8.8.8"};
    EXPECT_EQ(expected, a.heard);
}

TEST_F(NameServiceTest, CancelledOwnersAreNeverCalledBack) {
    asker keep;
    auto* gone = new asker;
    EXPECT_EQ(0, resolve("a.test", *gone));     // in flight
    EXPECT_EQ(0, resolve("b.test", keep));
    EXPECT_EQ(0, resolve("c.test", *gone));     // waiting
    // Cancel returns how many requests it dropped for that owner, in flight and waiting alike, so
    // deleting the owner afterwards leaves nothing that would call it.
    EXPECT_EQ(2, zor_name_service_cancel(gone));
    delete gone;
    EXPECT_EQ(1, zor_name_service_waiting_count());

    names.complete_next(0, addresses({"1.1.1.1"}));  // a.test: dropped silently
    ASSERT_EQ(1, names.pending_count());
    EXPECT_EQ("b.test", names.pending(0).host);
    names.complete_next(0, addresses({"2.2.2.2"}));
    EXPECT_EQ(std::vector<std::string>{"b.test 0 2.2.2.2"}, keep.heard);
    // With nothing left for keep, cancel reports zero.
    EXPECT_EQ(0, zor_name_service_cancel(&keep));
}

TEST_F(NameServiceTest, WaitingRequestsStartWhenTheInterfaceFreesUp) {
    // Another user keeps the interface busy: requests wait here and start
    // in a later frame once it is idle.
    asker a;
    // The fake reports the interface as busy, so resolve only queues the host.
    names.answer("resolving", 1);
    EXPECT_EQ(0, resolve("late.test", a));
    EXPECT_EQ(0, names.pending_count());
    // update checks the interface and starts the next waiting request only once it is idle.
    zor_name_service_update();
    EXPECT_EQ(0, names.pending_count());
    names.answer("resolving", 0);
    zor_name_service_update();
    ASSERT_EQ(1, names.pending_count());
    names.complete_next(0, addresses({"4.4.4.4"}));
    EXPECT_EQ(std::vector<std::string>{"late.test 0 4.4.4.4"}, a.heard);
}

TEST_F(NameServiceTest, ShutdownDropsEverythingWithoutCallbacks) {
    asker a;
    EXPECT_EQ(0, resolve("x.test", a));
    EXPECT_EQ(0, resolve("y.test", a));
    // Shutdown in the middle of the test; TearDown calls it a second time afterwards.
    zor_name_service_shutdown();
    EXPECT_EQ(0, zor_name_service_waiting_count());
    names.complete_next(0, addresses({"5.5.5.5"}));  // arrives after shutdown
    EXPECT_TRUE(a.heard.empty());
    EXPECT_EQ(-1, resolve("z.test", a));  // no interface any more
    // The host event type string is fixed to this exact value.
    EXPECT_STREQ("zor.event.type.hostp", ZOR_EVENT_TYPE_HOSTP);
}

}  // namespace
