#include "engine/graphics/zor_textual_object.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "engine/core/zor_hash.h"
#include "engine/core/zor_render_interface.h"
#include "engine/core/zor_table.h"
#include "engine/graphics/zor_bitmap.h"
#include "engine/graphics/zor_camera.h"
#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_glprogram.h"
#include "engine/graphics/zor_glyph_atlas.h"
#include "engine/graphics/zor_kept_quads.h"
#include "engine/graphics/zor_line_breaker.h"

namespace {

int g_live = 0;

// One style's texts.
struct zor_textual_buffer_string {
    explicit zor_textual_buffer_string(const zor_textual_style& s) : style(s), texts(1024) {}
    zor_textual_style style;
    zor_table<zorcstring, zor_textual_object*> texts;
};

// The texts of each style, shared by equal text objects. It empties itself:
// the last object of a text takes it out, the last text of a style its
// entry, so after a game's objects are gone it is as new.
struct text_cache_state {
    zor_table<zor_textual_style, zor_textual_buffer_string*> styles{1024};
    int texts = 0;
    // The style entry found last: text of one style is usually asked for in runs.
    zor_textual_buffer_string* last_entry = nullptr;
};

text_cache_state& cache_state() {
    static auto* s = new text_cache_state();
    return *s;
}
zor_table<zor_textual_style, zor_textual_buffer_string*>& text_cache() { return cache_state().styles; }

void drop_entry(zor_textual_buffer_string* entry) {
    if (cache_state().last_entry == entry) cache_state().last_entry = nullptr;
    delete entry;
}

// The indices of max_units quads, (0, 3, 2, 2, 1, 0) each: shared by every text.
const uint16_t* quad_indices() {
    static const std::vector<uint16_t> indices = [] {
        std::vector<uint16_t> out(size_t(zor_textual_object::max_units) * 6);
        const uint16_t order[6] = {0, 3, 2, 2, 1, 0};
        for (size_t q = 0; q < size_t(zor_textual_object::max_units); ++q)
            for (size_t k = 0; k < 6; ++k) out[q * 6 + k] = static_cast<uint16_t>(q * 4 + order[k]);
        return out;
    }();
    return indices.data();
}

void set_vertex(zor_vertex& v, float x, float y, float u, float t) {
    v = zor_vertex{x, y, 0, u, t, 0, 0, 0, 0};
}

// One quad over a box of the page: the box grown by one clear texel on each
// side, so that filtering at the ink's edge shades every pixel it reaches.
void set_quad(zor_vertex* v, float x, float y, float w, float h, float tx, float ty, float side) {
    x -= 1, y -= 1, w += 2, h += 2, tx -= 1, ty -= 1;
    set_vertex(v[0], x, y, tx / side, ty / side);
    set_vertex(v[1], x + w, y, (tx + w) / side, ty / side);
    set_vertex(v[2], x + w, y + h, (tx + w) / side, (ty + h) / side);
    set_vertex(v[3], x, y + h, tx / side, (ty + h) / side);
}

// A quad waiting for its run: page and colour, then its place in the list.
struct pending_quad {
    zor_texture2d* page;
    int page_index;
    uint32_t argb;  // the colour (its alpha only for sorting)
    float alpha;    // what the run's alpha is multiplied by
    zor_vertex v[4];
};

// Sorts the quads into runs of one page and colour (keeping their order
// inside a run) and appends them to the store and the runs.
void add_runs(std::vector<pending_quad>& quads, bool shadow, std::vector<zor_vertex>& store,
              std::vector<zor_textual_object::run>& runs) {
    std::stable_sort(quads.begin(), quads.end(), [](const pending_quad& a, const pending_quad& b) {
        return a.page != b.page ? a.page < b.page : a.argb < b.argb;
    });
    store.reserve(quads.size() * 4);
    for (const pending_quad& q : quads) {
        if (runs.empty() || runs.back().shadow != shadow || runs.back().page != q.page || runs.back().argb != q.argb) {
            zor_textual_object::run r;
            r.first = int32_t(store.size() / 4);
            r.page = q.page;
            r.page_index = q.page_index;
            r.argb = q.argb;
            r.alpha = q.alpha;
            r.shadow = shadow;
            runs.push_back(r);
        }
        ++runs.back().count;
        store.insert(store.end(), q.v, q.v + 4);
    }
}

// The mix a run draws with: its colour in place of the glyphs' white, then
// the node's mix over it (the textured draw's formula: colour x weight + mix).
zor_premultiply_color4f run_mix(uint32_t argb, const zor_premultiply_color4f& mix) {
    const zor_color4f c = zor_color4f::from_argb(argb);
    constexpr float eps = 1.0f / 8388608.0f;
    if (mix.a - 1.0f < eps && mix.a - 1.0f > -eps) return zor_premultiply_color4f(c.r, c.g, c.b, 0);
    return zor_premultiply_color4f(c.r * mix.a + mix.r, c.g * mix.a + mix.g, c.b * mix.a + mix.b, 0);
}

}  // namespace

// ---- upload ----------------------------------------------------------------------------------

void zor_textual_upload(const zor_bitmap& bitmap, int x, int y, int width, int height, int texture_w,
                        int texture_h) {
    if (bitmap.type != 1 || !bitmap.is_valid()) return;
    const int bw = bitmap.width, bh = bitmap.height;
    int w = std::min(width, bw), h = std::min(height, bh);
    if (x < 0 || y < 0) return;
    w = std::min(w, texture_w - x);
    h = std::min(h, texture_h - y);
    if (w <= 0 || h <= 0) return;
    const uint8_t* src = bitmap.pixels.get_data();
    if (w == bw) {
        zor_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        zor_gl.TexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, src);
        return;
    }
    // GL ES 2 has no unpack row length: copy the rows tight.
    std::vector<uint8_t> rows(static_cast<size_t>(w) * h * 4);
    for (int r = 0; r < h; ++r)
        std::copy_n(src + static_cast<size_t>(r) * bw * 4, static_cast<size_t>(w) * 4, rows.data() + size_t(r) * w * 4);
    zor_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    zor_gl.TexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
}

// ---- the object --------------------------------------------------------------------------------

zor_textual_object::zor_textual_object(const zor_textual_style& style, const zorcstringref& text)
    : mstyle(style), mtext(text) {
    ++g_live;
}

zor_textual_object::~zor_textual_object() {
    if (mlisted) {
        if (auto* n = text_cache().find(mstyle)) {
            zor_textual_buffer_string* entry = n->value;
            if (entry->texts.remove_key(mtext)) --cache_state().texts;
            if (entry->texts.get_count() == 0) {
                text_cache().remove(n);
                drop_entry(entry);
            }
        }
        mlisted = 0;
    }
    --g_live;
}

int zor_textual_object::get_live_count() { return g_live; }
int zor_textual_object::get_cache_style_count() { return text_cache().get_count(); }
int zor_textual_object::get_cache_text_count() { return cache_state().texts; }

zor_textual_object* zor_textual_object::find_or_create(const zor_textual_style& style, const zorcstringref& text) {
    return find_or_create(style, zorcstring(text));
}

zor_textual_object* zor_textual_object::find_or_create(const zor_textual_style& style, const zorcstring& key) {
    // A text ends at its first NUL: the cache's keys are copied as C strings,
    // so a key with an inner NUL would be listed under a shorter text than
    // the one it is found and removed by.
    const char* data = key.get_data();
    if (data && zor_str_length(data) != key.get_length())
        return find_or_create(style, zorcstring(data, zor_str_length(data)));
    zor_table<zor_textual_style, zor_textual_buffer_string*>& cache = text_cache();
    zor_textual_buffer_string* entry = nullptr;
    zor_textual_buffer_string*& last = cache_state().last_entry;
    if (last && last->style.get_hash() == style.get_hash() && last->style.equals(style)) entry = last;
    else if (!cache.get(style, entry)) {
        entry = new zor_textual_buffer_string(style);
        if (cache.add(style, entry) != 0) {
            delete entry;
            entry = nullptr;
        }
    }
    last = entry;
    zor_textual_object* found = nullptr;
    if (entry && entry->texts.get(key, found)) return found;
    auto* object = new zor_textual_object(style, key);
    object->generate();
    if (entry && entry->texts.add(key, object) == 0) {
        object->mlisted = 1;
        ++cache_state().texts;
    } else if (entry && entry->texts.get_count() == 0) {
        cache.remove_key(style);
        drop_entry(entry);
    }
    return object;
}

void zor_textual_object::generate() {
    // Every layout has a number of its own: quads kept from another (a
    // node's zor_kept_quads) never match it.
    static uint64_t layouts = 0;
    mlayout = ++layouts;
    zor_font_pin_ref* pin = mstyle.get_font().get_pin();
    zor_glyph_atlas* atlas = pin ? pin->get_glyph_atlas() : nullptr;
    // Anew from nothing (a text laid out again after its pages were emptied).
    mvertex_store.clear();
    mshadow_store.clear();
    munit_spots.clear();
    mruns.clear();
    mvertices = zor_vertices();
    mshadow_vertices = zor_vertices();
    mline_count = 0;
    mspot = zor_spot{0, 0, 0};
    msize = zor_size{0, 0, 0};

    // Units, each with its glyph (-1 for none).
    struct unit_record {
        int kind = 0;
        int glyph = -1;
        zor_spot position{0, 0, 0};
    };
    std::vector<unit_record> units;
    zor_utf8_cursor cursor(mtext);
    for (zor_textual_char c = cursor.next(); c.kind != 0 && int(units.size()) < max_units; c = cursor.next()) {
        unit_record u;
        u.kind = c.kind;
        if (c.kind >= 1 && c.kind <= 3 && atlas) u.glyph = atlas->glyph_index(c.text);
        units.push_back(u);
    }
    auto measured = [&](const unit_record& u) {
        return u.glyph >= 0 ? atlas->at(u.glyph).cell : zor_size{0, 0, 0};
    };

    // Layout.
    const zor_size layout = mstyle.get_layout_size();
    const float P = mstyle.get_linepadding();
    if (layout.w < zor_change_tolerance || !mstyle.get_multiline()) {
        float x = 0, h = 0;
        for (unit_record& u : units) {
            const zor_size m = measured(u);
            u.position = zor_spot{x, 0, 0};
            x += m.w;
            h = std::max(h, m.h);
        }
        msize = zor_size{x, h, 0};
        mline_count = units.empty() ? 0 : 1;
    } else {
        // A line break begins the next line, and a unit that reaches the
        // width exactly wraps.
        zor_line_rules rules;
        rules.width = layout.w;
        rules.padding = P;
        zor_line_breaker lines(rules);
        float width = 0, bottom = 0;
        int wraps = 0;
        for (unit_record& u : units) {
            const bool is_break = u.kind == 4;
            const zor_size m = is_break ? zor_size{0, 0, 0} : measured(u);
            const zor_line_step s = lines.place(m.w, m.h, is_break);
            u.position = zor_spot{s.x, s.y, 0};
            if (!is_break) width = std::max(width, lines.x());
            bottom = lines.line_top() + lines.line_height();
            if (s.wrapped) mline_count = ++wraps;
        }
        msize = zor_size{width, bottom, 0};
    }

    // Alignment.
    if (layout.w > zor_change_tolerance || layout.h > zor_change_tolerance) {
        const int a = mstyle.get_align();
        float dx = 0, dy = 0;
        if ((a & 3) == 3) dx = (layout.w - msize.w) / 2;
        else if ((a & 3) == 2) dx = layout.w - msize.w;
        if ((a & 12) == 12) dy = (layout.h - msize.h) / 2;
        else if ((a & 12) == 8) dy = layout.h - msize.h;
        if (std::fabs(dx) > zor_change_tolerance || std::fabs(dy) > zor_change_tolerance) {
            mspot = zor_spot{dx, dy, 0};
            for (unit_record& u : units) {
                u.position.x += dx;
                u.position.y += dy;
            }
        }
    }
    munit_spots.resize(units.size());
    for (size_t k = 0; k < units.size(); ++k) munit_spots[k] = units[k].position;

    // Quads: the shadow's first (drawn below), then the glyphs'.
    const bool shadow = mstyle.has_shadow();
    mshadow = shadow ? 1 : 0;
    if (!atlas) return;
    const uint32_t color = mstyle.get_color();
    // Radii beyond what a shadow program is made for are drawn at that limit.
    const int r = shadow ? std::min(mstyle.get_shadow_radius(), int(zor_glprogram_selector::max_shadow_radius)) : 0;
    std::vector<pending_quad> glyph_quads, shadow_quads;
    const zor_spot offset = mstyle.get_shadow_offset();
    const float text_alpha = float(color >> 24) / 255.0f;
    for (const unit_record& u : units) {
        if (u.glyph < 0) continue;
        const zor_glyph& g = atlas->at(u.glyph);
        zor_texture2d* page = atlas->page(g.page);
        if (!page || g.ink_w <= 0) continue;
        const float side = page->get_texture_size().w;
        pending_quad q;
        q.page = page;
        q.page_index = g.page;
        q.argb = g.own_color ? g.own_color : color;
        q.alpha = g.own_color ? 1.0f : text_alpha;
        set_quad(q.v, u.position.x + float(g.ink_x), u.position.y + float(g.ink_y), float(g.ink_w), float(g.ink_h),
                 float(g.tx), float(g.ty), side);
        glyph_quads.push_back(q);
        int sp = -1, sx = 0, sy = 0;
        // The shadow's cells carry its alpha (the text's times its own).
        if (shadow && atlas->shadow_place(u.glyph, r, color >> 24, mstyle.get_shadow_color() >> 24, sp, sx, sy)) {
            pending_quad s;
            s.page = atlas->page(sp);
            s.page_index = sp;
            if (!s.page) continue;
            s.argb = mstyle.get_shadow_color();
            s.alpha = 1.0f;
            set_quad(s.v, offset.x + u.position.x + float(g.ink_x - r), offset.y + u.position.y + float(g.ink_y - r),
                     float(g.ink_w + 2 * r), float(g.ink_h + 2 * r), float(sx), float(sy),
                     s.page->get_texture_size().w);
            shadow_quads.push_back(s);
        }
    }
    mrecycles = atlas->recycle_count();
    add_runs(shadow_quads, true, mshadow_store, mruns);
    add_runs(glyph_quads, false, mvertex_store, mruns);
    mvertices = zor_vertices(mvertex_store.data(), int32_t(mvertex_store.size()));
    if (!mshadow_store.empty()) mshadow_vertices = zor_vertices(mshadow_store.data(), int32_t(mshadow_store.size()));
}

zor_vindices zor_textual_object::get_indices() const {
    return zor_vindices(const_cast<uint16_t*>(quad_indices()), mvertices.count / 4 * 6);
}

zor_spot zor_textual_object::get_unit_spot(int unit) const {
    return unit >= 0 && unit < int(munit_spots.size()) ? munit_spots[size_t(unit)] : zor_spot{0, 0, 0};
}

void zor_textual_object::draw(zor_render_interface* renderer, const zor_matrix4f& view, const zor_matrix4f& world,
                              const zor_blend_func& blend, const zor_premultiply_color4f& mix, float alpha,
                              zor_kept_quads* keep) {
    if (!renderer) return;
    zor_font_pin_ref* pin = mstyle.get_font().get_pin();
    if (zor_glyph_atlas* atlas = pin && !mruns.empty() ? pin->get_glyph_atlas() : nullptr) {
        // A page of the text's was emptied for other glyphs: its glyphs go
        // back onto pages and the text is laid out anew.
        bool stale = false;
        if (atlas->recycle_count() != mrecycles)
            for (const run& r : mruns) stale = stale || atlas->page_recycled(r.page_index) > mrecycles;
        if (stale) generate();
        for (const run& r : mruns) atlas->mark_used(r.page_index);
    }
    zor_kept_quads::key key;
    if (keep) {
        // The quads kept from an earlier frame of the same layout, matrices,
        // blend, colour and alpha are the ones the draws below would make.
        key.layout = mlayout;
        key.view = view;
        key.world = world;
        key.blend = blend;
        key.mix = mix;
        key.alpha = alpha;
        if (keep->matches(key) && renderer->draw_kept(*keep)) return;
        keep->reset(key);
        renderer->begin_keeping(keep);
    }
    uint16_t* indices = const_cast<uint16_t*>(quad_indices());
    for (const run& r : mruns) {
        const float a = alpha * r.alpha;
        zor_vertex* base = (r.shadow ? mshadow_store.data() : mvertex_store.data()) + size_t(r.first) * 4;
        renderer->draw_alone_texture(view, world, blend, zor_vertices(base, r.count * 4),
                                     zor_vindices(indices, r.count * 6), r.page, run_mix(r.argb, mix), a);
    }
    if (keep) renderer->begin_keeping(nullptr);
}

int64_t zor_textual_object::get_held_bytes() const {
    return int64_t(sizeof(*this)) + int64_t(mtext.get_length()) +
           int64_t((mvertex_store.capacity() + mshadow_store.capacity()) * sizeof(zor_vertex)) +
           int64_t(munit_spots.capacity() * sizeof(zor_spot)) + int64_t(mruns.capacity() * sizeof(run));
}
