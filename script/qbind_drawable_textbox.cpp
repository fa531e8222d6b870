// Script text boxes: "zor.drawable.textbox" and drawable.create_textbox. The
// class is the engine's text box itself (no script subclass); its keys read
// and write the box and its content model, every other key is the node's.
// Its events reach scripts through the text-box listener variant, which
// passes nil as the event.
#include <string>

#include "engine/graphics/zor_font.h"
#include "engine/scene/zor_drawable_textbox.h"
#include "script/lua/lua_host.h"
#include "script/qbind_drawable.h"
#include "script/qbind_font.h"
#include "script/qbind_geometry.h"
#include "script/qbind_string.h"


namespace {

// Binds the engine's text box to Lua. A key table maps each script key to a getter and an optional
// setter on the box, `create_textbox` builds a box from up to eleven positional arguments, and the
// class description links those keys to the drawable base class. Getters and setters are made by
// two macros that reach the box through `box_of`. Setters test the Lua type first and leave the
// box unchanged for a value of any other type. Opening the module registers the class and then
// pushes and pops each method once.
zor_drawable_textbox* box_of(zor_qbind_userdata* u) { return static_cast<zor_drawable_textbox*>(qbind_drawable_of(u)); }

// Makes a getter lambda in which `expr` sees `L` and the box as `n`; the value of `expr` is
// returned to the key dispatcher as its result count.
#define BOX_GET(expr)                                                                              \
    [](lua_State* L, zor_qbind_userdata* u, const zorcstringref&) -> int {                          \
        [[maybe_unused]] zor_drawable_textbox* n = box_of(u);                                       \
        return expr;                                                                               \
    }
// Makes a setter lambda where `v` is the stack index of the assigned value and `type` holds its
// Lua type, so a body can test it before writing.
#define BOX_SET(body)                                                                              \
    [](lua_State* L, zor_qbind_userdata* u, const zorcstringref&, int v) {                          \
        [[maybe_unused]] zor_drawable_textbox* n = box_of(u);                                       \
        [[maybe_unused]] const int type = lua_type(L, v);                                           \
        body;                                                                                      \
    }

// The number at an index as an int, saturated (NaN gives 0).
int to_int(lua_State* L, int i) {
    const double d = lua_tonumber(L, i);
    // NaN compares unequal to itself, so it is caught here before the cast, which would be
    // undefined for it.
    if (!(d == d)) return 0;
    // Clamping first keeps the cast defined: 3e9 gives 2147483647 and -1e12 gives INT_MIN.
    if (d >= 2147483647.0) return 2147483647;
    if (d <= -2147483648.0) return -2147483647 - 1;
    // The cast truncates toward zero, so -2.7 becomes -2.
    return static_cast<int>(d);
}

// Declared ahead because the key table pushes `b_super` before its definition below.
int b_super(lua_State* L);

// (self, font name, font size): a size that is not a number gives 0.
int m_set_font(lua_State* L) {
    // `dynamic_cast` yields null when `self` is another kind of drawable; the call then returns no
    // results and changes nothing.
    auto* box = dynamic_cast<zor_drawable_textbox*>(qbind_to_drawable(L, 1));
    if (!box) return 0;
    const zorcstring name = qbind_read_cstring(L, 2);
    const float size = lua_isnumber(L, 3) ? qbind_to_float(L, 3) : 0.0f;
    // Gets the method's script name as context before the box takes the font; its return value is
    // not used.
    qbind_font_named(L, "zor.drawable.textbox.set_font", name, size);
    box->set_font(name, size);
    return 0;
}

int m_append_listener(lua_State* L) { return qbind_drawable_append_listener(L, true); }

// Rows are name, getter, setter and flags, ended by the null row. Colour and `maxlength` setters
// accept only numbers, and `multiline` and `password` accept only booleans, so `box.password = 1`
// leaves the box unchanged. Assigning nil to `prompt_string` clears it to an empty string, and
// rows marked `qbind_key_read_only` have no setter.
const zor_qbind_key textbox_keys[] = {
    {"text", BOX_GET(qbind_push_cstrref(L, n->get_text())),
     BOX_SET(if (qbind_is_string(L, v)) n->set_text(qbind_read_cstring(L, v))), 0},
    {"textbox_size", BOX_GET(qbind_push_size(L, n->get_textbox_size())),
     BOX_SET(zor_size s; if (qbind_to_size(L, v, s)) n->set_textbox_size(s)), 0},
    {"fore_color", BOX_GET(qbind_push_uint(L, n->get_fore_color())),
     BOX_SET(if (type == LUA_TNUMBER) n->set_fore_color(qbind_to_uint(L, v))), 0},
    {"back_color", BOX_GET(qbind_push_uint(L, n->get_back_color())),
     BOX_SET(if (type == LUA_TNUMBER) n->set_back_color(qbind_to_uint(L, v))), 0},
    {"border_color", BOX_GET(qbind_push_uint(L, n->get_box_border_color())),
     BOX_SET(if (type == LUA_TNUMBER) n->set_box_border_color(qbind_to_uint(L, v))), 0},
    {"fontname", BOX_GET(qbind_push_cstrref(L, n->get_fontname())), qbind_key_read_only, 0},
    {"fontsize", BOX_GET(qbind_push_float(L, n->get_fontsize())), qbind_key_read_only, 0},
    {"maxlength", BOX_GET(qbind_push_sint(L, n->get_maxlength())),
     BOX_SET(if (type == LUA_TNUMBER) n->set_maxlength(to_int(L, v))), 0},
    {"multiline", BOX_GET(qbind_push_bool(L, n->get_multiline())),
     BOX_SET(if (type == LUA_TBOOLEAN) n->set_multiline(lua_toboolean(L, v))), 0},
    {"password", BOX_GET(qbind_push_bool(L, n->get_password())),
     BOX_SET(if (type == LUA_TBOOLEAN) n->set_password(lua_toboolean(L, v))), 0},
    // Not a setter: a write is kept as a custom property (read first), the
    // keyboard kind stays.
    {"input_type", BOX_GET(qbind_push_sint(L, n->get_input_type())), nullptr, QBIND_KEY_STORED},
    {"prompt_string", BOX_GET(qbind_push_cstrref(L, n->get_prompt_string())),
     BOX_SET(if (type == LUA_TNIL) n->set_prompt_string(zorcstringref(""));
             else if (qbind_is_string(L, v)) n->set_prompt_string(qbind_read_cstring(L, v))), 0},
    {"prompt_color", BOX_GET(qbind_push_uint(L, n->get_prompt_color())),
     BOX_SET(if (type == LUA_TNUMBER) n->set_prompt_color(qbind_to_uint(L, v))), 0},
    {"active", BOX_GET(qbind_push_bool(L, n->is_active())), qbind_key_read_only, 0},
    {"append_listener", BOX_GET(qbind_drawable_push_method(L, m_append_listener)), qbind_key_read_only, 0},
    {"set_font", BOX_GET(qbind_drawable_push_method(L, m_set_font)), nullptr, QBIND_KEY_STORED},
    {"super", BOX_GET(qbind_drawable_push_method(L, b_super)), qbind_key_read_only, 0},
    {nullptr, nullptr, nullptr, 0},
};

#undef BOX_GET
#undef BOX_SET

// Forwards to the shared super-call path with this class as the starting point.
int b_super(lua_State* L) { return qbind_drawable_call_super(L, &zor_qbind_drawable_textbox); }

// Reports whether the userdata still reaches a drawable, and reads nothing from the box itself.
int textbox_tostring(lua_State* L, zor_qbind_userdata* u) {
    return qbind_push_cstr(L, u && qbind_drawable_of(u) ? "zor.drawable.textbox { right }"
                                                         : "zor.drawable.textbox { null }");
}

// Optional arguments: nil or absent take the default, another type fails.
bool opt_bool(lua_State* L, int i, bool& out) {
    // Each `opt_` helper leaves `out` untouched for nil or a missing argument, so the caller's
    // preset default survives. It returns false only for a wrong type, which lets the caller name
    // the argument.
    if (lua_isnoneornil(L, i)) return true;
    if (lua_type(L, i) != LUA_TBOOLEAN) return false;
    out = lua_toboolean(L, i);
    return true;
}

bool opt_int(lua_State* L, int i, int& out) {
    if (lua_isnoneornil(L, i)) return true;
    if (lua_type(L, i) != LUA_TNUMBER) return false;
    out = to_int(L, i);
    return true;
}

bool opt_uint(lua_State* L, int i, uint32_t& out) {
    if (lua_isnoneornil(L, i)) return true;
    if (lua_type(L, i) != LUA_TNUMBER) return false;
    out = qbind_to_uint(L, i);
    return true;
}

bool opt_text(lua_State* L, int i, zorcstring& out) {
    if (lua_isnoneornil(L, i)) return true;
    if (!qbind_is_string(L, i)) return false;
    out = qbind_read_cstring(L, i);
    return true;
}

// create_textbox(text, multiline, max length, password, input type, size,
// font name, font size, fore, back, border colour).
int f_create_textbox(lua_State* L) {
    const int n = lua_gettop(L);
    // With no arguments the default constructor is used, which skips every check, including the
    // six-argument minimum.
    if (n == 0) return qbind_push_drawable(L, new zor_drawable_textbox(), &zor_qbind_drawable_textbox);
    zorcstring text("");
    bool multiline = false, password = false;
    int max_length = 0, input_type = 0;
    zor_size size;
    // The font defaults are read from the current font each time this is called.
    zorcstring font_name = zor_font::get_current_name();
    float font_size = zor_font::get_current_size();
    uint32_t fore = 0, back = 0xFFFFFFFFu;
    // Half-transparent grey when the border is not given; a box made
    // without any argument has the opaque grey of the node's own default.
    uint32_t border = 0x88888888u;
    const char* const maker = "drawable.create_textbox";
    auto refuse = [&](int i, const char* wanted) {
        return qbind_drawable_refuse(L, maker, qbind_type_reason(L, i, wanted));
    };
    if (!opt_text(L, 1, text)) return refuse(1, "a text");
    if (!opt_bool(L, 2, multiline)) return refuse(2, "a boolean");
    if (!opt_int(L, 3, max_length)) return refuse(3, "a number");
    if (!opt_bool(L, 4, password)) return refuse(4, "a boolean");
    if (!opt_int(L, 5, input_type)) return refuse(5, "a number");
    // The count is checked only after arguments 1 to 5, so type errors there are reported first;
    // `create_textbox("a")` fails with "got 1".
    if (n < 6) return qbind_drawable_refuse(L, maker, "needs 6 or more arguments, got " + std::to_string(n));
    // Index 6 exists once `n` ≥ 6, and nil there keeps the default-constructed size.
    if (!lua_isnil(L, 6) && !qbind_to_size(L, 6, size)) return refuse(6, "a size");
    if (!opt_text(L, 7, font_name)) return refuse(7, "a face name");
    // The font size is checked inline because no float helper exists, and any non-number is
    // refused.
    if (!lua_isnoneornil(L, 8)) {
        if (lua_type(L, 8) != LUA_TNUMBER) return refuse(8, "a number");
        font_size = qbind_to_float(L, 8);
    }
    if (!opt_uint(L, 9, fore)) return refuse(9, "a colour number");
    if (!opt_uint(L, 10, back)) return refuse(10, "a colour number");
    if (!opt_uint(L, 11, border)) return refuse(11, "a colour number");
    qbind_font_named(L, maker, font_name, font_size);
    // The rect starts at the origin and takes the size as its extents, and the box itself is
    // placed at spot 0,0,0.
    const zor_rect rect{0, 0, 0, size.w, size.h, size.d};
    return qbind_push_drawable(L,
                               new zor_drawable_textbox(text, multiline, max_length, password, input_type,
                                                        zor_spot{0, 0, 0}, rect, font_size, font_name, fore, back,
                                                        border),
                               &zor_qbind_drawable_textbox);
}

}  // namespace

// Module functions for the drawable table, ended by a null row.
extern const luaL_Reg qbind_drawable_textbox_functions[] = {
    {"create_textbox", f_create_textbox},
    {nullptr, nullptr},
};

// Links the class name, the parent drawable class, the key table, the node's mark and release
// hooks, and the tostring handler.
const zor_qbind_class zor_qbind_drawable_textbox = qbind_drawable_describe_class(
    "zor.drawable.textbox", &zor_qbind_drawable_class, textbox_keys, qbind_drawable_node_mark,
    qbind_drawable_node_release, textbox_tostring);

void qbind_open_drawable_textbox(lua_State* L) {
    qbind_register_class(L, &zor_qbind_drawable_textbox);
    // Each method goes through the same push path the keys use and is popped straight away, so the
    // stack is balanced on return.
    for (lua_CFunction fn : {m_set_font, m_append_listener, b_super}) {
        qbind_drawable_push_method(L, fn);
        lua_pop(L, 1);
    }
}
