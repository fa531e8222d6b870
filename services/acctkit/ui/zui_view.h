// zui's view: a retained rectangle in its superview's coordinates with the
// geometry the account views compute with (frame, bounds, center, transform),
// its look (alpha, hidden, background, corner radius, border), a tag, the
// user-interaction flag, the tree of subviews, hit testing, the layout pass,
// the responder calls (touches, first responder, text) and a stable control
// id for the test driver. Also the image (a PNG at scale 2), the label and
// the image view.
//
// A view's local point p lies in its superview at
//     center + transform(p - bounds centre),
// so a scroll view's content offset is simply its bounds origin. Views are
// held by std::shared_ptr: a superview owns its subviews, and a view knows
// its superview by a plain pointer. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/acctkit/ui/zui_types.h"

class zui_canvas;
class zui_screen;
class zui_window;
class zui_view;
typedef std::shared_ptr<zui_view> zui_view_ref;

// One touch as a view sees it: its id, where it is in the window (the
// window's own coordinates), and where it was when it began.
struct zui_touch {
    int id = 0;
    zui_point window_point;
    zui_point window_begin;
    zui_window* window = nullptr;
    // The point in a view's own coordinates.
    zui_point location_in(const zui_view* view) const;
};

class zui_view : public std::enable_shared_from_this<zui_view> {
public:
    zui_view();
    explicit zui_view(const zui_rect& frame);
    virtual ~zui_view();
    zui_view(const zui_view&) = delete;
    zui_view& operator=(const zui_view&) = delete;

    // A short name of the view's class (for the driver's dumps and logs).
    virtual const char* kind() const { return "view"; }

    // Geometry. The frame is the box of the transformed bounds around the
    // centre; setting it under a rotation or scale keeps the transform and
    // picks the bounds size whose transformed box is the frame.
    zui_rect frame() const;
    void set_frame(const zui_rect& frame);
    const zui_rect& bounds() const { return mbounds; }
    void set_bounds(const zui_rect& bounds);
    const zui_point& center() const { return mcenter; }
    void set_center(const zui_point& center);
    const zui_transform& transform() const { return mtransform; }
    void set_transform(const zui_transform& t);

    // Look.
    float alpha() const { return malpha; }
    void set_alpha(float a);
    bool hidden() const { return mhidden; }
    virtual void set_hidden(bool h) { mhidden = h; }
    const zui_color& background_color() const { return mbackground; }
    void set_background_color(const zui_color& c) { mbackground = c; }
    double corner_radius() const { return mcorner_radius; }
    void set_corner_radius(double r) { mcorner_radius = r < 0 ? 0 : r; }
    double border_width() const { return mborder_width; }
    void set_border_width(double w) { mborder_width = w < 0 ? 0 : w; }
    const zui_color& border_color() const { return mborder_color; }
    void set_border_color(const zui_color& c) { mborder_color = c; }
    bool clips_to_bounds() const { return mclips; }
    void set_clips_to_bounds(bool c) { mclips = c; }
    int tag() const { return mtag; }
    void set_tag(int t) { mtag = t; }
    bool user_interaction_enabled() const { return minteraction; }
    void set_user_interaction_enabled(bool e) { minteraction = e; }
    // The test driver's name for this view ("login.guest"); empty: none.
    const std::string& control_id() const { return mcontrol_id; }
    void set_control_id(const std::string& id) { mcontrol_id = id; }

    // The tree.
    void add_subview(const zui_view_ref& view);
    void insert_subview(const zui_view_ref& view, size_t index);
    void bring_subview_to_front(zui_view* view);
    void remove_from_superview();
    void remove_all_subviews();
    zui_view* superview() const { return msuperview; }
    const std::vector<zui_view_ref>& subviews() const { return msubviews; }
    // The window the view is in (the view itself when it is one), or null.
    virtual zui_window* window();
    bool is_descendant_of(const zui_view* other) const;
    // The view itself or the first descendant (depth first) with the tag.
    zui_view* view_with_tag(int tag);
    // The view itself or the first descendant with the control id.
    zui_view* find_control(const std::string& id);

    // Coordinates: local <-> the window's coordinates, and between views of
    // one window (a null view stands for the window).
    zui_transform to_window_transform() const;
    zui_point convert_to_window(const zui_point& p) const { return to_window_transform().apply(p); }
    zui_point convert_from_window(const zui_point& p) const { return to_window_transform().inverted().apply(p); }
    zui_point convert_point(const zui_point& p, const zui_view* to) const;
    zui_rect convert_rect(const zui_rect& r, const zui_view* to) const;
    // The local-to-superview transform.
    zui_transform to_superview_transform() const;

    // Hit testing: null when hidden, not interactive, nearly transparent or
    // outside; else the top-most descendant that takes the point, or this.
    virtual zui_view* hit_test(const zui_point& local);
    virtual bool point_inside(const zui_point& local) const;
    // Visible with everything above it up to the window.
    bool visible_in_window() const;

    // Layout: a size change marks the view; the screen's layout pass calls
    // layout_subviews on every marked view, parents first.
    void set_needs_layout() { mneeds_layout = true; }
    bool needs_layout() const { return mneeds_layout; }
    void layout_if_needed();
    virtual void layout_subviews() {}

    // Responder calls. Unhandled touches go up to the superview.
    virtual void touches_began(const zui_touch& t);
    virtual void touches_moved(const zui_touch& t);
    virtual void touches_ended(const zui_touch& t);
    virtual void touches_cancelled(const zui_touch& t);
    virtual bool can_become_first_responder() const { return false; }
    bool become_first_responder();
    bool resign_first_responder();
    bool is_first_responder() const;
    // Text from the keyboard, for the first responder.
    virtual void insert_text(const std::string& text) { (void)text; }
    virtual void delete_backward() {}
    virtual void set_marked_text(const std::string& text) { (void)text; }
    virtual void press_return() {}
    // Called when the view stops being first responder.
    virtual void did_resign_first_responder() {}
    virtual void did_become_first_responder() {}

    // Drawing of the view's own content (above its background and border,
    // below its subviews), in local coordinates.
    virtual void draw_content(zui_canvas& canvas) const { (void)canvas; }

    // What an animation shows now (the model values while none runs).
    struct presentation {
        zui_point center;
        zui_rect bounds;
        zui_transform transform;
        float alpha = 1;
    };
    presentation model_values() const { return {mcenter, mbounds, mtransform, malpha}; }

protected:
    // A subclass that must know when its size changes.
    virtual void bounds_size_changed() {}

private:
    friend class zui_screen;
    void will_change_animatable();

    zui_point mcenter;
    zui_rect mbounds;
    zui_transform mtransform;
    float malpha = 1;
    bool mhidden = false;
    zui_color mbackground;
    double mcorner_radius = 0;
    double mborder_width = 0;
    zui_color mborder_color{0, 0, 0, 1};
    bool mclips = false;
    int mtag = 0;
    bool minteraction = true;
    bool mneeds_layout = true;
    std::string mcontrol_id;
    zui_view* msuperview = nullptr;
    std::vector<zui_view_ref> msubviews;
};

// An image: RGBA pixels (straight alpha, top row first) at a scale, so its
// size in points is pixels / scale.
class zui_image {
public:
    zui_image(int width, int height, std::vector<uint8_t> rgba, double scale);
    // A PNG file's bytes at the given scale; null when they do not decode.
    static std::shared_ptr<zui_image> from_png_file(const std::string& path, double scale);
    int pixel_width() const { return mw; }
    int pixel_height() const { return mh; }
    double scale() const { return mscale; }
    zui_size size() const { return {mw / mscale, mh / mscale}; }
    const std::vector<uint8_t>& rgba() const { return mrgba; }
    // A process-unique number (the drawing layer caches textures by it).
    uint64_t serial() const { return mserial; }

private:
    int mw, mh;
    std::vector<uint8_t> mrgba;
    double mscale;
    uint64_t mserial;
};
typedef std::shared_ptr<zui_image> zui_image_ref;

// A font by face name and size in points (the empty name is the account
// views' face, WenQuanYi Micro Hei, which carries their Chinese texts).
struct zui_font {
    std::string name;
    double size = 17;
    zui_font() {}
    zui_font(const std::string& n, double s) : name(n), size(s) {}
    static zui_font system(double size) { return zui_font("", size); }
    bool operator==(const zui_font& o) const { return name == o.name && size == o.size; }
};

enum class zui_text_align { left, center, right };

class zui_label : public zui_view {
public:
    // Labels take no touches unless told to, as on the platform.
    zui_label() { set_user_interaction_enabled(false); }
    explicit zui_label(const zui_rect& frame) : zui_view(frame) { set_user_interaction_enabled(false); }
    const char* kind() const override { return "label"; }
    const std::string& text() const { return mtext; }
    void set_text(const std::string& t) { mtext = t; }
    const zui_font& font() const { return mfont; }
    void set_font(const zui_font& f) { mfont = f; }
    const zui_color& text_color() const { return mcolor; }
    void set_text_color(const zui_color& c) { mcolor = c; }
    zui_text_align alignment() const { return malign; }
    void set_alignment(zui_text_align a) { malign = a; }
    // 1: one line, cut at the width; 0: wrapped over as many lines as it needs.
    int number_of_lines() const { return mlines; }
    void set_number_of_lines(int n) { mlines = n < 0 ? 0 : n; }
    void draw_content(zui_canvas& canvas) const override;

private:
    std::string mtext;
    zui_font mfont;
    zui_color mcolor{0, 0, 0, 1};
    zui_text_align malign = zui_text_align::left;
    int mlines = 1;
};

class zui_image_view : public zui_view {
public:
    // A view of the image at its natural size (at the origin). Image views
    // take no touches unless told to, as on the platform.
    explicit zui_image_view(const zui_image_ref& image);
    const char* kind() const override { return "image"; }
    const zui_image_ref& image() const { return mimage; }
    void set_image(const zui_image_ref& image) { mimage = image; }
    void draw_content(zui_canvas& canvas) const override;

private:
    zui_image_ref mimage;
};
