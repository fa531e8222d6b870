// The stand-in services of both platform tables (window and headless) for
// what this platform does not provide yet: fonts, sound,
// notifications, location and the store. None of them starts a thread, a
// device or a GL context. A real implementation replaces its entry here.
#pragma once

#include "engine/core/zor_platform_table.h"
#include "zorsystem/src/zor_audio_null.h"
#include "zorsystem/src/zor_font_null.h"
#include "zorsystem/src/zor_locate_implement_ios.h"
#include "zorsystem/src/zor_market_null.h"
#include "zorsystem/src/zor_notify_null.h"

struct zor_null_services {
    zor_font_null font;
    zor_audio_null audio;
    zor_notify_null notify;
    zor_locate_implement_ios locate;
    zor_market_null market;

    // Fills the table's font, audio, notify, locate and market entries.
    void fill(zor_platform_table& table) {
        table.font = &font;
        table.audio = &audio;
        table.notify = &notify;
        table.locate = &locate;
        table.market = &market;
    }
};
