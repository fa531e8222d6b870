/*
 * Packs a colour into 0xAARRGGBB and converts between zui_orientation, its content rotation angle
 * and the engine's orientation bits.
 */
#include "services/acctkit/ui/zui_types.h"

#include <algorithm>

uint32_t zui_color::argb() const {
    auto ch = [](float v) {
        // !(v > 0) sends both negatives and NaN to 0; for example, 0.5 becomes 0.5*255+0.5 = 128
        // after truncation.
        if (!(v > 0)) return 0u;
        if (v >= 1) return 255u;
        return static_cast<uint32_t>(v * 255.0f + 0.5f);
    };
    return (ch(a) << 24) | (ch(r) << 16) | (ch(g) << 8) | ch(b);
}

double zui_orientation_angle(zui_orientation o) {
    switch (o) {
    case zui_orientation::portrait_upside_down: return M_PI;
    case zui_orientation::landscape_right: return M_PI / 2;
    case zui_orientation::landscape_left: return 3 * M_PI / 2;
    // Portrait and unknown both give no rotation.
    default: return 0;
    }
}

zui_orientation zui_orientation_from_engine_bit(int bit) {
    // Only the single bits 1, 2, 4 and 8 convert; a combined mask such as 5 gives unknown.
    switch (bit) {
    case 1: return zui_orientation::portrait;
    case 2: return zui_orientation::portrait_upside_down;
    case 4: return zui_orientation::landscape_left;
    case 8: return zui_orientation::landscape_right;
    default: return zui_orientation::unknown;
    }
}

int zui_orientation_to_engine_bit(zui_orientation o) {
    switch (o) {
    case zui_orientation::portrait: return 1;
    case zui_orientation::portrait_upside_down: return 2;
    case zui_orientation::landscape_left: return 4;
    case zui_orientation::landscape_right: return 8;
    default: return 0;
    }
}
