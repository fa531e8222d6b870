// Name lookups through c-ares against a small DNS responder on 127.0.0.1
// (UDP): addresses, a name with no IPv4 address, a name that does not exist,
// a server that stays silent (time-out), duplicates, refused names, the
// queue, and a lookup started from inside a completion.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/zor_array.h"
#include "engine/core/zor_math.h"
#include "engine/core/zorcstring.h"
#include "host/vh_resolver.h"
#include "host/vh_runloop.h"
#include "shell/zor_name_implement_ios.h"

namespace {

// Answers A queries: "two.test" with two addresses, "six.test" with none
// (the name has only IPv6), "none.test" with NXDOMAIN, "quiet.test" never;
// anything else with 127.0.0.9.
class dns_responder {
public:
    dns_responder() {
        // A UDP socket bound to loopback with port 0, so the system picks a free port, read back
        // by getsockname.
        mfd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(mfd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        getsockname(mfd, reinterpret_cast<sockaddr*>(&a), &n);
        mport = ntohs(a.sin_port);
        // A 100 ms receive timeout makes recvfrom return regularly, so the loop sees mstop and the
        // destructor's join does not wait forever.
        timeval tv{0, 100000};
        setsockopt(mfd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        mthread = std::thread([this] { serve(); });
    }
    ~dns_responder() {
        mstop = true;
        mthread.join();
        close(mfd);
    }
    int port() const { return mport; }
    int queries() const { return mqueries.load(); }

private:
    // Reads the question name's labels starting after the 12-byte DNS header; a label running past
    // the packet ends the loop.
    static std::string name_of(const unsigned char* q, int n, int* end) {
        std::string name;
        int i = 12;
        while (i < n && q[i] != 0) {
            int len = q[i++];
            if (i + len > n) break;
            if (!name.empty()) name += '.';
            name.append(reinterpret_cast<const char*>(q + i), size_t(len));
            i += len;
        }
        *end = i + 1 + 4;  // the zero label, type and class
        return name;
    }
    void serve() {
        unsigned char q[512];
        while (!mstop) {
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            ssize_t n = recvfrom(mfd, q, sizeof q, 0, reinterpret_cast<sockaddr*>(&from), &fl);
            // Anything shorter than a DNS header is ignored and not counted.
            if (n < 12) continue;
            ++mqueries;
            int end = 0;
            std::string name = name_of(q, int(n), &end);
            // "quiet.test" is counted but never answered, so the client has to time out; a
            // question cut short is dropped as well.
            if (name == "quiet.test" || end > n) continue;
            std::vector<std::vector<unsigned char>> answers;
            int rcode = 0;
            if (name == "two.test") answers = {{10, 1, 2, 3}, {10, 4, 5, 6}};
            else if (name == "none.test") rcode = 3;
            else if (name != "six.test") answers = {{127, 0, 0, 9}};
            // The reply reuses the query's header and question, so the id and question count match
            // the request.
            std::vector<unsigned char> r(q, q + end);
            // Sets the response and recursion-desired flags, then recursion-available together
            // with the response code.
            r[2] = 0x81;
            r[3] = static_cast<unsigned char>(0x80 | rcode);
            r[6] = 0;
            r[7] = static_cast<unsigned char>(answers.size());
            r[8] = r[9] = r[10] = r[11] = 0;
            for (const auto& a : answers) {
                // Each answer points back to the name at offset 12, with type A, class IN, a TTL
                // of 60 and 4 bytes of address.
                const unsigned char rr[] = {0xc0, 0x0c, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
                r.insert(r.end(), rr, rr + sizeof rr);
                r.insert(r.end(), a.begin(), a.end());
            }
            sendto(mfd, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from), fl);
        }
    }
    int mfd = -1;
    int mport = 0;
    std::atomic<bool> mstop{false};
    std::atomic<int> mqueries{0};
    std::thread mthread;
};

struct result {
    int status;
    std::string host;
    std::string addresses;
};

// The completion is a plain function with only a void* for data, so the tests reach their results
// and resolver through these globals, set while a fixture exists.
std::vector<result>* g_results = nullptr;
zor_name_implement_ios* g_names = nullptr;

// Addresses are joined by commas, so a name with none records an empty string.
void record(int status, const zorcstringref& host, const zor_array<zor_ipv4>& addresses, void*) {
    result r{status, std::string(host.get_data(), size_t(host.get_length())), ""};
    for (int i = 0; i < addresses.get_count(); ++i) {
        if (i) r.addresses += ",";
        r.addresses += addresses[i].to_string().c_str();
    }
    g_results->push_back(r);
}

// Records, then asks for "inner.test" from inside the completion.
void record_and_ask(int status, const zorcstringref& host, const zor_array<zor_ipv4>& addresses, void* data) {
    record(status, host, addresses, data);
    // The nested lookup's return is appended to this result's text: "+asked" on 0, "+refused"
    // otherwise.
    g_results->back().addresses += g_names->resolvename("inner.test", record, nullptr) == 0 ? "+asked" : "+refused";
}

class NameImplementTest : public ::testing::Test {
protected:
    // Members start in declaration order: dns first, so options() can read its port, then loop,
    // resolver and names.
    NameImplementTest() : resolver(&loop, options()), names(&resolver) {
        g_results = &results;
        g_names = &names;
    }
    ~NameImplementTest() override {
        g_results = nullptr;
        g_names = nullptr;
    }
    vh_resolver::options options() {
        vh_resolver::options o;
        o.servers = "127.0.0.1:" + std::to_string(dns.port());
        // Long enough for the responder thread to answer on a busy machine;
        // "quiet.test" waits it out.
        o.timeout_ms = 3000;
        // One try with a 3 s limit means "quiet.test" fails after a single wait.
        o.tries = 1;
        return o;
    }
    // Pumps the run loop in 100 ms slices until enough results arrive or 60 s pass; returns
    // whether the count was reached.
    bool run_until(size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (results.size() < count && std::chrono::steady_clock::now() < deadline) loop.run_once(100);
        return results.size() >= count;
    }
    dns_responder dns;
    vh_runloop loop;
    vh_resolver resolver;
    zor_name_implement_ios names;
    std::vector<result> results;
};

TEST_F(NameImplementTest, AnswersNoAddressNoNameAndSilence) {
    ASSERT_TRUE(resolver.ok());
    const struct {
        const char* host;
        int status;
        const char* addresses;
    } cases[] = {
        {"two.test", 0, "10.1.2.3,10.4.5.6"},
        {"six.test", 0, ""},
        {"none.test", -1, ""},
        {"quiet.test", -1, ""},
    };
    for (const auto& c : cases) {
        results.clear();
        ASSERT_EQ(names.resolvename(c.host, record, nullptr), 0) << c.host;
        // resolving() stays true from a started lookup until its completion has run.
        EXPECT_TRUE(names.resolving());
        ASSERT_TRUE(run_until(1)) << c.host;
        EXPECT_EQ(results[0].host, c.host);
        EXPECT_EQ(results[0].status, c.status) << c.host;
        EXPECT_EQ(results[0].addresses, c.addresses) << c.host;
        EXPECT_FALSE(names.resolving());
    }
}

TEST_F(NameImplementTest, DuplicatesQueueAndNestedLookups) {
    int a = 0, b = 0;
    ASSERT_EQ(names.resolvename("first.test", record_and_ask, &a), 0);
    // Same name, callback and user data as a lookup in flight gives -2 and starts nothing.
    EXPECT_EQ(names.resolvename("first.test", record_and_ask, &a), -2);  // in flight
    // Different user data makes a separate request, which is queued behind the first and started
    // later.
    ASSERT_EQ(names.resolvename("first.test", record, &b), 0);           // other user data: waits
    EXPECT_EQ(names.resolvename("first.test", record, &b), -2);          // waiting
    ASSERT_EQ(names.resolvename("two.test", record, nullptr), 0);
    // Four results: the first lookup, its queued twin, "two.test", and "inner.test" asked from the
    // first completion.
    ASSERT_TRUE(run_until(4));
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].host + " " + results[0].addresses, "first.test 127.0.0.9+asked");
    // The lookup asked from the completion waits behind those asked before it.
    EXPECT_EQ(results[1].host, "first.test");
    EXPECT_EQ(results[2].host + " " + results[2].addresses, "two.test 10.1.2.3,10.4.5.6");
    EXPECT_EQ(results[3].host, "inner.test");
}

// A name asked again from its own completion is a new lookup, not a
// duplicate of the one that just finished.
void ask_again_once(int status, const zorcstringref& host, const zor_array<zor_ipv4>& addresses, void* data) {
    record(status, host, addresses, data);
    // Only the first completion asks again, so the chain stops after two lookups.
    if (g_results->size() == 1)
        g_results->back().addresses += g_names->resolvename(host, ask_again_once, data) == 0 ? "+again" : "+refused";
}

TEST_F(NameImplementTest, SameNameAskedAgainFromItsCompletion) {
    ASSERT_EQ(names.resolvename("two.test", ask_again_once, nullptr), 0);
    ASSERT_TRUE(run_until(2));
    EXPECT_EQ(results[0].addresses, "10.1.2.3,10.4.5.6+again");
    EXPECT_EQ(results[1].host + " " + results[1].addresses, "two.test 10.1.2.3,10.4.5.6");
    EXPECT_FALSE(names.resolving());
}

TEST_F(NameImplementTest, RefusedNames) {
    // Every refused name below must be turned down before any query reaches the responder.
    const int before = dns.queries();
    EXPECT_EQ(names.resolvename("", record, nullptr), -1);
    EXPECT_EQ(names.resolvename(zorcstringref("bad\nname.test", 13), record, nullptr), -1);
    EXPECT_EQ(names.resolvename(zorcstringref("nul\0name", 8), record, nullptr), -1);
    const std::string longest(253, 'a');
    const std::string too_long(254, 'a');
    // 253 characters are accepted and 254 refused.
    EXPECT_EQ(names.resolvename(zorcstringref(too_long.data(), int(too_long.size())), record, nullptr), -1);
    EXPECT_EQ(names.resolvename("ok.test", nullptr, nullptr), -1);
    EXPECT_FALSE(names.resolving());
    EXPECT_EQ(dns.queries(), before);  // nothing was asked
    // The 253-character name is accepted and completes with some result; only its arrival is
    // checked.
    EXPECT_EQ(names.resolvename(zorcstringref(longest.data(), int(longest.size())), record, nullptr), 0);
    ASSERT_TRUE(run_until(1));
}

}  // namespace
