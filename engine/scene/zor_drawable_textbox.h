// The text box: an editable text field in the scene. Three parts live here:
//
// - zor_drawable_textbox_chars, the content model: the text as character
//   units (one character with its combining marks, or a line break), each
//   with its glyph texture from the glyph cache and its quad; the units laid
//   out into lines (by graphics' zor_line_breaker, as text is); the caret (line and column) and the scroll offsets that
//   keep it visible; placeholder, password display and maximum length; and
//   its own drawing into the global canvas clipped to the text area.
// - zor_drawable_textbox_reader, which splits typed text into units.
// - zor_drawable_textbox, the node: a framed box around the model that takes
//   the keyboard when tapped (through the input dispatcher), receives typed
//   text, backspaces and touches while it holds it, and queues its active,
//   affirm and closed events on the root scene for the next frame.
//
// Everything runs on the main thread.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/zor_event.h"
#include "engine/core/zor_input_delegate.h"
#include "engine/core/zor_ticker.h"
#include "engine/graphics/zor_camera.h"
#include "engine/graphics/zor_font.h"
#include "engine/graphics/zor_render_types.h"
#include "engine/graphics/zor_texture.h"
#include "engine/scene/zor_drawable_node.h"

class zor_textual_object;
struct zor_texture_chr_cache;

// ---- events --------------------------------------------------------------------------

extern const char* const zor_event_type_textbox_active;  // "zor.event.type.textbox.active"
extern const char* const zor_event_type_textbox_affirm;  // "zor.event.type.textbox.affirm"
extern const char* const zor_event_type_textbox_closed;  // "zor.event.type.textbox.closed"

// Equality compares type and consumed flag (and the text of the affirm
// event), never the classes.
class zor_event_textbox_active : public zor_event {
public:
    zor_event_textbox_active() : zor_event(zor_event_type_textbox_active) {}
    const char* get_class_name() const override { return "zor_event_textbox_active"; }
    zorcstring to_string() const override { return zorcstring("zor_event_textbox_active"); }
    zor_event* clone() const override;
    bool equals(const zor_event* other) const override;
};

// The box text at input end. A password box's text never shows in
// to_string: it prints one '*' per character there.
class zor_event_textbox_affirm : public zor_event {
public:
    explicit zor_event_textbox_affirm(const zorcstringref& text, bool masked = false)
        : zor_event(zor_event_type_textbox_affirm), str(text), mmasked(masked) {}
    const char* get_class_name() const override { return "zor_event_textbox_affirm"; }
    // "zor.event.textbox.affirm { str:<text>}"
    zorcstring to_string() const override;
    zor_event* clone() const override;
    bool equals(const zor_event* other) const override;
    bool is_masked() const { return mmasked; }

    zorcstring str;

private:
    bool mmasked;
};

class zor_event_textbox_closed : public zor_event {
public:
    zor_event_textbox_closed() : zor_event(zor_event_type_textbox_closed) {}
    const char* get_class_name() const override { return "zor_event_textbox_closed"; }
    zorcstring to_string() const override { return zorcstring("zor_event_textbox_closed"); }
    zor_event* clone() const override;
    bool equals(const zor_event* other) const override;
};

// ---- the content model ----------------------------------------------------------------

// One character unit.
class zor_drawable_textbox_char {
public:
    enum { kind_ordinary = 1, kind_space = 3, kind_break = 4, kind_tab = 5 };

    explicit zor_drawable_textbox_char(const zorcstringref& text);

    // Takes the glyph (size := its image size) and rebuilds the quad.
    void take_glyph(const zor_texture& glyph);
    void drop_glyph() { glyph = zor_texture(); }
    // Moves the unit; the quad follows only on a real change.
    void place(float x, float y);
    void update_quad();

    zorcstring text;
    int kind;
    zor_spot position;
    zor_size size;
    zor_texture glyph;
    zor_vertex quad[4];
};

// Splits typed text into units: a "\n" is always a unit of its own, runs of
// carriage returns are skipped, a lead byte 0xFE or 0xFF ends the text, and a
// character cut off by the end or by a bad continuation byte takes the rest
// of the text as its unit, after which the text ends.
class zor_drawable_textbox_reader {
public:
    explicit zor_drawable_textbox_reader(const zorcstringref& text)
        : mbegin(text.get_data()),
          mcurrent(text.get_data()),
          mend(text.get_data() ? text.get_data() + (text.get_length() > 0 ? text.get_length() : 0) : nullptr) {}
    // The next unit, empty at the end.
    zorcstringref read();

private:
    const char* mbegin;
    const char* mcurrent;
    const char* mend;
};

class zor_drawable_textbox_chars {
public:
    // One line: rect (y its top, w the right edge of its last unit, h its
    // height; x, z and d are 0) and its units [first, first + count).
    struct line {
        zor_rect rect;
        int first = 0;
        int count = 0;
    };

    zor_drawable_textbox_chars();
    zor_drawable_textbox_chars(const zorcstringref& text, bool multiline, int max_length, bool password,
                               const zor_size& area, const zor_font& font, uint32_t fore_color);
    ~zor_drawable_textbox_chars();
    zor_drawable_textbox_chars(const zor_drawable_textbox_chars&) = delete;
    zor_drawable_textbox_chars& operator=(const zor_drawable_textbox_chars&) = delete;

    // ---- queries
    zorcstring get_text();
    // First unit of the caret line plus the column; -1 when the caret is not
    // on a line of the model.
    int get_caret_index() const;
    int get_caret_line() const { return mcaret_line; }
    int get_caret_column() const { return mcaret_column; }
    int get_max_length() const { return mmax_length; }
    bool is_multiline() const { return mmultiline != 0; }
    bool is_password() const { return mpassword != 0; }
    zorcstring get_prompt_string() const { return mprompt; }
    uint32_t get_prompt_color() const { return mprompt_color; }
    uint32_t get_fore_color() const { return mfore_color; }
    zorcstring get_font_name() const { return mfont.get_name(); }
    float get_font_size() const { return mfont.get_size(); }
    const zor_font& get_font() const { return mfont; }
    int get_selection_start() const { return mselection_start; }
    int get_selection_length() const { return mselection_length; }
    float get_scroll_x() const { return mscroll_x; }
    float get_scroll_y() const { return mscroll_y; }
    float get_caret_alpha() const { return mcaret_alpha; }
    zor_size get_area_size() const { return marea; }
    int get_unit_count() const { return static_cast<int>(munits.size()); }
    const zor_drawable_textbox_char* get_unit(int i) const {
        return i >= 0 && i < get_unit_count() ? munits[static_cast<size_t>(i)] : nullptr;
    }
    int get_line_count() const { return static_cast<int>(mlines.size()); }
    const line* get_line(int i) const {
        return i >= 0 && i < get_line_count() ? &mlines[static_cast<size_t>(i)] : nullptr;
    }
    // The caret bar: top-left and bottom-right corners, scroll included.
    zor_rect get_caret_rect() const;
    zor_textual_object* get_prompt_object() const { return mprompt_object.get(); }
    // The storage the model holds: its units, lines, text and placeholder.
    int64_t get_held_bytes() const;

    // ---- setters (each does nothing for the stored value)
    void set_text(const zorcstringref& text);
    // 0 or less: no limit (nothing removed). Otherwise units past the first n
    // are removed from the end.
    void set_max_length(int n);
    void set_multiline(bool multiline);
    void set_password(bool password);
    void set_fore_color(uint32_t argb);
    void set_prompt_string(const zorcstringref& text);
    void set_prompt_color(uint32_t argb);
    void set_font(const zorcstringref& name, float size);
    void set_area_size(const zor_size& size);

    // ---- editing
    void insert_text(const zorcstringref& text);
    void delete_range(int index, int count);
    void delete_backward();
    void delete_line();
    void move_caret_to_end();

    // ---- caret and drawing
    void set_caret_index(int index);
    // A point in text-area coordinates.
    void set_caret_from_point(float x, float y);
    // dt in seconds: the caret's blink, a triangle wave of period 1 s.
    void tick(float dt);
    void draw(zor_render_interface* renderer, const zor_matrix4f& view, const zor_matrix4f& model,
              const zor_blend_func& blend, bool show_caret);

private:
    void destroy_units();
    void rebuild_units(const zorcstringref& text);
    void refresh_glyphs();
    void give_glyph(zor_drawable_textbox_char* unit);
    zor_texture glyph_for(const zorcstringref& text) const;
    void layout_lines();
    void relayout(int edit, int delta);
    void update_caret_quad();
    void rebuild_prompt();
    void remove_units(int index, int count);
    // Puts the caret at a unit index without scrolling (clamped to the text).
    void place_caret(int index);
    void scroll_to_caret_line(bool last_line_step);
    float line_height() const;

    std::vector<line> mlines;
    std::vector<zor_drawable_textbox_char*> munits;
    zorcstringbuffer mtext;
    zor_texture_chr_cache* mpglyphs;
    uint8_t mtext_changed = 0;
    int mcaret_line = 0;
    int mcaret_column = 0;
    int mselection_start = 0;
    int mselection_length = 0;
    uint8_t mpassword = 0;
    int mmax_length = 0;
    uint8_t mmultiline = 0;
    float mscroll_x = 0;
    float mscroll_y = 0;
    zorcstring mprompt;
    uint32_t mprompt_color = 0xffbbbbbbu;
    zor_font mfont;
    zorcstring mfont_name;
    float mfont_size = 0;
    uint32_t mfore_color = 0xff000000u;
    zor_ref<zor_textual_object> mprompt_object;
    zor_vertex mcaret_quad[4];
    uint32_t mcaret_color = 0xff000000u;
    float mcaret_alpha = 1.0f;
    float mblink_time = 0;
    float mblink_period = 1000.0f;
    zor_size marea;
    zor_camera mcamera;
    zor_matrix4f mcamera_matrix;
};

// ---- the node ---------------------------------------------------------------------------

class zor_drawable_textbox : public zor_drawable_node, public zor_input_delegate, public zor_tick_object {
public:
    zor_drawable_textbox();
    zor_drawable_textbox(const zorcstringref& text, bool multiline, int max_length, bool password, int input_type,
                         const zor_spot& position, const zor_rect& rect, float font_size,
                         const zorcstringref& font_name, uint32_t fore_color, uint32_t back_color,
                         uint32_t border_color);
    ~zor_drawable_textbox() override;

    const char* get_class_name() const override { return "zor_drawable_textbox"; }
    int get_type_id() const override { return zor_drawable_type_textbox; }
    zorcstring to_string() const override { return zorcstring("zor_drawable_textbox{}"); }
    void draw(zor_render_interface* renderer, const zor_matrix4f& view, const zor_matrix4f& parent,
              const zor_rect& view_rect, const zor_premultiply_color4f& color, bool dirty, float alpha) override;
    void on_bounds_changed() override;
    void on_transform_changed() override { mark_frame_dirty(); }
    void join_ticker() override;
    void leave_ticker() override;
    void on_enter_stage() override;
    void on_exit_stage() override;
    void collect_hits(const zor_spot& point, const zor_matrix4f& parent_hit, bool dirty,
                      zor_list<zor_drawable_node*>& hits) override;

    virtual int accepts_input() { return 1; }
    zor_rect get_rect() const { return mrect; }
    zor_size get_textbox_size() const { return zor_size{mrect.width, mrect.height, mrect.depth}; }
    zor_spot get_rect_origin() const { return zor_spot{mrect.x, mrect.y, mrect.z}; }
    bool is_active() const { return mactive != 0; }
    int get_tracked_touch() const { return mtracked_touch; }
    zor_drawable_textbox_chars* get_model() { return &mmodel; }

    // ---- zor_input_delegate
    void on_input_begin(float shift, float keyboard_a, float keyboard_b) override;
    void on_input_end(float keyboard_a, float keyboard_b) override;
    void insert(const zorcstringref& text) override { insert_text(text); }
    void insert_text(const zorcstringref& text) override;
    void delete_range(int index, int count) override { mmodel.delete_range(index, count); }
    void delete_backward() override;
    void delete_line() override { mmodel.delete_line(); }
    void move_caret_to_end() override { mmodel.move_caret_to_end(); }
    int get_selection_start() override { return mmodel.get_selection_start(); }
    int get_selection_length() override { return mmodel.get_selection_length(); }
    zorcstring get_text() override { return mmodel.get_text(); }
    void set_text(const zorcstringref& text) override { mmodel.set_text(text); }
    // The node's global bounds; zeros when they cannot be computed.
    zor_rect get_input_rect() override;
    // The caret bar in scene coordinates (the input method's window goes there).
    zor_rect get_caret_rect() override;
    int get_input_type() override { return minput_type; }
    void on_input_touch_start(zor_touch_event* event) override;
    void on_input_touch_moved(zor_touch_event* event) override;
    void on_input_touch_ended(zor_touch_event* event) override;
    void on_input_touch_cancelled(zor_touch_event*) override {}

    // ---- own touch listeners
    void on_own_touch_start(zor_drawable_node* target, zor_event* event);
    void on_own_touch_ended(zor_drawable_node* target, zor_event* event);
    void on_own_touch_leave(zor_drawable_node* target, zor_event* event);
    void on_own_touch_cancelled(zor_drawable_node* target, zor_event* event);

    void rebuild_frame();
    // zor_tick_object
    void tick(float dt) override { mmodel.tick(dt); }

    void set_textbox_size(const zor_size& size);
    void set_font(const zorcstringref& name, float size) { mmodel.set_font(name, size); }
    void set_password(bool v) { mmodel.set_password(v); }
    void set_maxlength(int n) { mmodel.set_max_length(n); }
    void set_multiline(bool v) { mmodel.set_multiline(v); }
    void set_fore_color(uint32_t argb) { mmodel.set_fore_color(argb); }
    void set_prompt_string(const zorcstringref& text) { mmodel.set_prompt_string(text); }
    void set_prompt_color(uint32_t argb) { mmodel.set_prompt_color(argb); }
    bool get_password() const { return mmodel.is_password(); }
    int get_maxlength() const { return mmodel.get_max_length(); }
    bool get_multiline() const { return mmodel.is_multiline(); }
    zorcstring get_fontname() const { return mmodel.get_font_name(); }
    float get_fontsize() const { return mmodel.get_font_size(); }
    uint32_t get_fore_color() const { return mmodel.get_fore_color(); }
    zorcstring get_prompt_string() const { return mmodel.get_prompt_string(); }
    uint32_t get_prompt_color() const { return mmodel.get_prompt_color(); }
    void set_back_color(uint32_t argb) { mback_color = argb; }
    void set_box_border_color(uint32_t argb) { mbox_border_color = argb; }
    uint32_t get_back_color() const { return mback_color; }
    uint32_t get_box_border_color() const { return mbox_border_color; }

    // Makes the box the keyboard's target: 1 when the platform showed the
    // keyboard, 0 when it refused.
    int open_keyboard();

private:
    void add_own_listeners();
    bool inside(const zor_spot& p) const;
    void set_caret_from_local(const zor_spot& p);
    void queue(zor_event* event);

    zor_rect mrect;
    int minput_type = 0;
    uint8_t mactive = 0;
    uint32_t mbox_border_color = 0xff888888u;
    uint32_t mback_color = 0xffffffffu;
    zor_vertex mouter[4];
    zor_vertex minner[4];
    zor_spot mtouch_start;
    zor_drawable_textbox_chars mmodel;
    int mtracked_touch = 0;
};
