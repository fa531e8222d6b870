// The thirteen platform-interface pointers the shell hands to engine set-up.
// Entry 8 has no interface and stays null; set-up refuses a table with any other
// entry empty.
#pragma once

#include "engine/core/zor_audio_interface.h"
#include "engine/core/zor_bitmap_interface.h"
#include "engine/core/zor_file_interface.h"
#include "engine/core/zor_font_interface.h"
#include "engine/core/zor_input_interface.h"
#include "engine/core/zor_kchain_interface.h"
#include "engine/core/zor_locate_interface.h"
#include "engine/core/zor_market_interface.h"
#include "engine/core/zor_name_interface.h"
#include "engine/core/zor_notify_interface.h"
#include "engine/core/zor_render_interface.h"
#include "engine/core/zor_system_interface.h"

struct zor_platform_table {
    zor_file_interface* file = nullptr;      // 0
    zor_font_interface* font = nullptr;      // 1
    zor_name_interface* name = nullptr;      // 2
    zor_audio_interface* audio = nullptr;    // 3
    zor_input_interface* input = nullptr;    // 4
    zor_bitmap_interface* bitmap = nullptr;  // 5
    zor_notify_interface* notify = nullptr;  // 6
    zor_system_interface* system = nullptr;  // 7
    zor_sys_interface* unused = nullptr;     // 8, always null
    zor_locate_interface* locate = nullptr;  // 9
    zor_kchain_interface* kchain = nullptr;  // 10
    zor_render_interface* render = nullptr;  // 11
    zor_market_interface* market = nullptr;  // 12

    static const int count = 13;

    // Entry by its index 0..12 (null outside that range and for entry 8).
    zor_sys_interface* entry(int index) const {
        switch (index) {
        case 0: return file;
        case 1: return font;
        case 2: return name;
        case 3: return audio;
        case 4: return input;
        case 5: return bitmap;
        case 6: return notify;
        case 7: return system;
        case 9: return locate;
        case 10: return kchain;
        case 11: return render;
        case 12: return market;
        default: return nullptr;
        }
    }
    // Whether every used entry (all but 8) is set.
    bool complete() const {
        for (int i = 0; i < count; ++i)
            if (i != 8 && entry(i) == nullptr) return false;
        return true;
    }
};
