// Whether a recorded frame draws again exactly what the frame drawn before it
// drew, so that the render thread may leave the picture that frame left in
// its target as it is instead of drawing it again (a still scene then costs
// the present alone).
//
// The answer is yes only when it is proven: the same commands in the same
// order with the same fields (matrices, colours, blends, their own vertex
// copies), the same vertex stream byte for byte, the same kept quads (their
// owner and version, which no other quads had), the same textures (object,
// GL names, size and alpha form), and no GL object written since outside the
// frames (zor_gl_object_writes: texture and glyph uploads, filter passes,
// buffers). A command kind this file does not know is never proven the same,
// nor a list that draws before it clears the view (it would draw over the
// picture it left).
// The target's size and view are the caller's to watch (forget).
//
// The comparison costs a pass over the commands and one over the stream,
// ending at the first difference; a changed frame also copies the stream
// (the caller then draws it, which costs far more).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/graphics/zor_stream_vertex.h"

class zor_glcommand_list;

class zor_glframe_repeat {
public:
    zor_glframe_repeat() {}
    zor_glframe_repeat(const zor_glframe_repeat&) = delete;
    zor_glframe_repeat& operator=(const zor_glframe_repeat&) = delete;

    // Render thread, before `list` executes (its stream is still as
    // recorded): true when it draws what the list noted last drew and
    // `writes` (the list's zor_gl_object_writes as it was handed over) is
    // the count noted with it. Otherwise notes `list`
    // and `writes` as the last drawn and answers false: the caller draws it.
    bool repeats(const zor_glcommand_list& list, uint64_t writes);
    // The next frame is not a repeat whatever it holds: the target was made
    // again or resized, a frame was not drawn into it, or something outside
    // the frames wrote a GL object that frames read.
    void forget() { mnoted = false; }

private:
    // The commands and kept quads of a list as bytes; false when one of its
    // commands is of a kind not described here.
    static bool describe(const zor_glcommand_list& list, std::vector<uint8_t>& out);

    bool mnoted = false;
    uint64_t mwrites = 0;
    std::vector<uint8_t> mcommands;
    std::vector<uint8_t> mscratch;
    std::vector<zor_stream_fill_vertex> mfills;
    std::vector<zor_stream_texture_vertex> mtextures;
};
