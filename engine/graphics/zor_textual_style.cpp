/*
 * Implements the text style value. Every setter stores its field and then recomputes a 32-bit hash
 * over all fields, so get_hash always matches the current values and a cache key never needs a
 * fresh hash. The hash takes in the font's name, its size times ten, and each other field as
 * little-endian bytes, with floats truncated to unsigned integers. Equality still compares the
 * exact fields, so styles that share a hash after truncation stay distinct.
 */
#include "engine/graphics/zor_textual_style.h"

#include <cmath>

#include "engine/core/zor_hash.h"

namespace {

// Truncation toward zero; negative (and NaN) values give 0, values beyond
// the range the largest unsigned 32-bit value.
uint32_t to_u32(float f) {
    // Written as !(f > 0) so that NaN, which fails every comparison, also lands here. Example:
    // 12.7 gives 12 and -3.5 gives 0, so shadow offsets of -2 and -3 hash alike.
    if (!(f > 0)) return 0;
    // Checked before the cast, because converting a float beyond the uint32 range is undefined
    // behaviour in C++.
    if (f >= 4294967295.0f) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(f);
}

void put_u32(uint32_t& h, uint32_t v) {
    // The bytes go in lowest first, so the hash does not depend on the host's byte order.
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    zor_hash31_append(h, b, 4);
}

void put_u8(uint32_t& h, uint8_t v) { zor_hash31_append(h, &v, 1); }

}  // namespace

zor_textual_style::zor_textual_style() : mfont(zor_font::get_current_font()) { rehash(); }

zor_textual_style::zor_textual_style(const zor_font& font, uint32_t color, bool shadow_visible, int shadow_radius,
                                     const zor_spot& shadow_offset, uint32_t shadow_color, bool multiline,
                                     float linepadding, float indent, const zor_size& layout_size, int align) {
    set(font, color, shadow_visible, shadow_radius, shadow_offset, shadow_color, multiline, linepadding, indent,
        layout_size, align);
}

// The stored hash is copied rather than recomputed, since it depends only on the fields copied
// with it.
zor_textual_style::zor_textual_style(const zor_textual_style& o)
    : zor_object_ref(o), mfont(o.mfont), mcolor(o.mcolor), mshadow_visible(o.mshadow_visible),
      mshadow_radius(o.mshadow_radius), mshadow_offset(o.mshadow_offset), mshadow_color(o.mshadow_color),
      mmultiline(o.mmultiline), mlayout_size(o.mlayout_size), malign(o.malign), mlinepadding(o.mlinepadding),
      mindent(o.mindent), mhash(o.mhash) {}

zor_textual_style& zor_textual_style::operator=(const zor_textual_style& o) {
    if (this == &o) return *this;
    mfont = o.mfont;
    mcolor = o.mcolor;
    mshadow_visible = o.mshadow_visible;
    mshadow_radius = o.mshadow_radius;
    mshadow_offset = o.mshadow_offset;
    mshadow_color = o.mshadow_color;
    mmultiline = o.mmultiline;
    mlayout_size = o.mlayout_size;
    malign = o.malign;
    mlinepadding = o.mlinepadding;
    mindent = o.mindent;
    mhash = o.mhash;
    return *this;
}

void zor_textual_style::set(const zor_font& font, uint32_t color, bool shadow_visible, int shadow_radius,
                            const zor_spot& shadow_offset, uint32_t shadow_color, bool multiline, float linepadding,
                            float indent, const zor_size& layout_size, int align) {
    mfont = font;
    mcolor = color;
    mshadow_visible = shadow_visible ? 1 : 0;
    mshadow_radius = shadow_radius;
    mshadow_offset = shadow_offset;
    mshadow_color = shadow_color;
    mmultiline = multiline ? 1 : 0;
    mlinepadding = linepadding;
    mindent = indent;
    mlayout_size = layout_size;
    malign = align;
    rehash();
}

void zor_textual_style::rehash() {
    uint32_t h = 0;
    const zorcstring name = mfont.get_name();
    zor_hash31_append(h, name.get_data(), name.get_length());
    // The size is scaled by ten before truncation, so 12.5 hashes as 125 and 12.54 does too; the
    // hash alone cannot tell such fonts apart, and equals must.
    put_u32(h, to_u32(mfont.get_size() * 10.0f));
    put_u32(h, mcolor);
    put_u8(h, mshadow_visible);
    // Negative radii and alignments keep their two's-complement bits here, while negative floats
    // collapse to 0.
    put_u32(h, static_cast<uint32_t>(mshadow_radius));
    put_u32(h, to_u32(mshadow_offset.x));
    put_u32(h, to_u32(mshadow_offset.y));
    put_u32(h, mshadow_color);
    put_u8(h, mmultiline);
    put_u32(h, to_u32(mlayout_size.w));
    put_u32(h, to_u32(mlayout_size.h));
    put_u32(h, static_cast<uint32_t>(malign));
    put_u32(h, to_u32(mlinepadding));
    put_u32(h, to_u32(mindent));
    mhash = h;
}

bool zor_textual_style::equals(const zor_textual_style& o) const {
    // The layout size goes through zor_float_same, while line padding and indent use exact float
    // equality.
    return mfont == o.mfont && mcolor == o.mcolor && mshadow_visible == o.mshadow_visible &&
           mshadow_radius == o.mshadow_radius && mshadow_color == o.mshadow_color && mmultiline == o.mmultiline &&
           malign == o.malign && mshadow_offset.equals(o.mshadow_offset) &&
           zor_float_same(mlayout_size.w, o.mlayout_size.w) && zor_float_same(mlayout_size.h, o.mlayout_size.h) &&
           zor_float_same(mlayout_size.d, o.mlayout_size.d) && mlinepadding == o.mlinepadding &&
           mindent == o.mindent && mhash == o.mhash;
}

void zor_textual_style::set_fontname(const zorcstringref& name) {
    // Returns before rehashing when nothing changes. A font lookup that gives an invalid font
    // leaves the old font in place; the rehash still runs and gives the same hash.
    if (mfont.name_equals(name)) return;
    zor_font f = zor_font::get_font(name, mfont.get_size());
    if (f.is_valid()) mfont = f;
    rehash();
}

void zor_textual_style::set_fontsize(float size) {
    if (mfont.size_equals(size)) return;
    zor_font f = zor_font::get_font(mfont.get_name(), size);
    if (f.is_valid()) mfont = f;
    rehash();
}

void zor_textual_style::set_font(const zorcstringref& name, float size) {
    zor_font::lookup(name, mfont, size);
    rehash();
}

void zor_textual_style::set_font(const zor_font& font) {
    mfont = font;
    rehash();
}

// Every setter ends with rehash, so a new field has to be added to rehash, equals, the copy
// constructor and operator= alike.
void zor_textual_style::set_color(uint32_t argb) {
    mcolor = argb;
    rehash();
}
void zor_textual_style::set_shadow_visible(bool v) {
    mshadow_visible = v ? 1 : 0;
    rehash();
}
void zor_textual_style::set_shadow_radius(int r) {
    mshadow_radius = r;
    rehash();
}
void zor_textual_style::set_shadow_offset(const zor_spot& o) {
    mshadow_offset = o;
    rehash();
}
void zor_textual_style::set_shadow_color(uint32_t argb) {
    mshadow_color = argb;
    rehash();
}
void zor_textual_style::set_multiline(bool v) {
    mmultiline = v ? 1 : 0;
    rehash();
}
void zor_textual_style::set_layout_size(const zor_size& s) {
    mlayout_size = s;
    rehash();
}
void zor_textual_style::set_align(int align) {
    malign = align;
    rehash();
}
void zor_textual_style::set_linepadding(float p) {
    mlinepadding = p;
    rehash();
}
void zor_textual_style::set_indent(float i) {
    mindent = i;
    rehash();
}
