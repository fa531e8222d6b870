// zor_buffer: a one-pointer handle that shares a reference-counted block of
// bytes. Four block kinds decide who owns the bytes: empty, reference (the
// caller keeps them alive), hold (the block adopts memory from zor_mem_alloc)
// and copy (the block owns a private copy).
#pragma once
#include <cstdint>

#include "engine/core/zor_ref.h"

// The kind argument of zor_buffer's constructor and set().
enum {
    ZOR_BUFFER_COPY = 0,  // copy the bytes (any value other than 1 and 2)
    ZOR_BUFFER_REFX = 1,  // reference the caller's bytes, never free them
    ZOR_BUFFER_HOLD = 2,  // adopt a block from zor_mem_alloc and free it at the end
};

class zor_buffer {
public:
    // The abstract byte block the handle shares.
    class internal : public zor_object_ref {
    public:
        virtual uint8_t* get_data() = 0;
        virtual int32_t get_size() = 0;
    };

    zor_buffer() {}
    // Null data or a negative length: the null handle. Length 0: an empty
    // block. Otherwise a block of the kind, or the null handle when it cannot
    // be made. A hold block of length 0 frees the adopted bytes at once.
    zor_buffer(const void* data, int32_t length, int kind = ZOR_BUFFER_COPY);
    zor_buffer(const zor_buffer& o) = default;
    zor_buffer(zor_buffer&& o) noexcept = default;
    ~zor_buffer() = default;

    // Takes and retains the source's block before releasing its own.
    zor_buffer& operator=(const zor_buffer& o) = default;
    zor_buffer& operator=(zor_buffer&& o) noexcept = default;

    uint8_t* get_data() { return mpblock ? mpblock->get_data() : nullptr; }
    const uint8_t* get_data() const { return mpblock ? mpblock->get_data() : nullptr; }
    int32_t get_size() const { return mpblock ? mpblock->get_size() : 0; }

    // No block, or a block without data.
    bool is_null() const { return !mpblock || !mpblock->get_data(); }
    // is_null, or no bytes.
    bool is_empty() const { return is_null() || mpblock->get_size() < 1; }

    // Replaces the block by one made by the constructor's rules.
    void set(const void* data, int32_t length, int kind);
    // A null source gives the null handle, an empty one an empty block; kinds
    // 1 and 2 share the source's block, any other kind copies its bytes.
    void set(const zor_buffer& other, int kind);
    // Releases the old block and adopts (retains) the given one.
    void set(internal* block);

    // The shared block (null for the null handle); not retained.
    internal* get_internal() const { return mpblock.get(); }

private:
    zor_ref<internal> mpblock;
};

// The empty block: no bytes, data pointing at a zero word.
class zor_buffer_none : public zor_buffer::internal {
public:
    const char* get_class_name() const override { return "zor_buffer_none"; }
    uint8_t* get_data() override { return reinterpret_cast<uint8_t*>(&mizero); }
    int32_t get_size() override { return 0; }

private:
    uint32_t mizero = 0;
};

// Bytes the caller keeps alive; never freed here.
class zor_buffer_refx : public zor_buffer::internal {
public:
    zor_buffer_refx(void* data, int32_t size) : mpdata(static_cast<uint8_t*>(data)), misize(size) {}
    const char* get_class_name() const override { return "zor_buffer_refx"; }
    uint8_t* get_data() override { return mpdata; }
    int32_t get_size() override { return misize; }

private:
    uint8_t* mpdata;
    int32_t misize;
};

// A block from zor_mem_alloc that this block frees.
class zor_buffer_hold : public zor_buffer::internal {
public:
    // Null for null data or a size of 0 or less.
    static zor_buffer_hold* create(void* data, int32_t size);
    ~zor_buffer_hold() override;
    const char* get_class_name() const override { return "zor_buffer_hold"; }
    uint8_t* get_data() override { return mpdata; }
    int32_t get_size() override { return misize; }

private:
    zor_buffer_hold(void* data, int32_t size) : mpdata(static_cast<uint8_t*>(data)), misize(size) {}
    uint8_t* mpdata;
    int32_t misize;
};

// A private copy of the caller's bytes.
class zor_buffer_copy : public zor_buffer::internal {
public:
    // Null for null data, a size of 0 or less, or when memory runs out.
    static zor_buffer_copy* create(const void* data, int32_t size);
    ~zor_buffer_copy() override;
    const char* get_class_name() const override { return "zor_buffer_copy"; }
    uint8_t* get_data() override { return mpdata; }
    int32_t get_size() override { return misize; }

private:
    zor_buffer_copy(uint8_t* data, int32_t size) : mpdata(data), misize(size) {}
    uint8_t* mpdata;
    int32_t misize;
};
