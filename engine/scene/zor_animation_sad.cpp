// The "sad" reader: images embedded in the file and uploaded at once, parts
// whose quads follow from the image rect, and three optional trailing
// sections (attributes, fire points, extra rects).
#include <algorithm>
#include <cstring>

#include "engine/core/zor_render_interface.h"
#include "engine/core/zor_table.h"
#include "engine/scene/zor_animation.h"
#include "engine/scene/zor_animation_bytes.h"

// The two triangles 0-3-2 and 2-1-0 cover the four corners in the order get_quad writes them, and
// every part's draw call shares them.
uint16_t zor_animation_quad_indices[6] = {0, 3, 2, 2, 1, 0};

namespace {

// The process-wide table of live "sad" animations. Made on first use and
// never freed, so that nothing it lists looks lost at exit.
zor_table<zorcstring, zor_sad*>& sad_table() {
    static auto* table = new zor_table<zorcstring, zor_sad*>(1024);
    return *table;
}

}  // namespace

// ---- textures and parts ----------------------------------------------------------

int zor_sad_textur::load(const uint8_t* bytes, int32_t length, int, int) {
    // Empty input loads nothing and reports 0. The two trailing arguments, which the reader fills
    // with the entry's kind and index, are not used here.
    if (!bytes || length <= 0) return 0;
    return load_from_buffer(zor_buffer(bytes, length, ZOR_BUFFER_REFX));
}

// Flip 0 keeps the part as placed, 1 mirrors it across x = 0, 2 across y = 0 and 3 across both.
// Mirroring negates the position span and swaps the matching texture coordinates, so the picture
// turns with the quad.
bool zor_sad_fpart::get_quad(int flip, zor_vertex out[4]) const {
    zor_texture2d* t = texture ? texture->get_texture2d() : nullptr;
    // A part without a loaded texture, or a flip outside 0..3, yields no quad and leaves out
    // unchanged; draw then skips that part.
    if (!t || flip < 0 || flip > 3) return false;
    const zor_size size = t->get_texture_size();
    // A texture without a size maps to texel 0 rather than dividing by zero.
    const float tw = size.w > 0 ? size.w : 1, th = size.h > 0 ? size.h : 1;
    const float w = iw, h = ih;
    // Texture coordinates are the image rect in texels over the texture size, e.g. ix 32 and iw 16
    // on a 64-wide texture give u0 0.5 and u1 0.75.
    const float u0 = ix / tw, v0 = iy / th, u1 = (ix + w) / tw, v1 = (iy + h) / th;
    // The far edges reach half a unit further so that neighbouring parts meet.
    const float x1 = x + w + 0.5f, y1 = y + h + 0.5f;
    // The mirrored span reflects [x, x + w] about zero, with the half unit moved to the other
    // edge: x 10 and w 20 give 10..30.5 unflipped and -30..-9.5 flipped.
    const float hx0 = -(x + w), hx1 = -x + 0.5f;
    const float vy0 = -(y + h), vy1 = -y + 0.5f;
    float px[4], py[4], pu[4], pv[4];
    auto set = [&](int i, float X, float Y, float U, float V) {
        px[i] = X, py[i] = Y, pu[i] = U, pv[i] = V;
    };
    switch (flip) {
        case 0:
            set(0, x, y, u0, v0), set(1, x1, y, u1, v0), set(2, x1, y1, u1, v1), set(3, x, y1, u0, v1);
            break;
        case 1:
            set(0, hx0, y, u1, v0), set(1, hx1, y, u0, v0), set(2, hx1, y1, u0, v1), set(3, hx0, y1, u1, v1);
            break;
        case 2:
            set(0, x, vy0, u0, v1), set(1, x1, vy0, u1, v1), set(2, x1, vy1, u1, v0), set(3, x, vy1, u0, v0);
            break;
        default:
            set(0, hx0, vy0, u1, v1), set(1, hx1, vy0, u0, v1), set(2, hx1, vy1, u0, v0), set(3, hx0, vy1, u1, v0);
            break;
    }
    // Only position and texture coordinates are set; every other vertex field is zero.
    for (int i = 0; i < 4; ++i) out[i] = zor_vertex{px[i], py[i], 0, pu[i], pv[i], 0, 0, 0, 0};
    return true;
}

// ---- frames and actions ---------------------------------------------------------------

zor_rect zor_sad_frame::get_rect() {
    // A non-zero cached size means the bounds were already worked out, so later calls do no work.
    if (mrect.width != 0 || mrect.height != 0) return mrect;
    if (mcount == 0) {
        // A frame with no parts gets a 1 by 1 rect at the origin, which is non-zero and so is
        // cached as well.
        mrect = zor_rect{0, 0, 0, 1, 1, 0};
        return mrect;
    }
    const zor_sad_fpart& first = get_part(0);
    float x0 = first.x, y0 = first.y;
    // Far corners are inclusive pixel positions, hence the minus one here and the plus one when
    // the size is formed: a part at x 5 with iw 10 spans 5..14 and gives width 10.
    float x1 = first.x + float(first.iw) - 1, y1 = first.y + float(first.ih) - 1;
    for (int i = 0; i < int(mcount); ++i) {
        const zor_sad_fpart& p = get_part(i);
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x + float(p.iw) - 1);
        y1 = std::max(y1, p.y + float(p.ih) - 1);
    }
    mrect = zor_rect{x0, y0, 0, x1 - x0 + 1, y1 - y0 + 1, 0};
    return mrect;
}

void zor_sad_frame::draw(zor_render_interface* renderer, const zor_matrix4f& view, const zor_matrix4f& world,
                         const zor_blend_func& blend, const zor_premultiply_color4f& color, int flip, float alpha) {
    if (!renderer) return;
    zor_vertex quad[4];
    const zor_vertices vertices(quad, 4);
    const zor_vindices indices(zor_animation_quad_indices, 6);
    // Each part is a separate textured draw using the quad get_quad refills. The part's 0..255
    // alpha scales the caller's, so alpha 1 with part alpha 128 draws at about 0.5.
    for (int i = 0; i < int(mcount); ++i) {
        const zor_sad_fpart& p = get_part(i);
        zor_texture2d* t = p.texture ? p.texture->get_texture2d() : nullptr;
        if (!t || !p.get_quad(flip, quad)) continue;
        renderer->draw_alone_texture(view, world, blend, vertices, indices, t, color, alpha * float(p.alpha) / 255.0f);
    }
}

int zor_sad_frame::get_attribute(int index) const {
    // Attributes come only from the optional tail section; an index outside them reads as 0.
    return index >= 0 && index < int(mattributes.size()) ? mattributes[size_t(index)] : 0;
}

zor_spot zor_sad_frame::get_firepoint(int index) const {
    // An out-of-range index, including any index of a frame with no fire points, gives a default
    // spot.
    return index >= 0 && index < int(mfirepoints.size()) ? mfirepoints[size_t(index)] : zor_spot{};
}

zor_animation_frame* zor_sad_action::get_frame(int index) {
    // Null for an index outside the action's frames, so callers must check the result before use.
    return index >= 0 && index < int(frames.size()) ? &frames[size_t(index)] : nullptr;
}

// Bounds of every part in every frame of the action. Unlike get_rect, the size is the distance
// between the inclusive corners, so a lone part with iw 10 gives width 9. An action with no parts
// gets a default rect.
void zor_sad_action::make_action_rect() {
    bool any = false;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (const zor_sad_frame& f : frames)
        for (int i = 0; i < f.get_part_count(); ++i) {
            const zor_sad_fpart& p = f.get_part(i);
            const float px1 = p.x + float(p.iw) - 1, py1 = p.y + float(p.ih) - 1;
            if (!any) {
                x0 = p.x, y0 = p.y, x1 = px1, y1 = py1;
                any = true;
                continue;
            }
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, px1);
            y1 = std::max(y1, py1);
        }
    action_rect = any ? zor_rect{x0, y0, 0, x1 - x0, y1 - y0, 0} : zor_rect{};
}

// ---- the animation --------------------------------------------------------------------

zor_sad::zor_sad(const zorcstringref& name) : mname(name) { sad_table().add(mname, this); }

zor_sad::~zor_sad() {
    auto* n = sad_table().find(mname);
    // The entry is removed only when it still points at this object, so destroying one animation
    // does not drop another listed under the same name.
    if (n && n->value == this) sad_table().remove(n);
}

zor_animation_action* zor_sad::get_action(int index) {
    return index >= 0 && index < int(mactions.size()) ? &mactions[size_t(index)] : nullptr;
}

zor_sad* zor_sad::find(const zorcstringref& name) {
    // found starts null, so a lookup that fills nothing returns null.
    zor_sad* found = nullptr;
    sad_table().get(zorcstring(name), found);
    return found;
}

// Reads the file's sections in order into a zor_sad. Any failure in body makes parse discard the
// animation, while tail keeps whatever optional data it manages to read.
struct zor_sad_reader {
    struct image {
        uint16_t texture_index;
        uint16_t x, y, w, h;
    };

    static bool body(zor_sad* a, zor_animation_bytes& in) {
        uint8_t sig[3], flag;
        int16_t origin_x, origin_y;
        uint16_t reserved;
        uint32_t length;
        // The header is the bytes 0, 0, 2, then the origin that part positions are taken relative
        // to, a reserved word, a flag that must be 0, and the length of a texture data block that
        // is skipped here and sliced by offsets below.
        if (!in.bytes(sig, 3) || sig[0] != 0 || sig[1] != 0 || sig[2] != 2) return false;
        if (!in.i16(origin_x) || !in.i16(origin_y) || !in.u16(reserved) || !in.u8(flag) || flag != 0) return false;
        if (!in.u32(length)) return false;
        // base is the offset of that block within the file; texture offsets are relative to it.
        const int64_t base = in.position();
        if (!in.skip(length)) return false;

        // Texture i is [base + first, base + last] and must lie in the texture data.
        uint16_t texture_count;
        // Each texture entry is 9 bytes (kind, first, last), so a count the remaining bytes cannot
        // hold is refused before resize allocates anything.
        if (!in.u16(texture_count) || !in.fits(texture_count, 9)) return false;
        // mtextures is sized once here and not resized again in this reader, which keeps the
        // texture pointers the parts take below valid.
        a->mtextures.resize(texture_count);
        for (uint16_t i = 0; i < texture_count; ++i) {
            uint8_t kind;
            uint32_t first, last;
            if (!in.u8(kind) || !in.u32(first) || !in.u32(last)) return false;
            // The slice must be in order and end inside the block: first 0 and last 99 load 100
            // bytes from base, while a last equal to length is refused.
            if (first > last || last >= length) return false;
            a->mtextures[i].load(in.data() + base + first, int32_t(last - first + 1), kind, i);
        }

        uint16_t image_count;
        // Images are 10 bytes each: a texture index and an x, y, w, h rect in texels of that
        // texture. The index must name a texture read above.
        if (!in.u16(image_count) || !in.fits(image_count, 10)) return false;
        std::vector<image> images(image_count);
        for (image& im : images) {
            uint16_t t, x, y, w, h;
            if (!in.u16(t) || !in.u16(x) || !in.u16(y) || !in.u16(w) || !in.u16(h)) return false;
            if (t >= texture_count) return false;
            im = image{t, x, y, w, h};
        }

        uint16_t action_count;
        // An action header is 5 bytes (id, interval, frame count), and a frame needs at least its
        // 1-byte part count, which is what the two fits checks assume.
        if (!in.u16(action_count) || !in.fits(action_count, 5)) return false;
        a->mactions.resize(action_count);
        for (zor_sad_action& act : a->mactions) {
            uint16_t id, interval;
            uint8_t frame_count;
            if (!in.u16(id) || !in.u16(interval) || !in.u8(frame_count) || !in.fits(frame_count, 1)) return false;
            act.id = id;
            act.interval = interval;
            act.frames.resize(frame_count);
            for (zor_sad_frame& f : act.frames) {
                uint8_t part_count;
                // A part record is 11 bytes: image index, x, y, a 4-byte field stored as unused,
                // and alpha.
                if (!in.u8(part_count) || !in.fits(part_count, 11)) return false;
                // The parts of all frames live in one shared vector; each frame is given that
                // vector, its first index and its count.
                const size_t first = a->mparts.size();
                a->mparts.resize(first + part_count);
                f.set_parts(&a->mparts, first, part_count);
                for (size_t k = first; k < first + part_count; ++k) {
                    zor_sad_fpart& p = a->mparts[k];
                    uint16_t image_index;
                    int16_t x, y;
                    int32_t unused;
                    uint8_t alpha;
                    if (!in.u16(image_index) || !in.i16(x) || !in.i16(y) || !in.i32(unused) || !in.u8(alpha))
                        return false;
                    // An image index past the image list fails the whole file.
                    if (image_index >= image_count) return false;
                    const image& im = images[image_index];
                    // Positions are stored relative to the header origin: x 50 with origin x 20
                    // becomes 20.
                    p.x = float(int(x) - int(origin_x));
                    p.y = float(int(y) - int(origin_y));
                    p.alpha = alpha;
                    p.unused = unused;
                    p.texture_index = im.texture_index;
                    // The part copies the image's texel rect and points into mtextures, which
                    // get_quad later resolves to the uploaded texture.
                    p.texture = &a->mtextures[size_t(im.texture_index)];
                    p.ix = im.x, p.iy = im.y, p.iw = im.w, p.ih = im.h;
                }
            }
            // Built only once the action's frames are complete, since it spans all of them.
            act.make_action_rect();
        }
        return true;
    }

    // The action of a file id, or null.
    static zor_sad_action* by_id(zor_sad* a, int id) {
        // Linear search; when ids repeat, the first action read wins.
        for (zor_sad_action& act : a->mactions)
            if (act.id == id) return &act;
        return nullptr;
    }

    // The optional sections: reading stops quietly where the bytes end.
    static void tail(zor_sad* a, zor_animation_bytes& in) {
        // Attributes section: entries of an action id and (frame, value) byte pairs. Each value is
        // appended to that frame's list; pairs naming a frame the action lacks are read and
        // ignored.
        uint16_t count;
        if (!in.u16(count)) return;
        for (uint16_t e = 0; e < count; ++e) {
            uint16_t id;
            uint8_t pairs;
            if (!in.u16(id)) return;
            zor_sad_action* act = by_id(a, id);
            if (!act) break;
            if (!in.u8(pairs)) return;
            for (uint8_t i = 0; i < pairs; ++i) {
                uint8_t frame, value;
                if (!in.u8(frame) || !in.u8(value)) return;
                if (frame < act->frames.size()) act->frames[frame].mattributes.push_back(value);
            }
        }

        // Fire points section: per action a frame count, then per frame a point count and that
        // many 16-bit x, y pairs. Points for frames past the action's own are consumed and
        // dropped.
        if (!in.u16(count)) return;
        for (uint16_t e = 0; e < count; ++e) {
            uint16_t id;
            uint8_t frames;
            if (!in.u16(id)) return;
            zor_sad_action* act = by_id(a, id);
            if (!act) break;
            if (!in.u8(frames)) return;
            for (uint8_t f = 0; f < frames; ++f) {
                uint8_t points;
                if (!in.u8(points)) return;
                for (uint8_t i = 0; i < points; ++i) {
                    int16_t x, y;
                    if (!in.i16(x) || !in.i16(y)) return;
                    if (f < act->frames.size()) act->frames[f].mfirepoints.push_back(zor_spot{float(x), float(y), 0});
                }
            }
        }

        // Extra rects section: 10-byte entries of id and rect; an id with no action has its rect
        // ignored.
        if (!in.u16(count)) return;
        for (uint16_t e = 0; e < count; ++e) {
            uint16_t id;
            int16_t x, y, w, h;
            if (!in.u16(id) || !in.i16(x) || !in.i16(y) || !in.i16(w) || !in.i16(h)) return;
            if (zor_sad_action* act = by_id(a, id)) act->extra_rect = zor_rect{float(x), float(y), 0, float(w), float(h), 0};
        }
    }
};

zor_sad* zor_sad::parse(const zorcstringref& name, const zor_buffer& bytes) {
    // Anything shorter than the 3-byte signature is refused before an object is made.
    if (bytes.is_empty() || bytes.get_size() < 3) return nullptr;
    // Constructed before parsing, so it is already listed under name while the reader fills it.
    auto* a = new zor_sad(name);
    zor_animation_bytes in(bytes.get_data(), bytes.get_size());
    if (!zor_sad_reader::body(a, in)) {
        delete a;  // its textures go with it, and it leaves the name table
        return nullptr;
    }
    // Errors in the tail never fail the load: whatever the optional sections held before the bytes
    // ran out is kept.
    zor_sad_reader::tail(a, in);
    return a;
}
