/*
 * Checks the shared GL harness. Its context reports OpenGL ES 2.0, a texture uploaded on the main
 * context can be read through a framebuffer on the render context, and a clear made on the render
 * thread comes back through read_view and pixel.
 */
#include <gtest/gtest.h>

#include "gl_harness.h"
#include "engine/graphics/zor_gl.h"

namespace {

TEST(GlHarness, ContextsShareObjectsAcrossThreads) {
    vtest::gl_harness& gl = vtest::shared_gl();
    ASSERT_TRUE(gl.ok()) << gl.error();
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    EXPECT_NE(std::string(version).find("OpenGL ES 2.0"), std::string::npos) << version;

    // A texture made in the main context is drawn from the render context.
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    const uint8_t px[4] = {10, 200, 30, 255};
    // Alignment 1 so the single 4-byte row is read without padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    // Flushes the upload so the render context sees the texture's pixels.
    glFlush();
    vtest::rgba seen{0, 0, 0, 0};
    gl.on_render([&] {
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        // If the attachment is incomplete, seen stays all zero and the expectations below fail.
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
            seen = vtest::gl_harness::read_bound(0, 0);
        // Rebinds the harness's own framebuffer rather than 0, so later render-thread draws still
        // reach the view.
        glBindFramebuffer(GL_FRAMEBUFFER, gl.framebuffer());
        glDeleteFramebuffers(1, &fbo);
    });
    EXPECT_EQ(seen.r, 10);
    EXPECT_EQ(seen.g, 200);
    EXPECT_EQ(seen.b, 30);
    glDeleteTextures(1, &tex);

    // The view is cleared on the render thread and read back by pixels.
    gl.on_render([] {
        glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    });
    gl.read_view();
    // The far corner of the 960 x 640 view, so the clear is known to cover the whole view.
    vtest::rgba p = gl.pixel(959, 639);
    EXPECT_EQ(p.r, 255);
    EXPECT_EQ(p.a, 255);
}

}  // namespace
