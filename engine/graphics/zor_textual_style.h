// How a text is rendered: font, colour, shadow, wrapping box, alignment and
// line spacing. A value type that text nodes, the text box and the script
// style class each copy; with its 32-bit hash it is the first half of the key
// under which rendered text objects are cached.
#pragma once

#include <cstdint>

#include "engine/core/zor_math.h"
#include "engine/core/zor_object.h"
#include "engine/graphics/zor_font.h"

enum {
    zor_align_none = 0,
    zor_align_left = 1,
    zor_align_right = 2,
    zor_align_center = 3,
    zor_align_top = 4,
    zor_align_bottom = 8,
    zor_align_middle = 12,
};

class zor_textual_style : public zor_object_ref {
public:
    // The current font, opaque white, everything else 0.
    zor_textual_style();
    zor_textual_style(const zor_font& font, uint32_t color, bool shadow_visible, int shadow_radius,
                      const zor_spot& shadow_offset, uint32_t shadow_color, bool multiline, float linepadding,
                      float indent, const zor_size& layout_size, int align);
    zor_textual_style(const zor_textual_style& o);
    zor_textual_style& operator=(const zor_textual_style& o);
    const char* get_class_name() const override { return "zor_textual_style"; }

    void set(const zor_font& font, uint32_t color, bool shadow_visible, int shadow_radius,
             const zor_spot& shadow_offset, uint32_t shadow_color, bool multiline, float linepadding, float indent,
             const zor_size& layout_size, int align);

    bool equals(const zor_textual_style& o) const;
    bool operator==(const zor_textual_style& o) const { return equals(o); }
    uint32_t get_hash() const { return mhash; }

    bool fontname_equals(const zorcstringref& name) const { return mfont.name_equals(name); }
    bool fontsize_equals(float size) const { return mfont.size_equals(size); }
    void set_fontname(const zorcstringref& name);
    void set_fontsize(float size);
    void set_font(const zorcstringref& name, float size);
    void set_font(const zor_font& font);
    const zor_font& get_font() const { return mfont; }

    void set_color(uint32_t argb);
    void set_shadow_visible(bool v);
    void set_shadow_radius(int r);
    void set_shadow_offset(const zor_spot& o);
    void set_shadow_color(uint32_t argb);
    void set_multiline(bool v);
    void set_layout_size(const zor_size& s);
    void set_align(int align);
    void set_linepadding(float p);
    void set_indent(float i);

    uint32_t get_color() const { return mcolor; }
    bool get_shadow_visible() const { return mshadow_visible != 0; }
    int get_shadow_radius() const { return mshadow_radius; }
    zor_spot get_shadow_offset() const { return mshadow_offset; }
    uint32_t get_shadow_color() const { return mshadow_color; }
    bool get_multiline() const { return mmultiline != 0; }
    zor_size get_layout_size() const { return mlayout_size; }
    int get_align() const { return malign; }
    float get_linepadding() const { return mlinepadding; }
    float get_indent() const { return mindent; }
    // Shadow on and a radius of at least 1.
    bool has_shadow() const { return mshadow_visible && mshadow_radius >= 1; }

private:
    void rehash();

    zor_font mfont;
    uint32_t mcolor = 0xFFFFFFFFu;
    uint8_t mshadow_visible = 0;
    int32_t mshadow_radius = 0;
    zor_spot mshadow_offset{0, 0, 0};
    uint32_t mshadow_color = 0;
    uint8_t mmultiline = 0;
    zor_size mlayout_size{0, 0, 0};
    int32_t malign = 0;
    float mlinepadding = 0;
    float mindent = 0;
    uint32_t mhash = 0;
};
