// The texture program: one vertex shader shared by twelve fragment variants,
// picked per draw, and the two programs used inside a shader clip.
#pragma once

#include <array>

#include "engine/graphics/zor_glprogram.h"

// One linked variant of the texture program.
class zor_glprogram_texture_internal {
public:
    zor_glprogram_texture_internal(unsigned vertex_shader, const char* fragment_source, bool uses_texture0,
                                   bool uses_texture1, bool uses_mixcolor, bool uses_texalpha);
    virtual ~zor_glprogram_texture_internal();
    virtual void draw(const zor_matrix4f& m, const zor_blend_func& blend, const zor_vertices& v,
                      const zor_vindices& i, zor_texture2d* texture, const zor_premultiply_color4f& mix,
                      float alpha) = 0;

    // GL name of the linked program; 0 when it did not build.
    unsigned program() const { return mprogram; }

protected:
    void draw_variant(const zor_matrix4f& m, const zor_blend_func& blend, const zor_vertices& v,
                      const zor_vindices& i, zor_texture2d* texture, const zor_premultiply_color4f& mix,
                      float alpha);

    unsigned mprogram;
    unsigned mvertex_shader;  // shared, not owned
    unsigned mfragment_shader;
    int mposition, mtexcoord, mcomatrix, mtexture0, mtexture1, mmixcolor, mtexalpha;
    bool muses_texture0, muses_texture1, muses_mixcolor, muses_texalpha;
};

#define ZOR_TEXTURE_VARIANT(NAME)                                                                   \
    class NAME : public zor_glprogram_texture_internal {                                            \
    public:                                                                                         \
        explicit NAME(unsigned vertex_shader);                                                      \
        void draw(const zor_matrix4f& m, const zor_blend_func& blend, const zor_vertices& v,        \
                  const zor_vindices& i, zor_texture2d* texture, const zor_premultiply_color4f& mix, \
                  float alpha) override {                                                           \
            draw_variant(m, blend, v, i, texture, mix, alpha);                                      \
        }                                                                                           \
    };
ZOR_TEXTURE_VARIANT(zor_glprogram_texture_simple0)
ZOR_TEXTURE_VARIANT(zor_glprogram_texture_simple1)
ZOR_TEXTURE_VARIANT(zor_glprogram_texture_alpha0)
ZOR_TEXTURE_VARIANT(zor_glprogram_texture_alpha1)
ZOR_TEXTURE_VARIANT(zor_glprogram_texture_setcolor0)
ZOR_TEXTURE_VARIANT(zor_glprogram_texture_setcolor1)
ZOR_TEXTURE_VARIANT(zor_glprogram_texture_mixcolor0)
ZOR_TEXTURE_VARIANT(zor_glprogram_texture_mixcolor1)
ZOR_TEXTURE_VARIANT(zor_glprogram_texture_setcolor_alpha0)
ZOR_TEXTURE_VARIANT(zor_glprogram_texture_setcolor_alpha1)
ZOR_TEXTURE_VARIANT(zor_glprogram_texture_mixcolor_alpha0)
ZOR_TEXTURE_VARIANT(zor_glprogram_texture_mixcolor_alpha1)
ZOR_TEXTURE_VARIANT(zor_glprogram_texture_premultiplied_alpha0)
ZOR_TEXTURE_VARIANT(zor_glprogram_texture_premultiplied_setcolor0)
ZOR_TEXTURE_VARIANT(zor_glprogram_texture_premultiplied_mixcolor0)
ZOR_TEXTURE_VARIANT(zor_glprogram_texture_premultiplied_mixcolor_alpha0)
#undef ZOR_TEXTURE_VARIANT

// Texture drawing inside a shader clip: discards fragments outside the clip
// rect and always applies the mix colour and the alpha.
class zor_glprogram_texture_clip_base : public zor_glprogram {
public:
    zor_glprogram_texture_clip_base(const char* fragment_source, bool two_textures);
    ~zor_glprogram_texture_clip_base() override;
    const char* get_class_name() const override { return "glprogram_texture_clip"; }
    void draw(const zor_matrix4f& clip, const zor_rect& rect, const zor_matrix4f& m,
              const zor_blend_func& blend, const zor_vertices& v, const zor_vindices& i,
              zor_texture2d* texture, float alpha, const zor_premultiply_color4f& mix);
    unsigned program() const { return mprogram; }

protected:
    unsigned mprogram, mvertex_shader, mfragment_shader;
    int mposition, mtexcoord, mclmatrix, mcomatrix, mtexture0, mtexture1, mtexalpha, mcliprect, mmixcolor;
    bool mtwo_textures;
};

class zor_glprogram_texture1_clip : public zor_glprogram_texture_clip_base {
public:
    zor_glprogram_texture1_clip();
};

class zor_glprogram_texture2_clip : public zor_glprogram_texture_clip_base {
public:
    zor_glprogram_texture2_clip();
};

// The clip program of premultiplied texels (one texture).
class zor_glprogram_texture_premultiplied_clip : public zor_glprogram_texture_clip_base {
public:
    zor_glprogram_texture_premultiplied_clip();
};

class zor_glprogram_texture : public zor_glprogram_selector_item {
public:
    zor_glprogram_texture();
    ~zor_glprogram_texture() override;
    const char* get_class_name() const override { return "glprogram_texture"; }

    bool init() override;
    void final() override;
    int kind() const override { return 3; }

    // Picks the variant by the texture's count, the mix weight and the alpha,
    // and draws (callers skip alpha <= 0). A texture of premultiplied texels
    // under a blend that weights the source by its alpha
    // (zor_texture2d::draws_premultiplied) is drawn by the premultiplied
    // variants with the blend's premultiplied form: its colour counts once.
    void draw(const zor_matrix4f& m, const zor_blend_func& blend, const zor_vertices& v,
              const zor_vindices& i, zor_texture2d* texture, const zor_premultiply_color4f& mix,
              float alpha);
    void draw_clip(const zor_matrix4f& clip, const zor_rect& rect, const zor_matrix4f& m,
                   const zor_blend_func& blend, const zor_vertices& v, const zor_vindices& i,
                   zor_texture2d* texture, float alpha, const zor_premultiply_color4f& mix);

    // The variant a draw would use (null when nothing would be drawn).
    zor_glprogram_texture_internal* choose(int texture_count, const zor_premultiply_color4f& mix, float alpha,
                                           bool premultiplied = false) const;
    unsigned vertex_shader() const { return mvertex_shader; }

    zor_glprogram_texture_internal* simple0 = nullptr;
    zor_glprogram_texture_internal* simple1 = nullptr;
    zor_glprogram_texture_internal* alpha0 = nullptr;
    zor_glprogram_texture_internal* alpha1 = nullptr;
    zor_glprogram_texture_internal* setcolor0 = nullptr;
    zor_glprogram_texture_internal* setcolor1 = nullptr;
    zor_glprogram_texture_internal* mixcolor0 = nullptr;
    zor_glprogram_texture_internal* mixcolor1 = nullptr;
    zor_glprogram_texture_internal* setcolor_alpha0 = nullptr;
    zor_glprogram_texture_internal* setcolor_alpha1 = nullptr;
    zor_glprogram_texture_internal* mixcolor_alpha0 = nullptr;
    zor_glprogram_texture_internal* mixcolor_alpha1 = nullptr;
    zor_glprogram_texture1_clip* texture1_clip = nullptr;
    zor_glprogram_texture2_clip* texture2_clip = nullptr;
    // Premultiplied texels (the plain draw is simple0; the set colour with
    // an alpha is the mix formula with weight 0).
    zor_glprogram_texture_internal* premultiplied_alpha0 = nullptr;
    zor_glprogram_texture_internal* premultiplied_setcolor0 = nullptr;
    zor_glprogram_texture_internal* premultiplied_mixcolor0 = nullptr;
    zor_glprogram_texture_internal* premultiplied_mixcolor_alpha0 = nullptr;
    zor_glprogram_texture_premultiplied_clip* premultiplied_clip = nullptr;

private:
    std::array<zor_glprogram_texture_internal**, 16> variant_slots();

    unsigned mvertex_shader;
};
