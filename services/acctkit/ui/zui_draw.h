// Drawing zui through the engine's renderer: after the game's scene, every
// visible window back to front, each view as its background and border,
// its content, then its subviews (clipped where the view clips), in
// user-view points seen by a screen camera of the user view's size.
//
// Rounded rectangles and borders are 9-slice textures made on the CPU and
// cached by (radius, fill, border colour, border width) in pixels; images
// are uploaded once per image; text is the engine's rendered text objects
// (WenQuanYi Micro Hei unless a view names another face) made at the
// screen's pixel scale. Textures not drawn for a while are released.
// Main thread, with the engine's main GL context current.
#pragma once

#include <cstdint>

#include "services/acctkit/ui/zui_canvas.h"

class zor_render_interface;
class zui_screen;

// Records the screen's visible windows into the renderer (nothing when none
// shows). area: the size in points of what the renderer draws into (empty:
// the screen as the user sees it), with the screen's top left at `origin`
// in it (a screen narrower or shorter than the game's view lies centred
// there).
void zui_render(zui_screen& screen, zor_render_interface* renderer, const zui_size& area = zui_size(),
                const zui_point& origin = zui_point());
// Releases every cached texture and text object (before the GL context goes).
void zui_release_render_cache();
// Releases the texture of an image that will not be drawn again (at the
// next render). Main thread.
void zui_render_forget_image(uint64_t serial);
// Cached textures and text objects (tests check that drawing reuses them).
int zui_render_cache_count();

// The face of the account screens' texts.
extern const char* const zui_default_face;
