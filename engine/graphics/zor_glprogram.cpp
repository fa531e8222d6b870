/*
 * Compiles and links GL programs for the named base class, and runs the process-wide selector that
 * frames draw through. create builds the geometry, clipped-geometry and texture programs and
 * publishes the selector with a release store; instance reads it with acquire, and destroy swaps
 * it out and deletes it together with its programs. Draw calls forward to one program, each call
 * choosing its GL primitive. Shadow programs are built per clamped radius on first use and kept
 * until destroy. Blur programs are kept in a bounded most-recently-used list keyed by radius, pass
 * and, when baked, the sigma's bits.
 */
#include "engine/graphics/zor_glprogram.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/core/zor_math.h"
#include "engine/core/zor_table.h"
#include "engine/graphics/zor_blend.h"
#include "engine/graphics/zor_drawable_filter.h"
#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_glprogram_batch.h"
#include "engine/graphics/zor_glprogram_geometry.h"
#include "engine/graphics/zor_glprogram_shadow.h"
#include "engine/graphics/zor_glprogram_texture.h"
#include "engine/graphics/zor_render_types.h"

// ---- base ------------------------------------------------------------------

zor_glprogram::zor_glprogram(const char* name) : mname(name ? name : "") {}

const char* zor_glprogram::reported_name() const { return mname.is_empty() ? get_class_name() : mname.c_str(); }

int zor_glprogram::compile_shader(unsigned& shader, int type, const char* source) {
    const unsigned name = zor_gl_compile_shader(type == 1 ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER, source,
                                                reported_name());
    if (name == 0) return -1;
    // The older shader is deleted only after the new one compiles, so a failed compile leaves
    // `shader` untouched.
    if (shader != 0) zor_gl.DeleteShader(shader);
    shader = name;
    return 0;
}

int zor_glprogram::link(unsigned program, unsigned vertex_shader, unsigned fragment_shader) {
    return zor_gl_link_program(program, vertex_shader, fragment_shader, reported_name());
}

unsigned zor_glprogram::build(unsigned& vs, unsigned& fs, const char* vertex_source, const char* fragment_source) {
    // Through short-circuiting, the fragment shader is not compiled when the vertex one fails;
    // both names are cleared either way, because delete_shader accepts 0.
    if (compile_shader(vs, 0, vertex_source) != 0 || compile_shader(fs, 1, fragment_source) != 0) {
        delete_shader(vs);
        delete_shader(fs);
        return 0;
    }
    unsigned program = zor_gl.CreateProgram();
    // On success the shader names stay in vs and fs for the caller to keep or delete.
    if (program && link(program, vs, fs) == 0) return program;
    if (program) zor_gl.DeleteProgram(program);
    delete_shader(vs);
    delete_shader(fs);
    return 0;
}

void zor_glprogram::delete_shader(unsigned& shader) {
    if (shader) zor_gl.DeleteShader(shader);
    shader = 0;
}

// ---- selector --------------------------------------------------------------

struct zor_glprogram_selector::shadow_table {
    zor_table<unsigned int, zor_glprogram*> programs{1024};
};

struct zor_glprogram_selector::blur_table {
    struct entry {
        uint64_t key;
        std::shared_ptr<zor_drawable_filter_gaussian_blur_glprogram> program;
    };
    // A hit is rotated to the back and eviction erases the front, so the order is always by last
    // request.
    std::vector<entry> kept;  // the least recently asked first
};

namespace {
// Set and cleared by the main thread, read by the render thread for every
// frame: published with release/acquire so the render thread sees a fully
// built selector. The shell stops the render thread before it is destroyed.
std::atomic<zor_glprogram_selector*> g_selector{nullptr};
}

// The acquire load pairs with the release store in create, so a non-null answer points at a fully
// built selector.
zor_glprogram_selector* zor_glprogram_selector::instance() { return g_selector.load(std::memory_order_acquire); }

zor_glprogram_selector::zor_glprogram_selector()
    : minitialised(0), mgeometry(nullptr), mgeometry_clip(nullptr), mtexture(nullptr), mbatch(nullptr),
      mshadows(new shadow_table), mblurs(new blur_table) {}

zor_glprogram_selector::~zor_glprogram_selector() {
    delete mgeometry;
    delete mgeometry_clip;
    delete mtexture;
    delete mbatch;
    // The table owns its shadow programs; each linked entry's program is deleted here.
    for (auto* n = mshadows->programs.get_header(); n; n = n->next) delete n->value;
    delete mshadows;
    // The blur programs no filter holds go now; a filter holding one deletes
    // it with itself.
    delete mblurs;
}

int zor_glprogram_selector::create() {
    // A second create builds nothing and still answers 0.
    if (instance()) return 0;
    auto* s = new zor_glprogram_selector();
    s->mgeometry = new zor_glprogram_geometry();
    s->mgeometry_clip = new zor_glprogram_geometry_clip();
    s->mtexture = new zor_glprogram_texture();
    // Every program is tried, so that each one that fails is reported.
    bool ok = s->mgeometry->init();
    ok = s->mgeometry_clip->init() && ok;
    ok = s->mtexture->init() && ok;
    if (!ok) {
        std::fprintf(stderr, "vantrel: the renderer's GL programs cannot be built\n");
        delete s;  // the destructor deletes the programs and their GL objects
        return -1;
    }
    s->mbatch = new zor_glprogram_batch();
    // A batch program that fails is dropped and not counted as a failure; mbatch stays null.
    if (!s->mbatch->init()) {
        delete s->mbatch;
        s->mbatch = nullptr;
    }
    s->minitialised = 1;
    // minitialised is set before the release store, so a reader that sees the pointer also sees
    // the flag.
    g_selector.store(s, std::memory_order_release);
    return 0;
}

void zor_glprogram_selector::destroy() {
    // The exchange lets exactly one call take the pointer; a repeated destroy finds null and
    // returns.
    zor_glprogram_selector* s = g_selector.exchange(nullptr, std::memory_order_acq_rel);
    if (!s) return;
    delete s;
    // The particle program shares the selector's lifetime in GL terms: its
    // objects go now, while a context of the share group is current.
    zor_glprogram_particle::release_instance();
}

void zor_glprogram_selector::drawspot(const zor_matrix4f& m, const zor_blend_func& b, const zor_vertices& v,
                                      const zor_vindices& i, const zor_color4f& c) {
    // Each entry point picks its primitive: points for spots, lines, a line loop for a rectangle
    // outline and a triangle fan for a filled rectangle.
    mgeometry->draw(GL_POINTS, m, b, v, i, c);
}
void zor_glprogram_selector::drawline(const zor_matrix4f& m, const zor_blend_func& b, const zor_vertices& v,
                                      const zor_vindices& i, const zor_color4f& c) {
    mgeometry->draw(GL_LINES, m, b, v, i, c);
}
void zor_glprogram_selector::drawrect(const zor_matrix4f& m, const zor_blend_func& b, const zor_vertices& v,
                                      const zor_vindices& i, const zor_color4f& c) {
    mgeometry->draw(GL_LINE_LOOP, m, b, v, i, c);
}
void zor_glprogram_selector::fillrect(const zor_matrix4f& m, const zor_blend_func& b, const zor_vertices& v,
                                      const zor_vindices& i, const zor_color4f& c) {
    mgeometry->draw(GL_TRIANGLE_FAN, m, b, v, i, c);
}

void zor_glprogram_selector::drawspot_clip(const zor_matrix4f& clip, const zor_rect& r, const zor_matrix4f& m,
                                           const zor_blend_func& b, const zor_vertices& v,
                                           const zor_vindices& i, const zor_color4f& c) {
    mgeometry_clip->draw(GL_POINTS, clip, r, m, b, v, i, c);
}
void zor_glprogram_selector::drawline_clip(const zor_matrix4f& clip, const zor_rect& r, const zor_matrix4f& m,
                                           const zor_blend_func& b, const zor_vertices& v,
                                           const zor_vindices& i, const zor_color4f& c) {
    mgeometry_clip->draw(GL_LINES, clip, r, m, b, v, i, c);
}
void zor_glprogram_selector::drawrect_clip(const zor_matrix4f& clip, const zor_rect& r, const zor_matrix4f& m,
                                           const zor_blend_func& b, const zor_vertices& v,
                                           const zor_vindices& i, const zor_color4f& c) {
    mgeometry_clip->draw(GL_LINE_LOOP, clip, r, m, b, v, i, c);
}
void zor_glprogram_selector::fillrect_clip(const zor_matrix4f& clip, const zor_rect& r, const zor_matrix4f& m,
                                           const zor_blend_func& b, const zor_vertices& v,
                                           const zor_vindices& i, const zor_color4f& c) {
    mgeometry_clip->draw(GL_TRIANGLE_FAN, clip, r, m, b, v, i, c);
}

void zor_glprogram_selector::draw_texture(const zor_matrix4f& m, const zor_blend_func& b, const zor_vertices& v,
                                          const zor_vindices& i, zor_texture2d* t,
                                          const zor_premultiply_color4f& mix, float alpha) {
    // The negated test also skips a NaN or negative alpha, not only 0.
    if (!(alpha > 0.0f)) return;
    mtexture->draw(m, b, v, i, t, mix, alpha);
}

void zor_glprogram_selector::draw_texture_clip(const zor_matrix4f& clip, const zor_rect& r,
                                               const zor_matrix4f& m, const zor_blend_func& b,
                                               const zor_vertices& v, const zor_vindices& i, zor_texture2d* t,
                                               float alpha, const zor_premultiply_color4f& mix) {
    mtexture->draw_clip(clip, r, m, b, v, i, t, alpha, mix);
}

void zor_glprogram_selector::drawparticle(const zor_matrix4f& m, const zor_blend_func& b, const zor_vertices& v,
                                          const zor_vindices& i, zor_texture2d* t, float alpha) {
    // When no particle program instance exists, nothing is drawn.
    if (zor_glprogram_particle* p = zor_glprogram_particle::instance()) p->draw(m, b, v, i, t, alpha);
}

void zor_glprogram_selector::drawparticle_clip(const zor_matrix4f&, const zor_rect&, const zor_matrix4f& m,
                                               const zor_blend_func& b, const zor_vertices& v,
                                               const zor_vindices& i, zor_texture2d* t, float alpha) {
    // The clip matrix and rectangle are ignored, so particles are drawn unclipped.
    drawparticle(m, b, v, i, t, alpha);
}

void zor_glprogram_selector::clear(const zor_color4f& c) {
    zor_gl.ClearColor(c.r, c.g, c.b, c.a);
    // The depth buffer is cleared together with the colour.
    zor_gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Does nothing with any of its arguments.
void zor_glprogram_selector::clear_clip(const zor_matrix4f&, const zor_rect&, const zor_color4f&) {}

void zor_glprogram_selector::draw_shadow(const zor_matrix4f& m, const zor_blend_func& b, const zor_vertices& v,
                                         const zor_vindices& i, zor_texture2d* t, const zor_color4f& color,
                                         int radius) {
    // Only the upper bound is clamped: a radius of 100 uses the program keyed 64.
    if (radius > max_shadow_radius) radius = max_shadow_radius;
    const unsigned key = static_cast<unsigned>(radius);
    zor_glprogram* found = nullptr;
    if (!mshadows->programs.get(key, found)) {
        auto* program = new zor_glprogram_texture_shadow();
        // When init or the table insert fails, the program is deleted and nothing is drawn or
        // kept, so the next call with that radius builds again.
        if (program->init(radius) != 0) {
            delete program;
            return;
        }
        if (mshadows->programs.add(key, program) != 0) {
            delete program;
            return;
        }
        found = program;
    }
    // Only zor_glprogram_texture_shadow objects are put in the table, so the downcast matches what
    // was stored.
    static_cast<zor_glprogram_texture_shadow*>(found)->draw(b, t, v, i, m, color);
}

zor_glprogram_texture_shadow* zor_glprogram_selector::shadow_program(int radius) const {
    zor_glprogram* found = nullptr;
    // The radius is looked up as given, without the clamp draw_shadow applies: 100 finds nothing
    // even after a draw with radius 100.
    if (!mshadows->programs.get(static_cast<unsigned>(radius), found)) return nullptr;
    return static_cast<zor_glprogram_texture_shadow*>(found);
}

int zor_glprogram_selector::shadow_program_count() const { return mshadows->programs.get_count(); }

std::shared_ptr<zor_drawable_filter_gaussian_blur_glprogram> zor_glprogram_selector::blur_program(int radius, float sigma,
                                                                                                  bool second) {
    // A pass reads its sigma's numbers from a uniform: the radius and the
    // pass are the key. Only a program baked for its sigma (numbers too
    // many for GL's fragment uniforms) has it in its key too, marked apart.
    uint32_t bits = 0, baked = 0;
    // Every radius below 1 becomes the copy program, radius 0, and its sigma never enters the key.
    if (radius < 1) {
        radius = 0;
    } else if (!zor_drawable_filter_gaussian_blur_glprogram::values_fit(radius, second)) {
        // The sigma's bits, not its value: a NaN is a key like any other.
        std::memcpy(&bits, &sigma, sizeof bits);
        baked = 1;
    }
    // The pass is bit 0, the radius starts at bit 1, bit 31 marks a baked program and the sigma's
    // bits take the top 32. Radius 5 on the second pass, not baked: 5<<1|1 = 11.
    const uint64_t key =
        uint64_t(bits) << 32 | uint64_t(baked) << 31 | uint64_t(uint32_t(radius)) << 1 | (second ? 1u : 0u);
    std::vector<blur_table::entry>& kept = mblurs->kept;
    for (auto it = kept.begin(); it != kept.end(); ++it)
        if (it->key == key) {
            // The rotate moves the hit to the end and shifts the later entries down one place,
            // keeping their order.
            std::rotate(it, it + 1, kept.end());
            return kept.back().program;
        }
    std::shared_ptr<zor_drawable_filter_gaussian_blur_glprogram> program =
        zor_drawable_filter_gaussian_blur_glprogram::make(radius, sigma, second);
    // A failed build is not kept, so the next request tries again.
    if (!program) return nullptr;
    // Once 64 programs are kept, the least recently requested one is dropped; a filter holding it
    // keeps it alive through its own shared_ptr.
    if (kept.size() >= size_t(max_blur_programs)) kept.erase(kept.begin());
    kept.push_back({key, program});
    return program;
}

int zor_glprogram_selector::blur_program_count() const { return int(mblurs->kept.size()); }
