/*
 * Builds sets of four GL blend factors and applies them through the current context's cache, so GL
 * is called only when the factors change. apply and the pair variant both end in apply_factors,
 * which updates the cache before calling GL and turns blending off for the default (ONE, ZERO,
 * ONE, ZERO) instead of setting a function.
 */
#include "engine/graphics/zor_blend.h"

#include "engine/graphics/zor_gl.h"

zor_blend_func::zor_blend_func() : src_rgb(GL_ONE), dst_rgb(GL_ZERO), src_alpha(GL_ONE), dst_alpha(GL_ZERO) {}

zor_blend_func::zor_blend_func(unsigned s_rgb, unsigned d_rgb, unsigned s_alpha, unsigned d_alpha)
    : src_rgb(s_rgb), dst_rgb(d_rgb), src_alpha(s_alpha), dst_alpha(d_alpha) {}

void zor_blend_func::apply() const { zor_gl_apply_blend(*this); }

zor_blend_func zor_blend_func::for_mode(int mode) {
    switch (mode) {
    case 0: return zor_blend_func(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    case 1: return zor_blend_func(GL_SRC_ALPHA, GL_ONE, GL_SRC_ALPHA, GL_ONE);
    // The alpha factors (ONE, ONE) differ from the default, so applying this mode still enables
    // blending.
    default: return zor_blend_func(GL_ONE, GL_ZERO, GL_ONE, GL_ONE);
    }
}

zor_blend_func zor_blend_func::premultiplied() const {
    // Only a source RGB of GL_SRC_ALPHA changes: additive (SRC_ALPHA, ONE, SRC_ALPHA, ONE) becomes
    // (ONE, ONE, SRC_ALPHA, ONE).
    return zor_blend_func(weights_source() ? GL_ONE : src_rgb, dst_rgb, src_alpha, dst_alpha);
}

namespace {

void apply_factors(unsigned s_rgb, unsigned d_rgb, unsigned s_alpha, unsigned d_alpha) {
    unsigned* cache = zor_gl_current_cache().blend;
    if (cache[0] == s_rgb && cache[1] == d_rgb && cache[2] == s_alpha && cache[3] == d_alpha) return;
    cache[0] = s_rgb;
    cache[1] = d_rgb;
    cache[2] = s_alpha;
    cache[3] = d_alpha;
    if (s_rgb == GL_ONE && d_rgb == GL_ZERO && s_alpha == GL_ONE && d_alpha == GL_ZERO) {
        zor_gl.Disable(GL_BLEND);
        return;
    }
    zor_gl.Enable(GL_BLEND);
    zor_gl.BlendFuncSeparate(s_rgb, d_rgb, s_alpha, d_alpha);
}

}  // namespace

void zor_gl_apply_blend(const zor_blend_func& b) { apply_factors(b.src_rgb, b.dst_rgb, b.src_alpha, b.dst_alpha); }

void zor_gl_apply_blend_pair(unsigned src, unsigned dst) { apply_factors(src, dst, src, dst); }
