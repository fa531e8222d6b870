/*
 * Counts selected GL calls by swapping counting wrappers into the engine's zor_gl table. Each
 * wrapper bumps one field of a single file-wide gl_counts, some only for particular arguments,
 * then forwards to zor_gl_real_api(). The constructor zeroes the counts and clears the shader
 * failure flag before installing the wrappers, and the destructor copies the whole real table
 * back. Every gl_counter shares the same counts and flag.
 */
#include "gl_counter.h"

#include <initializer_list>

#include "engine/graphics/zor_gl.h"

namespace vtest {

namespace {

// One set of counts for the process, so a second gl_counter resets and reads the same fields.
gl_counts g_counts;
std::atomic<bool> g_fail_create_shader{false};

void GL_APIENTRY count_use_program(GLuint p) {
    ++g_counts.use_program;
    zor_gl_real_api().UseProgram(p);
}
void GL_APIENTRY count_enable(GLenum cap) {
    if (cap == GL_BLEND) ++g_counts.enable_blend;
    zor_gl_real_api().Enable(cap);
}
void GL_APIENTRY count_disable(GLenum cap) {
    if (cap == GL_BLEND) ++g_counts.disable_blend;
    zor_gl_real_api().Disable(cap);
}
void GL_APIENTRY count_blend_func(GLenum a, GLenum b, GLenum c, GLenum d) {
    ++g_counts.blend_func;
    zor_gl_real_api().BlendFuncSeparate(a, b, c, d);
}
GLuint GL_APIENTRY count_create_program() {
    ++g_counts.create_program;
    return zor_gl_real_api().CreateProgram();
}
GLuint GL_APIENTRY count_create_shader(GLenum type) {
    ++g_counts.create_shader;
    // The attempt is counted even when the failure flag makes it answer 0 without calling GL.
    if (g_fail_create_shader) return 0;
    return zor_gl_real_api().CreateShader(type);
}
void GL_APIENTRY count_draw_elements(GLenum mode, GLsizei n, GLenum type, const void* idx) {
    ++g_counts.draw_elements;
    GLint bound = 0;
    // A binding of 0 means idx is a client pointer rather than an offset into an element buffer.
    zor_gl_real_api().GetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
    if (bound == 0) ++g_counts.draw_client_indices;
    zor_gl_real_api().DrawElements(mode, n, type, idx);
}
void GL_APIENTRY count_delete_textures(GLsizei n, const GLuint* names) {
    // Adds the number of names, so deleting three textures in one call counts 3.
    g_counts.delete_textures += n;
    zor_gl_real_api().DeleteTextures(n, names);
}
void GL_APIENTRY count_pixel_store(GLenum pname, GLint v) {
    if (pname == GL_UNPACK_ALIGNMENT && v == 1) ++g_counts.pixel_store_unpack1;
    zor_gl_real_api().PixelStorei(pname, v);
}
void GL_APIENTRY count_bind_texture(GLenum target, GLuint name) {
    ++g_counts.bind_texture;
    zor_gl_real_api().BindTexture(target, name);
}
void GL_APIENTRY count_clear(GLbitfield mask) {
    ++g_counts.clear;
    zor_gl_real_api().Clear(mask);
}
void GL_APIENTRY count_buffer_data(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
    // Uploads to other targets, such as element buffers, are forwarded but not counted.
    if (target == GL_ARRAY_BUFFER) ++g_counts.buffer_data;
    zor_gl_real_api().BufferData(target, size, data, usage);
}
void GL_APIENTRY count_buffer_sub_data(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
    if (target == GL_ARRAY_BUFFER) ++g_counts.buffer_sub_data;
    zor_gl_real_api().BufferSubData(target, offset, size, data);
}
void GL_APIENTRY count_flush() {
    ++g_counts.flush;
    zor_gl_real_api().Flush();
}

}  // namespace

void gl_counts::reset() {
    // Keep this list in step with the fields of gl_counts; a field left out keeps its old value
    // across counters.
    for (auto* c : {&use_program, &enable_blend, &disable_blend, &blend_func, &create_program, &create_shader,
                    &draw_elements, &delete_textures, &pixel_store_unpack1, &flush, &bind_texture, &clear, &buffer_data,
                    &buffer_sub_data, &draw_client_indices})
        c->store(0);
}

gl_counter::gl_counter() {
    g_counts.reset();
    g_fail_create_shader = false;
    zor_gl.UseProgram = count_use_program;
    zor_gl.Enable = count_enable;
    zor_gl.Disable = count_disable;
    zor_gl.BlendFuncSeparate = count_blend_func;
    zor_gl.CreateProgram = count_create_program;
    zor_gl.CreateShader = count_create_shader;
    zor_gl.DrawElements = count_draw_elements;
    zor_gl.DeleteTextures = count_delete_textures;
    zor_gl.PixelStorei = count_pixel_store;
    zor_gl.Flush = count_flush;
    zor_gl.Clear = count_clear;
    zor_gl.BindTexture = count_bind_texture;
    zor_gl.BufferData = count_buffer_data;
    zor_gl.BufferSubData = count_buffer_sub_data;
}

gl_counter::~gl_counter() {
    g_fail_create_shader = false;
    // Replaces every entry, including ones the constructor did not wrap.
    zor_gl = zor_gl_real_api();
}

gl_counts& gl_counter::counts() { return g_counts; }

void gl_counter::fail_create_shader(bool on) { g_fail_create_shader = on; }

}  // namespace vtest
