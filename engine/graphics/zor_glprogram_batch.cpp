/*
 * Builds and runs the GL programs that draw merged runs of commands, whose vertices are already
 * transformed and carry their colour, mix and alpha per vertex. init builds seven programs all
 * together or none, and every draw method returns at once until it has succeeded. draw_fill and
 * draw_texture read zor_batch_vertex arrays under a view matrix. The quad-stream path shares
 * shared index lists: upload_streams copies a frame's two streams into the next set of buffer
 * objects, the draw_*_quads methods read ranges of quads from those buffers or from client memory,
 * and end_streams returns to client arrays. draw_occluders writes only depth, with a program of
 * its own built lazily.
 */
#include "engine/graphics/zor_glprogram_batch.h"

#include <algorithm>

#include <cstddef>
#include <vector>

#include "engine/core/zor_math.h"
#include "engine/graphics/zor_blend.h"
#include "engine/graphics/zor_gl.h"

namespace {

// Fill vertex stage: the position goes through comatrix and the per-vertex colour passes through
// unchanged. The point size is fixed at 1.
const char* const k_fill_vertex =
    "precision highp float;\nattribute vec4 position;\nattribute vec4 color;\nuniform mat4 comatrix;\n"
    "varying vec4 _color;\nvoid main(void)\n{\n   gl_Position = comatrix * position;\n   _color = color;\n"
    "   gl_PointSize = 1.0;\n}";
// Writes the interpolated vertex colour as it is, with no texture.
const char* const k_fill_fragment =
    ZOR_GL_FRAGMENT_HEAD "varying vec4 _color;\nvoid main(void)\n{\n\tgl_FragColor = _color;\n}\n";
// Shared by the one-texture, two-texture and premultiplied programs; it passes the texcoord, the
// mix colour and the per-vertex alpha on to the fragment.
const char* const k_texture_vertex =
    "precision highp float;\nattribute vec4 position;\nattribute vec2 texcoord;\nattribute vec4 color;\n"
    "attribute float alpha;\nuniform mat4 comatrix;\nvarying vec2 _texcoord;\nvarying vec4 _mix;\n"
    "varying float _alpha;\nvoid main(void)\n{\n   gl_Position = comatrix * position;\n   _texcoord = texcoord;\n"
    "   _mix = color;\n   _alpha = alpha;\n}";
// Texel colour is scaled by the mix alpha, then the mix colour is added, and the texel alpha is
// faded by the vertex alpha. With mix (0,0,0,1) and alpha 1 the texel comes out unchanged; with
// mix alpha 0 the colour is the mix colour alone.
const char* const k_texture1_fragment =
    ZOR_GL_FRAGMENT_HEAD "uniform sampler2D texture0;\nvarying vec2 _texcoord;\nvarying vec4 _mix;\n"
    "varying float _alpha;\nvoid main(void)\n{\n\tgl_FragColor = texture2D(texture0, _texcoord.st);\n"
    "\tgl_FragColor.a *= _alpha;\n\tgl_FragColor.rgb = gl_FragColor.rgb * _mix.a + _mix.rgb;\n}\n";
// The same formula for premultiplied texels (one texture), whose blend
// counts the source colour once: the alpha weights colour and alpha alike,
// and the mix colour is weighted by the texel's alpha as its own colour is.
const char* const k_premultiplied_fragment =
    ZOR_GL_FRAGMENT_HEAD "uniform sampler2D texture0;\nvarying vec2 _texcoord;\nvarying vec4 _mix;\n"
    "varying float _alpha;\nvoid main(void)\n{\n\tgl_FragColor = texture2D(texture0, _texcoord.st) * _alpha;\n"
    "\tgl_FragColor.rgb = gl_FragColor.rgb * _mix.a + _mix.rgb * gl_FragColor.a;\n}\n";
// Quads drawn as their texture is (no tint, alpha 1), the most common by
// far: the general formula gives the same pixels, but a software rasteriser
// pays for every varying it interpolates and every operation per pixel.
const char* const k_plain_vertex =
    "precision highp float;\nattribute vec4 position;\nattribute vec2 texcoord;\nuniform mat4 comatrix;\n"
    "varying vec2 _texcoord;\nvoid main(void)\n{\n   gl_Position = comatrix * position;\n   _texcoord = texcoord;\n}";
// Samples only; it gives the same result as k_texture1_fragment does for mix (0,0,0,1) and alpha
// 1.
const char* const k_plain_fragment =
    ZOR_GL_FRAGMENT_HEAD "uniform sampler2D texture0;\nvarying vec2 _texcoord;\nvoid main(void)\n{\n"
    "\tgl_FragColor = texture2D(texture0, _texcoord);\n}\n";
// Colour comes from texture0, but alpha comes from texture1's red channel times the vertex alpha;
// the colour then gets the same mix formula as one texture.
const char* const k_texture2_fragment =
    ZOR_GL_FRAGMENT_HEAD "uniform sampler2D texture0;\nuniform sampler2D texture1;\nvarying vec2 _texcoord;\n"
    "varying vec4 _mix;\nvarying float _alpha;\nvoid main(void)\n{\n\tgl_FragColor = texture2D(texture0, "
    "_texcoord.st);\n\tgl_FragColor.a = texture2D(texture1, _texcoord.st).r * _alpha;\n\tgl_FragColor.rgb = "
    "gl_FragColor.rgb * _mix.a + _mix.rgb;\n}\n";

// The particles' formula: the texture times each vertex's colour, faded by
// the draw's alpha (in the vertex, in full precision), as the particle
// program's own (zor_glprogram_geometry.cpp). Both get quads of
// w = 1 (divided on the CPU), so a colour is interpolated without rounding
// and a value halfway between two 8-bit steps lands on the same step in a
// single draw and a merged one.
const char* const k_modulate_vertex =
    "precision highp float;\nattribute vec4 position;\nattribute vec2 texcoord;\nattribute vec4 color;\n"
    "attribute float alpha;\nuniform mat4 comatrix;\nvarying vec2 _texcoord;\nvarying vec4 _mix;\n"
    "void main(void)\n{\n   gl_Position = comatrix * position;\n   _texcoord = texcoord;\n"
    "   _mix = color * alpha;\n}";
// The vertex colours are premultiplied, and so is the fragment: a texel of
// straight colour is weighted by its alpha first; premultiplied texels (the
// image decoder's, as most sparks are) are taken as they are, by a program
// of their own, so no fragment pays for the weighting it does not need.
const char* const k_modulate_fragment =
    ZOR_GL_FRAGMENT_HEAD "uniform sampler2D texture0;\nvarying vec2 _texcoord;\n"
    "varying vec4 _mix;\nvoid main(void)\n{\n\tvec4 t = texture2D(texture0, _texcoord.st);\n"
    "\tt.rgb *= t.a;\n\tgl_FragColor = t * _mix;\n}\n";
// For texels that are already premultiplied, so they are multiplied by the premultiplied mix
// directly, without the t.rgb *= t.a step.
const char* const k_modulate_premultiplied_fragment =
    ZOR_GL_FRAGMENT_HEAD "uniform sampler2D texture0;\nvarying vec2 _texcoord;\n"
    "varying vec4 _mix;\nvoid main(void)\n{\n\tgl_FragColor = texture2D(texture0, _texcoord.st) * _mix;\n}\n";

// The index lists of max_stream_quads quads in the two orders, made once.
struct quad_indices {
    // Each list holds 6 indices per quad for max_stream_quads quads. The largest value is
    // 16383*4+3 = 65535, which still fits unsigned short.
    std::vector<unsigned short> fan, texture;
    // Quad q uses vertices 4q to 4q+3. For example, quad 2 gives fan 8,9,10,8,10,11 and textured
    // 8,11,10,10,9,8.
    quad_indices() {
        const unsigned short fan_order[6] = {0, 1, 2, 0, 2, 3}, texture_order[6] = {0, 3, 2, 2, 1, 0};
        const size_t n = size_t(zor_glprogram_batch::max_stream_quads);
        fan.resize(n * 6);
        texture.resize(n * 6);
        for (size_t q = 0; q < n; ++q) {
            for (size_t k = 0; k < 6; ++k) {
                fan[q * 6 + k] = static_cast<unsigned short>(q * 4 + fan_order[k]);
                texture[q * 6 + k] = static_cast<unsigned short>(q * 4 + texture_order[k]);
            }
        }
    }
};

// Built once, on the first call, as a function-local static. Both the client-memory draws and
// make_buffers' index buffer read these lists.
const quad_indices& stream_indices() {
    static const quad_indices indices;
    return indices;
}

}  // namespace

zor_glprogram_batch::zor_glprogram_batch() : zor_glprogram_selector_item("batch") {}

// Frees the GL objects through final, so the context they belong to has to still be current when
// this runs.
zor_glprogram_batch::~zor_glprogram_batch() { final(); }

// Compiles and links through build(); on failure it returns false with only name left at 0. A
// location is -1 when the program lacks that input (the fill program has no texcoord, for
// example). Samplers texture0 and texture1 are tied to units 0 and 1 once, here, so the draws only
// need to bind textures to those units.
bool zor_glprogram_batch::build_one(program& p, const char* vs, const char* fs) {
    p.name = build(p.vertex_shader, p.fragment_shader, vs, fs);
    if (!p.name) return false;
    p.position = zor_gl.GetAttribLocation(p.name, "position");
    p.texcoord = zor_gl.GetAttribLocation(p.name, "texcoord");
    p.color = zor_gl.GetAttribLocation(p.name, "color");
    p.alpha = zor_gl.GetAttribLocation(p.name, "alpha");
    p.comatrix = zor_gl.GetUniformLocation(p.name, "comatrix");
    zor_gl_set_sampler(p.name, zor_gl.GetUniformLocation(p.name, "texture0"), 0);
    zor_gl_set_sampler(p.name, zor_gl.GetUniformLocation(p.name, "texture1"), 1);
    return true;
}

// Resets p to a default program, so a later build_one or drop starts from zero names.
void zor_glprogram_batch::drop(program& p) {
    delete_shader(p.vertex_shader);
    delete_shader(p.fragment_shader);
    if (p.name) zor_gl.DeleteProgram(p.name);
    p = program();
}

// Returns at once when already built. The && chain stops at the first program that fails, leaving
// the rest unbuilt.
bool zor_glprogram_batch::init() {
    if (minitialised) return true;
    const bool ok = build_one(mfill, k_fill_vertex, k_fill_fragment) &&
                    build_one(mtexture1, k_texture_vertex, k_texture1_fragment) &&
                    build_one(mtexture2, k_texture_vertex, k_texture2_fragment) &&
                    build_one(mtexture_plain, k_plain_vertex, k_plain_fragment) &&
                    build_one(mmodulate, k_modulate_vertex, k_modulate_fragment) &&
                    build_one(mmodulate_premultiplied, k_modulate_vertex, k_modulate_premultiplied_fragment) &&
                    build_one(mpremultiplied, k_texture_vertex, k_premultiplied_fragment);
    // Partial success is undone so that minitialised never stands for a half-built set. Dropping
    // programs that were never built only resets them to defaults.
    if (!ok) {
        drop(mpremultiplied);
        drop(mfill);
        drop(mtexture1);
        drop(mtexture2);
        drop(mtexture_plain);
        drop(mmodulate);
        drop(mmodulate_premultiplied);
        return false;
    }
    minitialised = 1;
    return true;
}

// The shaders use the position as given, with no matrix, because the corners are already through
// the view.
bool zor_glprogram_batch::draw_occluders(const float* corners, int quads) {
    static const char* const vertex = "attribute vec4 position;\nvoid main(void)\n{\n   gl_Position = position;\n}";
    static const char* const fragment = "precision lowp float;\nvoid main(void)\n{\n\tgl_FragColor = vec4(0.0);\n}\n";
    // Runs only after init, which keeps this out of a context whose other programs are missing.
    if (!minitialised || !corners || quads <= 0) return false;
    // Built only on the first call. If building fails, mocclude stays at 0 and the next call tries
    // again.
    if (!mocclude.name && !build_one(mocclude, vertex, fragment)) return false;
    // Colour writes stay off only for these draws and are switched back on at the end, so this
    // call leaves the colour mask as it found it.
    zor_gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    zor_gl_apply_blend(zor_blend_func());
    zor_gl_use_program(mocclude.name);
    // Unbinding both buffers makes the attribute pointer and the fan indices client memory.
    zor_gl_bind_buffers(0, 0);
    const unsigned short* fan = stream_indices().fan.data();
    // Draws in chunks so 16-bit indices can cover any count. For example, 20000 quads are drawn as
    // 16384, then 3616 starting at corners + 16384*12 floats (4 corners of 3 floats each).
    for (int done = 0; done < quads; done += max_stream_quads) {
        const int n = std::min(max_stream_quads, quads - done);
        zor_gl_vertex_attrib_stride(mocclude.position, 3, corners + size_t(done) * 12, 3 * sizeof(float));
        // Not one of the frame's draws: the calls are counted for what the
        // commands draw.
        zor_gl.DrawElements(GL_TRIANGLES, n * 6, GL_UNSIGNED_SHORT, fan);
    }
    zor_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    return true;
}

// The occlusion program and the buffers are freed even when init never succeeded, since both can
// exist without it.
void zor_glprogram_batch::final() {
    drop_buffers();
    drop(mocclude);
    if (!minitialised) return;
    drop(mfill);
    drop(mtexture1);
    drop(mtexture_plain);
    drop(mtexture2);
    drop(mmodulate);
    drop(mmodulate_premultiplied);
    drop(mpremultiplied);
    minitialised = 0;
}

// The byte offsets follow zor_batch_vertex: x..w take 0 to 15, u and v 16 to 23, r..a 24 to 39,
// and alpha 40; the stride is the whole struct, pad included.
void zor_glprogram_batch::bind(const program& p, const zor_batch_vertex* vertices) {
    const char* base = reinterpret_cast<const char*>(vertices);
    zor_gl_use_program(p.name);
    zor_gl_vertex_attrib_stride(p.position, 4, base, sizeof(zor_batch_vertex));
    zor_gl_vertex_attrib_stride(p.texcoord, 2, base + 16, sizeof(zor_batch_vertex));
    zor_gl_vertex_attrib_stride(p.color, 4, base + 24, sizeof(zor_batch_vertex));
    zor_gl_vertex_attrib_stride(p.alpha, 1, base + 40, sizeof(zor_batch_vertex));
}

void zor_glprogram_batch::draw_fill(const zor_matrix4f& view, const zor_blend_func& blend,
                                    const zor_batch_vertex* vertices, const unsigned short* indices,
                                    int index_count) {
    // Does nothing until init has succeeded and when there are no indices to draw.
    if (!minitialised || index_count <= 0) return;
    zor_gl_apply_blend(blend);
    bind(mfill, vertices);
    zor_gl_uniform_matrix(mfill.comatrix, view.data());
    zor_gl_draw_elements(GL_TRIANGLES, index_count, GL_UNSIGNED_SHORT, indices);
}

void zor_glprogram_batch::draw_texture(const zor_matrix4f& view, const zor_blend_func& blend, unsigned texture0,
                                       unsigned texture1, int texture_count, const zor_batch_vertex* vertices,
                                       const unsigned short* indices, int index_count, bool plain,
                                       bool premultiplied) {
    if (!minitialised || index_count <= 0) return;
    // Picks one program from the flags, which texture_program ranks.
    const program& p = texture_program(texture_count, plain, premultiplied);
    zor_gl_apply_blend(blend);
    bind(p, vertices);
    zor_gl_uniform_matrix(p.comatrix, view.data());
    zor_gl_bind_texture(0, texture0);
    // Unit 1 is bound only for two textures; the other programs never sample it.
    if (texture_count == 2) zor_gl_bind_texture(1, texture1);
    zor_gl_draw_elements(GL_TRIANGLES, index_count, GL_UNSIGNED_SHORT, indices);
}

// Makes the index buffer and 2*stream_sets stream buffers in one call, only once. If GL returns
// any zero name, all of them are deleted and false is returned, so the buffers exist all together
// or not at all.
bool zor_glprogram_batch::make_buffers() {
    if (mindex_buffer) return true;
    unsigned names[1 + 2 * stream_sets] = {};
    zor_gl.GenBuffers(1 + 2 * stream_sets, names);
    for (unsigned n : names)
        if (!n) {
            zor_gl.DeleteBuffers(1 + 2 * stream_sets, names);
            return false;
        }
    const quad_indices& q = stream_indices();
    zor_gl_bind_buffers(0, names[0]);
    // Size in bytes of one order's list, 16384*6*2 = 196608. The fan order fills the first half
    // and the textured order the second, which is the offset draw_quads draws from.
    const size_t half = q.fan.size() * sizeof(unsigned short);
    zor_gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(2 * half), nullptr, GL_STATIC_DRAW);
    zor_gl.BufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, GLsizeiptr(half), q.fan.data());
    zor_gl.BufferSubData(GL_ELEMENT_ARRAY_BUFFER, GLintptr(half), GLsizeiptr(half), q.texture.data());
    zor_gl_bind_buffers(0, 0);
    mindex_buffer = names[0];
    for (int i = 0; i < stream_sets; ++i) {
        // Stream buffers start with no storage (capacity 0), so the first fill_buffer on each one
        // allocates it.
        mfill_buffers[i] = stream_buffer{names[1 + i], 0};
        mtexture_buffers[i] = stream_buffer{names[1 + stream_sets + i], 0};
    }
    return true;
}

void zor_glprogram_batch::drop_buffers() {
    // Stream draws go back to client memory, and the resident quads are released, before their
    // buffers' names go away.
    mfill_buffered = mtexture_buffered = false;
    mresident.release();
    if (!mindex_buffer) return;
    unsigned names[1 + 2 * stream_sets] = {mindex_buffer};
    for (int i = 0; i < stream_sets; ++i) {
        names[1 + i] = mfill_buffers[i].name;
        names[1 + stream_sets + i] = mtexture_buffers[i].name;
        mfill_buffers[i] = mtexture_buffers[i] = stream_buffer();
    }
    // Unbound first, so nothing stays bound to names about to be deleted.
    zor_gl_bind_buffers(0, 0);
    zor_gl.DeleteBuffers(1 + 2 * stream_sets, names);
    mindex_buffer = 0;
}

// Writes to the start of b. The index buffer is bound along with it, because the buffered draws
// take their indices from it.
bool zor_glprogram_batch::fill_buffer(stream_buffer& b, const void* data, size_t bytes) {
    if (bytes == 0) return true;
    zor_gl_bind_buffers(b.name, mindex_buffer);
    // Storage is replaced only when the data does not fit. For example, 800000 bytes against a
    // capacity of 720000 allocates 800000 + 100000 = 900000 bytes, and a frame of 850000 bytes
    // after that is written in place.
    if (bytes > b.capacity) {
        // Some room for growth, so a slowly growing scene does not
        // reallocate every frame, but not much: a set is as large as the
        // frame's stream.
        const size_t capacity = bytes + bytes / 8;
        // Errors left by earlier calls are not this allocation's.
        for (int i = 0; i < 8 && zor_gl.GetError() != GL_NO_ERROR; ++i) {
        }
        zor_gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(capacity), nullptr, GL_STREAM_DRAW);
        // After a failed allocation the capacity is set to 0, so the next frame tries to allocate
        // again instead of writing into storage that may not be there.
        if (zor_gl.GetError() != GL_NO_ERROR) {
            b.capacity = 0;
            return false;
        }
        b.capacity = capacity;
    }
    zor_gl.BufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), data);
    return true;
}

bool zor_glprogram_batch::upload_streams(const zor_stream_fill_vertex* fills, int fill_quads,
                                         const zor_stream_texture_vertex* textures, int texture_quads) {
    // Both flags are cleared first, so any early return leaves every stream draw reading client
    // memory.
    mfill_buffered = mtexture_buffered = false;
    if (!minitialised || !make_buffers()) return false;
    // Moves to the other set on each call (0, 1, 0, ...), so this frame never writes into the
    // buffer that the frame before it drew from.
    mset = (mset + 1) % stream_sets;
    // Four vertices per quad. An empty or null stream counts as 0 bytes, which fill_buffer takes
    // as written.
    const size_t fill_bytes = fills && fill_quads > 0 ? size_t(fill_quads) * 4 * sizeof(zor_stream_fill_vertex) : 0;
    const size_t texture_bytes =
        textures && texture_quads > 0 ? size_t(texture_quads) * 4 * sizeof(zor_stream_texture_vertex) : 0;
    // A stream over max_buffered_bytes is never written, because the && stops before fill_buffer
    // is called. Each stream's flag is set on its own, so one stream can be in a buffer while the
    // other stays in client memory.
    mfill_buffered = fill_bytes <= max_buffered_bytes && fill_buffer(mfill_buffers[mset], fills, fill_bytes);
    mtexture_buffered =
        texture_bytes <= max_buffered_bytes && fill_buffer(mtexture_buffers[mset], textures, texture_bytes);
    return mfill_buffered && mtexture_buffered;
}

void zor_glprogram_batch::end_streams() {
    mfill_buffered = mtexture_buffered = false;
    // Unbinds the buffers so that later client-array draws give pointers, not offsets into a bound
    // buffer.
    zor_gl_bind_buffers(0, 0);
}

void zor_glprogram_batch::draw_fill_quads(const zor_blend_func& blend, const zor_stream_fill_vertex* stream,
                                          int32_t first, int quads) {
    // The count is capped because the index lists cover only max_stream_quads quads; a negative
    // first is rejected as well.
    if (!minitialised || quads <= 0 || quads > max_stream_quads || first < 0) return;
    constexpr int stride = sizeof(zor_stream_fill_vertex);
    zor_gl_apply_blend(blend);
    zor_gl_use_program(mfill.name);
    // The attributes are rebased to quad `first`, so every draw uses indices starting at 0, from
    // the fan half at offset 0. The identity comatrix is used because the vertices are already
    // transformed.
    if (mfill_buffered) {
        // A byte offset into the set written by upload_streams; first = 10 gives 10*4*stride.
        const size_t base = size_t(first) * 4 * stride;
        zor_gl_bind_buffers(mfill_buffers[mset].name, mindex_buffer);
        zor_gl_vertex_attrib_buffer(mfill.position, 3, base + offsetof(zor_stream_fill_vertex, x), stride);
        zor_gl_vertex_attrib_buffer(mfill.color, 4, base + offsetof(zor_stream_fill_vertex, r), stride, true);
        zor_gl_uniform_matrix(mfill.comatrix, zor_matrix4f_identity.data());
        zor_gl_draw_buffer_elements(GL_TRIANGLES, quads * 6, GL_UNSIGNED_SHORT, 0);
        return;
    }
    // Same rebasing over client memory, with the fan list itself as the indices.
    const char* base = reinterpret_cast<const char*>(stream + size_t(first) * 4);
    zor_gl_vertex_attrib_stride(mfill.position, 3, base + offsetof(zor_stream_fill_vertex, x), stride);
    zor_gl_vertex_attrib_stride(mfill.color, 4, base + offsetof(zor_stream_fill_vertex, r), stride, true);
    zor_gl_uniform_matrix(mfill.comatrix, zor_matrix4f_identity.data());
    zor_gl_draw_elements(GL_TRIANGLES, quads * 6, GL_UNSIGNED_SHORT, stream_indices().fan.data());
}

void zor_glprogram_batch::draw_texture_quads(const zor_blend_func& blend, unsigned texture0, unsigned texture1,
                                             int texture_count, const zor_stream_texture_vertex* stream,
                                             int32_t first, int quads, bool plain, bool premultiplied) {
    // A thin wrapper: it chooses the program and leaves the buffer-or-client choice to
    // draw_stream.
    if (!minitialised) return;
    draw_stream(texture_program(texture_count, plain, premultiplied), blend, texture0, texture1, texture_count,
                stream, first, quads);
}

const zor_glprogram_batch::program& zor_glprogram_batch::texture_program(int texture_count, bool plain,
                                                                         bool premultiplied) const {
    // Two textures win over both flags, and plain wins over premultiplied; for example (1, true,
    // true) gives mtexture_plain.
    if (texture_count == 2) return mtexture2;
    if (plain) return mtexture_plain;
    return premultiplied ? mpremultiplied : mtexture1;
}

void zor_glprogram_batch::draw_modulate_quads(const zor_blend_func& blend, unsigned texture0,
                                              const zor_stream_texture_vertex* stream, int32_t first, int quads,
                                              bool straight) {
    if (!minitialised) return;
    const program& p = straight ? mmodulate : mmodulate_premultiplied;
    zor_gl_use_program(p.name);
    draw_stream(p, blend, texture0, 0, 1, stream, first, quads);
}

// The index buffer has to exist before resident quads can be drawn, since draw_quads takes their
// indices from it; null comes back before init or when the buffers cannot be made.
zor_resident_quads* zor_glprogram_batch::resident() {
    return minitialised && make_buffers() ? &mresident : nullptr;
}

void zor_glprogram_batch::draw_kept_quads(const zor_blend_func& blend, unsigned texture0, unsigned texture1,
                                          int texture_count, bool resident, const zor_stream_texture_vertex* vertices,
                                          int32_t first, int quads, bool plain, bool premultiplied, bool modulate,
                                          bool straight) {
    if (!minitialised) return;
    // Resident draws need both the resident buffer and the index buffer; client draws need a
    // non-null vertices pointer. Otherwise nothing is drawn.
    const unsigned buffer = resident ? mresident.buffer() : 0;
    if (resident ? !buffer || !mindex_buffer : !vertices) return;
    if (modulate) {
        const program& p = straight ? mmodulate : mmodulate_premultiplied;
        zor_gl_use_program(p.name);
        draw_quads(p, blend, texture0, 0, 1, buffer, vertices, first, quads);
        return;
    }
    draw_quads(texture_program(texture_count, plain, premultiplied), blend, texture0, texture1, texture_count, buffer,
               vertices, first, quads);
}

void zor_glprogram_batch::draw_stream(const program& p, const zor_blend_func& blend, unsigned texture0,
                                      unsigned texture1, int texture_count, const zor_stream_texture_vertex* stream,
                                      int32_t first, int quads) {
    // Reads from the current set's texture buffer only while upload_streams has marked it
    // buffered; a buffer name of 0 makes draw_quads read `stream` instead.
    draw_quads(p, blend, texture0, texture1, texture_count, mtexture_buffered ? mtexture_buffers[mset].name : 0,
               stream, first, quads);
}

void zor_glprogram_batch::draw_quads(const program& p, const zor_blend_func& blend, unsigned texture0,
                                     unsigned texture1, int texture_count, unsigned buffer,
                                     const zor_stream_texture_vertex* stream, int32_t first, int quads) {
    // Applies the same range rules as draw_fill_quads to every textured path, kept and modulated
    // quads included.
    if (quads <= 0 || quads > max_stream_quads || first < 0) return;
    constexpr int stride = sizeof(zor_stream_texture_vertex);
    zor_gl_apply_blend(blend);
    zor_gl_use_program(p.name);
    if (buffer) {
        // The offset is in bytes, rebased to quad `first` the same way as the fill quads.
        const size_t base = size_t(first) * 4 * stride;
        zor_gl_bind_buffers(buffer, mindex_buffer);
        zor_gl_vertex_attrib_buffer(p.position, 3, base + offsetof(zor_stream_texture_vertex, x), stride);
        zor_gl_vertex_attrib_buffer(p.texcoord, 2, base + offsetof(zor_stream_texture_vertex, u), stride);
        zor_gl_vertex_attrib_buffer(p.color, 4, base + offsetof(zor_stream_texture_vertex, r), stride);
        zor_gl_vertex_attrib_buffer(p.alpha, 1, base + offsetof(zor_stream_texture_vertex, alpha), stride);
    } else {
        const char* base = reinterpret_cast<const char*>(stream + size_t(first) * 4);
        zor_gl_vertex_attrib_stride(p.position, 3, base + offsetof(zor_stream_texture_vertex, x), stride);
        zor_gl_vertex_attrib_stride(p.texcoord, 2, base + offsetof(zor_stream_texture_vertex, u), stride);
        zor_gl_vertex_attrib_stride(p.color, 4, base + offsetof(zor_stream_texture_vertex, r), stride);
        zor_gl_vertex_attrib_stride(p.alpha, 1, base + offsetof(zor_stream_texture_vertex, alpha), stride);
    }
    zor_gl_uniform_matrix(p.comatrix, zor_matrix4f_identity.data());
    zor_gl_bind_texture(0, texture0);
    if (texture_count == 2) zor_gl_bind_texture(1, texture1);
    // Buffer draws start at the second half of the index buffer, the textured order
    // (0,3,2),(2,1,0), which matches the client-memory list used below.
    if (buffer)
        zor_gl_draw_buffer_elements(GL_TRIANGLES, quads * 6, GL_UNSIGNED_SHORT,
                                    stream_indices().fan.size() * sizeof(unsigned short));
    else
        zor_gl_draw_elements(GL_TRIANGLES, quads * 6, GL_UNSIGNED_SHORT, stream_indices().texture.data());
}
