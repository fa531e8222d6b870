// The render stack's merged draws: runs of fills and textured draws of one
// kind, blend and texture drawn with one call (zor_glexecute_options::batch).
#include "engine/graphics/zor_glrender_batch.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_glprogram.h"
#include "engine/graphics/zor_glprogram_geometry.h"
#include "engine/graphics/zor_glrender_stack.h"
#include "engine/graphics/zor_kept_quads.h"
#include "engine/graphics/zor_texture2d.h"

using namespace zor_batch;

namespace {

// A batch's indices are 16-bit.
constexpr size_t batch_vertex_limit = 65536;

// Fully opaque fills over normal alpha blending write their own colour and
// alpha 1: the same pixels with blending off.
zor_blend_func fill_blend(const zor_blend_func& blend, bool opaque) {
    // Any blend that is not normal alpha blending, and any fill that is not wholly opaque, keeps
    // its own blend unchanged.
    return opaque && is_normal_blend(blend) ? zor_blend_func() : blend;
}

}  // namespace

// Points the stack at the caller's vertex and index buffers and starts with no open batch.
// Whatever batch was open is dropped without being drawn. Passing null vectors turns off the
// vertex batches only, because open_batch refuses when mbatch_vertices is null; the quad batches
// keep working.
void zor_glrender_stack::set_batching(const zor_glexecute_options& options, std::vector<zor_batch_vertex>* vertices,
                                      std::vector<uint16_t>* indices) {
    // Runs before moptions is replaced, so fences made by the old options' insert_fence are handed
    // to the old release_fence. It also restarts the ring at slot 0 for the new fence depth.
    release_fences();
    moptions = options;
    mbatch_vertices = vertices;
    mbatch_indices = indices;
    if (vertices) vertices->clear();
    if (indices) indices->clear();
    mbatch_kind = batch_none;
}

// All three must hold: the batch option is on, a selector exists, and that selector has a batch
// program. The top of the stack must also not be of kind 0.
bool zor_glrender_stack::can_batch() const {
    // Inside a shader clip the single draws' clip programs run.
    return moptions.batch && mselector && mselector->batch() && !(mtop && mtop->kind() == 0);
}

// A draw joins the open batch only when all six keys match: kind, blend, texture count,
// premultiplied flag and both texture names.
bool zor_glrender_stack::batch_is(int kind, const zor_blend_func& blend, unsigned t0, unsigned t1,
                                  int texture_count, bool premultiplied) const {
    return mbatch_kind == kind && mbatch_blend == blend && mbatch_texture_count == texture_count &&
           mbatch_premultiplied == premultiplied &&
           mbatch_textures[0] == t0 && mbatch_textures[1] == t1;
}

// Returns true when a fresh batch was started, and the caller must then set its first quad and
// count. Returns false when the open batch is kept and the caller appends to it.
bool zor_glrender_stack::join_batch(bool same, bool full, int kind, const zor_blend_func& blend, unsigned t0,
                                    unsigned t1, int texture_count, bool premultiplied) {
    // The flush_quads test closes a batch once enough quads have gone by since the last submit.
    // flush_batch then calls part_submitted, which resets that count.
    if (!same || full || (moptions.flush_quads > 0 && mbatch_quads_since_flush >= moptions.flush_quads))
        flush_batch();
    // Reached only when no flush happened, because flush_batch sets the kind back to batch_none.
    if (mbatch_kind != batch_none) return false;
    mbatch_kind = kind;
    mbatch_blend = blend;
    mbatch_textures[0] = t0;
    mbatch_textures[1] = t1;
    mbatch_texture_count = texture_count;
    mbatch_premultiplied = premultiplied;
    // Opaque and plain start true and are ANDed down by each draw that joins, so one draw that is
    // not opaque or not plain clears the flag for the whole batch.
    mbatch_opaque = true;
    mbatch_plain = true;
    return true;
}

bool zor_glrender_stack::open_batch(int kind, const zor_blend_func& blend, unsigned t0, unsigned t1,
                                    int texture_count, int n, bool premultiplied) {
    if (!mbatch_vertices || !can_batch()) return false;
    // A single command larger than the 16-bit index range can never fit and is drawn on its own
    // instead.
    if (n <= 0 || size_t(n) > batch_vertex_limit) return false;
    // Example: with 65000 vertices held and n = 600, the sum is 65600, which is over 65536, so the
    // batch is flushed. The flush clears the vertex vector, so the new batch starts at vertex 0.
    join_batch(batch_is(kind, blend, t0, t1, texture_count, premultiplied),
               mbatch_vertices->size() + size_t(n) > batch_vertex_limit, kind, blend, t0, t1, texture_count,
               premultiplied);
    // Always true from here on: the caller appends its vertices whether the batch was joined or
    // started fresh.
    return true;
}

bool zor_glrender_stack::open_quads(int kind, const zor_blend_func& blend, unsigned t0, unsigned t1,
                                    int texture_count, int32_t quad, int32_t quads, bool premultiplied) {
    if (!can_batch()) return false;
    // Quads must continue the batch's range in the stream. Example: a batch with first quad 10 and
    // count 5 is joined only by quad 15.
    const bool same = batch_is(kind, blend, t0, t1, texture_count, premultiplied) &&
                      quad == mbatch_first_quad + mbatch_quad_count;
    // The batch counts as full when adding this part would pass max_stream_quads.
    if (join_batch(same, mbatch_quad_count + quads > zor_glprogram_batch::max_stream_quads, kind, blend, t0, t1,
                   texture_count, premultiplied)) {
        mbatch_first_quad = quad;
        mbatch_quad_count = 0;
    }
    return true;
}

// Appends a run of fill quads already in the fill stream. The batch draws them as one range from
// mfill_stream.
bool zor_glrender_stack::batch_fill_quad(const zor_blend_func& blend, int32_t quad, bool opaque, int32_t quads) {
    if (!mfill_stream || !can_batch()) return false;
    // A run joins in parts that end where a flush is due, so the flushes
    // fall where they fall for fills recorded one by one.
    while (quads > 0) {
        int32_t part = quads;
        // Example: with flush_quads 100 and 90 quads counted since the last flush, a run of 25
        // joins first as a part of 10. That brings the count to the flush point, so the next
        // open_quads flushes before the remaining 15 are joined.
        if (moptions.flush_quads > 0)
            part = std::min(part, std::max(1, moptions.flush_quads - mbatch_quads_since_flush));
        // A false return here leaves the parts joined on earlier passes in the batch.
        if (!open_quads(batch_fill_quads_kind, blend, 0, 0, 0, quad, part)) return false;
        mbatch_quad_count += part;
        // Output alpha is clamped to 1, so such a fill covers what lies below.
        mbatch_opaque = mbatch_opaque && opaque;
        mbatch_quads_since_flush += part;
        quad += part;
        quads -= part;
    }
    return true;
}

// Returning false tells the caller to draw the quads singly. Returning true means they were
// batched, or that there is nothing to draw.
bool zor_glrender_stack::batch_texture_quad(const zor_blend_func& drawn, int32_t quad, zor_texture2d* t,
                                            float alpha, int32_t quads, bool modulate, bool plain, bool single_draws) {
    if (!moptions.batch || (mtop && mtop->kind() == 0)) return false;
    const int count = t->get_texture_count();
    // Premultiplied texels count their colour once; the particles' fragment
    // is premultiplied whatever the texels (straight ones are weighted in the
    // program, which the batch then tells apart).
    const bool premultiplied = t->draws_premultiplied(drawn);
    // Particles (modulate) use zor_particle_blend. Other draws switch to the blend's premultiplied
    // form only for premultiplied texels. This is the same choice that draw_texture_quad makes.
    const zor_blend_func blend =
        modulate ? zor_particle_blend(drawn) : premultiplied ? drawn.premultiplied() : drawn;
    // For particles the batch flag records whether the texels are premultiplied, and flush_batch
    // turns it back into the straight flag.
    const bool program_premultiplied = modulate ? !zor_particle_straight(t) : premultiplied;
    // What the single draw draws nothing for is done with at once.
    if (!(alpha > 0.0f) || (count != 1 && count != 2)) return mselector != nullptr;
    // The particles' program reads the first texture only.
    const int used = modulate ? 1 : count;
    // Particles use only the first texture, so the second name is 0 and does not split their
    // batches.
    const unsigned t0 = t->get_texture_name(0), t1 = used == 2 ? t->get_texture_name(1) : 0;
    const int kind = modulate ? batch_modulate_quads_kind : batch_texture_quads_kind;
    if (!mtexture_stream) return false;
    while (quads > 0) {
        int32_t part = quads;
        if (single_draws) {
            // A part of a run never reaches past a due flush or a full
            // batch, so every quad of it joins the batch its draw would
            // have joined on its own.
            part = std::min(part, int32_t(zor_glprogram_batch::max_stream_quads));
            if (moptions.flush_quads > 0)
                part = std::min(part, std::max(1, moptions.flush_quads - mbatch_quads_since_flush));
            // Example: if the open batch has the same key, continues at this quad and holds
            // max_stream_quads - 3 quads, the part is cut to 3. The rest of the run then starts a
            // new batch, just as separate draws would.
            if (batch_is(kind, blend, t0, t1, used, program_premultiplied) &&
                quad == mbatch_first_quad + mbatch_quad_count &&
                mbatch_quad_count < zor_glprogram_batch::max_stream_quads)
                part = std::min(part, zor_glprogram_batch::max_stream_quads - mbatch_quad_count);
        }
        if (!open_quads(kind, blend, t0, t1, used, quad, part, program_premultiplied)) return false;
        mbatch_quad_count += part;
        mbatch_opaque = false;
        mbatch_plain = mbatch_plain && plain;
        mbatch_quads_since_flush += part;
        quad += part;
        quads -= part;
    }
    return true;
}

// Resolves a kept use into a start quad. Resident quads (u.at >= 0) live in the shared buffer at
// u.at + first, and client stays null. Other quads come from u.made's own vertex array, starting
// at first. The range must lie within made: a use with no made, or one outside mkept_uses, fails.
bool zor_glrender_stack::kept_source(int32_t use, int32_t first, int32_t quads, int32_t& at, int32_t& pad,
                                     const zor_stream_texture_vertex*& client) const {
    if (!mkept_uses || use < 0 || size_t(use) >= mkept_use_count) return false;
    const zor_kept_use& u = mkept_uses[use];
    const int32_t made = u.made ? u.made->quad_count() : 0;
    if (first < 0 || quads <= 0 || first + quads > made) return false;
    pad = 0;
    if (u.at >= 0) {
        at = u.at + first;
        client = nullptr;
        // The keep's last draw takes the rest of its room along.
        if (first + quads == made && u.room > made) pad = u.room - made;
    } else {
        at = first;
        client = u.made->vertices.data();
    }
    return true;
}

// Batches quads kept from an earlier frame, either in the resident buffer or in a use's own
// vertices. Uses that cannot be resolved count as done whenever a selector exists.
bool zor_glrender_stack::batch_kept_quad(const zor_blend_func& drawn, int32_t use, int32_t first, int32_t quads,
                                         zor_texture2d* t, float alpha, bool modulate, bool plain) {
    if (!moptions.batch || (mtop && mtop->kind() == 0)) return false;
    const int count = t->get_texture_count();
    // As batch_texture_quad: premultiplied texels count their colour once.
    const bool premultiplied = t->draws_premultiplied(drawn);
    const zor_blend_func blend =
        modulate ? zor_particle_blend(drawn) : premultiplied ? drawn.premultiplied() : drawn;
    const bool program_premultiplied = modulate ? !zor_particle_straight(t) : premultiplied;
    // What the single draw draws nothing for is done with at once.
    if (!(alpha > 0.0f) || (count != 1 && count != 2)) return mselector != nullptr;
    int32_t at = 0, pad = 0;
    const int32_t drawn_quads = quads;
    const zor_stream_texture_vertex* client = nullptr;
    if (!kept_source(use, first, quads, at, pad, client)) return mselector != nullptr;
    // A run too long for one stream draw goes to the single draw path, draw_kept_quad.
    if (quads > zor_glprogram_batch::max_stream_quads) return false;
    // The pad is added only when it fits. drawn_quads keeps the real count for the flush budget.
    if (quads + pad <= zor_glprogram_batch::max_stream_quads) quads += pad;
    const int used = modulate ? 1 : count;
    const unsigned t0 = t->get_texture_name(0), t1 = used == 2 ? t->get_texture_name(1) : 0;
    const int kind = modulate ? batch_kept_modulate_kind : batch_kept_texture_kind;
    if (!can_batch()) return false;
    // Quads of one source that follow the batch's last (and, in a frame
    // drawn in depth order, at its depth) join it.
    // A free span of the resident buffer between them holds quads without
    // area only: the batch draws across it.
    const int32_t end = mbatch_first_quad + mbatch_quad_count;
    // Example: the batch ends at 40 and this use starts at 44 in the resident buffer, with 40..44
    // free. The use follows the batch, gap is 4, and the batch's count grows by 4 plus quads.
    const bool follows = at == end || (!client && mkept_resident && mkept_resident->free_between(end, at));
    // The client vertex pointer must match, so quads from two different client arrays never share
    // a batch. In depth order the depth must match too, because the flush pins the whole batch to
    // one depth.
    const bool same = batch_is(kind, blend, t0, t1, used, program_premultiplied) && mbatch_kept_vertices == client &&
                      follows && (!mdepth_order || mbatch_depth == mdepth);
    const int32_t gap = same ? at - end : 0;
    if (join_batch(same, mbatch_quad_count + gap + quads > zor_glprogram_batch::max_stream_quads, kind, blend, t0,
                   t1, used, program_premultiplied)) {
        mbatch_first_quad = at;
        mbatch_quad_count = 0;
        mbatch_kept_vertices = client;
        mbatch_depth = mdepth;
    } else {
        // The gap is added only when the open batch is kept, since a fresh batch starts exactly at
        // this use.
        mbatch_quad_count += gap;
    }
    mbatch_quad_count += quads;
    mbatch_opaque = false;
    mbatch_plain = mbatch_plain && plain;
    mbatch_quads_since_flush += drawn_quads;
    return true;
}

// The single draw for kept quads, with the same tests as batch_kept_quad and no pad. Particles
// pass only the first texture with count 1; plain and premultiplied are false, and the straight
// flag comes from the texture.
void zor_glrender_stack::draw_kept_quad(const zor_blend_func& blend, int32_t use, int32_t first, int32_t quads,
                                        zor_texture2d* t, float alpha, bool modulate, bool plain) {
    zor_glprogram_batch* program = mselector ? mselector->batch() : nullptr;
    const int count = t->get_texture_count();
    int32_t at = 0, pad = 0;
    const zor_stream_texture_vertex* client = nullptr;
    if (!program || !(alpha > 0.0f) || (count != 1 && count != 2) ||
        !kept_source(use, first, quads, at, pad, client))
        return;
    if (modulate) {
        program->draw_kept_quads(zor_particle_blend(blend), t->get_texture_name(0), 0, 1, !client, client, at, quads,
                                 false, false, true, zor_particle_straight(t));
        return;
    }
    const bool premultiplied = t->draws_premultiplied(blend);
    const zor_blend_func drawn = premultiplied ? blend.premultiplied() : blend;
    program->draw_kept_quads(drawn, t->get_texture_name(0), count == 2 ? t->get_texture_name(1) : 0, count, !client,
                             client, at, quads, plain, premultiplied, false, false);
}

// The single fill draw swaps in the same opaque blend that a fill batch would use.
void zor_glrender_stack::draw_fill_quad(const zor_blend_func& blend, int32_t quad, bool opaque, int32_t quads) {
    zor_glprogram_batch* program = mselector ? mselector->batch() : nullptr;
    if (!program || !mfill_stream) return;
    program->draw_fill_quads(fill_blend(blend, opaque), mfill_stream, quad, quads);
}

// The single textured quad draw. Its blend choices match batch_texture_quad, so a run draws the
// same whether batched or not.
void zor_glrender_stack::draw_texture_quad(const zor_blend_func& blend, int32_t quad, zor_texture2d* t,
                                           float alpha, int32_t quads, bool modulate, bool plain) {
    zor_glprogram_batch* program = mselector ? mselector->batch() : nullptr;
    const int count = t->get_texture_count();
    if (!program || !mtexture_stream || !(alpha > 0.0f) || (count != 1 && count != 2)) return;
    if (modulate) {
        program->draw_modulate_quads(zor_particle_blend(blend), t->get_texture_name(0), mtexture_stream, quad, quads,
                                     zor_particle_straight(t));
        return;
    }
    const bool premultiplied = t->draws_premultiplied(blend);
    const zor_blend_func drawn = premultiplied ? blend.premultiplied() : blend;
    program->draw_texture_quads(drawn, t->get_texture_name(0), count == 2 ? t->get_texture_name(1) : 0, count,
                                mtexture_stream, quad, quads, plain, premultiplied);
}

// Appends a fan of vertices and indices to the vertex batch, with the fill colour written into
// every vertex.
bool zor_glrender_stack::batch_fill(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                                    const zor_vertices& v, const zor_vindices& i, const zor_color4f& color) {
    // A fan needs at least 3 indices to make one triangle.
    if (v.empty() || i.count < 3 || !indices_fit(i, v.count)) return false;
    zor_batch_vertex moved[batch_command_vertices];
    // The geometry program reads two position components: z is 0.
    if (!transform(zor_matrix4f(view, world), v, true, moved)) return false;
    if (!open_batch(batch_fill_kind, blend, 0, 0, 0, v.count)) return false;
    // Read only after open_batch, because a flush there clears the vector. The value fits in 16
    // bits: open_batch keeps size + n at or below 65536 with n >= 1.
    const uint16_t base = static_cast<uint16_t>(mbatch_vertices->size());
    for (int k = 0; k < v.count; ++k) {
        zor_batch_vertex& out = moved[k];
        out.u = out.v = 0;
        out.r = color.r, out.g = color.g, out.b = color.b, out.a = color.a;
        out.alpha = 1;
        out.pad = 0;
        order_vertex(out);
        mbatch_vertices->push_back(out);
    }
    // The fan (i0, i1, i2, ...) as the triangles (i0, ik, ik+1).
    for (int k = 1; k + 1 < i.count; ++k) {
        mbatch_indices->push_back(static_cast<uint16_t>(base + i.pindices[0]));
        mbatch_indices->push_back(static_cast<uint16_t>(base + i.pindices[k]));
        mbatch_indices->push_back(static_cast<uint16_t>(base + i.pindices[k + 1]));
    }
    // Output alpha is clamped to 1, so such a fill covers what lies below.
    mbatch_opaque = mbatch_opaque && color.a >= 1.0f;
    // Counted as quads for the flush budget: a fan of 4 indices counts 1, and a fan of 5 counts 2.
    mbatch_quads_since_flush += (i.count - 1) / 2;
    return true;
}

// Appends an indexed textured draw to the vertex batch. The mix colour and alpha travel in each
// vertex, so draws with different mixes or alphas still share one batch.
bool zor_glrender_stack::batch_texture(const zor_matrix4f& view, const zor_matrix4f& world,
                                       const zor_blend_func& drawn, const zor_vertices& v, const zor_vindices& i,
                                       zor_texture2d* t, const zor_premultiply_color4f& mix, float alpha) {
    if (!moptions.batch || (mtop && mtop->kind() == 0)) return false;
    const int count = t->get_texture_count();
    // What the single draw draws nothing for is done with at once.
    if (!(alpha > 0.0f) || (count != 1 && count != 2) || v.empty() || i.empty()) return mselector != nullptr;
    if (!indices_fit(i, v.count)) return false;
    const unsigned t0 = t->get_texture_name(0), t1 = count == 2 ? t->get_texture_name(1) : 0;
    zor_batch_vertex moved[batch_command_vertices];
    if (!transform(zor_matrix4f(view, world), v, false, moved)) return false;
    const bool premultiplied = t->draws_premultiplied(drawn);
    const zor_blend_func blend = premultiplied ? drawn.premultiplied() : drawn;
    // base is taken after this call for the same reason as in batch_fill.
    if (!open_batch(batch_texture_kind, blend, t0, t1, count, v.count, premultiplied)) return false;
    const zor_premultiply_color4f m4 = batch_mix(mix);
    const float a = batch_alpha(alpha);
    const uint16_t base = static_cast<uint16_t>(mbatch_vertices->size());
    for (int k = 0; k < v.count; ++k) {
        const zor_vertex& in = v.pvertices[k];
        zor_batch_vertex& out = moved[k];
        out.u = in.u, out.v = in.v;
        out.r = m4.r, out.g = m4.g, out.b = m4.b, out.a = m4.a;
        out.alpha = a;
        out.pad = 0;
        order_vertex(out);
        mbatch_vertices->push_back(out);
    }
    // The indices are a triangle list, copied as they are and offset by base.
    for (int k = 0; k < i.count; ++k) mbatch_indices->push_back(static_cast<uint16_t>(base + i.pindices[k]));
    mbatch_opaque = false;
    // The batch stays plain only while every draw in it passes plain_texture.
    mbatch_plain = mbatch_plain && plain_texture(mix, alpha);
    // Six indices make one quad, so 12 indices count as 2.
    mbatch_quads_since_flush += i.count / 6;
    return true;
}

void zor_glrender_stack::order_vertex(zor_batch_vertex& v) const {
    // Only where clipping does not read it (w is 1 here).
    if (mdepth_order && std::fabs(v.z) <= 1.0f) v.z = 2.0f * mdepth - 1.0f;
}

// Draws the open batch with the call that matches its kind, then closes it. It may submit work to
// the GPU.
void zor_glrender_stack::flush_batch() {
    if (mbatch_kind == batch_none) return;
    // A batch opens only after can_batch has seen a selector with a batch program.
    zor_glprogram_batch* program = mselector->batch();
    const int32_t first = mbatch_first_quad;
    bool drew = true;
    switch (mbatch_kind) {
    case batch_fill_quads_kind:
        program->draw_fill_quads(fill_blend(mbatch_blend, mbatch_opaque), mfill_stream, first, mbatch_quad_count);
        break;
    case batch_texture_quads_kind:
        program->draw_texture_quads(mbatch_blend, mbatch_textures[0], mbatch_textures[1], mbatch_texture_count,
                                    mtexture_stream, first, mbatch_quad_count, mbatch_plain, mbatch_premultiplied);
        break;
    case batch_modulate_quads_kind:
        // The batch's flag: premultiplied texels (else straight ones).
        program->draw_modulate_quads(mbatch_blend, mbatch_textures[0], mtexture_stream, first, mbatch_quad_count,
                                     !mbatch_premultiplied);
        break;
    case batch_kept_texture_kind:
    case batch_kept_modulate_kind: {
        // Quads with a buffer of their own: all of their fragments at the
        // batch's depth, as a draw with vertices of its own.
        if (mdepth_order) zor_gl.DepthRangef(mbatch_depth, mbatch_depth);
        const bool modulate = mbatch_kind == batch_kept_modulate_kind;
        program->draw_kept_quads(mbatch_blend, mbatch_textures[0], mbatch_textures[1], mbatch_texture_count,
                                 !mbatch_kept_vertices, mbatch_kept_vertices, first, mbatch_quad_count, mbatch_plain,
                                 mbatch_premultiplied, modulate, !mbatch_premultiplied);
        if (mdepth_order) zor_gl.DepthRangef(0.0f, 1.0f);
        break;
    }
    default:
        if (!mbatch_vertices) return;
        // An empty vertex batch draws nothing, and drew stays false so no submit happens.
        drew = !mbatch_indices->empty();
        if (drew) {
            const int n = static_cast<int>(mbatch_indices->size());
            if (mbatch_kind == batch_fill_kind)
                program->draw_fill(zor_matrix4f_identity, fill_blend(mbatch_blend, mbatch_opaque),
                                   mbatch_vertices->data(), mbatch_indices->data(), n);
            else
                program->draw_texture(zor_matrix4f_identity, mbatch_blend, mbatch_textures[0], mbatch_textures[1],
                                      mbatch_texture_count, mbatch_vertices->data(), mbatch_indices->data(), n,
                                      mbatch_plain, mbatch_premultiplied);
        }
        // Cleared after the draw, so the next vertex batch starts its indices at base 0.
        mbatch_vertices->clear();
        mbatch_indices->clear();
        break;
    }
    // The submit happens only after a real draw, once the flush budget is spent.
    if (drew && moptions.flush_quads > 0 && mbatch_quads_since_flush >= moptions.flush_quads) part_submitted();
    mbatch_kind = batch_none;
    mbatch_quad_count = 0;
}

// Submits the queued GL work and starts a new count toward the next flush.
void zor_glrender_stack::part_submitted() {
    if (moptions.flush_quads <= 0) return;
    flush_submitted();
    mbatch_quads_since_flush = 0;
}

void zor_glrender_stack::flush_submitted() {
    // The fences form a ring of depth slots, capped at max_fences. With depth 3, slots 0, 1 and 2
    // are used in turn. On the fourth submit, slot 0's old fence is released (passing true) before
    // a new fence is stored in its place.
    const int depth = std::min(moptions.fence_depth, int(max_fences));
    if (moptions.insert_fence && moptions.release_fence && depth > 0) {
        const int slot = mfence_next;
        if (mfences[slot]) moptions.release_fence(mfences[slot], true);
        mfences[slot] = moptions.insert_fence();
        mfence_next = (slot + 1) % depth;
    }
    zor_gl.Flush();
    ++mflushes;
}

// Empties every slot, not only those within the current depth. Fences are passed to release_fence
// with false when the callback exists, and are otherwise just dropped.
void zor_glrender_stack::release_fences() {
    // The frame's end waits for all of its work anyway (a present or a
    // finish): nothing to wait for here.
    for (void*& f : mfences)
        if (f) {
            if (moptions.release_fence) moptions.release_fence(f, false);
            f = nullptr;
        }
    mfence_next = 0;
}
