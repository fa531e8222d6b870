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
    // An occluder's inside (corners x, y, z, as the pass keeps them).
    void occlude(const float* corners);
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
