#include "engine/graphics/zor_glrender_stack.h"

#include <atomic>

#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_glcommand_list.h"
#include "engine/graphics/zor_global_canvas.h"
#include "engine/graphics/zor_glprogram.h"
#include "engine/graphics/zor_glprogram_geometry.h"
#include "engine/graphics/zor_kept_quads.h"
#include "engine/graphics/zor_resident_quads.h"

namespace {

// What the last drawn frame did, written by the thread that draws and read
// by any: atomics, put back to zero (never remade) at the engine's shutdown
// so that a reader never meets a half-made one.
struct frame_report {
    std::atomic<int> occluders{0};
    std::atomic<int> early_fill_quads{0};
    std::atomic<int> made_quads{0};
    std::atomic<int> kept_quads{0};
    std::atomic<long long> uploaded_bytes{0};
    std::atomic<int> uploaded_texture_quads{0};
    std::atomic<int> parts{0};

    void reset() {
        occluders.store(0, std::memory_order_relaxed);
        early_fill_quads.store(0, std::memory_order_relaxed);
        made_quads.store(0, std::memory_order_relaxed);
        kept_quads.store(0, std::memory_order_relaxed);
        uploaded_bytes.store(0, std::memory_order_relaxed);
        uploaded_texture_quads.store(0, std::memory_order_relaxed);
        parts.store(0, std::memory_order_relaxed);
    }
};
frame_report g_report;

}  // namespace

bool zor_glrender_clip_global::apply() {
    zor_global_canvas* canvas = zor_global_canvas::at_level(level);
    return canvas && canvas->select(size);
}

bool zor_glrender_clip_shader::apply() {
    for (zor_glrender_clip* e = previous; e; e = e->previous)
        if (e->kind() != 0) return e->apply();
    return false;
}

zor_glrender_stack::zor_glrender_stack(const zor_size& view_size, unsigned framebuffer, unsigned color_rb,
                                       unsigned second_rb, zor_glprogram_selector* selector)
    : mview_size(view_size), mframebuffer(framebuffer), mcolor_renderbuffer(color_rb),
      msecond_renderbuffer(second_rb), mselector(selector), mbottom(nullptr), mtop(nullptr), mclip_count(0),
      mglobal_depth(0) {}

zor_glrender_stack::~zor_glrender_stack() {
    release_fences();
    zor_glrender_clip* e = mbottom;
    while (e) {
        zor_glrender_clip* next = e->next;
        delete e;
        e = next;
    }
}

void zor_glrender_stack::link(zor_glrender_clip* e) {
    if (!mtop) {
        mbottom = mtop = e;
        mclip_count = 1;
    } else {
        mtop->next = e;
        e->previous = mtop;
        mtop = e;
        ++mclip_count;
    }
}

void zor_glrender_stack::bind_view() {
    zor_gl.BindFramebuffer(GL_FRAMEBUFFER, mframebuffer);
    zor_gl.BindRenderbuffer(GL_RENDERBUFFER, mcolor_renderbuffer);
    zor_gl.Viewport(mview_x, mview_y, static_cast<GLsizei>(mview_size.w), static_cast<GLsizei>(mview_size.h));
}

void zor_glrender_stack::push_shader_clip(const zor_matrix4f& m, const zor_rect& r) {
    link(new zor_glrender_clip_shader(m, r));
}

void zor_glrender_stack::push_global_clip(const zor_size& size) {
    if (mdepth_order) zor_gl.Disable(GL_DEPTH_TEST);
    auto* entry = new zor_glrender_clip_global(size, mglobal_depth);
    link(entry);
    ++mglobal_depth;
    entry->apply();
}

void zor_glrender_stack::pop_clip() {
    if (!mtop) return;
    zor_glrender_clip* old = mtop;
    if (old->kind() == 2) --mglobal_depth;
    // Back in the view: the depth test again.
    if (mdepth_order && old->kind() == 2 && mglobal_depth == 0) zor_gl.Enable(GL_DEPTH_TEST);
    if (mtop == mbottom) {
        mbottom = mtop = nullptr;
        mclip_count = 0;
    } else {
        mtop = old->previous;
        mtop->next = nullptr;
        --mclip_count;
        if (mtop->apply()) {
            delete old;
            return;
        }
    }
    bind_view();
    delete old;
}

void zor_glrender_stack::clear(const zor_color4f& c) {
    if (mtop && mtop->kind() == 0) return;
    zor_gl.ClearColor(c.r, c.g, c.b, c.a);
    zor_gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void zor_glrender_stack::resize_global_canvas(const zor_size& size) {
    zor_global_canvas* canvas = zor_global_canvas::at_level(mglobal_depth);
    if (!canvas) return;
    bool recreated = false;
    canvas->resize(size, recreated);
    if (!recreated) return;
    if (mtop && mtop->apply()) return;
    bind_view();
}

zor_global_canvas* zor_glrender_stack::cache_canvas() const { return zor_global_canvas::at_level(mglobal_depth); }

template <typename Plain, typename Clip>
void zor_glrender_stack::dispatch(const zor_matrix4f& view, const zor_matrix4f& world, Plain plain, Clip clip) {
    if (!mselector) return;
    const zor_matrix4f transform(view, world);
    if (mtop && mtop->kind() == 0) {
        const auto* entry = static_cast<const zor_glrender_clip_shader*>(mtop);
        const zor_matrix4f clip_transform(entry->clip_matrix, world);
        clip(clip_transform, entry->clip_rect, transform);
    } else {
        plain(transform);
    }
}

#define ZOR_STACK_GEOMETRY(FN)                                                                           \
    void zor_glrender_stack::FN(const zor_matrix4f& view, const zor_matrix4f& world,                     \
                                const zor_blend_func& b, const zor_vertices& v, const zor_vindices& i,   \
                                const zor_color4f& c) {                                                  \
        dispatch(                                                                                        \
            view, world, [&](const zor_matrix4f& m) { mselector->FN(m, b, v, i, c); },                   \
            [&](const zor_matrix4f& clip, const zor_rect& r, const zor_matrix4f& m) {                   \
                mselector->FN##_clip(clip, r, m, b, v, i, c);                                            \
            });                                                                                          \
    }
ZOR_STACK_GEOMETRY(drawspot)
ZOR_STACK_GEOMETRY(drawline)
ZOR_STACK_GEOMETRY(drawrect)
ZOR_STACK_GEOMETRY(fillrect)
#undef ZOR_STACK_GEOMETRY

void zor_glrender_stack::draw_texture(const zor_matrix4f& view, const zor_matrix4f& world,
                                      const zor_blend_func& b, const zor_vertices& v, const zor_vindices& i,
                                      zor_texture2d* t, const zor_premultiply_color4f& mix, float alpha) {
    dispatch(
        view, world, [&](const zor_matrix4f& m) { mselector->draw_texture(m, b, v, i, t, mix, alpha); },
        [&](const zor_matrix4f& clip, const zor_rect& r, const zor_matrix4f& m) {
            mselector->draw_texture_clip(clip, r, m, b, v, i, t, alpha, mix);
        });
}

void zor_glrender_stack::drawparticle(const zor_matrix4f& view, const zor_matrix4f& world,
                                      const zor_blend_func& b, const zor_vertices& v, const zor_vindices& i,
                                      zor_texture2d* t, float alpha) {
    dispatch(
        view, world, [&](const zor_matrix4f& m) { mselector->drawparticle(m, b, v, i, t, alpha); },
        [&](const zor_matrix4f& clip, const zor_rect& r, const zor_matrix4f& m) {
            mselector->drawparticle_clip(clip, r, m, b, v, i, t, alpha);
        });
}

// ---- executing a list ------------------------------------------------------

zor_glexecute_options zor_glcommand_list::parted(const zor_glexecute_options& options) const {
    zor_glexecute_options o = options;
    if (o.flush_quads <= 0 || o.raster_threads <= 2) return o;
    // A frame of fewer quads than the flush count reaches the rasteriser
    // only at its end. More than two threads draw a part of it faster than
    // the rest is submitted, so it goes in two parts at least (not in
    // slivers: each flush costs a fence and a pass of the threads). A count
    // asked for that is smaller stays.
    const int64_t quads = int64_t(mfill_quads.count()) + mtexture_quads.count() + mkept_quad_count;
    o.flush_quads = int(std::min<int64_t>(o.flush_quads, std::max<int64_t>(min_part_quads, (quads + 1) / 2)));
    return o;
}

void zor_glcommand_list::execute(const zor_size& view_size, unsigned framebuffer, unsigned color_renderbuffer,
                                 unsigned second_renderbuffer, const zor_glexecute_options& options) {
    const unsigned long calls = zor_gl_draw_call_count();
    {
        zor_glrender_stack stack(view_size, framebuffer, color_renderbuffer, second_renderbuffer,
                                 zor_glprogram_selector::instance());
        stack.set_batching(parted(options), &mbatch_vertices, &mbatch_indices);
        stack.set_streams(mfill_quads.data(), mtexture_quads.data());
        stack.set_view_origin(options.view_x, options.view_y);
        // The main thread's context may have deleted objects and reused their
        // names since the last frame: bind everything afresh.
        zor_gl_forget_bindings();
        // The stream goes to GL in one copy; each merged draw then reads its
        // part of the buffer instead of GL copying client arrays per draw.
        zor_glprogram_batch* streams = zor_glprogram_selector::instance() && options.batch
                                           ? zor_glprogram_selector::instance()->batch()
                                           : nullptr;
        // The kept quads the buffer does not hold go to GL now, before any
        // draw reads it.
        place_kept(streams);
        stack.set_kept(mkept_uses.data(), mkept_uses.size(), streams ? streams->resident() : nullptr);
        // Depth-ordered occluders: the sprites' insides and the runs of
        // opaque fills.
        int ordered = 0;
        mearly_fills.clear();
        mearly_after = nullptr;
        if (streams && options.depth_order && mstreaming && mcan_occlude) {
            GLint bits = 0;
            zor_gl.GetIntegerv(GL_DEPTH_BITS, &bits);
            const zor_depth_order_mode mode =
                bits >= 16 ? depth_order_pays(view_size.w, view_size.h, options) : zor_depth_order_mode::none;
            if (mode != zor_depth_order_mode::none)
                ordered = order_by_depth(bits, view_size.w, view_size.h, mode == zor_depth_order_mode::all);
        }
        if (streams)
            streams->upload_streams(mfill_quads.data(), mfill_quads.count(), mtexture_quads.data(),
                                    mtexture_quads.count());
        int occluders = ordered > 0 ? int(moccluders.size() / 12) : 0;
        int early_quads = 0;
        stack.set_depth_order(ordered > 0);
        if (ordered > 0) {
            // The sprites' insides' depths first (nearest wins); then every
            // draw in the list's order, shaded where it is not behind one,
            // but for the opaque fills after the view's last clear, which
            // are drawn right after it.
            zor_gl.DepthMask(GL_TRUE);
            zor_gl.ClearDepthf(1.0f);
            zor_gl.Clear(GL_DEPTH_BUFFER_BIT);
            zor_gl.Enable(GL_DEPTH_TEST);
            zor_gl.DepthFunc(GL_LESS);
            // On a software rasteriser (flushes set) the occluders go to it in
            // two halves, each flushed: its threads write the first half's
            // depths while the second is submitted, and the second's while
            // the draws are. Their order does not matter: the nearest depth
            // stays.
            const auto draw_part = [&](int from, int count) {
                if (count == 0) return true;
                if (!streams->draw_occluders(moccluders.data() + size_t(from) * 12, count)) return false;
                stack.part_submitted();
                return true;
            };
            const int first = options.flush_quads > 0 ? occluders / 2 : 0;
            if (draw_part(0, first) && draw_part(first, occluders - first)) {
                zor_gl.DepthMask(GL_FALSE);
                zor_gl.DepthFunc(GL_LEQUAL);
            } else {
                zor_gl.Disable(GL_DEPTH_TEST);
                stack.set_depth_order(false);
                ordered = occluders = 0;
                mearly_fills.clear();
            }
        }
        moccluder_count = occluders;
        g_report.occluders.store(occluders, std::memory_order_relaxed);
        g_report.made_quads.store(mmade_quads, std::memory_order_relaxed);
        g_report.kept_quads.store(mkept_quad_count, std::memory_order_relaxed);
        {
            zor_resident_quads* resident = streams ? streams->resident() : nullptr;
            const int32_t kept = resident ? resident->uploaded_quads() : 0;
            const long long bytes =
                (long long)mfill_quads.count() * 4 * (long long)sizeof(zor_stream_fill_vertex) +
                (long long)(mtexture_quads.count() + kept) * 4 * (long long)sizeof(zor_stream_texture_vertex);
            g_report.uploaded_bytes.store(bytes, std::memory_order_relaxed);
            g_report.uploaded_texture_quads.store(mtexture_quads.count() + kept, std::memory_order_relaxed);
        }
        const auto run = [&](zor_glcommand* c) {
            if (ordered) {
                stack.set_depth(c->depth);
                // Drawn already, before the rest.
                if (c->kind() == zor_glcommand::role::stream_fill &&
                    static_cast<const zor_glcommand_fill_quad*>(c)->early)
                    return;
            }
            if (c->batch(stack)) return;
            stack.flush_batch();
            if (ordered && !c->streamed()) {
                // A draw with vertices of its own: all of its fragments at
                // its depth.
                zor_gl.DepthRangef(c->depth, c->depth);
                c->execute(stack);
                zor_gl.DepthRangef(0.0f, 1.0f);
            } else {
                c->execute(stack);
            }
        };
        // The opaque fills, nearest first, with their colours and depths
        // (each run's quads in their order, the later over the earlier).
        const auto draw_early_fills = [&] {
            if (mearly_fills.empty()) return;
            stack.flush_batch();
            zor_gl.DepthMask(GL_TRUE);
            for (auto f = mearly_fills.rbegin(); f != mearly_fills.rend(); ++f) {
                if (!(*f)->batch(stack)) {
                    stack.flush_batch();
                    (*f)->execute(stack);
                }
                early_quads += (*f)->quads;
            }
            stack.flush_batch();
            zor_gl.DepthMask(GL_FALSE);
        };
        if (ordered && !mearly_after) draw_early_fills();
        for (zor_glcommand* c = head; c; c = c->next) {
            run(c);
            // What the view's last clear wiped is drawn: then the fills.
            if (ordered && c == mearly_after) draw_early_fills();
        }
        stack.flush_batch();
        g_report.early_fill_quads.store(early_quads, std::memory_order_relaxed);
        g_report.parts.store(stack.flushes(), std::memory_order_relaxed);
        if (ordered) {
            zor_gl.Disable(GL_DEPTH_TEST);
            zor_gl.DepthMask(GL_TRUE);
            zor_gl.DepthFunc(GL_LESS);
        }
        if (streams) streams->end_streams();
    }
    mdraw_calls = static_cast<int>(zor_gl_draw_call_count() - calls);
    executed = 1;
}

int zor_glcommand_list::last_frame_occluders() { return g_report.occluders.load(std::memory_order_relaxed); }
int zor_glcommand_list::last_frame_early_fill_quads() {
    return g_report.early_fill_quads.load(std::memory_order_relaxed);
}
int zor_glcommand_list::last_frame_made_quads() { return g_report.made_quads.load(std::memory_order_relaxed); }
int zor_glcommand_list::last_frame_kept_quads() { return g_report.kept_quads.load(std::memory_order_relaxed); }
long long zor_glcommand_list::last_frame_uploaded_bytes() {
    return g_report.uploaded_bytes.load(std::memory_order_relaxed);
}
int zor_glcommand_list::last_frame_uploaded_texture_quads() {
    return g_report.uploaded_texture_quads.load(std::memory_order_relaxed);
}
int zor_glcommand_list::last_frame_parts() { return g_report.parts.load(std::memory_order_relaxed); }
void zor_glcommand_list::reset_frame_report() { g_report.reset(); }

void zor_glcommand_list::place_kept(zor_glprogram_batch* program) {
    for (zor_kept_use& u : mkept_uses) u.at = -1, u.room = 0;
    zor_resident_quads* resident = program ? program->resident() : nullptr;
    if (!resident || (mkept_uses.empty() && !resident->buffer())) return;
    int64_t rooms = 0;
    for (const zor_kept_use& u : mkept_uses) rooms += zor_resident_quads::room_for(u.made->quad_count());
    if (!resident->begin_frame(rooms)) return;
    // The keeps drawn one after another whose rooms do not follow each
    // other: each may cost a merged call more.
    const auto breaks = [this, resident] {
        int n = 0;
        for (size_t i = 1; i < mkept_uses.size(); ++i) {
            const zor_kept_use& a = mkept_uses[i - 1];
            const zor_kept_use& b = mkept_uses[i];
            n += a.at < 0 || b.at < 0 || !resident->free_between(a.at + a.room, b.at);
        }
        return n;
    };
    bool relaid = false;
    for (;;) {
        bool full = false;
        int32_t near = -1;
        for (zor_kept_use& u : mkept_uses) {
            u.at = resident->place(u.made->owner, u.made->version, u.made->vertices.data(), u.made->quad_count(),
                                   near, &u.room);
            near = u.at >= 0 ? u.at + u.room : -1;
            if (u.at == zor_resident_quads::full) {
                full = true;
                break;
            }
        }
        // The rooms of keeps this frame does not draw are given back (free
        // spans between rooms break nothing).
        if (!full) resident->end_frame();
        // No room free that fits, or rooms given up, moved or new have left
        // more breaks in the order the keeps are drawn in than the last
        // laying left: every keep is placed anew, one after another in this
        // frame's order (the buffer holds them all), once.
        if (relaid || (!full && breaks() <= resident->laid_breaks() + zor_resident_quads::tolerated_breaks)) break;
        resident->empty_rooms();
        for (zor_kept_use& u : mkept_uses) u.at = -1, u.room = 0;
        relaid = true;
    }
    // What found no room is drawn from client memory.
    for (zor_kept_use& u : mkept_uses)
        if (u.at < 0) u.at = -1, u.room = 0;
    const int left = breaks();
    if (relaid || left < resident->laid_breaks()) resident->set_laid_breaks(left);
}
