// What a merged draw takes and in what form: the rules shared by the recording,
// which writes the frame's vertex stream as the merged draws read it
// (zor_glcommand_list.cpp), and the render stack, which merges runs of
// commands into one call (zor_glrender_batch.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/zor_math.h"
#include "engine/graphics/zor_blend.h"
#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_glprogram_batch.h"
#include "engine/graphics/zor_render_types.h"
#include "engine/graphics/zor_stream_vertex.h"

namespace zor_batch {

// The blend of blend mode 0, which a batch of fully opaque fills may skip.
inline bool is_normal_blend(const zor_blend_func& b) {
    return b.src_rgb == GL_SRC_ALPHA && b.dst_rgb == GL_ONE_MINUS_SRC_ALPHA && b.src_alpha == GL_ONE &&
           b.dst_alpha == GL_ONE_MINUS_SRC_ALPHA;
}

// The variant the single textured draw picks, as values of the one formula
// the batch programs run: weight 0 sets the colour, weight 1 keeps the
// texture's, alpha 1 or more leaves the texture's alpha.
inline zor_premultiply_color4f batch_mix(const zor_premultiply_color4f& mix) {
    constexpr float eps = 1.0f / 8388608.0f;
    if (mix.a < eps && mix.a > -eps) return zor_premultiply_color4f(mix.r, mix.g, mix.b, 0.0f);
    if (mix.a - 1.0f < eps && mix.a - 1.0f > -eps) return zor_premultiply_color4f(0, 0, 0, 1);
    return mix;
}
inline float batch_alpha(float alpha) { return alpha >= 1.0f ? 1.0f : alpha; }
// Whether a textured draw of this mix and alpha shows its texture as it is.
inline bool plain_texture(const zor_premultiply_color4f& mix, float alpha) {
    const zor_premultiply_color4f m = batch_mix(mix);
    return m.r == 0 && m.g == 0 && m.b == 0 && m.a == 1 && batch_alpha(alpha) == 1;
}

// The most vertices one merged command may bring.
constexpr int batch_command_vertices = 64;

// The command's vertices through m (view x world, the product the single
// draws give their shader, summed in the shader's order), divided by w: GL
// interpolates colours and texture coordinates of a w = 1 primitive without
// the perspective division's rounding, so every pixel of a merged fill gets
// exactly its command's colour. False when the vertices' w differ (a
// primitive tilted in depth), whose perspective-correct texture coordinates
// only the single draw gives.
inline bool transform(const zor_matrix4f& m, const zor_vertices& v, bool two_components, zor_batch_vertex* out) {
    if (v.count > batch_command_vertices) return false;
    const float* a = m.data();
    float w0 = 0;
    for (int k = 0; k < v.count; ++k) {
        const float x = v.pvertices[k].x, y = v.pvertices[k].y, z = two_components ? 0.0f : v.pvertices[k].z;
        const float w = zor_stream_w(a, x, y, z);
        if (k == 0) w0 = w;
        else if (w != w0) return false;
        if (!(w != 0.0f)) return false;
        zor_stream_position(a, x, y, z, w, out[k].x, out[k].y, out[k].z);
        out[k].w = 1.0f;
    }
    return true;
}

inline bool indices_fit(const zor_vindices& indices, int vertex_count) {
    for (int i = 0; i < indices.count; ++i)
        if (indices.pindices[i] >= vertex_count) return false;
    return true;
}

}  // namespace zor_batch
