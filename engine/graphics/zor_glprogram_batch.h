// The programs that draw a run of merged commands in one call: flat-colour
// fills and textured quads whose vertices already went through their node's
// world matrix and carry what the single-command programs take as uniforms
// (the fill colour; the texture's mix colour and alpha) per vertex. A batch
// draws exactly what its commands would have drawn one by one: the textured
// fragment formula with mix weight 1 and alpha 1 is the plain variant, with
// mix weight 0 the set-colour variant, and so on for every variant.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/graphics/zor_glprogram.h"
#include "engine/graphics/zor_resident_quads.h"
#include "engine/graphics/zor_stream_vertex.h"

class zor_matrix4f;
class zor_blend_func;
class zor_texture2d;

// One vertex of a batch: position after the world matrix (x, y, z, w),
// texture coordinates, colour (fills) or mix colour (textures), alpha.
struct zor_batch_vertex {
    float x, y, z, w;
    float u, v;
    float r, g, b, a;
    float alpha;
    float pad;
};


class zor_glprogram_batch : public zor_glprogram_selector_item {
public:
    zor_glprogram_batch();
    ~zor_glprogram_batch() override;
    const char* get_class_name() const override { return "zor_glprogram_batch"; }
    bool init() override;
    void final() override;
    int kind() const override { return 9; }

    // GL_TRIANGLES over the vertices with the view matrix as the only uniform.
    void draw_fill(const zor_matrix4f& view, const zor_blend_func& blend, const zor_batch_vertex* vertices,
                   const unsigned short* indices, int index_count);
    // texture_count 1 or 2 (the second texture holds the alpha in its red).
    // `plain`: every vertex is drawn as its texture is (no tint, alpha 1):
    // one texture is then only sampled. `premultiplied`: one texture of
    // premultiplied texels under a blend counting the source colour once
    // (zor_texture2d::draws_premultiplied, zor_blend_func::premultiplied).
    void draw_texture(const zor_matrix4f& view, const zor_blend_func& blend, unsigned texture0,
                      unsigned texture1, int texture_count, const zor_batch_vertex* vertices,
                      const unsigned short* indices, int index_count, bool plain = false,
                      bool premultiplied = false);

    // The frame's two streams into buffer objects, once before its draws
    // (render thread): the next of a few buffer pairs used in turn, so GL
    // never waits for a frame still drawing from the one written, grown when
    // a frame needs more and otherwise written in place, so a steady game
    // allocates nothing. A stream larger than max_buffered_bytes stays in
    // client memory (its draws are few and long: the copy per draw matters
    // little there, and the buffers' memory would grow with the scene), as
    // do both when the buffers cannot be had; false then.
    bool upload_streams(const zor_stream_fill_vertex* fills, int fill_quads, const zor_stream_texture_vertex* textures,
                        int texture_quads);
    // Unbinds the buffers and returns to client arrays until the next upload.
    void end_streams();

    // Quads of the vertex stream: `quads` of them from quad `first` of
    // `stream` (read from its buffer after upload_streams), drawn as the
    // triangles (0, 1, 2), (0, 2, 3) of each (a fill's fan) or (0, 3, 2),
    // (2, 1, 0) (a textured quad's).
    void draw_fill_quads(const zor_blend_func& blend, const zor_stream_fill_vertex* stream, int32_t first, int quads);
    // plain: every quad has mix (0, 0, 0, 1) and alpha 1 (one texture): a
    // program that only samples draws them, the same pixels for less work.
    void draw_texture_quads(const zor_blend_func& blend, unsigned texture0, unsigned texture1, int texture_count,
                            const zor_stream_texture_vertex* stream, int32_t first, int quads, bool plain = false,
                            bool premultiplied = false);
    // The same with each vertex's colour (premultiplied) times its alpha
    // multiplying the texture (the particles' formula; the first texture
    // only). `straight`: the texels are of straight colour and are weighted
    // by their alpha first, so the fragment is premultiplied either way.
    void draw_modulate_quads(const zor_blend_func& blend, unsigned texture0, const zor_stream_texture_vertex* stream,
                             int32_t first, int quads, bool straight = false);
    // Quads kept by drawers: `quads` from quad `first` of the resident buffer
    // (resident()) when `resident`, else of `vertices` in client memory;
    // drawn as draw_texture_quads draws, or with `modulate` as
    // draw_modulate_quads (`straight` as there).
    void draw_kept_quads(const zor_blend_func& blend, unsigned texture0, unsigned texture1, int texture_count,
                         bool resident, const zor_stream_texture_vertex* vertices, int32_t first, int quads,
                         bool plain, bool premultiplied, bool modulate, bool straight);
    // The buffer of kept quads (render thread), once the quads' index
    // buffer is there; null when GL gives no buffers.
    zor_resident_quads* resident();
    // The most quads one such call draws (its indices are 16-bit).
    static constexpr int max_stream_quads = 16384;
    static constexpr size_t max_buffered_bytes = 4 * 1024 * 1024;

    // The program that only samples one texture (for tests and diagnostics).
    unsigned plain_program() const { return mtexture_plain.name; }

    // Writes the depth of `quads` quads (four corners each: x, y, z, already
    // through the view) with colour writes off, into what is bound: the
    // occluders of a frame drawn in depth order. Its program is built at
    // the first call; false when it cannot be.
    bool draw_occluders(const float* corners, int quads);

private:
    struct program {
        unsigned name = 0, vertex_shader = 0, fragment_shader = 0;
        int position = -1, texcoord = -1, color = -1, alpha = -1, comatrix = -1;
    };
    bool build_one(program& p, const char* vertex_source, const char* fragment_source);
    const program& texture_program(int texture_count, bool plain, bool premultiplied) const;
    void drop(program& p);
    void bind(const program& p, const zor_batch_vertex* vertices);
    void draw_stream(const program& p, const zor_blend_func& blend, unsigned texture0, unsigned texture1,
                     int texture_count, const zor_stream_texture_vertex* stream, int32_t first, int quads);
    // The same from `buffer` (0: from `stream` in client memory).
    void draw_quads(const program& p, const zor_blend_func& blend, unsigned texture0, unsigned texture1,
                    int texture_count, unsigned buffer, const zor_stream_texture_vertex* stream, int32_t first,
                    int quads);

    // One buffer of a stream and the bytes it holds room for.
    struct stream_buffer {
        unsigned name = 0;
        size_t capacity = 0;
    };
    // Two: the frame before the one written has long been drawn when a
    // buffer comes round again, and each set costs memory as large as the
    // frame's stream.
    static constexpr int stream_sets = 2;
    bool make_buffers();
    bool fill_buffer(stream_buffer& b, const void* data, size_t bytes);
    void drop_buffers();

    program mfill, mtexture1, mtexture2, mtexture_plain, mmodulate, mmodulate_premultiplied, mpremultiplied, mocclude;
    stream_buffer mfill_buffers[stream_sets], mtexture_buffers[stream_sets];
    // The quad indices in both orders (fan first, then textured).
    unsigned mindex_buffer = 0;
    int mset = 0;
    // Which streams of the frame being drawn are in buffers.
    bool mfill_buffered = false, mtexture_buffered = false;
    zor_resident_quads mresident;
};
