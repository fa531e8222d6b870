// One scheduled local notification as the notify interface lists it.
#pragma once

#include <cstdint>

#include "engine/core/zor_time.h"
#include "engine/core/zorcstring.h"

struct zor_notify_native_message {
    zorcstring key;
    zorcstring value;
    zorcstring body;
    zor_time fire_time{uint64_t(0)};
};
