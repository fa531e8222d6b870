/*
 * Serializes host-name lookups over the shell's resolver: resolvename checks the name and refuses
 * a duplicate, then starts the lookup at once when idle or appends it to the waiting queue. The
 * resolver's completion turns the raw addresses into zor_ipv4 values and hands them to finished,
 * which reports to the request's callback and then starts waiting requests in order until the
 * resolver accepts one; a request the resolver refuses is reported at once with status -1.
 */
#include "shell/zor_name_implement_ios.h"

#include <cstdlib>
#include <vector>

#include "engine/core/zor_array.h"
#include "engine/core/zor_math.h"
#include "engine/core/zorcstring.h"
#include "host/vh_resolver.h"

namespace {

// Refuses empty names, names over MAX_NAME bytes and any holding a byte below 0x20 or 0x7f; bytes
// are read unsigned, so bytes at 0x80 and above pass.
bool acceptable_name(const zorcstringref& host) {
    if (host.is_empty() || host.get_length() > zor_name_implement_ios::MAX_NAME) return false;
    for (int i = 0; i < host.get_length(); ++i) {
        const unsigned char c = static_cast<unsigned char>(host.get_data()[i]);
        if (c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

}  // namespace

int zor_name_implement_ios::resolvename(const zorcstringref& host, zor_name_resolve_callback callback,
                                        void* user_data) {
    if (!acceptable_name(host) || !callback) return -1;
    request r{std::string(host.get_data(), size_t(host.get_length())), callback, user_data};
    // A request equal in host, callback and user data to the one in flight or to one waiting
    // answers -2; the current one does not count while its callback runs, which lets that callback
    // ask again.
    if (mbusy && !mreporting && mcurrent == r) return -2;
    for (const request& w : mwaiting)
        if (w == r) return -2;
    if (mbusy) {
        // With MAX_WAITING requests already queued, a new one is refused with -1.
        if (int(mwaiting.size()) >= MAX_WAITING) return -1;
        mwaiting.push_back(r);
        return 0;
    }
    return start(r) ? 0 : -1;
}

bool zor_name_implement_ios::start(const request& r) {
    mcurrent = r;
    mbusy = true;
    const bool started = mresolver && mresolver->lookup(r.host, [this](int status, const std::vector<uint32_t>& in) {
        zor_array<zor_ipv4> addresses;
        for (uint32_t a : in) {
            zor_ipv4 v;
            v.addr = a;
            addresses.append(v);
        }
        finished(status, addresses);
    });
    // mbusy is cleared only while this request is still current, because a completion during
    // lookup may already have cleared it or started the next request.
    if (!started && mbusy && mcurrent == r) mbusy = false;
    return started;
}

void zor_name_implement_ios::report(const request& r, int status, const zor_array<zor_ipv4>& addresses) {
    if (r.callback)
        r.callback(status, zorcstringref(r.host.data(), int(r.host.size())), addresses, r.user_data);
}

// The finished lookup stays current while its callback runs, so a lookup
// asked from the callback waits behind those already queued: requests
// start in the order they were made. Asking again for the same name from
// its own callback is a new request, not a duplicate.
void zor_name_implement_ios::finished(int status, const zor_array<zor_ipv4>& addresses) {
    // A completion is ignored when nothing is in flight or when it arrives while the current
    // callback is still running.
    if (!mbusy || mreporting) return;
    mreporting = true;
    const request done = mcurrent;
    report(done, status, addresses);
    mreporting = false;
    mcurrent = request{};
    mbusy = false;
    start_waiting();
}

void zor_name_implement_ios::start_waiting() {
    while (!mbusy && !mwaiting.empty()) {
        request r = mwaiting.front();
        mwaiting.pop_front();
        // A waiting request the resolver refuses is reported with -1 and the loop goes on to the
        // next.
        if (!start(r)) report(r, -1, zor_array<zor_ipv4>());
    }
}

namespace {

vh_resolver::options resolver_options(const std::string& servers) {
    vh_resolver::options o;
    o.servers = servers;
    return o;
}

}  // namespace

zor_name_service_ios::zor_name_service_ios(vh_runloop* loop, const std::string& servers)
    : resolver(loop, resolver_options(servers)), names(&resolver) {}
