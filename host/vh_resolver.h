// c-ares host-name lookups (IPv4 addresses) driven by a vh_runloop: the
// channel's sockets are watched on the loop and its time-outs are run from
// the loop's delayed work, so nothing blocks and everything is reported on
// the loop's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class vh_runloop;

class vh_resolver {
public:
    // status 0 with the addresses (network byte order; possibly none), or -1
    // when the lookup failed or timed out.
    typedef std::function<void(int status, const std::vector<uint32_t>& addresses)> done;

    struct options {
        int timeout_ms = 3000;  // per try
        int tries = 2;          // per server
        std::string servers;    // "host:port,..." ; empty: the system's resolv.conf
    };

    vh_resolver(vh_runloop* loop, const options& o);
    ~vh_resolver();
    vh_resolver(const vh_resolver&) = delete;
    vh_resolver& operator=(const vh_resolver&) = delete;

    bool ok() const { return mchannel != nullptr; }
    // Starts a lookup; false when it could not start (no call of fn follows).
    bool lookup(const std::string& name, done fn);
    // Pending lookups of this resolver.
    int pending() const { return mpending; }

private:
    static void on_socket_state(void* data, int fd, int readable, int writable);
    static void on_host(void* arg, int status, int timeouts, struct hostent* host);
    void process(int fd);
    void schedule_timeout();

    vh_runloop* mloop;
    void* mchannel = nullptr;  // ares_channel
    std::vector<std::pair<int, int>> mwatches;  // (fd, watch id)
    int mpending = 0;
    uint64_t mgeneration = 0;
    std::shared_ptr<bool> malive;
};
