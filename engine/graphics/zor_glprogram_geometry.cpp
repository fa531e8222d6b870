#include "engine/graphics/zor_glprogram_geometry.h"

#include <mutex>
#include <vector>

#include "engine/core/zor_math.h"
#include "engine/graphics/zor_blend.h"
#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_render_types.h"
#include "engine/graphics/zor_stream_vertex.h"
#include "engine/graphics/zor_texture2d.h"

namespace {

// The vertex shaders write gl_PointSize: ES 2.0 leaves the size of a point
// undefined unless the shader sets it.
const char* const k_geometry_vertex =
    "precision highp float;\nattribute vec4 position;\nuniform mat4 comatrix;\n\nvoid main(void)\n{\n"
    "   gl_Position = comatrix * position;\n   gl_PointSize = 1.0;\n}";
const char* const k_geometry_fragment =
    ZOR_GL_FRAGMENT_HEAD "uniform vec4 forecolor;\n\nvoid main(void)\n{\n\tgl_FragColor = forecolor;\n}\n";
const char* const k_geometry_clip_vertex =
    "precision highp float;\nattribute vec4 position;\nuniform mat4 comatrix;\nuniform mat4 clmatrix;\n"
    "varying vec4 _clcoord;\n\nvoid main(void)\n{\n   _clcoord = clmatrix * position;\n   gl_Position = "
    "comatrix * position;\n   gl_PointSize = 1.0;\n}";
const char* const k_geometry_clip_fragment =
    ZOR_GL_FRAGMENT_HEAD "uniform vec4 forecolor;\nuniform vec4 cliprect;\nvarying vec4 _clcoord;\n\nvoid "
    "main(void)\n{\n   if((_clcoord.x < cliprect.x) || (_clcoord.x > cliprect.z) || (_clcoord.y < "
    "cliprect.y) || (_clcoord.y > cliprect.w))\n       discard;\n\tgl_FragColor = forecolor;\n}\n";
// The vertex colours (premultiplied) are faded by the draw's alpha, here in
// full precision as the merged draws' vertex shader does.
const char* const k_particle_vertex =
    "precision highp float;attribute vec4    \tposition;attribute vec2     texcoord;attribute vec4     "
    "mixcolor;uniform mat4       comatrix;uniform float texalpha;varying vec2  \t\t_texcoord;varying vec4       "
    "_color; void main(void){   gl_Position = comatrix * position;   _texcoord = texcoord;   "
    "_color=mixcolor * texalpha;}";
// The merged draws' particle formula (zor_glprogram_batch.cpp), in the
// same precision.
// The fragment is premultiplied as the vertex colours are: a texel of
// straight colour is weighted by its alpha first (`straight` 1).
const char* const k_particle_fragment =
    ZOR_GL_FRAGMENT_HEAD "uniform sampler2D\ttexture0;uniform float straight;varying vec2\t\t"
    "_texcoord;varying vec4       _color;void main(void){\tvec4 t = texture2D(texture0, _texcoord);\t"
    "t.rgb *= mix(1.0, t.a, straight);\tgl_FragColor = t * _color;}";

}  // namespace

zor_glprogram_geometry_base::zor_glprogram_geometry_base(const char* vs, const char* fs, bool clip)
    : zor_glprogram_selector_item("geometry"), mvertex_source(vs), mfragment_source(fs), mclip(clip),
      mprogram(0), mvertex_shader(0), mfragment_shader(0), mposition(-1), mcomatrix(-1), mforecolor(-1),
      mclmatrix(-1), mcliprect(-1) {}

zor_glprogram_geometry_base::~zor_glprogram_geometry_base() { final(); }

bool zor_glprogram_geometry_base::init() {
    if (minitialised) return true;
    const unsigned program = build(mvertex_shader, mfragment_shader, mvertex_source, mfragment_source);
    if (!program) return false;
    mprogram = program;
    mposition = zor_gl.GetAttribLocation(program, "position");
    mcomatrix = zor_gl.GetUniformLocation(program, "comatrix");
    mforecolor = zor_gl.GetUniformLocation(program, "forecolor");
    if (mclip) {
        mcliprect = zor_gl.GetUniformLocation(program, "cliprect");
        mclmatrix = zor_gl.GetUniformLocation(program, "clmatrix");
    }
    minitialised = 1;
    return true;
}

void zor_glprogram_geometry_base::final() {
    if (!minitialised) return;
    delete_shader(mvertex_shader);
    delete_shader(mfragment_shader);
    if (mprogram) zor_gl.DeleteProgram(mprogram);
    mprogram = 0;
    mposition = mcomatrix = mforecolor = mclmatrix = mcliprect = -1;
    minitialised = 0;
}

void zor_glprogram_geometry_base::draw_mode(unsigned mode, const zor_matrix4f* clip, const zor_rect* rect,
                                            const zor_matrix4f& m, const zor_blend_func& blend,
                                            const zor_vertices& v, const zor_vindices& i,
                                            const zor_color4f& color) {
    if (!mprogram || v.empty() || i.empty()) return;
    zor_gl_apply_blend(blend);
    zor_gl_use_program(mprogram);
    zor_gl_vertex_attrib(mposition, 2, v.pvertices);
    zor_gl_uniform_matrix(mcomatrix, m.data());
    zor_gl_uniform_color4(mforecolor, color.r, color.g, color.b, color.a);
    if (clip && rect) {
        zor_gl_uniform_matrix(mclmatrix, clip->data());
        zor_gl_uniform4(mcliprect, rect->x, rect->y, rect->width > 0 ? rect->x + rect->width : rect->x,
                        rect->height > 0 ? rect->y + rect->height : rect->y);
    }
    zor_gl_draw_elements(mode, i.count, GL_UNSIGNED_SHORT, i.pindices);
}

zor_glprogram_geometry::zor_glprogram_geometry()
    : zor_glprogram_geometry_base(k_geometry_vertex, k_geometry_fragment, false) {}

zor_glprogram_geometry_clip::zor_glprogram_geometry_clip()
    : zor_glprogram_geometry_base(k_geometry_clip_vertex, k_geometry_clip_fragment, true) {}

// ---- particles -------------------------------------------------------------

zor_blend_func zor_particle_blend(const zor_blend_func& blend) { return blend.premultiplied(); }

bool zor_particle_straight(const zor_texture2d* texture) { return !texture->is_premultiplied(); }

namespace {
// The one particle program, made on first use; release_instance (with the
// program selector) leaves this as new.
struct particle_state {
    std::mutex mutex;
    zor_glprogram_particle* program = nullptr;
};
particle_state g_particle;
}  // namespace

zor_glprogram_particle* zor_glprogram_particle::instance() {
    std::lock_guard<std::mutex> lock(g_particle.mutex);
    if (!g_particle.program) g_particle.program = new zor_glprogram_particle();
    return g_particle.program->init() ? g_particle.program : nullptr;
}

void zor_glprogram_particle::release_instance() {
    std::lock_guard<std::mutex> lock(g_particle.mutex);
    delete g_particle.program;
    g_particle.program = nullptr;
}

zor_glprogram_particle::zor_glprogram_particle()
    : zor_glprogram_selector_item(""), mvertex_shader(0), mfragment_shader(0), mprogram(0), mposition(-1),
      mtexcoord(-1), mcomatrix(-1), mtexture0(-1), mmixcolor(-1), mtexalpha(-1), mstraight(-1) {}

zor_glprogram_particle::~zor_glprogram_particle() { final(); }

bool zor_glprogram_particle::init() {
    if (minitialised) return true;
    const unsigned program = build(mvertex_shader, mfragment_shader, k_particle_vertex, k_particle_fragment);
    if (!program) return false;
    mprogram = program;
    mposition = zor_gl.GetAttribLocation(program, "position");
    mtexcoord = zor_gl.GetAttribLocation(program, "texcoord");
    mcomatrix = zor_gl.GetUniformLocation(program, "comatrix");
    mtexture0 = zor_gl.GetUniformLocation(program, "texture0");
    mmixcolor = zor_gl.GetAttribLocation(program, "mixcolor");
    mtexalpha = zor_gl.GetUniformLocation(program, "texalpha");
    mstraight = zor_gl.GetUniformLocation(program, "straight");
    zor_gl_set_sampler(program, mtexture0, 0);
    minitialised = 1;
    return true;
}

void zor_glprogram_particle::final() {
    if (!minitialised) return;
    delete_shader(mvertex_shader);
    delete_shader(mfragment_shader);
    if (mprogram) zor_gl.DeleteProgram(mprogram);
    mprogram = 0;
    mposition = mtexcoord = mcomatrix = mtexture0 = mmixcolor = mtexalpha = mstraight = -1;
    minitialised = 0;
}

void zor_glprogram_particle::use() {
    if (mprogram) zor_gl_use_program(mprogram);
}

bool zor_glprogram_particle::divided_by_w(const zor_matrix4f& m, const zor_vertices& v) {
    if (v.count % 4 != 0) return false;
    const float* a = m.data();
    const zor_vertex* in = v.pvertices;
    for (int32_t k = 0; k < v.count; ++k) {
        const float w = zor_stream_w(a, in[k].x, in[k].y, in[k].z);
        if (!(w != 0.0f) || (k % 4 != 0 && w != zor_stream_w(a, in[k - 1].x, in[k - 1].y, in[k - 1].z))) return false;
    }
    mdivided.assign(in, in + v.count);
    for (zor_vertex& c : mdivided) zor_stream_position(a, c.x, c.y, c.z, zor_stream_w(a, c.x, c.y, c.z), c.x, c.y, c.z);
    return true;
}

void zor_glprogram_particle::draw(const zor_matrix4f& m, const zor_blend_func& blend, const zor_vertices& v,
                                  const zor_vindices& i, zor_texture2d* texture, float alpha) {
    if (!mprogram || !texture || v.empty() || i.empty()) return;
    zor_gl_use_program(mprogram);
    // The fragment is premultiplied (zor_particle_blend): its colour counts once.
    zor_gl_apply_blend(zor_particle_blend(blend));
    zor_gl_uniform_float(mstraight, zor_particle_straight(texture) ? 1.0f : 0.0f);
    // The particles show at the alpha they are drawn with (their emitter's
    // parent's and their container's).
    zor_gl_uniform_float(mtexalpha, alpha >= 1.0f ? 1.0f : alpha);
    zor_gl_bind_texture(0, texture->get_texture_name(0));
    // Where each quad has one w (a flat view, the usual case), its corners
    // are divided by it here, as the frame's vertex stream divides them: GL
    // then interpolates the colours of a w = 1 quad without the perspective
    // division's rounding, and these quads give the pixels of the same quads
    // merged. Quads whose corners differ in w keep the division in GL.
    const zor_vertex* corners = divided_by_w(m, v) ? mdivided.data() : v.pvertices;
    zor_gl_uniform_matrix(mcomatrix, corners == v.pvertices ? m.data() : zor_matrix4f_identity.data());
    const char* base = reinterpret_cast<const char*>(corners);
    zor_gl_vertex_attrib(mposition, 3, base);
    zor_gl_vertex_attrib(mtexcoord, 2, base + 12);
    zor_gl_vertex_attrib(mmixcolor, 4, base + 20);
    zor_gl_draw_elements(GL_TRIANGLES, i.count, GL_UNSIGNED_SHORT, i.pindices);
    zor_gl_read_error();
}
