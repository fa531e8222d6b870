/*
 * Decides whether a command list would draw the same picture as the last list noted. It turns the
 * list's kept-quad uses and every command into a byte description, then compares that description,
 * both vertex streams and a GL-object write count with copies kept from the last noted list.
 * describe builds the bytes into a scratch buffer. repeats answers true on an exact match;
 * otherwise it keeps the new description by swapping buffers and copies the streams.
 */
#include "engine/graphics/zor_glframe_repeat.h"

#include <cstring>
#include <typeinfo>

#include "engine/graphics/zor_glcommand.h"
#include "engine/graphics/zor_glcommand_list.h"

// The comparison below names every field of every command kind. A command
// that gains a field changes its size here: add the field to its
// description, then the size.
static_assert(sizeof(zor_matrix4f) == 64 && sizeof(zor_rect) == 24 && sizeof(zor_size) == 12 &&
                  sizeof(zor_color4f) == 16 && sizeof(zor_premultiply_color4f) == 16,
              "the plain values are compared as bytes");
static_assert(sizeof(zor_glcommand_pop_clip) == 24, "describe the new field of zor_glcommand_pop_clip");
static_assert(sizeof(zor_glcommand_push_global_clip) == 40, "describe the new field of zor_glcommand_push_global_clip");
static_assert(sizeof(zor_glcommand_push_shader_clip) == 112, "describe the new field of zor_glcommand_push_shader_clip");
static_assert(sizeof(zor_glcommand_clear) == 40, "describe the new field of zor_glcommand_clear");
static_assert(sizeof(zor_glcommand_logica_resize) == 40, "describe the new field of zor_glcommand_logica_resize");
static_assert(sizeof(zor_glcommand_drawrect2) == 216, "describe the new field of zor_glcommand_drawrect2");
static_assert(sizeof(zor_glcommand_geometry) == 224, "describe the new field of zor_glcommand_geometry");
// The four geometry kinds are read below through zor_glcommand_geometry alone, so none of them may
// be larger than it.
static_assert(sizeof(zor_glcommand_drawspot) == sizeof(zor_glcommand_geometry), "describe the new field of zor_glcommand_drawspot");
static_assert(sizeof(zor_glcommand_drawline) == sizeof(zor_glcommand_geometry), "describe the new field of zor_glcommand_drawline");
static_assert(sizeof(zor_glcommand_drawrect) == sizeof(zor_glcommand_geometry), "describe the new field of zor_glcommand_drawrect");
static_assert(sizeof(zor_glcommand_fillrect) == sizeof(zor_glcommand_geometry), "describe the new field of zor_glcommand_fillrect");
static_assert(sizeof(zor_glcommand_fill_quad) == 64, "describe the new field of zor_glcommand_fill_quad");
static_assert(sizeof(zor_glcommand_texture_quad) == 104, "describe the new field of zor_glcommand_texture_quad");
static_assert(sizeof(zor_glcommand_kept_quad) == 80, "describe the new field of zor_glcommand_kept_quad");
static_assert(sizeof(zor_glcommand_drawparticle) == 224, "describe the new field of zor_glcommand_drawparticle");
static_assert(sizeof(zor_glcommand_draw_alone_texture) == 240, "describe the new field of zor_glcommand_draw_alone_texture");
static_assert(sizeof(zor_glcommand_draw_cache_texture) == 240, "describe the new field of zor_glcommand_draw_cache_texture");

namespace {

// Holds a reference to the caller's vector and only appends to it. Each helper appends its fields
// in a fixed order, so two descriptions are equal only when every field matches in that order.
struct bytes {
    std::vector<uint8_t>& out;
    void raw(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    }
    // Plain structures of 4-byte fields only (no padding to compare).
    template <typename T>
    void put(const T& v) {
        raw(&v, sizeof v);
    }
    void tag(char c) { out.push_back(uint8_t(c)); }
    void vertices(const zor_vertices& v) {
        put(v.count);
        // The count goes in before the vertices, so lists of different lengths never yield the
        // same bytes. A null pointer or a count of zero or less writes the count alone.
        if (v.pvertices && v.count > 0) raw(v.pvertices, sizeof(zor_vertex) * size_t(v.count));
    }
    void indices(const zor_vindices& i) {
        put(i.count);
        if (i.pindices && i.count > 0) raw(i.pindices, sizeof(uint16_t) * size_t(i.count));
    }
    // What a draw reads of its texture: the object, its GL names, sizes and
    // alpha form.
    void texture(const zor_texture2d* t) {
        // The object's address goes first, so a different texture object never matches even with
        // identical contents. A null texture writes only a zero address.
        const uintptr_t at = reinterpret_cast<uintptr_t>(t);
        raw(&at, sizeof at);
        if (!t) return;
        const int count = t->get_texture_count();
        put(count);
        // At most two GL names are recorded, whatever the count.
        for (int k = 0; k < count && k < 2; ++k) put(t->get_texture_name(k));
        put(t->get_texture_size());
        put(t->get_image_size());
        tag(t->is_premultiplied() ? 1 : 0);
    }
    void blend(const zor_blend_func& f) {
        // The four factors are gathered into one array so they go in as a single block,
        // independent of how zor_blend_func lays them out.
        const unsigned factors[4] = {f.src_rgb, f.dst_rgb, f.src_alpha, f.dst_alpha};
        put(factors);
    }
    void draw(const zor_glcommand_draw& d) {
        put(d.view);
        put(d.world);
        blend(d.blend);
    }
};

}  // namespace

// Writes the kept uses, a '|' separator, then a tag letter and the fields of each command in list
// order. It returns false at a kept use with nothing made, at a command other than a logical
// resize before the first clear, or at any unknown kind. The output is cleared first, so on false
// it holds a partial description.
bool zor_glframe_repeat::describe(const zor_glcommand_list& list, std::vector<uint8_t>& out) {
    out.clear();
    bytes b{out};
    for (const zor_kept_use& use : list.get_kept_uses()) {
        if (!use.made) return false;
        // Owner and version stand for the kept quads' contents; the quad count catches a change in
        // their number.
        b.put(use.made->owner);
        b.put(use.made->version);
        b.put(use.made->quad_count());
    }
    b.tag('|');
    // A list that draws over what the view held before its first clear
    // would draw another picture each time it is drawn again.
    bool cleared = false;
    for (const zor_glcommand* c = list.get_head(); c; c = c->next) {
        // typeid gives the exact dynamic type, so a class derived from a listed command falls to
        // the final else and is never proven the same.
        const std::type_info& type = typeid(*c);
        if (!cleared) {
            if (type == typeid(zor_glcommand_clear)) cleared = true;
            else if (type != typeid(zor_glcommand_logica_resize)) return false;
        }
        if (type == typeid(zor_glcommand_fill_quad)) {
            const auto& f = static_cast<const zor_glcommand_fill_quad&>(*c);
            b.tag('F');
            b.blend(f.blend);
            b.put(f.quad);
            b.put(f.quads);
            b.tag(f.opaque ? 1 : 0);
        } else if (type == typeid(zor_glcommand_texture_quad)) {
            const auto& t = static_cast<const zor_glcommand_texture_quad&>(*c);
            b.tag('T');
            b.blend(t.blend);
            b.put(t.quad);
            b.put(t.quads);
            b.put(t.draws);
            b.texture(t.texture.get());
            b.put(t.alpha);
            // Two flags share one byte, modulate in bit 0 and plain in bit 1: modulate alone gives
            // 1 and plain alone gives 2.
            b.tag(char(t.modulate) | char(t.plain) << 1);
            b.put(t.inside);
        } else if (type == typeid(zor_glcommand_kept_quad)) {
            const auto& k = static_cast<const zor_glcommand_kept_quad&>(*c);
            b.tag('K');
            b.blend(k.blend);
            b.put(k.use);
            b.put(k.first);
            b.put(k.quads);
            b.texture(k.texture.get());
            b.put(k.alpha);
            b.tag(char(k.modulate) | char(k.plain) << 1);
        } else if (type == typeid(zor_glcommand_pop_clip)) {
            b.tag('p');
        } else if (type == typeid(zor_glcommand_push_global_clip)) {
            b.tag('g');
            b.put(static_cast<const zor_glcommand_push_global_clip&>(*c).size);
        } else if (type == typeid(zor_glcommand_push_shader_clip)) {
            const auto& s = static_cast<const zor_glcommand_push_shader_clip&>(*c);
            b.tag('s');
            b.put(s.clip_matrix);
            b.put(s.clip_rect);
        } else if (type == typeid(zor_glcommand_clear)) {
            b.tag('c');
            b.put(static_cast<const zor_glcommand_clear&>(*c).color);
        } else if (type == typeid(zor_glcommand_logica_resize)) {
            b.tag('l');
            b.put(static_cast<const zor_glcommand_logica_resize&>(*c).size);
        } else if (type == typeid(zor_glcommand_drawrect2)) {
            const auto& r = static_cast<const zor_glcommand_drawrect2&>(*c);
            b.tag('r');
            b.draw(r);
            b.put(r.rect);
            b.put(r.color);
        } else if (type == typeid(zor_glcommand_drawspot) || type == typeid(zor_glcommand_drawline) ||
                   type == typeid(zor_glcommand_drawrect) || type == typeid(zor_glcommand_fillrect)) {
            const auto& g = static_cast<const zor_glcommand_geometry&>(*c);
            // These kinds share one layout, so the letter alone tells, say, a line from a rect
            // drawn with the same vertices.
            b.tag(type == typeid(zor_glcommand_drawspot)   ? 'S'
                  : type == typeid(zor_glcommand_drawline) ? 'L'
                  : type == typeid(zor_glcommand_drawrect) ? 'R'
                                                           : 'f');
            b.draw(g);
            b.vertices(g.vertices);
            b.indices(g.indices);
            b.put(g.color);
        } else if (type == typeid(zor_glcommand_drawparticle)) {
            const auto& d = static_cast<const zor_glcommand_drawparticle&>(*c);
            b.tag('P');
            b.draw(d);
            b.vertices(d.vertices);
            b.indices(d.indices);
            b.texture(d.texture.get());
            b.put(d.alpha);
        } else if (type == typeid(zor_glcommand_draw_alone_texture)) {
            const auto& d = static_cast<const zor_glcommand_draw_alone_texture&>(*c);
            b.tag('A');
            b.draw(d);
            b.vertices(d.vertices);
            b.indices(d.indices);
            b.texture(d.texture.get());
            b.put(d.alpha);
            b.put(d.mix);
        } else if (type == typeid(zor_glcommand_draw_cache_texture)) {
            const auto& d = static_cast<const zor_glcommand_draw_cache_texture&>(*c);
            b.tag('C');
            b.draw(d);
            b.put(d.rect);
            b.put(d.cached_size);
            b.put(d.mix);
            b.put(d.alpha);
            b.tag(d.premultiplied ? 1 : 0);
        } else {
            return false;
        }
    }
    // A list that never clears, an empty one included, is never a repeat.
    return cleared;
}

namespace {

template <typename V>
bool same_stream(const std::vector<V>& kept, const V* data, int quads) {
    // Each quad is four vertices, so 3 quads compare 12 vertices; a count of zero or less means an
    // empty stream.
    const size_t n = size_t(quads > 0 ? quads : 0) * 4;
    // The sizes are checked first so memcmp never reads past either side. An empty stream matches
    // an empty copy without touching data, which may then be null.
    return kept.size() == n && (n == 0 || std::memcmp(kept.data(), data, n * sizeof(V)) == 0);
}

template <typename V>
void keep_stream(std::vector<V>& kept, const V* data, int quads) {
    const size_t n = size_t(quads > 0 ? quads : 0) * 4;
    // Replaces the copy with exactly the current stream, or empties it.
    kept.assign(data, data + n);
}

}  // namespace

// Streams are fetched before describe overwrites mscratch. Every condition must hold for a repeat:
// a list was noted, this one is described, the write count is unchanged, the bytes match and both
// streams match.
bool zor_glframe_repeat::repeats(const zor_glcommand_list& list, uint64_t writes) {
    int fill_quads = 0, texture_quads = 0;
    const zor_stream_fill_vertex* fills = list.get_fill_stream(fill_quads);
    const zor_stream_texture_vertex* textures = list.get_texture_stream(texture_quads);
    const bool described = describe(list, mscratch);
    // The command bytes are compared before the streams, so the longer stream comparison runs only
    // once the commands already match.
    if (mnoted && described && writes == mwrites && mscratch == mcommands &&
        same_stream(mfills, fills, fill_quads) && same_stream(mtextures, textures, texture_quads))
        return true;
    // A list that cannot be described clears the note, so the list after it is drawn whatever it
    // holds.
    mnoted = described;
    if (!described) return false;
    mwrites = writes;
    // Swapping keeps the new description without copying it and hands the old buffer to mscratch,
    // which describe clears and refills on the next call.
    mcommands.swap(mscratch);
    keep_stream(mfills, fills, fill_quads);
    keep_stream(mtextures, textures, texture_quads);
    // The caller draws this list, and it becomes the one the next call is compared against.
    return false;
}
