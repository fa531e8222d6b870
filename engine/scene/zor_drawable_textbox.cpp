/*
 * Holds editable text as a row of heap units, one per character with its combining marks, each
 * carrying its glyph texture and a quad; lines index into that row, and the caret is a line and a
 * column. Changes go through the same steps in order: units are rebuilt or edited, glyphs are
 * assigned, lines are laid out, and then the caret is placed. The model draws its glyphs into a
 * clipped canvas the size of its area and draws that canvas at the node's place. The node draws a
 * border and a background, insets the model by 4 on each side, and opens the keyboard from
 * touches. Keyboard callbacks from the input dispatcher edit the model, and input begin and end
 * queue the active, affirm and closed events to the root scene.
 */
#include "engine/scene/zor_drawable_textbox.h"

#include <algorithm>
#include <cmath>

#include "engine/core/zor_input_dispatcher.h"
#include "engine/core/zor_list.h"
#include "engine/core/zor_render_interface.h"
#include "engine/core/zorcstring.h"
#include "engine/graphics/zor_line_breaker.h"
#include "engine/graphics/zor_texture2d.h"
#include "engine/graphics/zor_texture_chr.h"
#include "engine/graphics/zor_textual_object.h"
#include "engine/graphics/zor_textual_style.h"
#include "engine/scene/zor_drawable_scene.h"

// Type names of the three events the box queues; the events below compare them through get_type.
const char* const zor_event_type_textbox_active = "zor.event.type.textbox.active";
const char* const zor_event_type_textbox_affirm = "zor.event.type.textbox.affirm";
const char* const zor_event_type_textbox_closed = "zor.event.type.textbox.closed";

namespace {

// Two triangles over corners in set_corners order (top-left, top-right, bottom-right,
// bottom-left), 0-3-2 and 2-1-0; the fan lists the same four corners in order for fillrect.
uint16_t g_unit_indices[6] = {0, 3, 2, 2, 1, 0};
uint16_t g_fan_indices[4] = {0, 1, 2, 3};

// A tab shows as this many spaces.
const char* const k_tab_text = "    ";

// Setters use this to skip work when a value has not changed enough for zor_float_same to tell it
// apart.
bool differs(float a, float b) { return !zor_float_same(a, b); }

// Writes x, y and z only, leaving u and v alone; for example x=10, y=20, w=5, h=8 gives (10,20),
// (15,20), (15,28), (10,28).
void set_corners(zor_vertex* q, float x, float y, float w, float h) {
    const float xs[4] = {x, x + w, x + w, x};
    const float ys[4] = {y, y, y + h, y + h};
    for (int i = 0; i < 4; ++i) {
        q[i].x = xs[i];
        q[i].y = ys[i];
        q[i].z = 0;
    }
}

// Only one-byte units are classified, so a unit of several bytes, such as a letter with a
// combining mark, is always ordinary.
int kind_of(const zorcstringref& text) {
    if (text.get_length() != 1) return zor_drawable_textbox_char::kind_ordinary;
    switch (text.get_data()[0]) {
    case ' ': return zor_drawable_textbox_char::kind_space;
    case '\n': return zor_drawable_textbox_char::kind_break;
    case '\t': return zor_drawable_textbox_char::kind_tab;
    default: return zor_drawable_textbox_char::kind_ordinary;
    }
}

// A null other is never equal; apart from that, only the type and the consumed flag are compared.
bool same_event_base(const zor_event* a, const zor_event* b) {
    return b && a->get_type().equals(b->get_type()) && a->is_consumed() == b->is_consumed();
}

}  // namespace

// ---- events ------------------------------------------------------------------------------

zor_event* zor_event_textbox_active::clone() const { return new zor_event_textbox_active(); }
// Equality is the shared type and consumed check, because this event carries no data of its own.
bool zor_event_textbox_active::equals(const zor_event* other) const { return same_event_base(this, other); }

zor_event* zor_event_textbox_closed::clone() const { return new zor_event_textbox_closed(); }
bool zor_event_textbox_closed::equals(const zor_event* other) const { return same_event_base(this, other); }

// Masked text prints one star per iterator step, not per byte, so a two-character text shows as
// two stars whatever its encoding.
zorcstring zor_event_textbox_affirm::to_string() const {
    if (!mmasked) return zorcstring(zorcstringref("zor.event.textbox.affirm { str:"), str, zorcstringref("}"));
    zorcstringbuffer stars;
    zorcstringref::iterator it(str);
    while (!it.at_end()) {
        it.next();
        stars.append("*");
    }
    return zorcstring(zorcstringref("zor.event.textbox.affirm { str:"), stars, zorcstringref("}"));
}

// The copy keeps the masked flag, so a cloned affirm still hides a password in to_string.
zor_event* zor_event_textbox_affirm::clone() const { return new zor_event_textbox_affirm(str, mmasked); }

bool zor_event_textbox_affirm::equals(const zor_event* other) const {
    if (!same_event_base(this, other)) return false;
    // Equality does not look at classes: any event whose text is the same
    // (the affirm kind by its type) compares equal.
    const auto* o = dynamic_cast<const zor_event_textbox_affirm*>(other);
    return o ? str.equals(o->str) : str.get_length() == 0;
}

// ---- one unit ------------------------------------------------------------------------------

zor_drawable_textbox_char::zor_drawable_textbox_char(const zorcstringref& t) : text(t), kind(kind_of(t)) {
    // Every quad field starts at zero until the unit gets a glyph and a place.
    for (zor_vertex& v : quad) v = zor_vertex{0, 0, 0, 0, 0, 0, 0, 0, 0};
}

// The unit's size comes from the glyph image, not from the padded texture, and its depth is forced
// to 0; a glyph with no texture keeps the old size and quad.
void zor_drawable_textbox_char::take_glyph(const zor_texture& g) {
    glyph = g;
    zor_texture2d* t = glyph.get_texture2d();
    if (!t) return;
    size = t->get_image_size();
    size.d = 0;
    update_quad();
}

// Rebuilds the quad only when the place moves; a position with a nonzero z also counts as moved,
// because z is reset to 0.
void zor_drawable_textbox_char::place(float x, float y) {
    if (!differs(position.x, x) && !differs(position.y, y) && !differs(position.z, 0)) return;
    position = zor_spot{x, y, 0};
    update_quad();
}

// The texture coordinates cover only the image part of a texture that may be padded larger; an
// image of 30x20 in a 32x32 texture gives u=0.9375 and v=0.625, and a texture size of 0 gives 0.
void zor_drawable_textbox_char::update_quad() {
    set_corners(quad, position.x, position.y, size.w, size.h);
    float u = 0, v = 0;
    if (zor_texture2d* t = glyph.get_texture2d()) {
        const zor_size image = t->get_image_size(), tex = t->get_texture_size();
        u = tex.w > 0 ? image.w / tex.w : 0;
        v = tex.h > 0 ? image.h / tex.h : 0;
    }
    const float us[4] = {0, u, u, 0}, vs[4] = {0, 0, v, v};
    for (int i = 0; i < 4; ++i) {
        quad[i].u = us[i];
        quad[i].v = vs[i];
    }
}

// ---- the reader ------------------------------------------------------------------------------

zorcstringref zor_drawable_textbox_reader::read() {
    while (mcurrent && mcurrent < mend && static_cast<unsigned char>(*mcurrent) == 0x0D) ++mcurrent;
    // Carriage returns were skipped just above, so "\r\n" yields only the "\n"; a null or used-up
    // cursor returns an empty ref, which callers take as the end.
    if (!mcurrent || mcurrent >= mend) return zorcstringref();
    const unsigned char b = static_cast<unsigned char>(*mcurrent);
    // 0xFE and 0xFF never start a UTF-8 sequence: reading stops there and the rest of the input is
    // dropped.
    if (b == 0xFE || b == 0xFF) {
        mcurrent = mend;
        return zorcstringref();
    }
    const char* start = mcurrent;
    // A newline is always a unit of its own, so it can become a line-break unit.
    if (b == '\n') {
        ++mcurrent;
        return zorcstringref(start, 1);
    }
    // The lead byte gives the sequence length, and each following byte must match 10xxxxxx; C3 A9
    // has length 2 and A9 & 0xC0 == 0x80, so it is whole.
    const int len = zor_utf8_lead_length(b);
    bool whole = mend - start >= len;
    for (int k = 1; whole && k < len; ++k)
        if ((static_cast<unsigned char>(start[k]) & 0xC0) != 0x80) whole = false;
    if (!whole) {
        // A cut-off or broken character: the rest of the text is one unit.
        mcurrent = mend;
        return zorcstringref(start, static_cast<int>(mend - start));
    }
    // Combining marks after the base character join its unit, so the caret steps over them as one;
    // 'e' followed by a 2-byte combining accent gives a unit 3 bytes long.
    zorcstringref::iterator marks(zorcstringref(start, static_cast<int>(mend - start)));
    const int run = marks.combining_length(start + len);
    mcurrent = start + len + run;
    (void)mbegin;
    return zorcstringref(start, len + run);
}

// ---- the model: construction ------------------------------------------------------------------

zor_drawable_textbox_chars::zor_drawable_textbox_chars()
    : mpglyphs(zor_texture_chr::cache_instance()), mcamera_matrix(zor_matrix4f::identity()) {
    // Glyphs come from the shared character cache; the camera matrix stays identity until
    // set_area_size computes one.
    for (zor_vertex& v : mcaret_quad) v = zor_vertex{0, 0, 0, 0, 0, 0, 0, 0, 0};
}

// The area is set first so the camera and the wrap width exist; then the units, their glyphs and
// the layout are built in that order, because layout reads the glyph sizes.
zor_drawable_textbox_chars::zor_drawable_textbox_chars(const zorcstringref& text, bool multiline, int max_length,
                                                       bool password, const zor_size& area, const zor_font& font,
                                                       uint32_t fore_color)
    : zor_drawable_textbox_chars() {
    mmultiline = multiline ? 1 : 0;
    mmax_length = max_length;
    mpassword = password ? 1 : 0;
    mfont = font;
    mfore_color = fore_color;
    set_area_size(area);
    mtext.assign(text);
    rebuild_units(text);
    refresh_glyphs();
    layout_lines();
    mcaret_line = mcaret_column = 0;
    update_caret_quad();
}

// The model owns its units; the prompt object is released through its reference.
zor_drawable_textbox_chars::~zor_drawable_textbox_chars() {
    destroy_units();
    mprompt_object.reset();
}

// Lines are cleared with the units because they only hold indices into munits.
void zor_drawable_textbox_chars::destroy_units() {
    for (zor_drawable_textbox_char* u : munits) delete u;
    munits.clear();
    mlines.clear();
}

// ---- queries ------------------------------------------------------------------------------------

zorcstring zor_drawable_textbox_chars::get_text() {
    // Edits only raise mtext_changed, and the joined text is rebuilt here on demand from the unit
    // texts, so it reflects any cut made by a maximum length.
    if (mtext_changed) {
        mtext.reset();
        for (const zor_drawable_textbox_char* u : munits) mtext.append(u->text);
        mtext_changed = 0;
    }
    return zorcstring(static_cast<const zorcstringref&>(mtext));
}

// A column may equal the line's count, meaning after its last unit; -1 means the caret line or
// column lies outside the current layout.
int zor_drawable_textbox_chars::get_caret_index() const {
    if (mcaret_line < 0 || mcaret_line >= get_line_count()) return -1;
    const line& l = mlines[static_cast<size_t>(mcaret_line)];
    if (mcaret_column < 0 || mcaret_column > l.count) return -1;
    return l.first + mcaret_column;
}

// Corners 0 and 2 are opposite, so the width is the caret's 3-pixel width from update_caret_quad,
// and x and y already include the scroll.
zor_rect zor_drawable_textbox_chars::get_caret_rect() const {
    zor_rect r;
    r.x = mcaret_quad[0].x;
    r.y = mcaret_quad[0].y;
    r.width = mcaret_quad[2].x - mcaret_quad[0].x;
    r.height = mcaret_quad[2].y - mcaret_quad[0].y;
    return r;
}

// The font's line height gives the height of empty lines and of line-break units.
float zor_drawable_textbox_chars::line_height() const { return mfont.get_line_height(); }

// ---- setters ------------------------------------------------------------------------------------

void zor_drawable_textbox_chars::set_text(const zorcstringref& text) {
    // Comparing through get_text may rebuild mtext first, so an unchanged text costs no new units.
    if (get_text().equals(text)) return;
    mtext.assign(text);
    rebuild_units(text);
    refresh_glyphs();
    layout_lines();
    // A new text always puts the caret at its start.
    set_caret_index(0);
}

// Cutting removes trailing units; for example 10 units with n=6 removes 4 units from index 6, then
// lays out again and moves the caret to the start.
void zor_drawable_textbox_chars::set_max_length(int n) {
    if (n == mmax_length) return;
    mmax_length = n;
    // 0 or less means no limit: nothing is cut.
    if (n <= 0 || get_unit_count() <= n) return;
    remove_units(n, get_unit_count() - n);
    layout_lines();
    set_caret_index(0);
}

void zor_drawable_textbox_chars::set_multiline(bool multiline) {
    // Changing wrapping only needs a new layout; the units and glyphs stay as they are.
    if ((mmultiline != 0) == multiline) return;
    mmultiline = multiline ? 1 : 0;
    layout_lines();
    update_caret_quad();
}

void zor_drawable_textbox_chars::set_password(bool password) {
    if ((mpassword != 0) == password) return;
    mpassword = password ? 1 : 0;
    // Password mode swaps every glyph to a star, which changes widths, so layout and caret must
    // follow.
    refresh_glyphs();
    layout_lines();
    update_caret_quad();
}

void zor_drawable_textbox_chars::set_fore_color(uint32_t argb) {
    if (argb == mfore_color) return;
    // The colour is part of the glyph lookup, so every unit asks the cache again; sizes stay the
    // same, so no layout is done.
    mfore_color = argb;
    refresh_glyphs();
}

void zor_drawable_textbox_chars::set_prompt_string(const zorcstringref& text) {
    if (mprompt.equals(text)) return;
    mprompt = zorcstring(text);
    // A prompt object is made only for a non-empty prompt and is drawn only while the text is
    // empty.
    rebuild_prompt();
}

void zor_drawable_textbox_chars::set_prompt_color(uint32_t argb) {
    if (argb == mprompt_color) return;
    mprompt_color = argb;
    rebuild_prompt();
}

// Same name and size is a no-op; otherwise the lookup fills mfont, and the new metrics redo the
// glyphs, lines and caret in that order.
void zor_drawable_textbox_chars::set_font(const zorcstringref& name, float size) {
    if (mfont_name.equals(name) && !differs(mfont_size, size)) return;
    mfont_name = zorcstring(name);
    mfont_size = size;
    zor_font::lookup(name, mfont, size);
    refresh_glyphs();
    layout_lines();
    update_caret_quad();
}

void zor_drawable_textbox_chars::set_area_size(const zor_size& size) {
    // The camera is resized only for a positive area, but its matrix is recomputed on any change;
    // marea.w is the width that multi-line text wraps at.
    if (!differs(size.w, marea.w) && !differs(size.h, marea.h) && !differs(size.d, marea.d)) return;
    if (size.w > 0 && size.h > 0) mcamera.set_target_size(size.w, size.h);
    mcamera_matrix = zor_matrix4f(mcamera.get_projection_matrix(), mcamera.get_view_matrix());
    marea = size;
    layout_lines();
}

// ---- units and glyphs ---------------------------------------------------------------------------

void zor_drawable_textbox_chars::rebuild_units(const zorcstringref& text) {
    // Pieces come from the string iterator, not the reader; building stops at the maximum length
    // or at an empty piece, and the flag makes get_text rebuild from what was kept.
    destroy_units();
    mtext_changed = 1;
    zorcstringref::iterator it(text);
    while (!it.at_end()) {
        if (mmax_length > 0 && get_unit_count() >= mmax_length) break;
        const zorcstringref piece = it.next();
        if (piece.get_length() <= 0) break;
        munits.push_back(new zor_drawable_textbox_char(piece));
    }
}

// Without a valid font an empty texture comes back, which give_glyph treats as no change.
zor_texture zor_drawable_textbox_chars::glyph_for(const zorcstringref& text) const {
    if (!mfont.is_valid()) return zor_texture();
    return zor_texture_chr::find_or_create(mpglyphs, text, mfont, mfore_color);
}

// A break unit has no width and is a line tall, so a line holding only a break still has height.
void zor_drawable_textbox_chars::give_glyph(zor_drawable_textbox_char* u) {
    if (u->kind == zor_drawable_textbox_char::kind_break) {
        // A line break shows nothing, password or not.
        u->drop_glyph();
        u->size = zor_size{0, line_height(), 0};
        u->update_quad();
        return;
    }
    zorcstringref text = u->text;
    // In password mode the star takes priority over the tab text.
    if (mpassword) text = zorcstringref("*");
    else if (u->kind == zor_drawable_textbox_char::kind_tab) text = zorcstringref(k_tab_text);
    zor_texture g = glyph_for(text);
    // A glyph the cache cannot make leaves the unit as it was.
    if (g.is_valid() && g.get_texture2d() != u->glyph.get_texture2d()) u->take_glyph(g);
}

void zor_drawable_textbox_chars::refresh_glyphs() {
    for (zor_drawable_textbox_char* u : munits) give_glyph(u);
}

// A style is built from the current font and prompt colour; with an empty prompt the old object is
// still replaced, by a null one.
void zor_drawable_textbox_chars::rebuild_prompt() {
    zor_ref<zor_textual_object> next;
    if (mprompt.get_length() > 0) {
        const zor_textual_style style(mfont, mprompt_color, false, 0, zor_spot{0, 0, 0}, 0, false, 0, 0,
                                      zor_size{0, 0, 0}, 0);
        next.reset(zor_textual_object::find_or_create(style, mprompt));
    }
    mprompt_object = next;
}

// The caller must keep [index, index+count) inside munits; lines are not touched here, so a
// relayout must follow.
void zor_drawable_textbox_chars::remove_units(int index, int count) {
    if (count <= 0) return;
    const auto first = munits.begin() + index;
    for (auto it = first; it != first + count; ++it) delete *it;
    munits.erase(first, first + count);
    mtext_changed = 1;
}

// ---- layout ---------------------------------------------------------------------------------------

void zor_drawable_textbox_chars::layout_lines() { relayout(0, 0); }

// Lays the lines out again after `delta` units were inserted (or removed,
// negative) at unit index `edit`. Multi-line text is laid out from the line
// after the last line break before the edit, and the old layout is taken
// over again (indices moved by delta) once a line break after the edit ends
// a line at the top the old layout had there, so typing into a long text
// costs the lines it changes, not the whole text.
void zor_drawable_textbox_chars::relayout(int edit, int delta) {
    // The caret keeps its place in the text across the new layout.
    const int caret = get_caret_index();
    // The unit count is taken once; the loops below read munits by this count.
    const int n = get_unit_count();
    if (!mmultiline) {
        mlines.clear();
        line current;
        float x = 0, m = 0;
        for (zor_drawable_textbox_char* u : munits) {
            u->place(x, 0);
            x += u->size.w;
            m = std::max(m, u->size.h);
        }
        current.count = n;
        current.rect.width = x;
        current.rect.height = m;
        mlines.push_back(current);
        // One line is always pushed, so the caret index maps into it, clamped to the text length.
        place_caret(caret < 0 ? 0 : caret);
        return;
    }
    // The font line height is the height of empty lines in the multi-line layout.
    const float lh = line_height();
    // Where to start: a line that follows a line break (or the first line),
    // at or before the line before the one holding the edit.
    std::vector<line> old;
    // The old layout is kept only to copy the lines before the start point and to reuse the lines
    // after the edit.
    old.swap(mlines);
    int from = 0;
    // k becomes the old line holding the unit before the edit; with old firsts 0, 5, 9, 14 and
    // edit 12, k=2, from=1, and the walk back stops once the line before from ends with a break
    // before the edit.
    if (edit > 0 && !old.empty()) {
        int k = 0;
        while (k + 1 < int(old.size()) && old[size_t(k + 1)].first <= edit - 1) ++k;
        from = std::max(0, k - 1);
        while (from > 0) {
            const line& prev = old[size_t(from - 1)];
            const int last = prev.first + prev.count - 1;
            if (prev.count > 0 && last < edit && munits[size_t(last)]->kind == zor_drawable_textbox_char::kind_break)
                break;
            --from;
        }
    }
    // Lines before from hold units the edit did not touch, so they are copied as they are.
    mlines.assign(old.begin(), old.begin() + from);
    line current;
    // A line break ends its own line, a unit may end exactly at the area's
    // edge, and a line after a break is a line of the font tall at least.
    zor_line_rules rules;
    // The wrap width is the area's width, and the flags carry out the rules in the comment above.
    rules.width = marea.w;
    rules.empty_line_height = lh;
    rules.fits_at_edge = true;
    rules.break_at_line_end = true;
    zor_line_breaker breaker(rules);
    // When resuming, the new line keeps the old line's first unit and top, and the breaker goes on
    // as if after a break at that y.
    if (from > 0) {
        current.first = old[size_t(from)].first;
        current.rect.y = old[size_t(from)].rect.y;
        current.rect.height = lh;
        breaker.resume_after_break(current.rect.y);
    }
    // The first index past the edited units, in the new numbering.
    const int settled = edit + std::max(delta, 0);
    // A full layout, or one resumed at the first line, starts from unit 0 with a default line.
    for (int i = current.first; i < n; ++i) {
        zor_drawable_textbox_char* u = munits[static_cast<size_t>(i)];
        const float uw = u->size.w, uh = u->size.h;
        const bool is_break = u->kind == zor_drawable_textbox_char::kind_break;
        // The breaker returns the unit's place and says whether the unit had to start a new line.
        const zor_line_step s = breaker.place(uw, uh, is_break);
        u->place(s.x, s.y);
        // A break is counted in the line it ends, so the index just after it is the first index of
        // the next line.
        if (is_break) {
            ++current.count;
            current.rect.width = s.ended_width;
            current.rect.height = s.ended_height;
            mlines.push_back(current);
            const float y = breaker.line_top();
            current = line();
            current.first = i + 1;
            current.rect.y = y;
            current.rect.height = lh;
            // Reuse is tried only past the edited range, only for an edit past index 0, and only
            // when more units follow the break.
            if (i + 1 > settled && edit > 0 && i + 1 < n) {
                // The old layout resumes when it had a line starting at this
                // unit at this top.
                const int old_first = i + 1 - delta;
                // New index i+1 maps back to the old index by subtracting delta; with delta=+2 and
                // a break at new index 20, old_first is 19.
                auto it = std::lower_bound(old.begin(), old.end(), old_first,
                                           [](const line& l, int v) { return l.first < v; });
                // The old line must start at that unit, at the same top, and follow a non-empty
                // line; the rest is then copied with firsts shifted by delta.
                if (it != old.end() && it->first == old_first && !differs(it->rect.y, y) && it != old.begin() &&
                    (it - 1)->count > 0) {
                    for (; it != old.end(); ++it) {
                        line l = *it;
                        l.first += delta;
                        mlines.push_back(l);
                    }
                    place_caret(caret < 0 ? 0 : caret);
                    return;
                }
            }
        } else if (s.wrapped) {
            current.rect.width = s.ended_width;
            current.rect.height = s.ended_height;
            mlines.push_back(current);
            current = line();
            current.first = i;
            current.rect.y = s.y;
            current.count = 1;
            current.rect.width = uw;
            current.rect.height = uh;
        } else {
            ++current.count;
            // Only the text's last unit sets the open line's size from the breaker, because the
            // loop pushes that line after it ends.
            if (i == n - 1) {
                current.rect.width = breaker.x();
                current.rect.height = breaker.line_height();
            }
        }
    }
    // The open line is pushed even when it is empty, so each layout leaves at least one line, and
    // an empty text or a trailing break yields an empty last line.
    mlines.push_back(current);
    place_caret(caret < 0 ? 0 : caret);
}

// Clamped to 0 through n; index n goes after the last line's units, and any other index goes to
// the line whose range holds it.
void zor_drawable_textbox_chars::place_caret(int index) {
    const int n = get_unit_count();
    index = std::max(0, std::min(index, n));
    if (mlines.empty()) {
        mcaret_line = mcaret_column = 0;
        return;
    }
    if (index == n) {
        mcaret_line = get_line_count() - 1;
        mcaret_column = mlines.back().count;
        return;
    }
    for (int i = 0; i < get_line_count(); ++i) {
        const line& l = mlines[static_cast<size_t>(i)];
        if (index >= l.first && index < l.first + l.count) {
            mcaret_line = i;
            mcaret_column = index - l.first;
            return;
        }
    }
}

// ---- the caret ------------------------------------------------------------------------------------

void zor_drawable_textbox_chars::scroll_to_caret_line(bool last_line_step) {
    // The scroll is 0 or negative: a line below the area scrolls up, so a line at y 120, 20 tall,
    // in an area 100 tall gives -40; a line above the area scrolls back down.
    if (const line* l = get_line(mcaret_line)) {
        const float t = l->rect.y, h = l->rect.height;
        if (t + h + mscroll_y > marea.h) mscroll_y = marea.h - t - h;
        if (t + mscroll_y < 0) mscroll_y = -t;
    }
    // For whole-text moves, a text that fits resets the scroll to 0, and otherwise no blank gap is
    // left under the last line; with bottom 150, height 100 and scroll -70, the scroll becomes
    // -50.
    if (!last_line_step || mlines.empty()) return;
    const float b = mlines.back().rect.y + mlines.back().rect.height;
    if (b < marea.h) mscroll_y = 0;
    else if (b + mscroll_y < marea.h) mscroll_y = marea.h - b;
}

// An index outside 0 through n, or a model with no layout yet, is ignored.
void zor_drawable_textbox_chars::set_caret_index(int index) {
    const int n = get_unit_count();
    if (index < 0 || index > n || mlines.empty()) return;
    // Single-line text scrolls sideways only: a caret at the end of text ending at 150 in an area
    // 100 wide gives a scroll of -50.
    if (!mmultiline) {
        mcaret_line = 0;
        mcaret_column = index;
        mscroll_y = 0;
        if (n == 0) {
            mscroll_x = 0;
        } else {
            const zor_drawable_textbox_char* last = munits.back();
            const float right = last->position.x + last->size.w;
            if (index == n) {
                if (right > marea.w) mscroll_x = marea.w - right;
            } else {
                const float c = munits[static_cast<size_t>(index)]->position.x;
                if (c + mscroll_x < 0) mscroll_x = -c;
                if (c + mscroll_x > marea.w) mscroll_x = marea.w - c;
                // After the caret is brought into view, a text that fits has no scroll, and a long
                // text never leaves space past its right end.
                if (right < marea.w) mscroll_x = 0;
                else if (right + mscroll_x < marea.w) mscroll_x = marea.w - right;
            }
        }
    } else {
        place_caret(index);
        scroll_to_caret_line(true);
    }
    update_caret_quad();
}

// x is the left edge of the unit at the caret, or the line's width when the caret is past its last
// unit; the quad is 3 wide and moved by both scrolls.
void zor_drawable_textbox_chars::update_caret_quad() {
    const line* l = get_line(mcaret_line);
    if (!l) return;
    float x = l->rect.width;
    if (mcaret_column >= 0 && mcaret_column < l->count) x = munits[static_cast<size_t>(l->first + mcaret_column)]->position.x;
    // An empty line (an empty text's only line) has no height of its own:
    // the caret is as tall as a line of the font, so it shows.
    const float h = l->rect.height > 0 ? l->rect.height : line_height();
    set_corners(mcaret_quad, x + mscroll_x, l->rect.y + mscroll_y, 3, h);
}

// The point is in area coordinates, before scrolling; a point outside the area leaves the caret as
// it was.
void zor_drawable_textbox_chars::set_caret_from_point(float px, float py) {
    if (!(px >= 0 && py >= 0 && px <= marea.w && py <= marea.h) || mlines.empty()) return;
    const float x = px - mscroll_x;
    // The column is before the first unit whose midpoint is right of x; a unit at 10 that is 8
    // wide has its midpoint at 14, so x=13 lands before it and x=15 after it.
    auto column_in = [&](const line& l) {
        for (int c = 0; c < l.count; ++c) {
            const zor_drawable_textbox_char* u = munits[static_cast<size_t>(l.first + c)];
            if (x < u->position.x + u->size.w / 2) return c;
        }
        return l.count;
    };
    if (!mmultiline) {
        mcaret_line = 0;
        mcaret_column = column_in(mlines[0]);
        const int n = get_unit_count();
        if (n == 0) {
            mscroll_x = 0;
        } else if (mcaret_column < n) {
            const float cx = munits[static_cast<size_t>(mcaret_column)]->position.x;
            if (cx + mscroll_x < 0) mscroll_x = -cx;
            if (cx + mscroll_x > marea.w) mscroll_x = marea.w - cx;
        } else {
            const float right = munits.back()->position.x + munits.back()->size.w;
            if (right + mscroll_x > marea.w) mscroll_x = marea.w - right;
        }
    } else {
        const float y = py - mscroll_y;
        int found = -1;
        // A y in the gap between lines, or below the last line, finds no line and changes nothing.
        for (int i = 0; i < get_line_count(); ++i) {
            const line& l = mlines[static_cast<size_t>(i)];
            if (l.rect.y <= y && y <= l.rect.y + l.rect.height) {
                found = i;
                break;
            }
        }
        if (found < 0) return;
        const line& l = mlines[static_cast<size_t>(found)];
        mcaret_line = found;
        // Right of a line's end: a trailing break puts the caret before the break so it stays on
        // that line, a trailing ordinary unit puts it after the unit, and a trailing space or tab
        // puts it at column 0.
        if (x >= l.rect.width) {
            const zor_drawable_textbox_char* last = l.count > 0 ? munits[static_cast<size_t>(l.first + l.count - 1)] : nullptr;
            if (!last) mcaret_column = 0;
            else if (last->kind == zor_drawable_textbox_char::kind_break) mcaret_column = l.count - 1;
            else if (last->kind == zor_drawable_textbox_char::kind_ordinary) mcaret_column = l.count;
            else mcaret_column = 0;
        } else {
            mcaret_column = column_in(l);
        }
        // Only this line is brought into view; the last-line rule is not applied for touches.
        scroll_to_caret_line(false);
    }
    update_caret_quad();
}

// ---- editing ----------------------------------------------------------------------------------------

void zor_drawable_textbox_chars::insert_text(const zorcstringref& text) {
    // Empty or null input is ignored.
    if (text.get_length() <= 0 || !text.get_data()) return;
    zorcstringref part = text;
    // Single-line input is cut at the first newline, and input that starts with a newline adds
    // nothing; the node closes the keyboard on the newline.
    if (!mmultiline) {
        const int nl = text.find(zorcstringref("\n"));
        if (nl == 0) return;
        if (nl > 0) part = zorcstringref(text.get_data(), nl);
    }
    // A full box takes nothing; the loop below also stops once it fills, so with a maximum of 5
    // and 3 units, "abc" adds only "ab".
    if (mmax_length > 0 && get_unit_count() >= mmax_length) return;
    int index = get_caret_index();
    if (index < 0) return;
    // The reader drops carriage returns and joins combining marks, and each unit gets its glyph
    // before insertion so layout can read its size.
    zor_drawable_textbox_reader reader(part);
    const int start = index;
    for (;;) {
        if (mmax_length > 0 && get_unit_count() >= mmax_length) break;
        const zorcstringref piece = reader.read();
        if (piece.get_length() <= 0) break;
        auto* u = new zor_drawable_textbox_char(piece);
        give_glyph(u);
        munits.insert(munits.begin() + index, u);
        ++index;
    }
    // Nothing inserted means no relayout and no caret move.
    if (index == start) return;
    mtext_changed = 1;
    // Layout resumes near start with delta units added, and the caret ends just after the inserted
    // text.
    relayout(start, index - start);
    set_caret_index(index);
}

// The count is clamped to the end, so index 8 with count 5 in 10 units removes 2; a count of 0 or
// less removes nothing but still lays out again and moves the caret.
void zor_drawable_textbox_chars::delete_range(int index, int count) {
    const int n = get_unit_count();
    if (index < 0 || index >= n) return;
    const int removed = std::min(count, n - index);
    remove_units(index, removed);
    relayout(index, -std::max(removed, 0));
    set_caret_index(index);
}

// Removes the one unit before the caret, then the partial layout runs with delta -1.
void zor_drawable_textbox_chars::delete_backward() {
    const int caret = get_caret_index();
    if (caret <= 0) return;
    remove_units(caret - 1, 1);
    relayout(caret - 1, -1);
    set_caret_index(caret - 1);
}

// The line's units are removed together with its trailing break, and the whole text is laid out
// again.
void zor_drawable_textbox_chars::delete_line() {
    const line* l = get_line(mcaret_line);
    if (!l || l->count <= 0) return;
    const int first = l->first;
    const int count = std::min(l->count, get_unit_count() - first);
    if (count <= 0) return;
    remove_units(first, count);
    layout_lines();
    // The caret stays where the line began.
    place_caret(first);
    update_caret_quad();
}

// Only the line and column change; the caret quad and scroll are not updated here.
void zor_drawable_textbox_chars::move_caret_to_end() {
    if (mlines.empty()) return;
    mcaret_line = get_line_count() - 1;
    mcaret_column = mlines.back().count;
}

// ---- blink and drawing ----------------------------------------------------------------------------

void zor_drawable_textbox_chars::tick(float dt) {
    // dt is in seconds and the blink time in milliseconds; alpha is a triangle wave 1 to 0 to 1,
    // so a period of 1000 and a time of 250 give 0.5.
    if (!std::isfinite(dt) || dt <= 0) return;
    mblink_time += dt * 1000.0f;
    if (mblink_time > mblink_period) mblink_time = std::fmod(mblink_time, mblink_period);
    const float half = mblink_period / 2;
    mcaret_alpha = std::fabs(mblink_time - half) / half;
}

// Glyphs are copied into a canvas the size of the area, cleared to transparent, through the camera
// matrix and the scroll shift; the canvas is then drawn with the caller's view, model and blend.
void zor_drawable_textbox_chars::draw(zor_render_interface* renderer, const zor_matrix4f& view,
                                      const zor_matrix4f& model, const zor_blend_func& blend, bool show_caret) {
    const zor_premultiply_color4f plain(0, 0, 0, 1);
    if (!munits.empty() && marea.w >= 1 && marea.h >= 1) {
        renderer->push_global_clip(marea);
        renderer->clear(zor_color4f(0, 0, 0, 0));
        const zor_matrix4f shift = zor_matrix4f::make_translate(mscroll_x, mscroll_y, 0);
        const zor_blend_func copy(1, 0, 1, 0);
        zor_vindices indices(g_unit_indices, 6);
        // Only the units that show in the area are drawn: the lines from the
        // first one below the area's top (lines go down the text in order),
        // until one starts below its bottom.
        auto first = std::lower_bound(mlines.begin(), mlines.end(), -mscroll_y,
                                      [](const line& l, float top) { return l.rect.y + l.rect.height < top; });
        for (auto l = first; l != mlines.end() && l->rect.y + mscroll_y <= marea.h; ++l) {
            for (int i = l->first; i < l->first + l->count && i < get_unit_count(); ++i) {
                zor_drawable_textbox_char* u = munits[static_cast<size_t>(i)];
                zor_texture2d* t = u->glyph.get_texture2d();
                if (!t) continue;
                const float x = u->position.x + mscroll_x;
                // Units fully left or right of the area are skipped, which matters for long
                // single-line text.
                if (x + u->size.w < 0 || x > marea.w) continue;
                zor_vertices quad(u->quad, 4);
                renderer->draw_alone_texture(mcamera_matrix, shift, copy, quad, indices, t, plain, 1.0f);
            }
        }
        renderer->pop_clip();
        // The glyphs were copied into the canvas as they are (straight colour).
        renderer->draw_cache_texture_straight(view, model, blend, zor_rect{0, 0, 0, marea.w, marea.h, marea.d},
                                              marea, plain, 1.0f);
    } else if (munits.empty() && mprompt_object && !show_caret) {
        mprompt_object->draw(renderer, view, model, blend, plain, 1.0f);
    }
    if (show_caret) {
        // The blink alpha is rounded down to whole 1/255 steps before it is drawn.
        const float a = float(uint32_t(mcaret_alpha * 255.0f)) / 255.0f;
        zor_color4f c = zor_color4f::from_argb(mcaret_color);
        c.a = a;
        zor_vertices quad(mcaret_quad, 4);
        renderer->fillrect(view, model, blend, quad, zor_vindices(g_fan_indices, 4), c);
    }
}

// ---- the node -----------------------------------------------------------------------------------------

namespace {
// Builds a font in a single expression, so the model member can get it in the constructor's
// initializer list.
zor_font font_for(const zorcstringref& name, float size) {
    zor_font f;
    zor_font::lookup(name, f, size);
    return f;
}
}  // namespace

// The default box has a zeroed frame but still listens for its own touches and takes touches
// exclusively.
zor_drawable_textbox::zor_drawable_textbox() {
    for (zor_vertex& v : mouter) v = zor_vertex{0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (zor_vertex& v : minner) v = zor_vertex{0, 0, 0, 0, 0, 0, 0, 0, 0};
    add_own_listeners();
    set_exclusive_touch(true);
}

// The model's area is the rect minus 8 in each dimension, a 4-pixel frame on each side; a 200x40
// box gives a 192x32 text area.
zor_drawable_textbox::zor_drawable_textbox(const zorcstringref& text, bool multiline, int max_length, bool password,
                                           int input_type, const zor_spot& position, const zor_rect& rect,
                                           float font_size, const zorcstringref& font_name, uint32_t fore_color,
                                           uint32_t back_color, uint32_t border_color)
    : minput_type(input_type),
      mbox_border_color(border_color),
      mback_color(back_color),
      mmodel(text, multiline, max_length, password, zor_size{rect.width - 8, rect.height - 8, 0},
             font_for(font_name, font_size), fore_color) {
    add_own_listeners();
    set_exclusive_touch(true);
    set_position(position);
    mrect.x = rect.x;
    mrect.y = rect.y;
    mrect.width = rect.width;
    mrect.height = rect.height;
    rebuild_frame();
    on_bounds_changed();
}

zor_drawable_textbox::~zor_drawable_textbox() {
    // Only this box's own keyboard is closed; another target keeps it.
    zor_input_dispatcher::get_instance()->detach(this);
    zor_ticker_remove(static_cast<zor_tick_object*>(this));
}

// Each touch type is routed through a proxy to its member handler on this box.
void zor_drawable_textbox::add_own_listeners() {
    using proxy = zor_drawable_event_simple_proxy;
    const struct {
        const char* type;
        void (zor_drawable_textbox::*m)(zor_drawable_node*, zor_event*);
    } own[] = {
        {zor_event_type_touch_start, &zor_drawable_textbox::on_own_touch_start},
        {zor_event_type_touch_ended, &zor_drawable_textbox::on_own_touch_ended},
        {zor_event_type_touch_leave, &zor_drawable_textbox::on_own_touch_leave},
        {zor_event_type_touch_cancelled, &zor_drawable_textbox::on_own_touch_cancelled},
    };
    for (const auto& o : own) add_listener(zor_drawable_event_listener(new proxy(o.type, this, o.m, false)));
}

// The inner quad is inset by 4 on each side and matches the model's area.
void zor_drawable_textbox::rebuild_frame() {
    set_corners(mouter, mrect.x, mrect.y, mrect.width, mrect.height);
    set_corners(minner, mrect.x + 4, mrect.y + 4, mrect.width - 8, mrect.height - 8);
}

// The model's area follows at 8 smaller, which lays the text out again at the new width.
void zor_drawable_textbox::set_textbox_size(const zor_size& size) {
    if (!differs(size.w, mrect.width) && !differs(size.h, mrect.height) && !differs(size.d, mrect.depth)) return;
    mrect.width = size.w;
    mrect.height = size.h;
    mrect.depth = size.d;
    mmodel.set_area_size(zor_size{size.w - 8, size.h - 8, 0});
    rebuild_frame();
    // The hit area and the bounds follow the new size.
    on_bounds_changed();
}

// Bounds are the box's rect; the base class is told only when store_frame reports that the frame
// changed.
void zor_drawable_textbox::on_bounds_changed() {
    mbounds = zor_rect{mrect.x, mrect.y, 0, mrect.width, mrect.height, 0};
    if (store_frame(frame_of_bounds())) zor_drawable_node::on_bounds_changed();
}

// Ticking is tied to the stage: the box joins on entry and leaves on exit and in its destructor.
void zor_drawable_textbox::join_ticker() { zor_ticker_add(static_cast<zor_tick_object*>(this)); }
void zor_drawable_textbox::leave_ticker() { zor_ticker_remove(static_cast<zor_tick_object*>(this)); }

// The base class handles entry first, and only then does the box start ticking.
void zor_drawable_textbox::on_enter_stage() {
    zor_drawable_node::on_enter_stage();
    join_ticker();
}

// Leaves the ticker before the base class exit runs.
void zor_drawable_textbox::on_exit_stage() {
    leave_ticker();
    // A box that leaves the stage ends its input (its events still come).
    zor_input_dispatcher* input = zor_input_dispatcher::get_instance();
    if (input->get_target() == static_cast<zor_input_delegate*>(this)) {
        input->close_keyboard();
        mactive = 0;
    }
    zor_drawable_node::on_exit_stage();
}

// Counts the unit pointer capacity, the unit objects, the line capacity, the text bytes and the
// prompt object; glyph textures are not counted.
int64_t zor_drawable_textbox_chars::get_held_bytes() const {
    return int64_t(munits.capacity() * sizeof(zor_drawable_textbox_char*)) +
           int64_t(munits.size() * sizeof(zor_drawable_textbox_char)) + int64_t(mlines.capacity() * sizeof(line)) +
           int64_t(mtext.get_length()) + (mprompt_object ? mprompt_object->get_held_bytes() : 0);
}

// The border colour fills the outer quad and the background colour the inner one; the model is
// drawn shifted by 4 and shows its caret only while the box is active.
void zor_drawable_textbox::draw(zor_render_interface* renderer, const zor_matrix4f& view, const zor_matrix4f& parent,
                                const zor_rect& view_rect, const zor_premultiply_color4f&, bool dirty, float alpha) {
    // The model's storage changes with its text; reported (without a walk
    // over its units) each time the box is drawn.
    set_held_bytes(mmodel.get_held_bytes());
    float effective;
    if (!begin_draw(parent, view_rect, dirty, alpha, &mrect, effective)) return;
    const zor_blend_func blend = blend_for_mode(mblend_mode);
    zor_vindices fan(g_fan_indices, 4);
    zor_vertices outer(mouter, 4), inner(minner, 4);
    renderer->fillrect(view, mworld, blend, outer, fan, zor_color4f::from_argb(mbox_border_color));
    renderer->fillrect(view, mworld, blend, inner, fan, zor_color4f::from_argb(mback_color));
    mmodel.draw(renderer, view, zor_matrix4f(mworld, zor_matrix4f::make_translate(4, 4, 0)), blend, mactive != 0);
    draw_border(renderer, view);
}

// The whole box rect is the hit area.
void zor_drawable_textbox::collect_hits(const zor_spot& point, const zor_matrix4f& parent_hit, bool dirty,
                                        zor_list<zor_drawable_node*>& hits) {
    collect_leaf_hit(point, parent_hit, dirty, mrect, hits);
}

// ---- input --------------------------------------------------------------------------------------------

bool zor_drawable_textbox::inside(const zor_spot& p) const {
    // x and y only: the point's z never matches a box lying at another depth.
    return mrect.x <= p.x && p.x <= mrect.x + mrect.width && mrect.y <= p.y && p.y <= mrect.y + mrect.height;
}

// The reference keeps the new event alive while the root scene records it, with this box as both
// target and current node.
void zor_drawable_textbox::queue(zor_event* event) {
    const zor_ref<zor_event> hold(event);
    zor_drawable_scene::get_root_scene()->push_event_record(this, this, event);
}

// The dispatcher reports success as 0, and this returns 1 for it; the model's positive maximum
// length is also passed to the keyboard.
int zor_drawable_textbox::open_keyboard() {
    zor_input_dispatcher* input = zor_input_dispatcher::get_instance();
    if (input->open_keyboard(this) != 0) return 0;
    if (mmodel.get_max_length() > 0) input->set_max_length(mmodel.get_max_length());
    return 1;
}

// Becoming the input target marks the box active, which shows the caret and hides the prompt.
void zor_drawable_textbox::on_input_begin(float, float, float) {
    mactive = 1;
    queue(new zor_event_textbox_active());
}

// The affirm carries the full text, masked in to_string when the box is a password box, and comes
// before closed.
void zor_drawable_textbox::on_input_end(float, float) {
    mactive = 0;
    queue(new zor_event_textbox_affirm(mmodel.get_text(), mmodel.is_password()));
    queue(new zor_event_textbox_closed());
}

// The dispatcher gets the new caret index after each edit.
void zor_drawable_textbox::insert_text(const zorcstringref& text) {
    mmodel.insert_text(text);
    zor_input_dispatcher* input = zor_input_dispatcher::get_instance();
    input->set_caret_index(mmodel.get_caret_index());
    if (!mmodel.is_multiline() && text.find(zorcstringref("\n")) >= 0) {
        // The dispatcher still holds this box while it closes, so the input
        // end (affirm and closed) reaches it.
        input->close_keyboard();
        mactive = 0;
    }
}

// Any change to the caret is passed on to the dispatcher as well.
void zor_drawable_textbox::delete_backward() {
    mmodel.delete_backward();
    zor_input_dispatcher::get_instance()->set_caret_index(mmodel.get_caret_index());
}

// An empty rect comes back when the global bounds cannot be found.
zor_rect zor_drawable_textbox::get_input_rect() {
    zor_rect r;
    if (!get_global_bounds(r)) return zor_rect();
    return r;
}

// Two opposite caret corners, offset by the 4-pixel frame, are mapped to global space, so a
// flipped transform still gives a positive size; on failure the whole box rect is used.
zor_rect zor_drawable_textbox::get_caret_rect() {
    const zor_rect c = mmodel.get_caret_rect();
    zor_spot a, b;
    if (!local_to_global(zor_spot{c.x + 4, c.y + 4, 0}, a) ||
        !local_to_global(zor_spot{c.x + 4 + c.width, c.y + 4 + c.height, 0}, b))
        return get_input_rect();
    return zor_rect{std::min(a.x, b.x), std::min(a.y, b.y), 0, std::fabs(b.x - a.x), std::fabs(b.y - a.y), 0};
}

// Takes off the 4-pixel frame to get model area coordinates.
void zor_drawable_textbox::set_caret_from_local(const zor_spot& p) {
    mmodel.set_caret_from_point(p.x - 4, p.y - 4);
    zor_input_dispatcher::get_instance()->set_caret_index(mmodel.get_caret_index());
}

// Remembers where the touch began, in local space, and moves the caret only for a start inside the
// box.
void zor_drawable_textbox::on_input_touch_start(zor_touch_event* event) {
    zor_spot local;
    if (!event || !global_to_local(event->get_point(), local)) return;
    mtouch_start = local;
    if (inside(local)) set_caret_from_local(local);
}

// Dragging moves the caret only when the touch began inside the box.
void zor_drawable_textbox::on_input_touch_moved(zor_touch_event* event) {
    zor_spot local;
    if (!event || !global_to_local(event->get_point(), local)) return;
    if (inside(mtouch_start)) set_caret_from_local(local);
}

// A touch that begins and ends outside the box closes the keyboard.
void zor_drawable_textbox::on_input_touch_ended(zor_touch_event* event) {
    zor_spot local;
    if (!event || !global_to_local(event->get_point(), local)) return;
    if (inside(mtouch_start) || inside(local)) return;
    zor_input_dispatcher::get_instance()->close_keyboard();
    mactive = 0;
}

// The first touch's id is tracked, 0 meaning none, and other touches are ignored until it ends or
// leaves.
void zor_drawable_textbox::on_own_touch_start(zor_drawable_node*, zor_event* event) {
    auto* t = event ? event->as_touch() : nullptr;
    if (!t) return;
    if (mtracked_touch == 0) mtracked_touch = t->get_id();
    if (t->get_id() != mtracked_touch) return;
    mtouch_start = t->get_local_point();
}

// A tracked tap released inside an inactive box opens the keyboard and, only if that works, puts
// the caret where it ended.
void zor_drawable_textbox::on_own_touch_ended(zor_drawable_node*, zor_event* event) {
    auto* t = event ? event->as_touch() : nullptr;
    if (!t || mtracked_touch == 0 || t->get_id() != mtracked_touch) return;
    mtracked_touch = 0;
    const zor_spot end = t->get_local_point();
    if (mactive || !inside(end)) return;
    if (open_keyboard() == 1) set_caret_from_local(end);
}

// A tracked touch leaving the box ends tracking, so its release does not open the keyboard.
void zor_drawable_textbox::on_own_touch_leave(zor_drawable_node*, zor_event* event) {
    auto* t = event ? event->as_touch() : nullptr;
    if (t && t->get_id() == mtracked_touch) mtracked_touch = 0;
}

// Cancelling a touch is handled the same way as a touch leaving the box.
void zor_drawable_textbox::on_own_touch_cancelled(zor_drawable_node* target, zor_event* event) {
    on_own_touch_leave(target, event);
}
