// The off-screen canvases the global clips render into (render thread).
#pragma once

#include <cstdint>

#include "engine/graphics/zor_render_types.h"
#include "engine/graphics/zor_texture2d.h"

// The texture a global clip renders into. There is one canvas per nesting
// level of global clips, so a cached subtree inside another renders into its
// own canvas and never samples the texture it is drawing into. Canvases
// belong to the render thread.
class zor_global_canvas : public zor_texture2d {
public:
    static constexpr int max_levels = 16;

    // The canvas of a nesting level (0 = outermost), made on first use;
    // null for a level outside 0..max_levels-1.
    static zor_global_canvas* at_level(int level);
    // Deletes the GL objects of every canvas (render thread, its context
    // current; called when the render thread stops).
    static void release_all();

    const char* get_class_name() const override { return "zor_global_canvas"; }
    int get_pixelformat() const override { return zor_pixelformat_rgba8888; }

    // Binds the canvas for a request of `size` (re-creating it when the
    // request does not fit) and sets the viewport to the request.
    bool select(const zor_size& size);
    // Deletes the framebuffer and texture (when ready) and zeroes the sizes.
    void clear();
    bool init(const zor_usize& image, const zor_usize& texture);
    // Re-creates the canvas when the request does not fit.
    bool resize(const zor_size& size, bool& recreated);
    // Binds the framebuffer and sets the viewport to the image size.
    void bind();

    bool is_ready() const { return mready != 0; }
    unsigned get_framebuffer() const { return mframebuffer; }

    // The fitted size of a request: truncated (saturating) and, without
    // non-power-of-two support, rounded up to powers of two.
    static zor_usize fit(const zor_size& size, zor_usize* truncated);

private:
    zor_global_canvas() : mframebuffer(0), mrenderbuffer(0), mready(0) {}
    ~zor_global_canvas() override;
    bool fits(const zor_usize& fitted) const;

    unsigned mframebuffer;
    unsigned mrenderbuffer;
    uint8_t mready;
};
