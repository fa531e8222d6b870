// An ordered group of image filters that turns one texture into a filtered
// texture with render-to-texture passes in the main thread's GL context.
// Scripts run groups on textures; a container's filter slot keeps one alive.
#pragma once

#include <vector>

#include "engine/core/zor_object.h"
#include "engine/graphics/zor_drawable_filter.h"
#include "engine/graphics/zor_texture.h"

class zor_drawable_filters : public zor_object_ref {
public:
    // Where apply leaves its result.
    enum {
        target_src_texture = 0,  // the source texture, filtered in place
        target_new_texture = 1,  // a new texture of the source's size; the source is not changed
        target_ext_texture = 2,  // a new texture grown by the filters' padding; the source is not changed
    };

    zor_drawable_filters();
    ~zor_drawable_filters() override;
    const char* get_class_name() const override { return "zor_drawable_filter_group"; }

    virtual int get_count() const { return static_cast<int>(mfilters.size()); }
    virtual int get_pass_count() const;
    // The group owns what it holds.
    virtual void append(zor_drawable_filter* filter);
    // Takes the first occurrence out (not destroyed); nothing when absent.
    virtual void remove(zor_drawable_filter* filter);
    virtual void clear();
    virtual zor_drawable_filter* get(int index) const;
    // The offset and size of the largest output any filter makes of the input.
    virtual int get_output_rect(const zor_size& input, zor_size& offset, zor_size& size);
    // The filtered image, or an empty handle for an empty source, an unknown
    // kind, an empty group or a failed GL step.
    virtual zor_texture apply(const zor_texture& source, int target);
    // Draws the source's image into the destination with its bottom-left
    // corner at `offset`, over a cleared destination; 0 or -1.
    virtual int copy_texture(const zor_texture& source, const zor_size& offset, const zor_texture& destination);

private:
    // Runs `count` filters in order starting from `a` (b is the spare); the
    // result is in the handle returned through `result`.
    int chain(zor_texture& a, zor_texture& b, int count, zor_texture& result);

    std::vector<zor_drawable_filter*> mfilters;
};
