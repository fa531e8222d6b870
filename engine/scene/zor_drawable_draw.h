// The root of the drawable class tree: a reference-counted object with its
// own transform and paint state, drawn each frame by its parent.
//
// Matrices compose in one fixed order everywhere:
//   world = parent x translate x rotate x scale x custom
//   hit   = parent hit x translate x rotate x scale x custom
// (a point goes through custom first). Only what cannot be derived is kept:
// the position, rotation and scale values (their matrices are built from
// them when a product is computed), the custom matrix when it is not the
// identity, the world matrix, and the hit matrix once one was computed (a
// leaf tests a touch through a product it does not keep, so only the nodes
// whose hit matrix is asked for, and containers, keep one). Changing position, rotation, scale or the
// custom matrix sets both dirty flags; draw recomputes a dirty world matrix,
// hit collection a dirty hit matrix. The world matrix maps node space to the
// space of the view matrix handed to draw; the hit matrix always maps node
// space to scene space.
#pragma once

#include <cstdint>

#include "engine/core/zor_math.h"
#include "engine/core/zor_object.h"
#include "engine/core/zorcstring.h"
#include "engine/graphics/zor_blend.h"
#include "engine/graphics/zor_render_types.h"

class zor_render_interface;
class zor_drawable_container;

// Type ids answered by get_type_id, one per concrete class.
enum {
    zor_drawable_type_container = 1,
    zor_drawable_type_movieclip = 2,
    zor_drawable_type_rectangle = 3,
    zor_drawable_type_textbox = 4,
    zor_drawable_type_textual = 5,
    zor_drawable_type_texture = 6,
    zor_drawable_type_line = 7,
    zor_drawable_type_scene = 8,
    zor_drawable_type_particle = 9,
    zor_drawable_type_particle_container = 10,
};

class zor_drawable_draw : public zor_object_ref {
public:
    zor_drawable_draw();
    ~zor_drawable_draw() override;
    zor_drawable_draw(const zor_drawable_draw&) = delete;
    zor_drawable_draw& operator=(const zor_drawable_draw&) = delete;

    // Store the values and set both dirty flags (always, even when the value
    // is unchanged).
    virtual void set_position(const zor_spot& position);
    virtual void set_rotation(float degrees);
    virtual void set_scale(const zor_spot& scale);
    // The matrices of the stored values.
    zor_matrix4f get_translate_matrix() const {
        return zor_matrix4f::make_translate(mposition.x, mposition.y, mposition.z);
    }
    zor_matrix4f get_rotate_matrix() const { return zor_matrix4f::make_rotate(mrotation, 0, 0, 1); }
    zor_matrix4f get_scale_matrix() const {
        return zor_matrix4f::make_scale(mscale_value.x, mscale_value.y, mscale_value.z);
    }
    virtual const zor_matrix4f& get_world_matrix() { return mworld; }
    // The matrix children take as their parent matrix.
    virtual const zor_matrix4f& get_children_matrix() { return mworld; }
    virtual const zor_matrix4f& get_hit_matrix() { return hit_matrix(); }
    // world := parent x translate x rotate x scale x custom; the flag is left alone.
    virtual void compute_world_matrix(const zor_matrix4f& parent);
    // hit := parent x translate x rotate x scale x custom; the flag is left alone.
    virtual void compute_hit_matrix(const zor_matrix4f& parent);
    virtual int get_type_id() const = 0;
    virtual zor_spot get_position() const { return mposition; }
    // set_position unless every component is within 2^-23 of the stored one.
    virtual void set_position_if_changed(const zor_spot& position);
    virtual zor_spot get_scale() const { return mscale_value; }
    virtual void set_scale_if_changed(const zor_spot& scale);
    virtual float get_rotation() const { return mrotation; }
    virtual void set_rotation_if_changed(float degrees);
    virtual float get_alpha() const { return malpha; }
    // Clamped to [0, 1]; no dirty flag.
    virtual void set_alpha(float alpha);
    virtual void set_custom_matrix(const zor_matrix4f& matrix);
    zor_matrix4f get_custom_matrix() const { return mcustom ? *mcustom : zor_matrix4f_identity; }
    // Packed ARGB (alpha in the top byte).
    virtual uint32_t get_mix_color() const { return mmix_color; }
    virtual void set_mix_color(uint32_t argb) { mmix_color = argb; }
    virtual bool is_visible() const { return mvisible != 0; }
    // Nothing when equal to the current value, else show or hide.
    virtual void set_visible(bool visible);
    virtual void show() { mvisible = 1; }
    virtual void hide() { mvisible = 0; }
    virtual float get_x() const { return mposition.x; }
    virtual float get_y() const { return mposition.y; }
    virtual float get_z() const { return mposition.z; }
    // Nothing within 2^-23 of the stored component, else set_position.
    virtual void set_x(float x);
    virtual void set_y(float y);
    virtual void set_z(float z);
    virtual void set_scale_x(float x);
    virtual void set_scale_y(float y);
    virtual void set_scale_z(float z);
    virtual float get_scale_x() const { return mscale_value.x; }
    virtual float get_scale_y() const { return mscale_value.y; }
    virtual float get_scale_z() const { return mscale_value.z; }
    virtual int get_blend_mode() const { return mblend_mode; }
    virtual void set_blend_mode(int mode) { mblend_mode = mode; }
    // Records this drawable's commands. view: the view matrix; parent: the
    // parent matrix of the world-matrix composition; view_rect: the visible
    // area in the view matrix's space; color: the colour transform handed down;
    // dirty: the parent recomputed its matrix; alpha: the parent's alpha.
    virtual void draw(zor_render_interface* renderer, const zor_matrix4f& view, const zor_matrix4f& parent,
                      const zor_rect& view_rect, const zor_premultiply_color4f& color, bool dirty,
                      float alpha) = 0;
    virtual bool is_finished() const { return false; }
    // A drawable to hand to the parent when this one is removed (particles
    // with late release); null by default.
    virtual zor_drawable_draw* take_orphan() { return nullptr; }
    virtual void orphan_taken() {}
    virtual zorcstring to_string() const;
    // Advances a drawable that animates on its own after its owner left
    // (adopted orphans); nothing by default.
    virtual void update(float seconds) { (void)seconds; }

    bool is_world_dirty() const { return mworld_dirty != 0; }
    bool is_hit_dirty() const { return mhit_dirty != 0; }
    void set_world_dirty(bool dirty) { mworld_dirty = dirty ? 1 : 0; }
    void set_hit_dirty(bool dirty) { mhit_dirty = dirty ? 1 : 0; }

    // Draw-list links (threaded by the container that lists this drawable).
    zor_drawable_draw* get_draw_prev() const { return mdraw_prev; }
    zor_drawable_draw* get_draw_next() const { return mdraw_next; }

    // The colour transform c composed with the mix colour argb:
    // {c.r + c.a*Ma*Mr, c.g + c.a*Ma*Mg, c.b + c.a*Ma*Mb, c.a*(1 - Ma)}.
    static zor_premultiply_color4f compose_color(const zor_premultiply_color4f& c, uint32_t argb);
    // The blend function of a blend mode: 0 alpha, 1 additive, other values opaque.
    static zor_blend_func blend_for_mode(int mode) { return zor_blend_func::for_mode(mode); }
    // Effective alpha values strictly inside (-2^-23, 2^-23) draw nothing.
    static bool is_invisible_alpha(float alpha) {
        return alpha > -zor_change_tolerance && alpha < zor_change_tolerance;
    }

protected:
    friend class zor_drawable_container;

    zor_drawable_draw* mdraw_prev;
    zor_drawable_draw* mdraw_next;
    zor_spot mposition;
    zor_spot mscale_value;
    float mrotation;
    float malpha;
    uint32_t mmix_color;
    int32_t mblend_mode;
    // The custom matrix; null while it is the identity (most nodes).
    zor_matrix4f* mcustom = nullptr;
    zor_matrix4f mworld;
    // The hit matrix as last computed; null until compute_hit_matrix.
    zor_matrix4f* mhit = nullptr;
    // The one-byte fields side by side, so that no padding lies between them.
    uint8_t mvisible;
    uint8_t mworld_dirty;
    uint8_t mhit_dirty;
    // The rotate, scale and custom matrices are all the identity: world and
    // hit matrices are then the parent's moved by the position, with no full
    // product (kept by the setters of rotation, scale and custom matrix).
    uint8_t mtranslate_only;

    // parent x translate x rotate x scale x custom into out, taking the short
    // road while only the position is set.
    void compose(zor_matrix4f& out, const zor_matrix4f& parent) const;
    // The kept hit matrix (the identity while none was computed).
    const zor_matrix4f& hit_matrix() const { return mhit ? *mhit : zor_matrix4f_identity; }
    void update_translate_only();
};
