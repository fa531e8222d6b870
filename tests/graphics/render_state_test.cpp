/*
 * Tests the render-size state and the GL capability parser. The size test sets a logical size,
 * then a window size, and reads back scales of logical over window, for example 960 / 1920 = 0.5.
 * It also checks the mapping of window points to logical ones. The capability tests feed canned
 * extension strings to a static parse that fills a fresh object. They then set process-wide
 * overrides that change what the support queries and fit_texture_size report until they are
 * cleared.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/graphics/zor_glcapability.h"
#include "engine/graphics/zor_render_state.h"

namespace {

TEST(RenderSizes, ScalesFollowBothSizesAndMapTouches) {
    // Sizes are global, so they are reset first to keep values from other tests out.
    zor_render_reset_sizes();
    zor_render_set_logica_size(zor_size{960, 640, 0});
    // Before any window size is set, both scales read 0.
    EXPECT_EQ(zor_render_get_scale_x(), 0);
    EXPECT_EQ(zor_render_get_scale_y(), 0);
    zor_render_set_window_size(zor_size{1920, 1280, 0});
    EXPECT_FLOAT_EQ(zor_render_get_scale_x(), 0.5f);
    EXPECT_FLOAT_EQ(zor_render_get_scale_y(), 0.5f);
    // The point is scaled by 0.5 on each axis: 100 gives 50 and 50 gives 25, and z stays 0.
    const zor_spot p = zor_render_window_to_logica(100, 50);
    EXPECT_FLOAT_EQ(p.x, 50);
    EXPECT_FLOAT_EQ(p.y, 25);
    EXPECT_EQ(p.z, 0);

    // Within 2^-23 on every axis: nothing changes.
    zor_render_set_logica_size(zor_size{960 + 1e-5f, 640, 0});
    EXPECT_FLOAT_EQ(zor_render_get_logica_size().w, 960);
    // A window width of 0 keeps the old x scale.
    zor_render_set_window_size(zor_size{0, 640, 0});
    EXPECT_FLOAT_EQ(zor_render_get_scale_x(), 0.5f);
    // Only the height changed, so the y scale becomes 640 / 640 = 1.
    EXPECT_FLOAT_EQ(zor_render_get_scale_y(), 1.0f);
    // Resetting again leaves the default sizes for later tests.
    zor_render_reset_sizes();
}

// One row per extension string, with each bool the flag the parse is expected to set.
struct probe_case {
    const char* extensions;
    bool etc1, s3tc, atc, pvrtc, bgra, npot, discard, vao;
};

TEST(GlCapability, FlagsFromCannedExtensionStrings) {
    const probe_case cases[] = {
        {"GL_OES_vertex_array_object GL_EXT_texture_format_BGRA8888", 0, 0, 0, 0, 1, 0, 0, 1},
        {"GL_OES_compressed_ETC1_RGB8_texture GL_OES_texture_npot", 1, 0, 0, 0, 0, 1, 0, 0},
        {"GL_EXT_texture_compression_s3tc GL_AMD_compressed_ATC_texture", 0, 1, 1, 0, 0, 0, 0, 0},
        {"GL_OES_texture_compression_S3TC GL_ATI_texture_compression_atitc", 0, 1, 1, 0, 0, 0, 0, 0},
        {"GL_IMG_texture_compression_pvrtc GL_IMG_texture_npot GL_EXT_discard_framebuffer", 0, 0, 0, 1, 0, 1, 1, 0},
        // The three-eight IMG name matches the four-eight one as a substring.
        {"GL_IMG_texture_format_BGRA8888", 0, 0, 0, 0, 1, 0, 0, 0},
        {"", 0, 0, 0, 0, 0, 0, 0, 0},
        {nullptr, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        zor_glcapability r;
        // parse fills r from the string alone; the 2048 passed in is what get_max_texture_size
        // returns.
        zor_glcapability::parse(r, c.extensions, 2048, 8);
        const char* what = c.extensions ? c.extensions : "(null)";
        EXPECT_EQ(r.etc1, c.etc1) << what;
        EXPECT_EQ(r.s3tc, c.s3tc) << what;
        EXPECT_EQ(r.atc, c.atc) << what;
        EXPECT_EQ(r.pvrtc, c.pvrtc) << what;
        EXPECT_EQ(r.bgra8888, c.bgra) << what;
        EXPECT_EQ(r.npot, c.npot) << what;
        EXPECT_EQ(r.discard_framebuffer, c.discard) << what;
        EXPECT_EQ(r.vertex_array_object, c.vao) << what;
        EXPECT_EQ(r.get_max_texture_size(), 2048);
        // The extension string is kept as given, and a null one reads back as empty.
        EXPECT_STREQ(r.get_extensions().c_str(), c.extensions ? c.extensions : "");
    }
}

TEST(GlCapability, FitTextureSizeAndOverrides) {
    zor_glcapability with, without;
    zor_glcapability::parse(with, "GL_OES_texture_npot", 4096, 8);
    zor_glcapability::parse(without, "", 4096, 8);
    const zor_usize size{100, 64};
    // With npot the width 100 is kept. Without it, 100 rounds up to 128, and 64, already a power
    // of two, stays.
    EXPECT_EQ(with.fit_texture_size(size), (zor_usize{100, 64}));
    EXPECT_EQ(without.fit_texture_size(size), (zor_usize{128, 64}));
    EXPECT_EQ(without.fit_texture_size(zor_usize{0, 1}), (zor_usize{0, 1}));

    // Overrides are static and beat the parsed flags on every object, so fit_texture_size pads
    // again. clear_overrides must run so later tests see parsed values.
    zor_glcapability::set_override(zor_glcapability::npot_flag, 0);
    EXPECT_FALSE(with.support_npot());
    EXPECT_EQ(with.fit_texture_size(size), (zor_usize{128, 64}));
    zor_glcapability::set_override(zor_glcapability::etc1_flag, 1);
    EXPECT_TRUE(without.support_etc1());
    zor_glcapability::clear_overrides();
    EXPECT_TRUE(with.support_npot());
    EXPECT_FALSE(without.support_etc1());
}

}  // namespace
