// Script leaf nodes: images ("zor.drawable.texture"), filled rectangles
// ("zor.drawable.rectangle"), lines ("zor.drawable.line") and texts
// ("zor.drawable.textual"). Each class adds
// a create function to the drawable module and a few keys of its own; every
// other key is the node's.
#include "engine/graphics/zor_texture.h"
#include "engine/scene/zor_drawable_shape.h"
#include "engine/scene/zor_drawable_texture.h"
#include "engine/scene/zor_drawable_textual.h"
#include "zorscript/src/lua/lua_host.h"
#include "zorscript/src/qbind_drawable.h"
#include "zorscript/src/qbind_font.h"
#include "zorscript/src/qbind_geometry.h"
#include "zorscript/src/qbind_string.h"

// Binds four leaf drawables to Lua: textured images, filled rectangles, lines and texts. Each has
// a create function and an index/newindex pair. Reads try qbind_get_custom_property first, then
// the class's own keys, then qbind_drawable_index; writes try the class keys and pass the rest to
// qbind_drawable_newindex. With no arguments the create functions answer a default node; most of
// them otherwise check each argument and answer nil on a wrong type. qbind_open_drawable_nodes
// fills and registers the classes under the drawable class, with shared mark and release hooks.
zor_qbind_class zor_qbind_drawable_texture;
zor_qbind_class zor_qbind_drawable_rectangle;
zor_qbind_class zor_qbind_drawable_line;
zor_qbind_class zor_qbind_drawable_textual;

// Create-function argument rule: absent or nil takes the default; a value of
// another type makes the call answer nil (ok cleared).
static float opt_float(lua_State* L, int i, float def, bool& ok) {
    // ok is only ever cleared, so one flag can collect a whole run of calls. For example,
    // create_texture(t, nil, nil, "x") clears it at position 4, and the caller checks it once at
    // the end.
    if (lua_isnoneornil(L, i)) return def;
    if (lua_type(L, i) != LUA_TNUMBER) {
        ok = false;
        return def;
    }
    return qbind_to_float(L, i);
}

// The same rule for unsigned values: absent or nil gives def, and a non-number clears ok.
static unsigned int opt_uint(lua_State* L, int i, unsigned int def, bool& ok) {
    if (lua_isnoneornil(L, i)) return def;
    if (lua_type(L, i) != LUA_TNUMBER) {
        ok = false;
        return def;
    }
    return qbind_to_uint(L, i);
}

// ---- image ---------------------------------------------------------------------------

static int texture_get(lua_State* L, zor_drawable_node* node, const zorcstring& key);
static int t_super(lua_State* L) { return qbind_drawable_call_super(L, texture_get); }

static int texture_get(lua_State* L, zor_drawable_node* node, const zorcstring& key) {
    auto* t = static_cast<zor_drawable_texture*>(node);
    // srcrect reads the source rect; super pushes t_super, so calls through it use texture_get.
    if (qbind_drawable_key_is(key, "srcrect")) return qbind_push_rect(L, t->get_srcrect());
    if (qbind_drawable_key_is(key, "super")) return qbind_drawable_push_method(L, t_super);
    return qbind_drawable_index(L, node, key);
}

static int texture_index(lua_State* L, zor_qbind_userdata* self, const zorcstring& key) {
    auto* node = static_cast<zor_drawable_node*>(self->object);
    if (qbind_get_custom_property(L, node, key)) return 1;
    return texture_get(L, node, key);
}

static void texture_newindex(lua_State* L, zor_qbind_userdata* self, const zorcstring& key, int v) {
    auto* t = static_cast<zor_drawable_texture*>(self->object);
    // A value qbind_to_rect rejects is ignored. Writes to super are dropped so the key stays the
    // method.
    if (qbind_drawable_key_is(key, "srcrect")) {
        zor_rect r;
        if (qbind_to_rect(L, v, r)) t->set_srcrect(r);
        return;
    }
    if (qbind_drawable_key_is(key, "super")) return;
    qbind_drawable_newindex(L, t, key, v);
}

static int texture_tostring(lua_State* L, zor_qbind_userdata*) {
    return qbind_push_cstr(L, "zor.drawable.texture {}");
}

static int f_create_texture(lua_State* L) {
    // The arguments are texture handle, source rect, integer, alpha, mix, x scale and y scale.
    // Alpha and both scales default to 1, and the others default to 0.
    if (lua_gettop(L) == 0) return qbind_push_drawable(L, new zor_drawable_texture(), &zor_qbind_drawable_texture);
    // Any value but a texture handle draws without a texture.
    auto* handle = static_cast<zor_texture*>(qbind_get_object_by_name(L, 1, "zor.texture"));
    zor_texture2d* texture = handle ? handle->get_texture2d() : nullptr;
    zor_rect source{};
    // A source of the wrong kind answers nil at once, before the later arguments are read.
    if (!lua_isnoneornil(L, 2) && !qbind_to_rect(L, 2, source)) return qbind_push_nil(L);
    bool ok = true;
    // The integer argument follows the opt_ rule inline: the comma expression clears ok and yields
    // 0.
    int integer = lua_isnoneornil(L, 3) ? 0 : (lua_type(L, 3) == LUA_TNUMBER ? qbind_to_sint(L, 3) : (ok = false, 0));
    float alpha = opt_float(L, 4, 1.0f, ok);
    unsigned int mix = opt_uint(L, 5, 0, ok);
    float sx = opt_float(L, 6, 1.0f, ok);
    float sy = opt_float(L, 7, 1.0f, ok);
    if (!ok) return qbind_push_nil(L);
    // The scales go in as a spot whose z is fixed at 1.
    return qbind_push_drawable(L, new zor_drawable_texture(texture, source, integer, mix, zor_spot{sx, sy, 1.0f}, alpha),
                               &zor_qbind_drawable_texture);
}

// ---- rectangle -----------------------------------------------------------------------

static int rectangle_get(lua_State* L, zor_drawable_node* node, const zorcstring& key);
static int r_super(lua_State* L) { return qbind_drawable_call_super(L, rectangle_get); }

static int rectangle_get(lua_State* L, zor_drawable_node* node, const zorcstring& key) {
    auto* r = static_cast<zor_drawable_rectangle*>(node);
    // The rect is read once, before any key test, and serves all the rect keys; the colors are
    // returned as unsigned numbers.
    zor_rect rc = r->get_rect();
    if (qbind_drawable_key_is(key, "rect")) return qbind_push_rect(L, rc);
    if (qbind_drawable_key_is(key, "rect_x")) return qbind_push_float(L, rc.x);
    if (qbind_drawable_key_is(key, "rect_y")) return qbind_push_float(L, rc.y);
    if (qbind_drawable_key_is(key, "rect_w")) return qbind_push_float(L, rc.width);
    if (qbind_drawable_key_is(key, "rect_h")) return qbind_push_float(L, rc.height);
    if (qbind_drawable_key_is(key, "fill_color")) return qbind_push_uint(L, r->get_fill_color());
    if (qbind_drawable_key_is(key, "border_color")) return qbind_push_uint(L, r->get_border_color());
    if (qbind_drawable_key_is(key, "super")) return qbind_drawable_push_method(L, r_super);
    return qbind_drawable_index(L, node, key);
}

static int rectangle_index(lua_State* L, zor_qbind_userdata* self, const zorcstring& key) {
    auto* node = static_cast<zor_drawable_node*>(self->object);
    if (qbind_get_custom_property(L, node, key)) return 1;
    return rectangle_get(L, node, key);
}

static void rectangle_newindex(lua_State* L, zor_qbind_userdata* self, const zorcstring& key, int v) {
    auto* r = static_cast<zor_drawable_rectangle*>(self->object);
    if (qbind_drawable_key_is(key, "rect")) {
        zor_rect rc;
        if (qbind_to_rect(L, v, rc)) r->set_rect(rc);
        return;
    }
    // rect_x, rect_y, rect_w and rect_h rewrite one field of the current rect. With rect {10, 20,
    // 30, 40}, writing rect_w = 50 gives {10, 20, 50, 40}. A non-number value is ignored.
    static const char* const parts[] = {"rect_x", "rect_y", "rect_w", "rect_h"};
    for (int i = 0; i < 4; ++i) {
        if (!qbind_drawable_key_is(key, parts[i])) continue;
        if (lua_type(L, v) != LUA_TNUMBER) return;
        zor_rect rc = r->get_rect();
        float f = qbind_to_float(L, v);
        if (i == 0) rc.x = f;
        else if (i == 1) rc.y = f;
        else if (i == 2) rc.width = f;
        else rc.height = f;
        r->set_rect(rc);
        return;
    }
    if (qbind_drawable_key_is(key, "fill_color")) {
        // The color keys convert without a type test, unlike the rect parts.
        r->set_fill_color(qbind_to_uint(L, v));
        return;
    }
    if (qbind_drawable_key_is(key, "border_color")) {
        r->set_border_color(qbind_to_uint(L, v));
        return;
    }
    if (qbind_drawable_key_is(key, "super")) return;
    qbind_drawable_newindex(L, r, key, v);
}

static int rectangle_tostring(lua_State* L, zor_qbind_userdata*) {
    return qbind_push_cstr(L, "zor.drawable.rectangle {}");
}

static int f_create_rectangle(lua_State* L) {
    if (lua_gettop(L) == 0)
        return qbind_push_drawable(L, new zor_drawable_rectangle(), &zor_qbind_drawable_rectangle);
    zor_rect rc{};
    int colours;
    // There are two call forms. A table or rect comes first, with border and fill at positions 2
    // and 3; or four numbers x, y, w and h come first, with border and fill at 5 and 6. Only x, y,
    // width and height are copied from the rect that was read, so the rest of rc stays zero.
    if (lua_istable(L, 1) || qbind_is_rect(L, 1)) {
        zor_rect read;
        if (!qbind_to_rect(L, 1, read)) return qbind_push_nil(L);
        rc.x = read.x;
        rc.y = read.y;
        rc.width = read.width;
        rc.height = read.height;
        colours = 2;
    } else {
        // The four-number form converts without a type test.
        rc.x = qbind_to_float(L, 1);
        rc.y = qbind_to_float(L, 2);
        rc.width = qbind_to_float(L, 3);
        rc.height = qbind_to_float(L, 4);
        colours = 5;
    }
    bool ok = true;
    // Border comes before fill. Both default to 0, and a non-number clears ok.
    unsigned int border = opt_uint(L, colours, 0, ok);
    unsigned int fill = opt_uint(L, colours + 1, 0, ok);
    if (!ok) return qbind_push_nil(L);
    // The node is placed at spot {0, 0, 0}; the rect carries the geometry.
    return qbind_push_drawable(L, new zor_drawable_rectangle(zor_spot{0, 0, 0}, rc, border, fill),
                               &zor_qbind_drawable_rectangle);
}

// ---- line ----------------------------------------------------------------------------

static int line_get(lua_State* L, zor_drawable_node* node, const zorcstring& key);
static int l_super(lua_State* L) { return qbind_drawable_call_super(L, line_get); }

static int line_get(lua_State* L, zor_drawable_node* node, const zorcstring& key) {
    auto* l = static_cast<zor_drawable_line*>(node);
    // point1 and point2 give whole spots, while x1, y1, x2 and y2 each read one coordinate.
    if (qbind_drawable_key_is(key, "color")) return qbind_push_uint(L, l->get_color());
    if (qbind_drawable_key_is(key, "point1")) return qbind_push_spot(L, l->get_point1());
    if (qbind_drawable_key_is(key, "point2")) return qbind_push_spot(L, l->get_point2());
    if (qbind_drawable_key_is(key, "x1")) return qbind_push_float(L, l->get_point1().x);
    if (qbind_drawable_key_is(key, "y1")) return qbind_push_float(L, l->get_point1().y);
    if (qbind_drawable_key_is(key, "x2")) return qbind_push_float(L, l->get_point2().x);
    if (qbind_drawable_key_is(key, "y2")) return qbind_push_float(L, l->get_point2().y);
    if (qbind_drawable_key_is(key, "super")) return qbind_drawable_push_method(L, l_super);
    return qbind_drawable_index(L, node, key);
}

static int line_index(lua_State* L, zor_qbind_userdata* self, const zorcstring& key) {
    auto* node = static_cast<zor_drawable_node*>(self->object);
    if (qbind_get_custom_property(L, node, key)) return 1;
    return line_get(L, node, key);
}

static void line_newindex(lua_State* L, zor_qbind_userdata* self, const zorcstring& key, int v) {
    auto* l = static_cast<zor_drawable_line*>(self->object);
    // Converts without a type test.
    if (qbind_drawable_key_is(key, "color")) {
        l->set_color(qbind_to_uint(L, v));
        return;
    }
    // "piont1" is the name scripts have always written the first point
    // through; "point1" is taken too, so that writing the key a script reads
    // moves the point instead of hiding it behind a custom property.
    if (qbind_drawable_key_is(key, "piont1") || qbind_drawable_key_is(key, "point1")) {
        zor_spot p;
        if (qbind_to_spot(L, v, p)) l->set_point1(p);
        return;
    }
    if (qbind_drawable_key_is(key, "point2")) {
        zor_spot p;
        if (qbind_to_spot(L, v, p)) l->set_point2(p);
        return;
    }
    // x1 and y1 rewrite one coordinate of point1 and leave the other. With point1 at (5, 6),
    // writing y1 = 9 gives (5, 9). The value converts without a type test.
    const bool x1 = qbind_drawable_key_is(key, "x1"), y1 = qbind_drawable_key_is(key, "y1");
    if (x1 || y1) {
        zor_spot p = l->get_point1();
        (x1 ? p.x : p.y) = qbind_to_float(L, v);
        l->set_point1(p);
        return;
    }
    const bool x2 = qbind_drawable_key_is(key, "x2"), y2 = qbind_drawable_key_is(key, "y2");
    if (x2 || y2) {
        // This follows the same read-modify-write rule for point2.
        zor_spot p = l->get_point2();
        (x2 ? p.x : p.y) = qbind_to_float(L, v);
        l->set_point2(p);
        return;
    }
    if (qbind_drawable_key_is(key, "super")) return;
    qbind_drawable_newindex(L, l, key, v);
}

static int line_tostring(lua_State* L, zor_qbind_userdata*) { return qbind_push_cstr(L, "zor.drawable.line {}"); }

static int f_create_line(lua_State* L) {
    // The arguments are x1, y1, x2, y2, color and width. Both points get z 0, and the node is
    // placed at {0, 0, 0}.
    if (lua_gettop(L) == 0) return qbind_push_drawable(L, new zor_drawable_line(), &zor_qbind_drawable_line);
    // Every argument converts without a type test: a width left out is 0.
    zor_spot p1{qbind_to_float(L, 1), qbind_to_float(L, 2), 0};
    zor_spot p2{qbind_to_float(L, 3), qbind_to_float(L, 4), 0};
    return qbind_push_drawable(L,
                               new zor_drawable_line(zor_spot{0, 0, 0}, p1, p2, qbind_to_uint(L, 5), qbind_to_float(L, 6)),
                               &zor_qbind_drawable_line);
}


// ---- text ----------------------------------------------------------------------------

static int textual_get(lua_State* L, zor_drawable_node* node, const zorcstring& key);
static int x_super(lua_State* L) { return qbind_drawable_call_super(L, textual_get); }

static int textual_get(lua_State* L, zor_drawable_node* node, const zorcstring& key) {
    auto* t = static_cast<zor_drawable_textual*>(node);
    // The string keys push references to the node's strings. The layout_w/layout_h and
    // text_w/text_h pairs are aliases of the longer names.
    if (qbind_drawable_key_is(key, "text")) return qbind_push_cstrref(L, t->get_text());
    if (qbind_drawable_key_is(key, "fontname")) return qbind_push_cstrref(L, t->get_fontname());
    if (qbind_drawable_key_is(key, "fontsize")) return qbind_push_float(L, t->get_fontsize());
    if (qbind_drawable_key_is(key, "color")) return qbind_push_uint(L, t->get_color());
    if (qbind_drawable_key_is(key, "align")) return qbind_push_uint(L, static_cast<unsigned>(t->get_align()));
    if (qbind_drawable_key_is(key, "multiline")) return qbind_push_bool(L, t->get_multiline());
    if (qbind_drawable_key_is(key, "indent")) return qbind_push_float(L, t->get_indent());
    if (qbind_drawable_key_is(key, "linepadding")) return qbind_push_float(L, t->get_linepadding());
    if (qbind_drawable_key_is(key, "layout_size")) return qbind_push_size(L, t->get_layout_size());
    if (qbind_drawable_key_is(key, "layout_width") || qbind_drawable_key_is(key, "layout_w"))
        return qbind_push_float(L, t->get_layout_size().w);
    if (qbind_drawable_key_is(key, "layout_height") || qbind_drawable_key_is(key, "layout_h"))
        return qbind_push_float(L, t->get_layout_size().h);
    if (qbind_drawable_key_is(key, "line_count")) return qbind_push_sint(L, t->get_line_count());
    if (qbind_drawable_key_is(key, "textual_size")) return qbind_push_size(L, t->get_text_size());
    if (qbind_drawable_key_is(key, "textual_spot")) return qbind_push_spot(L, t->get_text_spot());
    if (qbind_drawable_key_is(key, "text_width") || qbind_drawable_key_is(key, "text_w"))
        return qbind_push_float(L, t->get_text_size().w);
    if (qbind_drawable_key_is(key, "text_height") || qbind_drawable_key_is(key, "text_h"))
        return qbind_push_float(L, t->get_text_size().h);
    if (qbind_drawable_key_is(key, "text_x")) return qbind_push_float(L, t->get_text_spot().x);
    if (qbind_drawable_key_is(key, "text_y")) return qbind_push_float(L, t->get_text_spot().y);
    // These always read nil; the measured values are under textual_size and textual_spot.
    if (qbind_drawable_key_is(key, "text_size") || qbind_drawable_key_is(key, "text_spot")) return qbind_push_nil(L);
    // The getter's name is misspelt; scripts read the shadow flag through it.
    if (qbind_drawable_key_is(key, "shadow_visbile")) return qbind_push_bool(L, t->get_shadow_visible());
    if (qbind_drawable_key_is(key, "shadow_offset")) return qbind_push_spot(L, t->get_shadow_offset());
    if (qbind_drawable_key_is(key, "shadow_radius")) return qbind_push_sint(L, t->get_shadow_radius());
    if (qbind_drawable_key_is(key, "shadow_color")) return qbind_push_uint(L, t->get_shadow_color());
    if (qbind_drawable_key_is(key, "super")) return qbind_drawable_push_method(L, x_super);
    return qbind_drawable_index(L, node, key);
}

static int textual_index(lua_State* L, zor_qbind_userdata* self, const zorcstring& key) {
    auto* node = static_cast<zor_drawable_node*>(self->object);
    if (qbind_get_custom_property(L, node, key)) return 1;
    return textual_get(L, node, key);
}

static void textual_newindex(lua_State* L, zor_qbind_userdata* self, const zorcstring& key, int v) {
    auto* t = static_cast<zor_drawable_textual*>(self->object);
    // The value's type is taken once and shared by every branch below.
    const int type = lua_type(L, v);
    if (qbind_drawable_key_is(key, "text")) {
        // The same text kinds as the create function: strings, numbers and
        // "zor.wstr"; anything else empties the text.
        t->set_text(qbind_is_string(L, v) ? qbind_read_cstring(L, v) : zorcstring(""));
        return;
    }
    if (qbind_drawable_key_is(key, "fontname")) {
        if (qbind_is_string(L, v)) t->set_fontname(qbind_read_cstring(L, v));
        return;
    }
    // The size setter's name is misspelt; "fontsize" itself is no setter key.
    if (qbind_drawable_key_is(key, "fontsizse")) {
        if (type == LUA_TNUMBER) t->set_fontsize(qbind_to_float(L, v));
        return;
    }
    if (qbind_drawable_key_is(key, "color")) {
        if (type == LUA_TNUMBER) t->set_color(qbind_to_uint(L, v));
        return;
    }
    if (qbind_drawable_key_is(key, "align")) {
        // align accepts 0 to 15 and truncates, so 3.7 sets 3; 16 or -1 is ignored.
        if (type == LUA_TNUMBER) {
            const double a = qbind_to_number(L, v);
            if (a >= 0 && a <= 15) t->set_align(static_cast<int>(a));
        }
        return;
    }
    if (qbind_drawable_key_is(key, "multiline")) {
        if (type == LUA_TBOOLEAN) t->set_multiline(qbind_to_bool(L, v));
        return;
    }
    if (qbind_drawable_key_is(key, "indent")) {
        if (type == LUA_TNUMBER) t->set_indent(qbind_to_float(L, v));
        return;
    }
    if (qbind_drawable_key_is(key, "linepadding")) {
        if (type == LUA_TNUMBER) t->set_linepadding(qbind_to_float(L, v));
        return;
    }
    if (qbind_drawable_key_is(key, "layout_size")) {
        zor_size z;
        if (qbind_to_size(L, v, z)) t->set_layout_size(z);
        return;
    }
    const bool lw = qbind_drawable_key_is(key, "layout_width") || qbind_drawable_key_is(key, "layout_w");
    const bool lh = qbind_drawable_key_is(key, "layout_height") || qbind_drawable_key_is(key, "layout_h");
    // Writing one layout dimension keeps the other. nil sets the dimension to 0, and a negative
    // number or another type is ignored. So layout_w = 120 on a 0 by 40 layout gives 120 by 40.
    if (lw || lh) {
        float value = 0;
        if (type == LUA_TNUMBER) {
            value = qbind_to_float(L, v);
            if (value < 0) return;
        } else if (type != LUA_TNIL) {
            return;
        }
        zor_size z = t->get_layout_size();
        (lw ? z.w : z.h) = value;
        t->set_layout_size(z);
        return;
    }
    // Writes to these read-only keys are dropped before the shadow keys, so they never reach the
    // node setter.
    static const char* const read_only[] = {"line_count", "textual_size", "textual_spot", "text_width", "text_w",
                                            "text_height", "text_h", "text_x", "text_y", "text_size", "text_spot",
                                            "super"};
    for (const char* name : read_only)
        if (qbind_drawable_key_is(key, name)) return;
    if (qbind_drawable_key_is(key, "shadow_visible")) {
        if (type == LUA_TBOOLEAN) t->set_shadow_visible(qbind_to_bool(L, v));
        return;
    }
    if (qbind_drawable_key_is(key, "shadow_offset")) {
        zor_spot o;
        if (qbind_to_spot(L, v, o)) t->set_shadow_offset(o);
        return;
    }
    if (qbind_drawable_key_is(key, "shadow_radius")) {
        if (type == LUA_TNUMBER) {
            const double r = qbind_to_number(L, v);
            // The radius is clamped into int range before the cast: -5 gives 0, 4.9 gives 4, and
            // 3e9 gives 2147483647.
            t->set_shadow_radius(r <= 0 ? 0 : r >= 2147483647.0 ? 2147483647 : static_cast<int>(r));
        }
        return;
    }
    if (qbind_drawable_key_is(key, "shadow_color")) {
        if (type == LUA_TNUMBER) t->set_shadow_color(qbind_to_uint(L, v));
        return;
    }
    qbind_drawable_newindex(L, t, key, v);
}

static int textual_tostring(lua_State* L, zor_qbind_userdata*) {
    return qbind_push_cstr(L, "zor.drawable.textual {}");
}

// Text arguments: strings, numbers and "zor.wstr" read as UTF-8; anything
// else is the empty text.
static zorcstring read_text(lua_State* L, int i) {
    return qbind_is_string(L, i) ? qbind_read_cstring(L, i) : zorcstring("");
}

static int f_create_textual(lua_State* L) {
    const int n = lua_gettop(L);
    if (n == 0) return qbind_push_drawable(L, new zor_drawable_textual(), &zor_qbind_drawable_textual);
    const zorcstring text = read_text(L, 1);
    // A style userdata as argument 2 supplies the whole style. If qbind_to_textual_style yields
    // null, the call answers no values at all.
    if (qbind_is_udata(L, 2, "zor.textual.style")) {
        zor_textual_style* style = qbind_to_textual_style(L, 2);
        if (!style) return 0;
        return qbind_push_drawable(L, new zor_drawable_textual(text, *style), &zor_qbind_drawable_textual);
    }
    bool ok = true;
    // Otherwise, positions 2 to 9 are font name, size, color, multiline, layout width, layout
    // height, align and line padding. Name and size default to the current font's, padding
    // defaults to 3, and the rest take the defaults shown.
    zorcstring name = zor_font::get_current_name();
    if (!lua_isnoneornil(L, 2)) {
        if (qbind_is_string(L, 2)) name = qbind_read_cstring(L, 2);
        else ok = false;
    }
    const float size = opt_float(L, 3, zor_font::get_current_size(), ok);
    const unsigned int color = opt_uint(L, 4, 0xFFFFFFFFu, ok);
    bool multiline = false;
    if (!lua_isnoneornil(L, 5)) {
        if (lua_type(L, 5) == LUA_TBOOLEAN) multiline = qbind_to_bool(L, 5);
        else ok = false;
    }
    const float lw = opt_float(L, 6, 0, ok);
    const float lh = opt_float(L, 7, 0, ok);
    const unsigned int align = opt_uint(L, 8, 0, ok);
    const float padding = opt_float(L, 9, 3, ok);
    // A tenth argument is not part of the call.
    if (!lua_isnoneornil(L, 10)) ok = false;
    // align 16 or more answers nil, matching the 0 to 15 range that the align setter keeps.
    if (!ok || align >= 16) return qbind_push_nil(L);
    // The font comes from zor_font::get_font with the chosen name and size; the other style fields
    // are passed as the literals written here.
    const zor_textual_style style(zor_font::get_font(name, size), color, false, 0, zor_spot{0, 0, 0}, 0, multiline,
                                  padding, 0, zor_size{lw, lh, 0}, static_cast<int>(align));
    return qbind_push_drawable(L, new zor_drawable_textual(text, style), &zor_qbind_drawable_textual);
}

// ---- module ----------------------------------------------------------------------------

extern const luaL_Reg qbind_drawable_node_functions[] = {
    {"create_texture", f_create_texture},
    {"create_rectangle", f_create_rectangle},
    {"create_line", f_create_line},
    {"create_textual", f_create_textual},
    {nullptr, nullptr},
};

// Every leaf has zor_qbind_drawable_class as parent and shares the node mark and release hooks.
// Clearing first leaves no hook from an earlier fill.
static void fill_leaf(zor_qbind_class* c, const char* name, zor_qbind_class::index_hook index,
                      zor_qbind_class::newindex_hook newindex, zor_qbind_class::tostring_hook tostring) {
    qbind_clear_class(c);
    c->name = name;
    c->parent = &zor_qbind_drawable_class;
    c->index = index;
    c->newindex = newindex;
    c->mark = qbind_drawable_node_mark;
    c->gc = qbind_drawable_node_release;
    c->tostring = tostring;
}

void qbind_open_drawable_nodes(lua_State* L) {
    fill_leaf(&zor_qbind_drawable_texture, "zor.drawable.texture", texture_index, texture_newindex, texture_tostring);
    qbind_register_class(L, &zor_qbind_drawable_texture);
    fill_leaf(&zor_qbind_drawable_rectangle, "zor.drawable.rectangle", rectangle_index, rectangle_newindex,
              rectangle_tostring);
    qbind_register_class(L, &zor_qbind_drawable_rectangle);
    fill_leaf(&zor_qbind_drawable_line, "zor.drawable.line", line_index, line_newindex, line_tostring);
    qbind_register_class(L, &zor_qbind_drawable_line);
    fill_leaf(&zor_qbind_drawable_textual, "zor.drawable.textual", textual_index, textual_newindex, textual_tostring);
    qbind_register_class(L, &zor_qbind_drawable_textual);
    // Each of the four super functions is pushed once and popped, leaving the stack unchanged.
    for (lua_CFunction fn : {t_super, r_super, l_super, x_super}) {
        qbind_drawable_push_method(L, fn);
        lua_pop(L, 1);
    }
}
