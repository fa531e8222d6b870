#include "engine/graphics/zor_glcommand_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "engine/graphics/zor_glrender_batch.h"
#include "engine/graphics/zor_kept_quads.h"
#include "engine/graphics/zor_particle_quads.h"
#include "engine/graphics/zor_stream_vertex.h"

using namespace zor_batch;

namespace {

// A fill's quad for the vertex stream: a fan of four indices, its vertices
// through view x world in the fan's order, with its colour. False when a
// batch cannot take the fill as it stands (then the executor draws it on its
// own, as it would without the stream).
bool fill_quad(const zor_matrix4f& view, const zor_matrix4f& world, const zor_vertices& v, const zor_vindices& i,
               const zor_color4f& color, zor_stream_fill_vertex* out) {
    if (v.empty() || i.count != 4 || !i.pindices || !indices_fit(i, v.count)) return false;
    zor_batch_vertex moved[batch_command_vertices];
    // The geometry program reads two position components: z is 0.
    if (!transform(zor_matrix4f(view, world), v, true, moved)) return false;
    zor_stream_fill_vertex o;
    o.r = zor_stream_colour_byte(color.r), o.g = zor_stream_colour_byte(color.g);
    o.b = zor_stream_colour_byte(color.b), o.a = zor_stream_colour_byte(color.a);
    for (int k = 0; k < 4; ++k) {
        const zor_batch_vertex& m = moved[i.pindices[k]];
        o.x = m.x, o.y = m.y, o.z = m.z;
        zor_stream_store(&out[k], o);
    }
    return true;
}

// A textured draw's quads for the vertex stream: each quad's six indices
// forming the triangles (a, b, c) and (c, d, a), stored as the slots a, d,
// c, b so that the stream's order (0, 3, 2), (2, 1, 0) draws the same
// triangles with their corners in the same order. A draw of one quad may
// index any of its vertices; a draw of n quads has 4n vertices, quad k
// indexing only its own four. The mix colour and alpha are the values of
// the one formula the batch programs run (batch_mix, batch_alpha); with
// `modulate` each vertex keeps its own colour instead (the particles'
// formula). False when a batch cannot take the draw as it stands (then the
// executor draws it on its own, as it would without the stream).
bool texture_quads(const zor_matrix4f& view, const zor_matrix4f& world, const zor_vertices& v,
                   const zor_vindices& i, const zor_texture2d* t, const zor_premultiply_color4f& mix, float alpha,
                   bool modulate,
                   zor_quad_stream<zor_stream_texture_vertex>& stream) {
    if (v.empty() || i.count < 6 || i.count % 6 != 0 || !i.pindices) return false;
    const int n = i.count / 6;
    if (n == 1 ? v.count > batch_command_vertices || !indices_fit(i, v.count) : v.count != 4 * n) return false;
    const zor_matrix4f m(view, world);
    const zor_premultiply_color4f m4 = batch_mix(mix);
    const float a = batch_alpha(alpha);
    for (int q = 0; q < n; ++q) {
        const uint16_t* p = i.pindices + 6 * q;
        if (p[3] != p[2] || p[5] != p[0]) return false;
        // The quad's own vertices, or (one quad) all of them.
        const int base = n == 1 ? 0 : 4 * q;
        const zor_vertices own(v.pvertices + base, n == 1 ? v.count : 4);
        const uint16_t slots[4] = {p[0], p[4], p[2], p[1]};
        for (uint16_t slot : slots)
            if (slot < base || slot >= base + own.count) return false;
        zor_batch_vertex moved[batch_command_vertices];
        if (!transform(m, own, false, moved)) return false;
        zor_stream_texture_vertex* out = stream.append();
        if (!out) return false;
        for (int k = 0; k < 4; ++k) {
            const zor_batch_vertex& mv = moved[slots[k] - base];
            const zor_vertex& in = v.pvertices[slots[k]];
            zor_stream_texture_vertex o;
            o.x = mv.x, o.y = mv.y, o.z = mv.z;
            o.u = in.u, o.v = in.v;
            t->map_uv(o.u, o.v);
            if (modulate) o.r = in.r, o.g = in.g, o.b = in.b, o.a = in.a;
            else o.r = m4.r, o.g = m4.g, o.b = m4.b, o.a = m4.a;
            o.alpha = a;
            zor_stream_store(&out[k], o);
        }
    }
    return true;
}

// Points the texture coordinates of the list's copy of a textured draw's
// vertices into the texture's atlas page when it has one.
void map_into_atlas(const zor_vertices& copied, const zor_texture2d* t) {
    if (t && t->in_atlas())
        for (int k = 0; k < copied.count; ++k) t->map_uv(copied.pvertices[k].u, copied.pvertices[k].v);
}

}  // namespace

zor_glcommand_arena::~zor_glcommand_arena() {
    for (int i = 0; i < mblock_count; ++i) std::free(mblocks[i].data);
    std::free(mblocks);
}

void* zor_glcommand_arena::allocate(size_t size) {
    size = (size + 15) & ~static_cast<size_t>(15);
    while (mcurrent < mblock_count) {
        block& b = mblocks[mcurrent];
        if (b.size - moffset >= size) {
            void* p = b.data + moffset;
            moffset += size;
            return p;
        }
        ++mcurrent;
        moffset = 0;
    }
    if (mblock_count == mblock_capacity) {
        const int capacity = mblock_capacity ? mblock_capacity * 2 : 8;
        auto* grown = static_cast<block*>(std::realloc(mblocks, sizeof(block) * static_cast<size_t>(capacity)));
        if (!grown) return nullptr;
        mblocks = grown;
        mblock_capacity = capacity;
    }
    const size_t bytes = size > block_size ? size : block_size;
    char* data = static_cast<char*>(std::malloc(bytes));
    if (!data) return nullptr;
    mblocks[mblock_count++] = block{data, bytes};
    mcurrent = mblock_count - 1;
    moffset = size;
    return data;
}

void zor_glcommand_arena::reset() {
    mcurrent = 0;
    moffset = 0;
}

size_t zor_glcommand_arena::capacity() const {
    size_t total = 0;
    for (int i = 0; i < mblock_count; ++i) total += mblocks[i].size;
    return total;
}

template <typename T, typename... Args>
T* zor_glcommand_list::make(Args&&... args) {
    void* p = marena.allocate(sizeof(T));
    return p ? new (p) T(std::forward<Args>(args)...) : nullptr;
}

zor_vertices zor_glcommand_list::copy(const zor_vertices& v) {
    if (v.count <= 0 || !v.pvertices) return zor_vertices();
    const size_t bytes = sizeof(zor_vertex) * static_cast<size_t>(v.count);
    auto* p = static_cast<zor_vertex*>(marena.allocate(bytes));
    if (!p) return zor_vertices();
    std::memcpy(p, v.pvertices, bytes);
    return zor_vertices(p, v.count);
}

zor_vertices zor_glcommand_list::arena_vertices(int32_t n) {
    auto* p = static_cast<zor_vertex*>(marena.allocate(sizeof(zor_vertex) * static_cast<size_t>(n)));
    return p ? zor_vertices(p, n) : zor_vertices();
}

zor_vindices zor_glcommand_list::arena_indices(int32_t n) {
    auto* p = static_cast<uint16_t*>(marena.allocate(sizeof(uint16_t) * static_cast<size_t>(n)));
    return p ? zor_vindices(p, n) : zor_vindices();
}

zor_vindices zor_glcommand_list::copy(const zor_vindices& i) {
    if (i.count <= 0 || !i.pindices) return zor_vindices();
    const size_t bytes = sizeof(uint16_t) * static_cast<size_t>(i.count);
    auto* p = static_cast<uint16_t*>(marena.allocate(bytes));
    if (!p) return zor_vindices();
    std::memcpy(p, i.pindices, bytes);
    return zor_vindices(p, i.count);
}

void zor_glcommand_list::link(zor_glcommand* c) {
    mfill_run = nullptr;
    mtexture_run = nullptr;
    if (!c) return;
    if (!head) {
        head = tail = c;
        count = 1;
    } else {
        tail->next = c;
        tail = c;
        ++count;
    }
}

void zor_glcommand_list::append_push_shader_clip(const zor_matrix4f& m, const zor_rect& r) {
    mrecorded_clips.push_back(0);
    link(make<zor_glcommand_push_shader_clip>(m, r));
}
void zor_glcommand_list::append_push_global_clip(const zor_size& s) {
    mrecorded_clips.push_back(2);
    link(make<zor_glcommand_push_global_clip>(s));
}
void zor_glcommand_list::append_pop_clip() {
    if (!mrecorded_clips.empty()) mrecorded_clips.pop_back();
    link(make<zor_glcommand_pop_clip>());
}

bool zor_glcommand_list::can_stream() const {
    return mstreaming && (mrecorded_clips.empty() || mrecorded_clips.back() != 0);
}
void zor_glcommand_list::append_clear(const zor_color4f& c) { link(make<zor_glcommand_clear>(c)); }
void zor_glcommand_list::append_logica_resize(const zor_size& s) { link(make<zor_glcommand_logica_resize>(s)); }

void zor_glcommand_list::append_drawrect2(const zor_matrix4f& v, const zor_matrix4f& w, const zor_blend_func& b,
                                          const zor_rect& r, const zor_color4f& c) {
    if (!(r.width > 0) || !(r.height > 0)) return;
    link(make<zor_glcommand_drawrect2>(v, w, b, r, c));
}

#define ZOR_APPEND_GEOMETRY(FN, CLASS)                                                                   \
    void zor_glcommand_list::FN(const zor_matrix4f& v, const zor_matrix4f& w, const zor_blend_func& b,   \
                                const zor_vertices& vs, const zor_vindices& is, const zor_color4f& c) {  \
        if (is.count <= 0 || vs.count <= 0 || !is.pindices || !vs.pvertices) return;                     \
        link(make<CLASS>(v, w, b, copy(vs), copy(is), c));                                                             \
    }
ZOR_APPEND_GEOMETRY(append_drawspot, zor_glcommand_drawspot)
ZOR_APPEND_GEOMETRY(append_drawline, zor_glcommand_drawline)
ZOR_APPEND_GEOMETRY(append_drawrect, zor_glcommand_drawrect)
#undef ZOR_APPEND_GEOMETRY

void zor_glcommand_list::append_fillrect(const zor_matrix4f& v, const zor_matrix4f& w, const zor_blend_func& b,
                                         const zor_vertices& vs, const zor_vindices& is, const zor_color4f& c) {
    if (is.count <= 0 || vs.count <= 0 || !is.pindices || !vs.pvertices) return;
    if (can_stream()) {
        if (zor_stream_fill_vertex* out = mfill_quads.append()) {
            const int32_t quad = mfill_quads.count() - 1;
            const bool opaque = c.a >= 1.0f;
            if (fill_quad(v, w, vs, is, c, out)) {
                zor_glcommand_fill_quad* run = mfill_run;
                if (run && run->blend == b && run->opaque == opaque && run->quad + run->quads == quad &&
                    run->quads < zor_glcommand_fill_quad::max_run) {
                    ++run->quads;
                    return;
                }
                if (zor_glcommand_fill_quad* command = make<zor_glcommand_fill_quad>(b, quad, opaque)) {
                    link(command);
                    mfill_run = command;
                    // Opaque fills hide what they cover: the frame may be
                    // drawn in depth order.
                    if (command->covers()) mcan_occlude = true;
                    return;
                }
            }
            mfill_quads.drop_last();
        }
    }
    link(make<zor_glcommand_fillrect>(v, w, b, copy(vs), copy(is), c));
}

bool zor_glcommand_list::stream_texture_quads(const zor_matrix4f& v, const zor_matrix4f& w, const zor_blend_func& b,
                                              const zor_vertices& vs, const zor_vindices& is, zor_texture2d* t,
                                              const zor_premultiply_color4f& mix, float a, bool modulate) {
    // Nothing is drawn for alpha 0 or without a texture: no quad.
    if (!t || !(a > 0.0f) || !can_stream()) return false;
    const int32_t first = mtexture_quads.count();
    if (!texture_quads(v, w, vs, is, t, mix, a, modulate, mtexture_quads)) {
        while (mtexture_quads.count() > first) mtexture_quads.drop_last();
        return false;
    }
    const bool plain = !modulate && plain_texture(mix, a);
    const int32_t quads = mtexture_quads.count() - first;
    if (mkeep && mkeep->get_made()) {
        // The drawer keeps what it drew: the quads go into its made quads
        // instead of the stream, and are drawn from there as in the frames
        // after this one.
        zor_kept_quads::made& made = *mkeep->get_made();
        zor_kept_quads::draw d;
        d.first = made.quad_count();
        d.quads = quads;
        d.texture.reset(t);
        d.blend = b;
        d.alpha = a;
        d.modulate = modulate;
        d.plain = plain;
        const zor_stream_texture_vertex* from = mtexture_quads.data() + size_t(first) * 4;
        made.vertices.insert(made.vertices.end(), from, from + size_t(quads) * 4);
        mtexture_quads.drop_to(first);
        if (mkeep_use < 0) mkeep_use = use_kept(mkeep->get_made());
        if (mkeep_use < 0 || !link_kept(mkeep_use, d)) {
            made.vertices.resize(size_t(d.first) * 4);
            return false;
        }
        made.draws.push_back(std::move(d));
        mmade_quads += quads;
        return true;
    }
    if (!link_streamed(b, first, quads, t, a, modulate, plain)) {
        mtexture_quads.drop_to(first);
        return false;
    }
    mmade_quads += quads;
    return true;
}

int32_t zor_glcommand_list::use_kept(const std::shared_ptr<zor_kept_quads::made>& made) {
    zor_kept_use use;
    use.made = made;
    mkept_uses.push_back(std::move(use));
    return int32_t(mkept_uses.size()) - 1;
}

bool zor_glcommand_list::link_kept(int32_t use, const zor_kept_quads::draw& d) {
    // A command covers at most what one merged call draws.
    const int32_t per_command = zor_glprogram_batch::max_stream_quads;
    zor_glcommand* const before = tail;
    const int32_t linked = count;
    for (int32_t q = d.first; q < d.first + d.quads; q += per_command) {
        zor_glcommand_kept_quad* command =
            make<zor_glcommand_kept_quad>(d.blend, use, q, std::min(per_command, d.first + d.quads - q),
                                          d.texture.get(), d.alpha, d.modulate, d.plain);
        if (!command) {
            unlink_after(before, linked);
            return false;
        }
        link(command);
    }
    return true;
}

void zor_glcommand_list::unlink_after(zor_glcommand* before, int32_t linked) {
    // The arena is out of room: unlink the commands made after `before`
    // (they retain textures), so none reads quads the caller takes back.
    zor_glcommand* c = before ? before->next : head;
    while (c) {
        zor_glcommand* next = c->next;
        c->~zor_glcommand();
        c = next;
    }
    if (before) before->next = nullptr;
    else head = nullptr;
    tail = before;
    count = linked;
}

bool zor_glcommand_list::link_streamed(const zor_blend_func& b, int32_t first, int32_t quads, zor_texture2d* t,
                                       float a, bool modulate, bool plain) {
    if (quads == 1) {
        // One quad: it extends the run of single-quad draws before it when
        // that run draws the same way and ends at this quad.
        zor_glcommand_texture_quad* run = mtexture_run;
        if (run && run->draws == run->quads && run->quads < zor_glcommand_texture_quad::max_run &&
            run->quad + run->quads == first && run->texture.get() == t && run->blend == b && run->alpha == a &&
            run->modulate == modulate && run->plain == plain) {
            ++run->quads;
            ++run->draws;
            return true;
        }
        zor_glcommand_texture_quad* command = make<zor_glcommand_texture_quad>(b, first, t, a, 1, modulate, plain);
        if (!command) return false;
        link(command);
        mtexture_run = command;
        // A plain sprite of a texture with an opaque inside: the frame may
        // be drawn in depth order.
        if (command->inside[2] > command->inside[0]) mcan_occlude = true;
        return true;
    }
    return link_texture_quads(b, first, quads, t, a, modulate, plain);
}

void zor_glcommand_list::begin_keeping(zor_kept_quads* keep) {
    mkeep = keep;
    mkeep_use = -1;
    if (keep) keep->complete = true;
}

bool zor_glcommand_list::append_kept(const zor_kept_quads& keep) {
    if (!keep.complete || !keep.get_made() || !can_stream()) return false;
    const zor_kept_quads::made& made = *keep.get_made();
    if (!made.draws.empty()) {
        const int32_t use = use_kept(keep.get_made());
        for (const zor_kept_quads::draw& d : made.draws)
            if (!link_kept(use, d)) break;  // memory ran out: the draws from this one on are not drawn
    }
    mkept_quad_count += made.quad_count();
    return true;
}

bool zor_glcommand_list::link_texture_quads(const zor_blend_func& b, int32_t first, int32_t quads, zor_texture2d* t,
                                            float a, bool modulate, bool plain) {
    // A command covers at most what one merged call draws.
    const int32_t per_command = zor_glprogram_batch::max_stream_quads;
    zor_glcommand* const before = tail;
    const int32_t linked = count;
    for (int32_t q = first; q < first + quads; q += per_command) {
        zor_glcommand_texture_quad* command =
            make<zor_glcommand_texture_quad>(b, q, t, a, std::min(per_command, first + quads - q), modulate, plain);
        if (!command) {
            unlink_after(before, linked);
            return false;
        }
        link(command);
    }
    return true;
}

void zor_glcommand_list::append_drawparticle(const zor_matrix4f& v, const zor_matrix4f& w,
                                             const zor_blend_func& b, const zor_vertices& vs,
                                             const zor_vindices& is, zor_texture2d* t, float a) {
    if (stream_texture_quads(v, w, b, vs, is, t, zor_premultiply_color4f(), a, true)) return;
    const zor_vertices copied = copy(vs);
    map_into_atlas(copied, t);
    link(make<zor_glcommand_drawparticle>(v, w, b, copied, copy(is), t, a));
}

void zor_glcommand_list::append_particle_quads(const zor_matrix4f& v, const zor_matrix4f& w, const zor_blend_func& b,
                                               const zor_particle_quads& quads, zor_texture2d* t, float a) {
    const int32_t n = quads.quad_count();
    if (n <= 0 || n > zor_particle_max_quads) return;
    // The stream as texture_quads fills it for the quad_vertices (modulate:
    // each vertex keeps its colour), but written by the emitter in one pass.
    if (t && a > 0.0f && can_stream()) {
        const int32_t first = mtexture_quads.count();
        if (zor_stream_texture_vertex* out = mtexture_quads.append(n)) {
            if (quads.stream_quads(zor_matrix4f(v, w), t, batch_alpha(a), out) &&
                link_texture_quads(b, first, n, t, a, true, false))
                return;
            mtexture_quads.drop_to(first);
        }
    }
    // The vertex arrays of the default path, drawn by the single particle
    // draw: stream_texture_quads would refuse them as stream_quads did (the
    // same corners through the same matrix, the same w test).
    const zor_vertices vertices = arena_vertices(n * 4);
    const zor_vindices indices = arena_indices(n * 6);
    if (!vertices.pvertices || !indices.pindices) return;
    for (int32_t k = 0; k < n; ++k) quads.quad_vertices(k, vertices.pvertices + size_t(k) * 4);
    zor_particle_quad_indices(n, indices.pindices);
    map_into_atlas(vertices, t);
    link(make<zor_glcommand_drawparticle>(v, w, b, vertices, indices, t, a));
}

void zor_glcommand_list::append_draw_alone_texture(const zor_matrix4f& v, const zor_matrix4f& w,
                                                   const zor_blend_func& b, const zor_vertices& vs,
                                                   const zor_vindices& is, zor_texture2d* t,
                                                   const zor_premultiply_color4f& mix, float a) {
    if (stream_texture_quads(v, w, b, vs, is, t, mix, a, false)) return;
    // A draw the stream could not take is not kept: neither is the drawer's.
    if (mkeep) mkeep->complete = false;
    const zor_vertices copied = copy(vs);
    map_into_atlas(copied, t);
    link(make<zor_glcommand_draw_alone_texture>(v, w, b, copied, copy(is), t, a, mix));
}

void zor_glcommand_list::append_draw_cache_texture(const zor_matrix4f& v, const zor_matrix4f& w,
                                                   const zor_blend_func& b, const zor_rect& r,
                                                   const zor_size& cached, const zor_premultiply_color4f& mix,
                                                   float a, bool premultiplied) {
    link(make<zor_glcommand_draw_cache_texture>(v, w, b, r, cached, mix, a, premultiplied));
}

void zor_glcommand_list::clear() {
    zor_glcommand* c = head;
    while (c) {
        zor_glcommand* next = c->next;
        // The memory goes back to the arena below; the others' destructors
        // have nothing to do (their arrays are the arena's).
        if (c->holds_references) c->~zor_glcommand();
        c = next;
    }
    marena.reset();
    mfill_quads.reset();
    mtexture_quads.reset();
    mrecorded_clips.clear();
    head = tail = nullptr;
    mfill_run = nullptr;
    mtexture_run = nullptr;
    mcan_occlude = false;
    mkeep = nullptr;
    mkeep_use = -1;
    mkept_uses.clear();
    mmade_quads = 0;
    mkept_quad_count = 0;
    count = 0;
    executed = 0;
}
