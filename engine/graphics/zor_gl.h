// The renderer's one doorway to OpenGL ES 2.0.
//
// Every GL entry point the engine uses is called through the table `zor_gl`,
// which starts out pointing at the real GL functions. A test may copy the
// table, replace a few entries with counting or failing wrappers, and put the
// saved copy back afterwards (only while no other thread is drawing).
//
// The GL state caches (current program, blend factors) are kept per GL
// context. Each GL context of the engine is current on its own thread (the
// main thread's context and the render thread's context), so the caches live
// in thread-local storage; whoever makes a context current on a thread calls
// `zor_gl_reset_context_cache` so the caches start from GL's initial state.
#pragma once

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstddef>
#include <cstdint>

#define ZOR_GL_FUNCTIONS(X)                                                                   \
    X(void, ActiveTexture, (GLenum texture))                                                  \
    X(void, AttachShader, (GLuint program, GLuint shader))                                    \
    X(void, BindBuffer, (GLenum target, GLuint buffer))                                       \
    X(void, BufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage))     \
    X(void, BufferSubData, (GLenum target, GLintptr offset, GLsizeiptr size, const void* data)) \
    X(void, DeleteBuffers, (GLsizei n, const GLuint* buffers))                                \
    X(void, GenBuffers, (GLsizei n, GLuint* buffers))                                         \
    X(void, BindFramebuffer, (GLenum target, GLuint framebuffer))                             \
    X(void, BindRenderbuffer, (GLenum target, GLuint renderbuffer))                           \
    X(void, DeleteRenderbuffers, (GLsizei n, const GLuint* renderbuffers))                    \
    X(void, FramebufferRenderbuffer, (GLenum target, GLenum attachment,                       \
                                      GLenum renderbuffertarget, GLuint renderbuffer))        \
    X(void, GenRenderbuffers, (GLsizei n, GLuint* renderbuffers))                             \
    X(void, RenderbufferStorage, (GLenum target, GLenum internalformat, GLsizei width,        \
                                  GLsizei height))                                            \
    X(void, BindTexture, (GLenum target, GLuint texture))                                     \
    X(void, BlendFuncSeparate, (GLenum srgb, GLenum drgb, GLenum salpha, GLenum dalpha))      \
    X(GLenum, CheckFramebufferStatus, (GLenum target))                                        \
    X(void, Clear, (GLbitfield mask))                                                         \
    X(void, ClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a))                         \
    X(void, ClearDepthf, (GLfloat depth))                                                     \
    X(void, ColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a))                  \
    X(void, CompileShader, (GLuint shader))                                                   \
    X(void, CompressedTexImage2D, (GLenum target, GLint level, GLenum internalformat,         \
                                   GLsizei width, GLsizei height, GLint border,               \
                                   GLsizei imageSize, const void* data))                      \
    X(void, CopyTexSubImage2D, (GLenum target, GLint level, GLint xoffset, GLint yoffset,     \
                                GLint x, GLint y, GLsizei width, GLsizei height))             \
    X(GLuint, CreateProgram, (void))                                                          \
    X(GLuint, CreateShader, (GLenum type))                                                    \
    X(void, DeleteFramebuffers, (GLsizei n, const GLuint* framebuffers))                      \
    X(void, DeleteProgram, (GLuint program))                                                  \
    X(void, DeleteShader, (GLuint shader))                                                    \
    X(void, DeleteTextures, (GLsizei n, const GLuint* textures))                              \
    X(void, DepthFunc, (GLenum func))                                                         \
    X(void, DepthMask, (GLboolean flag))                                                      \
    X(void, DepthRangef, (GLfloat n, GLfloat f))                                              \
    X(void, Disable, (GLenum cap))                                                            \
    X(void, DisableVertexAttribArray, (GLuint index))                                         \
    X(void, DrawElements, (GLenum mode, GLsizei count, GLenum type, const void* indices))      \
    X(void, Enable, (GLenum cap))                                                             \
    X(void, EnableVertexAttribArray, (GLuint index))                                          \
    X(void, Finish, (void))                                                                   \
    X(void, Flush, (void))                                                                    \
    X(void, FramebufferTexture2D, (GLenum target, GLenum attachment, GLenum textarget,        \
                                   GLuint texture, GLint level))                              \
    X(void, GenFramebuffers, (GLsizei n, GLuint* framebuffers))                               \
    X(void, GenTextures, (GLsizei n, GLuint* textures))                                       \
    X(GLint, GetAttribLocation, (GLuint program, const GLchar* name))                         \
    X(GLenum, GetError, (void))                                                               \
    X(void, GetIntegerv, (GLenum pname, GLint* data))                                         \
    X(void, GetProgramInfoLog, (GLuint program, GLsizei bufSize, GLsizei* length,             \
                                GLchar* infoLog))                                             \
    X(void, GetProgramiv, (GLuint program, GLenum pname, GLint* params))                      \
    X(void, GetShaderInfoLog, (GLuint shader, GLsizei bufSize, GLsizei* length,               \
                               GLchar* infoLog))                                              \
    X(void, GetShaderiv, (GLuint shader, GLenum pname, GLint* params))                        \
    X(const GLubyte*, GetString, (GLenum name))                                               \
    X(GLint, GetUniformLocation, (GLuint program, const GLchar* name))                        \
    X(void, LinkProgram, (GLuint program))                                                    \
    X(void, PixelStorei, (GLenum pname, GLint param))                                         \
    X(void, ReadPixels, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,      \
                         GLenum type, void* pixels))                                          \
    X(void, Scissor, (GLint x, GLint y, GLsizei width, GLsizei height))                       \
    X(void, ShaderSource, (GLuint shader, GLsizei count, const GLchar* const* string,         \
                           const GLint* length))                                              \
    X(void, TexImage2D, (GLenum target, GLint level, GLint internalformat, GLsizei width,     \
                         GLsizei height, GLint border, GLenum format, GLenum type,            \
                         const void* pixels))                                                 \
    X(void, TexParameteri, (GLenum target, GLenum pname, GLint param))                        \
    X(void, TexSubImage2D, (GLenum target, GLint level, GLint xoffset, GLint yoffset,         \
                            GLsizei width, GLsizei height, GLenum format, GLenum type,        \
                            const void* pixels))                                              \
    X(void, Uniform1f, (GLint location, GLfloat v0))                                          \
    X(void, Uniform1i, (GLint location, GLint v0))                                            \
    X(void, Uniform4f, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3))      \
    X(void, Uniform4fv, (GLint location, GLsizei count, const GLfloat* value))                \
    X(void, UniformMatrix4fv, (GLint location, GLsizei count, GLboolean transpose,            \
                               const GLfloat* value))                                         \
    X(void, UseProgram, (GLuint program))                                                     \
    X(void, VertexAttribPointer, (GLuint index, GLint size, GLenum type,                      \
                                  GLboolean normalized, GLsizei stride, const void* pointer)) \
    X(void, Viewport, (GLint x, GLint y, GLsizei width, GLsizei height))

struct zor_gl_api {
#define ZOR_GL_DECLARE_ENTRY(ret, name, params) ret(GL_APIENTRY* name) params;
    ZOR_GL_FUNCTIONS(ZOR_GL_DECLARE_ENTRY)
#undef ZOR_GL_DECLARE_ENTRY
};

// The table every engine GL call goes through.
extern zor_gl_api zor_gl;

// The table of the real GL functions (for restoring `zor_gl`): each entry
// that may change a GL object counts its calls (zor_gl_object_writes)
// before it calls GL.
const zor_gl_api& zor_gl_real_api();

// Calls that may have changed a GL object (a texture's texels or sampling,
// a buffer, a framebuffer or what is drawn into it, an object made or
// deleted) made so far through the table by any thread but those marked as
// frame threads: the uploads, text and filter passes of the main thread.
// Every call but the queries, reads and flushes counts, so a frame that
// reads GL objects can tell that none changed since it last looked when
// this number did not move. Frame threads' own calls do not count: what a
// frame draws follows from its list alone.
uint64_t zor_gl_object_writes();
// Marks this thread as one that draws the frames (or not).
void zor_gl_set_frame_thread(bool on);

// Per-context GL state that the engine caches to skip redundant calls.
struct zor_gl_context_cache {
    static constexpr int cached_units = 8;
    int program;                       // name last made current, -1 = unknown
    unsigned blend[4];                 // factors last sent to GL; (ONE, ZERO, ONE, ZERO) = blending off
    int active_unit;                   // texture unit last made active, -1 = unknown
    int textures[cached_units];        // name bound to GL_TEXTURE_2D per unit, -1 = unknown
    unsigned attribs_enabled;          // vertex attribute arrays known to be enabled
    int array_buffer;                  // name bound to GL_ARRAY_BUFFER, -1 = unknown
    int element_buffer;                // name bound to GL_ELEMENT_ARRAY_BUFFER, -1 = unknown
};

// The cache of the context current on this thread.
zor_gl_context_cache& zor_gl_current_cache();

// Forget what the cache of this thread's context knows: call after making a
// context current on a thread, or after GL state was changed behind the
// engine's back.
void zor_gl_reset_context_cache();

// Forget the object bindings (current program, bound textures) and the
// enabled vertex arrays of this
// thread's context, keeping the rest. Objects are shared with the other
// context, which may delete them and reuse their names, so a list execution
// starts from here.
void zor_gl_forget_bindings();

// The vertex stride shared by every program: 9 floats.
constexpr int ZOR_GL_VERTEX_STRIDE = 36;

// Thin wrappers shared by the programs.
void zor_gl_use_program(unsigned name);
void zor_gl_vertex_attrib(int location, int components, const void* pointer);
// The same with another stride than the shared one (the batch programs).
// Both read client memory: they unbind a vertex buffer left bound. With
// `bytes` the components are unsigned bytes read as 0 to 1 (colours).
void zor_gl_vertex_attrib_stride(int location, int components, const void* pointer, int stride, bool bytes = false);
// Binds the buffers that zor_gl_vertex_attrib_buffer and
// zor_gl_draw_buffer_elements read (0: none), skipping what is bound already.
void zor_gl_bind_buffers(unsigned array_buffer, unsigned element_buffer);
// An attribute read from the bound array buffer at byte `offset`.
void zor_gl_vertex_attrib_buffer(int location, int components, size_t offset, int stride, bool bytes = false);
// glDrawElements calls made so far on this thread (every engine draw goes
// through zor_gl_draw_elements): frames count their draw calls with it.
unsigned long zor_gl_draw_call_count();
int zor_gl_bind_texture_unit(int location, unsigned unit, unsigned texture_name);
// The same without setting the sampler uniform (the programs set theirs once
// when they are linked): skips calls whose state this context already has.
int zor_gl_bind_texture(unsigned unit, unsigned texture_name);
// glBindTexture on the active unit for texture creation and uploads, keeping
// this context's cache truthful.
void zor_gl_bind_texture2d(unsigned texture_name);
// A new 2D texture, bound as zor_gl_bind_texture2d binds, sampled linearly
// (minified from its nearest mipmap with `mipmaps`) and clamped at its
// edges; 0 when GL made none.
unsigned zor_gl_new_texture2d(bool mipmaps = false);
// Sets a sampler uniform of a freshly linked program (makes it current).
void zor_gl_set_sampler(unsigned program, int location, int unit);
void zor_gl_uniform_matrix(int location, const float* matrix16);
void zor_gl_uniform_color4(int location, float r, float g, float b, float a);
int zor_gl_uniform4(int location, float x, float y, float z, float w);
int zor_gl_uniform_float(int location, float value);
// A vec4 array uniform from `count` vec4s (4 count floats).
void zor_gl_uniform4v(int location, int count, const float* values);
// Indices from client memory (an element buffer left bound is unbound).
void zor_gl_draw_elements(unsigned mode, int count, unsigned type, const void* indices);
// Indices from the bound element buffer, from byte `offset`.
void zor_gl_draw_buffer_elements(unsigned mode, int count, unsigned type, size_t offset);
// The head of every fragment shader's source: 32-bit floats and texel reads
// wherever the GL has them in fragment shaders (GLSL ES leaves that optional).
// Mesa's software rasteriser computes lowp and mediump in 16-bit floats, with
// conversions at each texture read, varying and output: more work per pixel
// than its native 32 bits, and further from the exact blend of 8-bit values.
#define ZOR_GL_FRAGMENT_HEAD                                                                  \
    "#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp float;\nprecision highp sampler2D;\n" \
    "#else\nprecision lowp float;\n#endif\n"
// Compiles a shader of `type` (GL_VERTEX_SHADER or GL_FRAGMENT_SHADER): its
// name, or 0 when GL gave no name or the source does not compile. A failure
// is reported on the standard error with GL's log, naming the program `what`.
unsigned zor_gl_compile_shader(unsigned type, const char* source, const char* what);
// Shaders handed to GL's compiler by zor_gl_compile_shader in this process,
// on any thread (the programs' cost at start and on first use).
uint64_t zor_gl_compiled_shader_count();
// Attaches both shaders and links: 0 when linked, else -1, reported on the
// standard error with GL's log, naming the program `what`.
int zor_gl_link_program(unsigned program, unsigned vertex_shader, unsigned fragment_shader, const char* what);
int zor_gl_check_framebuffer();
unsigned zor_gl_read_error();
void zor_gl_delete_textures(int count, const unsigned* names);
void zor_gl_delete_texture(unsigned name);
// Hands the commands made so far to GL, so that a context sharing this
// one's objects sees what they made.
void zor_gl_flush();
// Draws into the bound target's width x height from its corner, cleared to
// transparent black (colour and depth).
void zor_gl_clear_viewport(int width, int height);
