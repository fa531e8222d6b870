/*
 * Implements the transform and paint state of the drawable root class. The position, rotation and
 * scale setters store their value, set both dirty flags and (for rotation and scale) refresh the
 * translate-only flag, which lets compose skip the five-matrix product. compute_world_matrix and
 * compute_hit_matrix both go through compose, and the hit matrix is allocated on first use. The
 * per-component and _if_changed setters compare against the stored value and call the full setter
 * only on a change. compose_color folds a packed mix colour into a premultiplied colour transform.
 */
#include "engine/scene/zor_drawable_draw.h"

namespace {

// a x b x c x d x e (a point goes through e first).
void multiply5(zor_matrix4f& out, const zor_matrix4f& a, const zor_matrix4f& b, const zor_matrix4f& c,
               const zor_matrix4f& d, const zor_matrix4f& e) {
    zor_matrix4f ab;
    ab.set_multiply_product(a, b);
    out.set_multiply_product(ab, c, d);
    out.multiply_by_matrix(e);
}

}  // namespace

// Rotation 0, scale 1 and no custom matrix give identity rotate and scale matrices, so
// mtranslate_only starts at 1; both dirty flags start set so the first draw and the first hit
// collection compute their matrices.
zor_drawable_draw::zor_drawable_draw()
    : mdraw_prev(nullptr),
      mdraw_next(nullptr),
      mposition{0, 0, 0},
      mscale_value{1, 1, 1},
      mrotation(0),
      malpha(1),
      mmix_color(0),
      mblend_mode(0),
      mvisible(1),
      mworld_dirty(1),
      mhit_dirty(1),
      mtranslate_only(1) {}

zor_drawable_draw::~zor_drawable_draw() {
    delete mcustom;
    delete mhit;
}

void zor_drawable_draw::update_translate_only() {
    // The comparison with the identity is exact, so a rotation or scale whose matrix differs in
    // any element takes the full product path.
    mtranslate_only = !mcustom && get_rotate_matrix() == zor_matrix4f_identity &&
                      get_scale_matrix() == zor_matrix4f_identity;
}

void zor_drawable_draw::compose(zor_matrix4f& out, const zor_matrix4f& parent) const {
    if (!mtranslate_only) {
        multiply5(out, parent, get_translate_matrix(), get_rotate_matrix(), get_scale_matrix(),
                  mcustom ? *mcustom : zor_matrix4f_identity);
        return;
    }
    // parent x translate: the parent's first three columns, and the last one
    // summed in the order the full product sums it (the translation's last
    // column is x, y, z, 1).
    const float* a = parent.data();
    const float tx = mposition.x, ty = mposition.y, tz = mposition.z, tw = 1.0f;
    // Results go to a local buffer first, so the call stays correct when out and parent are the
    // same matrix; writing out directly would overwrite parent entries that are still to be read.
    float r[16];
    for (int i = 0; i < 12; ++i) r[i] = a[i];
    // With an identity parent and position (5, 7, 0), the last column becomes 5, 7, 0, 1, which is
    // a plain translation.
    for (int row = 0; row < 4; ++row) r[12 + row] = a[row] * tx + a[4 + row] * ty + a[8 + row] * tz + a[12 + row] * tw;
    for (int i = 0; i < 16; ++i) out.m[i] = r[i];
}

void zor_drawable_draw::set_position(const zor_spot& position) {
    mposition = position;
    // Position never affects the translate-only flag, so this setter skips update_translate_only.
    mworld_dirty = mhit_dirty = 1;
}

void zor_drawable_draw::set_rotation(float degrees) {
    mrotation = degrees;
    mworld_dirty = mhit_dirty = 1;
    update_translate_only();
}

void zor_drawable_draw::set_scale(const zor_spot& scale) {
    mscale_value = scale;
    mworld_dirty = mhit_dirty = 1;
    update_translate_only();
}

void zor_drawable_draw::compute_world_matrix(const zor_matrix4f& parent) { compose(mworld, parent); }

void zor_drawable_draw::compute_hit_matrix(const zor_matrix4f& parent) {
    // The matrix is allocated only on first request, so nodes that never compute a hit matrix
    // carry no second matrix.
    if (!mhit) mhit = new zor_matrix4f();
    compose(*mhit, parent);
}

void zor_drawable_draw::set_position_if_changed(const zor_spot& position) {
    if (!position.equals(mposition)) set_position(position);
}

void zor_drawable_draw::set_scale_if_changed(const zor_spot& scale) {
    if (!scale.equals(mscale_value)) set_scale(scale);
}

void zor_drawable_draw::set_rotation_if_changed(float degrees) {
    if (!zor_float_same(degrees, mrotation)) set_rotation(degrees);
}

void zor_drawable_draw::set_alpha(float alpha) {
    if (alpha > 1.0f) alpha = 1.0f;
    // NaN fails every comparison and lands here. For example, 1.5 becomes 1 and -0.2 becomes 0.
    if (!(alpha >= 0.0f)) alpha = 0.0f;  // also NaN
    malpha = alpha;
}

void zor_drawable_draw::set_custom_matrix(const zor_matrix4f& matrix) {
    // An identity matrix frees the storage, so mcustom is non-null only for a non-identity matrix;
    // update_translate_only relies on this.
    if (matrix == zor_matrix4f_identity) {
        delete mcustom;
        mcustom = nullptr;
    } else if (mcustom) {
        *mcustom = matrix;
    } else {
        mcustom = new zor_matrix4f(matrix);
    }
    mworld_dirty = mhit_dirty = 1;
    update_translate_only();
}

void zor_drawable_draw::set_visible(bool visible) {
    // Comparing first means the virtual show or hide runs only on a real change.
    if (visible == (mvisible != 0)) return;
    if (visible) show();
    else hide();
}

void zor_drawable_draw::set_x(float x) {
    if (zor_float_same(x, mposition.x)) return;
    set_position(zor_spot{x, mposition.y, mposition.z});
}

void zor_drawable_draw::set_y(float y) {
    if (zor_float_same(y, mposition.y)) return;
    set_position(zor_spot{mposition.x, y, mposition.z});
}

void zor_drawable_draw::set_z(float z) {
    if (zor_float_same(z, mposition.z)) return;
    set_position(zor_spot{mposition.x, mposition.y, z});
}

void zor_drawable_draw::set_scale_x(float x) {
    if (zor_float_same(x, mscale_value.x)) return;
    set_scale(zor_spot{x, mscale_value.y, mscale_value.z});
}

void zor_drawable_draw::set_scale_y(float y) {
    if (zor_float_same(y, mscale_value.y)) return;
    set_scale(zor_spot{mscale_value.x, y, mscale_value.z});
}

void zor_drawable_draw::set_scale_z(float z) {
    if (zor_float_same(z, mscale_value.z)) return;
    set_scale(zor_spot{mscale_value.x, mscale_value.y, z});
}

zorcstring zor_drawable_draw::to_string() const { return zorcstring("zor_drawable_node { }"); }

zor_premultiply_color4f zor_drawable_draw::compose_color(const zor_premultiply_color4f& c, uint32_t argb) {
    const zor_color4f m = zor_color4f::from_argb(argb);
    // With a zero mix alpha, k is 0 and the formula would return c anyway. Example: c = (0, 0, 0,
    // 1) with mix alpha 0.5 and red 1 gives k = 0.5 and the result (0.5, 0, 0, 0.5).
    if (m.a == 0.0f) return c;
    const float k = c.a * m.a;
    return zor_premultiply_color4f(c.r + k * m.r, c.g + k * m.g, c.b + k * m.b, c.a * (1.0f - m.a));
}
