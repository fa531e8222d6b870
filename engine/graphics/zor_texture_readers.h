// Texture containers read into GPU textures: the engine's "tex" and its
// colour-plus-alpha "tex1", "PKM " ETC1 files, PVR version 2, DDS (S3TC,
// ATC), PNG through the platform's image decoder, and the CCZ zlib wrapper.
// Every reader takes the whole file, checks each header field and payload
// against the buffer before use, and either answers a new texture object
// (reference count 0) with its GL names, or none. Main thread, main GL
// context current.
#pragma once

#include <cstdint>

#include "engine/core/zor_buffer.h"
#include "engine/graphics/zor_texture2d.h"

class zor_bitmap_interface;

// Largest payload any reader inflates, decodes or uploads (bytes).
constexpr uint64_t zor_texture_max_payload = 256u * 1024 * 1024;

// Bytes GL reads for one level of a pixel format at w x h; 0 for a format
// without a usable row.
uint64_t zor_texture_level_bytes(int pixelformat, uint32_t w, uint32_t h);
// The bytes a texture's pixels take (its allocated size, 4 bytes a texel
// for a format without a usable row); 0 for none.
int64_t zor_texture_held_bytes(const zor_texture2d* texture);

// Inflates a "CCZ!" file into a new buffer that out owns; the inflated
// length, or -1.
int32_t zor_ccz_inflate(const zor_buffer& source, zor_buffer& out);
// Inflates a bare zlib stream into a new buffer of capacity `size`; the
// produced length, -1 for an empty source, a bad size (also one larger than
// any stream of the source's length can give) or no memory, or zlib's
// negative result.
int32_t zor_zlib_inflate(const zor_buffer& source, zor_buffer& out, int32_t size);

class zor_texturetex : public zor_texture2d {
public:
    const char* get_class_name() const override { return "zor_texturetex"; }
    int get_pixelformat() const override { return mipixelformat; }
    // 0, or -1 when the file is refused.
    int init(const zor_buffer& file);
    static zor_texturetex* create(const zor_buffer& file);

protected:
    int32_t mipixelformat = 0;

private:
    static bool gpu_samples(int32_t id);
    int upload_decoded(int32_t id, const uint8_t* payload, uint64_t need, uint32_t tw, uint32_t th);
};

// "tex1" with the GPU's ETC1: colour plane at index 0, alpha plane at 1.
class zor_textureeta : public zor_texture2d {
public:
    const char* get_class_name() const override { return "zor_textureeta"; }
    int get_pixelformat() const override { return zor_pixelformat_etca; }
    // Picks this class or the software-decoding one by the GPU's ETC1 support.
    static zor_texture2d* create(const zor_buffer& file);
};

// "tex1" decoded on the CPU into one RGBA texture.
class zor_textureeta_uncompress : public zor_texture2d {
public:
    const char* get_class_name() const override { return "zor_textureeta_uncompress"; }
    int get_pixelformat() const override { return zor_pixelformat_rgba8888; }
    static zor_textureeta_uncompress* create(const zor_buffer& file);
};

// "PKM " ETC1; decoded to RGB on the CPU when the GPU lacks ETC1. Either way
// it reports RGB888, what the picture is to a script.
class zor_textureetc : public zor_texture2d {
public:
    const char* get_class_name() const override { return "zor_textureetc"; }
    int get_pixelformat() const override { return zor_pixelformat_rgb888; }
    static zor_textureetc* create(const zor_buffer& file);
};

class zor_texturepvr : public zor_texture2d {
public:
    static constexpr int max_levels = 16;
    struct level {
        const uint8_t* data;
        int32_t length;
    };
    const char* get_class_name() const override { return "zor_texturepvr"; }
    int get_pixelformat() const override { return mipixelformat; }
    int get_level_count() const { return milevels; }
    static zor_texturepvr* create(const zor_buffer& file);

protected:
    level mlevels[max_levels] = {};
    int milevels = 0;
    uint32_t miwidth = 0, miheight = 0;
    int32_t mipixelformat = 0;
};

class zor_texturedds : public zor_texture2d {
public:
    const char* get_class_name() const override { return "zor_texturedds"; }
    // Whatever the block format, a DDS texture reports RGBA8888.
    int get_pixelformat() const override { return zor_pixelformat_rgba8888; }
    int get_level_count() const { return milevels; }
    static zor_texturedds* create(const zor_buffer& file);

protected:
    int milevels = 0;
};

// An image decoded by the platform, enlarged to powers of two with
// transparent black.
// The platform's image decoder that PNG files go through; the engine sets it
// at set-up and clears it at shutdown (null: PNG files are refused).
void zor_texture_set_image_decoder(zor_bitmap_interface* decoder);
zor_bitmap_interface* zor_texture_image_decoder();

class zor_texturepng : public zor_texture2d {
public:
    const char* get_class_name() const override { return "zor_texturepng"; }
    int get_pixelformat() const override { return zor_pixelformat_rgba8888; }
    // With the decoder set by zor_texture_set_image_decoder.
    static zor_texturepng* create(const zor_buffer& file);
    static zor_texturepng* create(const zor_buffer& file, zor_bitmap_interface* decoder);
};
