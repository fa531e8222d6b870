/*
 * Turns rectangles and line segments into renderer calls and keeps their bounds and frames
 * current. A setter stores the new geometry, rebuilds any vertex data, then calls
 * on_bounds_changed, which refreshes mbounds and calls the base handler only when store_frame
 * returns true. Each draw runs begin_draw first and stops if it fails; it then fills and outlines
 * a rectangle, or draws a line as a thin line or a wide band. Both shapes index their four corners
 * with g_rect_indices.
 */
#include "engine/scene/zor_drawable_shape.h"

#include <algorithm>
#include <cmath>

#include "engine/core/zor_list.h"
#include "engine/core/zor_render_interface.h"

namespace {
uint16_t g_rect_indices[4] = {0, 1, 2, 3};
uint16_t g_line_indices[2] = {0, 1};

// Compares x, y and z with zor_float_same, so a setter given its current point does nothing.
bool spot_same(const zor_spot& a, const zor_spot& b) {
    return zor_float_same(a.x, b.x) && zor_float_same(a.y, b.y) && zor_float_same(a.z, b.z);
}
}  // namespace

// The colour's channels are scaled by the premultiplied alpha and added to c. For example, c =
// (0.2, 0, 0, 0.5) with m.r = 1 gives r = 0.7. The alpha is m.a times the alpha passed in.
zor_color4f zor_drawable_shape_color(const zor_premultiply_color4f& c, uint32_t argb, float alpha) {
    const zor_color4f m = zor_color4f::from_argb(argb);
    return zor_color4f(c.r + c.a * m.r, c.g + c.a * m.g, c.b + c.a * m.b, m.a * alpha);
}

// ---- rectangle -------------------------------------------------------------------

zor_drawable_rectangle::zor_drawable_rectangle() {}

zor_drawable_rectangle::zor_drawable_rectangle(const zor_spot& position, const zor_rect& rect, uint32_t border_color,
                                               uint32_t fill_color)
    : mrect_border(border_color), mfill(fill_color) {
    set_position_if_changed(position);
    set_rect(rect);
}

// When the rect is equal, nothing happens and on_bounds_changed does not run.
void zor_drawable_rectangle::set_rect(const zor_rect& rect) {
    if (rect.equals(mrect)) return;
    mrect.x = rect.x;
    mrect.y = rect.y;
    mrect.width = rect.width;
    mrect.height = rect.height;
    on_bounds_changed();
}

// Corners go (x, y), (x+w, y), (x+w, y+h), (x, y+h). For rect (10, 20, 30, 40) they are (10,20),
// (40,20), (40,60), (10,60).
std::array<zor_vertex, 4> zor_drawable_rectangle::get_quad() const {
    const float xs[4] = {mrect.x, mrect.x + mrect.width, mrect.x + mrect.width, mrect.x};
    const float ys[4] = {mrect.y, mrect.y, mrect.y + mrect.height, mrect.y + mrect.height};
    std::array<zor_vertex, 4> quad = {};
    for (int i = 0; i < 4; ++i) {
        quad[i].x = xs[i];
        quad[i].y = ys[i];
    }
    return quad;
}

zor_rect zor_drawable_rectangle::frame_of_bounds() const { return compute_frame(mrect); }

void zor_drawable_rectangle::on_bounds_changed() {
    mbounds.x = mrect.x;
    mbounds.y = mrect.y;
    mbounds.width = mrect.width;
    mbounds.height = mrect.height;
    if (store_frame(frame_of_bounds())) zor_drawable_node::on_bounds_changed();
}

void zor_drawable_rectangle::draw(zor_render_interface* renderer, const zor_matrix4f& view,
                                  const zor_matrix4f& parent, const zor_rect& view_rect,
                                  const zor_premultiply_color4f& color, bool dirty, float alpha) {
    float effective;
    if (!begin_draw(parent, view_rect, dirty, alpha, &mrect, effective)) return;
    const zor_premultiply_color4f c = compose_color(color, mmix_color);
    const zor_blend_func blend = blend_for_mode(mblend_mode);
    // The renderer copies the corners as it records them.
    std::array<zor_vertex, 4> corners = get_quad();
    const zor_vertices quad(corners.data(), 4);
    const zor_vindices indices(g_rect_indices, 4);
    // The top byte of each ARGB value is its alpha. A zero alpha skips that pass. The fill is
    // drawn before the border, so the border lands on top.
    if (mfill >> 24)
        renderer->fillrect(view, mworld, blend, quad, indices, zor_drawable_shape_color(c, mfill, effective));
    if (mrect_border >> 24)
        renderer->drawrect(view, mworld, blend, quad, indices, zor_drawable_shape_color(c, mrect_border, effective));
    draw_border(renderer, view);
}

void zor_drawable_rectangle::collect_hits(const zor_spot& point, const zor_matrix4f& parent_hit, bool dirty,
                                          zor_list<zor_drawable_node*>& hits) {
    collect_leaf_hit(point, parent_hit, dirty, mrect, hits);
}

// ---- line ------------------------------------------------------------------------

zor_drawable_line::zor_drawable_line()
    : msegment(msegment_storage, 2), mindices(g_line_indices, 2), mband(mband_storage, 4),
      mband_indices(g_rect_indices, 4) {}

zor_drawable_line::zor_drawable_line(const zor_spot& position, const zor_spot& point1, const zor_spot& point2,
                                     uint32_t color, float width)
    : mcolor(color), mwidth(width), msegment(msegment_storage, 2), mindices(g_line_indices, 2),
      mband(mband_storage, 4), mband_indices(g_rect_indices, 4) {
    set_position_if_changed(position);
    set_point1(point1);
    set_point2(point2);
}

void zor_drawable_line::write_segment() {
    // The segment is written only when its vertex view holds both endpoints.
    if (msegment.count >= 2) {
        msegment.pvertices[0].x = mp1.x;
        msegment.pvertices[0].y = mp1.y;
        msegment.pvertices[0].z = 0;
        msegment.pvertices[1].x = mp2.x;
        msegment.pvertices[1].y = mp2.y;
        msegment.pvertices[1].z = 0;
    }
    // A wide line is the band of its width around the segment, in the same
    // corner order as a rectangle's quad: GL lines may only be one pixel.
    const float dx = mp2.x - mp1.x, dy = mp2.y - mp1.y, length = std::sqrt(dx * dx + dy * dy);
    // half makes the normal (-dy, dx) exactly width/2 long. For p1 (0,0), p2 (10,0) and width 4:
    // length 10, half 0.2, (nx, ny) = (0, 2). The corners are (0,2), (10,2), (10,-2), (0,-2). With
    // a zero length, all four corners fall on p1.
    const float half = length > 0 ? mwidth / (2 * length) : 0;
    const float nx = -dy * half, ny = dx * half;
    const float xs[4] = {mp1.x + nx, mp2.x + nx, mp2.x - nx, mp1.x - nx};
    const float ys[4] = {mp1.y + ny, mp2.y + ny, mp2.y - ny, mp1.y - ny};
    for (int i = 0; i < 4; ++i) mband_storage[i] = zor_vertex{xs[i], ys[i], 0, 0, 0, 0, 0, 0, 0};
}

void zor_drawable_line::set_point1(const zor_spot& p) {
    if (spot_same(p, mp1)) return;
    mp1 = p;
    write_segment();
    on_bounds_changed();
}

void zor_drawable_line::set_point2(const zor_spot& p) {
    if (spot_same(p, mp2)) return;
    mp2 = p;
    write_segment();
    on_bounds_changed();
}

void zor_drawable_line::on_bounds_changed() {
    // The box spans both endpoints, so a horizontal or vertical segment has zero height or width.
    mbounds = zor_rect{std::min(mp1.x, mp2.x), std::min(mp1.y, mp2.y), 0, std::fabs(mp2.x - mp1.x),
                       std::fabs(mp2.y - mp1.y), 0};
    if (store_frame(frame_of_bounds())) zor_drawable_node::on_bounds_changed();
}

zor_rect zor_drawable_line::frame_of_bounds() const {
    // mrotation is in degrees. A zero rotation uses exact 1 and 0 for cos and sin instead of
    // computing them.
    const float rad = mrotation * 0.017453292f;
    const float cs = mrotation == 0.0f ? 1.0f : std::cos(rad), sn = mrotation == 0.0f ? 0.0f : std::sin(rad);
    // Both endpoints are rotated about the origin and moved by the node position. The frame is the
    // box around the moved endpoints.
    const float x1 = mposition.x + mp1.x * cs - mp1.y * sn, y1 = mposition.y + mp1.x * sn + mp1.y * cs;
    const float x2 = mposition.x + mp2.x * cs - mp2.y * sn, y2 = mposition.y + mp2.x * sn + mp2.y * cs;
    return zor_rect{std::min(x1, x2), std::min(y1, y2), mposition.z, std::fabs(x2 - x1), std::fabs(y2 - y1), 0};
}

void zor_drawable_line::draw(zor_render_interface* renderer, const zor_matrix4f& view, const zor_matrix4f& parent,
                             const zor_rect& view_rect, const zor_premultiply_color4f& color, bool dirty,
                             float alpha) {
    float effective;
    // A line culls by its segment rather than by a rect.
    if (!begin_draw(parent, view_rect, dirty, alpha, nullptr, effective)) return;
    // The segment test culls the line on its own, since begin_draw was given no rect.
    if (!is_segment_visible(mp1, mp2, mworld, view_rect)) return;
    if (mcolor >> 24) {
        const zor_color4f c = zor_drawable_shape_color(compose_color(color, mmix_color), mcolor, effective);
        // A width above one pixel fills the band, indexed as a quad. A width of one or less draws
        // a single line.
        if (mwidth > 1.0f)
            renderer->fillrect(view, mworld, blend_for_mode(mblend_mode), mband, mband_indices, c);
        else
            renderer->drawline(view, mworld, blend_for_mode(mblend_mode), msegment, mindices, c);
    }
    draw_border(renderer, view);
}

// A line never adds itself to hits, so hit-testing never touches it. It only keeps the dirty flag
// for its hit matrix.
void zor_drawable_line::collect_hits(const zor_spot&, const zor_matrix4f&, bool dirty, zor_list<zor_drawable_node*>&) {
    if (dirty) mhit_dirty = 1;
}
