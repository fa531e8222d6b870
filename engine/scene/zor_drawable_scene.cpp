/*
 * Keeps the root of the drawable tree: it renders the tree through a projection and view matrix
 * built for its logical size and routes touch and keyboard events into it. A touch first collects
 * a hit path from the deepest hit node up to the scene. When no finger is down, whether any node
 * on that path wants exclusive touch picks single mode, where all fingers share one path and
 * events go to their deepest common node, or multi mode, where each finger keeps its own path.
 * Paths are stacks that hold their nodes; they are copied before each dispatch because dispatching
 * pops them. Modal nodes take every touch ahead of the tree, and event records wait in a queue
 * until flushed.
 */
#include "engine/scene/zor_drawable_scene.h"

#include <cmath>
#include <new>

#include "engine/core/zor_ref.h"
#include "engine/core/zor_state.h"
#include "engine/graphics/zor_camera.h"

namespace {
// What all scenes share; the engine's shutdown puts it back as new.
struct scene_state {
    // Read and written through the scene's static border accessors and put back by
    // reset_shared_state.
    bool border_visible = false;
};
scene_state g_state;
}  // namespace

// ---- path stack ----------------------------------------------------------------

zor_drawable_touch_dispatcher_stack& zor_drawable_touch_dispatcher_stack::operator=(
    const zor_drawable_touch_dispatcher_stack& o) {
    // Self-assignment would clear the source before copying it.
    if (this == &o) return *this;
    clear();
    // Pushing from the bottom upward keeps the order; the copy's entries start without holds, so
    // it keeps none of the source's nodes alive.
    for (entry* e = o.mbottom; e; e = e->up) push(e->node);
    return *this;
}

void zor_drawable_touch_dispatcher_stack::push(zor_drawable_node* node) {
    // The new entry becomes the top: nothing above it, the old top below it.
    entry* e = new entry{nullptr, mtop, node, {}};
    if (mtop) mtop->up = e;
    else mbottom = e;
    mtop = e;
    ++mcount;
}

zor_drawable_node* zor_drawable_touch_dispatcher_stack::pop() {
    // An empty stack gives null; otherwise the entry is deleted, and its hold of the node goes
    // with it.
    if (!mtop) return nullptr;
    entry* e = mtop;
    zor_drawable_node* node = e->node;
    mtop = e->down;
    if (mtop) mtop->up = nullptr;
    else mbottom = nullptr;
    --mcount;
    delete e;
    return node;
}

void zor_drawable_touch_dispatcher_stack::clear() {
    entry* e = mtop;
    // The stack is emptied first, then the entries are freed walking down from the old top.
    mtop = mbottom = nullptr;
    mcount = 0;
    while (e) {
        entry* down = e->down;
        delete e;
        e = down;
    }
}

void zor_drawable_touch_dispatcher_stack::take(zor_drawable_touch_dispatcher_stack& o) {
    if (this == &o) return;
    // Entries move rather than copy, holds included, and the source is left empty; the
    // destination's own entries are freed first.
    clear();
    mtop = o.mtop;
    mbottom = o.mbottom;
    mcount = o.mcount;
    o.mtop = o.mbottom = nullptr;
    o.mcount = 0;
}

void zor_drawable_touch_dispatcher_stack::hold_nodes(const zor_drawable_node* owner) {
    // The scene passes itself as owner so it never holds itself; entries with a null node are
    // skipped.
    for (entry* e = mtop; e; e = e->down)
        if (e->node && e->node != owner) e->hold.reset(e->node);
}

bool zor_drawable_touch_dispatcher_stack::contains(const zor_drawable_node* node) const {
    // A linear scan, so each path comparison costs the length of the path.
    for (entry* e = mtop; e; e = e->down)
        if (e->node == node) return true;
    return false;
}

// ---- event record ----------------------------------------------------------------

zor_drawable_event_record::zor_drawable_event_record(zor_drawable_node* n, zor_drawable_node* t, zor_event* e)
    : node(n), target(t), event(e) {}

// ---- scene -------------------------------------------------------------------------

zor_drawable_scene::zor_drawable_scene() : mscene_matrix(zor_matrix4f_zero), mbarrier(nullptr), msingle_mode(0) {
    // A scene is its own parent; the parent walks in collect_hit_path stop where a node's parent
    // is itself.
    mparent = this;
    mnormalised_frame = 1;
    monstage = 1;
}

zor_drawable_scene::~zor_drawable_scene() {
    // Points and their paths go first, then the working path and every modal reference.
    drop_state(msingle);
    drop_state(mmulti);
    mworking.clear();
    while (auto* n = mmodals.get_head()) mmodals.remove_node(n);
    // Queued records are not delivered, but their references go.
    for (auto* n = mrecords.get_head(); n; n = n->next) delete n->value;
    mrecords.clear();
}

zor_drawable_scene* zor_drawable_scene::get_root_scene() {
    // Held for the life of the process (the holder is never destroyed, so the
    // scene outlives every static that may still reach it at exit).
    static const auto* root = new zor_ref<zor_drawable_scene>(new zor_drawable_scene());
    return root->get();
}

bool zor_drawable_scene::get_global_border_visible() { return g_state.border_visible; }
void zor_drawable_scene::set_global_border_visible(bool visible) { g_state.border_visible = visible; }
void zor_drawable_scene::reset_shared_state() {
    zor_state_renew(g_state);
    // The root scene is made anew where it is: the script layer's root object
    // refers to it by address until its state closes, after this shutdown.
    // Whatever the game set on it (place, scale, alpha, name, listeners,
    // touch paths) goes; the holders' references stay.
    zor_drawable_scene* root = get_root_scene();
    // Renewal rebuilds the scene in place; the count is read first so that, where the renewed
    // count is lower, retains restore it: 3 before and 1 after gives two retains.
    const int refs = root->get_ref_count();
    zor_state_renew(*root);
    while (root->get_ref_count() < refs) root->retain();
}

int zor_drawable_scene::update_world_matrix() {
    // With no parent, the world matrix comes from the identity, and members are marked so each
    // recomputes its own from it; the result is 0 either way.
    if (!mworld_dirty) return 0;
    compute_world_matrix(zor_matrix4f_identity);
    mark_members_world_dirty();
    mworld_dirty = 0;
    return 0;
}

int zor_drawable_scene::update_hit_matrix() {
    // Like the world update, but it returns 1 when it recomputed.
    if (!mhit_dirty) return 0;
    compute_hit_matrix(zor_matrix4f_identity);
    mark_members_hit_dirty();
    mhit_dirty = 0;
    return 1;
}

// The scene has no parent to tell; its frame is computed when read.
void zor_drawable_scene::on_bounds_changed() { mbounds_dirty = 1; }

void zor_drawable_scene::collect_hits(const zor_spot& point, const zor_matrix4f& parent_hit, bool dirty,
                                      zor_list<zor_drawable_node*>& hits) {
    // A caller's dirty flag forces the hit matrix to be rebuilt; a touch-disabled scene collects
    // nothing, not even from its children.
    if (dirty) mhit_dirty = 1;
    if (!is_touch_enable()) return;
    if (mhit_dirty) compute_hit_matrix(parent_hit);
    // Children are visited in index order, so a later child's hits follow an earlier one's;
    // collect_hit_path takes the last entry as the target.
    for (int i = 0; i < mcount; ++i) mchildren[i]->collect_hits(point, hit_matrix(), mhit_dirty != 0, hits);
    mhit_dirty = 0;
}

void zor_drawable_scene::render(zor_render_interface* renderer) {
    if (mworld_dirty) compute_world_matrix(zor_matrix4f_identity);
    // Read after the recompute, which leaves the flag set, so children learn that their parent
    // changed; it is cleared only after the whole draw.
    const bool dirty = mworld_dirty != 0;
    const zor_rect view{0, 0, 0, mlogica_size.w, mlogica_size.h, mlogica_size.d};
    // The parent matrix is the identity and the colour transform neutral: the
    // container's draw applies the scene's own transform and mix colour once.
    draw(renderer, mscene_matrix, zor_matrix4f_identity, view, zor_premultiply_color4f(0, 0, 0, 1), dirty, 1.0f);
    mworld_dirty = 0;
}

void zor_drawable_scene::set_size(const zor_size& size) {
    // An unchanged size keeps the scene matrix; otherwise projection times view from a camera
    // sized to the new width and height becomes the view passed to draw.
    if (size.equals(mlogica_size)) return;
    mlogica_size = size;
    zor_camera camera;
    camera.set_screen_size(size.w, size.h);
    mscene_matrix.set_multiply_product(camera.get_projection_matrix(), camera.get_view_matrix());
}

void zor_drawable_scene::append_modal_drawable(zor_drawable_node* node) {
    if (!node) return;
    // The list holds a reference, so the modal node lives at least until removed; appending a node
    // twice gives two entries.
    mmodals.append(zor_ref<zor_drawable_node>(node));
}

void zor_drawable_scene::remove_modal_drawable(zor_drawable_node* node) {
    if (!node) return;
    // Only the first entry for the node goes; a null node or one not listed changes nothing.
    for (auto* n = mmodals.get_head(); n; n = n->next) {
        if (n->value.get() != node) continue;
        mmodals.remove_node(n);
        return;
    }
}

void zor_drawable_scene::mark_objects(zor_drawable_mark_object* visitor) {
    if (!visitor) return;
    // Reports every node the scene keeps outside its tree: queued records' nodes and targets, the
    // working path, the shared single-mode path and each point's path in both modes.
    for (auto* n = mrecords.get_head(); n; n = n->next) {
        if (n->value->node) visitor->mark(n->value->node.get());
        if (n->value->target) visitor->mark(n->value->target.get());
    }
    auto visit = [visitor](const path_type& path) {
        for (auto it = path.from_top(); it.is_valid(); it.next()) visitor->mark(it.node());
    };
    visit(mworking);
    visit(msingle.shared);
    for (point_type* p = msingle.first; p; p = p->next) visit(p->path);
    for (point_type* p = mmulti.first; p; p = p->next) visit(p->path);
}

void zor_drawable_scene::push_event_record(zor_drawable_node* node, zor_drawable_node* target, zor_event* event) {
    // The allocation does not throw; when it or the append fails, the record and its event are
    // dropped undelivered.
    zor_drawable_event_record* r = new (std::nothrow) zor_drawable_event_record(node, target, event);
    if (r && !mrecords.append(r)) delete r;
}

void zor_drawable_scene::flush_event_records() {
    // Taken out first: records pushed by a listener wait for the next flush.
    zor_list<zor_drawable_event_record*> due;
    while (auto* n = mrecords.get_head()) {
        // If moving into the local list fails, the rest stay queued for the next flush.
        if (!due.append(n->value)) break;
        mrecords.remove_node(n);
    }
    while (auto* n = due.get_head()) {
        zor_drawable_event_record* r = n->value;
        due.remove_node(n);
        // A record without a node is deleted undelivered.
        if (r->node) r->node->dispatch_event(r->target.get(), r->event.get(), false);
        delete r;
    }
}

void zor_drawable_scene::on_event(zor_event* event) {
    if (!event) return;
    const zorcstring& type = event->get_type();
    // Types match by prefix; any other event is ignored.
    if (type.starts_with(zor_event_type_touch)) {
        // Only a real touch event carries a point.
        if (zor_touch_event* touch = event->as_touch()) on_touch(touch);
    } else if (type.starts_with(zor_event_type_keybd)) {
        on_keybd(event);
    }
}

// ---- holding paths ------------------------------------------------------------------

// The scene itself is never counted: it outlives its own paths.
void zor_drawable_scene::hold_path(path_type& path) {
    // With a barrier set, each node on the path except the scene is reported to it before the path
    // takes hold of it.
    if (mbarrier) {
        for (auto it = path.from_top(); it.is_valid(); it.next()) {
            zor_drawable_node* n = it.node();
            if (n && n != this) mbarrier->barrier(this, n);
        }
    }
    path.hold_nodes(this);
}

void zor_drawable_scene::drop_state(touch_state& state) {
    point_type* p = state.first;
    while (p) {
        point_type* next = p->next;
        // Each path is cleared before its point is freed; the shared path goes last, after the
        // counts are reset.
        p->path.clear();
        delete p;
        p = next;
    }
    state.first = state.last = nullptr;
    state.count = 0;
    state.shared.clear();
}

zor_drawable_scene::point_type* zor_drawable_scene::find_point(touch_state& state, int id) {
    // The first point with the id; cancel_stale_point keeps ids unique on each start.
    for (point_type* p = state.first; p; p = p->next)
        if (p->id == id) return p;
    return nullptr;
}

void zor_drawable_scene::unlink_point(touch_state& state, point_type* p) {
    // Relinks the neighbours and the list's ends; the caller frees the point.
    if (p->prev) p->prev->next = p->next;
    else state.first = p->next;
    if (p->next) p->next->prev = p->prev;
    else state.last = p->prev;
    p->prev = p->next = nullptr;
    --state.count;
}

void zor_drawable_scene::append_point(touch_state& state, int id, path_type& path) {
    point_type* p = new point_type(id, path_type());
    // take moves the caller's path, holds included, so the working path is empty afterwards.
    p->path.take(path);
    p->prev = state.last;
    if (state.last) state.last->next = p;
    else state.first = p;
    state.last = p;
    ++state.count;
}

zor_drawable_node* zor_drawable_scene::deepest_common(const path_type& shared, const path_type& a,
                                                      const path_type* b) {
    zor_drawable_node* found = nullptr;
    // From the top the walk runs from the scene toward the target, and each match overwrites
    // found, so it ends as the deepest shared node also in a (and b when given). Example: shared
    // scene, A, B, C with a holding scene, A, B and b holding scene, A gives A; no match gives
    // null.
    for (auto it = shared.from_top(); it.is_valid(); it.next()) {
        zor_drawable_node* n = it.node();
        if (a.contains(n) && (!b || b->contains(n))) found = n;
    }
    return found;
}

void zor_drawable_scene::dispatch_held(const path_type& path, zor_drawable_node* target, zor_touch_event* event) {
    if (!target) return;
    // The copy is popped instead of path, so path and its holds stay intact; the reference keeps
    // the event alive even if a listener drops it.
    path_type copy;
    copy = path;
    const zor_ref<zor_touch_event> held(event);
    dispatch_along_path(copy, target, event);
}

// ---- touch routing ----------------------------------------------------------------

bool zor_drawable_scene::collect_hit_path(const zor_spot& point, const zor_matrix4f&, zor_drawable_node* root,
                                          path_type& path) {
    if (!root) root = this;
    bool dirty = false;
    // Starting at the scene uses its own flag; from another root, any dirty node up to the scene
    // or a self-parented node marks the collect dirty.
    if (root == this) {
        dirty = mhit_dirty != 0;
    } else {
        for (zor_drawable_node* n = root; n; n = n->get_parent()) {
            if (n->is_hit_dirty()) dirty = true;
            if (n == this || n->get_parent() == n) break;
        }
    }
    zor_list<zor_drawable_node*> hits;
    root->collect_hits(point, zor_matrix4f_identity, dirty, hits);
    for (auto* n = hits.get_head(); n; n = n->next) {
        zor_spot origin;
        n->value->get_global_origin(origin);
    }
    // The last hit is the target; with no hit, the root itself is.
    zor_drawable_node* target = hits.get_tail() ? hits.get_tail()->value : root;
    bool exclusive = target->is_exclusive_touch();
    path.clear();
    path.push(target);
    // Pushes each parent up to and including the scene, so the scene ends on top and the target at
    // the bottom; exclusive turns true if any node on the path asks for exclusive touch.
    for (zor_drawable_node* n = target; n != this;) {
        zor_drawable_node* p = n->get_parent();
        if (!p || p == n) break;
        exclusive = exclusive || p->is_exclusive_touch();
        path.push(p);
        n = p;
    }
    return exclusive;
}

namespace {

// The event's point in node's space; the origin when the node's hit matrix
// has no inverse.
zor_spot local_point_of(zor_drawable_node* node, zor_touch_event* event) {
    zor_spot local;
    if (!node->global_to_local(event->get_point(), local)) local = zor_spot{0, 0, 0};
    return local;
}

}  // namespace

void zor_drawable_scene::dispatch_along_path(path_type& path, zor_drawable_node* target, zor_touch_event* event) {
    // The top node is the one nearest the scene. Each node on the way is called with true before
    // the deeper nodes and with false after them, the target once with false: for scene, A, T the
    // order is scene true, A true, T false, A false, scene false, cut short where the event is
    // consumed or a node has left the stage.
    zor_drawable_node* node = path.pop();
    if (!node) return;
    if (node == target) {
        if (!node->is_on_stage()) return;
        const zor_spot local = local_point_of(node, event);
        event->set_local_point(local.x, local.y, local.z);
        node->dispatch_event(target, event, false);
        return;
    }
    if (!node->is_on_stage()) return;
    const zor_spot local = local_point_of(node, event);
    event->set_local_point(local.x, local.y, local.z);
    node->dispatch_event(target, event, true);
    if (event->is_consumed()) return;
    dispatch_along_path(path, target, event);
    if (event->is_consumed()) return;
    if (!node->is_on_stage()) return;
    // Deeper nodes overwrote the local point, so this node's own is set again.
    event->set_local_point(local.x, local.y, local.z);
    node->dispatch_event(target, event, false);
}

void zor_drawable_scene::end_single_point(touch_state& state, point_type* p, const path_type& working,
                                          zor_touch_event* event) {
    // The end goes to the deepest shared node under this finger both now and before; the last
    // point's end also drops the shared path.
    dispatch_held(state.shared, deepest_common(state.shared, working, &p->path), event);
    unlink_point(state, p);
    p->path.clear();
    delete p;
    if (state.count == 0) state.shared.clear();
}

void zor_drawable_scene::end_multi_point(touch_state& state, point_type* p, zor_touch_event* event) {
    // The end travels the point's own path to its bottom node, the target of its latest start or
    // move.
    dispatch_held(p->path, p->path.bottom_node(), event);
    unlink_point(state, p);
    p->path.clear();
    delete p;
}

void zor_drawable_scene::cancel_stale_point(touch_state& state, bool single, zor_touch_event* start) {
    // A start for an id already down first cancels the old point at the start's position, so each
    // id has one point.
    point_type* p = find_point(state, start->get_id());
    if (!p) return;
    const zor_ref<zor_touch_event> cancel(
        new zor_touch_event(zor_event_type_touch_cancelled, start->get_id(), start->get_point()));
    if (single) {
        // The point's own path serves as the working path, so the cancel goes to the deepest node
        // it shares with the shared path.
        const path_type own(p->path);
        end_single_point(state, p, own, cancel.get());
    } else {
        end_multi_point(state, p, cancel.get());
    }
}

void zor_drawable_scene::dispatch_single_path(touch_state& state, path_type& working, zor_touch_event* event) {
    const zorcstring type = event->get_type();
    const int id = event->get_id();
    if (type == zor_event_type_touch_start) {
        cancel_stale_point(state, true, event);
        zor_drawable_node* target;
        // Later fingers go to the deepest node they share with the shared path; when there is
        // none, the start is not delivered but the point is still kept. The first finger makes a
        // held copy of its path the shared one and targets its bottom node.
        if (state.count > 0) {
            target = deepest_common(state.shared, working, nullptr);
        } else {
            state.shared = working;
            hold_path(state.shared);
            target = working.bottom_node();
        }
        // Held before append_point takes the path, so the point's nodes stay alive for its later
        // events.
        hold_path(working);  // for the new point
        dispatch_held(state.shared, target, event);
        append_point(state, id, working);
    } else if (type == zor_event_type_touch_moved) {
        if (point_type* p = find_point(state, id)) {
            hold_path(working);
            const zor_ref<zor_touch_event> leave(
                new zor_touch_event(zor_event_type_touch_leave, id, event->get_point()));
            // Nodes of the old path no longer under the finger get a leave event, then nodes newly
            // under it an enter event; only nodes on the shared path are told, each as the target
            // along that path.
            for (auto it = p->path.from_bottom(); it.is_valid(); it.next()) {
                zor_drawable_node* n = it.node();
                if (!working.contains(n) && state.shared.contains(n)) dispatch_held(state.shared, n, leave.get());
            }
            const zor_ref<zor_touch_event> enter(
                new zor_touch_event(zor_event_type_touch_enter, id, event->get_point()));
            for (auto it = working.from_top(); it.is_valid(); it.next()) {
                zor_drawable_node* n = it.node();
                if (!p->path.contains(n) && state.shared.contains(n)) dispatch_held(state.shared, n, enter.get());
            }
            dispatch_held(state.shared, deepest_common(state.shared, working, &p->path), event);
            // The new path replaces the old one, holds included.
            p->path.take(working);
        }
    } else if (type == zor_event_type_touch_ended || type == zor_event_type_touch_cancelled) {
        if (point_type* p = find_point(state, id)) end_single_point(state, p, working, event);
    }
    // Every branch leaves the working path empty for the next event.
    working.clear();
}

void zor_drawable_scene::dispatch_multi_point(touch_state& state, path_type& working, zor_touch_event* event) {
    const zorcstring type = event->get_type();
    const int id = event->get_id();
    if (type == zor_event_type_touch_start) {
        // Each point routes along its own path to the deepest hit node, with no shared path.
        cancel_stale_point(state, false, event);
        hold_path(working);
        dispatch_held(working, working.bottom_node(), event);
        append_point(state, id, working);
    }
    if (type == zor_event_type_touch_moved) {
        if (point_type* p = find_point(state, id)) {
            hold_path(working);
            const zor_ref<zor_touch_event> leave(
                new zor_touch_event(zor_event_type_touch_leave, id, event->get_point()));
            for (auto it = p->path.from_bottom(); it.is_valid(); it.next()) {
                zor_drawable_node* n = it.node();
                if (!working.contains(n)) dispatch_held(p->path, n, leave.get());
            }
            const zor_ref<zor_touch_event> enter(
                new zor_touch_event(zor_event_type_touch_enter, id, event->get_point()));
            for (auto it = working.from_top(); it.is_valid(); it.next()) {
                zor_drawable_node* n = it.node();
                if (!p->path.contains(n)) dispatch_held(working, n, enter.get());
            }
            dispatch_held(working, working.bottom_node(), event);
            p->path.take(working);
        }
    }
    // Ended and cancelled are handled alike.
    if (type == zor_event_type_touch_ended) {
        if (point_type* p = find_point(state, id)) end_multi_point(state, p, event);
    }
    if (type == zor_event_type_touch_cancelled) {
        if (point_type* p = find_point(state, id)) end_multi_point(state, p, event);
    }
    working.clear();
}

void zor_drawable_scene::on_touch(zor_touch_event* event) {
    if (!event) return;
    // The newest modal node gets every touch directly, and the tree gets none.
    if (zor_list<zor_ref<zor_drawable_node>>::node* m = mmodals.get_tail()) {
        // Held for the dispatch: a listener may remove the modal node.
        const zor_ref<zor_drawable_node> modal(m->value);
        modal->dispatch_event(modal.get(), event, false);
        // A finger that was down before the modal node came ends here too, so
        // its point does not keep the scene in its routing mode.
        const zorcstring& type = event->get_type();
        if (type == zor_event_type_touch_ended || type == zor_event_type_touch_cancelled) {
            touch_state& state = msingle_mode ? msingle : mmulti;
            if (point_type* p = find_point(state, event->get_id())) {
                unlink_point(state, p);
                p->path.clear();
                delete p;
                if (msingle_mode && state.count == 0) state.shared.clear();
            }
        }
        event->set_consumed(true);
        event->set_type("");
        return;
    }
    // The mode is chosen anew only when no finger is down in either mode; while any finger is down
    // the hit path is still recomputed, but the mode stays.
    if (msingle.count != 0 || mmulti.count != 0) {
        collect_hit_path(event->get_point(), zor_matrix4f_identity, this, mworking);
    } else {
        // An exclusive-touch node anywhere on the path selects single mode.
        msingle_mode = collect_hit_path(event->get_point(), zor_matrix4f_identity, this, mworking) ? 1 : 0;
    }
    if (msingle_mode) dispatch_single_path(msingle, mworking, event);
    else dispatch_multi_point(mmulti, mworking, event);
}
