// A started surface that drops every command: the base of surfaces that
// keep only some of them (headless runs without GL, counting and recording
// surfaces). get_size answers the size it was made with.
#pragma once

#include "engine/core/zor_math.h"
#include "engine/core/zor_render_interface.h"

// A surface that accepts every call and draws nothing: each pure operation is overridden with an
// empty body, is_valid and create_window answer 1, and get_size always answers the size given at
// construction. The operations with defaults in zor_render_interface keep them:
// draw_cache_texture_straight forwards to the empty draw_cache_texture, begin_keeping keeps
// nothing, draw_kept answers false, and capture_into_texture answers -1. A subclass overrides only
// the calls it wants to see, and inherits silence for the rest.
class zor_render_sink : public zor_render_interface {
public:
    explicit zor_render_sink(const zor_size& size) : msize(size) {}

    // Answers 1 from construction on, so the engine treats the sink as started without
    // create_window being called.
    int is_valid() override { return 1; }
    zor_size get_size() override { return msize; }
    void commit_frame() override {}
    void push_shader_clip(const zor_matrix4f&, const zor_rect&) override {}
    void push_global_clip(const zor_size&) override {}
    void pop_clip() override {}
    void clear(const zor_color4f&) override {}
    void logica_resize(const zor_size&) override {}
    void drawrect2(const zor_matrix4f&, const zor_matrix4f&, const zor_blend_func&, const zor_rect&,
                   const zor_color4f&) override {}
    void drawspot(const zor_matrix4f&, const zor_matrix4f&, const zor_blend_func&, const zor_vertices&,
                  const zor_vindices&, const zor_color4f&) override {}
    void drawline(const zor_matrix4f&, const zor_matrix4f&, const zor_blend_func&, const zor_vertices&,
                  const zor_vindices&, const zor_color4f&) override {}
    void drawrect(const zor_matrix4f&, const zor_matrix4f&, const zor_blend_func&, const zor_vertices&,
                  const zor_vindices&, const zor_color4f&) override {}
    void fillrect(const zor_matrix4f&, const zor_matrix4f&, const zor_blend_func&, const zor_vertices&,
                  const zor_vindices&, const zor_color4f&) override {}
    void drawparticle(const zor_matrix4f&, const zor_matrix4f&, const zor_blend_func&, const zor_vertices&,
                      const zor_vindices&, zor_texture2d*, float) override {}
    void draw_alone_texture(const zor_matrix4f&, const zor_matrix4f&, const zor_blend_func&, const zor_vertices&,
                            const zor_vindices&, zor_texture2d*, const zor_premultiply_color4f&, float) override {}
    void draw_cache_texture(const zor_matrix4f&, const zor_matrix4f&, const zor_blend_func&, const zor_rect&,
                            const zor_size&, const zor_premultiply_color4f&, float) override {}
    // 1 because 0 would be reported as a failed start.
    int create_window() override { return 1; }
    void stop() override {}
    // The new size is dropped, so get_size keeps answering the construction size after a resize.
    void resize(const zor_size&) override {}
    void create_framebuffer() override {}

private:
    zor_size msize;
};
