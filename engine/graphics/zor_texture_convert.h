// CPU decoders for compressed texture data the GPU cannot sample: ETC1 to
// RGB888 and PVRTC (version 1, 2 and 4 bits a pixel) to RGBA8888, and the
// pixel buffer that sources and results travel in.
#pragma once

#include <cstdint>
#include <utility>

#include "engine/core/zorcstring.h"

struct zor_texture_convert_result {
    int32_t code = 0;  // 0 success, -1 failure
    zorcstring message;  // empty on success
};

class zor_texture_pixels {
public:
    // How assign and the constructor attach bytes.
    enum { kind_copy = 0, kind_reference = 1, kind_take = 2 };

    zor_texture_pixels() {}
    // The GL fields are always stored; the rest only when the bytes are
    // attached (non-null bytes, a length above 0 and a kind 0..2).
    zor_texture_pixels(const void* bytes, int32_t length, int kind, uint32_t image_w, uint32_t image_h,
                       uint32_t texture_w, uint32_t texture_h, int32_t pixelformat,
                       uint32_t gl_internal_format, uint32_t gl_format);
    ~zor_texture_pixels();
    zor_texture_pixels(const zor_texture_pixels&) = delete;
    zor_texture_pixels& operator=(const zor_texture_pixels&) = delete;

    // 0 and nothing changed for null bytes, a length not above 0 or a kind
    // above 2; otherwise attaches the bytes, stores every field, answers 1.
    // With kind 0 and no memory the data stays null and the length 0.
    int assign(const void* bytes, int32_t length, int kind, uint32_t image_w, uint32_t image_h,
               uint32_t texture_w, uint32_t texture_h, int32_t pixelformat, uint32_t gl_internal_format,
               uint32_t gl_format);

    bool is_valid() const;
    const uint8_t* get_data() const { return mdata; }
    int32_t get_length() const { return mlength; }
    std::pair<uint32_t, uint32_t> get_image_size() const { return {mimage_w, mimage_h}; }
    std::pair<uint32_t, uint32_t> get_texture_size() const { return {mtexture_w, mtexture_h}; }
    int32_t get_pixelformat() const { return mpixelformat; }
    uint32_t get_gl_internal_format() const { return mgl_internal_format; }
    uint32_t get_gl_format() const { return mgl_format; }

    // Decodes source into destination (filled in take-over kind; untouched
    // on failure). ETC1 (16) -> RGB888; PVRTC 2/4 bpp RGBA (11, 13) with
    // target 2 -> RGBA8888; everything else is refused with a message.
    static zor_texture_convert_result convert(const zor_texture_pixels& source, zor_texture_pixels& destination,
                                              int32_t target_pixelformat);

private:
    void free_data();
    uint8_t mowned = 0;
    uint8_t* mdata = nullptr;
    int32_t mlength = 0;
    uint32_t mimage_w = 0, mimage_h = 0;
    uint32_t mtexture_w = 0, mtexture_h = 0;
    int32_t mpixelformat = 0;
    uint32_t mgl_internal_format = 0;
    uint32_t mgl_format = 0;
};

// The raw decoders, usable without a pixel record. Each writes into out,
// which holds w*h*3 (ETC1) or w*h*4 (PVRTC) bytes; the caller checks sizes.
// ETC1: w/4 x h/4 blocks of 8 bytes; texels outside whole blocks untouched.
void zor_etc1_decode(const uint8_t* blocks, uint32_t w, uint32_t h, uint8_t* out_rgb);
// PVRTC: w and h powers of two; blocks holds pvrtc_data_size(w, h, two_bpp) bytes.
void zor_pvrtc_decode(const uint8_t* blocks, uint32_t w, uint32_t h, bool two_bpp, uint8_t* out_rgba);
// Bytes of PVRTC data for a level of w x h (at least a 2 x 2 block grid).
uint64_t zor_pvrtc_data_size(uint32_t w, uint32_t h, bool two_bpp);
