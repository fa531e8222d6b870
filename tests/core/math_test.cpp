// Matrices and geometry values: builders, products, the inverse, the quad hit
// test, the change tolerance, power-of-two rounding and IPv4 parsing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/core/zor_math.h"
#include "engine/core/zorcstring.h"

namespace {

void expect_matrix_near(const zor_matrix4f& got, const zor_matrix4f& want, float tol) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(got.m[i], want.m[i], tol) << "element " << i;
}

void expect_spot_near(const zor_spot& got, float x, float y, float z, float tol = 1e-5f) {
    EXPECT_NEAR(got.x, x, tol);
    EXPECT_NEAR(got.y, y, tol);
    EXPECT_NEAR(got.z, z, tol);
}

TEST(Matrix, ConstantsAndLayout) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(zor_matrix4f_zero.m[i], 0.0f);
        EXPECT_EQ(zor_matrix4f_identity.m[i], (i % 5 == 0) ? 1.0f : 0.0f);
    }
    EXPECT_EQ(zor_matrix4f(), zor_matrix4f_identity);
    EXPECT_EQ(zor_matrix4f::zero(), zor_matrix4f_zero);
    zor_matrix4f t = zor_matrix4f::make_translate(1, 2, 3);
    EXPECT_EQ(t.m[12], 1.0f);
    EXPECT_EQ(t.m[13], 2.0f);
    EXPECT_EQ(t.m[14], 3.0f);
    EXPECT_EQ(t.at(0, 3), 1.0f);  // row 0, column 3
    float out[4];
    t.transform(0, 0, 0, 1, out);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 2.0f);
    EXPECT_EQ(out[2], 3.0f);
    EXPECT_EQ(out[3], 1.0f);
    zor_matrix4f s = zor_matrix4f::make_scale(2, 3, 4);
    EXPECT_EQ(s.m[0], 2.0f);
    EXPECT_EQ(s.m[5], 3.0f);
    EXPECT_EQ(s.m[10], 4.0f);
    EXPECT_EQ(s.m[15], 1.0f);
}

TEST(Matrix, Rotate) {
    zor_matrix4f r = zor_matrix4f::make_rotate(90, 0, 0, 1);
    expect_spot_near(r.transform_point({1, 0, 0}), 0, 1, 0);
    expect_spot_near(r.transform_point({0, 1, 0}), -1, 0, 0);
    // About x: y goes to z.
    expect_spot_near(zor_matrix4f::make_rotate(90, 1, 0, 0).transform_point({0, 1, 0}), 0, 0, 1);
    // The direction is not normalised: (0, 0, 2) is not a pure rotation.
    zor_matrix4f r2 = zor_matrix4f::make_rotate(90, 0, 0, 2);
    EXPECT_NEAR(r2.m[10], std::cos(3.1415927f / 2) + 4 * (1 - std::cos(3.1415927f / 2)), 1e-5f);
    EXPECT_GT(std::fabs(r2.m[10] - 1.0f), 1.0f);
}

TEST(Matrix, Frustum) {
    zor_matrix4f f = zor_matrix4f::make_frustum(-1, 3, -2, 2, 1, 11);
    zor_matrix4f want = zor_matrix4f_zero;
    want.m[0] = 2.0f / 4;
    want.m[5] = 2.0f / 4;
    want.m[8] = 2.0f / 4;
    want.m[9] = 0;
    want.m[10] = -12.0f / 10;
    want.m[11] = -1;
    want.m[14] = -22.0f / 10;
    expect_matrix_near(f, want, 1e-6f);
}

TEST(Matrix, ProductsAreColumnMajorAndAliasSafe) {
    zor_matrix4f t = zor_matrix4f::make_translate(5, 0, 0);
    zor_matrix4f s = zor_matrix4f::make_scale(2, 2, 2);
    // t x s: the scale applies to points first.
    expect_spot_near(zor_matrix4f(t, s).transform_point({1, 0, 0}), 7, 0, 0);
    expect_spot_near((s * t).transform_point({1, 0, 0}), 12, 0, 0);

    zor_matrix4f m = t;
    m.multiply_by_matrix(s);
    EXPECT_EQ(m, zor_matrix4f(t, s));
    m.set_multiply_product(m, m);  // aliasing: (t s)(t s)
    expect_spot_near(m.transform_point({1, 0, 0}), 2 * 7 + 5, 0, 0);

    zor_matrix4f r = zor_matrix4f::make_rotate(90, 0, 0, 1);
    zor_matrix4f abc;
    abc.set_multiply_product(t, r, s);
    expect_spot_near(abc.transform_point({1, 0, 0}), 5, 2, 0);
}

TEST(Matrix, LookAt) {
    // Looking down -z from (0, 0, 10): a point at the origin lands at z = -10.
    zor_matrix4f v;
    v.look_at(0, 0, 10, 0, 0, 0, 0, 1, 0);
    expect_spot_near(v.transform_point({0, 0, 0}), 0, 0, -10);
    expect_spot_near(v.transform_point({1, 2, 0}), 1, 2, -10);
    // Looking along +x from the origin with y up: +x goes to -z, +z to +x.
    zor_matrix4f w;
    w.look_at(0, 0, 0, 1, 0, 0, 0, 1, 0);
    expect_spot_near(w.transform_point({3, 0, 0}), 0, 0, -3);
    expect_spot_near(w.transform_point({0, 0, 1}), 1, 0, 0);
    // look_at post-multiplies what is there.
    zor_matrix4f u = zor_matrix4f::make_translate(0, 0, -1);
    u.look_at(0, 0, 10, 0, 0, 0, 0, 1, 0);
    expect_spot_near(u.transform_point({0, 0, 0}), 0, 0, -11);
    // Eye on the centre and up along the view: nothing divides by zero.
    zor_matrix4f z;
    z.look_at(1, 1, 1, 1, 1, 1, 0, 0, 0);
    for (float e : z.m) EXPECT_FALSE(std::isnan(e));
}

TEST(Matrix, InverseTimesMatrixIsIdentity) {
    // A 2D transform: 30 degrees rotation, scale 2, translation.
    zor_matrix4f m;
    m.set_multiply_product(zor_matrix4f::make_translate(120, -40, 0), zor_matrix4f::make_rotate(30, 0, 0, 1),
                           zor_matrix4f::make_scale(2, 2, 1));
    zor_matrix4f inv;
    ASSERT_TRUE(zor_matrix_inverse(m, inv));
    expect_matrix_near(zor_matrix4f(inv, m), zor_matrix4f_identity, 1e-5f);
    expect_matrix_near(zor_matrix4f(m, inv), zor_matrix4f_identity, 1e-5f);

    // A camera-like projection times view, and in-place inversion.
    zor_matrix4f pv = zor_matrix4f::make_frustum(-1, 1, -0.75f, 0.75f, 1, 100);
    pv.look_at(3, 2, 10, 3, 2, 0, 0, -1, 0);
    zor_matrix4f p2 = pv;
    ASSERT_TRUE(zor_matrix_inverse(p2, p2));
    expect_matrix_near(zor_matrix4f(p2, pv), zor_matrix4f_identity, 1e-4f);

    // The touch mapping: a point through the matrix and back.
    zor_spot q = m.transform_point({3, 4, 0});
    expect_spot_near(inv.transform_point(q), 3, 4, 0, 1e-4f);
}

TEST(Matrix, SingularInverseReportsAndLeavesOutput) {
    zor_matrix4f m = zor_matrix4f::make_translate(1, 2, 3);
    m.at(1, 0) = m.at(1, 1) = m.at(1, 2) = m.at(1, 3) = 0;  // a zero row
    EXPECT_EQ(m.determinant(), 0.0f);
    zor_matrix4f out = zor_matrix4f::make_scale(7, 7, 7);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(zor_matrix_inverse(m, out));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "The determnant is 0, and there is no inverse matrix !\n");
    EXPECT_EQ(out, zor_matrix4f::make_scale(7, 7, 7));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(zor_matrix_inverse(zor_matrix4f_zero, out));
    testing::internal::GetCapturedStdout();
}

TEST(Geometry, PointInQuad) {
    const zor_spot a{0, 0, 0}, b{1, 0, 0}, c{1, 1, 0}, d{0, 1, 0};
    struct quad_case {
        zor_spot p;
        bool inside;
    } cases[] = {
        {{0.5f, 0.5f, 0}, true},
        {{0, 0, 0}, true},        // a corner
        {{1, 1, 0}, true},        // the opposite corner
        {{0.9f, 0.1f, 0}, true},  // triangle a-b-c
        {{0.1f, 0.9f, 0}, true},  // triangle a-c-d
        {{1.5f, 0.5f, 0}, false},
        {{0.5f, -0.01f, 0}, false},
    };
    for (const auto& qc : cases)
        EXPECT_EQ(zor_point_in_quad(a, b, c, d, qc.p), qc.inside) << qc.p.x << "," << qc.p.y;
    // A rotated quad (a diamond): inside its bounding box but outside it.
    const zor_spot da{1, 0, 0}, db{2, 1, 0}, dc{1, 2, 0}, dd{0, 1, 0};
    EXPECT_TRUE(zor_point_in_quad(da, db, dc, dd, {1, 1, 0}));
    EXPECT_FALSE(zor_point_in_quad(da, db, dc, dd, {0.1f, 0.1f, 0}));
    // A quad collapsed to a line rejects points without dividing by zero.
    EXPECT_FALSE(zor_point_in_quad(a, a, a, a, {0, 0, 0}));
}

TEST(Geometry, ChangeToleranceIsTwoToMinus23) {
    EXPECT_EQ(zor_change_tolerance, std::ldexp(1.0f, -23));
    zor_rect r{10, 20, 0, 100, 50, 0};
    struct rect_case {
        float delta;
        bool same;
    } cases[] = {{0, true}, {1e-8f, true}, {1e-6f, false}, {-1e-6f, false}};
    for (const auto& rc : cases) {
        for (int field = 0; field < 6; ++field) {
            zor_rect o{0.5f, 0.25f, 0, 1, 1, 0};
            zor_rect base = o;
            float* f[6] = {&o.x, &o.y, &o.z, &o.width, &o.height, &o.depth};
            *f[field] += rc.delta;
            EXPECT_EQ(base.equals(o), rc.same) << rc.delta << " field " << field;
        }
    }
    EXPECT_TRUE(r.equals(r));
    EXPECT_TRUE(zor_float_same(1.0f, 1.0f));
    EXPECT_FALSE(zor_float_same(0.0f, std::ldexp(1.0f, -23)));  // strictly less
    EXPECT_TRUE(zor_float_same(0.0f, std::ldexp(1.0f, -24)));
    EXPECT_TRUE((zor_spot{1, 2, 3}).equals({1, 2, 3 + 1e-8f}));
    EXPECT_FALSE((zor_size{1, 2, 0}).equals({1, 2.001f, 0}));
}

TEST(Geometry, NextPowerOfTwo) {
    struct pot_case {
        uint32_t v, want;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {1024, 1024}, {1025, 2048}, {0x80000000u, 0x80000000u},
                 {0x80000001u, 0}, {0xFFFFFFFFu, 0}};
    for (const auto& c : cases) EXPECT_EQ(zor_next_power_of_two(c.v), c.want) << c.v;
}

TEST(Ipv4, ParseAndFormat) {
    struct ip_case {
        const char* text;
        bool ok;
        uint32_t addr;
    } cases[] = {
        {"192.168.0.1", true, 0x0100A8C0u},  // first octet in the low byte
        {"001.2.3.4", true, 0x04030201u},
        {"0.0.0.0", true, 0},
        {"255.255.255.255", true, 0xFFFFFFFFu},
        {"1.2.3", false, 0},
        {"256.1.1.1", false, 0},
        {"1.2.3.4.5", false, 0},
        {"1.2.3.4x", false, 0},
        {"1.2.3.", false, 0},
        {".1.2.3.4", false, 0},
        {"1..2.3", false, 0},
        {"1.2.3.-4", false, 0},
        {"1.2.3.99999999999999", false, 0},  // no overflow into a small value
        {"", false, 0},
        {" 1.2.3.4", false, 0},
    };
    for (const auto& c : cases) {
        zor_ipv4 ip(0xAABBCCDDu);
        EXPECT_EQ(ip.parse(c.text), c.ok) << c.text;
        EXPECT_EQ(ip.addr, c.ok ? c.addr : 0xAABBCCDDu) << c.text;  // unchanged on failure
        zor_ipv4* made = zor_ipv4::create(c.text);
        EXPECT_EQ(made != nullptr, c.ok) << c.text;
        delete made;
    }
    zor_ipv4 ip;
    EXPECT_EQ(ip.addr, 0u);
    EXPECT_FALSE(ip.parse(nullptr));
    EXPECT_FALSE(ip.parse("1.2.3.4", 6));           // shorter than 7 bytes
    EXPECT_TRUE(ip.parse("1.2.3.4trailing", 7));    // the length bounds the text
    ASSERT_TRUE(ip.parse("192.168.0.1"));
    char buf[16];
    EXPECT_EQ(std::string(ip.format(buf)), "192.168.0.1");
    EXPECT_EQ(std::string(ip.to_string().c_str()), "192.168.0.1");
    EXPECT_EQ(std::string(zor_ipv4(0xFFFFFFFFu).format(buf)), "255.255.255.255");
}

}  // namespace
