/*
 * Implements zui views' geometry, tree, coordinate conversion, hit testing, layout pass and
 * responder forwarding, plus images, labels and image views. The setters for bounds, centre,
 * transform and alpha skip unchanged values and call will_change_animatable before storing, so a
 * recording screen sees the old values first. frame() and set_frame() translate between the stored
 * centre, bounds and transform, and conversions chain to_superview_transform up the superview
 * links. A superview owns each subview through a shared_ptr, while the subview keeps only a plain
 * back pointer. A view that is destroyed or removed from its superview gives up first-responder
 * status first.
 */
#include "services/acctkit/ui/zui_view.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "services/acctkit/ui/zui_canvas.h"
#include "services/acctkit/ui/zui_screen.h"
#include "engine/graphics/zor_texture_readers.h"
#include "host/vh_png.h"

// ---------------------------------------------------------------- touches

zui_point zui_touch::location_in(const zui_view* view) const {
    // A null view returns the window point unchanged.
    if (!view) return window_point;
    return view->convert_from_window(window_point);
}

// ---------------------------------------------------------------- geometry

zui_view::zui_view() {}

zui_view::zui_view(const zui_rect& frame) { set_frame(frame); }

zui_view::~zui_view() {
    // Resigns first responder so the screen never keeps a pointer to a destroyed view, and clears
    // the children's back pointers because other owners may keep them alive.
    zui_screen* s = zui_screen::current();
    if (s && s->first_responder() == this) s->resign_first_responder(this);
    for (auto& v : msubviews) v->msuperview = nullptr;
}

void zui_view::will_change_animatable() {
    zui_screen* s = zui_screen::current();
    if (s && s->mrecording) s->record_change(this);
}

zui_rect zui_view::frame() const {
    const double hw = mbounds.w / 2, hh = mbounds.h / 2;
    // Identity fast path: bounds size centred on the centre; for example, centre (100,50) with
    // 40x20 bounds gives (80,40,40,20).
    if (mtransform.is_identity()) return {mcenter.x - hw, mcenter.y - hh, mbounds.w, mbounds.h};
    // The box of the four transformed corners (the transform turns about the centre).
    double minx = 1e300, miny = 1e300, maxx = -1e300, maxy = -1e300;
    // Corners are taken relative to the bounds centre; under a quarter turn, 40x20 bounds give a
    // 20x40 box.
    const zui_point corners[4] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    for (const zui_point& c : corners) {
        const zui_point p = mtransform.apply(c);
        minx = std::min(minx, p.x);
        miny = std::min(miny, p.y);
        maxx = std::max(maxx, p.x);
        maxy = std::max(maxy, p.y);
    }
    return {mcenter.x + minx, mcenter.y + miny, maxx - minx, maxy - miny};
}

void zui_view::set_frame(const zui_rect& f) {
    zui_size size = f.size();
    if (!mtransform.is_identity()) {
        // Solve |a| w + |c| h = fw, |b| w + |d| h = fh for the bounds size.
        const double a = std::fabs(mtransform.a), b = std::fabs(mtransform.b);
        const double c = std::fabs(mtransform.c), d = std::fabs(mtransform.d);
        const double det = a * d - b * c;
        // At a 45-degree turn all four values are equal and det is 0, so the frame size is used as
        // the bounds size unchanged.
        if (std::fabs(det) > 1e-12) {
            size.w = (f.w * d - c * f.h) / det;
            size.h = (a * f.h - b * f.w) / det;
        }
    }
    set_center(f.center());
    // Keeps the bounds origin, so a scroll offset survives a frame change.
    set_bounds({mbounds.x, mbounds.y, size.w, size.h});
}

void zui_view::set_bounds(const zui_rect& b) {
    if (b == mbounds) return;
    will_change_animatable();
    // Only a size change marks the view for layout and calls bounds_size_changed; an origin-only
    // change such as scrolling does not.
    const bool resized = b.w != mbounds.w || b.h != mbounds.h;
    mbounds = b;
    if (resized) {
        mneeds_layout = true;
        bounds_size_changed();
    }
}

void zui_view::set_center(const zui_point& c) {
    if (c == mcenter) return;
    will_change_animatable();
    mcenter = c;
}

void zui_view::set_transform(const zui_transform& t) {
    if (t == mtransform) return;
    will_change_animatable();
    mtransform = t;
}

void zui_view::set_alpha(float a) {
    // Clamped before the comparison, so setting 1.5 when alpha is already 1 counts as no change.
    if (a < 0) a = 0;
    if (a > 1) a = 1;
    if (a == malpha) return;
    will_change_animatable();
    malpha = a;
}

// ---------------------------------------------------------------- tree

void zui_view::add_subview(const zui_view_ref& view) { insert_subview(view, msubviews.size()); }

void zui_view::insert_subview(const zui_view_ref& view, size_t index) {
    // Rejects null, the view itself and any ancestor of this view, since adding any of these would
    // form a cycle.
    if (!view || view.get() == this || is_descendant_of(view.get())) return;
    // keep holds a reference while remove_from_superview drops the old parent's one.
    zui_view_ref keep = view;
    if (view->msuperview) view->remove_from_superview();
    view->msuperview = this;
    // An index past the end appends.
    msubviews.insert(msubviews.begin() + std::min(index, msubviews.size()), keep);
}

void zui_view::bring_subview_to_front(zui_view* view) {
    auto it = std::find_if(msubviews.begin(), msubviews.end(), [view](const zui_view_ref& v) { return v.get() == view; });
    if (it == msubviews.end()) return;
    // keep stops erase from freeing a view held only by this vector.
    zui_view_ref keep = *it;
    msubviews.erase(it);
    msubviews.push_back(keep);
}

void zui_view::remove_from_superview() {
    zui_view* parent = msuperview;
    if (!parent) return;
    zui_screen* s = zui_screen::current();
    if (s && s->first_responder() && s->first_responder()->is_descendant_of(this))
        s->resign_first_responder(s->first_responder());
    // The parent's vector may hold the last reference; without keep, erase would destroy this view
    // in mid-call.
    zui_view_ref keep = weak_from_this().lock();
    msuperview = nullptr;
    auto& list = parent->msubviews;
    list.erase(std::remove_if(list.begin(), list.end(), [this](const zui_view_ref& v) { return v.get() == this; }),
               list.end());
}

void zui_view::remove_all_subviews() {
    while (!msubviews.empty()) msubviews.back()->remove_from_superview();
}

zui_window* zui_view::window() { return msuperview ? msuperview->window() : nullptr; }

bool zui_view::is_descendant_of(const zui_view* other) const {
    for (const zui_view* v = this; v; v = v->msuperview)
        if (v == other) return true;
    return false;
}

zui_view* zui_view::view_with_tag(int tag) {
    // An untagged view has tag 0, so view_with_tag(0) returns the first untagged view in
    // depth-first pre-order, often this view.
    if (mtag == tag) return this;
    for (auto& v : msubviews)
        if (zui_view* found = v->view_with_tag(tag)) return found;
    return nullptr;
}

zui_view* zui_view::find_control(const std::string& id) {
    // An empty id never matches, even though views without a control id have one.
    if (!id.empty() && mcontrol_id == id) return this;
    for (auto& v : msubviews)
        if (zui_view* found = v->find_control(id)) return found;
    return nullptr;
}

// ---------------------------------------------------------------- coordinates

zui_transform zui_view::to_superview_transform() const {
    // p -> center + T (p - bounds centre)
    zui_transform t = mtransform;
    // Example: bounds (0,100,100,100), identity transform and centre (50,50) give a translation of
    // (0,-100), so the local point (0,100) maps to (0,0).
    const zui_point bc{mbounds.x + mbounds.w / 2, mbounds.y + mbounds.h / 2};
    const zui_point shift = mtransform.apply({-bc.x, -bc.y});
    t.tx = shift.x + mcenter.x;
    t.ty = shift.y + mcenter.y;
    return t;
}

zui_transform zui_view::to_window_transform() const {
    zui_transform t;
    // The walk stops at the root without applying the root's own transform, so window coordinates
    // are the root's local coordinates.
    for (const zui_view* v = this; v && v->msuperview; v = v->msuperview) t = v->to_superview_transform().concat(t);
    return t;
}

zui_point zui_view::convert_point(const zui_point& p, const zui_view* to) const {
    const zui_point w = convert_to_window(p);
    return to ? to->convert_from_window(w) : w;
}

zui_rect zui_view::convert_rect(const zui_rect& r, const zui_view* to) const {
    // All four corners are converted and boxed, so a rotated rectangle comes back as its enclosing
    // box.
    const zui_point c[4] = {{r.x, r.y}, {r.max_x(), r.y}, {r.max_x(), r.max_y()}, {r.x, r.max_y()}};
    double minx = 1e300, miny = 1e300, maxx = -1e300, maxy = -1e300;
    for (const zui_point& p : c) {
        const zui_point q = convert_point(p, to);
        minx = std::min(minx, q.x);
        miny = std::min(miny, q.y);
        maxx = std::max(maxx, q.x);
        maxy = std::max(maxy, q.y);
    }
    return {minx, miny, maxx - minx, maxy - miny};
}

// ---------------------------------------------------------------- hit testing

bool zui_view::point_inside(const zui_point& local) const { return mbounds.contains(local); }

zui_view* zui_view::hit_test(const zui_point& local) {
    // An alpha under 0.01 counts as invisible, the same test visible_in_window uses.
    if (mhidden || !minteraction || malpha < 0.01f) return nullptr;
    // Because the parent's bounds are tested first, parts of a subview outside its parent can
    // never be hit.
    if (!point_inside(local)) return nullptr;
    // The last subview is drawn on top, so it is tested first.
    for (auto it = msubviews.rbegin(); it != msubviews.rend(); ++it) {
        zui_view* v = it->get();
        const zui_point p = v->to_superview_transform().inverted().apply(local);
        if (zui_view* hit = v->hit_test(p)) return hit;
    }
    return this;
}

bool zui_view::visible_in_window() const {
    for (const zui_view* v = this; v; v = v->msuperview)
        if (v->mhidden || v->malpha < 0.01f) return false;
    return true;
}

// ---------------------------------------------------------------- layout

void zui_view::layout_if_needed() {
    if (mneeds_layout) {
        // The flag is cleared before layout_subviews, so a set_needs_layout call made during
        // layout stays set for the next pass.
        mneeds_layout = false;
        layout_subviews();
    }
    // Layout may add or remove subviews: walk a copy.
    std::vector<zui_view_ref> children = msubviews;
    for (auto& v : children) v->layout_if_needed();
}

// ---------------------------------------------------------------- responder

void zui_view::touches_began(const zui_touch& t) {
    // Each touch goes to the superview unless this view is a window, where the chain ends.
    if (msuperview && !dynamic_cast<zui_window*>(this)) msuperview->touches_began(t);
}
void zui_view::touches_moved(const zui_touch& t) {
    if (msuperview && !dynamic_cast<zui_window*>(this)) msuperview->touches_moved(t);
}
void zui_view::touches_ended(const zui_touch& t) {
    if (msuperview && !dynamic_cast<zui_window*>(this)) msuperview->touches_ended(t);
}
void zui_view::touches_cancelled(const zui_touch& t) {
    if (msuperview && !dynamic_cast<zui_window*>(this)) msuperview->touches_cancelled(t);
}

bool zui_view::become_first_responder() {
    zui_screen* s = zui_screen::current();
    // Returns false when there is no current screen.
    return s && s->make_first_responder(this);
}

bool zui_view::resign_first_responder() {
    zui_screen* s = zui_screen::current();
    return s && s->resign_first_responder(this);
}

bool zui_view::is_first_responder() const {
    zui_screen* s = zui_screen::current();
    return s && s->first_responder() == this;
}

// ---------------------------------------------------------------- image

namespace {
std::atomic<uint64_t> g_image_serial{0};
}

zui_image::zui_image(int width, int height, std::vector<uint8_t> rgba, double scale)
    : mw(width), mh(height), mrgba(std::move(rgba)), mscale(scale > 0 ? scale : 1), mserial(++g_image_serial) {
    // Pixel data whose size is not width*height*4 (16 bytes for 2x2) gives an empty 0x0 image that
    // still has a serial.
    if (mw < 0 || mh < 0 || mrgba.size() != size_t(mw) * size_t(mh) * 4) {
        mw = mh = 0;
        mrgba.clear();
    }
}

// The build fails if the PNG read cap and the texture cap ever differ.
static_assert(vh_png_read_max_bytes == zor_texture_max_payload, "a PNG read is capped as a texture is");

std::shared_ptr<zui_image> zui_image::from_png_file(const std::string& path, double scale) {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    // A picture holds no more pixels than a texture may.
    if (!vh_png_read(path, w, h, rgba, zor_texture_max_payload) || w <= 0 || h <= 0) return nullptr;
    return std::make_shared<zui_image>(w, h, std::move(rgba), scale);
}

// ---------------------------------------------------------------- label, image view

void zui_label::draw_content(zui_canvas& canvas) const {
    if (mtext.empty()) return;
    // Text is laid out over the full local bounds from 0,0, ignoring the bounds origin.
    canvas.draw_text(mtext, mfont, mcolor, {0, 0, bounds().w, bounds().h}, malign, mlines);
}

zui_image_view::zui_image_view(const zui_image_ref& image) : mimage(image) {
    set_user_interaction_enabled(false);
    // The frame is the image's size in points at the origin; for example, 200x100 pixels at scale
    // 2 give 100x50.
    if (image) set_frame({0, 0, image->size().w, image->size().h});
}

void zui_image_view::draw_content(zui_canvas& canvas) const {
    // The image is stretched to fill the bounds, whatever its own size.
    if (mimage) canvas.draw_image(*mimage, {0, 0, bounds().w, bounds().h});
}
