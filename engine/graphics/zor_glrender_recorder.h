// The recording half of the render interface: every recording operation
// appends one command to the frame being recorded, and commit_frame hands
// the frame to the render thread through the exchange. A render platform
// derives from it and adds the surface, the GL contexts and the render thread
// (which loops on exchange().run_frame).
#pragma once

#include "engine/core/zor_render_interface.h"
#include "engine/graphics/zor_glcommand_exchange.h"

// Each override forwards its arguments unchanged to the exchange and keeps no state of its own.
// recording() is asked for on every call rather than kept, so each operation lands in whichever
// list the exchange is recording at that moment.
class zor_glrender_recorder : public zor_render_interface {
public:
    zor_glrender_recorder() {}
    ~zor_glrender_recorder() override {}

    // Operations recorded after this call are appended to whatever list recording() returns
    // afterwards, not to the frame just committed.
    void commit_frame() override { mexchange.commit_frame(); }
    // Records the clip matrix and rect; when drawing, the render stack multiplies that clip matrix
    // with each later draw's world matrix while this clip is on top.
    void push_shader_clip(const zor_matrix4f& clip_matrix, const zor_rect& clip_rect) override {
        mexchange.recording()->append_push_shader_clip(clip_matrix, clip_rect);
    }
    // Pairs with pop_clip: the stack pops its top entry whatever its kind, so pushes and pops must
    // nest.
    void push_global_clip(const zor_size& size) override { mexchange.recording()->append_push_global_clip(size); }
    void pop_clip() override { mexchange.recording()->append_pop_clip(); }
    // The stack ignores a clear recorded while a shader clip is on top.
    void clear(const zor_color4f& color) override { mexchange.recording()->append_clear(color); }
    void logica_resize(const zor_size& size) override { mexchange.recording()->append_logica_resize(size); }
    void drawrect2(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                   const zor_rect& rect, const zor_color4f& color) override {
        mexchange.recording()->append_drawrect2(view, world, blend, rect, color);
    }
    // The geometry draws share one signature; view and world stay separate here, and the render
    // stack multiplies them when it draws.
    void drawspot(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                  const zor_vertices& vertices, const zor_vindices& indices, const zor_color4f& color) override {
        mexchange.recording()->append_drawspot(view, world, blend, vertices, indices, color);
    }
    void drawline(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                  const zor_vertices& vertices, const zor_vindices& indices, const zor_color4f& color) override {
        mexchange.recording()->append_drawline(view, world, blend, vertices, indices, color);
    }
    void drawrect(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                  const zor_vertices& vertices, const zor_vindices& indices, const zor_color4f& color) override {
        mexchange.recording()->append_drawrect(view, world, blend, vertices, indices, color);
    }
    void fillrect(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                  const zor_vertices& vertices, const zor_vindices& indices, const zor_color4f& color) override {
        mexchange.recording()->append_fillrect(view, world, blend, vertices, indices, color);
    }
    void drawparticle(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                      const zor_vertices& vertices, const zor_vindices& indices, zor_texture2d* texture,
                      float alpha) override {
        mexchange.recording()->append_drawparticle(view, world, blend, vertices, indices, texture, alpha);
    }
    // Takes a quad set instead of vertices and indices, and goes to append_particle_quads.
    void draw_particle_quads(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                             const zor_particle_quads& quads, zor_texture2d* texture, float alpha) override {
        mexchange.recording()->append_particle_quads(view, world, blend, quads, texture, alpha);
    }
    void draw_alone_texture(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                            const zor_vertices& vertices, const zor_vindices& indices, zor_texture2d* texture,
                            const zor_premultiply_color4f& mix, float alpha) override {
        mexchange.recording()->append_draw_alone_texture(view, world, blend, vertices, indices, texture, mix, alpha);
    }
    // Takes a pointer to the keep being filled; draw_kept later takes the filled keep by
    // reference.
    void begin_keeping(zor_kept_quads* keep) override { mexchange.recording()->begin_keeping(keep); }
    // The only recording operation whose result reaches the caller: it passes on what append_kept
    // returns.
    bool draw_kept(const zor_kept_quads& keep) override { return mexchange.recording()->append_kept(keep); }
    // Leaves append_draw_cache_texture's last parameter at its default value.
    void draw_cache_texture(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                            const zor_rect& rect, const zor_size& cached_size, const zor_premultiply_color4f& mix,
                            float alpha) override {
        mexchange.recording()->append_draw_cache_texture(view, world, blend, rect, cached_size, mix, alpha);
    }
    // Same command as draw_cache_texture except that it passes false as that last argument.
    void draw_cache_texture_straight(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                                     const zor_rect& rect, const zor_size& cached_size,
                                     const zor_premultiply_color4f& mix, float alpha) override {
        mexchange.recording()->append_draw_cache_texture(view, world, blend, rect, cached_size, mix, alpha, false);
    }

    // Returns the very exchange the operations write into, by reference, so a derived platform
    // drives the frames they build.
    zor_glcommand_exchange& exchange() { return mexchange; }

private:
    // Held by value, so it lives exactly as long as the recorder; anything using it through
    // exchange() must be done before the recorder is destroyed.
    zor_glcommand_exchange mexchange;
};
