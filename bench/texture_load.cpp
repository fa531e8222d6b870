// Loading pictures of 1024 x 1024: a deflated "tex" file through its reader
// (GL calls stubbed out, so the read, inflation and checks are measured)
// against zlib's uncompress alone, and a PNG through the engine's decoder
// against libpng's own simplified read into RGBA.
#include "benchkit.h"

#include <png.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/core/zor_buffer.h"
#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_texture_readers.h"
#include "shell/zor_bitmap_implement_ios.h"

namespace {

using bytes = std::vector<uint8_t>;


// Builds a seeded RGBA test picture, 4 bytes per pixel: red is x and green is y (both wrapping
// every 256), blue is (x*y)>>6, and alpha falls between 200 and 215, so every run compresses and
// decodes the same bytes.
bytes picture(uint32_t side) {
    // The size_t cast keeps side*side*4 out of 32-bit arithmetic; at 1024 it is 4194304 bytes.
    bytes px(size_t(side) * side * 4);
    std::mt19937 rng(5);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            uint8_t* p = &px[(size_t(y) * side + x) * 4];
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t((x * y) >> 6), p[3] = uint8_t(200 + (rng() & 15));
        }
    return px;
}

}  // namespace

int main() {
    vbench::stub_gl();
    const uint32_t side = 1024;
    const bytes px = picture(side);
    // At 1024 x 1024 this gives 1.048576 megapixels for the throughput figures.
    const double mpix = double(side) * side / 1e6;

    // compressBound only gives an upper bound; compress2 writes the real length back into zlen,
    // and the resize below trims z to it.
    uLongf zlen = compressBound(uLong(px.size()));
    bytes z(zlen);
    compress2(z.data(), &zlen, px.data(), uLong(px.size()), 6);
    z.resize(zlen);
    bytes tex(64, 0);
    std::memcpy(tex.data(), "tex\0", 4);
    tex[36] = 2;
    tex[39] = 1;
    // Each 16-bit field is written low byte first: 0x00 then 0x04.
    for (int i = 0; i < 4; ++i) tex[40 + 2 * i] = 0, tex[41 + 2 * i] = 4;  // 1024 = 0x400
    // Both sizes are 32-bit little-endian: the unpacked size at 56 (4194304 = 0x400000 gives 00 00
    // 40 00) and the deflated length at 60.
    for (int i = 0; i < 4; ++i) tex[56 + i] = uint8_t(px.size() >> (8 * i)), tex[60 + i] = uint8_t(zlen >> (8 * i));
    tex.insert(tex.end(), z.begin(), z.end());
    const zor_buffer tex_file(tex.data(), int32_t(tex.size()), ZOR_BUFFER_REFX);

    // One 4 MiB output buffer is shared by the zlib and the libpng peers.
    bytes out(px.size());
    const double peer = vbench::best_seconds([&] {
        uLongf n = uLongf(out.size());
        uncompress(out.data(), &n, z.data(), uLong(z.size()));
        vbench::keep(out[0]);
    });
    const double ours = vbench::best_seconds([&] {
        // The reader is built and deleted inside each timed run, so every run pays for the whole
        // load.
        zor_texturetex* t = zor_texturetex::create(tex_file);
        vbench::keep(t);
        delete t;
    });
    vbench::report("tex 1024x1024 deflated load", ours, peer, "zlib uncompress", mpix, "MPixel");

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = side;
    image.height = side;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t plen = 0;
    // With a null buffer, libpng only stores the needed size in plen; the second call then writes
    // the file.
    png_image_write_to_memory(&image, nullptr, &plen, 0, px.data(), 0, nullptr);
    bytes png(plen);
    png_image_write_to_memory(&image, png.data(), &plen, 0, px.data(), 0, nullptr);
    png.resize(plen);
    const double png_peer = vbench::best_seconds([&] {
        png_image im;
        std::memset(&im, 0, sizeof im);
        im.version = PNG_IMAGE_VERSION;
        // Beginning the read takes the width and height from the header; the format is set
        // afterwards to ask for RGBA, and a row stride of 0 packs the rows tightly into out.
        png_image_begin_read_from_memory(&im, png.data(), png.size());
        im.format = PNG_FORMAT_RGBA;
        png_image_finish_read(&im, nullptr, out.data(), 0, nullptr);
        vbench::keep(out[0]);
    });
    // The decoder is made once, outside the timing.
    zor_bitmap_implement_ios decoder;
    const zor_buffer png_file(png.data(), int32_t(png.size()), ZOR_BUFFER_REFX);
    const double png_ours = vbench::best_seconds([&] {
        zor_bitmap b = decoder.decode_buffer(png_file);
        vbench::keep(b.width);
    });
    vbench::report("png 1024x1024 decode", png_ours, png_peer, "libpng simplified read", mpix, "MPixel");
    return 0;
}
