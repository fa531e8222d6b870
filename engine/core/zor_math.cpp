/*
 * Implements the matrix builders and arithmetic declared in zor_math.h, the double-precision
 * cofactor inverse, the quad hit test, power-of-two rounding and IPv4 parsing and formatting.
 * Every matrix routine indexes the column-major array directly, so element (row r, column c) is
 * m[4c + r] throughout. Products are built in a temporary and copied at the end, which is why the
 * in-place multiplies and look_at may pass this matrix as an operand. The determinant and the
 * inverse share one cofactor helper, so both expand the same minors. The IPv4 routines keep the
 * first octet in the low byte when parsing and when formatting.
 */
#include "engine/core/zor_math.h"

#include "engine/core/zorcstring.h"

#include <cstdio>
#include <cstring>

// Starts from zero so m[15] stays 0, while m[11] = -1 copies -z into w. The bounds must differ
// pairwise or a denominator is 0. Example: left -1, right 1, bottom -1, top 1, near 1, far 3 gives
// m[0] = m[5] = 1, m[8] = m[9] = 0, m[10] = -2 and m[14] = -3.
zor_matrix4f zor_matrix4f::make_frustum(float left, float right, float bottom, float top, float near_z,
                                        float far_z) {
    zor_matrix4f r = zor_matrix4f_zero;
    r.m[0] = 2 * near_z / (right - left);
    r.m[5] = 2 * near_z / (top - bottom);
    r.m[8] = (right + left) / (right - left);
    r.m[9] = (top + bottom) / (top - bottom);
    r.m[10] = -(far_z + near_z) / (far_z - near_z);
    r.m[11] = -1;
    r.m[14] = -2 * far_z * near_z / (far_z - near_z);
    return r;
}

// Starts from the identity (the default constructor), so only the translation column needs
// writing.
zor_matrix4f zor_matrix4f::make_translate(float x, float y, float z) {
    zor_matrix4f r;
    r.m[12] = x;
    r.m[13] = y;
    r.m[14] = z;
    return r;
}

// Writes the rotation column by column; m[15] must be set because the matrix starts at zero.
// Example: 90 degrees about (0, 0, 1) gives c = 0, s = 1 and k = 1, so m[1] = 1 and m[4] = -1,
// which turns the x axis onto y.
zor_matrix4f zor_matrix4f::make_rotate(float angle, float x, float y, float z) {
    const float rad = angle * 3.1415927f / 180.0f;
    const float c = std::cos(rad), s = std::sin(rad), k = 1 - c;
    zor_matrix4f r = zor_matrix4f_zero;
    r.m[0] = c + x * x * k;
    r.m[1] = z * s + x * y * k;
    r.m[2] = x * z * k - y * s;
    r.m[4] = x * y * k - z * s;
    r.m[5] = c + y * y * k;
    r.m[6] = x * s + y * z * k;
    r.m[8] = y * s + x * z * k;
    r.m[9] = y * z * k - x * s;
    r.m[10] = c + z * z * k;
    r.m[15] = 1;
    return r;
}

// Writes the three scales onto the identity's diagonal; m[15] stays 1.
zor_matrix4f zor_matrix4f::make_scale(float x, float y, float z) {
    zor_matrix4f r;
    r.m[0] = x;
    r.m[5] = y;
    r.m[10] = z;
    return r;
}

namespace {

// A zero vector is left as it is rather than divided by 0, so later steps see zeros instead of
// NaN.
void normalise(float v[3]) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len != 0) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
}

void cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

}  // namespace

// b points from centre back to eye; side = up x b and true_up = b x side complete the frame. When
// eye equals centre, or up is parallel to b, the vector concerned stays zero and so do the
// matching rows of the rotation.
void zor_matrix4f::look_at(float eye_x, float eye_y, float eye_z, float centre_x, float centre_y,
                           float centre_z, float up_x, float up_y, float up_z) {
    float b[3] = {eye_x - centre_x, eye_y - centre_y, eye_z - centre_z};
    normalise(b);
    const float up[3] = {up_x, up_y, up_z};
    float side[3], true_up[3];
    cross(up, b, side);
    normalise(side);
    cross(b, side, true_up);
    normalise(true_up);
    // Rows: side, true up, b.
    const zor_matrix4f rot(side[0], true_up[0], b[0], 0,  //
                           side[1], true_up[1], b[1], 0,  //
                           side[2], true_up[2], b[2], 0,  //
                           0, 0, 0, 1);
    // Rotation first, then translation: because each multiplies on the right, points are moved by
    // -eye before they are turned into the eye frame.
    multiply_by_matrix(rot);
    multiply_by_matrix(make_translate(-eye_x, -eye_y, -eye_z));
}

// Result element (row, c) is row `row` of a dotted with column c of b. The sums go into r and are
// copied only at the end, so a or b may be this matrix.
void zor_matrix4f::set_multiply_product(const zor_matrix4f& a, const zor_matrix4f& b) {
    float r[16];
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) {
            r[4 * c + row] = a.m[row] * b.m[4 * c] + a.m[4 + row] * b.m[4 * c + 1] +
                             a.m[8 + row] * b.m[4 * c + 2] + a.m[12 + row] * b.m[4 * c + 3];
        }
    }
    for (int i = 0; i < 16; ++i) m[i] = r[i];
}

// Forms a x b in a temporary, then multiplies that by c, giving (a x b) x c.
void zor_matrix4f::set_multiply_product(const zor_matrix4f& a, const zor_matrix4f& b, const zor_matrix4f& c) {
    zor_matrix4f ab(a, b);
    set_multiply_product(ab, c);
}

void zor_matrix4f::multiply_by_matrix(const zor_matrix4f& o) { set_multiply_product(*this, o); }

// Uses only the upper three rows and takes w as 1, so the perspective row of a projection matrix
// has no effect here.
zor_spot zor_matrix4f::transform_point(const zor_spot& p) const {
    return zor_spot{m[12] + p.x * m[0] + p.y * m[4] + p.z * m[8],
                    m[13] + p.x * m[1] + p.y * m[5] + p.z * m[9],
                    m[14] + p.x * m[2] + p.y * m[6] + p.z * m[10]};
}

// The full four-component product; r holds it until all four rows are done.
void zor_matrix4f::transform(float x, float y, float z, float w, float out[4]) const {
    float r[4];
    for (int row = 0; row < 4; ++row) r[row] = m[row] * x + m[4 + row] * y + m[8 + row] * z + m[12 + row] * w;
    for (int i = 0; i < 4; ++i) out[i] = r[i];
}

// Plain float comparison: 0 and -0 count as equal, and any NaN element makes the matrices unequal.
bool zor_matrix4f::operator==(const zor_matrix4f& o) const {
    for (int i = 0; i < 16; ++i)
        if (m[i] != o.m[i]) return false;
    return true;
}

namespace {

// Determinant of the 3x3 minor of s without row skip_r and column skip_c,
// by the rule of Sarrus, in double precision.
double minor3(const zor_matrix4f& s, int skip_r, int skip_c) {
    // rr and cc count only the kept rows and columns, packing the nine remaining elements into e.
    double e[3][3];
    for (int r = 0, rr = 0; r < 4; ++r) {
        if (r == skip_r) continue;
        for (int c = 0, cc = 0; c < 4; ++c) {
            if (c == skip_c) continue;
            e[rr][cc++] = s.at(r, c);
        }
        ++rr;
    }
    return e[0][0] * e[1][1] * e[2][2] + e[0][1] * e[1][2] * e[2][0] + e[0][2] * e[1][0] * e[2][1] -
           e[0][2] * e[1][1] * e[2][0] - e[0][0] * e[1][2] * e[2][1] - e[0][1] * e[1][0] * e[2][2];
}

// Applies the checkerboard sign (-1)^(r+c): for example (0, 1) is negated and (1, 1) is not.
double cofactor(const zor_matrix4f& s, int r, int c) {
    const double d = minor3(s, r, c);
    return ((r + c) & 1) ? -d : d;
}

// Laplace expansion along row 0.
double det4(const zor_matrix4f& s) {
    double det = 0;
    for (int c = 0; c < 4; ++c) det += s.at(0, c) * cofactor(s, 0, c);
    return det;
}

}  // namespace

// Computed in double, then narrowed to float.
float zor_matrix4f::determinant() const { return static_cast<float>(det4(*this)); }

bool zor_matrix_inverse(const zor_matrix4f& source, zor_matrix4f& out) {
    const double det = det4(source);
    // Only an exact zero is refused; a nearly singular matrix still inverts, with very large
    // elements.
    if (det == 0) {
        std::fputs("The determnant is 0, and there is no inverse matrix !\n", stdout);
        std::fflush(stdout);
        return false;
    }
    zor_matrix4f r = zor_matrix4f_zero;
    // inverse(r, c) = cofactor(c, r) / det: the adjugate is the transposed
    // cofactor matrix.
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) r.at(row, col) = static_cast<float>(cofactor(source, col, row) / det);
    // out is written only after every element has been computed from source, which is what lets
    // source and out be the same matrix.
    out = r;
    return true;
}

bool zor_point_in_quad(const zor_spot& a, const zor_spot& b, const zor_spot& c, const zor_spot& d,
                       const zor_spot& p) {
    const float min_x = std::fmin(std::fmin(a.x, b.x), std::fmin(c.x, d.x));
    const float max_x = std::fmax(std::fmax(a.x, b.x), std::fmax(c.x, d.x));
    const float min_y = std::fmin(std::fmin(a.y, b.y), std::fmin(c.y, d.y));
    const float max_y = std::fmax(std::fmax(a.y, b.y), std::fmax(c.y, d.y));
    // The cheap x-y box test runs first; the triangle tests run only for points inside it.
    if (p.x < min_x || p.x > max_x || p.y < min_y || p.y > max_y) return false;

    // Barycentric test of p in triangle a, q_corner, c: with P = c - a, Q = q_corner - a and W = p
    // - a it solves W = uP + vQ by least squares, so a p off the plane is judged by its
    // projection. Example: a (0,0), b (1,0), c (1,1), p (0.5, 0.25) gives pp 2, qq 1, pq 1, pw
    // 0.75, qw 0.5, den 1 and u = v = 0.25, so p is inside.
    auto in_triangle = [&](const zor_spot& q_corner) {
        const float P[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
        const float Q[3] = {q_corner.x - a.x, q_corner.y - a.y, q_corner.z - a.z};
        const float W[3] = {p.x - a.x, p.y - a.y, p.z - a.z};
        auto dot = [](const float* u, const float* v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
        const float pp = dot(P, P), qq = dot(Q, Q), pq = dot(P, Q), pw = dot(P, W), qw = dot(Q, W);
        const float den = pp * qq - pq * pq;
        if (den == 0) return false;  // degenerate triangle
        const float u = (qq * pw - pq * qw) / den;
        const float v = (pp * qw - pq * pw) / den;
        return u >= 0 && u <= 1 && v >= 0 && v <= 1 && u + v <= 1;
    };
    // Triangle a-b-c is tried first and a-c-d only when that fails; a point on the diagonal a-c
    // passes either.
    return in_triangle(b) || in_triangle(d);
}

// Values above 2^31 are refused because the next power would not fit in 32 bits. Example: 5 takes
// p through 1, 2 and 4 to 8, while 8 stays 8.
uint32_t zor_next_power_of_two(uint32_t v) {
    if (v == 0 || v > 0x80000000u) return 0;
    uint32_t p = 1;
    while (p < v) p <<= 1;
    return p;
}

// Seven bytes is the shortest possible form: one digit per number and three dots. The octets go
// into a local array, so addr changes only on success.
bool zor_ipv4::parse(const char* text, int length) {
    if (!text || length < 7) return false;
    uint32_t octets[4];
    int i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= length || text[i] != '.') return false;
            ++i;
        }
        if (i >= length || text[i] < '0' || text[i] > '9') return false;
        uint32_t value = 0;
        while (i < length && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + static_cast<uint32_t>(text[i] - '0');
            // Checked after every digit, so leading zeros pass, 256 fails at its third digit and a
            // long run of digits cannot overflow.
            if (value > 255) return false;
            ++i;
        }
        octets[part] = value;
    }
    // Refuses trailing text, such as a fifth part.
    if (i != length) return false;
    // Example: octets 1, 2, 3 and 4 give addr 0x04030201.
    addr = octets[0] | (octets[1] << 8) | (octets[2] << 16) | (octets[3] << 24);
    return true;
}

bool zor_ipv4::parse(const char* text) {
    if (!text) return false;
    const size_t n = std::strlen(text);
    // Lengths that do not fit the int overload are refused.
    if (n > static_cast<size_t>(INT32_MAX)) return false;
    return parse(text, static_cast<int>(n));
}

// Parses into a local first, so nothing is allocated on failure; the caller owns the result and
// must delete it.
zor_ipv4* zor_ipv4::create(const char* text) {
    zor_ipv4 tmp;
    if (!tmp.parse(text)) return nullptr;
    return new zor_ipv4(tmp);
}

// The longest output, four three-digit numbers and three dots, is 15 characters plus the
// terminator, so 16 bytes always suffice.
char* zor_ipv4::format(char* out) const {
    std::snprintf(out, 16, "%d.%d.%d.%d", static_cast<int>(addr & 0xFF), static_cast<int>((addr >> 8) & 0xFF),
                  static_cast<int>((addr >> 16) & 0xFF), static_cast<int>((addr >> 24) & 0xFF));
    return out;
}

zorcstring zor_ipv4::to_string() const {
    char buf[16];
    return zorcstring(format(buf));
}
