/*
 * Turns raw bytes into a texture. A magic at the start of the bytes, or the PVR magic 44 bytes in,
 * picks one of the format readers, and CCZ-wrapped data is inflated first when loading from a
 * buffer. zor_texture is the reference-counted handle around the result, and every load that
 * replaces its texture goes through set_texture2d. Textures in the "tex" format that are loaded
 * from a file range are made as cache items, which list themselves under their address in a
 * process-wide table while they live.
 */
#include "engine/graphics/zor_texture.h"

#include <cstring>

#include "engine/core/zor_file.h"
#include "engine/core/zor_hash.h"

namespace {

bool has(const zor_buffer& b, int at, const char* magic, int n) {
    // The size check comes first so that memcmp never reads past the buffer; the PVR test at
    // offset 44 needs at least 48 bytes.
    return b.get_size() >= at + n && std::memcmp(b.get_data() + at, magic, size_t(n)) == 0;
}

const char png_signature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};

// Returns null for bytes that match no magic, and load_from_buffer turns that into an empty
// handle.
zor_texture2d* read_plain(const zor_buffer& bytes) {
    switch (zor_texture_sniff(bytes)) {
        case zor_texture_kind_png: return zor_texturepng::create(bytes);
        case zor_texture_kind_pkm: return zor_textureetc::create(bytes);
        case zor_texture_kind_dds: return zor_texturedds::create(bytes);
        case zor_texture_kind_tex1: return zor_textureeta::create(bytes);
        case zor_texture_kind_tex: return zor_texturetex::create(bytes);
        case zor_texture_kind_pvr: return zor_texturepvr::create(bytes);
        default: return nullptr;
    }
}

// The plain bytes of a buffer, inflating CCZ data first; false when the
// inflation fails.
bool unwrap(const zor_buffer& bytes, zor_buffer& out) {
    // Only the first three bytes are checked, and a negative result from zor_ccz_inflate counts as
    // failure.
    if (has(bytes, 0, "CCZ", 3)) return zor_ccz_inflate(bytes, out) >= 0;
    out = bytes;
    return true;
}

}  // namespace

zor_texture_addr::zor_texture_addr(const zorcstring& p, int32_t off, int32_t sz) : path(p), offset(off), size(sz) {
    uint8_t tail[8];
    // The offset and the size go in as four little-endian bytes each, with a negative value as its
    // two's-complement bits.
    for (int i = 0; i < 4; ++i) {
        tail[i] = uint8_t(uint32_t(off) >> (8 * i));
        tail[4 + i] = uint8_t(uint32_t(sz) >> (8 * i));
    }
    uint32_t h = 0;
    zor_hash31_append(h, path.get_data(), path.get_length());
    zor_hash31_append(h, tail, 8);
    hash = h;
}

bool zor_texture_addr::operator==(const zor_texture_addr& o) const {
    return path.get_length() == o.path.get_length() &&
           std::memcmp(path.get_data(), o.path.get_data(), size_t(path.get_length())) == 0 && offset == o.offset &&
           size == o.size && hash == o.hash;
}

zor_table<zor_texture_addr, zor_texture2d_cache_item*>& zor_texture_cache() {
    // A function-local static, built on its first call; its entries point at live items and do not
    // own them.
    static zor_table<zor_texture_addr, zor_texture2d_cache_item*> cache(1024);
    return cache;
}

zor_texture2d_tex_cache_item::zor_texture2d_tex_cache_item(const zor_texture_addr& address) : maddress(address) {
    zor_texture_cache().add(maddress, this);
}

zor_texture2d_tex_cache_item::~zor_texture2d_tex_cache_item() { zor_texture_cache().remove_key(maddress); }

zor_texture_kind zor_texture_sniff(const zor_buffer& b) {
    if (b.is_empty()) return zor_texture_kind_none;
    if (has(b, 0, png_signature, 8)) return zor_texture_kind_png;
    if (has(b, 0, "PKM ", 4)) return zor_texture_kind_pkm;
    if (has(b, 0, "DDS ", 4)) return zor_texture_kind_dds;
    if (has(b, 0, "tex1", 4)) return zor_texture_kind_tex1;
    if (has(b, 0, "tex\0", 4)) return zor_texture_kind_tex;
    // The magics at offset 0 exclude each other, so the order matters only for bytes that also
    // read "PVR!" at 44: such a PNG is a PNG here but PVR in zor_texture_sniff_addr.
    if (has(b, 44, "PVR!", 4)) return zor_texture_kind_pvr;
    return zor_texture_kind_none;
}

zor_texture_kind zor_texture_sniff_addr(const zor_buffer& b) {
    if (b.is_empty()) return zor_texture_kind_none;
    if (has(b, 44, "PVR!", 4)) return zor_texture_kind_pvr;
    if (has(b, 0, "tex1", 4)) return zor_texture_kind_tex1;
    if (has(b, 0, "tex\0", 4)) return zor_texture_kind_tex;
    if (has(b, 0, "DDS ", 4)) return zor_texture_kind_dds;
    if (has(b, 0, png_signature, 8)) return zor_texture_kind_png;
    if (has(b, 0, "PKM ", 4)) return zor_texture_kind_pkm;
    return zor_texture_kind_none;
}

zor_texture::zor_texture(zor_texture2d* texture) : mptexture(texture) {}

zor_texture::zor_texture(const zor_texture& o) : zor_object(o), mptexture(o.mptexture) {}

zor_texture& zor_texture::operator=(const zor_texture& o) {
    if (this != &o) set_texture2d(o.mptexture.get());
    return *this;
}

zor_texture::~zor_texture() {}

void zor_texture::clear() { mptexture.reset(); }

// Through clear() (which a derived handle extends) and then the new texture:
// held first, so that setting the texture already held keeps it alive.
void zor_texture::set_texture2d(zor_texture2d* texture) {
    const zor_ref<zor_texture2d> held(texture);
    clear();
    mptexture = held;
}

bool zor_texture::load_from_addr(const zor_texture_addr& address) {
    zor_buffer bytes;
    if (zor_file_map_part(bytes, address.path, address.offset, address.size) < 1) return false;
    zor_texture2d* made = nullptr;
    switch (zor_texture_sniff_addr(bytes)) {
        case zor_texture_kind_pvr: made = zor_texturepvr::create(bytes); break;
        case zor_texture_kind_tex1: made = zor_textureeta::create(bytes); break;
        case zor_texture_kind_tex: {
            // Made as a cache item so that the texture is listed under its address. The item
            // enters the cache in its constructor, before init runs, and on a nonzero init result
            // the delete takes it out again.
            auto* item = new zor_texture2d_tex_cache_item(address);
            if (item->init(bytes) == 0)
                made = item;
            else
                delete item;
            break;
        }
        case zor_texture_kind_dds: made = zor_texturedds::create(bytes); break;
        case zor_texture_kind_png: made = zor_texturepng::create(bytes); break;
        case zor_texture_kind_pkm: made = zor_textureetc::create(bytes); break;
        default: break;
    }
    if (!made) return false;
    set_texture2d(made);
    return true;
}

int zor_texture::load_from_buffer(const zor_buffer& bytes) {
    zor_buffer plain;
    if (!unwrap(bytes, plain)) return 0;
    // A null from read_plain also goes through set_texture2d, so unknown bytes empty the handle
    // instead of keeping the old texture.
    set_texture2d(read_plain(plain));
    return mptexture ? 1 : 0;
}

zor_texture zor_texture::create_from_buffer(const zor_buffer& bytes) {
    // A null buffer gives an empty handle before any unwrapping or sniffing.
    if (bytes.is_null()) return zor_texture();
    zor_buffer plain;
    if (!unwrap(bytes, plain)) return zor_texture();
    return zor_texture(read_plain(plain));
}

zor_texture zor_texture::create_from_file(const zorcstringref& path) {
    if (path.get_length() <= 0) return zor_texture();
    zor_buffer bytes;
    if (zor_file_load(path, bytes) <= 0) return zor_texture();
    return create_from_buffer(bytes);
}

zor_texture zor_texture::create_bitmap(const zor_size& size, int pixelformat) {
    return zor_texture(zor_texture_bitmap::create(size, pixelformat));
}
