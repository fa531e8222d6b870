/*
 * Detects the GL features the renderer can use, with a per-feature override that can force each
 * one on or off. The first call to instance() queries the extension string and texture limits on
 * the calling thread's current context, exactly once. parse() turns those into flags by substring
 * matching, and probed() reports the record only after that query has finished. flag() combines a
 * probed value with any override; set_override and clear_overrides may change overrides at any
 * time.
 */
#include "engine/graphics/zor_glcapability.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "engine/graphics/zor_gl.h"

namespace {

// One slot per flag; -1 means no override, 0 forces off, 1 forces on.
std::atomic<int> g_overrides[zor_glcapability::flag_count] = {
    {-1}, {-1}, {-1}, {-1}, {-1}, {-1}, {-1}, {-1}};

// A plain substring search, so a name matches anywhere in the list, including inside a longer
// extension name.
bool has(const char* ext, const char* name) { return ext && std::strstr(ext, name) != nullptr; }

std::atomic<bool> g_probed{false};

}  // namespace

void zor_glcapability::parse(zor_glcapability& r, const char* ext, int max_texture, int max_units) {
    // Resets every field first, so a record parsed twice keeps nothing from before.
    r = zor_glcapability();
    r.extensions = ext ? ext : "";
    r.max_texture_size = max_texture;
    r.max_combined_texture_units = max_units;
    r.etc1 = has(ext, "GL_OES_compressed_ETC1_RGB8_texture");
    r.s3tc = has(ext, "GL_OES_texture_compression_S3TC") || has(ext, "GL_EXT_texture_compression_s3tc");
    r.atc = has(ext, "GL_AMD_compressed_ATC_texture") || has(ext, "GL_ATI_texture_compression_atitc");
    r.pvrtc = has(ext, "GL_IMG_texture_compression_pvrtc");
    // The first name ends in three eights, so it also matches the IMG name with four.
    r.bgra8888 = has(ext, "GL_IMG_texture_format_BGRA888") || has(ext, "GL_EXT_texture_format_BGRA8888");
    r.npot = has(ext, "GL_IMG_texture_npot") || has(ext, "GL_OES_texture_npot");
    r.discard_framebuffer = has(ext, "GL_EXT_discard_framebuffer");
    // Matches any vendor's vertex_array_object extension by its common suffix.
    r.vertex_array_object = has(ext, "vertex_array_object");
}

zor_glcapability* zor_glcapability::instance() {
    static zor_glcapability record;
    static std::once_flag once;
    // Needs a GL context current on the thread that calls first; later calls return the same
    // record without querying GL again.
    std::call_once(once, [] {
        const char* ext = reinterpret_cast<const char*>(zor_gl.GetString(GL_EXTENSIONS));
        GLint max_texture = 0, max_units = 0;
        zor_gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture);
        zor_gl.GetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &max_units);
        parse(record, ext, max_texture, max_units);
        g_probed.store(true, std::memory_order_release);
    });
    return &record;
}

const zor_glcapability* zor_glcapability::probed() {
    // Returns null rather than triggering a GL query from a thread that may have no context.
    return g_probed.load(std::memory_order_acquire) ? instance() : nullptr;
}

bool zor_glcapability::flag(flag_id id, uint8_t probed) {
    int o = g_overrides[id].load(std::memory_order_relaxed);
    return o < 0 ? probed != 0 : o != 0;
}

void zor_glcapability::set_override(flag_id id, int value) {
    if (id < 0 || id >= flag_count) return;
    // Any negative value clears the override; any other nonzero value means on.
    g_overrides[id].store(value < 0 ? -1 : (value ? 1 : 0), std::memory_order_relaxed);
}

void zor_glcapability::clear_overrides() {
    for (auto& o : g_overrides) o.store(-1, std::memory_order_relaxed);
}

zorcstring zor_glcapability::get_extensions() const { return zorcstring(get_extensions_cstr()); }

zor_usize zor_glcapability::fit_texture_size(const zor_usize& size) const {
    // Without non-power-of-two support each side is rounded by zor_next_power_of_two, separately
    // for width and height.
    if (support_npot()) return size;
    zor_usize out;
    out.w = zor_next_power_of_two(size.w);
    out.h = zor_next_power_of_two(size.h);
    return out;
}
