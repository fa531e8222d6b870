/*
 * Wraps every OpenGL ES call the engine makes in a swappable function table, plus thin helpers
 * that keep a per-thread cache of GL binding state so redundant binds are skipped. The table
 * starts with each object-changing entry routed through a counting wrapper, so non-frame threads
 * bump a global write counter before reaching GL; queries, reads and flushes go straight to GL.
 * The helpers read and update the thread-local cache before calling through `zor_gl`. That cache
 * is only correct if `zor_gl_reset_context_cache` runs after a context is made current, and
 * `zor_gl_forget_bindings` runs whenever another context may have deleted or reused object names.
 */
#include "engine/graphics/zor_gl.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Counts calls from every thread; relaxed ordering is enough because readers only compare
// successive values.
std::atomic<uint64_t> g_object_writes{0};
std::atomic<uint64_t> g_compiled_shaders{0};
// False by default, so a thread counts its calls as object writes until it marks itself with
// zor_gl_set_frame_thread(true).
thread_local bool t_frame_thread = false;

// An entry that counts its call as a possible write (zor_gl_object_writes)
// when it does not come from a frame thread, then calls GL.
template <typename F, F real>
struct counted_entry;
// The real GL function is a template argument, so each entry gets its own static `call` with the
// same signature as GL, fit to store in the table.
template <typename R, typename... A, R(GL_APIENTRY* real)(A...)>
struct counted_entry<R(GL_APIENTRY*)(A...), real> {
    static R GL_APIENTRY call(A... a) {
        if (!t_frame_thread) g_object_writes.fetch_add(1, std::memory_order_relaxed);
        return real(a...);
    }
};

zor_gl_api make_real_api() {
    zor_gl_api api{};
// Fills every table entry, queries included, with its counting wrapper; the assignments below then
// replace the queries, so they must stay after this expansion.
#define ZOR_GL_REAL_ENTRY(ret, name, params) api.name = &counted_entry<decltype(&gl##name), &gl##name>::call;
    ZOR_GL_FUNCTIONS(ZOR_GL_REAL_ENTRY)
#undef ZOR_GL_REAL_ENTRY
    // What changes no object: queries, reads back and flushes (the main
    // thread flushes every frame it hands over).
    api.CheckFramebufferStatus = &glCheckFramebufferStatus;
    api.Finish = &glFinish;
    api.Flush = &glFlush;
    api.GetAttribLocation = &glGetAttribLocation;
    api.GetError = &glGetError;
    api.GetIntegerv = &glGetIntegerv;
    api.GetProgramInfoLog = &glGetProgramInfoLog;
    api.GetProgramiv = &glGetProgramiv;
    api.GetShaderInfoLog = &glGetShaderInfoLog;
    api.GetShaderiv = &glGetShaderiv;
    api.GetString = &glGetString;
    api.GetUniformLocation = &glGetUniformLocation;
    api.ReadPixels = &glReadPixels;
    return api;
}

// Kept apart from `zor_gl` so a test that swaps entries in `zor_gl` can copy these back.
const zor_gl_api g_real_api = make_real_api();

zor_gl_context_cache initial_cache() {
    zor_gl_context_cache c;
    c.program = -1;
    // GL's initial blend factors, which is what the cache must claim after a context is made
    // current.
    c.blend[0] = GL_ONE, c.blend[1] = GL_ZERO, c.blend[2] = GL_ONE, c.blend[3] = GL_ZERO;
    c.active_unit = -1;
    for (int& t : c.textures) t = -1;
    c.attribs_enabled = 0;
    c.array_buffer = c.element_buffer = -1;
    return c;
}


// Each thread holds the cache of the context current on it, so two contexts on two threads never
// see each other's entries.
thread_local zor_gl_context_cache t_cache = initial_cache();

// GL's log of a shader (or program) that failed, as it wrote it, without the
// trailing line break; "(no log)" when it wrote none.
template <typename Length, typename Read>
std::string info_log(unsigned name, Length length, Read read) {
    GLint size = 0;
    length(name, GL_INFO_LOG_LENGTH, &size);
    std::string log;
    // A size of 0 or 1 means GL wrote nothing or only the terminator. When `written` is outside 1
    // to size-1 the text is dropped rather than read past the buffer; e.g. size 7 with written 6
    // for "error\n" keeps six characters, and the trim below leaves "error".
    if (size > 1) {
        std::vector<char> text(static_cast<size_t>(size));
        GLsizei written = 0;
        read(name, size, &written, text.data());
        log.assign(text.data(), static_cast<size_t>(written > 0 && written < size ? written : 0));
    }
    while (!log.empty() && (log.back() == '\n' || log.back() == ' ')) log.pop_back();
    return log.empty() ? "(no log)" : log;
}

// Keeps the messages readable when `what` is null or empty.
const char* named(const char* what) { return what && *what ? what : "unnamed"; }

// Used before a texture is deleted: GL may hand the same name to a new texture, and a stale entry
// would make zor_gl_bind_texture skip a bind it needs.
void forget_texture(unsigned name) {
    for (int& t : t_cache.textures)
        if (t == static_cast<int>(name)) t = -1;
}

}  // namespace

zor_gl_api zor_gl = make_real_api();

const zor_gl_api& zor_gl_real_api() { return g_real_api; }

uint64_t zor_gl_object_writes() { return g_object_writes.load(std::memory_order_relaxed); }

void zor_gl_set_frame_thread(bool on) { t_frame_thread = on; }

zor_gl_context_cache& zor_gl_current_cache() { return t_cache; }

void zor_gl_reset_context_cache() { t_cache = initial_cache(); }

// Blend factors are kept because they belong to the context, not to shared objects.
void zor_gl_forget_bindings() {
    t_cache.attribs_enabled = 0;
    t_cache.array_buffer = t_cache.element_buffer = -1;
    t_cache.program = -1;
    t_cache.active_unit = -1;
    for (int& t : t_cache.textures) t = -1;
}

void zor_gl_use_program(unsigned name) {
    // Compared as int, so the unknown value -1 never matches a real name and the first call always
    // reaches GL.
    if (t_cache.program == static_cast<int>(name)) return;
    t_cache.program = static_cast<int>(name);
    zor_gl.UseProgram(name);
}

void zor_gl_vertex_attrib(int location, int components, const void* pointer) {
    zor_gl_vertex_attrib_stride(location, components, pointer, ZOR_GL_VERTEX_STRIDE);
}

namespace {

void attrib_pointer(int location, int components, const void* pointer, int stride, bool bytes) {
    // Locations 0 to 31 each have one bit (location 2 is bit 4); any higher location gets no bit
    // and is enabled on every call.
    const unsigned bit = location < 32 ? 1u << location : 0u;
    if (!bit || !(t_cache.attribs_enabled & bit)) {
        zor_gl.EnableVertexAttribArray(static_cast<GLuint>(location));
        t_cache.attribs_enabled |= bit;
    }
    zor_gl.VertexAttribPointer(static_cast<GLuint>(location), components, bytes ? GL_UNSIGNED_BYTE : GL_FLOAT,
                               bytes ? GL_TRUE : GL_FALSE, stride, pointer);
}

void bind_array_buffer(unsigned name) {
    if (t_cache.array_buffer == static_cast<int>(name)) return;
    t_cache.array_buffer = static_cast<int>(name);
    zor_gl.BindBuffer(GL_ARRAY_BUFFER, name);
}

void bind_element_buffer(unsigned name) {
    if (t_cache.element_buffer == static_cast<int>(name)) return;
    t_cache.element_buffer = static_cast<int>(name);
    zor_gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
}

}  // namespace

void zor_gl_vertex_attrib_stride(int location, int components, const void* pointer, int stride, bool bytes) {
    if (location < 0) return;  // the attribute was optimised out or the program failed
    // With no array buffer bound, GL reads `pointer` as a client-memory address instead of a
    // buffer offset.
    bind_array_buffer(0);
    attrib_pointer(location, components, pointer, stride, bytes);
}

void zor_gl_bind_buffers(unsigned array_buffer, unsigned element_buffer) {
    bind_array_buffer(array_buffer);
    bind_element_buffer(element_buffer);
}

void zor_gl_vertex_attrib_buffer(int location, int components, size_t offset, int stride, bool bytes) {
    if (location < 0) return;
    // Does not bind a buffer: the offset is read from whatever array buffer zor_gl_bind_buffers
    // last bound.
    attrib_pointer(location, components, reinterpret_cast<const void*>(offset), stride, bytes);
}

int zor_gl_bind_texture_unit(int location, unsigned unit, unsigned texture_name) {
    // Units above 20 are refused with -1 and nothing is sent to GL.
    if (unit > 20) return -1;
    // Always calls GL, unlike zor_gl_bind_texture, but still records the unit and the texture so
    // later cached binds stay correct. Units from cached_units to 20 are bound without being
    // recorded.
    zor_gl.ActiveTexture(GL_TEXTURE0 + unit);
    zor_gl.BindTexture(GL_TEXTURE_2D, texture_name);
    zor_gl.Uniform1i(location, static_cast<GLint>(unit));
    t_cache.active_unit = static_cast<int>(unit);
    if (unit < static_cast<unsigned>(zor_gl_context_cache::cached_units))
        t_cache.textures[unit] = static_cast<int>(texture_name);
    return 0;
}

int zor_gl_bind_texture(unsigned unit, unsigned texture_name) {
    if (unit > 20) return -1;
    if (t_cache.active_unit != static_cast<int>(unit)) {
        zor_gl.ActiveTexture(GL_TEXTURE0 + unit);
        t_cache.active_unit = static_cast<int>(unit);
    }
    if (unit < static_cast<unsigned>(zor_gl_context_cache::cached_units)) {
        // Units at or past cached_units are not tracked, so they are rebound on every call.
        if (t_cache.textures[unit] == static_cast<int>(texture_name)) return 0;
        t_cache.textures[unit] = static_cast<int>(texture_name);
    }
    zor_gl.BindTexture(GL_TEXTURE_2D, texture_name);
    return 0;
}

void zor_gl_bind_texture2d(unsigned texture_name) {
    zor_gl.BindTexture(GL_TEXTURE_2D, texture_name);
    const int unit = t_cache.active_unit;
    if (unit >= 0 && unit < zor_gl_context_cache::cached_units) {
        t_cache.textures[unit] = static_cast<int>(texture_name);
    } else {
        // With no known active unit, the bind may have landed on any unit, so every cached entry
        // becomes unknown.
        for (int& t : t_cache.textures) t = -1;
    }
}

unsigned zor_gl_new_texture2d(bool mipmaps) {
    unsigned name = 0;
    zor_gl.GenTextures(1, &name);
    // GenTextures leaves the name 0 when it made none, and no parameters are set then.
    if (!name) return 0;
    zor_gl_bind_texture2d(name);
    zor_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    zor_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    zor_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    zor_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return name;
}

void zor_gl_set_sampler(unsigned program, int location, int unit) {
    // A program name of 0 or a missing uniform (-1) is skipped without making anything current.
    if (!program || location < 0) return;
    zor_gl_use_program(program);
    zor_gl.Uniform1i(location, unit);
}

void zor_gl_uniform_matrix(int location, const float* matrix16) {
    zor_gl.UniformMatrix4fv(location, 1, GL_FALSE, matrix16);
}

void zor_gl_uniform_color4(int location, float r, float g, float b, float a) {
    zor_gl.Uniform4f(location, r, g, b, a);
}

int zor_gl_uniform4(int location, float x, float y, float z, float w) {
    zor_gl.Uniform4f(location, x, y, z, w);
    return 0;
}

void zor_gl_uniform4v(int location, int count, const float* values) {
    // A count of 0 or less sends nothing to GL.
    if (count > 0) zor_gl.Uniform4fv(location, count, values);
}

int zor_gl_uniform_float(int location, float value) {
    zor_gl.Uniform1f(location, value);
    return 0;
}

namespace {
// Per thread, so each frame thread counts only its own draws.
thread_local unsigned long t_draw_calls = 0;
}

void zor_gl_draw_elements(unsigned mode, int count, unsigned type, const void* indices) {
    ++t_draw_calls;
    // Indices then come from client memory at `indices`, not from a buffer offset.
    bind_element_buffer(0);
    zor_gl.DrawElements(mode, count, type, indices);
}

void zor_gl_draw_buffer_elements(unsigned mode, int count, unsigned type, size_t offset) {
    ++t_draw_calls;
    // Relies on the element buffer bound by zor_gl_bind_buffers; the offset is passed where GL
    // expects a pointer.
    zor_gl.DrawElements(mode, count, type, reinterpret_cast<const void*>(offset));
}

unsigned long zor_gl_draw_call_count() { return t_draw_calls; }

uint64_t zor_gl_compiled_shader_count() { return g_compiled_shaders.load(std::memory_order_relaxed); }

unsigned zor_gl_compile_shader(unsigned type, const char* source, const char* what) {
    const char* kind = type == GL_FRAGMENT_SHADER ? "fragment" : "vertex";
    const unsigned name = zor_gl.CreateShader(type);
    if (name == 0) {
        std::fprintf(stderr, "vantrel: GL made no %s shader for the %s program\n", kind, named(what));
        return 0;
    }
    zor_gl.ShaderSource(name, 1, &source, nullptr);
    // Counted once the source is handed over, whether or not it then compiles.
    g_compiled_shaders.fetch_add(1, std::memory_order_relaxed);
    zor_gl.CompileShader(name);
    GLint compiled = GL_FALSE;
    zor_gl.GetShaderiv(name, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE) return name;
    const std::string log = info_log(name, zor_gl.GetShaderiv, zor_gl.GetShaderInfoLog);
    std::fprintf(stderr, "vantrel: the %s program's %s shader does not compile: %s\n", named(what), kind,
                 log.c_str());
    // A shader that fails to compile is deleted here, so 0 is the only thing the caller has to
    // handle.
    zor_gl.DeleteShader(name);
    return 0;
}

int zor_gl_link_program(unsigned program, unsigned vertex_shader, unsigned fragment_shader, const char* what) {
    zor_gl.AttachShader(program, vertex_shader);
    zor_gl.AttachShader(program, fragment_shader);
    zor_gl.LinkProgram(program);
    GLint linked = GL_FALSE;
    zor_gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
    // On failure the program and both shaders stay alive; deleting them is left to the caller.
    if (linked == GL_TRUE) return 0;
    const std::string log = info_log(program, zor_gl.GetProgramiv, zor_gl.GetProgramInfoLog);
    std::fprintf(stderr, "vantrel: the %s program does not link: %s\n", named(what), log.c_str());
    return -1;
}

int zor_gl_check_framebuffer() {
    GLenum status = zor_gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
    // Returns 0 when complete, otherwise GL's status enum as an int, so callers can log the exact
    // reason.
    return status == GL_FRAMEBUFFER_COMPLETE ? 0 : static_cast<int>(status);
}

unsigned zor_gl_read_error() { return zor_gl.GetError(); }

void zor_gl_delete_textures(int count, const unsigned* names) {
    if (count <= 0 || !names) return;
    // The cache entries are cleared before the names are freed, so no entry can point at a name GL
    // may reuse.
    for (int i = 0; i < count; ++i) forget_texture(names[i]);
    zor_gl.DeleteTextures(count, names);
}

void zor_gl_delete_texture(unsigned name) {
    // Name 0 is ignored; deleting it would have no effect in GL anyway.
    if (name == 0) return;
    forget_texture(name);
    zor_gl.DeleteTextures(1, &name);
}

void zor_gl_flush() { zor_gl.Flush(); }

void zor_gl_clear_viewport(int width, int height) {
    zor_gl.Viewport(0, 0, width, height);
    zor_gl.ClearColor(0, 0, 0, 0);
    zor_gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}
