#include "engine/graphics/zor_atlas_packer.h"

#include <algorithm>

zor_atlas_packer::zor_atlas_packer(int width, int height) : mwidth(width > 0 ? width : 0), mheight(height > 0 ? height : 0) {}

bool zor_atlas_packer::fits_height(int h, const shelf& s) {
    if (h > s.h) return false;
    // An empty shelf takes any height; a used one wastes at most a quarter
    // of its height (and a few rows), so short pictures do not spread over
    // tall shelves.
    return s.count == 0 || s.h - h <= s.h / 4 + 2;
}

bool zor_atlas_packer::take(shelf& s, int w, int h, zor_atlas_rect& out) {
    for (size_t i = 0; i < s.gaps.size(); ++i) {
        span& g = s.gaps[i];
        if (g.w < w) continue;
        out = zor_atlas_rect{g.x, s.y, w, h};
        g.x += w;
        g.w -= w;
        if (g.w == 0) s.gaps.erase(s.gaps.begin() + std::ptrdiff_t(i));
        ++s.count;
        return true;
    }
    if (mwidth - s.end < w) return false;
    out = zor_atlas_rect{s.end, s.y, w, h};
    s.end += w;
    ++s.count;
    return true;
}

bool zor_atlas_packer::allocate(int w, int h, zor_atlas_rect& out) {
    if (w < 1 || h < 1 || w > mwidth || h > mheight) return false;
    // The lowest shelf that takes it, trying the tightest heights first.
    std::vector<size_t> order;
    for (size_t i = 0; i < mshelves.size(); ++i)
        if (fits_height(h, mshelves[i])) order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [this](size_t a, size_t b) { return mshelves[a].h < mshelves[b].h; });
    for (size_t i : order) {
        shelf& s = mshelves[i];
        if (s.count == 0 && s.h > h) {
            // An empty shelf taller than needed: the rows below become an
            // empty shelf of their own.
            const shelf rest{s.y + h, s.h - h, 0, 0, {}};
            s.h = h;
            mshelves.insert(mshelves.begin() + std::ptrdiff_t(i) + 1, rest);
        }
        if (take(mshelves[i], w, h, out)) {
            ++mcount;
            return true;
        }
    }
    if (mheight - mnext_y < h) return false;
    mshelves.push_back(shelf{mnext_y, h, 0, 0, {}});
    mnext_y += h;
    take(mshelves.back(), w, h, out);
    ++mcount;
    return true;
}

void zor_atlas_packer::release(const zor_atlas_rect& r) {
    auto it = std::find_if(mshelves.begin(), mshelves.end(), [&](const shelf& s) { return s.y == r.y; });
    if (it == mshelves.end() || it->count == 0 || r.w < 1) return;
    shelf& s = *it;
    --s.count;
    --mcount;
    if (s.count == 0) {
        s.end = 0;
        s.gaps.clear();
        // Empty neighbours join it, so tall rectangles find room again.
        size_t i = size_t(it - mshelves.begin());
        if (i + 1 < mshelves.size() && mshelves[i + 1].count == 0) {
            mshelves[i].h += mshelves[i + 1].h;
            mshelves.erase(mshelves.begin() + std::ptrdiff_t(i) + 1);
        }
        if (i > 0 && mshelves[i - 1].count == 0) {
            mshelves[i - 1].h += mshelves[i].h;
            mshelves.erase(mshelves.begin() + std::ptrdiff_t(i));
        }
    } else {
        auto at = std::lower_bound(s.gaps.begin(), s.gaps.end(), r.x,
                                   [](const span& g, int x) { return g.x < x; });
        at = s.gaps.insert(at, span{r.x, r.w});
        // Join the gap to its neighbours.
        if (at + 1 != s.gaps.end() && at->x + at->w == (at + 1)->x) {
            at->w += (at + 1)->w;
            s.gaps.erase(at + 1);
        }
        if (at != s.gaps.begin() && (at - 1)->x + (at - 1)->w == at->x) {
            (at - 1)->w += at->w;
            at = s.gaps.erase(at) - 1;
        }
        // A gap reaching the end gives its room back to the end.
        if (at->x + at->w == s.end) {
            s.end = at->x;
            s.gaps.erase(at);
        }
    }
    // Empty shelves at the bottom give their rows back to the page.
    while (!mshelves.empty() && mshelves.back().count == 0) {
        mnext_y = mshelves.back().y;
        mshelves.pop_back();
    }
}
