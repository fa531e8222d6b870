/*
 * Fills a particle configuration record from a key-value description and a texture image. The
 * path-based load reads both files whole and hands the bytes to the buffer load, which decodes the
 * description, then the image, and only then copies values through load_from_data. The fault
 * out-parameter is set before each stage, so a refusal names the input it stumbled on.
 * load_from_data reads keys through a small table reader where an absent key counts as 0, applies
 * defaults for blend and flip, reads only the keys of the chosen emitter mode and derives the
 * emission rate last.
 */
#include "engine/scene/zor_drawable_particle_config.h"

#include <cmath>

#include "engine/core/zor_buffer.h"
#include "engine/core/zor_data.h"
#include "engine/core/zor_file.h"
#include "engine/core/zor_memorystream.h"
#include "engine/core/zorcstring.h"
#include "engine/graphics/zor_gl.h"

// Every number starts at 0 and the mode at gravity, with the blend additive (source alpha, one); a
// record never loaded therefore has no capacity, no rate and no lifespan.
zor_drawable_particle_config::zor_drawable_particle_config()
    : max_particles(0),
      angle(0),
      angle_variance(0),
      duration(0),
      blend(GL_SRC_ALPHA, GL_ONE, GL_SRC_ALPHA, GL_ONE),
      start_color{},
      start_color_variance{},
      finish_color{},
      finish_color_variance{},
      start_size(0),
      start_size_variance(0),
      finish_size(0),
      finish_size_variance(0),
      source_position_variance_x(0),
      source_position_variance_y(0),
      source_position_variance_z(0),
      rotation_start(0),
      rotation_start_variance(0),
      rotation_end(0),
      rotation_end_variance(0),
      lifespan(0),
      lifespan_variance(0),
      y_flip(0),
      unused_scale(0),
      emitter_type(type_gravity),
      emission_rate(0),
      gravity_x(0),
      gravity_y(0),
      gravity_z(0),
      speed(0),
      speed_variance(0),
      tangential_accel(0),
      tangential_accel_variance(0),
      radial_accel(0),
      radial_accel_variance(0),
      rotation_is_dir(0),
      max_radius(0),
      max_radius_variance(0),
      min_radius(0),
      min_radius_variance(0),
      rotate_per_second(0),
      rotate_per_second_variance(0) {}

int zor_drawable_particle_config::load(const zorcstringref& config_path, const zorcstringref& texture_path,
                                       fault* failed) {
    // A file that is missing, unreadable or empty (a load result of 0 or less) stops here before
    // the other file is read; once both have bytes, the buffer load sets the fault itself.
    zor_buffer config, image;
    if (zor_file_load(config_path, config) <= 0) {
        if (failed) *failed = fault_config;
        return 0;
    }
    if (zor_file_load(texture_path, image) <= 0) {
        if (failed) *failed = fault_texture;
        return 0;
    }
    return load(config, image, failed);
}

int zor_drawable_particle_config::load(const zor_buffer& config, const zor_buffer& image, fault* failed) {
    fault ignored;
    // why aliases the caller's fault or a local, so each stage can set it without a null check;
    // fault_none is stored only when every stage succeeded.
    fault& why = failed ? *failed : ignored;
    why = fault_config;
    if (config.is_empty()) return 0;
    zor_data value;
    zor_memorystream stream(config);
    // A non-zero result means the bytes did not decode, and value is not used.
    if (zor_data::read_kvo(value, &stream) != 0) return 0;
    why = fault_texture;
    if (image.is_empty()) return 0;
    zor_texture t = zor_texture::create_from_buffer(image);
    if (!t.is_valid()) return 0;
    // Back to the configuration: load_from_data refuses only for the description (a root that is
    // not a table, an unknown emitter type), never for the image.
    why = fault_config;
    if (!load_from_data(value, t)) return 0;
    why = fault_none;
    return 1;
}

namespace {

// A missing key reads as nil, which converts to 0.
struct reader {
    const zor_data_table* table;
    zor_data get(const char* key) const { return table->get(zor_data(key)); }
    float f(const char* key) const { return get(key).to_float(); }
    int i(const char* key) const { return get(key).to_int(); }
};

}  // namespace

int zor_drawable_particle_config::load_from_data(const zor_data& value, const zor_texture& image) {
    // A root of any other kind returns before a single field is touched.
    if (value.get_kind() != ZOR_DATA_TABLE) return 0;
    const reader r{value.get_table()};
    max_particles = r.i("maxParticles");
    // The container's indices are 16 bits wide; a count outside [0, 16384]
    // from a damaged or hostile file would wrap them or size a huge array.
    if (max_particles < 0) max_particles = 0;
    // Example: 20000 becomes 16384 and -5 becomes 0.
    if (max_particles > zor_particle_max_capacity) max_particles = zor_particle_max_capacity;
    angle = r.f("angle");
    angle_variance = r.f("angleVariance");
    duration = r.f("duration");
    // A description without blend factors keeps the ones held (additive for a
    // new record): factors of 0 would blend every particle to nothing.
    const zor_data src = r.get("blendFuncSource"), dst = r.get("blendFuncDestination");
    // Each key sets its side's colour and alpha factors alike, so a description cannot give
    // separate alpha factors.
    if (!src.is_nil()) blend.src_rgb = blend.src_alpha = unsigned(src.to_int());
    if (!dst.is_nil()) blend.dst_rgb = blend.dst_alpha = unsigned(dst.to_int());
    static const char* const start[4] = {"startColorRed", "startColorGreen", "startColorBlue", "startColorAlpha"};
    static const char* const start_var[4] = {"startColorVarianceRed", "startColorVarianceGreen",
                                             "startColorVarianceBlue", "startColorVarianceAlpha"};
    static const char* const finish[4] = {"finishColorRed", "finishColorGreen", "finishColorBlue",
                                          "finishColorAlpha"};
    static const char* const finish_var[4] = {"finishColorVarianceRed", "finishColorVarianceGreen",
                                              "finishColorVarianceBlue", "finishColorVarianceAlpha"};
    for (int c = 0; c < 4; ++c) start_color[c] = r.f(start[c]);
    for (int c = 0; c < 4; ++c) start_color_variance[c] = r.f(start_var[c]);
    for (int c = 0; c < 4; ++c) finish_color[c] = r.f(finish[c]);
    for (int c = 0; c < 4; ++c) finish_color_variance[c] = r.f(finish_var[c]);
    start_size = r.f("startParticleSize");
    start_size_variance = r.f("startParticleSizeVariance");
    finish_size = r.f("finishParticleSize");
    finish_size_variance = r.f("finishParticleSizeVariance");
    source_position_variance_x = r.f("sourcePositionVariancex");
    source_position_variance_y = r.f("sourcePositionVariancey");
    rotation_start = r.f("rotationStart");
    rotation_start_variance = r.f("rotationStartVariance");
    rotation_end = r.f("rotationEnd");
    rotation_end_variance = r.f("rotationEndVariance");
    emitter_type = r.i("emitterType");
    // Without the key the factor is 1 before the negation below: a factor of 0
    // would keep every particle on one horizontal line with no height.
    const zor_data flipped = r.get("yCoordFlipped");
    // Example: an absent key gives 1 and, after the negation at the end, -1; a stored 1 also ends
    // as -1, a stored -1 ends as 1.
    y_flip = flipped.is_nil() ? 1.0f : flipped.to_float();

    // Only the chosen mode's keys are read, so the other mode's fields keep whatever they held;
    // the radial minimum radius variance is set to 0, not read.
    if (emitter_type == type_radial) {
        max_radius = r.f("maxRadius");
        max_radius_variance = r.f("maxRadiusVariance");
        min_radius = r.f("minRadius");
        min_radius_variance = 0;
        rotate_per_second = r.f("rotatePerSecond");
        rotate_per_second_variance = r.f("rotatePerSecondVariance");
    } else if (emitter_type == type_gravity) {
        gravity_x = r.f("gravityx");
        gravity_y = r.f("gravityy");
        speed = r.f("speed");
        speed_variance = r.f("speedVariance");
        radial_accel = r.f("radialAcceleration");
        radial_accel_variance = r.f("radialAccelVariance");
        tangential_accel = r.f("tangentialAcceleration");
        tangential_accel_variance = r.f("tangentialAccelVariance");
        const zor_data dir = r.get("rotationIsDir");
        // A bool sets the flag, an absent key clears it, and a value of any other kind leaves the
        // held flag as it was.
        if (dir.get_kind() == ZOR_DATA_BOOL) rotation_is_dir = dir.get_bool() ? 1 : 0;
        else if (dir.is_nil()) rotation_is_dir = 0;
    } else {
        // An unknown type returns after the common keys are stored but before lifespan, rate and
        // texture are touched.
        return 0;
    }
    lifespan = r.f("particleLifespan");
    lifespan_variance = r.f("particleLifespanVariance");
    // A lifespan of 0 (or a damaged negative one) would give an infinite rate.
    emission_rate = lifespan > 0 && std::isfinite(lifespan) ? float(unsigned(max_particles)) / lifespan : 0.0f;
    y_flip = -y_flip;
    // The texture is held only once the whole fill succeeded.
    texture = image;
    return 1;
}
