// c-ares (libc-ares) behind vh_resolver.
#include "host/vh_resolver.h"

#include <ares.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <mutex>

#include "host/vh_runloop.h"

namespace {

// Owned by c-ares until on_host, then by the task on_host posts, which deletes it; alive is shared
// with the resolver, so a task that runs after the resolver ended finds false and drops the
// callback.
struct pending_lookup {
    vh_resolver* self;
    vh_resolver::done fn;
    std::shared_ptr<bool> alive;
};

// ares_library_init runs once per process, even across threads; a failure is remembered, so every
// later resolver has no channel and its lookup answers false.
bool library_ready() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = ares_library_init(ARES_LIB_INIT_ALL) == ARES_SUCCESS; });
    return ready;
}

}  // namespace

vh_resolver::vh_resolver(vh_runloop* loop, const options& o) : mloop(loop), malive(std::make_shared<bool>(true)) {
    if (!loop || !library_ready()) return;
    ares_options opts;
    std::memset(&opts, 0, sizeof opts);
    opts.sock_state_cb = &vh_resolver::on_socket_state;
    opts.sock_state_cb_data = this;
    // Out-of-range options fall back: timeout_ms 0 gives 3000 ms, tries 7 gives 2 (only 1 to 5 are
    // kept).
    opts.timeout = o.timeout_ms > 0 ? o.timeout_ms : 3000;
    opts.tries = o.tries > 0 && o.tries <= 5 ? o.tries : 2;
    opts.flags = ARES_FLAG_NOSEARCH;
    ares_channel channel = nullptr;
    int mask = ARES_OPT_SOCK_STATE_CB | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_FLAGS;
    if (ares_init_options(&channel, &opts, mask) != ARES_SUCCESS) return;
    // A server list c-ares refuses leaves the resolver with no channel at all.
    if (!o.servers.empty() && ares_set_servers_ports_csv(channel, o.servers.c_str()) != ARES_SUCCESS) {
        ares_destroy(channel);
        return;
    }
    mchannel = channel;
}

vh_resolver::~vh_resolver() {
    *malive = false;
    // The watches go first, so the loop no longer calls process on this object.
    for (auto& w : mwatches) mloop->unwatch(w.second);
    mwatches.clear();
    // Pending lookups end with ARES_EDESTRUCTION; their callers are not told.
    if (mchannel) ares_destroy(static_cast<ares_channel>(mchannel));
}

bool vh_resolver::lookup(const std::string& name, done fn) {
    if (!mchannel || name.empty()) return false;
    auto* p = new pending_lookup{this, std::move(fn), malive};
    ++mpending;
    // Only IPv4 is asked for.
    ares_gethostbyname(static_cast<ares_channel>(mchannel), name.c_str(), AF_INET, &vh_resolver::on_host, p);
    // c-ares may have answered at once (a numeric name, a refusal).
    schedule_timeout();
    return true;
}

void vh_resolver::on_host(void* arg, int status, int, struct hostent* host) {
    auto* p = static_cast<pending_lookup*>(arg);
    std::vector<uint32_t> addresses;
    if (status == ARES_SUCCESS && host && host->h_addrtype == AF_INET && host->h_length == 4) {
        for (char** a = host->h_addr_list; a && *a; ++a) {
            uint32_t v;
            std::memcpy(&v, *a, 4);
            addresses.push_back(v);
        }
    }
    // ARES_ENODATA: the name exists without an IPv4 address.
    const int code = (status == ARES_SUCCESS || status == ARES_ENODATA) ? 0 : -1;
    // EDESTRUCTION comes from ares_destroy in the destructor, where alive is already false;
    // nothing is posted, so the record is freed here.
    if (status == ARES_EDESTRUCTION || !*p->alive || !p->fn) {
        delete p;
        return;
    }
    // Delivered from the loop, never from inside lookup() or c-ares itself:
    // the caller may start or end lookups from the callback.
    p->self->mloop->post([p, code, addresses] {
        if (*p->alive) {
            --p->self->mpending;
            p->fn(code, addresses);
        }
        delete p;
    });
}

// A known socket reported as not readable loses its watch; a known one still readable keeps it; an
// unknown readable one gets a new watch, unless watch answers a negative id.
void vh_resolver::on_socket_state(void* data, int fd, int readable, int) {
    auto* self = static_cast<vh_resolver*>(data);
    for (auto it = self->mwatches.begin(); it != self->mwatches.end(); ++it) {
        if (it->first != fd) continue;
        if (!readable) {
            self->mloop->unwatch(it->second);
            self->mwatches.erase(it);
        }
        return;
    }
    if (!readable) return;
    int id = self->mloop->watch(fd, [self, fd] { self->process(fd); });
    if (id >= 0) self->mwatches.emplace_back(fd, id);
}

void vh_resolver::process(int fd) {
    std::shared_ptr<bool> alive = malive;
    ares_process_fd(static_cast<ares_channel>(mchannel), fd, ARES_SOCKET_BAD);
    if (*alive) schedule_timeout();
}

// One delayed check for the channel's next time-out; older checks see a
// newer generation and do nothing.
void vh_resolver::schedule_timeout() {
    if (!mchannel) return;
    timeval tv;
    if (!ares_timeout(static_cast<ares_channel>(mchannel), nullptr, &tv)) return;  // nothing pending
    const uint64_t generation = ++mgeneration;
    // Rounded up: 1 s and 2500 µs gives 1000 + 2 + 1 = 1003 ms, so the check never comes before
    // the time-out is due.
    const int64_t ms = int64_t(tv.tv_sec) * 1000 + tv.tv_usec / 1000 + 1;
    std::weak_ptr<bool> alive = malive;
    mloop->post_after(ms, [this, generation, alive] {
        auto a = alive.lock();
        // Each new schedule bumps mgeneration, so only the latest delayed check acts; the weak
        // pointer fails to lock once the resolver and its flag are gone.
        if (!a || !*a || generation != mgeneration) return;
        // With no socket named, c-ares handles only expired time-outs, and the next check is then
        // scheduled.
        ares_process_fd(static_cast<ares_channel>(mchannel), ARES_SOCKET_BAD, ARES_SOCKET_BAD);
        schedule_timeout();
    });
}
