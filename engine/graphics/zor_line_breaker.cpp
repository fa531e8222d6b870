#include "engine/graphics/zor_line_breaker.h"

#include <algorithm>

void zor_line_breaker::resume_after_break(float top) {
    mx = 0;
    mtop = top;
    mheight = mrules.empty_line_height;
}

zor_line_step zor_line_breaker::place(float width, float height, bool is_break) {
    zor_line_step s;
    if (is_break) {
        mheight = std::max(mheight, height);
        s.ended = true;
        s.ended_width = mx + width;
        s.ended_height = mheight;
        const float next = mrules.padding + mheight + mtop;
        s.x = mrules.break_at_line_end ? mx : 0;
        s.y = mrules.break_at_line_end ? mtop : next;
        mx = 0;
        mtop = next;
        mheight = mrules.empty_line_height;
        return s;
    }
    // Two tests, not one negated: they differ for a NaN width too (the
    // text wraps such a unit, the text box keeps it on its line).
    const bool fits = mrules.fits_at_edge ? !(mx + width > mrules.width) : mx + width < mrules.width;
    if (fits) {
        s.x = mx;
        s.y = mtop;
        mx += width;
        mheight = std::max(mheight, height);
        return s;
    }
    s.wrapped = s.ended = true;
    s.ended_width = mx;
    s.ended_height = mheight;
    mtop = mrules.padding + mheight + mtop;
    s.x = 0;
    s.y = mtop;
    mx = width;
    mheight = height;
    return s;
}
