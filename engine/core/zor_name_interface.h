// Platform host-name lookups: one lookup in flight at a time, the others in a
// FIFO queue; completions arrive on the main thread.
#pragma once

#include "engine/core/zor_platform_types.h"
#include "engine/core/zor_sys_interface.h"

// Completion of one lookup: status (-1 when the lookup failed or could not
// start), the host name asked for, the resolved addresses (empty on failure) and
// the caller's user data. The lookup is no longer in flight when this runs, so
// the callback may start the next one.
typedef void (*zor_name_resolve_callback)(int status, const zorcstringref& host,
                                          const zor_array<zor_ipv4>& addresses, void* user_data);

class zor_name_interface : public zor_sys_interface {
public:
    // 0 when started or queued; -1 for an empty name; -2 when a request with the same
    // name, callback and user data is in flight or queued.
    virtual int resolvename(const zorcstringref& host, zor_name_resolve_callback callback,
                            void* user_data) = 0;
    // Whether a lookup is in flight.
    virtual bool resolving() = 0;
};
