// Flat-colour geometry (points, lines, outlines, fills), the same inside a
// shader clip, and the particle program.
#pragma once

#include <vector>

#include "engine/graphics/zor_glprogram.h"
#include "engine/graphics/zor_render_types.h"

class zor_glprogram_geometry_base : public zor_glprogram_selector_item {
public:
    zor_glprogram_geometry_base(const char* vertex_source, const char* fragment_source, bool clip);
    ~zor_glprogram_geometry_base() override;
    const char* get_class_name() const override { return "zor_glprogram_geometry"; }
    bool init() override;
    void final() override;
    int kind() const override { return 1; }
    unsigned program() const { return mprogram; }

protected:
    void draw_mode(unsigned mode, const zor_matrix4f* clip, const zor_rect* rect, const zor_matrix4f& m,
                   const zor_blend_func& blend, const zor_vertices& v, const zor_vindices& i,
                   const zor_color4f& color);

    const char* mvertex_source;
    const char* mfragment_source;
    bool mclip;
    unsigned mprogram, mvertex_shader, mfragment_shader;
    int mposition, mcomatrix, mforecolor, mclmatrix, mcliprect;
};

class zor_glprogram_geometry : public zor_glprogram_geometry_base {
public:
    zor_glprogram_geometry();
    // mode: GL_POINTS, GL_LINES, GL_LINE_LOOP or GL_TRIANGLE_FAN.
    void draw(unsigned mode, const zor_matrix4f& m, const zor_blend_func& blend, const zor_vertices& v,
              const zor_vindices& i, const zor_color4f& color) {
        draw_mode(mode, nullptr, nullptr, m, blend, v, i, color);
    }
};

class zor_glprogram_geometry_clip : public zor_glprogram_geometry_base {
public:
    zor_glprogram_geometry_clip();
    void draw(unsigned mode, const zor_matrix4f& clip, const zor_rect& rect, const zor_matrix4f& m,
              const zor_blend_func& blend, const zor_vertices& v, const zor_vindices& i,
              const zor_color4f& color) {
        draw_mode(mode, &clip, &rect, m, blend, v, i, color);
    }
};

// A particle's fragment is premultiplied: its vertex colour is (colour times
// alpha), and the texel is weighted by its alpha in the program when the
// texture holds straight colour (zor_particle_straight). The configuration's
// blend is drawn in its premultiplied form (zor_blend_func::premultiplied),
// so a blend that weights the source by its alpha counts the colour once.
zor_blend_func zor_particle_blend(const zor_blend_func& blend);
bool zor_particle_straight(const zor_texture2d* texture);

class zor_glprogram_particle : public zor_glprogram_selector_item {
public:
    // The process-wide particle program, built on demand; null when it
    // cannot be built (the next call tries again).
    static zor_glprogram_particle* instance();
    // Deletes the GL objects of the process-wide program (a context of the
    // share group current); the next instance() builds them again.
    static void release_instance();

    zor_glprogram_particle();
    ~zor_glprogram_particle() override;
    const char* get_class_name() const override { return "zor_glprogram_particle"; }
    bool init() override;
    void final() override;
    int kind() const override { return 8; }
    void use();
    unsigned program() const { return mprogram; }

    // Particle quads as GL_TRIANGLES, coloured per vertex (premultiplied),
    // faded by alpha (at most 1), under zor_particle_blend.
    void draw(const zor_matrix4f& m, const zor_blend_func& blend, const zor_vertices& v, const zor_vindices& i,
              zor_texture2d* texture, float alpha);

private:
    // The corners of v through m, each quad divided by its w, into
    // mdivided: false when a quad's corners differ in w (or one is 0).
    bool divided_by_w(const zor_matrix4f& m, const zor_vertices& v);

    unsigned mvertex_shader, mfragment_shader, mprogram;
    int mposition, mtexcoord, mcomatrix, mtexture0, mmixcolor, mtexalpha, mstraight;
    std::vector<zor_vertex> mdivided;  // render thread only
};
