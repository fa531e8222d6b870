// The parameters of one particle emitter: rate, lifetimes, colours, sizes,
// rotation, the emitter mode (gravity or radial) with its motion values, the
// blend function and the particle texture. They are read from a "kvo"
// description keyed by the names particle editors write ("maxParticles",
// "particleLifespan", "emitterType", ...); the texture comes from its own file.
#pragma once

#include <cstdint>

#include "engine/graphics/zor_blend.h"
#include "engine/graphics/zor_texture.h"

class zor_buffer;
class zor_data;
class zorcstringref;

// The most particles one emitter holds: quad i uses the 16-bit indices 4i to
// 4i + 3, so 16,384 quads use every index once.
constexpr int zor_particle_max_capacity = 16384;

class zor_drawable_particle_config {
public:
    enum { type_gravity = 0, type_radial = 1 };

    zor_drawable_particle_config();

    // Which input a failed load stumbled on, for the caller's message.
    enum fault { fault_none, fault_config, fault_texture };

    // Reads both files whole; 0 unless both have bytes and the buffer load
    // succeeds. The configuration is read and decoded before the texture.
    int load(const zorcstringref& config_path, const zorcstringref& texture_path, fault* failed = nullptr);
    // 0 for an empty buffer, bad "kvo" bytes or an undecodable texture;
    // otherwise load_from_data (whose refusal is the configuration's).
    int load(const zor_buffer& config, const zor_buffer& texture, fault* failed = nullptr);
    // Fills the record from a table value and holds the texture. 0 when the
    // root is not a table (nothing changes) or the emitter type is neither 0
    // nor 1 (the common keys are then already stored, the texture is kept).
    int load_from_data(const zor_data& value, const zor_texture& texture);

    int32_t max_particles;
    float angle, angle_variance;
    // Seconds of emission; -1 without end.
    float duration;
    zor_blend_func blend;
    float start_color[4], start_color_variance[4];
    float finish_color[4], finish_color_variance[4];
    float start_size, start_size_variance;
    // -1 keeps each particle's size constant.
    float finish_size, finish_size_variance;
    float source_position_variance_x, source_position_variance_y, source_position_variance_z;
    float rotation_start, rotation_start_variance;
    float rotation_end, rotation_end_variance;
    float lifespan, lifespan_variance;
    // Multiplies every vertical motion and the vertical half-size of the
    // quads: the negated "yCoordFlipped" of the description, -1 when the
    // description does not say (the sign "yCoordFlipped": 1 gives).
    float y_flip;
    float unused_scale;
    int32_t emitter_type;
    // Particles per second: max particles / lifespan (0 for a lifespan of 0
    // or less, whose particles would die before they are drawn).
    float emission_rate;
    float gravity_x, gravity_y, gravity_z;
    float speed, speed_variance;
    float tangential_accel, tangential_accel_variance;
    float radial_accel, radial_accel_variance;
    uint8_t rotation_is_dir;
    float max_radius, max_radius_variance;
    // -1 keeps each particle's radius constant.
    float min_radius, min_radius_variance;
    // Degrees per second.
    float rotate_per_second, rotate_per_second_variance;
    zor_texture texture;
};
