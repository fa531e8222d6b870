// Shared by the animation fuzz targets: every GL call stubbed (GenTextures
// hands out names) so that embedded textures "upload", and a pass that
// draws every frame of every action in every flip kind into a renderer that
// only counts.
#pragma once

#include "engine/core/zor_render_sink.h"
#include "engine/graphics/zor_gl.h"
#include "engine/scene/zor_animation.h"

namespace anim_fuzz {

template <typename R, typename... A>
R (*stub_of(R (*)(A...)))(A...) {
    return [](A...) -> R { return R(); };
}

inline void GL_APIENTRY gen_textures(GLsizei n, GLuint* names) {
    static GLuint next = 1;
    for (GLsizei i = 0; i < n; ++i) names[i] = next++;
}

inline void GL_APIENTRY get_integer(GLenum pname, GLint* data) { *data = pname == GL_MAX_TEXTURE_SIZE ? 4096 : 0; }

inline void stub_gl() {
#define ZOR_FUZZ_STUB(ret, name, params) zor_gl.name = stub_of(zor_gl.name);
    ZOR_GL_FUNCTIONS(ZOR_FUZZ_STUB)
#undef ZOR_FUZZ_STUB
    zor_gl.GenTextures = gen_textures;
    zor_gl.GetIntegerv = get_integer;
}

// Counts texture draws and reads every vertex it is given.
class counting_renderer : public zor_render_sink {
public:
    counting_renderer() : zor_render_sink(zor_size{960, 640, 0}) {}
    int create_window() override { return 0; }
    void draw_alone_texture(const zor_matrix4f&, const zor_matrix4f&, const zor_blend_func&, const zor_vertices& v,
                            const zor_vindices& i, zor_texture2d*, const zor_premultiply_color4f&, float) override {
        for (int k = 0; k < v.count; ++k) sum += v.pvertices[k].x + v.pvertices[k].u;
        for (int k = 0; k < i.count; ++k) sum += i.pindices[k];
        ++draws;
    }
    int draws = 0;
    float sum = 0;
};

inline void draw_all(zor_animation* a) {
    counting_renderer r;
    for (int i = 0; i < a->get_action_count(); ++i) {
        zor_animation_action* act = a->get_action(i);
        act->get_action_rect();
        for (int f = 0; f < act->get_frame_count(); ++f) {
            zor_animation_frame* fr = act->get_frame(f);
            fr->get_rect();
            for (int k = 0; k < fr->get_attribute_count() + 1; ++k) fr->get_attribute(k);
            for (int k = 0; k < fr->get_firepoint_count() + 1; ++k) fr->get_firepoint(k);
            for (int k = 0; k < fr->get_rect_count() + 1; ++k) fr->get_rect_at(k);
            for (int flip = -1; flip < 5; ++flip)
                fr->draw(&r, zor_matrix4f_identity, zor_matrix4f_identity, zor_blend_func::for_mode(0),
                         zor_premultiply_color4f(0, 0, 0, 1), flip, 1);
        }
    }
}

}  // namespace anim_fuzz
