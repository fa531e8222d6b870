// Geometry leaves of the scene: an upright rectangle (filled quad plus an
// outline) and a line segment, each in flat colours.
#pragma once

#include <array>
#include <cstdint>

#include "engine/graphics/zor_render_types.h"
#include "engine/scene/zor_drawable_node.h"

class zor_drawable_rectangle : public zor_drawable_node {
public:
    zor_drawable_rectangle();
    zor_drawable_rectangle(const zor_spot& position, const zor_rect& rect, uint32_t border_color, uint32_t fill_color);

    const char* get_class_name() const override { return "zor_drawable_rectangle"; }
    int get_type_id() const override { return zor_drawable_type_rectangle; }
    void draw(zor_render_interface* renderer, const zor_matrix4f& view, const zor_matrix4f& parent,
              const zor_rect& view_rect, const zor_premultiply_color4f& color, bool dirty, float alpha) override;
    void on_bounds_changed() override;
    zor_rect frame_of_bounds() const override;
    void on_transform_changed() override { mark_frame_dirty(); }
    void collect_hits(const zor_spot& point, const zor_matrix4f& parent_hit, bool dirty,
                      zor_list<zor_drawable_node*>& hits) override;
    uint32_t get_border_color() const override { return mrect_border; }
    void set_border_color(uint32_t argb) override { mrect_border = argb; }

    // Stores x, y, width and height when the rect differs from the stored one.
    void set_rect(const zor_rect& rect);
    zor_rect get_rect() const { return mrect; }
    uint32_t get_fill_color() const { return mfill; }
    void set_fill_color(uint32_t argb) { mfill = argb; }
    // The corners of the rect, in drawing order (made when drawn, not kept).
    std::array<zor_vertex, 4> get_quad() const;

private:
    zor_rect mrect;
    uint32_t mrect_border = 0;
    uint32_t mfill = 0;
};

class zor_drawable_line : public zor_drawable_node {
public:
    zor_drawable_line();
    zor_drawable_line(const zor_spot& position, const zor_spot& point1, const zor_spot& point2, uint32_t color,
                      float width);

    const char* get_class_name() const override { return "zor_drawable_line"; }
    int get_type_id() const override { return zor_drawable_type_line; }
    void draw(zor_render_interface* renderer, const zor_matrix4f& view, const zor_matrix4f& parent,
              const zor_rect& view_rect, const zor_premultiply_color4f& color, bool dirty, float alpha) override;
    void on_bounds_changed() override;
    zor_rect frame_of_bounds() const override;
    void on_transform_changed() override { mark_frame_dirty(); }
    // A line is never hit.
    void collect_hits(const zor_spot& point, const zor_matrix4f& parent_hit, bool dirty,
                      zor_list<zor_drawable_node*>& hits) override;

    void set_point1(const zor_spot& p);
    void set_point2(const zor_spot& p);
    zor_spot get_point1() const { return mp1; }
    zor_spot get_point2() const { return mp2; }
    uint32_t get_color() const { return mcolor; }
    void set_color(uint32_t argb) { mcolor = argb; }
    float get_width() const { return mwidth; }
    const zor_vertex* get_segment() const { return msegment_storage; }

private:
    void write_segment();
    zor_spot mp1, mp2;
    uint32_t mcolor = 0;
    float mwidth = 1.0f;
    zor_vertex msegment_storage[2] = {};
    zor_vertices msegment;
    zor_vindices mindices;
    // Drawn instead of the segment when the width is more than 1.
    zor_vertex mband_storage[4] = {};
    zor_vertices mband;
    zor_vindices mband_indices;
};

// A flat shape colour under the colour transform c and the effective alpha.
zor_color4f zor_drawable_shape_color(const zor_premultiply_color4f& c, uint32_t argb, float alpha);
