// Image decoding for the engine: PNG through libpng and JPEG through
// libjpeg-turbo into 8-bit RGBA bitmaps (type 1). Images with transparency
// come out premultiplied; opaque ones carry alpha 255. Pictures above
// zor_bitmap_max_side on a side, or above zor_bitmap_max_bytes of pixels,
// are refused, as are undecodable bytes (an empty bitmap).
#pragma once

#include <cstdint>

#include "engine/core/zor_bitmap_interface.h"
#include "engine/graphics/zor_bitmap.h"
#include "engine/graphics/zor_texture_readers.h"

constexpr uint32_t zor_bitmap_max_side = 16384;
constexpr uint64_t zor_bitmap_max_bytes = zor_texture_max_payload;

class zor_bitmap_implement_ios : public zor_bitmap_interface {
public:
    int is_valid() override { return 1; }
    // Reads the whole file through the engine's file layer.
    zor_bitmap decode_file(const zorcstringref& path) override;
    zor_bitmap decode_buffer(const zor_buffer& data) override;
};
