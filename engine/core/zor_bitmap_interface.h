// Platform image decoding into 4-byte RGBA bitmaps.
#pragma once

#include "engine/core/zor_platform_types.h"
#include "engine/core/zor_sys_interface.h"

class zor_bitmap_interface : public zor_sys_interface {
public:
    // An empty bitmap (no pixels) when the file cannot be read or decoded.
    virtual zor_bitmap decode_file(const zorcstringref& path) = 0;
    // Encoded image bytes (PNG, JPEG, ...) to RGBA; empty on failure.
    virtual zor_bitmap decode_buffer(const zor_buffer& data) = 0;
};
