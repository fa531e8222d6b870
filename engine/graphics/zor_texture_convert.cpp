/*
 * Decodes ETC1 and PVRTC texel blocks into plain RGB888 or RGBA8888 bytes on the CPU, and
 * implements zor_texture_pixels, the byte record that sources and results travel in.
 * zor_texture_pixels::convert picks a path by the source pixel format. etc1_convert and
 * pvrtc_decode_into check the format and length, calloc the output, run the raw decoder and hand
 * the buffer to the destination in take-over kind, so the destination frees it. The PVRTC decoder
 * walks every texel, unpacks the 2 x 2 blocks around it into shared modulation grids, and reuses
 * them while that block set stays the same. For each texel it bilinearly blends colours A and B,
 * then mixes them by the modulation weight.
 */
#include "engine/graphics/zor_texture_convert.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_texture2d.h"

namespace {

constexpr int32_t fmt_rgba8888 = 2;
constexpr int32_t fmt_rgb888 = 5;
constexpr int32_t fmt_pvrtc_2_rgb = 10;
constexpr int32_t fmt_pvrtc_2_rgba = 11;
constexpr int32_t fmt_pvrtc_4_rgb = 12;
constexpr int32_t fmt_pvrtc_4_rgba = 13;
constexpr int32_t fmt_etc1 = 16;

// Builds the failure result (code -1 plus the message). Every refusal returns through here before
// the destination is touched.
zor_texture_convert_result fail(const std::string& message) {
    zor_texture_convert_result r;
    r.code = -1;
    r.message = zorcstring(message.c_str());
    return r;
}

// Copies the name into a std::string so it can be joined to message text with +.
std::string format_name(int32_t id) { return zor_texture_pixelformat_name(id).c_str(); }

// ---- ETC1 -------------------------------------------------------------------

const int etc1_modifiers[8][4] = {
    {2, 8, -2, -8},     {5, 17, -5, -17},   {9, 29, -9, -29},     {13, 42, -13, -42},
    {18, 60, -18, -60}, {24, 80, -24, -80}, {33, 106, -33, -106}, {47, 183, -47, -183},
};
// Turns a raw 3-bit field into its two's-complement value: 0..3 stay as they are and 4..7 become
// -4..-1.
const int etc1_delta[8] = {0, 1, 2, 3, -4, -3, -2, -1};

// Repeats a 4-bit value in both nibbles, e.g. 0xA becomes 0xAA (170). The mask lets callers pass
// unmasked shifted words.
inline int expand4(int v) { v &= 0xf; return (v << 4) | v; }
// Widens 5 bits to 8 by copying the top 3 bits into the bottom, e.g. 31 gives 255 and 16 gives 128
// | 4 = 132.
inline int expand5(int v) { v &= 0x1f; return (v << 3) | (v >> 2); }
inline uint8_t clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// ETC1 block words are big-endian; PVRTC words are read with read_le32 below.
inline uint32_t read_be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint32_t read_le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Decodes one 8-byte block into a 4 x 4 patch of RGB texels, where out is the patch's top-left
// texel and row_bytes the stride between texel rows. The block has two sub-blocks, each with a
// base colour and a modifier row. Each texel's 2-bit index picks the modifier that is added
// equally to R, G and B.
void etc1_block(const uint8_t* block, uint8_t* out, uint32_t row_bytes) {
    const uint32_t high = read_be32(block);
    const uint32_t low = read_be32(block + 4);
    int r[2], g[2], b[2];
    // Bit 1 set selects differential mode: a 5-bit base per channel, plus a signed 3-bit delta
    // that gives the second sub-block's colour.
    if (high & 2) {
        const int r5 = int(high >> 27), g5 = int((high >> 19) & 0x1f), b5 = int((high >> 11) & 0x1f);
        r[0] = expand5(r5);
        g[0] = expand5(g5);
        b[0] = expand5(b5);
        r[1] = expand5(r5 + etc1_delta[(high >> 24) & 7]);
        g[1] = expand5(g5 + etc1_delta[(high >> 16) & 7]);
        b[1] = expand5(b5 + etc1_delta[(high >> 8) & 7]);
    } else {
        // Individual mode stores two separate 4-bit colours per channel, and expand4 masks the
        // unmasked shifts.
        r[0] = expand4(int(high >> 28));
        r[1] = expand4(int(high >> 24));
        g[0] = expand4(int(high >> 20));
        g[1] = expand4(int(high >> 16));
        b[0] = expand4(int(high >> 12));
        b[1] = expand4(int(high >> 8));
    }
    // Bits 7..5 choose the modifier row for sub-block 0 and bits 4..2 the row for sub-block 1.
    const int* table[2] = {etc1_modifiers[(high >> 5) & 7], etc1_modifiers[(high >> 2) & 7]};
    // With flip set the sub-blocks are the top and bottom 4 x 2 halves; without it they are the
    // left and right 2 x 4 halves.
    const bool flip = (high & 1) != 0;
    for (int y = 0; y < 4; ++y) {
        uint8_t* q = out + size_t(y) * row_bytes;
        for (int x = 0; x < 4; ++x, q += 3) {
            const int sub = flip ? (y >= 2) : (x >= 2);
            // Indices are stored column by column, with k = x*4 + y. The low bit sits at bit k and
            // the high bit at bit k+16, so shifting by k+15 and masking 2 puts it in place. For
            // x=1, y=2, k=6 reads bits 6 and 22.
            const int k = y + x * 4;
            const int index = int((low >> k) & 1) | int((low >> (k + 15)) & 2);
            const int d = table[sub][index];
            // The modifier can push a channel below 0 or above 255, so each sum is clamped.
            q[0] = clamp255(r[sub] + d);
            q[1] = clamp255(g[sub] + d);
            q[2] = clamp255(b[sub] + d);
        }
    }
}

// ---- PVRTC --------------------------------------------------------------------

struct pvrtc_block_colours {
    // ab[0] is colour A and ab[1] is colour B, each as R, G, B, A; colour channels are 5-bit and
    // alpha is 4-bit.
    int ab[2][4];
};

// Colours A and B at 5 bits (alpha 4), with the blue widening of the
// reference decompressor kept exactly.
void pvrtc_unpack_colours(uint32_t colour_word, int ab[2][4]) {
    // Colour A is the low half with bit 0 cleared, because bit 0 is the block's mode flag that
    // pvrtc_unpack_modulation reads. Colour B is the high half.
    const uint32_t raw[2] = {colour_word & 0xfffe, colour_word >> 16};
    for (int i = 0; i < 2; ++i) {
        // Bit 15 marks an opaque colour stored as 5-5-5 RGB, and alpha is set to its maximum 0xf.
        if (raw[i] & 0x8000) {
            ab[i][0] = int((raw[i] >> 10) & 0x1f);
            ab[i][1] = int((raw[i] >> 5) & 0x1f);
            ab[i][2] = int(raw[i] & 0x1f);
            if (i == 0) ab[0][2] |= ab[0][2] >> 4;
            ab[i][3] = 0xf;
        } else {
            ab[i][0] = int((raw[i] >> 7) & 0x1e);
            ab[i][0] |= ab[i][0] >> 4;
            ab[i][1] = int((raw[i] >> 3) & 0x1e);
            ab[i][1] |= ab[i][1] >> 4;
            ab[i][2] = int((raw[i] & 0xf) << 1);
            if (i == 0)
                ab[0][2] |= ab[0][2] >> 3;
            else
                ab[0][2] |= ab[0][2] >> 4;
            ab[i][3] = int((raw[i] >> 9) & 0xe);
        }
    }
}

// Writes one block's modulation into the shared 8 x 16 grids (rows by columns) at its offset
// within the 2 x 2 neighbourhood. vals receives 2-bit weights and modes receives the block's mode,
// which starts from bit 0 of the colour word.
void pvrtc_unpack_modulation(uint32_t mod_bits, uint32_t colour_word, bool two_bpp, int vals[8][16],
                             int modes[8][16], int start_x, int start_y) {
    int mode = int(colour_word & 1);
    // In 2 bpp with the mode bit set, only texels on a checkerboard ((x ^ y) even, 16 of 32) store
    // 2-bit values. The rest are filled in later by pvrtc_modulation from their neighbours, using
    // mode 1, 2 or 3.
    if (two_bpp && mode) {
        // When bit 0 was used as a flag, the value at bit 20 is rebuilt from bit 21. Bit 0 is
        // rebuilt from bit 1 just below. Those two stored texels can therefore only hold 0 or 3.
        if (mod_bits & 1) {
            // The centre texel's low bit picks vertical-only or horizontal-only.
            mode = (mod_bits & (1u << 20)) ? 3 : 2;
            if (mod_bits & (1u << 21))
                mod_bits |= (1u << 20);
            else
                mod_bits &= ~(1u << 20);
        }
        if (mod_bits & 2)
            mod_bits |= 1;
        else
            mod_bits &= ~1u;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) {
                modes[y + start_y][x + start_x] = mode;
                if (((x ^ y) & 1) == 0) {
                    vals[y + start_y][x + start_x] = int(mod_bits & 3);
                    mod_bits >>= 2;
                }
            }
    } else if (two_bpp) {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) {
                modes[y + start_y][x + start_x] = mode;
                vals[y + start_y][x + start_x] = (mod_bits & 1) ? 3 : 0;
                mod_bits >>= 1;
            }
    } else {
        // In 4 bpp, each of the 16 texels has two bits, read row by row.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                modes[y + start_y][x + start_x] = mode;
                vals[y + start_y][x + start_x] = int(mod_bits & 3);
                mod_bits >>= 2;
            }
    }
}

// Bilinearly blends one colour (A or B) from the four neighbouring blocks: p top-left, q
// top-right, r bottom-left, s bottom-right. u and v give the texel's offset from the top-left
// block's centre.
void pvrtc_interpolate(const int* p, const int* q, const int* r, const int* s, bool two_bpp, uint32_t x,
                       uint32_t y, int out[4]) {
    // v runs 0..3 from the block centre: y%4 of 2, 3, 0, 1 gives v of 0, 1, 2, 3. For example y=0
    // gives (0|4)-2 = 2.
    int v = int((y & 3) | ((~y & 2) << 1)) - 2;
    int u, uscale;
    if (two_bpp) {
        // For 8-wide blocks, x%8 of 4 gives u=0 and x%8 of 0 gives (0|8)-4 = 4.
        u = int((x & 7) | ((~x & 4) << 1)) - 4;
        uscale = 8;
    } else {
        u = int((x & 3) | ((~x & 2) << 1)) - 2;
        uscale = 4;
    }
    // Blends across first (weight uscale), then down (weight 4). The total weight is 16 for 4 bpp
    // and 32 for 2 bpp.
    for (int k = 0; k < 4; ++k) {
        const int t1 = p[k] * uscale + u * (q[k] - p[k]);
        const int t2 = r[k] * uscale + u * (s[k] - r[k]);
        out[k] = t1 * 4 + v * (t2 - t1);
    }
    // The shifts bring colour to 8 times its 5-bit value and alpha to 16 times its 4-bit value in
    // both modes.
    if (two_bpp) {
        for (int k = 0; k < 3; ++k) out[k] >>= 2;
        out[3] >>= 1;
    } else {
        for (int k = 0; k < 3; ++k) out[k] >>= 1;
    }
    // Spreads the maxima to 255: colour 31*8 = 248 gains 248>>5 = 7, and alpha 15*16 = 240 gains
    // 15.
    for (int k = 0; k < 3; ++k) out[k] += out[k] >> 5;
    out[3] += out[3] >> 4;
}

// Gives the texel's weight of colour B out of 8. It indexes the grids with the same offsets as
// pvrtc_interpolate plus 2 (or 4), so the neighbour reads at ±1 stay inside the grids. punch is
// set only for a punch-through texel.
void pvrtc_modulation(uint32_t x, uint32_t y, bool two_bpp, const int vals[8][16], const int modes[8][16],
                      int* mod, bool* punch) {
    // rep0 maps the 2-bit values to weights 0, 3, 5, 8. rep1 is used in 4 bpp with the mode bit,
    // where value 2 means weight 4 with alpha forced to 0.
    static const int rep0[4] = {0, 3, 5, 8};
    static const int rep1[4] = {0, 4, 4, 8};
    const int yy = int((y & 3) | ((~y & 2) << 1));
    const int xx = two_bpp ? int((x & 7) | ((~x & 4) << 1)) : int((x & 3) | ((~x & 2) << 1));
    *punch = false;
    if (modes[yy][xx] == 0) {
        *mod = rep0[vals[yy][xx]];
    } else if (two_bpp) {
        // Stored checkerboard texels are read directly. The others average with rounding: mode 1
        // takes four neighbours, mode 2 the left and right pair, mode 3 the upper and lower pair.
        if (((xx ^ yy) & 1) == 0)
            *mod = rep0[vals[yy][xx]];
        else if (modes[yy][xx] == 1)
            *mod = (rep0[vals[yy - 1][xx]] + rep0[vals[yy + 1][xx]] + rep0[vals[yy][xx - 1]] +
                    rep0[vals[yy][xx + 1]] + 2) / 4;
        else if (modes[yy][xx] == 2)
            *mod = (rep0[vals[yy][xx - 1]] + rep0[vals[yy][xx + 1]] + 1) / 2;
        else
            *mod = (rep0[vals[yy - 1][xx]] + rep0[vals[yy + 1][xx]] + 1) / 2;
    } else {
        *mod = rep1[vals[yy][xx]];
        *punch = vals[yy][xx] == 2;
    }
}

// Gives a block's index in PVRTC's interleaved order. Bits of ypos go to even positions and bits
// of xpos to odd positions, up to the shorter side; the longer side's remaining high bits go above
// them. On a 2 x 8 grid, y=1 and x=5 give 3, plus (5>>1)<<2 = 8, so 11.
uint32_t morton(uint32_t ysize, uint32_t xsize, uint32_t ypos, uint32_t xpos) {
    const uint32_t min_side = ysize < xsize ? ysize : xsize;
    uint32_t rest = ysize < xsize ? xpos : ypos;
    uint32_t out = 0, src = 1, dst = 1;
    int shift = 0;
    while (src < min_side) {
        if (ypos & src) out |= dst;
        if (xpos & src) out |= dst << 1;
        src <<= 1;
        dst <<= 2;
        ++shift;
    }
    rest >>= shift;
    return out | (rest << (2 * shift));
}

// Zero is not a power of two.
bool power_of_two(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Accepts only a valid record whose GL internal format is ETC1.
zor_texture_convert_result etc1_convert(const zor_texture_pixels& src, zor_texture_pixels& dst) {
    if (!src.is_valid()) return fail("texture etc uncompress, source is invalidate");
    if (src.get_gl_internal_format() != GL_ETC1_RGB8_OES)
        return fail("texture etc uncompress, texture internalformat is not GL_ETC1_RGB8_OES");
    const uint32_t w = src.get_texture_size().first, h = src.get_texture_size().second;
    // Whole blocks only: the decoder reads (w/4)*(h/4) blocks of 8 bytes.
    const uint64_t need = uint64_t(w / 4) * (h / 4) * 8;
    // Also requires half a byte per texel. For a 6 x 6 texture, 18 bytes are needed even though
    // the block count asks only 8.
    if (uint64_t(src.get_length()) < need || uint64_t(src.get_length()) < uint64_t(w) * h / 2)
        return fail("texture etc uncompress, source pixels data length not enough");
    const uint64_t out_len = uint64_t(w) * h * 3;
    // The length must fit the int32 that assign takes.
    if (out_len > uint64_t(INT32_MAX)) return fail("texture etc uncompress, allocate memory fail!");
    // Zeroed so that texels outside whole blocks stay black.
    uint8_t* out = static_cast<uint8_t*>(std::calloc(size_t(out_len), 1));
    if (!out) return fail("texture etc uncompress, allocate memory fail!");
    zor_etc1_decode(src.get_data(), w, h, out);
    // The destination takes the buffer and frees it. It keeps the source's image size, uses w x h
    // as the texture size, and is recorded as RGB888.
    dst.assign(out, int32_t(out_len), zor_texture_pixels::kind_take, src.get_image_size().first,
               src.get_image_size().second, w, h, fmt_rgb888, GL_RGB, GL_RGB);
    return {};
}

// The sides must be powers of two because the decoder wraps block coordinates with & (w - 1).
zor_texture_convert_result pvrtc_decode_into(const zor_texture_pixels& src, zor_texture_pixels& dst) {
    const int32_t f = src.get_pixelformat();
    if (f < fmt_pvrtc_2_rgb || f > fmt_pvrtc_4_rgba)
        return fail("texture pvrtc uncompress, source is not support format!");
    const uint32_t w = src.get_texture_size().first, h = src.get_texture_size().second;
    if (!src.get_data() || !power_of_two(w) || !power_of_two(h))
        return fail("texture pvrtc uncompress, sides must be powers of two");
    // Rows 10 and 11 are 2 bpp; 12 and 13 are 4 bpp.
    const bool two = f == fmt_pvrtc_2_rgba || f == fmt_pvrtc_2_rgb;
    if (uint64_t(src.get_length()) < zor_pvrtc_data_size(w, h, two))
        return fail("texture pvrtc uncompress, source pixels data length not enough");
    const uint64_t out_len = uint64_t(w) * h * 4;
    if (out_len > uint64_t(INT32_MAX)) return fail("texture pvrtc uncompress, target buffer alloc fail!");
    uint8_t* out = static_cast<uint8_t*>(std::calloc(size_t(out_len), 1));
    if (!out) return fail("texture pvrtc uncompress, target buffer alloc fail!");
    zor_pvrtc_decode(src.get_data(), w, h, two, out);
    dst.assign(out, int32_t(out_len), zor_texture_pixels::kind_take, src.get_image_size().first,
               src.get_image_size().second, w, h, fmt_rgba8888, GL_RGBA, GL_RGBA);
    return {};
}

// Only the RGBA variants (11 and 13) with target RGBA8888 are decoded. The colour-only ids and
// other targets are refused, naming the format.
zor_texture_convert_result pvrtc_convert(const zor_texture_pixels& src, zor_texture_pixels& dst, int32_t target) {
    const int32_t f = src.get_pixelformat();
    if (f == fmt_pvrtc_2_rgba) {
        if (target == fmt_rgba8888) return pvrtc_decode_into(src, dst);
        return fail("pvrtc2 texture not support convert target format " + format_name(target));
    }
    if (f == fmt_pvrtc_4_rgba) {
        if (target == fmt_rgba8888) return pvrtc_decode_into(src, dst);
        return fail("pvrtc4 texture not support convert target format " + format_name(target));
    }
    return fail("pvr texture not support convert source format " + format_name(f));
}

}  // namespace

// Blocks are read row of blocks by row, left to right, 8 bytes each. Block (r, c) starts at texel
// (4c, 4r); with w = 8, block (1, 1) is at byte (32 + 4) * 3 = 108.
void zor_etc1_decode(const uint8_t* blocks, uint32_t w, uint32_t h, uint8_t* out) {
    const uint32_t bw = w / 4, bh = h / 4;
    const uint32_t row_bytes = w * 3;
    for (uint32_t r = 0; r < bh; ++r)
        for (uint32_t c = 0; c < bw; ++c, blocks += 8)
            etc1_block(blocks, out + (size_t(r) * 4 * w + size_t(c) * 4) * 3, row_bytes);
}

// The block grid is at least 2 x 2. For example, 8 x 8 at 2 bpp is 2 x 2 blocks, giving 32 bytes.
uint64_t zor_pvrtc_data_size(uint32_t w, uint32_t h, bool two_bpp) {
    uint64_t bx = w / (two_bpp ? 8u : 4u), by = h / 4u;
    if (bx < 2) bx = 2;
    if (by < 2) by = 2;
    return bx * by * 8;
}

void zor_pvrtc_decode(const uint8_t* data, uint32_t w, uint32_t h, bool two_bpp, uint8_t* out) {
    const uint32_t block_w = two_bpp ? 8 : 4;
    // The grid is at least 2 x 2 so that the neighbour index masks below have a second block to
    // wrap to.
    const uint32_t grid_x = w / block_w < 2 ? 2 : w / block_w;
    const uint32_t grid_y = h / 4 < 2 ? 2 : h / 4;
    // Holds the 2 x 2 block neighbourhood: 8 rows by 4 or 8 columns per block.
    int vals[8][16] = {};
    int modes[8][16] = {};
    pvrtc_block_colours colours[2][2] = {};
    // The last neighbourhood decoded. Blocks are unpacked again only when the set changes, which
    // while scanning happens at half-block boundaries.
    uint32_t previous[2][2] = {};
    bool have_previous = false;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // The top-left block of the texel's neighbourhood, wrapping.
            const uint32_t bx = ((x - block_w / 2) & (w - 1)) / block_w;
            const uint32_t by = ((y - 2) & (h - 1)) / 4;
            const uint32_t bx1 = (bx + 1) & (grid_x - 1);
            const uint32_t by1 = (by + 1) & (grid_y - 1);
            const uint32_t blocks[2][2] = {
                {morton(grid_y, grid_x, by, bx), morton(grid_y, grid_x, by, bx1)},
                {morton(grid_y, grid_x, by1, bx), morton(grid_y, grid_x, by1, bx1)},
            };
            if (!have_previous || std::memcmp(blocks, previous, sizeof previous) != 0) {
                for (int i = 0; i < 2; ++i)
                    for (int j = 0; j < 2; ++j) {
                        // Each block is 8 little-endian bytes: the modulation word first, then the
                        // colour word.
                        const uint8_t* b = data + size_t(blocks[i][j]) * 8;
                        const uint32_t mod_word = read_le32(b), colour_word = read_le32(b + 4);
                        pvrtc_unpack_colours(colour_word, colours[i][j].ab);
                        pvrtc_unpack_modulation(mod_word, colour_word, two_bpp, vals, modes, int(j * block_w),
                                                i * 4);
                    }
                std::memcpy(previous, blocks, sizeof previous);
                have_previous = true;
            }
            int a[4], b[4];
            pvrtc_interpolate(colours[0][0].ab[0], colours[0][1].ab[0], colours[1][0].ab[0], colours[1][1].ab[0],
                              two_bpp, x, y, a);
            pvrtc_interpolate(colours[0][0].ab[1], colours[0][1].ab[1], colours[1][0].ab[1], colours[1][1].ab[1],
                              two_bpp, x, y, b);
            int mod = 0;
            bool punch = false;
            pvrtc_modulation(x, y, two_bpp, vals, modes, &mod, &punch);
            // Mixes A toward B by mod/8. For example a=0, b=255, mod=5 gives 1275>>3 = 159.
            uint8_t* o = out + (size_t(y) * w + x) * 4;
            for (int k = 0; k < 4; ++k) o[k] = static_cast<uint8_t>((a[k] * 8 + mod * (b[k] - a[k])) >> 3);
            if (punch) o[3] = 0;
        }
    }
}

// ---- zor_texture_pixels -----------------------------------------------------------

zor_texture_pixels::zor_texture_pixels(const void* bytes, int32_t length, int kind, uint32_t image_w,
                                       uint32_t image_h, uint32_t texture_w, uint32_t texture_h,
                                       int32_t pixelformat, uint32_t gl_internal_format, uint32_t gl_format)
    : mgl_internal_format(gl_internal_format), mgl_format(gl_format) {
    // The initializer stores the GL fields even if assign refuses and leaves everything else at
    // its defaults.
    assign(bytes, length, kind, image_w, image_h, texture_w, texture_h, pixelformat, gl_internal_format,
           gl_format);
}

zor_texture_pixels::~zor_texture_pixels() { free_data(); }

// Only an owned buffer is freed, and then the record is reset to empty.
void zor_texture_pixels::free_data() {
    if (mowned) std::free(mdata);
    mdata = nullptr;
    mowned = 0;
    mlength = 0;
}

int zor_texture_pixels::assign(const void* bytes, int32_t length, int kind, uint32_t image_w, uint32_t image_h,
                               uint32_t texture_w, uint32_t texture_h, int32_t pixelformat,
                               uint32_t gl_internal_format, uint32_t gl_format) {
    if (!bytes || length <= 0 || kind < 0 || kind > 2) return 0;
    // The current buffer is released first, unless the new bytes are that same buffer.
    if (bytes != mdata) free_data();
    if (kind == kind_copy) {
        uint8_t* copy = static_cast<uint8_t*>(std::malloc(size_t(length)));
        if (copy) {
            std::memcpy(copy, bytes, size_t(length));
            mdata = copy;
            mlength = length;
            mowned = 1;
        }
    } else {
        // Reference and take-over kinds both point at the caller's bytes without copying.
        // Take-over marks them owned, so they are later released with std::free and must come from
        // malloc or calloc.
        mdata = static_cast<uint8_t*>(const_cast<void*>(bytes));
        mlength = length;
        mowned = kind == kind_take ? 1 : 0;
    }
    mimage_w = image_w;
    mimage_h = image_h;
    mtexture_w = texture_w;
    mtexture_h = texture_h;
    mpixelformat = pixelformat;
    mgl_internal_format = gl_internal_format;
    mgl_format = gl_format;
    return 1;
}

// Needs data, all four sides non-zero, and a positive format id.
bool zor_texture_pixels::is_valid() const {
    return mdata && mimage_w && mimage_h && mtexture_w && mtexture_h && mpixelformat > 0;
}

// For ETC1 the target is ignored and the result is always RGB888.
zor_texture_convert_result zor_texture_pixels::convert(const zor_texture_pixels& source,
                                                       zor_texture_pixels& destination, int32_t target) {
    const int32_t f = source.get_pixelformat();
    if (f == fmt_etc1) return etc1_convert(source, destination);
    // This covers ids 10..13; pvrtc_convert then refuses the colour-only ones.
    if (f >= fmt_pvrtc_2_rgb && f <= fmt_pvrtc_4_rgb + 1) return pvrtc_convert(source, destination, target);
    (void)fmt_pvrtc_4_rgb;
    return fail("source texture format not support");
}
