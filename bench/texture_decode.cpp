// Software texture decoding on a 1024 x 1024 picture: ETC1 against the
// libETC1 decoder, and PVRTC (4 and 2 bits a pixel) in MPixel/s against the
// same libETC1 decode as the yardstick.
#include "benchkit.h"

#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_texture_convert.h"

#include <android/ETC1/etc1.h>

#include <random>
#include <vector>

namespace {

// The fixed seed gives the same bytes on every run. Each byte is the low 8 bits of one generator
// output.
std::vector<uint8_t> noise(size_t n) {
    std::mt19937 rng(99);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

}  // namespace

int main() {
    const uint32_t side = 1024;
    const double pixels = double(side) * side;
    // ETC1 stores a 4 x 4 block in 8 bytes. 256 x 256 blocks take 524,288 bytes, half a byte per
    // pixel.
    const auto etc = noise(size_t(side) * side / 2);
    std::vector<uint8_t> rgb(size_t(side) * side * 3);

    const double peer = vbench::best_seconds([&] {
        // Decodes to 3-byte RGB with a row stride of 3,072 bytes.
        etc1_decode_image(etc.data(), rgb.data(), side, side, 3, side * 3);
        vbench::keep(rgb[0]);
    });
    const double ours = vbench::best_seconds([&] {
        // Wraps the same ETC1 bytes as one image of 1024 x 1024.
        zor_texture_pixels src(etc.data(), int32_t(etc.size()), 1, side, side, side, side, 16, GL_ETC1_RGB8_OES, 0);
        zor_texture_pixels dst;
        zor_texture_pixels::convert(src, dst, 5);
        vbench::keep(dst.get_data()[0]);
    });
    vbench::report("etc1 decode 1024x1024", ours, peer, "libETC1", pixels / 1e6, "MPixel");

    // Random bytes of the same size, 524,288, serve as PVRTC input.
    const auto pvr = noise(size_t(side) * side / 2);
    for (int32_t format : {13, 11}) {
        const double t = vbench::best_seconds([&] {
            zor_texture_pixels src(pvr.data(), int32_t(pvr.size()), 1, side, side, side, side, format, 0, 0);
            zor_texture_pixels dst;
            zor_texture_pixels::convert(src, dst, 2);
            vbench::keep(dst.get_data()[0]);
        });
        // Each PVRTC time is set against the ETC1 peer time, which serves only as a yardstick.
        vbench::report(format == 13 ? "pvrtc 4bpp decode 1024x1024" : "pvrtc 2bpp decode 1024x1024", t, peer,
                       "libETC1 etc1 decode", pixels / 1e6, "MPixel");
    }
    return 0;
}
