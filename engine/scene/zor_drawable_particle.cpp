/*
 * Runs particle emitters: the emitter node builds a container on its first emitting tick, and that
 * container holds a fixed array of particles sized from the configuration. Each tick emits new
 * particles at the configured rate while there is room, then the container advances every particle
 * and packs the survivors to the front. The position type decides where particles live: free
 * particles keep the emitter's world position from their birth, relative ones are drawn through
 * the emitter's world matrix, and other types stay at the origin. Random values come from one
 * process-wide source, and a process-wide count of live containers is kept.
 */
#include "engine/scene/zor_drawable_particle.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/core/zor_render_interface.h"
#include "engine/graphics/zor_texture2d.h"
#include "engine/graphics/zor_texture_readers.h"

namespace {

constexpr float k_degrees_to_radians = 0.017453292f;
constexpr float k_radians_to_degrees = 57.29578f;

// Number of containers alive; the constructor raises it, the destructor lowers it, and
// get_live_count reads it.
int g_live_containers = 0;
// Null means std::rand is used.
zor_particle_random_source g_random = nullptr;

float random_unit() {
    const int v = g_random ? g_random() : std::rand();
    // Scales by 2^-31, so 1073741824 gives 0.5; an int source never reaches 2^31, so the result
    // stays below 1.
    return float(v) * (1.0f / 2147483648.0f);
}

// v + var x (2r - 1), one draw of the random source.
float rnd(float v, float var) { return v + var * (2.0f * random_unit() - 1.0f); }

float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Change per second towards a target over the particle's life; a particle
// without life dies at its first update and must not carry an infinity.
float per_second(float delta, float time_to_live) { return time_to_live > 0 ? delta / time_to_live : 0.0f; }

}  // namespace

// Passing null goes back to std::rand.
void zor_particle_set_random_source(zor_particle_random_source source) { g_random = source; }

// ---- container -----------------------------------------------------------------

zor_drawable_particle_container::zor_drawable_particle_container(int position_type,
                                                                 const zor_drawable_particle_config& config)
    : mparticles(nullptr),
      mcapacity(0),
      mcount(0),
      mblend(config.blend),
      my_flip(config.y_flip),
      memitter_type(config.emitter_type),
      mposition_type(position_type),
      mgravity_x(config.gravity_x),
      mgravity_y(config.gravity_y),
      mgravity_z(config.gravity_z),
      mu(0),
      mv(0),
      mtexture(config.texture) {
    ++g_live_containers;
    // The capacity is clamped to 0 up to the smaller of the two engine limits; a negative
    // max_particles gives 0.
    int capacity = config.max_particles;
    if (capacity < 0) capacity = 0;
    if (capacity > zor_particle_max_capacity) capacity = zor_particle_max_capacity;
    if (capacity > zor_particle_max_quads) capacity = zor_particle_max_quads;
    if (capacity > 0) {
        mparticles = new (std::nothrow) zor_particle[size_t(capacity)];
        // Without its array the container holds no particles at all.
        if (!mparticles) capacity = 0;
    }
    mcapacity = capacity;
    // mu and mv are the image size over the texture size, so the quads' far corners sample only
    // the image part of the texture.
    if (zor_texture2d* t = mtexture.get_texture2d()) {
        const zor_size image = t->get_image_size(), size = t->get_texture_size();
        mu = size.w > 0 ? image.w / size.w : 0;
        mv = size.h > 0 ? image.h / size.h : 0;
    }
}

zor_drawable_particle_container::~zor_drawable_particle_container() {
    // Deletes the particle array, which may be null when capacity is 0.
    delete[] mparticles;
    --g_live_containers;
}

int zor_drawable_particle_container::get_live_count() { return g_live_containers; }

// Answers false when full, so callers stop emitting; the slot at mcount is reset before it is
// filled.
bool zor_drawable_particle_container::add_particle(const zor_drawable_particle_config& c, const zor_matrix4f& m) {
    if (mcount >= mcapacity) return false;
    zor_particle* p = mparticles + mcount;
    *p = zor_particle();
    // Only free and relative particles get their values drawn; any other type counts a fresh
    // default particle.
    if (mposition_type == position_free || mposition_type == position_relative) {
        float k = 1, base = 0;
        if (mposition_type == position_free) {
            // A free particle records the emitter's world translation at birth. base is the
            // emitter's turn and k the length of its matrix's first column, which scales the
            // offset, size and speed.
            p->start_x = m[12], p->start_y = m[13], p->start_z = m[14];
            base = std::atan2(m[1], m[0]);
            k = std::sqrt(m[0] * m[0] + m[1] * m[1]);
        }
        // Life is never negative; a life of 0 makes per_second give zero rates, and the particle
        // dies on its first update.
        p->time_to_live = std::fmax(0.0f, rnd(c.lifespan, c.lifespan_variance));
        p->x = k * rnd(0, c.source_position_variance_x);
        p->y = k * rnd(0, c.source_position_variance_y);
        float start[4], finish[4];
        // Each channel is clamped to [0, 1]: start 0.9 with variance 0.2 draws from 0.7 to 1.1,
        // and anything above 1 becomes 1.
        for (int i = 0; i < 4; ++i) start[i] = clamp01(rnd(c.start_color[i], c.start_color_variance[i]));
        for (int i = 0; i < 4; ++i) finish[i] = clamp01(rnd(c.finish_color[i], c.finish_color_variance[i]));
        for (int i = 0; i < 4; ++i) {
            p->color[i] = start[i];
            p->color_delta[i] = per_second(finish[i] - start[i], p->time_to_live);
        }
        const float s = std::fmax(0.0f, rnd(c.start_size, c.start_size_variance));
        p->size = k * s;
        // A finish_size of -1 keeps size_delta as the fresh particle has it.
        if (c.finish_size != -1.0f) {
            const float f = std::fmax(0.0f, rnd(c.finish_size, c.finish_size_variance));
            p->size_delta = per_second(k * f - k * s, p->time_to_live);
        }
        p->rotation = rnd(c.rotation_start, c.rotation_start_variance);
        // The rate makes the rotation reach its drawn end at death: start 0, end 90 and life 2
        // give 45 per second.
        p->rotation_delta = per_second(rnd(c.rotation_end, c.rotation_end_variance) - p->rotation, p->time_to_live);
        const float theta = base + rnd(c.angle, c.angle_variance) * k_degrees_to_radians;
        // Radial emitters: the particle circles at a radius that moves from max_radius toward
        // min_radius; a min_radius of -1 keeps the radius fixed.
        if (memitter_type != zor_drawable_particle_config::type_gravity) {
            p->radius = rnd(c.max_radius, c.max_radius_variance);
            const float min_radius = rnd(c.min_radius, c.min_radius_variance);
            p->radius_delta = c.min_radius == -1.0f ? 0.0f : per_second(min_radius - p->radius, p->time_to_live);
            p->angle = theta;
            p->angular_speed = rnd(c.rotate_per_second, c.rotate_per_second_variance) * k_degrees_to_radians;
        } else {
            // Gravity emitters: the speed is scaled by k and set along theta.
            const float v = k * rnd(c.speed, c.speed_variance);
            p->velocity_x = std::cos(theta) * v;
            p->velocity_y = std::sin(theta) * v;
            p->radial_accel = rnd(c.radial_accel, c.radial_accel_variance);
            p->tangential_accel = rnd(c.tangential_accel, c.tangential_accel_variance);
            // rotation_is_dir turns the particle along its direction of travel, in negated
            // degrees.
            if (c.rotation_is_dir) p->rotation = std::atan2(p->velocity_y, p->velocity_x) * -k_radians_to_degrees;
        }
    }
    ++mcount;
    return true;
}

// Advances each particle by dt and drops those whose life ran out.
void zor_drawable_particle_container::update(float dt) {
    const bool gravity = memitter_type == zor_drawable_particle_config::type_gravity;
    const float flip = my_flip;
    // The survivors move down over the dead as they are visited, in order.
    int32_t kept = 0;
    for (int32_t i = 0; i < mcount; ++i) {
        zor_particle& p = mparticles[i];
        p.time_to_live -= dt;
        // Written as !(x > 0) so a NaN life is dropped as well.
        if (!(p.time_to_live > 0)) continue;
        if (!gravity) {
            p.angle += p.angular_speed * dt;
            p.radius += p.radius_delta * dt;
            // A radial particle's position comes from its angle and radius alone, with y
            // multiplied by the flip.
            p.x = -std::cos(p.angle) * p.radius;
            p.y = -std::sin(p.angle) * p.radius * flip;
        } else {
            float nx = 0, ny = 0, nz = 0;
            // The unit vector from the origin; a particle at the origin gets no radial or
            // tangential push.
            if (p.x != 0 || p.y != 0) {
                const float inv = 1.0f / std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
                nx = p.x * inv, ny = p.y * inv, nz = p.z * inv;
            }
            const float ra = p.radial_accel, ta = p.tangential_accel;
            // The tangential direction is (-ny, nx), a quarter turn from the radial one.
            p.velocity_x += (nx * ra - ny * ta + mgravity_x) * dt;
            p.velocity_y += (ny * ra + nx * ta + mgravity_y) * dt;
            p.velocity_z += (nz * ra + nz * ta + mgravity_z) * dt;
            p.x += p.velocity_x * dt;
            p.y += p.velocity_y * dt * flip;
            p.z += p.velocity_z * dt;
        }
        for (int c = 0; c < 4; ++c) p.color[c] += p.color_delta[c] * dt;
        const float size = p.size + p.size_delta * dt;
        // A shrinking size stops at 0.
        p.size = size > 0 ? size : 0.0f;
        p.rotation += p.rotation_delta * dt;
        // Survivors keep their order: with 5 particles and #1 dead, #2 to #4 move to slots 1 to 3
        // and the count becomes 4.
        if (kept != i) mparticles[kept] = p;
        ++kept;
    }
    mcount = kept;
}

// Relative gives the local offset, free gives the offset plus the birth position, and other types
// give (0, 0).
void zor_drawable_particle_container::centre(const zor_particle& p, float& x, float& y) const {
    x = 0, y = 0;
    if (mposition_type == position_relative) x = p.x, y = p.y;
    else if (mposition_type == position_free) x = p.x + p.start_x, y = p.y + p.start_y;
}

namespace {

// The corners of a particle's quad centred at (x, y): its size, turned by
// its rotation (degrees), y flipped by f.
inline void quad_corners(const zor_particle& p, float x, float y, float f, float px[4], float py[4]) {
    // Half the size on each side; the y offsets carry the flip.
    const float e = p.size * 0.5f;
    const float cx[4] = {-e, e, e, -e};
    const float cy[4] = {-e * f, -e * f, e * f, e * f};
    // With no rotation the trigonometry is skipped.
    if (p.rotation == 0) {
        for (int i = 0; i < 4; ++i) px[i] = x + cx[i], py[i] = y + cy[i];
    } else {
        // The corner offsets are turned by the negated angle in x/y.
        const float t = p.rotation * k_degrees_to_radians;
        float st, ct;
        sincosf(t, &st, &ct);
        for (int i = 0; i < 4; ++i) {
            px[i] = x + cx[i] * ct + cy[i] * st;
            py[i] = y - cx[i] * st + cy[i] * ct;
        }
    }
}

}  // namespace

void zor_drawable_particle_container::particle_quad(const zor_particle& p, float x, float y, zor_vertex out[4]) const {
    float px[4], py[4];
    quad_corners(p, x, y, my_flip, px, py);
    const float a = p.color[3];
    // The colour is premultiplied by alpha.
    const float r = p.color[0] * a, g = p.color[1] * a, b = p.color[2] * a;
    // u/v run from 0 to mu/mv, covering the image part of the texture.
    const float u[4] = {0, mu, mu, 0}, v[4] = {0, 0, mv, mv};
    for (int i = 0; i < 4; ++i) {
        out[i].x = px[i], out[i].y = py[i], out[i].z = -1;
        out[i].u = u[i], out[i].v = v[i];
        out[i].r = r, out[i].g = g, out[i].b = b, out[i].a = a;
    }
}

// An index out of range leaves out untouched.
void zor_drawable_particle_container::quad_vertices(int32_t k, zor_vertex out[4]) const {
    if (k < 0 || k >= mcount) return;
    float x, y;
    centre(mparticles[k], x, y);
    particle_quad(mparticles[k], x, y, out);
}

// Writes 4 vertices per particle through m, so out must hold 4 × count. The result is false as
// soon as a corner's w is 0, NaN or unlike the first corner's w; quads written before that stay in
// out.
bool zor_drawable_particle_container::stream_quads(const zor_matrix4f& m, const zor_texture2d* t, float faded,
                                                   zor_stream_texture_vertex* out) const {
    // The texture's corners are mapped once for every quad.
    float u[4] = {0, mu, mu, 0}, v[4] = {0, 0, mv, mv};
    if (t)
        for (int i = 0; i < 4; ++i) t->map_uv(u[i], v[i]);
    const float* a = m.data();
    for (int32_t k = 0; k < mcount; ++k, out += 4) {
        const zor_particle& p = mparticles[k];
        float x, y, px[4], py[4];
        centre(p, x, y);
        quad_corners(p, x, y, my_flip, px, py);
        const float alpha = p.color[3];
        const float r = p.color[0] * alpha, g = p.color[1] * alpha, b = p.color[2] * alpha;
        float w0 = 0;
        for (int i = 0; i < 4; ++i) {
            const float w = zor_stream_w(a, px[i], py[i], -1.0f);
            if (i == 0) w0 = w;
            else if (w != w0) return false;
            if (!(w != 0.0f)) return false;
            zor_stream_texture_vertex o;
            zor_stream_position(a, px[i], py[i], -1.0f, w, o.x, o.y, o.z);
            o.u = u[i], o.v = v[i];
            o.r = r, o.g = g, o.b = b, o.a = alpha;
            // The faded alpha is stored apart from the particle's own alpha.
            o.alpha = faded;
            zor_stream_store(&out[i], o);
        }
    }
    return true;
}

// Culling, the parent matrix and the dirty flag take no part; only the container's alpha, the
// texture and the count can stop the draw.
void zor_drawable_particle_container::draw(zor_render_interface* renderer, const zor_matrix4f& view,
                                           const zor_matrix4f&, const zor_rect&, const zor_premultiply_color4f&,
                                           bool, float alpha) {
    const float effective = malpha * alpha;
    if (is_invisible_alpha(effective) || !mtexture.is_valid() || mcount <= 0) return;
    zor_matrix4f model;
    // Free particles already carry world positions, so the model keeps its constructed value.
    // Relative ones go through the emitter's matrix, and other types use a zero matrix.
    if (mposition_type == position_relative) model = mworld;
    else if (mposition_type != position_free) model = zor_matrix4f::zero();
    renderer->draw_particle_quads(view, model, mblend, *this, mtexture.get_texture2d(), effective);
}

// ---- emitter -------------------------------------------------------------------

zor_drawable_particle::zor_drawable_particle(int position_type)
    : melapsed(0),
      memit_counter(0),
      memitting(1),
      mlate_release(0),
      mposition_type(position_type),
      mcontainer(nullptr) {}

zor_drawable_particle::~zor_drawable_particle() {
    // The qualified call avoids virtual dispatch in a destructor; the ticker is left before the
    // container is freed.
    zor_drawable_particle::leave_ticker();
    delete mcontainer;
    mcontainer = nullptr;
}

int zor_drawable_particle::load(const zorcstringref& config_path, const zorcstringref& texture_path,
                                zor_drawable_particle_config::fault* failed) {
    // Returns 1 or 0; the held bytes are reported even when the load fails.
    const int loaded = mconfig.load(config_path, texture_path, failed) ? 1 : 0;
    report_held();
    return loaded;
}

int zor_drawable_particle::load(const zor_buffer& config, const zor_buffer& texture) {
    const int loaded = mconfig.load(config, texture) ? 1 : 0;
    report_held();
    return loaded;
}

void zor_drawable_particle::report_held() {
    // The held bytes are the texture's plus the container object and its whole particle array at
    // capacity.
    int64_t bytes = zor_texture_held_bytes(mconfig.texture.get_texture2d());
    if (mcontainer)
        bytes += int64_t(sizeof(*mcontainer)) + int64_t(mcontainer->get_capacity()) * int64_t(sizeof(zor_particle));
    set_held_bytes(bytes);
}

void zor_drawable_particle::get_gravity(float& x, float& y, float& z) const {
    x = mconfig.gravity_x, y = mconfig.gravity_y, z = mconfig.gravity_z;
}

// Only the configuration changes; an existing container keeps the gravity it copied when it was
// built.
void zor_drawable_particle::set_gravity(float x, float y, float z) {
    mconfig.gravity_x = x, mconfig.gravity_y = y, mconfig.gravity_z = z;
}

bool zor_drawable_particle::wants_ticker() const {
    // Ticking is wanted only while the node is visible and on stage and is still emitting or has
    // live particles.
    return mvisible && monstage && (memitting || (mcontainer && mcontainer->get_count() > 0));
}

void zor_drawable_particle::join_ticker() {
    if (wants_ticker()) zor_ticker_add(static_cast<zor_tick_object*>(this));
}

// Removes the node from the ticker whether or not it was added.
void zor_drawable_particle::leave_ticker() { zor_ticker_remove(static_cast<zor_tick_object*>(this)); }

void zor_drawable_particle::on_enter_stage() {
    zor_drawable_node::on_enter_stage();
    join_ticker();
}

void zor_drawable_particle::on_exit_stage() {
    leave_ticker();
    zor_drawable_node::on_exit_stage();
}

void zor_drawable_particle::show() {
    zor_drawable_node::show();
    join_ticker();
}

// Hands out the container only when mlate_release is set; otherwise null.
zor_drawable_draw* zor_drawable_particle::take_orphan() { return mlate_release ? mcontainer : nullptr; }

void zor_drawable_particle::tick(float dt) {
    const zor_drawable_particle_config& c = mconfig;
    // An emission rate of 0 emits nothing and builds no container.
    if (memitting && c.emission_rate != 0) {
        if (!mcontainer) {
            mcontainer = new (std::nothrow) zor_drawable_particle_container(mposition_type, c);
            if (!mcontainer) return;
            report_held();
            mcontainer->set_emitter_matrix(mworld);
        }
        // At rate 50 the interval is 0.02: a dt of 0.05 emits two particles (0.05, then 0.03) and
        // keeps 0.01 for the next tick.
        const float interval = 1.0f / c.emission_rate;
        // Time builds up only while there is room, so a full container owes no burst later.
        if (mcontainer->get_count() < c.max_particles) memit_counter += dt;
        // Free particles start at the emitter's world position: bring a matrix
        // that changed since the last draw up to date before emitting.
        if (mposition_type == zor_drawable_particle_container::position_free && mworld_dirty &&
            memit_counter > interval && update_world_matrix() > 0)
            mcontainer->set_emitter_matrix(mworld);
        while (mcontainer->get_count() < c.max_particles && memit_counter > interval) {
            if (!mcontainer->add_particle(c, mworld)) {
                // The container is smaller than the configuration asks (a
                // later load); what it cannot hold is not owed later.
                memit_counter = 0;
                break;
            }
            memit_counter -= interval;
        }
        melapsed += dt;
        // A duration of -1 emits forever; otherwise emission stops once it is passed, and elapsed
        // is held at the duration.
        if (c.duration != -1.0f && c.duration < melapsed) {
            memitting = 0;
            melapsed = c.duration;
            memit_counter = 0;
        }
    }
    // Particles keep moving after emission stops, until they die.
    if (mcontainer) mcontainer->update(dt);
    // Nothing left to emit or to move: the ticker need not call again.
    if (!memitting && (!mcontainer || mcontainer->get_count() == 0)) leave_ticker();
}

void zor_drawable_particle::draw(zor_render_interface* renderer, const zor_matrix4f& view,
                                 const zor_matrix4f& parent, const zor_rect& view_rect,
                                 const zor_premultiply_color4f& color, bool dirty, float alpha) {
    // Taken before begin_draw clears mworld_dirty.
    const bool recompute = dirty || mworld_dirty;
    float effective;
    // No culling: particles fly outside any bounds the emitter has.
    if (!begin_draw(parent, view_rect, dirty, alpha, nullptr, effective)) return;
    if (!mcontainer) return;
    if (recompute) mcontainer->set_emitter_matrix(mworld);
    // The raw alpha is passed on because the container multiplies in its own alpha.
    mcontainer->draw(renderer, view, mworld, view_rect, compose_color(color, mmix_color), false, alpha);
}

void zor_drawable_particle::collect_hits(const zor_spot&, const zor_matrix4f&, bool dirty,
                                         zor_list<zor_drawable_node*>&) {
    // The emitter never adds itself to hits; it only records that its hit matrix is out of date.
    if (dirty) mhit_dirty = 1;
}
