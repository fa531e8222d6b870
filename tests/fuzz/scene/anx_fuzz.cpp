// The "anx" reader over arbitrary bytes: a file loads or is refused, and
// what loads draws every frame in every flip kind, before and after its
// textures are dropped by the last release.
#include <cstddef>
#include <cstdint>

#include "anim_fuzz_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool stubbed = (anim_fuzz::stub_gl(), true);
    (void)stubbed;
    if (size > 0x7fffffff) return 0;
    const zor_buffer file(data, int32_t(size));
    zor_anx* a = zor_anx::parse("fuzz.anx", file);
    if (a) {
        anim_fuzz::draw_all(a);
        a->retain();
        a->release();
        // No file behind the name: every texture fails its address load.
        anim_fuzz::draw_all(a);
        delete a;
    }
    if (zor_anx::find("fuzz.anx")) __builtin_trap();
    return 0;
}
