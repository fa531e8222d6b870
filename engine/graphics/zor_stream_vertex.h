// The vertices of the frame's vertex stream and the two steps every writer of
// the stream shares: a corner through the draw's matrix, and the store that
// puts a vertex into the stream. Whatever writes quads into the stream (the
// command list for the draws it records, a particle emitter for its own
// quads) goes through these, so the same corner under the same matrix is
// the same stream vertex whoever wrote it.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The frame's vertex stream holds quads written while the frame is recorded,
// four vertices each, already through view x world (w is 1, which GL gives a
// position attribute of three components). Fills carry their colour, in the
// bytes the framebuffer stores (zor_stream_colour_byte): 16 bytes a vertex
// instead of 28, which a screen of 100,000 rectangles feels in every list
// that holds a frame; textured quads their texture coordinates, mix colour
// and alpha.
struct zor_stream_fill_vertex {
    float x, y, z;
    uint8_t r, g, b, a;
};
struct zor_stream_texture_vertex {
    float x, y, z;
    float u, v;
    float r, g, b, a;
    float alpha;
};

// w of the corner (x, y, z) under the column-major matrix a (view x world,
// the product the single draws give their shader, summed in the shader's order).
inline float zor_stream_w(const float* a, float x, float y, float z) {
    return a[3] * x + a[7] * y + a[11] * z + a[15];
}

// The corner through a, divided by its w (not 0): GL interpolates colours
// and texture coordinates of a w = 1 primitive without the perspective
// division's rounding. A division by exactly 1 gives its dividend, so the
// usual w of 1 (no perspective) is not divided by.
inline void zor_stream_position(const float* a, float x, float y, float z, float w, float& ox, float& oy,
                                float& oz) {
    ox = a[0] * x + a[4] * y + a[8] * z + a[12];
    oy = a[1] * x + a[5] * y + a[9] * z + a[13];
    oz = a[2] * x + a[6] * y + a[10] * z + a[14];
    if (w != 1.0f) ox /= w, oy /= w, oz /= w;
}

// A fill's colour component (0 to 1) as the byte an 8-bit framebuffer
// stores for it: clamped, times 255, to the nearest (ties to even, as the
// rasteriser converts its output), so a fill drawn from these bytes leaves
// the pixels a fill of float colours leaves.
inline uint8_t zor_stream_colour_byte(float c) {
    if (!(c > 0.0f)) return 0;
    if (c >= 1.0f) return 255;
    return static_cast<uint8_t>(std::lrint(c * 255.0f));
}

// Writes a vertex of the stream past the caches (on x86): the render thread
// reads the stream next, and it reads it faster from memory than from lines
// this core's cache still holds modified. commit_frame fences these stores
// before the frame is handed over.
template <typename Vertex>
inline void zor_stream_store(Vertex* to, const Vertex& v) {
#if defined(__SSE2__)
    int from[sizeof(Vertex) / 4];
    std::memcpy(from, &v, sizeof(Vertex));
    int* p = reinterpret_cast<int*>(to);
    for (size_t k = 0; k < sizeof(Vertex) / 4; ++k) _mm_stream_si32(p + k, from[k]);
#else
    *to = v;
#endif
}
