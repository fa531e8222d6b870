// What a view draws with: rounded rectangles with borders, images, text and
// the spinner, each in the view's local coordinates. The screen's drawing
// walk sets the transform from local points to the screen and the alpha of
// the whole group before a view draws. zui_gl_canvas (zui_draw.h) records
// through the engine's renderer; tests may read a canvas of their own.
#pragma once

#include <string>

#include "services/acctkit/ui/zui_types.h"
#include "services/acctkit/ui/zui_view.h"

class zui_canvas {
public:
    virtual ~zui_canvas() {}

    // The local-to-screen transform and the group alpha for the next calls.
    void set_state(const zui_transform& t, float alpha) {
        mtransform = t;
        malpha = alpha;
    }
    const zui_transform& state_transform() const { return mtransform; }
    float state_alpha() const { return malpha; }

    // A rectangle with rounded corners (radius 0: square), filled, with a
    // border of the given width drawn inside its edge (width 0: none).
    virtual void fill_round_rect(const zui_rect& r, double radius, const zui_color& fill, double border_width,
                                 const zui_color& border) = 0;
    // The image stretched over the rectangle.
    virtual void draw_image(const zui_image& image, const zui_rect& r) = 0;
    // One line (lines == 1) or wrapped text inside the box, aligned
    // horizontally and centred vertically.
    virtual void draw_text(const std::string& text, const zui_font& font, const zui_color& color, const zui_rect& box,
                           zui_text_align align, int lines) = 0;
    // The activity indicator's twelve spokes around a centre, the brightest
    // at step `phase` (0 to 11).
    virtual void draw_spinner(const zui_point& center, double radius, const zui_color& color, int phase) = 0;
    // Clips what follows to a rectangle of the current local space (scissor;
    // the walk only clips views that are not rotated).
    virtual void push_clip(const zui_rect& r) = 0;
    virtual void pop_clip() = 0;

private:
    zui_transform mtransform;
    float malpha = 1;
};
