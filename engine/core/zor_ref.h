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
    void swap(zor_ref& o) noexcept { std::swap(mp, o.mp); }

    T* get() const { return mp; }
    T* operator->() const { return mp; }
    T& operator*() const { return *mp; }
    explicit operator bool() const { return mp != nullptr; }

private:
    T* mp = nullptr;
};
