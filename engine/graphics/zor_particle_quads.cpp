/*
 * Default drawing of an emitter's particles: each quad's four corners are copied into a reused
 * vertex array and drawn with one shared 16-bit index list of two triangles per quad.
 */
#include "engine/graphics/zor_particle_quads.h"

#include <vector>

#include "engine/core/zor_render_interface.h"

// Quad i uses vertices 4i to 4i+3; for i = 2, b = 8 gives 8, 11, 10, 10, 9, 8, and at 16384 quads
// the top index, 65535, still fits.
void zor_particle_quad_indices(int32_t n, uint16_t* out) {
    for (int32_t i = 0; i < n; ++i) {
        uint16_t* q = out + 6 * i;
        const uint16_t b = uint16_t(4 * i);
        q[0] = b, q[1] = uint16_t(b + 3), q[2] = uint16_t(b + 2);
        q[3] = uint16_t(b + 2), q[4] = uint16_t(b + 1), q[5] = b;
    }
}

void zor_render_interface::draw_particle_quads(const zor_matrix4f& view, const zor_matrix4f& world,
                                               const zor_blend_func& blend, const zor_particle_quads& quads,
                                               zor_texture2d* texture, float alpha) {
    const int32_t n = quads.quad_count();
    if (n <= 0 || n > zor_particle_max_quads) return;
    // Kept from draw to draw (main thread): a steady scene allocates nothing.
    static thread_local std::vector<zor_vertex> vertices;
    static thread_local std::vector<uint16_t> indices;
    vertices.resize(size_t(n) * 4);
    // Each index depends only on its position, so a longer list filled earlier already holds the
    // right prefix; it is rebuilt only when it must grow.
    if (indices.size() < size_t(n) * 6) {
        indices.resize(size_t(n) * 6);
        zor_particle_quad_indices(n, indices.data());
    }
    for (int32_t k = 0; k < n; ++k) quads.quad_vertices(k, &vertices[size_t(k) * 4]);
    drawparticle(view, world, blend, zor_vertices(vertices.data(), n * 4), zor_vindices(indices.data(), n * 6),
                 texture, alpha);
}
