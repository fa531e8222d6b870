// Frame animations: the three interfaces movie clips and scripts see
// (animation -> actions -> frames of textured parts), the two readers
// ("sad", whose images are embedded and loaded at once, and "anx", whose
// textures are byte ranges of the file, dropped when nobody holds the
// animation and read back on the next draw) and zor_animation::load, the one
// entry that answers from the two name tables before reading a file.
//
// Animation files come from packs and downloads: every count, index and byte
// range is checked against the bytes that are really there (64-bit
// arithmetic) before anything is allocated or followed, and a damaged file
// answers null.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/zor_buffer.h"
#include "engine/core/zor_math.h"
#include "engine/core/zor_object.h"
#include "engine/core/zorcstring.h"
#include "engine/graphics/zor_blend.h"
#include "engine/graphics/zor_render_types.h"
#include "engine/graphics/zor_texture.h"

class zor_render_interface;

// One frame: parts drawn in order, plus per-frame data the scripts read.
class zor_animation_frame {
public:
    virtual ~zor_animation_frame() {}
    // The box of the frame's parts.
    virtual zor_rect get_rect() = 0;
    // flip: 0 normal, 1 mirrored horizontally, 2 vertically, 3 both; other
    // values draw nothing.
    virtual void draw(zor_render_interface* renderer, const zor_matrix4f& view, const zor_matrix4f& world,
                      const zor_blend_func& blend, const zor_premultiply_color4f& color, int flip, float alpha) = 0;
    virtual int get_attribute_count() const = 0;
    virtual int get_firepoint_count() const = 0;
    virtual int get_rect_count() const = 0;
    // 0, (0, 0, 0) and a zero rect when the index is out of range.
    virtual int get_attribute(int index) const = 0;
    virtual zor_spot get_firepoint(int index) const = 0;
    virtual zor_rect get_rect_at(int index) const = 0;
    virtual const char* get_class_name() const = 0;
};

// A sequence of frames shown at a fixed interval.
class zor_animation_action {
public:
    virtual ~zor_animation_action() {}
    // Null when out of range.
    virtual zor_animation_frame* get_frame(int index) = 0;
    virtual int get_frame_count() const = 0;
    // Milliseconds between frames as the file gives it (0 is possible; the
    // movie clip never plays at an interval of 0).
    virtual int get_frame_interval() const = 0;
    virtual int get_id() const = 0;
    virtual zor_rect get_action_rect() const = 0;
    virtual zor_rect get_extra_rect() const = 0;
    virtual const char* get_class_name() const = 0;
};

class zor_animation : public zor_object_ref {
public:
    // The path it was loaded from.
    virtual zorcstring get_name() const = 0;
    virtual int get_action_count() const = 0;
    // Null when the index is negative or not below the count.
    virtual zor_animation_action* get_action(int index) = 0;

    // The animation of the path: from the name tables when listed, else the
    // file is mapped and read by its first bytes (0, 0, 2: "sad"; "anx":
    // "anx"). Null when unreadable or of another kind. The answer is not
    // retained for the caller.
    static zor_animation* load(const zorcstringref& path);
};

// Quad indices shared by every frame of both formats.
extern uint16_t zor_animation_quad_indices[6];

// ---- "sad" --------------------------------------------------------------------

class zor_sad;

class zor_sad_textur : public zor_texture {
public:
    const char* get_class_name() const override { return "zor_animation_image"; }
    // Wraps the bytes (not copied) and loads the texture from them; kind and
    // index are not used. 1 when a texture was made.
    int load(const uint8_t* bytes, int32_t length, int kind, int index);
};

// 32 bytes: a file may hold hundreds of thousands of parts.
struct zor_sad_fpart {
    zor_sad_textur* texture = nullptr;  // one of the animation's, not owned
    float x = 0, y = 0;                 // relative to the animation's origin
    int32_t unused = 0;
    uint16_t ix = 0, iy = 0, iw = 0, ih = 0;  // source rect in texels
    uint16_t texture_index = 0;
    uint8_t alpha = 255;  // 0..255

    // The quad of a flip kind (0..3): four vertices, z 0, colours 0, texture
    // coordinates from the texture's allocated size. False when the part's
    // texture did not load or the kind is out of range.
    bool get_quad(int flip, zor_vertex out[4]) const;
};

class zor_sad_frame : public zor_animation_frame {
public:
    // The frame's parts are a run of the animation's one part array (one
    // allocation for the whole file instead of one per frame).
    int get_part_count() const { return int(mcount); }
    const zor_sad_fpart& get_part(int i) const { return (*mpool)[mfirst + size_t(i)]; }
    void set_parts(const std::vector<zor_sad_fpart>* pool, size_t first, size_t count) {
        mpool = pool, mfirst = first, mcount = count;
    }

    zor_rect get_rect() override;
    void draw(zor_render_interface* renderer, const zor_matrix4f& view, const zor_matrix4f& world,
              const zor_blend_func& blend, const zor_premultiply_color4f& color, int flip, float alpha) override;
    int get_attribute_count() const override { return int(mattributes.size()); }
    int get_firepoint_count() const override { return int(mfirepoints.size()); }
    int get_rect_count() const override { return 0; }
    int get_attribute(int index) const override;
    zor_spot get_firepoint(int index) const override;
    zor_rect get_rect_at(int) const override { return zor_rect{}; }
    const char* get_class_name() const override { return "zor_animation_frame_impl"; }

    std::vector<int> mattributes;
    std::vector<zor_spot> mfirepoints;

private:
    zor_rect mrect;
    const std::vector<zor_sad_fpart>* mpool = nullptr;
    size_t mfirst = 0, mcount = 0;
};

class zor_sad_action : public zor_animation_action {
public:
    zor_animation_frame* get_frame(int index) override;
    int get_frame_count() const override { return int(frames.size()); }
    int get_frame_interval() const override { return interval; }
    int get_id() const override { return id; }
    zor_rect get_action_rect() const override { return action_rect; }
    zor_rect get_extra_rect() const override { return extra_rect; }
    const char* get_class_name() const override { return "zor_animation_action_impl"; }
    // The extremes of every part of every frame, one unit smaller in each
    // size than the frame rect of the same parts.
    void make_action_rect();

    std::vector<zor_sad_frame> frames;
    int interval = 0;
    int id = 0;
    zor_rect extra_rect;
    zor_rect action_rect;
};

class zor_sad : public zor_animation {
public:
    // Lists itself by name unless the name is already listed.
    explicit zor_sad(const zorcstringref& name);
    // Takes its own entry off the name table.
    ~zor_sad() override;
    const char* get_class_name() const override { return "zor_animation_impl"; }
    zorcstring get_name() const override { return mname; }
    int get_action_count() const override { return int(mactions.size()); }
    zor_animation_action* get_action(int index) override;

    int get_texture_count() const { return int(mtextures.size()); }
    zor_sad_textur* get_texture(int index) {
        return index >= 0 && index < int(mtextures.size()) ? &mtextures[size_t(index)] : nullptr;
    }

    // A new animation (count 0) or null for damaged or foreign bytes.
    static zor_sad* parse(const zorcstringref& name, const zor_buffer& bytes);
    // The listed animation of the name, or null; takes no reference.
    static zor_sad* find(const zorcstringref& name);

private:
    friend struct zor_sad_reader;
    zorcstring mname;
    std::vector<zor_sad_textur> mtextures;
    std::vector<zor_sad_action> mactions;
    std::vector<zor_sad_fpart> mparts;
};

// ---- "anx" --------------------------------------------------------------------

class zor_anx_textur : public zor_texture {
public:
    const char* get_class_name() const override { return "zor_anx_texture"; }
    // Lets the held texture go; the state goes back to 0 (not loaded).
    void clear() override;
    // From the bytes of the whole file at the texture's range: state 1 when a
    // texture was made. Answers whether the handle holds one.
    bool load_from_addr(const zor_buffer& file);
    // Maps the range of the file again (checked against the file as it is
    // now): state 1 on success, -1 on failure (never tried again).
    bool load_from_addr();
    using zor_texture::load_from_addr;

    zorcstring path;
    int32_t offset = 0;
    int32_t size = 0;
    int state = 0;  // 0 not loaded, 1 loaded, -1 failed
};

struct zor_anx_fpart {
    zor_anx_textur* texture = nullptr;  // one of the animation's, not owned
    int texture_index = -1;
    float x = 0, y = 0;
    float alpha = 1;  // the file byte / 255
    float unused = 0, unused_x = 0, unused_y = 0;
    float width = 0, height = 0;
    // Four quads (normal, horizontal, vertical, both) of four {x, y, z, u, v}.
    float quads[4][4][5] = {};

    void get_quad(int flip, zor_vertex out[4]) const;
};

class zor_anx_frame : public zor_animation_frame {
public:
    zor_rect get_rect() override;
    void draw(zor_render_interface* renderer, const zor_matrix4f& view, const zor_matrix4f& world,
              const zor_blend_func& blend, const zor_premultiply_color4f& color, int flip, float alpha) override;
    int get_attribute_count() const override { return int(attributes.size()); }
    int get_firepoint_count() const override { return int(firepoints.size()); }
    int get_rect_count() const override { return int(rects.size()); }
    int get_attribute(int index) const override;
    zor_spot get_firepoint(int index) const override;
    zor_rect get_rect_at(int index) const override;
    const char* get_class_name() const override { return "zor_anx_frame"; }

    zor_rect file_rect;
    std::vector<int> attributes;
    std::vector<zor_spot> firepoints;
    std::vector<zor_rect> rects;
    std::vector<zor_anx_fpart> parts;
};

class zor_anx_action : public zor_animation_action {
public:
    zor_animation_frame* get_frame(int index) override;
    int get_frame_count() const override { return int(frames.size()); }
    int get_frame_interval() const override { return interval; }
    int get_id() const override { return id; }
    zor_rect get_action_rect() const override { return action_rect; }
    zor_rect get_extra_rect() const override { return extra_rect; }
    const char* get_class_name() const override { return "zor_anx_action"; }

    std::vector<zor_anx_frame> frames;
    int id = 0;
    int interval = 0;
    zor_rect action_rect;
    zor_rect extra_rect;
};

// An "anx" animation is made once per path and stays listed until the
// process ends; the release that leaves no holder only drops its textures.
class zor_anx : public zor_animation {
public:
    explicit zor_anx(const zorcstringref& name);
    ~zor_anx() override;
    const char* get_class_name() const override { return "zor_anx"; }
    void retain() override { ++mholders; }
    // count - 1; at 0 or below every texture is released (never deleted here).
    void release() override;
    int get_holder_count() const { return mholders; }
    zorcstring get_name() const override { return mname; }
    int get_action_count() const override { return int(mactions.size()); }
    zor_animation_action* get_action(int index) override;

    int get_texture_count() const { return int(mtextures.size()); }
    zor_anx_textur* get_texture(int index) {
        return index >= 0 && index < int(mtextures.size()) ? &mtextures[size_t(index)] : nullptr;
    }

    // A new animation (count 0) or null for damaged or foreign bytes.
    static zor_anx* parse(const zorcstringref& name, const zor_buffer& bytes);
    static zor_anx* find(const zorcstringref& name);

private:
    friend struct zor_anx_reader;
    zorcstring mname;
    int mholders = 0;
    std::vector<zor_anx_textur> mtextures;
    std::vector<zor_anx_action> mactions;
};
