// Asynchronous host-name lookups through the platform's name interface: one
// lookup in flight at a time, the others waiting in arrival order. Results
// reach the asking object's member function on the main thread.
#pragma once

#include "engine/core/zor_array.h"
#include "engine/core/zor_math.h"
#include "engine/core/zor_object.h"
#include "engine/core/zorcstring.h"

class zor_name_interface;

// Type name of host-lookup events (no such event is posted).
extern const char* const ZOR_EVENT_TYPE_HOSTP;

// One lookup: the host and the owner's member function that hears the result
// (host, the addresses, 0 or a negative code).
class zor_name_service_request : public zor_object {
public:
    typedef void (zor_object::*method)(const zorcstring& host, zor_array<zor_ipv4> addresses, int code);

    zor_name_service_request(const zorcstringref& host, zor_object* owner, method fn)
        : mhost(host), mpowner(owner), mfn(fn) {}
    const char* get_class_name() const override { return "zor_name_service_request"; }

    // Calls the owner's member function (nothing once cancelled).
    void callback(const zor_array<zor_ipv4>& addresses, int code);

    const zorcstring& get_host() const { return mhost; }
    zor_object* get_owner() const { return mpowner; }
    method get_method() const { return mfn; }
    void cancel() { mpowner = nullptr; }

private:
    zorcstring mhost;
    zor_object* mpowner;
    method mfn;
};

// Starts or queues a lookup. 0 when a callback will follow; -1 for an empty
// host, a missing name interface or a lookup that did not start; -2 when the
// same host is already pending for the same owner and member function.
int zor_name_service_resolve(const zorcstringref& host, zor_object* owner, zor_name_service_request::method fn);

template <typename T>
inline int zor_name_service_resolve(const zorcstringref& host, T* owner,
                                    void (T::*fn)(const zorcstring&, zor_array<zor_ipv4>, int)) {
    return zor_name_service_resolve(host, static_cast<zor_object*>(owner),
                                    static_cast<zor_name_service_request::method>(fn));
}

// Drops every waiting and in-flight lookup of owner: none of them calls back.
// An owner calls this before it is destroyed. Answers how many were dropped.
int zor_name_service_cancel(zor_object* owner);

bool zor_name_service_is_busy();
int zor_name_service_waiting_count();

// Service hooks called by the engine object.
int zor_name_service_init(zor_name_interface* names = nullptr);
void zor_name_service_update();
void zor_name_service_shutdown();
