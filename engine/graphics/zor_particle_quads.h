// One particle emitter's live particles as the quads a surface draws. The
// emitter writes them itself, once a frame: a recording surface hands it the
// room in the frame's vertex stream and the draw's matrix, so each particle's
// corners go through that matrix straight into the stream, with no array of
// vertices in between. Surfaces that take vertex arrays (the default of
// zor_render_interface::draw_particle_quads) get quad_vertices instead.
#pragma once

#include <cstdint>

#include "engine/graphics/zor_render_types.h"
#include "engine/graphics/zor_stream_vertex.h"

class zor_matrix4f;
class zor_texture2d;

// The most quads one emitter draws (their indices are 16-bit).
constexpr int32_t zor_particle_max_quads = 16384;

class zor_particle_quads {
public:
    virtual int32_t quad_count() const = 0;
    // Quad k's corners in the emitter's space (z -1, premultiplied colour),
    // indexed by the triangles (0, 3, 2), (2, 1, 0).
    virtual void quad_vertices(int32_t k, zor_vertex out[4]) const = 0;
    // Every quad as four stream vertices in the same order: the corners of
    // quad_vertices through m (zor_stream_w, zor_stream_position), their
    // texture coordinates mapped by t (null: as they are), their colour and
    // `alpha` (the draw's, at most 1: it fades the colour). False, with `out`
    // partly written, when a quad's corners do not share one w or it is 0
    // (the stream cannot take the draw; the caller draws quad_vertices
    // instead).
    virtual bool stream_quads(const zor_matrix4f& m, const zor_texture2d* t, float alpha,
                              zor_stream_texture_vertex* out) const = 0;

protected:
    ~zor_particle_quads() {}
};

// The six indices of n quads of four vertices (n at most
// zor_particle_max_quads): (0, 3, 2),
// (2, 1, 0) of each.
void zor_particle_quad_indices(int32_t n, uint16_t* out);
