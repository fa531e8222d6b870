// The base of every scene node: a name, the parent link, the on-stage state,
// bounds (node space) and frame (parent space), the debug border, point
// conversion between node and scene space, the hit test, and the bag of named
// values scripts attach to nodes. Also the geometry shared by the concrete
// nodes: the frame computation and the two culling tests.
#pragma once

#include <memory>

#include <cstdint>

#include "engine/core/zor_hash.h"
#include "engine/core/zor_table.h"
#include "engine/scene/zor_drawable_event.h"

template <typename T>
class zor_list;

// One named value of a node: none, boolean, number, object (not owned) or
// string (an owned NUL-terminated copy).
class zor_drawable_property {
public:
    enum { kind_none = 0, kind_boolean = 1, kind_number = 2, kind_object = 3, kind_string = 4 };

    zor_drawable_property() : mkind(kind_none) { mvalue.number = 0; }
    // Only the low byte of the int is kept.
    explicit zor_drawable_property(int boolean);
    explicit zor_drawable_property(double number);
    explicit zor_drawable_property(const zorcstringref& text);
    explicit zor_drawable_property(void* object);
    zor_drawable_property(const zor_drawable_property& o);
    zor_drawable_property& operator=(const zor_drawable_property& o);
    ~zor_drawable_property();

    int get_kind() const { return mkind; }
    bool get_boolean() const { return mkind == kind_boolean && mvalue.boolean != 0; }
    uint8_t get_boolean_byte() const { return mkind == kind_boolean ? mvalue.boolean : 0; }
    double get_number() const { return mkind == kind_number ? mvalue.number : 0.0; }
    void* get_object() const { return mkind == kind_object ? mvalue.object : nullptr; }
    // Null unless a string.
    const char* get_string() const { return mkind == kind_string ? mvalue.text : nullptr; }

private:
    void copy_from(const zor_drawable_property& o);
    void free_value();

    int32_t mkind;
    union {
        uint8_t boolean;
        double number;
        void* object;
        char* text;
    } mvalue;
};

// Name -> property, 256 buckets, with the engine table's order rules.
class zor_drawable_propertys {
public:
    typedef zor_table<zorcstring, zor_drawable_property> table;

    class iterator {
    public:
        explicit iterator(table::node* n) : mnode(n) {}
        bool is_valid() const { return mnode != nullptr; }
        void next() {
            if (mnode) mnode = mnode->next;
        }
        const zorcstring& key() const { return mnode->key; }
        zor_drawable_property& value() const { return mnode->value; }

    private:
        table::node* mnode;
    };

    zor_drawable_propertys() : mtable(256) {}
    virtual ~zor_drawable_propertys() {}

    iterator get_iterator() const { return iterator(mtable.get_header()); }
    int get_count() const { return mtable.get_count(); }
    zor_drawable_property* find(const zorcstringref& name) const;
    // False when memory ran out.
    bool set(const zorcstringref& name, const zor_drawable_property& value);
    void remove(const zorcstringref& name);
    void clear() { mtable.clear(); }

private:
    table mtable;
};

class zor_drawable_node : public zor_drawable_event_dispatcher {
public:
    zor_drawable_node();
    ~zor_drawable_node() override;

    void set_position(const zor_spot& position) override;
    void set_rotation(float degrees) override;
    void set_scale(const zor_spot& scale) override;
    const zor_matrix4f& get_world_matrix() override;
    const zor_matrix4f& get_children_matrix() override;
    const zor_matrix4f& get_hit_matrix() override;
    // The debug border only.
    void draw(zor_render_interface* renderer, const zor_matrix4f& view, const zor_matrix4f& parent,
              const zor_rect& view_rect, const zor_premultiply_color4f& color, bool dirty, float alpha) override;

    virtual zorcstring get_name() const { return mname ? *mname : zorcstring(); }
    virtual void set_name(const zorcstringref& name);
    // Brings the world matrix up to date through the parents: -1 without a
    // parent, 1 when recomputed, else the parent's result.
    virtual int update_world_matrix();
    virtual int update_hit_matrix();
    // Recomputes bounds and frame (in subclasses) and tells the parent.
    virtual void on_bounds_changed();
    // A move, turn or scale: on_bounds_changed, unless the class computes
    // its frame when read (frame_of_bounds and mark_frame_dirty).
    virtual void on_transform_changed() { on_bounds_changed(); }
    virtual void join_ticker() {}
    virtual void leave_ticker() {}
    virtual void on_enter_stage();
    virtual void on_exit_stage();
    virtual zor_size get_size() const;
    virtual zor_rect get_bounds() const { return mbounds; }
    virtual zor_rect get_frame() const;
    // The x/y bounding box of the bounds taken through the world matrix as it
    // stands.
    virtual bool get_global_bounds(zor_rect& out);
    virtual bool get_global_origin(zor_spot& out);
    virtual bool local_to_global(const zor_spot& in, zor_spot& out);
    virtual bool global_to_local(const zor_spot& in, zor_spot& out);
    virtual bool is_border_visible() const { return mborder_visible != 0; }
    virtual void set_border_visible(bool visible) { mborder_visible = visible ? 1 : 0; }
    virtual uint32_t get_border_color() const { return mborder_color; }
    virtual void set_border_color(uint32_t argb) { mborder_color = argb; }
    virtual bool is_on_stage() const { return monstage != 0; }
    virtual zor_drawable_node* get_root();
    virtual zor_drawable_node* get_parent() const { return mparent; }
    // Is the scene point inside rect (node space) under the hit matrix as it
    // stands? A node whose hit matrix has no inverse is never hit.
    virtual bool hit_test_point(const zor_spot& point, const zor_rect& rect);
    // The same through a given hit matrix.
    static bool hit_test_through(const zor_matrix4f& hit, const zor_spot& point, const zor_rect& rect);
    // Appends the nodes under point to hits, the top-most last.
    virtual void collect_hits(const zor_spot& point, const zor_matrix4f& parent_hit, bool dirty,
                              zor_list<zor_drawable_node*>& hits) = 0;

    // The scene point in this node's space (hit matrix brought up to date);
    // false when the node is detached or the hit matrix has no inverse.
    bool point_to_local(const zor_spot& point, zor_spot& out) { return global_to_local(point, out); }

    // The bag of named values, made on first use (most nodes have none).
    zor_drawable_propertys& get_propertys();
    // A walk over the named values (none when the bag was never made).
    zor_drawable_propertys::iterator get_property_iterator() const {
        return mpropertys ? mpropertys->get_iterator() : zor_drawable_propertys::iterator(nullptr);
    }
    // The stored value or null (null for an empty name).
    const zor_drawable_property* get_property(const zorcstringref& name) const;
    // Kind 0 removes the entry; other kinds replace or add it. An empty name
    // changes nothing.
    void set_property(const zorcstringref& name, const zor_drawable_property& value);

    // The x/y bounding box, in parent space, of rect taken through this node's
    // position, scale and rotation (the custom matrix and z take no part).
    zor_rect compute_frame(const zor_rect& rect) const;
    // Culling: does rect (node space) taken through matrix overlap view?
    static bool is_rect_visible(const zor_rect& rect, const zor_matrix4f& matrix, const zor_rect& view);
    // Culling of a segment p1-p2 taken through matrix against view.
    static bool is_segment_visible(const zor_spot& p1, const zor_spot& p2, const zor_matrix4f& matrix,
                                   const zor_rect& view);

    // Used by containers when they adopt or let go of a node.
    void set_parent(zor_drawable_node* parent) { mparent = parent; }

    // Storage the node holds outside itself (a text's laid-out and kept
    // quads, an emitter's particles, a text box's units), in bytes, as the
    // class last reported it. Classes report on a change only, where they
    // make or drop that storage, never by walking the scene.
    int64_t get_held_bytes() const { return mheld_bytes; }
    // Told each change of the held storage of a watched node (main thread;
    // it must not call back into the scene): the script host counts it to
    // its collector for the nodes scripts own. One per process; null: none.
    typedef void (*held_watcher)(int64_t delta);
    static void set_held_watcher(held_watcher watcher);
    // A node starts unwatched. Watching it tells the watcher of all it holds
    // then; ending the watch takes all of it back.
    void set_held_watched(bool on);

protected:
    // The start of every class's draw: folds the parent's dirty flag into the
    // node's own, answers false when the node is hidden or its effective alpha
    // (own alpha x parent alpha, written to `effective`) is zero, brings a
    // dirty world matrix up to date from `parent`, and answers false when
    // `area` (node space; null: no culling) taken through the world matrix
    // lies outside `view_rect`. A leaf clears the dirty flag at once; a
    // container passes keep_dirty and clears it after its children were drawn
    // (they take it as their parent's dirty flag). Nothing of this is
    // virtual: every node class draws through the same steps.
    bool begin_draw(const zor_matrix4f& parent, const zor_rect& view_rect, bool dirty, float alpha,
                    const zor_rect* area, float& effective, bool keep_dirty = false) {
        if (dirty) mworld_dirty = 1;
        if (!mvisible) return false;
        effective = malpha * alpha;
        if (is_invisible_alpha(effective)) return false;
        if (mworld_dirty) {
            compute_world_matrix(parent);
            if (!keep_dirty) mworld_dirty = 0;
        }
        return !area || is_rect_visible(*area, mworld, view_rect);
    }
    // The hit step of every leaf class, as begin_draw is the start of its
    // draw: folds the parent's dirty flag into the node's own; when the node
    // can be hit (visible, touch enabled, `hittable`, and `area`, in node
    // space, no thinner than the tolerance) brings a dirty hit matrix up to
    // date and appends the node when the point lies in `area`.
    void collect_leaf_hit(const zor_spot& point, const zor_matrix4f& parent_hit, bool dirty, const zor_rect& area,
                          zor_list<zor_drawable_node*>& hits, bool hittable = true);
    // The debug border, drawn at the end of every class's draw.
    void draw_border(zor_render_interface* renderer, const zor_matrix4f& view);
    // Stores a new frame; true when it differs from the old one.
    bool store_frame(const zor_rect& frame);
    // The class's report of its held storage (get_held_bytes).
    void set_held_bytes(int64_t bytes);
    // The frame the class's bounds give at the present position, rotation
    // and scale (read only for classes that mark their frame dirty).
    virtual zor_rect frame_of_bounds() const { return compute_frame(mbounds); }
    // The frame is out of date: it is computed when next read; the parent
    // is told now.
    void mark_frame_dirty();

    // The name; null until one is set (most nodes never get one).
    std::unique_ptr<zorcstring> mname;
    zor_drawable_node* mparent;
    zor_drawable_propertys* mpropertys = nullptr;
    zor_rect mbounds;
    zor_rect mframe;
    uint32_t mborder_color;
    uint8_t monstage;
    // The stored frame is out of date (a move, turn or scale since).
    uint8_t mframe_dirty = 0;
    uint8_t mborder_visible;

private:
    uint8_t mheld_watched = 0;
    int64_t mheld_bytes = 0;
};
