// The two sizes of the drawing surface (window pixels and the logical design
// size) and the scale between them (main thread).
#pragma once

#include "engine/core/zor_math.h"

zor_size zor_render_get_logica_size();
zor_size zor_render_get_window_size();
// Each setter ignores a size within 2^-23 of the stored one on every axis.
void zor_render_set_logica_size(const zor_size& size);
void zor_render_set_window_size(const zor_size& size);
// A point in window pixels mapped to logical units (z = 0).
zor_spot zor_render_window_to_logica(float x, float y);
// Scale factors logical / window (0 until both sizes were set on that axis).
float zor_render_get_scale_x();
float zor_render_get_scale_y();
// Back to zero sizes and scales (engine shutdown and tests).
void zor_render_reset_sizes();
