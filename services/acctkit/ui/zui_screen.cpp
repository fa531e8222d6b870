/*
 * Implements windows and the screen they join. Each window registers with whichever screen is
 * current when it is made, and showing or hiding it changes its stacking order, the key window and
 * the first responder. The screen keeps a short-side-first size and an orientation, and maps user
 * points onto itself through user_to_screen. It routes each touch id to a hit-tested view, keeps a
 * state record per id, and hands far-travelling touches to scroll views. It posts notices to
 * observers by name. Animations are recorded inside animate blocks, blended in presentation_of,
 * and ended by work posted to the queue, guarded by the shared malive flag.
 */
#include "services/acctkit/ui/zui_screen.h"

#include <algorithm>
#include <cmath>

#include "platform/zor_main_queue.h"
#include "services/acctkit/ui/zui_alert.h"
#include "services/acctkit/ui/zui_control.h"

// post delivers a notice only to observers registered under exactly its name string.
const char* const zui_notice_orientation_will_change = "zui.orientation.will_change";
const char* const zui_notice_orientation_did_change = "zui.orientation.did_change";
const char* const zui_notice_keyboard_did_show = "zui.keyboard.did_show";
const char* const zui_notice_keyboard_did_hide = "zui.keyboard.did_hide";
const char* const zui_notice_screen_did_resize = "zui.screen.did_resize";

namespace {
// Set by every screen's constructor and cleared only by the destructor of the screen it still
// points at, so destroying an older screen leaves a newer one current.
zui_screen* g_current = nullptr;
}

// ---------------------------------------------------------------- window

zui_window::zui_window(const zui_rect& frame) : zui_view(frame) {
    // Windows start hidden, as on the platform.
    zui_view::set_hidden(true);
    // With no current screen, mscreen stays null and mscreen_alive stays empty, so the destructor
    // unregisters from nothing.
    if (zui_screen* s = zui_screen::current()) {
        s->register_window(this);
        mscreen = s;
        mscreen_alive = s->malive;
    }
}

// The lock succeeds only while the screen's flag object exists, and *alive is false once that
// screen's destructor has begun.
zui_window::~zui_window() {
    // The screen it joined, if that still exists (another may be current now).
    if (auto alive = mscreen_alive.lock())
        if (*alive) mscreen->unregister_window(this);
}

// Works against the current screen, not against mscreen.
void zui_window::set_hidden(bool h) {
    const bool was = hidden();
    zui_view::set_hidden(h);
    zui_screen* s = zui_screen::current();
    if (!s) return;
    // Only a hidden-to-shown change takes a new order, so showing a visible window does not bring
    // it forward. Example: A shown (order 1), then B (2); hide A and show it again and A gets 3,
    // in front of B at the same level.
    if (was && !h) {
        morder = s->next_order();
        place_root_view();
    }
    // Hiding the window that holds the first responder resigns it, which posts keyboard-did-hide
    // and calls the keyboard hook with false.
    if (h && s->key_window() == this) s->set_key_window(nullptr);
    if (h && s->first_responder() && s->first_responder()->window() == this)
        s->resign_first_responder(s->first_responder());
}

void zui_window::make_key_and_visible() {
    // Shown first, so the window has its order and a placed root view before it becomes key.
    set_hidden(false);
    if (zui_screen* s = zui_screen::current()) s->set_key_window(this);
}

bool zui_window::is_key_window() const {
    zui_screen* s = zui_screen::current();
    return s && s->key_window() == this;
}

void zui_window::set_root_view_controller(const std::shared_ptr<zui_view_controller>& vc) {
    // The old root view is detached unless the new controller owns the same view, which would
    // otherwise be removed and then added back.
    if (mroot && mroot->view() && (!vc || mroot->view() != vc->view())) mroot->view()->remove_from_superview();
    mroot = vc;
    if (!vc) return;
    if (!vc->view()) vc->set_view(std::make_shared<zui_view>(bounds()));
    add_subview(vc->view());
    // Reset to portrait so that place_root_view starts from portrait and turns to the screen's
    // orientation only if the controller accepts it.
    mroot_orientation = zui_orientation::portrait;
    place_root_view();
}

// Example: a 320x480 window with a landscape orientation accepted gets root bounds 0,0,480,320,
// centred at (160,240) under the rotation. When the orientation is refused, the last accepted
// orientation is used again.
void zui_window::place_root_view() {
    if (!mroot || !mroot->view()) return;
    zui_screen* s = zui_screen::current();
    const zui_orientation o = s ? s->orientation() : zui_orientation::portrait;
    // The root view follows the screen when its controller accepts the
    // orientation, and otherwise stays where it was.
    if (mroot->should_autorotate() && mroot->should_autorotate_to(o)) mroot_orientation = o;
    const zui_rect b = bounds();
    zui_view* v = mroot->view().get();
    v->set_transform(zui_transform::rotation(zui_orientation_angle(mroot_orientation)));
    const bool turned = zui_is_landscape(mroot_orientation);
    v->set_bounds({0, 0, turned ? b.h : b.w, turned ? b.w : b.h});
    v->set_center(b.center());
}

// ---------------------------------------------------------------- screen

struct zui_screen::touch_state {
    // Weak, so a view freed mid-touch just stops hearing it.
    std::weak_ptr<zui_view> target;
    // Set to null by unregister_window; moves and ends are then swallowed but not delivered.
    zui_window* window = nullptr;
    zui_touch touch;
};

struct zui_screen::anim_group {
    // One group per non-nested animate call, shared by all the anims it starts; fired makes the
    // completion run at most once.
    std::function<void(bool)> completion;
    bool fired = false;
};

struct zui_screen::anim {
    std::weak_ptr<zui_view> view;
    // The raw address stays comparable after the view is gone, for replacement and lookup.
    const zui_view* key = nullptr;
    // The view's presented values when the block first changed it.
    zui_view::presentation from;
    int64_t start_ms = 0;
    int64_t duration_ms = 0;
    std::shared_ptr<anim_group> group;
};

zui_screen::zui_screen(const zui_size& size, acct_main_queue* queue, double scale)
    : mqueue(queue), mscale(scale > 0 ? scale : 1), malive(std::make_shared<bool>(true)) {
    // Stored short side first: 480x320 and 320x480 both become 320x480.
    msize = {std::min(size.w, size.h), std::max(size.w, size.h)};
    g_current = this;
}

zui_screen::~zui_screen() {
    // Its alerts go with it, untold: the run that asked for them has ended.
    zui_alert::forget_on(this);
    *malive = false;
    // Here *malive is already false, so posted animation ends and windows still alive no longer
    // touch this screen.
    if (g_current == this) g_current = nullptr;
}

zui_screen* zui_screen::current() { return g_current; }

void zui_screen::set_size(const zui_size& size) {
    const zui_size previous = msize;
    msize = {std::min(size.w, size.h), std::max(size.w, size.h)};
    // A window that covered the whole screen covers the new one.
    const zui_rect whole(0, 0, previous.w, previous.h);
    // Loops over a copy, so windows that register or unregister during the loop do not disturb it.
    for (zui_window* w : std::vector<zui_window*>(mwindows)) {
        if (msize != previous && w->frame() == whole) w->set_frame(bounds());
        w->place_root_view();
    }
    if (msize == previous) return;
    zui_notice n;
    n.name = zui_notice_screen_did_resize;
    n.previous_size = previous;
    post(n);
}

void zui_screen::set_orientation(zui_orientation o) {
    if (o == morientation) return;
    const zui_orientation previous = morientation;
    zui_notice will;
    will.name = zui_notice_orientation_will_change;
    will.previous = previous;
    // Posted before morientation changes, so will-change observers still read the old orientation.
    post(will);
    morientation = o;
    for (zui_window* w : std::vector<zui_window*>(mwindows)) w->place_root_view();
    zui_notice did;
    did.name = zui_notice_orientation_did_change;
    did.previous = previous;
    post(did);
    // Layout runs after the did-change observers, so changes they make are laid out in the same
    // pass.
    layout();
}

zui_size zui_screen::current_size() const {
    if (zui_is_landscape(morientation)) return {msize.h, msize.w};
    return msize;
}

zui_transform zui_screen::user_to_screen() const {
    // screen = centre + R (user - user centre)
    const zui_size u = current_size();
    zui_transform t = zui_transform::rotation(zui_orientation_angle(morientation));
    // Maps the user-view centre to the screen centre under any angle. Example: 320x480 in
    // landscape gives u = 480x320, and (240,160) maps to (160,240).
    const zui_point shift = t.apply({-u.w / 2, -u.h / 2});
    t.tx = shift.x + msize.w / 2;
    t.ty = shift.y + msize.h / 2;
    return t;
}

void zui_screen::register_window(zui_window* w) {
    // A duplicate registration is ignored, so each window appears once.
    if (std::find(mwindows.begin(), mwindows.end(), w) == mwindows.end()) mwindows.push_back(w);
}

void zui_screen::unregister_window(zui_window* w) {
    mwindows.erase(std::remove(mwindows.begin(), mwindows.end(), w), mwindows.end());
    if (mkey == w) mkey = nullptr;
    // Live touches keep their target but lose their window.
    for (auto& t : mtouches)
        if (t.second->window == w) t.second->window = nullptr;
}

std::vector<zui_window*> zui_screen::visible_windows() const {
    std::vector<zui_window*> out;
    for (zui_window* w : mwindows)
        if (!w->hidden()) out.push_back(w);
    // Stable, so windows with equal level and order keep their registration order. The last
    // element is front-most, which is why window_at and touch_began walk the result backwards.
    std::stable_sort(out.begin(), out.end(), [](const zui_window* a, const zui_window* b) {
        if (a->level() != b->level()) return a->level() < b->level();
        return a->order() < b->order();
    });
    return out;
}

// ---------------------------------------------------------------- notices

int zui_screen::observe(const std::string& name, observer fn) {
    // Ids start at 1 and only grow, so a stale id never removes a later observer.
    const int id = mnext_observer++;
    mobservers[id] = {name, std::move(fn)};
    return id;
}

void zui_screen::unobserve(int id) { mobservers.erase(id); }

void zui_screen::post(const zui_notice& notice) {
    // Observers may come and go while a notice is delivered.
    std::vector<int> ids;
    for (auto& o : mobservers)
        if (o.second.first == notice.name) ids.push_back(o.first);
    for (int id : ids) {
        auto it = mobservers.find(id);
        if (it == mobservers.end()) continue;
        observer fn = it->second.second;
        fn(notice);
    }
}

// ---------------------------------------------------------------- first responder

bool zui_screen::make_first_responder(zui_view* v) {
    if (!v) return false;
    if (mresponder == v) return true;
    // A view outside any window cannot take text.
    if (!v->can_become_first_responder() || !v->window()) return false;
    zui_view* old = mresponder;
    // Set before the callbacks, so the old view's did_resign already sees the new responder.
    mresponder = v;
    if (old) old->did_resign_first_responder();
    v->did_become_first_responder();
    // Only the change from no responder to one shows the keyboard. Passing focus between views
    // posts no keyboard notices.
    if (!old) {
        if (mkeyboard_hook) mkeyboard_hook(true);
        zui_notice n;
        n.name = zui_notice_keyboard_did_show;
        n.keyboard_frame = {0, msize.h, msize.w, 0};
        post(n);
    }
    return true;
}

bool zui_screen::resign_first_responder(zui_view* v) {
    if (!v || mresponder != v) return false;
    // Cleared before the callback, so a did_resign that makes another view first responder keeps
    // the keyboard up; the check below sees that.
    mresponder = nullptr;
    v->did_resign_first_responder();
    if (mresponder) return true;  // another took over while it resigned
    if (mkeyboard_hook) mkeyboard_hook(false);
    zui_notice n;
    n.name = zui_notice_keyboard_did_hide;
    n.keyboard_frame = {0, msize.h, msize.w, 0};
    post(n);
    return true;
}

bool zui_screen::insert_text(const std::string& text) {
    // The four text entries forward to the responder and report only whether there was one.
    if (!mresponder) return false;
    mresponder->insert_text(text);
    return true;
}

bool zui_screen::delete_backward() {
    if (!mresponder) return false;
    mresponder->delete_backward();
    return true;
}

bool zui_screen::set_marked_text(const std::string& text) {
    if (!mresponder) return false;
    mresponder->set_marked_text(text);
    return true;
}

bool zui_screen::press_return() {
    if (!mresponder) return false;
    mresponder->press_return();
    return true;
}

// ---------------------------------------------------------------- touches

zui_point zui_screen::to_window(const zui_window* w, const zui_point& screen_point) const {
    // A window's transform to its superview places it on the screen, so its inverse takes screen
    // points into the window.
    return w->to_superview_transform().inverted().apply(screen_point);
}

zui_window* zui_screen::window_at(const zui_point& user) const {
    const zui_point sp = user_to_screen().apply(user);
    std::vector<zui_window*> ws = visible_windows();
    for (auto it = ws.rbegin(); it != ws.rend(); ++it)
        if ((*it)->hit_test(to_window(*it, sp))) return *it;
    return nullptr;
}

bool zui_screen::touch_began(int id, const zui_point& user) {
    // An id reused before its end first cancels the old touch on its old target.
    if (mtouches.count(id)) touch_cancelled(id);
    // Laid out first, so hit tests see current frames.
    layout();
    const zui_point sp = user_to_screen().apply(user);
    std::vector<zui_window*> ws = visible_windows();
    for (auto it = ws.rbegin(); it != ws.rend(); ++it) {
        zui_window* w = *it;
        const zui_point wp = to_window(w, sp);
        zui_view* hit = w->hit_test(wp);
        if (!hit) continue;
        std::unique_ptr<touch_state> st(new touch_state);
        st->target = hit->weak_from_this();
        st->window = w;
        st->touch.id = id;
        st->touch.window = w;
        st->touch.window_point = st->touch.window_begin = wp;
        zui_touch t = st->touch;
        // The state is in mtouches before touches_began runs. The view gets a copy of the touch,
        // not the stored one.
        mtouches[id] = std::move(st);
        hit->touches_began(t);
        return true;
    }
    // No window hit: the engine gets the touch.
    return false;
}

bool zui_screen::touch_moved(int id, const zui_point& user) {
    auto it = mtouches.find(id);
    if (it == mtouches.end()) return false;
    touch_state& st = *it->second;
    zui_view_ref target = st.target.lock();
    // A known id is still swallowed when its target or window is gone.
    if (!target || !st.window) return true;
    st.touch.window_point = to_window(st.window, user_to_screen().apply(user));
    zui_touch t = st.touch;
    // A scroll view above the target takes a touch that travels far enough.
    if (!dynamic_cast<zui_scroll_view*>(target.get())) {
        const double dx = t.window_point.x - t.window_begin.x, dy = t.window_point.y - t.window_begin.y;
        // Distance is measured from where the touch began in the window. Example: a begin at
        // (10,10) and a point at (13,14) give 5, which is compared with pan_threshold.
        if (std::hypot(dx, dy) > zui_scroll_view::pan_threshold) {
            for (zui_view* v = target->superview(); v; v = v->superview()) {
                auto* sv = dynamic_cast<zui_scroll_view*>(v);
                // The nearest enclosing scroll view able to scroll takes over. The target hears a
                // cancel, and later moves and the end go to the scroll view.
                if (!sv || !sv->can_scroll()) continue;
                target->touches_cancelled(t);
                st.target = sv->weak_from_this();
                sv->take_over(t);
                sv->touches_moved(t);
                return true;
            }
        }
    }
    target->touches_moved(t);
    return true;
}

bool zui_screen::touch_ended(int id, const zui_point& user) {
    auto it = mtouches.find(id);
    if (it == mtouches.end()) return false;
    // The state leaves the map before the view hears the end, so the id is free during
    // touches_ended.
    std::unique_ptr<touch_state> st = std::move(it->second);
    mtouches.erase(it);
    zui_view_ref target = st->target.lock();
    if (!target || !st->window) return true;
    st->touch.window_point = to_window(st->window, user_to_screen().apply(user));
    target->touches_ended(st->touch);
    return true;
}

bool zui_screen::touch_cancelled(int id) {
    auto it = mtouches.find(id);
    if (it == mtouches.end()) return false;
    std::unique_ptr<touch_state> st = std::move(it->second);
    mtouches.erase(it);
    // A cancel reaches the target even when its window has unregistered, unlike a move or an end.
    if (zui_view_ref target = st->target.lock()) target->touches_cancelled(st->touch);
    return true;
}

// ---------------------------------------------------------------- layout

void zui_screen::layout() {
    for (zui_window* w : std::vector<zui_window*>(mwindows)) w->layout_if_needed();
}

// ---------------------------------------------------------------- animations

int64_t zui_screen::now_ms() const { return mqueue ? mqueue->now_ms() : 0; }

void zui_screen::record_change(zui_view* v) {
    for (auto& r : mrecorded)
        if (r.first.lock().get() == v) return;
    std::weak_ptr<zui_view> w = v->weak_from_this();
    // The first change of a view in a block is the one kept. Its value is the presentation, so a
    // view caught mid-animation starts from where it is seen.
    if (w.expired()) return;  // a view not held by a shared pointer does not animate
    mrecorded.emplace_back(w, presentation_of(v));
}

void zui_screen::animate(double seconds, const std::function<void()>& changes,
                         std::function<void(bool finished)> completion) {
    // A nested block adds its changes to the outer recording. Its completion hears true on the
    // next queue turn, whatever happens to the outer animation.
    if (mrecording) {
        // Nested blocks join the outer one.
        if (changes) changes();
        if (completion && mqueue) mqueue->post([completion] { completion(true); });
        return;
    }
    mrecording = true;
    mrecorded.clear();
    if (changes) changes();
    mrecording = false;
    auto group = std::make_shared<anim_group>();
    group->completion = std::move(completion);
    // Example: 0.25 s gives 250 ms. Zero, negative, NaN or infinite seconds give 0: running
    // animations of the changed views are still cancelled, but no new one starts.
    const int64_t duration = seconds > 0 && std::isfinite(seconds) ? static_cast<int64_t>(std::llround(seconds * 1000)) : 0;
    std::vector<std::pair<std::weak_ptr<zui_view>, zui_view::presentation>> recorded;
    recorded.swap(mrecorded);
    for (auto& r : recorded) {
        zui_view_ref v = r.first.lock();
        if (!v) continue;
        // A new animation of a view replaces the running one, which ends unfinished.
        for (auto& a : manims)
            if (a->key == v.get()) cancel_anim(*a);
        // Cancelled anims keep their slot with a null group until this sweep.
        manims.erase(std::remove_if(manims.begin(), manims.end(), [](const std::unique_ptr<anim>& a) { return !a->group; }),
                     manims.end());
        if (duration == 0) continue;
        std::unique_ptr<anim> a(new anim);
        a->view = v;
        a->key = v.get();
        a->from = r.second;
        a->start_ms = now_ms();
        a->duration_ms = duration;
        a->group = group;
        manims.push_back(std::move(a));
    }
    if (!mqueue) {
        end_group(group);
        return;
    }
    std::weak_ptr<bool> alive = malive;
    // Even a zero duration ends on a queue turn, not here. The weak flag stops the work touching a
    // destroyed screen.
    mqueue->post_after(duration, [this, alive, group] {
        if (alive.lock() && *alive.lock()) end_group(group);
    });
}

// Removes every anim of the group. If a replacement already fired the group with false, no second
// call happens here.
void zui_screen::end_group(const std::shared_ptr<anim_group>& g) {
    manims.erase(std::remove_if(manims.begin(), manims.end(),
                                [&g](const std::unique_ptr<anim>& a) { return a->group == g; }),
                 manims.end());
    if (g->fired) return;
    g->fired = true;
    if (g->completion) g->completion(true);
}

void zui_screen::cancel_anim(anim& a) {
    std::shared_ptr<anim_group> g = a.group;
    // A null group marks the anim dead for the sweeps and is_animating. The whole group fires
    // false, so one replaced view makes the block's completion hear false while its other views
    // keep animating.
    a.group.reset();
    if (!g || g->fired) return;
    g->fired = true;
    if (!g->completion) return;
    // The completion hears of it on the next turn, as on the platform.
    auto fn = g->completion;
    if (mqueue)
        mqueue->post([fn] { fn(false); });
    else
        fn(false);
}

void zui_screen::remove_all_animations(zui_view* v) {
    for (auto& a : manims)
        if (a->key == v) cancel_anim(*a);
    manims.erase(std::remove_if(manims.begin(), manims.end(), [](const std::unique_ptr<anim>& a) { return !a->group; }),
                 manims.end());
}

// Anims whose group was reset are being removed and do not count.
bool zui_screen::is_animating(const zui_view* v) const {
    for (auto& a : manims)
        if (a->key == v && a->group) return true;
    return false;
}

// May include dead anims that no sweep has removed yet.
size_t zui_screen::running_animations() const { return manims.size(); }

bool zui_screen::wants_frames() const { return !manims.empty(); }

zui_view::presentation zui_screen::presentation_of(const zui_view* v) const {
    zui_view::presentation m = v->model_values();
    for (auto& a : manims) {
        if (a->key != v || !a->group) continue;
        // Example: a 200 ms anim 50 ms in gives f = 0.25, eased to 0.15625; a centre x going from
        // 0 to 100 shows 15.625. The first live anim for the view is the one shown.
        double f = a->duration_ms > 0 ? double(now_ms() - a->start_ms) / double(a->duration_ms) : 1;
        f = std::min(std::max(f, 0.0), 1.0);
        f = f * f * (3 - 2 * f);  // ease in and out
        auto mix = [f](double x, double y) { return x + (y - x) * f; };
        zui_view::presentation p;
        p.center = {mix(a->from.center.x, m.center.x), mix(a->from.center.y, m.center.y)};
        p.bounds = {mix(a->from.bounds.x, m.bounds.x), mix(a->from.bounds.y, m.bounds.y),
                    mix(a->from.bounds.w, m.bounds.w), mix(a->from.bounds.h, m.bounds.h)};
        const zui_transform& t0 = a->from.transform;
        const zui_transform& t1 = m.transform;
        p.transform.a = mix(t0.a, t1.a);
        p.transform.b = mix(t0.b, t1.b);
        p.transform.c = mix(t0.c, t1.c);
        p.transform.d = mix(t0.d, t1.d);
        p.transform.tx = mix(t0.tx, t1.tx);
        p.transform.ty = mix(t0.ty, t1.ty);
        p.alpha = static_cast<float>(mix(a->from.alpha, m.alpha));
        return p;
    }
    return m;
}
