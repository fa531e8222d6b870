// Rendered text: one text in one style, laid out from the glyphs its font
// keeps in a shared atlas (zor_glyph_atlas): one quad per drawn unit, sized
// to the glyph's ink, on the atlas pages every text of that face and size
// shares, so texts merge into one draw; shadows likewise from the blurred
// glyphs of the shadow's radius. A text that changes is a new object laid
// out again from glyphs already rasterised. Keeps the laid-out size, the
// alignment offset, the line count and each unit's place.
//
// Objects are cached per (style, text) while anybody holds them; the cache
// does not retain them, and an object leaves it on the release that frees
// it. Generation runs on the main thread with the main GL context current.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/zor_object.h"
#include "engine/core/zorcstring.h"
#include "engine/graphics/zor_blend.h"
#include "engine/graphics/zor_render_types.h"
#include "engine/graphics/zor_texture.h"
#include "engine/graphics/zor_textual_cursor.h"
#include "engine/graphics/zor_textual_style.h"

class zor_render_interface;
class zor_kept_quads;

class zor_textual_object : public zor_object_ref {
public:
    ~zor_textual_object() override;
    const char* get_class_name() const override { return "zor_textual_object"; }
    // The release that frees the object takes it out of the text cache (and
    // the style's entry with it once that lists no text).

    // The cached object for an equal style and a byte-equal text, else a new
    // one generated and cached. Not retained for the caller.
    static zor_textual_object* find_or_create(const zor_textual_style& style, const zorcstringref& text);
    // The same for a text already held as a string (no copy of the key).
    static zor_textual_object* find_or_create(const zor_textual_style& style, const zorcstring& text);
    static zor_textual_object* find_or_create(const zor_textual_style& style, const char* text) {
        return find_or_create(style, zorcstringref(text));
    }
    static int get_live_count();
    // Styles and texts the cache lists.
    static int get_cache_style_count();
    static int get_cache_text_count();

    // The shadow (when the style has one), then the text: one textured draw
    // per atlas page and colour, which the recorder merges with the quads
    // around it.
    // With `keep`, the draws' quads are kept there (a node's own), and a
    // later draw of this layout through the same matrices, blend, colour
    // and alpha copies them instead of making them again.
    void draw(zor_render_interface* renderer, const zor_matrix4f& view, const zor_matrix4f& world,
              const zor_blend_func& blend, const zor_premultiply_color4f& mix, float alpha,
              zor_kept_quads* keep = nullptr);

    const zor_textual_style& get_style() const { return mstyle; }
    const zorcstring& get_text() const { return mtext; }
    // The glyph quads (four corners each, ink grown by one clear texel), in
    // the order they draw; then the shadow quads likewise.
    const zor_vertices& get_vertices() const { return mvertices; }
    const zor_vertices& get_shadow_vertices() const { return mshadow_vertices; }
    // The indices of the glyph quads (0, 3, 2, 2, 1, 0 for each).
    zor_vindices get_indices() const;
    // A run of quads drawn together: one page, one colour.
    struct run {
        int32_t first = 0, count = 0;
        zor_texture2d* page = nullptr;
        int page_index = -1;  // the page's number in the glyph atlas
        uint32_t argb = 0;  // its colour
        float alpha = 1;    // the draw's alpha is multiplied by this
        bool shadow = false;
    };
    const std::vector<run>& get_runs() const { return mruns; }
    // Where the layout put a unit (the top left of its cell); units beyond
    // the text give (0, 0).
    zor_spot get_unit_spot(int unit) const;
    int get_unit_count() const { return int(munit_spots.size()); }
    bool has_shadow() const { return mshadow != 0; }
    int get_line_count() const { return mline_count; }
    zor_spot get_spot() const { return mspot; }
    zor_size get_size() const { return msize; }
    // The storage the object holds: its quads, runs, unit places and text.
    int64_t get_held_bytes() const;
    // Units beyond this count are neither measured nor drawn (16-bit indices).
    static constexpr int max_units = 16384;

private:
    zor_textual_object(const zor_textual_style& style, const zorcstringref& text);
    void generate();

    zor_textual_style mstyle;
    zorcstring mtext;
    std::vector<zor_vertex> mvertex_store;
    std::vector<zor_vertex> mshadow_store;
    std::vector<zor_spot> munit_spots;
    std::vector<run> mruns;
    zor_vertices mvertices;
    zor_vertices mshadow_vertices;
    uint8_t mshadow = 0;
    uint8_t mlisted = 0;
    int32_t mline_count = 0;
    zor_spot mspot{0, 0, 0};
    zor_size msize{0, 0, 0};
    // The atlas's recycle count when the quads were made: a run whose page
    // was emptied since makes the text lay itself out anew.
    uint32_t mrecycles = 0;
    // The number of the current layout (generate).
    uint64_t mlayout = 0;
};

// Uploads a platform bitmap into the bound texture at (x, y): at most
// `width` x `height` pixels and never more than the bitmap has, clipped to
// the texture's size, rows read at the bitmap's own row length. Nothing for
// a bitmap that is not a valid 4-byte RGBA bitmap.
void zor_textual_upload(const zor_bitmap& bitmap, int x, int y, int width, int height, int texture_w,
                        int texture_h);
