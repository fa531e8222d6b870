// zui's value types: points, sizes and rectangles in points (doubles, as the
// account views compute them), the 2D affine transform of a view, RGBA colours
// and the two orientation types.
//
// The account views' orientation numbers (1 portrait, 2 upside down, 3
// landscape right, 4 landscape left; masks 2/4/8/16) are not the engine's
// orientation bits (1/2/4/8): they are separate types here, and the only
// crossings are the two conversion functions at the end.
#pragma once

#include <cmath>
#include <cstdint>

struct zui_point {
    double x = 0, y = 0;
    zui_point() {}
    zui_point(double x_, double y_) : x(x_), y(y_) {}
    bool operator==(const zui_point& o) const { return x == o.x && y == o.y; }
    bool operator!=(const zui_point& o) const { return !(*this == o); }
};

struct zui_size {
    double w = 0, h = 0;
    zui_size() {}
    zui_size(double w_, double h_) : w(w_), h(h_) {}
    bool operator==(const zui_size& o) const { return w == o.w && h == o.h; }
    bool operator!=(const zui_size& o) const { return !(*this == o); }
};

struct zui_rect {
    double x = 0, y = 0, w = 0, h = 0;
    zui_rect() {}
    zui_rect(double x_, double y_, double w_, double h_) : x(x_), y(y_), w(w_), h(h_) {}
    zui_point origin() const { return {x, y}; }
    zui_size size() const { return {w, h}; }
    zui_point center() const { return {x + w / 2, y + h / 2}; }
    double max_x() const { return x + w; }
    double max_y() const { return y + h; }
    // Half-open on the far sides, as hit tests count.
    bool contains(const zui_point& p) const { return p.x >= x && p.y >= y && p.x < x + w && p.y < y + h; }
    zui_rect inset(double dx, double dy) const { return {x + dx, y + dy, w - 2 * dx, h - 2 * dy}; }
    bool operator==(const zui_rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
    bool operator!=(const zui_rect& o) const { return !(*this == o); }
};

// x' = a x + c y + tx, y' = b x + d y + ty (the layout of the platform's
// affine transform, so rotation and scale read as the views compute them).
struct zui_transform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    static zui_transform identity() { return {}; }
    static zui_transform rotation(double radians) {
        // Quarter turns come out exact, so frames of turned windows are whole.
        auto snap = [](double v) {
            const double r = std::round(v);
            return std::fabs(v - r) < 1e-12 ? r : v;
        };
        zui_transform t;
        t.a = snap(std::cos(radians));
        t.b = snap(std::sin(radians));
        t.c = -t.b;
        t.d = t.a;
        return t;
    }
    static zui_transform scale(double sx, double sy) {
        zui_transform t;
        t.a = sx;
        t.d = sy;
        return t;
    }
    bool is_identity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
    zui_point apply(const zui_point& p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // this after o: (this * o)(p) = this(o(p)).
    zui_transform concat(const zui_transform& o) const {
        zui_transform r;
        r.a = a * o.a + c * o.b;
        r.b = b * o.a + d * o.b;
        r.c = a * o.c + c * o.d;
        r.d = b * o.c + d * o.d;
        r.tx = a * o.tx + c * o.ty + tx;
        r.ty = b * o.tx + d * o.ty + ty;
        return r;
    }
    // The inverse; the identity for a singular transform.
    zui_transform inverted() const {
        const double det = a * d - b * c;
        if (det == 0 || !std::isfinite(det)) return {};
        zui_transform r;
        r.a = d / det;
        r.b = -b / det;
        r.c = -c / det;
        r.d = a / det;
        r.tx = -(r.a * tx + r.c * ty);
        r.ty = -(r.b * tx + r.d * ty);
        return r;
    }
    bool operator==(const zui_transform& o) const {
        return a == o.a && b == o.b && c == o.c && d == o.d && tx == o.tx && ty == o.ty;
    }
    bool operator!=(const zui_transform& o) const { return !(*this == o); }
};

struct zui_color {
    float r = 0, g = 0, b = 0, a = 0;
    zui_color() {}
    zui_color(float r_, float g_, float b_, float a_ = 1) : r(r_), g(g_), b(b_), a(a_) {}
    static zui_color clear() { return {}; }
    static zui_color white() { return {1, 1, 1, 1}; }
    static zui_color black() { return {0, 0, 0, 1}; }
    bool is_clear() const { return a <= 0; }
    bool operator==(const zui_color& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const zui_color& o) const { return !(*this == o); }
    // 0xAARRGGBB, each channel rounded and clamped.
    uint32_t argb() const;
};

// The account views' interface orientation (values 1 to 4; 0 and others
// stand for "unknown", which their arithmetic treats case by case).
enum class zui_orientation : int {
    unknown = 0,
    portrait = 1,
    portrait_upside_down = 2,
    landscape_right = 3,
    landscape_left = 4,
};
// A mask of allowed orientations: bit (1 << orientation).
typedef unsigned long zui_orientation_mask;
constexpr zui_orientation_mask zui_mask_of(zui_orientation o) { return 1ul << static_cast<int>(o); }
inline bool zui_is_landscape(zui_orientation o) {
    return o == zui_orientation::landscape_right || o == zui_orientation::landscape_left;
}
// The rotation of a window's content for an orientation, in radians.
double zui_orientation_angle(zui_orientation o);

// The engine's orientation bits (1 portrait, 2 upside down, 4 landscape
// left, 8 landscape right) and back; unknown bits give unknown / 0.
zui_orientation zui_orientation_from_engine_bit(int bit);
int zui_orientation_to_engine_bit(zui_orientation o);
