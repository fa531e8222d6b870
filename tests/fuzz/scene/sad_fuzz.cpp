// The "sad" reader over arbitrary bytes: a file loads or is refused, and
// what loads draws every frame in every flip kind.
#include <cstddef>
#include <cstdint>

#include "anim_fuzz_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool stubbed = (anim_fuzz::stub_gl(), true);
    (void)stubbed;
    if (size > 0x7fffffff) return 0;
    // A private copy of exactly the input, so that any over-read is caught.
    const zor_buffer file(data, int32_t(size));
    zor_sad* a = zor_sad::parse("fuzz.sad", file);
    if (a) {
        anim_fuzz::draw_all(a);
        delete a;
    }
    if (zor_sad::find("fuzz.sad")) __builtin_trap();
    return 0;
}
