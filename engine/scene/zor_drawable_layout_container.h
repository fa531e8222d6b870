// A container that places its children in a row or a column inside a layout
// box. It lays out again after every change of its child list and of its own
// settings, never when a child changes size on its own.
//
// Orientation: 0 left (row from the left), 1 up (column from the top),
// 2 right (row from the right), 3 down (column from the bottom).
// Mode: 0 tightness (each child takes its own frame width or height plus the
// interval), 1 blance (the box is cut into equal slots; the interval is not
// used).
#pragma once

#include <cstdint>

#include "engine/scene/zor_drawable_container.h"

// Four paddings.
struct zor_drawable_side {
    float left = 0, top = 0, right = 0, bottom = 0;
    // True when any of the four differs by more than 2^-23.
    bool operator!=(const zor_drawable_side& o) const;
    bool operator==(const zor_drawable_side& o) const { return !(*this != o); }
};

class zor_drawable_layout_container : public zor_drawable_container {
public:
    enum { orientation_left = 0, orientation_up = 1, orientation_right = 2, orientation_down = 3 };
    enum { mode_tightness = 0, mode_blance = 1 };

    zor_drawable_layout_container();
    // A layout width or height of 0 is replaced by the engine's logical one.
    // No layout runs here.
    zor_drawable_layout_container(int orientation, int mode, const zor_size& layout_size,
                                  const zor_drawable_side& padding, float interval);

    zor_size get_layout_size() const { return mlayout_size; }
    void set_layout_size(const zor_size& size);
    zor_drawable_side get_padding() const { return mpadding; }
    void set_padding(const zor_drawable_side& padding);
    int get_orientation() const { return morientation; }
    void set_orientation(int orientation);
    int get_mode() const { return mmode; }
    void set_mode(int mode);
    float get_interval() const { return minterval; }
    void set_interval(float interval);

    void append_child(zor_drawable_node* node) override;
    void insert_child(zor_drawable_node* node, int index) override;
    bool remove_child(zor_drawable_node* node) override;
    void remove_child_at(int index) override;
    bool moveto_child(zor_drawable_node* node, int index) override;
    bool swap_children_at(int a, int b) override;
    bool swap_child(zor_drawable_node* a, zor_drawable_node* b) override;
    void clear_children() override;
    bool set_child(int index, zor_drawable_node* node) override;

    // Places the children by the current settings.
    void layout();

private:
    zor_size mlayout_size;
    zor_drawable_side mpadding;
    int32_t morientation;
    int32_t mmode;
    float minterval;
};
