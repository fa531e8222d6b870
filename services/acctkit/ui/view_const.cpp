/*
 * Keeps the theme's four fonts and nine colours in one heap-allocated theme that init_var() builds
 * on first use. Every font and colour accessor goes through get(), which calls init_var() first,
 * so any accessor can be the first call. The accessors return references into that single theme,
 * which is never freed and so stays valid for the rest of the process.
 */
#include "services/acctkit/ui/view_const.h"

namespace {

struct theme {
    zui_font fonts[4];
    zui_color colors[9];
};
theme* g_theme = nullptr;  // made once, kept until the process ends

// Slot indices into theme::colors: nine names for the nine array entries.
enum { background, button_default, button_select, button_disable, tab_default, tab_select, input_border,
       tab_font_default, tab_font_select };

const theme& get() {
    view_const::init_var();
    return *g_theme;
}

}  // namespace

void view_const::init_var() {
    // Later calls return at once, so the theme is built only once and references already handed
    // out keep pointing at it.
    if (g_theme) return;
    g_theme = new theme;
    // All four fonts are the same 16-point system font, so the four font accessors differ only by
    // slot.
    for (zui_font& f : g_theme->fonts) f = zui_font::system(16);
    zui_color* c = g_theme->colors;
    c[background] = {0.92f, 0.92f, 0.92f, 1};
    c[button_default] = {0.35f, 0.76f, 0.90f, 1};
    c[button_select] = {0.156f, 0.541f, 0.67f, 1};
    c[button_disable] = {0.628f, 0.628f, 0.628f, 1};
    c[tab_default] = {1, 1, 1, 1};
    c[tab_select] = {0.349f, 0.761f, 0.902f, 1};
    c[input_border] = {0.8f, 0.8f, 0.8f, 1};
    c[tab_font_default] = {0.157f, 0.541f, 0.67f, 1};
    c[tab_font_select] = {1, 1, 1, 1};
}

const zui_font& view_const::font_button_default() { return get().fonts[0]; }
const zui_font& view_const::font_label_name() { return get().fonts[1]; }
const zui_font& view_const::font_tab_default() { return get().fonts[2]; }
const zui_font& view_const::font_input_default() { return get().fonts[3]; }

const zui_color& view_const::background_color() { return get().colors[background]; }
const zui_color& view_const::background_color_button_default() { return get().colors[button_default]; }
const zui_color& view_const::background_color_button_select() { return get().colors[button_select]; }
const zui_color& view_const::background_color_button_disable() { return get().colors[button_disable]; }
const zui_color& view_const::background_color_tab_default() { return get().colors[tab_default]; }
const zui_color& view_const::background_color_tab_select() { return get().colors[tab_select]; }
const zui_color& view_const::border_color_view_input() { return get().colors[input_border]; }
const zui_color& view_const::font_color_tab_default() { return get().colors[tab_font_default]; }
const zui_color& view_const::font_color_tab_select() { return get().colors[tab_font_select]; }
