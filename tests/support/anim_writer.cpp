/*
 * Builds in-memory byte images of a texture file and of sad and anx animation files, plus fixtures
 * with known contents, for tests to load. The out sink appends little-endian integers and float
 * bits. write_sad streams a header, the concatenated textures with their inclusive byte ranges,
 * then images, actions and optional tail tables. write_anx builds its body first so that the
 * body's size can go into a 64-byte header, then pads and appends the textures. Both fixtures cut
 * one 16 x 16 texture into four 8 x 8 quadrants, and write_bytes saves any image to disk.
 */
#include "anim_writer.h"

#include <cstdio>
#include <cstring>

namespace vtest {

namespace {

// A byte sink in which every multi-byte value goes low byte first.
struct out {
    anim_bytes b;
    void u8(uint32_t v) { b.push_back(uint8_t(v)); }
    // For example, 0x1234 is written as 0x34 then 0x12. Bits above 16 are dropped by the uint8_t
    // casts.
    void u16(uint32_t v) { u8(v), u8(v >> 8); }
    void u32(uint32_t v) { u16(v), u16(v >> 16); }
    // The float's IEEE bit pattern is copied with memcpy and written as a u32.
    void f32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        u32(v);
    }
    void bytes(const anim_bytes& x) { b.insert(b.end(), x.begin(), x.end()); }
};

}  // namespace

// The result is a 64-byte header followed by the raw pixels. Byte 36 is set to 2. The four sizes
// are stored as 16-bit little-endian values at bytes 40 to 47, so sizes above 65535 lose their
// high bits.
anim_bytes rgba_tex_file(uint32_t iw, uint32_t ih, uint32_t tw, uint32_t th, const anim_bytes& px) {
    anim_bytes f(64, 0);
    std::memcpy(f.data(), "tex\0", 4);
    f[36] = 2;
    const uint32_t sizes[4] = {iw, ih, tw, th};
    for (int i = 0; i < 4; ++i) f[40 + 2 * i] = uint8_t(sizes[i]), f[41 + 2 * i] = uint8_t(sizes[i] >> 8);
    // Bytes 60 to 63 hold the pixel byte count. For 16 x 16 RGBA that is 1024, stored as 0, 4, 0,
    // 0.
    for (int i = 0; i < 4; ++i) f[60 + i] = uint8_t(px.size() >> (8 * i));
    f.insert(f.end(), px.begin(), px.end());
    return f;
}

anim_bytes quadrant_tex_file() {
    anim_bytes px(16 * 16 * 4);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t* p = &px[size_t(y * 16 + x) * 4];
            // The quadrant index adds 2 for the lower half and 1 for the right half. For example,
            // x 9 and y 3 give q = 1, the top-right quadrant, and x 9 and y 12 give 3.
            const int q = (y >= 8 ? 2 : 0) + (x >= 8 ? 1 : 0);
            static const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
            p[0] = colours[q][0], p[1] = colours[q][1], p[2] = colours[q][2], p[3] = 255;
        }
    return rgba_tex_file(16, 16, 16, 16, px);
}

anim_bytes write_sad(const sad_desc& s) {
    out o;
    // Three leading bytes come first, then the origin as two u16 values, then a zero u16 and a
    // zero byte.
    o.u8(0), o.u8(0), o.u8(2);
    o.u16(uint16_t(s.origin_x)), o.u16(uint16_t(s.origin_y)), o.u16(0), o.u8(0);
    anim_bytes data;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    for (const anim_bytes& t : s.textures) {
        // Ranges are inclusive: start to start + size - 1. For the 1088-byte quadrant file (64 +
        // 1024) the range is 0 to 1087.
        ranges.push_back({uint32_t(data.size()), uint32_t(data.size() + t.size() - 1)});
        data.insert(data.end(), t.begin(), t.end());
    }
    // The total data length precedes the data, and the range table follows it. Each range entry
    // opens with a zero byte.
    o.u32(uint32_t(data.size()));
    o.bytes(data);
    o.u16(uint16_t(ranges.size()));
    for (auto& r : ranges) o.u8(0), o.u32(r.first), o.u32(r.second);
    o.u16(uint16_t(s.images.size()));
    for (const sad_image& im : s.images) o.u16(im.texture), o.u16(im.x), o.u16(im.y), o.u16(im.w), o.u16(im.h);
    o.u16(uint16_t(s.actions.size()));
    for (const sad_action& a : s.actions) {
        o.u16(a.id), o.u16(a.interval), o.u8(uint8_t(a.frames.size()));
        for (const auto& f : a.frames) {
            o.u8(uint8_t(f.size()));
            for (const sad_part& p : f) {
                o.u16(p.image), o.u16(uint16_t(p.x)), o.u16(uint16_t(p.y)), o.u32(0x12345678u), o.u8(p.alpha);
            }
        }
    }
    // Without a tail the file ends after the actions. The attribute, fire-point and rect tables
    // are written only when tail is set.
    if (!s.tail) return o.b;
    o.u16(uint16_t(s.attributes.size()));
    for (const auto& e : s.attributes) {
        o.u16(e.action), o.u8(uint8_t(e.pairs.size()));
        for (auto& pr : e.pairs) o.u8(pr.first), o.u8(pr.second);
    }
    o.u16(uint16_t(s.firepoints.size()));
    for (const auto& e : s.firepoints) {
        o.u16(e.action), o.u8(uint8_t(e.frames.size()));
        for (const auto& f : e.frames) {
            o.u8(uint8_t(f.size()));
            for (auto& pt : f) o.u16(uint16_t(pt.first)), o.u16(uint16_t(pt.second));
        }
    }
    o.u16(uint16_t(s.rects.size()));
    for (const auto& e : s.rects)
        o.u16(e.action), o.u16(uint16_t(e.x)), o.u16(uint16_t(e.y)), o.u16(uint16_t(e.w)), o.u16(uint16_t(e.h));
    return o.b;
}

anim_bytes write_anx(const anx_desc& s) {
    out body;
    body.u32(uint32_t(s.textures.size()));
    uint32_t at = 0;
    for (const anim_bytes& t : s.textures) {
        // Each texture entry holds an offset into the appended texture area, the texture's size
        // and two zero u16 values. at accumulates, so two 1088-byte textures get offsets 0 and
        // 1088.
        body.u32(at), body.u32(uint32_t(t.size())), body.u16(0), body.u16(0);
        at += uint32_t(t.size());
    }
    body.u32(uint32_t(s.actions.size()));
    for (const anx_action& a : s.actions) {
        body.u16(a.id), body.u16(a.interval), body.u16(uint16_t(a.frames.size())), body.u16(0);
        for (int16_t v : a.action_rect) body.u16(uint16_t(v));
        for (int16_t v : a.extra_rect) body.u16(uint16_t(v));
        for (const anx_frame& f : a.frames) {
            // A frame header holds its four counts followed by four zero u16 values. The parts,
            // attributes, fire points and rects are then written in that order.
            body.u16(uint16_t(f.parts.size())), body.u16(uint16_t(f.attributes.size()));
            body.u16(uint16_t(f.firepoints.size())), body.u16(uint16_t(f.rects.size()));
            for (int i = 0; i < 4; ++i) body.u16(0);
            for (const anx_part& p : f.parts) {
                body.u8(p.texture), body.u8(p.alpha), body.u16(0), body.f32(0.25f);
                body.u16(uint16_t(p.x)), body.u16(uint16_t(p.y)), body.u16(0), body.u16(0);
                body.u16(uint16_t(p.w)), body.u16(uint16_t(p.h));
                for (auto& q : p.quads)
                    for (auto& v : q)
                        for (float x : v) body.f32(x);
            }
            for (int32_t v : f.attributes) body.u32(uint32_t(v));
            for (auto& pt : f.firepoints) body.u16(uint16_t(pt.first)), body.u16(uint16_t(pt.second));
            for (auto& r : f.rects)
                for (int i = 0; i < 4; ++i) body.u16(uint16_t(i < int(r.size()) ? r[size_t(i)] : 0));
        }
    }
    out o;
    o.b.assign(64, 0);
    std::memcpy(o.b.data(), "anx\0", 4);
    // Bytes 60 to 63 hold the body size plus extra_data_offset. That is where the textures begin,
    // counted from the end of the 64-byte header, because that many 0xee padding bytes follow the
    // body.
    const uint32_t d = uint32_t(body.b.size()) + s.extra_data_offset;
    for (int i = 0; i < 4; ++i) o.b[60 + size_t(i)] = uint8_t(d >> (8 * i));
    o.bytes(body.b);
    o.b.resize(o.b.size() + s.extra_data_offset, 0xee);
    for (const anim_bytes& t : s.textures) o.bytes(t);
    return o.b;
}

// Makes a part that covers the w x h region at (ix, iy) of a tw x th texture, drawn at (px, py).
anx_part anx_rect_part(uint8_t texture, int16_t px, int16_t py, float ix, float iy, int16_t w, int16_t h, float tw,
                       float th, uint8_t alpha) {
    anx_part p{};
    p.texture = texture, p.alpha = alpha, p.x = px, p.y = py, p.w = w, p.h = h;
    // Each uv value is a pixel position divided by the texture size. For example, ix 8, w 8 and tw
    // 16 give ul 0.5 and ur 1.
    const float ul = ix / tw, vt = iy / th, ur = (ix + w) / tw, vb = (iy + h) / th;
    const float x = px, y = py, x1 = x + w, y1 = y + h;
    // There are four quads: as placed, mirrored in x, mirrored in y, and mirrored in both. Negated
    // coordinates swap, so each corner keeps the same texel.
    const float q[4][4][4] = {
        {{x, y, ul, vt}, {x1, y, ur, vt}, {x1, y1, ur, vb}, {x, y1, ul, vb}},
        {{-x1, y, ur, vt}, {-x, y, ul, vt}, {-x, y1, ul, vb}, {-x1, y1, ur, vb}},
        {{x, -y1, ul, vb}, {x1, -y1, ur, vb}, {x1, -y, ur, vt}, {x, -y, ul, vt}},
        {{-x1, -y1, ur, vb}, {-x, -y1, ul, vb}, {-x, -y, ul, vt}, {-x1, -y, ur, vt}},
    };
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 4; ++i) {
            // Each vertex is stored as five floats: x, y, 0, u, v.
            p.quads[k][i][0] = q[k][i][0], p.quads[k][i][1] = q[k][i][1], p.quads[k][i][2] = 0;
            p.quads[k][i][3] = q[k][i][2], p.quads[k][i][4] = q[k][i][3];
        }
    return p;
}

sad_desc sad_fixture_desc() {
    sad_desc s;
    s.origin_x = 5, s.origin_y = 7;
    s.textures = {quadrant_tex_file()};
    // The four images are the texture's 8 x 8 quadrants, listed top-left, top-right, bottom-left,
    // bottom-right.
    s.images = {{0, 0, 0, 8, 8}, {0, 8, 0, 8, 8}, {0, 0, 8, 8, 8}, {0, 8, 8, 8, 8}};
    sad_action walk{1, 25, {}};
    for (uint16_t i = 0; i < 4; ++i) walk.frames.push_back({sad_part{i, 5, 7, 255}});
    sad_action jump{7, 40, {}};
    // Each of jump's three frames shows image j plus image 3 at alpha 128, 8 points to the right
    // (x 13 versus 5).
    for (uint16_t j = 0; j < 3; ++j) jump.frames.push_back({sad_part{j, 5, 7, 255}, sad_part{3, 13, 7, 128}});
    s.actions = {walk, jump};
    s.attributes = {{1, {{0, 5}, {2, 9}, {2, 11}}}};
    // For action 1, the first frame has no fire points and the second frame has two.
    s.firepoints = {{1, {{}, {{3, 4}, {-6, 2}}}}};
    s.rects = {{1, 1, 2, 3, 4}};
    return s;
}

anim_bytes sad_fixture() { return write_sad(sad_fixture_desc()); }

anx_desc anx_fixture_desc() {
    anx_desc s;
    s.textures = {quadrant_tex_file()};
    const float corners[4][2] = {{0, 0}, {8, 0}, {0, 8}, {8, 8}};
    anx_action walk{1, 25, {0, 0, 8, 8}, {1, 2, 3, 4}, {}};
    for (int i = 0; i < 4; ++i) {
        anx_frame f;
        // corners[i] picks the region's origin in the same order as the sad images, so frame i
        // shows the same quadrant in both fixtures.
        f.parts = {anx_rect_part(0, 0, 0, corners[i][0], corners[i][1], 8, 8, 16, 16)};
        walk.frames.push_back(f);
    }
    walk.frames[0].attributes = {5};
    walk.frames[2].attributes = {9, 11};
    walk.frames[1].firepoints = {{3, 4}, {-6, 2}};
    walk.frames[1].rects = {{1, 1, 2, 2}};
    anx_action jump{7, 40, {0, 0, 16, 8}, {0, 0, 0, 0}, {}};
    for (int j = 0; j < 3; ++j) {
        anx_frame f;
        f.parts = {anx_rect_part(0, 0, 0, corners[j][0], corners[j][1], 8, 8, 16, 16),
                   anx_rect_part(0, 8, 0, 8, 8, 8, 8, 16, 16, 128)};
        jump.frames.push_back(f);
    }
    s.actions = {walk, jump};
    // With this value, 20 bytes of 0xee lie between the body and the textures.
    s.extra_data_offset = 20;
    return s;
}

anim_bytes anx_fixture() { return write_anx(anx_fixture_desc()); }

void write_bytes(const std::string& path, const anim_bytes& bytes) {
    // If the file cannot be opened, nothing is written and no error is reported.
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

}  // namespace vtest
