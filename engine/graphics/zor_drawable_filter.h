// Image filters run as render-to-texture passes in the main thread's GL
// context, and the only one there is: the two-pass Gaussian blur.
#pragma once

#include <memory>
#include <vector>

#include "engine/core/zorcstring.h"
#include "engine/graphics/zor_glprogram.h"
#include "engine/graphics/zor_texture.h"

class zor_drawable_filter {
public:
    virtual ~zor_drawable_filter() {}
    // Render passes one apply makes.
    virtual int get_pass_count() = 0;
    // The offset of an input of `input` size inside the output and the
    // output's size; 0 on success.
    virtual int get_output_rect(const zor_size& input, zor_size& offset, zor_size& size) = 0;
    // Filters the source image; the destination handle then holds the
    // result. 0, or -1 when a render target cannot be made. The source handle
    // may be left holding other content.
    virtual int apply(zor_texture& source, zor_texture& destination) = 0;
};

// The normalised Gaussian weights w[0..radius] (w[0] + 2 (w[1] + ... + w[r]) = 1)
// of a radius >= 1; empty below.
std::vector<float> zor_gaussian_blur_weights(int radius, float sigma);

// One pass of the blur: the same vertex shader, a fragment shader generated
// for the radius (a plain copy below radius 1). The numbers a sigma gives
// the pass (see values) are read from the uniform array `weights`, so that
// one program serves every sigma of its radius; a program baked for a sigma
// has them written into its source instead, for a GL whose fragment
// uniforms cannot hold them.
class zor_drawable_filter_gaussian_blur_glprogram : public zor_glprogram {
public:
    // Reading its values from the uniform, or with `baked` those of `sigma`
    // written into its source.
    zor_drawable_filter_gaussian_blur_glprogram(const char* name, int radius, bool second, bool baked, float sigma)
        : zor_glprogram(name), mradius(radius), msecond(second), mbaked(baked), msigma(sigma) {}
    ~zor_drawable_filter_gaussian_blur_glprogram() override { final(); }
    const char* get_class_name() const override { return mname.c_str(); }

    bool init();
    void final();
    // A built pass program (the second pass's with `second`) reading its
    // values from the uniform when they fit, else baked for the sigma; null
    // when it does not build.
    static std::shared_ptr<zor_drawable_filter_gaussian_blur_glprogram> make(int radius, float sigma, bool second);
    // Whether the pass of a radius >= 1 reads its values from the uniform
    // here: they, with the texel step, fit the fragment uniform vectors GL
    // offers (GL ES 2.0 promises 16: radius 54 and below).
    static bool values_fit(int radius, bool second);
    // Tests set the number of fragment uniform vectors taken as GL's; -1
    // asks GL again.
    static void set_uniform_vector_limit(int vectors);
    // The numbers of a pass in the order its source reads them, as many as
    // fill whole vec4s (zeros after): the first pass's weights w[0..r]; the
    // second pass's w[0], then the offset and the weight of each pair of
    // taps it reads with one linear sample. Empty below radius 1.
    static std::vector<float> values(int radius, float sigma, bool second);
    zorcstring fragment_source() const;
    zorcstring vertex_source() const;

    unsigned program = 0, vertex_shader = 0, fragment_shader = 0;
    int position = -1, coordinate = -1, comatrix = -1, texel_width = -1, texel_height = -1, image = -1;
    int weights = -1;  // -1 in a baked program and in the copy

private:
    int mradius;
    bool msecond;
    bool mbaked;
    float msigma;
};

// The passes, reading their values from the uniform (radius alone), or
// baked for a sigma.
class zor_drawable_filter_gaussian_blur_step1_glprogram : public zor_drawable_filter_gaussian_blur_glprogram {
public:
    explicit zor_drawable_filter_gaussian_blur_step1_glprogram(int radius)
        : zor_drawable_filter_gaussian_blur_glprogram("zor_drawable_filter_gaussian_blur_step1_glprogram", radius,
                                                      false, false, 0.0f) {}
    zor_drawable_filter_gaussian_blur_step1_glprogram(int radius, float sigma)
        : zor_drawable_filter_gaussian_blur_glprogram("zor_drawable_filter_gaussian_blur_step1_glprogram", radius,
                                                      false, true, sigma) {}
};

class zor_drawable_filter_gaussian_blur_step2_glprogram : public zor_drawable_filter_gaussian_blur_glprogram {
public:
    explicit zor_drawable_filter_gaussian_blur_step2_glprogram(int radius)
        : zor_drawable_filter_gaussian_blur_glprogram("zor_drawable_filter_gaussian_blur_step2_glprogram", radius,
                                                      true, false, 0.0f) {}
    zor_drawable_filter_gaussian_blur_step2_glprogram(int radius, float sigma)
        : zor_drawable_filter_gaussian_blur_glprogram("zor_drawable_filter_gaussian_blur_step2_glprogram", radius,
                                                      true, true, sigma) {}
};

class zor_drawable_filter_gaussian_blur : public zor_drawable_filter {
public:
    // Radii beyond this are taken as it (the text shadows' bound).
    static constexpr int max_radius = 64;

    zor_drawable_filter_gaussian_blur(int radius, float sigma);
    // 0 when both pass programs build, else -1. A filter like one made
    // before takes its programs, kept by the program selector, and compiles
    // nothing; without a selector it builds its own.
    // A sigma whose weights are not numbers (0, say) builds nothing: -1,
    // said on the standard error.
    int init();
    int get_pass_count() override { return 2; }
    int get_output_rect(const zor_size& input, zor_size& offset, zor_size& size) override;
    int apply(zor_texture& source, zor_texture& destination) override;
    int get_radius() const { return mradius; }

private:
    int mradius;
    float msigma;
    // Shared with the selector's table and the filters alike: a program
    // lives while one of them holds it.
    std::shared_ptr<zor_drawable_filter_gaussian_blur_glprogram> mstep1, mstep2;
    // What each pass's program reads from its `weights` uniform.
    std::vector<float> mvalues1, mvalues2;
};
