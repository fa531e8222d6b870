/*
 * Builds and draws the text shadow program for one radius. The fragment source is generated at run
 * time: a centre sample plus rings of offset samples of the text texture, each ring weighted from
 * a normalised Gaussian, with the summed alpha kept and the colour replaced by the shadow colour.
 * init generates and links the program once. draw binds the texture and sets texel-size factors so
 * the ring offsets come out in texels, then draws the triangles.
 */
#include "engine/graphics/zor_glprogram_shadow.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/zor_math.h"
#include "engine/graphics/zor_blend.h"
#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_render_types.h"
#include "engine/graphics/zor_texture2d.h"

namespace {

// The vertex shader applies comatrix to the position and passes the first two texcoord components
// on as varcoord for the fragment's sampling.
const char* const k_vertex =
    "precision highp float;attribute vec4 position;\nattribute vec4 texcoord;\nuniform mat4  comatrix;\n"
    "varying vec2 varcoord;\nvoid main()\n{\n  gl_Position = comatrix * position;\n  varcoord = "
    "texcoord.xy;\n}";
// Used for radii below 1: one sample at the pixel, its colour replaced by the shadow colour and
// its alpha scaled by the shadow's alpha.
const char* const k_fragment_small =
    "precision highp float;uniform sampler2D\ttexture0;\nuniform float xfactor;\nuniform float yfactor;\n"
    "uniform vec4 mixcolor;\nvarying vec2 varcoord;\nvoid main(void)\n{\n\tgl_FragColor = "
    "texture2D(texture0, varcoord.st);\n   gl_FragColor.rgb = mixcolor.rgb;\n\tgl_FragColor.a *= "
    "mixcolor.a;\n}";
const char* const k_head =
    "precision highp float;\nuniform sampler2D texture0;\nuniform float xfactor;\nuniform float yfactor;\n"
    "uniform vec4  mixcolor;\nvarying vec2  varcoord;\nvoid main(){\n\tvec4 sum = vec4(0.0);\n";
const char* const k_centre = "\tsum += texture2D(texture0, varcoord);\n";
// Each ring sample is offset by (x, y) texels, because xfactor and yfactor hold one over the
// texture's width and height, and is scaled by the ring's weight.
const char* const k_ring_format =
    "\tsum += texture2D(texture0, varcoord - vec2(%f * xfactor, %f * yfactor)) * %f;\n";
// As in the small program, only the summed alpha survives; the colour is always mixcolor.rgb.
const char* const k_tail = "\tgl_FragColor = sum;\n\tgl_FragColor.rgb = mixcolor.rgb;\n\tgl_FragColor.a *= mixcolor.a;\n}\n";

}  // namespace

// Samples a Gaussian with sigma r at 0..r and divides each value by their sum, so w[0..r] adds up
// to 1. For r = 1 the raw 0.3989 and 0.2420 become about 0.6225 and 0.3775. w must hold r + 1
// floats.
void zor_glprogram_texture_shadow::weights(int r, float* w) {
    const double s2 = static_cast<double>(static_cast<float>(r)) * static_cast<float>(r);
    const double k = 1.0 / std::sqrt(s2 * 6.283185307179586);
    float sum = 0.0f;
    for (int i = 0; i <= r; ++i) {
        w[i] = static_cast<float>(k * std::exp(-static_cast<double>(i) * i / (2.0 * s2)));
        sum += w[i];
    }
    for (int i = 0; i <= r; ++i) w[i] /= sum;
}

zorcstring zor_glprogram_texture_shadow::ring_source(int ring, int samples, float weight) {
    std::string text;
    // This is integer division before the float conversion: 8 samples step 45 degrees and 4
    // samples step 90. The angle is turned into radians below by the factor pi/180.
    const float step = static_cast<float>(360 / samples);
    float angle = 0.0f;
    char line[256];
    for (int s = 0; s < samples; ++s) {
        const float rad = angle * 0.017453292f;
        const float x = static_cast<float>(ring) * std::cos(rad);
        const float y = static_cast<float>(ring) * std::sin(rad);
        std::snprintf(line, sizeof line, k_ring_format, static_cast<double>(x), static_cast<double>(y),
                      static_cast<double>(weight));
        text += line;
        angle += step;
    }
    return zorcstring(text.c_str());
}

zorcstring zor_glprogram_texture_shadow::fragment_source(int r) {
    if (r < 1) return zorcstring(k_fragment_small);
    std::vector<float> w(static_cast<size_t>(r) + 1);
    weights(r, w.data());
    std::string text = k_head;
    text += k_centre;
    // Ring k has radius k texels and weight w[k], so w[0..r-1] are used. The last ring gets 8
    // samples and the others 4. For r = 2 this gives the centre line, ring 0 with four lines and
    // ring 1 with eight lines at 45 degree steps.
    for (int k = 0; k < r; ++k) {
        const int n = k == r - 1 ? 8 : 4;
        text += ring_source(k, n, w[static_cast<size_t>(k)]).c_str();
    }
    text += k_tail;
    return zorcstring(text.c_str());
}

zor_glprogram_texture_shadow::zor_glprogram_texture_shadow()
    : zor_glprogram("texture_shadow"), mradius(0), mprogram(0), mvertex_shader(0), mfragment_shader(0),
      mcomatrix(-1), mposition(-1), mtexcoord(-1), mtexture0(-1), mxfactor(-1), myfactor(-1), mmixcolor(-1) {}

zor_glprogram_texture_shadow::~zor_glprogram_texture_shadow() {
    delete_shader(mvertex_shader);
    delete_shader(mfragment_shader);
    if (mprogram) zor_gl.DeleteProgram(mprogram);
    mprogram = 0;
}

// Radius 0 is refused with -1. Once all three GL names exist, later calls return 0 at once and
// keep the first radius and program, even when a different radius is passed.
int zor_glprogram_texture_shadow::init(int radius) {
    if (radius == 0) return -1;
    if (mprogram && mvertex_shader && mfragment_shader) return 0;
    mradius = radius;
    const zorcstring fragment = fragment_source(radius);
    // A failure leaves every name 0: the program keeps its radius and draws nothing.
    const unsigned program = build(mvertex_shader, mfragment_shader, k_vertex, fragment.c_str());
    if (!program) return 0;
    mprogram = program;
    mposition = zor_gl.GetAttribLocation(program, "position");
    mtexcoord = zor_gl.GetAttribLocation(program, "texcoord");
    mcomatrix = zor_gl.GetUniformLocation(program, "comatrix");
    mxfactor = zor_gl.GetUniformLocation(program, "xfactor");
    myfactor = zor_gl.GetUniformLocation(program, "yfactor");
    mtexture0 = zor_gl.GetUniformLocation(program, "texture0");
    mmixcolor = zor_gl.GetUniformLocation(program, "mixcolor");
    zor_gl_set_sampler(program, mtexture0, 0);
    return 0;
}

void zor_glprogram_texture_shadow::draw(const zor_blend_func& blend, zor_texture2d* texture,
                                        const zor_vertices& v, const zor_vindices& i, const zor_matrix4f& m,
                                        const zor_color4f& color) {
    if (!mprogram || !texture || v.empty() || i.empty()) return;
    zor_gl_apply_blend(blend);
    zor_gl_use_program(mprogram);
    zor_gl_uniform_matrix(mcomatrix, m.data());
    const char* base = reinterpret_cast<const char*>(v.pvertices);
    zor_gl_vertex_attrib(mposition, 3, base);
    zor_gl_vertex_attrib(mtexcoord, 2, base + 12);
    zor_gl_bind_texture(0, texture->get_texture_name(0));
    const zor_size size = texture->get_texture_size();
    // A texture of zero width or height gets a factor of 0, so every ring sample on that axis
    // falls on the pixel itself.
    zor_gl_uniform_float(mxfactor, size.w > 0 ? 1.0f / size.w : 0.0f);
    zor_gl_uniform_float(myfactor, size.h > 0 ? 1.0f / size.h : 0.0f);
    zor_gl_uniform_color4(mmixcolor, color.r, color.g, color.b, color.a);
    zor_gl_draw_elements(GL_TRIANGLES, i.count, GL_UNSIGNED_SHORT, i.pindices);
}
