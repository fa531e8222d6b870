// The root of the node tree. It turns touches into node events: hit-tests
// the point, records the path from the scene down to the touched node for
// every touch point, dispatches each touch along a path in capture, target
// and bubble order, and makes touch-enter and touch-leave events when a
// finger moves from one node to another. A node with exclusive touch on the
// first finger's path puts the scene into single-path mode, where every
// finger is routed along the first finger's path; otherwise each finger has
// its own path. Modal drawables take every touch while any is listed. Event
// records let a node post an event to a node's listeners at the start of the
// next frame.
#pragma once

#include <cstdint>

#include "engine/core/zor_event.h"
#include "engine/core/zor_list.h"
#include "engine/core/zor_ref.h"
#include "engine/scene/zor_drawable_container.h"

class zor_drawable_scene;

// A path of nodes: the touched node at the bottom, the scene at the top.
class zor_drawable_touch_dispatcher_stack {
public:
    struct entry {
        entry* up;    // toward the top
        entry* down;  // toward the bottom
        zor_drawable_node* node;
        zor_ref<zor_drawable_node> hold;  // set while the path is held
    };

    // Walks from the top toward the bottom, or from the bottom toward the top.
    class iterator {
    public:
        iterator(entry* e, bool from_top) : mentry(e), mfrom_top(from_top) {}
        bool is_valid() const { return mentry != nullptr; }
        zor_drawable_node* node() const { return mentry->node; }
        void next() { mentry = mfrom_top ? mentry->down : mentry->up; }

    private:
        entry* mentry;
        bool mfrom_top;
    };

    zor_drawable_touch_dispatcher_stack() : mtop(nullptr), mbottom(nullptr), mcount(0) {}
    zor_drawable_touch_dispatcher_stack(const zor_drawable_touch_dispatcher_stack& o)
        : mtop(nullptr), mbottom(nullptr), mcount(0) {
        *this = o;
    }
    ~zor_drawable_touch_dispatcher_stack() { clear(); }
    // Clears this stack and pushes the other's nodes bottom first (same order).
    // The copy does not hold its nodes.
    zor_drawable_touch_dispatcher_stack& operator=(const zor_drawable_touch_dispatcher_stack& o);
    // Clears this stack and takes the other's entries (and the holds on their
    // nodes) as they are; the other is left empty.
    void take(zor_drawable_touch_dispatcher_stack& o);
    // Holds every node of the path except owner (which outlives the path)
    // until the path is cleared.
    void hold_nodes(const zor_drawable_node* owner);

    void push(zor_drawable_node* node);
    // The top node, removed; null when empty.
    zor_drawable_node* pop();
    // Frees the entries and lets go of the nodes they hold (once the path is
    // already empty, so a node deleted then sees no stale path).
    void clear();

    int get_count() const { return mcount; }
    zor_drawable_node* top_node() const { return mtop ? mtop->node : nullptr; }
    zor_drawable_node* bottom_node() const { return mbottom ? mbottom->node : nullptr; }
    bool contains(const zor_drawable_node* node) const;
    iterator from_top() const { return iterator(mtop, true); }
    iterator from_bottom() const { return iterator(mbottom, false); }

private:
    entry* mtop;
    entry* mbottom;
    int32_t mcount;
};

// One active touch.
struct zor_drawable_touch_dispatcher_point {
    zor_drawable_touch_dispatcher_point(int touch_id, const zor_drawable_touch_dispatcher_stack& p)
        : id(touch_id), path(p), prev(nullptr), next(nullptr) {}
    int32_t id;
    zor_drawable_touch_dispatcher_stack path;
    zor_drawable_touch_dispatcher_point* prev;
    zor_drawable_touch_dispatcher_point* next;
};

// An event posted to a node's listeners; the three objects are retained.
class zor_drawable_event_record {
public:
    zor_drawable_event_record(zor_drawable_node* node, zor_drawable_node* target, zor_event* event);
    zor_drawable_event_record(const zor_drawable_event_record&) = delete;
    zor_drawable_event_record& operator=(const zor_drawable_event_record&) = delete;

    zor_ref<zor_drawable_node> node;
    zor_ref<zor_drawable_node> target;
    zor_ref<zor_event> event;
};

// Told about every node the scene starts to hold in a path (the script layer).
class zor_drawable_obj_barrier {
public:
    virtual ~zor_drawable_obj_barrier() {}
    virtual void barrier(zor_drawable_scene* scene, zor_drawable_node* node) = 0;
};

// Visitor of mark_objects.
class zor_drawable_mark_object {
public:
    virtual ~zor_drawable_mark_object() {}
    virtual void mark(zor_drawable_node* node) = 0;
};

class zor_drawable_scene : public zor_drawable_container {
public:
    typedef zor_drawable_touch_dispatcher_stack path_type;
    typedef zor_drawable_touch_dispatcher_point point_type;

    // Touch points of one routing mode (the shared path is used in
    // single-path mode only).
    struct touch_state {
        int32_t count = 0;
        path_type shared;
        point_type* first = nullptr;
        point_type* last = nullptr;
    };

    zor_drawable_scene();
    ~zor_drawable_scene() override;

    const char* get_class_name() const override { return "zor_drawable_scene"; }
    int get_type_id() const override { return zor_drawable_type_scene; }
    bool is_on_stage() const override { return true; }
    int update_world_matrix() override;
    int update_hit_matrix() override;
    void on_bounds_changed() override;
    void collect_hits(const zor_spot& point, const zor_matrix4f& parent_hit, bool dirty,
                      zor_list<zor_drawable_node*>& hits) override;

    // Hit-tests point from root (the scene) and fills path with the top-most
    // node and its ancestors up to the scene; answers whether a node on the
    // path has exclusive touch. matrix is not used.
    virtual bool collect_hit_path(const zor_spot& point, const zor_matrix4f& matrix, zor_drawable_node* root,
                                  path_type& path);
    // Capture on the way down, target, bubble on the way up; pops path.
    virtual void dispatch_along_path(path_type& path, zor_drawable_node* target, zor_touch_event* event);
    virtual void dispatch_single_path(touch_state& state, path_type& working, zor_touch_event* event);
    virtual void dispatch_multi_point(touch_state& state, path_type& working, zor_touch_event* event);
    virtual void on_touch(zor_touch_event* event);
    virtual void on_keybd(zor_event* event) { (void)event; }
    // Delivers the queued event records, oldest first; records pushed while
    // this runs wait for the next call.
    virtual void flush_event_records();
    // Touch events go to on_touch, key events to on_keybd; others are ignored.
    // The caller holds the event.
    virtual void on_event(zor_event* event);
    virtual void reserved_hook() {}
    virtual void forward_touch(zor_touch_event* event) { on_touch(event); }
    virtual void forward_keybd(zor_event* event) { on_keybd(event); }

    // Draws the tree with the scene matrix over the logical size.
    void render(zor_render_interface* renderer);
    // The logical (design) size; get_size stays the node's bounds size.
    zor_size get_logica_size() const { return mlogica_size; }
    // Nothing when unchanged; otherwise rebuilds the scene matrix from a
    // screen camera of that size.
    void set_size(const zor_size& size);
    const zor_matrix4f& get_scene_matrix() const { return mscene_matrix; }

    // The modal list retains its nodes while they are listed.
    void append_modal_drawable(zor_drawable_node* node);
    void remove_modal_drawable(zor_drawable_node* node);
    int get_modal_count() const { return mmodals.get_count(); }

    void set_obj_barrier(zor_drawable_obj_barrier* barrier) { mbarrier = barrier; }
    // Visits the node and target of every queued record, then every node of
    // the working path, the shared path and each point's path.
    void mark_objects(zor_drawable_mark_object* visitor);
    void push_event_record(zor_drawable_node* node, zor_drawable_node* target, zor_event* event);
    int get_record_count() const { return mrecords.get_count(); }

    // Touch points recorded in single-path and per-finger mode.
    int get_single_point_count() const { return msingle.count; }
    int get_multi_point_count() const { return mmulti.count; }
    bool is_single_path_mode() const { return msingle_mode != 0; }

    // The engine's root scene: made on first use and kept for the life of
    // the process, like the engine object (each shutdown makes it anew in
    // place).
    static zor_drawable_scene* get_root_scene();

    // Process-wide: every node draws its debug border.
    static bool get_global_border_visible();
    static void set_global_border_visible(bool visible);
    // Puts what all scenes share, and the root scene, back as new (at the
    // engine's shutdown).
    static void reset_shared_state();

private:
    // Holds the nodes of a path (barriers first); clearing the path lets
    // them go.
    void hold_path(path_type& path);
    static point_type* find_point(touch_state& state, int id);
    void unlink_point(touch_state& state, point_type* point);
    // Lists a new point that takes over path (and its holds).
    void append_point(touch_state& state, int id, path_type& path);
    // Deepest node of shared (walking from the scene down) that is on a and,
    // when b is given, on b too.
    static zor_drawable_node* deepest_common(const path_type& shared, const path_type& a, const path_type* b);
    void dispatch_held(const path_type& path, zor_drawable_node* target, zor_touch_event* event);
    void end_single_point(touch_state& state, point_type* point, const path_type& working, zor_touch_event* event);
    void end_multi_point(touch_state& state, point_type* point, zor_touch_event* event);
    // A start with an id that is still recorded ends the old point first.
    void cancel_stale_point(touch_state& state, bool single, zor_touch_event* start);
    void drop_state(touch_state& state);

    zor_size mlogica_size;
    zor_matrix4f mscene_matrix;
    zor_drawable_obj_barrier* mbarrier;
    zor_list<zor_ref<zor_drawable_node>> mmodals;
    zor_list<zor_drawable_event_record*> mrecords;
    uint8_t msingle_mode;
    path_type mworking;
    touch_state msingle;
    touch_state mmulti;
};
