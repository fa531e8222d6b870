/*
 * Implements the base scene node and the small typed values it can store by name. A node keeps its
 * bounds and a lazily recomputed frame: the bounds passed through its own scale, rotation and
 * position. Its world and hit matrices are refreshed only when a dirty flag is set on the node or
 * an ancestor's matrix was recomputed. The update calls answer -1 for a detached chain, 1 when
 * they recomputed and 0 otherwise. Coordinate conversion, hit tests and culling read those
 * matrices, bounds changes travel up to the parent, and held-byte counts go as deltas to one
 * process-wide watcher callback.
 */
#include "engine/scene/zor_drawable_node.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engine/core/zor_render_interface.h"
#include "engine/scene/zor_drawable_scene.h"

// ---- property ----------------------------------------------------------------

zor_drawable_property::zor_drawable_property(int boolean) : mkind(kind_boolean) {
    mvalue.number = 0;
    // The union is zeroed first, then only the low byte of the int is kept: 256 stores as 0.
    mvalue.boolean = uint8_t(boolean & 0xff);
}

zor_drawable_property::zor_drawable_property(double number) : mkind(kind_number) { mvalue.number = number; }

zor_drawable_property::zor_drawable_property(const zorcstringref& text) : mkind(kind_string) {
    // A negative length counts as 0 and gives an empty string.
    const int n = text.get_length() > 0 ? text.get_length() : 0;
    char* copy = new (std::nothrow) char[size_t(n) + 1];
    // A failed allocation leaves a kind_none property with a zero value.
    if (!copy) {
        mkind = kind_none;
        mvalue.number = 0;
        return;
    }
    if (n) std::memcpy(copy, text.get_data(), size_t(n));
    copy[n] = 0;
    mvalue.text = copy;
}

zor_drawable_property::zor_drawable_property(void* object) : mkind(kind_object) {
    mvalue.number = 0;
    mvalue.object = object;
}

// Starts as kind_none so that copy_from takes its kind from o.
zor_drawable_property::zor_drawable_property(const zor_drawable_property& o) : mkind(kind_none) {
    mvalue.number = 0;
    copy_from(o);
}

zor_drawable_property& zor_drawable_property::operator=(const zor_drawable_property& o) {
    // Self-assignment is skipped because free_value would delete the very string copy_from then
    // reads.
    if (this != &o) {
        free_value();
        copy_from(o);
    }
    return *this;
}

zor_drawable_property::~zor_drawable_property() { free_value(); }

void zor_drawable_property::copy_from(const zor_drawable_property& o) {
    mkind = o.mkind;
    // The union is copied first. For a string the pointer is then replaced by a private copy, so
    // each property frees its own text.
    mvalue = o.mvalue;
    if (mkind == kind_string) {
        const size_t n = std::strlen(o.mvalue.text);
        char* copy = new (std::nothrow) char[n + 1];
        if (!copy) {
            mkind = kind_none;
            mvalue.number = 0;
            return;
        }
        std::memcpy(copy, o.mvalue.text, n + 1);
        mvalue.text = copy;
    }
}

void zor_drawable_property::free_value() {
    if (mkind == kind_string) delete[] mvalue.text;
    // After freeing, the property is kind_none with a zero value, so a second free_value deletes
    // nothing.
    mkind = kind_none;
    mvalue.number = 0;
}

zor_drawable_property* zor_drawable_propertys::find(const zorcstringref& name) const {
    // Scripts read properties on every access to a key they may have
    // stored: the lookup makes no string.
    table::node* n = mtable.find_as(name);
    return n ? &n->value : nullptr;
}

bool zor_drawable_propertys::set(const zorcstringref& name, const zor_drawable_property& value) {
    // True when the table's set reports 0; the key is stored as an owned copy of the name.
    return mtable.set(zorcstring(name), value) == 0;
}

void zor_drawable_propertys::remove(const zorcstringref& name) { mtable.remove_key(zorcstring(name)); }

// ---- node --------------------------------------------------------------------

zor_drawable_node::zor_drawable_node()
    : mparent(nullptr), mborder_color(0xffff0000u), monstage(0), mborder_visible(0) {}

zor_drawable_node::~zor_drawable_node() {
    // Unwatching first reports minus the held bytes, so the watcher's total drops by what this
    // node held.
    set_held_watched(false);
    delete mpropertys;
}

namespace {
zor_drawable_node::held_watcher g_held_watcher = nullptr;
}

void zor_drawable_node::set_held_watcher(held_watcher watcher) { g_held_watcher = watcher; }

void zor_drawable_node::set_held_watched(bool on) {
    if ((mheld_watched != 0) == on) return;
    mheld_watched = on ? 1 : 0;
    // Turning the watch on reports +bytes and turning it off reports -bytes: 100 held bytes report
    // +100, then -100. A node holding 0 reports nothing.
    if (g_held_watcher && mheld_bytes != 0) g_held_watcher(on ? mheld_bytes : -mheld_bytes);
}

void zor_drawable_node::set_held_bytes(int64_t bytes) {
    if (bytes == mheld_bytes) return;
    // While watched, only the change is reported: going from 100 to 150 reports +50.
    const int64_t delta = bytes - mheld_bytes;
    mheld_bytes = bytes;
    if (mheld_watched && g_held_watcher) g_held_watcher(delta);
}

void zor_drawable_node::set_name(const zorcstringref& name) {
    // The name string is made on first use and reused after that.
    if (mname) *mname = name;
    else mname.reset(new zorcstring(name));
}

zor_drawable_propertys& zor_drawable_node::get_propertys() {
    // The property table is created on first request and deleted with the node.
    if (!mpropertys) mpropertys = new zor_drawable_propertys();
    return *mpropertys;
}

void zor_drawable_node::set_position(const zor_spot& position) {
    zor_drawable_draw::set_position(position);
    // Each transform setter calls on_transform_changed, which a subclass can use to mark its frame
    // dirty.
    on_transform_changed();
}

void zor_drawable_node::set_rotation(float degrees) {
    zor_drawable_draw::set_rotation(degrees);
    on_transform_changed();
}

void zor_drawable_node::set_scale(const zor_spot& scale) {
    zor_drawable_draw::set_scale(scale);
    on_transform_changed();
}

const zor_matrix4f& zor_drawable_node::get_world_matrix() {
    update_world_matrix();
    return mworld;
}

const zor_matrix4f& zor_drawable_node::get_children_matrix() {
    update_world_matrix();
    return mworld;
}

const zor_matrix4f& zor_drawable_node::get_hit_matrix() {
    update_hit_matrix();
    return hit_matrix();
}

int zor_drawable_node::update_world_matrix() {
    // The parent chain's result decides: -1 means detached, and a parent that recomputed (1)
    // forces this node to recompute even when it is clean.
    if (!mparent) return -1;
    const int r = mparent->update_world_matrix();
    // A chain that ends without a parent is detached: nothing to compute.
    if (r < 0) return r;
    if (r > 0 || mworld_dirty) {
        compute_world_matrix(mparent->get_children_matrix());
        mworld_dirty = 0;
        return 1;
    }
    return r;
}

int zor_drawable_node::update_hit_matrix() {
    if (!mparent) return -1;
    const int r = mparent->update_hit_matrix();
    // A chain that ends without a parent is detached: nothing to compute.
    if (r < 0) return r;
    // Same rule as the world matrix, along the hit matrix chain.
    if (r > 0 || mhit_dirty) {
        compute_hit_matrix(mparent->get_hit_matrix());
        mhit_dirty = 0;
        return 1;
    }
    return r;
}

void zor_drawable_node::on_bounds_changed() {
    // Skips a node that is its own parent, so the climb ends there.
    if (mparent && mparent != this) mparent->on_bounds_changed();
}

void zor_drawable_node::mark_frame_dirty() {
    mframe_dirty = 1;
    // The qualified call bypasses this node's own override and only tells the parent chain; the
    // stale frame is recomputed later by get_frame.
    zor_drawable_node::on_bounds_changed();
}

zor_rect zor_drawable_node::get_frame() const {
    // The frame is computed on demand inside a const getter, so the cache is written through
    // const_cast.
    if (mframe_dirty) const_cast<zor_drawable_node*>(this)->store_frame(frame_of_bounds());
    return mframe;
}

void zor_drawable_node::on_enter_stage() {
    monstage = 1;
    // Both matrices are marked stale, so the first update after joining a stage recomputes them
    // from the new parents.
    mworld_dirty = mhit_dirty = 1;
}

void zor_drawable_node::on_exit_stage() { monstage = 0; }

zor_size zor_drawable_node::get_size() const { return zor_size{mbounds.width, mbounds.height, mbounds.depth}; }

namespace {

// The x/y extent of the four corners of rect (at the rect's z) through m.
void corner_extent(const zor_rect& r, const zor_matrix4f& m, float& x0, float& y0, float& x1, float& y1,
                   float z = NAN) {
    // NaN means use the rect's own z; get_global_bounds passes 0.
    const float cz = std::isnan(z) ? r.z : z;
    const zor_spot c[4] = {{r.x, r.y, cz},
                           {r.x + r.width, r.y, cz},
                           {r.x + r.width, r.y + r.height, cz},
                           {r.x, r.y + r.height, cz}};
    for (int i = 0; i < 4; ++i) {
        const zor_spot p = m.transform_point(c[i]);
        if (i == 0) {
            x0 = x1 = p.x;
            y0 = y1 = p.y;
        } else {
            x0 = std::fmin(x0, p.x);
            x1 = std::fmax(x1, p.x);
            y0 = std::fmin(y0, p.y);
            y1 = std::fmax(y1, p.y);
        }
    }
}

}  // namespace

bool zor_drawable_node::get_global_bounds(zor_rect& out) {
    float x0, y0, x1, y1;
    // Uses mworld as last computed, takes the corners at z 0 and keeps only the x/y extent.
    corner_extent(mbounds, mworld, x0, y0, x1, y1, 0.0f);
    out = zor_rect{x0, y0, 0, x1 - x0, y1 - y0, 0};
    return true;
}

bool zor_drawable_node::get_global_origin(zor_spot& out) { return local_to_global(zor_spot{0, 0, 0}, out); }

bool zor_drawable_node::local_to_global(const zor_spot& in, zor_spot& out) {
    // A detached node cannot convert; out is left unchanged and false is returned.
    if (update_hit_matrix() < 0) return false;
    out = hit_matrix().transform_point(in);
    return true;
}

bool zor_drawable_node::global_to_local(const zor_spot& in, zor_spot& out) {
    if (update_hit_matrix() < 0) return false;
    // Checked first so that a singular matrix is refused quietly.
    const zor_matrix4f& hit = hit_matrix();
    if (hit.determinant() == 0.0f) return false;
    zor_matrix4f inverse;
    if (!zor_matrix_inverse(hit, inverse)) return false;
    out = inverse.transform_point(in);
    return true;
}

zor_drawable_node* zor_drawable_node::get_root() {
    // Walked as a loop so that a deep tree cannot exhaust the stack.
    zor_drawable_node* n = this;
    while (n->mparent) {
        // The root is the node whose parent is itself; a chain that ends at a null parent gives
        // nullptr.
        if (n->mparent == n) return n;
        n = n->mparent;
    }
    return nullptr;
}

bool zor_drawable_node::hit_test_point(const zor_spot& point, const zor_rect& rect) {
    return hit_test_through(hit_matrix(), point, rect);
}

bool zor_drawable_node::hit_test_through(const zor_matrix4f& hit, const zor_spot& point, const zor_rect& rect) {
    // A node squashed flat cannot be touched, whichever way its collapsed
    // quad happens to lie (its local point would be undefined).
    if (hit.determinant() == 0.0f) return false;
    // The rect corners are mapped into hit space and the point is tested against that quad, so
    // rotation and scale are taken into account.
    const float z = 0.0f;
    const zor_spot a = hit.transform_point(zor_spot{rect.x, rect.y, z});
    const zor_spot b = hit.transform_point(zor_spot{rect.x + rect.width, rect.y, z});
    const zor_spot c = hit.transform_point(zor_spot{rect.x + rect.width, rect.y + rect.height, z});
    const zor_spot d = hit.transform_point(zor_spot{rect.x, rect.y + rect.height, z});
    return zor_point_in_quad(a, b, c, d, point);
}

void zor_drawable_node::collect_leaf_hit(const zor_spot& point, const zor_matrix4f& parent_hit, bool dirty,
                                         const zor_rect& area, zor_list<zor_drawable_node*>& hits, bool hittable) {
    // A dirty parent marks the hit matrix stale even when this node is then skipped.
    if (dirty) mhit_dirty = 1;
    // A node that is unhittable, hidden, touch-disabled, or thinner than zor_change_tolerance in
    // either direction collects no hit.
    if (!hittable || !mvisible || !is_touch_enable() || area.width < zor_change_tolerance ||
        area.height < zor_change_tolerance)
        return;
    if (!mhit) {
        // No hit matrix kept: the test goes through the product made now
        // (the dirty flag stays for the day one is kept).
        zor_matrix4f hit;
        compose(hit, parent_hit);
        if (hit_test_through(hit, point, area)) hits.append(this);
        return;
    }
    // A kept hit matrix is recomputed only when stale, from the parent's hit matrix passed in.
    if (mhit_dirty) {
        compute_hit_matrix(parent_hit);
        mhit_dirty = 0;
    }
    if (hit_test_point(point, area)) hits.append(this);
}

const zor_drawable_property* zor_drawable_node::get_property(const zorcstringref& name) const {
    // An empty name never matches, and a node without properties finds nothing without creating
    // the table.
    if (name.get_length() <= 0) return nullptr;
    return mpropertys ? mpropertys->find(name) : nullptr;
}

void zor_drawable_node::set_property(const zorcstringref& name, const zor_drawable_property& value) {
    if (name.get_length() <= 0) return;
    // Storing a kind_none value removes the name instead, and removing never creates the table.
    if (value.get_kind() != zor_drawable_property::kind_none) get_propertys().set(name, value);
    else if (mpropertys) mpropertys->remove(name);
}

zor_rect zor_drawable_node::compute_frame(const zor_rect& r) const {
    // sin 0 and cos 0 are exactly 0 and 1: an unrotated node skips the calls.
    const float a = mrotation * 0.017453292f;
    const float s = mrotation == 0.0f ? 0.0f : std::sin(a), c = mrotation == 0.0f ? 1.0f : std::cos(a);
    const float sx = mscale_value.x, sy = mscale_value.y;
    const float px = mposition.x, py = mposition.y;
    // Scale is applied before rotation, and the position is added last; the rotation turns about
    // the local origin.
    const float xs[2] = {r.x * sx, (r.x + r.width) * sx};
    const float ys[2] = {r.y * sy, (r.y + r.height) * sy};
    const int order[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (int i = 0; i < 4; ++i) {
        const float cx = xs[order[i][0]], cy = ys[order[i][1]];
        const float X = cx * c - cy * s + px;
        const float Y = cx * s + cy * c + py;
        if (i == 0) {
            x0 = x1 = X;
            y0 = y1 = Y;
        } else {
            x0 = std::fmin(x0, X);
            x1 = std::fmax(x1, X);
            y0 = std::fmin(y0, Y);
            y1 = std::fmax(y1, Y);
        }
    }
    // Example: rect 0,0,10,20 with scale 1, rotation 90 and position 0 has its corners at (0,0),
    // (0,10), (-20,10), (-20,0), so the frame is x -20, y 0, width 20, height 10.
    return zor_rect{x0, y0, 0, x1 - x0, y1 - y0, 0};
}

bool zor_drawable_node::is_rect_visible(const zor_rect& rect, const zor_matrix4f& matrix, const zor_rect& view) {
    // Every drawn node asks this once a frame: the corners go through the
    // matrix here, with the sums of transform_point in its order, and the
    // extent is taken as fmin and fmax take it (a NaN corner is passed
    // over) without calling them.
    const float* m = matrix.data();
    const float xs[2] = {rect.x, rect.x + rect.width}, ys[2] = {rect.y, rect.y + rect.height}, z = rect.z;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (int i = 0; i < 4; ++i) {
        // The corners in corner_extent's order.
        const float cx = xs[i == 1 || i == 2], cy = ys[i >= 2];
        // Column-major order: m[12] and m[13] are the translation, and only x and y are needed.
        const float px = m[12] + cx * m[0] + cy * m[4] + z * m[8];
        const float py = m[13] + cx * m[1] + cy * m[5] + z * m[9];
        if (i == 0) {
            x0 = x1 = px;
            y0 = y1 = py;
            continue;
        }
        // x0 != x0 is true only for NaN, so a NaN first corner is replaced by the next corner.
        if (px < x0 || x0 != x0) x0 = px;
        if (px > x1 || x1 != x1) x1 = px;
        if (py < y0 || y0 != y0) y0 = py;
        if (py > y1 || y1 != y1) y1 = py;
    }
    // Edges count as touching: a rect that ends exactly on the view's left edge is visible.
    return x1 >= view.x && x0 <= view.x + view.width && y1 >= view.y && y0 <= view.y + view.height;
}

bool zor_drawable_node::is_segment_visible(const zor_spot& p1, const zor_spot& p2, const zor_matrix4f& matrix,
                                           const zor_rect& view) {
    const zor_spot P1 = matrix.transform_point(p1), P2 = matrix.transform_point(p2);
    // The far edges are truncated toward zero, so a view spanning 0..100.7 is tested against 100.
    const float right = std::trunc(view.x + view.width);
    const float bottom = std::trunc(view.y + view.height);
    const float far_z = std::trunc(view.z + view.depth);
    // Quick rejection: both ends lie past the same side of the view.
    if (std::fmax(P1.x, P2.x) < view.x || std::fmin(P1.x, P2.x) > right) return false;
    if (std::fmax(P1.y, P2.y) < view.y || std::fmin(P1.y, P2.y) > bottom) return false;
    auto inside = [&](const zor_spot& p) {
        return p.x >= view.x && p.x <= right && p.y >= view.y && p.y <= bottom && p.z >= view.z && p.z <= far_z;
    };
    // One end inside the view, z included, is enough.
    if (inside(P1) || inside(P2)) return true;
    auto f = [&](float X, float Y) {
        // f is the line through P1 and P2, taken at a point, and its sign tells the side. When all
        // four view corners lie strictly on one side the line misses the view; otherwise the
        // segment counts as visible.
        return (P1.y * P2.x - P1.x * P2.y) + X * (P2.y - P1.y) + Y * (P1.x - P2.x);
    };
    const float v[4] = {f(view.x, view.y), f(view.x, bottom), f(right, bottom), f(right, view.y)};
    bool all_above = true, all_below = true;
    for (float x : v) {
        all_above = all_above && x > 0;
        all_below = all_below && x < 0;
    }
    return !(all_above || all_below);
}

void zor_drawable_node::draw_border(zor_render_interface* renderer, const zor_matrix4f& view) {
    if (!renderer) return;
    // Drawn when this node's border flag or the scene-wide one is set.
    if (!mborder_visible && !zor_drawable_scene::get_global_border_visible()) return;
    const zor_color4f color = zor_color4f::from_argb(mborder_color);
    renderer->drawrect2(view, mworld, blend_for_mode(mblend_mode), mbounds, color);
}

void zor_drawable_node::draw(zor_render_interface* renderer, const zor_matrix4f& view, const zor_matrix4f&,
                             const zor_rect&, const zor_premultiply_color4f&, bool, float) {
    // The base node draws only its border.
    draw_border(renderer, view);
}

bool zor_drawable_node::store_frame(const zor_rect& frame) {
    // The dirty flag is cleared even when nothing changed; the result tells the caller whether the
    // parent needs to hear of it.
    mframe_dirty = 0;
    if (frame.equals(mframe)) return false;
    // Only x, y, width and height are stored; mframe's z and depth are left as they were.
    mframe.x = frame.x;
    mframe.y = frame.y;
    mframe.width = frame.width;
    mframe.height = frame.height;
    return true;
}
