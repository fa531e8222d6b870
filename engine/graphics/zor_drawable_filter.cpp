/*
 * Builds and runs a two-pass Gaussian blur over GL textures. zor_gaussian_blur_weights gives the
 * normalised weights, and the program class's values turns them into the numbers each pass reads.
 * fragment_source writes a shader that either reads those numbers from a uniform vec4 array, or
 * has them written in when the GL's fragment uniforms cannot hold them. The filter's init computes
 * both passes' numbers and takes two programs, from the program selector or through make. apply
 * draws the source into the destination with the first program, draws back into the source with
 * the second, then swaps the two handles so the destination holds the result.
 */
#include "engine/graphics/zor_drawable_filter.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/graphics/zor_blend.h"
#include "engine/graphics/zor_camera.h"
#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_glprogram.h"
#include "engine/graphics/zor_gltarget.h"
#include "engine/graphics/zor_render_types.h"

namespace {

// Used by both passes at radius 1 and above: the position goes through comatrix and the
// coordinate's xy is passed on as texcoord.
const char k_blur_vertex[] =
    "precision mediump float;\nattribute vec4 position;\nattribute vec4 inputTextureCoordinate;\nuniform mat4  "
    "comatrix;\nvarying vec2 texcoord;\nvoid main()\n{\n  gl_Position = comatrix * position;\n  texcoord = "
    "inputTextureCoordinate.xy;\n}";
// The copy pair used below radius 1 names its inputs texcoord and texture0, which is why init
// looks up different names for it.
const char k_copy_vertex[] =
    "precision highp float;attribute vec4    \tposition;attribute vec4     texcoord;uniform mat4       "
    "comatrix;varying vec4  \t   _texcoord;void main(void){   gl_Position = comatrix * position;   _texcoord = "
    "texcoord;}";
const char k_copy_fragment[] =
    ZOR_GL_FRAGMENT_HEAD "uniform sampler2D\ttexture0;varying vec4\t\t_texcoord;void main(void){\tgl_FragColor = "
    "texture2D(texture0, _texcoord.st);}";

// The passes' sources: a head, the taps, and a tail. A tap's weight (and
// the second pass's offset) is either a component of the uniform `weights`
// or a number written in.
const char k_step1_head[] =
    "precision mediump float;\nuniform sampler2D inputImageTexture;\nuniform float texelWidthOffset;\nuniform float "
    "texelHeightOffset;\n%svarying vec2 texcoord;\nvoid main(){\n\tvec4 sum = vec4(0.0);\n\tvec2 singleStepOffset = "
    "vec2(texelWidthOffset, texelHeightOffset);\n";
// %.4f takes the integer tap distance and %s the weight text from value_text, so a tap at distance
// 2 samples texcoord - singleStepOffset * 2.0000.
const char k_step1_before[] = "\tsum += texture2D(inputImageTexture, texcoord - singleStepOffset * %.4f) * %s;\n";
const char k_step1_centre[] = "\tsum += texture2D(inputImageTexture, texcoord) * %s;\n";
const char k_step1_after[] = "\tsum += texture2D(inputImageTexture, texcoord + singleStepOffset * %.4f) * %s;\n";
const char k_step1_tail[] = "\tgl_FragColor = sum;\n}\n";

const char k_step2_head[] =
    "precision mediump float;\nuniform sampler2D inputImageTexture;\nuniform float texelWidthOffset;\nuniform float "
    "texelHeightOffset;\n%svarying vec2 texcoord;\nvoid main()\n{\n\tvec4 sum = vec4(0.0);\n\tvec2 singleStepOffset = "
    "vec2(texelWidthOffset, texelHeightOffset);\n";
// The second pass has no fixed distances: both the pair's offset and its combined weight come in
// as text, and each pair is sampled once on each side of the centre.
const char k_step2_centre[] = "\tsum += texture2D(inputImageTexture, texcoord) * %s;\n";
const char k_step2_plus[] = "\tsum += texture2D(inputImageTexture, texcoord + singleStepOffset * %s) * %s;\n";
const char k_step2_minus[] = "\tsum += texture2D(inputImageTexture, texcoord - singleStepOffset * %s) * %s;\n";
const char k_step2_tail[] = "\tgl_FragColor = sum;\n}";

// The fragment uniform vectors GL offers; 0 until asked.
std::atomic<int> g_uniform_vectors{0};

// The answer is cached after the first call, and an answer of 0 sends the next call back to GL.
// For example, GL answering 224 gives 224, while an answer of 8, or a query that leaves got at 0,
// gives 16.
int uniform_vectors() {
    int n = g_uniform_vectors.load(std::memory_order_relaxed);
    if (n > 0) return n;
    GLint got = 0;
    zor_gl.GetIntegerv(GL_MAX_FRAGMENT_UNIFORM_VECTORS, &got);
    // GL ES 2.0 promises 16: an answer below (or none) counts as 16.
    n = got > 16 ? int(got) : 16;
    g_uniform_vectors.store(n, std::memory_order_relaxed);
    return n;
}

// The count of numbers a pass of a radius >= 1 reads.
int value_count(int radius, bool second) { return second ? 1 + 2 * (radius / 2 + radius % 2) : radius + 1; }

// A value as the source reads it: a component of the uniform, or the number.
std::string value_text(const std::vector<float>& v, int i, bool baked) {
    // In uniform form index i is component i % 4 of vector i / 4, so i = 5 reads weights[1].y;
    // baked form prints the value with six decimals.
    char text[64];
    if (baked) std::snprintf(text, sizeof text, "%f", double(v[size_t(i)]));
    else std::snprintf(text, sizeof text, "weights[%d].%c", i / 4, "xyzw"[i % 4]);
    return text;
}

// Each overload formats one source line into a fixed buffer and appends it to out.
void append_format(std::string& out, const char* format, const std::string& a) {
    char line[200];
    std::snprintf(line, sizeof line, format, a.c_str());
    out += line;
}

void append_format(std::string& out, const char* format, double a, const std::string& b) {
    char line[200];
    std::snprintf(line, sizeof line, format, a, b.c_str());
    out += line;
}

void append_format(std::string& out, const char* format, const std::string& a, const std::string& b) {
    char line[200];
    std::snprintf(line, sizeof line, format, a.c_str(), b.c_str());
    out += line;
}

}  // namespace

// Each raw weight is k * exp(-i^2 / (2 sigma^2)) with k = 1 / sqrt(2 pi sigma^2). A sigma of 0
// makes k infinite and the weights not numbers, which the filter's init rejects.
std::vector<float> zor_gaussian_blur_weights(int radius, float sigma) {
    std::vector<float> w;
    if (radius < 1) return w;
    const double s2 = static_cast<double>(sigma) * static_cast<double>(sigma);
    const double k = 1.0 / std::sqrt(s2 * 6.283185307179586);
    w.resize(static_cast<size_t>(radius) + 1);
    for (int i = 0; i <= radius; ++i) w[i] = static_cast<float>(k * std::exp(-double(i) * double(i) / (2.0 * s2)));
    // Every tap but the centre is counted twice because it is read on both sides. For radius 1 and
    // sigma 1 the raw w1 is about 0.6065 of w0, so normalising gives w0 ≈ 0.4519 and w1 ≈ 0.2741.
    float sum = w[0];
    for (int i = 1; i <= radius; ++i) sum = static_cast<float>(static_cast<double>(sum) + 2.0 * w[i]);
    for (float& v : w) v = v / sum;
    return w;
}

// ---------------------------------------------------------------- pass programs

zorcstring zor_drawable_filter_gaussian_blur_glprogram::vertex_source() const {
    // The copy vertex shader pairs with the copy fragment shader that fragment_source returns
    // below radius 1.
    return zorcstring(mradius >= 1 ? k_blur_vertex : k_copy_vertex);
}

// For example, radius 3 on the second pass gives w0, then (offset, w1 + w2) and (3, w3), which is
// five numbers padded to eight.
std::vector<float> zor_drawable_filter_gaussian_blur_glprogram::values(int radius, float sigma, bool second) {
    std::vector<float> v;
    if (radius < 1) return v;
    const std::vector<float> w = zor_gaussian_blur_weights(radius, sigma);
    if (!second) {
        v = w;
    } else {
        v.push_back(w[0]);
        const int pairs = radius / 2 + radius % 2;
        for (int p = 0; p < pairs; ++p) {
            const int k = 2 * p + 1;
            // With an odd radius the last pair runs past the radius, so its second weight is 0 and
            // it becomes a single tap.
            const float a = w[k], b = k + 1 <= radius ? w[k + 1] : 0.0f;
            const float c = a + b;
            // Far beyond sigma both weights underflow to 0: the pair then
            // stands at its first tap instead of at 0 / 0.
            const float o = c > 0.0f ? (float(k) * a + float(k + 1) * b) / c : float(k);
            v.push_back(o);
            v.push_back(c);
        }
    }
    // Rounds up to whole vec4s: 5 numbers become 8, and 4 stay 4.
    v.resize((v.size() + 3) / 4 * 4, 0.0f);
    return v;
}

// For example, radius 54 on the second pass reads 55 numbers, which is 14 vec4s plus 2, or 16, so
// it fits the GL ES minimum. Radius 55 reads 57 numbers, which is 15 plus 2, or 17, so it does not
// fit and is baked.
bool zor_drawable_filter_gaussian_blur_glprogram::values_fit(int radius, bool second) {
    // The vec4s of the values and a row for each of the two texel steps.
    return (value_count(radius, second) + 3) / 4 + 2 <= uniform_vectors();
}

void zor_drawable_filter_gaussian_blur_glprogram::set_uniform_vector_limit(int vectors) {
    // Any value of 0 or below stores 0, and the next uniform_vectors call then queries GL again.
    g_uniform_vectors.store(vectors > 0 ? vectors : 0, std::memory_order_relaxed);
}

zorcstring zor_drawable_filter_gaussian_blur_glprogram::fragment_source() const {
    if (mradius < 1) return zorcstring(k_copy_fragment);
    // A baked program writes the numbers of its sigma; the other reads the
    // same positions of the uniform.
    const std::vector<float> v = mbaked ? values(mradius, msigma, msecond) : std::vector<float>();
    // A baked program leaves this empty, so the head's %s adds no declaration; radius 3 on the
    // second pass declares weights[2].
    char uniform[64] = "";
    if (!mbaked)
        std::snprintf(uniform, sizeof uniform, "uniform vec4 weights[%d];\n", (value_count(mradius, msecond) + 3) / 4);
    std::string s;
    // Sized to hold either head with the uniform line substituted.
    char head[sizeof k_step1_head + sizeof uniform + sizeof k_step2_head];
    if (!msecond) {
        std::snprintf(head, sizeof head, k_step1_head, uniform);
        s = head;
        // The first pass reads 2r + 1 taps, each weighted by w[|d|].
        for (int d = -mradius; d <= mradius; ++d) {
            const std::string w = value_text(v, d < 0 ? -d : d, mbaked);
            if (d < 0) append_format(s, k_step1_before, double(-d), w);
            else if (d == 0) append_format(s, k_step1_centre, w);
            else append_format(s, k_step1_after, double(d), w);
        }
        s += k_step1_tail;
    } else {
        std::snprintf(head, sizeof head, k_step2_head, uniform);
        s = head;
        append_format(s, k_step2_centre, value_text(v, 0, mbaked));
        // The second pass reads the centre plus two samples per pair, so radius 3 reads 5 samples
        // instead of 7.
        const int pairs = mradius / 2 + mradius % 2;
        for (int p = 0; p < pairs; ++p) {
            const std::string o = value_text(v, 1 + 2 * p, mbaked), c = value_text(v, 2 + 2 * p, mbaked);
            append_format(s, k_step2_plus, o, c);
            append_format(s, k_step2_minus, o, c);
        }
        s += k_step2_tail;
    }
    return zorcstring(s.c_str());
}

bool zor_drawable_filter_gaussian_blur_glprogram::init() {
    // final runs first, so calling init again drops the previous shaders and program before
    // building new ones.
    final();
    const zorcstring vs = vertex_source(), fs = fragment_source();
    if (compile_shader(vertex_shader, 0, vs.c_str()) != 0 || compile_shader(fragment_shader, 1, fs.c_str()) != 0) {
        delete_shader(vertex_shader);
        delete_shader(fragment_shader);
        return false;
    }
    program = zor_gl.CreateProgram();
    if (program == 0) return false;
    if (link(program, vertex_shader, fragment_shader) != 0) {
        delete_shader(vertex_shader);
        delete_shader(fragment_shader);
        zor_gl.DeleteProgram(program);
        program = 0;
        return false;
    }
    // Below radius 1 the copy sources name their inputs apart; the pass
    // then copies its source unchanged.
    const bool copy = mradius < 1;
    position = zor_gl.GetAttribLocation(program, "position");
    coordinate = zor_gl.GetAttribLocation(program, copy ? "texcoord" : "inputTextureCoordinate");
    comatrix = zor_gl.GetUniformLocation(program, "comatrix");
    texel_width = zor_gl.GetUniformLocation(program, "texelWidthOffset");
    texel_height = zor_gl.GetUniformLocation(program, "texelHeightOffset");
    image = zor_gl.GetUniformLocation(program, copy ? "texture0" : "inputImageTexture");
    // A location of -1 makes run_pass skip the weights upload.
    weights = copy || mbaked ? -1 : zor_gl.GetUniformLocation(program, "weights");
    return true;
}

std::shared_ptr<zor_drawable_filter_gaussian_blur_glprogram> zor_drawable_filter_gaussian_blur_glprogram::make(
    int radius, float sigma, bool second) {
    std::shared_ptr<zor_drawable_filter_gaussian_blur_glprogram> p;
    // The copy below radius 1 reads no values, so it always takes the uniform-form constructor.
    const bool uniform = radius < 1 || values_fit(radius, second);
    if (second) {
        if (uniform) p = std::make_shared<zor_drawable_filter_gaussian_blur_step2_glprogram>(radius);
        else p = std::make_shared<zor_drawable_filter_gaussian_blur_step2_glprogram>(radius, sigma);
    } else {
        if (uniform) p = std::make_shared<zor_drawable_filter_gaussian_blur_step1_glprogram>(radius);
        else p = std::make_shared<zor_drawable_filter_gaussian_blur_step1_glprogram>(radius, sigma);
    }
    if (!p->init()) return nullptr;
    return p;
}

// program is reset to 0, so the destructor's final does not delete the same program a second time.
void zor_drawable_filter_gaussian_blur_glprogram::final() {
    delete_shader(vertex_shader);
    delete_shader(fragment_shader);
    if (program) zor_gl.DeleteProgram(program);
    program = 0;
}

// ---------------------------------------------------------------- the filter

zor_drawable_filter_gaussian_blur::zor_drawable_filter_gaussian_blur(int radius, float sigma)
    : mradius(radius > max_radius ? max_radius : radius), msigma(sigma) {}

int zor_drawable_filter_gaussian_blur::init() {
    mvalues1 = zor_drawable_filter_gaussian_blur_glprogram::values(mradius, msigma, false);
    mvalues2 = zor_drawable_filter_gaussian_blur_glprogram::values(mradius, msigma, true);
    // Checks both passes' numbers before building anything; a sigma of 0 fails here.
    for (const std::vector<float>* v : {&mvalues1, &mvalues2})
        for (float x : *v)
            if (!std::isfinite(x)) {
                std::fprintf(stderr, "vantrel: a Gaussian blur of sigma %g has no weights; it is not made\n",
                             double(msigma));
                // With both programs null, apply returns -1 without drawing.
                mstep1 = mstep2 = nullptr;
                return -1;
            }
    // A game that makes a blurred picture a frame makes a filter a frame:
    // compiling its four shaders each time cost more than the blur (on Mesa
    // with its shader cache off, 13 times the blur of a 512 x 512 picture).
    // The programs are the radius's, whatever the sigma, so a blur whose
    // sigma changes every frame compiles nothing either.
    zor_glprogram_selector* selector = zor_glprogram_selector::instance();
    // With a selector, filters of the same radius share its programs. Without one, each filter
    // builds its own.
    auto pass = [&](bool second) {
        return selector ? selector->blur_program(mradius, msigma, second)
                        : zor_drawable_filter_gaussian_blur_glprogram::make(mradius, msigma, second);
    };
    // Both are always built, so that each failure is reported.
    mstep1 = pass(false);
    mstep2 = pass(true);
    // Both programs must exist for the filter to work.
    return mstep1 && mstep2 ? 0 : -1;
}

// The output grows by the radius on every side. For example, a 100 x 50 input at radius 4 gives
// offset (4, 4) and size 108 x 58.
int zor_drawable_filter_gaussian_blur::get_output_rect(const zor_size& input, zor_size& offset, zor_size& size) {
    if (mradius <= 0) {
        offset = zor_size{0, 0, 0};
        size = input;
        return 0;
    }
    const float r = static_cast<float>(mradius);
    offset = zor_size{r, r, 0};
    size = zor_size{input.w + 2 * r, input.h + 2 * r, 0};
    return 0;
}

namespace {

// One pass: the program over the whole target, reading `input`.
int run_pass(const zor_drawable_filter_gaussian_blur_glprogram& p, const std::vector<float>& values,
             const zor_texture& target_texture, zor_texture2d* input, const zor_vertex* quad,
             const zor_matrix4f& transform, float w, float h, float dx, float dy) {
    // The whole target is cleared to transparent before drawing, so nothing from its old content
    // remains outside the quad.
    zor_gltarget_texture2d target;
    if (target.create(target_texture) != 0) return -1;
    target.bind();
    zor_gl.Viewport(0, 0, static_cast<int>(w), static_cast<int>(h));
    zor_gl.ClearColor(0, 0, 0, 0);
    zor_gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Two triangles, 0-3-2 and 2-1-0, cover the quad from apply.
    static const uint16_t indices[6] = {0, 3, 2, 2, 1, 0};
    // A program of 0 leaves the target only cleared, and the pass still returns 0.
    if (p.program) {
        zor_gl_use_program(p.program);
        zor_gl_vertex_attrib(p.position, 3, &quad[0].x);
        zor_gl_vertex_attrib(p.coordinate, 2, &quad[0].u);
        zor_gl_uniform_matrix(p.comatrix, transform.data());
        zor_gl_uniform_float(p.texel_width, dx);
        zor_gl_uniform_float(p.texel_height, dy);
        // Programs are shared by the filters of a radius: each pass gives its own.
        if (p.weights >= 0) zor_gl_uniform4v(p.weights, int(values.size() / 4), values.data());
        // The input is bound on unit 0; a missing input binds texture 0.
        zor_gl_bind_texture_unit(p.image, 0, input ? input->get_texture_name(0) : 0);
        zor_gl_draw_elements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, indices);
    }
    zor_gltarget_texture2d::unbind();
    return 0;
}

}  // namespace

int zor_drawable_filter_gaussian_blur::apply(zor_texture& source, zor_texture& destination) {
    zor_texture2d* src = source.get_texture2d();
    zor_size image{0, 0, 0}, tex{0, 0, 0};
    if (src) image = src->get_image_size(), tex = src->get_texture_size();
    const float w = image.w, h = image.h;
    // The image may fill only part of its texture. For example, a 300-wide image in a 512-wide
    // texture gives u ≈ 0.586, so the quad samples just the image.
    const float u = tex.w > 0 ? w / tex.w : 0, v = tex.h > 0 ? h / tex.h : 0;
    zor_vertex quad[4] = {};
    // The quad's corners are (0,0), (w,0), (w,h) and (0,h), with matching texture corners.
    quad[1].x = w, quad[2].x = w, quad[2].y = h, quad[3].y = h;
    quad[1].u = u, quad[2].u = u, quad[2].v = v, quad[3].v = v;
    zor_camera camera;
    if (w > 0 && h > 0) camera.set_target_size(w, h);
    const zor_matrix4f transform = camera.get_projection_matrix() * camera.get_view_matrix();
    // With ONE/ZERO blending, each pass replaces target pixels instead of blending over them.
    zor_gl_apply_blend_pair(GL_ONE, GL_ZERO);
    // One texel in texture coordinates, and 0 when the texture has no size.
    const float dx = tex.w > 0 ? 1.0f / tex.w : 0, dy = tex.h > 0 ? 1.0f / tex.h : 0;
    if (!mstep1 || !mstep2) return -1;
    if (run_pass(*mstep1, mvalues1, destination, src, quad, transform, w, h, dx, dy) != 0) return -1;
    // The second pass steps along (dx, -dy) where the first stepped along (dx, dy), and it writes
    // back into the source texture.
    if (run_pass(*mstep2, mvalues2, source, destination.get_texture2d(), quad, transform, w, h, dx, -dy) != 0)
        return -1;
    // After the swap, destination holds the blurred image and source holds the first pass's
    // output.
    zor_texture first = destination;
    destination = source;
    source = first;
    return 0;
}
