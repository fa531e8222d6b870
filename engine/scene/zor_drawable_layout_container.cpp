/*
 * Keeps a layout container's children placed in a row or a column. Each setter stores its value
 * and calls layout only when the value really changed. Each override of a child-list edit calls
 * the base container first and then layout; the bool-returning ones (except set_child) do so only
 * when the base reports success. layout reads the box, padding, orientation, mode and interval and
 * writes each child's position, so a child that later changes size stays where it was until the
 * next change here.
 */
#include "engine/scene/zor_drawable_layout_container.h"

#include <cmath>

#include "engine/graphics/zor_render_state.h"

// A side that moved by no more than zor_change_tolerance counts as unchanged, and set_padding
// relies on this to skip the layout.
bool zor_drawable_side::operator!=(const zor_drawable_side& o) const {
    return std::fabs(left - o.left) > zor_change_tolerance || std::fabs(top - o.top) > zor_change_tolerance ||
           std::fabs(right - o.right) > zor_change_tolerance || std::fabs(bottom - o.bottom) > zor_change_tolerance;
}

zor_drawable_layout_container::zor_drawable_layout_container()
    : morientation(orientation_left), mmode(mode_tightness), minterval(0) {}

zor_drawable_layout_container::zor_drawable_layout_container(int orientation, int mode, const zor_size& layout_size,
                                                             const zor_drawable_side& padding, float interval)
    : mlayout_size(layout_size), mpadding(padding), morientation(orientation), mmode(mode), minterval(interval) {
    // Width and height are tested one at a time, so a box given as 0 x 400 takes only the logical
    // width and keeps its 400.
    const bool no_w = std::fabs(mlayout_size.w) < zor_change_tolerance;
    const bool no_h = std::fabs(mlayout_size.h) < zor_change_tolerance;
    if (no_w || no_h) {
        const zor_size logica = zor_render_get_logica_size();
        if (no_w) mlayout_size.w = logica.w;
        if (no_h) mlayout_size.h = logica.h;
    }
}

void zor_drawable_layout_container::set_layout_size(const zor_size& size) {
    if (size.equals(mlayout_size)) return;
    mlayout_size = size;
    layout();
}

void zor_drawable_layout_container::set_padding(const zor_drawable_side& padding) {
    // Negated !=: the padding is stored and laid out only when some side moved beyond the
    // tolerance.
    if (!(padding != mpadding)) return;
    mpadding = padding;
    layout();
}

void zor_drawable_layout_container::set_orientation(int orientation) {
    if (orientation == morientation) return;
    morientation = orientation;
    layout();
}

void zor_drawable_layout_container::set_mode(int mode) {
    if (mode == mmode) return;
    mmode = mode;
    layout();
}

void zor_drawable_layout_container::set_interval(float interval) {
    // The interval uses the same tolerance as the padding: a change of no more than
    // zor_change_tolerance is not stored.
    if (!(std::fabs(interval - minterval) > zor_change_tolerance)) return;
    minterval = interval;
    layout();
}

void zor_drawable_layout_container::append_child(zor_drawable_node* node) {
    zor_drawable_container::append_child(node);
    layout();
}

void zor_drawable_layout_container::insert_child(zor_drawable_node* node, int index) {
    zor_drawable_container::insert_child(node, index);
    layout();
}

bool zor_drawable_layout_container::remove_child(zor_drawable_node* node) {
    // Lays out only when the base really removed the node, so an absent node leaves every position
    // untouched.
    const bool done = zor_drawable_container::remove_child(node);
    if (done) layout();
    return done;
}

void zor_drawable_layout_container::remove_child_at(int index) {
    zor_drawable_container::remove_child_at(index);
    layout();
}

bool zor_drawable_layout_container::moveto_child(zor_drawable_node* node, int index) {
    const bool done = zor_drawable_container::moveto_child(node, index);
    if (done) layout();
    return done;
}

bool zor_drawable_layout_container::swap_children_at(int a, int b) {
    const bool done = zor_drawable_container::swap_children_at(a, b);
    if (done) layout();
    return done;
}

bool zor_drawable_layout_container::swap_child(zor_drawable_node* a, zor_drawable_node* b) {
    const bool done = zor_drawable_container::swap_child(a, b);
    if (done) layout();
    return done;
}

void zor_drawable_layout_container::clear_children() {
    zor_drawable_container::clear_children();
    layout();
}

bool zor_drawable_layout_container::set_child(int index, zor_drawable_node* node) {
    const bool done = zor_drawable_container::set_child(index, node);
    layout();
    return done;
}

void zor_drawable_layout_container::layout() {
    // mcount is the container's child count; an empty container has nothing to place.
    const int n = mcount;
    if (n == 0) return;
    // An orientation or mode outside the known values leaves every child where it was.
    if (morientation < orientation_left || morientation > orientation_down) return;
    if (mmode != mode_tightness && mmode != mode_blance) return;
    const float W = mlayout_size.w, H = mlayout_size.h;
    const float L = mpadding.left, T = mpadding.top, R = mpadding.right, B = mpadding.bottom;
    const bool blance = mmode == mode_blance;
    const bool horizontal = morientation == orientation_left || morientation == orientation_right;
    // Right and down (tightness) walk the children from the last one.
    const bool backwards = morientation == orientation_right || (morientation == orientation_down && !blance);
    // In blance mode down walks forward, so child 0 takes the bottom slot; in tightness mode the
    // last child does.
    const bool decreasing = morientation == orientation_right || morientation == orientation_down;
    // Blance slot is the inner length split evenly: W 300, paddings 10 and 20, three children give
    // (300-10-20)/3 = 90, so left places them at x = 10, 100, 190.
    const float slot = horizontal ? (W - L - R) / float(n) : (H - T - B) / float(n);
    float at;
    // The walk starts at the inner edge: the left or top padding, or the far edge minus the right
    // or bottom padding for the decreasing walks.
    switch (morientation) {
    case orientation_left: at = L; break;
    case orientation_up: at = T; break;
    case orientation_right: at = W - R; break;
    default: at = H - B; break;
    }
    for (int k = 0; k < n; ++k) {
        zor_drawable_node* child = mchildren[backwards ? n - 1 - k : k].get();
        // Only the moving axis changes; the cross axis is pinned to the top or left padding.
        child->set_position_if_changed(horizontal ? zor_spot{at, T, 0} : zor_spot{L, at, 0});
        float step = slot;
        if (!blance) {
            // Tightness advances by the child's frame plus the interval: widths 20, 30, 40,
            // interval 5 and left padding 10 give x = 10, 35, 70.
            const zor_rect f = child->get_frame();
            step = (horizontal ? f.width : f.height) + minterval;
        }
        // Decreasing walks subtract the step, so each following child is placed a step toward the
        // start edge of the one before.
        at += decreasing ? -step : step;
    }
}
