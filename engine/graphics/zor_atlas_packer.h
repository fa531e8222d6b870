// Rectangles packed into one fixed-size page, given back and reused: the
// allocator under the image atlas (zor_texture_atlas.h). It knows nothing of
// GL or pixels, so any cache of small pictures can keep its pages with it.
//
// Rectangles go onto shelves (rows of one height, filled left to right). A
// shelf takes a rectangle as tall as itself or a little shorter; a rectangle
// given back leaves a gap that the next one that fits takes, and a shelf
// left empty takes rectangles of any height up to its own (the last shelf
// is removed, so its room goes back to the page).
#pragma once

#include <vector>

struct zor_atlas_rect {
    int x = 0, y = 0, w = 0, h = 0;
};

class zor_atlas_packer {
public:
    zor_atlas_packer(int width, int height);

    // Finds room for w x h; false when the page has none (or a side is not
    // at least 1 or exceeds the page).
    bool allocate(int w, int h, zor_atlas_rect& out);
    // Gives back a rectangle allocate answered (once).
    void release(const zor_atlas_rect& r);

    int count() const { return mcount; }
    bool empty() const { return mcount == 0; }
    int width() const { return mwidth; }
    int height() const { return mheight; }
    // Height of the page taken by shelves (for tests and diagnostics).
    int shelf_height() const { return mnext_y; }

private:
    struct span {
        int x, w;
    };
    struct shelf {
        int y, h;
        int end;                 // first x never handed out
        int count;               // rectangles held
        std::vector<span> gaps;  // given back, below end, ordered by x
    };
    // A rectangle of height h may use a shelf of height s.
    static bool fits_height(int h, const shelf& s);
    bool take(shelf& s, int w, int h, zor_atlas_rect& out);

    int mwidth, mheight;
    int mnext_y = 0;
    int mcount = 0;
    std::vector<shelf> mshelves;  // ordered by y
};
