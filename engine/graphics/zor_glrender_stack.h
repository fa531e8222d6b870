// Executing a recorded frame on the render thread: how a list is executed
// (zor_glexecute_options), and the render stack its commands draw through,
// which keeps the open clips and makes the single draws and the merged ones
// (zor_glrender_batch.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/zor_math.h"
#include "engine/graphics/zor_blend.h"
#include "engine/graphics/zor_glprogram_batch.h"
#include "engine/graphics/zor_render_types.h"
#include "engine/graphics/zor_stream_vertex.h"

class zor_depth_order_decision;
class zor_global_canvas;
struct zor_kept_use;
class zor_resident_quads;
class zor_glprogram_selector;
class zor_texture2d;

// How the render thread executes a list: a setting of the render platform.
struct zor_glexecute_options {
    // Runs of consecutive fills, or of textured draws of one texture, that
    // share blend and clip are drawn with one call from one vertex buffer.
    // The list keeps every command and its order; only the calls change.
    bool batch = true;
    // A glFlush after every this many merged quads (0: never), so that a
    // software rasteriser starts on the first part of a frame while the rest
    // is still being submitted. Tile-based GPUs pay for mid-frame flushes.
    int flush_quads = 0;
    // With flush_quads, a fence follows each flush, and each flush first
    // waits for the fence of `fence_depth` flushes before. A software
    // rasteriser queues every flushed part of the frame with its vertices
    // and binned triangles until its threads have drawn it; the wait keeps
    // that queue (and its memory) to a few parts without starving the
    // threads. Null hooks: no fences. insert_fence answers null when no
    // fence could be made; release_fence waits for the fence first when
    // `wait` is set, then deletes it.
    void* (*insert_fence)() = nullptr;
    void (*release_fence)(void* fence, bool wait) = nullptr;
    int fence_depth = 4;
    // Frames drawn in depth order into a view with a depth buffer: the
    // opaque insides of plain sprites (zor_texture2d::get_opaque_interior)
    // are written to the depth buffer first, the opaque fills are drawn
    // nearest first with their depths, and every other draw then shades
    // only where nothing opaque drawn after it covers the pixel. The pixels
    // are those of the draws one by one.
    bool depth_order = true;
    // The pass is taken only where it is estimated to pay: when the
    // occluders cover at least this share of the fragments the frame draws
    // into the view below them (the depth test costs on every fragment),
    // and the sprites' insides at least depth_order_pixels of them per
    // inside (an inside costs the rasteriser a triangle pair and its depths
    // and the submitting thread what a quad costs it; measured on two,
    // four and eight threads alike, an inside paid from about 750 such
    // pixels; a fill costs nothing more, and the fills alone may be taken
    // where the insides do not pay). A share of 0 takes it wherever it can.
    float depth_order_share = 0.25f;
    float depth_order_pixels = 800.0f;
    int raster_threads = 1;
    // Where the decision is kept from frame to frame for the view the list
    // is drawn into (null: every frame is estimated afresh).
    zor_depth_order_decision* depth_decision = nullptr;
    // Where the view lies in the framebuffer (GL pixels from its bottom
    // left): a window whose shape differs from the stage's shows the stage
    // in a centred rectangle of its aspect (letterbox).
    int view_x = 0, view_y = 0;
};

class zor_glrender_clip {
public:
    zor_glrender_clip() : next(nullptr), previous(nullptr) {}
    virtual ~zor_glrender_clip() {}
    // 0 = shader clip, 2 = global clip.
    virtual int kind() const = 0;
    // Makes this entry's target current again; false when it is the view.
    virtual bool apply() = 0;
    zor_glrender_clip* next;
    zor_glrender_clip* previous;
};

class zor_glrender_clip_shader : public zor_glrender_clip {
public:
    zor_glrender_clip_shader(const zor_matrix4f& m, const zor_rect& r) : clip_matrix(m), clip_rect(r) {}
    int kind() const override { return 0; }
    bool apply() override;
    zor_matrix4f clip_matrix;
    zor_rect clip_rect;
};

class zor_glrender_clip_global : public zor_glrender_clip {
public:
    zor_glrender_clip_global(const zor_size& s, int lvl) : size(s), level(lvl) {}
    int kind() const override { return 2; }
    bool apply() override;
    zor_size size;
    int level;  // nesting level: which canvas this clip renders into
};

class zor_glrender_stack {
public:
    zor_glrender_stack(const zor_size& view_size, unsigned framebuffer, unsigned color_renderbuffer,
                       unsigned second_renderbuffer, zor_glprogram_selector* selector);
    ~zor_glrender_stack();
    zor_glrender_stack(const zor_glrender_stack&) = delete;
    zor_glrender_stack& operator=(const zor_glrender_stack&) = delete;

    void push_global_clip(const zor_size& size);
    void push_shader_clip(const zor_matrix4f& clip_matrix, const zor_rect& clip_rect);
    void pop_clip();
    void clear(const zor_color4f& color);
    void resize_global_canvas(const zor_size& size);
    void draw_texture(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                      const zor_vertices& vertices, const zor_vindices& indices, zor_texture2d* texture,
                      const zor_premultiply_color4f& mix, float alpha);
    void drawparticle(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                      const zor_vertices& vertices, const zor_vindices& indices, zor_texture2d* texture,
                      float alpha);
    void fillrect(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                  const zor_vertices& vertices, const zor_vindices& indices, const zor_color4f& color);
    void drawrect(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                  const zor_vertices& vertices, const zor_vindices& indices, const zor_color4f& color);
    void drawline(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                  const zor_vertices& vertices, const zor_vindices& indices, const zor_color4f& color);
    void drawspot(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                  const zor_vertices& vertices, const zor_vindices& indices, const zor_color4f& color);

    // Merging (zor_glexecute_options): a fill or a textured draw joins the
    // batch being built when it shares its kind, blend and texture and no
    // shader clip is on top (otherwise the batch is drawn first and a new
    // one begins); false when the command must be drawn on its own.
    bool batch_fill(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                    const zor_vertices& vertices, const zor_vindices& indices, const zor_color4f& color);
    bool batch_texture(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                       const zor_vertices& vertices, const zor_vindices& indices, zor_texture2d* texture,
                       const zor_premultiply_color4f& mix, float alpha);
    // The same for a command whose quad is in the frame's vertex stream
    // (set_streams): consecutive quads of one batch are drawn straight from
    // the stream.
    bool batch_fill_quad(const zor_blend_func& blend, int32_t quad, bool opaque, int32_t quads = 1);
    // With single_draws the quads are a run of single-quad draws
    // (zor_glcommand_texture_quad::draws): they join as the draws one by one
    // would, in parts that end where a batch is full or a flush is due.
    bool batch_texture_quad(const zor_blend_func& blend, int32_t quad, zor_texture2d* texture, float alpha,
                            int32_t quads = 1, bool modulate = false, bool plain = false, bool single_draws = false);
    // One stream quad drawn on its own (with merging turned off after it was
    // recorded), by the batch programs.
    void draw_fill_quad(const zor_blend_func& blend, int32_t quad, bool opaque, int32_t quads = 1);
    void draw_texture_quad(const zor_blend_func& blend, int32_t quad, zor_texture2d* texture, float alpha,
                           int32_t quads = 1, bool modulate = false, bool plain = false);
    void set_streams(const zor_stream_fill_vertex* fills, const zor_stream_texture_vertex* textures) {
        mfill_stream = fills;
        mtexture_stream = textures;
    }
    // The same for quads a drawer kept (zor_glcommand_kept_quad): `first`
    // of the made quads of use `use` of the list's kept uses (placed in the
    // resident buffer before the draws). Kept quads that lie one after
    // another in that buffer join one batch; the last draw of a keep takes
    // the rest of its room along (quads without area), so the keep after it
    // follows on.
    bool batch_kept_quad(const zor_blend_func& blend, int32_t use, int32_t first, int32_t quads,
                         zor_texture2d* texture, float alpha, bool modulate, bool plain);
    void draw_kept_quad(const zor_blend_func& blend, int32_t use, int32_t first, int32_t quads,
                        zor_texture2d* texture, float alpha, bool modulate, bool plain);
    void set_kept(const zor_kept_use* uses, size_t count, const zor_resident_quads* resident) {
        mkept_uses = uses;
        mkept_use_count = count;
        mkept_resident = resident;
    }
    // Draws the batch built so far (every command that does not join a
    // batch calls it first, so the order of drawing is the list's).
    void flush_batch();
    // A part of the frame is submitted (the depth-ordered occluders): with
    // flush_quads set (a software rasteriser), it is flushed now, so that the
    // rasteriser's threads draw it while the thread goes on submitting the
    // rest instead of waiting for the whole frame. Nothing otherwise.
    void part_submitted();
    // The flushes of the frame so far, before its end (parts the rasteriser
    // was given while the rest was submitted).
    int flushes() const { return mflushes; }
    void set_batching(const zor_glexecute_options& options, std::vector<zor_batch_vertex>* vertices,
                      std::vector<uint16_t>* indices);
    // The view's origin in the framebuffer (zor_glexecute_options).
    void set_view_origin(int x, int y) {
        mview_x = x;
        mview_y = y;
    }
    // A frame drawn in depth order: the depth test is on while the view is
    // drawn into (off in the canvases of global clips), and the vertices a
    // batch merges take the depth of the command being merged.
    void set_depth_order(bool on) { mdepth_order = on; }
    void set_depth(float depth) { mdepth = depth; }

    // The canvas that a cached subtree just popped at this point rendered into.
    zor_global_canvas* cache_canvas() const;
    int get_clip_count() const { return mclip_count; }
    int get_global_depth() const { return mglobal_depth; }
    zor_glrender_clip* top() const { return mtop; }

private:
    void link(zor_glrender_clip* entry);
    void bind_view();
    template <typename Plain, typename Clip>
    void dispatch(const zor_matrix4f& view, const zor_matrix4f& world, Plain plain, Clip clip);

    zor_size mview_size;
    int mview_x = 0, mview_y = 0;
    bool mdepth_order = false;
    float mdepth = 1.0f;
    // The depth of a merged vertex in a frame drawn in depth order.
    void order_vertex(zor_batch_vertex& v) const;
    unsigned mframebuffer;
    unsigned mcolor_renderbuffer;
    unsigned msecond_renderbuffer;
    zor_glprogram_selector* mselector;
    zor_glrender_clip* mbottom;
    zor_glrender_clip* mtop;
    int mclip_count;
    int mglobal_depth;

    enum {
        batch_none,
        batch_fill_kind,
        batch_texture_kind,
        batch_fill_quads_kind,
        batch_texture_quads_kind,
        batch_modulate_quads_kind,
        batch_kept_texture_kind,
        batch_kept_modulate_kind
    };
    // Room for n more vertices in a batch of `kind` with this blend and
    // texture, drawing the batch first when it differs or is full.
    // `premultiplied`: the batch's texels are drawn by the premultiplied
    // program (the blend is then already the premultiplied form).
    bool open_batch(int kind, const zor_blend_func& blend, unsigned t0, unsigned t1, int texture_count, int n,
                    bool premultiplied = false);
    // The same for `quads` quads of a stream, which join the batch only when
    // they follow the batch's last quad.
    bool open_quads(int kind, const zor_blend_func& blend, unsigned t0, unsigned t1, int texture_count,
                    int32_t quad, int32_t quads = 1, bool premultiplied = false);
    // Whether draws may merge here at all (never inside a shader clip).
    bool can_batch() const;
    // Whether the open batch is of `kind` with this blend and texture.
    bool batch_is(int kind, const zor_blend_func& blend, unsigned t0, unsigned t1, int texture_count,
                  bool premultiplied = false) const;
    // Draws the open batch when it is not the same one, is full or a flush
    // is due; then, with no batch open, opens one (true).
    bool join_batch(bool same, bool full, int kind, const zor_blend_func& blend, unsigned t0, unsigned t1,
                    int texture_count, bool premultiplied = false);
    zor_glexecute_options moptions;
    std::vector<zor_batch_vertex>* mbatch_vertices = nullptr;
    std::vector<uint16_t>* mbatch_indices = nullptr;
    int mbatch_kind = batch_none;
    zor_blend_func mbatch_blend;
    unsigned mbatch_textures[2] = {0, 0};
    int mbatch_texture_count = 0;
    bool mbatch_opaque = true;
    bool mbatch_plain = true;  // every quad of the batch drawn as its texture is
    bool mbatch_premultiplied = false;
    int mbatch_quads_since_flush = 0;
    const zor_stream_fill_vertex* mfill_stream = nullptr;
    const zor_stream_texture_vertex* mtexture_stream = nullptr;
    int32_t mbatch_first_quad = 0;
    int32_t mbatch_quad_count = 0;
    // A batch of kept quads: from the resident buffer, or (null there) from
    // these made quads in client memory; drawn at this depth in a frame
    // drawn in depth order.
    const zor_stream_texture_vertex* mbatch_kept_vertices = nullptr;
    float mbatch_depth = 1.0f;
    const zor_kept_use* mkept_uses = nullptr;
    size_t mkept_use_count = 0;
    const zor_resident_quads* mkept_resident = nullptr;
    // Where a kept draw's quads lie: at quad `at` of the resident buffer
    // (client null), followed by `pad` quads without area to its room's end
    // when it is the keep's last draw, or of `client`; false when there is
    // nothing to draw.
    bool kept_source(int32_t use, int32_t first, int32_t quads, int32_t& at, int32_t& pad,
                     const zor_stream_texture_vertex*& client) const;
    // The fences of the last flushes (zor_glexecute_options::fence_depth),
    // oldest at mfence_next once the ring is full.
    static constexpr int max_fences = 16;
    void* mfences[max_fences] = {};
    int mfence_next = 0;
    int mflushes = 0;
    // A flush of the work submitted so far, bounded by the fences.
    void flush_submitted();
    void release_fences();
};
