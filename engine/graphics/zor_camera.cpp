/*
 * Keeps a perspective camera's eye, direction, up and side vectors and its projection, and
 * rebuilds the view matrix only after a rotation or reset marks it dirty. Both size set-ups go
 * through reset, which restores the default axes, a 60-degree projection and an eye over the
 * centre of the w x h plane. The screen set-up then turns the camera round to face z = 0 from the
 * other side, with y downward.
 */
#include "engine/graphics/zor_camera.h"

#include <cmath>

namespace {

// The whole-number part reduced modulo 360, a negative result lifted by 360.
float reduce_angle(float angle) {
    // NaN or infinity becomes 0. Otherwise, for -190.5: trunc gives -190, fmod keeps -190, adding
    // -0.5 gives -190.5, and lifting by 360 gives 169.5.
    if (!std::isfinite(angle)) return 0.0f;
    const float whole = std::trunc(angle);
    float reduced = std::fmod(whole, 360.0f) + (angle - whole);
    if (reduced < 0.0f) reduced += 360.0f;
    return reduced;
}

zor_spot cross(const zor_spot& a, const zor_spot& b) {
    zor_spot r;
    r.x = a.y * b.z - a.z * b.y;
    r.y = a.z * b.x - a.x * b.z;
    r.z = a.x * b.y - a.y * b.x;
    return r;
}

zor_spot rotate(const zor_spot& v, float angle, const zor_spot& axis) {
    const zor_matrix4f r = zor_matrix4f::make_rotate(angle, axis.x, axis.y, axis.z);
    return r.transform_point(v);
}

zor_spot make_spot(float x, float y, float z) {
    zor_spot s;
    s.x = x;
    s.y = y;
    s.z = z;
    return s;
}

}  // namespace

zor_camera::zor_camera()
    : mview_dirty(true), meye(make_spot(0, 0, 0)), mdirection(make_spot(0, 0, -1)), mup(make_spot(0, 1, 0)),
      mside(make_spot(1, 0, 0)) {}

const zor_matrix4f& zor_camera::get_view_matrix() {
    if (mview_dirty) {
        mview = zor_matrix4f::identity();
        mview.look_at(meye.x, meye.y, meye.z, meye.x + mdirection.x, meye.y + mdirection.y,
                      meye.z + mdirection.z, mup.x, mup.y, mup.z);
        mview_dirty = false;
    }
    return mview;
}

void zor_camera::set_perspective(float fov, float aspect, float near_z, float far_z) {
    // Half the near plane's height: the field of view is halved and converted from degrees to
    // radians.
    const float t = std::tan(fov * 0.5f * 0.017453292f) * near_z;
    mprojection = zor_matrix4f::make_frustum(-t * aspect, t * aspect, -t, t, near_z, far_z);
}

void zor_camera::rotate_about_up(float angle) {
    mdirection = rotate(mdirection, reduce_angle(angle), mup);
    mside = cross(mdirection, mup);
    mview_dirty = true;
}

void zor_camera::rotate_about_direction(float angle) {
    mup = rotate(mup, reduce_angle(angle), mdirection);
    mside = cross(mdirection, mup);
    mview_dirty = true;
}

void zor_camera::reset(float w, float h, float eye_z) {
    mprojection = zor_matrix4f::identity();
    mview = zor_matrix4f::identity();
    mdirection = make_spot(0, 0, -1);
    mup = make_spot(0, 1, 0);
    mside = make_spot(1, 0, 0);
    set_perspective(60.0f, w / h, 0.5f, 3000.0f);
    meye = make_spot(w / 2, h / 2, eye_z);
    mview_dirty = true;
}

int zor_camera::set_screen_size(float w, float h) {
    if (!(w > 0) || !(h > 0)) return -1;
    // h / 1.1547005 is (h / 2) / tan 30°, so the 60-degree view spans exactly h at z = 0; h = 600
    // puts the eye about 519.6 away.
    reset(w, h, -h / 1.1547005f);
    // The first 180-degree turn points the direction at +z, back towards z = 0; the second flips
    // up to point down y.
    rotate_about_up(180.0f);
    rotate_about_direction(-180.0f);
    return 0;
}

int zor_camera::set_target_size(float w, float h) {
    if (!(w > 0) || !(h > 0)) return -1;
    reset(w, h, h / 1.1547005f);
    return 0;
}
