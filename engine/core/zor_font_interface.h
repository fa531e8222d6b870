// Platform fonts: registered font files and system faces, measuring and
// rendering text into pixels. A pin is an opaque platform object for one face
// at one size.
#pragma once

#include <cstdint>

#include "engine/core/zor_platform_types.h"
#include "engine/core/zor_sys_interface.h"

struct zor_font_pin;

class zor_font_interface : public zor_sys_interface {
public:
    // 1 when a file is registered under the name or the system has such a face or family.
    virtual int has_font(const zorcstringref& name) = 0;
    // 0 after registering the file under the name; -1 when no file is at the path.
    virtual int append_font(const zorcstringref& name, const zorcstringref& path) = 0;
    // 0 after forgetting the registration; -2 for a name never registered.
    virtual int remove_font(const zorcstringref& name) = 0;
    virtual zorcstring get_default_font_name() = 0;
    virtual float get_default_font_size() = 0;
    // A new pin (registered file first, else a system face); null on failure.
    virtual zor_font_pin* create_font(const zorcstringref& name, float size) = 0;
    // Nothing for null.
    virtual void release_font(zor_font_pin* pin) = 0;
    // Each: 0, or -1 for a null pin.
    virtual int get_font_name(zor_font_pin* pin, zorcstring& out) = 0;
    virtual int get_font_size(zor_font_pin* pin, float& out) = 0;
    virtual int measure_text(zor_font_pin* pin, const zorcstringref& text, zor_size& out) = 0;
    // The size of the text "I".
    virtual int measure_char(zor_font_pin* pin, zor_size& out) = 0;
    // White text into an RGBA buffer of buffer_size.w x buffer_size.h x 4 bytes, both
    // sides powers of two of at most 1024; content_size is the measured size.
    virtual int render_text(zor_font_pin* pin, const zorcstringref& text, zor_size& content_size,
                            zor_size& buffer_size, zor_buffer& out) = 0;
    // Text in the ARGB colour into an RGBA bitmap of the measured size (at most 1024 a side).
    virtual int render_text_colored(zor_font_pin* pin, const zorcstringref& text, uint32_t argb,
                                    zor_bitmap& out) = 0;
};
