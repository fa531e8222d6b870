// One frame of recorded drawing commands, the render stack that executes it
// on the render thread, the off-screen canvases of global clips, and the
// hand-over of finished frames from the main thread to the render thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/core/zor_math.h"
#include "engine/core/zor_ref.h"
#include "engine/graphics/zor_blend.h"
#include "engine/graphics/zor_glprogram_batch.h"
#include "engine/graphics/zor_render_types.h"
#include "engine/graphics/zor_texture2d.h"

class zor_glrender_stack;
class zor_particle_quads;
class zor_kept_quads;
class zor_glprogram_selector;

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
    // are written to the depth buffer first, and every draw then shades
    // only where no sprite drawn after it covers the pixel with opaque
    // texels. The pixels are those of the draws one by one.
    bool depth_order = true;
    // The pass is taken only where it is estimated to pay: when the
    // occluders' insides cover at least this share of the fragments the
    // frame draws into the view below them (the depth test costs on every
    // fragment), and at least depth_order_pixels of them per occluder and
    // rasteriser thread (an occluder costs the submitting thread what a
    // quad costs it; the culled fragments would have been shaded by
    // raster_threads threads at once). A share of 0 takes it wherever it can.
    float depth_order_share = 0.25f;
    float depth_order_pixels = 200.0f;
    int raster_threads = 1;
    // Where the view lies in the framebuffer (GL pixels from its bottom
    // left): a window whose shape differs from the stage's shows the stage
    // in a centred rectangle of its aspect (letterbox).
    int view_x = 0, view_y = 0;
};

// The frames the main thread records, counted, and the last of them the
// render thread has finished drawing: what a frame in flight may still read
// (a glyph page) is what frames after drawn() used.
class zor_frame_clock {
public:
    // The frame being recorded (main thread).
    static uint64_t recording();
    // A new frame begins recording (main thread, once a frame).
    static void advance();
    // The last recorded frame the render thread has finished (0: none yet).
    static uint64_t drawn();
    // Called by the render thread when it has finished a frame's list.
    static void set_drawn(uint64_t frame);
};

// ---- commands --------------------------------------------------------------

class zor_glcommand {
public:
    zor_glcommand() : next(nullptr) {}
    virtual ~zor_glcommand() {}
    virtual void execute(zor_glrender_stack& stack) = 0;
    // Adds this command to the stack's batch instead of drawing it; false
    // when it is to be executed on its own.
    virtual bool batch(zor_glrender_stack& stack) {
        (void)stack;
        return false;
    }
    // Short name of the command kind (for diagnostics and tests).
    virtual const char* name() const = 0;
    // What the depth-order pass tells apart: draws with vertices of their
    // own, the clips' pushes and pops, and draws of the frame's vertex
    // stream (fills, textured quads).
    enum class role { draw, push_clip, pop_clip, stream_fill, stream_texture };
    virtual role kind() const { return role::draw; }
    // Whether its vertices are the frame's vertex stream's.
    bool streamed() const { return kind() == role::stream_fill || kind() == role::stream_texture; }

    zor_glcommand* next;
    // Set by the commands whose destructor gives something back (a retained
    // texture); the list skips the destructor of every other command.
    bool holds_references = false;
    // In a frame drawn in depth order, the depth its draws are drawn at
    // (0 near, 1 far; set on the render thread).
    float depth = 1.0f;
};

class zor_glcommand_pop_clip : public zor_glcommand {
public:
    void execute(zor_glrender_stack& stack) override;
    const char* name() const override { return "pop_clip"; }
    role kind() const override { return role::pop_clip; }
};

class zor_glcommand_push_global_clip : public zor_glcommand {
public:
    explicit zor_glcommand_push_global_clip(const zor_size& s) : size(s) {}
    void execute(zor_glrender_stack& stack) override;
    const char* name() const override { return "push_global_clip"; }
    role kind() const override { return role::push_clip; }
    zor_size size;
};

class zor_glcommand_push_shader_clip : public zor_glcommand {
public:
    zor_glcommand_push_shader_clip(const zor_matrix4f& m, const zor_rect& r) : clip_matrix(m), clip_rect(r) {}
    void execute(zor_glrender_stack& stack) override;
    const char* name() const override { return "push_shader_clip"; }
    role kind() const override { return role::push_clip; }
    zor_matrix4f clip_matrix;
    zor_rect clip_rect;
};

class zor_glcommand_clear : public zor_glcommand {
public:
    explicit zor_glcommand_clear(const zor_color4f& c) : color(c) {}
    void execute(zor_glrender_stack& stack) override;
    const char* name() const override { return "clear"; }
    zor_color4f color;
};

class zor_glcommand_logica_resize : public zor_glcommand {
public:
    explicit zor_glcommand_logica_resize(const zor_size& s) : size(s) {}
    void execute(zor_glrender_stack& stack) override;
    const char* name() const override { return "logica_resize"; }
    zor_size size;
};

// Base of the commands that carry a view and a world matrix and a blend.
class zor_glcommand_draw : public zor_glcommand {
public:
    zor_glcommand_draw(const zor_matrix4f& v, const zor_matrix4f& w, const zor_blend_func& b)
        : view(v), world(w), blend(b) {}
    zor_matrix4f view;
    zor_matrix4f world;
    zor_blend_func blend;
};

class zor_glcommand_drawrect2 : public zor_glcommand_draw {
public:
    zor_glcommand_drawrect2(const zor_matrix4f& v, const zor_matrix4f& w, const zor_blend_func& b,
                            const zor_rect& r, const zor_color4f& c)
        : zor_glcommand_draw(v, w, b), rect(r), color(c) {}
    void execute(zor_glrender_stack& stack) override;
    const char* name() const override { return "drawrect2"; }
    zor_rect rect;
    zor_color4f color;
};

// drawspot, drawline, drawrect and fillrect share one payload.
class zor_glcommand_geometry : public zor_glcommand_draw {
public:
    // The arrays are the list's own copies (see zor_glcommand_list).
    zor_glcommand_geometry(const zor_matrix4f& v, const zor_matrix4f& w, const zor_blend_func& b,
                           const zor_vertices& vs, const zor_vindices& is, const zor_color4f& c)
        : zor_glcommand_draw(v, w, b), vertices(vs.pvertices, vs.count), indices(is.pindices, is.count), color(c) {}
    zor_vertices vertices;
    zor_vindices indices;
    zor_color4f color;
};

#define ZOR_GEOMETRY_COMMAND(CLASS, NAME)                                                          \
    class CLASS : public zor_glcommand_geometry {                                                 \
    public:                                                                                       \
        using zor_glcommand_geometry::zor_glcommand_geometry;                                     \
        void execute(zor_glrender_stack& stack) override;                                         \
        const char* name() const override { return NAME; }                                        \
    };
ZOR_GEOMETRY_COMMAND(zor_glcommand_drawspot, "drawspot")
ZOR_GEOMETRY_COMMAND(zor_glcommand_drawline, "drawline")
ZOR_GEOMETRY_COMMAND(zor_glcommand_drawrect, "drawrect")
#undef ZOR_GEOMETRY_COMMAND

class zor_glcommand_fillrect : public zor_glcommand_geometry {
public:
    using zor_glcommand_geometry::zor_glcommand_geometry;
    void execute(zor_glrender_stack& stack) override;
    bool batch(zor_glrender_stack& stack) override;
    const char* name() const override { return "fillrect"; }
};

// Fills whose quads went into the frame's vertex stream when they were
// recorded (zor_glcommand_list): the command keeps their place in the list
// and what a batch needs to take them; their vertices are the stream's.
// Consecutive fills of one blend that are all opaque or all not are one
// command of up to max_run quads (a frame of many fills keeps one small
// command per run instead of one per fill, in each of the frame lists).
class zor_glcommand_fill_quad : public zor_glcommand {
public:
    static constexpr int32_t max_run = 256;
    zor_glcommand_fill_quad(const zor_blend_func& b, int32_t q, bool o) : blend(b), quad(q), opaque(o) {}
    void execute(zor_glrender_stack& stack) override;
    bool batch(zor_glrender_stack& stack) override;
    const char* name() const override { return "fillrect"; }
    role kind() const override { return role::stream_fill; }
    zor_blend_func blend;
    int32_t quad;
    int32_t quads = 1;
    bool opaque;  // alpha 1: the fills cover what lies below
};

// A run of `quads` stream quads of one textured draw (a text's glyphs, an
// emitter's particles); `modulate`: each quad's colour multiplies the
// texture (the particles' formula) instead of the mix formula.
// Consecutive draws of one quad each (sprites, clip frames) with the same
// blend, texture, alpha and formula are one command of up to max_run quads
// (`draws` of them): a scene of many sprites keeps one small command per
// run instead of one per sprite, and the render thread takes a run at once.
// The GL calls are those of the draws one by one: a run joins a batch in
// parts that end where the draws would have been flushed, and drawn on its
// own it draws each quad with its own call.
class zor_glcommand_texture_quad : public zor_glcommand {
public:
    static constexpr int32_t max_run = 256;
    zor_glcommand_texture_quad(const zor_blend_func& b, int32_t q, zor_texture2d* t, float a, int32_t n = 1,
                               bool m = false, bool p = false);
    void execute(zor_glrender_stack& stack) override;
    bool batch(zor_glrender_stack& stack) override;
    const char* name() const override { return modulate ? "drawparticle" : "draw_alone_texture"; }
    role kind() const override { return role::stream_texture; }
    zor_blend_func blend;
    int32_t quad;
    int32_t quads;
    // The draws recorded into this command: 1, or `quads` for a run of
    // single-quad draws.
    int32_t draws = 1;
    zor_ref<zor_texture2d> texture;
    float alpha;
    bool modulate;
    bool plain;  // drawn as the texture is: no tint, alpha 1
    // For a plain draw of a texture with an opaque inside: that inside in
    // the stream's texture coordinates (u0, v0, u1, v1), then half a texel
    // in them (u, v); taken as the draw is recorded, so the render thread
    // reads nothing of the texture's. Zero otherwise.
    float inside[6] = {};
};

// The texture is retained while the command lives; the arrays are the list's
// own copies.
class zor_glcommand_drawparticle : public zor_glcommand_draw {
public:
    zor_glcommand_drawparticle(const zor_matrix4f& v, const zor_matrix4f& w, const zor_blend_func& b,
                               const zor_vertices& vs, const zor_vindices& is, zor_texture2d* t, float a);
    void execute(zor_glrender_stack& stack) override;
    const char* name() const override { return "drawparticle"; }
    zor_vertices vertices;
    zor_vindices indices;
    zor_ref<zor_texture2d> texture;
    float alpha;
};

class zor_glcommand_draw_alone_texture : public zor_glcommand_draw {
public:
    zor_glcommand_draw_alone_texture(const zor_matrix4f& v, const zor_matrix4f& w, const zor_blend_func& b,
                                     const zor_vertices& vs, const zor_vindices& is, zor_texture2d* t,
                                     float a, const zor_premultiply_color4f& mix);
    void execute(zor_glrender_stack& stack) override;
    bool batch(zor_glrender_stack& stack) override;
    const char* name() const override { return "draw_alone_texture"; }
    zor_vertices vertices;
    zor_vindices indices;
    zor_ref<zor_texture2d> texture;
    float alpha;
    zor_premultiply_color4f mix;
};

class zor_glcommand_draw_cache_texture : public zor_glcommand_draw {
public:
    zor_glcommand_draw_cache_texture(const zor_matrix4f& v, const zor_matrix4f& w, const zor_blend_func& b,
                                     const zor_rect& r, const zor_size& cached, const zor_premultiply_color4f& m,
                                     float a, bool p)
        : zor_glcommand_draw(v, w, b), rect(r), cached_size(cached), mix(m), alpha(a), premultiplied(p) {}
    void execute(zor_glrender_stack& stack) override;
    const char* name() const override { return "draw_cache_texture"; }
    zor_rect rect;
    zor_size cached_size;
    zor_premultiply_color4f mix;
    float alpha;
    // What the canvas holds: what the blends composited there (colour
    // weighted by alpha), or texels copied in as they are.
    bool premultiplied;
};

// ---- the list --------------------------------------------------------------

// Memory for one frame's commands and their vertex and index copies: blocks
// kept from frame to frame and reused after each clear, so recording a frame
// allocates nothing once the list has grown to the frame's size.
class zor_glcommand_arena {
public:
    zor_glcommand_arena() {}
    ~zor_glcommand_arena();
    zor_glcommand_arena(const zor_glcommand_arena&) = delete;
    zor_glcommand_arena& operator=(const zor_glcommand_arena&) = delete;
    // Null when memory runs out.
    void* allocate(size_t size);
    // Makes every block free again (the blocks stay).
    void reset();
    size_t capacity() const;

private:
    struct block {
        char* data;
        size_t size;
    };
    static constexpr size_t block_size = 256 * 1024;
    block* mblocks = nullptr;
    int mblock_count = 0;
    int mblock_capacity = 0;
    int mcurrent = 0;
    size_t moffset = 0;
};

// A growing array of quads (four vertices each) kept from frame to frame:
// after the first frames recording writes into memory it already has.
template <typename Vertex>
class zor_quad_stream {
public:
    zor_quad_stream() {}
    ~zor_quad_stream() { std::free(mdata); }
    zor_quad_stream(const zor_quad_stream&) = delete;
    zor_quad_stream& operator=(const zor_quad_stream&) = delete;
    // Room for one more quad; null when memory runs out.
    Vertex* append() {
        if (mcount == mcapacity && !grow()) return nullptr;
        return mdata + size_t(mcount++) * 4;
    }
    // Room for n more quads one after another; null when memory runs out.
    Vertex* append(int32_t n) {
        if (n <= 0) return nullptr;
        while (mcapacity - mcount < n)
            if (!grow()) return nullptr;
        Vertex* at = mdata + size_t(mcount) * 4;
        mcount += n;
        return at;
    }
    // Takes back the quad append() just gave.
    void drop_last() { --mcount; }
    // Takes back every quad after the first n.
    void drop_to(int32_t n) { mcount = n < mcount ? n : mcount; }
    void reset() { mcount = 0; }
    int32_t count() const { return mcount; }
    const Vertex* data() const { return mdata; }
    Vertex* data() { return mdata; }

private:
    bool grow() {
        const int32_t capacity = mcapacity ? mcapacity * 2 : 1024;
        if (capacity <= mcapacity) return false;
        void* grown = std::realloc(mdata, sizeof(Vertex) * 4 * size_t(capacity));
        if (!grown) return false;
        mdata = static_cast<Vertex*>(grown);
        mcapacity = capacity;
        return true;
    }
    Vertex* mdata = nullptr;
    int32_t mcount = 0;
    int32_t mcapacity = 0;
};

// An estimate of what a frame drawn in depth order would leave unshaded
// (render thread): the view sampled at the centres of 16 x 16 pixel cells,
// each sample counting the draws that covered it since an occluder last
// did. An occluder's inside culls the layers under it at each sample it
// covers. Nothing here changes what is drawn.
class zor_cull_estimate {
public:
    // A frame of a view of vw x vh pixels begins.
    void begin(float vw, float vh);
    // A quad drawn into the view: its corners' (x, y), in their order around
    // it, `stride` floats apart, in the view's coordinates (-1 to 1).
    void draw(const float* corners, size_t stride);
    // An occluder's inside (corners x, y, z, as the pass keeps them).
    void occlude(const float* corners);
    // The samples drawn (a sample once per draw covering it), and of them
    // those an occluder drawn later covers.
    double drawn() const { return double(mdrawn); }
    double culled() const { return double(mculled); }
    // The pixels a sample stands for.
    static constexpr float sample_area() { return spacing * spacing; }

private:
    static constexpr float spacing = 16.0f;
    // Calls visit with the index of every sample inside the quad.
    template <typename Visit>
    void scan(const float* corners, size_t stride, Visit visit) const;
    float mvw = 0, mvh = 0;
    int mcols = 1, mrows = 1;
    std::vector<uint32_t> mlayers;
    uint64_t mdrawn = 0, mculled = 0;
};

class zor_glcommand_list {
public:
    zor_glcommand_list() : head(nullptr), tail(nullptr), count(0), executed(0) {}
    ~zor_glcommand_list() { clear(); }
    zor_glcommand_list(const zor_glcommand_list&) = delete;
    zor_glcommand_list& operator=(const zor_glcommand_list&) = delete;

    void append_push_shader_clip(const zor_matrix4f& clip_matrix, const zor_rect& clip_rect);
    void append_push_global_clip(const zor_size& size);
    void append_pop_clip();
    void append_clear(const zor_color4f& color);
    void append_logica_resize(const zor_size& size);
    // Skipped when the rect's width or height is not > 0.
    void append_drawrect2(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                          const zor_rect& rect, const zor_color4f& color);
    // These four are skipped when the vertex or the index array is empty.
    void append_drawspot(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                         const zor_vertices& vertices, const zor_vindices& indices, const zor_color4f& color);
    void append_drawline(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                         const zor_vertices& vertices, const zor_vindices& indices, const zor_color4f& color);
    void append_drawrect(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                         const zor_vertices& vertices, const zor_vindices& indices, const zor_color4f& color);
    void append_fillrect(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                         const zor_vertices& vertices, const zor_vindices& indices, const zor_color4f& color);
    void append_drawparticle(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                             const zor_vertices& vertices, const zor_vindices& indices, zor_texture2d* texture,
                             float alpha);
    // An emitter's particles: written by the emitter straight into the
    // vertex stream when the stream can take them, else drawn as
    // append_drawparticle draws their quad_vertices.
    void append_particle_quads(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                               const zor_particle_quads& quads, zor_texture2d* texture, float alpha);
    void append_draw_alone_texture(const zor_matrix4f& view, const zor_matrix4f& world,
                                   const zor_blend_func& blend, const zor_vertices& vertices,
                                   const zor_vindices& indices, zor_texture2d* texture,
                                   const zor_premultiply_color4f& mix, float alpha);
    void append_draw_cache_texture(const zor_matrix4f& view, const zor_matrix4f& world,
                                   const zor_blend_func& blend, const zor_rect& rect, const zor_size& cached_size,
                                   const zor_premultiply_color4f& mix, float alpha, bool premultiplied = true);

    // Runs every command against a fresh render stack (render thread), then
    // marks the list executed.
    void execute(const zor_size& view_size, unsigned framebuffer, unsigned color_renderbuffer,
                 unsigned second_renderbuffer, const zor_glexecute_options& options = zor_glexecute_options());
    // GL draw calls of the last execution.
    int get_draw_calls() const { return mdraw_calls; }
    // The sprites whose insides were written to the depth buffer first in
    // the last execution (0: the frame was not drawn in depth order).
    int get_occluders() const { return moccluder_count; }
    // The same for the last list any render thread executed.
    static int last_frame_occluders();
    // Textured quads of the last executed list that recording made through
    // their matrices, and those copied from what drawers kept
    // (append_kept).
    static int last_frame_made_quads();
    static int last_frame_kept_quads();
    // Between begin_keeping(keep) and begin_keeping(nullptr), the quads each
    // textured draw writes into the stream are also kept in `keep`, which
    // stays complete while every draw goes into the stream.
    void begin_keeping(zor_kept_quads* keep);
    // Copies quads kept in an earlier frame into the stream and links their
    // commands as the draws that made them would; false (nothing recorded)
    // when the keep is incomplete or the stream cannot take quads here.
    bool append_kept(const zor_kept_quads& keep);
    bool is_executed() const { return executed != 0; }
    // Frees every command (releasing retained textures: main thread).
    void clear();

    zor_glcommand* get_head() const { return head; }
    int get_count() const { return count; }
    // Quads written into the frame's vertex stream so far.
    int get_stream_quads() const { return mfill_quads.count() + mtexture_quads.count(); }
    // The stream's quads as recorded (four vertices each, fills and textured
    // quads apart, in recording order).
    const zor_stream_fill_vertex* get_fill_stream(int& quads) const {
        quads = mfill_quads.count();
        return mfill_quads.data();
    }
    const zor_stream_texture_vertex* get_texture_stream(int& quads) const {
        quads = mtexture_quads.count();
        return mtexture_quads.data();
    }
    // Whether fills and textured quads go into the vertex stream (on by
    // default): only batches draw the stream, so a platform that does not
    // merge draws turns it off (zor_glcommand_exchange::set_streaming).
    void set_streaming(bool on) { mstreaming = on; }
    // The zor_frame_clock frame the list was recorded in (set as it is
    // handed over).
    uint64_t get_frame() const { return mframe; }
    void set_frame(uint64_t frame) { mframe = frame; }

private:
    void link(zor_glcommand* command);
    template <typename T, typename... Args>
    T* make(Args&&... args);
    zor_vertices copy(const zor_vertices& v);
    zor_vindices copy(const zor_vindices& i);
    // Room in the arena for n vertices or indices (empty when memory ran out).
    zor_vertices arena_vertices(int32_t n);
    zor_vindices arena_indices(int32_t n);
    // Whether a fill or textured quad recorded now may go into the stream.
    bool can_stream() const;
    // A textured draw made of quads written into the stream with its
    // commands; false (nothing recorded) when the stream cannot take it.
    bool stream_texture_quads(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                              const zor_vertices& vertices, const zor_vindices& indices, zor_texture2d* texture,
                              const zor_premultiply_color4f& mix, float alpha, bool modulate);
    // Links the commands drawing the stream's quads [first, first + quads),
    // each at most what one merged call draws; false, with none of them
    // linked, when the arena runs out of room.
    bool link_texture_quads(const zor_blend_func& blend, int32_t first, int32_t quads, zor_texture2d* texture,
                            float alpha, bool modulate, bool plain);
    // The commands of one textured draw whose `quads` quads are in the
    // stream from `first`: a single quad joins the run of single-quad draws
    // before it where it can. False, nothing linked, when memory ran out.
    bool link_streamed(const zor_blend_func& blend, int32_t first, int32_t quads, zor_texture2d* texture,
                       float alpha, bool modulate, bool plain);
    // Render thread, before the stream goes to GL: gives every command and
    // stream quad its depth for a view of vw x vh pixels whose depth
    // buffer has `bits` bits, and gathers the occluders; answers how many
    // (0: draw the frame as it is).
    int order_by_depth(int bits, float vw, float vh);
    // Whether the pass is estimated to pay for a view of vw x vh pixels
    // (zor_glexecute_options::depth_order_share).
    bool depth_order_pays(float vw, float vh, const zor_glexecute_options& options);

    zor_glcommand_arena marena;
    // The frame's vertex stream: the quads of the fills and textured draws
    // that a batch can take, written through view x world as they are
    // recorded, in the list's order (main thread; read by the render thread
    // once the list is handed over).
    zor_quad_stream<zor_stream_fill_vertex> mfill_quads;
    zor_quad_stream<zor_stream_texture_vertex> mtexture_quads;
    bool mstreaming = true;
    uint64_t mframe = 0;
    // The kinds of the clips open at the end of the recording (0 shader, 2
    // global): inside a shader clip the single draws' clip programs draw, so
    // nothing goes into the stream there.
    std::vector<uint8_t> mrecorded_clips;
    // The merged vertices and indices, kept from frame to frame (render thread).
    std::vector<zor_batch_vertex> mbatch_vertices;
    std::vector<uint16_t> mbatch_indices;
    int mdraw_calls = 0;
    // The occluders' corners (x, y, z, four a quad) and their count
    // (render thread).
    std::vector<float> moccluders;
    int moccluder_count = 0;
    // What the pass would cull (render thread, depth_order_pays).
    zor_cull_estimate mcull_estimate;
    // Whether a command that may occlude was recorded: without one the
    // frame is drawn as it is, with no pass over its stream.
    bool mcan_occlude = false;
    // The drawer's keep being filled (begin_keeping), else null.
    zor_kept_quads* mkeep = nullptr;
    // Textured quads made through their matrices, and copied from keeps.
    int32_t mmade_quads = 0;
    int32_t mkept_quad_count = 0;
    // The last command linked when it is a run of stream fills (a fill
    // recorded next may join it), else null.
    zor_glcommand_fill_quad* mfill_run = nullptr;
    // The same for a run of single-quad textured draws.
    zor_glcommand_texture_quad* mtexture_run = nullptr;
    zor_glcommand* head;
    zor_glcommand* tail;
    int32_t count;
    uint8_t executed;
};

// ---- off-screen canvas -----------------------------------------------------

// The texture a global clip renders into. There is one canvas per nesting
// level of global clips, so a cached subtree inside another renders into its
// own canvas and never samples the texture it is drawing into. Canvases
// belong to the render thread.
class zor_global_canvas : public zor_texture2d {
public:
    static constexpr int max_levels = 16;

    // The canvas of a nesting level (0 = outermost), made on first use;
    // null for a level outside 0..max_levels-1.
    static zor_global_canvas* at_level(int level);
    // Deletes the GL objects of every canvas (render thread, its context
    // current; called when the render thread stops).
    static void release_all();

    const char* get_class_name() const override { return "zor_global_canvas"; }
    int get_pixelformat() const override { return zor_pixelformat_rgba8888; }

    // Binds the canvas for a request of `size` (re-creating it when the
    // request does not fit) and sets the viewport to the request.
    bool select(const zor_size& size);
    // Deletes the framebuffer and texture (when ready) and zeroes the sizes.
    void clear();
    bool init(const zor_usize& image, const zor_usize& texture);
    // Re-creates the canvas when the request does not fit.
    bool resize(const zor_size& size, bool& recreated);
    // Binds the framebuffer and sets the viewport to the image size.
    void bind();

    bool is_ready() const { return mready != 0; }
    unsigned get_framebuffer() const { return mframebuffer; }

    // The fitted size of a request: truncated (saturating) and, without
    // non-power-of-two support, rounded up to powers of two.
    static zor_usize fit(const zor_size& size, zor_usize* truncated);

private:
    zor_global_canvas() : mframebuffer(0), mrenderbuffer(0), mready(0) {}
    ~zor_global_canvas() override;
    bool fits(const zor_usize& fitted) const;

    unsigned mframebuffer;
    unsigned mrenderbuffer;
    uint8_t mready;
};

// ---- render stack ----------------------------------------------------------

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
    // Draws the batch built so far (every command that does not join a
    // batch calls it first, so the order of drawing is the list's).
    void flush_batch();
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
        batch_modulate_quads_kind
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
    // The fences of the last flushes (zor_glexecute_options::fence_depth),
    // oldest at mfence_next once the ring is full.
    static constexpr int max_fences = 16;
    void* mfences[max_fences] = {};
    int mfence_next = 0;
    // A flush of the work submitted so far, bounded by the fences.
    void flush_submitted();
    void release_fences();
};

// ---- hand-over between the main thread and the render thread ---------------

// The three list slots, the frame mutex and its conditions. The main thread
// records into recording() and calls commit_frame(); the render thread loops
// on run_frame() until stop() is called. The mutex guards the slots only: it
// is never held while a frame executes.
class zor_glcommand_exchange {
public:
    zor_glcommand_exchange();
    ~zor_glcommand_exchange();
    zor_glcommand_exchange(const zor_glcommand_exchange&) = delete;
    zor_glcommand_exchange& operator=(const zor_glcommand_exchange&) = delete;

    // The list being recorded, created on first use (main thread).
    zor_glcommand_list* recording();
    // Whether the lists recorded from now on write the frame's vertex stream
    // (zor_glcommand_list::set_streaming; main thread).
    void set_streaming(bool on);
    // Flushes the main thread's GL work so the render context sees it, hands
    // the recorded list over and clears the list that comes back for the next
    // frame. While a render thread takes the frames (set_taking), it first
    // waits until the frame committed before was taken, so every committed
    // frame is drawn; otherwise a pending list not yet taken is dropped.
    void commit_frame();

    // Pacing: whether a render thread takes the frames handed over from now
    // on (it runs, or is about to, and is not parked). While one does,
    // commit_frame waits for its take of the frame before, at most limit_ms:
    // past that (a wedged driver) the waits lapse, and commits replace an
    // untaken frame again until the render thread takes one. Turning it off
    // (the render thread parks or ends) releases a waiting commit at once.
    void set_taking(bool on, int limit_ms = 0);
    // Whether the last pacing wait ran out and no frame was taken since.
    bool pacing_lapsed() const;

    // Render thread: waits until a frame was handed over and not yet taken
    // (or stop), takes it and calls fn with it, the frame mutex left (fn
    // binds the view, executes and presents). False once stopped.
    bool run_frame(const std::function<void(zor_glcommand_list&)>& fn);
    // Wakes the render thread without a new frame (it goes back to waiting).
    void wake();
    // Makes run_frame answer false from now on and wakes the render thread.
    void stop();
    // Called by the render thread as it ends, with its context still current:
    // releases the GL objects the render thread made (the canvases).
    static void finish_render_thread();
    bool is_stopped() const;
    // The render thread says it has ended (its context failed, or it was
    // stopped): nothing handed over will be taken any more, so commits stop
    // waiting and wait_done answers at once. A render thread that takes the
    // frames again (set_taking(true)) ends this.
    void render_thread_ended();

    // True when no handed-over frame waits to be taken or executes.
    bool pending_done() const;
    // Waits until pending_done(), stop() or render_thread_ended() (true), at
    // most timeout_ms (false).
    bool wait_done(int timeout_ms) const;

    // Observers for tests and diagnostics.
    zor_glcommand_list* pending_slot();
    zor_glcommand_list* executing_slot();

private:
    mutable std::mutex mframe_mutex;
    // The render thread waits on mframe_cond for frames; the main thread on
    // mtaken_cond for takes and finished frames.
    std::condition_variable mframe_cond;
    mutable std::condition_variable mtaken_cond;
    bool mstop;
    bool mstreaming = true;
    bool mfresh = false;      // mpending holds a frame handed over and not taken
    bool mrunning = false;    // a taken frame executes (outside the mutex)
    bool mtaking = false;     // set_taking
    int mtake_limit_ms = 0;
    bool mlapsed = false;     // the last pacing wait ran out
    bool mended = false;      // render_thread_ended, no set_taking(true) since
    zor_glcommand_list* mrecording;
    zor_glcommand_list* mpending;
    zor_glcommand_list* mexecuting;
};

// ---- deferred releases -----------------------------------------------------

class zor_object;
// Queues an object to be deleted by the next drain (main thread).
void zor_defer_release(zor_object* object);
// Deletes every queued object; answers how many.
int zor_drain_deferred_releases();
