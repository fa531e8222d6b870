// Value types that the scene hands to the renderer and the frame commands
// copy: vertex and index arrays, colours.
#pragma once

#include <cstdint>

struct zor_rect;

// One vertex: position, texture coordinates, colour (9 floats, 36 bytes).
struct zor_vertex {
    float x, y, z;
    float u, v;
    float r, g, b, a;
};
static_assert(sizeof(zor_vertex) == 36, "the programs read vertices with a stride of 36 bytes");

// A vertex array: pointer, count and whether this object owns the storage.
struct zor_vertices {
    zor_vertex* pvertices = nullptr;
    int32_t count = 0;
    uint8_t owned = 0;

    zor_vertices() {}
    // Borrows the caller's storage (not owned).
    zor_vertices(zor_vertex* data, int32_t n) : pvertices(data), count(n), owned(0) {}
    // Copies the vertices into owned storage; an empty source gives an empty array.
    zor_vertices(const zor_vertices& o);
    zor_vertices& operator=(const zor_vertices& o);
    ~zor_vertices();

    // The four corners of a rect: (x, y), (x + w, y), (x + w, y + h), (x, y + h),
    // z 0, every other field 0.
    static zor_vertices make_rect(const zor_rect& rect);

    bool empty() const { return count <= 0 || !pvertices; }
    void reset();
};

// A 16-bit index array, drawn as GL_UNSIGNED_SHORT.
struct zor_vindices {
    uint16_t* pindices = nullptr;
    int32_t count = 0;
    uint8_t owned = 0;

    zor_vindices() {}
    zor_vindices(uint16_t* data, int32_t n) : pindices(data), count(n), owned(0) {}
    zor_vindices(const zor_vindices& o);
    zor_vindices& operator=(const zor_vindices& o);
    ~zor_vindices();

    bool empty() const { return count <= 0 || !pindices; }
    void reset();
    // Replaces the list by n owned zeroed indices and answers 0; -1 with the
    // list unchanged when n <= 0 or the memory cannot be had.
    int reset(int n);
};

// A colour of four floats 0..1.
struct zor_color4f {
    float r = 0, g = 0, b = 0, a = 0;
    zor_color4f() {}
    zor_color4f(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}
    // The colour of a packed 0xAARRGGBB value (how scripts and styles give colours).
    static zor_color4f from_argb(uint32_t argb) {
        return zor_color4f(float((argb >> 16) & 0xFFu) / 255.0f, float((argb >> 8) & 0xFFu) / 255.0f,
                           float(argb & 0xFFu) / 255.0f, float(argb >> 24) / 255.0f);
    }
};

// The mix colour of textured drawing: r, g, b are the mix colour already
// weighted by its strength, a is the weight left to the texture's own colour.
struct zor_premultiply_color4f {
    float r = 0, g = 0, b = 0, a = 1;
    zor_premultiply_color4f() {}
    zor_premultiply_color4f(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}
};

// Float to unsigned 32-bit with saturation: NaN and values below 0 give 0,
// values beyond the range give the largest value; others truncate.
uint32_t zor_float_to_uint(float v);
