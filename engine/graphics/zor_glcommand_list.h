// Recording a frame (main thread): the list of commands, the arena that holds
// them and their vertex copies, and the frame's vertex stream, into which the
// fills and textured draws a merged draw can take are written through their
// matrices as they are recorded. The list is executed on the render thread
// (zor_glrender_stack.cpp) and may first be ordered by depth
// (zor_depth_order.cpp).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/core/zor_math.h"
#include "engine/graphics/zor_blend.h"
#include "engine/graphics/zor_depth_order.h"
#include "engine/graphics/zor_glcommand.h"
#include "engine/graphics/zor_glprogram_batch.h"
#include "engine/graphics/zor_glrender_stack.h"
#include "engine/graphics/zor_kept_quads.h"
#include "engine/graphics/zor_render_types.h"
#include "engine/graphics/zor_stream_vertex.h"
#include "engine/graphics/zor_texture2d.h"

class zor_particle_quads;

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
    // The options a frame of this list is drawn with: with flushes set and
    // more than two rasteriser threads, the flush count is at most half the
    // frame's quads, but not lowered below min_part_quads.
    zor_glexecute_options parted(const zor_glexecute_options& options) const;
    static constexpr int min_part_quads = 256;
    // GL draw calls of the last execution.
    int get_draw_calls() const { return mdraw_calls; }
    // The sprites whose insides were written to the depth buffer first in
    // the last execution (0: the frame was not drawn in depth order).
    int get_occluders() const { return moccluder_count; }
    // The runs of opaque fills drawn before the rest, nearest first, in the
    // last execution (0: none).
    int get_early_fills() const { return int(mearly_fills.size()); }
    // The same for the last list any render thread executed.
    static int last_frame_occluders();
    // The opaque fill quads the last executed list drew in depth order.
    static int last_frame_early_fill_quads();
    // Textured quads of the last executed list that recording made through
    // their matrices, and those drawn again from what drawers kept
    // (append_kept).
    static int last_frame_made_quads();
    static int last_frame_kept_quads();
    // What the last executed list sent to GL of vertices: the bytes of its
    // vertex stream and of the kept quads the resident buffer took anew,
    // and the textured quads among them (rooms of kept quads counted whole).
    static long long last_frame_uploaded_bytes();
    static int last_frame_uploaded_texture_quads();
    // The parts the last executed list was flushed to GL in before its end
    // (zor_glexecute_options::flush_quads, and the occluders' halves).
    static int last_frame_parts();
    // Back to zero, as before any frame (at the engine's shutdown).
    static void reset_frame_report();
    // Between begin_keeping(keep) and begin_keeping(nullptr), the quads each
    // textured draw makes go into the keep's made quads (not into the
    // stream) and are drawn from there; the keep stays complete while every
    // draw can be made so.
    void begin_keeping(zor_kept_quads* keep);
    // Links the commands of quads kept in an earlier frame as the draws that
    // made them would, drawn from the render thread's resident buffer (no
    // vertex is copied); false (nothing recorded) when the keep is
    // incomplete or no quad can be streamed here.
    bool append_kept(const zor_kept_quads& keep);
    // The kept quads the list draws (the render thread places them before
    // the draws).
    const std::vector<zor_kept_use>& get_kept_uses() const { return mkept_uses; }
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
    // The GL objects written outside the frames (zor_gl_object_writes) when
    // the list was handed over, after the flush that pushed them to GL: a
    // frame drawn with a later count reads them whole.
    uint64_t get_object_writes() const { return mobject_writes; }
    void set_object_writes(uint64_t writes) { mobject_writes = writes; }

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
    // Unlinks and destroys the commands after `before` (null: all), leaving
    // `linked` commands.
    void unlink_after(zor_glcommand* before, int32_t linked);
    // A new entry of mkept_uses for made quads; its index.
    int32_t use_kept(const std::shared_ptr<zor_kept_quads::made>& made);
    // Links the commands of one kept draw of use `use`; false, none of them
    // linked, when memory ran out.
    bool link_kept(int32_t use, const zor_kept_quads::draw& draw);
    // Render thread, before the draws: places every kept use's quads in the
    // resident buffer of `program` (null: none), each entry's `at` and
    // `room` set; uploads only what the buffer does not hold.
    void place_kept(zor_glprogram_batch* program);
    // The commands of one textured draw whose `quads` quads are in the
    // stream from `first`: a single quad joins the run of single-quad draws
    // before it where it can. False, nothing linked, when memory ran out.
    bool link_streamed(const zor_blend_func& blend, int32_t first, int32_t quads, zor_texture2d* texture,
                       float alpha, bool modulate, bool plain);
    // Render thread, before the stream goes to GL: gives every command and
    // stream quad its depth for a view of vw x vh pixels whose depth
    // buffer has `bits` bits, and gathers the occluders: the sprites'
    // insides (moccluders) and the runs of opaque fills drawn before the
    // rest (mearly_fills); answers how many of both (0: draw the frame as
    // it is).
    // `sprites`: the sprites' insides occlude too (else only the fills).
    int order_by_depth(int bits, float vw, float vh, bool sprites = true);
    // How the pass is estimated to pay for a view of vw x vh pixels
    // (zor_glexecute_options::depth_order_share), if at all.
    zor_depth_order_mode depth_order_pays(float vw, float vh, const zor_glexecute_options& options);

    zor_glcommand_arena marena;
    // The frame's vertex stream: the quads of the fills and textured draws
    // that a batch can take, written through view x world as they are
    // recorded, in the list's order (main thread; read by the render thread
    // once the list is handed over).
    zor_quad_stream<zor_stream_fill_vertex> mfill_quads;
    zor_quad_stream<zor_stream_texture_vertex> mtexture_quads;
    bool mstreaming = true;
    uint64_t mframe = 0;
    uint64_t mobject_writes = 0;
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
    // The runs of opaque fills that occlude, in the list's order (render
    // thread, order_by_depth).
    std::vector<zor_glcommand_fill_quad*> mearly_fills;
    // The last clear of the view before them (null: none): the commands up
    // to it are drawn before the fills.
    zor_glcommand* mearly_after = nullptr;
    // What the pass would cull (render thread, depth_order_pays).
    zor_cull_estimate mcull_estimate;
    // Whether a command that may occlude was recorded: without one the
    // frame is drawn as it is, with no pass over its stream.
    bool mcan_occlude = false;
    // The drawer's keep being filled (begin_keeping), else null, and its
    // entry in mkept_uses once a draw was kept (else -1).
    zor_kept_quads* mkeep = nullptr;
    int32_t mkeep_use = -1;
    // The made quads of the keeps the list draws, one entry per keep drawn.
    std::vector<zor_kept_use> mkept_uses;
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
