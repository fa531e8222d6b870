// The stand-in services of both platform tables (window and headless) for
// what this platform does not provide yet: fonts,
// notifications, location and the store. None of them starts a thread, a
// device or a GL context. A real implementation replaces its entry here.
#pragma once

#include "engine/core/zor_platform_table.h"
#include "zorsystem/src/zor_font_null.h"
#include "zorsystem/src/zor_locate_implement_ios.h"
#include "zorsystem/src/zor_market_null.h"
#include "zorsystem/src/zor_notify_null.h"

struct zor_null_services {
    zor_font_null font;
    zor_notify_null notify;
    zor_locate_implement_ios locate;
    zor_market_null market;

    // Fills the table's font, notify, locate and market entries (sound and
    // name lookups have their real implementations in both tables).
    void fill(zor_platform_table& table) {
        table.font = &font;
        table.notify = &notify;
        table.locate = &locate;
        table.market = &market;
    }
};
