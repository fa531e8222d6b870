/*
 * Draws one source rectangle of a texture as a four-vertex quad kept in the node's own storage and
 * drawn as two triangles through a shared index table. update_quad clips the source rect to the
 * image and turns it into node-space positions and texture coordinates. on_bounds_changed takes
 * the node's bounds from the source rect's size, and draw and collect_hits both use those bounds.
 * When the rect changes, update_quad must run before on_bounds_changed, because an all-zero rect
 * is filled in with the image size there.
 */
#include "engine/scene/zor_drawable_texture.h"

#include "engine/core/zor_list.h"
#include "engine/core/zor_render_interface.h"

namespace {
// With corners stored as top-left, top-right, bottom-right, bottom-left, the triangles 0-3-2 and
// 2-1-0 cover the quad; every instance points at this one table.
uint16_t g_quad_indices[6] = {0, 3, 2, 2, 1, 0};
}

zor_drawable_texture::zor_drawable_texture()
    : mquad(mquad_storage, 4), mindices(g_quad_indices, 6) {
    mmix_color = 0;
}

zor_drawable_texture::zor_drawable_texture(zor_texture2d* texture, const zor_rect& source, int, uint32_t mix_color,
                                           const zor_spot& scale, float alpha)
    : msrcrect(source), mptexture(texture), mquad(mquad_storage, 4), mindices(g_quad_indices, 6) {
    mmix_color = mix_color;
    set_alpha(alpha);
    set_scale(scale);
    update_quad();
    on_bounds_changed();
}

zor_drawable_texture::~zor_drawable_texture() {
    mptexture.reset();
}

void zor_drawable_texture::set_srcrect(const zor_rect& rect) {
    if (rect.equals(msrcrect)) return;
    msrcrect.x = rect.x;
    msrcrect.y = rect.y;
    msrcrect.width = rect.width;
    msrcrect.height = rect.height;
    update_quad();
    on_bounds_changed();
}

void zor_drawable_texture::update_quad() {
    if (!mptexture) {
        mquad_valid = 0;
        return;
    }
    const zor_size image = mptexture->get_image_size();
    const zor_size texture = mptexture->get_texture_size();
    float x = msrcrect.x, y = msrcrect.y, w = msrcrect.width, h = msrcrect.height;
    // A rect lying wholly outside the image marks the quad invalid and leaves the old vertices as
    // they were.
    if (x > image.w || y > image.h || x + w < 0 || y + h < 0) {
        mquad_valid = 0;
        return;
    }
    // An all-zero rect stands for the whole image: for a 300x200 image the stored rect becomes
    // 0,0,300,200, so the bounds follow the image too.
    if (x == 0 && y == 0 && w == 0 && h == 0) {
        msrcrect.width = image.w;
        msrcrect.height = image.h;
        msrcrect.depth = image.d;
        w = image.w;
        h = image.h;
    }
    // Clipping changes only the locals: x = -10, w = 50 on a 32-wide image gives w 40, x 0, then w
    // 32, while msrcrect keeps its unclipped values.
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (x + w > image.w) w = image.w - x;
    if (y < 0) {
        h += y;
        y = 0;
    }
    if (y + h > image.h) h = image.h - y;
    // A texture without a size maps to texel 0 rather than dividing by zero.
    const float tw = texture.w > 0 ? texture.w : 1, th = texture.h > 0 ? texture.h : 1;
    const float xs[4] = {0, w, w, 0}, ys[4] = {0, 0, h, h};
    // Texture coordinates divide by the texture size, not the image size: x 16, w 32 in a 64-wide
    // texture gives u from 0.25 to 0.75.
    const float us[4] = {x / tw, (x + w) / tw, (x + w) / tw, x / tw};
    const float vs[4] = {y / th, y / th, (y + h) / th, (y + h) / th};
    // Also bounded by mquad.count, which both constructors set to 4.
    for (int i = 0; i < 4 && i < mquad.count; ++i) {
        zor_vertex& v = mquad.pvertices[i];
        v.x = xs[i];
        v.y = ys[i];
        v.z = 0;
        v.u = us[i];
        v.v = vs[i];
    }
    mquad_valid = 1;
}

void zor_drawable_texture::on_bounds_changed() {
    // The bounds sit at the origin with the source rect's size and depth; the base notification
    // runs only when store_frame returns true.
    mbounds = zor_rect{0, 0, 0, msrcrect.width, msrcrect.height, msrcrect.depth};
    if (store_frame(frame_of_bounds())) zor_drawable_node::on_bounds_changed();
}

void zor_drawable_texture::draw(zor_render_interface* renderer, const zor_matrix4f& view, const zor_matrix4f& parent,
                                const zor_rect& view_rect, const zor_premultiply_color4f& color, bool dirty,
                                float alpha) {
    float effective;
    if (!mptexture) {
        // Nothing to draw: the matrix stays dirty until there is.
        if (dirty) mworld_dirty = 1;
        return;
    }
    // begin_draw decides whether anything is drawn and supplies the effective alpha passed to the
    // renderer.
    if (!begin_draw(parent, view_rect, dirty, alpha, &mbounds, effective)) return;
    renderer->draw_alone_texture(view, mworld, blend_for_mode(mblend_mode), mquad, mindices, mptexture.get(),
                                 compose_color(color, mmix_color), effective);
    draw_border(renderer, view);
}

void zor_drawable_texture::collect_hits(const zor_spot& point, const zor_matrix4f& parent_hit, bool dirty,
                                        zor_list<zor_drawable_node*>& hits) {
    collect_leaf_hit(point, parent_hit, dirty, mbounds, hits, mquad_valid != 0);
}
