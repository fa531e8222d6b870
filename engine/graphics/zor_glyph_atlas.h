// The glyphs of one font face at one pixel size, each rasterised once and
// kept in texture pages that every text of that face and size shares: a text
// that changes is laid out again from the glyphs already here, and the quads
// of many texts draw from one texture, so they merge into one draw.
//
// A glyph is kept white with its coverage in alpha, cropped to its ink box
// (two clear texels around it, so that filtering at any scale reads nothing
// of a neighbour); a text gives its colour when it draws. Shadows are kept
// per radius: the glyph blurred into a cell padded by the radius, on the
// same pages, so that a text and its shadow merge too. The blur clamps what
// it sums, so a shadow is kept per text alpha and shadow alpha as well.
//
// Pages are bounded. When a glyph no longer fits, the page least recently
// used is emptied and used again, provided no frame still on its way to the
// screen uses it (the render thread has finished every frame that drew from
// it: zor_frame_clock);
// its glyphs keep their coverage and go back onto a page when a text asks
// for them again, and the texts laid out on it lay themselves out anew
// (recycle_count). When every page was used that recently, the atlas grows,
// up to max_grown_pages.
//
// The atlas belongs to the font pin (zor_font_pin_ref::get_glyph_atlas) and
// goes with it. Main thread only, with the main GL context current.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/zor_platform_types.h"
#include "engine/core/zorcstring.h"
#include "engine/graphics/zor_texture.h"

class zor_font_pin_ref;

// One text unit's glyph.
struct zor_glyph {
    // The unit's cell as the font measures it: its advance and line height.
    zor_size cell{0, 0, 0};
    // The ink box inside the cell (whole pixels); empty for a unit that
    // draws nothing (a space).
    int ink_x = 0, ink_y = 0, ink_w = 0, ink_h = 0;
    // Where the ink lies on its page; page -1 when it is not drawn.
    int page = -1;
    int tx = 0, ty = 0;
    // 0 draws in the text's colour; else the ARGB this glyph keeps whatever
    // the text's colour (the box of a character the face cannot draw).
    uint32_t own_color = 0;
    // Its coverage (ink_w x ink_h bytes), kept for the shadow pages.
    std::vector<uint8_t> coverage;
};

class zor_glyph_atlas {
public:
    explicit zor_glyph_atlas(zor_font_pin_ref* pin) : mpin(pin) {}
    zor_glyph_atlas(const zor_glyph_atlas&) = delete;
    zor_glyph_atlas& operator=(const zor_glyph_atlas&) = delete;

    // The glyph of a unit's text, rasterised and placed on first use.
    const zor_glyph& glyph(const zorcstringref& unit);
    // The glyph's index, for shadow_place.
    int glyph_index(const zorcstringref& unit);
    const zor_glyph& at(int index) const { return mglyphs[size_t(index)]; }

    zor_texture2d* page(int index) const;
    int page_count() const { return int(mpages.size()); }
    // The side of every page of this atlas (texels).
    int page_side() const { return mside; }

    // A glyph's shadow for a radius (1..max) under a text of alpha
    // `text_alpha` with a shadow of alpha `shadow_alpha` (0..255 each):
    // where its blurred cell (the ink box grown by the radius on each side)
    // lies, on which page; its alpha is final, its colour white. Blurs the
    // glyph on first use. False when it is not drawn.
    bool shadow_place(int index, int radius, uint32_t text_alpha, uint32_t shadow_alpha, int& page, int& x, int& y);

    int glyph_count() const { return int(mglyphs.size()); }
    // Rasterisations so far (a glyph is rasterised once).
    int rasterised_count() const { return mrasterised; }
    // How many times a page was emptied for other glyphs: a text laid out
    // before a change of this count may name places that now hold others.
    uint32_t recycle_count() const { return mrecycles; }
    // The recycle_count at which the page was last emptied (0: never).
    uint32_t page_recycled(int page) const {
        return page >= 0 && page < int(mpage_recycled.size()) ? mpage_recycled[size_t(page)] : 0;
    }
    // A text drawn from the page in this frame.
    void mark_used(int page);

    // Pages an atlas holds before it empties the least recently used one
    // for new glyphs (and blur sources per radius).
    static constexpr int max_pages = 8;
    // Pages an atlas may grow to when every page was used in the frames
    // still in flight.
    static constexpr int max_grown_pages = 32;
    // Clear texels on each side of a glyph's ink.
    static constexpr int gutter = 2;

private:
    struct shelf_page {
        zor_texture texture;
        int x = 0, y = 0, row = 0;
        // Room for a cell of cw x ch on this page's shelves (a new shelf when
        // the row is full): the cell's inner corner, or false when the page
        // has no room left.
        bool take(int cw, int ch, int& x, int& y);
        // The first cell of an empty page.
        void start(int cw, int ch, int& x, int& y);
    };
    // Finds room for w x h on the pages (a new page when needed); false
    // when the pages are full.
    bool place(std::vector<shelf_page>& pages, int w, int h, int& page, int& x, int& y);
    // place on the glyph pages, emptying or adding a page when they are full.
    bool place_glyph(int w, int h, int& page, int& x, int& y);
    // Empties a page: its glyphs and shadows lose their places.
    void recycle(int page);
    // Puts a glyph that has coverage but no place back onto a page.
    void replace(zor_glyph& g);
    zor_glyph rasterise(const zorcstringref& unit);

    struct shadow_set {
        // The glyphs unblurred in their padded cells, which the blur reads.
        std::vector<shelf_page> sources;
        // Per glyph: page and place of its blurred cell (page -1: not yet).
        std::vector<int> page_of, x_of, y_of;
    };

    zor_font_pin_ref* mpin;
    int mside = 0;
    std::vector<shelf_page> mpages;
    // Per page: the frame it was last used in.
    std::vector<uint64_t> mpage_used;
    std::vector<uint32_t> mpage_recycled;
    // The glyph page new glyphs go onto.
    int mcurrent = -1;
    uint32_t mrecycles = 0;
    std::vector<zor_glyph> mglyphs;
    // Single-byte units straight, the rest by their bytes.
    int mascii[128];
    bool mascii_ready = false;
    std::unordered_map<std::string, int> mindex;
    // By radius and the two alphas.
    std::unordered_map<uint32_t, std::unique_ptr<shadow_set>> mshadows;
    int mrasterised = 0;
};
