// A decoded image handed from the platform (image decoder, font renderer) to
// the engine: pixel bytes, width, height and type. Type 1 is 8-bit RGBA in
// R, G, B, A byte order, rows top first; it is the only type the platform
// produces and the texture code accepts.
#pragma once

#include <cstdint>

#include "engine/core/zor_buffer.h"
#include "engine/core/zor_math.h"

struct zor_bitmap {
    zor_buffer pixels;
    int32_t width = 0;
    int32_t height = 0;
    int32_t type = 0;

    zor_bitmap() {}
    // Takes the bytes with an ownership kind of zor_buffer (copy, reference, hold).
    zor_bitmap(const zor_usize& size, int32_t type, const void* bytes, int32_t length, int kind);

    // Shares a buffer made elsewhere.
    void assign_buffer(const zor_usize& size, int32_t type, const zor_buffer& buffer);
    // Attaches raw bytes with an ownership kind.
    void assign_pixels(const zor_usize& size, int32_t type, const void* bytes, int32_t length, int kind);

    int32_t get_width() const { return width; }
    int32_t get_height() const { return height; }
    int32_t get_type() const { return type; }
    const zor_buffer& get_pixels() const { return pixels; }

    // Non-zero sides and exactly the byte count the type's rows need:
    // types 1 and 3: w x h x 4; types 2 and 4: h x (w rounded up to even) x 2;
    // type 5: h x (w rounded up to a multiple of 4). Other types are invalid.
    bool is_valid() const;
    // The byte count a type needs for a size; -1 for an unknown type or a
    // size whose byte count does not fit 31 bits.
    static int64_t required_bytes(int32_t type, int64_t width, int64_t height);
};
