// Whether a recorded frame repeats the one drawn before (zor_glframe_repeat):
// a frame recorded twice alike repeats, and a frame that differs from it in
// any one thing a draw reads does not. No GL runs here: lists are recorded
// and compared only.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/core/zor_ref.h"
#include "engine/graphics/zor_glcommand_list.h"
#include "engine/graphics/zor_glframe_repeat.h"

namespace {

// A texture with no GL names; the cases need only two distinct texture objects to swap in a draw.
class plain_texture : public zor_texture2d {
public:
    const char* get_class_name() const override { return "plain_texture"; }
    int get_pixelformat() const override { return 2; }
};

// What a frame of the table draws: a clear, a rectangle, a streamed fill,
// a spot (vertices of its own), an image quad and a clip.
struct frame {
    zor_color4f back{0.1f, 0.2f, 0.3f, 1};
    zor_color4f rect_color{1, 0, 0, 1};
    float fill_x = 10;
    float spot_x = 20;
    zor_texture2d* texture = nullptr;
    float alpha = 1;
    int blend_mode = 0;
    zor_rect clip{0, 0, 0, 100, 100, 0};
    // When false, a small rectangle is drawn before the clear, which keeps the frame from ever
    // repeating.
    bool clear_first = true;
    bool extra = false;
};

// Records the same command sequence for any frame, so two equal frames give lists alike command
// for command.
void record(zor_glcommand_list& l, const frame& f) {
    const zor_matrix4f m;
    const zor_blend_func blend = zor_blend_func::for_mode(f.blend_mode);
    // The four-index fan and the two-triangle order are the shapes the list streams as quads, so
    // the fill and the image go into the vertex stream.
    static uint16_t fan[4] = {0, 1, 2, 3}, image[6] = {0, 3, 2, 2, 1, 0};
    zor_vertex fill[4] = {}, spot[4] = {}, quad[4] = {};
    for (int k = 0; k < 4; ++k) {
        // With fill_x 10 the fill's corners are x 10, 18, 18, 10 and y 0, 0, 8, 8.
        fill[k].x = f.fill_x + (k == 1 || k == 2 ? 8 : 0), fill[k].y = k >= 2 ? 8 : 0, fill[k].a = 1;
        spot[k].x = f.spot_x + k, spot[k].y = 5, spot[k].a = 1;
        quad[k].x = k == 1 || k == 2 ? 16 : 0, quad[k].y = k >= 2 ? 16 : 0, quad[k].a = 1;
    }
    const zor_color4f white(1, 1, 1, 1);
    l.append_logica_resize(zor_size{960, 640, 0});
    if (!f.clear_first) l.append_drawrect2(m, m, blend, zor_rect{0, 0, 0, 4, 4, 0}, white);
    l.append_clear(f.back);
    l.append_drawrect2(m, m, blend, zor_rect{0, 0, 0, 30, 20, 0}, f.rect_color);
    l.append_fillrect(m, m, blend, zor_vertices(fill, 4), zor_vindices(fan, 4), white);
    l.append_drawspot(m, m, blend, zor_vertices(spot, 4), zor_vindices(fan, 4), white);
    l.append_draw_alone_texture(m, m, blend, zor_vertices(quad, 4), zor_vindices(image, 6), f.texture,
                                zor_premultiply_color4f(), f.alpha);
    // The clipped rectangle makes the clip's rect part of what the frame reads.
    l.append_push_shader_clip(m, f.clip);
    l.append_drawrect2(m, m, blend, zor_rect{0, 0, 0, 5, 5, 0}, white);
    l.append_pop_clip();
    if (f.extra) l.append_drawrect2(m, m, blend, zor_rect{0, 0, 0, 1, 1, 0}, white);
}

TEST(FrameRepeat, OnlyAFrameAlikeInEverythingADrawReadsRepeats) {
    plain_texture* texture = new plain_texture();
    plain_texture* other = new plain_texture();
    auto hold = zor_hold(texture);
    auto hold_other = zor_hold(other);
    // The GL object write count handed with each frame. The case with writes + 1 stands for an
    // object written between the two frames.
    const uint64_t writes = 7;
    const struct {
        const char* what;
        std::function<void(frame&)> change;
        uint64_t writes;
        bool repeats;
    } cases[] = {
        {"the same frame", [](frame&) {}, writes, true},
        {"a GL object written since", [](frame&) {}, writes + 1, false},
        {"the clear colour", [](frame& f) { f.back.g = 0.25f; }, writes, false},
        {"a rectangle's colour", [](frame& f) { f.rect_color.b = 0.5f; }, writes, false},
        {"a streamed fill moved", [](frame& f) { f.fill_x += 1; }, writes, false},
        {"a spot's own vertices", [](frame& f) { f.spot_x += 0.5f; }, writes, false},
        {"another texture", [&](frame& f) { f.texture = other; }, writes, false},
        {"the image's alpha", [](frame& f) { f.alpha = 0.5f; }, writes, false},
        {"the blend", [](frame& f) { f.blend_mode = 1; }, writes, false},
        {"the clip", [](frame& f) { f.clip.width = 99; }, writes, false},
        {"one more draw", [](frame& f) { f.extra = true; }, writes, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh zor_glframe_repeat per case, so no case sees a frame remembered from another.
        zor_glframe_repeat repeat;
        frame base;
        base.texture = texture;
        frame changed = base;
        c.change(changed);
        zor_glcommand_list first, second, again;
        record(first, base);
        record(second, changed);
        record(again, changed);
        EXPECT_FALSE(repeat.repeats(first, writes)) << "nothing was drawn before";
        // second is compared with first, the frame drawn before it.
        EXPECT_EQ(repeat.repeats(second, c.writes), c.repeats);
        // A frame that did not repeat is the one drawn before the next.
        EXPECT_TRUE(repeat.repeats(again, c.writes));
        // forget() drops the remembered frame, so the identical list no longer repeats.
        repeat.forget();
        EXPECT_FALSE(repeat.repeats(again, c.writes)) << "after forget";
    }
}

// Even two identical frames never repeat when a draw comes before the clear, and an empty list
// never repeats either.
TEST(FrameRepeat, AFrameThatDrawsBeforeItClearsNeverRepeats) {
    zor_glframe_repeat repeat;
    frame f;
    f.clear_first = false;
    zor_glcommand_list first, second;
    record(first, f);
    record(second, f);
    EXPECT_FALSE(repeat.repeats(first, 1));
    EXPECT_FALSE(repeat.repeats(second, 1));
    zor_glcommand_list empty;
    EXPECT_FALSE(repeat.repeats(empty, 1));
    EXPECT_FALSE(repeat.repeats(empty, 1));
}

}  // namespace
