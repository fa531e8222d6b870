/*
 * Draws a text node through a rendered text object that is rebuilt lazily. The setters only store
 * a style or text change and raise mtext_dirty. update_text does the rebuild on demand, and every
 * measuring query, the hit test and draw call it first. Each rebuild asks
 * zor_textual_object::find_or_create for the object, re-reports the bytes held and recomputes the
 * bounds. Those bounds take the measured size, except where the style's layout size sets a
 * dimension.
 */
#include "engine/scene/zor_drawable_textual.h"

#include "engine/core/zor_list.h"
#include "engine/core/zor_render_interface.h"

namespace {
// Current font, opaque white, no shadow, single line, zero padding, indent and align, and a zero
// layout size, so the bounds follow the measured text.
zor_textual_style default_style() {
    return zor_textual_style(zor_font::get_current_font(), 0xFFFFFFFFu, false, 0, zor_spot{0, 0, 0}, 0, false, 0, 0,
                             zor_size{0, 0, 0}, 0);
}
}  // namespace

zor_drawable_textual::zor_drawable_textual() : mstyle(default_style()) {}

zor_drawable_textual::zor_drawable_textual(const zorcstringref& text, const zor_textual_style& style)
    : mtext(text), mstyle(style) {}

zor_drawable_textual::zor_drawable_textual(const zorcstringref& text, const zorcstringref& font_name, float font_size,
                                           uint32_t color, bool shadow_visible, int shadow_radius,
                                           const zor_spot& shadow_offset, uint32_t shadow_color, bool multiline,
                                           float linepadding, float indent, const zor_size& layout_size, int align)
    : mtext(text),
      mstyle(zor_font::get_font(font_name, font_size), color, shadow_visible, shadow_radius, shadow_offset,
             shadow_color, multiline, linepadding, indent, layout_size, align) {}

// The rendered object is released first, then the node reports that it holds nothing.
zor_drawable_textual::~zor_drawable_textual() {
    mptextual.reset();
    set_held_bytes(0);
}

// Runs only after a change. The flag is cleared before reporting, and report_held runs before
// on_bounds_changed; both read the new object in mptextual.
void zor_drawable_textual::update_text() {
    if (!mtext_dirty) return;
    mptextual.reset(zor_textual_object::find_or_create(mstyle, mtext));
    mtext_dirty = 0;
    report_held();
    on_bounds_changed();
}

// The rendered object may be shared with equal texts: each node counts it
// whole, an overestimate that stays within what the nodes hold together.
void zor_drawable_textual::report_held() {
    // The made object's pointer is remembered so that draw can tell when it has been replaced and
    // re-report.
    const auto& made = mkept.get_made();
    mreported_made = made.get();
    set_held_bytes((mptextual ? mptextual->get_held_bytes() : 0) + (made ? made->held_bytes() : 0));
}

// The bounds sit at the origin. Each layout dimension above zor_change_tolerance replaces the
// measured one: measured 120x20 with layout 200x0 gives 200x20. The base notification fires only
// when store_frame accepts a changed frame.
void zor_drawable_textual::on_bounds_changed() {
    const zor_size measured = mptextual ? mptextual->get_size() : zor_size{0, 0, 0};
    zor_rect bounds{0, 0, 0, measured.w, measured.h, measured.d};
    const zor_size layout = mstyle.get_layout_size();
    if (layout.w > zor_change_tolerance) bounds.width = layout.w;
    if (layout.h > zor_change_tolerance) bounds.height = layout.h;
    mbounds = bounds;
    if (store_frame(frame_of_bounds())) zor_drawable_node::on_bounds_changed();
}

zor_size zor_drawable_textual::get_size() const {
    // Casts away const so that pending text or style changes are applied before the size is read.
    const_cast<zor_drawable_textual*>(this)->update_text();
    return zor_drawable_node::get_size();
}

zor_rect zor_drawable_textual::get_bounds() const {
    // As in get_size: the lazy refresh runs first.
    const_cast<zor_drawable_textual*>(this)->update_text();
    return zor_drawable_node::get_bounds();
}

zor_rect zor_drawable_textual::get_frame() const {
    // As in get_size: the lazy refresh runs first.
    const_cast<zor_drawable_textual*>(this)->update_text();
    return zor_drawable_node::get_frame();
}

bool zor_drawable_textual::get_global_bounds(zor_rect& out) {
    update_text();
    return zor_drawable_node::get_global_bounds(out);
}

zor_size zor_drawable_textual::get_text_size() {
    update_text();
    return mptextual ? mptextual->get_size() : zor_size{0, 0, 0};
}

zor_spot zor_drawable_textual::get_text_spot() {
    update_text();
    return mptextual ? mptextual->get_spot() : zor_spot{0, 0, 0};
}

int zor_drawable_textual::get_line_count() {
    update_text();
    return mptextual ? mptextual->get_line_count() : 0;
}

void zor_drawable_textual::draw(zor_render_interface* renderer, const zor_matrix4f& view, const zor_matrix4f& parent,
                                const zor_rect& view_rect, const zor_premultiply_color4f& color, bool dirty,
                                float alpha) {
    // A node without a rendered object is refreshed here once its text or
    // style changed; otherwise it would stay invisible until measured. The
    // refresh comes first: it gives the bounds the culling reads.
    if (mvisible && !is_invisible_alpha(malpha * alpha)) update_text();
    // No object to draw, because the text is hidden or nothing was made. The dirty flag is kept in
    // mworld_dirty so it is not lost before the next real draw.
    if (!mptextual) {
        if (dirty) mworld_dirty = 1;
        return;
    }
    float effective = 0;
    // begin_draw culls against mbounds and yields the effective alpha. A false result skips the
    // text and the border.
    if (!begin_draw(parent, view_rect, dirty, alpha, &mbounds, effective)) return;
    mptextual->draw(renderer, view, mworld, blend_for_mode(mblend_mode), compose_color(color, mmix_color), effective,
                    &mkept);
    // The draw may make a new object into mkept; the held bytes are reported again only when its
    // pointer differs from the last report.
    if (mkept.get_made().get() != mreported_made) report_held();
    draw_border(renderer, view);
}

void zor_drawable_textual::collect_hits(const zor_spot& point, const zor_matrix4f& parent_hit, bool dirty,
                                        zor_list<zor_drawable_node*>& hits) {
    // Refreshes first, so the hit test uses current bounds rather than those of the old text.
    update_text();
    collect_leaf_hit(point, parent_hit, dirty, mbounds, hits);
}

// ---- setters: store and mark dirty only on a real change -------------------------------------

void zor_drawable_textual::set_text(const zorcstringref& text) {
    // Equal length and equal bytes mean no change. With length 0, no bytes are compared at all.
    if (mtext.get_length() == text.get_length() &&
        (text.get_length() == 0 || zor_mem_compare(mtext.get_data(), text.get_data(), uint32_t(text.get_length())) == 0))
        return;
    mtext = zorcstring(text);
    mtext_dirty = 1;
}

void zor_drawable_textual::set_fontname(const zorcstringref& name) {
    if (mstyle.fontname_equals(name)) return;
    mstyle.set_fontname(name);
    mtext_dirty = 1;
}

void zor_drawable_textual::set_fontsize(float size) {
    if (mstyle.fontsize_equals(size)) return;
    mstyle.set_fontsize(size);
    mtext_dirty = 1;
}

void zor_drawable_textual::set_multiline(bool v) {
    if (mstyle.get_multiline() == v) return;
    mstyle.set_multiline(v);
    mtext_dirty = 1;
}

void zor_drawable_textual::set_indent(float v) {
    if (mstyle.get_indent() == v) return;
    mstyle.set_indent(v);
    mtext_dirty = 1;
}

void zor_drawable_textual::set_layout_size(const zor_size& s) {
    if (mstyle.get_layout_size().equals(s)) return;
    mstyle.set_layout_size(s);
    mtext_dirty = 1;
}

void zor_drawable_textual::set_linepadding(float v) {
    // The padding is compared with zor_float_same, while the indent above uses plain equality.
    if (zor_float_same(mstyle.get_linepadding(), v)) return;
    mstyle.set_linepadding(v);
    mtext_dirty = 1;
}

void zor_drawable_textual::set_color(uint32_t argb) {
    if (mstyle.get_color() == argb) return;
    mstyle.set_color(argb);
    mtext_dirty = 1;
}

void zor_drawable_textual::set_align(int align) {
    if (mstyle.get_align() == align) return;
    mstyle.set_align(align);
    mtext_dirty = 1;
}

void zor_drawable_textual::set_shadow_visible(bool v) {
    if (mstyle.get_shadow_visible() == v) return;
    mstyle.set_shadow_visible(v);
    mtext_dirty = 1;
}

void zor_drawable_textual::set_shadow_offset(const zor_spot& o) {
    if (mstyle.get_shadow_offset().equals(o)) return;
    mstyle.set_shadow_offset(o);
    mtext_dirty = 1;
}

void zor_drawable_textual::set_shadow_radius(int r) {
    if (mstyle.get_shadow_radius() == r) return;
    mstyle.set_shadow_radius(r);
    mtext_dirty = 1;
}

void zor_drawable_textual::set_shadow_color(uint32_t argb) {
    if (mstyle.get_shadow_color() == argb) return;
    mstyle.set_shadow_color(argb);
    mtext_dirty = 1;
}
