// The bottom of the engine's class tree: the polymorphic base, the
// reference-counted base and the two callback holders (visitor callbacks and
// event callbacks).
#pragma once

class zor_event;

// Base of every polymorphic engine class. The user-data slot is where the
// script layer keeps the script value that stands for this object.
class zor_object {
public:
    zor_object() : mpuser_data(nullptr) {}
    zor_object(const zor_object&) = default;
    zor_object& operator=(const zor_object&) = default;
    virtual ~zor_object() {}

    virtual const char* get_class_name() const = 0;
    virtual void set_user_data(void* p) { mpuser_data = p; }
    virtual void* get_user_data() const { return mpuser_data; }

private:
    void* mpuser_data;
};

// An object whose lifetime is shared through an intrusive count. A new object
// has count 0 and belongs to nobody; each holder retains it once and releases
// it once. The release that brings the count to 0 or below deletes it, so an
// object released without ever being retained is deleted as well. The count is
// plain (main thread only).
class zor_object_ref : public zor_object {
public:
    zor_object_ref() : mirefcount(0) {}
    // A copy is a new object: it starts unowned.
    zor_object_ref(const zor_object_ref& o) : zor_object(o), mirefcount(0) {}
    zor_object_ref& operator=(const zor_object_ref& o) {
        zor_object::operator=(o);
        return *this;
    }
    ~zor_object_ref() override {}

    virtual void retain() { ++mirefcount; }
    virtual void release() {
        if (--mirefcount <= 0) delete this;
    }
    int get_ref_count() const { return mirefcount; }

private:
    int mirefcount;
};

// Retains a (possibly null) object and answers it; releases a (possibly null)
// object. Small conveniences for holders.
template <typename T>
inline T* zor_retain(T* p) {
    if (p) p->retain();
    return p;
}
template <typename T>
inline void zor_release(T* p) {
    if (p) p->release();
}

// A callback used to visit collections: either a member function called on an
// object or a plain function. The member function and the plain function both
// receive (argument, user data). The holder owns nothing; it is normally made
// on the caller's stack.
class zor_object_handler : public zor_object {
public:
    typedef void (zor_object::*method)(void* arg, void* user_data);
    typedef void (*callback)(void* arg, void* user_data);

    zor_object_handler() : mpobject(nullptr), mpmethod(nullptr), mpcallback(nullptr), mpdata(nullptr) {}
    zor_object_handler(callback fn, void* user_data)
        : mpobject(nullptr), mpmethod(nullptr), mpcallback(fn), mpdata(user_data) {}
    zor_object_handler(zor_object* object, method m, void* user_data = nullptr)
        : mpobject(object), mpmethod(m), mpcallback(nullptr), mpdata(user_data) {}
    // Binds a member function of a class derived from zor_object.
    template <typename T>
    zor_object_handler(T* object, void (T::*m)(void*, void*), void* user_data = nullptr)
        : mpobject(object), mpmethod(static_cast<method>(m)), mpcallback(nullptr), mpdata(user_data) {}

    const char* get_class_name() const override { return "zor_object_handler"; }

    // With an object: calls its member function when one is set (and never the
    // plain function). Without an object: calls the plain function when set.
    void invoke(void* arg) const;

    // Same object, same member function, same plain function, same user data.
    bool operator==(const zor_object_handler& o) const;
    bool operator!=(const zor_object_handler& o) const { return !(*this == o); }

    zor_object* get_object() const { return mpobject; }
    method get_method() const { return mpmethod; }
    callback get_callback() const { return mpcallback; }
    void* get_callback_data() const { return mpdata; }

private:
    zor_object* mpobject;
    method mpmethod;
    callback mpcallback;
    void* mpdata;
};

// Marker base of classes that receive events through member functions (the
// engine object and the script host).
class zor_event_handler_interface {
public:
    virtual ~zor_event_handler_interface() {}
};

// The callback an event listener holds: a member function of an object or a
// plain function, each called with (event, user data). Listeners are removed
// by building an equal handler, so equality compares what is bound, never the
// holder's address.
class zor_event_handler : public zor_object {
public:
    typedef void (zor_object::*method)(zor_event* event, void* user_data);
    typedef void (*callback)(zor_event* event, void* user_data);

    zor_event_handler() : mpobject(nullptr), mpmethod(nullptr), mpcallback(nullptr) {}
    zor_event_handler(zor_object* object, method m) : mpobject(object), mpmethod(m), mpcallback(nullptr) {}
    template <typename T>
    zor_event_handler(T* object, void (T::*m)(zor_event*, void*))
        : mpobject(object), mpmethod(static_cast<method>(m)), mpcallback(nullptr) {}
    explicit zor_event_handler(callback fn) : mpobject(nullptr), mpmethod(nullptr), mpcallback(fn) {}
    zor_event_handler(const zor_event_handler&) = default;
    zor_event_handler& operator=(const zor_event_handler&) = default;

    const char* get_class_name() const override { return "zor_event_handler"; }

    // With an object and a member function: calls it. Without an object: calls
    // the plain function when set. Otherwise nothing.
    void invoke(zor_event* event, void* user_data) const;

    bool operator==(const zor_event_handler& o) const;
    bool operator!=(const zor_event_handler& o) const { return !(*this == o); }

    zor_object* get_object() const { return mpobject; }
    method get_method() const { return mpmethod; }
    callback get_callback() const { return mpcallback; }
    bool is_set() const { return (mpobject && mpmethod) || (!mpobject && mpcallback); }

private:
    zor_object* mpobject;
    method mpmethod;
    callback mpcallback;
};
