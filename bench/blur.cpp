// The Gaussian blur filter on a 512 x 512 texture against the same two
// passes written as a bare GL program pair: the peer builds its programs,
// framebuffers and quad once and draws both passes per blur, without the
// engine. Ours blurs with one filter, and again with a new filter for each
// blur, as a game that makes a blurred picture a frame makes one: the
// program selector keeps the pass programs, so that costs no compile. An
// animated blur (a blur-in) makes a new filter of another sigma for each
// blur: the programs are the radius's, so that costs no compile either.
#include <cstdio>
#include <string>
#include <vector>

#include "benchkit.h"
#include "engine/graphics/zor_drawable_filter.h"
#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_glcapability.h"
#include "engine/graphics/zor_glprogram.h"
#include "gl_harness.h"

namespace {

constexpr int kSide = 512;
constexpr int kBlurs = 20;

GLuint compile(GLenum type, const char* src) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    return s;
}

GLuint program(const std::string& vs, const std::string& fs) {
    GLuint p = glCreateProgram();
    glAttachShader(p, compile(GL_VERTEX_SHADER, vs.c_str()));
    glAttachShader(p, compile(GL_FRAGMENT_SHADER, fs.c_str()));
    glLinkProgram(p);
    return p;
}

GLuint texture() {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    std::vector<uint8_t> px(size_t(kSide) * kSide * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return t;
}

void run(int radius) {
    // Ours: the filter with the engine's textures.
    zor_drawable_filter_gaussian_blur blur(radius, radius / 2.0f);
    if (blur.init() != 0) {
        std::printf("blur: radius %d does not build\n", radius);
        return;
    }
    zor_texture src = zor_texture::create_bitmap(zor_size{kSide, kSide, 0}, zor_pixelformat_rgba8888);
    zor_texture dst = zor_texture::create_bitmap(zor_size{kSide, kSide, 0}, zor_pixelformat_rgba8888);
    const double ours = vbench::best_seconds([&] {
        for (int i = 0; i < kBlurs; ++i) blur.apply(src, dst);
        glFinish();
    });
    const double ours_each = vbench::best_seconds([&] {
        for (int i = 0; i < kBlurs; ++i) {
            zor_drawable_filter_gaussian_blur each(radius, radius / 2.0f);
            if (each.init() == 0) each.apply(src, dst);
        }
        glFinish();
    });
    // No sigma comes twice, in any round.
    int step = 0;
    const double ours_animated = vbench::best_seconds([&] {
        for (int i = 0; i < kBlurs; ++i) {
            zor_drawable_filter_gaussian_blur each(radius, radius / 2.0f + float(++step) / 256);
            if (each.init() == 0) each.apply(src, dst);
        }
        glFinish();
    });

    // Peer: the same passes with the weights of the sigma written in, plain GL.
    zor_drawable_filter_gaussian_blur_step1_glprogram s1(radius, radius / 2.0f);
    zor_drawable_filter_gaussian_blur_step2_glprogram s2(radius, radius / 2.0f);
    const GLuint p1 = program(s1.vertex_source().c_str(), s1.fragment_source().c_str());
    const GLuint p2 = program(s2.vertex_source().c_str(), s2.fragment_source().c_str());
    const GLuint ta = texture(), tb = texture();
    GLuint fa = 0, fb = 0;
    glGenFramebuffers(1, &fa);
    glBindFramebuffer(GL_FRAMEBUFFER, fa);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, ta, 0);
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tb, 0);
    const float quad[] = {-1, -1, 0, 0, 0, 1, -1, 0, 1, 0, 1, 1, 0, 1, 1, -1, 1, 0, 0, 1};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const unsigned short idx[6] = {0, 3, 2, 2, 1, 0};
    glDisable(GL_BLEND);
    glViewport(0, 0, kSide, kSide);
    auto pass = [&](GLuint p, GLuint fbo, GLuint input, float dy) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glUseProgram(p);
        const GLint pos = glGetAttribLocation(p, "position"), tc = glGetAttribLocation(p, "inputTextureCoordinate");
        glEnableVertexAttribArray(pos);
        glEnableVertexAttribArray(tc);
        glVertexAttribPointer(pos, 3, GL_FLOAT, GL_FALSE, 20, quad);
        glVertexAttribPointer(tc, 2, GL_FLOAT, GL_FALSE, 20, quad + 3);
        glUniformMatrix4fv(glGetUniformLocation(p, "comatrix"), 1, GL_FALSE, identity);
        glUniform1f(glGetUniformLocation(p, "texelWidthOffset"), 1.0f / kSide);
        glUniform1f(glGetUniformLocation(p, "texelHeightOffset"), dy / kSide);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, input);
        glUniform1i(glGetUniformLocation(p, "inputImageTexture"), 0);
        glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, idx);
    };
    const double peer = vbench::best_seconds([&] {
        for (int i = 0; i < kBlurs; ++i) {
            pass(p1, fb, ta, 1);
            pass(p2, fa, tb, -1);
        }
        glFinish();
    });
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fa);
    glDeleteFramebuffers(1, &fb);
    glDeleteTextures(1, &ta);
    glDeleteTextures(1, &tb);
    glDeleteProgram(p1);
    glDeleteProgram(p2);
    zor_gl_reset_context_cache();
    char name[64];
    std::snprintf(name, sizeof name, "blur 512x512 radius %d", radius);
    vbench::report(name, ours, peer, "bare two-pass GL", kBlurs, "blurs");
    std::snprintf(name, sizeof name, "blur 512x512 radius %d, a new filter each", radius);
    vbench::report(name, ours_each, peer, "bare two-pass GL", kBlurs, "blurs");
    std::snprintf(name, sizeof name, "blur 512x512 radius %d, its sigma changing", radius);
    vbench::report(name, ours_animated, peer, "bare two-pass GL", kBlurs, "blurs");
}

}  // namespace

int main() {
    vtest::gl_harness gl;
    if (!gl.ok()) {
        std::printf("blur: no GL (%s)\n", gl.error().c_str());
        return 1;
    }
    zor_glcapability::instance();
    if (zor_glprogram_selector::create() != 0) return 1;
    run(4);
    run(8);
    zor_glprogram_selector::destroy();
    return 0;
}
