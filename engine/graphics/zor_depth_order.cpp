#include "engine/graphics/zor_depth_order.h"

#include <algorithm>
#include <cmath>

#include "engine/graphics/zor_glcommand_list.h"
#include "engine/graphics/zor_glrender_batch.h"
#include "engine/graphics/zor_glrender_stack.h"

using zor_batch::is_normal_blend;

namespace {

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
    // (Compared squared: half_u |b - a| / du < 1/64.)
    const double du = umax - umin, dv = vmax - vmin;
    const double eu = half_u * 64 / du, ev = half_v * 64 / dv;
    if (eu * eu * ((bx - ax) * (bx - ax) + (by - ay) * (by - ay)) < 1.0 ||
        ev * ev * ((cx - ax) * (cx - ax) + (cy - ay) * (cy - ay)) < 1.0)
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

// Adds a bounded sample of `count` quads of `stride` floats a vertex (x,
// y first, in the view's coordinates) to the shape's area and span.
void sample_quads(const float* quads, int32_t count, size_t stride, zor_depth_order_shape& shape) {
    if (count <= 0) return;
    const int32_t step = std::max<int32_t>(1, count / zor_depth_order_shape::sample_quads);
    const double sx = shape.vw / 2.0, sy = shape.vh / 2.0;
    double area = 0;
    int32_t taken = 0;
    for (int32_t q = step / 2; q < count; q += step) {
        const float* c = quads + size_t(q) * 4 * stride;
        const float* p[4] = {c, c + stride, c + 2 * stride, c + 3 * stride};
        // Half the cross product of the diagonals.
        const double cross = (double(p[2][0]) - p[0][0]) * (double(p[3][1]) - p[1][1]) -
                             (double(p[2][1]) - p[0][1]) * (double(p[3][0]) - p[1][0]);
        if (!std::isfinite(cross)) continue;
        area += std::fabs(cross) * 0.5 * sx * sy;
        ++taken;
        for (int k = 0; k < 4; ++k) {
            const float x = std::min(1.0f, std::max(-1.0f, p[k][0])), y = std::min(1.0f, std::max(-1.0f, p[k][1]));
            if (shape.x0 > shape.x1) {
                shape.x0 = shape.x1 = x, shape.y0 = shape.y1 = y;
            } else {
                shape.x0 = std::min(shape.x0, x), shape.x1 = std::max(shape.x1, x);
                shape.y0 = std::min(shape.y0, y), shape.y1 = std::max(shape.y1, y);
            }
        }
    }
    if (taken > 0) shape.area += area * double(count) / double(taken);
}

// Whether two counts differ by no more than an eighth of the larger.
bool near_count(int32_t a, int32_t b) { return int64_t(std::abs(a - b)) * 8 <= int64_t(std::max(a, b)); }
// Whether two amounts (0 or more) are within a fifth of each other.
bool near_amount(double a, double b) {
    if (!(a > 0) || !(b > 0)) return !(a > 0) && !(b > 0);
    return a <= b * 1.25 && b <= a * 1.25;
}
// How densely the stream's quads cover the part of the view they span.
double density(const zor_depth_order_shape& s) {
    const double span = double(s.x1 - s.x0) * double(s.y1 - s.y0) * s.vw * s.vh / 4;
    return s.x0 < s.x1 && s.y0 < s.y1 && span > 0 ? s.area / span : 0;
}

}  // namespace

bool zor_depth_order_decision::holds(const zor_depth_order_shape& shape, zor_depth_order_mode& mode) {
    if (!mvalid || ++mframes >= recheck_frames) return false;
    const zor_depth_order_shape& was = mshape;
    if (shape.vw != was.vw || shape.vh != was.vh || shape.share != was.share || shape.pixels != was.pixels ||
        shape.threads != was.threads)
        return false;
    if (!near_count(shape.fills, was.fills) || !near_count(shape.textures, was.textures) ||
        !near_count(shape.kept, was.kept))
        return false;
    if (!near_amount(shape.area, was.area) || !near_amount(density(shape), density(was))) return false;
    mode = mmode;
    return true;
}

void zor_depth_order_decision::decided(const zor_depth_order_shape& shape, zor_depth_order_mode mode) {
    mshape = shape;
    mmode = mode;
    mvalid = true;
    mframes = 0;
    ++mestimates;
}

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

uint64_t zor_cull_estimate::occlude(const float* corners, size_t stride) {
    uint64_t culled = 0;
    scan(corners, stride, [this, &culled](size_t at) {
        culled += mlayers[at];
        mlayers[at] = 0;
    });
    mculled += culled;
    return culled;
}

// ---- the pass --------------------------------------------------------------

namespace {

// What an estimate found: the samples drawn and culled, and the occluders
// of each kind with the samples the sprites' insides culled.
struct cull_count {
    double drawn = 0, culled = 0, sprites_culled = 0;
    int64_t sprites = 0, fills = 0;
};

// Whether culling what `c` counts pays (zor_glexecute_options::
// depth_order_share): the depth test costs on every fragment of the frame
// (a software rasteriser leaves its fast paths for plain quads) and pays
// only for those it culls. An opaque fill occludes as it is drawn, nearest
// first, and costs nothing more; each sprite's inside costs the rasteriser a
// triangle pair and its depths, and the thread that submits the frame what a
// quad drawn costs it, so it must hide depth_order_pixels or more.
bool culled_pays(const cull_count& c, const zor_glexecute_options& options) {
    if (!(c.drawn > 0) || c.culled / c.drawn < double(options.depth_order_share)) return false;
    if (c.sprites == 0) return c.fills > 0;
    const double culled_pixels = c.sprites_culled * double(zor_cull_estimate::sample_area());
    // Whatever the rasteriser's threads: the insides are drawn by as many
    // threads as the fragments they cull would have been shaded by.
    const double per_occluder = culled_pixels / double(c.sprites);
    return per_occluder >= double(options.depth_order_pixels);
}

}  // namespace

zor_depth_order_mode zor_glcommand_list::depth_order_pays(float vw, float vh, const zor_glexecute_options& options) {
    if (!(options.depth_order_share > 0)) return zor_depth_order_mode::all;
    zor_depth_order_decision* kept = options.depth_decision;
    zor_depth_order_shape shape;
    if (kept) {
        shape.vw = vw, shape.vh = vh;
        shape.share = options.depth_order_share, shape.pixels = options.depth_order_pixels;
        shape.threads = options.raster_threads;
        shape.fills = mfill_quads.count(), shape.textures = mtexture_quads.count(), shape.kept = mkept_quad_count;
        sample_quads(reinterpret_cast<const float*>(mfill_quads.data()), mfill_quads.count(),
                     sizeof(zor_stream_fill_vertex) / sizeof(float), shape);
        sample_quads(reinterpret_cast<const float*>(mtexture_quads.data()), mtexture_quads.count(),
                     sizeof(zor_stream_texture_vertex) / sizeof(float), shape);
        zor_depth_order_mode mode = zor_depth_order_mode::none;
        if (kept->holds(shape, mode)) return mode;
    }
    // What the occluders would cover of the draws below them, on the
    // stream as recorded (before the pass gives it its depths); with the
    // sprites' insides among them or not.
    const zor_stream_fill_vertex* fills = mfill_quads.data();
    const zor_stream_texture_vertex* textures = mtexture_quads.data();
    constexpr size_t fill_stride = sizeof(zor_stream_fill_vertex) / sizeof(float);
    constexpr size_t texture_stride = sizeof(zor_stream_texture_vertex) / sizeof(float);
    const auto estimate = [&](bool sprites) {
        cull_count count;
        mcull_estimate.begin(vw, vh);
        int clips = 0;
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
                const bool covers = f->covers();
                for (int32_t q = f->quad; q < f->quad + f->quads; ++q) {
                    if (covers) mcull_estimate.occlude(&fills[size_t(q) * 4].x, fill_stride);
                    mcull_estimate.draw(&fills[size_t(q) * 4].x, fill_stride);
                }
                if (covers) count.fills += f->quads;
            } else if (role == zor_glcommand::role::stream_texture) {
                const auto* t = static_cast<const zor_glcommand_texture_quad*>(c);
                const bool occludes = sprites && t->texture && t->draws == t->quads && is_normal_blend(t->blend) &&
                                      t->inside[2] > t->inside[0] && t->inside[3] > t->inside[1];
                for (int32_t q = t->quad; q < t->quad + t->quads; ++q) {
                    const zor_stream_texture_vertex* v = textures + size_t(q) * 4;
                    float corners[12];
                    if (occludes && occluder_of(v, t->inside, vw, vh, 0.0f, corners)) {
                        count.sprites_culled += double(mcull_estimate.occlude(corners));
                        ++count.sprites;
                    }
                    mcull_estimate.draw(&v->x, texture_stride);
                }
            } else if (role == zor_glcommand::role::kept_texture) {
                const auto* k = static_cast<const zor_glcommand_kept_quad*>(c);
                const zor_stream_texture_vertex* v = mkept_uses[size_t(k->use)].made->vertices.data();
                for (int32_t q = k->first; q < k->first + k->quads; ++q)
                    mcull_estimate.draw(&v[size_t(q) * 4].x, texture_stride);
            }
        }
        count.drawn = mcull_estimate.drawn(), count.culled = mcull_estimate.culled();
        return count;
    };
    const cull_count all = estimate(true);
    zor_depth_order_mode mode = zor_depth_order_mode::none;
    if (culled_pays(all, options)) {
        mode = all.sprites > 0 ? zor_depth_order_mode::all : zor_depth_order_mode::fills;
    } else if (all.sprites > 0 && all.fills > 0) {
        // The sprites' insides cost more than they cull: the fills alone
        // may still pay.
        if (culled_pays(estimate(false), options)) mode = zor_depth_order_mode::fills;
    }
    if (kept) kept->decided(shape, mode);
    return mode;
}

int zor_glcommand_list::order_by_depth(int bits, float vw, float vh, bool sprites) {
    moccluders.clear();
    mearly_fills.clear();
    mearly_after = nullptr;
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
    // than the next, each a rounding or more from both. A run of opaque
    // fills is one occluder: its quads share a depth and are drawn in
    // their order, each over the one before.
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
        } else if (role == zor_glcommand::role::clear && clips == 0) {
            // A clear of the view wipes what was drawn before it: the fills
            // before it are drawn in order, and those after it after it.
            for (zor_glcommand_fill_quad* f : mearly_fills) f->early = false;
            mearly_fills.clear();
            mearly_after = c;
        } else if (role == zor_glcommand::role::stream_fill) {
            auto* f = static_cast<zor_glcommand_fill_quad*>(c);
            double value = draws;
            // Opaque fills over what lies below (not into a clip's canvas
            // or through a clip's program): drawn before the rest, nearest
            // first, so that what a nearer one covers is not shaded.
            f->early = clips == 0 && f->covers() && occluders < limit;
            if (f->early) {
                value = units - 4.0 * (occluders + 1);
                ++occluders;
                draws = value - 2.0;
                c->depth = float(value / units);
                mearly_fills.push_back(f);
            }
            const float z = ndc(value);
            for (int32_t i = f->quad * 4; i < (f->quad + f->quads) * 4; ++i) fills[i].z = z;
        } else if (role == zor_glcommand::role::stream_texture) {
            const auto* t = static_cast<const zor_glcommand_texture_quad*>(c);
            // Plain sprites drawn one by one over what lies below (not into
            // a clip's canvas or through a clip's program).
            const bool occludes = sprites && clips == 0 && t->texture && t->draws == t->quads && is_normal_blend(t->blend) &&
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
