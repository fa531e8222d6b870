// The GPU texture object: picture size, GL storage size and up to eight GL
// texture names; the pixel-format table; the empty texture.
#pragma once

#include <cstdint>

#include "engine/core/zor_object.h"
#include "engine/core/zor_math.h"
#include "engine/graphics/zor_blend.h"

class zorcstring;
struct zor_atlas_place;

class zor_texture2d : public zor_object_ref {
public:
    static constexpr int max_names = 8;

    zor_texture2d();
    // Deletes every non-zero GL name it holds (main thread, main context current).
    ~zor_texture2d() override;

    virtual zor_size get_image_size() const { return mimage_size; }
    // A picture in a page of the image atlas (zor_texture_atlas.h) reports
    // the page's GL name at index 0 and a count of 1; its sizes and pixel
    // format stay its own.
    virtual zor_size get_texture_size() const { return mtexture_size; }
    virtual int get_pixelformat() const = 0;
    // The number of non-zero names held.
    virtual int get_texture_count() const { return mpplace ? 1 : micount; }
    // The name at index 0..7; 0 for any other index.
    virtual unsigned get_texture_name(int index) const;
    // Stores a GL name at an index 0..7 and answers 1 (0 for another index).
    // A different non-zero name already there is deleted first; storing the
    // name the index already holds changes nothing.
    virtual int set_texture_name(unsigned name, int index);
    // Deletes the GL texture at the index and answers 1; 0 for an index
    // outside 0..7 or an empty index.
    virtual int delete_texture_name(int index);

    // Number of texture objects alive in the process (the canvases of the
    // render thread included).
    static int get_live_count();

    // Whether the texels' colour is already weighted by their alpha
    // (premultiplied): pictures from the image decoder and what GL composited
    // into a texture. Such a texel over a blend that weights the source by
    // its alpha (zor_blend_func::weights_source) is drawn with the
    // premultiplied programs and zor_blend_func::premultiplied, so its colour
    // counts once. Textures of straight colour (glyphs, raw containers,
    // pixels handed over as they are) answer false.
    bool is_premultiplied() const { return mpremultiplied; }
    void set_premultiplied(bool premultiplied) { mpremultiplied = premultiplied; }
    // Whether a draw of this texture under `blend` takes the premultiplied
    // form: one GL texture of premultiplied texels and a blend that weights
    // the source by its alpha.
    bool draws_premultiplied(const zor_blend_func& blend) const {
        return mpremultiplied && blend.weights_source() && get_texture_count() == 1;
    }

    bool in_atlas() const { return mpplace != nullptr; }
    const zor_atlas_place* get_atlas_place() const { return mpplace; }
    // Texture coordinates of this texture to those of the GL texture it is
    // sampled from: the same for a texture of its own, its rectangle of the
    // page for a picture in the atlas. Whatever draws a texture's quads maps
    // their coordinates through this (the command list does, as it records).
    void map_uv(float& u, float& v) const;
    // Moves a picture out of its atlas page into a GL texture of its own,
    // with the same texels (before it is drawn into); true when the texture
    // has its own storage.
    bool leave_atlas();

    // The part of the picture every sample of which is fully opaque, in the
    // texture coordinates its quads carry (before map_uv); none when the
    // texels were not looked at, can change (drawn into) or are sampled
    // from more than one level.
    struct opaque_interior {
        float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
        bool valid() const { return u1 > u0 && v1 > v0; }
    };
    const opaque_interior& get_opaque_interior() const { return minterior; }
    // Finds the interior of RGBA texels (rows of `stride` texels, the
    // picture w x h of a texture of tw x th). Texels outside the picture
    // count as transparent.
    void find_opaque_interior(const uint8_t* rgba, int stride, int w, int h, int tw, int th);

protected:
    // Takes the place (the texture gives it back when it goes or leaves).
    void set_atlas_place(zor_atlas_place* place);

    zor_size mimage_size;
    zor_size mtexture_size;
    unsigned mnames[max_names];
    int micount;

private:
    zor_atlas_place* mpplace = nullptr;
    opaque_interior minterior;
    bool mpremultiplied = false;
};

// One row of the pixel-format table.
struct zor_pixelformat_info {
    int32_t id;
    int32_t internal_format;  // GL enums; -1 where a field does not apply
    int32_t format;
    int32_t type;
    int32_t bits_per_pixel;
    uint8_t compressed;
    uint8_t has_alpha;
    const char* name;
    uint8_t usable;
};

constexpr int zor_pixelformat_count = 24;
constexpr int zor_pixelformat_rgba8888 = 2;
constexpr int zor_pixelformat_rgb888 = 5;
constexpr int zor_pixelformat_etca = 17;

// The row for ids 1 to 23; null for 0 and anything else.
const zor_pixelformat_info* zor_pixelformat_lookup(int id);
// The row's name for ids 1 to 23, else "texture_pixelformat_unknown".
zorcstring zor_texture_pixelformat_name(int id);

// zor_next_power_of_two on both sides of a width, height pair.
zor_usize zor_next_power_of_two_pair(const zor_usize& size);

// Uploads pixels to the texture bound to GL_TEXTURE_2D with rows packed
// byte-tight (sets GL_UNPACK_ALIGNMENT to 1 first). Every texture upload of
// the engine goes through these two.
void zor_gl_tex_image(int level, int internal_format, int width, int height, unsigned format,
                      unsigned type, const void* pixels);
void zor_gl_compressed_tex_image(int level, unsigned internal_format, int width, int height,
                                 int byte_count, const void* data);
// Replaces a width x height rectangle at (x, y) of the RGBA texture named
// `texture_name` with byte-tight RGBA rows; leaves no texture bound.
void zor_gl_tex_sub_image_rgba(unsigned texture_name, int x, int y, int width, int height, const void* rgba);

// A texture without content that render targets and generated text draw into.
class zor_texture_bitmap : public zor_texture2d {
public:
    // Pixel formats 2, 5, 6 and 7 get GL storage of width x height; any other
    // format, a side of 0 or a side above GL's largest texture gives an
    // object without a GL texture (count 0).
    zor_texture_bitmap(uint32_t width, uint32_t height, int pixelformat);
    const char* get_class_name() const override { return "zor_texture_bitmap"; }
    int get_pixelformat() const override { return zor_pixelformat_rgba8888; }

    // A new object (reference count 0) of the size's width and height
    // converted with saturation (negative and NaN give 0).
    static zor_texture_bitmap* create(const zor_size& size, int pixelformat);
};
