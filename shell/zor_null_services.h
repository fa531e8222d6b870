// The stand-in services of the platform table (zor_platform_parts, for window
// and headless runs alike) for what this platform does not provide: location
// (fonts, sound, names, the store and notifications are the shell's own).
// None of them starts a thread, a device or a GL context. A real
// implementation replaces its entry here.
#pragma once

#include "engine/core/zor_platform_table.h"
#include "shell/zor_locate_implement_ios.h"

struct zor_null_services {
    zor_locate_implement_ios locate;

    // Fills the table's locate entry.
    void fill(zor_platform_table& table) { table.locate = &locate; }
};
