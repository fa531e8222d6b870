// Fonts where this platform has none yet: every face request fails, so text
// nodes render nothing. Starts nothing.
#pragma once

#include "engine/core/zor_buffer.h"
#include "engine/core/zor_font_interface.h"
#include "engine/graphics/zor_bitmap.h"

class zor_font_null : public zor_font_interface {
public:
    // Reports valid yet holds no faces: has_font answers 0 for every name, and append_font and
    // remove_font fail with -1.
    int is_valid() override { return 1; }
    int has_font(const zorcstringref&) override { return 0; }
    int append_font(const zorcstringref&, const zorcstringref&) override { return -1; }
    int remove_font(const zorcstringref&) override { return -1; }
    // A default name and size are still given, though has_font answers 0 for "sans" too, so asking
    // for the default still yields no face.
    zorcstring get_default_font_name() override { return zorcstring("sans"); }
    float get_default_font_size() override { return 24.0f; }
    // Always null, so every later call that takes a pin fails with -1 and leaves its
    // out-parameters as they were.
    zor_font_pin* create_font(const zorcstringref&, float) override { return nullptr; }
    void release_font(zor_font_pin*) override {}
    int get_font_name(zor_font_pin*, zorcstring&) override { return -1; }
    int get_font_size(zor_font_pin*, float&) override { return -1; }
    int measure_text(zor_font_pin*, const zorcstringref&, zor_size&) override { return -1; }
    int measure_char(zor_font_pin*, zor_size&) override { return -1; }
    int render_text(zor_font_pin*, const zorcstringref&, zor_size&, zor_size&, zor_buffer&) override { return -1; }
    int render_text_colored(zor_font_pin*, const zorcstringref&, uint32_t, zor_bitmap&) override { return -1; }
};
