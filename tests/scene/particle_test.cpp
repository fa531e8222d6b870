// Particle emitters: the description loader and its guards, emission counts,
// exact particle motion with every variance at 0 (gravity, radial, rotation
// as direction, quads with rotation), the random source's call order, free
// and relative particles, one particle command per emitter, late release and
// the ticker on show and hide. Tests that draw use a real texture on Mesa.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/zor_buffer.h"
#include "engine/core/zor_data.h"
#include "engine/core/zor_memorystream.h"
#include "engine/core/zor_ticker.h"
#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_glcommand_list.h"
#include "engine/graphics/zor_texture.h"
#include "engine/scene/zor_drawable_container.h"
#include "engine/scene/zor_drawable_particle.h"
#include "engine/scene/zor_drawable_scene.h"
#include "fake_platform.h"
#include "gl_frame_test.h"
#include "kvo_writer.h"

namespace {

using bytes = std::vector<uint8_t>;
using vtest::kvo_table;

constexpr float k_tick = 1.0f / 60.0f;

zor_data parse(const bytes& file) {
    zor_data v;
    const zor_buffer buf(file.data(), int32_t(file.size()), ZOR_BUFFER_COPY);
    zor_memorystream s(buf);
    EXPECT_EQ(zor_data::read_kvo(v, &s), 0);
    return v;
}

// A gravity description with every variance 0: one particle per second of
// life, white to transparent red, size 8 to 4.
kvo_table still_gravity() {
    kvo_table t;
    t.integer("maxParticles", 10)
        .num("particleLifespan", 2)
        .num("duration", -1)
        .integer("emitterType", 0)
        .num("startColorRed", 1).num("startColorGreen", 1).num("startColorBlue", 1).num("startColorAlpha", 1)
        .num("finishColorRed", 1).num("finishColorAlpha", 0)
        .num("startParticleSize", 8).num("finishParticleSize", 4)
        .num("yCoordFlipped", 1);
    return t;
}

void load(zor_drawable_particle& e, const kvo_table& t) {
    ASSERT_EQ(e.get_config().load_from_data(parse(t.bytes()), zor_texture()), 1);
}

// Every tick's emission count by the rule: the counter grows while the
// container has room and a particle leaves it while it strictly exceeds 1 / rate.
std::vector<int> expected_counts(float rate, int max, float lifespan, int ticks) {
    std::vector<int> out;
    float counter = 0;
    std::vector<float> lives;
    const float interval = 1.0f / rate;
    for (int t = 0; t < ticks; ++t) {
        int emitted = 0;
        if (int(lives.size()) < max) counter += k_tick;
        while (int(lives.size()) < max && counter > interval) {
            lives.push_back(lifespan);
            counter -= interval;
            ++emitted;
        }
        std::vector<float> kept;
        for (float l : lives)
            if (l - k_tick > 0) kept.push_back(l - k_tick);
        lives = kept;
        out.push_back(emitted);
    }
    return out;
}

// A particle's first vertex: the centre minus the half-size (no rotation).
void expect_centre(const zor_drawable_particle_container* c, int i, float x, float y, float e, float f) {
    zor_vertex v[4] = {};
    c->quad_vertices(i, v);
    EXPECT_NEAR(v[0].x, x - e, 1e-3) << "quad " << i;
    EXPECT_NEAR(v[0].y, y - e * f, 1e-3) << "quad " << i;
    EXPECT_NEAR(v[2].x, x + e, 1e-3) << "quad " << i;
    EXPECT_NEAR(v[2].y, y + e * f, 1e-3) << "quad " << i;
    EXPECT_FLOAT_EQ(v[0].z, -1);
}

class ParticleTest : public ::testing::Test {
protected:
    void SetUp() override {
        zor_ticker_init();
        baseline = zor_drawable_particle_container::get_live_count();
        zor_particle_set_random_source(nullptr);
    }
    void TearDown() override {
        zor_particle_set_random_source(nullptr);
        EXPECT_EQ(zor_drawable_particle_container::get_live_count(), baseline);
        zor_ticker_shutdown();
    }
    int baseline = 0;
};

// ---- the description --------------------------------------------------------------

TEST_F(ParticleTest, ConfigurationDefaultsAndDerivedValues) {
    zor_drawable_particle_config c;
    EXPECT_EQ(c.blend, zor_blend_func(GL_SRC_ALPHA, GL_ONE, GL_SRC_ALPHA, GL_ONE));
    EXPECT_EQ(c.max_particles, 0);
    EXPECT_FALSE(c.texture.is_valid());

    kvo_table t;
    t.integer("maxParticles", 100).num("particleLifespan", 2).integer("emitterType", 0);
    t.integer("blendFuncSource", GL_ONE).integer("blendFuncDestination", GL_ONE_MINUS_SRC_ALPHA);
    ASSERT_EQ(c.load_from_data(parse(t.bytes()), zor_texture()), 1);
    EXPECT_FLOAT_EQ(c.emission_rate, 50);
    EXPECT_EQ(c.blend, zor_blend_func(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA));
    // Without blend keys a new record keeps its additive default.
    zor_drawable_particle_config plain;
    kvo_table bare;
    bare.integer("maxParticles", 1).num("particleLifespan", 1).integer("emitterType", 0);
    ASSERT_EQ(plain.load_from_data(parse(bare.bytes()), zor_texture()), 1);
    EXPECT_EQ(plain.blend, zor_blend_func(GL_SRC_ALPHA, GL_ONE, GL_SRC_ALPHA, GL_ONE));
}

TEST_F(ParticleTest, YFlipFromTheDescription) {
    struct flip_case {
        const char* what;
        bool present;
        float value;
        float stored;
    } cases[] = {{"flipped 1", true, 1, -1}, {"flipped -1", true, -1, 1}, {"absent", false, 0, -1}};
    for (const flip_case& fc : cases) {
        kvo_table t;
        t.integer("maxParticles", 1).num("particleLifespan", 1).integer("emitterType", 0);
        if (fc.present) t.num("yCoordFlipped", fc.value);
        zor_drawable_particle_config c;
        ASSERT_EQ(c.load_from_data(parse(t.bytes()), zor_texture()), 1) << fc.what;
        EXPECT_FLOAT_EQ(c.y_flip, fc.stored) << fc.what;
    }
}

TEST_F(ParticleTest, LoaderRefusalsAndKeyKinds) {
    zor_drawable_particle_config c;
    // Not a table: nothing changes.
    zor_data number;
    number.set_int32(5);
    EXPECT_EQ(c.load_from_data(number, zor_texture()), 0);
    EXPECT_EQ(c.max_particles, 0);
    // Emitter type 2: the common keys are stored, the mode keys are not.
    kvo_table radial2;
    radial2.integer("maxParticles", 7).num("angle", 30).integer("emitterType", 2).num("speed", 9);
    EXPECT_EQ(c.load_from_data(parse(radial2.bytes()), zor_texture()), 0);
    EXPECT_EQ(c.max_particles, 7);
    EXPECT_FLOAT_EQ(c.angle, 30);
    EXPECT_FLOAT_EQ(c.speed, 0);
    // "rotationIsDir": an integer does not set the flag, a boolean does, a
    // missing key clears it.
    kvo_table as_int = still_gravity();
    as_int.integer("rotationIsDir", 1);
    ASSERT_EQ(c.load_from_data(parse(as_int.bytes()), zor_texture()), 1);
    EXPECT_EQ(c.rotation_is_dir, 0);
    kvo_table as_bool = still_gravity();
    as_bool.boolean("rotationIsDir", true);
    ASSERT_EQ(c.load_from_data(parse(as_bool.bytes()), zor_texture()), 1);
    EXPECT_EQ(c.rotation_is_dir, 1);
    ASSERT_EQ(c.load_from_data(parse(as_int.bytes()), zor_texture()), 1);
    EXPECT_EQ(c.rotation_is_dir, 1);
    ASSERT_EQ(c.load_from_data(parse(still_gravity().bytes()), zor_texture()), 1);
    EXPECT_EQ(c.rotation_is_dir, 0);
    // Empty buffers and bad bytes.
    EXPECT_EQ(c.load(zor_buffer(), zor_buffer()), 0);
    const uint8_t junk[] = {'n', 'o', 'p', 'e', 1, 2};
    EXPECT_EQ(c.load(zor_buffer(junk, 6), zor_buffer(junk, 6)), 0);
    const bytes good = still_gravity().bytes();
    EXPECT_EQ(c.load(zor_buffer(good.data(), int32_t(good.size())), zor_buffer(junk, 6)), 0);
}

TEST_F(ParticleTest, MaxParticlesIsClampedToTheIndexRange) {
    struct clamp_case {
        int32_t asked;
        int32_t kept;
    } cases[] = {{16384, 16384}, {16385, 16384}, {2000000000, 16384}, {-3, 0}};
    for (const clamp_case& cc : cases) {
        kvo_table t;
        t.integer("maxParticles", cc.asked).num("particleLifespan", 1).integer("emitterType", 0);
        zor_drawable_particle_config c;
        ASSERT_EQ(c.load_from_data(parse(t.bytes()), zor_texture()), 1);
        EXPECT_EQ(c.max_particles, cc.kept) << cc.asked;
        zor_drawable_particle_container box(0, c);
        EXPECT_EQ(box.get_capacity(), cc.kept);
        if (cc.kept > 0) {
            // The indices the kept capacity draws with still fit 16 bits.
            std::vector<uint16_t> indices(size_t(cc.kept) * 6);
            zor_particle_quad_indices(cc.kept, indices.data());
            const uint16_t* last = indices.data() + 6 * (cc.kept - 1);
            const int b = 4 * (cc.kept - 1);
            EXPECT_EQ(last[0], b);
            EXPECT_EQ(last[1], b + 3);
            EXPECT_EQ(last[4], b + 1);
        }
    }
}

TEST_F(ParticleTest, LifespanZeroMakesNoInfinity) {
    kvo_table t;
    t.integer("maxParticles", 50).num("particleLifespan", 0).num("particleLifespanVariance", 1)
        .integer("emitterType", 0).num("duration", -1).num("startParticleSize", 4).num("finishParticleSize", 8)
        .num("startColorAlpha", 1).num("rotationEnd", 90).num("speed", 10);
    zor_drawable_particle_config c;
    ASSERT_EQ(c.load_from_data(parse(t.bytes()), zor_texture()), 1);
    EXPECT_TRUE(std::isfinite(c.emission_rate));
    // A container fed by hand with particles whose life is 0 or more.
    std::srand(7);
    zor_drawable_particle_container box(0, c);
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(box.add_particle(c, zor_matrix4f()));
    ASSERT_EQ(box.get_count(), 50);
    for (int k = 0; k < box.get_count(); ++k) {
        const zor_particle* p = box.get_particles() + k;
        EXPECT_TRUE(std::isfinite(p->size_delta) && std::isfinite(p->rotation_delta) &&
                    std::isfinite(p->color_delta[3]));
    }
    box.update(k_tick);
    for (int k = 0; k < box.get_count(); ++k) {
        zor_vertex quad[4] = {};
        box.quad_vertices(k, quad);
        for (const zor_vertex& v : quad) EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.a)) << k;
    }
}

// ---- emission ------------------------------------------------------------------------

TEST_F(ParticleTest, EmissionCountsPerTick) {
    struct rate_case {
        int max;
        float lifespan;
    } cases[] = {{100, 2}, {60, 1}, {10, 0.1f}, {5, 2}};
    for (const rate_case& rc : cases) {
        zor_drawable_particle e;
        kvo_table t;
        t.integer("maxParticles", rc.max).num("particleLifespan", rc.lifespan).num("duration", -1)
            .integer("emitterType", 0);
        load(e, t);
        const std::vector<int> want = expected_counts(float(rc.max) / rc.lifespan, rc.max, rc.lifespan, 120);
        // Tick by tick, the live count is what the expected emissions leave alive.
        std::vector<float> lives;
        int total = 0;
        for (size_t i = 0; i < want.size(); ++i) {
            e.tick(k_tick);
            total += want[i];
            for (float& l : lives) l -= k_tick;
            for (int k = 0; k < want[i]; ++k) lives.push_back(rc.lifespan - k_tick);
            std::vector<float> kept;
            for (float l : lives)
                if (l > 0) kept.push_back(l);
            lives = kept;
            ASSERT_EQ(e.get_container()->get_count(), int(lives.size())) << rc.max << " tick " << i;
        }
        if (rc.max == 100) {
            EXPECT_NEAR(total, 100, 1);  // 50 per second over two seconds
        }  // 50 per second over two seconds
    }
}

TEST_F(ParticleTest, RateFiftyEmitsOneOnMostTicks) {
    zor_drawable_particle e;
    kvo_table t;
    t.integer("maxParticles", 100).num("particleLifespan", 2).num("duration", -1).integer("emitterType", 0);
    load(e, t);
    int ones = 0, zeros = 0, last = 0;
    for (int i = 0; i < 60; ++i) {
        e.tick(k_tick);
        const int now = e.get_container()->get_count();
        (now - last == 1 ? ones : zeros) += 1;
        EXPECT_LE(now - last, 1);
        last = now;
    }
    EXPECT_NEAR(last, 50, 1);
    EXPECT_GT(ones, zeros);
    EXPECT_GT(zeros, 0);
}

TEST_F(ParticleTest, DurationStopsEmission) {
    zor_drawable_particle e;
    kvo_table t = still_gravity();
    t.num("duration", 0.5f).integer("maxParticles", 1000).num("particleLifespan", 10);
    load(e, t);
    int stop_tick = -1;
    float elapsed = 0;
    for (int i = 0; i < 60 && e.is_emitting(); ++i) {
        e.tick(k_tick);
        elapsed += k_tick;
        if (!e.is_emitting()) stop_tick = i;
    }
    EXPECT_GT(elapsed, 0.5f);
    EXPECT_LE(elapsed - k_tick, 0.5f);
    EXPECT_TRUE(stop_tick == 29 || stop_tick == 30) << stop_tick;  // 30 float sums of 1/60 land either side
    EXPECT_FLOAT_EQ(e.get_elapsed(), 0.5f);
    const int count = e.get_container()->get_count();
    for (int i = 0; i < 30; ++i) e.tick(k_tick);
    EXPECT_EQ(e.get_container()->get_count(), count);  // no more emission, particles still alive
}

// ---- motion with every variance at 0 ---------------------------------------------------------

TEST_F(ParticleTest, GravityMotionIsExact) {
    zor_drawable_particle e;
    kvo_table t = still_gravity();
    // One particle per second of life: exactly one emitted on the second tick.
    t.integer("maxParticles", 1).num("particleLifespan", 1).num("speed", 60).num("angle", 90)
        .num("gravityx", 30).num("gravityy", -120);
    load(e, t);
    e.tick(k_tick);  // counter 1/60 does not exceed 1 s
    ASSERT_TRUE(e.get_container() == nullptr || e.get_container()->get_count() == 0);
    for (int i = 0; i < 59; ++i) e.tick(k_tick);
    e.tick(k_tick);
    ASSERT_EQ(e.get_container()->get_count(), 1);
    // Step the same sums in float: velocity (0, 60) then gravity each tick.
    const zor_particle* p = e.get_container()->get_first();
    float vx = std::cos(90 * 0.017453292f) * 60, vy = std::sin(90 * 0.017453292f) * 60, x = 0, y = 0;
    vx += 30 * k_tick, vy += -120 * k_tick;
    x += vx * k_tick, y += vy * k_tick * -1;
    float ttl = 1 - k_tick;
    float size = 8 + (4 - 8) / 1.0f * k_tick, alpha = 1 - k_tick;
    for (int i = 0; i < 10; ++i) {
        e.tick(k_tick);
        vx += 30 * k_tick, vy += -120 * k_tick;
        x += vx * k_tick, y += vy * k_tick * -1;
        ttl -= k_tick;
        size += -4 * k_tick;
        alpha += -1 * k_tick;
    }
    ASSERT_EQ(e.get_container()->get_count(), 1);
    EXPECT_NEAR(p->x, x, 1e-4);
    EXPECT_NEAR(p->y, y, 1e-4);
    EXPECT_NEAR(p->time_to_live, ttl, 1e-5);
    EXPECT_NEAR(p->size, size, 1e-4);
    EXPECT_NEAR(p->color[3], alpha, 1e-5);
    EXPECT_FLOAT_EQ(p->color[0], 1);
    EXPECT_NEAR(p->color[1], 1 - 11 * k_tick, 1e-5);
    // Upwards in the description is towards smaller y on screen (flip -1).
    EXPECT_LT(p->y, 0);
    expect_centre(e.get_container(), 0, x, y, size / 2, -1);
    zor_vertex quad[4] = {};
    e.get_container()->quad_vertices(0, quad);
    const zor_vertex& v = quad[0];
    EXPECT_NEAR(v.r, alpha, 1e-5);  // premultiplied
    EXPECT_NEAR(v.a, alpha, 1e-5);
}

// Radial and tangential acceleration, worked by hand. One particle (two of
// lifespan 4: one every 2 s) is emitted by a first tick of 2.1 s with speed
// 10 along angle 0 and moves to (21, 0) with no acceleration yet (it sits at
// the origin when the step starts, so it has no radial direction). Then
// ticks of 0.1 s, y flipped (-1), radial 30 and tangential 120:
//   step 2: n = (1, 0); a = (n.x*30 - n.y*120, n.y*30 + n.x*120) = (30, 120);
//           v = (10 + 3, 0 + 12) = (13, 12); p = (21 + 1.3, 0 - 1.2) = (22.3, -1.2)
//   step 3: |p| = sqrt(22.3^2 + 1.2^2) = 22.33226; n = (0.998555, -0.053734);
//           a = (29.9567 + 6.4481, -1.6120 + 119.8266) = (36.4048, 118.2146);
//           v = (16.64048, 23.82146); p = (23.96405, -3.58215)
// With the tangential sign flipped step 2 would give p.y = +1.2; with the
// radial sign flipped p.x = 21 + 0.7 = 21.7.
TEST_F(ParticleTest, RadialAndTangentialAccelerationByHand) {
    zor_drawable_particle e;
    kvo_table t = still_gravity();
    t.integer("maxParticles", 2).num("particleLifespan", 4).num("speed", 10).num("angle", 0)
        .num("radialAcceleration", 30).num("tangentialAcceleration", 120);
    load(e, t);
    e.tick(2.1f);
    ASSERT_EQ(e.get_container()->get_count(), 1);
    const zor_particle* p = e.get_container()->get_first();
    EXPECT_NEAR(p->x, 21, 1e-4);
    EXPECT_NEAR(p->y, 0, 1e-6);
    e.tick(0.1f);
    EXPECT_NEAR(p->velocity_x, 13, 1e-4);
    EXPECT_NEAR(p->velocity_y, 12, 1e-4);
    EXPECT_NEAR(p->x, 22.3, 1e-4);
    EXPECT_NEAR(p->y, -1.2, 1e-4);
    e.tick(0.1f);
    ASSERT_EQ(e.get_container()->get_count(), 1);
    EXPECT_NEAR(p->velocity_x, 16.64048, 1e-3);
    EXPECT_NEAR(p->velocity_y, 23.82146, 1e-3);
    EXPECT_NEAR(p->x, 23.96405, 1e-3);
    EXPECT_NEAR(p->y, -3.58215, 1e-3);
    // The quad is centred on the particle (free mode, emitter at the origin).
    expect_centre(e.get_container(), 0, 23.96405f, -3.58215f, p->size / 2, -1);
}

TEST_F(ParticleTest, RadialMotionIsExact) {
    zor_drawable_particle e(1);
    kvo_table t = still_gravity();
    t.integer("emitterType", 1).integer("maxParticles", 1).num("particleLifespan", 1).num("angle", 0)
        .num("maxRadius", 50).num("minRadius", 10).num("rotatePerSecond", 90);
    load(e, t);
    for (int i = 0; i < 61; ++i) e.tick(k_tick);
    ASSERT_EQ(e.get_container()->get_count(), 1);
    for (int i = 0; i < 29; ++i) e.tick(k_tick);
    // 30 updates: a quarter turn in 1 s is 90 deg/s, so 45 degrees; the radius
    // shrinks by 40 per second.
    const zor_particle* p = e.get_container()->get_first();
    const float angle = 30 * k_tick * 90 * 0.017453292f;
    const float radius = 50 - 40 * 30 * k_tick;
    EXPECT_NEAR(p->angle, angle, 1e-4);
    EXPECT_NEAR(p->radius, radius, 1e-3);
    EXPECT_NEAR(p->x, -std::cos(angle) * radius, 1e-3);
    EXPECT_NEAR(p->y, -std::sin(angle) * radius * -1, 1e-3);
    // A min radius of -1 keeps the radius.
    zor_drawable_particle keep(1);
    t.num("minRadius", -1);
    load(keep, t);
    for (int i = 0; i < 90; ++i) keep.tick(k_tick);
    EXPECT_FLOAT_EQ(keep.get_container()->get_first()->radius, 50);
}

TEST_F(ParticleTest, RotationIsDirectionAndRotatedQuads) {
    zor_drawable_particle e(1);
    kvo_table t = still_gravity();
    t.integer("maxParticles", 1).num("particleLifespan", 1).num("angle", 90).num("speed", 10)
        .boolean("rotationIsDir", true).num("finishParticleSize", -1);
    load(e, t);
    for (int i = 0; i < 61; ++i) e.tick(k_tick);
    const zor_particle* p = e.get_container()->get_first();
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(p->rotation, -90, 1e-3);
    EXPECT_FLOAT_EQ(p->size, 8);  // finish size -1 keeps the start size

    // A quad at rotation 30 around (100, 50) with size 8 and flip -1.
    zor_drawable_particle_container& c = *e.get_container();
    zor_particle q = *p;
    q.rotation = 30;
    q.size = 8;
    zor_vertex quad[4] = {};
    c.particle_quad(q, 100, 50, quad);
    const float th = 30 * 0.017453292f, e4 = 4, f = -1;
    const float cx[4] = {-e4, e4, e4, -e4}, cy[4] = {-e4 * f, -e4 * f, e4 * f, e4 * f};
    for (int i = 0; i < 4; ++i) {
        const zor_vertex& v = quad[i];
        EXPECT_NEAR(v.x, 100 + cx[i] * std::cos(th) + cy[i] * std::sin(th), 1e-4) << i;
        EXPECT_NEAR(v.y, 50 - cx[i] * std::sin(th) + cy[i] * std::cos(th), 1e-4) << i;
    }
}

// Each draw of the source answers the next value of a script, so the test
// knows which field took which draw.
std::vector<int> g_script;
size_t g_next = 0;
int scripted() { return g_script[g_next++ % g_script.size()]; }

TEST_F(ParticleTest, RandomDrawsFollowTheFixedOrder) {
    // r = 0.75 gives +0.5 of a variance, r = 0.25 gives -0.5.
    const int hi = 3 << 29, lo = 1 << 29;
    // ttl, pos x, pos y, start rgba, finish rgba, start size, finish size,
    // rotation start, rotation end, angle, speed, radial, tangential.
    g_script = {hi, lo, hi, lo, lo, lo, lo, hi, hi, hi, hi, hi, lo, hi, lo, hi, lo, hi, lo};
    g_next = 0;
    zor_particle_set_random_source(scripted);
    zor_drawable_particle_config c;
    kvo_table t = still_gravity();
    t.num("particleLifespanVariance", 0.5f).num("sourcePositionVariancex", 10).num("sourcePositionVariancey", 10)
        .num("startColorRed", 0.5f).num("startColorVarianceRed", 0.2f).num("finishColorRed", 0.5f)
        .num("finishColorVarianceRed", 0.2f).num("startParticleSizeVariance", 2).num("finishParticleSizeVariance", 2)
        .num("rotationStartVariance", 20).num("rotationEndVariance", 20).num("angleVariance", 40)
        .num("speed", 100).num("speedVariance", 10).num("radialAccelVariance", 6).num("tangentialAccelVariance", 8);
    ASSERT_EQ(c.load_from_data(parse(t.bytes()), zor_texture()), 1);
    zor_drawable_particle_container box(1, c);
    ASSERT_TRUE(box.add_particle(c, zor_matrix4f()));
    EXPECT_EQ(g_next, 19u);
    const zor_particle* p = box.get_first();
    EXPECT_FLOAT_EQ(p->time_to_live, 2.25f);
    EXPECT_FLOAT_EQ(p->x, -5);
    EXPECT_FLOAT_EQ(p->y, 5);
    EXPECT_FLOAT_EQ(p->color[0], 0.4f);
    EXPECT_FLOAT_EQ(p->color_delta[0], (0.6f - 0.4f) / 2.25f);
    EXPECT_FLOAT_EQ(p->size, 9);
    EXPECT_FLOAT_EQ(p->size_delta, (3.0f - 9.0f) / 2.25f);  // finish 4 - 1
    EXPECT_FLOAT_EQ(p->rotation, 10);
    EXPECT_FLOAT_EQ(p->rotation_delta, (-10.0f - 10.0f) / 2.25f);
    const float theta = 20 * 0.017453292f;
    EXPECT_NEAR(p->velocity_x, std::cos(theta) * 95, 1e-3);
    EXPECT_NEAR(p->velocity_y, std::sin(theta) * 95, 1e-3);
    EXPECT_FLOAT_EQ(p->radial_accel, 3);
    EXPECT_FLOAT_EQ(p->tangential_accel, -4);
}

TEST_F(ParticleTest, ASeededSourceRepeats) {
    kvo_table t = still_gravity();
    t.num("angleVariance", 180).num("speed", 50).num("speedVariance", 20).integer("maxParticles", 20)
        .num("particleLifespan", 1);
    std::vector<float> first;
    for (int run = 0; run < 2; ++run) {
        std::srand(1234);
        zor_drawable_particle e;
        load(e, t);
        for (int i = 0; i < 30; ++i) e.tick(k_tick);
        std::vector<float> xs;
        for (int k = 0; k < e.get_container()->get_count(); ++k) xs.push_back(e.get_container()->get_particles()[k].x);
        if (run == 0) {
            first = xs;
        } else {
            EXPECT_EQ(xs, first);
        }
    }
    ASSERT_GT(first.size(), 5u);
}

// ---- the ticker ---------------------------------------------------------------------

TEST_F(ParticleTest, TickerFollowsStageShowAndHide) {
    zor_drawable_scene scene;
    auto* e = new zor_drawable_particle();
    load(*e, still_gravity());
    e->hide();
    scene.append_child(e);
    EXPECT_EQ(zor_ticker_count(), 0);
    e->show();
    EXPECT_EQ(zor_ticker_count(), 1);
    zor_ticker_update(1.5f);  // 5 per second: seven whole intervals of 0.2 s
    ASSERT_NE(e->get_container(), nullptr);
    EXPECT_EQ(e->get_container()->get_count(), 7);
    // Hidden, it keeps its place: emission and motion go on unseen.
    e->hide();
    EXPECT_EQ(zor_ticker_count(), 1);
    const float life = e->get_container()->get_first()->time_to_live;
    zor_ticker_update(0.4f);
    EXPECT_EQ(e->get_container()->get_count(), 9);
    EXPECT_FLOAT_EQ(e->get_container()->get_first()->time_to_live, life - 0.4f);
    e->set_visible(true);
    EXPECT_EQ(zor_ticker_count(), 1);
    scene.remove_child(e);
    EXPECT_EQ(zor_ticker_count(), 0);
}

// ---- drawing on Mesa ------------------------------------------------------------------

bytes rgba_tex(uint32_t w, uint32_t h, uint8_t fill) {
    bytes f(64, 0);
    std::memcpy(f.data(), "tex\0", 4);
    f[36] = 2;
    const uint32_t sizes[4] = {w, h, w, h};
    for (int i = 0; i < 4; ++i) f[40 + 2 * i] = uint8_t(sizes[i]), f[41 + 2 * i] = uint8_t(sizes[i] >> 8);
    const uint32_t n = w * h * 4;
    for (int i = 0; i < 4; ++i) f[60 + i] = uint8_t(n >> (8 * i));
    f.insert(f.end(), n, fill);
    return f;
}

// Records every draw into a command list and keeps the particle calls.
class particle_renderer : public vtest::fake_render_interface {
public:
    struct call {
        zor_matrix4f world;
        std::vector<zor_vertex> vertices;
        int indices;
        float alpha;
    };
    void drawparticle(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                      const zor_vertices& v, const zor_vindices& i, zor_texture2d* texture, float alpha) override {
        vtest::fake_render_interface::drawparticle(view, world, blend, v, i, texture, alpha);
        list.append_drawparticle(view, world, blend, v, i, texture, alpha);
        calls.push_back({world, std::vector<zor_vertex>(v.pvertices, v.pvertices + v.count), i.count, alpha});
    }
    zor_glcommand_list list;
    std::vector<call> calls;
};

class ParticleDraw : public vtest::gl_frame_test {
protected:
    void SetUp() override {
        vtest::gl_frame_test::SetUp();
        zor_ticker_init();
        zor_particle_set_random_source(nullptr);
        baseline = zor_drawable_particle_container::get_live_count();
        const bytes f = rgba_tex(4, 4, 255);
        image = zor_buffer(f.data(), int32_t(f.size()));
    }
    void TearDown() override {
        EXPECT_EQ(zor_drawable_particle_container::get_live_count(), baseline);
        zor_ticker_shutdown();
    }
    zor_drawable_particle* emitter(int type, kvo_table t) {
        auto* e = new zor_drawable_particle(type);
        const bytes d = t.bytes();
        EXPECT_EQ(e->load(zor_buffer(d.data(), int32_t(d.size())), image), 1);
        return e;
    }
    void draw(zor_drawable_scene& scene, particle_renderer& r) {
        scene.draw(&r, screen, zor_matrix4f(), zor_rect{0, 0, 0, 960, 640, 0}, zor_premultiply_color4f(0, 0, 0, 1),
                   false, 1);
    }
    // Draws the scene once (its emitters start with their first draw), then
    // runs `ticks` ticks.
    void warm_up(zor_drawable_scene& scene, int ticks) {
        particle_renderer warm;
        draw(scene, warm);
        for (int i = 0; i < ticks; ++i) zor_ticker_update(k_tick);
    }
    // A container of the scene at (x, y), turned by degrees and scaled by s.
    static zor_drawable_container* turned_parent(zor_drawable_scene& scene, float x, float y, float degrees, float s) {
        auto* parent = new zor_drawable_container();
        parent->set_position(zor_spot{x, y, 0});
        parent->set_rotation(degrees);
        parent->set_scale(zor_spot{s, s, 1});
        scene.append_child(parent);
        return parent;
    }
    int baseline = 0;
    zor_buffer image;
};

TEST_F(ParticleDraw, DescriptionAndTextureRoundTrip) {
    zor_drawable_particle e;
    const bytes d = still_gravity().bytes();
    ASSERT_EQ(e.load(zor_buffer(d.data(), int32_t(d.size())), image), 1);
    const zor_drawable_particle_config& c = e.get_config();
    EXPECT_EQ(c.max_particles, 10);
    EXPECT_FLOAT_EQ(c.lifespan, 2);
    EXPECT_FLOAT_EQ(c.duration, -1);
    EXPECT_FLOAT_EQ(c.start_size, 8);
    EXPECT_FLOAT_EQ(c.finish_size, 4);
    EXPECT_FLOAT_EQ(c.finish_color[0], 1);
    EXPECT_FLOAT_EQ(c.finish_color[3], 0);
    EXPECT_FLOAT_EQ(c.emission_rate, 5);
    EXPECT_FLOAT_EQ(c.y_flip, -1);
    ASSERT_TRUE(c.texture.is_valid());
    EXPECT_FLOAT_EQ(c.texture.get_texture2d()->get_image_size().w, 4);
}

TEST_F(ParticleDraw, OneCommandPerEmitterPerFrame) {
    zor_drawable_scene scene;
    kvo_table t = still_gravity();
    t.integer("maxParticles", 50).num("particleLifespan", 1).num("speed", 40).num("angleVariance", 180);
    for (int i = 0; i < 3; ++i) scene.append_child(emitter(0, t));
    for (int i = 0; i < 40; ++i) zor_ticker_update(k_tick);
    particle_renderer r;
    draw(scene, r);
    EXPECT_EQ(r.count("drawparticle"), 3);
    EXPECT_EQ(r.list.get_count(), 3);
    for (const auto& c : r.calls) {
        EXPECT_GT(c.vertices.size(), 4u);
        EXPECT_EQ(int(c.vertices.size()) / 4 * 6, c.indices);
    }
}

TEST_F(ParticleDraw, FreeParticlesStayAndRelativeOnesFollow) {
    for (int type = 0; type < 2; ++type) {
        zor_drawable_scene scene;
        kvo_table t = still_gravity();
        t.integer("maxParticles", 1).num("particleLifespan", 1);
        zor_drawable_particle* e = emitter(type, t);
        e->set_position(zor_spot{100, 200, 0});
        scene.append_child(e);
        particle_renderer r0;
        draw(scene, r0);  // the world matrix is known before the first emission
        for (int i = 0; i < 61; ++i) zor_ticker_update(k_tick);
        e->set_position(zor_spot{300, 400, 0});
        particle_renderer r;
        draw(scene, r);
        ASSERT_EQ(r.calls.size(), 1u) << type;
        const auto& c = r.calls[0];
        const zor_spot centre{(c.vertices[0].x + c.vertices[2].x) / 2, (c.vertices[0].y + c.vertices[2].y) / 2, 0};
        const zor_spot world = c.world.transform_point(centre);
        if (type == 0) {
            EXPECT_NEAR(world.x, 100, 1e-3);  // emitted at the old place, model matrix identity
            EXPECT_NEAR(world.y, 200, 1e-3);
        } else {
            EXPECT_NEAR(world.x, 300, 1e-3);  // follows the emitter
            EXPECT_NEAR(world.y, 400, 1e-3);
        }
    }
}

// Free particles under a parent at (100, 50) turned 90 degrees and scaled
// 2: the emitter's world matrix has first column (2 cos 90, 2 sin 90) =
// (0, 2), so the base angle is 90 degrees and the scale factor k is 2. By
// hand, speed 10 along angle 0 becomes velocity (0, 20); the first tick of
// 2.1 s moves the particle to (0, 20 * 2.1 * -1) = (0, -42) (y flipped).
// Then 0.1 s with radial 30 and tangential 120 (not scaled): n = (0, -1),
// a = (0*30 + 1*120, -1*30 + 0*120) = (120, -30), v = (12, 17),
// p = (1.2, -42 - 1.7) = (1.2, -43.7); the particle is drawn at the start
// position plus p: (101.2, 6.3), with size k * 8 = 16 shrinking towards k * 4.
TEST_F(ParticleDraw, FreeModeUnderAScaledAndRotatedParentByHand) {
    zor_drawable_scene scene;
    zor_drawable_container* parent = turned_parent(scene, 100, 50, 90, 2);
    kvo_table t = still_gravity();
    t.integer("maxParticles", 2).num("particleLifespan", 4).num("speed", 10).num("angle", 0)
        .num("radialAcceleration", 30).num("tangentialAcceleration", 120);
    zor_drawable_particle* e = emitter(0, t);
    parent->append_child(e);
    particle_renderer r0;
    draw(scene, r0);
    const zor_matrix4f& m = e->get_world_matrix();
    ASSERT_NEAR(m[0], 0, 1e-5);
    ASSERT_NEAR(m[1], 2, 1e-5);
    ASSERT_NEAR(m[12], 100, 1e-4);
    ASSERT_NEAR(m[13], 50, 1e-4);
    e->tick(2.1f);
    ASSERT_NE(e->get_container(), nullptr);
    ASSERT_EQ(e->get_container()->get_count(), 1);
    const zor_particle* p = e->get_container()->get_first();
    EXPECT_NEAR(p->velocity_x, 0, 1e-4);
    EXPECT_NEAR(p->velocity_y, 20, 1e-4);
    EXPECT_NEAR(p->x, 0, 1e-4);
    EXPECT_NEAR(p->y, -42, 1e-4);
    EXPECT_NEAR(p->size, 16 - (16 - 8) / 4.0f * 2.1f, 1e-4);
    e->tick(0.1f);
    EXPECT_NEAR(p->velocity_x, 12, 1e-4);
    EXPECT_NEAR(p->velocity_y, 17, 1e-4);
    EXPECT_NEAR(p->x, 1.2, 1e-4);
    EXPECT_NEAR(p->y, -43.7, 1e-4);
    expect_centre(e->get_container(), 0, 101.2f, 6.3f, p->size / 2, -1);
}

TEST_F(ParticleDraw, AlphaOfTheParentOnlyAndNothingAtZero) {
    zor_drawable_scene scene;
    kvo_table t = still_gravity();
    t.integer("maxParticles", 4).num("particleLifespan", 1);
    zor_drawable_particle* e = emitter(0, t);
    scene.append_child(e);
    for (int i = 0; i < 30; ++i) zor_ticker_update(k_tick);
    e->set_alpha(0.5f);
    particle_renderer r;
    draw(scene, r);
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_FLOAT_EQ(r.calls[0].alpha, 1);
    e->set_alpha(0);
    particle_renderer none;
    draw(scene, none);
    EXPECT_EQ(none.count("drawparticle"), 0);
}

TEST_F(ParticleDraw, LateReleaseLetsTheLastParticlesFinish) {
    zor_drawable_scene scene;
    kvo_table t = still_gravity();
    t.integer("maxParticles", 6).num("particleLifespan", 1);
    zor_drawable_particle* late = emitter(0, t);
    zor_drawable_particle* early = emitter(0, t);
    late->set_late_release(true);
    scene.append_child(late);
    scene.append_child(early);
    for (int i = 0; i < 40; ++i) zor_ticker_update(k_tick);
    ASSERT_GT(late->get_container()->get_count(), 0);
    EXPECT_EQ(zor_drawable_particle_container::get_live_count(), baseline + 2);
    scene.remove_child(early);  // without late release: its particles die at once
    EXPECT_EQ(zor_drawable_particle_container::get_live_count(), baseline + 1);
    scene.remove_child(late);
    EXPECT_EQ(zor_drawable_particle_container::get_live_count(), baseline + 1);
    EXPECT_EQ(scene.get_draw_count(), 1);
    particle_renderer r;
    draw(scene, r);
    EXPECT_EQ(r.count("drawparticle"), 1);  // the orphan still draws
    int ticks = 0;
    while (zor_drawable_particle_container::get_live_count() > baseline && ticks < 200) {
        zor_ticker_update(k_tick);
        ++ticks;
    }
    EXPECT_GT(ticks, 1);
    EXPECT_LE(ticks, 61);
    EXPECT_EQ(scene.get_draw_count(), 0);
}

TEST_F(ParticleDraw, ParticlesOnScreen) {
    zor_drawable_scene scene;
    kvo_table t = still_gravity();
    t.integer("maxParticles", 60).num("particleLifespan", 10).num("startParticleSize", 20)
        .num("finishParticleSize", -1).num("finishColorRed", 1).num("finishColorGreen", 1).num("finishColorBlue", 1)
        .num("finishColorAlpha", 1);
    zor_drawable_particle* e = emitter(0, t);
    e->set_position(zor_spot{200, 100, 0});
    scene.append_child(e);
    warm_up(scene, 20);
    particle_renderer r;
    draw(scene, r);
    ASSERT_EQ(r.calls.size(), 1u);
    const auto& c = r.calls[0];
    ASSERT_GE(c.indices, 6);
    std::vector<zor_vertex> v = c.vertices;
    std::vector<uint16_t> indices(size_t(c.indices));
    zor_particle_quad_indices(c.indices / 6, indices.data());
    exchange.recording()->append_drawparticle(
        screen, c.world, zor_blend_func(GL_SRC_ALPHA, GL_ONE, GL_SRC_ALPHA, GL_ONE),
        zor_vertices(v.data(), int32_t(v.size())), zor_vindices(indices.data(), c.indices),
        e->get_config().texture.get_texture2d(), 1);
    frame();
    const auto in = gl->pixel(200, 100), out = gl->pixel(215, 100);
    EXPECT_GE(in.r, 250);
    EXPECT_GE(in.g, 250);
    EXPECT_LE(out.r, 5);
}

// Emitters write their quads straight into the frame's vertex stream. They
// must write what their quads drawn from a vertex array (the draw every other
// surface gets, through quad_vertices) write: the same stream vertices bit
// for bit and the same pixels. Free particles under a turned and scaled
// parent, relative ones moved with their emitter, turning quads, every
// variance drawn from a seeded source; then a view with perspective, where a
// quad's corners have different w and both take the single particle draw.
TEST_F(ParticleDraw, EmittersWriteTheStreamAsTheirVertexArraysWould) {
    std::srand(4242);
    zor_drawable_scene scene;
    zor_drawable_container* parent = turned_parent(scene, 300, 320, 30, 1.5f);
    kvo_table t = still_gravity();
    t.integer("maxParticles", 120).num("particleLifespan", 1.5f).num("particleLifespanVariance", 0.3f)
        .num("speed", 80).num("speedVariance", 30).num("angleVariance", 180).num("startParticleSize", 14)
        .num("startParticleSizeVariance", 6).num("rotationStartVariance", 180).num("rotationEndVariance", 90)
        .num("gravityy", -60).num("radialAccelVariance", 10).num("tangentialAccelVariance", 20)
        .num("sourcePositionVariancex", 10).num("finishColorGreen", 0.3f).num("startColorAlpha", 0.8f)
        .num("startColorVarianceBlue", 0.5f);
    parent->append_child(emitter(0, t));
    zor_drawable_particle* relative = emitter(1, t);
    relative->set_position(zor_spot{650, 300, 0});
    scene.append_child(relative);
    warm_up(scene, 50);
    relative->set_position(zor_spot{700, 330, 0});
    const zor_blend_func additive(GL_SRC_ALPHA, GL_ONE, GL_SRC_ALPHA, GL_ONE);
    zor_texture2d* texture = relative->get_config().texture.get_texture2d();
    ASSERT_NE(texture, nullptr);

    zor_matrix4f perspective = screen;
    perspective[3] = 0.0004f;  // w grows with x
    for (const zor_matrix4f* view : {&screen, &perspective}) {
        const bool flat = view == &screen;
        // The emitters' own writing, through the recorder.
        scene.draw(&recorder, *view, zor_matrix4f(), zor_rect{0, 0, 0, 960, 640, 0},
                   zor_premultiply_color4f(0, 0, 0, 1), false, 1);
        EXPECT_EQ(recorded(), std::vector<std::string>(2, "drawparticle")) << flat;
        int direct_quads = 0;
        const zor_stream_texture_vertex* direct = exchange.recording()->get_texture_stream(direct_quads);
        const std::vector<zor_stream_texture_vertex> written(direct, direct + size_t(direct_quads) * 4);
        // Their quads as vertex arrays, through the fake surface into a list of its own.
        particle_renderer arrays;
        scene.draw(&arrays, *view, zor_matrix4f(), zor_rect{0, 0, 0, 960, 640, 0},
                   zor_premultiply_color4f(0, 0, 0, 1), false, 1);
        ASSERT_EQ(arrays.calls.size(), 2u);
        int array_quads = 0;
        const zor_stream_texture_vertex* from_arrays = arrays.list.get_texture_stream(array_quads);
        if (flat) {
            EXPECT_GT(direct_quads, 100);
            EXPECT_EQ(direct_quads, int(arrays.calls[0].vertices.size() + arrays.calls[1].vertices.size()) / 4);
        } else {
            EXPECT_EQ(direct_quads, 0);
        }
        ASSERT_EQ(direct_quads, array_quads);
        if (!written.empty()) {
            EXPECT_EQ(std::memcmp(written.data(), from_arrays, written.size() * sizeof(zor_stream_texture_vertex)), 0);
        }
        frame();
        const std::vector<uint8_t> direct_pixels = gl->view();

        exchange.recording()->append_clear(zor_color4f(0, 0, 0, 0));
        for (auto& c : arrays.calls) {
            std::vector<uint16_t> indices(c.vertices.size() / 4 * 6);
            zor_particle_quad_indices(int32_t(c.vertices.size() / 4), indices.data());
            exchange.recording()->append_drawparticle(*view, c.world, additive,
                                                      zor_vertices(c.vertices.data(), int32_t(c.vertices.size())),
                                                      zor_vindices(indices.data(), int32_t(indices.size())), texture, 1);
        }
        frame();
        const std::vector<uint8_t>& array_pixels = gl->view();
        size_t lit = 0, differing = 0;
        for (size_t i = 0; i < array_pixels.size(); i += 4) {
            lit += array_pixels[i] > 0;
            differing += std::memcmp(&array_pixels[i], &direct_pixels[i], 4) != 0;
        }
        EXPECT_GT(lit, 2000u) << flat;
        EXPECT_EQ(differing, 0u) << flat;
        exchange.recording()->append_clear(zor_color4f(0, 0, 0, 0));
    }
}

}  // namespace
