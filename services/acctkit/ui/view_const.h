// The account screens' theme: panel width, border width, corner radii, the
// four fonts and the nine colours, each a class operation. The colours and
// fonts are made together on first use and kept for the life of the process.
#pragma once

#include "services/acctkit/ui/zui_view.h"

class view_const {
public:
    static void init_var();

    static float width_view() { return 294; }
    static float border_width() { return 1; }
    static float corner_radius() { return 14; }
    static float corner_radius_button() { return 6; }
    static float corner_radius_view_input() { return 4; }

    static const zui_font& font_button_default();
    static const zui_font& font_label_name();
    static const zui_font& font_tab_default();
    static const zui_font& font_input_default();

    static const zui_color& background_color();
    static const zui_color& background_color_button_default();
    static const zui_color& background_color_button_select();
    static const zui_color& background_color_button_disable();
    static const zui_color& background_color_tab_default();
    static const zui_color& background_color_tab_select();
    static const zui_color& border_color_view_input();
    static const zui_color& font_color_tab_default();
    static const zui_color& font_color_tab_select();
};
