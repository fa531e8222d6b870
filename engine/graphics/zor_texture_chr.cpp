/*
 * Caches one rendered texture per text, font name, whole font size and colour. find_or_create
 * hashes the key, searches the bucket, and on a miss renders the text into a bitmap, uploads it
 * and adds the entry. Every entry lies in one doubly linked list in which a bucket's entries stand
 * together and buckets[b] points to the first of them, so a bucket ends at the first entry of
 * another bucket. An entry takes itself out of the cache on the release that frees it or in its
 * destructor, and the cache holds no reference of its own.
 */
#include "engine/graphics/zor_texture_chr.h"

#include "engine/core/zor_hash.h"
#include "engine/graphics/zor_bitmap.h"
#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_glcapability.h"
#include "engine/graphics/zor_textual_object.h"

namespace {
bool bytes_equal(const zorcstringref& a, const zorcstringref& b) {
    return a.get_length() == b.get_length() &&
           (a.get_length() == 0 || zor_mem_compare(a.get_data(), b.get_data(), uint32_t(a.get_length())) == 0);
}
void put_u32(uint32_t& h, uint32_t v) {
    // Feeds the bytes low first, so the hash does not depend on the host's byte order.
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    zor_hash31_append(h, b, 4);
}
}  // namespace

// ---- the cache -------------------------------------------------------------------------------

zor_texture_chr* zor_texture_chr_cache::find(const zorcstringref& text, const zorcstringref& font_name,
                                             uint32_t font_size, uint32_t color, uint32_t hash) const {
    const int b = int(hash % bucket_count);
    // Walks from the bucket head and stops at the first entry of another bucket, relying on the
    // bucket's entries being contiguous.
    for (zor_texture_chr* e = buckets[b]; e && e->mbucket == b; e = e->mnext)
        if (e->key_equals(text, font_name, font_size, color)) return e;
    return nullptr;
}

bool zor_texture_chr_cache::add(zor_texture_chr* e) {
    // Refuses null, an entry already listed (here or in another cache) and a key already present.
    if (!e || e->mlisted || find(e->mtext, e->mfont_name, e->mfont_size, e->mcolor, e->mhash)) return false;
    const int b = int(e->mhash % bucket_count);
    e->mbucket = b;
    zor_texture_chr* first = buckets[b];
    if (first) {
        // In front of the bucket's first entry, keeping the bucket together.
        e->mnext = first;
        e->mprev = first->mprev;
        if (first->mprev) first->mprev->mnext = e;
        else head = e;
        first->mprev = e;
    } else {
        // An entry in an empty bucket goes to the front of the whole list.
        e->mprev = nullptr;
        e->mnext = head;
        if (head) head->mprev = e;
        else tail = e;
        head = e;
    }
    buckets[b] = e;
    e->mlisted = 1;
    e->mpcache = this;
    ++count;
    return true;
}

void zor_texture_chr_cache::remove(zor_texture_chr* e) {
    if (!e || !e->mlisted || e->mpcache != this) return;
    const int b = e->mbucket;
    // The bucket head moves only when the entry leaving is the head.
    if (b >= 0 && buckets[b] == e) buckets[b] = (e->mnext && e->mnext->mbucket == b) ? e->mnext : nullptr;
    if (e->mprev) e->mprev->mnext = e->mnext;
    else head = e->mnext;
    if (e->mnext) e->mnext->mprev = e->mprev;
    else tail = e->mprev;
    e->mprev = e->mnext = nullptr;
    e->mlisted = 0;
    e->mbucket = -1;
    e->mpcache = nullptr;
    --count;
}

// ---- entries ---------------------------------------------------------------------------------

zor_texture_chr::zor_texture_chr(const zorcstringref& text, const zorcstringref& font_name, uint32_t font_size,
                                 uint32_t color)
    : mtext(text), mfont_name(font_name), mfont_size(font_size), mcolor(color),
      mhash(hash_key(text, font_name, font_size, color)) {}

zor_texture_chr::~zor_texture_chr() {
    // Covers entries destroyed without a last release, so no bucket keeps a dangling pointer.
    if (mlisted && mpcache) mpcache->remove(this);
}

void zor_texture_chr::release() {
    // Taken out before the base release so the cache never lists an entry whose last reference is
    // gone.
    if (get_ref_count() <= 1 && mlisted && mpcache) mpcache->remove(this);
    zor_texture2d::release();
}

zor_texture_chr_cache* zor_texture_chr::cache_instance() {
    static auto* cache = new zor_texture_chr_cache();
    return cache;
}

uint32_t zor_texture_chr::hash_key(const zorcstringref& text, const zorcstringref& font_name, uint32_t font_size,
                                   uint32_t color) {
    uint32_t h = 0;
    // Order: font name, size, colour, then text; key_equals compares the same four fields, so
    // equal keys always hash equal.
    zor_hash31_append(h, font_name.get_data(), font_name.get_length());
    put_u32(h, font_size);
    put_u32(h, color);
    zor_hash31_append(h, text.get_data(), text.get_length());
    return h;
}

bool zor_texture_chr::key_equals(const zorcstringref& text, const zorcstringref& font_name, uint32_t font_size,
                                 uint32_t color) const {
    return bytes_equal(mtext, text) && mcolor == color && bytes_equal(mfont_name, font_name) &&
           mfont_size == font_size;
}

void zor_texture_chr::upload(const zor_bitmap& bitmap) {
    // Any other bitmap type or an invalid bitmap leaves the entry with no texture (count 0).
    if (bitmap.type != 1 || !bitmap.is_valid()) return;
    const zor_usize image{uint32_t(bitmap.width), uint32_t(bitmap.height)};
    zor_usize tex = image;
    // Without NPOT support the storage is padded. Example: a 100 x 30 picture gets a 128 x 32
    // texture, while the image size stays 100 x 30.
    if (!zor_glcapability::instance()->support_npot()) tex = zor_next_power_of_two_pair(image);
    const unsigned name = zor_gl_new_texture2d();
    if (name == 0) return;
    // Storage is allocated empty, then zor_textual_upload fills only the picture's rectangle.
    zor_gl_tex_image(0, GL_RGBA, int(tex.w), int(tex.h), GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    zor_textual_upload(bitmap, 0, 0, bitmap.width, bitmap.height, int(tex.w), int(tex.h));
    zor_gl_bind_texture2d(0);
    set_texture_name(name, 0);
    mimage_size = zor_size{float(image.w), float(image.h), 0};
    mtexture_size = zor_size{float(tex.w), float(tex.h), 0};
}

zor_texture zor_texture_chr::find_or_create(zor_texture_chr_cache* cache, const zorcstringref& text,
                                            const zor_font& font, uint32_t color) {
    if (!cache) return zor_texture();
    const zorcstring name = font.get_name();
    const float fs = font.get_size();
    // Truncates to a whole size, so 12.7 and 12.2 share the entries for 12; zero, negative and NaN
    // give 0, and sizes too large for 32 bits give the maximum.
    const uint32_t size = fs > 0 ? (fs < 4294967295.0f ? uint32_t(fs) : 0xFFFFFFFFu) : 0;
    const uint32_t hash = hash_key(text, name, size, color);
    if (zor_texture_chr* hit = cache->find(text, name, size, color, hash)) return zor_texture(hit);
    zor_bitmap bitmap;
    // A rendering failure caches nothing, so the next call tries again.
    if (font.render_text_color(text, color, bitmap) != 0) return zor_texture();
    auto* entry = new zor_texture_chr(text, name, size, color);
    entry->upload(bitmap);
    cache->add(entry);
    return zor_texture(entry);
}
