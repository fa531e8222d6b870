#include "engine/core/zor_name_service.h"

#include "engine/core/zor_list.h"
#include "engine/core/zor_name_interface.h"
#include "engine/core/zor_queue.h"
#include "engine/core/zor_state.h"

const char* const ZOR_EVENT_TYPE_HOSTP = "zor.event.type.hostp";

namespace {

struct name_service_state {
    zor_name_interface* names = nullptr;
    zor_queue<zor_name_service_request*> waiting;
    // Handed to the interface and not yet completed.
    zor_list<zor_name_service_request*> in_flight;
};

name_service_state& svc() {
    static name_service_state s;
    return s;
}

void on_resolved(int status, const zorcstringref& host, const zor_array<zor_ipv4>& addresses, void* user_data);

// Hands the oldest waiting request to the interface while it is idle. A
// request the interface refuses hears -1 at once and the next one starts.
void start_waiting() {
    name_service_state& s = svc();
    while (s.names && !s.names->resolving() && !s.waiting.is_empty()) {
        zor_name_service_request* r = s.waiting.dequeue();
        // Listed first: an interface may complete before resolvename returns.
        s.in_flight.append(r);
        if (s.names->resolvename(r->get_host(), on_resolved, r) == 0) continue;
        s.in_flight.remove(r);
        r->callback(zor_array<zor_ipv4>(), -1);
        delete r;
    }
}

void on_resolved(int status, const zorcstringref&, const zor_array<zor_ipv4>& addresses, void* user_data) {
    name_service_state& s = svc();
    auto* r = static_cast<zor_name_service_request*>(user_data);
    if (!r || !s.in_flight.remove(r)) return;  // not one of ours (or already dropped)
    int code = status != 0 ? status : (addresses.get_count() > 0 ? 0 : -1);
    r->callback(addresses, code);
    delete r;
    start_waiting();
}

bool same(const zor_name_service_request* r, const zorcstringref& host, zor_object* owner,
          zor_name_service_request::method fn) {
    return r->get_owner() == owner && r->get_method() == fn && r->get_host().equals(host, true);
}

}  // namespace

void zor_name_service_request::callback(const zor_array<zor_ipv4>& addresses, int code) {
    if (!mpowner || !mfn) return;
    (mpowner->*mfn)(mhost, addresses, code);
}

int zor_name_service_resolve(const zorcstringref& host, zor_object* owner, zor_name_service_request::method fn) {
    name_service_state& s = svc();
    if (!s.names || host.is_empty() || !owner || !fn) return -1;
    for (auto* n = s.in_flight.get_head(); n; n = n->next)
        if (same(n->value, host, owner, fn)) return -2;
    for (auto* n = s.waiting.get_front(); n; n = n->next)
        if (same(n->value, host, owner, fn)) return -2;

    auto* r = new zor_name_service_request(host, owner, fn);
    if (s.names->resolving() || !s.waiting.is_empty()) {
        s.waiting.enqueue(r);
        start_waiting();
        return 0;
    }
    s.in_flight.append(r);
    int rc = s.names->resolvename(r->get_host(), on_resolved, r);
    if (rc != 0) {
        s.in_flight.remove(r);
        delete r;
        return rc < 0 ? rc : -1;
    }
    return 0;
}

int zor_name_service_cancel(zor_object* owner) {
    name_service_state& s = svc();
    int dropped = 0;
    for (auto* n = s.waiting.get_front(); n;) {
        auto* next = n->next;
        if (n->value->get_owner() == owner) {
            delete n->value;
            s.waiting.remove(n);
            ++dropped;
        }
        n = next;
    }
    // In-flight lookups cannot be taken back from the interface: they stay
    // listed and complete without a callback.
    for (auto* n = s.in_flight.get_head(); n; n = n->next) {
        if (n->value->get_owner() == owner) {
            n->value->cancel();
            ++dropped;
        }
    }
    return dropped;
}

bool zor_name_service_is_busy() {
    name_service_state& s = svc();
    return s.names && s.names->resolving();
}

int zor_name_service_waiting_count() { return svc().waiting.get_count(); }

int zor_name_service_init(zor_name_interface* names) {
    if (names) svc().names = names;
    return -1;  // nothing to set up; the engine ignores the answer
}

void zor_name_service_update() { start_waiting(); }

void zor_name_service_shutdown() {
    name_service_state& s = svc();
    zor_name_service_request* r = nullptr;
    while (s.waiting.dequeue(r)) delete r;
    // A completion that still arrives finds nothing listed and is ignored.
    for (auto* n = s.in_flight.get_head(); n; n = n->next) delete n->value;
    zor_state_renew(s);
}
