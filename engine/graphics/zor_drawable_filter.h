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
// for the radius and sigma (a plain copy below radius 1).
class zor_drawable_filter_gaussian_blur_glprogram : public zor_glprogram {
public:
    zor_drawable_filter_gaussian_blur_glprogram(const char* name, int radius, float sigma, bool second)
        : zor_glprogram(name), mradius(radius), msigma(sigma), msecond(second) {}
    ~zor_drawable_filter_gaussian_blur_glprogram() override { final(); }
    const char* get_class_name() const override { return mname.c_str(); }

    bool init();
    void final();
    // A built pass program (the second pass's with `second`), or null when
    // it does not build.
    static std::shared_ptr<zor_drawable_filter_gaussian_blur_glprogram> make(int radius, float sigma, bool second);
    zorcstring fragment_source() const;
    zorcstring vertex_source() const;

    unsigned program = 0, vertex_shader = 0, fragment_shader = 0;
    int position = -1, coordinate = -1, comatrix = -1, texel_width = -1, texel_height = -1, image = -1;

private:
    int mradius;
    float msigma;
    bool msecond;
};

class zor_drawable_filter_gaussian_blur_step1_glprogram : public zor_drawable_filter_gaussian_blur_glprogram {
public:
    zor_drawable_filter_gaussian_blur_step1_glprogram(int radius, float sigma)
        : zor_drawable_filter_gaussian_blur_glprogram("zor_drawable_filter_gaussian_blur_step1_glprogram", radius,
                                                      sigma, false) {}
};

class zor_drawable_filter_gaussian_blur_step2_glprogram : public zor_drawable_filter_gaussian_blur_glprogram {
public:
    zor_drawable_filter_gaussian_blur_step2_glprogram(int radius, float sigma)
        : zor_drawable_filter_gaussian_blur_glprogram("zor_drawable_filter_gaussian_blur_step2_glprogram", radius,
                                                      sigma, true) {}
};

class zor_drawable_filter_gaussian_blur : public zor_drawable_filter {
public:
    // Radii beyond this are taken as it (the text shadows' bound).
    static constexpr int max_radius = 64;

    zor_drawable_filter_gaussian_blur(int radius, float sigma);
    // 0 when both pass programs build, else -1. A filter like one made
    // before takes its programs, kept by the program selector, and compiles
    // nothing; without a selector it builds its own.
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
};
