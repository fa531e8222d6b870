/*
 * Keeps one shared record of the window and logical sizes; each setter stores its size and
 * recomputes the scales from the current pair, so either size may be set first.
 */
#include "engine/graphics/zor_render_state.h"

namespace {

// The view's sizes and the scales between them: one state, put back as new
// by zor_render_reset_sizes at the engine's shutdown.
struct render_sizes {
    zor_size window;
    zor_size logica;
    float scale_x = 0;
    float scale_y = 0;
};
render_sizes g_sizes;

}  // namespace

zor_size zor_render_get_logica_size() { return g_sizes.logica; }
zor_size zor_render_get_window_size() { return g_sizes.window; }

void zor_render_set_logica_size(const zor_size& size) {
    if (size.equals(g_sizes.logica)) return;
    g_sizes.logica = size;
    // An axis whose window extent is not positive keeps its previous scale, with no division by
    // zero; a logical width of 1280 over a window width of 640 gives scale_x 2.
    if (g_sizes.window.w > 0) g_sizes.scale_x = g_sizes.logica.w / g_sizes.window.w;
    if (g_sizes.window.h > 0) g_sizes.scale_y = g_sizes.logica.h / g_sizes.window.h;
}

void zor_render_set_window_size(const zor_size& size) {
    if (size.equals(g_sizes.window)) return;
    g_sizes.window = size;
    if (g_sizes.window.w > 0) g_sizes.scale_x = g_sizes.logica.w / g_sizes.window.w;
    if (g_sizes.window.h > 0) g_sizes.scale_y = g_sizes.logica.h / g_sizes.window.h;
}

zor_spot zor_render_window_to_logica(float x, float y) {
    zor_spot p;
    // With scale_x 2, window x 100 maps to logical x 200.
    p.x = x * g_sizes.scale_x;
    p.y = y * g_sizes.scale_y;
    p.z = 0;
    return p;
}

float zor_render_get_scale_x() { return g_sizes.scale_x; }
float zor_render_get_scale_y() { return g_sizes.scale_y; }

void zor_render_reset_sizes() { g_sizes = render_sizes{}; }
