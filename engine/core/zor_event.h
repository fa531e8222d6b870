// Events, listeners and dispatchers. An event is a reference-counted object
// with a type string and a consumed flag; a listener pairs a callback holder
// with a user-data pointer; a dispatcher keeps, per event type, the listeners
// registered for it and calls them in registration order.
#pragma once

#include "engine/core/zor_array.h"
#include "engine/core/zor_math.h"
#include "engine/core/zor_object.h"
#include "engine/core/zor_queue.h"
#include "engine/core/zor_ref.h"
#include "engine/core/zor_table.h"
#include "engine/core/zorcstring.h"

class zor_touch_event;
class zor_keypd_event;

// Event type strings.
inline constexpr char zor_event_type_touch[] = "zor.event.type.touch";
inline constexpr char zor_event_type_touch_start[] = "zor.event.type.touch.start";
inline constexpr char zor_event_type_touch_moved[] = "zor.event.type.touch.moved";
inline constexpr char zor_event_type_touch_ended[] = "zor.event.type.touch.ended";
inline constexpr char zor_event_type_touch_cancelled[] = "zor.event.type.touch.cancelled";
inline constexpr char zor_event_type_touch_leave[] = "zor.event.type.touch.leave";
inline constexpr char zor_event_type_touch_enter[] = "zor.event.type.touch.enter";
inline constexpr char zor_event_type_keypd[] = "zor.event.type.keypd";
inline constexpr char zor_event_type_keypd_down[] = "zor.event.type.keypd.down";
inline constexpr char zor_event_type_keypd_rise[] = "zor.event.type.keypd.rise";
inline constexpr char zor_event_type_keypd_loop[] = "zor.event.type.keypd.loop";
inline constexpr char zor_event_type_async[] = "zor.event.type.async";
inline constexpr char zor_event_type_hostp[] = "zor.event.type.hostp";
inline constexpr char zor_event_type_keybd[] = "zor.event.type.keybd";

class zor_event : public zor_object_ref {
public:
    explicit zor_event(const zorcstringref& type) : mtype(type), mbconsumed(false) {}

    const zorcstring& get_type() const { return mtype; }
    // The root scene blanks the type of a touch a modal drawable took.
    void set_type(const zorcstringref& type) { mtype = type; }
    bool is_consumed() const { return mbconsumed; }
    // A listener sets the flag to keep the event from the root scene.
    void set_consumed(bool consumed) { mbconsumed = consumed; }

    virtual zorcstring to_string() const = 0;
    // A new event of the same kind and content, reference count 0 (null on failure).
    virtual zor_event* clone() const = 0;
    virtual bool equals(const zor_event* other) const = 0;

    // The event as a touch or key event, or null when it is not one. This is
    // the one way to tell an event's kind: its type string can be anything a
    // script posts (and a blanked touch has none).
    virtual zor_touch_event* as_touch() { return nullptr; }
    virtual zor_keypd_event* as_keypd() { return nullptr; }

private:
    zorcstring mtype;
    bool mbconsumed;
};

// An event that does its work itself when dispatched, reaching no listener.
class zor_async_event : public zor_event {
public:
    zor_async_event() : zor_event(zor_event_type_async) {}
    virtual void run() = 0;
};

class zor_touch_event : public zor_event {
public:
    // Touch ids count from 1; the point is in design coordinates.
    zor_touch_event(const zorcstringref& type, int id, float x, float y, float z = 0.0f)
        : zor_event(type), miid(id), mx(x), my(y), mz(z), mlx(0), mly(0), mlz(0) {}
    zor_touch_event(const zorcstringref& type, int id, const zor_spot& point)
        : zor_touch_event(type, id, point.x, point.y, point.z) {}

    const char* get_class_name() const override { return "zor_touch_event"; }
    zor_touch_event* as_touch() override { return this; }
    // "zor_touch_event { type:<type>, id:<id>, x:<x>, y:<y>" with three decimals.
    zorcstring to_string() const override;
    // Same type, id and point; the local point starts at 0.
    zor_event* clone() const override;
    // Same class, type and id, and a point within 2^-23 on each axis.
    bool equals(const zor_event* other) const override;

    int get_id() const { return miid; }
    float get_x() const { return mx; }
    float get_y() const { return my; }
    float get_z() const { return mz; }
    zor_spot get_point() const { return zor_spot{mx, my, mz}; }
    // The touch point in the space of the node whose listeners are running.
    void set_local_point(float x, float y, float z) {
        mlx = x;
        mly = y;
        mlz = z;
    }
    float get_local_x() const { return mlx; }
    float get_local_y() const { return mly; }
    float get_local_z() const { return mlz; }
    zor_spot get_local_point() const { return zor_spot{mlx, mly, mlz}; }

private:
    int miid;
    float mx, my, mz;
    float mlx, mly, mlz;
};

// Keypad events: defined for scripts, raised by nothing in the engine.
class zor_keypd_event : public zor_event {
public:
    zor_keypd_event(const zorcstringref& type, int keycode) : zor_event(type), mikeycode(keycode) {}
    const char* get_class_name() const override { return "zor_keypd_event"; }
    zor_keypd_event* as_keypd() override { return this; }
    // "zor_keypd_event { type:<type>, keycode:<code>"
    zorcstring to_string() const override;
    zor_event* clone() const override;
    // Same class, type and key code.
    bool equals(const zor_event* other) const override;
    int get_keycode() const { return mikeycode; }

private:
    int mikeycode;
};

// A callback holder plus user data. Two listeners are equal when their handlers
// are equal and their user data are the same pointer; a caller removes a
// listener by building an equal one.
class zor_event_listener : public zor_object {
public:
    zor_event_listener() {}
    zor_event_listener(const zor_event_handler& handler, void* user_data) : mhandler(handler) {
        set_user_data(user_data);
    }
    template <typename T>
    zor_event_listener(T* object, void (T::*m)(zor_event*, void*), void* user_data = nullptr)
        : mhandler(object, m) {
        set_user_data(user_data);
    }
    zor_event_listener(zor_event_handler::callback fn, void* user_data)
        : mhandler(fn) {
        set_user_data(user_data);
    }
    zor_event_listener(const zor_event_listener& o) : zor_object(o), mhandler(o.mhandler) {}
    zor_event_listener& operator=(const zor_event_listener& o) {
        mhandler = o.mhandler;
        set_user_data(o.get_user_data());
        return *this;
    }

    const char* get_class_name() const override { return "zor_event_listener"; }

    virtual bool operator==(const zor_event_listener& o) const { return equals(&o); }
    virtual bool operator!=(const zor_event_listener& o) const { return !equals(&o); }
    virtual bool equals(const zor_event_listener* o) const {
        return o && mhandler == o->mhandler && get_user_data() == o->get_user_data();
    }
    // The handler with the event and the user data.
    virtual void invoke(zor_event* event) { mhandler.invoke(event, get_user_data()); }
    virtual zor_event_listener* clone() const;

    const zor_event_handler& get_handler() const { return mhandler; }

private:
    friend class zor_event_dispatcher;
    zor_event_handler mhandler;
    // Set on a stored clone removed while a dispatch runs; the clone is freed
    // after the walk.
    bool mbremoved = false;
};

// Listener registry keyed by event type. The dispatcher owns clones of the
// listeners it is given; the caller keeps its own listener.
class zor_event_dispatcher : public zor_object {
public:
    zor_event_dispatcher();
    ~zor_event_dispatcher() override;
    zor_event_dispatcher(const zor_event_dispatcher&) = delete;
    zor_event_dispatcher& operator=(const zor_event_dispatcher&) = delete;

    // Always 1. Stores a clone unless an equal listener is already stored for
    // the type.
    int append_listener(const zorcstringref& type, const zor_event_listener& listener);
    // 1 after removing the first stored listener equal to the given one, 0 when
    // none is stored. During a dispatch the removed listener is only marked: the
    // walk skips it and frees it afterwards.
    int remove_listener(const zorcstringref& type, const zor_event_listener& listener);
    // An async event runs itself; any other goes to the listeners of its type in
    // registration order. Listeners appended during the walk are called in the
    // same walk (at most max_late_listeners of them, and none equal to one the
    // walk began with); listeners removed during it are not called after their
    // removal.
    virtual void dispatch(zor_event* event);

    // Stored, not removed listeners of the type.
    int get_listener_count(const zorcstringref& type) const;
    // Frees every stored listener (never called during a dispatch).
    void remove_all_listeners();

private:
    typedef zor_array<zor_event_listener*> listener_array;
    listener_array* find_array(const zorcstringref& type) const;
    // Whether a listener before `index` equals the one at `index`.
    static bool called_before(const listener_array& a, int index);
    void sweep();
    // Listeners appended during one pass that the pass still calls.
    static const int max_late_listeners = 1024;

    zor_table<zorcstring, listener_array*> mlisteners;
    int midepth = 0;
    bool mbsweep = false;
};

// A dispatcher with a queue of posted events, emptied once per frame step.
class zor_global_dispatcher : public zor_event_dispatcher {
public:
    zor_global_dispatcher() {}
    ~zor_global_dispatcher() override;

    // 0 for a null event or a failed clone; otherwise queues a retained clone and
    // answers 1. The poster keeps (and later releases) its own event.
    int post_event(zor_event* event);
    // Dispatches (through dispatch) and releases queued events, oldest first, until
    // the queue is empty; events posted meanwhile are delivered in the same call.
    void dispatch_posted_events();
    int get_posted_count() const { return mqueue.get_count(); }
    // Releases the queued events undelivered.
    void drop_posted_events();

private:
    zor_queue<zor_ref<zor_event>> mqueue;
};
