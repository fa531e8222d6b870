// The shell's image decoder (libpng, libjpeg-turbo) on any bytes: an empty
// bitmap or a whole one whose pixel count matches its sides, never a crash
// or an over-read, and never more than the decoder's size limits.
#include <cstdint>
#include <cstdlib>

#include "shell/zor_bitmap_implement_ios.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zor_bitmap_implement_ios decoder;
    const zor_buffer bytes(data, int32_t(size), ZOR_BUFFER_REFX);
    const zor_bitmap b = decoder.decode_buffer(bytes);
    if (b.get_pixels().is_empty()) return 0;
    if (b.width <= 0 || b.height <= 0 || uint32_t(b.width) > zor_bitmap_max_side ||
        uint32_t(b.height) > zor_bitmap_max_side || b.type != 1)
        std::abort();
    if (int64_t(b.width) * b.height * 4 != b.get_pixels().get_size()) std::abort();
    return 0;
}
