// The perspective camera that maps 2D logical coordinates at z = 0 onto a
// render target: a y-down screen set-up and a y-up render-target set-up, both
// with a 60-degree vertical field of view placed so the plane z = 0 fills the
// view exactly.
#pragma once

#include "engine/core/zor_math.h"
#include "engine/core/zor_object.h"

class zor_camera : public zor_object {
public:
    zor_camera();
    ~zor_camera() override {}
    const char* get_class_name() const override { return "zor_camera"; }

    const zor_matrix4f& get_projection_matrix() const { return mprojection; }
    // Rebuilds the view matrix from eye, direction and up when they changed.
    const zor_matrix4f& get_view_matrix();

    void set_perspective(float fov_degrees, float aspect, float near_z, float far_z);
    // Turns the direction about the up vector (degrees).
    void rotate_about_up(float angle);
    // Turns the up vector about the direction (degrees).
    void rotate_about_direction(float angle);

    // Screen set-up: (0, 0) top-left, y downward. -1 for a side <= 0.
    int set_screen_size(float w, float h);
    int set_screen_size(const zor_size& size) { return set_screen_size(size.w, size.h); }
    // Render-target set-up: (0, 0) bottom-left, y upward. -1 for a side <= 0.
    int set_target_size(float w, float h);
    int set_target_size(const zor_size& size) { return set_target_size(size.w, size.h); }

    const zor_spot& get_eye() const { return meye; }
    const zor_spot& get_direction() const { return mdirection; }
    const zor_spot& get_up() const { return mup; }
    const zor_spot& get_side() const { return mside; }

private:
    void reset(float w, float h, float eye_z);

    zor_matrix4f mprojection;
    zor_matrix4f mview;
    bool mview_dirty;
    zor_spot meye;
    zor_spot mdirection;
    zor_spot mup;
    zor_spot mside;
};
