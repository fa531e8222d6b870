// The text shadow program: the shadow colour with an alpha summed from
// weighted samples of the text texture on rings around each pixel. One
// program is generated per radius.
#pragma once

#include "engine/graphics/zor_glprogram.h"

class zor_glprogram_texture_shadow : public zor_glprogram {
public:
    zor_glprogram_texture_shadow();
    ~zor_glprogram_texture_shadow() override;
    const char* get_class_name() const override { return "zor_drawable_texture_shadow"; }

    // Builds the program for the radius: -1 for radius 0, else 0 (also when
    // a shader failed, which leaves the names 0 and the draws empty).
    int init(int radius);
    void draw(const zor_blend_func& blend, zor_texture2d* texture, const zor_vertices& v, const zor_vindices& i,
              const zor_matrix4f& m, const zor_color4f& shadow_color);

    int radius() const { return mradius; }
    unsigned program() const { return mprogram; }

    // The generated fragment source for a radius.
    static zorcstring fragment_source(int radius);
    // One ring's sample lines.
    static zorcstring ring_source(int ring, int samples, float weight);
    // The normalised Gaussian weights w[0..radius] of a radius >= 1.
    static void weights(int radius, float* out);

private:
    int mradius;
    unsigned mprogram, mvertex_shader, mfragment_shader;
    int mcomatrix, mposition, mtexcoord, mtexture0, mxfactor, myfactor, mmixcolor;
};
