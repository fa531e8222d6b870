// The particle emitter node and the particle container it feeds. The emitter
// ticks while it is on stage (it joins when visible; hiding it later does not
// stop it), emits new particles at its
// configuration's rate and lets the container advance them; the container
// (a drawable, not a node) keeps the live particles in emission order in
// one array allocated once, and draws them all with one particle draw,
// writing each live particle's quad straight into the frame's vertex stream
// (zor_particle_quads). With late release set, a
// removed emitter hands its container to its parent, which runs it until the
// last particle has died.
//
// Position types: 0 free (a particle starts at the emitter's world position
// and stays where it was emitted), 1 relative (particles live in the
// emitter's space and move with it).
#pragma once

#include <cstdint>

#include "engine/core/zor_ticker.h"
#include "engine/graphics/zor_particle_quads.h"
#include "engine/scene/zor_drawable_node.h"
#include "engine/scene/zor_drawable_particle_config.h"

class zor_buffer;

// The source of the emitters' random numbers: a value in [0, 2^31) per call,
// the C library's rand by default (seeded with srand). Tests may install a
// source of their own; null puts rand back. Main thread only.
typedef int (*zor_particle_random_source)();
void zor_particle_set_random_source(zor_particle_random_source source);

struct zor_particle {
    float x, y, z;
    float start_x, start_y, start_z;
    float color[4];
    float color_delta[4];
    float size, size_delta;
    float rotation, rotation_delta;
    float time_to_live;
    float velocity_x, velocity_y, velocity_z;
    float radial_accel, tangential_accel;
    float angle, angular_speed;
    float radius, radius_delta;
};

class zor_drawable_particle_container : public zor_drawable_draw, public zor_particle_quads {
public:
    enum { position_free = 0, position_relative = 1 };

    zor_drawable_particle_container(int position_type, const zor_drawable_particle_config& config);
    ~zor_drawable_particle_container() override;

    const char* get_class_name() const override { return "zor_drawable_particle_conatiner"; }
    int get_type_id() const override { return zor_drawable_type_particle_container; }
    void draw(zor_render_interface* renderer, const zor_matrix4f& view, const zor_matrix4f& parent,
              const zor_rect& view_rect, const zor_premultiply_color4f& color, bool dirty, float alpha) override;
    bool is_finished() const override { return mcount == 0; }
    // Advances every live particle and drops the dead, keeping the order of
    // the rest; the work grows with the live particles only.
    void update(float seconds) override;
    // The quad of a particle centred at (x, y) of the emitter's space: its
    // size, rotation (degrees) and premultiplied colour, z -1, the texture's
    // corners.
    void particle_quad(const zor_particle& p, float x, float y, zor_vertex out[4]) const;

    // Appends a zeroed particle initialised from the configuration and the
    // emitter's world matrix; false when the container is full.
    bool add_particle(const zor_drawable_particle_config& config, const zor_matrix4f& emitter_world);
    // The emitter's world matrix (the model matrix in relative mode).
    void set_emitter_matrix(const zor_matrix4f& m) { mworld = m; }

    int get_count() const { return mcount; }
    int get_capacity() const { return mcapacity; }
    // The live particles, oldest first (get_count of them); null when none.
    const zor_particle* get_particles() const { return mcount > 0 ? mparticles : nullptr; }
    const zor_particle* get_first() const { return get_particles(); }
    int get_position_type() const { return mposition_type; }

    // The live particles' quads, oldest first (zor_particle_quads).
    int32_t quad_count() const override { return mcount; }
    void quad_vertices(int32_t k, zor_vertex out[4]) const override;
    bool stream_quads(const zor_matrix4f& m, const zor_texture2d* t, float alpha,
                      zor_stream_texture_vertex* out) const override;

    // Containers alive in the process.
    static int get_live_count();

private:
    // Where a particle's quad is centred in the emitter's space.
    void centre(const zor_particle& p, float& x, float& y) const;

    zor_particle* mparticles;
    int32_t mcapacity;
    int32_t mcount;
    zor_blend_func mblend;
    float my_flip;
    int32_t memitter_type;
    int32_t mposition_type;
    float mgravity_x, mgravity_y, mgravity_z;
    // The texture's image corners in its texture coordinates.
    float mu, mv;
    zor_texture mtexture;
};

class zor_drawable_particle : public zor_drawable_node, public zor_tick_object {
public:
    explicit zor_drawable_particle(int position_type = zor_drawable_particle_container::position_free);
    ~zor_drawable_particle() override;

    const char* get_class_name() const override { return "zor_drawable_particle"; }
    int get_type_id() const override { return zor_drawable_type_particle; }
    void draw(zor_render_interface* renderer, const zor_matrix4f& view, const zor_matrix4f& parent,
              const zor_rect& view_rect, const zor_premultiply_color4f& color, bool dirty, float alpha) override;
    zor_drawable_draw* take_orphan() override;
    void orphan_taken() override {
        mcontainer = nullptr;
        report_held();
    }
    // Registers with the ticker while visible and on stage and either
    // emitting or holding live particles.
    void join_ticker() override;
    void leave_ticker() override;
    void on_enter_stage() override;
    void on_exit_stage() override;
    // A hidden emitter keeps its ticker place: its particles go on moving
    // and emitting unseen. Showing one that never joined (hidden when it
    // went on stage) joins it.
    void show() override;
    // Never hit.
    void collect_hits(const zor_spot& point, const zor_matrix4f& parent_hit, bool dirty,
                      zor_list<zor_drawable_node*>& hits) override;

    // 1 when the description and the texture loaded, else 0 (and failed, when
    // given, says which of the two). Once the container exists a new load
    // changes only the particles emitted later.
    int load(const zorcstringref& config_path, const zorcstringref& texture_path,
             zor_drawable_particle_config::fault* failed = nullptr);
    int load(const zor_buffer& config, const zor_buffer& texture);

    virtual bool is_emitting() const { return memitting != 0; }
    void tick(float seconds) override;
    virtual bool get_late_release() const { return mlate_release != 0; }
    virtual void set_late_release(bool on) { mlate_release = on ? 1 : 0; }
    virtual void get_gravity(float& x, float& y, float& z) const;
    virtual void set_gravity(float x, float y, float z);
    virtual float get_speed() const { return mconfig.speed; }
    virtual void set_speed(float v) { mconfig.speed = v; }
    virtual float get_speed_variance() const { return mconfig.speed_variance; }
    virtual void set_speed_variance(float v) { mconfig.speed_variance = v; }
    virtual float get_tangential_accel() const { return mconfig.tangential_accel; }
    virtual void set_tangential_accel(float v) { mconfig.tangential_accel = v; }
    virtual float get_tangential_accel_variance() const { return mconfig.tangential_accel_variance; }
    virtual void set_tangential_accel_variance(float v) { mconfig.tangential_accel_variance = v; }
    virtual float get_radial_accel() const { return mconfig.radial_accel; }
    virtual void set_radial_accel(float v) { mconfig.radial_accel = v; }
    virtual float get_radial_accel_variance() const { return mconfig.radial_accel_variance; }
    virtual void set_radial_accel_variance(float v) { mconfig.radial_accel_variance = v; }
    virtual bool get_rotation_is_dir() const { return mconfig.rotation_is_dir != 0; }
    virtual void set_rotation_is_dir(bool on) { mconfig.rotation_is_dir = on ? 1 : 0; }
    virtual float get_max_radius() const { return mconfig.max_radius; }
    virtual void set_max_radius(float v) { mconfig.max_radius = v; }
    virtual float get_max_radius_variance() const { return mconfig.max_radius_variance; }
    virtual void set_max_radius_variance(float v) { mconfig.max_radius_variance = v; }
    virtual float get_min_radius() const { return mconfig.min_radius; }
    virtual void set_min_radius(float v) { mconfig.min_radius = v; }
    virtual float get_min_radius_variance() const { return mconfig.min_radius_variance; }
    virtual void set_min_radius_variance(float v) { mconfig.min_radius_variance = v; }
    virtual float get_rotate_per_second() const { return mconfig.rotate_per_second; }
    virtual void set_rotate_per_second(float v) { mconfig.rotate_per_second = v; }
    virtual float get_rotate_per_second_variance() const { return mconfig.rotate_per_second_variance; }
    virtual void set_rotate_per_second_variance(float v) { mconfig.rotate_per_second_variance = v; }

    float get_elapsed() const { return melapsed; }
    int get_position_type() const { return mposition_type; }
    const zor_drawable_particle_config& get_config() const { return mconfig; }
    zor_drawable_particle_config& get_config() { return mconfig; }
    // Null until the first emission and after the container was handed over.
    zor_drawable_particle_container* get_container() const { return mcontainer; }

private:
    bool wants_ticker() const;
    // Its texture's pixels and its container's particles as the node's held
    // storage (a container handed over is no longer the node's).
    void report_held();

    float melapsed;
    float memit_counter;
    uint8_t memitting;
    uint8_t mlate_release;
    int32_t mposition_type;
    zor_drawable_particle_config mconfig;
    zor_drawable_particle_container* mcontainer;
};
