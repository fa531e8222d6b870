// Byte streams: the abstract input and output streams and zor_memorystream,
// a little-endian typed reader and writer over the bytes of a zor_buffer.
#pragma once
#include <cstdint>

#include "engine/core/zor_buffer.h"

class zorcstring;
class zorcstringref;
class zorwstring;
class zorwstringref;
class zorxstring;
class zorxstringref;

class zor_istream {
public:
    virtual ~zor_istream() {}
    // Copies up to n bytes; answers the count delivered, or a negative code.
    virtual int read(void* dst, int n) = 0;
    virtual int mark(int limit) = 0;
    virtual int reset() = 0;
    virtual int mark_supported() = 0;
};

class zor_ostream {
public:
    virtual ~zor_ostream() {}
    // Writes n bytes; answers n, or a negative code.
    virtual int write(const void* src, int n) = 0;
};

// A stream over a buffer's bytes. It neither retains the buffer nor grows:
// the caller keeps the buffer alive, and writes overwrite bytes inside the
// block. Every operation leaves the position unchanged when it fails.
//
// Result codes: 0 success unless noted; -1 past the end (reads) or no storage
// (writes, seek); -3 no storage (reads); -6 no room (writes); the rest as
// documented per operation.
class zor_memorystream : public zor_istream, public zor_ostream {
public:
    explicit zor_memorystream(const zor_buffer& buffer);
    ~zor_memorystream() override {}

    // -7 null destination or n < 0; -3 no storage; -1 at or past the end.
    int read(void* dst, int n) override;
    // -10 for a limit of 0 or less. The limit is kept but not enforced.
    int mark(int limit) override;
    // -10 without a mark, or with a mark at or past the length.
    int reset() override;
    int mark_supported() override { return 1; }

    // The bytes the stream reads and writes (null without storage).
    const uint8_t* get_data() const { return mpdata; }
    int get_capacity() const { return micapacity; }
    int get_length() const { return mpdata ? milength : -1; }
    int get_position() const { return miposition; }
    // Moves to p when 0 <= p <= length; answers the resulting position.
    int set_position(int p);

    int read_int8(int8_t& v);
    int read_uint8(uint8_t& v);
    int read_int16(int16_t& v);
    int read_uint16(uint16_t& v);
    int read_int32(int32_t& v);
    int read_uint32(uint32_t& v);
    int read_int64(int64_t& v);
    int read_uint64(uint64_t& v);
    int read_float(float& v);
    int read_double(double& v);

    // A copy block of the next n bytes: -3; -7 n <= 0 (or a null pointer); -1 short.
    int read_buffer(zor_buffer& out, int n);
    int read_buffer(zor_buffer* out, int n);
    // Exactly n bytes: -3; -7 n <= 0 or null destination; -1 short.
    int read_bytes(void* dst, int n);
    // n = 0: empty; n > 0: exactly n units; n < 0: up to and past the next
    // zero unit. -4 no storage; -5 (n < 0) no zero unit; -6 (n > 0) short.
    int read_cstring(zorcstring& out, int n);
    int read_wstring(zorwstring& out, int n);
    int read_xstring(zorxstring& out, int n);

    // Mode 0: from the start; 1: from the position; 2: back from the end
    // (the position becomes length - offset). -1 no storage; -2 an offset
    // outside 0..length-1, a target outside the stream or an unknown mode.
    int seek(int mode, int offset);

    int write_int8(int8_t v);
    int write_uint8(uint8_t v);
    int write_int16(int16_t v);
    int write_uint16(uint16_t v);
    int write_int32(int32_t v);
    int write_uint32(uint32_t v);
    int write_int64(int64_t v);
    int write_uint64(uint64_t v);
    int write_float(float v);
    int write_double(double v);

    // -1 no storage; -2 a buffer without bytes (or a null pointer); -6 no room.
    int write_buffer(const zor_buffer& b);
    int write_buffer(const zor_buffer* b);
    // -1 no storage; -6 null source or n <= 0; -2 no room.
    int write_bytes(const void* src, int n);
    // The text, then n zero units (a UTF-32 text gets one zero unit when n is
    // not 0). -4 no storage; -7 null text; -6 no room.
    int write_cstring(const zorcstringref& s, int n);
    int write_wstring(const zorwstringref& s, int n);
    int write_xstring(const zorxstringref& s, int n);

    // One byte: answers 1. -3 no storage; -1 at the end.
    int read_byte(uint8_t& v);
    // -7 null source or n < 0; -3 no storage; -6 no room; answers n.
    int write(const void* src, int n) override;
    // One byte: answers 1. -3 no storage; -6 no room.
    int write_byte(uint8_t v);

private:
    bool has_storage() const { return mpdata && micapacity > 0; }
    int64_t left() const { return int64_t(milength) - miposition; }
    template <typename T>
    int read_scalar(T& v);
    template <typename T>
    int write_scalar(T v);
    int read_units(int unit, int n, int64_t& start, int64_t& count);
    template <typename C, typename S>
    int read_wide(S& out, int n);
    int write_units(const void* text, int64_t bytes, int unit, int64_t zero_units);

    uint8_t* mpdata;
    int micapacity;
    int milength;
    int miposition;
    int mimark;
    int mimark_limit;
};
