// The little-endian cursor both animation readers read with: every read is
// checked against the bytes left, and fits() tells whether a count of
// records of a minimum size can still be there before anything is allocated
// for them (64-bit arithmetic, so no count can wrap).
#pragma once

#include <cstdint>
#include <cstring>

class zor_animation_bytes {
public:
    zor_animation_bytes(const uint8_t* data, int32_t size) : mdata(data), msize(size > 0 ? size : 0) {}

    const uint8_t* data() const { return mdata; }
    int64_t size() const { return msize; }
    int64_t position() const { return mpos; }
    int64_t left() const { return msize - mpos; }

    bool fits(uint64_t count, uint64_t record) const { return count * record <= uint64_t(left()); }
    bool skip(uint64_t n) {
        if (n > uint64_t(left())) return false;
        mpos += int64_t(n);
        return true;
    }
    bool bytes(void* out, int64_t n) {
        if (n < 0 || n > left()) return false;
        std::memcpy(out, mdata + mpos, size_t(n));
        mpos += n;
        return true;
    }
    bool u8(uint8_t& v) { return scalar(v); }
    bool u16(uint16_t& v) { return scalar(v); }
    bool i16(int16_t& v) { return scalar(v); }
    bool u32(uint32_t& v) { return scalar(v); }
    bool i32(int32_t& v) { return scalar(v); }
    bool f32(float& v) {
        uint32_t bits;
        if (!scalar(bits)) return false;
        std::memcpy(&v, &bits, 4);
        return true;
    }

private:
    template <typename T>
    bool scalar(T& v) {
        if (int64_t(sizeof(T)) > left()) return false;
        uint64_t x = 0;
        for (size_t i = 0; i < sizeof(T); ++i) x |= uint64_t(mdata[mpos + int64_t(i)]) << (8 * i);
        v = T(x);
        mpos += int64_t(sizeof(T));
        return true;
    }

    const uint8_t* mdata;
    int64_t msize;
    int64_t mpos = 0;
};
