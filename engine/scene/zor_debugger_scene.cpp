/*
 * Draws a debugging overlay: a translucent panel of "name:value" text lines, first the enabled
 * built-in counters and then caller items, plus an optional grid with lines every 100 units and
 * 10-unit ticks. Setting or changing a value rebuilds its text through the text provider and calls
 * relayout, which resizes the panel quad to the visible lines. Items marked by del_value stay
 * listed until render calls free_removed, and miremoved counts them so frames with none skip the
 * walk. set_size must run first for mmatrix to hold the camera's projection and view.
 */
#include "engine/scene/zor_debugger_scene.h"

#include <cmath>
#include <new>

#include "engine/core/zor_render_interface.h"
#include "engine/graphics/zor_font.h"
#include "engine/graphics/zor_gl.h"  // the blend factors
#include "engine/graphics/zor_render_state.h"
#include "engine/graphics/zor_textual_object.h"
#include "engine/graphics/zor_texture2d.h"

namespace {

// Labels for the built-in counters, indexed by the builtin_* constants; each line shows as
// label:value.
const char* const k_builtin_names[zor_debugger_scene::builtin_count] = {"frame pre sec", "texture count",
                                                                        "textual count"};

// The default provider: its texts are zor_textual_object instances, so measure and draw cast back
// to that type and treat null as nothing to show.
class textual_provider : public zor_debugger_text_provider {
public:
    zor_ref<zor_object_ref> acquire(const zor_textual_style& style, const zorcstring& text) override {
        return zor_ref<zor_object_ref>(zor_textual_object::find_or_create(style, text));
    }
    zor_size measure(zor_object_ref* text) override {
        return text ? static_cast<zor_textual_object*>(text)->get_size() : zor_size();
    }
    void draw(zor_object_ref* text, zor_render_interface* renderer, const zor_matrix4f& view,
              const zor_matrix4f& world, const zor_blend_func& blend) override {
        if (text)
            static_cast<zor_textual_object*>(text)->draw(renderer, view, world, blend,
                                                         zor_premultiply_color4f(0, 0, 0, 1), 1.0f);
    }
    int live_count() override { return zor_textual_object::get_live_count(); }
};

// Grid lines for one side: trunc(side / 100), nothing for a side that is not
// a positive finite number, at most max_grid_lines.
int grid_steps(float side) {
    // !(side > 0) also catches NaN: 1024 gives 10, 99 gives 0, infinity gives 0, and large finite
    // sides stop at max_grid_lines.
    if (!(side > 0.0f) || !std::isfinite(side)) return 0;
    const float steps = std::trunc(side / 100.0f);
    return steps >= float(zor_debugger_scene::max_grid_lines) ? zor_debugger_scene::max_grid_lines : int(steps);
}

// Writes one line segment as two vertices and moves v past them; rebuild_grid sizes its buffer for
// exactly these writes.
void put(zor_vertex*& v, float x1, float y1, float x2, float y2) {
    *v++ = zor_vertex{x1, y1, 0, 0, 0, 0, 0, 0, 0};
    *v++ = zor_vertex{x2, y2, 0, 0, 0, 0, 0, 0, 0};
}

}  // namespace

zor_debugger_text_provider* zor_debugger_textual_provider() {
    // One function-local instance, shared by every scene built without its own provider.
    static textual_provider provider;
    return &provider;
}

// A null provider falls back to the shared default. Color blends by source alpha, while the alpha
// channel adds source alpha over the rest. The panel quad starts as an empty rect whose four
// vertices relayout rewrites, and every built-in line points at mstyle.
zor_debugger_scene::zor_debugger_scene(zor_debugger_text_provider* provider)
    : mprovider(provider ? provider : zor_debugger_textual_provider()),
      mblend(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA),
      mstyle(zor_font::get_current_font(), 0xFFFFFFFFu, false, 0, zor_spot{0, 0, 0}, 0, false, 0, 0,
             zor_size{0, 0, 0}, 0),
      mpanel_quad(zor_vertices::make_rect(zor_rect{})),
      mpanel_indices(mpanel_index_store, 4) {
    for (int i = 0; i < builtin_count; ++i) {
        mbuiltin[i].name = k_builtin_names[i];
        mbuiltin[i].style = &mstyle;
    }
}

zor_debugger_scene::~zor_debugger_scene() {
    // Texts are released first, while every item still exists; then the items this scene allocated
    // are deleted.
    release_texts();
    for (auto* n = mitems.get_head(); n; n = n->next) delete n->value;
    mitems.clear();
}

zor_debugger_scene* zor_debugger_scene::get_engine_overlay() {
    // Kept for the life of the process, like the engine and its root scene.
    static zor_debugger_scene* overlay = new zor_debugger_scene();
    return overlay;
}

int zor_debugger_scene::set_textual_style(const zor_textual_style& style) {
    // Existing texts are not rebuilt here, so only texts acquired afterwards use the new style.
    // The result is always 0.
    mstyle = style;
    return 0;
}

void zor_debugger_scene::set_size(const zor_size& size) {
    // Equal sizes skip the camera work; otherwise mmatrix is rebuilt from the camera's projection
    // and view for the new screen.
    if (size.equals(msize)) return;
    msize = size;
    mcamera.set_screen_size(size.w, size.h);
    mmatrix = zor_matrix4f(mcamera.get_projection_matrix(), mcamera.get_view_matrix());
}

void zor_debugger_scene::set_label_visible(bool visible) {
    // One switch covers both the label panel and the grid.
    mlabel_visible = mscale_visible = visible ? 1 : 0;
}

void zor_debugger_scene::set_builtin_visible(int i, bool v) {
    const uint8_t flag = v ? 1 : 0;
    if (mbuiltin_visible[i] == flag) return;
    mbuiltin_visible[i] = flag;
    // A shown or hidden line changes what the panel must cover.
    relayout();
}

// ---------------------------------------------------------------- items

void zor_debugger_scene::build_text(zor_debuger_item& item) {
    // For the first built-in with value 60 this gives the text frame pre sec:60.
    const zorcstring text(item.name, zorcstringref(":"), item.value);
    item.text = mprovider->acquire(mstyle, text);
}

void zor_debugger_scene::store_value(zor_debuger_item& item, const zorcstringref& value) {
    // The text is rebuilt before relayout because relayout measures the new text.
    item.value = value;
    build_text(item);
    relayout();
}

void zor_debugger_scene::set_value(const zorcstringref& name, const zorcstringref& value) {
    // The first item whose name matches is updated. If it was marked removed, it is revived and
    // taken off miremoved, so that count keeps matching the marked items.
    for (auto* n = mitems.get_head(); n; n = n->next) {
        zor_debuger_item& item = *n->value;
        if (!item.name.equals(name, false)) continue;
        const bool was_removed = item.removed != 0;
        item.removed = 0;
        if (was_removed) --miremoved;
        if (!item.value.equals(value, true)) store_value(item, value);
        else if (was_removed) relayout();  // the line is back: the panel must cover it again
        return;
    }
    // New names are appended at the end; a failed allocation or append drops the value without
    // reporting it.
    auto* item = new (std::nothrow) zor_debuger_item();
    if (!item) return;
    item->name = name;
    item->value = value;
    item->style = &mstyle;
    if (!mitems.append(item)) {
        delete item;
        return;
    }
    build_text(*item);
    relayout();
}

void zor_debugger_scene::del_value(const zorcstringref& name) {
    // Deletion is deferred: every matching unmarked item is marked, relayout leaves them out of
    // the panel at once, and free_removed deletes them at the next render.
    bool marked = false;
    for (auto* n = mitems.get_head(); n; n = n->next)
        if (n->value->name.equals(name, false) && !n->value->removed) {
            n->value->removed = 1;
            ++miremoved;
            marked = true;
        }
    if (marked) relayout();
}

void zor_debugger_scene::refresh_counter(int i, int number) {
    const zorcstring text = zor_to_string(number);
    // An unchanged number keeps its text, so a steady counter acquires no new text each frame.
    if (mbuiltin[i].value.equals(text, true)) return;
    store_value(mbuiltin[i], text);
}

void zor_debugger_scene::update_frame_pre_sec(int fps) { refresh_counter(builtin_fps, fps); }

zor_size zor_debugger_scene::text_size(const zor_debuger_item& item) const {
    return item.text ? mprovider->measure(item.text.get()) : zor_size();
}

void zor_debugger_scene::relayout() {
    // Built-in lines stack with no gap and caller items with a 2-unit gap each; the width is the
    // widest line. Two built-ins 16 high and one item 16 high give a panel 50 high.
    float w = 0, h = 0;
    for (int i = 0; i < builtin_count; ++i) {
        if (!mbuiltin_visible[i]) continue;
        const zor_size s = text_size(mbuiltin[i]);
        h += s.h;
        if (s.w > w) w = s.w;
    }
    for (auto* n = mitems.get_head(); n; n = n->next) {
        if (n->value->removed) continue;
        const zor_size s = text_size(*n->value);
        h += s.h + 2;
        if (s.w > w) w = s.w;
    }
    mpanel = zor_size{w, h, 0};
    zor_vertex* q = mpanel_quad.pvertices;
    // Without quad storage, only the recorded panel size changes.
    if (!q) return;
    const float xs[4] = {0, w, w, 0}, ys[4] = {0, 0, h, h};
    for (int i = 0; i < 4; ++i) q[i] = zor_vertex{xs[i], ys[i], 0, 0, 0, 0, 0, 0, 0};
}

void zor_debugger_scene::free_removed() {
    if (miremoved == 0) return;  // the usual frame: nothing to walk
    miremoved = 0;
    auto* n = mitems.get_head();
    while (n) {
        // next is taken before the node is removed from the list.
        auto* next = n->next;
        if (n->value->removed) {
            zor_debuger_item* item = n->value;
            mitems.remove_node(n);
            delete item;
        }
        n = next;
    }
}

void zor_debugger_scene::release_texts() {
    // Only the text references are dropped; values and items stay, and a line without text
    // measures as zero size.
    for (auto& item : mbuiltin) {
        item.text.reset();
    }
    for (auto* n = mitems.get_head(); n; n = n->next) {
        n->value->text.reset();
    }
}

void zor_debugger_scene::reset() {
    // Returns to the starting state: caller items are deleted, counter values cleared, panel and
    // grid hidden, only the first counter enabled, and the font replaced by a default zor_font.
    // With every text released, relayout leaves an empty panel.
    release_texts();
    for (auto* n = mitems.get_head(); n; n = n->next) delete n->value;
    mitems.clear();
    miremoved = 0;
    for (auto& item : mbuiltin) item.value = zorcstring();
    mlabel_visible = mscale_visible = 0;
    mbuiltin_visible[0] = 1, mbuiltin_visible[1] = 0, mbuiltin_visible[2] = 0;
    mstyle.set_font(zor_font());
    relayout();
}

// ---------------------------------------------------------------- drawing

void zor_debugger_scene::rebuild_grid(const zor_size& size) {
    // Each of the columns + 1 vertical positions and rows + 1 horizontal ones gets two adjacent
    // full lines and nine ticks, 11 segments or 22 vertices. A 1024 by 768 size gives 10 and 7
    // steps, so (10 + 7 + 2) * 22 = 418 vertices.
    const int columns = grid_steps(size.w), rows = grid_steps(size.h);
    const int count = (columns + rows + 2) * 22;
    zor_vertex* store = new (std::nothrow) zor_vertex[static_cast<size_t>(count)];
    // If either allocation fails, the old grid is dropped too, leaving nothing to draw.
    if (!store || mgrid_indices.reset(count) != 0) {
        delete[] store;
        mgrid_vertices.reset();
        mgrid_indices.reset();
        return;
    }
    zor_vertex* v = store;
    for (int i = 0; i <= columns; ++i) {
        const float x = 100.0f * float(i);
        put(v, x, 0, x, size.h);
        put(v, x + 1, 0, x + 1, size.h);
        // Ticks 10 units long stand at each 10-unit step after a major line, along the y = 0 edge.
        for (int j = 1; j <= 9; ++j) put(v, x + 10.0f * float(j), 0, x + 10.0f * float(j), 10);
    }
    for (int i = 0; i <= rows; ++i) {
        const float y = 100.0f * float(i);
        put(v, 0, y, size.w, y);
        put(v, 0, y + 1, size.w, y + 1);
        for (int j = 1; j <= 9; ++j) put(v, 0, y + 10.0f * float(j), 10, y + 10.0f * float(j));
    }
    mgrid_vertices.reset();
    mgrid_vertices.pvertices = store;
    mgrid_vertices.count = count;
    // The new store replaces the previous grid buffer, and owned marks it as the vertex set's own.
    mgrid_vertices.owned = 1;
    // The indices walk the vertices in the order put wrote them, two per segment.
    for (int i = 0; i < count; ++i) mgrid_indices.pindices[i] = static_cast<uint16_t>(i);
    mgrid_built = true;
    mgrid_size = size;
}

void zor_debugger_scene::render(zor_render_interface* renderer, float fps) {
    if (!renderer) return;
    const zor_matrix4f& world = zor_matrix4f_identity;
    if (mscale_visible) {
        const zor_size design = zor_render_get_logica_size();
        if (!mgrid_built || !design.equals(mgrid_size)) {
            // The grid follows the design size; the camera stays as set. It
            // keeps the size it was built for apart from the stored size, so a
            // size that set_size stored first still rebuilds it.
            msize = design;
            rebuild_grid(design);
        }
        if (!mgrid_vertices.empty())
            renderer->drawline(mmatrix, world, mblend, mgrid_vertices, mgrid_indices,
                               zor_color4f(1, 1, 1, 128.0f / 255.0f));
    }
    // Marked items are freed before drawing, so the item loop below needs no removed check and
    // draws exactly the lines relayout measured.
    free_removed();
    if (!mlabel_visible) return;

    // The counters first, so that the panel recorded below already covers
    // the lines drawn on it.
    if (mbuiltin_visible[builtin_fps]) refresh_counter(builtin_fps, int(fps));
    if (mbuiltin_visible[builtin_textures]) refresh_counter(builtin_textures, zor_texture2d::get_live_count());
    if (mbuiltin_visible[builtin_textuals]) refresh_counter(builtin_textuals, mprovider->live_count());

    // The panel is drawn in black at 48/255 behind the lines, at the size the last relayout
    // recorded.
    renderer->fillrect(mmatrix, world, mblend, mpanel_quad, mpanel_indices, zor_color4f(0, 0, 0, 48.0f / 255.0f));
    float y = 0;
    // Lines are placed with the same steps relayout summed: built-ins by their height and items by
    // height plus 2, so the panel covers them.
    for (int i = 0; i < builtin_count; ++i) {
        if (!mbuiltin_visible[i]) continue;
        mprovider->draw(mbuiltin[i].text.get(), renderer, mmatrix, zor_matrix4f::make_translate(0, y, 0), mblend);
        y += text_size(mbuiltin[i]).h;
    }
    for (auto* n = mitems.get_head(); n; n = n->next) {
        const zor_debuger_item& item = *n->value;
        mprovider->draw(item.text.get(), renderer, mmatrix, zor_matrix4f::make_translate(0, y, 0), mblend);
        y += text_size(item).h + 2;
    }
}
