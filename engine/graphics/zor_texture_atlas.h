// The image atlas: small pictures loaded from files share a few large GL
// textures (pages), so sprites of different files are drawn by one merged
// draw. A picture keeps its own texture object, sizes and pixel format; only
// its texels live in a rectangle of a page, and the recorder maps its texture
// coordinates there (zor_texture2d::map_uv).
//
// A picture is stored at its whole texture size (padding included) with a
// border of one texel repeating its edge texels: what a texture of its own,
// sampled linearly and clamped to its edge, reads beyond that edge. So every
// texture coordinate from 0 to 1 samples what it sampled before, and the
// pictures drawn stay the same.
//
// What stays alone: pictures with a side above max_side, mipmapped and
// compressed ones, and every texture that is drawn into (render targets,
// blank textures that scripts create, captures). A picture that becomes a
// render target leaves its page first (zor_texture2d::leave_atlas).
//
// Main thread, main GL context current, like every texture operation.
#pragma once

#include <cstdint>

#include "engine/graphics/zor_atlas_packer.h"

class zor_texture2d;

// Where a picture lies in a page (zor_texture2d holds one while it is there).
struct zor_atlas_place {
    unsigned page = 0;             // the page's GL name
    float u0 = 0, v0 = 0;          // the picture's texture coordinate 0 in the page
    float su = 1, sv = 1;          // the picture's texture size over the page's
    int page_index = -1;
    zor_atlas_rect rect;           // the picture's texels, border not included
};

namespace zor_texture_atlas {

constexpr int page_side = 1024;
// Pictures whose texture is larger than this on a side stay alone.
constexpr int max_side = 256;

// Whether pictures go into pages from now on (on at start; a picture
// placed before keeps its place). Tests compare pictures both ways.
void set_enabled(bool on);
bool enabled();

// Copies tw x th RGBA texels (rows top first, packed tight) into a page with
// their border and answers the new place (the caller's to give back with
// release); null when the atlas is off, the picture too large, or GL fails.
zor_atlas_place* place(const uint8_t* rgba, int tw, int th);
// The same for RGB texels (alpha 1, which an RGB texture samples as).
zor_atlas_place* place_rgb(const uint8_t* rgb, int tw, int th);
// Frees the rectangle; a page left empty is deleted unless it is the one
// empty page kept for the next picture.
void release(zor_atlas_place* place);
// Reads the picture's texels back (tw x th RGBA, rows top first); false
// when GL cannot.
bool read(const zor_atlas_place& place, uint8_t* rgba);

// Pages in use, and pictures in them (for tests and diagnostics).
int page_count();
int placed_count();

// The engine's shutdown: the pages still holding pictures take no new ones
// (the next run starts on pages of its own); empty pages are deleted.
void retire_pages();

}  // namespace zor_texture_atlas
