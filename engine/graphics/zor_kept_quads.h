// The quads one drawer's textured draws wrote into a frame's vertex stream,
// kept by the drawer so that a later frame that draws the same thing through
// the same matrices, colour and alpha copies them into its stream instead of
// making them again (zor_render_interface::begin_keeping, draw_kept). A text
// node keeps its glyph quads so: an unchanged text costs the copy only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/zor_math.h"
#include "engine/core/zor_ref.h"
#include "engine/graphics/zor_blend.h"
#include "engine/graphics/zor_render_types.h"
#include "engine/graphics/zor_stream_vertex.h"
#include "engine/graphics/zor_texture2d.h"

class zor_kept_quads {
public:
    // One textured draw: its quads [first, first + quads) of `vertices`
    // (four each) and what the stream's command for it carries.
    struct draw {
        int32_t first = 0, quads = 0;
        zor_ref<zor_texture2d> texture;
        zor_blend_func blend;
        float alpha = 1;
        bool modulate = false;
        bool plain = false;
    };
    // What the quads were made for: the drawer's layout (a number no other
    // layout had), the matrices, blend, colour and alpha of the draw.
    struct key {
        uint64_t layout = 0;
        zor_matrix4f view, world;
        zor_blend_func blend;
        zor_premultiply_color4f mix;
        float alpha = 0;
        bool same(const key& o) const;
    };

    // Forgets the quads (kept for a new key).
    void reset(const key& k) {
        mkey = k;
        vertices.clear();
        draws.clear();
        complete = false;
    }
    // Whether these quads are what a draw with key k would make.
    bool matches(const key& k) const { return complete && mkey.same(k); }
    // Drops the quads and the textures they hold.
    void release() {
        std::vector<zor_stream_texture_vertex>().swap(vertices);
        std::vector<draw>().swap(draws);
        complete = false;
    }

    std::vector<zor_stream_texture_vertex> vertices;
    std::vector<draw> draws;
    // Every draw made while keeping went into the stream and was kept.
    bool complete = false;

private:
    key mkey;
};
