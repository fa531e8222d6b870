// Per-node event listeners. A listener names one event type and one phase
// (capture or not) through the event proxy it wraps; the scene asks a node to
// run its listeners for the phase at hand. Listener changes made while a node
// is walking its listeners are collected and applied once its outermost walk
// ends, so a walk never meets a freed listener.
#pragma once

#include <cstdint>

#include "engine/core/zor_event.h"
#include "engine/core/zor_list.h"
#include "engine/core/zor_object.h"
#include "engine/core/zor_ref.h"
#include "engine/core/zorcstring.h"
#include "engine/scene/zor_drawable_draw.h"

class zor_drawable_node;

// A reference-counted callback bound to one event type and phase.
class zor_drawable_event_proxy : public zor_object_ref {
public:
    virtual bool is_capture() const = 0;
    virtual zorcstring get_type() const = 0;
    // The node the proxy is bound to.
    virtual zor_drawable_node* get_target() const = 0;
    // Lets the script collector mark what the proxy calls.
    virtual void mark_callee() = 0;
    // invoke with the proxy's own node as the target.
    virtual void invoke_on_owner(zor_event* event) = 0;
    virtual void invoke(zor_drawable_node* target, zor_event* event) = 0;
};

// Calls a member function of its owner node (not retained: the owner is the
// node that holds the listener).
class zor_drawable_event_simple_proxy : public zor_drawable_event_proxy {
public:
    typedef void (zor_drawable_node::*method)(zor_drawable_node* target, zor_event* event);

    zor_drawable_event_simple_proxy(const zorcstringref& type, zor_drawable_node* owner, method m,
                                    bool capture = false);
    template <typename T>
    zor_drawable_event_simple_proxy(const zorcstringref& type, T* owner,
                                    void (T::*m)(zor_drawable_node*, zor_event*), bool capture = false)
        : zor_drawable_event_simple_proxy(type, static_cast<zor_drawable_node*>(owner),
                                          static_cast<method>(m), capture) {}

    const char* get_class_name() const override { return "zor_qbind_drawable_event_proxy"; }
    bool is_capture() const override { return mcapture != 0; }
    zorcstring get_type() const override { return mtype; }
    zor_drawable_node* get_target() const override { return mowner; }
    void mark_callee() override {}
    void invoke_on_owner(zor_event* event) override { invoke(mowner, event); }
    // For touch events, first writes the touch point in the owner's space into
    // the event's local point (the origin when the owner's hit matrix has no
    // inverse, as on the scene's own dispatch); then calls the member function.
    void invoke(zor_drawable_node* target, zor_event* event) override;

private:
    uint8_t mcapture;
    zorcstring mtype;
    zor_drawable_node* mowner;
    method mmethod;
};

// A listener: holds (and retains) one proxy. Two listeners are equal when they
// hold the same proxy.
class zor_drawable_event_listener : public zor_object {
public:
    explicit zor_drawable_event_listener(zor_drawable_event_proxy* proxy = nullptr) : mproxy(proxy) {}
    zor_drawable_event_listener(const zor_drawable_event_listener& o) = default;
    zor_drawable_event_listener& operator=(const zor_drawable_event_listener& o) = default;

    const char* get_class_name() const override { return "zor_drawable_event_listener"; }
    bool operator==(const zor_drawable_event_listener& o) const { return mproxy.get() == o.mproxy.get(); }
    bool operator!=(const zor_drawable_event_listener& o) const { return !(*this == o); }

    zor_drawable_event_proxy* get_proxy() const { return mproxy.get(); }
    // The proxy's type; empty without a proxy.
    zorcstring get_type() const;
    // The proxy's phase; true without a proxy.
    bool is_capture() const { return mproxy ? mproxy->is_capture() : true; }
    // Nothing without a proxy or an event.
    void invoke(zor_drawable_node* target, zor_event* event) const {
        if (mproxy && event) mproxy->invoke(target, event);
    }

private:
    zor_ref<zor_drawable_event_proxy> mproxy;
};

class zor_drawable_event_dispatcher : public zor_drawable_draw {
public:
    zor_drawable_event_dispatcher();
    ~zor_drawable_event_dispatcher() override;

    virtual bool is_touch_enable() const { return mtouch_enable != 0; }
    virtual void set_touch_enable(bool enable) { mtouch_enable = enable ? 1 : 0; }
    virtual bool is_exclusive_touch() const { return mexclusive_touch != 0; }
    virtual void set_exclusive_touch(bool exclusive) { mexclusive_touch = exclusive ? 1 : 0; }
    // Nothing when a listener with the same proxy is active or pending addition.
    virtual void add_listener(const zor_drawable_event_listener& listener);
    virtual void remove_listener(const zor_drawable_event_listener& listener);
    // Removes the listeners whose type equals type (case-sensitive).
    virtual void remove_listeners(const zorcstringref& type);
    virtual void remove_all_listeners();
    // Runs the active listeners whose type and phase match, in order, stopping
    // once the event is consumed; then, when not capturing, the typed handler.
    virtual void dispatch_event(zor_drawable_node* target, zor_event* event, bool capture);
    // Calls handler with the proxy of every listener: active, pending
    // additions, pending removals.
    virtual void mark_listeners(const zor_object_handler& handler);
    virtual void on_touch_start(zor_drawable_node* target, zor_event* event);
    virtual void on_touch_moved(zor_drawable_node* target, zor_event* event);
    virtual void on_touch_ended(zor_drawable_node* target, zor_event* event);
    virtual void on_touch_leave(zor_drawable_node* target, zor_event* event);
    virtual void on_touch_enter(zor_drawable_node* target, zor_event* event);
    virtual void on_touch_cancelled(zor_drawable_node* target, zor_event* event);
    virtual void on_keypd_down(zor_drawable_node* target, zor_event* event);
    virtual void on_keypd_rise(zor_drawable_node* target, zor_event* event);
    virtual void on_keypd_loop(zor_drawable_node* target, zor_event* event);
    // Routes by the event type to one of the typed handlers above.
    virtual void dispatch_typed_event(zor_drawable_node* target, zor_event* event);

    int get_listener_count() const { return mlists ? mlists->active.get_count() : 0; }
    bool is_dispatching() const { return mdispatching != 0; }

private:
    typedef zor_list<zor_drawable_event_listener> listener_list;
    // The active listeners and the changes that wait for the walks over
    // them to end. Most nodes never have a listener: the lists are made on
    // the first one.
    struct listener_lists {
        listener_list active;
        listener_list pending_add;
        listener_list pending_remove;
    };
    listener_lists& lists();
    void apply_pending();

    // Depth of nested walks over this node's listeners (0 when idle).
    listener_lists* mlists = nullptr;
    int32_t mdispatching;
    uint8_t mtouch_enable;
    uint8_t mexclusive_touch;
};
