// The engine's small math and value kit: points, sizes and rectangles of the
// scene, the column-major 4x4 matrix with the GL-style builders, its inverse,
// the point-in-quad hit test, power-of-two rounding and the IPv4 address value.
#pragma once
#include <cmath>
#include <cstdint>

class zorcstring;

// Two floats count as the same value when they differ by strictly less than
// 2^-23. Change-checking setters ignore a new value that is the same as the
// stored one in this sense, and rectangles compare with it per component.
constexpr float zor_change_tolerance = 1.0f / 8388608.0f;

inline bool zor_float_same(float a, float b) { return std::fabs(a - b) < zor_change_tolerance; }

// A point (or direction) in scene space.
struct zor_spot {
    float x = 0, y = 0, z = 0;
    bool equals(const zor_spot& o) const {
        return zor_float_same(x, o.x) && zor_float_same(y, o.y) && zor_float_same(z, o.z);
    }
};

// A size: width, height and depth (depth is 0 for flat things).
struct zor_size {
    float w = 0, h = 0, d = 0;
    bool equals(const zor_size& o) const {
        return zor_float_same(w, o.w) && zor_float_same(h, o.h) && zor_float_same(d, o.d);
    }
};

// A size in whole texels or pixels.
struct zor_usize {
    uint32_t w = 0, h = 0;
    bool operator==(const zor_usize& o) const { return w == o.w && h == o.h; }
    bool operator!=(const zor_usize& o) const { return !(*this == o); }
};

// Bounds and clip rectangles of the scene: origin and extent in three axes.
struct zor_rect {
    float x = 0, y = 0, z = 0;
    float width = 0, height = 0, depth = 0;
    // True when each of the six floats differs by strictly less than 2^-23.
    bool equals(const zor_rect& o) const {
        return zor_float_same(x, o.x) && zor_float_same(y, o.y) && zor_float_same(z, o.z) &&
               zor_float_same(width, o.width) && zor_float_same(height, o.height) &&
               zor_float_same(depth, o.depth);
    }
};

// 4x4 float matrix, column-major as GL expects: element (row r, column c) is
// m[4c + r]; the translation sits at m[12], m[13], m[14]. A plain value; a
// default-constructed matrix is the identity.
class zor_matrix4f {
public:
    float m[16];

    constexpr zor_matrix4f() : m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}
    constexpr zor_matrix4f(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7,
                           float m8, float m9, float m10, float m11, float m12, float m13, float m14,
                           float m15)
        : m{m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15} {}
    // Product a x b.
    zor_matrix4f(const zor_matrix4f& a, const zor_matrix4f& b) { set_multiply_product(a, b); }

    float& operator[](int i) { return m[i]; }
    float operator[](int i) const { return m[i]; }
    float& at(int row, int col) { return m[4 * col + row]; }
    float at(int row, int col) const { return m[4 * col + row]; }
    const float* data() const { return m; }

    static zor_matrix4f zero();
    static zor_matrix4f identity() { return zor_matrix4f(); }

    // Builders (angles in degrees).
    // The glFrustum matrix.
    static zor_matrix4f make_frustum(float left, float right, float bottom, float top, float near_z,
                                     float far_z);
    static zor_matrix4f make_translate(float x, float y, float z);
    // The glRotate matrix about (x, y, z), which is used as given (not
    // normalised), so a direction that is not a unit vector also scales.
    static zor_matrix4f make_rotate(float angle, float x, float y, float z);
    static zor_matrix4f make_scale(float x, float y, float z);

    // Post-multiplies this matrix by the viewing transform of an eye at eye
    // looking at centre with the given up direction, as gluLookAt does.
    void look_at(float eye_x, float eye_y, float eye_z, float centre_x, float centre_y, float centre_z,
                 float up_x, float up_y, float up_z);

    // this = a x b; this = a x b x c; this = this x o. Any argument may be
    // this matrix itself.
    void set_multiply_product(const zor_matrix4f& a, const zor_matrix4f& b);
    void set_multiply_product(const zor_matrix4f& a, const zor_matrix4f& b, const zor_matrix4f& c);
    void multiply_by_matrix(const zor_matrix4f& o);

    // The point this x (p, 1), without the division by w.
    zor_spot transform_point(const zor_spot& p) const;
    // this x (x, y, z, w) into out[4].
    void transform(float x, float y, float z, float w, float out[4]) const;

    float determinant() const;
    // Exact element-wise equality (no tolerance).
    bool operator==(const zor_matrix4f& o) const;
    bool operator!=(const zor_matrix4f& o) const { return !(*this == o); }
};

inline zor_matrix4f operator*(const zor_matrix4f& a, const zor_matrix4f& b) { return zor_matrix4f(a, b); }

// The two constant matrices, fixed at compile time.
inline constexpr zor_matrix4f zor_matrix4f_zero{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
inline constexpr zor_matrix4f zor_matrix4f_identity{};

inline zor_matrix4f zor_matrix4f::zero() { return zor_matrix4f_zero; }

// Inverse through the adjugate. When the determinant is exactly 0 it prints
// "The determnant is 0, and there is no inverse matrix !" to standard output,
// leaves out unchanged and answers false. source and out may be the same.
bool zor_matrix_inverse(const zor_matrix4f& source, zor_matrix4f& out);

// Hit test: is p inside the quad a, b, c, d (triangles a-b-c and a-c-d)? The
// point must also lie within the corners' x and y ranges.
bool zor_point_in_quad(const zor_spot& a, const zor_spot& b, const zor_spot& c, const zor_spot& d,
                       const zor_spot& p);

// The smallest power of two not below v for v in 1..2^31; 0 for 0 and for
// values above 2^31.
uint32_t zor_next_power_of_two(uint32_t v);

// An IPv4 address with the first octet in the low byte.
struct zor_ipv4 {
    uint32_t addr = 0;

    zor_ipv4() = default;
    explicit zor_ipv4(uint32_t a) : addr(a) {}

    // Parses dotted decimal: exactly four numbers of decimal digits (leading
    // zeros allowed), each at most 255, separated by '.', nothing after the
    // fourth; the text must be at least 7 bytes long. Answers false and leaves
    // the address unchanged otherwise.
    bool parse(const char* text);
    bool parse(const char* text, int length);
    // A new heap address for a valid text, null otherwise.
    static zor_ipv4* create(const char* text);

    // "a.b.c.d", low byte first, into out (at least 16 bytes); answers out.
    char* format(char* out) const;
    zorcstring to_string() const;

    bool operator==(const zor_ipv4& o) const { return addr == o.addr; }
    bool operator!=(const zor_ipv4& o) const { return addr != o.addr; }
};
