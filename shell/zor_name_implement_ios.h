// The name platform interface over the shell's resolver: one lookup in
// flight, the others waiting in arrival order; completions arrive on the
// run loop that drives the resolver.
#pragma once

#include <deque>
#include <string>

#include "engine/core/zor_name_interface.h"
#include "host/vh_resolver.h"

class vh_runloop;

class zor_name_implement_ios : public zor_name_interface {
public:
    // Host names longer than this, or holding control bytes, are refused.
    static const int MAX_NAME = 253;
    // Waiting lookups beyond this are refused.
    static const int MAX_WAITING = 256;

    explicit zor_name_implement_ios(vh_resolver* resolver) : mresolver(resolver) {}
    int is_valid() override { return mresolver != nullptr; }
    int resolvename(const zorcstringref& host, zor_name_resolve_callback callback, void* user_data) override;
    bool resolving() override { return mbusy; }

private:
    struct request {
        std::string host;
        zor_name_resolve_callback callback;
        void* user_data;
        bool operator==(const request& o) const {
            return host == o.host && callback == o.callback && user_data == o.user_data;
        }
    };
    // Starts the request's lookup; false when the resolver refused it.
    bool start(const request& r);
    void finished(int status, const zor_array<zor_ipv4>& addresses);
    void start_waiting();
    static void report(const request& r, int status, const zor_array<zor_ipv4>& addresses);

    vh_resolver* mresolver;
    request mcurrent{};
    bool mbusy = false;
    // The current request's callback is running.
    bool mreporting = false;
    std::deque<request> mwaiting;
};

// The name service of a platform table: c-ares on the given run loop, asking
// the system's name servers, or servers ("host:port,...", the settings
// table's VANTREL_DNS_SERVERS) when not empty.
struct zor_name_service_ios {
    zor_name_service_ios(vh_runloop* loop, const std::string& servers);
    vh_resolver resolver;
    zor_name_implement_ios names;
};
