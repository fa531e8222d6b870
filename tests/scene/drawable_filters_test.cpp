// The Gaussian blur and filter groups on Mesa: the generated shader text,
// output sizes, and the pixels of blurred textures read back through render
// targets in the main thread's context.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/zor_ref.h"
#include "engine/graphics/zor_drawable_filter.h"
#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_glprogram.h"
#include "engine/graphics/zor_gltarget.h"
#include "engine/scene/zor_drawable_filters.h"
#include "gl_counter.h"
#include "gl_harness.h"

namespace {

// Texels of a texture's image area, rows bottom first as GL stores them, RGBA.
std::vector<uint8_t> read_texture(const zor_texture& t) {
    // Binds a render target over the texture so that ReadPixels reads its image area. A failed
    // create is recorded as a test failure, but the read still goes ahead.
    zor_gltarget_texture2d target;
    EXPECT_EQ(target.create(t), 0);
    target.bind();
    // The image size sets the read area, so px holds w × h RGBA bytes. A 9 × 9 texture gives 324
    // bytes.
    const zor_size s = t.get_texture2d()->get_image_size();
    std::vector<uint8_t> px(size_t(s.w) * size_t(s.h) * 4);
    // Pack alignment 1 keeps the rows tightly packed, so they line up row by row with the layout
    // of px.
    zor_gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    zor_gl.ReadPixels(0, 0, int(s.w), int(s.h), GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    // Unbinds the target so that later drawing in the test does not land in this texture.
    zor_gltarget_texture2d::unbind();
    return px;
}

// Creates an RGBA8888 bitmap of w × h and uploads px into level 0 from the bottom-left corner. px
// must hold at least w × h × 4 bytes.
zor_texture make_texture(int w, int h, const std::vector<uint8_t>& px) {
    zor_texture t = zor_texture::create_bitmap(zor_size{float(w), float(h), 0}, zor_pixelformat_rgba8888);
    zor_gl_bind_texture2d(t.get_texture2d()->get_texture_name(0));
    // Unpack alignment 1 lets rows of any width be read from px without padding.
    zor_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    zor_gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    // Binding 0 leaves no texture bound for the code under test.
    zor_gl_bind_texture2d(0);
    return t;
}

// One opaque white texel in the middle of a transparent size x size square.
zor_texture white_texel(int size) {
    std::vector<uint8_t> px(size_t(size) * size * 4, 0);
    // Byte offset of the centre texel. For size 9 it is (4 × 9 + 4) × 4 = 160. For even sizes it
    // is the texel just above and to the right of the middle.
    const size_t c = (size_t(size / 2) * size + size / 2) * 4;
    px[c] = px[c + 1] = px[c + 2] = px[c + 3] = 255;
    return make_texture(size, size, px);
}

// Builds a group of Gaussian blurs, each given as a radius and a sigma. Each blur is initialised
// before it is appended, and an empty list gives an empty group.
zor_ref<zor_drawable_filters> group_of(std::initializer_list<std::pair<int, float>> blurs) {
    zor_ref<zor_drawable_filters> g(new zor_drawable_filters());
    for (const auto& b : blurs) {
        auto* f = new zor_drawable_filter_gaussian_blur(b.first, b.second);
        EXPECT_EQ(f->init(), 0);
        g->append(f);
    }
    return g;
}

class Filters : public ::testing::Test {
protected:
    // Every test of the fixture runs in the shared harness's main-thread GL context. The program
    // selector must exist before any filter is made, and a failing ASSERT here ends the test
    // before its body runs.
    void SetUp() override {
        gl = &vtest::shared_gl();
        ASSERT_TRUE(gl->ok()) << gl->error();
        gl->make_main_current();
        ASSERT_EQ(zor_glprogram_selector::create(), 0);
    }
    vtest::gl_harness* gl = nullptr;
};

TEST(BlurSource, WeightsPrintAsTheFormulaGives) {
    // Radius 1, sigma 1: w0 = 1 / (1 + 2 e^-0.5), w1 = w0 e^-0.5; baked
    // into the source of a program made for the sigma.
    zor_drawable_filter_gaussian_blur_step1_glprogram one(1, 1.0f);
    // The program made for a sigma prints weights with six decimals and offsets with four. With
    // e^-0.5 ≈ 0.606531, w0 = 1 / 2.213061 ≈ 0.451863 and w1 ≈ 0.274069, which are the numbers
    // printed in the taps.
    EXPECT_EQ(std::string(one.fragment_source().c_str()),
              "precision mediump float;\nuniform sampler2D inputImageTexture;\nuniform float texelWidthOffset;\n"
              "uniform float texelHeightOffset;\nvarying vec2 texcoord;\nvoid main(){\n\tvec4 sum = vec4(0.0);\n"
              "\tvec2 singleStepOffset = vec2(texelWidthOffset, texelHeightOffset);\n"
              "\tsum += texture2D(inputImageTexture, texcoord - singleStepOffset * 1.0000) * 0.274069;\n"
              "\tsum += texture2D(inputImageTexture, texcoord) * 0.451863;\n"
              "\tsum += texture2D(inputImageTexture, texcoord + singleStepOffset * 1.0000) * 0.274069;\n"
              "\tgl_FragColor = sum;\n}\n");
    // The program of the radius reads the same numbers from its uniform.
    zor_drawable_filter_gaussian_blur_step1_glprogram any(1);
    // Without a sigma, the taps read weights[0].x for the centre and weights[0].y for the
    // neighbour, all from the single vec4 that radius 1 needs.
    EXPECT_EQ(std::string(any.fragment_source().c_str()),
              "precision mediump float;\nuniform sampler2D inputImageTexture;\nuniform float texelWidthOffset;\n"
              "uniform float texelHeightOffset;\nuniform vec4 weights[1];\nvarying vec2 texcoord;\nvoid main(){\n"
              "\tvec4 sum = vec4(0.0);\n\tvec2 singleStepOffset = vec2(texelWidthOffset, texelHeightOffset);\n"
              "\tsum += texture2D(inputImageTexture, texcoord - singleStepOffset * 1.0000) * weights[0].y;\n"
              "\tsum += texture2D(inputImageTexture, texcoord) * weights[0].x;\n"
              "\tsum += texture2D(inputImageTexture, texcoord + singleStepOffset * 1.0000) * weights[0].y;\n"
              "\tgl_FragColor = sum;\n}\n");
    // values lays out the first pass's numbers as w0, w1, … and pads them with zeros to whole
    // vec4s. Radius 1 gives w0, w1, 0, 0.
    const std::vector<float> v1 = zor_drawable_filter_gaussian_blur_glprogram::values(1, 1.0f, false);
    ASSERT_EQ(v1.size(), 4u);
    EXPECT_NEAR(v1[0], 0.451863, 1e-6);
    EXPECT_NEAR(v1[1], 0.274069, 1e-6);
    EXPECT_EQ(v1[2], 0.0f);

    // Pieces expected in sources made for sigma 1, where second picks the pass. For radius 2, w0 ≈
    // 0.402620, w1 ≈ 0.244201 and w2 ≈ 0.054489. The second pass merges taps 1 and 2 into one tap
    // of weight 0.298690 at offset (0.244201 + 2 × 0.054489) / 0.298690 ≈ 1.182425. Radius 3 keeps
    // its odd tap alone at offset 3.
    struct text_case {
        int radius;
        bool second;
        const char* piece;
    } cases[] = {
        {2, false, "texcoord) * 0.402620;\n"},
        {2, false, "texcoord - singleStepOffset * 1.0000) * 0.244201;\n"},
        {2, false, "texcoord + singleStepOffset * 2.0000) * 0.054489;\n"},
        {2, true, "texcoord + singleStepOffset * 1.182425) * 0.298690;\n"},
        {2, true, "texcoord - singleStepOffset * 1.182425) * 0.298690;\n"},
        {3, true, "texcoord + singleStepOffset * 3.000000) * 0.004433;\n"},
        {2, true, "\tgl_FragColor = sum;\n}"},
    };
    // Each piece is looked for in the source of its pass, and on a miss the whole source is
    // printed.
    for (const text_case& c : cases) {
        const std::string s = c.second
                                  ? zor_drawable_filter_gaussian_blur_step2_glprogram(c.radius, 1.0f).fragment_source().c_str()
                                  : zor_drawable_filter_gaussian_blur_step1_glprogram(c.radius, 1.0f).fragment_source().c_str();
        EXPECT_NE(s.find(c.piece), std::string::npos) << c.radius << " " << c.piece << "\n" << s;
    }
    // The second pass's numbers: w0, then each pair's offset and weight.
    const std::vector<float> v2 = zor_drawable_filter_gaussian_blur_glprogram::values(3, 1.0f, true);
    const std::vector<float> w3 = zor_gaussian_blur_weights(3, 1.0f);
    ASSERT_EQ(v2.size(), 8u);
    EXPECT_EQ(v2[0], w3[0]);
    EXPECT_NEAR(v2[1], 1.182425, 1e-6);
    EXPECT_EQ(v2[2], w3[1] + w3[2]);
    EXPECT_EQ(v2[3], 3.0f);
    EXPECT_EQ(v2[4], w3[3]);
    EXPECT_NEAR(v2[4], 0.004433, 1e-6);
    EXPECT_EQ(v2[5], 0.0f);
    const std::string u3 = zor_drawable_filter_gaussian_blur_step2_glprogram(3).fragment_source().c_str();
    EXPECT_NE(u3.find("uniform vec4 weights[2];\n"), std::string::npos) << u3;
    // With two vec4s, the single tap's offset 3 sits in weights[0].w and its weight w3 in
    // weights[1].x.
    EXPECT_NE(u3.find("texcoord - singleStepOffset * weights[0].w) * weights[1].x;\n"), std::string::npos) << u3;
    // Radius 4: nine taps, two pairs, and weights that sum to 1.
    const std::vector<float> w = zor_gaussian_blur_weights(4, 2.0f);
    ASSERT_EQ(w.size(), 5u);
    EXPECT_NEAR(w[0] + 2 * (w[1] + w[2] + w[3] + w[4]), 1.0, 1e-6);
    using step1 = zor_drawable_filter_gaussian_blur_step1_glprogram;
    using step2 = zor_drawable_filter_gaussian_blur_step2_glprogram;
    // Tap counts are the same whether the numbers are baked or read from the uniform. The first
    // pass has 2r + 1 = 9 taps, and the second has 1 + 2 × 2 pairs = 5.
    for (bool baked : {true, false}) {
        const std::string s1 = baked ? step1(4, 2.0f).fragment_source().c_str() : step1(4).fragment_source().c_str();
        const std::string s2 = baked ? step2(4, 2.0f).fragment_source().c_str() : step2(4).fragment_source().c_str();
        // Each search restarts one character past the last hit, so every occurrence is counted
        // once.
        size_t taps = 0, pos = 0;
        while ((pos = s1.find("sum +=", pos)) != std::string::npos) ++taps, ++pos;
        EXPECT_EQ(taps, 9u) << baked;
        taps = pos = 0;
        while ((pos = s2.find("sum +=", pos)) != std::string::npos) ++taps, ++pos;
        EXPECT_EQ(taps, 5u) << baked;
    }
}

TEST(BlurSource, OutputRect) {
    zor_drawable_filter_gaussian_blur four(4, 2.0f), none(0, 1.0f);
    zor_size offset{}, size{};
    // Radius 4 pads 4 texels on each side, so 100 × 50 becomes 108 × 58 with the image at offset
    // (4, 4). Radius 0 adds no padding.
    EXPECT_EQ(four.get_output_rect(zor_size{100, 50, 0}, offset, size), 0);
    EXPECT_EQ(size.w, 108);
    EXPECT_EQ(size.h, 58);
    EXPECT_EQ(offset.w, 4);
    EXPECT_EQ(offset.h, 4);
    EXPECT_EQ(none.get_output_rect(zor_size{100, 50, 0}, offset, size), 0);
    EXPECT_EQ(size.w, 100);
    EXPECT_EQ(offset.w, 0);
    // Radii beyond the bound are taken as the bound.
    EXPECT_EQ(zor_drawable_filter_gaussian_blur(100000, 2.0f).get_radius(), zor_drawable_filter_gaussian_blur::max_radius);
}

// Far beyond sigma the weights underflow to 0; every radius up to the bound
// still builds.
TEST_F(Filters, LargeRadiiBuild) {
    // Radius 64 reaches the upper end. Sigma 2 makes the outer weights underflow, and they must
    // still print as numbers, with no nan in the source.
    for (int r : {8, 30, 64}) {
        zor_drawable_filter_gaussian_blur b(r, 2.0f);
        EXPECT_EQ(b.init(), 0) << r;
        const std::string s = zor_drawable_filter_gaussian_blur_step2_glprogram(r, 2.0f).fragment_source().c_str();
        EXPECT_EQ(s.find("nan"), std::string::npos) << r;
    }
}

// The selector keeps the pass programs asked most recently, within its
// bound: a filter of a radius made before compiles nothing, whatever its
// sigma; one of a dropped radius compiles again, and a filter whose
// programs were dropped still blurs as it did (it holds them).
TEST_F(Filters, KeptPassProgramsStayBoundedAndLiveOnWithTheirFilters) {
    zor_glprogram_selector* selector = zor_glprogram_selector::instance();
    // The selector's cap on kept pass programs. Each radius takes two of them.
    const int bound = zor_glprogram_selector::max_blur_programs;
    // Blurs one white texel in a 9 × 9 texture into a fresh texture and returns that texture's
    // pixels.
    auto blurred = [](zor_drawable_filter& f) {
        zor_texture source = white_texel(9);
        zor_texture out = zor_texture::create_bitmap(zor_size{9, 9, 0}, zor_pixelformat_rgba8888);
        EXPECT_EQ(f.apply(source, out), 0);
        return read_texture(out);
    };
    // Counts the create_shader calls made while one filter of the given radius and sigma is
    // initialised. A count of 0 means both pass programs came from the selector.
    auto compiled = [](int radius, float sigma) {
        vtest::gl_counter counter;
        zor_drawable_filter_gaussian_blur f(radius, sigma);
        EXPECT_EQ(f.init(), 0) << radius << " " << sigma;
        return counter.counts().create_shader.load();
    };
    zor_drawable_filter_gaussian_blur held(2, 0.75f);
    ASSERT_EQ(held.init(), 0);
    // Pixels from the held filter, taken before its programs are dropped, to compare against
    // afterwards.
    const std::vector<uint8_t> before = blurred(held);
    EXPECT_EQ(compiled(2, 0.75f), 0);
    EXPECT_EQ(compiled(2, 1.5f), 0) << "another sigma of the radius";
    // Two programs a radius: the held filter's are the oldest, dropped.
    for (int i = 0; i <= bound / 2; ++i) compiled(3 + i, 1.0f + float(i) / 64);
    EXPECT_EQ(selector->blur_program_count(), bound);
    // The held filter keeps its own programs, so its blur is unchanged even though the selector no
    // longer keeps them.
    EXPECT_EQ(blurred(held), before);
    // The last radius made is still kept, so another sigma of it compiles nothing.
    EXPECT_EQ(compiled(3 + bound / 2, 0.5f), 0);
    // Radius 2 was dropped, so both of its passes compile again, giving 4 create_shader calls.
    EXPECT_EQ(compiled(2, 0.75f), 4);
}

// A radius whose numbers do not fit the fragment uniforms GL offers gets
// programs baked for each sigma; they blur as the programs of the radius
// do, and smaller radii keep the uniform. GL ES 2.0 promises 16 vectors,
// enough up to radius 54; a GL of 4 is taken here so that radius 8 is
// beyond them (the passes of radius 64 take seconds to build on Mesa).
TEST_F(Filters, BakedProgramsServeRadiiBeyondTheUniforms) {
    // Blurs one white texel in a 21 × 21 texture and reports in baked whether neither pass's
    // numbers fit the uniforms under the current limit.
    auto blur = [](int radius, float sigma, bool& baked) {
        zor_drawable_filter_gaussian_blur f(radius, sigma);
        EXPECT_EQ(f.init(), 0);
        baked = !zor_drawable_filter_gaussian_blur_glprogram::values_fit(radius, false) &&
                !zor_drawable_filter_gaussian_blur_glprogram::values_fit(radius, true);
        zor_texture source = white_texel(21);
        zor_texture out = zor_texture::create_bitmap(zor_size{21, 21, 0}, zor_pixelformat_rgba8888);
        EXPECT_EQ(f.apply(source, out), 0);
        return read_texture(out);
    };
    using program = zor_drawable_filter_gaussian_blur_glprogram;
    bool baked = true;
    const std::vector<uint8_t> wide = blur(8, 3.0f, baked);
    // Under the limit in force at the start, radius 8 uses the programs of the radius.
    EXPECT_FALSE(baked);
    const std::vector<uint8_t> small = blur(6, 3.0f, baked);
    program::set_uniform_vector_limit(16);
    EXPECT_TRUE(program::values_fit(54, false));
    EXPECT_TRUE(program::values_fit(54, true));
    EXPECT_FALSE(program::values_fit(55, true));
    EXPECT_FALSE(program::values_fit(64, false));
    // A limit of 4 puts radius 8 beyond both passes while radius 6 still fits. The same blurs
    // therefore run once more, this time through baked programs.
    program::set_uniform_vector_limit(4);
    const std::vector<uint8_t> wide_baked = blur(8, 3.0f, baked);
    EXPECT_TRUE(baked);
    const std::vector<uint8_t> small_again = blur(6, 3.0f, baked);
    EXPECT_FALSE(baked);
    program::set_uniform_vector_limit(-1);
    EXPECT_EQ(small_again, small);
    ASSERT_EQ(wide_baked.size(), wide.size());
    int off = 0;
    // Baked and uniform programs may round differently, so a byte counts as off only when it
    // differs by more than 1.
    for (size_t i = 0; i < wide.size(); ++i) off += std::abs(int(wide[i]) - int(wide_baked[i])) > 1;
    EXPECT_EQ(off, 0);
    // The centre alpha of the wide blur is nonzero, so the comparison above is not between two
    // empty images.
    EXPECT_GT(wide[(size_t(10) * 21 + 10) * 4 + 3], 0);
}

// A sigma that gives no weights (0, infinite) makes no filter.
TEST_F(Filters, SigmaWithoutWeightsMakesNoFilter) {
    // Each of these sigmas makes init fail with -1.
    for (float sigma : {0.0f, INFINITY, NAN}) {
        zor_drawable_filter_gaussian_blur f(4, sigma);
        EXPECT_EQ(f.init(), -1) << sigma;
    }
    zor_drawable_filter_gaussian_blur negative(4, -2.0f);
    // A negative sigma still initialises.
    EXPECT_EQ(negative.init(), 0);
}

TEST_F(Filters, TargetRefusesAnEmptyHandle) {
    zor_gltarget_texture2d target;
    // A default zor_texture has no image, so create fails and the target stays not ready.
    EXPECT_EQ(target.create(zor_texture()), -1);
    EXPECT_FALSE(target.is_ready());
}

TEST_F(Filters, OneWhiteTexelBlursSymmetricallyAndKeepsItsSum) {
    // c is 10, the centre of the 21 × 21 texture.
    const int n = 21, c = n / 2;
    zor_texture source = white_texel(n);
    const std::vector<uint8_t> before = read_texture(source);
    const zor_ref<zor_drawable_filters> g = group_of({{4, 2.0f}});
    // The new-texture kind renders into a fresh texture, which must not be the source's.
    zor_texture out = g->apply(source, zor_drawable_filters::target_new_texture);
    ASSERT_TRUE(out.is_valid());
    EXPECT_NE(out.get_texture2d(), source.get_texture2d());
    const std::vector<uint8_t> px = read_texture(out);
    // Reads the alpha byte of texel (x, y). Rows run bottom first.
    auto at = [&](int x, int y) { return int(px[(size_t(y) * n + x) * 4 + 3]); };
    double sum = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) sum += at(x, y);
    // The kernel weights sum to 1, so the total alpha stays near one texel's worth, within the
    // rounding of 8-bit output.
    EXPECT_NEAR(sum / 255.0, 1.0, 0.1);
    EXPECT_GT(at(c, c), at(c + 1, c + 1));
    // Covers the 9 × 9 square that radius 4 can reach. It checks point symmetry about the centre
    // and mirror symmetry across both diagonals, within 2 for rounding.
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) {
            EXPECT_NEAR(at(c + dx, c + dy), at(c - dx, c - dy), 2) << dx << "," << dy;
            // The passes step along the two diagonals: the spread is the same
            // across each diagonal.
            EXPECT_NEAR(at(c + dx, c + dy), at(c + dy, c + dx), 2) << dx << "," << dy;
            EXPECT_NEAR(at(c + dx, c + dy), at(c - dy, c - dx), 2) << dx << "," << dy;
        }
    // Kind 1 leaves the source's pixels as they were.
    EXPECT_EQ(read_texture(source), before);
}

TEST_F(Filters, ExtendedTargetPadsEverySide) {
    // An opaque white 100 × 50 texture, with every byte 255.
    zor_texture source = make_texture(100, 50, std::vector<uint8_t>(100 * 50 * 4, 255));
    const std::vector<uint8_t> before = read_texture(source);
    const zor_ref<zor_drawable_filters> g = group_of({{4, 2.0f}});
    zor_texture out = g->apply(source, zor_drawable_filters::target_ext_texture);
    ASSERT_TRUE(out.is_valid());
    const zor_size s = out.get_texture2d()->get_image_size();
    // The extended kind makes room for the spread: 108 × 58 for radius 4.
    ASSERT_EQ(s.w, 108);
    ASSERT_EQ(s.h, 58);
    const std::vector<uint8_t> px = read_texture(out);
    auto at = [&](int x, int y) { return int(px[(size_t(y) * 108 + x) * 4 + 3]); };
    // (54, 29) is the middle of the padded image, far from every edge, so it stays almost opaque.
    EXPECT_GT(at(54, 29), 250);
    // The 8 outermost columns and rows mirror each other, so the padding is equal on opposite
    // sides.
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(at(i, 29), at(107 - i, 29), 2) << "column " << i;
        EXPECT_NEAR(at(54, i), at(54, 57 - i), 2) << "row " << i;
    }
    // The outermost texels lie in the padding beyond the image, and each gets less than half the
    // image's alpha.
    EXPECT_LT(at(0, 29), 128);
    EXPECT_LT(at(54, 0), 128);
    EXPECT_EQ(read_texture(source), before);
}

TEST_F(Filters, SourceTargetChainsEachFilterIntoTheNext) {
    const int n = 33;
    // Two equal sources. a takes both blurs from one group, and b takes them from two groups in
    // turn.
    zor_texture a = white_texel(n), b = white_texel(n);
    const zor_ref<zor_drawable_filters> both = group_of({{2, 1.0f}, {4, 2.0f}});
    const zor_ref<zor_drawable_filters> first = group_of({{2, 1.0f}});
    const zor_ref<zor_drawable_filters> second = group_of({{4, 2.0f}});
    // The source kind writes the result back into the source and returns that same texture.
    zor_texture ra = both->apply(a, zor_drawable_filters::target_src_texture);
    ASSERT_EQ(ra.get_texture2d(), a.get_texture2d());
    ASSERT_TRUE(first->apply(b, zor_drawable_filters::target_src_texture).is_valid());
    ASSERT_TRUE(second->apply(b, zor_drawable_filters::target_src_texture).is_valid());
    const std::vector<uint8_t> pa = read_texture(a), pb = read_texture(b);
    ASSERT_EQ(pa.size(), pb.size());
    int off = 0;
    // Both ways must give the same bytes, within 1.
    for (size_t i = 0; i < pa.size(); ++i) off += std::abs(int(pa[i]) - int(pb[i])) > 1;
    EXPECT_EQ(off, 0);
    // Blurred twice, the texel spread further than once.
    const std::vector<uint8_t> once = [&] {
        zor_texture c = white_texel(n);
        first->apply(c, zor_drawable_filters::target_src_texture);
        return read_texture(c);
    }();
    // Alpha byte of the centre texel of the 33 × 33 texture.
    const size_t centre = (size_t(n / 2) * n + n / 2) * 4 + 3;
    EXPECT_LT(pa[centre], once[centre]);
}

TEST_F(Filters, EmptyCasesAnswerNothing) {
    const zor_ref<zor_drawable_filters> g = group_of({});
    zor_texture t = white_texel(5);
    // A group with no filters returns an invalid texture.
    EXPECT_FALSE(g->apply(t, 1).is_valid()) << "empty group";
    g->append(new zor_drawable_filter_gaussian_blur(2, 1.0f));
    // get returns the base filter, which is cast back to the blur to initialise it.
    EXPECT_EQ(static_cast<zor_drawable_filter_gaussian_blur*>(g->get(0))->init(), 0);
    EXPECT_FALSE(g->apply(t, 3).is_valid()) << "unknown kind";
    EXPECT_FALSE(g->apply(zor_texture(), 1).is_valid()) << "no texture";
    // Index 1 is past the only filter.
    EXPECT_EQ(g->get(1), nullptr);
    zor_drawable_filter_gaussian_blur other(2, 1.0f);
    // Removing a filter that is not in the group changes nothing.
    g->remove(&other);
    EXPECT_EQ(g->get_count(), 1);
    // A single blur counts as two passes.
    EXPECT_EQ(g->get_pass_count(), 2);
}

}  // namespace
