// An owning handle to a reference-counted object (zor_object_ref or anything
// with retain/release): it retains what it is given and releases it when it
// is reset, reassigned or goes out of scope, so a holder cannot forget the
// release on an early return or an error path.
#pragma once

#include <utility>

#include "engine/core/zor_object.h"

template <typename T>
class zor_ref {
public:
    zor_ref() {}
    // Retains p (which may be null). A new object (count 0) is then owned by
    // this handle alone and deleted with it.
    explicit zor_ref(T* p) : mp(zor_retain(p)) {}
    zor_ref(const zor_ref& o) : mp(zor_retain(o.mp)) {}
    zor_ref(zor_ref&& o) noexcept : mp(o.mp) { o.mp = nullptr; }
    ~zor_ref() { zor_release(mp); }

    zor_ref& operator=(zor_ref o) noexcept {
        swap(o);
        return *this;
    }
    // Holds p instead (retained before the old object is released, so
    // resetting to the object already held is safe).
    void reset(T* p = nullptr) { zor_ref(p).swap(*this); }

    // Ownership handed across a boundary that keeps a bare pointer (a script
    // object's userdata): adopt takes over a reference already taken, without
    // retaining; detach hands the held reference out, without releasing, and
    // empties the handle.
    static zor_ref adopt(T* p) {
        zor_ref r;
        r.mp = p;
        return r;
    }
    T* detach() {
        T* p = mp;
        mp = nullptr;
        return p;
    }
    void swap(zor_ref& o) noexcept { std::swap(mp, o.mp); }

    T* get() const { return mp; }
    T* operator->() const { return mp; }
    T& operator*() const { return *mp; }
    explicit operator bool() const { return mp != nullptr; }

    // A handle equals the object it holds, so containers of handles are
    // searched by the raw pointer without retaining it.
    friend bool operator==(const zor_ref& a, const T* p) { return a.mp == p; }
    friend bool operator==(const zor_ref& a, const zor_ref& b) { return a.mp == b.mp; }
    friend bool operator!=(const zor_ref& a, const T* p) { return a.mp != p; }

private:
    T* mp = nullptr;
};

// A handle on p, its type taken from the pointer: `const auto held = zor_hold(node);`.
template <typename T>
zor_ref<T> zor_hold(T* p) {
    return zor_ref<T>(p);
}
