// Storage rules shared by the growable string buffers (zorcstringbuffer over
// bytes, zorwstringbuffer over UTF-16 units). A buffer's block always holds
// capacity+1 units, so a text of exactly capacity units keeps its terminator.
// Internal to the string classes.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zor_strstore {

// n+1 zeroed units; null for n < 0 or when memory runs out.
template <typename C>
C* alloc(int64_t n) {
    if (n < 0 || n > 0x7FFFFFFE) return nullptr;
    return (C*)std::calloc((size_t)n + 1, sizeof(C));
}

// The fields of one buffer, by reference.
template <typename C>
struct fields {
    const C*& data;
    int& len;
    int& cap;

    C* text() const { return const_cast<C*>(data); }

    // Replaces the block (the old one is freed) and sets length and capacity.
    void take(C* block, int new_len, int new_cap) {
        std::free(text());
        data = block;
        len = new_len;
        cap = new_cap;
    }

    // Makes room to append n units. Without storage: a block of n units,
    // capacity n, length 0. With storage: nothing while len + n is below the
    // capacity, else the capacity grows by the shortfall rounded up to a whole
    // number of steps and the text moves to a new block.
    bool reserve(int n, int step) {
        if (n < 0) return false;
        if (!data) {
            C* d = alloc<C>(n);
            if (!d) return false;
            take(d, 0, n);
            return true;
        }
        int64_t need = (int64_t)len + n;
        if (need < cap) return true;
        int64_t grown = cap + ((need - cap + step - 1) / step) * step;
        C* d = alloc<C>(grown);
        if (!d) return false;
        std::memcpy(d, data, (size_t)len * sizeof(C));
        int keep = len;
        take(d, keep, (int)grown);
        return true;
    }

    // Appends n units (which may lie inside the buffer's own text).
    void append(const C* s, int n, int step) {
        uintptr_t at = (uintptr_t)s, base = (uintptr_t)data;
        bool inside = data && at >= base && at < base + ((size_t)cap + 1) * sizeof(C);
        size_t offset = inside ? (at - base) / sizeof(C) : 0;
        if (!reserve(n, step)) return;
        if (inside) s = data + offset;
        std::memmove(text() + len, s, (size_t)n * sizeof(C));
        len += n;
        text()[len] = 0;
    }

    // A copy of another buffer's text and capacity.
    void copy_from(const C* s, int s_len, int s_cap) {
        int c = s_cap > s_len ? s_cap : s_len;
        C* d = alloc<C>(c);
        if (!d) return;
        if (s && s_len > 0) std::memcpy(d, s, (size_t)s_len * sizeof(C));
        take(d, s ? s_len : 0, c);
    }

    // Stores n units of s: into the storage when n is below the capacity, else
    // into a new block of exactly n units whose size becomes the capacity (or,
    // for a buffer without storage and a measured text, the measured length).
    // `measure` cuts the length at the first zero unit. A negative n changes
    // nothing; memory exhaustion keeps the old text.
    int store(const C* s, int n, bool measure, bool cap_from_measure_without_storage) {
        if (n < 0) return len;
        if (data && n < cap) {
            std::memmove(text(), s, (size_t)n * sizeof(C));
            text()[n] = 0;
            len = measure ? measured(text(), n) : n;
            return len;
        }
        C* d = alloc<C>(n);
        if (!d) return len;
        std::memcpy(d, s, (size_t)n * sizeof(C));
        int l = measure ? measured(d, n) : n;
        bool had_storage = data != nullptr;
        take(d, l, (!had_storage && measure && cap_from_measure_without_storage) ? l : n);
        return len;
    }

    // Stores what a converter writes: conv(source, count, out or null) with the
    // converters' calling rules.
    template <typename S, typename F>
    int store_converted(const S* s, int n, F conv) {
        int need = n == 0 ? 0 : conv(s, n, nullptr);
        if (data && need < cap) {
            len = n == 0 ? 0 : conv(s, n, text());
            text()[len] = 0;
            return len;
        }
        C* d = alloc<C>(need);
        if (!d) return len;
        int l = n == 0 ? 0 : conv(s, n, d);
        take(d, l, need);
        return len;
    }

    static int measured(const C* s, int n) {
        int i = 0;
        while (i < n && s[i]) ++i;
        return i;
    }
};

}  // namespace zor_strstore
