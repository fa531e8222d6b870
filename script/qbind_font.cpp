// The font module and the text style class.
#include "script/qbind_font.h"

#include <cstdio>
#include <string>

#include "script/lua/lua_host.h"
#include "script/qbind_geometry.h"
#include "script/qbind_string.h"

namespace {

// Accepts plain strings and values that qbind_is_xstr accepts, so font.get takes either as a face
// name.
bool is_text(lua_State* L, int i) { return qbind_is_string(L, i) || qbind_is_xstr(L, i); }

// ---- "zor.font" ------------------------------------------------------------------------

int font_eq(zor_qbind_userdata* a, zor_qbind_userdata* b) { return a->object == b->object ? 1 : 0; }

// Only name and size are answered. An object whose font was already freed answers nil for every
// key.
int font_index(lua_State* L, zor_qbind_userdata* self, const zorcstringref& key) {
    auto* f = static_cast<zor_font*>(self->object);
    if (!f) return qbind_push_nil(L);
    if (key == "name") return qbind_push_cstrref(L, f->get_name());
    if (key == "size") return qbind_push_float(L, f->get_size());
    return qbind_push_nil(L);
}

// Each "zor.font" owns the copy made by qbind_push_font, so the copy is deleted here and the
// pointer cleared.
void font_gc(lua_State*, zor_qbind_userdata* self) {
    delete static_cast<zor_font*>(self->object);
    self->object = nullptr;
}

int font_tostring(lua_State* L, zor_qbind_userdata* self) {
    auto* f = static_cast<zor_font*>(self->object);
    if (!f || !f->is_valid()) return qbind_push_cstr(L, "font(nil)");
    // A name too long for the buffer is cut off by snprintf rather than overrunning it.
    char buf[512];
    const zorcstring name = f->get_name();
    std::snprintf(buf, sizeof buf, "font { name:%s, size:%f }", name.c_str() ? name.c_str() : "",
                  double(f->get_size()));
    return qbind_push_cstr(L, buf);
}

int f_append_font(lua_State* L) {
    // The path is read into a local because the failure message is built from it; the name is only
    // passed to the call.
    const zorcstring path = qbind_read_cstring(L, 2);
    const int code = zor_font::append_font(qbind_read_cstring(L, 1), path);
    // A negative code is the failure. Arguments that are not both strings get the type message;
    // otherwise qbind_file_reason explains the path. The code is returned either way.
    if (code < 0) {
        if (!qbind_is_string(L, 1) || !qbind_is_string(L, 2))
            qbind_warn_refused(L, "font.append_font", "the name and path must be text");
        else
            qbind_warn_refused(L, "font.append_font", qbind_file_reason(path));
    }
    return qbind_push_sint(L, code);
}

int f_remove_font(lua_State* L) { return qbind_push_sint(L, zor_font::remove_font(qbind_read_cstring(L, 1))); }

int f_get(lua_State* L) {
    // With no arguments, the current font is copied out unchanged. Otherwise name and size start
    // from the current font and each given argument replaces one, so font.get(nil, 20) asks for
    // the current face at size 20.
    if (lua_isnoneornil(L, 1) && lua_isnoneornil(L, 2)) return qbind_push_font(L, zor_font::get_current_font());
    zorcstring name = zor_font::get_current_name();
    float size = zor_font::get_current_size();
    if (!lua_isnoneornil(L, 1)) {
        // A present argument of the wrong type answers nil without a warning.
        if (!is_text(L, 1)) return qbind_push_nil(L);
        name = qbind_read_cstring(L, 1);
    }
    if (!lua_isnoneornil(L, 2)) {
        if (lua_type(L, 2) != LUA_TNUMBER) return qbind_push_nil(L);
        size = qbind_to_float(L, 2);
    }
    // The lookup warns on failure, and the empty font that results becomes nil.
    const zor_font f = qbind_font_named(L, "font.get", name, size);
    return f.is_valid() ? qbind_push_font(L, f) : qbind_push_nil(L);
}

int f_set_current_by_default(lua_State*) {
    zor_font::set_current_by_default();
    return 0;
}

int f_set_current_font(lua_State* L) {
    // Anything but a "zor.font" is ignored without a warning.
    if (zor_font* f = qbind_to_font(L, 1)) zor_font::set_current_font(*f);
    return 0;
}

int f_get_current_font(lua_State* L) { return qbind_push_font(L, zor_font::get_current_font()); }

int f_set_current_font_name(lua_State* L) {
    const zorcstring name = qbind_read_cstring(L, 1);
    // An empty name answers false. A name equal to the current one answers true with no lookup,
    // and a new face keeps the current size.
    if (name.get_length() == 0) return qbind_push_bool(L, false);
    const zor_font current = zor_font::get_current_font();
    if (current.name_equals(name)) return qbind_push_bool(L, true);
    const zor_font f = qbind_font_named(L, "font.set_current_font_name", name, current.get_size());
    if (!f.is_valid()) return qbind_push_bool(L, false);
    zor_font::set_current_font(f);
    return qbind_push_bool(L, true);
}

int f_set_current_font_size(lua_State* L) {
    const float size = qbind_to_float(L, 1);
    // Sizes below 1, and NaN through the negated test, answer false.
    if (!(size >= 1.0f)) return qbind_push_bool(L, false);
    const zor_font current = zor_font::get_current_font();
    if (zor_float_same(size, current.get_size())) return qbind_push_bool(L, true);
    zor_font f;
    // Unlike the name setter, a failed lookup here answers false without a warning line.
    if (zor_font::lookup(current.get_name(), f, size) != 0) return qbind_push_bool(L, false);
    zor_font::set_current_font(f);
    return qbind_push_bool(L, true);
}

const luaL_Reg font_functions[] = {
    {"append_font", f_append_font},
    {"remove_font", f_remove_font},
    {"get", f_get},
    {"set_current_by_default", f_set_current_by_default},
    {"set_current_font", f_set_current_font},
    {"get_current_font", f_get_current_font},
    {"set_current_font_name", f_set_current_font_name},
    {"set_current_font_size", f_set_current_font_size},
    {nullptr, nullptr},
};

// ---- "zor.textual.style" -----------------------------------------------------------------

int push_style(lua_State* L, zor_textual_style* style) {
    // The userdata holds a counted reference on the style, given up in style_gc.
    return qbind_push_counted(L, style, &zor_qbind_textual_style_class);
}

int style_eq(zor_qbind_userdata* a, zor_qbind_userdata* b) {
    // An emptied style compares unequal even to itself.
    return a->object != nullptr && a->object == b->object ? 1 : 0;
}

int style_index(lua_State* L, zor_qbind_userdata* self, const zorcstringref& key) {
    auto* s = static_cast<zor_textual_style*>(self->object);
    if (!s) return qbind_push_nil(L);
    // Each read pushes a new "zor.font" copy, so two reads of this key compare unequal under
    // font_eq's pointer test.
    if (key == "font") return qbind_push_font(L, s->get_font());
    if (key == "fontname") return qbind_push_cstrref(L, s->get_font().get_name());
    if (key == "fontsize") return qbind_push_float(L, s->get_font().get_size());
    if (key == "color") return qbind_push_uint(L, s->get_color());
    if (key == "shadow_visible") return qbind_push_bool(L, s->get_shadow_visible());
    if (key == "shadow_color") return qbind_push_uint(L, s->get_shadow_color());
    if (key == "shadow_offset") return qbind_push_spot(L, s->get_shadow_offset());
    if (key == "shadow_radius") return qbind_push_sint(L, s->get_shadow_radius());
    if (key == "multiline") return qbind_push_bool(L, s->get_multiline());
    // align is pushed as its raw number; align_name turns it into a name only for tostring.
    if (key == "align") return qbind_push_uint(L, static_cast<unsigned>(s->get_align()));
    if (key == "layout_size") return qbind_push_size(L, s->get_layout_size());
    if (key == "linepadding") return qbind_push_float(L, s->get_linepadding());
    if (key == "indent") return qbind_push_float(L, s->get_indent());
    return qbind_push_nil(L);
}

void style_newindex(lua_State* L, zor_qbind_userdata* self, const zorcstringref& key, int v) {
    auto* s = static_cast<zor_textual_style*>(self->object);
    if (!s) return;
    // A value of the wrong type for its key is dropped silently. fontname and fontsize have no
    // branch here, so face and size change only through the font key.
    const bool number = lua_type(L, v) == LUA_TNUMBER, boolean = lua_type(L, v) == LUA_TBOOLEAN;
    if (key == "font") {
        if (zor_font* f = qbind_to_font(L, v)) s->set_font(*f);
    } else if (key == "color") {
        if (number) s->set_color(qbind_to_uint(L, v));
    } else if (key == "shadow_visible") {
        if (boolean) s->set_shadow_visible(lua_toboolean(L, v));
    } else if (key == "shadow_color") {
        if (number) s->set_shadow_color(qbind_to_uint(L, v));
    } else if (key == "shadow_radius") {
        if (number) s->set_shadow_radius(qbind_to_sint(L, v));
    } else if (key == "multiline") {
        if (boolean) s->set_multiline(lua_toboolean(L, v));
    } else if (key == "align") {
        if (number) s->set_align(static_cast<int>(qbind_to_uint(L, v)));
    } else if (key == "layout_size") {
        zor_size z;
        // Accepts a size value or a table with both w and h, named or as items 1 and 2.
        if (qbind_to_size(L, v, z)) s->set_layout_size(z);
    } else if (key == "linepadding") {
        if (number) s->set_linepadding(qbind_to_float(L, v));
    } else if (key == "indent") {
        if (number) s->set_indent(qbind_to_float(L, v));
    }
}

void style_gc(lua_State*, zor_qbind_userdata* self) {
    // Clearing the pointer after taking the reference makes later hooks on the same userdata see
    // no style.
    const zor_ref<zor_textual_style> style = qbind_take_counted(static_cast<zor_textual_style*>(self->object));
    self->object = nullptr;
}

// Values 0 to 15 map to the names in order, so 13 gives left_middle; any other value gives
// unknown.
const char* align_name(int a) {
    static const char* const names[] = {"default",     "left",         "right",         "center",
                                        "top",         "left_top",     "right_top",     "center_top",
                                        "bottom",      "left_bottom",  "right_bottom",  "center_bottom",
                                        "middle",      "left_middle",  "right_middle",  "center_middle"};
    return (a >= 0 && a < 16) ? names[a] : "unknown";
}

int style_tostring(lua_State* L, zor_qbind_userdata* self) {
    auto* s = static_cast<zor_textual_style*>(self->object);
    if (!s) return qbind_push_cstr(L, "textual_style: null");
    // The buffer holds the fixed text plus one font name; a longer result is truncated by
    // snprintf.
    char buf[1024];
    const zor_spot o = s->get_shadow_offset();
    const zor_size l = s->get_layout_size();
    const zorcstring name = s->get_font().get_name();
    std::snprintf(buf, sizeof buf,
                  "textual_style{\n\tfontname:%s,\n\tfontsize:%.3f,\n\tcolor:%08X,\n\tshadow_visible:%s,\n"
                  "\tshadow_radius:%d,\n\tshadow_offset:%.3f,%.3f,\n\tshadow_color:%08X,\n\tmultiline:%s,\n"
                  "\talign%s,\n\tlayout_size:%.3f, %.3f,\n\tlinepadding:%.3f,\n\tindent:%.3f,\n}",
                  name.c_str() ? name.c_str() : "", double(s->get_font().get_size()), s->get_color(),
                  s->get_shadow_visible() ? "true" : "false", s->get_shadow_radius(), double(o.x), double(o.y),
                  s->get_shadow_color(), s->get_multiline() ? "true" : "false", align_name(s->get_align()),
                  double(l.w), double(l.h), double(s->get_linepadding()), double(s->get_indent()));
    return qbind_push_cstr(L, buf);
}

int f_style_create(lua_State* L) {
    // With no arguments a default style is made. A non-table first argument pushes nothing at all.
    if (lua_gettop(L) == 0) return push_style(L, new zor_textual_style());
    if (!lua_istable(L, 1)) return 0;
    auto* s = new zor_textual_style();
    // top is the stack height with the table at index 1. Every read below is followed by
    // lua_settop(top), so pushed fields never pile up or shift indices.
    const int top = lua_gettop(L);
    lua_getfield(L, 1, "font");
    // An explicit font key wins. Only when it is nil do fontname and fontsize apply, each falling
    // back to the current font's value. Here fontname must be a Lua string, not an xstr.
    if (lua_isnil(L, -1)) {
        lua_getfield(L, 1, "fontname");
        lua_getfield(L, 1, "fontsize");
        const zorcstring name = lua_type(L, -2) == LUA_TSTRING ? qbind_read_cstring(L, -2) : zor_font::get_current_name();
        const float size = lua_type(L, -1) == LUA_TNUMBER ? qbind_to_float(L, -1) : zor_font::get_current_size();
        const zor_font f = qbind_font_named(L, "textual_style.create", name, size);
        // A failed lookup warns and leaves the style's default font in place.
        if (f.is_valid()) s->set_font(f);
    } else if (zor_font* f = qbind_to_font(L, -1)) {
        s->set_font(*f);
    }
    lua_settop(L, top);
    // Each helper reads one field and calls apply only for the right Lua type, so a missing or
    // mistyped key keeps the style's default.
    auto number = [&](const char* key, auto apply) {
        lua_getfield(L, 1, key);
        if (lua_type(L, -1) == LUA_TNUMBER) apply(-1);
        lua_settop(L, top);
    };
    auto boolean = [&](const char* key, auto apply) {
        lua_getfield(L, 1, key);
        if (lua_type(L, -1) == LUA_TBOOLEAN) apply(lua_toboolean(L, -1));
        lua_settop(L, top);
    };
    number("color", [&](int i) { s->set_color(qbind_to_uint(L, i)); });
    boolean("shadow_visible", [&](bool b) { s->set_shadow_visible(b); });
    number("shadow_color", [&](int i) { s->set_shadow_color(qbind_to_uint(L, i)); });
    lua_getfield(L, 1, "shadow_offset");
    {
        zor_spot o;
        // qbind_to_spot needs x, y and z together, by name or as items 1 to 3, so {x = 1, y = 2}
        // leaves the offset unchanged.
        if (!lua_isnil(L, -1) && qbind_to_spot(L, lua_gettop(L), o)) s->set_shadow_offset(o);
    }
    lua_settop(L, top);
    number("shadow_radius", [&](int i) { s->set_shadow_radius(qbind_to_sint(L, i)); });
    boolean("multiline", [&](bool b) { s->set_multiline(b); });
    number("align", [&](int i) { s->set_align(static_cast<int>(qbind_to_uint(L, i))); });
    lua_getfield(L, 1, "layout_size");
    {
        zor_size z;
        // Both w and h are needed; the depth becomes 0.
        if (!lua_isnil(L, -1) && qbind_to_size(L, lua_gettop(L), z)) s->set_layout_size(z);
    }
    lua_settop(L, top);
    number("linepadding", [&](int i) { s->set_linepadding(qbind_to_float(L, i)); });
    number("indent", [&](int i) { s->set_indent(qbind_to_float(L, i)); });
    return push_style(L, s);
}

const luaL_Reg style_functions[] = {
    {"create", f_style_create},
    {nullptr, nullptr},
};

// These lists match, key for key, the names that font_index and style_index answer.
const char* const font_keys[] = {"name", "size", nullptr};
const char* const style_keys[] = {"font",          "fontname",     "fontsize",      "color",
                                  "shadow_visible", "shadow_color", "shadow_offset", "shadow_radius",
                                  "multiline",     "align",        "layout_size",   "linepadding",
                                  "indent",        nullptr};

}  // namespace

const zor_qbind_class zor_qbind_font_class = {
    .name = "zor.font",
    .eq = font_eq,
    .index = font_index,
    .gc = font_gc,
    .tostring = font_tostring,
    .hook_keys = font_keys,
};

const zor_qbind_class zor_qbind_textual_style_class = {
    .name = "zor.textual.style",
    .eq = style_eq,
    .index = style_index,
    .newindex = style_newindex,
    .gc = style_gc,
    .tostring = style_tostring,
    .hook_keys = style_keys,
};

void qbind_warn_face(lua_State* L, const char* function, const zorcstringref& name, float size) {
    // A size of 0 takes the default size.
    if (size < 0 || size != size) {
        // Reached for a negative size and also for NaN, since size != size holds only for NaN.
        qbind_warn_refused(L, function, "font size " + std::to_string(size) + " is below 0");
        return;
    }
    // The name is copied by its length, so data without a terminator is read correctly, and null
    // data gives an empty face name.
    const std::string face(name.get_data() ? name.get_data() : "", name.get_data() ? size_t(name.get_length()) : 0);
    qbind_warn_refused(L, function, "no installed or registered face is named \"" + face + "\"");
}

zor_font qbind_font_named(lua_State* L, const char* function, const zorcstringref& name, float size) {
    zor_font f;
    // Any nonzero code from lookup counts as a failure; f is returned as lookup left it.
    if (zor_font::lookup(name, f, size) != 0) qbind_warn_face(L, function, name, size);
    return f;
}

int qbind_push_font(lua_State* L, const zor_font& font) {
    // The copy belongs to the new userdata and is deleted by font_gc.
    return qbind_push_object(L, new zor_font(font), &zor_qbind_font_class);
}

zor_font* qbind_to_font(lua_State* L, int index) {
    return static_cast<zor_font*>(qbind_get_object(L, index, &zor_qbind_font_class));
}

zor_textual_style* qbind_to_textual_style(lua_State* L, int index) {
    return static_cast<zor_textual_style*>(qbind_get_object(L, index, &zor_qbind_textual_style_class));
}

int qbind_open_font(lua_State* L) {
    // The class is registered before the library whose functions push its objects.
    qbind_register_class(L, &zor_qbind_font_class);
    qbind_register_library(L, "font", font_functions, 0);
    return 0;
}

int qbind_open_textual_style(lua_State* L) {
    qbind_register_class(L, &zor_qbind_textual_style_class);
    qbind_register_library(L, "textual_style", style_functions, 0);
    return 0;
}
