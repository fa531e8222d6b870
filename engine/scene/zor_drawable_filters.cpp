/*
 * Holds an owned, ordered list of filters and runs them over a texture through two bitmaps of one
 * size. copy_texture draws one texture into another at an offset through a texture render target
 * and the GL program selector. chain runs the filters in turn, each reading the previous output
 * and writing the other bitmap. apply makes the work bitmaps with new_bitmap, copies the source
 * in, chains the filters and returns the result in one of three ways: a larger extended texture, a
 * new texture, or the source overwritten.
 */
#include "engine/scene/zor_drawable_filters.h"

#include <algorithm>

#include "engine/graphics/zor_blend.h"
#include "engine/graphics/zor_camera.h"
#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_glcapability.h"
#include "engine/graphics/zor_gltarget.h"
#include "engine/graphics/zor_render_types.h"

zor_drawable_filters::zor_drawable_filters() { mfilters.reserve(32); }

// The filters are owned: clear deletes each one.
zor_drawable_filters::~zor_drawable_filters() { clear(); }

int zor_drawable_filters::get_pass_count() const {
    int n = 0;
    for (zor_drawable_filter* f : mfilters) n += f->get_pass_count();
    return n;
}

void zor_drawable_filters::append(zor_drawable_filter* filter) {
    if (filter) mfilters.push_back(filter);
}

// Only the first occurrence is taken out, and it is not deleted.
void zor_drawable_filters::remove(zor_drawable_filter* filter) {
    auto it = std::find(mfilters.begin(), mfilters.end(), filter);
    if (it != mfilters.end()) mfilters.erase(it);
}

void zor_drawable_filters::clear() {
    // Swapping first leaves mfilters empty while the filters are being deleted.
    std::vector<zor_drawable_filter*> old;
    old.swap(mfilters);
    for (zor_drawable_filter* f : old) delete f;
}

zor_drawable_filter* zor_drawable_filters::get(int index) const {
    return index >= 0 && index < get_count() ? mfilters[static_cast<size_t>(index)] : nullptr;
}

int zor_drawable_filters::get_output_rect(const zor_size& input, zor_size& offset, zor_size& size) {
    // A filter's rect replaces the best only when it is larger in both sides. apply passes a zero
    // size, so the first filter with positive sides wins. A nonzero filter result returns at once
    // and leaves size unchanged.
    zor_size best = size;
    for (zor_drawable_filter* f : mfilters) {
        zor_size o{0, 0, 0}, s{0, 0, 0};
        const int rc = f->get_output_rect(input, o, s);
        if (rc != 0) return rc;
        if (s.w > best.w && s.h > best.h) {
            best = s;
            offset = o;
        }
    }
    size = best;
    return 0;
}

int zor_drawable_filters::copy_texture(const zor_texture& source, const zor_size& offset,
                                       const zor_texture& destination) {
    zor_texture2d* src = source.get_texture2d();
    zor_texture2d* dst = destination.get_texture2d();
    if (!src || !dst) return -1;
    zor_gltarget_texture2d target;
    const int rc = target.create(destination);
    if (rc != 0) return rc;
    target.bind();
    const zor_size dimage = dst->get_image_size();
    zor_gl_clear_viewport(static_cast<int>(dimage.w), static_cast<int>(dimage.h));
    zor_camera camera;
    camera.set_target_size(dimage.w, dimage.h);
    const zor_matrix4f transform = camera.get_projection_matrix() * camera.get_view_matrix();
    const zor_size image = src->get_image_size(), tex = src->get_texture_size();
    // u and v are the fraction of the texture the image uses. For example, a 100-wide image in a
    // 128-wide texture gives u = 0.78125; a zero texture side gives 0.
    const float u = tex.w > 0 ? image.w / tex.w : 0, v = tex.h > 0 ? image.h / tex.h : 0;
    zor_vertex quad[4] = {};
    const float x0 = offset.w, y0 = offset.h, x1 = offset.w + image.w, y1 = offset.h + image.h;
    quad[0].x = x0, quad[0].y = y0;
    quad[1].x = x1, quad[1].y = y0, quad[1].u = u;
    quad[2].x = x1, quad[2].y = y1, quad[2].u = u, quad[2].v = v;
    quad[3].x = x0, quad[3].y = y1, quad[3].v = v;
    for (zor_vertex& q : quad) {
        q.a = 1.0f;
        src->map_uv(q.u, q.v);
    }
    uint16_t indices[6] = {0, 3, 2, 2, 1, 0};
    zor_glprogram_selector* selector = zor_glprogram_selector::instance();
    if (selector) {
        selector->draw_texture(transform, zor_blend_func(GL_ONE, GL_ZERO, GL_ONE, GL_ONE), zor_vertices(quad, 4),
                               zor_vindices(indices, 6), src, zor_premultiply_color4f(0, 0, 0, 1), 1.0f);
    }
    zor_gltarget_texture2d::unbind();
    // The target is unbound even when there is no program selector; that case returns -1.
    return selector ? 0 : -1;
}

int zor_drawable_filters::chain(zor_texture& a, zor_texture& b, int count, zor_texture& result) {
    // Each filter reads the previous result; the other handle is its
    // destination. A filter may leave other content in its source handle.
    zor_texture* src = &a;
    zor_texture* dst = &b;
    for (int i = 0; i < count; ++i) {
        // A failing filter aborts the chain; the handles keep whatever the filters wrote.
        if (mfilters[static_cast<size_t>(i)]->apply(*src, *dst) != 0) return -1;
        std::swap(src, dst);
    }
    // After the last swap, src names the last destination. With count 2, a is drawn into b, then b
    // into a, and the result is a. With count 0, the result is a, untouched.
    result = *src;
    return 0;
}

namespace {

// A new RGBA8888 bitmap of a size whose sides GL can hold, for texels of
// the source's kind (the copies and passes keep the colour as it is, weighted
// by alpha or not).
zor_texture new_bitmap(const zor_size& size, bool premultiplied) {
    const float max_side = static_cast<float>(zor_glcapability::instance()->get_max_texture_size());
    // The negated comparisons also reject NaN sides.
    if (!(size.w >= 1) || !(size.h >= 1) || size.w > max_side || size.h > max_side) return zor_texture();
    zor_texture t = zor_texture::create_bitmap(size, zor_pixelformat_rgba8888);
    if (!t.is_valid() || t.get_texture2d()->get_texture_count() < 1) return zor_texture();
    t.get_texture2d()->set_premultiplied(premultiplied);
    return t;
}

}  // namespace

zor_texture zor_drawable_filters::apply(const zor_texture& source, int target) {
    zor_texture2d* src = source.get_texture2d();
    // Only targets 0 to 2 with at least one filter are accepted; anything else yields an empty
    // texture.
    if (!src || target < 0 || target > 2 || mfilters.empty()) return zor_texture();
    const zor_size image = src->get_image_size();
    const zor_size zero{0, 0, 0};
    const bool premultiplied = src->is_premultiplied();

    if (target == target_ext_texture) {
        zor_size offset{0, 0, 0}, size{0, 0, 0};
        if (get_output_rect(image, offset, size) != 0) return zor_texture();
        // The output never shrinks: if either side is smaller than the image's, both sides reset
        // to the image size.
        if (!(size.w >= image.w) || !(size.h >= image.h)) size = image;
        zor_texture a = new_bitmap(size, premultiplied), b = new_bitmap(size, premultiplied);
        if (!a.is_valid() || !b.is_valid() || copy_texture(source, offset, b) != 0) return zor_texture();
        zor_texture result;
        // The image was copied into b at the offset, so the first filter writes into a.
        if (chain(b, a, get_count(), result) != 0) return zor_texture();
        // Otherwise the result lies in b and is copied at zero offset into a third bitmap.
        if (result.get_texture2d() == a.get_texture2d()) return a;
        zor_texture out = new_bitmap(size, premultiplied);
        if (!out.is_valid() || copy_texture(result, zero, out) != 0) return zor_texture();
        return out;
    }

    // The filters run on a copy of the image at its own size, so both
    // textures a pass reads and writes have one size and the source, which
    // the texture cache may share, is only written when asked for.
    zor_texture a = new_bitmap(image, premultiplied), b = new_bitmap(image, premultiplied);
    if (!a.is_valid() || !b.is_valid() || copy_texture(source, zero, a) != 0) return zor_texture();
    // One filter runs for a new texture or when the filters total exactly one pass; otherwise all
    // of them run.
    const int count = target == target_new_texture || get_pass_count() == 1 ? 1 : get_count();
    zor_texture result;
    if (chain(a, b, count, result) != 0) return zor_texture();
    if (target == target_new_texture) return result;
    // Writes the result back into the caller's source and returns that same handle.
    if (copy_texture(result, zero, source) != 0) return zor_texture();
    return source;
}
