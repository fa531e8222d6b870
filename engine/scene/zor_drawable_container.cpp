/*
 * Keeps each child twice: once in a reference-holding array window inside mbuffer, in index order,
 * and once in a doubly linked draw list threaded through the drawables' own mdraw_prev/mdraw_next
 * links. Every child change updates both structures, sets or clears the parent link, marks
 * matrices dirty, runs stage entry or exit and calls on_bounds_changed. When a child leaves,
 * adopt_orphans moves the particle containers and orphans left in its subtree into this draw list.
 * join_ticker then registers the container so tick_orphans can advance those entries and delete
 * the ones that finished. Bounds are stored as dirty and computed only when read; drawing walks
 * the draw list and hit collection walks the array.
 */
#include "engine/scene/zor_drawable_container.h"

#include <cmath>
#include <cstdint>
#include <new>

#include "engine/core/zor_list.h"
#include "engine/core/zor_render_interface.h"
#include "engine/graphics/zor_camera.h"
#include "engine/scene/zor_drawable_scene.h"

namespace {

// Size of the first block, and also of the first block allocated later when construction got none
// (capacity 0).
constexpr int initial_capacity = 128;

// Yields null for any drawable that is not a container, and for a null pointer.
zor_drawable_container* as_container(zor_drawable_draw* d) { return dynamic_cast<zor_drawable_container*>(d); }

}  // namespace

// If the nothrow allocation fails, capacity starts at 0 and room_at_back allocates on the first
// append; a width and height of -1 mean the clip starts off.
zor_drawable_container::zor_drawable_container()
    : mchildren(new (std::nothrow) zor_ref<zor_drawable_node>[initial_capacity]),
      mcount(0),
      mcapacity(mchildren ? initial_capacity : 0),
      mbuffer(mchildren),
      mfront(0),
      mbounds_dirty(0),
      mnormalised_frame(0),
      mdraw_first(nullptr),
      mdraw_last(nullptr),
      mdraw_count(0),
      mclip_rect{0, 0, 0, -1, -1, 0},
      mclip_mode(0),
      mclip_enabled(0),
      mcache_matrix(zor_matrix4f_zero) {}

zor_drawable_container::~zor_drawable_container() {
    // Leaves the ticker before any member is torn down, so the ticker no longer holds this
    // container while its lists are emptied.
    leave_ticker();
    for (int i = 0; i < mcount; ++i) {
        zor_drawable_node* child = mchildren[i].get();
        // Unlinked first, so that once the loop ends the draw list holds only entries that are not
        // children.
        draw_unlink(child);
        child->set_parent(nullptr);
        // Only a child still on the stage leaves it: running the exit over an
        // off-stage subtree at every level made dropping a deep tree quadratic.
        if (child->is_on_stage()) child->on_exit_stage();
        // Drops this container's reference; the child may be destroyed here.
        mchildren[i].reset();
    }
    mcount = 0;
    // mchildren may point inside the block, so only mbuffer is freed.
    delete[] mbuffer;
    mbuffer = mchildren = nullptr;
    // What is left in the draw list are adopted orphans, which this container owns.
    zor_drawable_draw* d = mdraw_first;
    while (d) {
        zor_drawable_draw* next = d->mdraw_next;
        d->mdraw_prev = d->mdraw_next = nullptr;
        delete d;
        d = next;
    }
    mdraw_first = mdraw_last = nullptr;
    mdraw_count = 0;
}

// ---- draw list ---------------------------------------------------------------

void zor_drawable_container::draw_insert(zor_drawable_draw* d, zor_drawable_draw* before) {
    // before must already be in this list. Example: with A,B, inserting X before B gives X.prev=A
    // and X.next=B, then A.next=X and B.prev=X, so the list reads A,X,B.
    if (before) {
        d->mdraw_prev = before->mdraw_prev;
        d->mdraw_next = before;
        if (before->mdraw_prev) before->mdraw_prev->mdraw_next = d;
        else mdraw_first = d;
        before->mdraw_prev = d;
    } else {
        d->mdraw_prev = mdraw_last;
        d->mdraw_next = nullptr;
        if (mdraw_last) mdraw_last->mdraw_next = d;
        else mdraw_first = d;
        mdraw_last = d;
    }
    ++mdraw_count;
}

void zor_drawable_container::draw_unlink(zor_drawable_draw* d) {
    // A node with no predecessor that is not this list's head is left alone, so unlinking it twice
    // does not lower the count twice.
    if (d->mdraw_prev) d->mdraw_prev->mdraw_next = d->mdraw_next;
    else if (mdraw_first == d) mdraw_first = d->mdraw_next;
    else return;  // not in this list
    if (d->mdraw_next) d->mdraw_next->mdraw_prev = d->mdraw_prev;
    else mdraw_last = d->mdraw_prev;
    d->mdraw_prev = d->mdraw_next = nullptr;
    --mdraw_count;
}

void zor_drawable_container::mark_members_world_dirty() {
    // Orphans are marked along with the children.
    for (zor_drawable_draw* d = mdraw_first; d; d = d->mdraw_next) d->mworld_dirty = 1;
}

void zor_drawable_container::mark_members_hit_dirty() {
    for (zor_drawable_draw* d = mdraw_first; d; d = d->mdraw_next) d->mhit_dirty = 1;
}

void zor_drawable_container::adopt_orphans(zor_drawable_draw* d, zor_drawable_draw* before) {
    // Walks c's draw list: particle containers there move into this list in front of before, and
    // every other member is searched the same way, one level down.
    if (zor_drawable_container* c = as_container(d)) {
        zor_drawable_draw* m = c->mdraw_first;
        while (m) {
            // Saved first, because unlinking m clears its links.
            zor_drawable_draw* next = m->mdraw_next;
            if (m->get_type_id() == zor_drawable_type_particle_container) {
                c->draw_unlink(m);
                draw_insert(m, before);
                // Registers the container once the draw list outnumbers the children.
                join_ticker();
            } else {
                adopt_orphans(m, before);
            }
            m = next;
        }
    }
    // Every entry is inserted in front of the same before, so they keep the order in which they
    // arrive. Example: P1 then P2 before B gives P1,P2,B.
    if (zor_drawable_draw* orphan = d->take_orphan()) {
        draw_insert(orphan, before);
        join_ticker();
        d->orphan_taken();
    }
}

// ---- child management --------------------------------------------------------

// Levels of the subtree below and including the node. Trees never grow past
// the nesting cap, so the walk's own depth is bounded too.
static int subtree_levels(const zor_drawable_node* node) {
    // Example: a leaf answers 1, and a container holding only leaves answers 2. The const_cast is
    // needed only because dynamic_cast is given a non-const pointer here.
    const zor_drawable_container* c = as_container(const_cast<zor_drawable_node*>(node));
    if (!c) return 1;
    int deepest = 0;
    for (int i = 0; i < c->get_children_count(); ++i) {
        const int levels = subtree_levels(c->get_child(i));
        if (levels > deepest) deepest = levels;
    }
    return 1 + deepest;
}

bool zor_drawable_container::refuses(zor_drawable_node* node) const {
    if (!node || node == this) return true;
    // The node must not be this container's parent or any further ancestor,
    // and the tree must stay within the nesting cap: drawing, hit tests and
    // dropping a tree recurse once per level.
    int levels = 1;
    // levels counts this container and each ancestor above it. A node that is its own parent, as
    // the scene is, ends the walk without being counted. Example: directly under the scene, levels
    // stays 1, so a leaf gives 1 + 1 = 2.
    for (const zor_drawable_node* a = mparent; a; a = a->get_parent()) {
        if (a == node) return true;
        if (a->get_parent() == a) break;
        ++levels;
    }
    return levels + subtree_levels(node) > ZOR_DRAWABLE_MAX_DEPTH;
}

bool zor_drawable_container::room_at_back() {
    // A free slot right after the last child.
    if (mfront + mcount < mcapacity) return true;
    // Compacts only when at least a quarter of the block is free at the front. Example: capacity
    // 128, mfront 32, 96 children: 32 >= 32, so they slide down. With mfront 10 the block doubles
    // instead.
    if (mbuffer && mfront > 0 && mfront >= mcapacity / 4) {
        // Room freed at the front: slide the children down.
        for (int i = 0; i < mcount; ++i) mbuffer[i].swap(mchildren[i]);
        mfront = 0;
        mchildren = mbuffer;
        return true;
    }
    // Doubling keeps appending N children O(N) in all.
    const int64_t want = mcapacity > 0 ? int64_t(mcapacity) * 2 : initial_capacity;
    // Past the int32 range the block does not grow; the call answers false and nothing changes.
    if (want > INT32_MAX) return false;
    auto* bigger = new (std::nothrow) zor_ref<zor_drawable_node>[size_t(want)];
    if (!bigger) return false;
    // Swapping moves the references without touching their counts, so the old block holds only
    // empty slots when it is deleted.
    for (int i = 0; i < mcount; ++i) bigger[i].swap(mchildren[i]);
    delete[] mbuffer;
    mbuffer = mchildren = bigger;
    mfront = 0;
    mcapacity = int32_t(want);
    return true;
}

void zor_drawable_container::append_child(zor_drawable_node* node) {
    // Room is found before the node leaves its old parent, so a failed append leaves the node
    // where it was.
    if (refuses(node) || contain_child(node) || !room_at_back()) return;
    // Keeps the node alive while its old parent lets it go.
    zor_ref<zor_drawable_node> hold(node);
    if (zor_drawable_node* old = node->get_parent()) {
        if (zor_drawable_container* c = as_container(old)) c->remove_child(node);
    }
    mchildren[mcount++].swap(hold);
    draw_insert(node, nullptr);
    node->set_parent(this);
    node->set_world_dirty(true);
    node->set_hit_dirty(true);
    if (monstage) node->on_enter_stage();
    on_bounds_changed();
}

void zor_drawable_container::insert_child(zor_drawable_node* node, int index) {
    if (refuses(node) || contain_child(node) || index < 0 || index > mcount) return;
    // Inserting in the front half when there is a free slot before the first child moves only the
    // children before index. Example: mfront 3, index 2: the window starts one slot earlier, and
    // the former first two children swap down into slots 0 and 1, leaving slot 2 empty for the
    // node.
    const bool shift_front = index < mcount / 2 && mfront > 0;
    if (!shift_front && !room_at_back()) return;
    zor_ref<zor_drawable_node> hold(node);
    if (zor_drawable_node* old = node->get_parent()) {
        // Another container: a child of this one was refused above.
        if (zor_drawable_container* c = as_container(old)) c->remove_child(node);
    }
    // Taken before any shifting: the child now at index, which the node must precede in draw
    // order; null means the tail.
    zor_drawable_draw* before = index < mcount ? mchildren[index].get() : nullptr;
    if (shift_front) {
        --mfront;
        --mchildren;
        for (int i = 0; i < index; ++i) mchildren[i].swap(mchildren[i + 1]);
    } else {
        // Back shift; room_at_back guaranteed that slot mcount is free.
        for (int i = mcount; i > index; --i) mchildren[i].swap(mchildren[i - 1]);
    }
    mchildren[index].swap(hold);
    ++mcount;
    draw_insert(node, before);
    node->set_parent(this);
    node->set_world_dirty(true);
    node->set_hit_dirty(true);
    if (get_root()) node->on_enter_stage();
    on_bounds_changed();
}

void zor_drawable_container::remove_at(int index) {
    zor_drawable_node* child = mchildren[index].get();
    // The child's orphans take its place in draw order, in front of the next child or at the tail.
    adopt_orphans(child, index + 1 < mcount ? mchildren[index + 1].get() : nullptr);
    // gone holds the child until it has left the stage and lost its parent link.
    zor_ref<zor_drawable_node> gone;
    gone.swap(mchildren[index]);
    // Front half: earlier children move up, so the empty slot ends at the front. Example: 10
    // children, index 2: slots 2,1,0 swap and mfront grows by 1.
    if (index < mcount / 2) {
        // Nearer the front: the earlier children move up by one.
        for (int i = index; i > 0; --i) mchildren[i].swap(mchildren[i - 1]);
        ++mfront;
        ++mchildren;
    } else {
        for (int i = index; i + 1 < mcount; ++i) mchildren[i].swap(mchildren[i + 1]);
    }
    --mcount;
    // An empty container's window returns to the block start, so later appends can use the whole
    // block.
    if (mcount == 0) {
        mfront = 0;
        mchildren = mbuffer;
    }
    draw_unlink(child);
    if (monstage) child->on_exit_stage();
    child->set_parent(nullptr);
    gone.reset();
    on_bounds_changed();
}

bool zor_drawable_container::remove_child(zor_drawable_node* node) {
    // Answers -1, and this call false, for any node whose parent is not this container.
    const int index = indexof_child(node);
    if (index < 0) return false;
    remove_at(index);
    return true;
}

void zor_drawable_container::remove_child_at(int index) {
    if (index < 0 || index >= mcount) return;
    remove_at(index);
}

bool zor_drawable_container::moveto_child(zor_drawable_node* node, int index) {
    // index is the gap to move in front of, counted in the current order, so it runs from 0 to
    // mcount.
    if (!node || mcount == 0 || index < 0 || index > mcount) return false;
    const int from = indexof_child(node);
    if (from < 0) return false;
    // Moving into the gap just before or just after itself changes nothing.
    if (index == from || index == from + 1) return true;
    zor_drawable_draw* before = index < mcount ? mchildren[index].get() : nullptr;
    draw_unlink(node);
    draw_insert(node, before);
    // The node's slot travels to its new place.
    if (index > from) {
        for (int i = from; i < index - 1; ++i) mchildren[i].swap(mchildren[i + 1]);
    } else {
        for (int i = from; i > index; --i) mchildren[i].swap(mchildren[i - 1]);
    }
    return true;
}

bool zor_drawable_container::swap_children_at(int a, int b) {
    if (a < 0 || a >= mcount || b < 0 || b >= mcount) return false;
    if (a == b) return true;
    zor_drawable_node* da = mchildren[a].get();
    zor_drawable_node* db = mchildren[b].get();
    zor_drawable_draw* a_next = da->mdraw_next;
    zor_drawable_draw* b_next = db->mdraw_next;
    // Adjacent nodes need their own case, because each one's saved neighbour is the other.
    // Example: with A,B,C, swapping A and B unlinks A and inserts it before C, giving B,A,C.
    if (a_next == db) {
        draw_unlink(da);
        draw_insert(da, b_next);
    } else if (b_next == da) {
        draw_unlink(db);
        draw_insert(db, a_next);
    } else {
        // Example: A,X,B,Y: after both are unlinked, A goes before Y and B before X, giving
        // B,X,A,Y.
        draw_unlink(da);
        draw_unlink(db);
        draw_insert(da, b_next);
        draw_insert(db, a_next);
    }
    mchildren[a].swap(mchildren[b]);
    return true;
}

bool zor_drawable_container::swap_child(zor_drawable_node* a, zor_drawable_node* b) {
    const int ia = indexof_child(a), ib = indexof_child(b);
    // False when either node is not a child of this container.
    if (ia < 0 || ib < 0) return false;
    return swap_children_at(ia, ib);
}

bool zor_drawable_container::contain_child(zor_drawable_node* node) const {
    // A node's parent is the container whose array holds it (the scene is
    // its own parent but never its own child).
    return node && node != this && node->get_parent() == this;
}

int zor_drawable_container::indexof_child(zor_drawable_node* node) const {
    if (!contain_child(node)) return -1;
    // From both ends at once: the first and last children are found at once.
    for (int i = 0, j = mcount - 1; i <= j; ++i, --j) {
        if (mchildren[i].get() == node) return i;
        if (mchildren[j].get() == node) return j;
    }
    return -1;
}

void zor_drawable_container::clear_children() {
    // Taken from the back, so no slot ever shifts.
    while (mcount > 0) {
        zor_drawable_node* child = mchildren[mcount - 1].get();
        if (monstage) {
            // Inserted in front of the child itself, so the orphans stay in the list after the
            // child is unlinked; off stage they are not adopted.
            adopt_orphans(child, child);
            child->on_exit_stage();
        }
        child->set_parent(nullptr);
        draw_unlink(child);
        --mcount;
        mchildren[mcount].reset();
    }
    mfront = 0;
    mchildren = mbuffer;
    // Reported even when the container was already empty.
    on_bounds_changed();
}

zor_drawable_node* zor_drawable_container::get_child(int index) const {
    return index >= 0 && index < mcount ? mchildren[index].get() : nullptr;
}

bool zor_drawable_container::set_child(int index, zor_drawable_node* node) {
    // Each refused case answers false before anything changes.
    if (refuses(node) || index < 0 || index >= mcount) return false;
    zor_drawable_node* old = mchildren[index].get();
    if (node == old) return false;
    // A child at another index would be listed twice.
    if (contain_child(node)) return false;
    // Held before its old parent lets it go, which may drop the last other reference.
    zor_ref<zor_drawable_node> hold(node);
    if (zor_drawable_node* p = node->get_parent()) {
        if (zor_drawable_container* c = as_container(p)) c->remove_child(node);
    }
    // The old child's orphans take its draw position.
    adopt_orphans(old, old);
    if (monstage) old->on_exit_stage();
    // Inserted in front of old before old is unlinked, so the new node takes old's exact place in
    // draw order.
    draw_insert(node, old);
    draw_unlink(old);
    // gone keeps the old child alive until the new node has entered the stage.
    zor_ref<zor_drawable_node> gone;
    gone.swap(mchildren[index]);
    mchildren[index].swap(hold);
    old->set_parent(nullptr);
    node->set_parent(this);
    node->set_world_dirty(true);
    node->set_hit_dirty(true);
    if (monstage) node->on_enter_stage();
    gone.reset();
    on_bounds_changed();
    return true;
}

// ---- ticker and stage ----------------------------------------------------------

void zor_drawable_container::join_ticker() {
    // Example: 3 children plus 1 adopted particle container gives 4 > 3, so the container
    // registers.
    if (mdraw_count > mcount) zor_ticker_add(static_cast<zor_tick_object*>(this));
}

void zor_drawable_container::leave_ticker() { zor_ticker_remove(static_cast<zor_tick_object*>(this)); }

void zor_drawable_container::on_enter_stage() {
    // The node enters before its children, and on_exit_stage reverses that order: children first,
    // then the ticker, then the node.
    zor_drawable_node::on_enter_stage();
    join_ticker();
    for (int i = 0; i < mcount; ++i) mchildren[i]->on_enter_stage();
}

void zor_drawable_container::on_exit_stage() {
    for (int i = 0; i < mcount; ++i) mchildren[i]->on_exit_stage();
    leave_ticker();
    zor_drawable_node::on_exit_stage();
}

void zor_drawable_container::tick_orphans(float seconds) {
    // No extra draw-list entries means there is nothing to advance.
    if (mdraw_count <= mcount) return;
    zor_drawable_draw* d = mdraw_first;
    while (d) {
        // Saved before d may be deleted.
        zor_drawable_draw* next = d->mdraw_next;
        // Every draw-list member of particle-container type is advanced, and deleted once
        // finished.
        if (d->get_type_id() == zor_drawable_type_particle_container) {
            d->update(seconds);
            if (d->is_finished()) {
                draw_unlink(d);
                delete d;
            }
        }
        d = next;
    }
}

void zor_drawable_container::set_filters(zor_object_ref* filters) {
    // Held through a zor_ref, so it is retained and the previous group is let go.
    mfilters.reset(filters);
}

// ---- matrices and clip -----------------------------------------------------------

const zor_matrix4f& zor_drawable_container::get_children_matrix() {
    // Matches draw, which passes identity as the children's parent matrix in clip modes 0 and 1.
    if (mclip_enabled && mclip_mode != 2) return zor_matrix4f_identity;
    update_world_matrix();
    return mworld;
}

// The node's update answers 1 exactly when it recomputed this matrix.
int zor_drawable_container::update_world_matrix() {
    const int r = zor_drawable_node::update_world_matrix();
    // Orphans are included, since they use this matrix too.
    if (r > 0) mark_members_world_dirty();
    return r;
}

int zor_drawable_container::update_hit_matrix() {
    const int r = zor_drawable_node::update_hit_matrix();
    if (r > 0) mark_members_hit_dirty();
    return r;
}

void zor_drawable_container::update_clip_matrix() {
    // Only clip mode 1 draws through this matrix, as the view for the off-screen pass.
    if (!mclip_enabled || mclip_mode != 1) return;
    zor_camera camera;
    camera.set_target_size(mclip_rect.width, mclip_rect.height);
    // Moves the clip rect's corner to the origin of a camera the size of the rect. Example: a rect
    // at x 50, y 20 maps the point (50,20) to the canvas origin.
    const zor_matrix4f shift = zor_matrix4f::make_translate(-mclip_rect.x, -mclip_rect.y, 0);
    mcache_matrix.set_multiply_product(camera.get_projection_matrix(), camera.get_view_matrix(), shift);
}

void zor_drawable_container::set_scissor_mode(int mode) {
    // The same mode does nothing and marks nothing dirty.
    if (mode == mclip_mode) return;
    mclip_mode = mode;
    update_clip_matrix();
}

void zor_drawable_container::set_scissor_rect(const zor_rect& rect) {
    // Example: a width of -1 disables; a width of 0 keeps the clip on, and draw then skips the
    // children.
    const bool enables = !(rect.width < 0 || rect.height < 0);
    // An equal rect changes nothing, unless it switches a clip that was turned
    // off back on.
    if (rect.equals(mclip_rect) && enables == (mclip_enabled != 0)) return;
    // Switching the clip off keeps the stored rect; its bounds are reported changed even if the
    // clip was already off.
    if (!enables) {
        if (mclip_enabled) {
            mclip_enabled = 0;
            mark_members_world_dirty();
        }
        on_bounds_changed();
        return;
    }
    if (!mclip_enabled) {
        mclip_enabled = 1;
        mark_members_world_dirty();
    }
    // Only position and size are copied; the stored depth is kept.
    mclip_rect.x = rect.x;
    mclip_rect.y = rect.y;
    mclip_rect.width = rect.width;
    mclip_rect.height = rect.height;
    // Rebuilt after the rect is stored, so mode 1 draws use the new rect.
    update_clip_matrix();
    on_bounds_changed();
}

// Example: frames {0,0,10,10} and {5,-5,10,10} give x0 0, y0 -5, x1 15, y1 10, and so
// {0,-5,15,15}. Normalising turns {10,0,-4,3} into {6,0,4,3}.
zor_rect zor_drawable_container::children_union(bool normalise) const {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (int i = 0; i < mcount; ++i) {
        zor_rect f = mchildren[i]->get_frame();
        if (normalise && f.width < 0) {
            f.x += f.width;
            f.width = -f.width;
        }
        if (normalise && f.height < 0) {
            f.y += f.height;
            f.height = -f.height;
        }
        if (i == 0) {
            x0 = f.x;
            y0 = f.y;
            x1 = f.x + f.width;
            y1 = f.y + f.height;
        } else {
            x0 = std::fmin(x0, f.x);
            y0 = std::fmin(y0, f.y);
            x1 = std::fmax(x1, f.x + f.width);
            y1 = std::fmax(y1, f.y + f.height);
        }
    }
    return zor_rect{x0, y0, 0, x1 - x0, y1 - y0, 0};
}

void zor_drawable_container::on_bounds_changed() {
    // Already out of date: the ancestors were told then.
    if (mbounds_dirty) return;
    mbounds_dirty = 1;
    // A container keeping a normalised frame does not pass the change to its parent.
    if (!mnormalised_frame) zor_drawable_node::on_bounds_changed();
}

// Const so that const readers can call it; it writes through the const_cast and clears the flag
// before computing.
void zor_drawable_container::refresh_bounds() const {
    if (!mbounds_dirty) return;
    auto* self = const_cast<zor_drawable_container*>(this);
    self->mbounds_dirty = 0;
    if (mnormalised_frame) {
        self->mframe = children_union(true);
        return;
    }
    // While the clip is on, the clip rect stands for the bounds in place of the children.
    self->mbounds = mclip_enabled ? mclip_rect : children_union(false);
    self->store_frame(compute_frame(mbounds));
}

zor_size zor_drawable_container::get_size() const {
    // Each reader brings the cached bounds up to date first.
    refresh_bounds();
    return zor_drawable_node::get_size();
}

zor_rect zor_drawable_container::get_bounds() const {
    refresh_bounds();
    return mbounds;
}

zor_rect zor_drawable_container::get_frame() const {
    refresh_bounds();
    return mframe;
}

bool zor_drawable_container::get_global_bounds(zor_rect& out) {
    refresh_bounds();
    return zor_drawable_node::get_global_bounds(out);
}

// ---- drawing and hits --------------------------------------------------------------

void zor_drawable_container::draw_members(zor_render_interface* renderer, const zor_matrix4f& view,
                                          const zor_matrix4f& parent, const zor_rect& view_rect,
                                          const zor_premultiply_color4f& color, bool dirty, float alpha) {
    // Draw-list order, so adopted orphans are drawn between the children where they were placed.
    for (zor_drawable_draw* d = mdraw_first; d; d = d->mdraw_next)
        d->draw(renderer, view, parent, view_rect, color, dirty, alpha);
}

void zor_drawable_container::draw(zor_render_interface* renderer, const zor_matrix4f& view,
                                  const zor_matrix4f& parent, const zor_rect& view_rect,
                                  const zor_premultiply_color4f& color, bool dirty, float alpha) {
    float effective;
    // When begin_draw answers false, nothing is drawn and mworld_dirty stays set.
    if (!begin_draw(parent, view_rect, dirty, alpha, nullptr, effective, true)) return;
    const zor_premultiply_color4f mixed = compose_color(color, mmix_color);
    if (!mclip_enabled) {
        draw_members(renderer, view, mworld, view_rect, mixed, mworld_dirty != 0, effective);
    } else {
        // Example: a width of 0.7 truncates to 0. The early return skips the border and leaves
        // mworld_dirty set.
        if (std::trunc(mclip_rect.width) == 0 || std::trunc(mclip_rect.height) == 0) return;
        if (!is_rect_visible(mclip_rect, mworld, view_rect)) return;
        // Mode 0 folds the world matrix into the view, so children draw with an identity parent
        // inside the shader clip.
        if (mclip_mode == 0) {
            renderer->push_shader_clip(zor_matrix4f_identity, mclip_rect);
            draw_members(renderer, zor_matrix4f(view, mworld), zor_matrix4f_identity, mclip_rect, mixed, false,
                         effective);
            renderer->pop_clip();
        } else if (mclip_mode == 1) {
            const zor_size size{mclip_rect.width, mclip_rect.height, mclip_rect.depth};
            renderer->push_global_clip(size);
            renderer->clear(zor_color4f(0, 0, 0, 0));
            draw_members(renderer, mcache_matrix, zor_matrix4f_identity, mclip_rect,
                         zor_premultiply_color4f(0, 0, 0, 1), false, 1.0f);
            renderer->pop_clip();
            renderer->draw_cache_texture(view, mworld, blend_for_mode(mblend_mode), mclip_rect, size, mixed,
                                         effective);
        }
    }
    // The border uses the bounds, which are refreshed first.
    if (mborder_visible || zor_drawable_scene::get_global_border_visible()) {
        refresh_bounds();
        draw_border(renderer, view);
    }
    mworld_dirty = 0;
}

void zor_drawable_container::collect_hits(const zor_spot& point, const zor_matrix4f& parent_hit, bool dirty,
                                          zor_list<zor_drawable_node*>& hits) {
    // A dirty parent forces this container's hit matrix to be recomputed.
    if (dirty) mhit_dirty = 1;
    // Invisible or touch-disabled: no hits, and mhit_dirty stays as it was.
    if (!mvisible || !is_touch_enable()) return;
    if (mhit_dirty) compute_hit_matrix(parent_hit);
    if (mclip_enabled && !hit_test_point(point, mclip_rect)) return;
    // Array order; the children are told to recompute whenever this container's hit matrix was
    // dirty.
    for (int i = 0; i < mcount; ++i) mchildren[i]->collect_hits(point, hit_matrix(), mhit_dirty != 0, hits);
    mhit_dirty = 0;
}
