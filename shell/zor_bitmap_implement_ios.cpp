/*
 * Decodes PNG or JPEG bytes into 8-bit RGBA bitmaps. decode_file loads the whole file and hands
 * its bytes to decode_buffer, which picks a decoder from the leading signature bytes. Each decoder
 * calls back with the image header, where the size is checked and zeroed pixels are allocated
 * before any row is written. On success the pixels pass to the bitmap under ZOR_BUFFER_HOLD; on
 * failure any allocation is handed to a zor_buffer that goes out of scope at once.
 */
#include "shell/zor_bitmap_implement_ios.h"

#include <cstring>

#include "engine/core/zor_file.h"
#include "engine/core/zorcstring.h"
#include "host/vh_jpeg.h"
#include "host/vh_png.h"

namespace {

// Both sides must be nonzero and at most zor_bitmap_max_side, and the pixel bytes at 4 per pixel
// must fit zor_bitmap_max_bytes. The product is taken in 64 bits, so it cannot wrap: 100 x 50
// gives 20000 bytes.
bool size_ok(uint32_t w, uint32_t h) {
    return w > 0 && h > 0 && w <= zor_bitmap_max_side && h <= zor_bitmap_max_side &&
           uint64_t(w) * h * 4 <= zor_bitmap_max_bytes;
}

// Pixel bytes the bitmap takes over (zeroed, from the engine allocator).
uint8_t* new_pixels(uint32_t w, uint32_t h) {
    // Only called after size_ok accepted the sides, which bounds n. The pixels are zeroed so that
    // rows a decoder leaves unwritten read as transparent black.
    const size_t n = size_t(w) * h * 4;
    auto* p = static_cast<uint8_t*>(zor_mem_alloc(uint32_t(n)));
    if (p) std::memset(p, 0, n);
    return p;
}

zor_bitmap make_bitmap(uint8_t* pixels, uint32_t w, uint32_t h) {
    zor_usize size;
    size.w = w;
    size.h = h;
    // The byte size passed is w*h*4, so 640 x 480 gives 1228800.
    return zor_bitmap(size, 1, pixels, int32_t(uint64_t(w) * h * 4), ZOR_BUFFER_HOLD);
}

// Each color channel is scaled by alpha with rounding, (c*a+127)/255: c=200 and a=128 give
// 25727/255 = 100. Opaque pixels are skipped because they would not change.
void premultiply(uint8_t* p, size_t count) {
    for (size_t i = 0; i < count; ++i, p += 4) {
        const unsigned a = p[3];
        if (a == 255) continue;
        for (int k = 0; k < 3; ++k) p[k] = uint8_t((p[k] * a + 127) / 255);
    }
}

zor_bitmap decode_png(const uint8_t* data, size_t n) {
    uint8_t* pixels = nullptr;
    vh_png_header seen;
    // The callback records the header and allocates only when size_ok accepts it; returning null
    // refuses the image.
    const bool ok = vh_png_decode(data, n, zor_bitmap_max_side, [&](const vh_png_header& h) -> uint8_t* {
        seen = h;
        if (!size_ok(h.width, h.height)) return nullptr;
        return pixels = new_pixels(h.width, h.height);
    });
    if (!ok) {
        // The decoder may fail after the callback has allocated, for example on a truncated
        // stream, so the pixels are handed back here.
        if (pixels) zor_buffer drop(pixels, 1, ZOR_BUFFER_HOLD);
        return zor_bitmap();
    }
    // Only images whose header reports alpha are premultiplied; the count is in pixels, not bytes.
    if (seen.alpha) premultiply(pixels, size_t(seen.width) * seen.height);
    return make_bitmap(pixels, seen.width, seen.height);
}

zor_bitmap decode_jpeg(const uint8_t* data, size_t n) {
    uint8_t* pixels = nullptr;
    vh_jpeg_header seen;
    const bool ok = vh_jpeg_decode(data, n, [&](const vh_jpeg_header& h) -> uint8_t* {
        seen = h;
        if (!size_ok(h.width, h.height)) return nullptr;
        return pixels = new_pixels(h.width, h.height);
    });
    if (!ok) {
        if (pixels) zor_buffer drop(pixels, 1, ZOR_BUFFER_HOLD);
        return zor_bitmap();
    }
    return make_bitmap(pixels, seen.width, seen.height);
}

}  // namespace

zor_bitmap zor_bitmap_implement_ios::decode_buffer(const zor_buffer& data) {
    if (data.is_empty()) return zor_bitmap();
    const uint8_t* p = data.get_data();
    const size_t n = size_t(data.get_size());
    static const uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    // PNG needs its full 8-byte signature and JPEG its SOI marker followed by 0xff. Anything else,
    // including fewer bytes than a signature, gives an empty bitmap.
    if (n >= 8 && std::memcmp(p, png_signature, 8) == 0) return decode_png(p, n);
    if (n >= 3 && p[0] == 0xff && p[1] == 0xd8 && p[2] == 0xff) return decode_jpeg(p, n);
    return zor_bitmap();
}

zor_bitmap zor_bitmap_implement_ios::decode_file(const zorcstringref& path) {
    zor_buffer bytes;
    // A failed load and a load of zero bytes both give an empty bitmap.
    if (zor_file_load(path, bytes) <= 0) return zor_bitmap();
    return decode_buffer(bytes);
}
