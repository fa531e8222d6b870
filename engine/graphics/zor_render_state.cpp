#include "engine/graphics/zor_render_state.h"

namespace {

zor_size g_window;
zor_size g_logica;
float g_scale_x = 0;
float g_scale_y = 0;

}  // namespace

zor_size zor_render_get_logica_size() { return g_logica; }
zor_size zor_render_get_window_size() { return g_window; }

void zor_render_set_logica_size(const zor_size& size) {
    if (size.equals(g_logica)) return;
    g_logica = size;
    if (g_window.w > 0) g_scale_x = g_logica.w / g_window.w;
    if (g_window.h > 0) g_scale_y = g_logica.h / g_window.h;
}

void zor_render_set_window_size(const zor_size& size) {
    if (size.equals(g_window)) return;
    g_window = size;
    if (g_window.w > 0) g_scale_x = g_logica.w / g_window.w;
    if (g_window.h > 0) g_scale_y = g_logica.h / g_window.h;
}

zor_spot zor_render_window_to_logica(float x, float y) {
    zor_spot p;
    p.x = x * g_scale_x;
    p.y = y * g_scale_y;
    p.z = 0;
    return p;
}

float zor_render_get_scale_x() { return g_scale_x; }
float zor_render_get_scale_y() { return g_scale_y; }

void zor_render_reset_sizes() {
    g_window = zor_size{};
    g_logica = zor_size{};
    g_scale_x = g_scale_y = 0;
}
