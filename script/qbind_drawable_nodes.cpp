// Script leaf nodes: images ("zor.drawable.texture"), particle emitters
// ("zor.drawable.particle"), filled rectangles ("zor.drawable.rectangle"),
// lines ("zor.drawable.line") and texts ("zor.drawable.textual"). Each class adds
// a create function to the drawable module and a few keys of its own; every
// other key is the node's.
#include <cstdint>
#include <string>
#include <utility>

#include "engine/core/zor_file.h"
#include "engine/core/zor_ref.h"
#include "engine/graphics/zor_texture.h"
#include "engine/scene/zor_drawable_particle.h"
#include "engine/scene/zor_drawable_shape.h"
#include "engine/scene/zor_drawable_texture.h"
#include "engine/scene/zor_drawable_textual.h"
#include "script/lua/lua_host.h"
#include "script/qbind_bufx.h"
#include "script/qbind_drawable.h"
#include "script/qbind_font.h"
#include "script/qbind_geometry.h"
#include "script/qbind_string.h"
#include "script/qbind_texture.h"


// Create-function argument rule: absent or nil takes the default; a value of
// another type makes the call answer nil (`bad` keeps the first such index).
static float opt_float(lua_State* L, int i, float def, int& bad) {
    if (lua_isnoneornil(L, i)) return def;
    if (lua_type(L, i) != LUA_TNUMBER) {
        // Only the first offending index is kept: with arguments 4 and 6 both strings, bad becomes
        // 4.
        if (!bad) bad = i;
        return def;
    }
    return qbind_to_float(L, i);
}

// Same rule as opt_float, for unsigned values read through qbind_to_uint.
static unsigned int opt_uint(lua_State* L, int i, unsigned int def, int& bad) {
    if (lua_isnoneornil(L, i)) return def;
    if (lua_type(L, i) != LUA_TNUMBER) {
        if (!bad) bad = i;
        return def;
    }
    return qbind_to_uint(L, i);
}

// The refusal of a maker for argument `bad`, which is not `wanted`.
static int refuse_argument(lua_State* L, const char* maker, int bad, const char* wanted) {
    return qbind_drawable_refuse(L, maker, qbind_type_reason(L, bad, wanted));
}

// ---- image ---------------------------------------------------------------------------

#define KEY_GET(T, expr)                                                                           \
    [](lua_State* L, zor_qbind_userdata* u, const zorcstringref&) -> int {                          \
        [[maybe_unused]] T* n = static_cast<T*>(qbind_drawable_of(u));                              \
        return expr;                                                                               \
    }
// KEY_GET and KEY_SET cast the userdata's drawable straight to T with no type test; each key table
// uses them with the node type of its own class.
#define KEY_SET(T, body)                                                                           \
    [](lua_State* L, zor_qbind_userdata* u, const zorcstringref&, int v) {                          \
        [[maybe_unused]] T* n = static_cast<T*>(qbind_drawable_of(u));                              \
        body;                                                                                      \
    }

// Forwards to qbind_drawable_call_super with the texture class.
static int t_super(lua_State* L) { return qbind_drawable_call_super(L, &zor_qbind_drawable_texture); }

// A write to srcrect that does not read as a rect leaves the source rectangle unchanged.
static const zor_qbind_key texture_keys[] = {
    {"srcrect", KEY_GET(zor_drawable_texture, qbind_push_rect(L, n->get_srcrect())),
     KEY_SET(zor_drawable_texture, zor_rect r; if (qbind_to_rect(L, v, r)) n->set_srcrect(r)), 0},
    {"super", KEY_GET(zor_drawable_texture, qbind_drawable_push_method(L, t_super)), qbind_key_read_only, 0},
    {nullptr, nullptr, nullptr, 0},
};

// "{ right }" while the userdata holds its node, "{ null }" once the script
// ownership ended.
static int node_text(lua_State* L, zor_qbind_userdata* u, const char* right, const char* null) {
    return qbind_push_cstr(L, u && qbind_drawable_of(u) ? right : null);
}

static int texture_tostring(lua_State* L, zor_qbind_userdata* u) {
    return node_text(L, u, "zor.drawable.texture { right }", "zor.drawable.texture { null }");
}

static int f_create_texture(lua_State* L) {
    // With no arguments, a default texture node is made and none of the checks below run.
    if (lua_gettop(L) == 0) return qbind_push_drawable(L, new zor_drawable_texture(), &zor_qbind_drawable_texture);
    // Any value but a texture handle draws without a texture.
    auto* handle = static_cast<zor_texture*>(qbind_get_object_by_name(L, 1, "zor.texture"));
    // A handle without a 2D texture also gives a null texture.
    zor_texture2d* texture = handle ? handle->get_texture2d() : nullptr;
    zor_rect source{};
    const char* const maker = "drawable.create_texture";
    // A bad source rect is refused at once, before the numeric arguments are looked at.
    if (!lua_isnoneornil(L, 2) && !qbind_to_rect(L, 2, source)) return refuse_argument(L, maker, 2, "a rect");
    int bad = 0;
    // Same rule as opt_float, spelled out for a signed int in argument 3: nil or absent gives 0,
    // and any other non-number sets bad to 3 if it is still 0.
    int integer = lua_isnoneornil(L, 3) ? 0 : (lua_type(L, 3) == LUA_TNUMBER ? qbind_to_sint(L, 3) : (bad = 3, 0));
    // Arguments 4 to 7: alpha defaults to 1, mix to 0, and the x and y scale to 1.
    float alpha = opt_float(L, 4, 1.0f, bad);
    unsigned int mix = opt_uint(L, 5, 0, bad);
    float sx = opt_float(L, 6, 1.0f, bad);
    float sy = opt_float(L, 7, 1.0f, bad);
    // One refusal covers arguments 3 to 7 and names the lowest bad one.
    if (bad) return refuse_argument(L, maker, bad, "a number");
    // The scale goes in as a spot whose third component is 1.
    return qbind_push_drawable(L, new zor_drawable_texture(texture, source, integer, mix, zor_spot{sx, sy, 1.0f}, alpha),
                               &zor_qbind_drawable_texture);
}

// ---- particle emitter ----------------------------------------------------------------

static int p_super(lua_State* L) { return qbind_drawable_call_super(L, &zor_qbind_drawable_particle); }

// late_release accepts only booleans; any other written value is ignored.
static const zor_qbind_key particle_keys[] = {
    {"late_release", KEY_GET(zor_drawable_particle, qbind_push_bool(L, n->get_late_release())),
     KEY_SET(zor_drawable_particle, if (lua_type(L, v) == LUA_TBOOLEAN) n->set_late_release(lua_toboolean(L, v))),
     0},
    {"super", KEY_GET(zor_drawable_particle, qbind_drawable_push_method(L, p_super)), qbind_key_read_only, 0},
    {nullptr, nullptr, nullptr, 0},
};

static int particle_tostring(lua_State* L, zor_qbind_userdata* u) {
    return node_text(L, u, "zor.drawable.particle { right }", "zor.drawable.particle { null }");
}

// () or (configuration, texture, position type, late release): the first two
// are both paths (string, number or "zor.wstr") or both "zor.bufx" buffers.
static int f_create_particle(lua_State* L) {
    // No arguments gives an emitter of position type 0 with nothing loaded.
    if (lua_gettop(L) == 0) return qbind_push_drawable(L, new zor_drawable_particle(0), &zor_qbind_drawable_particle);
    // Paths are tried first; mixed kinds, such as a path and a buffer, fail both tests and are
    // refused.
    const bool paths = qbind_is_string(L, 1) && qbind_is_string(L, 2);
    const bool buffers = !paths && qbind_is_bufx(L, 1) && qbind_is_bufx(L, 2);
    if (!paths && !buffers) {
        // Refusals here warn and answer nil, rather than going through qbind_drawable_refuse.
        qbind_warn_refused(L, "drawable.create_particle", "the configuration and texture are not two paths or two bufx");
        return qbind_push_nil(L);
    }
    // ok records a wrong type in either optional argument; both are checked before one shared
    // warning.
    bool ok = true;
    int type = 0;
    if (!lua_isnoneornil(L, 3)) {
        if (lua_type(L, 3) == LUA_TNUMBER) type = qbind_to_sint(L, 3);
        else ok = false;
    }
    bool late = false;
    if (!lua_isnoneornil(L, 4)) {
        if (lua_type(L, 4) == LUA_TBOOLEAN) late = lua_toboolean(L, 4);
        else ok = false;
    }
    if (!ok) {
        qbind_warn_refused(L, "drawable.create_particle", "a position type or late-release flag of a wrong type");
        return qbind_push_nil(L);
    }
    // The emitter gets its position type at construction, before anything is loaded.
    zor_ref<zor_drawable_particle> emitter(new zor_drawable_particle(type));
    int loaded;
    if (paths) {
        // Both paths are read as C strings from strings, numbers or "zor.wstr" values.
        const zorcstring config = qbind_read_cstring(L, 1), texture = qbind_read_cstring(L, 2);
        zor_drawable_particle_config::fault failed = zor_drawable_particle_config::fault_none;
        loaded = emitter->load(config, texture, &failed);
        // The warning for a failed path load names the texture path when the texture failed, and
        // the configuration path for every other failure.
        if (!loaded)
            qbind_warn_refused(L, "drawable.create_particle",
                               qbind_file_reason(failed == zor_drawable_particle_config::fault_texture ? texture
                                                                                                        : config));
    } else {
        loaded = emitter->load(qbind_get_buffer(L, 1), qbind_get_buffer(L, 2));
        if (!loaded)
            qbind_warn_refused(L, "drawable.create_particle", "the configuration or texture buffer does not decode");
    }
    // A failed load leaves no node behind (the hold frees it).
    if (!loaded) return qbind_push_nil(L);
    // The late-release flag is set only after a successful load.
    emitter->set_late_release(late);
    // The node pushed is the one the hold owns.
    return qbind_push_drawable(L, emitter.get(), &zor_qbind_drawable_particle);
}

// ---- rectangle -----------------------------------------------------------------------

static int r_super(lua_State* L) { return qbind_drawable_call_super(L, &zor_qbind_drawable_rectangle); }

// One component of the rectangle: 0 x, 1 y, 2 width, 3 height.
template <int part>
static float& rect_part(zor_rect& r) {
    // Example: part 2 returns a reference to r.width; any part other than 0, 1 or 2 selects
    // height.
    return part == 0 ? r.x : part == 1 ? r.y : part == 2 ? r.width : r.height;
}

template <int part>
static int get_rect_part(lua_State* L, zor_qbind_userdata* u, const zorcstringref&) {
    // Reads work on a copy of the rectangle.
    zor_rect rc = static_cast<zor_drawable_rectangle*>(qbind_drawable_of(u))->get_rect();
    return qbind_push_float(L, rect_part<part>(rc));
}

template <int part>
static void set_rect_part(lua_State* L, zor_qbind_userdata* u, const zorcstringref&, int v) {
    auto* r = static_cast<zor_drawable_rectangle*>(qbind_drawable_of(u));
    // A non-number write changes nothing.
    if (lua_type(L, v) != LUA_TNUMBER) return;
    // The whole rectangle is read, one component is replaced, and the rectangle is written back,
    // so set_rect always gets all four values. Example: {10, 20, 30, 40} with rect_w = 50 becomes
    // {10, 20, 50, 40}.
    zor_rect rc = r->get_rect();
    rect_part<part>(rc) = qbind_to_float(L, v);
    r->set_rect(rc);
}

// rect takes a full rect value, and rect_x to rect_h change one component. The colour keys convert
// any written value with qbind_to_uint, with no type test.
static const zor_qbind_key rectangle_keys[] = {
    {"rect", KEY_GET(zor_drawable_rectangle, qbind_push_rect(L, n->get_rect())),
     KEY_SET(zor_drawable_rectangle, zor_rect rc; if (qbind_to_rect(L, v, rc)) n->set_rect(rc)), 0},
    {"rect_x", get_rect_part<0>, set_rect_part<0>, 0},
    {"rect_y", get_rect_part<1>, set_rect_part<1>, 0},
    {"rect_w", get_rect_part<2>, set_rect_part<2>, 0},
    {"rect_h", get_rect_part<3>, set_rect_part<3>, 0},
    {"fill_color", KEY_GET(zor_drawable_rectangle, qbind_push_uint(L, n->get_fill_color())),
     KEY_SET(zor_drawable_rectangle, n->set_fill_color(qbind_to_uint(L, v))), 0},
    {"border_color", KEY_GET(zor_drawable_rectangle, qbind_push_uint(L, n->get_border_color())),
     KEY_SET(zor_drawable_rectangle, n->set_border_color(qbind_to_uint(L, v))), 0},
    {"super", KEY_GET(zor_drawable_rectangle, qbind_drawable_push_method(L, r_super)), qbind_key_read_only, 0},
    {nullptr, nullptr, nullptr, 0},
};

static int rectangle_tostring(lua_State* L, zor_qbind_userdata* u) {
    return node_text(L, u, "zor.drawable.rectangle { right }", "zor.drawable.rectangle { null }");
}

static int f_create_rectangle(lua_State* L) {
    // No arguments gives a default rectangle.
    if (lua_gettop(L) == 0)
        return qbind_push_drawable(L, new zor_drawable_rectangle(), &zor_qbind_drawable_rectangle);
    const char* const maker = "drawable.create_rectangle";
    zor_rect rc{};
    int colours;
    // There are two forms. In (rect, border, fill), a table or rect value is read as one rect and
    // the colours start at argument 2. In (x, y, width, height, border, fill), the colours start
    // at 5.
    if (lua_istable(L, 1) || qbind_is_rect(L, 1)) {
        zor_rect read;
        // A table that does not read as a rect is refused.
        if (!qbind_to_rect(L, 1, read)) return refuse_argument(L, maker, 1, "a rect");
        rc.x = read.x;
        rc.y = read.y;
        rc.width = read.width;
        rc.height = read.height;
        colours = 2;
    } else {
        // The numeric form converts its four values without a type test.
        rc.x = qbind_to_float(L, 1);
        rc.y = qbind_to_float(L, 2);
        rc.width = qbind_to_float(L, 3);
        rc.height = qbind_to_float(L, 4);
        colours = 5;
    }
    int bad = 0;
    // Example: create_rectangle(0, 0, 8, 8, 255) reads border 255 from argument 5 and fill 0 from
    // the absent argument 6.
    unsigned int border = opt_uint(L, colours, 0, bad);
    unsigned int fill = opt_uint(L, colours + 1, 0, bad);
    if (bad) return refuse_argument(L, maker, bad, "a colour number");
    // The node's own position is the origin; the rect carries x and y.
    return qbind_push_drawable(L, new zor_drawable_rectangle(zor_spot{0, 0, 0}, rc, border, fill),
                               &zor_qbind_drawable_rectangle);
}

// ---- line ----------------------------------------------------------------------------

static int l_super(lua_State* L) { return qbind_drawable_call_super(L, &zor_qbind_drawable_line); }

// One coordinate of a point: point 1 or 2, x (0) or y (1).
template <int point, int axis>
static int get_point_part(lua_State* L, zor_qbind_userdata* u, const zorcstringref&) {
    // The template arguments pick the point (1 or 2) and the axis (0 for x, 1 for y), so x2 reads
    // point2.x.
    auto* l = static_cast<zor_drawable_line*>(qbind_drawable_of(u));
    zor_spot p = point == 1 ? l->get_point1() : l->get_point2();
    return qbind_push_float(L, axis == 0 ? p.x : p.y);
}

template <int point, int axis>
static void set_point_part(lua_State* L, zor_qbind_userdata* u, const zorcstringref&, int v) {
    auto* l = static_cast<zor_drawable_line*>(qbind_drawable_of(u));
    // The point is copied, one coordinate is replaced and the point is set back, so the other
    // coordinate keeps its value. The written value is converted without a type test.
    zor_spot p = point == 1 ? l->get_point1() : l->get_point2();
    (axis == 0 ? p.x : p.y) = qbind_to_float(L, v);
    if (point == 1) l->set_point1(p);
    else l->set_point2(p);
}

// A value that does not read as a spot changes nothing; "point1" and "piont1" share this setter.
static void set_point1(lua_State* L, zor_qbind_userdata* u, const zorcstringref&, int v) {
    zor_spot p;
    if (qbind_to_spot(L, v, p)) static_cast<zor_drawable_line*>(qbind_drawable_of(u))->set_point1(p);
}

// "piont1" is the name scripts have always written the first point through;
// "point1" is taken too, so that writing the key a script reads moves the
// point instead of hiding it behind a custom property.
static const zor_qbind_key line_keys[] = {
    {"color", KEY_GET(zor_drawable_line, qbind_push_uint(L, n->get_color())),
     KEY_SET(zor_drawable_line, n->set_color(qbind_to_uint(L, v))), 0},
    {"point1", KEY_GET(zor_drawable_line, qbind_push_spot(L, n->get_point1())), set_point1, 0},
    {"piont1", nullptr, set_point1, 0},
    {"point2", KEY_GET(zor_drawable_line, qbind_push_spot(L, n->get_point2())),
     KEY_SET(zor_drawable_line, zor_spot p; if (qbind_to_spot(L, v, p)) n->set_point2(p)), 0},
    {"x1", get_point_part<1, 0>, set_point_part<1, 0>, 0},
    {"y1", get_point_part<1, 1>, set_point_part<1, 1>, 0},
    {"x2", get_point_part<2, 0>, set_point_part<2, 0>, 0},
    {"y2", get_point_part<2, 1>, set_point_part<2, 1>, 0},
    {"super", KEY_GET(zor_drawable_line, qbind_drawable_push_method(L, l_super)), qbind_key_read_only, 0},
    {nullptr, nullptr, nullptr, 0},
};


// ---- text ----------------------------------------------------------------------------

static int x_super(lua_State* L) { return qbind_drawable_call_super(L, &zor_qbind_drawable_textual); }

// Text nodes from both create forms are made here.
static int push_textual(lua_State* L, const zorcstring& text, const zor_textual_style& style) {
    return qbind_push_drawable(L, new zor_drawable_textual(text, style), &zor_qbind_drawable_textual);
}

// A face no font has keeps the text's face, and says so.
static void set_fontname(lua_State* L, zor_drawable_textual* n, const zorcstring& name) {
    if (qbind_font_named(L, "zor.drawable.textual.fontname", name, n->get_fontsize()).is_valid()) n->set_fontname(name);
}

#define TEXT_GET(expr) KEY_GET(zor_drawable_textual, expr)
// TEXT_SET reads the written value's type once, so each setter can test it.
#define TEXT_SET(body) KEY_SET(zor_drawable_textual, [[maybe_unused]] const int type = lua_type(L, v); body)

// Layout width (0) or height (1): a number >= 0 sets it, nil sets 0, a
// negative number or another value changes nothing.
template <int axis>
static void set_layout_part(lua_State* L, zor_qbind_userdata* u, const zorcstringref&, int v) {
    auto* t = static_cast<zor_drawable_textual*>(qbind_drawable_of(u));
    // value starts at 0, which is what a nil write stores.
    float value = 0;
    if (lua_type(L, v) == LUA_TNUMBER) {
        value = qbind_to_float(L, v);
        if (value < 0) return;
    } else if (lua_type(L, v) != LUA_TNIL) {
        return;
    }
    // Example: layout size {0, 30} with layout_w = 120 becomes {120, 30}, while layout_w = -5
    // leaves it as it was.
    zor_size z = t->get_layout_size();
    (axis == 0 ? z.w : z.h) = value;
    t->set_layout_size(z);
}

// Misspelt names are the ones scripts use: "fontsizse" sets the size
// ("fontsize" only reads it; a write is kept as a custom property), and
// "shadow_visbile" reads the shadow flag that "shadow_visible" sets.
static const zor_qbind_key textual_keys[] = {
    // The same text kinds as the create function: strings, numbers and
    // "zor.wstr"; anything else empties the text.
    // An empty text reads "" (never nil): scripts concatenate it.
    {"text", TEXT_GET(n->get_text().get_data() ? qbind_push_cstrref(L, n->get_text()) : qbind_push_cstr(L, "")),
     TEXT_SET(n->set_text(qbind_is_string(L, v) ? qbind_read_cstring(L, v) : zorcstring(""))), 0},
    {"fontname", TEXT_GET(qbind_push_cstrref(L, n->get_fontname())),
     TEXT_SET(if (qbind_is_string(L, v)) set_fontname(L, n, qbind_read_cstring(L, v))), 0},
    {"fontsize", TEXT_GET(qbind_push_float(L, n->get_fontsize())), nullptr, QBIND_KEY_STORED},
    {"fontsizse", nullptr, TEXT_SET(if (type == LUA_TNUMBER) n->set_fontsize(qbind_to_float(L, v))), 0},
    {"color", TEXT_GET(qbind_push_uint(L, n->get_color())),
     TEXT_SET(if (type == LUA_TNUMBER) n->set_color(qbind_to_uint(L, v))), 0},
    {"align", TEXT_GET(qbind_push_uint(L, static_cast<unsigned>(n->get_align()))),
     TEXT_SET(if (type == LUA_TNUMBER) {
         // Only numbers from 0 to 15 are kept, and fractions are truncated: 3.7 sets align 3,
         // while 16 or -1 changes nothing.
         const double a = lua_tonumber(L, v);
         if (a >= 0 && a <= 15) n->set_align(static_cast<int>(a));
     }), 0},
    {"multiline", TEXT_GET(qbind_push_bool(L, n->get_multiline())),
     TEXT_SET(if (type == LUA_TBOOLEAN) n->set_multiline(lua_toboolean(L, v))), 0},
    {"indent", TEXT_GET(qbind_push_float(L, n->get_indent())),
     TEXT_SET(if (type == LUA_TNUMBER) n->set_indent(qbind_to_float(L, v))), 0},
    {"linepadding", TEXT_GET(qbind_push_float(L, n->get_linepadding())),
     TEXT_SET(if (type == LUA_TNUMBER) n->set_linepadding(qbind_to_float(L, v))), 0},
    {"layout_size", TEXT_GET(qbind_push_size(L, n->get_layout_size())),
     TEXT_SET(zor_size z; if (qbind_to_size(L, v, z)) n->set_layout_size(z)), 0},
    {"layout_width", TEXT_GET(qbind_push_float(L, n->get_layout_size().w)), set_layout_part<0>, 0},
    {"layout_w", TEXT_GET(qbind_push_float(L, n->get_layout_size().w)), set_layout_part<0>, 0},
    {"layout_height", TEXT_GET(qbind_push_float(L, n->get_layout_size().h)), set_layout_part<1>, 0},
    {"layout_h", TEXT_GET(qbind_push_float(L, n->get_layout_size().h)), set_layout_part<1>, 0},
    {"line_count", TEXT_GET(qbind_push_sint(L, n->get_line_count())), qbind_key_read_only, 0},
    {"textual_size", TEXT_GET(qbind_push_size(L, n->get_text_size())), qbind_key_read_only, 0},
    {"textual_spot", TEXT_GET(qbind_push_spot(L, n->get_text_spot())), qbind_key_read_only, 0},
    {"text_width", TEXT_GET(qbind_push_float(L, n->get_text_size().w)), qbind_key_read_only, 0},
    {"text_w", TEXT_GET(qbind_push_float(L, n->get_text_size().w)), qbind_key_read_only, 0},
    {"text_height", TEXT_GET(qbind_push_float(L, n->get_text_size().h)), qbind_key_read_only, 0},
    {"text_h", TEXT_GET(qbind_push_float(L, n->get_text_size().h)), qbind_key_read_only, 0},
    {"text_x", TEXT_GET(qbind_push_float(L, n->get_text_spot().x)), qbind_key_read_only, 0},
    {"text_y", TEXT_GET(qbind_push_float(L, n->get_text_spot().y)), qbind_key_read_only, 0},
    {"text_size", TEXT_GET(qbind_push_nil(L)), qbind_key_read_only, 0},
    {"text_spot", TEXT_GET(qbind_push_nil(L)), qbind_key_read_only, 0},
    {"shadow_visbile", TEXT_GET(qbind_push_bool(L, n->get_shadow_visible())), nullptr, QBIND_KEY_STORED},
    {"shadow_visible", nullptr, TEXT_SET(if (type == LUA_TBOOLEAN) n->set_shadow_visible(lua_toboolean(L, v))), 0},
    {"shadow_offset", TEXT_GET(qbind_push_spot(L, n->get_shadow_offset())),
     TEXT_SET(zor_spot o; if (qbind_to_spot(L, v, o)) n->set_shadow_offset(o)), 0},
    {"shadow_radius", TEXT_GET(qbind_push_sint(L, n->get_shadow_radius())),
     TEXT_SET(if (type == LUA_TNUMBER) {
         const double r = lua_tonumber(L, v);
         // The radius clamps into 0 to 2147483647 and truncates: -2 gives 0, 2.5 gives 2, and 1e12
         // gives 2147483647.
         n->set_shadow_radius(r <= 0 ? 0 : r >= 2147483647.0 ? 2147483647 : static_cast<int>(r));
     }), 0},
    {"shadow_color", TEXT_GET(qbind_push_uint(L, n->get_shadow_color())),
     TEXT_SET(if (type == LUA_TNUMBER) n->set_shadow_color(qbind_to_uint(L, v))), 0},
    {"super", TEXT_GET(qbind_drawable_push_method(L, x_super)), qbind_key_read_only, 0},
    {nullptr, nullptr, nullptr, 0},
};

#undef TEXT_GET
#undef TEXT_SET

static int textual_tostring(lua_State* L, zor_qbind_userdata* u) {
    return node_text(L, u, "zor.drawable.textual { right }", "zor.drawable.textual { null }");
}

// Text arguments: strings, numbers and "zor.wstr" read as UTF-8; anything
// else is the empty text.
static zorcstring read_text(lua_State* L, int i) {
    return qbind_is_string(L, i) ? qbind_read_cstring(L, i) : zorcstring("");
}

static int f_create_textual(lua_State* L) {
    // n is the argument count.
    const int n = lua_gettop(L);
    if (n == 0)
        return qbind_push_drawable(L, new zor_drawable_textual(), &zor_qbind_drawable_textual);
    const char* const maker = "drawable.create_textual";
    const zorcstring text = read_text(L, 1);
    // A style in argument 2 builds the text from that style alone; arguments 3 and later are not
    // looked at.
    if (qbind_is_udata(L, 2, "zor.textual.style")) {
        zor_textual_style* style = qbind_to_textual_style(L, 2);
        // A style userdata whose style pointer is null is refused.
        if (!style) return qbind_drawable_refuse(L, maker, "argument 2 is a style that was freed");
        return push_textual(L, text, *style);
    }
    // Otherwise argument 2 must be a face name, nil or absent.
    if (!lua_isnoneornil(L, 2) && !qbind_is_string(L, 2)) return refuse_argument(L, maker, 2, "a face name or style");
    // The defaults come from the current font: its name here, and its size for argument 3.
    const zorcstring name = lua_isnoneornil(L, 2) ? zor_font::get_current_name() : qbind_read_cstring(L, 2);
    int bad = 0;
    const float size = opt_float(L, 3, zor_font::get_current_size(), bad);
    // The colour defaults to 0xFFFFFFFF.
    const unsigned int color = opt_uint(L, 4, 0xFFFFFFFFu, bad);
    // Size and colour are refused before multiline is looked at, so a bad size wins over a bad
    // multiline flag.
    if (bad) return refuse_argument(L, maker, bad, "a number");
    bool multiline = false;
    if (!lua_isnoneornil(L, 5)) {
        if (lua_type(L, 5) != LUA_TBOOLEAN) return refuse_argument(L, maker, 5, "a boolean");
        multiline = lua_toboolean(L, 5);
    }
    // Arguments 6 to 9: layout width and height default to 0, align to 0 and line padding to 3.
    // bad is still 0 here, because the check above returned on any bad value.
    const float lw = opt_float(L, 6, 0, bad);
    const float lh = opt_float(L, 7, 0, bad);
    const unsigned int align = opt_uint(L, 8, 0, bad);
    const float padding = opt_float(L, 9, 3, bad);
    if (bad) return refuse_argument(L, maker, bad, "a number");
    // A tenth argument is not part of the call.
    if (!lua_isnoneornil(L, 10)) return qbind_drawable_refuse(L, maker, "more than 9 arguments");
    // Align 16 or more is refused with its number, as in "align 16 is not 0 to 15"; this runs
    // after the argument-count check.
    if (align >= 16) return qbind_drawable_refuse(L, maker, "align " + std::to_string(align) + " is not 0 to 15");
    // The face is looked up by name at the chosen size through qbind_font_named, and the layout
    // size takes lw and lh with a third component of 0.
    const zor_textual_style style(qbind_font_named(L, maker, name, size), color, false, 0, zor_spot{0, 0, 0}, 0,
                                  multiline, padding, 0, zor_size{lw, lh, 0}, static_cast<int>(align));
    return push_textual(L, text, style);
}

#undef KEY_GET
#undef KEY_SET

static int line_tostring(lua_State* L, zor_qbind_userdata* u) {
    return node_text(L, u, "zor.drawable.line { right }", "zor.drawable.line { null }");
}

static int f_create_line(lua_State* L) {
    // No arguments gives a default line.
    if (lua_gettop(L) == 0) return qbind_push_drawable(L, new zor_drawable_line(), &zor_qbind_drawable_line);
    // Every argument converts without a type test: a width left out is 0.
    zor_spot p1{qbind_to_float(L, 1), qbind_to_float(L, 2), 0};
    zor_spot p2{qbind_to_float(L, 3), qbind_to_float(L, 4), 0};
    // Arguments are (x1, y1, x2, y2, colour, width); the node's position is the origin, and the
    // points place the line.
    return qbind_push_drawable(L,
                               new zor_drawable_line(zor_spot{0, 0, 0}, p1, p2, qbind_to_uint(L, 5), qbind_to_float(L, 6)),
                               &zor_qbind_drawable_line);
}

// ---- module ----------------------------------------------------------------------------

extern const luaL_Reg qbind_drawable_node_functions[] = {
    {"create_texture", f_create_texture},
    {"create_rectangle", f_create_rectangle},
    {"create_line", f_create_line},
    {"create_textual", f_create_textual},
    {"create_particle", f_create_particle},
    {nullptr, nullptr},
};

// Each leaf class derives from the drawable class and uses the shared node mark and release hooks;
// only the keys and the tostring text differ.
const zor_qbind_class zor_qbind_drawable_texture = qbind_drawable_describe_class(
    "zor.drawable.texture", &zor_qbind_drawable_class, texture_keys, qbind_drawable_node_mark,
    qbind_drawable_node_release, texture_tostring);
const zor_qbind_class zor_qbind_drawable_particle = qbind_drawable_describe_class(
    "zor.drawable.particle", &zor_qbind_drawable_class, particle_keys, qbind_drawable_node_mark,
    qbind_drawable_node_release, particle_tostring);
const zor_qbind_class zor_qbind_drawable_rectangle = qbind_drawable_describe_class(
    "zor.drawable.rectangle", &zor_qbind_drawable_class, rectangle_keys, qbind_drawable_node_mark,
    qbind_drawable_node_release, rectangle_tostring);
const zor_qbind_class zor_qbind_drawable_line = qbind_drawable_describe_class(
    "zor.drawable.line", &zor_qbind_drawable_class, line_keys, qbind_drawable_node_mark,
    qbind_drawable_node_release, line_tostring);
const zor_qbind_class zor_qbind_drawable_textual = qbind_drawable_describe_class(
    "zor.drawable.textual", &zor_qbind_drawable_class, textual_keys, qbind_drawable_node_mark,
    qbind_drawable_node_release, textual_tostring);

void qbind_open_drawable_nodes(lua_State* L) {
    // The classes are registered before the super methods are pushed.
    for (const zor_qbind_class* c : {&zor_qbind_drawable_texture, &zor_qbind_drawable_particle,
                                     &zor_qbind_drawable_rectangle, &zor_qbind_drawable_line,
                                     &zor_qbind_drawable_textual})
        qbind_register_class(L, c);
    // Each super method is pushed once and popped at once, so the stack ends as it began.
    for (lua_CFunction fn : {t_super, p_super, r_super, l_super, x_super}) {
        qbind_drawable_push_method(L, fn);
        lua_pop(L, 1);
    }
}
