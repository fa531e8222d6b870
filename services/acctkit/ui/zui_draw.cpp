/*
 * Draws zui view trees through the engine's render interface and keeps one process-wide cache of
 * GPU resources for that drawing. zui_render advances a frame counter and drops images queued by
 * zui_render_forget_image. Every 64th frame it also expires entries unused for more than
 * k_unused_renders frames, then walks each visible window with draw_view. draw_view composes each
 * view's transform from its presented centre, bounds and transform, and hands a gl_canvas its
 * background, its content and then its children. The gl_canvas turns rounded rectangles into nine
 * quads over a cached 9-slice texture, images into one quad over a texture cached by serial, text
 * into cached engine text objects, and spinners into twelve tinted quads; every cache hit stamps
 * the entry with the current frame.
 */
#include "services/acctkit/ui/zui_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "services/acctkit/ui/zui_screen.h"
#include "engine/core/zor_ref.h"
#include "engine/core/zor_render_interface.h"
#include "engine/core/zor_state.h"
#include "engine/graphics/zor_blend.h"
#include "engine/graphics/zor_camera.h"
#include "engine/graphics/zor_font.h"
#include "engine/graphics/zor_render_types.h"
#include "engine/graphics/zor_texture2d.h"
#include "engine/graphics/zor_textual_object.h"
#include "engine/graphics/zor_textual_style.h"

// draw_text puts this in place of an empty font name, so it also becomes part of the text cache
// key.
const char* const zui_default_face = "WenQuanYi Micro Hei";

namespace {

// A cached texture is released after this many renders without a use.
constexpr uint64_t k_unused_renders = 600;

// Shared by the slice and image caches; size and corner are only filled for slices.
struct cached_texture {
    zor_ref<zor_texture2d> texture;
    int size = 0;        // 9-slice: side in pixels
    int corner = 0;      // 9-slice: corner size in pixels
    // Frame of the last draw that used this entry; expire drops the entry once the current frame
    // is more than k_unused_renders past it.
    uint64_t used = 0;
};

struct cached_text {
    zor_ref<zor_textual_object> text;
    uint64_t used = 0;
};

// The radius and border are in device pixels, so the same point radius drawn at two scales makes
// two textures.
typedef std::tuple<int, uint32_t, uint32_t, int> slice_key;  // radius px, fill, border, border px
// Text, face, pixel size, packed colour, box width and height in pixels, alignment flags, and 0
// for single-line or 1 for multi-line; any difference makes a separate text object.
typedef std::tuple<std::string, std::string, int, uint32_t, int, int, int, int> text_key;

struct render_cache {
    // Filled by zui_render_forget_image and erased from images at the start of the next
    // zui_render, so the release happens on the render path.
    std::vector<uint64_t> forgotten;  // image serials to release
    std::map<slice_key, cached_texture> slices;
    std::map<uint64_t, cached_texture> images;
    std::map<text_key, cached_text> texts;
    // Incremented once per zui_render; it is the clock that the used stamps are compared against.
    uint64_t frame = 0;
};

// Created on the first call and shared by every function here; an object reached through a static
// pointer gets no destructor run at program exit.
render_cache& cache() {
    static render_cache* c = new render_cache();
    return *c;
}

// Places the 2D affine a, b, c, d into the upper-left 2x2 and tx, ty into slots 12 and 13; a pure
// translation by (5, 7) sets m[12]=5 and m[13]=7.
zor_matrix4f matrix_of(const zui_transform& t) {
    zor_matrix4f m;
    m.m[0] = float(t.a);
    m.m[1] = float(t.b);
    m.m[4] = float(t.c);
    m.m[5] = float(t.d);
    m.m[12] = float(t.tx);
    m.m[13] = float(t.ty);
    return m;
}

// A texture of straight-alpha RGBA pixels (top row first).
zor_ref<zor_texture2d> upload(int w, int h, const std::vector<uint8_t>& rgba) {
    zor_ref<zor_texture2d> t(
        zor_texture_bitmap::create(zor_size{float(w), float(h), 0}, zor_pixelformat_rgba8888));
    if (!t) return t;
    const unsigned name = t->get_texture_name(0);
    // A texture without a GL name cannot take pixels, so an empty ref is returned, which
    // slice_texture and draw_image treat as failure.
    if (name == 0) return zor_ref<zor_texture2d>();
    zor_gl_tex_sub_image_rgba(name, 0, 0, w, h, rgba.data());
    return t;
}

// Coverage of a pixel by a rounded square of side n and corner radius r,
// shrunk by `inset` on every side: the signed distance to its edge, plus a
// half pixel, clamped.
float coverage(float px, float py, float n, float r, float inset) {
    // lo and hi bound the square shrunk by inset, and rr shrinks the radius by the same amount so
    // the inner edge of a border stays concentric with the outer corner.
    const float lo = inset, hi = n - inset;
    const float rr = std::max(0.0f, r - inset);
    const float cx = std::min(std::max(px, lo + rr), hi - rr);
    const float cy = std::min(std::max(py, lo + rr), hi - rr);
    float d;
    // A pixel outside both straight spans lies in a corner and is measured against the corner
    // circle; any other pixel is measured against the nearest straight edge. With n=10 and r=4,
    // pixel (0.5,0.5) gives d=4-4.95=-0.95, coverage 0; pixel (5.5,0.5) gives d=0.5, coverage 1.
    if (rr > 0 && (px < lo + rr || px > hi - rr) && (py < lo + rr || py > hi - rr))
        d = rr - std::hypot(px - cx, py - cy);
    else
        d = std::min(std::min(px - lo, hi - px), std::min(py - lo, hi - py));
    // Adding half a pixel leaves a pixel whose centre sits exactly on the edge half covered.
    return std::min(1.0f, std::max(0.0f, d + 0.5f));
}

cached_texture* slice_texture(int radius, const zui_color& fill, const zui_color& border, int border_px) {
    render_cache& c = cache();
    const slice_key key(radius, fill.argb(), border.argb(), border_px);
    auto it = c.slices.find(key);
    if (it != c.slices.end()) {
        it->second.used = c.frame;
        return &it->second;
    }
    // One pixel beyond the larger of radius and border, so the corner cell holds the whole curve,
    // the whole border and its antialiased fringe.
    const int corner = std::max(radius, border_px) + 1;
    // For example, radius 8 and border 1 give corner 9 and n 20; columns and rows 9 and 10 are the
    // uniform middle that the centre quads stretch.
    const int n = 2 * corner + 2;  // two uniform pixels in the middle
    std::vector<uint8_t> px(size_t(n) * n * 4);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float fx = x + 0.5f, fy = y + 0.5f;
            const float outer = coverage(fx, fy, float(n), float(radius), 0);
            // With an inset of border_px, a pixel in the border ring has outer near 1 and inner
            // near 0; without a border, inner equals outer, so the fill covers the whole shape.
            const float inner = border_px > 0 ? coverage(fx, fy, float(n), float(radius), float(border_px)) : outer;
            // Premultiplied: the fill inside the border, the border around it.
            const float fa = fill.a * inner, ba = border_px > 0 ? border.a * (outer - inner) : 0;
            // Fill composited over border; with fill.a=1, inner=0.5, outer=1 and border.a=1,
            // fa=0.5, ba=0.5 and a=0.75.
            const float a = fa + ba * (1 - fa) ;
            uint8_t* p = &px[(size_t(y) * n + x) * 4];
            // Fully transparent pixels are stored as zero, which also keeps the division below
            // away from a zero alpha.
            if (a <= 0) {
                std::memset(p, 0, 4);
                continue;
            }
            // Each layer's colour is weighted by its share of alpha, then divided by a, giving the
            // straight-alpha colour that upload takes.
            const float r = (fill.r * fa + border.r * ba * (1 - fa)) / a;
            const float g = (fill.g * fa + border.g * ba * (1 - fa)) / a;
            const float b = (fill.b * fa + border.b * ba * (1 - fa)) / a;
            p[0] = uint8_t(std::lround(std::min(1.0f, r) * 255));
            p[1] = uint8_t(std::lround(std::min(1.0f, g) * 255));
            p[2] = uint8_t(std::lround(std::min(1.0f, b) * 255));
            p[3] = uint8_t(std::lround(std::min(1.0f, a) * 255));
        }
    cached_texture t;
    t.texture = upload(n, n, px);
    t.size = n;
    t.corner = corner;
    t.used = c.frame;
    // A failed upload is not stored, so the next call with this key tries again.
    if (!t.texture) return nullptr;
    // The pointer is into the map node; it stays valid until expire or a release erases that key.
    return &(c.slices[key] = t);
}

// White, opaque vertex colour, so textured quads draw untinted; fill_polygon overwrites it.
void set_vertex(zor_vertex& v, float x, float y, float u, float tv) {
    v.x = x;
    v.y = y;
    v.z = 0;
    v.u = u;
    v.v = tv;
    v.r = v.g = v.b = v.a = 1;
}

class gl_canvas : public zui_canvas {
public:
    gl_canvas(zor_render_interface* r, const zor_matrix4f& view, double scale)
        : mr(r), mview(view), mscale(scale), mblend(zor_blend_func::for_mode(0)) {}

    void fill_round_rect(const zui_rect& rect, double radius, const zui_color& fill, double border_width,
                         const zui_color& border) override {
        // Empty rects and shapes with nothing visible draw nothing.
        if (rect.w <= 0 || rect.h <= 0) return;
        const bool has_border = border_width > 0 && !border.is_clear();
        if (fill.is_clear() && !has_border) return;
        const double fit = std::min(rect.w, rect.h) / 2;
        // The radius is capped at half the shorter side, so a 20x10 rect takes at most radius 5.
        radius = std::min(radius, fit);
        // Square corners without a border need no texture and go straight to a flat quad.
        if (radius <= 0 && !has_border) {
            fill_quad(rect, fill);
            return;
        }
        const int rpx = int(std::lround(radius * mscale));
        // A drawn border is never thinner than one pixel: width 0.2 at scale 2 rounds to 0 and
        // becomes 1.
        const int bpx = has_border ? std::max(1, int(std::lround(border_width * mscale))) : 0;
        // Without a border, a clear border colour goes into the key, so borderless slices do not
        // split by an unused colour.
        cached_texture* t = slice_texture(rpx, fill, has_border ? border : zui_color(), bpx);
        if (!t) return;
        // Nine quads: corners keep their pixel size (shrunk for small rects).
        const double c = std::min(t->corner / mscale, fit);
        // cu is the corner's share of the texture, 9/20=0.45 in the example above, so the middle
        // quads sample only the uniform centre pixels.
        const float n = float(t->size), cu = float(t->corner) / n;
        const float xs[4] = {float(rect.x), float(rect.x + c), float(rect.max_x() - c), float(rect.max_x())};
        const float ys[4] = {float(rect.y), float(rect.y + c), float(rect.max_y() - c), float(rect.max_y())};
        const float us[4] = {0, cu, 1 - cu, 1};
        zor_vertex v[16];
        // A 4x4 vertex grid with row j and column i; the corner columns and rows keep fixed size,
        // and the middle ones stretch.
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) set_vertex(v[j * 4 + i], xs[i], ys[j], us[i], us[j]);
        uint16_t idx[54];
        int k = 0;
        // Two triangles per cell for nine cells, 54 indices; a, b, d and e are the cell's
        // top-left, top-right, bottom-left and bottom-right vertices.
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                const uint16_t a = uint16_t(j * 4 + i), b = uint16_t(a + 1), d = uint16_t(a + 4), e = uint16_t(a + 5);
                const uint16_t q[6] = {a, b, e, a, e, d};
                for (uint16_t x : q) idx[k++] = x;
            }
        mr->draw_alone_texture(mview, matrix_of(state_transform()), mblend, zor_vertices(v, 16), zor_vindices(idx, 54),
                               t->texture.get(), zor_premultiply_color4f(0, 0, 0, 1), state_alpha());
    }

    // The pixels are uploaded only the first time a serial is seen; later draws reuse that texture
    // until the serial is forgotten or expires.
    void draw_image(const zui_image& image, const zui_rect& r) override {
        if (image.pixel_width() <= 0 || r.w <= 0 || r.h <= 0) return;
        render_cache& c = cache();
        cached_texture* t = nullptr;
        auto it = c.images.find(image.serial());
        if (it != c.images.end()) {
            t = &it->second;
        } else {
            cached_texture made;
            made.texture = upload(image.pixel_width(), image.pixel_height(), image.rgba());
            if (!made.texture) return;
            t = &(c.images[image.serial()] = made);
        }
        t->used = c.frame;
        zor_vertex v[4];
        // The whole texture maps onto the rect with v=0 at the top, matching the top-row-first
        // upload.
        set_vertex(v[0], float(r.x), float(r.y), 0, 0);
        set_vertex(v[1], float(r.max_x()), float(r.y), 1, 0);
        set_vertex(v[2], float(r.max_x()), float(r.max_y()), 1, 1);
        set_vertex(v[3], float(r.x), float(r.max_y()), 0, 1);
        uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
        mr->draw_alone_texture(mview, matrix_of(state_transform()), mblend, zor_vertices(v, 4), zor_vindices(idx, 6),
                               t->texture.get(), zor_premultiply_color4f(0, 0, 0, 1), state_alpha());
    }

    void draw_text(const std::string& text, const zui_font& font, const zui_color& color, const zui_rect& box,
                   zui_text_align align, int lines) override {
        if (text.empty() || color.is_clear()) return;
        const std::string face = font.name.empty() ? zui_default_face : font.name;
        // The pixel size is at least 1, so a tiny font still gets a valid engine font.
        const int px = std::max(1, int(std::lround(font.size * mscale)));
        const int w = int(std::lround(box.w * mscale)), h = int(std::lround(box.h * mscale));
        // Horizontal alignment follows align; vertical alignment is always middle.
        const int a = (align == zui_text_align::center ? zor_align_center
                       : align == zui_text_align::right ? zor_align_right
                                                        : zor_align_left) |
                      zor_align_middle;
        render_cache& c = cache();
        // lines only decides single versus multi-line, so 2 and 3 lines share one entry.
        const text_key key(text, face, px, color.argb(), w, h, a, lines == 1 ? 0 : 1);
        auto it = c.texts.find(key);
        zor_textual_object* obj = nullptr;
        if (it != c.texts.end()) {
            obj = it->second.text.get();
            it->second.used = c.frame;
        } else {
            zor_font f = zor_font::get_font(zorcstringref(face.c_str(), int(face.size())), float(px));
            if (!f.is_valid()) return;
            zor_textual_style style;
            style.set_font(f);
            // The text is rendered opaque; the colour's alpha is applied as a multiplier when it
            // is drawn.
            style.set_color(color.argb() | 0xFF000000u);
            style.set_multiline(lines != 1);
            style.set_layout_size(zor_size{float(w), float(h), 0});
            style.set_align(a);
            obj = zor_textual_object::find_or_create(style, zorcstringref(text.c_str(), int(text.size())));
            if (!obj) return;
            cached_text ct;
            ct.text.reset(obj);
            ct.used = c.frame;
            c.texts[key] = ct;
        }
        // Made in pixels: one pixel is 1/scale point.
        const zui_transform t =
            state_transform().concat(zui_transform{1 / mscale, 0, 0, 1 / mscale, box.x, box.y});
        obj->draw(mr, mview, matrix_of(t), mblend, zor_premultiply_color4f(0, 0, 0, 1), state_alpha() * color.a);
    }

    void draw_spinner(const zui_point& center, double radius, const zui_color& color, int phase) override {
        // Twelve spokes 30 degrees apart, starting at angle -pi/2; each is a quad from 0.45 to
        // 0.95 of the radius, with half-width 0.09 of the radius.
        for (int i = 0; i < 12; ++i) {
            const double angle = i * M_PI / 6 - M_PI / 2;
            const double s = std::sin(angle), co = std::cos(angle);
            const double r0 = radius * 0.45, r1 = radius * 0.95, hw = radius * 0.09;
            // Brightest at the phase, fading behind it.
            const int behind = ((phase - i) % 12 + 12) % 12;
            zui_color c = color;
            c.a = color.a * float(1.0 - behind / 13.0);
            const zui_point pts[4] = {{center.x + co * r0 - s * hw, center.y + s * r0 + co * hw},
                                      {center.x + co * r1 - s * hw, center.y + s * r1 + co * hw},
                                      {center.x + co * r1 + s * hw, center.y + s * r1 - co * hw},
                                      {center.x + co * r0 + s * hw, center.y + s * r0 - co * hw}};
            fill_polygon(pts, c);
        }
    }

    void push_clip(const zui_rect& r) override {
        // The rect is in the view's own points; the renderer gets it together with the inverse of
        // the current transform.
        mr->push_shader_clip(matrix_of(state_transform().inverted()),
                             zor_rect{float(r.x), float(r.y), 0, float(r.w), float(r.h), 0});
    }
    void pop_clip() override { mr->pop_clip(); }

private:
    void fill_quad(const zui_rect& r, const zui_color& color) {
        const zui_point pts[4] = {{r.x, r.y}, {r.max_x(), r.y}, {r.max_x(), r.max_y()}, {r.x, r.max_y()}};
        fill_polygon(pts, color);
    }
    // The colour is passed both per vertex and to fillrect, each time with the state alpha
    // applied.
    void fill_polygon(const zui_point (&pts)[4], const zui_color& color) {
        zor_vertex v[4];
        for (int i = 0; i < 4; ++i) {
            set_vertex(v[i], float(pts[i].x), float(pts[i].y), 0, 0);
            v[i].r = color.r;
            v[i].g = color.g;
            v[i].b = color.b;
            v[i].a = color.a * state_alpha();
        }
        uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
        mr->fillrect(mview, matrix_of(state_transform()), mblend, zor_vertices(v, 4), zor_vindices(idx, 6),
                     zor_color4f(color.r, color.g, color.b, color.a * state_alpha()));
    }

    zor_render_interface* mr;
    zor_matrix4f mview;
    double mscale;
    zor_blend_func mblend;
};

void draw_view(zui_screen& screen, zui_canvas& canvas, zui_view* v, const zui_transform& parent, float parent_alpha) {
    if (v->hidden()) return;
    const zui_view::presentation p = screen.presentation_of(v);
    const float alpha = parent_alpha * p.alpha;
    // A near-transparent view skips its whole subtree, children included.
    if (alpha < 0.01f) return;
    // centre + T (q - bounds centre), from the values the animation shows now.
    zui_transform local = p.transform;
    // Maps the bounds centre onto the presented centre: with bounds (0,0,100,40), centre (60,30)
    // and an identity transform, the shift is (-50,-20), so the bounds origin lands at (10,10).
    const zui_point shift = p.transform.apply({-(p.bounds.x + p.bounds.w / 2), -(p.bounds.y + p.bounds.h / 2)});
    local.tx = shift.x + p.center.x;
    local.ty = shift.y + p.center.y;
    const zui_transform t = parent.concat(local);
    canvas.set_state(t, alpha);
    // Background first, content over it, children over both; the view's own clip applies only to
    // its children.
    canvas.fill_round_rect(p.bounds, v->corner_radius(), v->background_color(), v->border_width(), v->border_color());
    v->draw_content(canvas);
    const bool clip = v->clips_to_bounds();
    if (clip) canvas.push_clip(p.bounds);
    // Iterates over a copy of subviews, so views added or removed while drawing do not disturb the
    // loop.
    for (const zui_view_ref& child : std::vector<zui_view_ref>(v->subviews())) draw_view(screen, canvas, child.get(), t, alpha);
    if (clip) {
        // The children leave the canvas on their own transform and alpha, so this view's state is
        // restored before its clip is popped.
        canvas.set_state(t, alpha);
        canvas.pop_clip();
    }
}

// With all set, every entry goes; otherwise an entry goes once it is unused for more than
// k_unused_renders frames. Since used never exceeds frame, the unsigned subtraction does not wrap.
template <typename Map>
void expire(Map& m, uint64_t frame, bool all) {
    for (auto it = m.begin(); it != m.end();) {
        if (all || frame - it->second.used > k_unused_renders) {
            it = m.erase(it);
        } else {
            ++it;
        }
    }
}

// The same rule as expire, applied to the text map.
void expire_texts(std::map<text_key, cached_text>& m, uint64_t frame, bool all) {
    for (auto it = m.begin(); it != m.end();) {
        if (all || frame - it->second.used > k_unused_renders) {
            it = m.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

void zui_render(zui_screen& screen, zor_render_interface* renderer, const zui_size& area, const zui_point& origin) {
    if (!renderer) return;
    std::vector<zui_window*> windows = screen.visible_windows();
    render_cache& c = cache();
    // The frame counter, the forgotten images and expiry are handled even when no window shows, so
    // releases still happen while the screen is empty.
    ++c.frame;
    for (uint64_t serial : c.forgotten) c.images.erase(serial);
    c.forgotten.clear();
    // Checked only every 64th frame, so an entry can outlive the limit by up to 63 frames: one
    // used at frame 100 is dropped at frame 704, since 704-100=604>600.
    if (c.frame % 64 == 0) {
        expire(c.slices, c.frame, false);
        expire(c.images, c.frame, false);
        expire_texts(c.texts, c.frame, false);
    }
    if (windows.empty()) return;
    screen.layout();
    const zui_size user = area.w > 0 && area.h > 0 ? area : screen.current_size();
    zor_camera camera;
    camera.set_screen_size(float(user.w), float(user.h));
    const zor_matrix4f view(camera.get_projection_matrix(), camera.get_view_matrix());
    gl_canvas canvas(renderer, view, screen.scale());
    // Screen coordinates to user-view points, shifted so the screen's top left sits at origin in
    // the render area.
    zui_transform to_user = screen.user_to_screen().inverted();
    to_user.tx += origin.x;
    to_user.ty += origin.y;
    for (zui_window* w : windows) draw_view(screen, canvas, w, to_user, 1.0f);
}

void zui_release_render_cache() {
    // Textures, texts, images waiting to be forgotten and the render count:
    // the next platform's windows start from none of them.
    zor_state_renew(cache());
}

// Only queued here; the texture goes at the next zui_render and is counted until then.
void zui_render_forget_image(uint64_t serial) { cache().forgotten.push_back(serial); }

int zui_render_cache_count() {
    const render_cache& c = cache();
    return int(c.slices.size() + c.images.size() + c.texts.size());
}
