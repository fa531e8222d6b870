/*
 * Gives touch and key events their text form, copying and comparison, and runs the per-type
 * listener registry. The dispatcher owns clones of the listeners it is given, kept in one array
 * per type string. A dispatch raises a depth counter. A removal made while that counter is above
 * zero only marks the clone and sets a sweep flag, and the outermost dispatch frees the marked
 * clones once the depth falls back to zero. The global dispatcher queues retained clones of posted
 * events and feeds them, oldest first, through the same dispatch.
 */
#include "engine/core/zor_event.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

bool near_equal(float a, float b) { return zor_float_same(a, b); }

std::string format(const char* fmt, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

zorcstring make_string(const std::string& s) { return zorcstring(s.data(), int(s.size())); }

// Exactly get_length() bytes are copied, so the text does not stop at a NUL inside the type.
std::string type_text(const zor_event& e) {
    return std::string(e.get_type().get_data() ? e.get_type().get_data() : "", size_t(e.get_type().get_length()));
}

// Class names are compared as strings. The equals methods rely on this check before their
// static_cast to the concrete kind.
bool same_class(const zor_event* a, const zor_event* b) {
    return std::strcmp(a->get_class_name(), b->get_class_name()) == 0;
}

}  // namespace

// ---- zor_touch_event

zorcstring zor_touch_event::to_string() const {
    // Neither z nor the local point appears in the text. For example, x 1.5 prints as "x:1.500".
    std::string s = "zor_touch_event { type:" + type_text(*this) + ", id:" + std::to_string(miid) +
                    ", x:" + format("%.3f", mx) + ", y:" + format("%.3f", my);
    return make_string(s);
}

zor_event* zor_touch_event::clone() const {
    // The base constructor starts the copy unconsumed, so the consumed flag is not carried over. A
    // failed allocation yields null.
    return new (std::nothrow) zor_touch_event(get_type(), miid, mx, my, mz);
}

bool zor_touch_event::equals(const zor_event* other) const {
    if (!other || !same_class(this, other) || other->get_type() != get_type()) return false;
    const zor_touch_event* t = static_cast<const zor_touch_event*>(other);
    // z is compared as well, but the local point and the consumed flag are not.
    return t->miid == miid && near_equal(t->mx, mx) && near_equal(t->my, my) && near_equal(t->mz, mz);
}

// ---- zor_keypd_event

zorcstring zor_keypd_event::to_string() const {
    return make_string("zor_keypd_event { type:" + type_text(*this) + ", keycode:" + std::to_string(mikeycode));
}

zor_event* zor_keypd_event::clone() const { return new (std::nothrow) zor_keypd_event(get_type(), mikeycode); }

bool zor_keypd_event::equals(const zor_event* other) const {
    if (!other || !same_class(this, other) || other->get_type() != get_type()) return false;
    return static_cast<const zor_keypd_event*>(other)->mikeycode == mikeycode;
}

// ---- zor_event_listener

zor_event_listener* zor_event_listener::clone() const { return new (std::nothrow) zor_event_listener(*this); }

// ---- zor_event_dispatcher

zor_event_dispatcher::zor_event_dispatcher() : mlisteners(1024) {}

zor_event_dispatcher::~zor_event_dispatcher() {
    remove_all_listeners();
}

// Every stored clone and array is freed, including marked ones. The sweep flag is then reset
// because nothing marked is left.
void zor_event_dispatcher::remove_all_listeners() {
    for (auto* n = mlisteners.get_header(); n; n = n->next) {
        listener_array* a = n->value;
        for (int i = a->get_count() - 1; i >= 0; --i) delete (*a)[i];
        delete a;
    }
    mlisteners.clear();
    mbsweep = false;
}

zor_event_dispatcher::listener_array* zor_event_dispatcher::find_array(const zorcstringref& type) const {
    listener_array* a = nullptr;
    // The type is copied into a table key. A missing type leaves a null.
    mlisteners.get(zorcstring(type), a);
    return a;
}

int zor_event_dispatcher::append_listener(const zorcstringref& type, const zor_event_listener& listener) {
    listener_array* a = find_array(type);
    if (a) {
        // Marked clones are skipped. A listener removed during a walk and added back therefore
        // gets a fresh clone while the marked one waits for the sweep.
        for (int i = a->get_count() - 1; i >= 0; --i) {
            zor_event_listener* l = (*a)[i];
            if (!l->mbremoved && l->equals(&listener)) return 1;
        }
    } else {
        a = new (std::nothrow) listener_array();
        if (!a) return 1;
        // A non-zero answer from the table means the array was not stored, so it is freed here and
        // the call still answers 1.
        if (mlisteners.set(zorcstring(type), a) != 0) {
            delete a;
            return 1;
        }
    }
    zor_event_listener* c = listener.clone();
    // A clone the array refuses is deleted so it does not leak. Neither failure changes the
    // answer.
    if (c && !a->append(c)) delete c;
    return 1;
}

int zor_event_dispatcher::remove_listener(const zorcstringref& type, const zor_event_listener& listener) {
    listener_array* a = find_array(type);
    if (!a) return 0;
    for (int i = 0; i < a->get_count(); ++i) {
        zor_event_listener* l = (*a)[i];
        if (l->mbremoved || !l->equals(&listener)) continue;
        // Any dispatch under way on this dispatcher counts, even one for another type.
        if (midepth > 0) {
            // A walk may still reach this clone: keep it until the walk is over.
            l->mbremoved = true;
            mbsweep = true;
        } else {
            a->remove_at(i);
            delete l;
        }
        return 1;
    }
    return 0;
}

void zor_event_dispatcher::dispatch(zor_event* event) {
    if (!event) return;
    if (event->get_type() == zorcstringref(zor_event_type_async)) {
        // Only an async event runs; another kind carrying the type is dropped.
        if (zor_async_event* a = dynamic_cast<zor_async_event*>(event)) a->run();
        return;
    }
    listener_array* a = find_array(event->get_type());
    if (!a) return;
    // The depth is raised before the walk, so removals made by listeners only mark their clones.
    ++midepth;
    // The count is read again before each step: a listener appended during
    // the walk is called in the same pass. Removed ones stay in place
    // (marked) until the sweep, so indices hold. A late listener equal to
    // one that was there when the pass began (one that removed and re-added
    // itself) is not called twice, and a pass calls at most max_late_listeners
    // late ones, so listeners that keep adding listeners cannot hold the
    // walk forever.
    const int count = a->get_count();
    // Example: count is 3 and the listener at index 1 appends one. get_count() becomes 4, so i
    // reaches 3 in this same pass, at most up to index 3 + 1024.
    for (int i = 0; i < a->get_count() && i < count + max_late_listeners; ++i) {
        zor_event_listener* l = (*a)[i];
        if (l->mbremoved) continue;
        // called_before also compares against marked entries. A listener that removed itself (left
        // marked) and then re-added itself therefore matches its own old clone and is skipped.
        if (i >= count && called_before(*a, i)) continue;
        l->invoke(event);
    }
    // Only the outermost dispatch sweeps. A nested dispatch leaves the marks for it.
    if (--midepth == 0 && mbsweep) sweep();
}

bool zor_event_dispatcher::called_before(const listener_array& a, int index) {
    // Each late listener costs one comparison per earlier entry.
    for (int j = 0; j < index; ++j)
        if (a[j]->equals(a[index])) return true;
    return false;
}

void zor_event_dispatcher::sweep() {
    mbsweep = false;
    // Marks can sit in any type's array, because a removal for one type can happen while another
    // type dispatches. Every array is therefore compacted.
    for (auto* n = mlisteners.get_header(); n; n = n->next) {
        listener_array* a = n->value;
        // i advances only past a kept clone. After remove_at, the next entry has moved into slot
        // i.
        for (int i = 0; i < a->get_count();) {
            zor_event_listener* l = (*a)[i];
            if (l->mbremoved) {
                a->remove_at(i);
                delete l;
            } else {
                ++i;
            }
        }
    }
}

int zor_event_dispatcher::get_listener_count(const zorcstringref& type) const {
    listener_array* a = find_array(type);
    if (!a) return 0;
    int c = 0;
    for (int i = 0; i < a->get_count(); ++i) c += (*a)[i]->mbremoved ? 0 : 1;
    return c;
}

// ---- zor_global_dispatcher

zor_global_dispatcher::~zor_global_dispatcher() {
    // The queued events are released here. The base destructor then frees the listeners.
    drop_posted_events();
}

void zor_global_dispatcher::drop_posted_events() {
    zor_ref<zor_event> e;
    while (mqueue.dequeue(e)) e.reset();
}

int zor_global_dispatcher::post_event(zor_event* event) {
    if (!event) return 0;
    // The clone starts at count 0, and holding it in the zor_ref is what retains it. If the
    // enqueue fails, the ref releases it at return.
    zor_ref<zor_event> c(event->clone());
    if (!c) return 0;
    return mqueue.enqueue(c) ? 1 : 0;
}

void zor_global_dispatcher::dispatch_posted_events() {
    for (;;) {
        // A fresh ref each turn releases an event right after its dispatch, before the next one is
        // taken.
        zor_ref<zor_event> e;
        if (!mqueue.dequeue(e)) break;
        dispatch(e.get());
    }
}
