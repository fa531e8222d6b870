// The image node: one source rectangle of a GPU texture drawn as a quad of
// the rectangle's size, tinted by the node's mix colour.
#pragma once

#include <cstdint>

#include "engine/graphics/zor_render_types.h"
#include "engine/graphics/zor_texture2d.h"
#include "engine/scene/zor_drawable_node.h"

class zor_drawable_texture : public zor_drawable_node {
public:
    zor_drawable_texture();
    // `unused` is accepted for callers that pass it and ignored.
    zor_drawable_texture(zor_texture2d* texture, const zor_rect& source, int unused, uint32_t mix_color,
                         const zor_spot& scale, float alpha);
    ~zor_drawable_texture() override;

    const char* get_class_name() const override { return "zor_drawable_texture"; }
    int get_type_id() const override { return zor_drawable_type_texture; }
    zorcstring to_string() const override { return zorcstring("zor_drawable_texture{}"); }

    void draw(zor_render_interface* renderer, const zor_matrix4f& view, const zor_matrix4f& parent,
              const zor_rect& view_rect, const zor_premultiply_color4f& color, bool dirty, float alpha) override;
    void on_bounds_changed() override;
    void on_transform_changed() override { mark_frame_dirty(); }
    void collect_hits(const zor_spot& point, const zor_matrix4f& parent_hit, bool dirty,
                      zor_list<zor_drawable_node*>& hits) override;

    // Rebuilds the quad from the source rect and the texture's sizes.
    virtual void update_quad();

    // Stores x, y, width and height when the rect differs from the stored one.
    void set_srcrect(const zor_rect& rect);
    zor_rect get_srcrect() const { return msrcrect; }
    zor_texture2d* get_texture() const { return mptexture.get(); }
    bool is_quad_valid() const { return mquad_valid != 0; }
    const zor_vertex* get_quad() const { return mquad_storage; }

private:
    uint8_t mquad_valid = 0;
    zor_rect msrcrect;
    zor_ref<zor_texture2d> mptexture;
    zor_vertex mquad_storage[4] = {};
    zor_vertices mquad;
    zor_vindices mindices;
};
