/*
 * Fills a bitmap either from a shared buffer or from raw bytes, clamping each unsigned side to the
 * largest int32_t. It checks validity by comparing the buffer size with the byte count the type's
 * rows need, which required_bytes computes in 64 bits and rejects beyond 31 bits.
 */
#include "engine/graphics/zor_bitmap.h"

namespace {

int32_t clamp_side(uint32_t v) { return v > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(v); }

}  // namespace

zor_bitmap::zor_bitmap(const zor_usize& size, int32_t t, const void* bytes, int32_t length, int kind) {
    assign_pixels(size, t, bytes, length, kind);
}

void zor_bitmap::assign_buffer(const zor_usize& size, int32_t t, const zor_buffer& buffer) {
    pixels = buffer;
    width = clamp_side(size.w);
    height = clamp_side(size.h);
    type = t;
}

void zor_bitmap::assign_pixels(const zor_usize& size, int32_t t, const void* bytes, int32_t length, int kind) {
    pixels.set(bytes, length, kind);
    width = clamp_side(size.w);
    height = clamp_side(size.h);
    type = t;
}

int64_t zor_bitmap::required_bytes(int32_t t, int64_t w, int64_t h) {
    // For example, type 2 with w 5 and h 3 needs 3 × 6 × 2 = 36 bytes; type 5 rounds w 5 up to 8,
    // giving 24.
    if (w <= 0 || h <= 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF || w * h > 0x7FFFFFFF) return -1;
    int64_t n;
    switch (t) {
    case 1:
    case 3: n = w * h * 4; break;
    case 2:
    case 4: n = h * (w + (w & 1)) * 2; break;
    case 5: n = h * ((w + 3) & ~static_cast<int64_t>(3)); break;
    default: return -1;
    }
    return n > 0x7FFFFFFF ? -1 : n;
}

bool zor_bitmap::is_valid() const {
    // A zero side fails before any byte count is computed.
    if (width == 0 || height == 0) return false;
    const int64_t need = required_bytes(type, width, height);
    return need >= 0 && pixels.get_data() && static_cast<int64_t>(pixels.get_size()) == need;
}
