/*
 * Vertex and index arrays that either own or borrow their storage: copying a non-empty array
 * allocates owned storage of its own, and reset deletes storage only when the object owns it, so a
 * caller's buffer is left alone.
 */
#include "engine/graphics/zor_render_types.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engine/core/zor_math.h"

zor_vertices::zor_vertices(const zor_vertices& o) { *this = o; }

zor_vertices& zor_vertices::operator=(const zor_vertices& o) {
    // Without this check, reset would free the source before it is copied.
    if (this == &o) return *this;
    reset();
    if (o.count <= 0 || !o.pvertices) return *this;
    // A failed allocation leaves the target empty instead of throwing.
    pvertices = new (std::nothrow) zor_vertex[static_cast<size_t>(o.count)];
    if (!pvertices) return *this;
    std::memcpy(pvertices, o.pvertices, sizeof(zor_vertex) * static_cast<size_t>(o.count));
    count = o.count;
    owned = 1;
    return *this;
}

zor_vertices::~zor_vertices() { reset(); }

void zor_vertices::reset() {
    if (owned) delete[] pvertices;
    pvertices = nullptr;
    count = 0;
    owned = 0;
}

zor_vertices zor_vertices::make_rect(const zor_rect& rect) {
    zor_vertices v;
    // Value-initialised, so z, texture coordinates and colour start at 0.
    v.pvertices = new zor_vertex[4]();
    v.count = 4;
    v.owned = 1;
    const float xs[4] = {rect.x, rect.x + rect.width, rect.x + rect.width, rect.x};
    const float ys[4] = {rect.y, rect.y, rect.y + rect.height, rect.y + rect.height};
    for (int i = 0; i < 4; ++i) {
        v.pvertices[i].x = xs[i];
        v.pvertices[i].y = ys[i];
    }
    return v;
}

zor_vindices::zor_vindices(const zor_vindices& o) { *this = o; }

zor_vindices& zor_vindices::operator=(const zor_vindices& o) {
    if (this == &o) return *this;
    reset();
    if (o.count <= 0 || !o.pindices) return *this;
    pindices = new (std::nothrow) uint16_t[static_cast<size_t>(o.count)];
    if (!pindices) return *this;
    std::memcpy(pindices, o.pindices, sizeof(uint16_t) * static_cast<size_t>(o.count));
    count = o.count;
    owned = 1;
    return *this;
}

zor_vindices::~zor_vindices() { reset(); }

void zor_vindices::reset() {
    if (owned) delete[] pindices;
    pindices = nullptr;
    count = 0;
    owned = 0;
}

int zor_vindices::reset(int n) {
    if (n <= 0) return -1;
    // Allocated before reset, so a failure leaves the old list in place.
    uint16_t* fresh = new (std::nothrow) uint16_t[static_cast<size_t>(n)]();
    if (!fresh) return -1;
    reset();
    pindices = fresh;
    count = n;
    owned = 1;
    return 0;
}

uint32_t zor_float_to_uint(float v) {
    // The negated test also sends NaN to 0, since every comparison with NaN is false.
    if (!(v > 0.0f)) return 0;  // NaN, zero and negatives
    // 2^32 is the first value beyond the range, and converting it or more to uint32_t is
    // undefined, so it saturates; below it, 3.9 truncates to 3.
    if (v >= 4294967296.0f) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(v);
}
