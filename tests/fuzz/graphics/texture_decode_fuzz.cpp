// Texture decoders over arbitrary bytes: the first four bytes pick the
// source format, target and the two sides; the rest is the payload.
#include <cstddef>
#include <cstdint>

#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_texture_convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    static const int32_t formats[] = {2, 5, 7, 10, 11, 12, 13, 16, 17};
    const int32_t format = formats[data[0] % (sizeof formats / sizeof formats[0])];
    const int32_t target = formats[data[1] % (sizeof formats / sizeof formats[0])];
    const uint32_t w = 1u + (data[2] & 0x7f), h = 1u + (data[3] & 0x7f);
    const uint32_t internal = (data[2] & 0x80) ? GL_RGB : GL_ETC1_RGB8_OES;
    zor_texture_pixels src(data + 4, int32_t(size - 4), zor_texture_pixels::kind_reference, w, h, w, h, format,
                           internal, 0);
    zor_texture_pixels dst;
    const zor_texture_convert_result r = zor_texture_pixels::convert(src, dst, target);
    if (r.code == 0 && (!dst.get_data() || dst.get_length() <= 0)) __builtin_trap();
    if (r.code != 0 && dst.get_data()) __builtin_trap();
    return 0;
}
