// Host name resolution where this platform offers none: every request fails
// at once. Starts nothing.
#pragma once

#include "engine/core/zor_name_interface.h"

class zor_name_null : public zor_name_interface {
public:
    int is_valid() override { return 1; }
    int resolvename(const zorcstringref&, zor_name_resolve_callback, void*) override { return -1; }
    bool resolving() override { return false; }
};
