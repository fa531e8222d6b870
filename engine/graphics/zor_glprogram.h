// GL programs: the named base that compiles and links, the selector items,
// and the process-wide program selector through which frames draw.
#pragma once

#include <memory>

#include "engine/core/zor_object.h"
#include "engine/core/zorcstring.h"

class zor_matrix4f;
struct zor_rect;
struct zor_vertices;
struct zor_vindices;
struct zor_color4f;
struct zor_premultiply_color4f;
class zor_blend_func;
class zor_texture2d;
class zor_glprogram_geometry;
class zor_glprogram_geometry_clip;
class zor_glprogram_texture;
class zor_glprogram_texture_shadow;
class zor_glprogram_batch;
class zor_drawable_filter_gaussian_blur_glprogram;

class zor_glprogram : public zor_object {
public:
    explicit zor_glprogram(const char* name = "");
    ~zor_glprogram() override {}

    // Compiles a shader of `type` (1 = fragment, anything else = vertex).
    // On success an older shader in `shader` is deleted, the new name stored
    // and 0 answered; on failure -1 (reported on the standard error with
    // GL's log), and `shader` is left as it was.
    virtual int compile_shader(unsigned& shader, int type, const char* source);
    // Attaches both shaders and links: 0 when linked, else -1 (reported with
    // GL's log).
    virtual int link(unsigned program, unsigned vertex_shader, unsigned fragment_shader);

    const zorcstring& get_program_name() const { return mname; }
    // The name failures are reported under: the program name, else the class's.
    const char* reported_name() const;

protected:
    // Compiles both shaders into the two names, creates and links a program
    // and answers its name; on any failure every object made is deleted, both
    // names are 0 and the answer is 0.
    unsigned build(unsigned& vertex_shader, unsigned& fragment_shader, const char* vertex_source,
                   const char* fragment_source);
    // Deletes a shader when the name is not 0 and zeroes the name.
    static void delete_shader(unsigned& shader);

    zorcstring mname;
};

class zor_glprogram_selector_item : public zor_glprogram {
public:
    explicit zor_glprogram_selector_item(const char* name = "") : zor_glprogram(name), minitialised(0) {}

    // Builds the GL objects; true when the program is usable.
    virtual bool init() = 0;
    // Releases the GL objects (a GL context of the share group must be current).
    virtual void final() { minitialised = 0; }
    virtual int kind() const = 0;
    virtual bool is_initialised() const { return minitialised != 0; }

protected:
    unsigned char minitialised;
};

class zor_glprogram_selector : public zor_object {
public:
    static zor_glprogram_selector* instance();
    // Builds the selector and its programs once (main thread, main context
    // current); answers 0, also when it already exists. When a program the
    // frames need (geometry, its clip, the texture variants) does not build,
    // each failure is reported on the standard error, nothing is kept and the
    // answer is -1. The merged-draw programs may fail alone: commands are then
    // drawn one by one.
    static int create();
    // Deletes the programs and their GL objects (a context of the share group
    // must be current) and the selector; nothing when there is none.
    static void destroy();

    const char* get_class_name() const override { return "zor_glprogram_selector"; }

    void drawspot(const zor_matrix4f& m, const zor_blend_func& blend, const zor_vertices& v,
                  const zor_vindices& i, const zor_color4f& color);
    void drawline(const zor_matrix4f& m, const zor_blend_func& blend, const zor_vertices& v,
                  const zor_vindices& i, const zor_color4f& color);
    void drawrect(const zor_matrix4f& m, const zor_blend_func& blend, const zor_vertices& v,
                  const zor_vindices& i, const zor_color4f& color);
    void fillrect(const zor_matrix4f& m, const zor_blend_func& blend, const zor_vertices& v,
                  const zor_vindices& i, const zor_color4f& color);

    void drawspot_clip(const zor_matrix4f& clip, const zor_rect& rect, const zor_matrix4f& m,
                       const zor_blend_func& blend, const zor_vertices& v, const zor_vindices& i,
                       const zor_color4f& color);
    void drawline_clip(const zor_matrix4f& clip, const zor_rect& rect, const zor_matrix4f& m,
                       const zor_blend_func& blend, const zor_vertices& v, const zor_vindices& i,
                       const zor_color4f& color);
    void drawrect_clip(const zor_matrix4f& clip, const zor_rect& rect, const zor_matrix4f& m,
                       const zor_blend_func& blend, const zor_vertices& v, const zor_vindices& i,
                       const zor_color4f& color);
    void fillrect_clip(const zor_matrix4f& clip, const zor_rect& rect, const zor_matrix4f& m,
                       const zor_blend_func& blend, const zor_vertices& v, const zor_vindices& i,
                       const zor_color4f& color);

    void draw_texture(const zor_matrix4f& m, const zor_blend_func& blend, const zor_vertices& v,
                      const zor_vindices& i, zor_texture2d* texture, const zor_premultiply_color4f& mix,
                      float alpha);
    void draw_texture_clip(const zor_matrix4f& clip, const zor_rect& rect, const zor_matrix4f& m,
                           const zor_blend_func& blend, const zor_vertices& v, const zor_vindices& i,
                           zor_texture2d* texture, float alpha, const zor_premultiply_color4f& mix);

    void drawparticle(const zor_matrix4f& m, const zor_blend_func& blend, const zor_vertices& v,
                      const zor_vindices& i, zor_texture2d* texture, float alpha);
    void drawparticle_clip(const zor_matrix4f& clip, const zor_rect& rect, const zor_matrix4f& m,
                           const zor_blend_func& blend, const zor_vertices& v, const zor_vindices& i,
                           zor_texture2d* texture, float alpha);

    void clear(const zor_color4f& color);
    void clear_clip(const zor_matrix4f& clip, const zor_rect& rect, const zor_color4f& color);

    // Draws a text texture's shadow with the program of its radius (built on
    // first use; radii are clamped to 64, radius 0 draws nothing).
    void draw_shadow(const zor_matrix4f& m, const zor_blend_func& blend, const zor_vertices& v,
                     const zor_vindices& i, zor_texture2d* texture, const zor_color4f& shadow_color,
                     int radius);

    // The largest shadow radius a program is generated for.
    static constexpr int max_shadow_radius = 64;

    // The blur pass program of a radius and pass (second: the second pass),
    // which is what its source is generated from (a radius below 1 is the
    // copy); the filter hands it the numbers of its sigma. A GL whose
    // fragment uniforms cannot hold a radius's numbers gets programs baked
    // for each sigma, the sigma then part of the key. Built on first use and
    // kept, so that a filter of a radius made before compiles nothing,
    // whatever its sigma. Null when it does not build (nothing is kept
    // then). The max_blur_programs asked most recently are kept; a filter
    // holds its own, so one dropped here lives on with it. Main thread, with
    // a context of the selector's share group current.
    std::shared_ptr<zor_drawable_filter_gaussian_blur_glprogram> blur_program(int radius, float sigma, bool second);
    int blur_program_count() const;
    static constexpr int max_blur_programs = 64;

    bool is_initialised() const { return minitialised != 0; }
    zor_glprogram_geometry* geometry() const { return mgeometry; }
    zor_glprogram_geometry_clip* geometry_clip() const { return mgeometry_clip; }
    zor_glprogram_texture* texture() const { return mtexture; }
    // The programs of merged draws; null when they did not build (commands
    // are then drawn one by one).
    zor_glprogram_batch* batch() const { return mbatch; }
    // The shadow program of a radius, or null when none was built.
    zor_glprogram_texture_shadow* shadow_program(int radius) const;
    int shadow_program_count() const;

private:
    zor_glprogram_selector();
    ~zor_glprogram_selector() override;

    unsigned char minitialised;
    zor_glprogram_geometry* mgeometry;
    zor_glprogram_geometry_clip* mgeometry_clip;
    zor_glprogram_texture* mtexture;
    zor_glprogram_batch* mbatch;
    struct shadow_table;
    shadow_table* mshadows;
    struct blur_table;
    blur_table* mblurs;
};
