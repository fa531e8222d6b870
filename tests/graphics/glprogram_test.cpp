// GL programs, the selector and the GL state caches on Mesa (main context
// on the test thread, render context on the harness's thread).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/graphics/zor_blend.h"
#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_glcapability.h"
#include "engine/graphics/zor_glprogram.h"
#include "engine/graphics/zor_glprogram_batch.h"
#include "engine/graphics/zor_glprogram_geometry.h"
#include "engine/graphics/zor_glprogram_shadow.h"
#include "engine/graphics/zor_glprogram_texture.h"
#include "engine/graphics/zor_render_types.h"
#include "gl_counter.h"
#include "gl_harness.h"

namespace {

// Gives the abstract base a concrete class so the tests can call compile_shader and link on it
// directly; the name it returns is the one the error reports below must quote.
class bare_program : public zor_glprogram {
public:
    const char* get_class_name() const override { return "bare_program"; }
};

class GlPrograms : public ::testing::Test {
protected:
    // Every test in the fixture uses the one process-wide harness and makes the main context
    // current on the test thread first; a harness that failed to start stops the test here with
    // its own error, before any GL call is made.
    void SetUp() override {
        gl = &vtest::shared_gl();
        ASSERT_TRUE(gl->ok()) << gl->error();
        gl->make_main_current();
    }
    vtest::gl_harness* gl = nullptr;
};

TEST_F(GlPrograms, CapabilityProbeReadsTheRealExtensionString) {
    const char* real = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    ASSERT_NE(real, nullptr);
    const zor_glcapability* caps = zor_glcapability::instance();
    // A second call returns the same pointer, so the probe runs once and its result is kept for
    // the process.
    EXPECT_EQ(caps, zor_glcapability::instance());  // probed once
    // A local object filled by parse from the same extension string and limits gives the values
    // the cached instance must report, without repeating its parsing rules here.
    zor_glcapability expected;
    GLint max_size = 0, max_units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &max_units);
    zor_glcapability::parse(expected, real, max_size, max_units);
    EXPECT_STREQ(caps->get_extensions().c_str(), real);
    EXPECT_GT(caps->get_max_texture_size(), 0);
    EXPECT_EQ(caps->get_max_texture_size(), max_size);
    EXPECT_EQ(caps->get_max_combined_texture_units(), max_units);
    EXPECT_EQ(caps->support_npot(), expected.npot != 0);
    EXPECT_EQ(caps->support_etc1(), expected.etc1 != 0);
    EXPECT_EQ(caps->support_s3tc(), expected.s3tc != 0);
    EXPECT_EQ(caps->support_bgra8888(), expected.bgra8888 != 0);
    // Mesa offers non-power-of-two textures on ES 2.0.
    EXPECT_TRUE(caps->support_npot());
    // Overrides act on the already probed instance: forcing these flags to 0 changes what it
    // reports at once, and clear_overrides brings back the probed values so later tests see the
    // real driver.
    zor_glcapability::set_override(zor_glcapability::npot_flag, 0);
    zor_glcapability::set_override(zor_glcapability::s3tc_flag, 0);
    EXPECT_FALSE(caps->support_npot());
    EXPECT_FALSE(caps->support_s3tc());
    zor_glcapability::clear_overrides();
    EXPECT_TRUE(caps->support_npot());
}

TEST_F(GlPrograms, CompileShaderKeepsTheOldNameOnFailure) {
    bare_program p;
    unsigned shader = 0;
    // Type 1 takes a fragment source and type 0 a vertex source, as the sources in these tests
    // show.
    ASSERT_EQ(p.compile_shader(shader, 1, "precision lowp float;void main(){gl_FragColor=vec4(1.0);}"), 0);
    const unsigned first = shader;
    ASSERT_NE(first, 0u);
    // Assigning a vec3 to gl_FragColor does not compile: the call answers -1, leaves the caller's
    // name as it was, and the older shader still exists in GL.
    EXPECT_EQ(p.compile_shader(shader, 1, "precision lowp float;void main(){gl_FragColor=vec3(1.0);}"), -1);
    EXPECT_EQ(shader, first);
    EXPECT_EQ(glIsShader(first), GL_TRUE);
    // Success replaces (and deletes) the older shader.
    ASSERT_EQ(p.compile_shader(shader, 0, "attribute vec4 p;void main(){gl_Position=p;}"), 0);
    EXPECT_NE(shader, first);
    EXPECT_EQ(glIsShader(first), GL_FALSE);
    {
        vtest::gl_counter counter;
        // With shader creation made to fail, compile_shader must answer -1 before touching the
        // name, so the working shader is not lost.
        vtest::gl_counter::fail_create_shader(true);
        unsigned before = shader;
        EXPECT_EQ(p.compile_shader(shader, 0, "void main(){}"), -1);
        EXPECT_EQ(shader, before);
    }
    // The last shader that compiled still belongs to the test, so it is deleted here.
    glDeleteShader(shader);
}

// A shader GL does not compile, or a program it does not link, is reported
// on the standard error with GL's own log; one that builds says nothing.
TEST_F(GlPrograms, BrokenShadersAreReportedWithGlsLog) {
    bare_program p;
    unsigned vs = 0, fs = 0, broken = 0;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(p.compile_shader(vs, 0, "attribute vec4 p;void main(){gl_Position=p;}"), 0);
    // A shader that compiles writes nothing at all to the standard error.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(p.compile_shader(broken, 1, "precision lowp float;void main(){gl_FragColor=vec3(1.0);}"), -1);
    std::string said = ::testing::internal::GetCapturedStderr();
    // A first compile that fails leaves the name at 0, so nothing is left for the caller to
    // delete.
    EXPECT_EQ(broken, 0u);
    // The report must start the captured text (position 0) with the class name and the stage that
    // failed; GL's info log follows it.
    EXPECT_EQ(said.find("vantrel: the bare_program program's fragment shader does not compile: "), 0u) << said;
    EXPECT_NE(said.find("vec3"), std::string::npos) << "GL's log names the wrong type: " << said;

    // The fragment shader reads a varying the vertex shader does not write.
    ASSERT_EQ(p.compile_shader(fs, 1, "precision lowp float;varying vec4 tint;void main(){gl_FragColor=tint;}"), 0);
    // link works on a program object the caller creates and deletes; here the varying tint is read
    // by the fragment shader but never written by the vertex shader, so GL refuses to link.
    const unsigned program = glCreateProgram();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(p.link(program, vs, fs), -1);
    said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("vantrel: the bare_program program does not link: "), 0u) << said;
    EXPECT_NE(said.find("tint"), std::string::npos) << "GL's log names the varying: " << said;
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
}

// Hands GL another source in place of any whose text holds the marker: a
// program of the selector that GL refuses, on a real driver.
struct source_swap {
    // These are static because shader_source goes into the dispatch table as a plain function
    // pointer and cannot carry state; only one swap can be in force at a time.
    static std::string marker, replacement;
    // Joins every string, taking each by its length when one is given and as NUL-terminated
    // otherwise, then searches for the marker; without it the call passes on unchanged, with it GL
    // receives only the replacement as one NUL-terminated string.
    static void shader_source(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths) {
        std::string all;
        for (GLsizei i = 0; i < count; ++i)
            all += lengths && lengths[i] >= 0 ? std::string(strings[i], size_t(lengths[i])) : std::string(strings[i]);
        if (all.find(marker) == std::string::npos) return zor_gl_real_api().ShaderSource(shader, count, strings, lengths);
        const char* text = replacement.c_str();
        zor_gl_real_api().ShaderSource(shader, 1, &text, nullptr);
    }
    source_swap(const char* m, const char* r) {
        marker = m;
        replacement = r;
        // Every ShaderSource made through zor_gl reaches the hook from here until the destructor
        // runs.
        zor_gl.ShaderSource = shader_source;
    }
    // Restores the real entry point so later cases and tests compile the real sources.
    ~source_swap() { zor_gl.ShaderSource = zor_gl_real_api().ShaderSource; }
};
std::string source_swap::marker, source_swap::replacement;

// The selector answers -1 and keeps nothing when a program the frames need
// does not build, and says which one and why; with the real sources it builds.
TEST_F(GlPrograms, SelectorRefusesProgramsThatDoNotBuild) {
    const char* const plain_vertex = "attribute vec4 position;void main(){gl_Position=position;}";
    // One case per way a build fails: a geometry fragment shader assigning a float to
    // gl_FragColor, the clip vertex shader swapped for one that writes no clip varying so linking
    // fails, and a texture variant calling texture2D wrongly.
    const struct {
        const char* program;
        const char* marker;       // in the source swapped
        const char* replacement;
        const char* report;
    } cases[] = {
        {"geometry", "uniform vec4 forecolor;\n\nvoid", "precision lowp float;void main(){gl_FragColor=1.0;}",
         "the geometry program's fragment shader does not compile: "},
        {"geometry clip", "_clcoord = clmatrix * position;", plain_vertex, "the geometry program does not link: "},
        {"texture variant", "gl_FragColor = texture2D(texture0, _texcoord.st);}",
         "precision lowp float;void main(){gl_FragColor=texture2D(1.0);}",
         "the texture program's fragment shader does not compile: "},
    };
    // No selector may be left from an earlier test: with one in place create answers 0 without
    // building anything, as the next test shows, and no failure would be seen.
    ASSERT_EQ(zor_glprogram_selector::instance(), nullptr);
    for (const auto& c : cases) {
        std::string said;
        {
            // The swap lives only in this block, so the real ShaderSource is back before the next
            // case and before the final create.
            source_swap swap(c.marker, c.replacement);
            ::testing::internal::CaptureStderr();
            EXPECT_EQ(zor_glprogram_selector::create(), -1) << c.program;
            said = ::testing::internal::GetCapturedStderr();
        }
        // A failed build leaves no partial selector behind.
        EXPECT_EQ(zor_glprogram_selector::instance(), nullptr) << c.program;
        EXPECT_NE(said.find(std::string("vantrel: ") + c.report), std::string::npos) << c.program << ": " << said;
        EXPECT_NE(said.find("vantrel: the renderer's GL programs cannot be built"), std::string::npos) << said;
    }
    ::testing::internal::CaptureStderr();
    // With the real sources the same create succeeds and writes nothing to the standard error.
    EXPECT_EQ(zor_glprogram_selector::create(), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(zor_glprogram_selector::instance(), nullptr);
    zor_glprogram_selector::destroy();
}

TEST_F(GlPrograms, SelectorBuildsEachProgramOnceAndDestroyReleasesThem) {
    vtest::gl_counter counter;
    ASSERT_EQ(zor_glprogram_selector::instance(), nullptr);
    ASSERT_EQ(zor_glprogram_selector::create(), 0);
    zor_glprogram_selector* s = zor_glprogram_selector::instance();
    ASSERT_NE(s, nullptr);
    // geometry, geometry_clip, twelve texture variants and four of
    // premultiplied texels, three clip programs (one and two textures,
    // premultiplied texels) and the seven programs of merged draws (fills,
    // one and two textures, one texture drawn as it is, premultiplied texels,
    // and particles' colours over straight and premultiplied texels)
    EXPECT_EQ(counter.counts().create_program, 28);
    ASSERT_NE(s->batch(), nullptr);
    EXPECT_TRUE(s->batch()->is_initialised());
    EXPECT_TRUE(s->geometry()->is_initialised());
    EXPECT_TRUE(s->geometry_clip()->is_initialised());
    EXPECT_TRUE(s->texture()->is_initialised());
    EXPECT_STREQ(s->geometry()->get_class_name(), "zor_glprogram_geometry");
    EXPECT_STREQ(s->geometry_clip()->get_program_name().c_str(), "geometry");
    EXPECT_EQ(s->texture()->kind(), 3);
    EXPECT_NE(s->texture()->texture2_clip->program(), 0u);
    // A second create while a selector exists answers 0 and builds nothing, so the count stays at
    // 28.
    EXPECT_EQ(zor_glprogram_selector::create(), 0);
    EXPECT_EQ(zor_glprogram_selector::instance(), s);
    EXPECT_EQ(counter.counts().create_program, 28);

    // Particles: one process-wide program, built on first use.
    zor_glprogram_particle* particle = zor_glprogram_particle::instance();
    ASSERT_NE(particle, nullptr);
    EXPECT_EQ(particle->kind(), 8);
    EXPECT_EQ(zor_glprogram_particle::instance(), particle);
    EXPECT_EQ(counter.counts().create_program, 29);

    // The name is saved before destroy so the test can check that GL no longer knows it.
    const unsigned geometry_program = s->geometry()->program();
    zor_glprogram_selector::destroy();
    EXPECT_EQ(zor_glprogram_selector::instance(), nullptr);
    EXPECT_EQ(glIsProgram(geometry_program), GL_FALSE);
    zor_glprogram_selector::destroy();  // nothing left: does nothing
}

TEST_F(GlPrograms, ProgramsThatCannotBeBuiltDrawNothingAndRetry) {
    vtest::gl_counter counter;
    // With shader creation failing, every build below fails.
    vtest::gl_counter::fail_create_shader(true);
    zor_glprogram_geometry geometry;
    EXPECT_FALSE(geometry.init());
    EXPECT_EQ(geometry.program(), 0u);
    EXPECT_FALSE(geometry.is_initialised());
    // Drops any particle program from earlier tests so the next instance() call must build one
    // and, failing, answers null.
    zor_glprogram_particle::release_instance();
    EXPECT_EQ(zor_glprogram_particle::instance(), nullptr);
    zor_glprogram_texture_shadow shadow;
    EXPECT_EQ(shadow.init(2), 0);  // answers 0 but keeps no program
    EXPECT_EQ(shadow.program(), 0u);
    EXPECT_EQ(shadow.init(0), -1);
    vtest::gl_counter::fail_create_shader(false);
    // A failed init leaves nothing that blocks a retry: once creation works the same object builds
    // on its next init.
    EXPECT_TRUE(geometry.init());
    EXPECT_NE(geometry.program(), 0u);
    ASSERT_NE(zor_glprogram_particle::instance(), nullptr);  // the next call tries again
    zor_glprogram_particle::release_instance();
}

TEST_F(GlPrograms, ShadowProgramsOnePerRadius) {
    vtest::gl_counter counter;
    ASSERT_EQ(zor_glprogram_selector::create(), 0);
    zor_glprogram_selector* s = zor_glprogram_selector::instance();
    // Counting restarts here so only programs built by draw_shadow are counted, not the selector's
    // 28.
    counter.counts().reset();
    // Empty vertices and indices with a null texture: the test checks which programs get built,
    // not what is drawn.
    zor_vertices none;
    zor_vindices no_indices;
    const zor_matrix4f m;
    const zor_blend_func blend;
    const zor_color4f color(0, 0, 0, 1);
    s->draw_shadow(m, blend, none, no_indices, nullptr, color, 3);
    // The second draw with radius 3 reuses the kept program, so there is one program and one
    // create.
    s->draw_shadow(m, blend, none, no_indices, nullptr, color, 3);
    EXPECT_EQ(s->shadow_program_count(), 1);
    EXPECT_EQ(counter.counts().create_program, 1);
    // A radius of 0 builds no shadow program.
    s->draw_shadow(m, blend, none, no_indices, nullptr, color, 0);
    EXPECT_EQ(s->shadow_program_count(), 1);
    s->draw_shadow(m, blend, none, no_indices, nullptr, color, 4);
    EXPECT_EQ(s->shadow_program_count(), 2);
    // Radii beyond 64 share the program of 64.
    s->draw_shadow(m, blend, none, no_indices, nullptr, color, 5000);
    // Both 5000 and 65 use the program of 64, giving three programs in all, for radii 3, 4 and 64.
    s->draw_shadow(m, blend, none, no_indices, nullptr, color, 65);
    EXPECT_EQ(s->shadow_program_count(), 3);
    ASSERT_NE(s->shadow_program(64), nullptr);
    EXPECT_NE(s->shadow_program(64)->program(), 0u);
    // The lookup uses the radius exactly as given: 5000 is not a key, so it answers null even
    // though drawing with 5000 uses the program of 64.
    EXPECT_EQ(s->shadow_program(5000), nullptr);
    zor_glprogram_selector::destroy();
}

TEST(ShadowSource, GaussianRingsAsGenerated) {
    float w1[2], w2[3];
    // weights(r, out) fills r + 1 ring weights that sum to 1: for r = 1, 0.622459 + 0.377541, and
    // for r = 2, 0.401763 + 0.354555 + 0.243682.
    zor_glprogram_texture_shadow::weights(1, w1);
    zor_glprogram_texture_shadow::weights(2, w2);
    EXPECT_NEAR(w1[0], 0.622459, 1e-6);
    EXPECT_NEAR(w1[1], 0.377541, 1e-6);
    EXPECT_NEAR(w2[0], 0.401763, 1e-6);
    EXPECT_NEAR(w2[1], 0.354555, 1e-6);
    EXPECT_NEAR(w2[2], 0.243682, 1e-6);

    // Counts overlapping matches too, since each search resumes one character past the last match.
    auto count = [](const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    const std::string r1 = zor_glprogram_texture_shadow::fragment_source(1).c_str();
    EXPECT_EQ(count(r1, "sum += texture2D(texture0, varcoord);"), 1);
    // At radius 1 the centre is sampled once to start the sum and eight samples carry the ring-0
    // weight; the ring-1 weight never appears in the text.
    EXPECT_EQ(count(r1, ") * 0.622459;"), 8);
    EXPECT_EQ(count(r1, "0.377541"), 0);
    const std::string r2 = zor_glprogram_texture_shadow::fragment_source(2).c_str();
    // Ring 0 samples the centre four times (negative zeros print with their sign).
    EXPECT_EQ(count(r2, ") * 0.401763;"), 4);
    EXPECT_NE(r2.find("vec2(-0.000000 * xfactor, -0.000000 * yfactor)) * 0.401763;"), std::string::npos);
    // Ring 1 at radius 2 has eight samples around the unit circle, for example (1, 0) and
    // (0.707107, 0.707107) at 45 degrees.
    EXPECT_EQ(count(r2, ") * 0.354555;"), 8);
    EXPECT_NE(r2.find("vec2(1.000000 * xfactor, 0.000000 * yfactor)) * 0.354555;"), std::string::npos);
    EXPECT_NE(r2.find("vec2(0.707107 * xfactor, 0.707107 * yfactor)) * 0.354555;"), std::string::npos);
    // A negative radius gives a source with no blur sum at all, one that only scales alpha by
    // mixcolor.a.
    const std::string small = zor_glprogram_texture_shadow::fragment_source(-2).c_str();
    EXPECT_NE(small.find("gl_FragColor.a *= mixcolor.a;"), std::string::npos);
    EXPECT_EQ(small.find("sum"), std::string::npos);
}

TEST_F(GlPrograms, VariantChoice) {
    ASSERT_EQ(zor_glprogram_selector::create(), 0);
    zor_glprogram_texture* t = zor_glprogram_selector::instance()->texture();
    // These probe where choose counts w as 1: 1 + 2^-24 rounds to 1.0f, since the float step just
    // above 1 is 2^-23 and the tie goes to even, so it picks simple0; 1 + 2^-22 is a distinct
    // float above 1 and picks mixcolor0.
    const float e24 = 1.0f / 16777216.0f, e22 = 1.0f / 4194304.0f;
    struct choice {
        int count;
        float w, alpha;
        zor_glprogram_texture_internal* expect;
    } cases[] = {
        {1, 0, 1, t->setcolor0},         {2, 0, 1, t->setcolor1},
        {1, 0, 0.5f, t->setcolor_alpha0}, {2, 0, 0.999f, t->setcolor_alpha1},
        {1, 1, 1, t->simple0},           {2, 1, 1, t->simple1},
        {1, 1, 0.5f, t->alpha0},         {2, 1, 0.5f, t->alpha1},
        {1, 0.5f, 1, t->mixcolor0},      {2, 0.5f, 1, t->mixcolor1},
        {1, 0.5f, 0.2f, t->mixcolor_alpha0}, {2, 0.5f, 0.2f, t->mixcolor_alpha1},
        {1, 1 + e24, 1, t->simple0},     {1, 1 + e22, 1, t->mixcolor0},
        {1, 1, 2, t->simple0},           {0, 1, 1, nullptr},
        {3, 1, 1, nullptr},
    };
    for (const auto& c : cases) {
        zor_premultiply_color4f mix(0, 0, 0, c.w);
        EXPECT_EQ(t->choose(c.count, mix, c.alpha), c.expect) << c.count << " " << c.w << " " << c.alpha;
    }
    // Every variant that can be chosen must already hold a built program.
    for (const auto& c : cases) {
        if (c.expect) {
            EXPECT_NE(c.expect->program(), 0u);
        }
    }
    zor_glprogram_selector::destroy();
}

TEST_F(GlPrograms, CachesSkipRedundantCallsPerContext) {
    vtest::gl_counter counter;
    // Forgets cached state from earlier tests so it cannot hide the first call of each kind.
    zor_gl_reset_context_cache();
    const unsigned program = glCreateProgram();
    zor_gl_use_program(program);
    zor_gl_use_program(program);
    EXPECT_EQ(counter.counts().use_program, 1);

    const zor_blend_func alpha = zor_blend_func::for_mode(0);
    zor_gl_apply_blend(alpha);
    // apply() goes through the same cache as zor_gl_apply_blend, so it adds no GL calls.
    alpha.apply();
    EXPECT_EQ(counter.counts().enable_blend, 1);
    EXPECT_EQ(counter.counts().blend_func, 1);
    GLint src = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &src);
    EXPECT_EQ(src, GL_SRC_ALPHA);
    // ONE, ZERO for both colour and alpha only replaces, so the cache turns blending off instead
    // of setting a function.
    zor_gl_apply_blend(zor_blend_func(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO));
    EXPECT_EQ(counter.counts().disable_blend, 1);
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
    zor_gl_apply_blend(zor_blend_func::for_mode(2));  // (ONE, ZERO, ONE, ONE) blends
    EXPECT_EQ(counter.counts().enable_blend, 2);
    zor_gl_apply_blend_pair(GL_ONE, GL_ZERO);
    zor_gl_apply_blend_pair(GL_ONE, GL_ZERO);
    // Only the first pair disables: for_mode(2) had turned blending back on, and the second pair
    // is redundant.
    EXPECT_EQ(counter.counts().disable_blend, 2);

    // The render context has caches of its own: the same state costs its calls there.
    gl->on_render([&] {
        zor_gl_use_program(program);
        zor_gl_use_program(program);
        zor_gl_apply_blend(alpha);
        zor_gl_apply_blend(alpha);
    });
    // Each context pays once for the same state: one more UseProgram (2 in all) and one more blend
    // function (3 in all).
    EXPECT_EQ(counter.counts().use_program, 2);
    EXPECT_EQ(counter.counts().blend_func, 3);
    // Blending goes off through the cache (which knows it is on) before the
    // cache is forgotten: a reset then a call the reset cache thinks redundant
    // would leave the render context blending for the next test.
    gl->on_render([] {
        zor_gl_apply_blend_pair(GL_ONE, GL_ZERO);
        // Called through zor_gl, past the cache, so program 0 is really set before the cache is
        // forgotten.
        zor_gl.UseProgram(0);
        zor_gl_reset_context_cache();
    });
    // The main context is likewise left with no blending and no program before the program is
    // deleted.
    zor_gl_apply_blend_pair(GL_ONE, GL_ZERO);
    zor_gl_use_program(0);
    glDeleteProgram(program);
}

TEST_F(GlPrograms, TextureUnitAboveTwentyIsRefused) {
    glActiveTexture(GL_TEXTURE3);
    // Unit 21 is out of range: the call answers -1 and leaves the active unit at GL_TEXTURE3.
    EXPECT_EQ(zor_gl_bind_texture_unit(0, 21, 1), -1);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE3);
    glActiveTexture(GL_TEXTURE0);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    // A new framebuffer with no attachments is incomplete, and the check returns GL's status as an
    // int.
    EXPECT_EQ(zor_gl_check_framebuffer(), static_cast<int>(GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
}

}  // namespace
