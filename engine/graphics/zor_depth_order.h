// The depth-order pass (zor_glexecute_options::depth_order) and its cost
// estimate. The pass itself gives a recorded list's commands and stream quads
// their depths and gathers the occluders (zor_glcommand_list::order_by_depth,
// in zor_depth_order.cpp); the estimate tells whether it pays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// An estimate of what a frame drawn in depth order would leave unshaded
// (render thread): the view sampled at the centres of 16 x 16 pixel cells,
// each sample counting the draws that covered it since an occluder last
// did. An occluder's inside culls the layers under it at each sample it
// covers. Nothing here changes what is drawn.
class zor_cull_estimate {
public:
    // A frame of a view of vw x vh pixels begins.
    void begin(float vw, float vh);
    // A quad drawn into the view: its corners' (x, y), in their order around
    // it, `stride` floats apart, in the view's coordinates (-1 to 1).
    void draw(const float* corners, size_t stride);
    // An occluder's inside (corners x, y, z, as the pass keeps them, or
    // `stride` floats apart); answers the samples it culled.
    uint64_t occlude(const float* corners, size_t stride = 3);
    // The samples drawn (a sample once per draw covering it), and of them
    // those an occluder drawn later covers.
    double drawn() const { return double(mdrawn); }
    double culled() const { return double(mculled); }
    // The pixels a sample stands for.
    static constexpr float sample_area() { return spacing * spacing; }

private:
    static constexpr float spacing = 16.0f;
    // Calls visit with the index of every sample inside the quad.
    template <typename Visit>
    void scan(const float* corners, size_t stride, Visit visit) const;
    float mvw = 0, mvh = 0;
    int mcols = 1, mrows = 1;
    std::vector<uint32_t> mlayers;
    uint64_t mdrawn = 0, mculled = 0;
};

// What a frame is, as far as it bears on what the depth-order pass would
// cull: the view and the options that weigh the estimate, the quads of
// each kind, and from a bounded sample of the stream's quads their area on
// the screen and the rectangle of the view they span.
struct zor_depth_order_shape {
    float vw = 0, vh = 0;
    float share = 0, pixels = 0;
    int threads = 0;
    int32_t fills = 0, textures = 0, kept = 0;
    // The stream quads' area in pixels (the sample's, scaled to all), and
    // the part of the view the sample spans (x0 > x1: none).
    double area = 0;
    float x0 = 1, y0 = 1, x1 = -1, y1 = -1;
    // The sample's quads (at most sample_quads of each stream).
    static constexpr int32_t sample_quads = 64;
};

// How a frame is drawn: as it is, in depth order with the opaque fills
// as the only occluders, or with the sprites' insides too.
enum class zor_depth_order_mode { none = 0, fills = 1, all = 2 };

// Whether frames are drawn in depth order, kept from frame to frame for one
// view (render thread). The estimate is made again only when a frame's
// shape differs from the one it was made for by more than a margin (the
// view or the options at all; a count of quads, their area or how densely
// they cover what they span by more than an eighth or a fifth), and every
// recheck_frames frames even when nothing did (sprites that slide over each
// other, tints that come and go): the pixels are the same either way, only
// the time a frame takes differs.
class zor_depth_order_decision {
public:
    static constexpr int recheck_frames = 30;
    // Whether the decision made for an earlier frame still holds for a
    // frame of `shape`, and then what it was (into `mode`).
    bool holds(const zor_depth_order_shape& shape, zor_depth_order_mode& mode);
    // The estimate made for a frame of `shape` chose `mode`.
    void decided(const zor_depth_order_shape& shape, zor_depth_order_mode mode);
    // The estimates made since this was made (or reset).
    uint64_t estimates() const { return mestimates; }
    // No decision is kept: the next frame is estimated.
    void reset() { mvalid = false; }

private:
    zor_depth_order_shape mshape;
    bool mvalid = false;
    zor_depth_order_mode mmode = zor_depth_order_mode::none;
    int mframes = 0;
    uint64_t mestimates = 0;
};
