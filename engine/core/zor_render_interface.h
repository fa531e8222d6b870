// The rendering surface. The recording operations append one frame command each
// to the frame being recorded on the main thread; commit_frame hands the frame
// to the render thread.
#pragma once

#include "engine/core/zor_platform_types.h"
#include "engine/core/zor_sys_interface.h"

class zor_render_interface : public zor_sys_interface {
public:
    // is_valid: whether the surface is started.

    // The surface's size in pixels.
    virtual zor_size get_size() = 0;
    // Hands the recorded frame to the render thread and starts recording a new one.
    virtual void commit_frame() = 0;
    virtual void push_shader_clip(const zor_matrix4f& clip_matrix, const zor_rect& clip_rect) = 0;
    virtual void push_global_clip(const zor_size& size) = 0;
    virtual void pop_clip() = 0;
    virtual void clear(const zor_color4f& color) = 0;
    // The size the global canvas must cover.
    virtual void logica_resize(const zor_size& size) = 0;
    virtual void drawrect2(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                           const zor_rect& rect, const zor_color4f& color) = 0;
    virtual void drawspot(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                          const zor_vertices& vertices, const zor_vindices& indices,
                          const zor_color4f& color) = 0;
    virtual void drawline(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                          const zor_vertices& vertices, const zor_vindices& indices,
                          const zor_color4f& color) = 0;
    virtual void drawrect(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                          const zor_vertices& vertices, const zor_vindices& indices,
                          const zor_color4f& color) = 0;
    virtual void fillrect(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                          const zor_vertices& vertices, const zor_vindices& indices,
                          const zor_color4f& color) = 0;
    virtual void drawparticle(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                              const zor_vertices& vertices, const zor_vindices& indices,
                              zor_texture2d* texture, float alpha) = 0;
    // One emitter's live particles, which it writes itself (see
    // zor_particle_quads): a recording surface takes them straight into the
    // frame's vertex stream. By default the quads are made into a vertex
    // array and drawn with drawparticle.
    virtual void draw_particle_quads(const zor_matrix4f& view, const zor_matrix4f& world,
                                     const zor_blend_func& blend, const zor_particle_quads& quads,
                                     zor_texture2d* texture, float alpha);
    // A drawer that keeps the quads of its textured draws (zor_kept_quads):
    // from begin_keeping(keep) to begin_keeping(nullptr) a recording surface
    // also copies into `keep` what the draws write into the frame's vertex
    // stream, and marks it complete when all of them went there. Other
    // surfaces keep nothing (the keep stays incomplete).
    virtual void begin_keeping(zor_kept_quads* keep) { (void)keep; }
    // Draws what a complete keep holds again, as the draws that made it;
    // false when the surface cannot (the drawer then draws as usual).
    virtual bool draw_kept(const zor_kept_quads& keep) {
        (void)keep;
        return false;
    }
    virtual void draw_alone_texture(const zor_matrix4f& view, const zor_matrix4f& world,
                                    const zor_blend_func& blend, const zor_vertices& vertices,
                                    const zor_vindices& indices, zor_texture2d* texture,
                                    const zor_premultiply_color4f& mix, float alpha) = 0;
    virtual void draw_cache_texture(const zor_matrix4f& view, const zor_matrix4f& world,
                                    const zor_blend_func& blend, const zor_rect& rect,
                                    const zor_size& cached_size, const zor_premultiply_color4f& mix,
                                    float alpha) = 0;
    // draw_cache_texture of a canvas that holds straight colour (texels
    // copied into it as they are) rather than what the blends composited
    // there (colour weighted by alpha). By default the same draw.
    virtual void draw_cache_texture_straight(const zor_matrix4f& view, const zor_matrix4f& world,
                                             const zor_blend_func& blend, const zor_rect& rect,
                                             const zor_size& cached_size, const zor_premultiply_color4f& mix,
                                             float alpha) {
        draw_cache_texture(view, world, blend, rect, cached_size, mix, alpha);
    }
    // Creates the window, both GL contexts and the render thread; 0 on failure.
    virtual int create_window() = 0;
    // Wakes and joins the render thread and releases the window.
    virtual void stop() = 0;
    // Stores the new surface size under the size lock, then tells the engine.
    virtual void resize(const zor_size& size) = 0;
    // Builds the surface's frame buffer and marks the surface ready.
    virtual void create_framebuffer() = 0;
    // Copies the pixel rectangle (x, y) w x h of the frame being recorded
    // (GL's bottom-left origin) over the texture's image area (scaled when
    // the sizes differ), top row first, once the frame has been drawn and
    // before a later frame is. The surface
    // holds a reference on the texture until then. 0 when the copy is queued,
    // -1 when this surface cannot capture.
    virtual int capture_into_texture(zor_texture2d* texture, int x, int y, int w, int h) {
        (void)texture, (void)x, (void)y, (void)w, (void)h;
        return -1;
    }
};
