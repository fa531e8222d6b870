/*
 * Gives each recorded command its effect on the render stack: most forward their stored payload to
 * the matching draw or batch call, while a few first build what they need. drawrect2 and the
 * cache-texture draw make four corners and pair them with the shared index tables, and the
 * textured quad works out its opaque inside while the draw is recorded. A batch call that answers
 * false leaves the command to be executed on its own. Textured commands whose texture is null skip
 * both batching and drawing.
 */
#include "engine/graphics/zor_glcommand.h"

#include <algorithm>
#include <cmath>

#include "engine/graphics/zor_global_canvas.h"
#include "engine/graphics/zor_glrender_batch.h"
#include "engine/graphics/zor_glrender_stack.h"

namespace {

// Two triangles over corners ordered origin, right, far corner, below (the order drawrect2 and the
// cache draw build).
uint16_t g_quad_indices[6] = {0, 3, 2, 2, 1, 0};
// The outline visits the four corners in the order they were built.
uint16_t g_outline_indices[4] = {0, 1, 2, 3};

}  // namespace

void zor_glcommand_pop_clip::execute(zor_glrender_stack& s) { s.pop_clip(); }
void zor_glcommand_push_global_clip::execute(zor_glrender_stack& s) { s.push_global_clip(size); }
void zor_glcommand_push_shader_clip::execute(zor_glrender_stack& s) { s.push_shader_clip(clip_matrix, clip_rect); }
void zor_glcommand_clear::execute(zor_glrender_stack& s) { s.clear(color); }
void zor_glcommand_logica_resize::execute(zor_glrender_stack& s) { s.resize_global_canvas(size); }

void zor_glcommand_drawrect2::execute(zor_glrender_stack& s) {
    // Zero-filled so texture coordinates and other fields stay 0. For rect (10, 20, 30, 40) the
    // corners are (10,20), (40,20), (40,60), (10,60).
    zor_vertex data[4] = {};
    data[0].x = rect.x, data[0].y = rect.y;
    data[1].x = rect.x + rect.width, data[1].y = rect.y;
    data[2].x = rect.x + rect.width, data[2].y = rect.y + rect.height;
    data[3].x = rect.x, data[3].y = rect.y + rect.height;
    const zor_vertices corners(data, 4);
    const zor_vindices outline(g_outline_indices, 4);
    s.drawrect(view, world, blend, corners, outline, color);
}

void zor_glcommand_drawspot::execute(zor_glrender_stack& s) { s.drawspot(view, world, blend, vertices, indices, color); }
void zor_glcommand_drawline::execute(zor_glrender_stack& s) { s.drawline(view, world, blend, vertices, indices, color); }
void zor_glcommand_drawrect::execute(zor_glrender_stack& s) { s.drawrect(view, world, blend, vertices, indices, color); }
void zor_glcommand_fillrect::execute(zor_glrender_stack& s) { s.fillrect(view, world, blend, vertices, indices, color); }

bool zor_glcommand_fillrect::batch(zor_glrender_stack& s) {
    return s.batch_fill(view, world, blend, vertices, indices, color);
}

bool zor_glcommand_draw_alone_texture::batch(zor_glrender_stack& s) {
    // A null texture answers false, so the list executes the command, and execute then draws
    // nothing.
    return texture && s.batch_texture(view, world, blend, vertices, indices, texture.get(), mix, alpha);
}

void zor_glcommand_fill_quad::execute(zor_glrender_stack& s) { s.draw_fill_quad(blend, quad, opaque, quads); }
bool zor_glcommand_fill_quad::batch(zor_glrender_stack& s) { return s.batch_fill_quad(blend, quad, opaque, quads); }
bool zor_glcommand_fill_quad::covers() const {
    // Covers when opaque under normal blending, or when the blend equals a default-constructed
    // one.
    return (opaque && zor_batch::is_normal_blend(blend)) || blend == zor_blend_func();
}

zor_glcommand_texture_quad::zor_glcommand_texture_quad(const zor_blend_func& b, int32_t q, zor_texture2d* t, float a,
                                                       int32_t n, bool m, bool p)
    : blend(b), quad(q), quads(n), texture(t), alpha(a), modulate(m), plain(p) {
    // Only a retained texture needs the destructor run to give it back.
    holds_references = bool(texture);
    // inside stays all zero unless this is a plain, unmodulated draw of a texture with a valid
    // opaque interior.
    if (!t || m || !p || !t->get_opaque_interior().valid()) return;
    const zor_texture2d::opaque_interior& in = t->get_opaque_interior();
    const zor_size ts = t->get_texture_size();
    // Guards the division by the texture's size just below.
    if (!(ts.w > 0) || !(ts.h > 0)) return;
    // Half a texel in the texture's own coordinates; for a 256-wide texture hu1 is 0.5/256.
    // Mapping it and 0 and taking the difference gives that half texel in stream coordinates.
    float u0 = in.u0, v0 = in.v0, u1 = in.u1, v1 = in.v1, hu0 = 0, hv0 = 0, hu1 = 0.5f / ts.w, hv1 = 0.5f / ts.h;
    t->map_uv(u0, v0), t->map_uv(u1, v1), t->map_uv(hu0, hv0), t->map_uv(hu1, hv1);
    // min and max keep the bounds ordered even if the mapping flips an axis.
    inside[0] = std::min(u0, u1), inside[1] = std::min(v0, v1);
    inside[2] = std::max(u0, u1), inside[3] = std::max(v0, v1);
    inside[4] = std::fabs(hu1 - hu0), inside[5] = std::fabs(hv1 - hv0);
}

void zor_glcommand_texture_quad::execute(zor_glrender_stack& s) {
    if (!texture) return;
    // One recorded draw takes a single call for all its quads. A run of single-quad draws draws
    // each quad with its own call, as the draws would have.
    if (draws == 1) {
        s.draw_texture_quad(blend, quad, texture.get(), alpha, quads, modulate, plain);
        return;
    }
    for (int32_t k = 0; k < quads; ++k) s.draw_texture_quad(blend, quad + k, texture.get(), alpha, 1, modulate, plain);
}

bool zor_glcommand_texture_quad::batch(zor_glrender_stack& s) {
    if (!texture) return false;
    // draws > 1 lets the batch split the run where separate draws would have been flushed.
    return s.batch_texture_quad(blend, quad, texture.get(), alpha, quads, modulate, plain, draws > 1);
}

void zor_glcommand_kept_quad::execute(zor_glrender_stack& s) {
    if (texture) s.draw_kept_quad(blend, use, first, quads, texture.get(), alpha, modulate, plain);
}

bool zor_glcommand_kept_quad::batch(zor_glrender_stack& s) {
    return texture && s.batch_kept_quad(blend, use, first, quads, texture.get(), alpha, modulate, plain);
}

zor_glcommand_drawparticle::zor_glcommand_drawparticle(const zor_matrix4f& v, const zor_matrix4f& w,
                                                       const zor_blend_func& b, const zor_vertices& vs,
                                                       const zor_vindices& is, zor_texture2d* t, float a)
    : zor_glcommand_draw(v, w, b), vertices(vs.pvertices, vs.count), indices(is.pindices, is.count),
      texture(t), alpha(a) {
    // Only a retained texture needs the destructor run to give it back.
    holds_references = bool(texture);
}

void zor_glcommand_drawparticle::execute(zor_glrender_stack& s) {
    if (texture) s.drawparticle(view, world, blend, vertices, indices, texture.get(), alpha);
}

zor_glcommand_draw_alone_texture::zor_glcommand_draw_alone_texture(
    const zor_matrix4f& v, const zor_matrix4f& w, const zor_blend_func& b, const zor_vertices& vs,
    const zor_vindices& is, zor_texture2d* t, float a, const zor_premultiply_color4f& m)
    : zor_glcommand_draw(v, w, b), vertices(vs.pvertices, vs.count), indices(is.pindices, is.count),
      texture(t), alpha(a), mix(m) {
    holds_references = bool(texture);
}

void zor_glcommand_draw_alone_texture::execute(zor_glrender_stack& s) {
    if (texture) s.draw_texture(view, world, blend, vertices, indices, texture.get(), mix, alpha);
}

void zor_glcommand_draw_cache_texture::execute(zor_glrender_stack& s) {
    zor_global_canvas* canvas = s.cache_canvas();
    // Without a ready cache canvas nothing is drawn.
    if (!canvas || !canvas->is_ready()) return;
    const zor_size ts = canvas->get_texture_size();
    // The share of the canvas texture the cached picture fills: cached 300x200 in a 512x256 canvas
    // gives u ≈ 0.586, v ≈ 0.781.
    const float u = ts.w > 0 ? cached_size.w / ts.w : 0.0f;
    const float v = ts.h > 0 ? cached_size.h / ts.h : 0.0f;
    // A non-positive width or height collapses that side onto the origin.
    const float right = rect.width > 0 ? rect.x + rect.width : rect.x;
    const float bottom = rect.height > 0 ? rect.y + rect.height : rect.y;
    zor_vertex quad[4] = {};
    quad[0].x = rect.x, quad[0].y = rect.y, quad[0].u = 0, quad[0].v = 0;
    quad[1].x = right, quad[1].y = rect.y, quad[1].u = u, quad[1].v = 0;
    quad[2].x = right, quad[2].y = bottom, quad[2].u = u, quad[2].v = v;
    quad[3].x = rect.x, quad[3].y = bottom, quad[3].u = 0, quad[3].v = v;
    const zor_vertices vertices(quad, 4);
    const zor_vindices indices(g_quad_indices, 6);
    // Set just before the draw so the canvas is read as the command recorded it.
    canvas->set_premultiplied(premultiplied);
    s.draw_texture(view, world, blend, vertices, indices, canvas, mix, alpha);
}
