// The commands of a recorded frame: what each draw and clip carries from the
// main thread, and what it does on the render stack (zor_glrender_stack.h)
// when the render thread executes the list (zor_glcommand_list.h).
#pragma once

#include <cstdint>

#include "engine/core/zor_math.h"
#include "engine/core/zor_ref.h"
#include "engine/graphics/zor_blend.h"
#include "engine/graphics/zor_render_types.h"
#include "engine/graphics/zor_texture2d.h"

class zor_glrender_stack;

class zor_glcommand {
public:
    zor_glcommand() : next(nullptr) {}
    virtual ~zor_glcommand() {}
    virtual void execute(zor_glrender_stack& stack) = 0;
    // Adds this command to the stack's batch instead of drawing it; false
    // when it is to be executed on its own.
    virtual bool batch(zor_glrender_stack& stack) {
        (void)stack;
        return false;
    }
    // Short name of the command kind (for diagnostics and tests).
    virtual const char* name() const = 0;
    // What the depth-order pass tells apart: draws with vertices of their
    // own, the clips' pushes and pops, draws of the frame's vertex stream
    // (fills, textured quads), and draws of quads a drawer kept.
    enum class role { draw, push_clip, pop_clip, stream_fill, stream_texture, kept_texture, clear };
    virtual role kind() const { return role::draw; }
    // Whether its vertices are the frame's vertex stream's.
    bool streamed() const { return kind() == role::stream_fill || kind() == role::stream_texture; }

    zor_glcommand* next;
    // Set by the commands whose destructor gives something back (a retained
    // texture); the list skips the destructor of every other command.
    bool holds_references = false;
    // In a frame drawn in depth order, the depth its draws are drawn at
    // (0 near, 1 far; set on the render thread).
    float depth = 1.0f;
};

class zor_glcommand_pop_clip : public zor_glcommand {
public:
    void execute(zor_glrender_stack& stack) override;
    const char* name() const override { return "pop_clip"; }
    role kind() const override { return role::pop_clip; }
};

class zor_glcommand_push_global_clip : public zor_glcommand {
public:
    explicit zor_glcommand_push_global_clip(const zor_size& s) : size(s) {}
    void execute(zor_glrender_stack& stack) override;
    const char* name() const override { return "push_global_clip"; }
    role kind() const override { return role::push_clip; }
    zor_size size;
};

class zor_glcommand_push_shader_clip : public zor_glcommand {
public:
    zor_glcommand_push_shader_clip(const zor_matrix4f& m, const zor_rect& r) : clip_matrix(m), clip_rect(r) {}
    void execute(zor_glrender_stack& stack) override;
    const char* name() const override { return "push_shader_clip"; }
    role kind() const override { return role::push_clip; }
    zor_matrix4f clip_matrix;
    zor_rect clip_rect;
};

class zor_glcommand_clear : public zor_glcommand {
public:
    explicit zor_glcommand_clear(const zor_color4f& c) : color(c) {}
    void execute(zor_glrender_stack& stack) override;
    const char* name() const override { return "clear"; }
    role kind() const override { return role::clear; }
    zor_color4f color;
};

class zor_glcommand_logica_resize : public zor_glcommand {
public:
    explicit zor_glcommand_logica_resize(const zor_size& s) : size(s) {}
    void execute(zor_glrender_stack& stack) override;
    const char* name() const override { return "logica_resize"; }
    zor_size size;
};

// Base of the commands that carry a view and a world matrix and a blend.
class zor_glcommand_draw : public zor_glcommand {
public:
    zor_glcommand_draw(const zor_matrix4f& v, const zor_matrix4f& w, const zor_blend_func& b)
        : view(v), world(w), blend(b) {}
    zor_matrix4f view;
    zor_matrix4f world;
    zor_blend_func blend;
};

class zor_glcommand_drawrect2 : public zor_glcommand_draw {
public:
    zor_glcommand_drawrect2(const zor_matrix4f& v, const zor_matrix4f& w, const zor_blend_func& b,
                            const zor_rect& r, const zor_color4f& c)
        : zor_glcommand_draw(v, w, b), rect(r), color(c) {}
    void execute(zor_glrender_stack& stack) override;
    const char* name() const override { return "drawrect2"; }
    zor_rect rect;
    zor_color4f color;
};

// drawspot, drawline, drawrect and fillrect share one payload.
class zor_glcommand_geometry : public zor_glcommand_draw {
public:
    // The arrays are the list's own copies (see zor_glcommand_list).
    zor_glcommand_geometry(const zor_matrix4f& v, const zor_matrix4f& w, const zor_blend_func& b,
                           const zor_vertices& vs, const zor_vindices& is, const zor_color4f& c)
        : zor_glcommand_draw(v, w, b), vertices(vs.pvertices, vs.count), indices(is.pindices, is.count), color(c) {}
    zor_vertices vertices;
    zor_vindices indices;
    zor_color4f color;
};

#define ZOR_GEOMETRY_COMMAND(CLASS, NAME)                                                          \
    class CLASS : public zor_glcommand_geometry {                                                 \
    public:                                                                                       \
        using zor_glcommand_geometry::zor_glcommand_geometry;                                     \
        void execute(zor_glrender_stack& stack) override;                                         \
        const char* name() const override { return NAME; }                                        \
    };
ZOR_GEOMETRY_COMMAND(zor_glcommand_drawspot, "drawspot")
ZOR_GEOMETRY_COMMAND(zor_glcommand_drawline, "drawline")
ZOR_GEOMETRY_COMMAND(zor_glcommand_drawrect, "drawrect")
#undef ZOR_GEOMETRY_COMMAND

class zor_glcommand_fillrect : public zor_glcommand_geometry {
public:
    using zor_glcommand_geometry::zor_glcommand_geometry;
    void execute(zor_glrender_stack& stack) override;
    bool batch(zor_glrender_stack& stack) override;
    // Whether the run's fills are drawn with blending off (opaque over
    // alpha blending, or no blending at all): each pixel it covers takes
    // its colour whatever lay below.
    bool covers() const;
    const char* name() const override { return "fillrect"; }
};

// Fills whose quads went into the frame's vertex stream when they were
// recorded (zor_glcommand_list): the command keeps their place in the list
// and what a batch needs to take them; their vertices are the stream's.
// Consecutive fills of one blend that are all opaque or all not are one
// command of up to max_run quads (a frame of many fills keeps one small
// command per run instead of one per fill, in each of the frame lists).
class zor_glcommand_fill_quad : public zor_glcommand {
public:
    static constexpr int32_t max_run = 256;
    zor_glcommand_fill_quad(const zor_blend_func& b, int32_t q, bool o) : blend(b), quad(q), opaque(o) {}
    void execute(zor_glrender_stack& stack) override;
    bool batch(zor_glrender_stack& stack) override;
    // Whether the run's fills are drawn with blending off (opaque over
    // alpha blending, or no blending at all): each pixel it covers takes
    // its colour whatever lay below.
    bool covers() const;
    const char* name() const override { return "fillrect"; }
    role kind() const override { return role::stream_fill; }
    zor_blend_func blend;
    int32_t quad;
    int32_t quads = 1;
    bool opaque;  // alpha 1: the fills cover what lies below
    // In a frame drawn in depth order: the run was drawn before the list,
    // nearest first, and is passed over in the list's order.
    bool early = false;
};

// A run of `quads` stream quads of one textured draw (a text's glyphs, an
// emitter's particles); `modulate`: each quad's colour multiplies the
// texture (the particles' formula) instead of the mix formula.
// Consecutive draws of one quad each (sprites, clip frames) with the same
// blend, texture, alpha and formula are one command of up to max_run quads
// (`draws` of them): a scene of many sprites keeps one small command per
// run instead of one per sprite, and the render thread takes a run at once.
// The GL calls are those of the draws one by one: a run joins a batch in
// parts that end where the draws would have been flushed, and drawn on its
// own it draws each quad with its own call.
class zor_glcommand_texture_quad : public zor_glcommand {
public:
    static constexpr int32_t max_run = 256;
    zor_glcommand_texture_quad(const zor_blend_func& b, int32_t q, zor_texture2d* t, float a, int32_t n = 1,
                               bool m = false, bool p = false);
    void execute(zor_glrender_stack& stack) override;
    bool batch(zor_glrender_stack& stack) override;
    const char* name() const override { return modulate ? "drawparticle" : "draw_alone_texture"; }
    role kind() const override { return role::stream_texture; }
    zor_blend_func blend;
    int32_t quad;
    int32_t quads;
    // The draws recorded into this command: 1, or `quads` for a run of
    // single-quad draws.
    int32_t draws = 1;
    zor_ref<zor_texture2d> texture;
    float alpha;
    bool modulate;
    bool plain;  // drawn as the texture is: no tint, alpha 1
    // For a plain draw of a texture with an opaque inside: that inside in
    // the stream's texture coordinates (u0, v0, u1, v1), then half a texel
    // in them (u, v); taken as the draw is recorded, so the render thread
    // reads nothing of the texture's. Zero otherwise.
    float inside[6] = {};
};

// The quads [first, first + quads) of a drawer's kept quads, one textured
// draw of them (zor_kept_quads::draw): `use` is the list's entry for the
// made quads (zor_kept_use), which tells the render thread where in its
// resident buffer they lie. Drawn as zor_glcommand_texture_quad draws its
// stream quads, and merged with the kept draws before it when they lie
// just before it in that buffer.
class zor_glcommand_kept_quad : public zor_glcommand {
public:
    zor_glcommand_kept_quad(const zor_blend_func& b, int32_t u, int32_t f, int32_t n, zor_texture2d* t, float a,
                            bool m, bool p)
        : blend(b), use(u), first(f), quads(n), texture(t), alpha(a), modulate(m), plain(p) {
        holds_references = bool(texture);
    }
    void execute(zor_glrender_stack& stack) override;
    bool batch(zor_glrender_stack& stack) override;
    const char* name() const override { return modulate ? "drawparticle" : "draw_alone_texture"; }
    role kind() const override { return role::kept_texture; }
    zor_blend_func blend;
    int32_t use;
    int32_t first;
    int32_t quads;
    zor_ref<zor_texture2d> texture;
    float alpha;
    bool modulate;
    bool plain;
};

// The texture is retained while the command lives; the arrays are the list's
// own copies.
class zor_glcommand_drawparticle : public zor_glcommand_draw {
public:
    zor_glcommand_drawparticle(const zor_matrix4f& v, const zor_matrix4f& w, const zor_blend_func& b,
                               const zor_vertices& vs, const zor_vindices& is, zor_texture2d* t, float a);
    void execute(zor_glrender_stack& stack) override;
    const char* name() const override { return "drawparticle"; }
    zor_vertices vertices;
    zor_vindices indices;
    zor_ref<zor_texture2d> texture;
    float alpha;
};

class zor_glcommand_draw_alone_texture : public zor_glcommand_draw {
public:
    zor_glcommand_draw_alone_texture(const zor_matrix4f& v, const zor_matrix4f& w, const zor_blend_func& b,
                                     const zor_vertices& vs, const zor_vindices& is, zor_texture2d* t,
                                     float a, const zor_premultiply_color4f& mix);
    void execute(zor_glrender_stack& stack) override;
    bool batch(zor_glrender_stack& stack) override;
    const char* name() const override { return "draw_alone_texture"; }
    zor_vertices vertices;
    zor_vindices indices;
    zor_ref<zor_texture2d> texture;
    float alpha;
    zor_premultiply_color4f mix;
};

class zor_glcommand_draw_cache_texture : public zor_glcommand_draw {
public:
    zor_glcommand_draw_cache_texture(const zor_matrix4f& v, const zor_matrix4f& w, const zor_blend_func& b,
                                     const zor_rect& r, const zor_size& cached, const zor_premultiply_color4f& m,
                                     float a, bool p)
        : zor_glcommand_draw(v, w, b), rect(r), cached_size(cached), mix(m), alpha(a), premultiplied(p) {}
    void execute(zor_glrender_stack& stack) override;
    const char* name() const override { return "draw_cache_texture"; }
    zor_rect rect;
    zor_size cached_size;
    zor_premultiply_color4f mix;
    float alpha;
    // What the canvas holds: what the blends composited there (colour
    // weighted by alpha), or texels copied in as they are.
    bool premultiplied;
};
