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

namespace {

int g_live = 0;

// One style's texts.
struct zor_textual_buffer_string {
    explicit zor_textual_buffer_string(const zor_textual_style& s) : style(s), texts(1024) {}
    zor_textual_style style;
    zor_table<zorcstring, zor_textual_object*> texts;
};

zor_table<zor_textual_style, zor_textual_buffer_string*>& text_cache() {
    static auto* table = new zor_table<zor_textual_style, zor_textual_buffer_string*>(1024);
    return *table;
}

int g_cached_texts = 0;
// The style entry found last: text of one style is usually asked for in runs.
zor_textual_buffer_string* g_last_entry = nullptr;

void drop_entry(zor_textual_buffer_string* entry) {
    if (g_last_entry == entry) g_last_entry = nullptr;
    delete entry;
}

uint32_t pow2(uint32_t v) {
    const uint32_t p = zor_next_power_of_two(v == 0 ? 1 : v);
    return p == 0 ? 0x80000000u : p;
}

// The per-unit record of a generation.
struct unit_record {
    zorcstring text;
    int kind = 0;
    int distinct = -1;  // index into the distinct list, -1 for none
    zor_spot position;  // layout position
};

struct distinct_record {
    zorcstring text;
    zor_size measured;
    zor_spot cell_origin;
    zor_size cell;
    zor_spot glyph;  // cell origin + pad
};

void set_vertex(zor_vertex& v, float x, float y, float u, float t) {
    v = zor_vertex{x, y, 0, u, t, 0, 0, 0, 0};
}

// Atlases up to this many pixels are composed in memory and uploaded once.
constexpr uint64_t k_cpu_atlas_pixels = 2048u * 2048u;

// Copies at most w x h pixels of a valid RGBA bitmap into an RGBA image at
// (x, y), clipped to the image; rows read at the bitmap's own row length.
void copy_bitmap(const zor_bitmap& b, uint8_t* dst, int dw, int dh, int x, int y, int w, int h) {
    if (b.type != 1 || !b.is_valid() || x < 0 || y < 0) return;
    w = std::min({w, b.width, dw - x});
    h = std::min({h, b.height, dh - y});
    if (w <= 0 || h <= 0) return;
    const uint8_t* src = b.pixels.get_data();
    for (int r = 0; r < h; ++r)
        std::copy_n(src + size_t(r) * size_t(b.width) * 4, size_t(w) * 4, dst + (size_t(y + r) * dw + x) * 4);
}

// Binds a framebuffer over the texture and runs fn with it bound and the
// viewport set to the texture; the previous binding and viewport come back.
template <typename F>
void with_target(unsigned texture_name, uint32_t w, uint32_t h, F fn) {
    GLint old_fbo = 0, old_viewport[4] = {0, 0, 0, 0};
    zor_gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &old_fbo);
    zor_gl.GetIntegerv(GL_VIEWPORT, old_viewport);
    GLuint fbo = 0;
    zor_gl.GenFramebuffers(1, &fbo);
    if (fbo == 0) return;
    zor_gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    zor_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_name, 0);
    if (zor_gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        zor_gl.Viewport(0, 0, GLsizei(w), GLsizei(h));
        zor_gl.ClearColor(0, 0, 0, 0);
        zor_gl.Clear(GL_COLOR_BUFFER_BIT);
        fn();
    }
    zor_gl.BindFramebuffer(GL_FRAMEBUFFER, GLuint(old_fbo));
    zor_gl.DeleteFramebuffers(1, &fbo);
    zor_gl.Viewport(old_viewport[0], old_viewport[1], old_viewport[2], old_viewport[3]);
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
            if (entry->texts.remove_key(mtext)) --g_cached_texts;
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
int zor_textual_object::get_cache_text_count() { return g_cached_texts; }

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
    if (g_last_entry && g_last_entry->style.get_hash() == style.get_hash() && g_last_entry->style.equals(style))
        entry = g_last_entry;
    else if (!cache.get(style, entry)) {
        entry = new zor_textual_buffer_string(style);
        if (cache.add(style, entry) != 0) {
            delete entry;
            entry = nullptr;
        }
    }
    g_last_entry = entry;
    zor_textual_object* found = nullptr;
    if (entry && entry->texts.get(key, found)) return found;
    auto* object = new zor_textual_object(style, key);
    object->generate();
    if (entry && entry->texts.add(key, object) == 0) {
        object->mlisted = 1;
        ++g_cached_texts;
    } else if (entry && entry->texts.get_count() == 0) {
        cache.remove_key(style);
        drop_entry(entry);
    }
    return object;
}

void zor_textual_object::generate() {
    // Units and the distinct characters among them.
    std::vector<unit_record> units;
    std::vector<distinct_record> distinct;
    // Distinct texts by their bytes (a small map: most texts have few).
    std::unordered_map<std::string, int> index;
    zor_utf8_cursor cursor(mtext);
    for (zor_textual_char c = cursor.next(); c.kind != 0 && int(units.size()) < max_units; c = cursor.next()) {
        unit_record u;
        u.text = c.text;
        u.kind = c.kind;
        if (c.kind >= 1 && c.kind <= 3) {
            auto found = index.emplace(std::string(c.text.get_data(), size_t(c.text.get_length())),
                                       static_cast<int>(distinct.size()));
            if (found.second) {
                distinct_record d;
                d.text = c.text;
                distinct.push_back(d);
            }
            u.distinct = found.first->second;
        }
        units.push_back(u);
    }

    // Measuring.
    const bool shadow = mstyle.has_shadow();
    mshadow = shadow ? 1 : 0;
    // Radii beyond what a shadow program is made for are drawn at that limit.
    const float r = shadow ? static_cast<float>(std::min(mstyle.get_shadow_radius(),
                                                         int(zor_glprogram_selector::max_shadow_radius)))
                           : 0.0f;
    const zor_font& font = mstyle.get_font();
    double area = 0;
    for (distinct_record& d : distinct) {
        d.measured = font.measure_text(d.text);
        d.cell = zor_size{d.measured.w + 2 * r, d.measured.h + 2 * r, 0};
        area += double(d.cell.w) * d.cell.h;
        if (shadow) area += double(d.cell.w) * d.cell.h;
    }

    // Packing in rows.
    auto simulate = [&](uint32_t width, bool place) {
        float x = 0, y = 0, row = 0;
        for (distinct_record& d : distinct) {
            if (x + d.cell.w <= float(width)) {
                if (place) d.cell_origin = zor_spot{x, y, 0};
                x += d.cell.w;
                row = std::max(row, d.cell.h);
            } else {
                y += row;
                if (place) d.cell_origin = zor_spot{0, y, 0};
                x = d.cell.w;
                row = d.cell.h;
            }
        }
        return y + row;
    };
    uint32_t W = pow2(static_cast<uint32_t>(std::sqrt(area)));
    float H = simulate(W, false);
    while (!(float(W) > H) && W < 0x40000000u) {
        W = pow2(W + 1);
        H = simulate(W, false);
    }
    simulate(W, true);
    const uint32_t aw = std::max<uint32_t>(W, 32);
    const uint32_t ah = std::max<uint32_t>(pow2(static_cast<uint32_t>(H)), 32);
    for (distinct_record& d : distinct) d.glyph = zor_spot{d.cell_origin.x + r, d.cell_origin.y + r, 0};

    // The atlas.
    const zor_size atlas_size{float(aw), float(ah), 0};
    mtexture = zor_texture::create_bitmap(atlas_size, zor_pixelformat_rgba8888);
    zor_texture2d* atlas = mtexture.get_texture2d();
    const unsigned atlas_name = atlas ? atlas->get_texture_name(0) : 0;
    if (atlas_name != 0) {
        if (uint64_t(aw) * ah <= k_cpu_atlas_pixels) {
            // Compose the atlas in memory and upload it once.
            std::vector<uint8_t> pixels(size_t(aw) * ah * 4, 0);
            for (distinct_record& d : distinct) {
                zor_bitmap bitmap;
                if (font.render_text_color(d.text, mstyle.get_color(), bitmap) != 0) continue;
                copy_bitmap(bitmap, pixels.data(), int(aw), int(ah), int(d.glyph.x), int(d.glyph.y), int(d.measured.w),
                            int(d.measured.h));
            }
            zor_gl_bind_texture2d(atlas_name);
            zor_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
            zor_gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, int(aw), int(ah), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        } else {
            // A large atlas: cleared on the GPU, each glyph uploaded alone.
            with_target(atlas_name, aw, ah, [] {});
            zor_gl_bind_texture2d(atlas_name);
            for (distinct_record& d : distinct) {
                zor_bitmap bitmap;
                if (font.render_text_color(d.text, mstyle.get_color(), bitmap) != 0) continue;
                zor_textual_upload(bitmap, int(d.glyph.x), int(d.glyph.y), int(d.measured.w), int(d.measured.h),
                                   int(aw), int(ah));
            }
        }
        zor_gl_bind_texture2d(0);
    }

    // The shadow atlas: the atlas drawn through the shadow program into a
    // second texture of the same size.
    if (shadow) {
        mshadow_texture = zor_texture::create_bitmap(atlas_size, zor_pixelformat_rgba8888);
        zor_texture2d* target = mshadow_texture.get_texture2d();
        const unsigned target_name = target ? target->get_texture_name(0) : 0;
        zor_glprogram_selector* selector = zor_glprogram_selector::instance();
        if (target_name != 0 && atlas_name != 0 && selector) {
            zor_vertex quad[4];
            set_vertex(quad[0], 0, 0, 0, 0);
            set_vertex(quad[1], float(aw), 0, 1, 0);
            set_vertex(quad[2], float(aw), float(ah), 1, 1);
            set_vertex(quad[3], 0, float(ah), 0, 1);
            uint16_t quad_indices[6] = {0, 3, 2, 2, 1, 0};
            zor_camera camera;
            camera.set_target_size(float(aw), float(ah));
            const zor_matrix4f m(camera.get_projection_matrix(), camera.get_view_matrix());
            with_target(target_name, aw, ah, [&] {
                const zor_color4f color = zor_color4f::from_argb(mstyle.get_shadow_color());
                selector->draw_shadow(m, zor_blend_func(GL_ONE, GL_ZERO, GL_ONE, GL_ONE), zor_vertices(quad, 4),
                                      zor_vindices(quad_indices, 6), atlas, color, int(r));
            });
        }
    }

    // Layout.
    const zor_size layout = mstyle.get_layout_size();
    const float P = mstyle.get_linepadding();
    auto measured = [&](const unit_record& u) {
        return u.distinct >= 0 ? distinct[size_t(u.distinct)].measured : zor_size{0, 0, 0};
    };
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
        float x = 0, line_y = 0, line_h = 0, width = 0, bottom = 0;
        int wraps = 0;
        for (unit_record& u : units) {
            if (u.kind == 4) {
                const float ny = P + line_h + line_y;
                u.position = zor_spot{0, ny, 0};
                line_y = ny;
                bottom = ny;
                x = 0;
                line_h = 0;
                continue;
            }
            const zor_size m = measured(u);
            if (x + m.w < layout.w) {
                u.position = zor_spot{x, line_y, 0};
                x += m.w;
                line_h = std::max(line_h, m.h);
                width = std::max(width, x);
                bottom = line_y + line_h;
            } else {
                const float ny = P + line_h + line_y;
                u.position = zor_spot{0, ny, 0};
                line_y = ny;
                x = m.w;
                line_h = m.h;
                width = std::max(width, m.w);
                bottom = ny + m.h;
                mline_count = ++wraps;
            }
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

    // Quads.
    if (units.empty()) return;
    const float tw = float(aw), th = float(ah);
    mvertex_store.resize(units.size() * 4);
    mindex_store.resize(units.size() * 6);
    if (shadow) mshadow_store.resize(units.size() * 4);
    const zor_spot offset = mstyle.get_shadow_offset();
    for (size_t k = 0; k < units.size(); ++k) {
        const unit_record& u = units[k];
        const bool has = u.distinct >= 0;
        const distinct_record empty_record;
        const distinct_record& d = has ? distinct[size_t(u.distinct)] : empty_record;
        const float x = u.position.x, y = u.position.y, w = d.measured.w, h = d.measured.h;
        const float gx = d.glyph.x, gy = d.glyph.y;
        zor_vertex* v = &mvertex_store[k * 4];
        set_vertex(v[0], x, y, gx / tw, gy / th);
        set_vertex(v[1], x + w, y, (gx + w) / tw, gy / th);
        set_vertex(v[2], x + w, y + h, (gx + w) / tw, (gy + h) / th);
        set_vertex(v[3], x, y + h, gx / tw, (gy + h) / th);
        if (shadow) {
            const float sx = offset.x + x - (has ? r : 0), sy = offset.y + y - (has ? r : 0);
            const float cw = d.cell.w, ch = d.cell.h, cx = d.cell_origin.x, cy = d.cell_origin.y;
            zor_vertex* s = &mshadow_store[k * 4];
            set_vertex(s[0], sx, sy, cx / tw, cy / th);
            set_vertex(s[1], sx + cw, sy, (cx + cw) / tw, cy / th);
            set_vertex(s[2], sx + cw, sy + ch, (cx + cw) / tw, (cy + ch) / th);
            set_vertex(s[3], sx, sy + ch, cx / tw, (cy + ch) / th);
        }
        const uint16_t b = static_cast<uint16_t>(k * 4);
        uint16_t* i = &mindex_store[k * 6];
        i[0] = b, i[1] = uint16_t(b + 3), i[2] = uint16_t(b + 2), i[3] = uint16_t(b + 2), i[4] = uint16_t(b + 1),
        i[5] = b;
    }
    mvertices = zor_vertices(mvertex_store.data(), int32_t(mvertex_store.size()));
    mindices = zor_vindices(mindex_store.data(), int32_t(mindex_store.size()));
    if (shadow) mshadow_vertices = zor_vertices(mshadow_store.data(), int32_t(mshadow_store.size()));
}

void zor_textual_object::draw(zor_render_interface* renderer, const zor_matrix4f& view, const zor_matrix4f& world,
                              const zor_blend_func& blend, const zor_premultiply_color4f& mix, float alpha) {
    if (!renderer || mindices.empty()) return;
    if (mstyle.has_shadow() && mshadow_texture.get_texture2d() && !mshadow_vertices.empty())
        renderer->draw_alone_texture(view, world, blend, mshadow_vertices, mindices, mshadow_texture.get_texture2d(),
                                     mix, alpha);
    if (mtexture.get_texture2d())
        renderer->draw_alone_texture(view, world, blend, mvertices, mindices, mtexture.get_texture2d(), mix, alpha);
}
