// What the GL implementation offers, probed once with a context current.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/zor_math.h"
#include "engine/core/zorcstring.h"

class zor_glcapability {
public:
    // The record, probing on the first call (a GL context must be current).
    static zor_glcapability* instance();
    // The record once a probe has run, else null; never probes (callers
    // without a current context, such as the script's system module, use it).
    static const zor_glcapability* probed();

    // Fills a record from an extension string and the two limits, without GL.
    static void parse(zor_glcapability& record, const char* extensions, int max_texture_size,
                      int max_combined_texture_units);

    bool support_pvrtc() const { return flag(pvrtc_flag, pvrtc); }
    bool support_atc() const { return flag(atc_flag, atc); }
    bool support_s3tc() const { return flag(s3tc_flag, s3tc); }
    bool support_etc1() const { return flag(etc1_flag, etc1); }
    bool support_npot() const { return flag(npot_flag, npot); }
    bool support_bgra8888() const { return flag(bgra8888_flag, bgra8888); }
    bool support_discard_framebuffer() const { return flag(discard_flag, discard_framebuffer); }
    bool support_vertex_array_object() const { return flag(vao_flag, vertex_array_object); }

    int get_max_texture_size() const { return max_texture_size; }
    int get_max_combined_texture_units() const { return max_combined_texture_units; }
    // The extension string as GL gave it ("" when GL gave none).
    const char* get_extensions_cstr() const { return extensions.c_str(); }

    // The extension string as a string object.
    zorcstring get_extensions() const;

    // Unchanged with npot support, else each side rounded up to a power of two.
    zor_usize fit_texture_size(const zor_usize& size) const;

    // Forcing a flag on or off whatever GL said (diagnostics and tests reach
    // the fallback paths with it); -1 lifts the override.
    enum flag_id {
        pvrtc_flag, atc_flag, s3tc_flag, etc1_flag, npot_flag, bgra8888_flag, discard_flag, vao_flag,
        flag_count
    };
    static void set_override(flag_id id, int value);
    static void clear_overrides();

    int32_t max_texture_size = 0;
    uint8_t pvrtc = 0;
    uint8_t atc = 0;
    uint8_t s3tc = 0;
    uint8_t etc1 = 0;
    uint8_t npot = 0;
    uint8_t bgra8888 = 0;
    uint8_t discard_framebuffer = 0;
    uint8_t vertex_array_object = 0;
    int32_t max_combined_texture_units = 0;
    // A copy: the string GL hands out lives only as long as its context.
    std::string extensions;

private:
    static bool flag(flag_id id, uint8_t probed);
};
