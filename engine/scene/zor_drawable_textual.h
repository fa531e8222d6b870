// The text node: one text in one text style, drawn from a rendered text
// object taken from the process-wide text cache. A change of the text or of
// a style value only marks the node dirty; the rendered object is fetched
// again the next time the node is drawn, hit-tested or measured. Its bounds
// follow the measured text, or the style's layout box where one is set.
#pragma once

#include <cstdint>

#include "engine/graphics/zor_kept_quads.h"
#include "engine/graphics/zor_textual_object.h"
#include "engine/graphics/zor_textual_style.h"
#include "engine/scene/zor_drawable_node.h"

class zor_drawable_textual : public zor_drawable_node {
public:
    // Empty text; the current font, opaque white, everything else 0.
    zor_drawable_textual();
    zor_drawable_textual(const zorcstringref& text, const zor_textual_style& style);
    zor_drawable_textual(const zorcstringref& text, const zorcstringref& font_name, float font_size, uint32_t color,
                         bool shadow_visible, int shadow_radius, const zor_spot& shadow_offset, uint32_t shadow_color,
                         bool multiline, float linepadding, float indent, const zor_size& layout_size, int align);
    ~zor_drawable_textual() override;

    const char* get_class_name() const override { return "zor_drawable_textual"; }
    int get_type_id() const override { return zor_drawable_type_textual; }
    zorcstring to_string() const override { return zorcstring("zor_drawable_textual{}"); }

    void draw(zor_render_interface* renderer, const zor_matrix4f& view, const zor_matrix4f& parent,
              const zor_rect& view_rect, const zor_premultiply_color4f& color, bool dirty, float alpha) override;
    void on_bounds_changed() override;
    void on_transform_changed() override { mark_frame_dirty(); }
    zor_size get_size() const override;
    zor_rect get_bounds() const override;
    zor_rect get_frame() const override;
    bool get_global_bounds(zor_rect& out) override;
    void collect_hits(const zor_spot& point, const zor_matrix4f& parent_hit, bool dirty,
                      zor_list<zor_drawable_node*>& hits) override;
    // Fetches the rendered object for the current text and style when dirty.
    virtual void update_text();

    void set_text(const zorcstringref& text);
    void set_fontname(const zorcstringref& name);
    void set_fontsize(float size);
    void set_multiline(bool v);
    void set_indent(float v);
    void set_layout_size(const zor_size& s);
    void set_linepadding(float v);
    void set_color(uint32_t argb);
    void set_align(int align);
    void set_shadow_visible(bool v);
    void set_shadow_offset(const zor_spot& o);
    void set_shadow_radius(int r);
    void set_shadow_color(uint32_t argb);

    zorcstring get_text() const { return mtext; }
    zorcstring get_fontname() const { return mstyle.get_font().get_name(); }
    float get_fontsize() const { return mstyle.get_font().get_size(); }
    bool get_multiline() const { return mstyle.get_multiline(); }
    float get_indent() const { return mstyle.get_indent(); }
    zor_size get_layout_size() const { return mstyle.get_layout_size(); }
    float get_linepadding() const { return mstyle.get_linepadding(); }
    uint32_t get_color() const { return mstyle.get_color(); }
    int get_align() const { return mstyle.get_align(); }
    bool get_shadow_visible() const { return mstyle.get_shadow_visible(); }
    zor_spot get_shadow_offset() const { return mstyle.get_shadow_offset(); }
    int get_shadow_radius() const { return mstyle.get_shadow_radius(); }
    uint32_t get_shadow_color() const { return mstyle.get_shadow_color(); }
    const zor_textual_style& get_style() const { return mstyle; }

    zor_size get_text_size();
    zor_spot get_text_spot();
    int get_line_count();
    bool is_text_dirty() const { return mtext_dirty != 0; }
    zor_textual_object* get_textual_object() const { return mptextual.get(); }

private:
    // Reports the rendered object and the kept quads as the node's held
    // storage when either changed.
    void report_held();

    zorcstring mtext;
    uint8_t mtext_dirty = 1;
    zor_textual_style mstyle;
    zor_ref<zor_textual_object> mptextual;
    // The glyph quads of the last frame that drew the node, copied into the
    // next frame's stream while nothing they depend on changed.
    zor_kept_quads mkept;
    // The kept quads last reported (compared only, never read).
    const void* mreported_made = nullptr;
};
