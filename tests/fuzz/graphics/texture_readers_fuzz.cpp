// The texture container readers and CCZ inflation over arbitrary files,
// with every GL call stubbed (GenTextures hands out names). The first byte
// picks the reader (or the sniffer) and the GPU's capabilities; the rest is the file.
#include <cstddef>
#include <cstdint>

#include "engine/core/zor_buffer.h"
#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_glcapability.h"
#include "engine/graphics/zor_texture.h"
#include "engine/graphics/zor_texture_readers.h"

namespace {

// The parameter only drives deduction: the captureless lambda converts to a pointer of the same
// signature and returns a value-initialised R, that is 0, null or nothing for void.
template <typename R, typename... A>
R (*stub_of(R (*)(A...)))(A...) {
    return [](A...) -> R { return R(); };
}

// Names rise from 1 across every call in the process, so no two textures share a name and none is
// 0.
void GL_APIENTRY gen_textures(GLsizei n, GLuint* names) {
    static GLuint next = 1;
    for (GLsizei i = 0; i < n; ++i) names[i] = next++;
}

// 4096 for the largest texture side, 0 for every other query.
void GL_APIENTRY get_integer(GLenum pname, GLint* data) {
    *data = pname == GL_MAX_TEXTURE_SIZE ? 4096 : 0;
}

void stub_gl() {
// Every entry of the table is stubbed first, so the two real replacements below must come after.
#define ZOR_FUZZ_STUB(ret, name, params) zor_gl.name = stub_of(zor_gl.name);
    ZOR_GL_FUNCTIONS(ZOR_FUZZ_STUB)
#undef ZOR_FUZZ_STUB
    zor_gl.GenTextures = gen_textures;
    zor_gl.GetIntegerv = get_integer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A static initialiser, so the table is stubbed once, before the first input.
    static const bool stubbed = (stub_gl(), true);
    (void)stubbed;
    if (size < 1) return 0;
    const uint8_t pick = data[0];
    // Bits 3 to 7 set the capability overrides; bits 0 to 2 pick the reader below.
    zor_glcapability::set_override(zor_glcapability::etc1_flag, (pick >> 3) & 1);
    zor_glcapability::set_override(zor_glcapability::pvrtc_flag, (pick >> 4) & 1);
    zor_glcapability::set_override(zor_glcapability::npot_flag, (pick >> 5) & 1);
    zor_glcapability::set_override(zor_glcapability::s3tc_flag, (pick >> 6) & 1);
    zor_glcapability::set_override(zor_glcapability::bgra8888_flag, (pick >> 7) & 1);
    const zor_buffer file(data + 1, int32_t(size - 1), ZOR_BUFFER_REFX);
    zor_texture2d* t = nullptr;
    switch (pick & 7) {
        case 0: t = zor_texturetex::create(file); break;
        case 1: t = zor_textureeta::create(file); break;
        case 2: t = zor_textureetc::create(file); break;
        case 3: t = zor_texturepvr::create(file); break;
        case 4: t = zor_texturedds::create(file); break;
        case 6: {
            // The sniffer in front of the readers.
            zor_texture handle = zor_texture::create_from_buffer(file);
            break;
        }
        // Values 5 and 7 land here: the file is CCZ-inflated and, when that gives bytes, read as a
        // tex texture.
        default: {
            zor_buffer out;
            const int32_t n = zor_ccz_inflate(file, out);
            // A non-negative count must fit within what the output buffer holds.
            if (n >= 0 && out.get_size() < n) __builtin_trap();
            if (n > 0) t = zor_texturetex::create(out);
            break;
        }
    }
    // t stays null for the sniffer and for failed reads, and deleting null does nothing.
    delete t;
    return 0;
}
