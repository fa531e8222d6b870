// MD5 digests (RFC 1321): an incremental context and the zor_md5 value.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/core/zor_object.h"

class zor_buffer;
class zorcstring;
class zorcstringref;

// Incremental MD5: init, any number of updates, final.
struct zor_md5_context {
    uint32_t state[4];
    uint64_t length;  // bytes hashed so far
    uint8_t block[64];
};

void zor_md5_init(zor_md5_context& c);
void zor_md5_update(zor_md5_context& c, const void* data, size_t n);
void zor_md5_final(zor_md5_context& c, uint8_t digest[16]);

class zor_md5 : public zor_object {
public:
    zor_md5();  // all zero
    explicit zor_md5(const uint8_t digest[16]);

    const char* get_class_name() const override { return "zor_md5"; }

    // MD5 of the buffer's bytes (an empty block gives the MD5 of no bytes);
    // a null buffer gives the all-zero digest.
    void compute(const zor_buffer& b);
    // MD5 of the text's bytes; with case_sensitive false, A-Z are lower-cased first.
    void compute(const zorcstringref& text, bool case_sensitive);
    // MD5 of n raw bytes.
    void compute(const void* data, int32_t n);

    // 32 lower-case hex digits.
    zorcstring to_string() const;
    // 32 hex digits of either case; any other length gives all zeros.
    void from_hex(const zorcstringref& hex);
    // A copy block of the 16 bytes.
    zor_buffer to_buffer() const;
    // Byte i as a signed value for 0 <= i <= 15, else 0.
    int get_byte(int i) const;
    const uint8_t* get_digest() const { return mdigest; }

    bool operator==(const zor_md5& o) const;
    bool operator!=(const zor_md5& o) const { return !(*this == o); }

private:
    uint8_t mdigest[16];
};
