// The node that holds other drawables: an index-ordered child array (the
// order scripts see and hit collection walks) and a draw-order list threaded
// through the drawables' own links, which also holds the particle containers
// that removed emitters left behind. A container may clip its children to a
// rect: mode 0 with the clip-aware shaders, mode 1 by rendering them into the
// global canvas and drawing that as one texture; other modes draw no children
// while the clip is on.
#pragma once

#include <cstdint>

#include "engine/core/zor_ref.h"
#include "engine/core/zor_ticker.h"

// The deepest nesting of containers a tree may have; adding a child that
// would go deeper is refused like any other refused child.
#define ZOR_DRAWABLE_MAX_DEPTH 1024
#include "engine/scene/zor_drawable_node.h"

class zor_drawable_container : public zor_drawable_node, public zor_tick_object {
public:
    zor_drawable_container();
    ~zor_drawable_container() override;

    const char* get_class_name() const override { return "zor_drawable_container"; }
    int get_type_id() const override { return zor_drawable_type_container; }
    // Identity while the clip is on in any mode but 2 (children keep
    // matrices relative to the container); otherwise the world matrix.
    const zor_matrix4f& get_children_matrix() override;
    void draw(zor_render_interface* renderer, const zor_matrix4f& view, const zor_matrix4f& parent,
              const zor_rect& view_rect, const zor_premultiply_color4f& color, bool dirty, float alpha) override;
    int update_world_matrix() override;
    int update_hit_matrix() override;
    // Marks the bounds out of date and tells the parent once; the union of
    // the children's frames is computed when something reads it.
    void on_bounds_changed() override;
    zor_size get_size() const override;
    zor_rect get_bounds() const override;
    zor_rect get_frame() const override;
    bool get_global_bounds(zor_rect& out) override;
    void join_ticker() override;
    void leave_ticker() override;
    void on_enter_stage() override;
    void on_exit_stage() override;
    void collect_hits(const zor_spot& point, const zor_matrix4f& parent_hit, bool dirty,
                      zor_list<zor_drawable_node*>& hits) override;

    virtual void update_clip_matrix();
    virtual void append_child(zor_drawable_node* node);
    virtual void insert_child(zor_drawable_node* node, int index);
    virtual bool remove_child(zor_drawable_node* node);
    virtual void remove_child_at(int index);
    virtual bool moveto_child(zor_drawable_node* node, int index);
    virtual bool swap_children_at(int a, int b);
    virtual bool swap_child(zor_drawable_node* a, zor_drawable_node* b);
    // Answered from the node's parent link, without a walk.
    virtual bool contain_child(zor_drawable_node* node) const;
    virtual int indexof_child(zor_drawable_node* node) const;
    virtual void clear_children();
    virtual int get_children_count() const { return mcount; }
    virtual bool is_scissor_enabled() const { return mclip_enabled != 0; }
    // A width or height below 0 switches the clip off.
    virtual void set_scissor_rect(const zor_rect& rect);
    virtual zor_rect get_scissor_rect() const { return mclip_rect; }
    virtual zor_drawable_node* get_child(int index) const;
    // Replaces the child at index. Refused (false, nothing changes) for null,
    // the container or one of its ancestors, an index out of range, the child
    // already at the index and a node that is a child at another index.
    virtual bool set_child(int index, zor_drawable_node* node);
    // Advances adopted orphans and deletes those that finished.
    virtual void tick_orphans(float seconds);
    void tick(float seconds) override { tick_orphans(seconds); }

    // The filter group (retained), or null.
    void set_filters(zor_object_ref* filters);
    zor_object_ref* get_filters() const { return mfilters.get(); }
    void set_scissor_mode(int mode);
    int get_scissor_mode() const { return mclip_mode; }

    // The draw-order list (children and adopted orphans).
    zor_drawable_draw* get_draw_head() const { return mdraw_first; }
    int get_draw_count() const { return mdraw_count; }
    const zor_matrix4f& get_cache_matrix() const { return mcache_matrix; }

protected:
    bool refuses(zor_drawable_node* node) const;
    void draw_members(zor_render_interface* renderer, const zor_matrix4f& view, const zor_matrix4f& parent,
                      const zor_rect& view_rect, const zor_premultiply_color4f& color, bool dirty, float alpha);
    void mark_members_world_dirty();
    void mark_members_hit_dirty();
    // Draw-list operations; before == null means the tail.
    void draw_insert(zor_drawable_draw* d, zor_drawable_draw* before);
    void draw_unlink(zor_drawable_draw* d);
    // Moves the particle containers and other orphans left in d's subtree into
    // this container's draw list in front of before.
    void adopt_orphans(zor_drawable_draw* d, zor_drawable_draw* before);
    // Room for one more child after the last (compacting or doubling the
    // block); false when memory runs out.
    bool room_at_back();
    // The union of the children's frames in array order (all zero without
    // children); normalise first turns negative sizes around.
    zor_rect children_union(bool normalise) const;
    // Computes bounds and frame when a change marked them out of date.
    void refresh_bounds() const;
    void remove_at(int index);

    // The children live in mbuffer[mfront .. mfront + mcount); mchildren
    // points at the first of them, so that removing or inserting near either
    // end moves only the shorter side. Every slot outside the children is
    // empty, so children move by swapping slots.
    zor_ref<zor_drawable_node>* mchildren;
    int32_t mcount;
    int32_t mcapacity;
    zor_ref<zor_drawable_node>* mbuffer;
    int32_t mfront;
    // Bounds and frame wait to be computed; the scene keeps only a frame, the
    // normalised union of its children's.
    uint8_t mbounds_dirty;
    uint8_t mnormalised_frame;
    zor_drawable_draw* mdraw_first;
    zor_drawable_draw* mdraw_last;
    int32_t mdraw_count;
    zor_rect mclip_rect;
    int32_t mclip_mode;
    uint8_t mclip_enabled;
    zor_matrix4f mcache_matrix;
    zor_ref<zor_object_ref> mfilters;
};
