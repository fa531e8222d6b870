/*
 * Builds the byte blocks behind zor_buffer handles. The create functions refuse null data or a
 * size of 0 or less. make_block picks the block kind and turns length 0 into an empty block. Each
 * set() replaces the handle's block through its reference holder, so the old block is released.
 */
#include "engine/core/zor_buffer.h"

#include "engine/core/zorcstring.h"

zor_buffer_hold* zor_buffer_hold::create(void* data, int32_t size) {
    if (!data || size <= 0) return nullptr;
    return new zor_buffer_hold(data, size);
}

zor_buffer_hold::~zor_buffer_hold() { zor_mem_free(mpdata); }

zor_buffer_copy* zor_buffer_copy::create(const void* data, int32_t size) {
    if (!data || size <= 0) return nullptr;
    // The copy comes from zor_mem_alloc so the destructor can return it with zor_mem_free; a
    // failed allocation gives null, and the handle stays null.
    uint8_t* copy = static_cast<uint8_t*>(zor_mem_alloc(uint32_t(size)));
    if (!copy) return nullptr;
    zor_mem_copy(copy, data, uint32_t(size));
    return new zor_buffer_copy(copy, size);
}

zor_buffer_copy::~zor_buffer_copy() { zor_mem_free(mpdata); }

namespace {

zor_buffer::internal* make_block(const void* data, int32_t length, int kind) {
    if (!data || length < 0) return nullptr;
    if (length == 0) {
        // The adopted block has no bytes worth keeping; the handle owns it now.
        if (kind == ZOR_BUFFER_HOLD) zor_mem_free(const_cast<void*>(data));
        return new zor_buffer_none();
    }
    switch (kind) {
    case ZOR_BUFFER_HOLD:
        return zor_buffer_hold::create(const_cast<void*>(data), length);
    case ZOR_BUFFER_REFX:
        return new zor_buffer_refx(const_cast<void*>(data), length);
    // Any kind other than 1 or 2 lands here, so an unknown value still gives an owning copy.
    default:
        return zor_buffer_copy::create(data, length);
    }
}

}  // namespace

zor_buffer::zor_buffer(const void* data, int32_t length, int kind) : mpblock(make_block(data, length, kind)) {}

void zor_buffer::set(const void* data, int32_t length, int kind) {
    mpblock.reset(make_block(data, length, kind));
}

void zor_buffer::set(const zor_buffer& other, int kind) {
    internal* block;
    if (other.is_null()) {
        block = nullptr;
    } else if (other.get_size() <= 0) {
        block = new zor_buffer_none();
    } else if (kind == ZOR_BUFFER_REFX || kind == ZOR_BUFFER_HOLD) {
        // Kinds 1 and 2 share the source's block instead of wrapping its bytes again, so both
        // handles point at one block under the source's ownership rule.
        block = other.mpblock.get();
    } else {
        block = zor_buffer_copy::create(other.get_data(), other.get_size());
    }
    set(block);
}

void zor_buffer::set(internal* block) { mpblock.reset(block); }
