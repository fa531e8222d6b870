// Where the render thread draws a frame: the window's surface (framebuffer 0)
// or, without one, a framebuffer object of its own; where the stage's view
// lies in it (centred, black bars beside it); the copies of view pixels into
// textures, and the readback of the whole surface for screenshots.
//
// Every GL call goes through `zor_gl`, and texture binds through the calls
// that keep this thread's GL cache truthful, so the list execution that
// follows starts from a cache it can trust and nobody repairs it from
// outside. Render thread only, with its context current; `release` before
// that context goes.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/zor_math.h"
#include "engine/graphics/zor_depth_order.h"

class zor_glcommand_list;
class zor_texture2d;
struct zor_glexecute_options;

// A rectangle of the window in pixels, from its top left.
struct zor_view_rect {
    int x = 0, y = 0, w = 0, h = 0;
};
// Where the stage shows in a window of width x height pixels: the largest
// rectangle of the stage's aspect, centred (letterbox or pillarbox). A stage
// without a size fills the window.
zor_view_rect zor_letterbox(int width, int height, const zor_size& stage);
// A view of view_w x view_h pixels centred in the window (the same
// placement zor_letterbox makes; the view is cut to the window).
zor_view_rect zor_center_view(int width, int height, int view_w, int view_h);

class zor_glframe_target {
public:
    zor_glframe_target() {}
    // Makes no GL call: `release` has freed the framebuffer object by then.
    ~zor_glframe_target() {}
    zor_glframe_target(const zor_glframe_target&) = delete;
    zor_glframe_target& operator=(const zor_glframe_target&) = delete;

    // The window's surface of surface_w x surface_h pixels, with a view of
    // view_w x view_h centred in it. Frees an offscreen framebuffer. A side
    // larger than the GL's largest framebuffer is said once on standard
    // error, as set_offscreen says it, and the view kept within the middle
    // of that size.
    void set_window_surface(int surface_w, int surface_h, int view_w, int view_h);
    // A framebuffer object of surface_w x surface_h pixels of its own (made
    // afresh), with the view centred in it as in a window. With `bgra` its
    // colours are kept in the byte order read_bgra gives (a texture of
    // GL_EXT_texture_format_BGRA8888, where the GL has it), so that reading
    // them out for an X window is a copy; read_pixels then pays the swap.
    // A side larger than the GL's largest framebuffer is cut to it (said
    // once on standard error): surface_width() and surface_height() give
    // the size made.
    void set_offscreen(int surface_w, int surface_h, int view_w, int view_h, bool bgra = false);

    // Binds the target: 0, or the GL status of an incomplete framebuffer (no
    // frame can be drawn into it then).
    unsigned begin_frame();
    // Runs the list into the view (the options' view origin is the target's).
    void execute(zor_glcommand_list& list, const zor_glexecute_options& options);
    // Copies the view's pixels (x, y, w, h: view pixels, y counted from the
    // view's bottom row as GL counts) into the texture `name` of `texture`,
    // top row first as loaded images keep theirs. A texture whose image size differs from w x h gets
    // the pixels drawn scaled over it. Rows and columns outside the view are
    // left as they are.
    void copy_into_texture(zor_texture2d* texture, unsigned name, int x, int y, int w, int h);
    // After a frame's copies: the main thread's context may read the textures next.
    void end_copies();
    // Clears the surface outside the view to black (a frame's clear covers
    // the whole surface).
    void black_bars();
    // The whole surface, bars included: RGBA rows top first.
    void read_pixels(std::vector<uint8_t>& rgba);
    // The whole surface into `out` (surface_width() x surface_height()
    // pixels, rows top first and packed), each pixel the bytes B, G, R, A:
    // the words of a 32-bit X window.
    bool read_bgra(uint8_t* out);
    // Waits until GL has drawn everything (an offscreen target is shown by
    // nobody, so nothing else waits for it).
    void finish();
    // Flushes this context without waiting. A texture another context
    // deleted keeps its storage while this one still holds a view of it from
    // drawing it, and Mesa lets go of such views only at this context's
    // flush: a frame presented without a swap or a finish calls this. After
    // a read-back nothing is queued, so it costs no drawing.
    void flush();
    // Frees the framebuffer object (its context must be current).
    void destroy();

    // The view's size in pixels and where it lies (GL pixels from the
    // surface's bottom left), and the surface's size.
    const zor_size& view_size() const { return mview_size; }
    int view_x() const { return mview_x; }
    int view_y() const { return mview_y; }
    int surface_width() const { return msurface_w; }
    int surface_height() const { return msurface_h; }
    // Whether the target is a framebuffer object of its own, which keeps
    // the last frame drawn into it until the next (a window's surface may
    // lose it at each swap).
    bool offscreen() const { return mframebuffer != 0; }

    // Whether this thread's context renders with one of Mesa's software
    // rasterisers (llvmpipe, softpipe, swrast).
    static bool software_rasteriser();

private:
    void place_view(int surface_w, int surface_h, int view_w, int view_h);
    // Cuts each side to the GL's largest renderbuffer and viewport, and with
    // `texture` its largest texture (a target's colours may be one); the
    // first cut is said on standard error.
    void cut_to_limits(int& w, int& h, bool texture);

    unsigned mframebuffer = 0, mrenderbuffer = 0, mdepthbuffer = 0;
    // The colour texture of a target kept in B, G, R, A (0: a renderbuffer).
    unsigned mcolor_texture = 0;
    int msurface_w = 0, msurface_h = 0;
    int mview_x = 0, mview_y = 0;
    zor_size mview_size;
    // Whether a surface too large was cut already (said once).
    bool mtold_cut = false;
    // Whether the view's frames are drawn in depth order.
    zor_depth_order_decision mdepth_decision;
};
