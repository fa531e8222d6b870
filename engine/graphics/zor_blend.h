// Blend objects carried by every draw, applied through the per-context cache
// of the GL blend state.
#pragma once

class zor_blend {
public:
    virtual ~zor_blend() {}
    virtual void apply() const = 0;
};

class zor_blend_func : public zor_blend {
public:
    // (ONE, ZERO, ONE, ZERO): GL's initial state, blending off.
    zor_blend_func();
    zor_blend_func(unsigned src_rgb, unsigned dst_rgb, unsigned src_alpha, unsigned dst_alpha);
    zor_blend_func(const zor_blend_func&) = default;
    zor_blend_func& operator=(const zor_blend_func&) = default;

    void apply() const override;

    bool operator==(const zor_blend_func& o) const {
        return src_rgb == o.src_rgb && dst_rgb == o.dst_rgb && src_alpha == o.src_alpha &&
               dst_alpha == o.dst_alpha;
    }
    bool operator!=(const zor_blend_func& o) const { return !(*this == o); }

    // The drawables' blend modes: 0 alpha blending, 1 additive, others opaque.
    static zor_blend_func for_mode(int mode);

    // Whether the source colour is weighted by its alpha (GL_SRC_ALPHA): the
    // blends that read a fragment as a straight colour and its coverage.
    bool weights_source() const { return src_rgb == 0x0302u; }
    // The same blend for a fragment whose colour is already weighted by its
    // alpha (premultiplied): the source colour counts once (GL_ONE); the
    // alpha factors stay.
    zor_blend_func premultiplied() const;

    unsigned src_rgb;
    unsigned dst_rgb;
    unsigned src_alpha;
    unsigned dst_alpha;
};

// Applies the four factors through this context's cache: nothing when they
// equal the cache; blending off for (ONE, ZERO, ONE, ZERO); otherwise on,
// with glBlendFuncSeparate.
void zor_gl_apply_blend(const zor_blend_func& blend);
// The same with (s, d, s, d).
void zor_gl_apply_blend_pair(unsigned src, unsigned dst);
