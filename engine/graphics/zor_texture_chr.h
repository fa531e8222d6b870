// The glyph texture cache: one small texture per (text, font name, whole
// font size, colour), shared by every text box that shows that character
// while any holder keeps it. The cache does not retain its entries; an entry
// leaves it on the release that frees it. Main thread, main GL context.
#pragma once

#include <cstdint>

#include "engine/core/zorcstring.h"
#include "engine/graphics/zor_font.h"
#include "engine/graphics/zor_texture.h"
#include "engine/graphics/zor_texture2d.h"

class zor_texture_chr;

// 1024 buckets over one doubly linked list in which the entries of a bucket
// lie together; the bucket head is the first of them.
struct zor_texture_chr_cache {
    static constexpr uint32_t bucket_count = 1024;
    int32_t count = 0;
    zor_texture_chr* buckets[bucket_count] = {};
    zor_texture_chr* head = nullptr;
    zor_texture_chr* tail = nullptr;

    zor_texture_chr* find(const zorcstringref& text, const zorcstringref& font_name, uint32_t font_size,
                          uint32_t color, uint32_t hash) const;
    // False (nothing changed) when an equal key is listed.
    bool add(zor_texture_chr* entry);
    void remove(zor_texture_chr* entry);
};

class zor_texture_chr : public zor_texture2d {
public:
    zor_texture_chr(const zorcstringref& text, const zorcstringref& font_name, uint32_t font_size, uint32_t color);
    ~zor_texture_chr() override;
    const char* get_class_name() const override { return "zor_texture_chr"; }
    int get_pixelformat() const override { return zor_pixelformat_rgba8888; }
    // The release that frees a listed entry takes it out of the cache first.
    void release() override;

    static zor_texture_chr_cache* cache_instance();
    // A handle on the entry for the key, made (rendered and uploaded) when
    // absent; an empty handle when the text cannot be rendered.
    static zor_texture find_or_create(zor_texture_chr_cache* cache, const zorcstringref& text, const zor_font& font,
                                      uint32_t color);
    static uint32_t hash_key(const zorcstringref& text, const zorcstringref& font_name, uint32_t font_size,
                             uint32_t color);

    bool key_equals(const zorcstringref& text, const zorcstringref& font_name, uint32_t font_size,
                    uint32_t color) const;
    bool is_listed() const { return mlisted != 0; }
    int get_bucket() const { return mbucket; }
    uint32_t get_hash() const { return mhash; }
    zor_texture_chr* get_next() const { return mnext; }
    zor_texture_chr* get_prev() const { return mprev; }
    // Uploads the bitmap as this entry's one texture.
    void upload(const zor_bitmap& bitmap);

private:
    friend struct zor_texture_chr_cache;
    zorcstring mtext;
    zorcstring mfont_name;
    uint32_t mfont_size = 0;
    uint32_t mcolor = 0xFF000000u;
    uint32_t mhash = 0;
    int32_t mbucket = -1;
    uint8_t mlisted = 0;
    zor_texture_chr* mprev = nullptr;
    zor_texture_chr* mnext = nullptr;
    zor_texture_chr_cache* mpcache = nullptr;
};
