// The quads one drawer's textured draws wrote into a frame's vertex stream,
// kept by the drawer so that a later frame that draws the same thing through
// the same matrices, colour and alpha draws them again instead of making them
// anew (zor_render_interface::begin_keeping, draw_kept). A text node keeps
// its glyph quads so. The quads of a keep are not written into a frame's
// stream at all: the render thread holds them in a buffer of its own
// (zor_resident_quads) under the keep's number, and uploads them only when
// that number shows quads it does not hold; an unchanged text costs its
// commands only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/zor_math.h"
#include "engine/core/zor_ref.h"
#include "engine/graphics/zor_blend.h"
#include "engine/graphics/zor_render_types.h"
#include "engine/graphics/zor_stream_vertex.h"
#include "engine/graphics/zor_texture2d.h"

class zor_kept_quads {
public:
    // One textured draw: its quads [first, first + quads) of the made
    // vertices (four each) and what its command carries.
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
    // The quads as one frame made them. Filled while that frame is recorded
    // and never changed after: a later key gets a new one, so the frames in
    // flight that hold this one (zor_glcommand_list) read it on the render
    // thread while the main thread records on.
    struct made {
        // The keep's number (it stays while the keep lives) and the
        // version: no other made quads had it.
        uint32_t owner = 0;
        uint64_t version = 0;
        std::vector<zor_stream_texture_vertex> vertices;
        std::vector<draw> draws;
        int32_t quad_count() const { return int32_t(vertices.size() / 4); }
        // What they hold, with the render thread's copy of the quads in its
        // resident buffer while their keep lives.
        int64_t held_bytes() const {
            return int64_t(sizeof(made)) + 2 * int64_t(vertices.capacity() * sizeof(zor_stream_texture_vertex)) +
                   int64_t(draws.capacity() * sizeof(draw));
        }
    };

    zor_kept_quads();
    ~zor_kept_quads();
    zor_kept_quads(const zor_kept_quads&) = delete;
    zor_kept_quads& operator=(const zor_kept_quads&) = delete;

    // Forgets the quads: new ones are made for key k (main thread).
    void reset(const key& k);
    // Whether these quads are what a draw with key k would make.
    bool matches(const key& k) const { return complete && mmade && mkey.same(k); }
    // Drops the quads and the textures they hold (a frame in flight keeps
    // its own reference).
    void release() {
        mmade.reset();
        complete = false;
    }
    const std::shared_ptr<made>& get_made() const { return mmade; }
    uint32_t get_owner() const { return mowner; }

    // Every draw made while keeping was kept.
    bool complete = false;

    // Keeps alive now (their numbers are in use; tests).
    static int live_count();

private:
    key mkey;
    uint32_t mowner;
    std::shared_ptr<made> mmade;
};

// A frame's use of one keep's made quads (zor_glcommand_list): the list holds
// them for the render thread, which places them in its resident buffer
// before the frame's draws (zor_resident_quads).
struct zor_kept_use {
    std::shared_ptr<const zor_kept_quads::made> made;
    // Render thread: where quad 0 of the made quads lies in the resident
    // buffer, and the quads of room they have there (the room past them is
    // quads without area); -1 when they are drawn from client memory.
    int32_t at = -1;
    int32_t room = 0;
};
