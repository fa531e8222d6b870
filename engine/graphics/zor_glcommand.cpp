#include "engine/graphics/zor_glcommand.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "engine/core/zor_object.h"
#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_glcapability.h"
#include "engine/graphics/zor_glprogram.h"
#include "engine/graphics/zor_glprogram_geometry.h"
#include "engine/graphics/zor_kept_quads.h"
#include "engine/graphics/zor_particle_quads.h"
#include "engine/graphics/zor_stream_vertex.h"

namespace {

uint16_t g_quad_indices[6] = {0, 3, 2, 2, 1, 0};
uint16_t g_outline_indices[4] = {0, 1, 2, 3};

// A batch's indices are 16-bit.
constexpr size_t batch_vertex_limit = 65536;

// The blend of blend mode 0, which a batch of fully opaque fills may skip.
bool is_normal_blend(const zor_blend_func& b) {
    return b.src_rgb == GL_SRC_ALPHA && b.dst_rgb == GL_ONE_MINUS_SRC_ALPHA && b.src_alpha == GL_ONE &&
           b.dst_alpha == GL_ONE_MINUS_SRC_ALPHA;
}

// Fully opaque fills over normal alpha blending write their own colour and
// alpha 1: the same pixels with blending off.
zor_blend_func fill_blend(const zor_blend_func& blend, bool opaque) {
    return opaque && is_normal_blend(blend) ? zor_blend_func() : blend;
}

// The variant the single textured draw picks, as values of the one formula
// the batch programs run: weight 0 sets the colour, weight 1 keeps the
// texture's, alpha 1 or more leaves the texture's alpha.
zor_premultiply_color4f batch_mix(const zor_premultiply_color4f& mix) {
    constexpr float eps = 1.0f / 8388608.0f;
    if (mix.a < eps && mix.a > -eps) return zor_premultiply_color4f(mix.r, mix.g, mix.b, 0.0f);
    if (mix.a - 1.0f < eps && mix.a - 1.0f > -eps) return zor_premultiply_color4f(0, 0, 0, 1);
    return mix;
}
float batch_alpha(float alpha) { return alpha >= 1.0f ? 1.0f : alpha; }
// Whether a textured draw of this mix and alpha shows its texture as it is.
bool plain_texture(const zor_premultiply_color4f& mix, float alpha) {
    const zor_premultiply_color4f m = batch_mix(mix);
    return m.r == 0 && m.g == 0 && m.b == 0 && m.a == 1 && batch_alpha(alpha) == 1;
}

// The most vertices one merged command may bring.
constexpr int batch_command_vertices = 64;

// The command's vertices through m (view x world, the product the single
// draws give their shader, summed in the shader's order), divided by w: GL
// interpolates colours and texture coordinates of a w = 1 primitive without
// the perspective division's rounding, so every pixel of a merged fill gets
// exactly its command's colour. False when the vertices' w differ (a
// primitive tilted in depth), whose perspective-correct texture coordinates
// only the single draw gives.
bool transform(const zor_matrix4f& m, const zor_vertices& v, bool two_components, zor_batch_vertex* out) {
    if (v.count > batch_command_vertices) return false;
    const float* a = m.data();
    float w0 = 0;
    for (int k = 0; k < v.count; ++k) {
        const float x = v.pvertices[k].x, y = v.pvertices[k].y, z = two_components ? 0.0f : v.pvertices[k].z;
        const float w = zor_stream_w(a, x, y, z);
        if (k == 0) w0 = w;
        else if (w != w0) return false;
        if (!(w != 0.0f)) return false;
        zor_stream_position(a, x, y, z, w, out[k].x, out[k].y, out[k].z);
        out[k].w = 1.0f;
    }
    return true;
}

bool indices_fit(const zor_vindices& indices, int vertex_count) {
    for (int i = 0; i < indices.count; ++i)
        if (indices.pindices[i] >= vertex_count) return false;
    return true;
}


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
    for (int k = 0; k < 4; ++k) {
        const zor_batch_vertex& m = moved[i.pindices[k]];
        zor_stream_fill_vertex o;
        o.x = m.x, o.y = m.y, o.z = m.z;
        o.r = color.r, o.g = color.g, o.b = color.b, o.a = color.a;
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

std::atomic<int> g_last_occluders{0};
std::atomic<int> g_last_made_quads{0};
std::atomic<int> g_last_kept_quads{0};

// The opaque inside of a stream quad's texture (`inside`, as
// zor_glcommand_texture_quad keeps it) as a quad of the view, its corners
// (x, y, z) around it into `out`: false when the quad is not the
// texture's rectangle through an affine map, or so small on the screen that
// its margins would vanish. The inside keeps half a texel from the quad's
// own edges as from the texture's transparent texels: every pixel it covers
// is one the quad covers, with a sample of opaque texels only.
bool occluder_of(const zor_stream_texture_vertex* q, const float* inside, float vw, float vh, float z, float* out) {
    float umin = q[0].u, umax = q[0].u, vmin = q[0].v, vmax = q[0].v;
    for (int k = 1; k < 4; ++k) {
        umin = std::min(umin, q[k].u), umax = std::max(umax, q[k].u);
        vmin = std::min(vmin, q[k].v), vmax = std::max(vmax, q[k].v);
    }
    if (!(umax > umin) || !(vmax > vmin)) return false;
    // The corners at (umin, vmin), (umax, vmin), (umin, vmax), (umax, vmax).
    const zor_stream_texture_vertex* c[4] = {};
    for (int k = 0; k < 4; ++k) {
        const int i = q[k].u == umin ? 0 : q[k].u == umax ? 1 : -1;
        const int j = q[k].v == vmin ? 0 : q[k].v == vmax ? 1 : -1;
        if (i < 0 || j < 0 || c[i + 2 * j] || q[k].z != q[0].z) return false;
        c[i + 2 * j] = &q[k];
    }
    // In pixels: the quad must be a parallelogram (to float rounding, far
    // below the margins).
    const double sx = vw / 2.0, sy = vh / 2.0;
    const double ax = c[0]->x * sx, ay = c[0]->y * sy, bx = c[1]->x * sx, by = c[1]->y * sy;
    const double cx = c[2]->x * sx, cy = c[2]->y * sy, dx = c[3]->x * sx, dy = c[3]->y * sy;
    if (std::fabs(ax + dx - bx - cx) > 1.0 / 1024 || std::fabs(ay + dy - by - cy) > 1.0 / 1024) return false;
    const double half_u = inside[4], half_v = inside[5];
    const double u0 = std::max<double>(inside[0], umin + half_u), u1 = std::min<double>(inside[2], umax - half_u);
    const double v0 = std::max<double>(inside[1], vmin + half_v), v1 = std::min<double>(inside[3], vmax - half_v);
    if (!(u1 > u0) || !(v1 > v0)) return false;
    // Half a texel stays 1/64 pixel or more on the screen: far above the
    // raster's snapping of corners to 1/256 pixel.
    const double du = umax - umin, dv = vmax - vmin;
    if (half_u * std::hypot(bx - ax, by - ay) / du < 1.0 / 64 || half_v * std::hypot(cx - ax, cy - ay) / dv < 1.0 / 64)
        return false;
    const auto at = [&](double u, double v, float* o) {
        const double s = (u - umin) / du, r = (v - vmin) / dv;
        o[0] = float((ax + s * (bx - ax) + r * (cx - ax)) / sx);
        o[1] = float((ay + s * (by - ay) + r * (cy - ay)) / sy);
        o[2] = z;
    };
    at(u0, v0, out), at(u1, v0, out + 3), at(u1, v1, out + 6), at(u0, v1, out + 9);
    return true;
}

// Points the texture coordinates of the list's copy of a textured draw's
// vertices into the texture's atlas page when it has one.
void map_into_atlas(const zor_vertices& copied, const zor_texture2d* t) {
    if (t && t->in_atlas())
        for (int k = 0; k < copied.count; ++k) t->map_uv(copied.pvertices[k].u, copied.pvertices[k].v);
}

}  // namespace

// ---- the depth-order estimate ----------------------------------------------

void zor_cull_estimate::begin(float vw, float vh) {
    mvw = vw, mvh = vh;
    mcols = std::max(1, int(std::ceil(vw / spacing)));
    mrows = std::max(1, int(std::ceil(vh / spacing)));
    mlayers.assign(size_t(mcols) * size_t(mrows), 0);
    mdrawn = 0;
    mculled = 0;
}

template <typename Visit>
void zor_cull_estimate::scan(const float* c, size_t stride, Visit visit) const {
    // The corners in pixels, in their order around the quad (a convex one).
    float px[4], py[4];
    float y0 = 0, y1 = 0;
    for (int k = 0; k < 4; ++k) {
        px[k] = (c[k * stride] + 1.0f) * 0.5f * mvw;
        py[k] = (c[k * stride + 1] + 1.0f) * 0.5f * mvh;
        if (!(std::isfinite(px[k]) && std::isfinite(py[k]))) return;
        y0 = k ? std::min(y0, py[k]) : py[k];
        y1 = k ? std::max(y1, py[k]) : py[k];
    }
    // The rows of samples (at the centres of spacing x spacing cells) the
    // quad spans, and on each the run of samples between its edges.
    const int r0 = std::max(0, int(std::ceil(y0 / spacing - 0.5f)));
    const int r1 = std::min(mrows - 1, int(std::floor(y1 / spacing - 0.5f)));
    for (int r = r0; r <= r1; ++r) {
        const float y = (float(r) + 0.5f) * spacing;
        float x0 = 0, x1 = -1;
        bool any = false;
        for (int k = 0; k < 4; ++k) {
            const float ax = px[k], ay = py[k], bx = px[(k + 1) % 4], by = py[(k + 1) % 4];
            if (ay == by || y < std::min(ay, by) || y > std::max(ay, by)) continue;
            const float x = ax + (y - ay) * (bx - ax) / (by - ay);
            x0 = any ? std::min(x0, x) : x;
            x1 = any ? std::max(x1, x) : x;
            any = true;
        }
        if (!any) continue;
        const int k0 = std::max(0, int(std::ceil(x0 / spacing - 0.5f)));
        const int k1 = std::min(mcols - 1, int(std::floor(x1 / spacing - 0.5f)));
        for (int k = k0; k <= k1; ++k) visit(size_t(r) * size_t(mcols) + size_t(k));
    }
}

void zor_cull_estimate::draw(const float* corners, size_t stride) {
    scan(corners, stride, [this](size_t at) {
        ++mlayers[at];
        ++mdrawn;
    });
}

void zor_cull_estimate::occlude(const float* corners) {
    scan(corners, 3, [this](size_t at) {
        mculled += mlayers[at];
        mlayers[at] = 0;
    });
}

// ---- commands --------------------------------------------------------------

void zor_glcommand_pop_clip::execute(zor_glrender_stack& s) { s.pop_clip(); }
void zor_glcommand_push_global_clip::execute(zor_glrender_stack& s) { s.push_global_clip(size); }
void zor_glcommand_push_shader_clip::execute(zor_glrender_stack& s) { s.push_shader_clip(clip_matrix, clip_rect); }
void zor_glcommand_clear::execute(zor_glrender_stack& s) { s.clear(color); }
void zor_glcommand_logica_resize::execute(zor_glrender_stack& s) { s.resize_global_canvas(size); }

void zor_glcommand_drawrect2::execute(zor_glrender_stack& s) {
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
    return texture && s.batch_texture(view, world, blend, vertices, indices, texture.get(), mix, alpha);
}

void zor_glcommand_fill_quad::execute(zor_glrender_stack& s) { s.draw_fill_quad(blend, quad, opaque, quads); }
bool zor_glcommand_fill_quad::batch(zor_glrender_stack& s) { return s.batch_fill_quad(blend, quad, opaque, quads); }

zor_glcommand_texture_quad::zor_glcommand_texture_quad(const zor_blend_func& b, int32_t q, zor_texture2d* t, float a,
                                                       int32_t n, bool m, bool p)
    : blend(b), quad(q), quads(n), texture(t), alpha(a), modulate(m), plain(p) {
    holds_references = bool(texture);
    if (!t || m || !p || !t->get_opaque_interior().valid()) return;
    const zor_texture2d::opaque_interior& in = t->get_opaque_interior();
    const zor_size ts = t->get_texture_size();
    if (!(ts.w > 0) || !(ts.h > 0)) return;
    float u0 = in.u0, v0 = in.v0, u1 = in.u1, v1 = in.v1, hu0 = 0, hv0 = 0, hu1 = 0.5f / ts.w, hv1 = 0.5f / ts.h;
    t->map_uv(u0, v0), t->map_uv(u1, v1), t->map_uv(hu0, hv0), t->map_uv(hu1, hv1);
    inside[0] = std::min(u0, u1), inside[1] = std::min(v0, v1);
    inside[2] = std::max(u0, u1), inside[3] = std::max(v0, v1);
    inside[4] = std::fabs(hu1 - hu0), inside[5] = std::fabs(hv1 - hv0);
}

void zor_glcommand_texture_quad::execute(zor_glrender_stack& s) {
    if (!texture) return;
    if (draws == 1) {
        s.draw_texture_quad(blend, quad, texture.get(), alpha, quads, modulate, plain);
        return;
    }
    for (int32_t k = 0; k < quads; ++k) s.draw_texture_quad(blend, quad + k, texture.get(), alpha, 1, modulate, plain);
}

bool zor_glcommand_texture_quad::batch(zor_glrender_stack& s) {
    if (!texture) return false;
    return s.batch_texture_quad(blend, quad, texture.get(), alpha, quads, modulate, plain, draws > 1);
}

zor_glcommand_drawparticle::zor_glcommand_drawparticle(const zor_matrix4f& v, const zor_matrix4f& w,
                                                       const zor_blend_func& b, const zor_vertices& vs,
                                                       const zor_vindices& is, zor_texture2d* t, float a)
    : zor_glcommand_draw(v, w, b), vertices(vs.pvertices, vs.count), indices(is.pindices, is.count),
      texture(t), alpha(a) {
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
    if (!canvas || !canvas->is_ready()) return;
    const zor_size ts = canvas->get_texture_size();
    const float u = ts.w > 0 ? cached_size.w / ts.w : 0.0f;
    const float v = ts.h > 0 ? cached_size.h / ts.h : 0.0f;
    const float right = rect.width > 0 ? rect.x + rect.width : rect.x;
    const float bottom = rect.height > 0 ? rect.y + rect.height : rect.y;
    zor_vertex quad[4] = {};
    quad[0].x = rect.x, quad[0].y = rect.y, quad[0].u = 0, quad[0].v = 0;
    quad[1].x = right, quad[1].y = rect.y, quad[1].u = u, quad[1].v = 0;
    quad[2].x = right, quad[2].y = bottom, quad[2].u = u, quad[2].v = v;
    quad[3].x = rect.x, quad[3].y = bottom, quad[3].u = 0, quad[3].v = v;
    const zor_vertices vertices(quad, 4);
    const zor_vindices indices(g_quad_indices, 6);
    canvas->set_premultiplied(premultiplied);
    s.draw_texture(view, world, blend, vertices, indices, canvas, mix, alpha);
}

// ---- the list --------------------------------------------------------------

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
    if (!link_streamed(b, first, quads, t, a, modulate, plain)) {
        mtexture_quads.drop_to(first);
        return false;
    }
    mmade_quads += quads;
    if (mkeep) {
        // The drawer keeps what it drew: the quads as the stream has them.
        zor_kept_quads::draw d;
        d.first = int32_t(mkeep->vertices.size() / 4);
        d.quads = quads;
        d.texture.reset(t);
        d.blend = b;
        d.alpha = a;
        d.modulate = modulate;
        d.plain = plain;
        const zor_stream_texture_vertex* from = mtexture_quads.data() + size_t(first) * 4;
        mkeep->vertices.insert(mkeep->vertices.end(), from, from + size_t(quads) * 4);
        mkeep->draws.push_back(std::move(d));
    }
    return true;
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
    if (keep) keep->complete = true;
}

bool zor_glcommand_list::append_kept(const zor_kept_quads& keep) {
    if (!keep.complete || !can_stream()) return false;
    const int32_t n = int32_t(keep.vertices.size() / 4);
    const int32_t base = mtexture_quads.count();
    if (n > 0) {
        zor_stream_texture_vertex* at = mtexture_quads.append(n);
        if (!at) return false;
        std::memcpy(static_cast<void*>(at), keep.vertices.data(), sizeof(zor_stream_texture_vertex) * 4 * size_t(n));
    }
    for (const zor_kept_quads::draw& d : keep.draws)
        if (!link_streamed(d.blend, base + d.first, d.quads, d.texture.get(), d.alpha, d.modulate, d.plain)) {
            // Memory ran out: the draws from this one on are not drawn.
            mtexture_quads.drop_to(base + d.first);
            break;
        }
    mkept_quad_count += n;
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
            // The arena is out of room: unlink the commands already made for
            // these quads (they retain the texture), so none reads a quad the
            // caller takes back.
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

void zor_glcommand_list::execute(const zor_size& view_size, unsigned framebuffer, unsigned color_renderbuffer,
                                 unsigned second_renderbuffer, const zor_glexecute_options& options) {
    const unsigned long calls = zor_gl_draw_call_count();
    {
        zor_glrender_stack stack(view_size, framebuffer, color_renderbuffer, second_renderbuffer,
                                 zor_glprogram_selector::instance());
        stack.set_batching(options, &mbatch_vertices, &mbatch_indices);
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
        int occluders = 0;
        if (streams && options.depth_order && mstreaming && mcan_occlude) {
            GLint bits = 0;
            zor_gl.GetIntegerv(GL_DEPTH_BITS, &bits);
            if (bits >= 16 && depth_order_pays(view_size.w, view_size.h, options))
                occluders = order_by_depth(bits, view_size.w, view_size.h);
        }
        if (streams)
            streams->upload_streams(mfill_quads.data(), mfill_quads.count(), mtexture_quads.data(),
                                    mtexture_quads.count());
        if (occluders > 0) {
            // The occluders' depths first (nearest wins); then every draw
            // in the list's order, shaded where it is not behind one.
            zor_gl.DepthMask(GL_TRUE);
            zor_gl.ClearDepthf(1.0f);
            zor_gl.Clear(GL_DEPTH_BUFFER_BIT);
            zor_gl.Enable(GL_DEPTH_TEST);
            zor_gl.DepthFunc(GL_LESS);
            if (streams->draw_occluders(moccluders.data(), occluders)) {
                zor_gl.DepthMask(GL_FALSE);
                zor_gl.DepthFunc(GL_LEQUAL);
            } else {
                zor_gl.Disable(GL_DEPTH_TEST);
                occluders = 0;
            }
        }
        moccluder_count = occluders;
        g_last_occluders.store(occluders, std::memory_order_relaxed);
        g_last_made_quads.store(mmade_quads, std::memory_order_relaxed);
        g_last_kept_quads.store(mkept_quad_count, std::memory_order_relaxed);
        stack.set_depth_order(occluders > 0);
        for (zor_glcommand* c = head; c; c = c->next) {
            if (occluders) stack.set_depth(c->depth);
            if (c->batch(stack)) continue;
            stack.flush_batch();
            if (occluders && !c->streamed()) {
                // A draw with vertices of its own: all of its fragments at
                // its depth.
                zor_gl.DepthRangef(c->depth, c->depth);
                c->execute(stack);
                zor_gl.DepthRangef(0.0f, 1.0f);
            } else {
                c->execute(stack);
            }
        }
        stack.flush_batch();
        if (occluders) {
            zor_gl.Disable(GL_DEPTH_TEST);
            zor_gl.DepthMask(GL_TRUE);
            zor_gl.DepthFunc(GL_LESS);
        }
        if (streams) streams->end_streams();
    }
    mdraw_calls = static_cast<int>(zor_gl_draw_call_count() - calls);
    executed = 1;
}

int zor_glcommand_list::last_frame_occluders() { return g_last_occluders.load(std::memory_order_relaxed); }
int zor_glcommand_list::last_frame_made_quads() { return g_last_made_quads.load(std::memory_order_relaxed); }
int zor_glcommand_list::last_frame_kept_quads() { return g_last_kept_quads.load(std::memory_order_relaxed); }

bool zor_kept_quads::key::same(const key& o) const {
    return layout == o.layout && alpha == o.alpha && blend == o.blend &&
           std::memcmp(&mix, &o.mix, sizeof(mix)) == 0 &&
           std::memcmp(view.data(), o.view.data(), sizeof(float) * 16) == 0 &&
           std::memcmp(world.data(), o.world.data(), sizeof(float) * 16) == 0;
}

bool zor_glcommand_list::depth_order_pays(float vw, float vh, const zor_glexecute_options& options) {
    if (!(options.depth_order_share > 0)) return true;
    // What the occluders' insides would cover of the draws below them, on
    // the stream as recorded (before the pass gives it its depths).
    mcull_estimate.begin(vw, vh);
    const zor_stream_fill_vertex* fills = mfill_quads.data();
    const zor_stream_texture_vertex* textures = mtexture_quads.data();
    constexpr size_t fill_stride = sizeof(zor_stream_fill_vertex) / sizeof(float);
    constexpr size_t texture_stride = sizeof(zor_stream_texture_vertex) / sizeof(float);
    int clips = 0;
    int64_t occluders = 0;
    for (const zor_glcommand* c = head; c; c = c->next) {
        const zor_glcommand::role role = c->kind();
        if (role == zor_glcommand::role::push_clip) {
            ++clips;
        } else if (role == zor_glcommand::role::pop_clip) {
            clips = std::max(0, clips - 1);
        } else if (clips > 0) {
            continue;
        } else if (role == zor_glcommand::role::stream_fill) {
            const auto* f = static_cast<const zor_glcommand_fill_quad*>(c);
            for (int32_t q = f->quad; q < f->quad + f->quads; ++q)
                mcull_estimate.draw(&fills[size_t(q) * 4].x, fill_stride);
        } else if (role == zor_glcommand::role::stream_texture) {
            const auto* t = static_cast<const zor_glcommand_texture_quad*>(c);
            const bool occludes = t->texture && t->draws == t->quads && is_normal_blend(t->blend) &&
                                  t->inside[2] > t->inside[0] && t->inside[3] > t->inside[1];
            for (int32_t q = t->quad; q < t->quad + t->quads; ++q) {
                const zor_stream_texture_vertex* v = textures + size_t(q) * 4;
                float corners[12];
                if (occludes && occluder_of(v, t->inside, vw, vh, 0.0f, corners)) {
                    mcull_estimate.occlude(corners);
                    ++occluders;
                }
                mcull_estimate.draw(&v->x, texture_stride);
            }
        }
    }
    const double drawn = mcull_estimate.drawn(), culled = mcull_estimate.culled();
    if (occluders == 0 || !(drawn > 0)) return false;
    const double share = culled / drawn;
    // The depth test costs on every fragment of the frame (a software
    // rasteriser leaves its fast paths for plain quads) and pays only for
    // those it culls; each occluder costs the thread that submits the frame
    // what a quad drawn costs it, while the culled fragments would have been
    // shaded by all of the rasteriser's threads at once.
    const double culled_pixels = culled * double(zor_cull_estimate::sample_area());
    const double per_occluder = culled_pixels / double(occluders) / double(std::max(1, options.raster_threads));
    return share >= double(options.depth_order_share) &&
           per_occluder >= double(options.depth_order_pixels);
}

int zor_glcommand_list::order_by_depth(int bits, float vw, float vh) {
    moccluders.clear();
    if (bits < 16 || !head || !(vw > 0) || !(vh > 0)) return 0;
    zor_stream_fill_vertex* fills = mfill_quads.data();
    zor_stream_texture_vertex* textures = mtexture_quads.data();
    // A depth of the stream's replaces what the view gave it, which only
    // clipping read: a vertex outside the depth range (clipped away) keeps
    // its own, and the frame is drawn as it is.
    for (int32_t i = 0; i < mfill_quads.count() * 4; ++i)
        if (!(std::fabs(fills[i].z) <= 1.0f)) return 0;
    for (int32_t i = 0; i < mtexture_quads.count() * 4; ++i)
        if (!(std::fabs(textures[i].z) <= 1.0f)) return 0;
    // Depths in units of the buffer, far to near: the draws before the
    // first occluder at the clear value, occluder k 4(k + 1) units nearer,
    // its own quad at the same depth (so it passes a less-or-equal test
    // there), and the draws after it 2 units nearer than it but 2 farther
    // than the next, each a rounding or more from both.
    const double units = double((uint32_t(1) << std::min(bits, 24)) - 1);
    const int64_t limit = int64_t((units - 8) / 4);
    const auto ndc = [units](double value) { return float(2.0 * value / units - 1.0); };
    double draws = units;
    int clips = 0, occluders = 0;
    for (zor_glcommand* c = head; c; c = c->next) {
        c->depth = float(draws / units);
        const zor_glcommand::role role = c->kind();
        if (role == zor_glcommand::role::push_clip) {
            ++clips;
        } else if (role == zor_glcommand::role::pop_clip) {
            clips = std::max(0, clips - 1);
        } else if (role == zor_glcommand::role::stream_fill) {
            const auto* f = static_cast<const zor_glcommand_fill_quad*>(c);
            const float z = ndc(draws);
            for (int32_t i = f->quad * 4; i < (f->quad + f->quads) * 4; ++i) fills[i].z = z;
        } else if (role == zor_glcommand::role::stream_texture) {
            const auto* t = static_cast<const zor_glcommand_texture_quad*>(c);
            // Plain sprites drawn one by one over what lies below (not into
            // a clip's canvas or through a clip's program).
            const bool occludes = clips == 0 && t->texture && t->draws == t->quads && is_normal_blend(t->blend) &&
                                  t->inside[2] > t->inside[0] && t->inside[3] > t->inside[1];
            for (int32_t q = t->quad; q < t->quad + t->quads; ++q) {
                zor_stream_texture_vertex* v = textures + size_t(q) * 4;
                double value = draws;
                if (occludes && occluders < limit) {
                    const double own = units - 4.0 * (occluders + 1);
                    float corners[12];
                    if (occluder_of(v, t->inside, vw, vh, ndc(own), corners)) {
                        moccluders.insert(moccluders.end(), corners, corners + 12);
                        ++occluders;
                        value = own;
                        draws = own - 2.0;
                    }
                }
                const float z = ndc(value);
                for (int k = 0; k < 4; ++k) v[k].z = z;
            }
        }
    }
    return occluders;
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
    mmade_quads = 0;
    mkept_quad_count = 0;
    count = 0;
    executed = 0;
}

// ---- canvases --------------------------------------------------------------

namespace {
// Plain pointers: nothing runs at exit, when no GL context is current.
zor_global_canvas* g_canvases[zor_global_canvas::max_levels] = {};
std::mutex g_canvas_mutex;
}  // namespace

zor_global_canvas* zor_global_canvas::at_level(int level) {
    if (level < 0 || level >= max_levels) return nullptr;
    std::lock_guard<std::mutex> lock(g_canvas_mutex);
    if (!g_canvases[level]) g_canvases[level] = new zor_global_canvas();
    return g_canvases[level];
}

void zor_global_canvas::release_all() {
    std::lock_guard<std::mutex> lock(g_canvas_mutex);
    for (auto*& c : g_canvases) {
        if (!c) continue;
        c->clear();
        delete c;
        c = nullptr;
    }
}

zor_global_canvas::~zor_global_canvas() {
    // clear() ran on the render thread; the names are 0 and the base
    // destructor deletes nothing.
}

zor_usize zor_global_canvas::fit(const zor_size& size, zor_usize* truncated) {
    zor_usize t;
    t.w = zor_float_to_uint(size.w);
    t.h = zor_float_to_uint(size.h);
    if (truncated) *truncated = t;
    zor_usize f = zor_glcapability::instance()->fit_texture_size(t);
    if (t.w > 0 && f.w == 0) f.w = 0xFFFFFFFFu;  // beyond 2^31: larger than any texture
    if (t.h > 0 && f.h == 0) f.h = 0xFFFFFFFFu;
    return f;
}

bool zor_global_canvas::fits(const zor_usize& f) const {
    return mready && static_cast<float>(f.w) <= mtexture_size.w && static_cast<float>(f.h) <= mtexture_size.h;
}

bool zor_global_canvas::select(const zor_size& size) {
    zor_usize t;
    const zor_usize f = fit(size, &t);
    if (fits(f)) {
        zor_gl.BindFramebuffer(GL_FRAMEBUFFER, mframebuffer);
    } else {
        clear();
        if (!init(t, f)) return false;
    }
    zor_gl.Viewport(0, 0, static_cast<GLsizei>(t.w), static_cast<GLsizei>(t.h));
    return true;
}

void zor_global_canvas::clear() {
    if (!mready) return;
    zor_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    zor_gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    zor_gl.DeleteFramebuffers(1, &mframebuffer);
    mframebuffer = 0;
    delete_texture_name(0);
    for (int i = 0; i < max_names; ++i) mnames[i] = 0;
    micount = 0;
    mready = 0;
    mimage_size = zor_size{};
    mtexture_size = zor_size{};
}

bool zor_global_canvas::init(const zor_usize& image, const zor_usize& texture) {
    const uint32_t tw = texture.w < 64 ? 64 : texture.w;
    const uint32_t th = texture.h < 64 ? 64 : texture.h;
    const int max_side = zor_glcapability::instance()->get_max_texture_size();
    if (max_side <= 0 || tw > static_cast<uint32_t>(max_side) || th > static_cast<uint32_t>(max_side) ||
        image.w > tw || image.h > th)
        return false;  // beyond what GL can hold: refused before any GL call
    const unsigned name = zor_gl_new_texture2d();
    if (!name) return false;
    zor_gl_tex_image(0, GL_RGBA, static_cast<int>(tw), static_cast<int>(th), GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    zor_gl_bind_texture2d(0);
    unsigned fb = 0;
    zor_gl.GenFramebuffers(1, &fb);
    zor_gl.BindFramebuffer(GL_FRAMEBUFFER, fb);
    zor_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
    if (zor_gl_check_framebuffer() != 0) {
        zor_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        zor_gl.DeleteFramebuffers(1, &fb);
        zor_gl_delete_texture(name);
        return false;
    }
    mframebuffer = fb;
    mnames[0] = name;
    micount = 1;
    mimage_size = zor_size{static_cast<float>(image.w), static_cast<float>(image.h), 0};
    mtexture_size = zor_size{static_cast<float>(tw), static_cast<float>(th), 0};
    mready = 1;
    return true;
}

bool zor_global_canvas::resize(const zor_size& size, bool& recreated) {
    zor_usize t;
    const zor_usize f = fit(size, &t);
    recreated = false;
    if (fits(f)) return true;
    recreated = true;
    clear();
    return init(t, f);
}

void zor_global_canvas::bind() {
    zor_gl.BindFramebuffer(GL_FRAMEBUFFER, mframebuffer);
    zor_gl.Viewport(0, 0, static_cast<GLsizei>(mimage_size.w), static_cast<GLsizei>(mimage_size.h));
}

// ---- render stack ----------------------------------------------------------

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

// ---- merged draws ----------------------------------------------------------

void zor_glrender_stack::set_batching(const zor_glexecute_options& options, std::vector<zor_batch_vertex>* vertices,
                                      std::vector<uint16_t>* indices) {
    release_fences();
    moptions = options;
    mbatch_vertices = vertices;
    mbatch_indices = indices;
    if (vertices) vertices->clear();
    if (indices) indices->clear();
    mbatch_kind = batch_none;
}

bool zor_glrender_stack::can_batch() const {
    // Inside a shader clip the single draws' clip programs run.
    return moptions.batch && mselector && mselector->batch() && !(mtop && mtop->kind() == 0);
}

bool zor_glrender_stack::batch_is(int kind, const zor_blend_func& blend, unsigned t0, unsigned t1,
                                  int texture_count, bool premultiplied) const {
    return mbatch_kind == kind && mbatch_blend == blend && mbatch_texture_count == texture_count &&
           mbatch_premultiplied == premultiplied &&
           mbatch_textures[0] == t0 && mbatch_textures[1] == t1;
}

bool zor_glrender_stack::join_batch(bool same, bool full, int kind, const zor_blend_func& blend, unsigned t0,
                                    unsigned t1, int texture_count, bool premultiplied) {
    if (!same || full || (moptions.flush_quads > 0 && mbatch_quads_since_flush >= moptions.flush_quads))
        flush_batch();
    if (mbatch_kind != batch_none) return false;
    mbatch_kind = kind;
    mbatch_blend = blend;
    mbatch_textures[0] = t0;
    mbatch_textures[1] = t1;
    mbatch_texture_count = texture_count;
    mbatch_premultiplied = premultiplied;
    mbatch_opaque = true;
    mbatch_plain = true;
    return true;
}

bool zor_glrender_stack::open_batch(int kind, const zor_blend_func& blend, unsigned t0, unsigned t1,
                                    int texture_count, int n, bool premultiplied) {
    if (!mbatch_vertices || !can_batch()) return false;
    if (n <= 0 || size_t(n) > batch_vertex_limit) return false;
    join_batch(batch_is(kind, blend, t0, t1, texture_count, premultiplied),
               mbatch_vertices->size() + size_t(n) > batch_vertex_limit, kind, blend, t0, t1, texture_count,
               premultiplied);
    return true;
}

bool zor_glrender_stack::open_quads(int kind, const zor_blend_func& blend, unsigned t0, unsigned t1,
                                    int texture_count, int32_t quad, int32_t quads, bool premultiplied) {
    if (!can_batch()) return false;
    const bool same = batch_is(kind, blend, t0, t1, texture_count, premultiplied) &&
                      quad == mbatch_first_quad + mbatch_quad_count;
    if (join_batch(same, mbatch_quad_count + quads > zor_glprogram_batch::max_stream_quads, kind, blend, t0, t1,
                   texture_count, premultiplied)) {
        mbatch_first_quad = quad;
        mbatch_quad_count = 0;
    }
    return true;
}

bool zor_glrender_stack::batch_fill_quad(const zor_blend_func& blend, int32_t quad, bool opaque, int32_t quads) {
    if (!mfill_stream || !can_batch()) return false;
    // A run joins in parts that end where a flush is due, so the flushes
    // fall where they fall for fills recorded one by one.
    while (quads > 0) {
        int32_t part = quads;
        if (moptions.flush_quads > 0)
            part = std::min(part, std::max(1, moptions.flush_quads - mbatch_quads_since_flush));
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

bool zor_glrender_stack::batch_texture_quad(const zor_blend_func& drawn, int32_t quad, zor_texture2d* t,
                                            float alpha, int32_t quads, bool modulate, bool plain, bool single_draws) {
    if (!moptions.batch || (mtop && mtop->kind() == 0)) return false;
    const int count = t->get_texture_count();
    // Premultiplied texels count their colour once; the particles' fragment
    // is premultiplied whatever the texels (straight ones are weighted in the
    // program, which the batch then tells apart).
    const bool premultiplied = t->draws_premultiplied(drawn);
    const zor_blend_func blend =
        modulate ? zor_particle_blend(drawn) : premultiplied ? drawn.premultiplied() : drawn;
    const bool program_premultiplied = modulate ? !zor_particle_straight(t) : premultiplied;
    // What the single draw draws nothing for is done with at once.
    if (!(alpha > 0.0f) || (count != 1 && count != 2)) return mselector != nullptr;
    // The particles' program reads the first texture only.
    const int used = modulate ? 1 : count;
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

void zor_glrender_stack::draw_fill_quad(const zor_blend_func& blend, int32_t quad, bool opaque, int32_t quads) {
    zor_glprogram_batch* program = mselector ? mselector->batch() : nullptr;
    if (!program || !mfill_stream) return;
    program->draw_fill_quads(fill_blend(blend, opaque), mfill_stream, quad, quads);
}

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

bool zor_glrender_stack::batch_fill(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                                    const zor_vertices& v, const zor_vindices& i, const zor_color4f& color) {
    if (v.empty() || i.count < 3 || !indices_fit(i, v.count)) return false;
    zor_batch_vertex moved[batch_command_vertices];
    // The geometry program reads two position components: z is 0.
    if (!transform(zor_matrix4f(view, world), v, true, moved)) return false;
    if (!open_batch(batch_fill_kind, blend, 0, 0, 0, v.count)) return false;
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
    mbatch_quads_since_flush += (i.count - 1) / 2;
    return true;
}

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
    for (int k = 0; k < i.count; ++k) mbatch_indices->push_back(static_cast<uint16_t>(base + i.pindices[k]));
    mbatch_opaque = false;
    mbatch_plain = mbatch_plain && plain_texture(mix, alpha);
    mbatch_quads_since_flush += i.count / 6;
    return true;
}

void zor_glrender_stack::order_vertex(zor_batch_vertex& v) const {
    // Only where clipping does not read it (w is 1 here).
    if (mdepth_order && std::fabs(v.z) <= 1.0f) v.z = 2.0f * mdepth - 1.0f;
}

void zor_glrender_stack::flush_batch() {
    if (mbatch_kind == batch_none) return;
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
    default:
        if (!mbatch_vertices) return;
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
        mbatch_vertices->clear();
        mbatch_indices->clear();
        break;
    }
    if (drew && moptions.flush_quads > 0 && mbatch_quads_since_flush >= moptions.flush_quads) {
        flush_submitted();
        mbatch_quads_since_flush = 0;
    }
    mbatch_kind = batch_none;
    mbatch_quad_count = 0;
}

void zor_glrender_stack::flush_submitted() {
    const int depth = std::min(moptions.fence_depth, int(max_fences));
    if (moptions.insert_fence && moptions.release_fence && depth > 0) {
        const int slot = mfence_next;
        if (mfences[slot]) moptions.release_fence(mfences[slot], true);
        mfences[slot] = moptions.insert_fence();
        mfence_next = (slot + 1) % depth;
    }
    zor_gl.Flush();
}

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

// ---- hand-over -------------------------------------------------------------

namespace {
uint64_t g_recording_frame = 1;
std::atomic<uint64_t> g_drawn_frame{0};
}  // namespace

uint64_t zor_frame_clock::recording() { return g_recording_frame; }
void zor_frame_clock::advance() { ++g_recording_frame; }
uint64_t zor_frame_clock::drawn() { return g_drawn_frame.load(std::memory_order_acquire); }
void zor_frame_clock::set_drawn(uint64_t frame) {
    uint64_t old = g_drawn_frame.load(std::memory_order_relaxed);
    while (frame > old && !g_drawn_frame.compare_exchange_weak(old, frame, std::memory_order_release)) {
    }
}

zor_glcommand_exchange::zor_glcommand_exchange()
    : mstop(false), mrecording(nullptr), mpending(nullptr), mexecuting(nullptr) {}

zor_glcommand_exchange::~zor_glcommand_exchange() {
    delete mrecording;
    delete mpending;
    delete mexecuting;
}

zor_glcommand_list* zor_glcommand_exchange::recording() {
    if (!mrecording) {
        mrecording = new zor_glcommand_list();
        mrecording->set_streaming(mstreaming);
    }
    return mrecording;
}

void zor_glcommand_exchange::set_streaming(bool on) {
    mstreaming = on;
    if (mrecording) mrecording->set_streaming(on);
}

void zor_glcommand_exchange::commit_frame() {
    // Texture uploads, text and filter passes of this frame ran in the main
    // thread's context; push them to GL before the render context uses them.
    zor_gl.Flush();
#if defined(__SSE2__)
    _mm_sfence();  // the vertex stream's stores (zor_stream_store) are done
#endif
    {
        std::unique_lock<std::mutex> lock(mframe_mutex);
        if (mfresh && mtaking && !mlapsed && !mstop) {
            // The render thread has not taken the frame before: replacing it
            // would waste its recording. Its take comes as soon as the frame
            // it draws is done.
            if (!mtaken_cond.wait_for(lock, std::chrono::milliseconds(mtake_limit_ms),
                                      [this] { return !mfresh || !mtaking || mstop; }))
                mlapsed = true;
        }
        if (mrecording) mrecording->set_frame(zor_frame_clock::recording());
        std::swap(mrecording, mpending);
        mfresh = mpending != nullptr;
        mframe_cond.notify_one();
    }
    if (mrecording) {
        mrecording->clear();
        mrecording->set_streaming(mstreaming);
    }
}

void zor_glcommand_exchange::set_taking(bool on, int limit_ms) {
    {
        std::lock_guard<std::mutex> lock(mframe_mutex);
        mtaking = on;
        mtake_limit_ms = limit_ms > 0 ? limit_ms : 0;
        mlapsed = false;
        if (on) mended = false;
    }
    mtaken_cond.notify_all();
}

bool zor_glcommand_exchange::pacing_lapsed() const {
    std::lock_guard<std::mutex> lock(mframe_mutex);
    return mlapsed;
}

bool zor_glcommand_exchange::run_frame(const std::function<void(zor_glcommand_list&)>& fn) {
    std::unique_lock<std::mutex> lock(mframe_mutex);
    mframe_cond.wait(lock, [this] { return mstop || mfresh; });
    if (mstop) return false;
    std::swap(mpending, mexecuting);
    mfresh = false;
    mrunning = true;
    mlapsed = false;
    mtaken_cond.notify_all();
    // The main thread records and commits the next frames meanwhile; it only
    // swaps the recording and pending slots, never this one.
    lock.unlock();
    struct done_guard {
        zor_glcommand_exchange* x;
        std::unique_lock<std::mutex>* lock;
        ~done_guard() {
            lock->lock();
            x->mrunning = false;
            x->mtaken_cond.notify_all();
        }
    } done{this, &lock};
    fn(*mexecuting);
    zor_frame_clock::set_drawn(mexecuting->get_frame());
    return true;
}

void zor_glcommand_exchange::wake() {
    std::lock_guard<std::mutex> lock(mframe_mutex);
    mframe_cond.notify_all();
}

void zor_glcommand_exchange::stop() {
    {
        std::lock_guard<std::mutex> lock(mframe_mutex);
        mstop = true;
        mframe_cond.notify_all();
    }
    mtaken_cond.notify_all();
}

void zor_glcommand_exchange::finish_render_thread() {
    zor_global_canvas::release_all();
    zor_gl.Finish();
    zor_gl_reset_context_cache();
}

void zor_glcommand_exchange::render_thread_ended() {
    {
        std::lock_guard<std::mutex> lock(mframe_mutex);
        mended = true;
        mtaking = false;
    }
    mtaken_cond.notify_all();
}

bool zor_glcommand_exchange::is_stopped() const {
    std::lock_guard<std::mutex> lock(mframe_mutex);
    return mstop;
}

bool zor_glcommand_exchange::pending_done() const {
    std::lock_guard<std::mutex> lock(mframe_mutex);
    return !mfresh && !mrunning;
}

bool zor_glcommand_exchange::wait_done(int timeout_ms) const {
    std::unique_lock<std::mutex> lock(mframe_mutex);
    return mtaken_cond.wait_for(lock, std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0),
                                [this] { return mstop || mended || (!mfresh && !mrunning); });
}

zor_glcommand_list* zor_glcommand_exchange::pending_slot() {
    std::lock_guard<std::mutex> lock(mframe_mutex);
    return mpending;
}

zor_glcommand_list* zor_glcommand_exchange::executing_slot() {
    std::lock_guard<std::mutex> lock(mframe_mutex);
    return mexecuting;
}

// ---- deferred releases -----------------------------------------------------

namespace {
struct deferred_node {
    zor_object* object;
    deferred_node* next;
};
deferred_node* g_deferred = nullptr;
int g_deferred_count = 0;
}  // namespace

void zor_defer_release(zor_object* object) {
    if (!object) return;
    g_deferred = new deferred_node{object, g_deferred};
    ++g_deferred_count;
}

int zor_drain_deferred_releases() {
    int drained = 0;
    while (g_deferred) {
        deferred_node* n = g_deferred;
        g_deferred = n->next;
        delete n->object;
        delete n;
        --g_deferred_count;
        ++drained;
    }
    return drained;
}
