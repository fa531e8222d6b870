// zor_array<T>: the engine's growable array. Elements are stored by value in a
// heap array made with array new (so every slot holds a default-constructed
// T); it starts with room for 32 and at least doubles when it grows
// (copy-assigning every slot), so appending N elements costs O(N) in all. T needs a default constructor and copy assignment.
// The array never owns what pointer elements point to.
#pragma once
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

template <typename T>
class zor_array {
public:
    static constexpr int grow_step = 32;

    // A snapshot of the elements taken when the iterator is made; later
    // changes to the array do not affect it.
    class iterator {
    public:
        iterator() = default;
        iterator(const T* src, int count, bool reverse) {
            if (count <= 0 || !src) return;
            mdata = new (std::nothrow) T[count];
            if (!mdata) return;
            for (int i = 0; i < count; ++i) mdata[i] = src[reverse ? count - 1 - i : i];
            mcount = count;
        }
        iterator(iterator&& o) noexcept : mdata(o.mdata), mpos(o.mpos), mcount(o.mcount) {
            o.mdata = nullptr;
            o.mpos = o.mcount = 0;
        }
        iterator& operator=(iterator&& o) noexcept {
            if (this != &o) {
                delete[] mdata;
                mdata = o.mdata; mpos = o.mpos; mcount = o.mcount;
                o.mdata = nullptr;
                o.mpos = o.mcount = 0;
            }
            return *this;
        }
        iterator(const iterator&) = delete;
        iterator& operator=(const iterator&) = delete;
        ~iterator() { delete[] mdata; }

        bool has_next() const { return mpos < mcount; }
        // Takes the element at the position and steps on; false at the end.
        bool next(T& out) {
            if (mpos >= mcount) return false;
            out = mdata[mpos++];
            return true;
        }
        int get_count() const { return mcount; }

    private:
        T* mdata = nullptr;
        int32_t mpos = 0;
        int32_t mcount = 0;
    };

    zor_array() {
        mdata = new (std::nothrow) T[grow_step];
        mcapacity = mdata ? grow_step : 0;
    }
    zor_array(const zor_array& o) { copy_from(o); }
    zor_array& operator=(const zor_array& o) {
        if (this != &o) {
            zor_array tmp(o);
            swap(tmp);
        }
        return *this;
    }
    ~zor_array() { delete[] mdata; }

    void swap(zor_array& o) noexcept {
        std::swap(mdata, o.mdata);
        std::swap(mcapacity, o.mcapacity);
        std::swap(mcount, o.mcount);
    }

    int get_count() const { return mcount; }
    int get_capacity() const { return mcapacity; }
    bool is_empty() const { return mcount == 0; }
    T* get_data() { return mdata; }
    const T* get_data() const { return mdata; }

    // Element access for indexes the caller has checked against get_count().
    T& operator[](int i) {
        assert(i >= 0 && i < mcount);
        return mdata[i];
    }
    const T& operator[](int i) const {
        assert(i >= 0 && i < mcount);
        return mdata[i];
    }

    // Checked access: false (out untouched) for an index outside 0..count-1.
    bool get(int i, T& out) const {
        if (i < 0 || i >= mcount) return false;
        out = mdata[i];
        return true;
    }

    // Stores the value at slot i. An index at or past the count extends the
    // array (growing in steps of 32); slots between the old count and i are
    // reset to a default T. False for a negative index or when memory runs out.
    bool set(int i, const T& value) {
        if (i < 0) return false;
        if (i >= mcapacity) {
            int64_t need = static_cast<int64_t>(i) + 1 - mcapacity;
            int64_t steps = (need + grow_step - 1) / grow_step;
            if (!regrow(grown(static_cast<int64_t>(mcapacity) + steps * grow_step))) return false;
        }
        for (int k = mcount; k < i; ++k) mdata[k] = T();
        mdata[i] = value;
        if (i >= mcount) mcount = i + 1;
        return true;
    }

    // Appends a copy of value, doubling the capacity when full. False only when
    // memory runs out (the array is then unchanged).
    bool append(const T& value) {
        if (mcount >= mcapacity) {
            // The value may live inside this array: copy it before regrowing.
            T keep = value;
            if (!regrow(grown(static_cast<int64_t>(mcapacity) + grow_step))) return false;
            mdata[mcount++] = keep;
            return true;
        }
        mdata[mcount++] = value;
        return true;
    }

    // Appends copies of the other array's elements in order. When the total
    // reaches the capacity the array first grows to capacity + other count + 32,
    // or to twice its capacity when that is more.
    bool append(const zor_array& other) {
        const int n = other.mcount;
        if (n <= 0) return true;
        if (static_cast<int64_t>(mcount) + n >= mcapacity) {
            if (!regrow(grown(static_cast<int64_t>(mcapacity) + n + grow_step))) return false;
        }
        // When other is this array its data pointer is now the new block, whose
        // first n slots hold the same elements.
        const T* src = other.mdata;
        for (int i = 0; i < n; ++i) mdata[mcount + i] = src[i];
        mcount += n;
        return true;
    }

    // Index of the first element equal to value, or -1.
    int index_of(const T& value) const {
        for (int i = 0; i < mcount; ++i)
            if (mdata[i] == value) return i;
        return -1;
    }

    // Removes the element at i, moving the later ones down; false outside
    // 0..count-1. The freed last slot is reset to a default T.
    bool remove_at(int i) {
        if (i < 0 || i >= mcount) return false;
        for (int k = i; k + 1 < mcount; ++k) mdata[k] = mdata[k + 1];
        mdata[--mcount] = T();
        return true;
    }

    // Count 0; the slots are reset to a default T and the capacity stays.
    void clear() {
        for (int i = 0; i < mcount; ++i) mdata[i] = T();
        mcount = 0;
    }

    iterator get_iterator(bool reverse = false) const { return iterator(mdata, mcount, reverse); }

private:
    void copy_from(const zor_array& o) {
        mdata = o.mcapacity > 0 ? new (std::nothrow) T[o.mcapacity] : nullptr;
        if (!mdata) {
            mcapacity = mcount = 0;
            return;
        }
        mcapacity = o.mcapacity;
        mcount = o.mcount;
        for (int i = 0; i < mcount; ++i) mdata[i] = o.mdata[i];
    }

    // The capacity to grow to when at least `need` slots are wanted: twice
    // the present one when that is more (capped to what the count can hold).
    int64_t grown(int64_t need) const {
        int64_t doubled = static_cast<int64_t>(mcapacity) * 2;
        if (doubled > INT32_MAX) doubled = INT32_MAX;
        return doubled > need ? doubled : need;
    }

    // Replaces the storage by one of new_capacity slots holding copies of all
    // old slots in order. Refuses sizes that do not fit the signed count.
    bool regrow(int64_t new_capacity) {
        if (new_capacity <= mcapacity || new_capacity > INT32_MAX) return false;
        T* fresh = new (std::nothrow) T[static_cast<size_t>(new_capacity)];
        if (!fresh) return false;
        for (int i = 0; i < mcapacity; ++i) fresh[i] = mdata[i];
        delete[] mdata;
        mdata = fresh;
        mcapacity = static_cast<int32_t>(new_capacity);
        return true;
    }

    T* mdata = nullptr;
    int32_t mcapacity = 0;
    int32_t mcount = 0;
};
