/*
 * Implements zor_memorystream, a fixed-size cursor over a zor_buffer's bytes that reads and writes
 * scalars, byte runs and strings of 1-, 2- and 4-byte units in little-endian order. Each operation
 * checks storage and room against the current position before touching memory, then copies and
 * advances the position, so a failing call returns before the position moves. Scalars pass through
 * store_le and load_le, which copy through a byte array and reverse it on big-endian hosts. String
 * reads share read_units to find their extent, and string writes share write_units to place the
 * text and its zero units in one checked step.
 */
#include "engine/core/zor_memorystream.h"

#include <cstring>
#include <type_traits>
#include <vector>

#include "engine/core/zorcstring.h"
#include "engine/core/zorwstring.h"

namespace {

// Little-endian images of the scalar types (floats by their bit pattern).
template <typename T>
void store_le(uint8_t* p, T v) {
    // Copying through a byte array avoids aliasing and alignment trouble for any destination
    // address; on big-endian hosts the bytes are reversed so the stored image is always
    // little-endian.
    uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    for (size_t i = 0; i < sizeof(T); ++i) p[i] = b[sizeof(T) - 1 - i];
#else
    std::memcpy(p, b, sizeof(T));
#endif
}

// The inverse of store_le: the bytes are put into host order first, then copied into the value, so
// a float comes back with its exact bit pattern.
template <typename T>
T load_le(const uint8_t* p) {
    uint8_t b[sizeof(T)];
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    for (size_t i = 0; i < sizeof(T); ++i) b[i] = p[sizeof(T) - 1 - i];
#else
    std::memcpy(b, p, sizeof(T));
#endif
    T v;
    std::memcpy(&v, b, sizeof(T));
    return v;
}

// Gathers count little-endian units of type C from unaligned bytes.
template <typename C>
std::vector<C> gather_units(const uint8_t* p, int64_t count) {
    // The vector holds one more unit than requested, left zero, so the gathered text is followed
    // by a zero unit.
    std::vector<C> units(size_t(count) + 1, C(0));
    for (int64_t i = 0; i < count; ++i) units[size_t(i)] = load_le<C>(p + i * int64_t(sizeof(C)));
    return units;
}

}  // namespace

// Capacity and length both start at the buffer's size and the mark at -1, meaning no mark; the
// bytes are referenced, not copied.
zor_memorystream::zor_memorystream(const zor_buffer& buffer)
    : mpdata(const_cast<uint8_t*>(buffer.get_data())),
      micapacity(buffer.get_size()),
      milength(buffer.get_size()),
      miposition(0),
      mimark(-1),
      mimark_limit(0) {}

int zor_memorystream::read(void* dst, int n) {
    // Argument errors are checked before storage here, unlike read_bytes, so a null destination
    // gives -7 even on an empty stream.
    if (!dst || n < 0) return -7;
    if (!has_storage()) return -3;
    // At the end this answers -1 even for n == 0.
    if (miposition >= milength) return -1;
    if (n == 0) return 0;
    // A short read delivers what is left: with length 10, position 8 and n 5, count is 2.
    const int count = int(left() < n ? left() : n);
    std::memcpy(dst, mpdata + miposition, size_t(count));
    miposition += count;
    return count;
}

int zor_memorystream::mark(int limit) {
    if (limit <= 0) return -10;
    mimark = miposition;
    mimark_limit = limit;
    return 0;
}

int zor_memorystream::reset() {
    // A mark at or past the length is refused, so reset never moves the position to the end.
    if (mimark < 0 || mimark >= milength) return -10;
    miposition = mimark;
    return 0;
}

int zor_memorystream::set_position(int p) {
    // An out-of-range p is ignored, and the unchanged position is answered.
    if (p >= 0 && p <= milength) miposition = p;
    return miposition;
}

template <typename T>
int zor_memorystream::read_scalar(T& v) {
    if (!has_storage()) return -3;
    // Room is measured to the length, so with 3 bytes left a read_int32 fails with -1 and moves
    // nothing.
    if (left() < int64_t(sizeof(T))) return -1;
    v = load_le<T>(mpdata + miposition);
    miposition += int(sizeof(T));
    return 0;
}

int zor_memorystream::read_int8(int8_t& v) { return read_scalar(v); }
int zor_memorystream::read_uint8(uint8_t& v) { return read_scalar(v); }
int zor_memorystream::read_int16(int16_t& v) { return read_scalar(v); }
int zor_memorystream::read_uint16(uint16_t& v) { return read_scalar(v); }
int zor_memorystream::read_int32(int32_t& v) { return read_scalar(v); }
int zor_memorystream::read_uint32(uint32_t& v) { return read_scalar(v); }
int zor_memorystream::read_int64(int64_t& v) { return read_scalar(v); }
int zor_memorystream::read_uint64(uint64_t& v) { return read_scalar(v); }
int zor_memorystream::read_float(float& v) { return read_scalar(v); }
int zor_memorystream::read_double(double& v) { return read_scalar(v); }

int zor_memorystream::read_buffer(zor_buffer& out, int n) {
    if (!has_storage()) return -3;
    if (n <= 0) return -7;
    if (left() < n) return -1;
    // The copy is built first and out is assigned only after it succeeds, so out is untouched on
    // any failure.
    zor_buffer copy(mpdata + miposition, n, ZOR_BUFFER_COPY);
    if (copy.is_null()) return -1;  // out of memory
    out = copy;
    miposition += n;
    return 0;
}

int zor_memorystream::read_buffer(zor_buffer* out, int n) {
    if (!out) return has_storage() ? -7 : -3;
    return read_buffer(*out, n);
}

int zor_memorystream::read_bytes(void* dst, int n) {
    if (!has_storage()) return -3;
    if (n <= 0 || !dst) return -7;
    if (left() < n) return -1;
    std::memcpy(dst, mpdata + miposition, size_t(n));
    miposition += n;
    return 0;
}

// Finds the units a string read takes: start offset and unit count (the
// terminating zero unit, when n < 0, is consumed but not counted).
int zor_memorystream::read_units(int unit, int n, int64_t& start, int64_t& count) {
    start = miposition;
    // Room here is counted up to the capacity, computed in 64 bits.
    const int64_t room = int64_t(micapacity) - miposition;
    if (n > 0) {
        if (room < int64_t(n) * unit) return -6;
        count = n;
        return 0;
    }
    if (room <= 0) return -5;
    // The scan moves in whole units from the position, so only a unit-aligned run of zero bytes
    // ends the text: with unit 2 and bytes {x,0,y,0,0,0}, x and y nonzero, the zero unit is found
    // at offset 4 and count is 2.
    for (int64_t off = 0; off + unit <= room; off += unit) {
        bool zero = true;
        for (int k = 0; k < unit; ++k) zero = zero && mpdata[miposition + off + k] == 0;
        if (zero) {
            count = off / unit;
            return 0;
        }
    }
    return -5;
}

int zor_memorystream::read_cstring(zorcstring& out, int n) {
    if (!has_storage()) return -4;
    if (n == 0) {
        out.clear();
        return 0;
    }
    int64_t start, count;
    const int rc = read_units(1, n, start, count);
    if (rc) return rc;
    out.assign_bytes(mpdata + start, int(count));
    // With n < 0 the terminating zero byte is skipped as well, so the next read starts after it.
    miposition += int(count) + (n < 0 ? 1 : 0);
    return 0;
}

// The wide string reads: the units are gathered from unaligned bytes.
template <typename C, typename S>
int zor_memorystream::read_wide(S& out, int n) {
    if (!has_storage()) return -4;
    if (n == 0) {
        out.clear();
        return 0;
    }
    int64_t start, count;
    const int rc = read_units(int(sizeof(C)), n, start, count);
    if (rc) return rc;
    // Gathering copies each unit through load_le, which both handles byte order and avoids reading
    // a wide unit at an unaligned address.
    const std::vector<C> units = gather_units<C>(mpdata + start, count);
    out.assign(units.data(), int(count));
    // The advance is in bytes: a zorwstring read with n < 0 and count 2 moves 6 bytes, including
    // the terminator.
    miposition += int((count + (n < 0 ? 1 : 0)) * int64_t(sizeof(C)));
    return 0;
}

int zor_memorystream::read_wstring(zorwstring& out, int n) { return read_wide<zor_wchar>(out, n); }

int zor_memorystream::read_xstring(zorxstring& out, int n) { return read_wide<zor_xchar>(out, n); }

int zor_memorystream::seek(int mode, int offset) {
    if (!has_storage()) return -1;
    // The offset is checked against 0..length-1 before the mode is looked at, so seek(2, 0) to the
    // end is allowed but seek(0, length) is not.
    if (offset < 0 || offset >= milength) return -2;
    int64_t target;
    switch (mode) {
    case 0:
        target = offset;
        break;
    case 1:
        // A relative target can pass the end: with length 10 and position 6, seek(1, 5) gives 11
        // and is refused below.
        target = int64_t(miposition) + offset;
        break;
    case 2:
        target = int64_t(milength) - offset;
        break;
    default:
        return -2;
    }
    // The position never passes the end of the stream.
    if (target > milength) return -2;
    miposition = int(target);
    return 0;
}

template <typename T>
int zor_memorystream::write_scalar(T v) {
    if (!has_storage()) return -1;
    // Writes are bounded by the length, not the capacity; the stream never grows.
    if (left() < int64_t(sizeof(T))) return -6;
    store_le<T>(mpdata + miposition, v);
    miposition += int(sizeof(T));
    return 0;
}

int zor_memorystream::write_int8(int8_t v) { return write_scalar(v); }
int zor_memorystream::write_uint8(uint8_t v) { return write_scalar(v); }
int zor_memorystream::write_int16(int16_t v) { return write_scalar(v); }
int zor_memorystream::write_uint16(uint16_t v) { return write_scalar(v); }
int zor_memorystream::write_int32(int32_t v) { return write_scalar(v); }
int zor_memorystream::write_uint32(uint32_t v) { return write_scalar(v); }
int zor_memorystream::write_int64(int64_t v) { return write_scalar(v); }
int zor_memorystream::write_uint64(uint64_t v) { return write_scalar(v); }
int zor_memorystream::write_float(float v) { return write_scalar(v); }
int zor_memorystream::write_double(double v) { return write_scalar(v); }

int zor_memorystream::write_buffer(const zor_buffer& b) {
    if (!has_storage()) return -1;
    if (b.is_null() || b.get_size() <= 0) return -2;
    if (left() < b.get_size()) return -6;
    // memmove lets the source overlap the stream's own bytes.
    std::memmove(mpdata + miposition, b.get_data(), size_t(b.get_size()));
    miposition += b.get_size();
    return 0;
}

int zor_memorystream::write_buffer(const zor_buffer* b) {
    if (!has_storage()) return -1;
    if (!b) return -2;
    return write_buffer(*b);
}

int zor_memorystream::write_bytes(const void* src, int n) {
    if (!has_storage()) return -1;
    if (!src || n <= 0) return -6;
    // Note the codes differ from write_buffer: no room gives -2 here, while bad arguments give -6.
    if (left() < n) return -2;
    std::memmove(mpdata + miposition, src, size_t(n));
    miposition += n;
    return 0;
}

// Writes the text's bytes (already little-endian units) and zero units.
int zor_memorystream::write_units(const void* text, int64_t bytes, int unit, int64_t zero_units) {
    // Worked in 64 bits so a large zero-unit count cannot overflow; write_wstring with 3 units and
    // n 1 gives 6 + 2 = 8 bytes. Room is checked before anything is written.
    const int64_t total = bytes + zero_units * unit;
    if (left() < total) return -6;
    if (bytes > 0) std::memmove(mpdata + miposition, text, size_t(bytes));
    if (total > bytes) std::memset(mpdata + miposition + bytes, 0, size_t(total - bytes));
    miposition += int(total);
    return 0;
}

int zor_memorystream::write_cstring(const zorcstringref& s, int n) {
    if (!has_storage()) return -4;
    if (!s.get_data()) return -7;
    // A negative length is treated as empty, and n <= 0 writes no zero unit.
    const int64_t len = s.get_length() > 0 ? s.get_length() : 0;
    return write_units(s.get_data(), len, 1, n > 0 ? n : 0);
}

int zor_memorystream::write_wstring(const zorwstringref& s, int n) {
    if (!has_storage()) return -4;
    if (!s.get_data()) return -7;
    const int64_t len = s.get_length() > 0 ? s.get_length() : 0;
    // The units are first turned into their little-endian image in a scratch vector, so
    // write_units only copies bytes.
    std::vector<uint8_t> le(size_t(len) * 2);
    for (int64_t i = 0; i < len; ++i) store_le<zor_wchar>(le.data() + i * 2, s.get_data()[i]);
    return write_units(le.data(), len * 2, 2, n > 0 ? n : 0);
}

int zor_memorystream::write_xstring(const zorxstringref& s, int n) {
    if (!has_storage()) return -4;
    if (!s.get_data()) return -7;
    const int64_t len = s.get_length() > 0 ? s.get_length() : 0;
    std::vector<uint8_t> le(size_t(len) * 4);
    for (int64_t i = 0; i < len; ++i) store_le<zor_xchar>(le.data() + i * 4, s.get_data()[i]);
    // Unlike the other string writes, any nonzero n, even a negative one, adds exactly one zero
    // unit.
    return write_units(le.data(), len * 4, 4, n != 0 ? 1 : 0);
}

int zor_memorystream::read_byte(uint8_t& v) {
    if (!has_storage()) return -3;
    if (miposition >= milength) return -1;
    v = mpdata[miposition++];
    // Success answers the byte count 1, not 0 as the typed reads do.
    return 1;
}

int zor_memorystream::write(const void* src, int n) {
    if (!src || n < 0) return -7;
    if (!has_storage()) return -3;
    // Room is checked before the n == 0 case, so writing 0 bytes at the end still answers 0.
    if (left() < n) return -6;
    if (n == 0) return 0;
    std::memmove(mpdata + miposition, src, size_t(n));
    miposition += n;
    return n;
}

int zor_memorystream::write_byte(uint8_t v) {
    if (!has_storage()) return -3;
    // At the end this gives -6; write_byte never extends the length.
    if (miposition >= milength) return -6;
    mpdata[miposition++] = v;
    return 1;
}
