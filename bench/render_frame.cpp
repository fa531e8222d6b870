// A frame of 2,000 textured sprites recorded into a command list, handed to
// the render thread and executed there, against a hand-written GL loop making
// the same draws on the same thread; both on Mesa, headless.
#include <cstdio>
#include <vector>

#include "benchkit.h"
#include "engine/core/zor_ref.h"
#include "engine/graphics/zor_camera.h"
#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_glcommand_exchange.h"
#include "engine/graphics/zor_glprogram.h"
#include "gl_harness.h"

namespace {

constexpr int kSprites = 2000;
uint16_t g_quad[6] = {0, 1, 2, 2, 3, 0};

const char* const k_vertex =
    "precision highp float;attribute vec4 position;attribute vec4 texcoord;uniform mat4 comatrix;"
    "varying vec4 _texcoord;void main(void){gl_Position = comatrix * position;_texcoord = texcoord;}";
const char* const k_fragment =
    "precision lowp float;uniform sampler2D texture0;varying vec4 _texcoord;void main(void){"
    "gl_FragColor = texture2D(texture0, _texcoord.st);}";

struct sprite {
    zor_vertex v[4];
    zor_matrix4f world;
};

GLuint build_peer_program() {
    GLuint vs = glCreateShader(GL_VERTEX_SHADER), fs = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(vs, 1, &k_vertex, nullptr);
    glShaderSource(fs, 1, &k_fragment, nullptr);
    glCompileShader(vs);
    glCompileShader(fs);
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    return p;
}

}  // namespace

int main() {
    vtest::gl_harness gl;
    if (!gl.ok()) {
        std::printf("render_frame: no GL (%s)\n", gl.error().c_str());
        return 1;
    }
    zor_glprogram_selector::create();
    // An 8 by 8 texture that both paths sample; each path binds it through get_texture_name(0).
    zor_ref<zor_texture_bitmap> texture(zor_texture_bitmap::create(zor_size{8, 8, 0}, 2));
    // 256 bytes (8 * 8 * 4), every channel set to 200, uploaded as RGBA into the texture bound
    // just above.
    std::vector<uint8_t> px(8 * 8 * 4, 200);
    zor_gl.BindTexture(GL_TEXTURE_2D, texture->get_texture_name(0));
    zor_gl_tex_image(0, GL_RGBA, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    zor_gl.Flush();

    zor_camera camera;
    camera.set_screen_size(960, 640);
    const zor_matrix4f view(camera.get_projection_matrix(), camera.get_view_matrix());
    std::vector<sprite> sprites(kSprites);
    // Each sprite is a 6 by 6 quad at ((i * 7) % 950, (i * 13) % 630); for example i = 200 gives
    // (450, 80). With the 6 units of size, every quad stays inside the 960 by 640 screen.
    for (int i = 0; i < kSprites; ++i) {
        sprite& s = sprites[static_cast<size_t>(i)];
        const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
        const float xs[4] = {0, 6, 6, 0}, ys[4] = {0, 0, 6, 6};
        // Nine floats per vertex: position, then u and v, then four colour components of 1. That
        // makes the 36-byte stride the hand loop passes to glVertexAttribPointer, with texcoord at
        // byte 12.
        for (int k = 0; k < 4; ++k) s.v[k] = zor_vertex{xs[k], ys[k], 0, us[k], vs[k], 1, 1, 1, 1};
        s.world = zor_matrix4f::make_translate(static_cast<float>((i * 7) % 950), static_cast<float>((i * 13) % 630), 0);
    }
    const zor_blend_func blend = zor_blend_func::for_mode(0);
    const zor_premultiply_color4f plain(0, 0, 0, 1);
    const zor_vindices indices(g_quad, 6);

    // Frames pass through the exchange: recording() gives the list to fill, commit_frame hands it
    // over, and run_frame on the render thread gives the committed list to execute.
    zor_glcommand_exchange exchange;
    auto record = [&] {
        zor_glcommand_list* list = exchange.recording();
        list->append_clear(zor_color4f(0, 0, 0, 1));
        for (sprite& s : sprites)
            list->append_draw_alone_texture(view, s.world, blend, zor_vertices(s.v, 4), indices, texture.get(), plain, 1);
    };
    // One engine frame: record the clear and 2,000 draws, commit them, then execute the committed
    // list on the render thread into the harness's framebuffer.
    auto ours = [&] {
        record();
        exchange.commit_frame();
        gl.on_render([&] {
            exchange.run_frame([&](zor_glcommand_list& l) {
                l.execute(zor_size{960, 640, 0}, gl.framebuffer(), gl.renderbuffer(), 0);
            });
        });
    };

    GLuint peer_program = 0;
    GLint loc_position = -1, loc_texcoord = -1, loc_matrix = -1, loc_texture = -1;
    // The hand loop's program and its locations are made once, inside on_render, so they belong to
    // the render thread's context that the hand loop's draws use.
    gl.on_render([&] {
        peer_program = build_peer_program();
        loc_position = glGetAttribLocation(peer_program, "position");
        loc_texcoord = glGetAttribLocation(peer_program, "texcoord");
        loc_matrix = glGetUniformLocation(peer_program, "comatrix");
        loc_texture = glGetUniformLocation(peer_program, "texture0");
    });
    // The hand loop does its own clear, blend setup and per-sprite matrix product. It points the
    // attributes straight at each sprite's vertex array and makes one glDrawElements per sprite,
    // so kSprites draw calls a frame.
    auto peer = [&] {
        gl.on_render([&] {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glEnable(GL_BLEND);
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            glUseProgram(peer_program);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, texture->get_texture_name(0));
            glUniform1i(loc_texture, 0);
            glEnableVertexAttribArray(static_cast<GLuint>(loc_position));
            glEnableVertexAttribArray(static_cast<GLuint>(loc_texcoord));
            for (const sprite& s : sprites) {
                const zor_matrix4f m(view, s.world);
                glVertexAttribPointer(static_cast<GLuint>(loc_position), 3, GL_FLOAT, GL_FALSE, 36, s.v);
                glVertexAttribPointer(static_cast<GLuint>(loc_texcoord), 2, GL_FLOAT, GL_FALSE, 36,
                                      reinterpret_cast<const char*>(s.v) + 12);
                glUniformMatrix4fv(loc_matrix, 1, GL_FALSE, m.data());
                glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, g_quad);
            }
            // The engine's caches must not trust state changed behind them.
            zor_gl_reset_context_cache();
        });
    };

    for (int i = 0; i < 3; ++i) {  // warm both paths: shaders, the three lists' memory
        ours();
        peer();
    }
    // Best of 15 runs for each path; the printed ratio divides the engine's time by the hand
    // loop's.
    const double t_ours = vbench::best_seconds(ours, 15);
    const double t_peer = vbench::best_seconds(peer, 15);
    vbench::report("frame of 2000 sprites (record+execute)", t_ours, t_peer, "hand GL loop");
    std::printf("%-40s engine / bare loop = %.3f (goal under 1.3)\n", "", t_ours / t_peer);

    // Execution alone: the same recorded list executed again on the render thread.
    record();
    exchange.commit_frame();
    // taken keeps the address of the list run_frame hands out. No record or commit follows, so
    // each timed execute below runs that same list again.
    zor_glcommand_list* taken = nullptr;
    gl.on_render([&] { exchange.run_frame([&](zor_glcommand_list& l) { taken = &l; }); });
    const double t_execute = vbench::best_seconds(
        [&] { gl.on_render([&] { taken->execute(zor_size{960, 640, 0}, gl.framebuffer(), gl.renderbuffer(), 0); }); },
        15);
    vbench::report("frame of 2000 sprites (execute only)", t_execute, t_peer, "hand GL loop");
    // The engine's count comes from the list itself; the hand loop always makes one call per
    // sprite.
    std::printf("%-40s %d GL draw calls per frame (the hand loop: %d)\n", "", taken->get_draw_calls(), kSprites);

    // Recording alone: ns per recorded command (recording plus the clear at commit).
    zor_glcommand_list list;
    const double t_record = vbench::best_seconds(
        [&] {
            for (sprite& s : sprites)
                list.append_draw_alone_texture(view, s.world, blend, zor_vertices(s.v, 4), indices, texture.get(), plain, 1);
            list.clear();
        },
        9);
    std::printf("%-40s %.1f ns per recorded command\n", "recording draw_alone_texture", t_record * 1e9 / kSprites);

    // Leave the render thread's GL objects behind with its context current.
    exchange.stop();
    // The exchange's render-thread cleanup and the program deletion run inside on_render, where
    // the context that made those objects is current.
    gl.on_render([&] {
        zor_glcommand_exchange::finish_render_thread();
        glDeleteProgram(peer_program);
    });
    texture.reset();  // its GL texture goes before the programs
    zor_glprogram_selector::destroy();
    return 0;
}
