/*
 * Runs a node's event listeners and the typed touch and keypad handlers. A simple proxy maps a
 * touch into its owner's space and then calls a member function of the owner. The dispatcher keeps
 * its lists lazily, so a node gets them only on its first listener. During a walk, mdispatching is
 * nonzero, and add and remove calls are queued in pending lists rather than changing the active
 * list. apply_pending merges the queued changes when the outermost walk ends. After the
 * non-capture phase, dispatch_typed_event routes the event by its type string to the virtual on_
 * handlers.
 */
#include "engine/scene/zor_drawable_event.h"

#include "engine/scene/zor_drawable_node.h"

// ---- listener and proxy ------------------------------------------------------

zorcstring zor_drawable_event_listener::get_type() const { return mproxy ? mproxy->get_type() : zorcstring(""); }

zor_drawable_event_simple_proxy::zor_drawable_event_simple_proxy(const zorcstringref& type, zor_drawable_node* owner,
                                                                 method m, bool capture)
    : mcapture(capture ? 1 : 0), mtype(type), mowner(owner), mmethod(m) {}

void zor_drawable_event_simple_proxy::invoke(zor_drawable_node* target, zor_event* event) {
    // Without an owner there is no member to call and no space to map the touch into, so the event
    // is ignored.
    if (!mowner || !event) return;
    if (zor_touch_event* touch = event->as_touch()) {
        // Without an inverse the local point is the origin, as the scene
        // writes it on its own dispatch.
        zor_spot local;
        if (!mowner->point_to_local(touch->get_point(), local)) local = zor_spot{0, 0, 0};
        touch->set_local_point(local.x, local.y, local.z);
    }
    // With a null member pointer, the touch's local point is still written.
    if (mmethod) (mowner->*mmethod)(target, event);
}

// ---- dispatcher --------------------------------------------------------------

zor_drawable_event_dispatcher::zor_drawable_event_dispatcher()
    : mdispatching(0), mtouch_enable(1), mexclusive_touch(0) {}

zor_drawable_event_dispatcher::~zor_drawable_event_dispatcher() {
    if (!mlists) return;
    mlists->active.clear();
    mlists->pending_add.clear();
    mlists->pending_remove.clear();
    delete mlists;
}

zor_drawable_event_dispatcher::listener_lists& zor_drawable_event_dispatcher::lists() {
    // The lists are created on first use; the removal and query paths return early while mlists is
    // null.
    if (!mlists) mlists = new listener_lists();
    return *mlists;
}

void zor_drawable_event_dispatcher::add_listener(const zor_drawable_event_listener& listener) {
    listener_lists& l = lists();
    // The duplicate check covers the active list and the pending-add list. A proxy that waits only
    // in pending_remove is still active, so it is not added again.
    if (l.pending_add.contains(listener) || l.active.contains(listener)) return;
    if (mdispatching) l.pending_add.append(listener);
    else l.active.append(listener);
}

void zor_drawable_event_dispatcher::remove_listener(const zor_drawable_event_listener& listener) {
    if (!mlists) return;
    if (mdispatching) mlists->pending_remove.append(listener);
    else mlists->active.remove(listener);
}

void zor_drawable_event_dispatcher::remove_listeners(const zorcstringref& type) {
    if (!mlists) return;
    // next is read before the call because, when no walk runs, remove_listener unlinks n at once.
    listener_list::node* n = mlists->active.get_head();
    while (n) {
        listener_list::node* next = n->next;
        if (n->value.get_type() == type) remove_listener(n->value);
        n = next;
    }
}

void zor_drawable_event_dispatcher::remove_all_listeners() {
    if (!mlists) return;
    if (!mdispatching) {
        mlists->active.clear();
        return;
    }
    // During a walk, every active listener is queued for removal. Listeners queued in pending_add
    // are untouched and get added by apply_pending.
    for (listener_list::node* n = mlists->active.get_head(); n; n = n->next) mlists->pending_remove.append(n->value);
}

void zor_drawable_event_dispatcher::apply_pending() {
    if (!mlists) return;
    // Removals run before additions, so a listener that was both added and removed during one walk
    // ends up active.
    for (listener_list::node* n = mlists->pending_remove.get_head(); n; n = n->next) mlists->active.remove(n->value);
    for (listener_list::node* n = mlists->pending_add.get_head(); n; n = n->next) mlists->active.append(n->value);
    mlists->pending_remove.clear();
    mlists->pending_add.clear();
}

void zor_drawable_event_dispatcher::dispatch_event(zor_drawable_node* target, zor_event* event, bool capture) {
    if (!event) return;
    // A listener may drop the last outside reference to this node; an owned
    // node stays alive until its walk is over.
    const zor_ref<zor_drawable_event_dispatcher> hold(get_ref_count() > 0 ? this : nullptr);
    // The active list does not change while any walk over it runs (changes
    // wait in the pending lists), so the remembered successor stays valid even
    // when a listener dispatches to this node again.
    ++mdispatching;
    const zorcstring type = event->get_type();
    // A node without lists runs no listeners, but in the non-capture phase it still reaches the
    // typed handler.
    listener_list::node* n = mlists ? mlists->active.get_head() : nullptr;
    while (n) {
        listener_list::node* next = n->next;
        const zor_drawable_event_listener& l = n->value;
        if (l.is_capture() == capture && l.get_type() == type) l.invoke(target, event);
        // The check runs after every node, matched or not, so a consumed event stops the walk
        // before any further listener.
        if (event->is_consumed()) break;
        n = next;
    }
    // Only the outermost walk applies the queued changes, because an inner dispatch to this node
    // must leave unchanged the list an outer walk still follows.
    if (--mdispatching == 0) apply_pending();
    // The typed handler runs in the non-capture phase even when a listener consumed the event.
    if (!capture) dispatch_typed_event(target, event);
}

void zor_drawable_event_dispatcher::mark_listeners(const zor_object_handler& handler) {
    if (!mlists) return;
    // Pending listeners are visited too, because each still holds a proxy reference.
    for (listener_list::node* n = mlists->active.get_head(); n; n = n->next) handler.invoke(n->value.get_proxy());
    for (listener_list::node* n = mlists->pending_add.get_head(); n; n = n->next)
        handler.invoke(n->value.get_proxy());
    for (listener_list::node* n = mlists->pending_remove.get_head(); n; n = n->next)
        handler.invoke(n->value.get_proxy());
}

// These are empty defaults for subclasses to override.
void zor_drawable_event_dispatcher::on_touch_start(zor_drawable_node*, zor_event*) {}
void zor_drawable_event_dispatcher::on_touch_moved(zor_drawable_node*, zor_event*) {}
void zor_drawable_event_dispatcher::on_touch_ended(zor_drawable_node*, zor_event*) {}
void zor_drawable_event_dispatcher::on_touch_leave(zor_drawable_node*, zor_event*) {}
void zor_drawable_event_dispatcher::on_touch_enter(zor_drawable_node*, zor_event*) {}
void zor_drawable_event_dispatcher::on_touch_cancelled(zor_drawable_node*, zor_event*) {}
void zor_drawable_event_dispatcher::on_keypd_down(zor_drawable_node*, zor_event*) {}
void zor_drawable_event_dispatcher::on_keypd_rise(zor_drawable_node*, zor_event*) {}
void zor_drawable_event_dispatcher::on_keypd_loop(zor_drawable_node*, zor_event*) {}

void zor_drawable_event_dispatcher::dispatch_typed_event(zor_drawable_node* target, zor_event* event) {
    if (!event) return;
    const zorcstring type = event->get_type();
    // The prefix checks skip the per-type comparisons for other events. An unmatched type calls no
    // handler.
    if (type.starts_with(zor_event_type_touch)) {
        if (type == zor_event_type_touch_start) on_touch_start(target, event);
        else if (type == zor_event_type_touch_moved) on_touch_moved(target, event);
        else if (type == zor_event_type_touch_ended) on_touch_ended(target, event);
        else if (type == zor_event_type_touch_cancelled) on_touch_cancelled(target, event);
        else if (type == zor_event_type_touch_leave) on_touch_leave(target, event);
        else if (type == zor_event_type_touch_enter) on_touch_enter(target, event);
    } else if (type.starts_with(zor_event_type_keypd)) {
        if (type == zor_event_type_keypd_down) on_keypd_down(target, event);
        else if (type == zor_event_type_keypd_rise) on_keypd_rise(target, event);
        else if (type == zor_event_type_keypd_loop) on_keypd_loop(target, event);
    }
}
