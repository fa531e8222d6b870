/*
 * Keeps the process's key/value store and converts it to and from the configure image. Building
 * measures every entry and refuses an oversized payload. It then writes length-prefixed bytes and
 * XORs them with eight key bytes cut from a fixed table at an offset chosen by the time of day.
 * Parsing checks size, magic, version and the digest of the scrambled payload, then decodes a
 * descrambled copy into a separate list, so a failure leaves the caller's list untouched.
 */
#include "engine/core/zor_configure.h"

#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include "engine/core/zor_buffer.h"
#include "engine/core/zor_file.h"
#include "engine/core/zor_md5.h"
#include "engine/core/zor_state.h"

const char* const ZOR_CONFIGURE_PATH = "/document/configure";

namespace {

// Compared with memcmp over its 12 bytes; it has no terminator and is not a C string.
const char k_magic[12] = {'z', 'o', 'r', '_', 'c', 'o', 'n', 'f', 'f', 'i', 'l', 'e'};

// The fixed table the per-file keys are cut from. Any 256 bytes serve: the
// key travels in the file itself.
struct key_table {
    uint8_t b[256];
    constexpr key_table() : b() {
        uint32_t x = 0x9E3779B9u;
        // Each byte is bits 11 to 18 of a running xorshift value; being constexpr, the table is
        // filled at compile time, and parse never needs it because the key is read back from the
        // file.
        for (int i = 0; i < 256; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b[i] = static_cast<uint8_t>(x >> 11);
        }
    }
};
constexpr key_table k_keys;

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// p[3] is widened before the shift so a byte of 128 or more does not shift into an int's sign bit.
uint32_t get32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

void md5_of(const uint8_t* data, int n, uint8_t out[16]) {
    zor_md5 md5;
    md5.compute(data, n);
    std::memcpy(out, md5.get_digest(), 16);
}

// What the module holds between init and shutdown.
struct configure_state {
    zor_configure_store store;
};
configure_state g_state;

}  // namespace

zor_configure_store& zor_configure_get_store() {
    return g_state.store;
}

void zor_configure_append(zor_configure_store& list, const zorcstringref& key, const zorcstringref& value) {
    zor_configure_keyval* kv = new zor_configure_keyval;
    kv->key = zorcstring(key);
    kv->value = zorcstring(value);
    list.append(kv);
}

void zor_configure_clear(zor_configure_store& list) {
    for (auto* n = list.get_head(); n; n = n->next) delete n->value;
    list.clear();
}

bool zor_configure_parse(zor_configure_store& list, const uint8_t* bytes, int64_t n) {
    if (bytes == nullptr || n < ZOR_CONFIGURE_HEADER_SIZE) return false;
    // The payload length is the 16-bit field at offset 40; a 54-byte image is accepted only when
    // it says 10.
    const int64_t length = get16(bytes + 40);
    if (n != ZOR_CONFIGURE_HEADER_SIZE + length) return false;
    if (std::memcmp(bytes, k_magic, sizeof k_magic) != 0 || get32(bytes + 12) != 1) return false;
    uint8_t digest[16];
    md5_of(bytes + ZOR_CONFIGURE_HEADER_SIZE, static_cast<int>(length), digest);
    // The digest covers the scrambled bytes, so it is checked before descrambling, while the key
    // still sits in the header.
    if (std::memcmp(digest, bytes + 16, 16) != 0) return false;

    // Descramble a copy; the caller's bytes stay as read.
    std::vector<uint8_t> payload(bytes + ZOR_CONFIGURE_HEADER_SIZE, bytes + n);
    // Payload byte i was XORed with key byte i % 8, taken from header bytes 32 to 39; XOR again
    // restores it, so payload byte 9 uses header byte 33.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] ^= bytes[32 + (i % 8)];

    // Entries go to a list of their own first, so a damaged image adds
    // nothing and takes nothing away from what the caller holds.
    zor_configure_store found;
    const uint8_t* p = payload.data();
    const uint8_t* end = p + payload.size();
    bool ok = true;
    while (p < end) {
        if (end - p < 2) { ok = false; break; }
        const uint16_t klen = get16(p);
        p += 2;
        // klen is unsigned and at most 65535, so any length past the remaining bytes stops the
        // loop with ok false instead of reading beyond end.
        if (end - p < klen) { ok = false; break; }
        const char* key = reinterpret_cast<const char*>(p);
        p += klen;
        if (end - p < 2) { ok = false; break; }
        const uint16_t vlen = get16(p);
        p += 2;
        if (end - p < vlen) { ok = false; break; }
        const char* value = reinterpret_cast<const char*>(p);
        p += vlen;
        zor_configure_append(found, zorcstringref(key, klen), zorcstringref(value, vlen));
    }
    if (!ok) {
        zor_configure_clear(found);
        return false;
    }
    // The keyval objects move to the caller's list; found.clear() then drops only found's own
    // nodes, not the entries list now owns.
    for (auto* e = found.get_head(); e; e = e->next) list.append(e->value);
    found.clear();
    return true;
}

bool zor_configure_build(const zor_configure_store& list, zor_buffer& out, uint32_t day_seconds) {
    int64_t length = 0;
    for (auto* e = list.get_head(); e; e = e->next) {
        const int64_t klen = e->value->key.get_length();
        const int64_t vlen = e->value->value.get_length();
        if (klen > 0xFFFF || vlen > 0xFFFF) return false;
        // Each entry costs two 2-byte lengths plus its bytes: key "ab" with value "xyz" adds 9.
        length += 4 + klen + vlen;
        if (length > ZOR_CONFIGURE_MAX_PAYLOAD) return false;
    }
    std::vector<uint8_t> image(static_cast<size_t>(ZOR_CONFIGURE_HEADER_SIZE + length), 0);
    uint8_t* p = image.data() + ZOR_CONFIGURE_HEADER_SIZE;
    for (auto* e = list.get_head(); e; e = e->next) {
        const zorcstring& k = e->value->key;
        const zorcstring& v = e->value->value;
        put16(p, static_cast<uint32_t>(k.get_length()));
        if (k.get_length() > 0) std::memcpy(p + 2, k.get_data(), static_cast<size_t>(k.get_length()));
        p += 2 + k.get_length();
        put16(p, static_cast<uint32_t>(v.get_length()));
        if (v.get_length() > 0) std::memcpy(p + 2, v.get_data(), static_cast<size_t>(v.get_length()));
        p += 2 + v.get_length();
    }
    // Capped at 248 so the eight key bytes stay inside the 256-byte table: 3700 seconds gives 3700
    // % 256 = 116 and bytes 116 to 123, while 250 gives 248 to 255.
    const uint32_t offset = day_seconds % 256 < 248 ? day_seconds % 256 : 248;
    uint8_t* key = image.data() + 32;
    std::memcpy(key, k_keys.b + offset, 8);
    uint8_t* payload = image.data() + ZOR_CONFIGURE_HEADER_SIZE;
    for (int64_t i = 0; i < length; ++i) payload[i] ^= key[i % 8];

    std::memcpy(image.data(), k_magic, sizeof k_magic);
    put32(image.data() + 12, 1);
    md5_of(payload, static_cast<int>(length), image.data() + 16);
    put16(image.data() + 40, static_cast<uint32_t>(length));
    // Kind 0 copies the image, so out owns its bytes after the vector is gone; the reserved bytes
    // 42 and 43 keep the vector's zero fill.
    out.set(image.data(), static_cast<int>(image.size()), 0);
    return true;
}

bool zor_configure_load_file(zor_configure_store& list, const zorcstringref& path) {
    if (!zor_file_exists(path)) return false;
    zor_buffer data;
    if (zor_file_load(path, data) <= 0) return false;
    return zor_configure_parse(list, data.get_data(), data.get_size());
}

bool zor_configure_save_file(const zor_configure_store& list, const zorcstringref& path) {
    zor_buffer image;
    const uint32_t day_seconds = static_cast<uint32_t>(std::time(nullptr) % 86400);
    if (!zor_configure_build(list, image, day_seconds)) return false;
    // The platform's save replaces the file in one step, so a failed write
    // leaves the old file whole (a move onto an existing file would fail).
    return zor_file_save(path, image) > 0;
}

int zor_configure_init() {
    // A second set-up in the same process starts from the file again rather
    // than appending its entries a second time.
    zor_configure_clear(g_state.store);
    return zor_configure_load_file(g_state.store, zorcstringref(ZOR_CONFIGURE_PATH)) ? 0 : -1;
}

void zor_configure_shutdown() {
    // Saving comes before clearing because the image is built from the entries that clear deletes.
    zor_configure_save_file(g_state.store, zorcstringref(ZOR_CONFIGURE_PATH));
    zor_configure_clear(g_state.store);
    zor_state_renew(g_state);
}
