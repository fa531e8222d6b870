// The debug overlay the engine draws above the scene on every rendered frame:
// a scale grid over the design area (a line every 100 units, ticks every 10)
// and a label panel in the top-left corner with three built-in counters
// (frames per second, live textures, live text objects) and any number of
// named "name:value" lines that scripts set. Nothing is drawn until the panel
// or the grid is switched on. Main thread only; what it records runs on the
// render thread with the rest of the frame.
#pragma once

#include <cstdint>

#include "engine/core/zor_list.h"
#include "engine/core/zor_math.h"
#include "engine/core/zor_object.h"
#include "engine/core/zor_ref.h"
#include "engine/core/zorcstring.h"
#include "engine/graphics/zor_blend.h"
#include "engine/graphics/zor_camera.h"
#include "engine/graphics/zor_render_types.h"
#include "engine/graphics/zor_textual_style.h"

class zor_render_interface;

// Where the overlay gets its rendered lines from. The engine's own provider
// renders them as text objects; tests hand in one with known sizes.
class zor_debugger_text_provider {
public:
    virtual ~zor_debugger_text_provider() {}
    // The text in the style, held for the caller; null when it cannot be made.
    virtual zor_ref<zor_object_ref> acquire(const zor_textual_style& style, const zorcstring& text) = 0;
    virtual zor_size measure(zor_object_ref* text) = 0;
    virtual void draw(zor_object_ref* text, zor_render_interface* renderer, const zor_matrix4f& view,
                      const zor_matrix4f& world, const zor_blend_func& blend) = 0;
    // The process's live rendered text objects (the "textual count" line).
    virtual int live_count() = 0;
};

// The provider over zor_textual_object.
zor_debugger_text_provider* zor_debugger_textual_provider();

// One line of the panel.
struct zor_debuger_item {
    zorcstring name;
    zorcstring value;
    const zor_textual_style* style = nullptr;  // the overlay's, not owned
    zor_ref<zor_object_ref> text;              // or null
    uint8_t removed = 0;                       // skipped, freed at the next render
};

class zor_debugger_scene : public zor_object_ref {
public:
    enum { builtin_fps = 0, builtin_textures = 1, builtin_textuals = 2, builtin_count = 3 };
    // Grid lines per direction are capped so that every vertex of the grid
    // stays addressable by a 16-bit index: (1488 + 1488 + 2) x 22 = 65516.
    static constexpr int max_grid_lines = 1488;

    explicit zor_debugger_scene(zor_debugger_text_provider* provider = nullptr);
    ~zor_debugger_scene() override;
    zor_debugger_scene(const zor_debugger_scene&) = delete;
    zor_debugger_scene& operator=(const zor_debugger_scene&) = delete;
    const char* get_class_name() const override { return "zor_debuger_label"; }

    // The engine's overlay: made on first use and kept for the process.
    static zor_debugger_scene* get_engine_overlay();

    int set_textual_style(const zor_textual_style& style);
    const zor_textual_style& get_textual_style() const { return mstyle; }
    // Nothing unless a component moved by 2^-23 or more; else the camera
    // becomes a screen camera of the size and the overlay matrix follows.
    void set_size(const zor_size& size);
    zor_size get_size() const { return msize; }
    const zor_matrix4f& get_overlay_matrix() const { return mmatrix; }

    // The panel and the grid together; the grid alone.
    void set_label_visible(bool visible);
    bool get_label_visible() const { return mlabel_visible != 0; }
    void set_scale_visible(bool visible) { mscale_visible = visible ? 1 : 0; }
    bool get_scale_visible() const { return mscale_visible != 0; }
    void set_frame_pre_sec_visible(bool v) { set_builtin_visible(builtin_fps, v); }
    void set_texture_count_visible(bool v) { set_builtin_visible(builtin_textures, v); }
    void set_textual_count_visible(bool v) { set_builtin_visible(builtin_textuals, v); }
    bool get_frame_pre_sec_visible() const { return mbuiltin_visible[builtin_fps] != 0; }
    bool get_texture_count_visible() const { return mbuiltin_visible[builtin_textures] != 0; }
    bool get_textual_count_visible() const { return mbuiltin_visible[builtin_textuals] != 0; }

    // Names match with the ASCII letters folded; values compare exactly.
    void set_value(const zorcstringref& name, const zorcstringref& value);
    void del_value(const zorcstringref& name);
    // The frames-per-second line's number ("%d").
    void update_frame_pre_sec(int fps);

    // Records the grid and the panel with the frame's counters; frees the
    // removed items first.
    void render(zor_render_interface* renderer, float fps);

    // Back to the state of a new overlay, the style's font and every text
    // object let go (the engine calls it before the font service stops).
    void reset();

    zor_size get_panel_size() const { return mpanel; }
    const zor_vertices& get_panel_quad() const { return mpanel_quad; }
    const zor_vertices& get_grid_vertices() const { return mgrid_vertices; }
    const zor_vindices& get_grid_indices() const { return mgrid_indices; }
    const zor_debuger_item& get_builtin(int i) const { return mbuiltin[i]; }
    // Named items in the order added, removed ones included until the next render.
    const zor_list<zor_debuger_item*>& get_items() const { return mitems; }

private:
    void set_builtin_visible(int i, bool v);
    void build_text(zor_debuger_item& item);
    void store_value(zor_debuger_item& item, const zorcstringref& value);
    void refresh_counter(int i, int number);
    void relayout();
    void rebuild_grid(const zor_size& size);
    void free_removed();
    void release_texts();
    zor_size text_size(const zor_debuger_item& item) const;

    zor_debugger_text_provider* mprovider;
    uint8_t mlabel_visible = 0;
    uint8_t mscale_visible = 0;
    zor_size msize{0, 0, 0};
    zor_camera mcamera;
    zor_matrix4f mmatrix;
    zor_size mpanel{0, 0, 0};
    zor_blend_func mblend;
    zor_textual_style mstyle;
    zor_vertices mpanel_quad;
    uint16_t mpanel_index_store[4] = {0, 1, 2, 3};
    zor_vindices mpanel_indices;
    zor_vertices mgrid_vertices;
    zor_vindices mgrid_indices;
    bool mgrid_built = false;
    zor_size mgrid_size{0, 0, 0};  // the design size the grid was built for
    zor_debuger_item mbuiltin[builtin_count];
    uint8_t mbuiltin_visible[builtin_count] = {1, 0, 0};
    zor_list<zor_debuger_item*> mitems;
    int miremoved = 0;  // items marked removed and not yet freed
};
