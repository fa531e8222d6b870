/*
 * Implements the GPU texture object and its helpers. A texture2d owns up to max_names GL texture
 * names; in place of name 0 it can hold a place on a shared atlas page. get_texture_name and
 * map_uv answer from that place when one is set, and setting name 0 gives the place back first.
 * find_opaque_interior records the texture-space rectangle of fully opaque texels, and every
 * change of name or atlas place resets it. A pixel-format table indexed by format id and thin GL
 * upload wrappers that set tight row packing complete the file.
 */
#include "engine/graphics/zor_texture2d.h"

#include <atomic>
#include <vector>

#include "engine/core/zorcstring.h"
#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_glcapability.h"
#include "engine/graphics/zor_render_types.h"
#include "engine/graphics/zor_texture_atlas.h"

namespace {

// Counts the texture2d objects alive in the process.
std::atomic<int> g_live_count{0};

constexpr int32_t none = -1;

// Row i describes format id i; row 0 is a placeholder that zor_pixelformat_lookup never returns.
const zor_pixelformat_info g_table[zor_pixelformat_count] = {
    {0, 0, 0, 0, 0, 0, 0, "pixelformat_none", 0},
    {1, GL_BGRA_EXT, GL_BGRA_EXT, GL_UNSIGNED_BYTE, 32, 0, 1, "pixelformat_bgra8888", 1},
    {2, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 32, 0, 1, "pixelformat_rgba8888", 1},
    {3, GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 16, 0, 1, "pixelformat_rgba4444", 1},
    {4, GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 16, 0, 1, "pixelformat_rgba5551", 1},
    {5, GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 24, 0, 0, "pixelformat_rgb888", 1},
    {6, GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 16, 0, 0, "pixelformat_rgb565", 1},
    {7, GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, 8, 0, 0, "pixelformat_a8", 1},
    {8, GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE, 8, 0, 0, "pixelformat_i8", 1},
    {9, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 16, 0, 1, "pixelformat_ai88", 1},
    {10, GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, none, none, 2, 1, 0, "pixelformat_pvrtc1_2bpp_rgb", 1},
    {11, GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, none, none, 2, 1, 1, "pixelformat_pvrtc1_2bpp_rgba", 1},
    {12, GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, none, none, 4, 1, 0, "pixelformat_pvrtc1_4bpp_rgb", 1},
    {13, GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, none, none, 4, 1, 1, "pixelformat_pvrtc1_4bpp_rgba", 1},
    {14, 0, none, none, 24, 1, 0, "pixelformat_etc1", 1},
    {15, 0, none, none, 24, 1, 0, "pixelformat_etc1", 1},
    {16, GL_ETC1_RGB8_OES, none, none, 24, 1, 0, "pixelformat_etc1", 1},
    {17, GL_ETC1_RGB8_OES, none, none, 24, 1, 0, "pixelformat_etca", 1},
    {18, 0, none, none, 24, 1, 0, "pixelformat_dxt1", 0},
    {19, 0, none, none, 8, 1, 0, "pixelformat_dxt3", 0},
    {20, 0, none, none, 8, 1, 0, "pixelformat_dxt5", 0},
    {21, 0, none, none, 4, 1, 0, "pixelformat_atc_", 0},
    {22, 0, none, none, 8, 1, 0, "pixelformat_atca", 0},
    {23, 0, none, none, 8, 1, 0, "pixelformat_atci", 0},
};

}  // namespace

zor_texture2d::zor_texture2d() : mimage_size(), mtexture_size(), mnames{}, micount(0) { ++g_live_count; }

zor_texture2d::~zor_texture2d() {
    --g_live_count;
    // The atlas place is given back and then every name slot is deleted, so one destructor frees
    // both kinds of storage.
    zor_texture_atlas::release(mpplace);
    mpplace = nullptr;
    for (int i = 0; i < max_names; ++i) {
        zor_gl_delete_texture(mnames[i]);
        mnames[i] = 0;
    }
    micount = 0;
}

int zor_texture2d::get_live_count() { return g_live_count; }

unsigned zor_texture2d::get_texture_name(int index) const {
    // A texture on the atlas has one name, the page's, at index 0; every other index gives 0.
    if (mpplace) return index == 0 ? mpplace->page : 0;
    return index >= 0 && index < max_names ? mnames[index] : 0;
}

void zor_texture2d::map_uv(float& u, float& v) const {
    if (!mpplace) return;
    // Maps a coordinate within the picture onto the page: with u0 at 0.25 and su at 0.5, u = 1
    // becomes 0.75. Without a place the coordinates are left as they are.
    u = mpplace->u0 + u * mpplace->su;
    v = mpplace->v0 + v * mpplace->sv;
}

void zor_texture2d::set_atlas_place(zor_atlas_place* place) {
    // The old place is released before the new one is stored, so a texture never holds two.
    zor_texture_atlas::release(mpplace);
    mpplace = place;
}

void zor_texture2d::find_opaque_interior(const uint8_t* rgba, int stride, int w, int h, int tw, int th) {
    minterior = opaque_interior();
    // Looking costs a pass over the texels at load; pictures past a
    // megatexel are left unlooked.
    if (!rgba || w < 4 || h < 4 || tw < w || th < h || stride < w || int64_t(w) * h > (1 << 20)) return;
    // The largest rectangle of opaque texels: for each row, the run of
    // opaque texels above each column, and the widest rectangle under that
    // skyline (a stack of rising heights).
    std::vector<int> height(size_t(w) + 1, 0), stack;
    // height has w + 1 entries. The last one stays 0, and at x = w it pops every column still on
    // the stack, so all of each row's rectangles are scored.
    stack.reserve(size_t(w) + 1);
    int64_t best = 0;
    int bx0 = 0, by0 = 0, bx1 = -1, by1 = -1;
    for (int y = 0; y < h; ++y) {
        // stride counts texels, not bytes, hence the factor of four; byte 3 of each texel is
        // tested as alpha.
        const uint8_t* row = rgba + size_t(y) * size_t(stride) * 4;
        for (int x = 0; x < w; ++x) height[size_t(x)] = row[size_t(x) * 4 + 3] == 255 ? height[size_t(x)] + 1 : 0;
        stack.clear();
        for (int x = 0; x <= w; ++x) {
            const int hx = height[size_t(x)];
            // Popping a column scores the widest rectangle of its height that ends just before x.
            // Example row with heights 2, 3, 1: at x = 2, height 3 gives area 3, then height 2
            // reaches back to column 0 for area 4; at x = 3, height 1 gives area 3, so columns 0
            // to 1 win.
            while (!stack.empty() && height[size_t(stack.back())] >= hx) {
                const int top = height[size_t(stack.back())];
                stack.pop_back();
                const int left = stack.empty() ? 0 : stack.back() + 1;
                const int64_t area = int64_t(top) * (x - left);
                if (area > best) best = area, bx0 = left, bx1 = x - 1, by1 = y, by0 = y - top + 1;
            }
            stack.push_back(x);
        }
    }
    // A sample reads the two texels around it on each axis: the samples
    // whose texels all lie in the rectangle run from the first texel's
    // centre to the last one's. Another half texel is kept clear, so that
    // interpolation's rounding and the raster's snapping stay inside.
    const float s0 = float(bx0) + 1.0f, s1 = float(bx1), t0 = float(by0) + 1.0f, t1 = float(by1);
    // Example: opaque columns 2 to 9 give s0 = 3 and s1 = 9, and with tw = 16 u runs from 0.1875
    // to 0.5625. Rectangles under 16 texels, or fewer than 3 texels across or down, leave the
    // interior empty.
    if (best < 16 || s1 <= s0 || t1 <= t0) return;
    minterior.u0 = s0 / float(tw), minterior.u1 = s1 / float(tw);
    minterior.v0 = t0 / float(th), minterior.v1 = t1 / float(th);
}

bool zor_texture2d::leave_atlas() {
    // Left for a texture of its own to be drawn into.
    minterior = opaque_interior();
    if (!mpplace) return true;
    // The place is read back before it is released, since its texels exist only on the atlas page.
    const int w = mpplace->rect.w, h = mpplace->rect.h;
    std::vector<uint8_t> texels(size_t(w) * size_t(h) * 4);
    // A failed read, or a failed name below, returns false with the place kept, though the
    // interior is already reset.
    if (!zor_texture_atlas::read(*mpplace, texels.data())) return false;
    GLint previous = 0;
    // The current binding is saved and restored around the upload, which goes to whatever texture
    // is bound after zor_gl_new_texture2d.
    zor_gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    const unsigned name = zor_gl_new_texture2d();
    if (!name) return false;
    zor_gl_tex_image(0, GL_RGBA, w, h, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    zor_gl_bind_texture2d(unsigned(previous));
    set_atlas_place(nullptr);
    set_texture_name(name, 0);
    return true;
}

int zor_texture2d::set_texture_name(unsigned name, int index) {
    // Out-of-range indices give 0 without resetting the interior.
    if (index < 0 || index >= max_names) return 0;
    minterior = opaque_interior();
    // A name of its own replaces the picture's place in the atlas.
    if (index == 0 && mpplace) set_atlas_place(nullptr);
    unsigned old = mnames[index];
    // Setting the name already held keeps it, rather than deleting a name still in use.
    if (old == name) return 1;
    // micount counts the non-zero names: a replaced name is deleted and uncounted, and a new
    // non-zero name is counted.
    if (old != 0) {
        zor_gl_delete_texture(old);
        --micount;
    }
    mnames[index] = name;
    if (name != 0) ++micount;
    return 1;
}

int zor_texture2d::delete_texture_name(int index) {
    // At index 0 an atlas place is given back instead of a name, and mnames[0] is left untouched.
    if (index == 0 && mpplace) {
        set_atlas_place(nullptr);
        return 1;
    }
    if (index < 0 || index >= max_names || mnames[index] == 0) return 0;
    zor_gl_delete_texture(mnames[index]);
    mnames[index] = 0;
    --micount;
    return 1;
}

const zor_pixelformat_info* zor_pixelformat_lookup(int id) {
    // Ids below 1, or at or past zor_pixelformat_count, give null, so callers must check before
    // reading a row.
    return id >= 1 && id < zor_pixelformat_count ? &g_table[id] : nullptr;
}

zorcstring zor_texture_pixelformat_name(int id) {
    const zor_pixelformat_info* row = zor_pixelformat_lookup(id);
    return zorcstring(row ? row->name : "texture_pixelformat_unknown");
}

zor_usize zor_next_power_of_two_pair(const zor_usize& size) {
    zor_usize out;
    out.w = zor_next_power_of_two(size.w);
    out.h = zor_next_power_of_two(size.h);
    return out;
}

void zor_gl_tex_image(int level, int internal_format, int width, int height, unsigned format,
                      unsigned type, const void* pixels) {
    // Row alignment 1 lets rows of any byte width upload unpadded: a 5-texel RGB row is 15 bytes,
    // which the default alignment of 4 would read as 16.
    zor_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    zor_gl.TexImage2D(GL_TEXTURE_2D, level, internal_format, width, height, 0, format, type, pixels);
}

void zor_gl_compressed_tex_image(int level, unsigned internal_format, int width, int height,
                                 int byte_count, const void* data) {
    zor_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    zor_gl.CompressedTexImage2D(GL_TEXTURE_2D, level, internal_format, width, height, 0, byte_count, data);
}

void zor_gl_tex_sub_image_rgba(unsigned texture_name, int x, int y, int width, int height, const void* rgba) {
    zor_gl_bind_texture2d(texture_name);
    zor_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    zor_gl.TexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // Leaves texture 0 bound rather than the texture that was bound before.
    zor_gl_bind_texture2d(0);
}

zor_texture_bitmap::zor_texture_bitmap(uint32_t width, uint32_t height, int pixelformat) {
    mimage_size = zor_size{static_cast<float>(width), static_cast<float>(height), 0};
    mtexture_size = mimage_size;
    // Only format ids 2, 5, 6 and 7 get storage, the rows named rgba8888, rgb888, rgb565 and a8.
    // Other formats, a zero side or a side beyond the GL maximum keep the sizes but get no name.
    if (pixelformat != 2 && pixelformat != 5 && pixelformat != 6 && pixelformat != 7) return;
    if (width == 0 || height == 0) return;
    const uint32_t max_side = static_cast<uint32_t>(zor_glcapability::instance()->get_max_texture_size());
    if (width > max_side || height > max_side) return;
    const zor_pixelformat_info* row = zor_pixelformat_lookup(pixelformat);
    const unsigned name = zor_gl_new_texture2d();
    if (name == 0) return;
    // Null pixels allocate the storage without filling it; the texture is then unbound and its
    // name stored at index 0.
    zor_gl_tex_image(0, row->internal_format, static_cast<int>(width), static_cast<int>(height),
                     static_cast<unsigned>(row->format), static_cast<unsigned>(row->type), nullptr);
    zor_gl_bind_texture2d(0);
    set_texture_name(name, 0);
}

zor_texture_bitmap* zor_texture_bitmap::create(const zor_size& size, int pixelformat) {
    return new zor_texture_bitmap(zor_float_to_uint(size.w), zor_float_to_uint(size.h), pixelformat);
}
