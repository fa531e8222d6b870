// The "anx" reader (ready-made quads, textures as byte ranges of the file
// that are dropped with the last holder and mapped again on the next draw)
// and zor_animation::load, which answers from the name tables first.
#include <algorithm>
#include <cstring>

#include "engine/core/zor_file.h"
#include "engine/core/zor_render_interface.h"
#include "engine/core/zor_table.h"
#include "engine/scene/zor_animation.h"
#include "engine/scene/zor_animation_bytes.h"

namespace {

// Live "anx" animations by path; made on first use and never freed (an
// animation stays listed for the rest of the process).
zor_table<zorcstring, zor_animation*>& anx_table() {
    static auto* table = new zor_table<zorcstring, zor_animation*>(1024);
    return *table;
}

// A file starts with a 64-byte header whose first four bytes are "anx" and a zero byte, and whose
// last four bytes hold the data offset.
const int64_t header_size = 64;
// Bytes one part takes in the file: 20 bytes of fields (two u8, one u16, one f32, six i16) plus 4
// quads × 4 vertices × 5 floats × 4 bytes = 320, so 340 in all.
const int64_t part_size = 340;

}  // namespace

// ---- textures ---------------------------------------------------------------------------

void zor_anx_textur::clear() {
    // Resetting state to 0 rather than -1 lets the next draw map the texture again from its path.
    zor_texture::clear();
    state = 0;
}

// The texture reads straight from the caller's bytes without copying them. On failure, state stays
// 0, so a later draw still retries from the path.
bool zor_anx_textur::load_from_addr(const zor_buffer& file) {
    // The range was checked against this file when it was read.
    if (offset < 0 || size <= 0 || int64_t(offset) + size > file.get_size()) return false;
    // The range check adds in 64 bits so that offset + size cannot wrap before it is compared with
    // the file size.
    zor_texture made = zor_texture::create_from_buffer(zor_buffer(file.get_data() + offset, size, ZOR_BUFFER_REFX));
    if (!made.is_valid()) return false;
    set_texture2d(made.get_texture2d());
    state = 1;
    return true;
}

bool zor_anx_textur::load_from_addr() {
    // The file may have changed since it was read: the range must still lie
    // inside it.
    const int64_t length = zor_file_length(path);
    // A negative length means the file cannot be measured. State -1 makes draw skip this texture
    // for good.
    if (offset < 0 || size <= 0 || length < 0 || int64_t(offset) + int64_t(size) > length) {
        state = -1;
        return false;
    }
    // The texture counts as loaded only if the load succeeds and the handle then holds a texture.
    const bool ok = zor_texture::load_from_addr(zor_texture_addr(path, offset, size)) && is_valid();
    state = ok ? 1 : -1;
    return ok;
}

// ---- parts, frames, actions ---------------------------------------------------------------

void zor_anx_fpart::get_quad(int flip, zor_vertex out[4]) const {
    // Masking keeps the index inside the four quads (normal, horizontal, vertical, both). Draw has
    // already refused flips outside 0..3.
    const float(*q)[5] = quads[flip & 3];
    for (int i = 0; i < 4; ++i) out[i] = zor_vertex{q[i][0], q[i][1], q[i][2], q[i][3], q[i][4], 0, 0, 0, 0};
}

zor_rect zor_anx_frame::get_rect() {
    // A frame without parts answers a 1 × 1 box at the origin.
    if (parts.empty()) return zor_rect{0, 0, 0, 1, 1, 0};
    float x0 = parts[0].x, y0 = parts[0].y;
    // Right and bottom edges are inclusive: a part at x 10 with width 20 ends at 29, and 29 - 10 +
    // 1 gives back the width 20.
    float x1 = parts[0].x + parts[0].width - 1, y1 = parts[0].y + parts[0].height - 1;
    for (const zor_anx_fpart& p : parts) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x + p.width - 1);
        y1 = std::max(y1, p.y + p.height - 1);
    }
    return zor_rect{x0, y0, 0, x1 - x0 + 1, y1 - y0 + 1, 0};
}

void zor_anx_frame::draw(zor_render_interface* renderer, const zor_matrix4f& view, const zor_matrix4f& world,
                         const zor_blend_func& blend, const zor_premultiply_color4f& color, int flip, float alpha) {
    if (!renderer || flip < 0 || flip > 3) return;
    zor_vertex quad[4];
    // The vertex wrapper points at quad. Because get_quad refills quad for each part, every draw
    // call sees that part's corners.
    const zor_vertices vertices(quad, 4);
    const zor_vindices indices(zor_animation_quad_indices, 6);
    for (const zor_anx_fpart& p : parts) {
        zor_anx_textur* t = p.texture;
        if (!t || t->state < 0) continue;
        // State 0 means not loaded or dropped by the last release, so the texture is mapped lazily
        // here. A failure sets -1 and is not retried.
        if (t->state == 0 && !t->load_from_addr()) continue;
        if (t->state != 1 || !t->get_texture2d()) continue;
        p.get_quad(flip, quad);
        // Part alpha scales the caller's alpha. For example, 0.5 with a file byte of 255 draws at
        // 0.5.
        renderer->draw_alone_texture(view, world, blend, vertices, indices, t->get_texture2d(), color, alpha * p.alpha);
    }
}

int zor_anx_frame::get_attribute(int index) const {
    return index >= 0 && index < int(attributes.size()) ? attributes[size_t(index)] : 0;
}

zor_spot zor_anx_frame::get_firepoint(int index) const {
    return index >= 0 && index < int(firepoints.size()) ? firepoints[size_t(index)] : zor_spot{};
}

zor_rect zor_anx_frame::get_rect_at(int index) const {
    return index >= 0 && index < int(rects.size()) ? rects[size_t(index)] : zor_rect{};
}

zor_animation_frame* zor_anx_action::get_frame(int index) {
    return index >= 0 && index < int(frames.size()) ? &frames[size_t(index)] : nullptr;
}

// ---- the animation ----------------------------------------------------------------------

zor_anx::zor_anx(const zorcstringref& name) : mname(name) { anx_table().add(mname, this); }

zor_anx::~zor_anx() {
    // Only an entry that points at this object is removed, so destroying one animation never
    // unlists another with the same path.
    auto* n = anx_table().find(mname);
    if (n && n->value == this) anx_table().remove(n);
}

void zor_anx::release() {
    // Holders are clamped at zero so that an extra release cannot go negative. The object is never
    // deleted here: clearing textures sets their state to 0, and the next draw reloads them.
    if (--mholders > 0) return;
    mholders = 0;
    for (zor_anx_textur& t : mtextures) t.clear();
}

zor_animation_action* zor_anx::get_action(int index) {
    return index >= 0 && index < int(mactions.size()) ? &mactions[size_t(index)] : nullptr;
}

zor_anx* zor_anx::find(const zorcstringref& name) {
    zor_animation* found = nullptr;
    anx_table().get(zorcstring(name), found);
    // The cast relies on the constructor above being the only code shown that adds to this table.
    return static_cast<zor_anx*>(found);
}

struct zor_anx_reader {
    static bool rect16(zor_animation_bytes& in, zor_rect& r) {
        int16_t x, y, w, h;
        if (!in.i16(x) || !in.i16(y) || !in.i16(w) || !in.i16(h)) return false;
        r = zor_rect{float(x), float(y), 0, float(w), float(h), 0};
        return true;
    }

    static bool part(zor_anx* a, zor_animation_bytes& in, zor_anx_fpart& p) {
        uint8_t index, alpha;
        uint16_t unused16;
        int16_t x, y, ux, uy, w, h;
        if (!in.u8(index) || !in.u8(alpha) || !in.u16(unused16) || !in.f32(p.unused) || !in.i16(x) || !in.i16(y) ||
            !in.i16(ux) || !in.i16(uy) || !in.i16(w) || !in.i16(h))
            return false;
        // Textures are read before any part, so the index is checked against the final texture
        // vector. The pointer then stays valid as long as that vector is not resized.
        if (index >= a->mtextures.size()) return false;
        p.texture_index = index;
        p.texture = &a->mtextures[index];
        p.alpha = float(alpha) / 255.0f;
        p.x = x, p.y = y, p.unused_x = ux, p.unused_y = uy, p.width = w, p.height = h;
        for (auto& quad : p.quads)
            for (auto& vertex : quad)
                for (float& f : vertex)
                    if (!in.f32(f)) return false;
        return true;
    }

    static bool frame(zor_anx* a, zor_animation_bytes& in, zor_anx_frame& f) {
        uint16_t np, na, nf, nr;
        if (!in.u16(np) || !in.u16(na) || !in.u16(nf) || !in.u16(nr) || !rect16(in, f.file_rect)) return false;
        // Everything the counts promise must be there before it is allocated.
        const uint64_t need = uint64_t(np) * part_size + uint64_t(na) * 4 + uint64_t(nf) * 4 + uint64_t(nr) * 8;
        if (need > uint64_t(in.left())) return false;
        f.parts.resize(np);
        for (zor_anx_fpart& p : f.parts)
            if (!part(a, in, p)) return false;
        f.attributes.resize(na);
        for (int& v : f.attributes) {
            int32_t raw;
            if (!in.i32(raw)) return false;
            v = raw;
        }
        f.firepoints.resize(nf);
        for (zor_spot& s : f.firepoints) {
            int16_t x, y;
            if (!in.i16(x) || !in.i16(y)) return false;
            s = zor_spot{float(x), float(y), 0};
        }
        f.rects.resize(nr);
        for (zor_rect& r : f.rects)
            if (!rect16(in, r)) return false;
        return true;
    }

    static bool body(zor_anx* a, zor_animation_bytes& in) {
        uint8_t header[header_size];
        if (!in.bytes(header, header_size) || std::memcmp(header, "anx\0", 4) != 0) return false;
        // The data offset is a little-endian 32-bit value at header bytes 60..63.
        const uint64_t data_offset = uint64_t(header[60]) | uint64_t(header[61]) << 8 | uint64_t(header[62]) << 16 |
                                     uint64_t(header[63]) << 24;
        uint32_t texture_count;
        // 12 is one texture record: offset, size and two 16-bit fields.
        if (!in.u32(texture_count) || !in.fits(texture_count, 12)) return false;
        a->mtextures.resize(texture_count);
        for (zor_anx_textur& t : a->mtextures) {
            uint32_t offset, size;
            uint16_t unused1, unused2;
            if (!in.u32(offset) || !in.u32(size) || !in.u16(unused1) || !in.u16(unused2)) return false;
            // Inside the file (whose size fits 32 bits), so both fit the signed fields.
            const uint64_t start = uint64_t(header_size) + data_offset + offset;
            if (start + size > uint64_t(in.size())) return false;
            t.path = a->mname;
            t.offset = int32_t(start);
            t.size = int32_t(size);
        }
        uint32_t action_count;
        // 24 is one action record: four 16-bit fields (8 bytes) plus two rects (16 bytes).
        if (!in.u32(action_count) || !in.fits(action_count, 24)) return false;
        a->mactions.resize(action_count);
        for (zor_anx_action& act : a->mactions) {
            uint16_t id, interval, frame_count, unused;
            if (!in.u16(id) || !in.u16(interval) || !in.u16(frame_count) || !in.u16(unused) ||
                !rect16(in, act.action_rect) || !rect16(in, act.extra_rect))
                return false;
            // 16 is the fixed head of a frame: four 16-bit counts plus its rect.
            if (!in.fits(frame_count, 16)) return false;
            act.id = id;
            act.interval = interval;
            act.frames.resize(frame_count);
            for (zor_anx_frame& f : act.frames)
                if (!frame(a, in, f)) return false;
        }
        return true;
    }
};

zor_anx* zor_anx::parse(const zorcstringref& name, const zor_buffer& bytes) {
    if (bytes.is_empty() || bytes.get_size() < 4) return nullptr;
    // The constructor lists the animation under the name before parsing. The delete below takes it
    // off again.
    auto* a = new zor_anx(name);
    zor_animation_bytes in(bytes.get_data(), bytes.get_size());
    if (!zor_anx_reader::body(a, in)) {
        delete a;  // leaves the name table
        return nullptr;
    }
    // Textures load from the bytes already in memory. The results are ignored because a failed
    // texture keeps state 0 and is retried from the path on draw.
    for (zor_anx_textur& t : a->mtextures) t.load_from_addr(bytes);
    return a;
}

// ---- the one entry -----------------------------------------------------------------------

zor_animation* zor_animation::load(const zorcstringref& path) {
    if (path.get_length() <= 0) return nullptr;
    // Listed animations are answered before any file is touched. No reference is taken, so a new
    // parse reaches the caller with count 0.
    if (zor_anx* a = zor_anx::find(path)) return a;
    if (zor_sad* s = zor_sad::find(path)) return s;
    zor_buffer bytes;
    // Three bytes are the least needed to tell the two signatures apart.
    if (zor_file_map(bytes, path) <= 0 || bytes.get_size() < 3) return nullptr;
    const uint8_t* p = bytes.get_data();
    if (p[0] == 0) {
        if (p[1] != 0 || p[2] != 2) return nullptr;
        return zor_sad::parse(path, bytes);
    }
    // Only three letters are compared here; body also requires the fourth byte to be zero.
    if (p[0] == 'a' && p[1] == 'n' && p[2] == 'x') return zor_anx::parse(path, bytes);
    return nullptr;
}
