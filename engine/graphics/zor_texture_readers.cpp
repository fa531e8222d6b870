/*
 * Turns texture file bytes into GL textures for several layouts: the engine's "tex" and "tex1"
 * headers, PKM ETC1, PVR version 2, DDS compressed blocks, and PNG through a platform bitmap
 * decoder. Each reader checks its header and that the declared payload lies inside the buffer
 * before it makes the texture object. It then generates a GL name, uploads, and on failure deletes
 * the object through refuse and returns null. ETC1 or PVRTC data the GPU cannot sample is decoded
 * on the CPU with the zor_texture_convert decoders and uploaded as RGB or RGBA. Size helpers and
 * zlib and CCZ inflation serve these readers and the texture accounting.
 */
#include "engine/graphics/zor_texture_readers.h"

#include <atomic>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/zor_bitmap_interface.h"
#include "engine/core/zor_platform_table.h"
#include "engine/core/zorcstring.h"
#include "engine/graphics/zor_bitmap.h"
#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_glcapability.h"
#include "engine/graphics/zor_texture_atlas.h"
#include "engine/graphics/zor_texture_convert.h"

namespace {

// The tex, tex1, PVR and DDS headers are little-endian; PKM and CCZ use the big-endian readers
// below.
inline uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
inline uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint32_t be16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | uint32_t(p[1]); }
inline uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

zor_size size_of(uint32_t w, uint32_t h) { return zor_size{float(w), float(h), 0}; }

// Both sides non-zero and within what GL accepts.
bool side_ok(uint32_t w, uint32_t h) {
    // A maximum of 0 or less sets no limit; only the zero-side check applies then.
    const int max_side = zor_glcapability::instance()->get_max_texture_size();
    return w > 0 && h > 0 && (max_side <= 0 || (w <= uint32_t(max_side) && h <= uint32_t(max_side)));
}

bool power_of_two(uint32_t v) { return v && !(v & (v - 1)); }

// Several readers save this before uploading and bind it again afterwards, so the caller's binding
// survives loading.
unsigned current_binding() {
    GLint bound = 0;
    zor_gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    return unsigned(bound);
}

// Clears up to 16 pending errors so that a later GetError check sees only the upload that follows.
// The bound keeps the loop finite.
void drain_gl_errors() {
    for (int i = 0; i < 16 && zor_gl.GetError() != GL_NO_ERROR; ++i) {
    }
}

// Generates a name, attaches it at the index, binds it and sets the
// linear, clamped parameters. 0 when GL gives no name.
unsigned new_texture(zor_texture2d* t, int index, bool mipmaps = false) {
    const unsigned name = zor_gl_new_texture2d(mipmaps);
    if (!name) return 0;
    t->set_texture_name(name, index);
    return name;
}

// Rounds up to whole 4 x 4 blocks of 8 bytes, e.g. 6 x 6 gives 2 * 2 * 8 = 32.
uint64_t etc1_bytes(uint32_t w, uint32_t h) { return uint64_t((w + 3) / 4) * ((h + 3) / 4) * 8; }

// ETC1 data of w x h decoded to RGB888 (zeroed first); empty on refusal.
std::vector<uint8_t> etc1_to_rgb(const uint8_t* data, uint64_t length, uint32_t w, uint32_t h) {
    if (length < etc1_bytes(w, h)) return {};
    // The decoder reads whole 4 x 4 blocks; decode on the padded grid.
    const uint32_t pw = (w + 3) & ~3u, ph = (h + 3) & ~3u;
    // References the caller's bytes without copying. The padded size makes the decoder's
    // half-byte-per-texel check agree with the block count: 8 * 8 / 2 = 32 = etc1_bytes(6, 6).
    zor_texture_pixels src(data, int32_t(etc1_bytes(w, h)), zor_texture_pixels::kind_reference, w, h, pw, ph, 16,
                           GL_ETC1_RGB8_OES, GL_ETC1_RGB8_OES);
    zor_texture_pixels dst;
    // The ETC1 path ignores the target and always gives RGB888 with a row stride of pw * 3.
    if (zor_texture_pixels::convert(src, dst, zor_pixelformat_rgba8888).code != 0) return {};
    std::vector<uint8_t> out(size_t(w) * h * 3);
    // Copies the first w texels of each of the first h rows, dropping the padding.
    for (uint32_t y = 0; y < h; ++y) std::memcpy(&out[size_t(y) * w * 3], dst.get_data() + size_t(y) * pw * 3, w * 3);
    return out;
}

template <typename T>
T* refuse(T* t) {
    delete t;
    return nullptr;
}

}  // namespace

// Estimates level 0's memory. Sides below 1 (or NaN, which fails >=) count as 0. A format with no
// known size counts 4 bytes a texel, e.g. 16 x 16 gives 1024.
int64_t zor_texture_held_bytes(const zor_texture2d* t) {
    if (!t) return 0;
    const zor_size s = t->get_texture_size();
    if (!(s.w >= 1.0f) || !(s.h >= 1.0f)) return 0;
    const auto w = static_cast<uint32_t>(s.w), h = static_cast<uint32_t>(s.h);
    uint64_t n = zor_texture_level_bytes(t->get_pixelformat(), w, h);
    if (n == 0) n = uint64_t(w) * h * 4;
    return static_cast<int64_t>(n);
}

// Returns 0 for unknown or unusable formats and for compressed rows not listed here.
uint64_t zor_texture_level_bytes(int pixelformat, uint32_t w, uint32_t h) {
    const zor_pixelformat_info* row = zor_pixelformat_lookup(pixelformat);
    if (!row || !row->usable) return 0;
    switch (pixelformat) {
        // 2 bpp PVRTC with at least 16 x 8 texels; 8 x 8 gives 16 * 8 / 4 = 32, the same as
        // zor_pvrtc_data_size.
        case 10: case 11:
            return uint64_t(w < 16 ? 16 : w) * (h < 8 ? 8 : h) / 4;
        // 4 bpp PVRTC with at least 8 x 8; 4 x 4 gives 8 * 8 / 2 = 32 bytes.
        case 12: case 13:
            return uint64_t(w < 8 ? 8 : w) * (h < 8 ? 8 : h) / 2;
        case 14: case 15: case 16: case 17:
            return etc1_bytes(w, h);
        default:
            if (row->compressed) return 0;
            return uint64_t(w) * h * uint32_t(row->bits_per_pixel) / 8;
    }
}

// size is the exact output buffer size. The result is the number of bytes produced, or a negative
// value on refusal.
int32_t zor_zlib_inflate(const zor_buffer& source, zor_buffer& out, int32_t size) {
    if (source.is_empty() || size <= 0 || uint64_t(size) > zor_texture_max_payload) return -1;
    // Deflate gives at most 1,032 bytes for each byte of its stream (a
    // 258-byte match in two bits): a larger size is a lie of the header, and
    // a few bytes of file must not make us clear hundreds of megabytes.
    if (uint64_t(size) > uint64_t(source.get_size()) * 1032 + 1024) return -1;
    void* block = zor_mem_alloc(uint32_t(size));
    if (!block) return -1;
    // Zeroed so that bytes past what the stream produces read as 0.
    std::memset(block, 0, size_t(size));
    uLongf produced = uLongf(size);
    // zlib's one-shot uncompress fails with Z_BUF_ERROR if the stream needs more than size bytes,
    // and otherwise sets produced to the real length.
    const int rc = uncompress(static_cast<Bytef*>(block), &produced, source.get_data(), uLong(source.get_size()));
    if (rc != Z_OK) {
        zor_buffer drop(block, size, ZOR_BUFFER_HOLD);
        // Negative zlib codes pass through; a positive non-OK code, such as Z_NEED_DICT, becomes
        // -1.
        return rc < 0 ? rc : -1;
    }
    // out covers the whole size even when less was produced, so callers compare the returned
    // count.
    out.set(block, size, ZOR_BUFFER_HOLD);
    return int32_t(produced);
}

// The 16-byte header has the magic, a 16-bit big-endian field and byte 6 that must be 0, and the
// inflated length at byte 12.
int32_t zor_ccz_inflate(const zor_buffer& source, zor_buffer& out) {
    if (source.is_empty() || source.get_size() < 16) return -1;
    const uint8_t* p = source.get_data();
    if (std::memcmp(p, "CCZ!", 4) != 0 || be16(p + 4) != 0 || p[6] != 0) return -1;
    const uint32_t length = be32(p + 12);
    if (length == 0 || length > zor_texture_max_payload) return -1;
    // The deflate stream starts right after the 16-byte header.
    zor_buffer stream(p + 16, source.get_size() - 16, ZOR_BUFFER_REFX);
    zor_buffer inflated;
    const int32_t produced = zor_zlib_inflate(stream, inflated, int32_t(length));
    // The stream must give exactly the length the header declares.
    if (produced != int32_t(length)) return -1;
    out = inflated;
    return produced;
}

// ---- "tex" ---------------------------------------------------------------------

int zor_texturetex::init(const zor_buffer& file) {
    // The 64-byte header starts with "tex\0". The sides are 16-bit little-endian values at 40..46,
    // and the format id is byte 36, with byte 37 required to be 0.
    const int32_t n = file.get_size();
    const uint8_t* p = file.get_data();
    if (!p || n < 64 || std::memcmp(p, "tex\0", 4) != 0) return -1;
    const uint32_t iw = le16(p + 40), ih = le16(p + 42), tw = le16(p + 44), th = le16(p + 46);
    const int32_t id = p[36];
    const zor_pixelformat_info* row = zor_pixelformat_lookup(id);
    if (!row || !row->usable || p[37] != 0 || !side_ok(tw, th)) return -1;
    // What GL reads: twice one plane for the colour-plus-alpha format.
    const uint64_t need = zor_texture_level_bytes(id, tw, th) * (id == zor_pixelformat_etca ? 2 : 1);
    if (need == 0 || need > zor_texture_max_payload) return -1;
    // The stored length at 60 must fit after the header; n is at least 64 here, so the subtraction
    // cannot wrap.
    const uint32_t stored = le32(p + 60);
    if (uint64_t(stored) > uint64_t(n) - 64) return -1;
    // The low nibble of byte 39 is the packing: 0 stored, 1 zlib, anything else refused.
    const int packing = p[39] & 0x0f;
    // The engine's own copy of the payload when it is inflated or descrambled;
    // a stored, plain payload is read where it lies.
    zor_buffer own;
    const uint8_t* payload = p + 64;
    uint64_t length = stored;
    if (packing == 1) {
        // The declared inflated size at 56 must equal exactly what GL will read.
        const uint32_t capacity = le32(p + 56);
        if (capacity != need) return -1;
        const int32_t produced = zor_zlib_inflate(zor_buffer(p + 64, int32_t(stored), ZOR_BUFFER_REFX), own,
                                                  int32_t(capacity));
        if (produced < 0 || uint64_t(produced) != need) return -1;
        payload = own.get_data();
        length = uint64_t(produced);
    } else if (packing != 0) {
        return -1;
    }
    if (length < need) return -1;
    // High nibble 1 means the payload is XORed with the 8 bytes at 48, repeating every 8 bytes. A
    // stored payload is copied first so the caller's file is left unchanged.
    if ((p[39] >> 4) == 1) {
        if (own.is_null()) {
            own = zor_buffer(payload, int32_t(length), ZOR_BUFFER_COPY);
            if (own.is_null()) return -1;
        }
        uint8_t* bytes = own.get_data();
        for (uint64_t i = 0; i < length; ++i) bytes[i] ^= p[48 + (i & 7)];
        payload = bytes;
    }
    // The sizes and format are set before the upload branches, so the decoded path sees them too.
    mimage_size = size_of(iw, ih);
    mtexture_size = size_of(tw, th);
    mipixelformat = id;
    // Compressed data the GPU cannot sample is decoded and uploaded as one plain texture instead.
    if (row->compressed && !gpu_samples(id)) return upload_decoded(id, payload, need, tw, th);
    // Small RGBA and RGB pictures share the atlas's pages (their samples are
    // the same there: RGB samples alpha 1).
    zor_atlas_place* placed = nullptr;
    // If the atlas gives no place, the picture gets its own texture below.
    if (id == zor_pixelformat_rgba8888)
        placed = zor_texture_atlas::place(payload, int(tw), int(th));
    else if (id == zor_pixelformat_rgb888)
        placed = zor_texture_atlas::place_rgb(payload, int(tw), int(th));
    if (placed) {
        set_atlas_place(placed);
        if (id == zor_pixelformat_rgba8888) find_opaque_interior(payload, int(tw), int(iw), int(ih), int(tw), int(th));
        return 0;
    }
    const unsigned previous = current_binding();
    // This format is two ETC1 planes of half the payload each, colour and then alpha, uploaded as
    // names 0 and 1. A failed name stops the loop, and the count check at the end then fails.
    if (id == zor_pixelformat_etca) {
        const uint64_t half = need / 2;
        for (int i = 0; i < 2; ++i) {
            if (!new_texture(this, i)) break;
            zor_gl_compressed_tex_image(0, GL_ETC1_RGB8_OES, int(tw), int(th), int(half), payload + i * half);
        }
    } else if (new_texture(this, 0)) {
        if (row->compressed)
            zor_gl_compressed_tex_image(0, unsigned(row->internal_format), int(tw), int(th), int(need), payload);
        else
            zor_gl_tex_image(0, row->internal_format, int(tw), int(th), unsigned(row->format), unsigned(row->type),
                             payload);
    }
    zor_gl_bind_texture2d(previous);
    if (id == zor_pixelformat_rgba8888 && get_texture_count() == 1)
        find_opaque_interior(payload, int(tw), int(iw), int(ih), int(tw), int(th));
    // Success needs every expected name attached: 2 for the two-plane format, 1 otherwise.
    return get_texture_count() == (id == zor_pixelformat_etca ? 2 : 1) ? 0 : -1;
}

bool zor_texturetex::gpu_samples(int32_t id) {
    const zor_glcapability* cap = zor_glcapability::instance();
    // Rows 10..13 are PVRTC; they depend on the PVRTC capability.
    if (id >= 10 && id <= 13) return cap->support_pvrtc();
    // Rows 14 and 15 name no GL format at all: only the CPU can read them.
    if (id == 14 || id == 15) return false;
    // Without ETC1 support, rows 16 and the two-plane format reach upload_decoded, and rows 14 and
    // 15 always do.
    if (id == 16 || id == zor_pixelformat_etca) return cap->support_etc1();
    return true;
}

// PVRTC and ETC1 data the GPU cannot sample, decoded on the CPU into one
// plain texture (the same decoders as the PVR and PKM readers use), so the
// file never draws as a black sprite. -1 when the data cannot be decoded.
int zor_texturetex::upload_decoded(int32_t id, const uint8_t* payload, uint64_t need, uint32_t tw, uint32_t th) {
    std::vector<uint8_t> pixels;
    bool rgba = true;
    if (id >= 10 && id <= 13) {
        // The colour-only rows hold the same blocks as their RGBA rows.
        const int32_t source = id <= 11 ? 11 : 13;
        // The GL format fields are not checked on the PVRTC decode path. The decoder also needs
        // power-of-two sides, so other sizes return -1.
        zor_texture_pixels src(payload, int32_t(need), zor_texture_pixels::kind_reference, tw, th, tw, th, source, 0,
                               GL_RGBA);
        zor_texture_pixels dst;
        if (zor_texture_pixels::convert(src, dst, zor_pixelformat_rgba8888).code != 0) return -1;
        // The pixels are copied out because dst frees its buffer when it leaves scope.
        pixels.assign(dst.get_data(), dst.get_data() + size_t(tw) * th * 4);
    } else if (id == zor_pixelformat_etca) {
        const uint64_t half = need / 2;
        // The red channel of the second plane's RGB becomes the alpha.
        const auto colour = etc1_to_rgb(payload, half, tw, th);
        const auto alpha = etc1_to_rgb(payload + half, half, tw, th);
        if (colour.empty() || alpha.empty()) return -1;
        pixels.resize(size_t(tw) * th * 4);
        for (size_t i = 0; i < size_t(tw) * th; ++i) {
            std::memcpy(&pixels[i * 4], &colour[i * 3], 3);
            pixels[i * 4 + 3] = alpha[i * 3];
        }
    } else {
        // Rows 14, 15 and 16 are decoded as ETC1 and uploaded as RGB.
        pixels = etc1_to_rgb(payload, need, tw, th);
        if (pixels.empty()) return -1;
        rgba = false;
    }
    const unsigned previous = current_binding();
    if (new_texture(this, 0)) {
        const unsigned format = rgba ? GL_RGBA : GL_RGB;
        zor_gl_tex_image(0, int(format), int(tw), int(th), format, GL_UNSIGNED_BYTE, pixels.data());
    }
    zor_gl_bind_texture2d(previous);
    return get_texture_count() == 1 ? 0 : -1;
}

zor_texturetex* zor_texturetex::create(const zor_buffer& file) {
    auto* t = new zor_texturetex();
    return t->init(file) == 0 ? t : refuse(t);
}

// ---- "tex1" --------------------------------------------------------------------

namespace {

// own keeps inflated bytes alive while payload points into them. plane is the byte size of one
// ETC1 plane.
struct eta_header {
    uint32_t iw, ih, w, h;
    bool colour, alpha;
    std::vector<uint8_t> own;
    const uint8_t* payload = nullptr;
    uint64_t plane = 0;
};

bool read_eta(const zor_buffer& file, eta_header& e) {
    const int32_t n = file.get_size();
    const uint8_t* p = file.get_data();
    // The 20-byte header starts with "tex1", and bytes 9 and 11 must be 0.
    if (!p || n < 20 || std::memcmp(p, "tex1", 4) != 0 || p[9] != 0 || p[11] != 0) return false;
    e.iw = le16(p + 12);
    e.ih = le16(p + 14);
    e.w = le16(p + 16);
    e.h = le16(p + 18);
    // A plane is present when its format byte is 16, the ETC1 id used elsewhere. The data always
    // holds room for both planes.
    e.colour = p[8] == 16;
    e.alpha = p[10] == 16;
    if (!side_ok(e.w, e.h)) return false;
    e.plane = etc1_bytes(e.w, e.h);
    const uint64_t need = e.plane * 2;
    if (need > zor_texture_max_payload) return false;
    // Byte 6 equal to 1 means the payload after the header is zlib-compressed and must inflate to
    // exactly both planes.
    if (p[6] == 1) {
        zor_buffer out;
        const int32_t produced =
            zor_zlib_inflate(zor_buffer(p + 20, n - 20, ZOR_BUFFER_REFX), out, int32_t(need));
        if (produced < 1 || uint64_t(produced) != need) return false;
        // Copied into e because out is released when this block ends.
        e.own.assign(out.get_data(), out.get_data() + produced);
        e.payload = e.own.data();
    } else {
        if (uint64_t(n) - 20 < need) return false;
        e.payload = p + 20;
    }
    return true;
}

}  // namespace

zor_texture2d* zor_textureeta::create(const zor_buffer& file) {
    // Without ETC1 support, the planes are decoded on the CPU instead.
    if (!zor_glcapability::instance()->support_etc1()) return zor_textureeta_uncompress::create(file);
    eta_header e;
    if (!read_eta(file, e)) return nullptr;
    auto* t = new zor_textureeta();
    const unsigned previous = current_binding();
    bool ok = true;
    for (int i = 0; i < 2 && ok; ++i) {
        // A plane that is not present is skipped; it keeps its slot index i.
        if (!(i == 0 ? e.colour : e.alpha)) continue;
        ok = new_texture(t, i) != 0;
        if (ok)
            zor_gl_compressed_tex_image(0, GL_ETC1_RGB8_OES, int(e.w), int(e.h), int(e.plane),
                                        e.payload + i * e.plane);
    }
    // The previous binding is restored before ok is checked, so the failure path restores it as
    // well.
    zor_gl_bind_texture2d(previous);
    if (!ok) return refuse(t);
    t->mimage_size = size_of(e.iw, e.ih);
    t->mtexture_size = size_of(e.w, e.h);
    t->micount = 2;
    return t;
}

zor_textureeta_uncompress* zor_textureeta_uncompress::create(const zor_buffer& file) {
    eta_header e;
    // A colour plane is required; the alpha plane is optional.
    if (!read_eta(file, e) || !e.colour) return nullptr;
    const auto colour = etc1_to_rgb(e.payload, e.plane, e.w, e.h);
    if (colour.empty()) return nullptr;
    std::vector<uint8_t> alpha;
    if (e.alpha) {
        alpha = etc1_to_rgb(e.payload + e.plane, e.plane, e.w, e.h);
        if (alpha.empty()) return nullptr;
    }
    const size_t count = size_t(e.w) * e.h;
    std::vector<uint8_t> rgba(count * 4, 0);
    for (size_t i = 0; i < count; ++i) {
        std::memcpy(&rgba[i * 4], &colour[i * 3], 3);
        rgba[i * 4 + 3] = e.alpha ? alpha[i * 3] : 255;  // no alpha plane: opaque
    }
    auto* t = new zor_textureeta_uncompress();
    const unsigned previous = current_binding();
    const bool ok = new_texture(t, 0) != 0;
    if (ok) zor_gl_tex_image(0, GL_RGBA, int(e.w), int(e.h), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    zor_gl_bind_texture2d(previous);
    if (!ok) return refuse(t);
    t->mimage_size = size_of(e.iw, e.ih);
    t->mtexture_size = size_of(e.w, e.h);
    return t;
}

// ---- "PKM " -------------------------------------------------------------------

zor_textureetc* zor_textureetc::create(const zor_buffer& file) {
    const int32_t n = file.get_size();
    const uint8_t* p = file.get_data();
    // The 12-byte header holds the big-endian padded width and height, then the active width and
    // height; the padded sides must not be smaller.
    if (!p || n < 12 || std::memcmp(p, "PKM ", 4) != 0) return nullptr;
    const uint32_t pw = be16(p + 4), ph = be16(p + 6), w = be16(p + 8), h = be16(p + 10);
    if (!side_ok(w, h) || pw < w || ph < h) return nullptr;
    // GL reads whole blocks covering width x height.
    const uint64_t need = etc1_bytes(w, h);
    if (need > uint64_t(n) - 12) return nullptr;
    auto* t = new zor_textureetc();
    // The new texture is left bound after the upload.
    if (!new_texture(t, 0)) return refuse(t);
    if (zor_glcapability::instance()->support_etc1()) {
        zor_gl_compressed_tex_image(0, GL_ETC1_RGB8_OES, int(w), int(h), int(need), p + 12);
    } else {
        const auto rgb = etc1_to_rgb(p + 12, need, w, h);
        if (rgb.empty()) return refuse(t);
        zor_gl_tex_image(0, GL_RGB, int(w), int(h), GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    }
    t->mimage_size = size_of(w, h);
    // The image size is the active size, and the texture size is the padded one.
    t->mtexture_size = size_of(pw, ph);
    return t;
}

// ---- PVR version 2 -----------------------------------------------------------------

namespace {

struct pvr_type {
    uint32_t type;
    int32_t id;
};
// Maps the PVR version 2 type byte to an engine pixel format id.
const pvr_type pvr_types[] = {{26, 1}, {18, 2}, {16, 3}, {17, 4}, {19, 6}, {21, 5},
                              {27, 7}, {22, 8}, {23, 9}, {24, 11}, {25, 13}};

}  // namespace

zor_texturepvr* zor_texturepvr::create(const zor_buffer& file) {
    const int32_t n = file.get_size();
    const uint8_t* p = file.get_data();
    // The 52-byte header carries "PVR!" at 44. Height is at 4, width at 8, the type is the low
    // byte of the word at 16, and the data length is at 20.
    if (!p || n < 52 || std::memcmp(p + 44, "PVR!", 4) != 0) return nullptr;
    const uint32_t h = le32(p + 4), w = le32(p + 8), type = le32(p + 16) & 0xff, data_len = le32(p + 20);
    // A non-zero alpha mask chooses the RGBA id for PVRTC types.
    const bool alpha = le32(p + 40) != 0;
    const zor_glcapability* cap = zor_glcapability::instance();
    if (!cap->support_npot() && !(power_of_two(w) && power_of_two(h))) return nullptr;
    if (type == 26 && !cap->support_bgra8888()) return nullptr;
    int32_t id = 0;
    for (const auto& t : pvr_types)
        if (t.type == type) id = t.id;
    if (id == 0 || !side_ok(w, h) || uint64_t(data_len) > uint64_t(n) - 52) return nullptr;
    // The row is looked up before the PVRTC id is narrowed to RGB or RGBA below.
    const zor_pixelformat_info* row = zor_pixelformat_lookup(id);
    auto* t = new zor_texturepvr();
    t->miwidth = w;
    t->miheight = h;
    t->mimage_size = t->mtexture_size = size_of(w, h);
    if (type == 25) id = alpha ? 13 : 12;
    if (type == 24) id = alpha ? 11 : 10;
    t->mipixelformat = id;
    // Level list: each level must lie wholly inside the data.
    uint64_t s = 0;
    uint32_t lw = w, lh = h;
    while (s < data_len) {
        uint64_t bx = lw, by = lh, factor = 1;
        // factor is texels per block, so a level takes blocks * texels * bits per pixel / 8 bytes,
        // with at least 2 x 2 blocks.
        if (type == 25) { bx = lw / 4; by = lh / 4; factor = 16; }
        if (type == 24) { bx = lw / 8; by = lh / 4; factor = 32; }
        const uint64_t size = (bx < 2 ? 2 : bx) * (by < 2 ? 2 : by) * factor * uint64_t(row->bits_per_pixel) / 8;
        // Refuses when there are more levels than the record holds, when a level runs past the
        // data, or when a level is too large.
        if (t->milevels == max_levels || size > data_len - s || size > zor_texture_max_payload) return refuse(t);
        t->mlevels[t->milevels++] = {p + 52 + s, int32_t(size)};
        s += size;
        lw = lw / 2 ? lw / 2 : 1;
        lh = lh / 2 ? lh / 2 : 1;
    }
    // With a data length of 0 the texture has no levels and no GL name.
    if (t->milevels == 0) return t;
    // Clears stale errors so that each GetError check below belongs to this upload.
    drain_gl_errors();
    if (!new_texture(t, 0, t->milevels > 1)) return refuse(t);
    lw = w;
    lh = h;
    for (int i = 0; i < t->milevels; ++i) {
        const level& l = t->mlevels[i];
        // Three routes: upload compressed when PVRTC is supported, decode each level to RGBA on
        // the CPU otherwise, or upload plain formats directly.
        if (row->compressed && cap->support_pvrtc()) {
            zor_gl_compressed_tex_image(i, unsigned(row->internal_format), int(lw), int(lh), l.length, l.data);
        } else if (row->compressed) {
            zor_texture_pixels src(l.data, l.length, zor_texture_pixels::kind_reference, lw, lh, lw, lh, row->id, 0,
                                   GL_RGBA);
            zor_texture_pixels dst;
            if (zor_texture_pixels::convert(src, dst, zor_pixelformat_rgba8888).code != 0) return refuse(t);
            zor_gl_tex_image(i, GL_RGBA, int(lw), int(lh), GL_RGBA, GL_UNSIGNED_BYTE, dst.get_data());
        } else {
            zor_gl_tex_image(i, row->internal_format, int(lw), int(lh), unsigned(row->format), unsigned(row->type),
                             l.data);
        }
        if (zor_gl.GetError() != GL_NO_ERROR) return refuse(t);
        lw = lw / 2 ? lw / 2 : 1;
        lh = lh / 2 ? lh / 2 : 1;
    }
    // The level records point into the caller's buffer: forget them.
    for (auto& l : t->mlevels) l = {};
    return t;
}

// ---- DDS ------------------------------------------------------------------------

zor_texturedds* zor_texturedds::create(const zor_buffer& file) {
    const int32_t n = file.get_size();
    const uint8_t* p = file.get_data();
    // The 128-byte header has the block type tag at 84, height at 12, width at 16 and the level
    // count at 28.
    if (!p || n < 128) return nullptr;
    struct fourcc_row {
        const char* tag;
        unsigned gl;
        // cap chooses the needed capability: 0 requires S3TC support and 1 requires ATC support.
        int cap;  // 0 = S3TC, 1 = ATC
        uint32_t block;
    };
    static const fourcc_row rows[] = {
        {"DXT1", GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 8},
        {"DXT3", GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 16},
        {"DXT5", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 16},
        {"ATC ", 0x8C92 /* GL_ATC_RGB_AMD */, 1, 8},
        {"ATCA", 0x8C93 /* GL_ATC_RGBA_EXPLICIT_ALPHA_AMD */, 1, 16},
        {"ATCI", 0x87EE /* GL_ATC_RGBA_INTERPOLATED_ALPHA_AMD */, 1, 16},
    };
    const fourcc_row* row = nullptr;
    for (const auto& r : rows)
        if (std::memcmp(p + 84, r.tag, 4) == 0) row = &r;
    if (!row) return nullptr;
    const zor_glcapability* cap = zor_glcapability::instance();
    if (!(row->cap == 0 ? cap->support_s3tc() : cap->support_atc())) return nullptr;
    const uint32_t h = le32(p + 12), w = le32(p + 16);
    uint32_t count = le32(p + 28);
    // A level count of 0 means a single level.
    if (count == 0) count = 1;
    if (count > uint32_t(zor_texturepvr::max_levels) || !side_ok(w, h)) return nullptr;
    // Every level inside the buffer before anything is made.
    uint64_t total = 0;
    uint32_t lw = w, lh = h;
    for (uint32_t i = 0; i < count; ++i) {
        // Each level takes whole 4 x 4 blocks, e.g. DXT1 at 6 x 6 needs 2 * 2 * 8 = 32 bytes.
        total += uint64_t((lw + 3) / 4) * ((lh + 3) / 4) * row->block;
        lw = lw / 2 ? lw / 2 : 1;
        lh = lh / 2 ? lh / 2 : 1;
    }
    // The whole level chain must fit in the bytes after the header before any GL work starts.
    if (total > uint64_t(n) - 128) return nullptr;
    auto* t = new zor_texturedds();
    t->milevels = int(count);
    drain_gl_errors();
    if (!new_texture(t, 0, count > 1)) return refuse(t);
    const uint8_t* level = p + 128;
    lw = w;
    lh = h;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t size = uint64_t((lw + 3) / 4) * ((lh + 3) / 4) * row->block;
        zor_gl_compressed_tex_image(int(i), row->gl, int(lw), int(lh), int(size), level);
        // The first level GL rejects drops the texture.
        if (zor_gl.GetError() != GL_NO_ERROR) return refuse(t);
        level += size;
        lw = lw / 2 ? lw / 2 : 1;
        lh = lh / 2 ? lh / 2 : 1;
    }
    t->mimage_size = t->mtexture_size = size_of(w, h);
    return t;
}

// ---- PNG through the platform -------------------------------------------------------

namespace {
// The decoder used by create(file); it can be set and read from any thread.
std::atomic<zor_bitmap_interface*> g_image_decoder{nullptr};
}  // namespace

void zor_texture_set_image_decoder(zor_bitmap_interface* decoder) { g_image_decoder.store(decoder); }
zor_bitmap_interface* zor_texture_image_decoder() { return g_image_decoder.load(); }

zor_texturepng* zor_texturepng::create(const zor_buffer& file) { return create(file, zor_texture_image_decoder()); }

zor_texturepng* zor_texturepng::create(const zor_buffer& file, zor_bitmap_interface* decoder) {
    if (!decoder || file.is_empty()) return nullptr;
    const zor_bitmap bitmap = decoder->decode_buffer(file);
    // Only bitmaps of type 1 are taken, and their rows are read as w * 4 bytes.
    if (!bitmap.is_valid() || bitmap.get_type() != 1) return nullptr;
    const uint32_t w = uint32_t(bitmap.get_width()), h = uint32_t(bitmap.get_height());
    // Both sides are padded up to powers of two, and the padded RGBA size must fit the payload
    // limit.
    const uint32_t pw = zor_next_power_of_two(w), ph = zor_next_power_of_two(h);
    if (!side_ok(pw, ph) || uint64_t(pw) * ph * 4 > zor_texture_max_payload) return nullptr;
    const uint8_t* pixels = bitmap.get_pixels().get_data();
    std::vector<uint8_t> padded;
    if (pw != w || ph != h) {
        // The padding is zeroed, and each image row is copied to the start of its padded row.
        padded.assign(size_t(pw) * ph * 4, 0);
        for (uint32_t r = 0; r < h; ++r) std::memcpy(&padded[size_t(r) * pw * 4], pixels + size_t(r) * w * 4, w * 4);
        pixels = padded.data();
    }
    auto* t = new zor_texturepng();
    // The decoder weights the colour of a picture with transparency by its
    // alpha (an opaque one is the same either way).
    t->set_premultiplied(true);
    if (zor_atlas_place* placed = zor_texture_atlas::place(pixels, int(pw), int(ph))) {
        t->set_atlas_place(placed);
    } else {
        if (!new_texture(t, 0)) return refuse(t);
        zor_gl_tex_image(0, GL_RGBA, int(pw), int(ph), GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }
    // Searches the image area, w x h, of the padded pixels using stride pw.
    t->find_opaque_interior(pixels, int(pw), int(w), int(h), int(pw), int(ph));
    t->mimage_size = size_of(w, h);
    t->mtexture_size = size_of(pw, ph);
    return t;
}
