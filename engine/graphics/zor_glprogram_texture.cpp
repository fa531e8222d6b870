/*
 * Draws textured triangles through a family of GL programs. Sixteen fragment variants share one
 * vertex shader and are picked per draw from the texture's plane count, the tint's weight, the
 * fade and whether the texels are premultiplied. Three clip programs discard fragments outside a
 * rectangle. zor_glprogram_texture::init compiles the shared vertex shader, constructs every
 * variant and clip program, and keeps them only if all of them linked; final deletes them before
 * that shader. draw goes through choose to a variant's draw_variant, while draw_clip picks a clip
 * program by plane count and premultiplication.
 */
#include "engine/graphics/zor_glprogram_texture.h"

#include "engine/core/zor_math.h"
#include "engine/graphics/zor_blend.h"
#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_render_types.h"
#include "engine/graphics/zor_texture2d.h"

namespace {

// Shared by all sixteen variants: it takes the position and a two-component texcoord and applies
// comatrix to the position only.
const char* const k_vertex =
    "precision highp float;attribute vec4    \tposition;attribute vec2     texcoord;uniform mat4       "
    "comatrix;varying vec2  \t   _texcoord;void main(void){   gl_Position = comatrix * position;   "
    "_texcoord = texcoord;}";

// Copies the texel as it is; choose also uses it for premultiplied textures when the tint weight
// is 1 and the fade is full.
const char* const k_simple0 =
    ZOR_GL_FRAGMENT_HEAD "uniform sampler2D\ttexture0;varying vec2\t\t_texcoord;void main(void){\t"
    "gl_FragColor = texture2D(texture0, _texcoord.st);}";
// For two-plane textures: colour comes from texture0 and alpha from the red channel of texture1.
// Every variant ending in 1 takes its alpha this way.
const char* const k_simple1 =
    ZOR_GL_FRAGMENT_HEAD "uniform sampler2D\ttexture0;uniform sampler2D\ttexture1;varying vec2\t\t"
    "_texcoord;void main(void){\tgl_FragColor = texture2D(texture0, _texcoord.st);   gl_FragColor.a = "
    "texture2D(texture1, _texcoord.st).r;}";
// Fades by multiplying only alpha by texalpha, which suits straight colour.
const char* const k_alpha0 =
    ZOR_GL_FRAGMENT_HEAD "uniform sampler2D\ttexture0;uniform float\t\ttexalpha;varying vec2\t\t"
    "_texcoord;void main(void){\tgl_FragColor = texture2D(texture0, _texcoord.st);\tgl_FragColor.a *= "
    "texalpha;}";
// Two-plane fade: the alpha is texture1's red channel times texalpha.
const char* const k_alpha1 =
    ZOR_GL_FRAGMENT_HEAD "uniform sampler2D\ttexture0;uniform sampler2D\ttexture1;uniform float\t\t"
    "texalpha;varying vec2\t\t_texcoord;void main(void){\tgl_FragColor = texture2D(texture0, "
    "_texcoord.st);\tgl_FragColor.a = texture2D(texture1, _texcoord.st).r * texalpha;}";
// Replaces the colour with the tint and keeps the texel's alpha; this equals the mixcolor formula
// when mixcolor.a is 0.
const char* const k_setcolor0 =
    ZOR_GL_FRAGMENT_HEAD "uniform sampler2D\ttexture0;uniform vec4\t\tmixcolor;varying vec2\t\t"
    "_texcoord;void main(void){\tgl_FragColor = mixcolor;\tgl_FragColor.a = texture2D(texture0, "
    "_texcoord.st).a;}";
// Samples only texture1, so its constructor asks for texture1 and not texture0.
const char* const k_setcolor1 =
    ZOR_GL_FRAGMENT_HEAD "uniform sampler2D\ttexture0;uniform sampler2D\ttexture1;uniform vec4\t\t"
    "mixcolor;varying vec2\t\t_texcoord;void main(void){\tgl_FragColor = mixcolor;\tgl_FragColor.a = "
    "texture2D(texture1, _texcoord.st).r;}";
// Weights the texel colour by the tint's alpha and adds the tint's colour. For example, a texel
// channel of 0.8 with a tint channel of 0.2 and tint alpha 0.5 gives 0.8 * 0.5 + 0.2 = 0.6.
const char* const k_mixcolor0 =
    ZOR_GL_FRAGMENT_HEAD "uniform sampler2D\ttexture0;uniform vec4\t\tmixcolor;varying vec2\t\t"
    "_texcoord;void main(void){\tgl_FragColor = texture2D(texture0, _texcoord.st);\tgl_FragColor.rgb = "
    "gl_FragColor.rgb * mixcolor.a + mixcolor.rgb;}";
const char* const k_mixcolor1 =
    ZOR_GL_FRAGMENT_HEAD "uniform sampler2D  texture0;uniform sampler2D\ttexture1;uniform vec4\t\t"
    "mixcolor;varying vec2\t\t_texcoord;void main(void){\tgl_FragColor = texture2D(texture0, "
    "_texcoord.st);   gl_FragColor.a = texture2D(texture1, _texcoord.st).r;\tgl_FragColor.rgb = "
    "gl_FragColor.rgb * mixcolor.a + mixcolor.rgb;}";
// Applies the full mixcolor formula with the fade. choose sends draws here only when mixcolor.a is
// about 0, where the formula leaves mixcolor.rgb.
const char* const k_setcolor_alpha0 =
    ZOR_GL_FRAGMENT_HEAD "uniform sampler2D\ttexture0;uniform vec4\t\tmixcolor;uniform float \t\t"
    "texalpha;varying vec2\t\t_texcoord;void main(void){\tgl_FragColor = texture2D(texture0, "
    "_texcoord.st);\tgl_FragColor.a *= texalpha;\tgl_FragColor.rgb = gl_FragColor.rgb * mixcolor.a + "
    "mixcolor.rgb;}";
const char* const k_setcolor_alpha1 =
    ZOR_GL_FRAGMENT_HEAD "uniform sampler2D\ttexture0;uniform sampler2D\ttexture1;uniform vec4\t\t"
    "mixcolor;uniform float \t\ttexalpha;varying vec2\t\t_texcoord;void main(void){\tgl_FragColor = "
    "texture2D(texture0, _texcoord.st);\tgl_FragColor.a = texture2D(texture1, _texcoord.st).r * "
    "texalpha;\tgl_FragColor.rgb = gl_FragColor.rgb * mixcolor.a + mixcolor.rgb;}";
// Chosen when neither the weight 0 nor the weight 1 shortcut applies and the fade is below 1.
const char* const k_mixcolor_alpha0 =
    ZOR_GL_FRAGMENT_HEAD "uniform sampler2D  texture0;uniform vec4\t\tmixcolor;\nuniform float \t\t"
    "texalpha;\nvarying vec2\t\t_texcoord;\n\nvoid main(void)\n{\n\tgl_FragColor = texture2D(texture0, "
    "_texcoord.st);\n\tgl_FragColor.a *= texalpha;\n\tgl_FragColor.rgb = gl_FragColor.rgb * mixcolor.a + "
    "mixcolor.rgb;\n}\n";
const char* const k_mixcolor_alpha1 =
    ZOR_GL_FRAGMENT_HEAD "uniform sampler2D  texture0;uniform sampler2D\ttexture1;uniform vec4\t\t"
    "mixcolor;\nuniform float \t\ttexalpha;\nvarying vec2\t\t_texcoord;\n\nvoid main(void)\n{\n\t"
    "gl_FragColor = texture2D(texture0, _texcoord.st);\n\tgl_FragColor.a = texture2D(texture1, "
    "_texcoord.st).r * texalpha;\n\tgl_FragColor.rgb = gl_FragColor.rgb * mixcolor.a + mixcolor.rgb;\n}\n";

// The same draws of a texture whose texels are premultiplied (colour already
// weighted by alpha), blended with the source colour counted once: the
// fading weights colour and alpha alike, and the tint's colour is weighted
// by the texel's alpha as the texel's own colour is. The plain draw is
// simple0's. Only one-texture pictures are premultiplied.
const char* const k_premultiplied_alpha0 =
    ZOR_GL_FRAGMENT_HEAD "uniform sampler2D\ttexture0;uniform float\t\ttexalpha;varying vec2\t\t"
    "_texcoord;void main(void){\tgl_FragColor = texture2D(texture0, _texcoord.st) * texalpha;}";
// Weights the tint colour by the texel's alpha, so the output stays premultiplied.
const char* const k_premultiplied_setcolor0 =
    ZOR_GL_FRAGMENT_HEAD "uniform sampler2D\ttexture0;uniform vec4\t\tmixcolor;varying vec2\t\t"
    "_texcoord;void main(void){\tfloat a = texture2D(texture0, _texcoord.st).a;\tgl_FragColor = "
    "vec4(mixcolor.rgb * a, a);}";
// Weights the tint's colour by the texel alpha, where the straight mixcolor0 adds it unweighted.
const char* const k_premultiplied_mixcolor0 =
    ZOR_GL_FRAGMENT_HEAD "uniform sampler2D\ttexture0;uniform vec4\t\tmixcolor;varying vec2\t\t"
    "_texcoord;void main(void){\tgl_FragColor = texture2D(texture0, _texcoord.st);\tgl_FragColor.rgb = "
    "gl_FragColor.rgb * mixcolor.a + mixcolor.rgb * gl_FragColor.a;}";
// Fades first, so the texel alpha that weights the tint is already faded.
const char* const k_premultiplied_mixcolor_alpha0 =
    ZOR_GL_FRAGMENT_HEAD "uniform sampler2D\ttexture0;uniform vec4\t\tmixcolor;uniform float\t\ttexalpha;"
    "varying vec2\t\t_texcoord;void main(void){\tgl_FragColor = texture2D(texture0, _texcoord.st) * "
    "texalpha;\tgl_FragColor.rgb = gl_FragColor.rgb * mixcolor.a + mixcolor.rgb * gl_FragColor.a;}";

// The clip programs' own vertex shader also carries the position through clmatrix; the fragment
// shader tests the xy of that result against cliprect.
const char* const k_clip_vertex =
    "precision highp float;attribute vec4    \tposition;attribute vec2     texcoord;uniform mat4       "
    "clmatrix;uniform mat4       comatrix;varying vec2  \t   _texcoord;varying vec2       _clipcoord;void "
    "main(void){   gl_Position = comatrix * position;   _texcoord = texcoord;   _clipcoord = (clmatrix * "
    "position).xy;}";
// The clip programs always apply the full fade and tint formula; they have no shortcut by tint
// weight.
const char* const k_texture1_clip =
    ZOR_GL_FRAGMENT_HEAD "uniform sampler2D  texture0;\nuniform vec4\t\tmixcolor;\nuniform float \t\t"
    "texalpha;\nuniform vec4       cliprect;\nvarying vec2\t\t_texcoord;\nvarying vec2       "
    "_clipcoord;\n\nvoid main(void){\n   if((_clipcoord.x < cliprect.x) || (_clipcoord.x > cliprect.z) || "
    "(_clipcoord.y < cliprect.y) || (_clipcoord.y > cliprect.w))\n       discard;\n\tgl_FragColor = "
    "texture2D(texture0, _texcoord.st);\n\tgl_FragColor.a *= texalpha;\n\tgl_FragColor.rgb = "
    "gl_FragColor.rgb * mixcolor.a + mixcolor.rgb;\n}\n";
const char* const k_texture2_clip =
    ZOR_GL_FRAGMENT_HEAD "uniform sampler2D  texture0;\nuniform sampler2D  texture1;\nuniform vec4\t\t"
    "mixcolor;\nuniform float \t\ttexalpha;\nuniform vec4       cliprect;\nvarying vec2\t\t_texcoord;\n"
    "varying vec2       _clipcoord;\n\nvoid main(void){\n   if((_clipcoord.x < cliprect.x) || "
    "(_clipcoord.x > cliprect.z) || (_clipcoord.y < cliprect.y) || (_clipcoord.y > cliprect.w))\n       "
    "discard;\n\tgl_FragColor = texture2D(texture0, _texcoord.st);\n\tgl_FragColor.a = "
    "texture2D(texture1, _texcoord.st).r * texalpha;\n\tgl_FragColor.rgb = gl_FragColor.rgb * mixcolor.a "
    "+ mixcolor.rgb;\n}\n";
// Premultiplied counterpart of texture1_clip: it fades colour and alpha together and weights the
// tint by the faded alpha.
const char* const k_premultiplied_clip =
    ZOR_GL_FRAGMENT_HEAD "uniform sampler2D  texture0;\nuniform vec4\t\tmixcolor;\nuniform float \t\t"
    "texalpha;\nuniform vec4       cliprect;\nvarying vec2\t\t_texcoord;\nvarying vec2       "
    "_clipcoord;\n\nvoid main(void){\n   if((_clipcoord.x < cliprect.x) || (_clipcoord.x > cliprect.z) || "
    "(_clipcoord.y < cliprect.y) || (_clipcoord.y > cliprect.w))\n       discard;\n\tgl_FragColor = "
    "texture2D(texture0, _texcoord.st) * texalpha;\n\tgl_FragColor.rgb = gl_FragColor.rgb * mixcolor.a + "
    "mixcolor.rgb * gl_FragColor.a;\n}\n";

// The tolerance of choose's tests for a tint weight of 0 or 1.
constexpr float k_epsilon = 1.0f / 8388608.0f;  // 2^-23

}  // namespace

// ---- variants --------------------------------------------------------------

zor_glprogram_texture_internal::zor_glprogram_texture_internal(unsigned vertex_shader, const char* source,
                                                               bool t0, bool t1, bool mix, bool alpha)
    : mprogram(0), mvertex_shader(vertex_shader), mfragment_shader(0), mposition(-1), mtexcoord(-1),
      mcomatrix(-1), mtexture0(-1), mtexture1(-1), mmixcolor(-1), mtexalpha(-1), muses_texture0(t0),
      muses_texture1(t1), muses_mixcolor(mix), muses_texalpha(alpha) {
    // The vertex shader is borrowed. This object deletes only its program and fragment shader, and
    // zor_glprogram_texture::final frees the shared one.
    const unsigned fs = zor_gl_compile_shader(GL_FRAGMENT_SHADER, source, "texture");
    mfragment_shader = fs;
    // A variant without a compiled fragment shader is left without a program,
    // so its draws draw nothing instead of running whatever program was current.
    if (!fs || !vertex_shader) return;
    unsigned program = zor_gl.CreateProgram();
    if (!program) return;
    // On a link failure the program is deleted and mprogram stays 0. The compiled fragment shader
    // is still freed by the destructor.
    if (zor_gl_link_program(program, vertex_shader, fs, "texture") != 0) {
        zor_gl.DeleteProgram(program);
        return;
    }
    // Attribute and uniform locations are read once, after linking.
    mprogram = program;
    mposition = zor_gl.GetAttribLocation(program, "position");
    mtexcoord = zor_gl.GetAttribLocation(program, "texcoord");
    mcomatrix = zor_gl.GetUniformLocation(program, "comatrix");
    // Only the uniforms this variant's source declares are looked up; the rest stay -1.
    if (t0) mtexture0 = zor_gl.GetUniformLocation(program, "texture0");
    if (t1) mtexture1 = zor_gl.GetUniformLocation(program, "texture1");
    if (mix) mmixcolor = zor_gl.GetUniformLocation(program, "mixcolor");
    if (alpha) mtexalpha = zor_gl.GetUniformLocation(program, "texalpha");
    // Samplers are tied to units 0 and 1 once, at link time; the draws only bind textures to those
    // units.
    zor_gl_set_sampler(program, mtexture0, 0);
    zor_gl_set_sampler(program, mtexture1, 1);
}

zor_glprogram_texture_internal::~zor_glprogram_texture_internal() {
    if (mprogram) zor_gl.DeleteProgram(mprogram);
    if (mfragment_shader) zor_gl.DeleteShader(mfragment_shader);
    mprogram = mfragment_shader = 0;
}

// The texture must be non-null and have as many GL textures as the variant samples;
// zor_glprogram_texture::draw checks the null case. Blend and program are set before the uniforms,
// which GL applies to the current program.
void zor_glprogram_texture_internal::draw_variant(const zor_matrix4f& m, const zor_blend_func& blend,
                                                  const zor_vertices& v, const zor_vindices& i,
                                                  zor_texture2d* texture, const zor_premultiply_color4f& mix,
                                                  float alpha) {
    // A variant whose build failed has no program and draws nothing.
    if (!mprogram) return;
    zor_gl_apply_blend(blend);
    zor_gl_use_program(mprogram);
    // Each vertex holds its position as 3 floats at byte 0 and its texcoord as 2 floats at byte
    // 12.
    const char* base = reinterpret_cast<const char*>(v.pvertices);
    zor_gl_vertex_attrib(mposition, 3, base);
    zor_gl_vertex_attrib(mtexcoord, 2, base + 12);
    zor_gl_uniform_matrix(mcomatrix, m.data());
    if (muses_texture0) zor_gl_bind_texture(0, texture->get_texture_name(0));
    if (muses_texture1) zor_gl_bind_texture(1, texture->get_texture_name(1));
    // Variants whose sources lack mixcolor or texalpha skip these uniforms, so their locations of
    // -1 are never used.
    if (muses_mixcolor) zor_gl_uniform_color4(mmixcolor, mix.r, mix.g, mix.b, mix.a);
    if (muses_texalpha) zor_gl_uniform_float(mtexalpha, alpha);
    zor_gl_draw_elements(GL_TRIANGLES, i.count, GL_UNSIGNED_SHORT, i.pindices);
}

// The four flags are texture0, texture1, mixcolor and texalpha, matching what each source
// declares.
zor_glprogram_texture_simple0::zor_glprogram_texture_simple0(unsigned vs)
    : zor_glprogram_texture_internal(vs, k_simple0, true, false, false, false) {}
zor_glprogram_texture_simple1::zor_glprogram_texture_simple1(unsigned vs)
    : zor_glprogram_texture_internal(vs, k_simple1, true, true, false, false) {}
zor_glprogram_texture_alpha0::zor_glprogram_texture_alpha0(unsigned vs)
    : zor_glprogram_texture_internal(vs, k_alpha0, true, false, false, true) {}
zor_glprogram_texture_alpha1::zor_glprogram_texture_alpha1(unsigned vs)
    : zor_glprogram_texture_internal(vs, k_alpha1, true, true, false, true) {}
zor_glprogram_texture_setcolor0::zor_glprogram_texture_setcolor0(unsigned vs)
    : zor_glprogram_texture_internal(vs, k_setcolor0, true, false, true, false) {}
zor_glprogram_texture_setcolor1::zor_glprogram_texture_setcolor1(unsigned vs)
    : zor_glprogram_texture_internal(vs, k_setcolor1, false, true, true, false) {}
zor_glprogram_texture_mixcolor0::zor_glprogram_texture_mixcolor0(unsigned vs)
    : zor_glprogram_texture_internal(vs, k_mixcolor0, true, false, true, false) {}
zor_glprogram_texture_mixcolor1::zor_glprogram_texture_mixcolor1(unsigned vs)
    : zor_glprogram_texture_internal(vs, k_mixcolor1, true, true, true, false) {}
zor_glprogram_texture_setcolor_alpha0::zor_glprogram_texture_setcolor_alpha0(unsigned vs)
    : zor_glprogram_texture_internal(vs, k_setcolor_alpha0, true, false, true, true) {}
zor_glprogram_texture_setcolor_alpha1::zor_glprogram_texture_setcolor_alpha1(unsigned vs)
    : zor_glprogram_texture_internal(vs, k_setcolor_alpha1, true, true, true, true) {}
zor_glprogram_texture_mixcolor_alpha0::zor_glprogram_texture_mixcolor_alpha0(unsigned vs)
    : zor_glprogram_texture_internal(vs, k_mixcolor_alpha0, true, false, true, true) {}
zor_glprogram_texture_mixcolor_alpha1::zor_glprogram_texture_mixcolor_alpha1(unsigned vs)
    : zor_glprogram_texture_internal(vs, k_mixcolor_alpha1, true, true, true, true) {}
// The premultiplied variants all read one plane, so texture1 is never bound for them.
zor_glprogram_texture_premultiplied_alpha0::zor_glprogram_texture_premultiplied_alpha0(unsigned vs)
    : zor_glprogram_texture_internal(vs, k_premultiplied_alpha0, true, false, false, true) {}
zor_glprogram_texture_premultiplied_setcolor0::zor_glprogram_texture_premultiplied_setcolor0(unsigned vs)
    : zor_glprogram_texture_internal(vs, k_premultiplied_setcolor0, true, false, true, false) {}
zor_glprogram_texture_premultiplied_mixcolor0::zor_glprogram_texture_premultiplied_mixcolor0(unsigned vs)
    : zor_glprogram_texture_internal(vs, k_premultiplied_mixcolor0, true, false, true, false) {}
zor_glprogram_texture_premultiplied_mixcolor_alpha0::zor_glprogram_texture_premultiplied_mixcolor_alpha0(unsigned vs)
    : zor_glprogram_texture_internal(vs, k_premultiplied_mixcolor_alpha0, true, false, true, true) {}

// ---- clip programs ---------------------------------------------------------

zor_glprogram_texture_clip_base::zor_glprogram_texture_clip_base(const char* fragment_source,
                                                                 bool two_textures)
    : zor_glprogram("glprogram_texture_clip"), mprogram(0), mvertex_shader(0), mfragment_shader(0),
      mposition(-1), mtexcoord(-1), mclmatrix(-1), mcomatrix(-1), mtexture0(-1), mtexture1(-1),
      mtexalpha(-1), mcliprect(-1), mmixcolor(-1), mtwo_textures(two_textures) {
    const unsigned program = build(mvertex_shader, mfragment_shader, k_clip_vertex, fragment_source);
    if (!program) return;
    mprogram = program;
    mposition = zor_gl.GetAttribLocation(program, "position");
    mtexcoord = zor_gl.GetAttribLocation(program, "texcoord");
    mclmatrix = zor_gl.GetUniformLocation(program, "clmatrix");
    mcomatrix = zor_gl.GetUniformLocation(program, "comatrix");
    mtexture0 = zor_gl.GetUniformLocation(program, "texture0");
    if (two_textures) mtexture1 = zor_gl.GetUniformLocation(program, "texture1");
    mmixcolor = zor_gl.GetUniformLocation(program, "mixcolor");
    mtexalpha = zor_gl.GetUniformLocation(program, "texalpha");
    mcliprect = zor_gl.GetUniformLocation(program, "cliprect");
    zor_gl_set_sampler(program, mtexture0, 0);
    zor_gl_set_sampler(program, mtexture1, 1);
}

// Unlike the variants, a clip program owns its vertex shader and deletes both shaders.
zor_glprogram_texture_clip_base::~zor_glprogram_texture_clip_base() {
    if (mprogram) zor_gl.DeleteProgram(mprogram);
    mprogram = 0;
    delete_shader(mvertex_shader);
    delete_shader(mfragment_shader);
}

// cliprect is (x, y, x + width, y + height) in clip coordinates. A width or height of 0 or less
// collapses that far edge onto x or y, so only fragments lying exactly on it survive. For rect
// (10, 20, 30, 40) the kept range is x 10..40 and y 20..60.
void zor_glprogram_texture_clip_base::draw(const zor_matrix4f& clip, const zor_rect& rect,
                                           const zor_matrix4f& m, const zor_blend_func& blend,
                                           const zor_vertices& v, const zor_vindices& i,
                                           zor_texture2d* texture, float alpha,
                                           const zor_premultiply_color4f& mix) {
    if (!mprogram) return;
    // The program is made current before any uniform is set.
    zor_gl_use_program(mprogram);
    zor_gl_apply_blend(blend);
    const char* base = reinterpret_cast<const char*>(v.pvertices);
    zor_gl_vertex_attrib(mposition, 3, base);
    zor_gl_vertex_attrib(mtexcoord, 2, base + 12);
    zor_gl_uniform_matrix(mclmatrix, clip.data());
    zor_gl_uniform4(mcliprect, rect.x, rect.y, rect.width > 0 ? rect.x + rect.width : rect.x,
                    rect.height > 0 ? rect.y + rect.height : rect.y);
    zor_gl_uniform_matrix(mcomatrix, m.data());
    zor_gl_bind_texture(0, texture->get_texture_name(0));
    // Texture unit 1 is bound only for the two-plane program.
    if (mtwo_textures) zor_gl_bind_texture(1, texture->get_texture_name(1));
    zor_gl_uniform_color4(mmixcolor, mix.r, mix.g, mix.b, mix.a);
    zor_gl_uniform_float(mtexalpha, alpha);
    zor_gl_draw_elements(GL_TRIANGLES, i.count, GL_UNSIGNED_SHORT, i.pindices);
}

zor_glprogram_texture1_clip::zor_glprogram_texture1_clip()
    : zor_glprogram_texture_clip_base(k_texture1_clip, false) {}
zor_glprogram_texture2_clip::zor_glprogram_texture2_clip()
    : zor_glprogram_texture_clip_base(k_texture2_clip, true) {}
zor_glprogram_texture_premultiplied_clip::zor_glprogram_texture_premultiplied_clip()
    : zor_glprogram_texture_clip_base(k_premultiplied_clip, false) {}

// ---- the texture program ---------------------------------------------------

zor_glprogram_texture::zor_glprogram_texture() : zor_glprogram_selector_item(""), mvertex_shader(0) {}

zor_glprogram_texture::~zor_glprogram_texture() { final(); }

// Returns true at once when the programs are already built.
bool zor_glprogram_texture::init() {
    if (minitialised) return true;
    // A nonzero result means the shared vertex shader failed, and no variant is made.
    if (compile_shader(mvertex_shader, 0, k_vertex) != 0) return false;
    // Every variant links against the same vertex shader name.
    simple0 = new zor_glprogram_texture_simple0(mvertex_shader);
    simple1 = new zor_glprogram_texture_simple1(mvertex_shader);
    alpha0 = new zor_glprogram_texture_alpha0(mvertex_shader);
    alpha1 = new zor_glprogram_texture_alpha1(mvertex_shader);
    setcolor0 = new zor_glprogram_texture_setcolor0(mvertex_shader);
    setcolor1 = new zor_glprogram_texture_setcolor1(mvertex_shader);
    mixcolor0 = new zor_glprogram_texture_mixcolor0(mvertex_shader);
    mixcolor1 = new zor_glprogram_texture_mixcolor1(mvertex_shader);
    setcolor_alpha0 = new zor_glprogram_texture_setcolor_alpha0(mvertex_shader);
    setcolor_alpha1 = new zor_glprogram_texture_setcolor_alpha1(mvertex_shader);
    mixcolor_alpha0 = new zor_glprogram_texture_mixcolor_alpha0(mvertex_shader);
    mixcolor_alpha1 = new zor_glprogram_texture_mixcolor_alpha1(mvertex_shader);
    premultiplied_alpha0 = new zor_glprogram_texture_premultiplied_alpha0(mvertex_shader);
    premultiplied_setcolor0 = new zor_glprogram_texture_premultiplied_setcolor0(mvertex_shader);
    premultiplied_mixcolor0 = new zor_glprogram_texture_premultiplied_mixcolor0(mvertex_shader);
    premultiplied_mixcolor_alpha0 = new zor_glprogram_texture_premultiplied_mixcolor_alpha0(mvertex_shader);
    // The clip programs build their own vertex shader and need none from here.
    texture1_clip = new zor_glprogram_texture1_clip();
    texture2_clip = new zor_glprogram_texture2_clip();
    premultiplied_clip = new zor_glprogram_texture_premultiplied_clip();
    // Every variant and both clip programs must have built (each failure was
    // reported as it happened); otherwise nothing is kept.
    bool built = texture1_clip->program() != 0 && texture2_clip->program() != 0 && premultiplied_clip->program() != 0;
    // All sixteen variant slots are checked as well. A single failed program makes final delete
    // everything, so a later init starts again from scratch.
    for (zor_glprogram_texture_internal** slot : variant_slots()) built = built && (*slot)->program() != 0;
    if (!built) {
        final();
        return false;
    }
    minitialised = 1;
    return true;
}

// Returns the members' addresses, so final can delete and null each slot and init can test every
// variant in one loop; the three clip programs are handled separately.
std::array<zor_glprogram_texture_internal**, 16> zor_glprogram_texture::variant_slots() {
    return {&simple0,         &simple1,         &alpha0,          &alpha1,
            &setcolor0,       &setcolor1,       &mixcolor0,       &mixcolor1,
            &setcolor_alpha0, &setcolor_alpha1, &mixcolor_alpha0, &mixcolor_alpha1,
            &premultiplied_alpha0, &premultiplied_setcolor0, &premultiplied_mixcolor0,
            &premultiplied_mixcolor_alpha0};
}

// Variants are deleted before the vertex shader they link. final also runs after a failed init,
// which leaves every program constructed.
void zor_glprogram_texture::final() {
    for (auto* slot : variant_slots()) {
        delete *slot;
        *slot = nullptr;
    }
    delete texture1_clip;
    texture1_clip = nullptr;
    delete texture2_clip;
    texture2_clip = nullptr;
    delete premultiplied_clip;
    premultiplied_clip = nullptr;
    delete_shader(mvertex_shader);
    minitialised = 0;
}

zor_glprogram_texture_internal* zor_glprogram_texture::choose(int n, const zor_premultiply_color4f& mix,
                                                              float alpha, bool premultiplied) const {
    if (n != 1 && n != 2) return nullptr;
    const float w = mix.a;
    const bool full = alpha >= 1.0f;
    const bool two = n == 2;
    // Premultiplied texels are handled here only with one plane; a two-plane texture falls through
    // to the straight programs even when premultiplied is true.
    if (premultiplied && !two) {
        // With no tint weight and a fade below 1, premultiplied_mixcolor_alpha0 serves, because at
        // weight 0 its formula reduces to the tint colour times the faded alpha.
        if (w < k_epsilon && w > -k_epsilon) return full ? premultiplied_setcolor0 : premultiplied_mixcolor_alpha0;
        // With weight 1 and a full fade the texel is left as it is, so the plain simple0 serves
        // for premultiplied texels too.
        if (w - 1.0f < k_epsilon && w - 1.0f > -k_epsilon) return full ? simple0 : premultiplied_alpha0;
        return full ? premultiplied_mixcolor0 : premultiplied_mixcolor_alpha0;
    }
    if (w < k_epsilon && w > -k_epsilon) {
        if (full) return two ? setcolor1 : setcolor0;
        return two ? setcolor_alpha1 : setcolor_alpha0;
    }
    if (w - 1.0f < k_epsilon && w - 1.0f > -k_epsilon) {
        if (full) return two ? simple1 : simple0;
        return two ? alpha1 : alpha0;
    }
    if (full) return two ? mixcolor1 : mixcolor0;
    return two ? mixcolor_alpha1 : mixcolor_alpha0;
}

// Does nothing on a null texture, on empty vertices or indices, or when choose finds no variant.
void zor_glprogram_texture::draw(const zor_matrix4f& m, const zor_blend_func& blend, const zor_vertices& v,
                                 const zor_vindices& i, zor_texture2d* texture,
                                 const zor_premultiply_color4f& mix, float alpha) {
    if (!texture || v.empty() || i.empty()) return;
    // When the texture draws premultiplied under this blend, the blend is swapped for its
    // premultiplied form, so the already weighted source colour counts once.
    const bool premultiplied = texture->draws_premultiplied(blend);
    zor_glprogram_texture_internal* variant = choose(texture->get_texture_count(), mix, alpha, premultiplied);
    if (!variant) return;
    variant->draw(m, premultiplied ? blend.premultiplied() : blend, v, i, texture, mix, alpha);
    zor_gl_read_error();
}

// Chooses by planes first: a two-plane texture uses texture2_clip whatever premultiplied says.
// Otherwise it uses premultiplied_clip or texture1_clip, with the blend swapped as in draw.
void zor_glprogram_texture::draw_clip(const zor_matrix4f& clip, const zor_rect& rect, const zor_matrix4f& m,
                                      const zor_blend_func& blend, const zor_vertices& v,
                                      const zor_vindices& i, zor_texture2d* texture, float alpha,
                                      const zor_premultiply_color4f& mix) {
    if (!texture || v.empty() || i.empty()) return;
    const bool premultiplied = texture->draws_premultiplied(blend);
    zor_glprogram_texture_clip_base* program =
        // Two GL textures (colour and alpha planes), not the format id: a
        // colour-plus-alpha file decoded on the CPU has one.
        texture->get_texture_count() == 2 ? static_cast<zor_glprogram_texture_clip_base*>(texture2_clip)
        : premultiplied                   ? static_cast<zor_glprogram_texture_clip_base*>(premultiplied_clip)
                                          : static_cast<zor_glprogram_texture_clip_base*>(texture1_clip);
    // The pointers are null until init has built the clip programs, and again after final.
    if (!program) return;
    program->draw(clip, rect, m, premultiplied ? blend.premultiplied() : blend, v, i, texture, alpha, mix);
}
